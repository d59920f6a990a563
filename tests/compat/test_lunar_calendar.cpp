/*
 * Checks the conversion from Gregorian dates to lunar dates through lunar_date_of, which answers
 * with an optional month, day and leap flag. Data-driven tests pin known new years and leap months
 * together with the days on either side of them. Further tests fix the first and last day that
 * have an answer, then walk the whole range between them to prove that no day is skipped or
 * repeated. One test turns the calendar off and on through a switch that outlives the call, so it
 * has to leave the switch on for the tests that share the process.
 */
#include "compat/lunar_calendar.h"

#include <QTest>

using namespace zorv;

namespace {

// Builds a date from an ISO text such as "2025-01-29". A malformed text would give an invalid
// QDate, not an error, so a typing slip in a row shows up as a failed comparison.
QDate iso(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

}  // namespace

class LunarCalendarTest final : public QObject
{
    Q_OBJECT
private slots:
    // Each lunar new year with the day before it: the last day of the
    // twelfth month, 29 or 30, tells the old year's last month length too.
    void new_year_data()
    {
        QTest::addColumn<QDate>("new_year");
        QTest::addColumn<int>("last_day_before");
        QTest::newRow("2020") << iso("2020-01-25") << 30;
        QTest::newRow("2021") << iso("2021-02-12") << 30;
        QTest::newRow("2022") << iso("2022-02-01") << 29;
        QTest::newRow("2023") << iso("2023-01-22") << 30;
        QTest::newRow("2024") << iso("2024-02-10") << 30;
        QTest::newRow("2025") << iso("2025-01-29") << 29;
        QTest::newRow("2026") << iso("2026-02-17") << 29;
        // A lunar month begins on the day that holds the new moon, so a few minutes decide the
        // date here. A slightly later moon would move this new year to 2027-02-07 and give the old
        // month 30 days; the 2030 row guards the opposite slip.
        QTest::newRow("2027 (a new moon just before midnight)") << iso("2027-02-06") << 29;
        QTest::newRow("2028") << iso("2028-01-26") << 29;
        QTest::newRow("2029") << iso("2029-02-13") << 29;
        QTest::newRow("2030 (a new moon just after midnight)") << iso("2030-02-03") << 30;
        QTest::newRow("2031") << iso("2031-01-23") << 29;
        QTest::newRow("2032") << iso("2032-02-11") << 29;
        QTest::newRow("2033") << iso("2033-01-31") << 30;
        // This new year comes 384 days after the one of 2033, against 354 days for an ordinary
        // year such as 2026 to 2027, so a leap month must lie between them.
        QTest::newRow("2034") << iso("2034-02-19") << 30;
        QTest::newRow("2035") << iso("2035-02-08") << 30;
    }
    void new_year()
    {
        QFETCH(QDate, new_year);
        QFETCH(int, last_day_before);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(lunar_date_of(new_year), (LunarDate {1, 1, false}));
        QCOMPARE(lunar_date_of(new_year.addDays(-1)), (LunarDate {12, last_day_before, false}));
    }

    void leap_month_data()
    {
        QTest::addColumn<QDate>("first_day");
        QTest::addColumn<int>("month");
        QTest::newRow("2023, after the second month") << iso("2023-03-22") << 2;
        QTest::newRow("2025, after the sixth month") << iso("2025-07-25") << 6;
        QTest::newRow("2028, after the fifth month") << iso("2028-06-23") << 5;
    }
    void leap_month()
    {
        QFETCH(QDate, first_day);
        QFETCH(int, month);
        QCOMPARE(lunar_date_of(first_day), (LunarDate {month, 1, true}));
        // The plain month before the leap one has 30 days in these rows. For 2025, 07-24 is day 30
        // of month 6 and 07-25 is day 1 of leap month 6, so only the flag tells the two months
        // apart.
        QCOMPARE(lunar_date_of(first_day.addDays(-1)), (LunarDate {month, 30, false}));
        // The leap month has 29 days in each of these years; the next month follows it.
        QCOMPARE(lunar_date_of(first_day.addDays(28)), (LunarDate {month, 29, true}));
        // The number moves on only after the leap month: in 2025, 07-25 plus 29 days is 08-23, the
        // first of month 7.
        QCOMPARE(lunar_date_of(first_day.addDays(29)), (LunarDate {month + 1, 1, false}));
    }

