// The timeline schedule card: its list of the next 30 days, its dialogs and
// confirmations, its zoom, and what it leaves in dashboard.json.

#include "compat/json_text.h"
#include "dashboard/dashboard_page.h"
#include "dashboard/iso_date_picker.h"
#include "dashboard/schedule_event_dialog.h"
#include "dashboard/timeline_canvas.h"
#include "dashboard/timeline_schedule_card.h"
#include "dashboard/timeline_texts.h"
#include "dashboard/timeline_tooltip_popup.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "test_env.h"
#include "timeline_test_helpers.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zorv;
using namespace zorv::test;

namespace {

// Dates in these tests are offsets from this fixed day in the middle of a year, so offsets such as
// -3 or 31 stay within 2025 whatever the real date is.
const QDate TODAY(2025, 6, 15);

// What the card passed to the confirm runner in one call. The runner fills it by position from a
// braced list, so the fields must keep this order: a swap among the four strings would compile and
// only show up as wrong texts.
struct Confirmation
{
    QString title;
    QString message;
    QString accept_text;
    QString cancel_text;
    bool danger = false;
};

// A shown card on a clock the test can move, whose dialogs and
// confirmations are answered by the test.
struct Card
{
    // The clock given to the card reads this at each call, so a test moves the time by assigning
    // here.
    QDateTime now {TODAY, QTime(12, 0)};
    std::unique_ptr<TimelineScheduleCard> card = std::make_unique<TimelineScheduleCard>();
    // Stands for the user in a dialog and returns whether it was accepted. Unless a test replaces
    // it, dialogs count as cancelled.
    std::function<bool(ScheduleEventDialog&)> answer = [](ScheduleEventDialog&) { return false; };
    QList<QString> dialog_titles;
    QList<QList<QString>> dialog_existing;  // the names listed in each dialog
    // Kept in step with the titles and the existing names: one entry in each of the three lists
    // per dialog, in the order they were opened.
    QList<QString> dialog_dates;
    QList<Confirmation> confirmations;
    bool confirm_answer = false;

    // The runners and the clock hold this pointer, so a Card has to stay where it was built;
    // moving it would leave them pointing at the old object.
    explicit Card(const QString& lang = QStringLiteral("en"))
    {
        // Set before the language and any events, so the list and its countdowns are worked out
        // from the test's date and not from today's.
        card->set_clock([this] { return now; });
        card->set_translations(lang);
        // Takes the place of a modal run. Title, date and names are recorded before the answer is
        // given, because the answer may type into the dialog or close it, and the tests want what
        // it opened with.
        card->set_dialog_runner([this](ScheduleEventDialog& dialog) {
            dialog_titles.append(dialog.windowTitle());
            dialog_dates.append(dialog.date_picker()->iso());
            QList<QString> names;
            for (QLabel* name : dialog.findChildren<QLabel*>("ExistingEventName"))
                names.append(name->text());
            dialog_existing.append(names);
            // The card takes this as accepted or cancelled, so an answer that presses Save must
            // also report whether the dialog really closed as accepted.
            return answer(dialog);
        });
        card->set_confirm_runner([this](QWidget*, const QString& title, const QString& message,
                                     const QString& accept_text, const QString& cancel_text, bool danger) {
            confirmations.append({title, message, accept_text, cancel_text, danger});
            return confirm_answer;
        });
        card->resize(900, 480);
        // The tests use isVisible(), which is true for a child only when its window is shown too,
        // so the card has to be on screen before they start.
        card->show();
        QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    }

