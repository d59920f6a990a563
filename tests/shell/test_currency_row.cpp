/*
 * Drives a CurrencyRow through its public child widgets, setters and signals, and reads back its
 * texts, colours and signal counts. Most tests build a row on the stack from the same three-entry
 * catalog, attach a QSignalSpy before acting, and then compare. A recurring rule is that changes
 * made by code stay silent while changes made through the row's controls are reported. Tests that
 * depend on focus or popups first show the row and wait until it is exposed. The style test puts
 * the row in a parent window, since its colours come from that window's stylesheet.
 */
#include "core/constants.h"
#include "shell/currency_row.h"
#include "widgets/drag_handle_button.h"
#include "widgets/focus_line_edit.h"
#include "widgets/look.h"
#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Shared by the tests, which rely on its size and codes: three entries give three picker options,
// and a code such as ABC must stay absent from it.
CurrencyCatalog catalog()
{
    return {{u"EUR"_s, u"Euro"_s}, {u"JPY"_s, u"Japanese Yen"_s}, {u"USD"_s, u"US Dollar"_s}};
}

// Opens the row's context menu with a synthetic mouse event and answers it with one key. Return
// chooses the first action, Escape closes the menu without choosing.
void answer_context_menu(CurrencyRow& row, Qt::Key key)
{
    // Queued before the event is sent: a menu that runs its own event loop keeps sendEvent from
    // returning until it closes, so the key has to come from a timer firing inside that loop.
    QTimer::singleShot(0, [key] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Return triggers only the highlighted action, and a freshly opened menu may have none, so
        // the first one is made active beforehand.
        if (key == Qt::Key_Return)
            menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, key);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&row, &event);
}

}  // namespace

class CurrencyRowTest final : public QObject
{
    Q_OBJECT
private slots:
    void shows_its_currency()
    {
        CurrencyRow row(u"JPY"_s, u"12"_s, catalog());
        QCOMPARE(row.code(), u"JPY"_s);
        QCOMPARE(row.code_label->text(), u"JPY"_s);
        QCOMPARE(row.name_label->text(), u"Japanese Yen"_s);
        QCOMPARE(row.amount_edit->text(), u"12"_s);
        QCOMPARE(row.currency_picker->count(), 3);
        QCOMPARE(row.currency_picker->label_of(u"USD"_s), u"USD US Dollar"_s);
        QCOMPARE(row.objectName(), u"CurrencyRow"_s);
    }

    void code_outside_the_catalog_is_kept()
    {
        // ABC is not in the catalog, so the row has no name for it and shows the code as the name
        // too. The picker gains a fourth option, placed first, and its label is plain ABC rather
        // than ABC ABC.
        CurrencyRow row(u"ABC"_s, u"1"_s, catalog());
        QCOMPARE(row.code(), u"ABC"_s);
        QCOMPARE(row.name_label->text(), u"ABC"_s);
        QStringList codes;
        for (const PickerOption& option : row.currency_picker->options())
            codes << option.code;
        QCOMPARE(codes, (QStringList {u"ABC"_s, u"EUR"_s, u"JPY"_s, u"USD"_s}));
        QCOMPARE(row.currency_picker->label_of(u"ABC"_s), u"ABC"_s);
    }