    void no_date_outside_the_table_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::newRow("invalid") << QDate();
        QTest::newRow("day before the first new year") << iso("1900-01-30");
        QTest::newRow("long before") << iso("1066-10-14");
        QTest::newRow("day after the last lunar year") << iso("2101-01-29");
        QTest::newRow("long after") << iso("2400-01-01");
    }
    void no_date_outside_the_table()
    {
        QFETCH(QDate, date);
        QCOMPARE(lunar_date_of(date), std::nullopt);
    }

    void table_edges()
    {
        QCOMPARE(lunar_date_of(iso("1900-01-31")), (LunarDate {1, 1, false}));
        QCOMPARE(lunar_date_of(iso("2101-01-28")), (LunarDate {12, 29, false}));
    }

    // Walks every day of the table: each day follows the one before within
    // its month, months have 29 or 30 days, a leap month follows the month
    // of its number, and every year has twelve months.
    void every_day_follows_the_one_before()
    {
        const QDate first = iso("1900-01-31");
        const QDate last = iso("2101-01-28");
        // Dereferenced unchecked, so the walk relies on the first day having an answer;
        // table_edges pins that day.
        LunarDate previous = *lunar_date_of(first);
        int month_length = 1;
        // Starts at one because the first day is itself a new year and the loop begins on the day
        // after.
        int new_years = 1;
        int leap_months = 0;
        for (QDate day = first.addDays(1); day <= last; day = day.addDays(1)) {
            const std::optional<LunarDate> date = lunar_date_of(day);
            // The loop has no row names, so the message carries the day. This check must come
            // before date is dereferenced below.
            QVERIFY2(date, qPrintable(day.toString(Qt::ISODate)));
            if (date->day == previous.day + 1) {
                QCOMPARE(date->month, previous.month);
                QCOMPARE(date->leap_month, previous.leap_month);
                ++month_length;
            } else {
                // A month's length is known only when the next one starts, so it is checked here.
                // The final month is never closed by the loop; table_edges pins its last day at
                // 29.
                QVERIFY2(date->day == 1 && (month_length == 29 || month_length == 30),
                    qPrintable(day.toString(Qt::ISODate)));
                if (date->leap_month) {
                    QCOMPARE(date->month, previous.month);
                    QVERIFY(!previous.leap_month);
                    ++leap_months;
                } else {
                    // The remainder wraps 12 to 1, while 6 gives 7. After leap month 6 the
                    // previous number is still 6, so the same formula holds.
                    QCOMPARE(date->month, previous.month % 12 + 1);
                    new_years += date->month == 1 ? 1 : 0;
                }
                month_length = 1;
            }
            previous = *date;
        }
        // One new year for each lunar year from 1900 to 2100.
        QCOMPARE(new_years, 201);
        QCOMPARE(leap_months, 74);
    }

    void switched_off_gives_nothing()
    {
        set_lunar_calendar_disabled(true);
        const std::optional<LunarDate> off = lunar_date_of(iso("2025-10-06"));
        // Switched back on before any comparison, because a failing QCOMPARE returns at once and
        // would leave the calendar off for later tests.
        set_lunar_calendar_disabled(false);
        QCOMPARE(off, std::nullopt);
        QCOMPARE(lunar_date_of(iso("2025-10-06")), (LunarDate {8, 15, false}));
    }
};

QTEST_GUILESS_MAIN(LunarCalendarTest)
#include "test_lunar_calendar.moc"