    // The rows on show (rows of an earlier list go once the event loop gets to them).
    QList<QFrame*> rows() const
    {
        // A widget handed to deleteLater() remains a child until its deferred delete is handled.
        // Without this, findChildren() could return old rows together with the new ones, and row
        // counts and indexes would be wrong.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card->list_host()->findChildren<QFrame*>("TimelineEventRow");
    }
    // Ids in the order findChildren() gives the rows, which the tests take as the order of the
    // list.
    QStringList row_ids() const
    {
        QStringList ids;
        for (QFrame* row : rows())
            ids.append(row->property("eventId").toString());
        return ids;
    }
    // The row must exist, as at() asserts on a bad index. The label belongs to its row and goes
    // with it, so fetch it again after anything that rebuilds the list.
    QLabel* label(int row, const char* name) const { return rows().at(row)->findChild<QLabel*>(name); }
    // Finds a row's button by its scheduleAction property, not by its text or position, so it
    // works in any language. Gives nullptr when the row has no such button.
    QPushButton* button(int row, const char* action) const
    {
        for (QPushButton* b : rows().at(row)->findChildren<QPushButton*>()) {
            if (b->property("scheduleAction").toString() == QLatin1String(action))
                return b;
        }
        return nullptr;
    }
};

// ISO text of a day counted from TODAY: day(-3) is 2025-06-12 and day(30) is 2025-07-15.
QString day(int offset)
{
    return TODAY.addDays(offset).toString(Qt::ISODate);
}

// Fills the dialog as a user would and presses Save.
std::function<bool(ScheduleEventDialog&)> type_and_save(const QString& title, int color = -1)
{
    // The color is an index into the dialog's swatches in the order findChildren() returns them; a
    // negative one leaves the dialog's own choice. Index 3 gives #f472b6, which later tests rely
    // on.
    return [title, color](ScheduleEventDialog& dialog) {
        dialog.title_edit()->setText(title);
        if (color >= 0)
            dialog.findChildren<QPushButton*>("ScheduleColorSwatch").at(color)->click();
        dialog.findChild<QPushButton*>("DialogPrimaryButton")->click();
        // Read after the click, which is handled at once. If the dialog refuses to save, the
        // result is not Accepted and the card hears that nothing was entered.
        return dialog.result() == QDialog::Accepted;
    };
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with a matching _data slot once per row of
// that table. The tests share no card: each builds its own, so they can run alone or in any order.
class TimelineScheduleCardTest final : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test and each data row. The popup is reached without going through a card,
    // so one left open by a test could otherwise still be up in the next.
    void cleanup() { _timeline_tooltip_popup()->hide_now(); }

    void built_with_its_texts()
    {
        // No language is set here, so the Chinese texts below are the card's defaults. There is no
        // test clock either, and therefore nothing that depends on the date is checked.
        TimelineScheduleCard card;
        card.set_events({make_event("a", "2025-06-16", "Soon")});
        QCOMPARE(card.widget_id(), QStringLiteral("timeline_schedule"));
        QCOMPARE(card.objectName(), QStringLiteral("RowsCard"));
        QCOMPARE(card.findChild<QLabel*>("SectionTitle")->text(), QString::fromUtf8("年度时间轴"));
        QCOMPARE(card.findChild<QLabel*>("TimelineHint")->text(), QString::fromUtf8("滚轮缩放 · 左键拖拽 · 右键添加"));
        QCOMPARE(card.add_button()->toolTip(), QString::fromUtf8("添加日程"));
        QCOMPARE(card.timeline_viewport()->height(), 192);
        QCOMPARE(card.get_zoom(), 5);
    }

    // An empty countdown means that no row is expected. The rows mark both ends of the range:
    // today and day 30 (2025-07-15) are listed, yesterday and day 31 (2025-07-16) are not.
    void list_of_the_next_30_days_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("color");
        QTest::newRow("today") << "en" << 0 << "Today"
                               << "#fbbf24";
        QTest::newRow("today zh") << "zh" << 0 << QString::fromUtf8("今天") << "#fbbf24";
        QTest::newRow("tomorrow") << "en" << 1 << "In 1 day"
                                  << "#fb923c";
        QTest::newRow("tomorrow zh") << "zh" << 1 << QString::fromUtf8("还有 1 天") << "#fb923c";
        QTest::newRow("in 30 days") << "en" << 30 << "In 30 days"
                                    << "#f5f5f4";
        QTest::newRow("in 31 days") << "en" << 31 << ""
                                    << "";
        QTest::newRow("yesterday") << "en" << -1 << ""
                                   << "";
    }
    void list_of_the_next_30_days()
    {
        QFETCH(QString, lang);
        QFETCH(int, offset);
        QFETCH(QString, countdown);
        QFETCH(QString, color);
        Card c(lang);
        c.card->set_events({make_event("a", day(offset), "Event")});
        if (countdown.isEmpty()) {
            QVERIFY(c.rows().isEmpty());
            QVERIFY(c.card->empty_label()->isVisible());
            // The range of 30 days limits the list alone. Both dates outside it are still in 2025,
            // so the canvas draws their dot.
            QCOMPARE(c.card->canvas()->dots().size(), 1);  // still on the timeline
            return;
        }
        QCOMPARE(c.rows().size(), 1);
        QVERIFY(!c.card->empty_label()->isVisible());
        QLabel* label = c.label(0, "TimelineEventCountdown");
        QCOMPARE(label->text(), countdown);
        // The closing semicolon is part of the match, so a longer value that merely starts with
        // this colour does not pass.
        QVERIFY(label->styleSheet().contains("color: " + color + ";"));
        QCOMPARE(c.label(0, "TimelineEventTitle")->text(), day(offset) + "  Event");
    }