    void set_catalog_keeps_the_code_silently()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        QSignalSpy changed(&row, &CurrencyRow::currency_changed);
        // The new list gives EUR second instead of first and leaves out JPY, so the selection has
        // to survive by code, not by position. Only the name changes, which is why
        // currency_changed must stay at 0.
        row.set_catalog({{u"USD"_s, u"美元"_s}, {u"EUR"_s, u"欧元"_s}});
        QCOMPARE(row.code(), u"EUR"_s);
        QCOMPARE(row.name_label->text(), u"欧元"_s);
        QCOMPARE(changed.count(), 0);
        // The picker must not stay muted after the refill, or later choices by the user would go
        // unreported.
        QVERIFY(!row.currency_picker->is_muted());
    }

    void picking_another_currency_reports_it()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        QSignalSpy changed(&row, &CurrencyRow::currency_changed);
        const int index = row.currency_picker->findData(u"USD"_s);
        // Changing the index on the picker itself takes the same signal path as a choice in its
        // list. One change must give exactly one report, with the row's code and label already
        // updated.
        row.currency_picker->setCurrentIndex(index);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(row.code(), u"USD"_s);
        QCOMPARE(row.code_label->text(), u"USD"_s);
    }

    void only_the_users_edits_are_reported()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        QSignalSpy edited(&row, &CurrencyRow::amount_edited);
        // Text set by code must not come back as an edit, otherwise an owner that writes converted
        // amounts into rows would be answering its own updates.
        row.set_amount_text(u"1,234.5"_s);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(row.amount_edit->text(), u"1,234.5"_s);
        // Two typed characters mean two reports, one for each change of the text.
        QTest::keyClicks(row.amount_edit, u"67"_s);
        QCOMPARE(edited.count(), 2);
        // The caret stays where it was when the new text is long enough.
        row.amount_edit->setCursorPosition(2);
        row.set_amount_text(u"98765"_s);
        QCOMPARE(row.amount_edit->cursorPosition(), 2);
        // The caret was at 2 but the new text has one character, so it is clamped to the end:
        // min(2, 1) = 1.
        row.set_amount_text(u"1"_s);
        QCOMPARE(row.amount_edit->cursorPosition(), 1);
    }

    void borders_follow_active_and_missing_states()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        QCOMPARE(row.border_color().alpha(), 0);
        // A missing rate outranks the active state: the red border stays after set_active(true)
        // and blinking does not start. Clearing it while the row is still active lets the blink
        // begin and brings back the default tooltip.
        row.set_rate_missing(true, u"no rate"_s);
        QCOMPARE(row.border_color(), QColor(229, 57, 53, 242));
        QCOMPARE(row.toolTip(), u"no rate"_s);
        row.set_active(true);
        QCOMPARE(row.border_color(), QColor(229, 57, 53, 242));
        QVERIFY(!row.is_blinking());
        row.set_rate_missing(false);
        QVERIFY(row.is_blinking());
        QCOMPARE(row.border_color().red(), 74);
        QCOMPARE(row.toolTip(), u"清除这个货币卡片"_s);
        // The alpha is animated, so it is polled with the event loop running; a plain comparison
        // here would see only the starting value.
        QTRY_VERIFY(row.blink_alpha() > 0.5);
        row.set_active(false);
        QVERIFY(!row.is_blinking());
        QCOMPARE(row.border_color().alpha(), 0);
        row.set_active(true);
        // A second activation starts the blink again from its minimum, not from the alpha it had
        // reached when it was stopped.
        QCOMPARE(row.blink_alpha(), CurrencyRow::BLINK_MIN_ALPHA);
    }

    void active_look_comes_from_the_window_style()
    {
        // Inside a window carrying the rows' rules, the amount field and the
        // currency name take the active or passive colours, and follow a change.
        QWidget window;
        // The row's rules are appended after the general ones, because in a Qt stylesheet the
        // later of two equally specific rules wins.
        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET) + CurrencyRow::style_rules());
        auto* row = new CurrencyRow(u"EUR"_s, u"1"_s, catalog(), &window);
        window.show();
        auto name_colour = [row] {
            // Stylesheet colours reach the palette only when the widget is polished, so polishing
            // is forced before each reading.
            row->name_label->ensurePolished();
            return row->name_label->palette().color(QPalette::WindowText);
        };
        auto field_colour = [row] {
            row->amount_edit->ensurePolished();
            return row->amount_edit->palette().color(QPalette::Base);
        };
        QCOMPARE(name_colour(), CurrencyRow::PASSIVE_PALETTE.name_text);
        QCOMPARE(field_colour(), CurrencyRow::PASSIVE_PALETTE.amount_background);
        row->set_active(true);
        QCOMPARE(name_colour(), CurrencyRow::ACTIVE_PALETTE.name_text);
        QCOMPARE(field_colour(), CurrencyRow::ACTIVE_PALETTE.amount_background);
        row->set_active(false);
        QCOMPARE(name_colour(), CurrencyRow::PASSIVE_PALETTE.name_text);
        QCOMPARE(row->code_label->font().pixelSize(), 18);
        // The name label keeps its shared object name; the row's rule wins over the general one.
        QCOMPARE(row->name_label->objectName(), u"MetaText"_s);
        QCOMPARE(row->name_label->font().pixelSize(), 10);
    }

    void texts_before_and_after_the_language_is_set()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        QCOMPARE(row.clear_action_text(), u"清除这个货币卡片"_s);
        QCOMPARE(row.currency_picker->toolTip(), u"Change currency"_s);
        // Until a translator is given, the row uses built-in texts, Chinese for the clear action
        // and English for the picker. This call replaces them all at once.
        row.set_language_tooltips(make_translator(u"en"_s));
        QCOMPARE(row.clear_action_text(), u"Remove this currency card"_s);
        QCOMPARE(row.toolTip(), u"Remove this currency card"_s);
        QCOMPARE(row.handle_button->toolTip(), translate(u"en"_s, u"drag_sort"_s));
        QCOMPARE(row.currency_picker->toolTip(), translate(u"en"_s, u"change_currency"_s));
    }

    void context_menu_asks_for_removal()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy removed(&row, &CurrencyRow::remove_requested);
        // Escape goes first, while the count is still 0, so the single signal counted afterwards
        // can only come from the Return answer.
        answer_context_menu(row, Qt::Key_Escape);
        QCOMPARE(removed.count(), 0);
        answer_context_menu(row, Qt::Key_Return);
        QCOMPARE(removed.count(), 1);
    }

    void focus_and_drag_are_forwarded()
    {
        CurrencyRow row(u"EUR"_s, u"1"_s, catalog());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy focused(&row, &CurrencyRow::focus_requested);
        QSignalSpy dragged(&row, &CurrencyRow::drag_requested);
        // A widget receives focus only in an active window, and activation is asynchronous, hence
        // the polling comparison below.
        row.activateWindow();
        row.amount_edit->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused.count(), 1);
        emit row.handle_button->drag_requested();
        QCOMPARE(dragged.count(), 1);
    }
};

// Widgets need a full QApplication, which this macro creates before running the tests.
QTEST_MAIN(CurrencyRowTest)
#include "test_currency_row.moc"
