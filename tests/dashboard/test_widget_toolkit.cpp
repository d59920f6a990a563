// The dashboard's shared pieces: the card drag gesture, the date field with
// its calendar, and the timeline texts the field takes.

#include "dashboard/card_drag_proxy.h"
#include "dashboard/iso_date_picker.h"
#include "dashboard/timeline_texts.h"
#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <functional>

using namespace zorv;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QString today()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// A card with one child of the kind under test, watched by a proxy that counts its callbacks.
struct DragCard
{
    // Without an argument the title label is the child under test; otherwise the given widget
    // joins it in the layout and the card becomes its parent, which also deletes it.
    explicit DragCard(QWidget* child_widget = nullptr)
    {
        auto* layout = new QVBoxLayout(&card);
        label = new QLabel(QStringLiteral("title"), &card);
        layout->addWidget(label);
        child = child_widget ? child_widget : label;
        if (child_widget) {
            child_widget->setParent(&card);
            layout->addWidget(child_widget);
        }
        card.resize(300, 300);
        card.show();
        // Comes last because the proxy watches the widgets that exist when it is made; a child
        // added afterwards is not watched directly. The callback holds this, so the fixture has to
        // stay where it is.
        proxy = new CardDragProxy(&card, [this] { ++drags; });
    }

    void press(QWidget* target, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint local(5, 5);
        // The press point is kept in screen coordinates, and move() measures from it.
        global = target->mapToGlobal(local);
        QMouseEvent event(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // dx is the distance from the press, not from the last move: calls with 40 and 80 end 80 px
    // away. A move changes no button, hence NoButton, while buttons tells which are held.
    void move(QWidget* target, int dx, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const QPoint local = target->mapFromGlobal(global + QPoint(dx, 0));
        QMouseEvent event(QEvent::MouseMove, local, global + QPoint(dx, 0), Qt::NoButton, buttons, Qt::NoModifier);
        // The event goes straight to the target, whatever lies under the point. If the target does
        // not accept it, Qt passes it on to the parent.
        QApplication::sendEvent(target, &event);
    }
    void release(QWidget* target, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, QPoint(5, 5), global, button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    QWidget card;
    QLabel* label = nullptr;
    QWidget* child = nullptr;
    CardDragProxy* proxy = nullptr;
    QPoint global;
    int drags = 0;
};

using WidgetMaker = std::function<QWidget*()>;

}  // namespace

// Needed to carry the maker through a data column. A column of makers rather than widgets means
// each row's widget is built only when its own run starts.
Q_DECLARE_METATYPE(WidgetMaker)

class WidgetToolkitTest final : public QObject
{
    Q_OBJECT
private slots:
    void interactive_widgets_never_start_a_drag_data();
    void interactive_widgets_never_start_a_drag();
    void drag_starts_once_at_the_distance();
    void release_disarms_and_right_press_never_arms();
    void widget_made_later_reaches_the_card();

    void date_text_data();
    void date_text();
    void set_iso_emits_nothing();
    void typing_emits_once();
    void calendar_accept_and_cancel();
    void picker_language_data();
    void picker_language();

    void timeline_texts_data();
    void timeline_texts();
};

// ---- Card drag gesture ------------------------------------------------------------------------

void WidgetToolkitTest::interactive_widgets_never_start_a_drag_data()
{
    QTest::addColumn<WidgetMaker>("make");
    QTest::newRow("button") << WidgetMaker([] { return new QPushButton(QStringLiteral("x")); });
    QTest::newRow("line edit") << WidgetMaker([] { return new QLineEdit; });
    QTest::newRow("scroll area") << WidgetMaker([] { return new QScrollArea; });
    QTest::newRow("scroll bar") << WidgetMaker([] { return new QScrollBar(Qt::Vertical); });
    QTest::newRow("slider") << WidgetMaker([] { return new QSlider(Qt::Horizontal); });
    QTest::newRow("plain text") << WidgetMaker([] { return new QPlainTextEdit; });
    QTest::newRow("rich text view") << WidgetMaker([] { return new QTextBrowser; });
    QTest::newRow("combo box") << WidgetMaker([] { return new QComboBox; });
    QTest::newRow("currency picker") << WidgetMaker([] { return new SearchableCurrencyPicker(true); });
    // A plain widget ignores the press and would let it arm the card; the property keeps the
    // gesture out of a canvas that handles the mouse itself.
    QTest::newRow("marked canvas") << WidgetMaker([] {
        auto* canvas = new QWidget;
        canvas->setProperty(NO_CARD_DRAG_PROPERTY, true);
        // A bare widget has no size of its own, and the press lands at (5, 5) inside it.
        canvas->setMinimumSize(50, 50);
        return canvas;
    });
}

void WidgetToolkitTest::interactive_widgets_never_start_a_drag()
{
    QFETCH(WidgetMaker, make);
    DragCard c(make());
    QWidget* target = c.child;
    // A scroll area's events arrive at its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
        target = area->viewport();
    c.press(target);
    // Both moves go well past the usual drag distance, so a proxy armed by mistake would fire.
    c.move(target, 40);
    c.move(target, 80);
    QCOMPARE(c.drags, 0);
    // The press is already refused, not just the moves after it.
    QVERIFY(!c.proxy->is_armed());
}

void WidgetToolkitTest::drag_starts_once_at_the_distance()
{
    DragCard c;
    const int distance = QApplication::startDragDistance();
    c.press(c.label);
    QVERIFY(c.proxy->is_armed());
    // The distance itself is enough: with 10 px, a move of 9 does nothing and one of 10 starts the
    // drag. The move to 30 must not start a second one while the same press goes on.
    c.move(c.label, distance - 1);
    QCOMPARE(c.drags, 0);
    c.move(c.label, distance);
    QCOMPARE(c.drags, 1);
    c.move(c.label, distance * 3);
    QCOMPARE(c.drags, 1);
}

void WidgetToolkitTest::release_disarms_and_right_press_never_arms()
{
    DragCard c;
    c.press(c.label);
    c.release(c.label);
    // The move still reports the left button as held, so it is the release that has to stop the
    // drag, not the button state.
    c.move(c.label, 50);
    QCOMPARE(c.drags, 0);
    c.press(c.label, Qt::RightButton);
    QVERIFY(!c.proxy->is_armed());
    // Far enough for a drag and with a button held, but the press before it did not arm the proxy.
    c.move(c.label, 50, Qt::RightButton);
    QCOMPARE(c.drags, 0);
}

void WidgetToolkitTest::widget_made_later_reaches_the_card()
{
    DragCard c;
    auto* later = new QLabel(QStringLiteral("later"), &c.card);
    // Placed by hand because the label is not added to the layout.
    later->setGeometry(0, 200, 100, 30);
    // A child added to a card that is already visible stays hidden until it is shown.
    later->show();
    // The late label has no filter; its unhandled press and move reach the card.
    c.press(later);
    QVERIFY(c.proxy->is_armed());
    c.move(later, 30);
    QCOMPARE(c.drags, 1);
}

// ---- Date field ---------------------------------------------------------------------------------

void WidgetToolkitTest::date_text_data()
{
    // iso() hands out today's date when the text cannot be read, so its result alone does not tell
    // a typed date from a fallback; is_valid() does.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("iso");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << u("2024-05-06") << u("2024-05-06") << true;
    QTest::newRow("blanks around") << u("  2024-05-06 ") << u("2024-05-06") << true;
    // No range limits the year: dates outside 2000 to 2100 come back as typed and are not replaced
    // by today.
    QTest::newRow("before 2000 kept") << u("1999-12-31") << u("1999-12-31") << true;
    QTest::newRow("after 2100 kept") << u("2101-01-01") << u("2101-01-01") << true;
    // Has the right form but names no real day, so it counts as unreadable.
    QTest::newRow("30 February") << u("2024-02-30") << today() << false;
    QTest::newRow("empty") << u("") << today() << false;
    QTest::newRow("not a date") << u("soon") << today() << false;
}

void WidgetToolkitTest::date_text()
{
    QFETCH(QString, typed);
    IsoDateLinePicker picker;
    picker.line_edit()->setText(typed);
    QTEST(picker.iso(), "iso");
    QTEST(picker.is_valid(), "valid");
}

void WidgetToolkitTest::set_iso_emits_nothing()
{
    IsoDateLinePicker picker;
    QCOMPARE(picker.line_edit()->text(), today());
    QSignalSpy changed(&picker, &IsoDateLinePicker::date_changed);
    picker.set_iso(QStringLiteral(" 1990-01-02 "));
    QCOMPARE(picker.line_edit()->text(), u("1990-01-02"));
    // There is no month 13, so the field falls back to today. The null string below is set the
    // same way, and none of the three calls may emit the signal.
    picker.set_iso(QStringLiteral("2024-13-01"));
    QCOMPARE(picker.line_edit()->text(), today());
    picker.set_iso(QString());
    QCOMPARE(changed.size(), 0);
}

void WidgetToolkitTest::typing_emits_once()
{
    IsoDateLinePicker picker;
    picker.show();
    QSignalSpy changed(&picker, &IsoDateLinePicker::date_changed);
    // The field starts with today's date; End moves the cursor behind it, so the 1 is appended and
    // the text changes exactly once.
    QTest::keyClick(picker.line_edit(), Qt::Key_End);
    QTest::keyClick(picker.line_edit(), Qt::Key_1);
    QCOMPARE(changed.size(), 1);
}

void WidgetToolkitTest::calendar_accept_and_cancel()
{
    // On top on purpose: a calendar without the same flag could open behind this window, out of
    // reach.
    QWidget window(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    auto* picker = new IsoDateLinePicker(&window, false);
    picker->set_iso(QStringLiteral("1995-06-15"));
    QSignalSpy changed(picker, &IsoDateLinePicker::date_changed);
    QString title;
    QDate opened_on;
    bool on_top = false;
    bool accept = false;
    // Takes the place of showing the dialog, which would wait for a user. It looks at the dialog,
    // picks another day and returns whether the choice counts. The locals are captured by
    // reference, so setting accept later changes what the next opening returns.
    picker->set_calendar_runner([&](QDialog& dialog) {
        title = dialog.windowTitle();
        on_top = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        auto* calendar = dialog.findChild<QCalendarWidget*>();
        opened_on = calendar->selectedDate();
        // Picked on each opening, also on the cancelled ones, which shows that a cancelled choice
        // does not get into the field.
        calendar->setSelectedDate(QDate(2031, 2, 3));
        return accept;
    });

    picker->calendar_button()->click();
    QCOMPARE(title, u("Pick date"));
    QVERIFY(on_top);
    QCOMPARE(opened_on, QDate(1995, 6, 15));  // any valid year opens the calendar there
    // Cancelled: the day picked in the dialog is dropped, with no signal and the old date still in
    // the field.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(picker->iso(), u("1995-06-15"));

    accept = true;
    // The same path as the button, this time accepted. The count below is a total, so the accepted
    // date is announced once and not a second time by the field's change of text.
    picker->open_calendar();
    QCOMPARE(picker->iso(), u("2031-02-03"));
    QCOMPARE(changed.size(), 1);

    // An unreadable field opens the calendar on today.
    picker->line_edit()->setText(QStringLiteral("garbage"));
    accept = false;
    picker->open_calendar();
    QCOMPARE(opened_on, QDate::currentDate());

    // Under a window that is not on top the calendar keeps its own flags.
    QWidget plain;
    auto* other = new IsoDateLinePicker(&plain, false);
    other->set_calendar_runner([&](QDialog& dialog) {
        on_top = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        return false;
    });
    // on_top is still true from the first window, so false afterwards can only come from this
    // opening.
    other->open_calendar();
    QVERIFY(!on_top);
}

void WidgetToolkitTest::picker_language_data()
{
    // The language code decides when there is one, and the flag only when it is empty. An unknown
    // code also beats the flag: "pt" gives English even with lang_zh set.
    QTest::addColumn<bool>("lang_zh");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("default Chinese") << true << QString() << u("选择日期…");
    QTest::newRow("English flag") << false << QString() << u("Pick date…");
    QTest::newRow("code wins over the flag") << true << u("de") << u("Datum wählen…");
    QTest::newRow("unknown code speaks English") << true << u("pt") << u("Pick date…");
}

void WidgetToolkitTest::picker_language()
{
    QFETCH(bool, lang_zh);
    QFETCH(QString, lang);
    IsoDateLinePicker picker(nullptr, lang_zh, lang);
    QTEST(picker.calendar_button()->toolTip(), "tooltip");
    QCOMPARE(picker.calendar_button()->objectName(), u("DateCalendarButton"));
    QCOMPARE(picker.calendar_button()->size(), QSize(36, 36));
    // A click on the button leaves the keyboard focus in the field.
    QCOMPARE(picker.calendar_button()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(picker.line_edit()->placeholderText(), u("YYYY-MM-DD"));
}

// ---- Timeline texts ------------------------------------------------------------------------------

void WidgetToolkitTest::timeline_texts_data()
{
    // The texts that the date field shows: the first as the calendar's title, the second as the
    // button's tooltip.
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("pick_date");
    QTest::addColumn<QString>("pick_date_tip");
    QTest::newRow("zh") << u("zh") << u("选择日期") << u("选择日期…");
    QTest::newRow("en") << u("en") << u("Pick date") << u("Pick date…");
    QTest::newRow("es") << u("es") << u("Elegir fecha") << u("Elegir fecha…");
    QTest::newRow("de") << u("de") << u("Datum wählen") << u("Datum wählen…");
    QTest::newRow("fr") << u("fr") << u("Choisir une date") << u("Choisir une date…");
    QTest::newRow("ja") << u("ja") << u("日付を選択") << u("日付を選択…");
    QTest::newRow("ko") << u("ko") << u("날짜 선택") << u("날짜 선택…");
    QTest::newRow("other code: English") << u("pt") << u("Pick date") << u("Pick date…");
}

void WidgetToolkitTest::timeline_texts()
{
    QFETCH(QString, lang);
    QTEST(_timeline_text(lang, QStringLiteral("pick_date")), "pick_date");
    QTEST(_timeline_text(lang, QStringLiteral("pick_date_tip")), "pick_date_tip");
    // The tip ends in the single ellipsis character, not in three dots.
    QVERIFY(_timeline_text(lang, QStringLiteral("pick_date_tip")).endsWith(QChar(0x2026)));
    // An unknown key comes back as it is, so a missing text shows up by its key instead of as a
    // blank.
    QCOMPARE(_timeline_text(lang, QStringLiteral("no_such_key")), u("no_such_key"));
}

QTEST_MAIN(WidgetToolkitTest)
#include "test_widget_toolkit.moc"