    void empty_list_text()
    {
        Card c("zh");
        // Two events that both give no row, for different reasons: one has no readable date, the
        // other is over. Only the past one has a place on the canvas, hence one dot for two stored
        // events.
        c.card->set_events({make_event("a", "not a date", "Broken"), make_event("b", day(-3), "Past")});
        QCOMPARE(c.card->empty_label()->text(), QString::fromUtf8("未来 30 天内暂无日程"));
        QVERIFY(c.card->empty_label()->isVisible());
        QCOMPARE(c.card->get_events().size(), 2);  // the broken date stays in the store
        QCOMPARE(c.card->canvas()->dots().size(), 1);
        // The label has to change on the language call alone, with no new set_events(), and the
        // list has to remain empty.
        c.card->set_translations("en");
        QCOMPARE(c.card->empty_label()->text(), QStringLiteral("No events in the next 30 days"));
        QVERIFY(c.card->empty_label()->isVisible());
        QVERIFY(c.rows().isEmpty());
    }

    void same_day_rows_by_created_at_then_id()
    {
        Card c;
        // Given out of order on purpose. The date decides first, so z comes last although it was
        // created first; a and c share a date and a creation time, so their ids decide; b was
        // created later on that day and follows them.
        c.card->set_events({
            make_event("z", day(2), "Two, oldest", "2025-01-01T00:00:00"),
            make_event("b", day(1), "One, later", "2025-03-01T00:00:00"),
            make_event("c", day(1), "One, same time, c", "2025-02-01T00:00:00"),
            make_event("a", day(1), "One, same time, a", "2025-02-01T00:00:00"),
        });
        QCOMPARE(c.row_ids(), (QStringList {"a", "c", "b", "z"}));
        // The store is sorted the same way as the rows, so code that takes the first event by
        // index gets the earliest.
        QStringList sorted;
        for (const ScheduleEvent& e : c.card->get_events())
            sorted.append(e.id);
        QCOMPARE(sorted, (QStringList {"a", "c", "b", "z"}));
    }

