/*
 * Drives the dialog that adds or edits a calendar event through its own widgets, then checks the
 * event it gives back or the refusal it reports. Options come from adding() or editing(), and the
 * Dialog helper puts a fixed clock and a recording message callback into them before it builds the
 * dialog. A test then fills fields, saves and reads result_event() or the recorded messages. The
 * slots ending in _data supply rows to the slot of the same name. The last test covers the buttons
 * beside existing events, whose callbacks arrive through the event loop after the dialog has
 * closed.
 */
#include "dashboard/iso_date_picker.h"
#include "dashboard/schedule_event_dialog.h"
#include "timeline_test_helpers.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>

using namespace zorv;
using namespace zorv::test;

namespace {

// Minute and second have one digit, so the stored text 2025-06-15T14:05:09 also shows that they
// are padded with zeros.
const QDateTime NOW(QDate(2025, 6, 15), QTime(14, 5, 9));

// One refusal, in the argument order of present_message; the braces in the callback below fill the
// fields by position.
struct Message
{
    QString title;
    QString message;
    QString button;
};

// A dialog on a fixed clock whose refusals are recorded instead of shown.
struct Dialog
{
    // Declared before the dialog and so destroyed after it: a message sent during the dialog's
    // destruction would still find the list. The callback holds `this`, so a helper must not be
    // moved.
    QList<Message> messages;
    std::unique_ptr<ScheduleEventDialog> dialog;

    // The options are taken by value. A caller can build several dialogs from one set, and its own
    // copy keeps its clock and message callback.
    explicit Dialog(ScheduleEventDialog::Options options)
    {
        options.clock = [] { return NOW; };
        options.present_message
            = [this](QWidget*, const QString& title, const QString& message, const QString& button) {
                  messages.append({title, message, button});
              };
        dialog = std::make_unique<ScheduleEventDialog>(nullptr, std::move(options));
    }
    // With this, `d->` reaches the dialog itself and `d.` the helpers here.
    ScheduleEventDialog* operator->() const { return dialog.get(); }
    // A click on the real button takes the user's path, with the checks that come before closing.
    void save() const { dialog->findChild<QPushButton*>("DialogPrimaryButton")->click(); }
    // Rows are found by object name anywhere below the dialog. Their order among the children is
    // taken as the order on screen.
    QList<QFrame*> existing_rows() const { return dialog->findChildren<QFrame*>("ExistingEventRow"); }
    QStringList existing_names() const
    {
        QStringList names;
        for (QFrame* row : existing_rows())
            names.append(row->findChild<QLabel*>("ExistingEventName")->text());
        return names;
    }
    // `row` counts from 0 and has to exist. The button is known by its scheduleAction property and
    // not by its text, which leaves the lookup independent of the language.
    QPushButton* existing_button(int row, const char* action) const
    {
        for (QPushButton* button : existing_rows().at(row)->findChildren<QPushButton*>()) {
            if (button->property("scheduleAction").toString() == QLatin1String(action))
                return button;
        }
        return nullptr;
    }
};

// No event is set, which makes the dialog one for adding. The date comes from `date`.
ScheduleEventDialog::Options adding(const QString& lang, const QString& date, const QList<ScheduleEvent>& existing = {})
{
    ScheduleEventDialog::Options options;
    options.lang = lang;
    options.initial_date = date;
    options.existing_events = existing;
    return options;
}

// The event brings its own date, so initial_date stays unset.
ScheduleEventDialog::Options editing(
    const QString& lang, const ScheduleEvent& event, const QList<ScheduleEvent>& existing = {})
{
    ScheduleEventDialog::Options options;
    options.lang = lang;
    options.event = event;
    options.existing_events = existing;
    return options;
}

}  // namespace

