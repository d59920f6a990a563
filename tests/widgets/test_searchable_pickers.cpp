/*
 * Drives the searchable pickers through real windows and simulated clicks and keys, and checks
 * what they show, select and emit. A picker holds options made of a code, a label and perhaps an
 * icon; opening it makes a filter popup, whose pick goes back to the picker as the new current
 * option. Tests of state alone build a picker on the stack, while those that need focus or a
 * screen position put a heap-made one in a host window and wait for its exposure. The popup
 * outlives neither a pick nor Escape, but is deleted later through the event loop, so those tests
 * watch it with a guarded pointer.
 */
#include "widgets/look.h"
#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace zorv;

namespace {

// The labels overlap on purpose of the filter tests: the text "5" matches "5 min" and "15 min",
// and "1" matches "1 min" and "15 min". Indexes 0, 1 and 2 stand for the codes "1", "5" and "15",
// and no option has an icon.
QList<PickerOption> plain_options()
{
    return {{"1", "1 min", {}}, {"5", "5 min", {}}, {"15", "15 min", {}}};
}

// At 48 by 36 the pixmap is twice the 24 by 18 at which the wide picker shows it, so a picker that
// did not scale its icon would fail the size check.
QPixmap swatch(QColor color)
{
    QPixmap p(48, 36);
    p.fill(color);
    return p;
}

// A top-level window holding one picker of the given width at a screen position.
struct Host
{
    // Owns the picker once the constructor has run, so a picker handed to Host must come from new.
    // It is destroyed with the window at the end of the test.
    QWidget window;
    // Not an owning pointer; valid for as long as the window is.
    SearchableOptionPicker* picker;

    Host(SearchableOptionPicker* p, int width, QPoint at)
        : picker(p)
    {
        // Set on the window, the style sheet reaches the picker as its child.
        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        auto* layout = new QVBoxLayout(&window);
        // With no margins the picker starts at the corner of the window's contents, so the
        // position asked for the window also decides where the popup has to open.
        layout->setContentsMargins(0, 0, 0, 0);
        picker->setParent(&window);
        picker->setFixedWidth(width);
        layout->addWidget(picker);
        // Moved before it is shown, so that the window first appears at the place under test.
        window.move(at);
        window.show();
    }
};

}  // namespace