    // A marker is a heart for the pink colour, in either letter case, and a plain dot otherwise.
    // Colours not written as # and hex digits fall back to #60a5fa, while accepted ones go into
    // the style as they were typed.
    void row_markers_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("style_color");
        QTest::newRow("pink") << "#f472b6" << QString::fromUtf8("♥") << "#f472b6";
        QTest::newRow("pink in capitals") << "#F472B6" << QString::fromUtf8("♥") << "#F472B6";
        QTest::newRow("empty") << ""
                               << ""
                               << "#60a5fa";
        QTest::newRow("short hex") << "#abc"
                                   << ""
                                   << "#abc";
        // The colour becomes part of a style sheet. Put in unchanged, this text would end the
        // declaration and start a rule of its own, so it has to be replaced as a whole.
        QTest::newRow("style sheet injection") << "red; } QWidget { background: url(x)"
                                               << ""
                                               << "#60a5fa";
        // Qt knows this name as a colour, but the card takes hex notation only, so it gets the
        // fallback too.
        QTest::newRow("a colour name") << "red"
                                       << ""
                                       << "#60a5fa";
    }
    void row_markers()
    {
        QFETCH(QString, color);
        QFETCH(QString, text);
        QFETCH(QString, style_color);
        Card c;
        // The detail holds tags for the plain text check below: with automatic format detection a
        // QLabel would show it in bold and hide the tags.
        c.card->set_events({make_event("a", day(3), "Event", {}, color, "<b>detail</b>")});
        QLabel* marker = c.label(0, "TimelineEventMarker");
        QCOMPARE(marker->text(), text);
        // The heart needs a larger box than the dot, so the size follows from whether there is a
        // text.
        QCOMPARE(marker->size(), text.isEmpty() ? QSize(10, 10) : QSize(14, 14));
        QVERIFY(marker->styleSheet().contains(style_color + ";"));
        QVERIFY(!marker->styleSheet().contains("url"));
        QCOMPARE(c.label(0, "TimelineEventDetail")->textFormat(), Qt::PlainText);
    }

    void deadline_note_in_the_readers_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en") << "en"
                            << "Deadline";
        QTest::newRow("de") << "de"
                            << "Frist";
        QTest::newRow("zh") << "zh" << QString::fromUtf8("截止日期");
    }
    void deadline_note_in_the_readers_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, shown);
        Card c(lang);
        c.card->set_events({make_event("a", day(2), QString::fromUtf8("截止日期"))});
        QCOMPARE(c.label(0, "TimelineEventTitle")->text(), day(2) + "  " + shown);
        // Translation happens for display only. The stored note keeps its Chinese wording, so a
        // later change of language can still recognise and translate it.
        QCOMPARE(c.card->get_events()[0].note, QString::fromUtf8("截止日期"));
    }

    void zoom_from_the_page_and_from_the_user()
    {
        Card c;
        QSignalSpy changed(c.card.get(), &TimelineCardBase::zoom_changed);
        // The zoom is held between 1 and 28: 40 becomes 28 and 0 becomes 1. Setting it from code
        // sends no zoom_changed, which is what lets a page restore a zoom without hearing it back
        // as a user's change.
        c.card->set_zoom(40);
        QCOMPARE(c.card->get_zoom(), 28);
        c.card->set_zoom(0);
        QCOMPARE(c.card->get_zoom(), 1);
        QCOMPARE(changed.count(), 0);

        TimelineCanvas* canvas = c.card->canvas();
        // The position is in canvas coordinates, and the canvas is wider than its viewport. Adding
        // the scroll value gives a point 100 pixels in from the visible left edge. One notch (120)
        // then takes the zoom from 1 to 2.
        send_wheel(canvas, QPointF(c.card->timeline_viewport()->horizontalScrollBar()->value() + 100, 90), 120);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 2);
        QCOMPARE(c.card->get_zoom(), 2);
    }

    void add_or_update_and_remove()
    {
        Card c;
        c.card->set_events({make_event("a", day(5), "A"), make_event("b", day(9), "B")});
        QSignalSpy changed(c.card.get(), &TimelineCardBase::events_changed);

        // An event with a known id replaces the stored one. B moves from day 9 to day 1 and so has
        // to go ahead of A on day 5, while the count stays at two.
        c.card->add_or_update_event(make_event("b", day(1), "B moved"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.card->get_events().size(), 2);
        QCOMPARE(c.card->get_events()[0].note, QStringLiteral("B moved"));  // re-sorted
        QCOMPARE(c.row_ids(), (QStringList {"b", "a"}));

        c.card->add_or_update_event(make_event("c", day(0), "C"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(c.row_ids(), (QStringList {"c", "b", "a"}));

        c.card->remove_event("a");
        QCOMPARE(changed.count(), 3);
        QCOMPARE(c.row_ids(), (QStringList {"c", "b"}));
        // An unknown id removes nothing, but events_changed is sent all the same, so listeners
        // must cope with a signal that brings no difference.
        c.card->remove_event("no such id");
        QCOMPARE(changed.count(), 4);
        QCOMPARE(c.card->get_events().size(), 2);
    }

    // The French row has its message in French but its buttons in English: the accept and cancel
    // texts come in Chinese or English here, not in each language the message has.
    void delete_asks_first_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("accept_text");
        QTest::addColumn<QString>("cancel_text");
        QTest::newRow("en, cancelled") << "en" << false << "Delete event \"Dentist\"?"
                                       << "Delete"
                                       << "Cancel";
        QTest::newRow("en, accepted") << "en" << true << "Delete event \"Dentist\"?"
                                      << "Delete"
                                      << "Cancel";
        QTest::newRow("zh, accepted") << "zh" << true << QString::fromUtf8("确定删除日程「Dentist」吗？")
                                      << QString::fromUtf8("删除") << QString::fromUtf8("取消");
        QTest::newRow("fr, cancelled") << "fr" << false << QString::fromUtf8("Supprimer l’événement « Dentist » ?")
                                       << "Delete"
                                       << "Cancel";
    }
    void delete_asks_first()
    {
        QFETCH(QString, lang);
        QFETCH(bool, answer);
        QFETCH(QString, message);
        QFETCH(QString, accept_text);
        QFETCH(QString, cancel_text);
        Card c(lang);
        // The blanks around the name are for the message, which must show it trimmed inside the
        // quotes.
        c.card->set_events({make_event("a", day(4), " Dentist ")});
        QSignalSpy changed(c.card.get(), &TimelineCardBase::events_changed);
        c.confirm_answer = answer;
        QCOMPARE(c.button(0, "delete")->toolTip(), _timeline_text(lang, "delete_short"));
        c.button(0, "delete")->click();
        QCOMPARE(c.confirmations.size(), 1);
        QCOMPARE(c.confirmations[0].title, _timeline_text(lang, "confirm_delete"));
        QCOMPARE(c.confirmations[0].message, message);
        QCOMPARE(c.confirmations[0].accept_text, accept_text);
        QCOMPARE(c.confirmations[0].cancel_text, cancel_text);
        QVERIFY(c.confirmations[0].danger);
        // The signal goes with the removal. After a refusal there must be neither, or a page would
        // save a change that never took place.
        QCOMPARE(changed.count(), answer ? 1 : 0);
        QCOMPARE(c.card->get_events().size(), answer ? 0 : 1);

        // The card looks the id up before it asks. The count stays at one both when the first
        // delete was accepted and when it was refused.
        c.card->_delete_event_with_confirm("gone");
        QCOMPARE(c.confirmations.size(), 1);  // nothing to ask about
    }

    void right_click_adds_on_that_day()
    {
        Card c;
        const QDate target = TODAY.addDays(20);
        // The later event comes first in this list, so the dialog has to show the day's events by
        // creation time. The one on day 21 checks that the neighbouring day is left out.
        c.card->set_events({
            make_event("late", target.toString(Qt::ISODate), "Second", "2025-05-02T00:00:00"),
            make_event("early", target.toString(Qt::ISODate), "First", "2025-05-01T00:00:00"),
            make_event("other", day(21), "Next day"),
        });
        c.card->_scroll_to_today();
        TimelineCanvas* canvas = c.card->canvas();
        c.answer = type_and_save("Third", 3);
        QSignalSpy changed(c.card.get(), &TimelineCardBase::events_changed);
        // The x comes from the canvas's own mapping of dates, so the press hits the target day at
        // any zoom. The press alone opens the dialog, and the runner has answered by the time this
        // returns.
        send_mouse(canvas, QEvent::MouseButtonPress, QPointF(canvas->_x_for_date(target), 140), Qt::RightButton,
            Qt::RightButton);
        QCOMPARE(c.dialog_titles, QStringList {"Add Schedule"});
        QCOMPARE(c.dialog_dates, QStringList {target.toString(Qt::ISODate)});
        QCOMPARE(c.dialog_existing.at(0), (QList<QString> {"First", "Second"}));
        QCOMPARE(changed.count(), 1);
        const QList<ScheduleEvent> on_day = c.card->_events_for_date(target.toString(Qt::ISODate));
        QCOMPARE(on_day.size(), 3);
        // The new event is last because its creation time comes from the test clock, noon on
        // 2025-06-15, and the other two date from May.
        QCOMPARE(on_day.last().note, QStringLiteral("Third"));
        QCOMPARE(on_day.last().color, QStringLiteral("#f472b6"));
        QCOMPARE(on_day.last().created_at, QStringLiteral("2025-06-15T12:00:00"));
    }

    void add_button_adds_today_and_cancel_adds_nothing()
    {
        Card c("zh");
        QSignalSpy changed(c.card.get(), &TimelineCardBase::events_changed);
        // The default answer cancels. The dialog must still have opened, with today's date, but no
        // event is stored and no signal sent.
        c.card->add_button()->click();
        QCOMPARE(c.dialog_titles, QStringList {QString::fromUtf8("添加日程")});
        QCOMPARE(c.dialog_dates, QStringList {day(0)});
        QCOMPARE(changed.count(), 0);

        c.answer = type_and_save(QString::fromUtf8("会议"));
        c.card->add_button()->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(c.rows().size(), 1);
        QCOMPARE(c.label(0, "TimelineEventCountdown")->text(), QString::fromUtf8("今天"));
    }

    void edit_from_the_list_and_from_the_days_dialog()
    {
        Card c;
        c.card->set_events(
            {make_event("a", day(3), "A", "2025-01-01T00:00:00"), make_event("b", day(3), "B", "2025-01-02T00:00:00")});
        c.answer = type_and_save("A renamed");
        c.button(0, "edit")->click();
        QCOMPARE(c.dialog_titles, QStringList {"Edit Schedule"});
        QCOMPARE(c.dialog_existing.at(0), QList<QString> {});  // editing lists nothing
        // Still first, so the edit kept its creation time as well as its id. With a new time of
        // June 2025 it would sort after B, which is from January.
        QCOMPARE(c.card->get_events()[0].note, QStringLiteral("A renamed"));
        QCOMPARE(c.card->get_events()[0].id, QStringLiteral("a"));

        // Adding on that day lists both; choosing one's edit button closes
        // the dialog and opens its editor once the first is gone.
        c.dialog_titles.clear();
        // This answers two dialogs in turn. For the add dialog it presses B's edit button and
        // returns the result, which is not an acceptance, so nothing is added; the editor that
        // follows gets the new name.
        c.answer = [&c](ScheduleEventDialog& dialog) {
            if (dialog.windowTitle() == QLatin1String("Add Schedule")) {
                for (QFrame* row : dialog.findChildren<QFrame*>("ExistingEventRow")) {
                    if (row->findChild<QLabel*>("ExistingEventName")->text() == QLatin1String("B")) {
                        for (QPushButton* b : row->findChildren<QPushButton*>()) {
                            if (b->property("scheduleAction").toString() == QLatin1String("edit"))
                                b->click();
                        }
                    }
                }
                return dialog.result() == QDialog::Accepted;
            }
            return type_and_save("B renamed")(dialog);
        };
        // No event is passed, so this opens the dialog for adding on that day.
        c.card->_open_event_dialog(std::nullopt, day(3));
        // The editor opens from the event loop after the first dialog has returned, so both checks
        // wait instead of comparing at once.
        QTRY_COMPARE(c.dialog_titles, (QStringList {"Add Schedule", "Edit Schedule"}));
        QTRY_COMPARE(c.card->_events_for_date(day(3)).at(1).note, QStringLiteral("B renamed"));
    }

    void list_follows_the_date_change()
    {
        Card c;
        // 200 ms before midnight, so the wait until the date change is far below the 5 seconds
        // QTRY_COMPARE allows. The clock is given again after the time has been moved.
        c.now = QDateTime(TODAY, QTime(23, 59, 59, 800));
        c.card->set_clock([&c] { return c.now; });
        c.card->set_events({make_event("a", day(1), "Tomorrow")});
        QCOMPARE(c.label(0, "TimelineEventCountdown")->text(), QStringLiteral("In 1 day"));
        // Nothing on the card is called after this. It has to notice the new date by itself and
        // count again: the event of 2025-06-16 goes from one day ahead to today.
        c.now = QDateTime(TODAY.addDays(1), QTime(0, 0, 1));
        QTRY_COMPARE(c.label(0, "TimelineEventCountdown")->text(), QStringLiteral("Today"));
    }

    void shows_centred_on_today()
    {
        Card c;
        // A scroll bar limits its value to its range, so the canvas must be wide enough for today
        // to reach the middle.
        c.card->set_zoom(12);
        c.card->hide();
        // Moved away while hidden, so the expected position can only come from showing the card
        // again.
        c.card->timeline_viewport()->horizontalScrollBar()->setValue(0);
        c.card->show();
        const int width = c.card->timeline_viewport()->viewport()->width();
        // Half of the visible width left of today's x puts today in the middle. The x is cut to a
        // whole number first, and this has to match the card's own rounding to the pixel.
        const int expected = static_cast<int>(c.card->canvas()->_x_for_date(TODAY)) - width / 2;
        QTRY_COMPARE(c.card->timeline_viewport()->horizontalScrollBar()->value(), expected);
    }

    void dragging_the_card_but_not_the_timeline()
    {
        Card c;
        QSignalSpy drag(c.card.get(), &DashboardCard::drag_requested);
        // A move carries no button of its own, only the ones held down, as Qt sends it. The 40
        // pixels are well over Qt's usual drag distance of 10, so the card cannot take this for a
        // click.
        auto press_and_move = [](QWidget* widget, const QPoint& at) {
            send_mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            send_mouse(widget, QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
            send_mouse(widget, QEvent::MouseButtonRelease, at + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
        };
        // A left drag on the timeline belongs to the canvas and must not reach the card, or the
        // card would be picked up while the user scrolls through the year.
        press_and_move(
            c.card->canvas(), QPoint(c.card->timeline_viewport()->horizontalScrollBar()->value() + 300, 150));
        QCOMPARE(drag.count(), 0);
        press_and_move(c.card->findChild<QLabel*>("SectionTitle"), QPoint(4, 4));
        QCOMPARE(drag.count(), 1);
    }

    void events_and_zoom_are_kept_in_the_store()
    {
        // Declared first and so destroyed last: the service and the pages that use files in this
        // directory are gone before it is.
        TempDataDir data;
        QDir().mkpath(data.data_dir());
        finance::FinanceService service(
            std::make_unique<finance::FinanceDB>(data.file("finance.db")), data.file("finance_backups"));
        auto make_page = [&service] {
            DashboardPageOptions options;
            DashboardCardFactories cards;
            cards.timeline = make_timeline_card;
            options.cards = cards;
            // Any problem a page reports fails the test with its message.
            options.report = [](QWidget*, const QString&, const QString& message) { QFAIL(qPrintable(message)); };
            return std::make_unique<DashboardPage>(
                nullptr, &service, QStringLiteral("en"), DashboardCallbacks {}, options);
        };

        {
            std::unique_ptr<DashboardPage> page = make_page();
            auto* card = qobject_cast<TimelineScheduleCard*>(page->timeline_card());
            QVERIFY(card);
            card->set_dialog_runner(type_and_save("Dentist", 3));
            card->add_button()->click();
            // This sends no zoom_changed, so the wheel step after it makes the change a user would
            // make, from 9 to 10, and 10 is the value that has to be stored.
            card->set_zoom(9);
            send_wheel(card->canvas(), QPointF(100, 90), 120);
            QCOMPARE(card->get_zoom(), 10);
        }
        const std::optional<Json> stored = parse_json(read_file(data.file("dashboard.json")));
        QVERIFY(stored);
        QCOMPARE((*stored)["timeline_zoom"].get<int>(), 10);
        QCOMPARE((*stored)["schedule_events"].size(), std::size_t(1));
        QCOMPARE(QString::fromStdString((*stored)["schedule_events"][0]["note"].get<std::string>()),
            QStringLiteral("Dentist"));
        QCOMPARE(QString::fromStdString((*stored)["schedule_events"][0]["color"].get<std::string>()),
            QStringLiteral("#f472b6"));

        // A second page over the same directory shares no objects with the first except the
        // service, so its events and zoom have to come from what was stored.
        std::unique_ptr<DashboardPage> again = make_page();
        TimelineCardBase* card = again->timeline_card();
        QCOMPARE(card->get_zoom(), 10);
        QCOMPARE(card->get_events().size(), 1);
        QCOMPARE(card->get_events()[0].note, QStringLiteral("Dentist"));
        // This card has no test clock, so the add button used the real date.
        QCOMPARE(card->get_events()[0].date, QDate::currentDate().toString(Qt::ISODate));
    }
};

// Widgets need a QApplication, which this macro creates. The class is declared in a source file,
// so its moc output has to be included below.
QTEST_MAIN(TimelineScheduleCardTest)
#include "test_timeline_schedule_card.moc"