class ScheduleEventDialogTest final : public QObject
{
    Q_OBJECT
private slots:
    void adding_lists_the_days_events()
    {
        // Given as b, a, 0 and expected as a, 0, b. Event a is a month older. The other two have
        // the same creation time, so sorting by time alone would leave b ahead of 0, as given.
        const QList<ScheduleEvent> day = {
            make_event("b", "2025-07-01", "Later", "2025-03-01T10:00:00", "#f472b6", QString(40, u'd')),
            make_event("a", "2025-07-01", QString::fromUtf8("截止日期"), "2025-02-01T10:00:00"),
            make_event("0", "2025-07-01", "", "2025-03-01T10:00:00"),
        };
        Dialog d(adding("en", "2025-07-01", day));
        QCOMPARE(d->windowTitle(), QStringLiteral("Add Schedule"));
        QCOMPARE(d->date_picker()->iso(), QStringLiteral("2025-07-01"));
        // A known Chinese name is shown in the dialog's language, and an empty one gets a
        // substitute text. Both concern the list only.
        QCOMPARE(d.existing_names(), (QStringList {"Deadline", "Untitled event", "Later"}));
        // The detail has 40 characters; 36 are kept and three dots added. In English the line has
        // no lunar part.
        QCOMPARE(d.existing_rows().at(2)->findChild<QLabel*>("ExistingEventMeta")->text(),
            QStringLiteral("2025-07-01  ·  ") + QString(36, u'd') + QStringLiteral("..."));
        // The first disc belongs to event a, which was made without a colour and gets the default.
        // The third row shows its own.
        QVERIFY(d->findChild<QLabel*>("ExistingEventDisc")->styleSheet().contains("#60a5fa"));
        QVERIFY(d.existing_rows().at(2)->findChild<QLabel*>("ExistingEventDisc")->styleSheet().contains("#f472b6"));
    }

    void editing_lists_nothing()
    {
        const ScheduleEvent event = make_event("a", "2025-07-01", "Mine");
        // Another event of the same day is passed in on purpose: when editing, neither its row nor
        // the box around the rows may appear.
        Dialog d(editing("zh", event, {make_event("b", "2025-07-01", "Other")}));
        QCOMPARE(d->windowTitle(), QString::fromUtf8("编辑日程"));
        QVERIFY(d.existing_rows().isEmpty());
        QVERIFY(!d->findChild<QFrame*>("ExistingEventsBox"));
        QCOMPARE(d->title_edit()->text(), QStringLiteral("Mine"));
        QCOMPARE(d->date_picker()->iso(), QStringLiteral("2025-07-01"));
    }

    void chinese_meta_line_has_the_lunar_date()
    {
        Dialog d(adding("zh", "2025-10-06", {make_event("a", "2025-10-06", "Moon", {}, {}, "short")}));
        QCOMPARE(d->windowTitle(), QString::fromUtf8("添加日程"));
        // 6 October 2025 is the 15th day of the eighth lunar month. Date, lunar date and detail
        // are joined by the same separator.
        QCOMPARE(d.existing_rows().at(0)->findChild<QLabel*>("ExistingEventMeta")->text(),
            QString::fromUtf8("2025-10-06  ·  农历 八月十五  ·  short"));
        // Lasts to the end of the slot. With no lunar calendar and no detail just the date
        // remains, without a separator left over.
        WithoutLunarCalendar off;
        QCOMPARE(_existing_event_meta(make_event("a", "2025-10-06", "Moon"), "zh"), QStringLiteral("2025-10-06"));
    }

    void new_event_gets_a_fresh_id_and_now()
    {
        Dialog d(adding("en", "2025-07-01"));
        QCOMPARE(d->color_group()->checkedId(), 0);
        // Blanks go at both ends only: the line break between the two lines of the detail has to
        // survive.
        d->title_edit()->setText("  Dentist  ");
        d->detail_edit()->setPlainText("\n  line one\nline two  \n");
        d.save();
        QCOMPARE(d->result(), int(QDialog::Accepted));
        const ScheduleEvent event = d->result_event().value();
        // QUuid gives a null id for text it cannot parse, but it also accepts braces. The length
        // of 36, 32 digits and 4 hyphens, rules those out.
        const QUuid id(event.id);
        QVERIFY(!id.isNull());
        QCOMPARE(id.version(), QUuid::Random);
        QCOMPARE(event.id.size(), 36);
        QCOMPARE(event.created_at, QStringLiteral("2025-06-15T14:05:09"));
        QCOMPARE(event.date, QStringLiteral("2025-07-01"));
        QCOMPARE(event.note, QStringLiteral("Dentist"));
        QCOMPARE(event.detail, QStringLiteral("line one\nline two"));
        QCOMPARE(event.color, QStringLiteral("#60a5fa"));
    }