// Qt Test runs a slot whose name ends in _data first, then the slot it is named after once for
// each row. No picker is carried over from one test to another, so the tests can run alone or in
// any order.
class SearchablePickersTest final : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function and every data row, also after a failed one: a failing
    // QCOMPARE or QVERIFY returns at once and skips the close() at the end of the test.
    void cleanup()
    {
        // A popup left open by a failed check must not leak into the next test.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // topLevelWidgets() returns a list by value, so deleting a popup here does not disturb
            // the list being walked.
            if (qobject_cast<FilterListPopup*>(w))
                delete w;
        }
    }

    void set_options_selects_silently()
    {
        // The first argument chooses the form: false gives the wide one, read through
        // wide_display(), true the compact one, read through compact_display().
        SearchableOptionPicker picker(false);
        // Attached before the first set_options(), so the count of 0 at the end covers each change
        // below: the first fill, the fallback, the emptying and clear().
        QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
        picker.set_options(plain_options(), "15");
        QCOMPARE(picker.currentData().toString(), QStringLiteral("15"));
        QCOMPARE(picker.currentIndex(), 2);
        QCOMPARE(picker.wide_display()->text(), QStringLiteral("15 min"));
        // No option has the code "99", so the selection falls back to the first option, "1", and
        // does not stay on "15".
        picker.set_options(plain_options(), "99");
        QCOMPARE(picker.currentData().toString(), QStringLiteral("1"));
        QCOMPARE(picker.count(), 3);
        QCOMPARE(picker.findData("5"), 1);
        QCOMPARE(picker.findData(QVariant()), -1);
        QCOMPARE(picker.findData("7"), -1);
        // With no options the wanted code cannot be met: the index is -1, the data is an invalid
        // QVariant and the text is empty. Opening the popup then makes none.
        picker.set_options({}, "1");
        QVERIFY(!picker.currentData().isValid());
        QCOMPARE(picker.currentIndex(), -1);
        QCOMPARE(picker.wide_display()->text(), QString());
        picker.open_popup();
        QVERIFY(!picker.popup());
        // Filled again so that clear() has options and a selection to drop.
        picker.set_options(plain_options());
        picker.clear();
        QCOMPARE(picker.count(), 0);
        QVERIFY(!picker.currentData().isValid());
        QCOMPARE(spy.count(), 0);
    }

    void selection_changes_and_muting()
    {
        SearchableOptionPicker picker(true);
        picker.set_options(plain_options(), "1");
        QSignalSpy spy(&picker, &SearchableOptionPicker::currentIndexChanged);
        // Watches an unrelated signal of the same object, to tell muting one signal from QObject's
        // own blocking, which would silence both.
        QSignalSpy renamed(&picker, &QObject::objectNameChanged);
        // None of these three calls may change or emit anything: 0 is already current, 3 is one
        // past the last index, and -1 does not deselect.
        picker.setCurrentIndex(0);
        picker.setCurrentIndex(3);
        picker.setCurrentIndex(-1);
        QCOMPARE(spy.count(), 0);
        picker.setCurrentIndex(2);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toInt(), 2);
        QCOMPARE(picker.compact_display()->text(), QStringLiteral("15 min"));

        // Returns the former state, as QObject::blockSignals() does: false here, true when the
        // muting is lifted below.
        QCOMPARE(picker.blockSignals(true), false);
        // Muting holds back the signal only. The selection still moves to index 1, and the display
        // follows with "5 min".
        picker.setCurrentIndex(1);
        picker.setObjectName("still-signals");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(renamed.count(), 1);  // only currentIndexChanged is muted
        QCOMPARE(picker.compact_display()->text(), QStringLiteral("5 min"));
        QCOMPARE(picker.blockSignals(false), true);
        // The count goes from 1 to 2, not 3: the change made while muted is not sent afterwards.
        picker.setCurrentIndex(0);
        QCOMPARE(spy.count(), 2);
    }

    void compact_and_wide_forms()
    {
        // The third argument, false, leaves the open button hidden. The button still exists, so
        // its name and size can be read.
        SearchableOptionPicker row(true, nullptr, false);
        QCOMPARE(row.compact_display()->objectName(), QStringLiteral("CompactComboDisplay"));
        QCOMPARE(row.open_button()->objectName(), QStringLiteral("RowCombo"));
        QCOMPARE(row.open_button()->size(), QSize(26, 36));
        QVERIFY(row.open_button()->isHidden());
        // The compact form has no icon label at all, so callers must expect null; the wide form
        // has one and hides it while there is nothing to show.
        QCOMPARE(row.icon_label(), nullptr);
        SearchableOptionPicker wide(false);
        QCOMPARE(wide.wide_display()->objectName(), QStringLiteral("SettingsComboDisplay"));
        QVERIFY(wide.wide_display()->isReadOnly());
        QCOMPARE(wide.open_button()->objectName(), QStringLiteral("SettingsComboOpen"));
        QCOMPARE(wide.open_button()->text(), QStringLiteral("▾"));
        QVERIFY(wide.icon_label()->isHidden());
    }

    // The slot depends on the whole list, the pixmap on the current option alone. With an icon on
    // "a" only and "b" current, the slot is shown but empty.
    void wide_icon_slot_data()
    {
        QTest::addColumn<bool>("some_icons");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("slot_shown");
        QTest::addColumn<bool>("pixmap_shown");
        QTest::newRow("no icons") << false << "a" << false << false;
        QTest::newRow("current without icon") << true << "b" << true << false;
        QTest::newRow("current with icon") << true << "a" << true << true;
    }
    void wide_icon_slot()
    {
        QFETCH(bool, some_icons);
        QFETCH(QString, current);
        QFETCH(bool, slot_shown);
        QFETCH(bool, pixmap_shown);
        SearchableOptionPicker picker(false);
        // isVisible() is false for any child of a window that is not shown, so without this the
        // slot checks could not tell the cases apart.
        picker.show();
        picker.set_options({{"a", "A", some_icons ? swatch(Qt::red) : QPixmap()}, {"b", "B", {}}}, current);
        QCOMPARE(picker.icon_label()->isVisible(), slot_shown);
        QCOMPARE(!picker.icon_label()->pixmap().isNull(), pixmap_shown);
        if (pixmap_shown) {
            const QPixmap shown = picker.icon_label()->pixmap();
            // Measured in device-independent pixels, so the result is the same on a screen with a
            // scale factor of 2.
            QCOMPARE(shown.deviceIndependentSize().toSize(), QSize(24, 18));
        }
    }

    // min_shown is a lower bound, since a needle may match other currencies too. The rows also fix
    // that case and surrounding blanks do not count: "usd" and "  USD " both find USD.
    void popup_filters_by_code_and_label_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("usd_shown");
        QTest::addColumn<int>("min_shown");
        QTest::newRow("code") << "usd" << true << 1;
        QTest::newRow("label") << "美元" << true << 1;
        QTest::newRow("blanks around") << "  USD " << true << 1;
        QTest::newRow("empty") << "" << true << 35;
        QTest::newRow("nothing") << "zzz" << false << 0;
    }
    void popup_filters_by_code_and_label()
    {
        QFETCH(QString, needle);
        QFETCH(bool, usd_shown);
        QFETCH(int, min_shown);
        auto* picker = new SearchableCurrencyPicker(true);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, 200, area.topLeft() + QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->set_search_placeholder("Search code or name…");
        picker->open_popup();
        FilterListPopup* popup = picker->popup();
        QVERIFY(popup);
        QCOMPARE(popup->search_field()->placeholderText(), QStringLiteral("Search code or name…"));
        QCOMPARE(popup->visible_codes().size(), 35);
        // Opening highlights nothing, even though the picker has a current option. Enter relies on
        // this to tell a chosen entry from none.
        QVERIFY(!popup->list()->currentItem());
        popup->search_field()->setText(needle);
        const QStringList shown = popup->visible_codes();
        QCOMPARE(shown.contains("USD"), usd_shown);
        QVERIFY(shown.size() >= min_shown);
        // A filter that hid nothing would still list USD and pass the lower bound, so a needle
        // that matches must also leave fewer than all 35.
        if (!needle.isEmpty() && usd_shown)
            QVERIFY(shown.size() < 35);
        popup->close();
    }

    // The popup is as wide as its picker but at least 280: a picker of 150 gets 280, one of 320
    // gets 320.
    void popup_width_follows_the_picker_data()
    {
        QTest::addColumn<int>("picker_width");
        QTest::addColumn<int>("popup_width");
        QTest::newRow("narrow") << 150 << 280;
        QTest::newRow("wide") << 320 << 320;
    }
    void popup_width_follows_the_picker()
    {
        QFETCH(int, picker_width);
        QFETCH(int, popup_width);
        auto* picker = new SearchableOptionPicker(false);
        picker->set_options(plain_options());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, picker_width, area.topLeft() + QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->open_popup();
        QVERIFY(picker->popup());
        QCOMPARE(picker->popup()->width(), popup_width);
        // The popup's top left corner touches the picker's bottom left one. This holds only where
        // there is room below and to the right, hence the host near the top left of the screen.
        QCOMPARE(picker->popup()->pos(), picker->mapToGlobal(QPoint(0, picker->height())));
        QCOMPARE(picker->popup()->list()->minimumHeight(), 280);
        picker->popup()->close();
    }

    void popup_stays_inside_the_work_area_data()
    {
        QTest::addColumn<QString>("corner");
        QTest::newRow("bottom") << "bottom";
        QTest::newRow("right") << "right";
    }
    void popup_stays_inside_the_work_area()
    {
        QFETCH(QString, corner);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        auto* picker = new SearchableOptionPicker(true);
        picker->set_options(plain_options());
        // Both places are too tight for a popup with a 280 minimum. At the bottom only some 60
        // pixels are left; at the right the popup would start 120 before the edge and run about
        // 160 past it.
        const QPoint at = corner == "bottom" ? QPoint(area.left() + 20, area.bottom() - 60)
                                             : QPoint(area.right() - 120, area.top() + 20);
        Host host(picker, 100, at);
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->open_popup();
        FilterListPopup* popup = picker->popup();
        QVERIFY(popup);
        const QRect g = popup->geometry();
        QVERIFY(area.contains(g));
        if (corner == "bottom") {
            // The popup is moved up just far enough to end flush with the work area. QRect's
            // bottom() and right() name the last pixel inside, so equal values mean no gap and no
            // overhang.
            QCOMPARE(g.bottom(), area.bottom());
            // Only the direction that lacks room is corrected; the left edge stays in line with
            // the picker.
            QCOMPARE(g.left(), picker->mapToGlobal(QPoint(0, 0)).x());
        } else {
            QCOMPARE(g.right(), area.right());
        }
        popup->close();
    }

    void picking_an_entry_selects_it_and_closes()
    {
        auto* picker = new SearchableOptionPicker(true, nullptr, false);
        picker->set_options(plain_options(), "1");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, 200, area.topLeft() + QPoint(30, 30));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QSignalSpy spy(picker, &SearchableOptionPicker::currentIndexChanged);

        // The display opens the popup even with the open button hidden.
        QTest::mouseClick(picker->compact_display(), Qt::LeftButton);
        // A guarded pointer turns null when the popup is deleted, which a plain pointer could not
        // show.
        QPointer<FilterListPopup> popup = picker->popup();
        QVERIFY(popup);
        // Focus arrives through the event loop, so it is waited for and not checked at once.
        QTRY_VERIFY(popup->search_field()->hasFocus());
        QListWidget* list = popup->list();
        QListWidgetItem* item = list->item(1);
        // An item view takes its mouse events on the viewport, and visualItemRect() is in viewport
        // coordinates, so the click must go there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toInt(), 1);
        QCOMPARE(picker->currentData().toString(), QStringLiteral("5"));
        // The picker lets go of the popup at once, but the object itself goes away only when the
        // event loop runs; hence a plain check here and a retried one next.
        QVERIFY(!picker->popup());
        QTRY_VERIFY(!popup);

        // Picking the current option again emits nothing; Escape closes.
        picker->open_popup();
        popup = picker->popup();
        QTRY_VERIFY(popup->search_field()->hasFocus());
        QTest::keyClick(popup->search_field(), Qt::Key_Escape);
        QTRY_VERIFY(!popup);
        picker->open_popup();
        popup = picker->popup();
        QVERIFY(popup);
        list = popup->list();
        // Index 1 is already current from the first pick, so the popup closes while the signal
        // count stays at 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(spy.count(), 1);
        QTRY_VERIFY(!popup);
    }

    // Steps: "down", "up" and "enter" are keys pressed in the search field;
    // any other step is typed there as the new search text.
    void keyboard_moves_through_the_filtered_list_data()
    {
        // Each row starts with a fresh popup over "1", "5" and "15" with no highlight. An empty
        // code in the second column means that nothing may be picked and the popup must stay open.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("picked");
        QTest::newRow("down picks the first") << QStringList {"down", "enter"} << "1";
        QTest::newRow("down twice") << QStringList {"down", "down", "enter"} << "5";
        // Three presses reach "15", and the fourth neither wraps round to "1" nor clears the
        // highlight.
        QTest::newRow("down past the end stays on the last")
            << QStringList {"down", "down", "down", "down", "enter"} << "15";
        QTest::newRow("up from nothing takes the last") << QStringList {"up", "enter"} << "15";
        QTest::newRow("up past the top stays on the first") << QStringList {"down", "up", "up", "enter"} << "1";
        // The search "5" leaves "5" and "15". The first press lands on "5", passing over the
        // hidden "1", and the second on "15".
        QTest::newRow("hidden entries are skipped") << QStringList {"5", "down", "down", "enter"} << "15";
        QTest::newRow("enter takes the first match") << QStringList {"15", "enter"} << "15";
        // Two presses highlight "5", which the search "1" then hides. Enter falls back to the
        // first match, "1"; keeping the hidden highlight would pick "5".
        QTest::newRow("a highlight the search hides is dropped") << QStringList {"down", "down", "1", "enter"} << "1";
        QTest::newRow("enter without search or highlight picks nothing") << QStringList {"enter"} << "";
        QTest::newRow("enter with no match picks nothing") << QStringList {"zzz", "down", "enter"} << "";
    }
    void keyboard_moves_through_the_filtered_list()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, picked);
        auto* picker = new SearchableOptionPicker(false);
        picker->set_options(plain_options(), "1");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, 200, area.topLeft() + QPoint(30, 30));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->open_popup();
        QPointer<FilterListPopup> popup = picker->popup();
        QVERIFY(popup);
        // Watches the popup and not the picker: some rows pick "1", which is already current, so
        // the picker would emit no index change although a pick took place.
        QSignalSpy spy(popup.data(), &FilterListPopup::picked);
        QLineEdit* search = popup->search_field();
        // A text step replaces the whole search text, while the key steps go to the search field,
        // which passes them on to the list.
        for (const QString& step : steps) {
            if (step == "down")
                QTest::keyClick(search, Qt::Key_Down);
            else if (step == "up")
                QTest::keyClick(search, Qt::Key_Up);
            else if (step == "enter")
                QTest::keyClick(search, Qt::Key_Return);
            else
                search->setText(step);
        }
        // A pick that finds nothing must not close the popup, so it is closed by hand here.
        if (picked.isEmpty()) {
            QCOMPARE(spy.count(), 0);
            QVERIFY(popup);
            QVERIFY(popup->isVisible());
            popup->close();
            return;
        }
        QCOMPARE(spy.count(), 1);
        // The signal carries the option's code, not its index, so it does not depend on which rows
        // the filter hides.
        QCOMPARE(spy[0][0].toString(), picked);
        QCOMPARE(picker->currentData().toString(), picked);
        QTRY_VERIFY(!popup);
    }

    void typing_keeps_the_focus_in_the_search_field()
    {
        auto* picker = new SearchableCurrencyPicker(false);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, 300, area.topLeft() + QPoint(30, 30));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->open_popup();
        FilterListPopup* popup = picker->popup();
        QVERIFY(popup);
        QTRY_VERIFY(popup->search_field()->hasFocus());
        QTest::keyClicks(popup->search_field(), "eu");
        // Pressed between two letters: the highlight set while the text is "eu" must still be
        // there once it is "eur", as EUR matches both.
        QTest::keyClick(popup->search_field(), Qt::Key_Down);
        QTest::keyClicks(popup->search_field(), "r");
        // The arrows move the highlight, not the cursor or the focus.
        QCOMPARE(popup->search_field()->text(), QStringLiteral("eur"));
        QVERIFY(popup->search_field()->hasFocus());
        QVERIFY(popup->list()->currentItem());
        QCOMPARE(popup->list()->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("EUR"));
        QSignalSpy spy(picker, &SearchableOptionPicker::currentIndexChanged);
        // This is the Enter of the number pad; the list test above uses Key_Return, and both must
        // pick. USD is current at first, so choosing EUR gives exactly one signal.
        QTest::keyClick(popup->search_field(), Qt::Key_Enter);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(picker->currentData().toString(), QStringLiteral("EUR"));
    }

    void opening_again_replaces_the_popup()
    {
        auto* picker = new SearchableOptionPicker(false);
        picker->set_options(plain_options());
        Host host(picker, 200, QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->open_popup();
        QPointer<FilterListPopup> first = picker->popup();
        picker->open_popup();
        // Checked without waiting: the second open_popup() must delete the old popup before it
        // returns, unlike a close, which leaves the deletion to the event loop.
        QVERIFY(!first);
        QVERIFY(picker->popup());
        QVERIFY(picker->popup()->isVisible());
        picker->popup()->close();
    }

    void lazy_icons_are_made_when_shown()
    {
        auto* picker = new SearchableOptionPicker(false);
        // Logs each loader call by code, in order. It is declared before the host, so it outlives
        // the picker whose loaders refer to it.
        QStringList rendered;
        // Builds the callable an option carries in place of a ready pixmap. Code and colour are
        // copied into it, because the arguments are gone by the time it runs.
        auto loader = [&rendered](const QString& code, QColor color) {
            return [&rendered, code, color] {
                rendered << code;
                return swatch(color);
            };
        };
        picker->set_options({{"a", "A", {}, loader("a", Qt::red)}, {"b", "B", {}, loader("b", Qt::blue)}}, "b");
        // The wide picker shows the current option's icon at once, and only that one.
        QCOMPARE(rendered, QStringList {"b"});
        // The picker stands in no shown window yet, so isVisible() would be false whatever the
        // slot's state.
        QVERIFY(!picker->icon_label()->isHidden());
        QVERIFY(!picker->icon_label()->pixmap().isNull());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, 300, area.topLeft() + QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        // Drops the "b" logged by set_options(), so that the next check sees only what opening the
        // popup loads.
        rendered.clear();
        picker->open_popup();
        QVERIFY(picker->popup());
        // Opening loads the entries in list order, and "b" is loaded a second time although the
        // picker already shows its icon. A loader must therefore bear being called more than once.
        QCOMPARE(rendered, (QStringList {"a", "b"}));
        for (int i = 0; i < picker->popup()->list()->count(); ++i)
            QVERIFY(!picker->popup()->list()->item(i)->icon().isNull());
        picker->popup()->close();
    }

    void currency_picker_preloads_the_catalog()
    {
        SearchableCurrencyPicker picker(false);
        QCOMPARE(picker.count(), 35);
        // The default is USD although CNY comes first in the list, so the catalog does not follow
        // the first-option fallback of set_options().
        QCOMPARE(picker.currentData().toString(), QStringLiteral("USD"));
        const QList<PickerOption> options = picker.options();
        QCOMPARE(options[0].code, QStringLiteral("CNY"));
        QCOMPARE(options[1].code, QStringLiteral("USD"));
        QCOMPARE(options[1].label, QStringLiteral("USD  美元"));
        // These options hold ready pixmaps, unlike the lazy ones above, whose icon is empty until
        // the loader is called.
        for (const PickerOption& o : options)
            QVERIFY2(!o.icon.isNull(), qPrintable(o.code));
        QCOMPARE(picker.wide_display()->text(), QStringLiteral("USD  美元"));
    }

    void screenshot_of_an_open_picker()
    {
        auto* picker = new SearchableCurrencyPicker(false);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        Host host(picker, 300, area.topLeft() + QPoint(40, 40));
        host.window.setObjectName("Root");
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        picker->set_search_placeholder("Search code or name…");
        picker->open_popup();
        FilterListPopup* popup = picker->popup();
        QVERIFY(popup);
        // The popup is a window of its own and is exposed apart from its host, so it needs its own
        // wait before it is measured and grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTest::keyClicks(popup->search_field(), "e");
        const QRect window_rect = host.window.frameGeometry();
        const QRect popup_rect = popup->geometry();
        // Both rectangles are in screen coordinates. Their union sizes the image, and taking off
        // its top left corner turns each screen position into one inside the image.
        const QRect all = window_rect.united(popup_rect);
        QImage image(all.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the two windows do not cover the whole union,
        // so the rest needs a colour of its own.
        image.fill(QColor(0x16, 0x16, 0x16));
        QPainter painter(&image);
        painter.drawPixmap(window_rect.topLeft() - all.topLeft(), host.window.grab());
        painter.drawPixmap(popup_rect.topLeft() - all.topLeft(), popup->grab());
        // The painter has to finish with the image before it is saved.
        painter.end();
        const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
        // save() does not create directories. mkpath() also succeeds when the directory is already
        // there, so repeated runs work and overwrite the picture.
        QDir().mkpath(dir);
        QVERIFY(image.save(dir + "/open_picker.png"));
        popup->close();
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(SearchablePickersTest)
#include "test_searchable_pickers.moc"
