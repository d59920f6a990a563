/*
 * Checks the functions that word the timeline: translated texts with values filled in, countdowns,
 * notes, weekday and month names, lunar dates and festivals. They are free functions that take a
 * date or a key and mostly a language code, so the cases are table rows with the expected text,
 * and no widget is needed. Lunar dates and some festivals rest on a conversion that can be
 * switched off for the whole process. The tests for these check a date with it first, then switch
 * it off through a scope guard and check the same date again.
 */
#include "compat/lunar_calendar.h"
#include "dashboard/timeline_calendar.h"
#include "dashboard/timeline_texts.h"

#include <QTest>

using namespace zorv;

namespace {

// Runs the rest of a test as on a system without the lunar conversion.
struct WithoutLunarCalendar
{
    // The switch is global. Keeping it in an object turns it back on even when a failed QCOMPARE
    // returns early, so later tests are not affected. It needs a named variable, as a temporary
    // would end at once.
    WithoutLunarCalendar() { set_lunar_calendar_disabled(true); }
    // Sets the conversion to on, not to its earlier state, so two of these should not be nested:
    // the inner one would end the effect of the outer.
    ~WithoutLunarCalendar() { set_lunar_calendar_disabled(false); }
};

// Text that is not an ISO date gives an invalid QDate, which the functions under test answer with
// an empty result, so a typing error in a row shows up as a failure.
QDate iso(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

}  // namespace

class TimelineTextsTest final : public QObject
{
    Q_OBJECT
private slots:
    // The days are a QVariant so that a row can leave them out. The rows also fix the fallbacks: a
    // language without texts (pt) and an empty code read English, and an unknown key comes back as
    // the key itself.
    void text_lookup_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de in_days") << "de"
                                    << "in_days" << QVariant(5) << "In 5 Tagen";
        QTest::newRow("pt reads English") << "pt"
                                          << "in_days" << QVariant(5) << "In 5 days";
        QTest::newRow("fr apostrophe") << "fr"
                                       << "today" << QVariant() << QString::fromUtf8("Aujourd\u2019hui");
        QTest::newRow("zh pick_date_tip") << "zh"
                                          << "pick_date_tip" << QVariant() << QString::fromUtf8("选择日期\u2026");
        QTest::newRow("en pick_date_tip") << "en"
                                          << "pick_date_tip" << QVariant() << QString::fromUtf8("Pick date\u2026");
        QTest::newRow("ja in_days") << "ja"
                                    << "in_days" << QVariant(12) << QString::fromUtf8("あと12日");
        // Without a value the place stays in the text as it is, instead of becoming 0 or
        // vanishing.
        QTest::newRow("without values") << "en"
                                        << "in_days" << QVariant() << "In {days} days";
        QTest::newRow("unknown key") << "de"
                                     << "no_such_key" << QVariant() << "no_such_key";
        QTest::newRow("empty code") << ""
                                    << "year_timeline" << QVariant() << "Year Timeline";
    }
    void text_lookup()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QVariant, days);
        QFETCH(QString, expected);
        TimelineTextValues values;
        // Assigned only when the row has a number, so that the other rows test values that were
        // never set.
        if (days.isValid())
            values.days = days.toLongLong();
        QCOMPARE(_timeline_text(lang, key, values), expected);
    }

    void name_goes_in_as_typed_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << "en"
                            << "Dentist"
                            << "Delete event \"Dentist\"?";
        QTest::newRow("zh") << "zh"
                            << "会议" << QString::fromUtf8("确定删除日程「会议」吗？");
        QTest::newRow("fr") << "fr"
                            << "Réunion" << QString::fromUtf8("Supprimer l\u2019événement « Réunion » ?");
        QTest::newRow("ko") << "ko"
                            << "A" << QString::fromUtf8("\"A\" 일정을 삭제할까요?");
        // The name looks like a place for the days, and the call below passes 3 for them. If the
        // name were put in first and the days after it, the text would read "3 <b>"; it has to
        // stay as typed.
        QTest::newRow("a name holding a place") << "en"
                                                << "{days} <b>"
                                                << "Delete event \"{days} <b>\"?";
    }
    void name_goes_in_as_typed()
    {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Designated initialisers must follow the order in which the struct declares its fields,
        // so days stands before name.
        QCOMPARE(_timeline_text(lang, "delete_event_message", {.days = 3, .name = name}), expected);
    }

    // English has a singular for tomorrow, "In 1 day", but none for yesterday, which reads "1 days
    // ago". Day 0 has a wording of its own.
    void countdown_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("yesterday en") << -1 << "en"
                                      << "1 days ago";
        QTest::newRow("yesterday zh") << -1 << "zh" << QString::fromUtf8("已过 1 天");
        QTest::newRow("long ago de") << -40 << "de"
                                     << "Vor 40 Tagen";
        QTest::newRow("today zh") << 0 << "zh" << QString::fromUtf8("今天");
        QTest::newRow("tomorrow zh") << 1 << "zh" << QString::fromUtf8("还有 1 天");
        QTest::newRow("tomorrow en") << 1 << "en"
                                     << "In 1 day";
        QTest::newRow("in 30 es") << 30 << "es" << QString::fromUtf8("En 30 días");
    }
    void countdown()
    {
        QFETCH(int, offset);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        // The last day of a year, so that the offsets cross into the next one: 1 is 2026-01-01 and
        // 30 is 2026-01-30, while -40 is 2025-11-21. Counting by day of the year would fail here.
        const QDate today(2025, 12, 31);
        QCOMPARE(_countdown_text(today.addDays(offset), lang, today), expected);
    }

    void deadline_note_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        const QString deadline = QString::fromUtf8("截止日期");
        QTest::newRow("en") << deadline << "en"
                            << "Deadline";
        QTest::newRow("de") << deadline << "de"
                            << "Frist";
        QTest::newRow("zh") << deadline << "zh" << deadline;
        // The blanks include U+3000, the wide space of Chinese and Japanese text, which has to be
        // trimmed before the note is compared.
        QTest::newRow("blanks around") << QString::fromUtf8(" \u3000截止日期 \n") << "en"
                                       << "Deadline";
        // Only the exact wording counts as the deadline note. One more character makes it the
        // user's own text, which is not translated.
        QTest::newRow("exclamation") << QString::fromUtf8("截止日期!") << "en" << QString::fromUtf8("截止日期!");
        // Other notes are trimmed as well, but keep their words in any language.
        QTest::newRow("other note trimmed") << "  Dentist "
                                            << "fr"
                                            << "Dentist";
        QTest::newRow("empty") << ""
                               << "en"
                               << "";
    }
    void deadline_note()
    {
        QFETCH(QString, note);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QCOMPARE(_localized_schedule_note(note, lang), expected);
    }

    void weekdays_and_months()
    {
        // 2025-03-03 is a Monday, so adding 6 gives the Sunday and 2 the Wednesday. This covers
        // both ends of the week, where an index counted from 0 or from Sunday would be off.
        const QDate monday(2025, 3, 3);
        QCOMPARE(_weekday_text(monday), QString::fromUtf8("周一"));
        QCOMPARE(_weekday_text(monday.addDays(6), "es"), "Dom");
        QCOMPARE(_weekday_text(monday.addDays(2), "xx"), "Wed");
        // An invalid date gives an empty text, not a name from outside the table.
        QCOMPARE(_weekday_text(QDate()), QString());
        QCOMPARE(_timeline_month_name(3, "de"), QString::fromUtf8("Mär"));
        QCOMPARE(_timeline_month_name(7, "fr"), "Juil");
        QCOMPARE(_timeline_month_name(12, "zh"), QString::fromUtf8("12月"));
        QCOMPARE(_timeline_month_name(1, "ja"), QString::fromUtf8("1月"));
        QCOMPARE(_timeline_month_name(11, "ko"), QString::fromUtf8("11월"));
        // Months fall back to English for a language without names, as weekdays do above for the
        // code xx.
        QCOMPARE(_timeline_month_name(5, "pt"), "May");
    }

    void lunar_text_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("2025 new year") << iso("2025-01-29") << QString::fromUtf8("农历 正月初一");
        QTest::newRow("2026 new year") << iso("2026-02-17") << QString::fromUtf8("农历 正月初一");
        // A leap month repeats the number of the month before it, so the text needs its prefix to
        // tell the two fifth months of 2028 apart.
        QTest::newRow("leap fifth month") << iso("2028-06-27") << QString::fromUtf8("农历 闰五月初五");
        QTest::newRow("mid-autumn 2025") << iso("2025-10-06") << QString::fromUtf8("农历 八月十五");
        // The day before the New Year of 2025-01-29. The expected text is the 29th, because this
        // last month has 29 days and no thirtieth.
        QTest::newRow("last month, thirtieth") << iso("2025-01-28") << QString::fromUtf8("农历 腊月廿九");
        QTest::newRow("invalid date") << QDate() << QString();
    }
    void lunar_text()
    {
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        QCOMPARE(_lunar_date_text(date, "zh"), expected);
        // Without a language the function answers as for Chinese. The other languages tried below
        // get no lunar text at all, not an English one.
        QCOMPARE(_lunar_date_text(date), expected);
        for (const char* lang : {"en", "ja", "ko", "pt"})
            QCOMPARE(_lunar_date_text(date, lang), QString());
        // Off from here to the end of the function, so the checks that need the conversion have to
        // stay above this line.
        WithoutLunarCalendar off;
        QCOMPARE(_lunar_date_text(date, "zh"), QString());
    }

    void festivals_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("needs_lunar");
        // In 2020 both festivals fell on 1 October. The one with the fixed date wins, and so the
        // day keeps its name without the conversion.
        QTest::newRow("national day over mid-autumn")
            << iso("2020-10-01") << "zh" << QString::fromUtf8("国庆节") << "#f87171" << false;
        QTest::newRow("mid-autumn") << iso("2025-10-06") << "zh" << QString::fromUtf8("中秋节") << "#f5f5f4" << true;
        // The fifth day of the leap fifth month counts as well as that of the ordinary one in the
        // next row, so 2028 has this festival twice.
        QTest::newRow("dragon boat in a leap month")
            << iso("2028-06-27") << "zh" << QString::fromUtf8("端午节") << "#4ade80" << true;
        QTest::newRow("dragon boat 2028 ordinary month") << iso("2028-05-28") << "en"
                                                         << "Dragon Boat Festival"
                                                         << "#4ade80" << true;
        QTest::newRow("spring festival 2027") << iso("2027-02-06") << "zh" << QString::fromUtf8("春节") << "#f87171"
                                              << true;
        QTest::newRow("spring festival 2030") << iso("2030-02-03") << "en"
                                              << "Spring Festival"
                                              << "#f87171" << true;
        QTest::newRow("spring festival") << iso("2026-02-17") << "de" << QString::fromUtf8("Frühlingsfest") << "#f87171"
                                         << true;
        QTest::newRow("qixi") << iso("2025-08-29") << "ja" << QString::fromUtf8("七夕") << "#60a5fa" << true;
        // Qingming follows the sun and not the moon, so it is found without the conversion, but
        // its date shifts between 4 and 5 April.
        QTest::newRow("qingming 2026") << iso("2026-04-05") << "zh" << QString::fromUtf8("清明节") << "#f5f5f4"
                                       << false;
        QTest::newRow("qingming 2028") << iso("2028-04-04") << "en"
                                       << "Qingming Festival"
                                       << "#f5f5f4" << false;
        QTest::newRow("valentine") << iso("2027-02-14") << "fr"
                                   << "Saint-Valentin"
                                   << "#f472b6" << false;
        QTest::newRow("labor day") << iso("2025-05-01") << "ko" << QString::fromUtf8("노동절") << "#fb923c" << false;
        QTest::newRow("halloween other code") << iso("2025-10-31") << "pt"
                                              << "Halloween"
                                              << "#fb923c" << false;
        QTest::newRow("christmas") << iso("2025-12-25") << "es"
                                   << "Navidad"
                                   << "#4ade80" << false;
    }
    void festivals()
    {
        QFETCH(QDate, date);
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(QString, color);
        QFETCH(bool, needs_lunar);
        const std::optional<FestivalInfo> festival = _festival_info(date, lang);
        // Must come before the fields are read, since reading an empty optional is undefined.
        QVERIFY(festival);
        QCOMPARE(festival->name, name);
        QCOMPARE(festival->color, color);

        WithoutLunarCalendar off;
        const std::optional<FestivalInfo> without = _festival_info(date, lang);
        // With the conversion off, exactly the festivals marked as lunar disappear. The others
        // have to come back the same in name and colour, which the comparison of the whole value
        // covers.
        QCOMPARE(without.has_value(), !needs_lunar);
        if (without)
            QCOMPARE(*without, *festival);
    }

    // The days right beside a festival, where a result that is one day off would show: 4 April is
    // free in 2026 but is Qingming in 2028, and the reverse holds for the 5th.
    void ordinary_days_have_no_festival()
    {
        QVERIFY(!_festival_info(iso("2026-04-04")));  // Qingming 2026 is the 5th
        QVERIFY(!_festival_info(iso("2028-04-05")));  // and 2028's the 4th
        QVERIFY(!_festival_info(iso("2025-10-07")));
        QVERIFY(!_festival_info(iso("2027-02-07")));  // the day after the Spring Festival
        QVERIFY(!_festival_info(QDate()));
    }

    // The result is the day in April. The rows include both turns of a century, 1999 to 2000 and
    // 2099 to 2100, and four years in a row, 2024 to 2027, that give 4, 4, 5 and 5.
    void qingming_day_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("day");
        QTest::newRow("1999") << 1999 << 5;
        QTest::newRow("2000") << 2000 << 4;
        QTest::newRow("2024") << 2024 << 4;
        QTest::newRow("2025") << 2025 << 4;
        QTest::newRow("2026") << 2026 << 5;
        QTest::newRow("2027") << 2027 << 5;
        QTest::newRow("2099") << 2099 << 4;
        QTest::newRow("2100") << 2100 << 5;
    }
    void qingming_day()
    {
        QFETCH(int, year);
        QFETCH(int, day);
        QCOMPARE(_qingming_day(year), day);
    }
};

// Creates a QCoreApplication only, so these tests run without a display. A test that needs a
// widget or a font does not belong here.
QTEST_GUILESS_MAIN(TimelineTextsTest)
#include "test_timeline_texts.moc"