    void editing_keeps_id_and_created_at_data()
    {
        QTest::addColumn<QString>("created_at");
        QTest::addColumn<QString>("kept");
        QTest::newRow("kept") << "2024-01-02T03:04:05"
                              << "2024-01-02T03:04:05";
        // An event stored without a creation time gets the clock's on saving, while one that has a
        // time keeps it.
        QTest::newRow("empty becomes now") << ""
                                           << "2025-06-15T14:05:09";
    }
    void editing_keeps_id_and_created_at()
    {
        QFETCH(QString, created_at);
        QFETCH(QString, kept);
        Dialog d(editing("en", make_event("id-1", "2025-07-01", "Old", created_at, "#a78bfa")));
        // The colour group's ids are positions in the palette, and #a78bfa is at 4.
        QCOMPARE(d->color_group()->checkedId(), 4);
        d->title_edit()->setText("New");
        d.save();
        const ScheduleEvent event = d->result_event().value();
        QCOMPARE(event.id, QStringLiteral("id-1"));
        QCOMPARE(event.created_at, kept);
        QCOMPARE(event.note, QStringLiteral("New"));
        QCOMPARE(event.color, QStringLiteral("#a78bfa"));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("stored");
        // -1 is what QButtonGroup reports when no button is checked. In `pick` it means that the
        // test clicks no swatch.
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("pick");
        QTest::addColumn<QString>("saved");
        QTest::newRow("a palette colour") << "#4ade80" << 1 << -1 << "#4ade80";
        QTest::newRow("no colour") << "" << 0 << -1 << "#60a5fa";
        // Swatch 3 is #f472b6, but stored colours are compared exactly, so capitals match no
        // swatch. As with any colour outside the palette, saving without a pick gives the default
        // #60a5fa.
        QTest::newRow("pink in capitals") << "#F472B6" << -1 << -1 << "#60a5fa";
        QTest::newRow("another colour") << "#123456" << -1 << -1 << "#60a5fa";
        QTest::newRow("another colour, pink picked") << "#123456" << -1 << 3 << "#f472b6";
    }
    void colours()
    {
        QFETCH(QString, stored);
        QFETCH(int, selected);
        QFETCH(int, pick);
        QFETCH(QString, saved);
        Dialog d(editing("en", make_event("a", "2025-07-01", "Event", {}, stored)));
        QCOMPARE(d->color_group()->checkedId(), selected);
        // Without a pick the save shows what becomes of the stored colour; with one, the swatch
        // clicked has to win.
        if (pick >= 0)
            d->color_group()->button(pick)->click();
        d.save();
        QCOMPARE(d->result_event().value().color, saved);
    }

    void swatch_tooltips_follow_the_language()
    {
        Dialog d(adding("fr", "2025-07-01"));
        QCOMPARE(d->color_group()->button(0)->toolTip(), QString::fromUtf8("Bleu · Par défaut"));
        QCOMPARE(d->color_group()->button(4)->toolTip(), QString::fromUtf8("Violet · Autre"));
        // Portuguese gives the English text here, where French has its own.
        Dialog other(adding("pt", "2025-07-01"));
        QCOMPARE(other->color_group()->button(3)->toolTip(), QString::fromUtf8("Pink · Romance"));
    }

    void blank_title_is_refused_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::newRow("en") << "en"
                            << "Info"
                            << "Please enter an event title."
                            << "OK";
        QTest::newRow("zh") << "zh" << QString::fromUtf8("提示") << QString::fromUtf8("请填写事件名称。")
                            << QString::fromUtf8("确定");
        QTest::newRow("de") << "de"
                            << "Hinweis"
                            << "Bitte geben Sie einen Termintitel ein."
                            << "OK";
    }
    void blank_title_is_refused()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, button);
        Dialog d(adding(lang, "2025-07-01"));
        // A dialog that was never shown is not visible anyway, so the check below that it stays
        // open needs this.
        d->show();
        // U+3000 is the wide blank of Chinese and Japanese text. Trimming ASCII blanks alone would
        // let this title through.
        d->title_edit()->setText(QString::fromUtf8(" \u3000 "));
        d->detail_edit()->setPlainText("keep me");
        d->color_group()->button(2)->click();
        d.save();
        QCOMPARE(d.messages.size(), 1);
        QCOMPARE(d.messages[0].title, title);
        QCOMPARE(d.messages[0].message, message);
        QCOMPARE(d.messages[0].button, button);
        // A refusal must cost the user nothing: the dialog stays open, there is no result, and
        // detail and colour are as they were entered.
        QVERIFY(d->isVisible());
        QVERIFY(!d->result_event());
        QCOMPARE(d->detail_edit()->toPlainText(), QStringLiteral("keep me"));
        QCOMPARE(d->color_group()->checkedId(), 2);
    }

    void dates_are_saved_as_shown_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");  // empty: refused
        QTest::newRow("a plain date") << "2026-02-17"
                                      << "2026-02-17";
        QTest::newRow("blanks around") << "  2026-02-17 "
                                       << "2026-02-17";
        // Years far from the present are to be saved as typed, not moved to a nearer limit.
        QTest::newRow("before 2000") << "1999-12-31"
                                     << "1999-12-31";
        QTest::newRow("after 2100") << "2150-01-01"
                                    << "2150-01-01";
        // Well formed but not a day of the calendar: February 2025 ends on the 28th. Checking the
        // pattern alone would accept it.
        QTest::newRow("30 February") << "2025-02-30"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("words") << "next friday"
                               << "";
    }
    void dates_are_saved_as_shown()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        Dialog d(adding("en", "2025-07-01"));
        d->show();
        // With a valid title the date is the only thing left to refuse, so the single message has
        // to be about it.
        d->title_edit()->setText("Trip");
        d->date_picker()->line_edit()->setText(typed);
        d.save();
        if (saved.isEmpty()) {
            QCOMPARE(d.messages.size(), 1);
            QCOMPARE(d.messages[0].message, QStringLiteral("Please enter a valid date (YYYY-MM-DD)."));
            QVERIFY(d->isVisible());
            QVERIFY(!d->result_event());
            // The rejected text stays in the field for the user to correct.
            QCOMPARE(d->date_picker()->line_edit()->text(), typed);
        } else {
            QVERIFY(d.messages.isEmpty());
            QCOMPARE(d->result_event().value().date, saved);
        }
    }

    void existing_buttons_hand_over_after_closing()
    {
        const QList<ScheduleEvent> day
            = {make_event("a", "2025-07-01", "First", "2025-01-01T00:00:00"), make_event("b", "2025-07-01", "Second")};
        // The callbacks hold references to these lists, so the lists are declared ahead of the
        // options and of each dialog.
        QList<ScheduleEvent> edited;
        QStringList deleted;
        ScheduleEventDialog::Options options = adding("en", "2025-07-01", day);
        options.on_edit_existing = [&](const ScheduleEvent& event) { edited.append(event); };
        options.on_delete_existing = [&](const QString& id) { deleted.append(id); };
        {
            Dialog d(options);
            d->show();
            d.existing_button(1, "edit")->click();
            QVERIFY(!d->isVisible());
            // Handing an event over is not saving: the dialog closes as rejected and has no result
            // of its own.
            QCOMPARE(d->result(), int(QDialog::Rejected));
            QVERIFY(!d->result_event());
            QVERIFY(edited.isEmpty());  // only once the dialog is gone
        }
        // Waits while running the event loop, which delivers the callback. The dialog was
        // destroyed at the end of the block above, so the call must not depend on it.
        QTRY_COMPARE(edited.size(), 1);
        QCOMPARE(edited[0].id, QStringLiteral("b"));
        {
            Dialog d(options);
            d->show();
            QCOMPARE(d.existing_button(0, "delete")->toolTip(), QStringLiteral("Delete"));
            d.existing_button(0, "delete")->click();
            QVERIFY(!d->isVisible());
        }
        // Deleting hands over just the id, where editing hands over the whole event.
        QTRY_COMPARE(deleted, QStringList {"a"});

        // Without callbacks the buttons do nothing.
        Dialog plain(adding("en", "2025-07-01", day));
        plain->show();
        plain.existing_button(0, "edit")->click();
        plain.existing_button(0, "delete")->click();
        // A button without a callback must not close the dialog either, or the user would lose the
        // input for nothing.
        QVERIFY(plain->isVisible());
    }
};

QTEST_MAIN(ScheduleEventDialogTest)
#include "test_schedule_event_dialog.moc"
