/*
 * Pins down the billing rules of a subscription item: month arithmetic, amounts, activity by
 * calendar month, due dates, settlement, renewal, cancellation and the tooltips built from them.
 * Items are mostly filled field by field through two builders, while tests of the factory go
 * through create, which clamps its input. The rules build on each other: month steps give period
 * ends and renewals, renewals give cancellation dates and tooltips, and due dates decide whether
 * income counts as settled. Nearly every call gets today's date as an argument, so results do not
 * depend on the day the tests run.
 */
#include "core/dashboard_core/subscription_item.h"

#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <limits>

using namespace zorv;

namespace {

// Expects a date in ISO form; other text would give an invalid QDate instead of an error.
QDate d(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Writes the fields directly and so bypasses the clamping in create. Tests rely on this to set
// values out of range. A day_of_month of 0 means that the day comes from the start date.
SubscriptionItem plan(const QString& category, const QString& billing, double amount, const QString& start,
    const QString& end = {}, int day_of_month = 0)
{
    SubscriptionItem item;
    item.id = QStringLiteral("id-1");
    item.name = QStringLiteral("plan");
    item.category = category;
    item.billing_type = billing;
    item.amount = amount;
    item.currency = QStringLiteral("USD");
    item.start_date = start;
    item.end_date = end;
    item.day_of_month = day_of_month;
    return item;
}

// A cost is the category that renews, so the renewal, tooltip and cancellation tests start from
// here.
SubscriptionItem cost(const QString& billing, const QString& start, const QString& end = {})
{
    return plan(QStringLiteral("cost"), billing, 10.0, start, end);
}

}  // namespace

class SubscriptionItemTest final : public QObject
{
    Q_OBJECT
private slots:
    // The day is kept where the target month has it and otherwise cut to that month's last day: 31
    // January plus one month is 29 February in 2024 and 28 February in 2023.
    void add_months_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("months");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("leap February") << d("2024-01-31") << 1 << d("2024-02-29");
        QTest::newRow("plain February") << d("2023-01-31") << 1 << d("2023-02-28");
        QTest::newRow("leap day plus a year") << d("2024-02-29") << 12 << d("2025-02-28");
        QTest::newRow("plus three") << d("2024-01-31") << 3 << d("2024-04-30");
        QTest::newRow("minus one") << d("2024-03-31") << -1 << d("2024-02-29");
        // Counting back crosses two year ends. January 2024 is month 24288 counted from year 0,
        // minus 13 gives 24275, which is 2022 * 12 + 11 and so December 2022.
        QTest::newRow("minus thirteen") << d("2024-01-15") << -13 << d("2022-12-15");
        // A whole year back from January must land on January again. The remainder is 0 here, the
        // point where an error of one would turn up as December or as the wrong year.
        QTest::newRow("minus twelve from January") << d("2024-01-10") << -12 << d("2023-01-10");
        QTest::newRow("December rollover") << d("2024-12-05") << 1 << d("2025-01-05");
    }
    void add_months()
    {
        QFETCH(QDate, date);
        QFETCH(int, months);
        QFETCH(QDate, expected);
        QCOMPARE(_add_months(date, months), expected);
    }

    // Results must stay within years 1 to 9999. Both ends throw, so callers have to catch the
    // error or turn it into an empty result.
    void add_months_out_of_range_throws()
    {
        QVERIFY_THROWS_EXCEPTION(DateRangeError, _add_months(d("9999-12-01"), 1));
        QVERIFY_THROWS_EXCEPTION(DateRangeError, _add_months(d("0001-01-01"), -1));
    }

    // The end is the last day of the first period: one period after the start, minus one day. From
    // 2024-01-31 a month leads to 2024-02-29, so the end is 2024-02-28. A one-time item has no
    // period and gets an empty text.
    void auto_end_date_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("monthly from 31st") << "2024-01-31"
                                           << "monthly"
                                           << "2024-02-28";
        QTest::newRow("monthly from 1st") << "2024-01-01"
                                          << "monthly"
                                          << "2024-01-31";
        QTest::newRow("quarterly") << "2024-01-15"
                                   << "quarterly"
                                   << "2024-04-14";
        QTest::newRow("yearly") << "2024-03-01"
                                << "yearly"
                                << "2025-02-28";
        QTest::newRow("once") << "2024-03-01"
                              << "once"
                              << "";
        // 30 February has the right form but is no real date, so it is treated like any unreadable
        // text.
        QTest::newRow("unparsable") << "2024-02-30"
                                    << "monthly"
                                    << "";
        // One month on would be in the year 10000. The range error does not get out of the
        // function; the result is an empty text.
        QTest::newRow("end of range") << "9999-12-15"
                                      << "monthly"
                                      << "";
    }
    void auto_end_date()
    {
        QFETCH(QString, start);
        QFETCH(QString, billing);
        QFETCH(QString, expected);
        QCOMPARE(_auto_end_date(start, billing), expected);
    }

    // Values are grouped in thousands by commas, and the number of decimals is held between 1 and
    // 8.
    void fmt_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("dp");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouped") << 1234567.891 << 2 << "1,234,567.89";
        // 0.125 is exact in binary and lies truly halfway, so it goes to the even digit, 0.12. In
        // the same way 0.375 gives 0.38.
        QTest::newRow("tie to even down") << 0.125 << 2 << "0.12";
        QTest::newRow("tie to even up") << 0.375 << 2 << "0.38";
        // The nearest double to 2.675 lies slightly below it, so this is no tie and is rounded
        // down.
        QTest::newRow("binary below tie") << 2.675 << 2 << "2.67";
        // Rounding must come before grouping, as the rounded number has one more digit before the
        // point and then needs a comma.
        QTest::newRow("carry into thousands") << 999.995 << 2 << "1,000.00";
        QTest::newRow("negative") << -1234.5 << 2 << "-1,234.50";
        QTest::newRow("zero decimals give one") << 1234.5 << 0 << "1,234.5";
        QTest::newRow("twelve decimals give eight") << 1.0 << 12 << "1.00000000";
        // The sign is kept even though all the digits shown are zero.
        QTest::newRow("negative zero") << -0.001 << 2 << "-0.00";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "inf";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 2 << "nan";
    }
    void fmt()
    {
        QFETCH(double, value);
        QFETCH(int, dp);
        QFETCH(QString, expected);
        QCOMPARE(_fmt(value, dp), expected);
    }

    // Commas are removed wherever they stand and blanks at both ends are trimmed. What is left
    // must be a number as a whole, so a second point or an inner blank makes it fail.
    void parse_amt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("grouped") << "1,234.5" << true << 1234.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("inner blank") << "12 34" << false << 0.0;
        QTest::newRow("blank") << "   " << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("commas anywhere") << "1,2,3" << true << 123.0;
        QTest::newRow("spaces around") << "  1,234.50 " << true << 1234.5;
        // Trimming has to know Unicode blanks too, here the wide space of Chinese and Japanese
        // text.
        QTest::newRow("ideographic space around") << QStringLiteral("\u30001,234.50\u3000") << true << 1234.5;
        QTest::newRow("negative") << "-7.25" << true << -7.25;
        // Not-a-number and infinity are no amounts.
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("infinity") << "Infinity" << false << 0.0;
        // Too large for a double, so it would become infinity and is refused like the word itself.
        QTest::newRow("overflow") << "1e999" << false << 0.0;
    }
    void parse_amt()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto parsed = _parse_amt(text);
        QCOMPARE(parsed.has_value(), ok);
        // The value is read when parsing succeeded; the 0.0 in the failing rows is just a filler.
        if (ok)
            QCOMPARE(*parsed, value);
    }

    // Tax is held between 0 and 100, the number of instalments is at least 1, and interest is at
    // least 0.
    void create_clamps_data()
    {
        QTest::addColumn<double>("tax");
        QTest::addColumn<int>("installments");
        QTest::addColumn<double>("interest");
        QTest::addColumn<double>("tax_out");
        QTest::addColumn<int>("installments_out");
        QTest::addColumn<double>("interest_out");
        QTest::newRow("tax above 100") << 150.0 << 1 << 0.0 << 100.0 << 1 << 0.0;
        QTest::newRow("negative tax") << -5.0 << 1 << 0.0 << 0.0 << 1 << 0.0;
        QTest::newRow("zero instalments") << 0.0 << 0 << 0.0 << 0.0 << 1 << 0.0;
        QTest::newRow("negative interest") << 0.0 << 3 << -3.0 << 0.0 << 3 << 0.0;
        // NaN compares false with every number, so a chain of plain comparisons can let it
        // through. Both rates have to become 0.
        QTest::newRow("nan rates") << std::nan("") << 2 << std::nan("") << 0.0 << 2 << 0.0;
    }
    void create_clamps()
    {
        QFETCH(double, tax);
        QFETCH(int, installments);
        QFETCH(double, interest);
        QFETCH(double, tax_out);
        QFETCH(int, installments_out);
        QFETCH(double, interest_out);
        // The last three arguments are tax rate, instalments and interest. All arguments go by
        // position, so a new parameter in the middle would shift them.
        const auto item = SubscriptionItem::create(QStringLiteral("x"), QStringLiteral("income"),
            QStringLiteral("monthly"), 100.0, QStringLiteral("USD"), QStringLiteral("2024-01-01"), QString(), 1,
            QString(), QString(), tax, installments, interest);
        QCOMPARE(item.tax_rate, tax_out);
        QCOMPARE(item.installment_months, installments_out);
        QCOMPARE(item.interest_rate, interest_out);
        // Matches a random UUID in lower case without braces: the 4 is the version, and 8, 9, a or
        // b marks the variant. Being static, the pattern is built once and shared by all rows.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY(uuid.match(item.id).hasMatch());
    }

    // The rate is held at 100, which takes the whole amount. An unclamped 150 would give a net of
    // -50.
    void tax_of_150_gives_zero_net()
    {
        const auto item
            = SubscriptionItem::create(QStringLiteral("x"), QStringLiteral("income"), QStringLiteral("monthly"), 100.0,
                QStringLiteral("USD"), QStringLiteral("2024-01-01"), QString(), 1, QString(), QString(), 150.0);
        QCOMPARE(item.net_amount(), 0.0);
    }

    // Three views of one amount: what is shown for a single payment, the monthly average, and what
    // falls into the start month. A one-time item has an average of 0 but counts in full in its
    // month.
    void amounts_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("billing");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("tax");
        QTest::addColumn<int>("installments");
        QTest::addColumn<double>("interest");
        QTest::addColumn<double>("display");
        QTest::addColumn<double>("monthly");
        QTest::addColumn<double>("in_start_month");
        // Interest is added once to the whole debt and then split: 1200 plus 10% is 1320, and a
        // third of that is 440.
        QTest::newRow("debt 1200 at 10% in 3") << "debt"
                                               << "monthly" << 1200.0 << 0.0 << 3 << 10.0 << 440.0 << 440.0 << 440.0;
        QTest::newRow("debt 1000 at 5% once") << "debt"
                                              << "once" << 1000.0 << 0.0 << 1 << 5.0 << 1050.0 << 0.0 << 1050.0;
        // Tax comes off first, 1000 less 20% is 800, and the quarter is then spread over three
        // months, about 266.67 each.
        QTest::newRow("quarterly income at 20% tax")
            << "income"
            << "quarterly" << 1000.0 << 20.0 << 1 << 0.0 << 800.0 << 800.0 / 3 << 800.0 / 3;
        QTest::newRow("once income") << "income"
                                     << "once" << 500.0 << 10.0 << 1 << 0.0 << 450.0 << 0.0 << 450.0;
        QTest::newRow("yearly cost") << "cost"
                                     << "yearly" << 120.0 << 0.0 << 1 << 0.0 << 120.0 << 10.0 << 10.0;
        QTest::newRow("once cost") << "cost"
                                   << "once" << 99.0 << 0.0 << 1 << 0.0 << 99.0 << 0.0 << 99.0;
        QTest::newRow("negative cost") << "cost"
                                       << "monthly" << -5.0 << 0.0 << 1 << 0.0 << -5.0 << -5.0 << -5.0;
        // This rate is written straight into the field, past create. The amounts still treat it as
        // 100%, so the limit also holds when the value is read.
        QTest::newRow("income tax out of range") << "income"
                                                 << "monthly" << 100.0 << 250.0 << 1 << 0.0 << 0.0 << 0.0 << 0.0;
    }
    void amounts()
    {
        QFETCH(QString, category);
        QFETCH(QString, billing);
        QFETCH(double, amount);
        QFETCH(double, tax);
        QFETCH(int, installments);
        QFETCH(double, interest);
        QFETCH(double, display);
        QFETCH(double, monthly);
        QFETCH(double, in_start_month);
        auto item = plan(category, billing, amount, QStringLiteral("2024-03-01"));
        item.tax_rate = tax;
        item.installment_months = installments;
        item.interest_rate = interest;
        // qFuzzyCompare uses a relative tolerance and is of no use when one side is 0. Adding 1 to
        // both sides makes the rows that expect 0 work.
        QVERIFY(qFuzzyCompare(1.0 + item.display_amount(), 1.0 + display));
        QVERIFY(qFuzzyCompare(1.0 + item.monthly_amount(), 1.0 + monthly));
        QVERIFY(qFuzzyCompare(1.0 + item.amount_for_month(2024, 3), 1.0 + in_start_month));
        // February lies before the start in each row, so nothing may be counted there.
        QCOMPARE(item.amount_for_month(2024, 2), 0.0);
    }

    // A debt is active for as many calendar months as it has instalments, beginning with the start
    // month.
    void instalment_debt_months_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("installments");
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("active");  // months of 2024 (and 2025 as 13..)
        QTest::newRow("3 from the 1st") << "2024-01-01" << 3 << "monthly"
                                        << "1,2,3";
        QTest::newRow("3 from mid-month") << "2024-01-15" << 3 << "monthly"
                                          << "1,2,3";
        QTest::newRow("one monthly instalment") << "2024-05-20" << 1 << "monthly"
                                                << "5";
        QTest::newRow("one instalment once") << "2024-05-20" << 1 << "once"
                                             << "5";
        QTest::newRow("across the year") << "2024-11-30" << 3 << "monthly"
                                         << "11,12,13";
    }
    void instalment_debt_months()
    {
        QFETCH(QString, start);
        QFETCH(int, installments);
        QFETCH(QString, billing);
        QFETCH(QString, active);
        auto item = plan(QStringLiteral("debt"), billing, 1200.0, start);
        item.installment_months = installments;
        // The end is set the way a schedule would have it. Three instalments from 2024-01-15 end
        // on 2024-04-14, a date in a fourth month, yet April must not count. A single instalment
        // gets no end date and must still stop after one month.
        if (installments > 1)
            item.end_date = iso_date_text(_add_months(*parse_iso_date(start), installments).addDays(-1));
        QStringList months;
        double total = 0;
        // Runs over two years with one counter: 12 is December 2024, and 13 gives year 2024 + 12 /
        // 12 = 2025 and month 1.
        for (int m = 1; m <= 24; ++m) {
            const int year = 2024 + (m - 1) / 12;
            const int month = (m - 1) % 12 + 1;
            if (item.is_active_in_month(year, month)) {
                months << QString::number(m);
                // Collects the amounts of the active months so that they can be held against the
                // full debt; one month too many or too few would change the sum.
                total += item.amount_for_month(year, month);
            }
        }
        QCOMPARE(months.join(QLatin1Char(',')), active);
        // The whole debt is counted exactly once over its schedule.
        QVERIFY(qFuzzyCompare(total, item.debt_total_amount()));
    }

    // Activity is decided by calendar month, not by day. A start on 31 March makes all of March
    // active, and an end on 1 May still includes May.
    void activity_data()
    {
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("active");
        QTest::newRow("before start") << "monthly"
                                      << "2024-03-10"
                                      << "" << 2024 << 2 << false;
        QTest::newRow("start month") << "monthly"
                                     << "2024-03-31"
                                     << "" << 2024 << 3 << true;
        QTest::newRow("end month included") << "monthly"
                                            << "2024-01-01"
                                            << "2024-05-01" << 2024 << 5 << true;
        QTest::newRow("after end") << "monthly"
                                   << "2024-01-01"
                                   << "2024-05-31" << 2024 << 6 << false;
        // An end date that cannot be read counts as no end, so the item stays active years later.
        QTest::newRow("unparsable end ignored") << "monthly"
                                                << "2024-01-01"
                                                << "someday" << 2030 << 1 << true;
        // Without a readable start there is no first month, so the item is not active.
        QTest::newRow("unparsable start") << "monthly"
                                          << "2024/01/01"
                                          << "" << 2024 << 1 << false;
        QTest::newRow("once in its month") << "once"
                                           << "2024-02-29"
                                           << "" << 2024 << 2 << true;
        QTest::newRow("once later") << "once"
                                    << "2024-02-29"
                                    << "" << 2024 << 3 << false;
        // A month outside 1 to 12 gives false and does not roll over into January of the next
        // year.
        QTest::newRow("month out of range") << "monthly"
                                            << "2024-01-01"
                                            << "" << 2024 << 13 << false;
    }
    void activity()
    {
        QFETCH(QString, billing);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, active);
        const auto item = plan(QStringLiteral("cost"), billing, 10.0, start, end);
        QCOMPARE(item.is_active_in_month(year, month), active);
        // Inactive months must contribute nothing to the sums, so both methods have to agree.
        if (!active)
            QCOMPARE(item.amount_for_month(year, month), 0.0);
    }

    // Zero stands for "not set" and takes the day of the start date, or 1 if that cannot be read.
    // Other values are held between 1 and 31, so a negative one becomes 1 and does not count as
    // unset.
    void schedule_day_data()
    {
        QTest::addColumn<int>("dom");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("from start") << 0 << "2024-03-17" << 17;
        QTest::newRow("unparsable start") << 0 << "x" << 1;
        QTest::newRow("given") << 25 << "2024-03-17" << 25;
        QTest::newRow("clamped high") << 40 << "2024-03-17" << 31;
        QTest::newRow("clamped low") << -4 << "2024-03-17" << 1;
    }
    void schedule_day()
    {
        QFETCH(int, dom);
        QFETCH(QString, start);
        QFETCH(int, expected);
        QCOMPARE(plan(QStringLiteral("income"), QStringLiteral("monthly"), 1, start, {}, dom).schedule_day(), expected);
    }

    // The question is whether a payment falls into the period that contains today, and on which
    // date. Days beyond the end of the month move to its last day, so day 31 becomes 29 February
    // or 30 April.
    void due_dates_data()
    {
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("dom");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("due");
        QTest::newRow("31st in leap February") << "monthly"
                                               << "2024-01-05" << 31 << d("2024-02-10") << "2024-02-29";
        QTest::newRow("31st in April") << "monthly"
                                       << "2024-01-05" << 31 << d("2024-04-02") << "2024-04-30";
        // Monthly items do not look at the start date beyond its day: January gets a due date
        // although the start is in June.
        QTest::newRow("monthly before start") << "monthly"
                                              << "2024-06-05" << 0 << d("2024-01-20") << "2024-01-05";
        // Quarterly items are due in months whose distance from the start month is a multiple of
        // three. January to April is three, so April is due; February, one month on, is not.
        QTest::newRow("quarterly due month") << "quarterly"
                                             << "2024-01-10" << 0 << d("2024-04-01") << "2024-04-10";
        QTest::newRow("quarterly off month") << "quarterly"
                                             << "2024-01-10" << 0 << d("2024-02-01") << "";
        // April is three months before July and would fit the rhythm, but a quarterly item has no
        // due date before its start.
        QTest::newRow("quarterly before start") << "quarterly"
                                                << "2024-07-10" << 0 << d("2024-04-01") << "";
        // For yearly items the month has to match but the year is not compared, so June 2024 has a
        // due date a year before the start.
        QTest::newRow("yearly before start year") << "yearly"
                                                  << "2025-06-03" << 0 << d("2024-06-01") << "2024-06-03";
        QTest::newRow("yearly other month") << "yearly"
                                            << "2025-06-03" << 0 << d("2024-05-01") << "";
        // A one-time item keeps its start date as the due date, whatever today is.
        QTest::newRow("once") << "once"
                              << "2023-06-03" << 0 << d("2024-05-01") << "2023-06-03";
        QTest::newRow("unknown billing") << "weekly"
                                         << "2023-06-03" << 0 << d("2024-05-01") << "";
    }
    void due_dates()
    {
        QFETCH(QString, billing);
        QFETCH(QString, start);
        QFETCH(int, dom);
        QFETCH(QDate, today);
        QFETCH(QString, due);
        const auto item = plan(QStringLiteral("income"), billing, 1, start, {}, dom);
        const auto got = item.current_period_due_date(today);
        // An empty text stands for "no due date", so that both outcomes fit into one column.
        QCOMPARE(got ? iso_date_text(*got) : QString(), due);
    }

    // The period in which a settlement counts depends on the billing type: the same month, the
    // quarter's due month, the same year, or any time from the due date on.
    void settlement_windows_data()
    {
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("dom");
        QTest::addColumn<QString>("settled_at");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("settled");
        // Paid on the 2nd although due on the 25th: paying early within the month counts.
        QTest::newRow("monthly same month early")
            << "monthly"
            << "2024-01-01" << 25 << "2024-05-02T09:30:00" << d("2024-05-20") << true;
        QTest::newRow("monthly end of month") << "monthly"
                                              << "2024-01-01" << 25 << "2024-05-02T09:30:00" << d("2024-05-31") << true;
        QTest::newRow("monthly next month") << "monthly"
                                            << "2024-01-01" << 25 << "2024-05-02T09:30:00" << d("2024-06-01") << false;
        // February has no quarterly due date, so nothing is owed. Any readable settlement date is
        // then enough, even one from before the start, while an empty one is not.
        QTest::newRow("quarterly off month parses") << "quarterly"
                                                    << "2024-01-10" << 0 << "2023-01-01" << d("2024-02-15") << true;
        QTest::newRow("quarterly off month empty") << "quarterly"
                                                   << "2024-01-10" << 0 << "" << d("2024-02-15") << false;
        // The payment from January belongs to the last due month. In April a new one is due, so
        // the old date no longer counts.
        QTest::newRow("quarterly due, paid last quarter")
            << "quarterly"
            << "2024-01-10" << 0 << "2024-01-12" << d("2024-04-15") << false;
        // The payment in January comes months before the due date in June, but the calendar year
        // is the same.
        QTest::newRow("yearly same year") << "yearly"
                                          << "2024-06-01" << 0 << "2025-01-05" << d("2025-06-20") << true;
        QTest::newRow("yearly previous year") << "yearly"
                                              << "2024-06-01" << 0 << "2024-12-31" << d("2025-06-20") << false;
        // The due date itself is included; the next row, one day earlier, is not accepted. There
        // is no upper limit, so the settlement still holds months later.
        QTest::newRow("once on due date") << "once"
                                          << "2024-06-01" << 0 << "2024-06-01" << d("2025-01-01") << true;
        QTest::newRow("once before due date") << "once"
                                              << "2024-06-01" << 0 << "2024-05-31" << d("2025-01-01") << false;
        QTest::newRow("unparsable settled_at") << "monthly"
                                               << "2024-01-01" << 0 << "yesterday" << d("2024-05-20") << false;
        // The text carries a UTC offset and must still be readable, as it may come in this longer
        // form.
        QTest::newRow("settled_at with offset")
            << "monthly"
            << "2024-01-01" << 0 << "2024-05-02T09:30:00+08:00" << d("2024-05-20") << true;
        // A start date that cannot be read does not keep a settlement from this month from
        // counting.
        QTest::newRow("unparsable start counts as settled") << "monthly"
                                                            << "bad" << 0 << "2024-05-02" << d("2024-05-20") << true;
    }
    void settlement_windows()
    {
        QFETCH(QString, billing);
        QFETCH(QString, start);
        QFETCH(int, dom);
        QFETCH(QString, settled_at);
        QFETCH(QDate, today);
        QFETCH(bool, settled);
        auto item = plan(QStringLiteral("income"), billing, 100, start, {}, dom);
        item.settled_at = settled_at;
        QCOMPARE(item.is_income_settled(today), settled);
    }

    // Settlement concerns income alone. Costs answer true even with an empty settled_at, so
    // callers can ask without checking the category first.
    void non_income_is_always_settled()
    {
        QVERIFY(cost(QStringLiteral("monthly"), QStringLiteral("2024-01-01")).is_income_settled(d("2024-05-01")));
    }

    // The stored form is a date and time down to the second, without fraction or offset. The item
    // must then count as settled with the default date of today, and undoing it must leave the
    // field empty.
    void mark_settled_writes_local_seconds()
    {
        auto item = plan(QStringLiteral("income"), QStringLiteral("monthly"), 100, QStringLiteral("2024-01-01"));
        item.mark_income_settled_now();
        static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}$"));
        QVERIFY(form.match(item.settled_at).hasMatch());
        QVERIFY(item.is_income_settled());
        item.mark_income_unsettled();
        QVERIFY(item.settled_at.isEmpty());
    }

    // Each renewal is counted from the one before and not from the start. After 31 January comes
    // 29 February, and from there the day stays at 29, so March gives the 29th and not the 31st. A
    // renewal on today's date is returned, and before the start it is the start itself.
    void renewal_drift()
    {
        const auto item = cost(QStringLiteral("monthly"), QStringLiteral("2024-01-31"));
        QCOMPARE(*item.next_renewal_date(d("2024-02-01")), d("2024-02-29"));
        QCOMPARE(*item.next_renewal_date(d("2024-03-01")), d("2024-03-29"));
        QCOMPARE(*item.next_renewal_date(d("2024-04-01")), d("2024-04-29"));
        QCOMPARE(*item.next_renewal_date(d("2024-04-29")), d("2024-04-29"));
        QCOMPARE(*item.next_renewal_date(d("2023-12-01")), d("2024-01-31"));
    }

    void renewal_edge_cases()
    {
        // Income and debt never renew, even when they are billed monthly.
        QVERIFY(!plan(QStringLiteral("income"), QStringLiteral("monthly"), 1, QStringLiteral("2024-01-01"))
                     .next_renewal_date(d("2024-05-01")));
        QVERIFY(!plan(QStringLiteral("debt"), QStringLiteral("monthly"), 1, QStringLiteral("2024-01-01"))
                     .next_renewal_date(d("2024-05-01")));
        const auto once = cost(QStringLiteral("once"), QStringLiteral("2024-05-10"));
        // A one-time cost has its own date as the sole renewal: it is returned up to and including
        // that day, and from the next day on there is none.
        QCOMPARE(*once.next_renewal_date(d("2024-05-10")), d("2024-05-10"));
        QVERIFY(!once.next_renewal_date(d("2024-05-11")));
        QVERIFY(!cost(QStringLiteral("monthly"), QStringLiteral("soon")).next_renewal_date(d("2024-05-11")));
    }

    // Cancelling sets the end to 2024-03-14, the day before the renewal on the 15th. That renewal
    // lies past the end and is dropped, and both tooltips become empty with it.
    void cancelled_plan_does_not_renew_past_its_end()
    {
        auto item = cost(QStringLiteral("monthly"), QStringLiteral("2024-01-15"));
        QVERIFY(item.cancel(d("2024-03-10")));
        QCOMPARE(item.end_date, QStringLiteral("2024-03-14"));
        QVERIFY(!item.next_renewal_date(d("2024-03-10")));
        QVERIFY(item.next_renewal_tooltip(QStringLiteral("en"), d("2024-03-10")).isEmpty());
        QVERIFY(item.next_renewal_tooltip_html(QStringLiteral("en"), d("2024-03-10")).isEmpty());
        // An end date set by hand that still covers the renewal shows it.
        item.end_date = QStringLiteral("2024-06-30");
        QCOMPARE(*item.next_renewal_date(d("2024-03-10")), d("2024-03-15"));
        // An end date that cannot be read blocks the renewal, whereas the monthly activity check
        // ignores such an end. The two must not be unified without care.
        item.end_date = QStringLiteral("not a date");
        QVERIFY(!item.next_renewal_date(d("2024-03-10")));
    }

    // The title depends on the billing: monthly items show the next renewal, yearly ones an expiry
    // date. Yearly items also say "expires" while days remain, but switch to "renews" on the day
    // itself. Languages other than Chinese get the English text.
    void tooltips_data()
    {
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("color");
        QTest::newRow("monthly en") << "monthly"
                                    << "2024-01-15" << d("2024-03-10") << "en"
                                    << "Next renewal: 2024-03-15\nAuto renews in 5 days"
                                    << "#ef4444";
        QTest::newRow("monthly zh") << "monthly"
                                    << "2024-01-15" << d("2024-03-10") << "zh"
                                    << QStringLiteral("下次续订：2024-03-15\n还有 5 天自动续订") << "#ef4444";
        QTest::newRow("yearly today zh") << "yearly"
                                         << "2023-03-10" << d("2024-03-10") << "zh"
                                         << QStringLiteral("到期日：2024-03-10\n今天自动续订") << "#ef4444";
        QTest::newRow("yearly today ko") << "yearly"
                                         << "2023-03-10" << d("2024-03-10") << "ko"
                                         << "Expiry: 2024-03-10\nAuto renews today"
                                         << "#ef4444";
        // The plural is used for one day as well, so the text has no singular form.
        QTest::newRow("one day") << "monthly"
                                 << "2024-01-15" << d("2024-03-14") << "fr"
                                 << "Next renewal: 2024-03-15\nAuto renews in 1 days"
                                 << "#ef4444";
        QTest::newRow("9 days") << "yearly"
                                << "2023-03-19" << d("2024-03-10") << "de"
                                << "Expiry: 2024-03-19\nExpires in 9 days"
                                << "#ef4444";
        // The colour changes here. Up to 9 days it is red, from 10 to 29 amber, and from 30 on the
        // neutral light grey of the first line.
        QTest::newRow("10 days") << "yearly"
                                 << "2023-03-20" << d("2024-03-10") << "es"
                                 << "Expiry: 2024-03-20\nExpires in 10 days"
                                 << "#f59e0b";
        QTest::newRow("29 days") << "yearly"
                                 << "2023-04-08" << d("2024-03-10") << "ja"
                                 << "Expiry: 2024-04-08\nExpires in 29 days"
                                 << "#f59e0b";
        // From 10 March there are 21 days to the end of the month and 9 more in April, 30 in all,
        // which is the first value without a warning colour.
        QTest::newRow("30 days") << "yearly"
                                 << "2023-04-09" << d("2024-03-10") << "en"
                                 << "Expiry: 2024-04-09\nExpires in 30 days"
                                 << "#e5e7eb";
        QTest::newRow("yearly zh countdown") << "yearly"
                                             << "2023-04-09" << d("2024-03-10") << "zh"
                                             << QStringLiteral("到期日：2024-04-09\n还有 30 天到期") << "#e5e7eb";
    }
    void tooltips()
    {
        QFETCH(QString, billing);
        QFETCH(QString, start);
        QFETCH(QDate, today);
        QFETCH(QString, lang);
        QFETCH(QString, plain);
        QFETCH(QString, color);
        const auto item = cost(billing, start);
        QCOMPARE(item.next_renewal_tooltip(lang, today), plain);
        // The expected HTML is built from the plain text, so a row needs one text and a colour.
        // The first line is cut at the separator into title and date, and the second becomes the
        // coloured line.
        const QStringList lines = plain.split(QLatin1Char('\n'));
        const bool zh = lang == QLatin1String("zh");
        // Chinese uses the full-width colon without a blank after it. In the HTML the colon stands
        // outside the bold title in both forms.
        const QString sep = zh ? QStringLiteral("：") : QStringLiteral(": ");
        const QString title = lines[0].section(sep, 0, 0);
        const QString date = lines[0].section(sep, 1);
        const QString html = QStringLiteral("<div style=\"color:#e5e7eb;\"><b>") + title
            + (zh ? QStringLiteral("</b>：") : QStringLiteral("</b>: ")) + date
            + QStringLiteral("</div><div style=\"color:") + color + QStringLiteral(";\">") + lines[1]
            + QStringLiteral("</div>");
        QCOMPARE(item.next_renewal_tooltip_html(lang, today), html);
    }

    // Cancelling lets the paid period run out: the end is the day before the next renewal that
    // comes after today.
    void cancel_end_dates_data()
    {
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("end");
        // The renewals drift from 31 January to the 29th of the following months. On 10 April the
        // next is 29 April, so the end is the 28th.
        QTest::newRow("monthly from 31 Jan") << "monthly"
                                             << "2024-01-31" << d("2024-04-10") << "2024-04-28";
        // Today is itself the first day of a new period, which counts as paid. The end therefore
        // lies a full quarter ahead and not on the day before today.
        QTest::newRow("quarterly on period start") << "quarterly"
                                                   << "2024-01-15" << d("2024-04-15") << "2024-07-14";
        QTest::newRow("monthly on period start") << "monthly"
                                                 << "2024-01-15" << d("2024-03-15") << "2024-04-14";
        // The plan has not begun, so it ends the day before its start and is never active.
        QTest::newRow("start in the future") << "monthly"
                                             << "2024-06-01" << d("2024-04-10") << "2024-05-31";
        // With no period to run out, the item ends on its own date, even if that has passed.
        QTest::newRow("once") << "once"
                              << "2024-02-03" << d("2024-04-10") << "2024-02-03";
        // No period can be worked out without a start, so the cancellation takes effect on the
        // given day.
        QTest::newRow("unparsable start") << "monthly"
                                          << "?" << d("2024-04-10") << "2024-04-10";
        QTest::newRow("yearly") << "yearly"
                                << "2022-02-28" << d("2024-04-10") << "2025-02-27";
    }
    void cancel_end_dates()
    {
        QFETCH(QString, billing);
        QFETCH(QString, start);
        QFETCH(QDate, today);
        QFETCH(QString, end);
        auto item = cost(billing, start);
        // Goes through the whole cycle on one item: open, cancelled, resumed. Resuming clears the
        // end date, which is also what makes the item count as not cancelled again.
        QVERIFY(!item.is_cancelled());
        QVERIFY(item.cancel(today));
        QCOMPARE(item.end_date, end);
        QVERIFY(item.is_cancelled());
        QVERIFY(item.resume());
        QVERIFY(item.end_date.isEmpty());
        QVERIFY(!item.is_cancelled());
    }

    // For a debt in instalments the end date is part of the payment plan and does not mean a
    // cancellation. Both cancel and resume refuse by returning false and must leave the date
    // alone, or the plan would lose its end.
    void instalment_debt_keeps_its_schedule()
    {
        auto item = plan(QStringLiteral("debt"), QStringLiteral("monthly"), 1200, QStringLiteral("2024-01-15"),
            QStringLiteral("2024-04-14"));
        item.installment_months = 3;
        item.interest_rate = 10;
        QVERIFY(item.uses_schedule_end_date());
        QVERIFY(!item.is_cancelled());
        QVERIFY(!item.cancel(d("2024-02-01")));
        QVERIFY(!item.resume());
        QCOMPARE(item.end_date, QStringLiteral("2024-04-14"));
    }

    void cancellation_flags()
    {
        auto item = cost(QStringLiteral("monthly"), QStringLiteral("2024-01-01"), QStringLiteral("garbage"));
        // Any text in end_date marks the item as cancelled, readable or not. To count as ended,
        // the date has to be readable as well.
        QVERIFY(item.is_cancelled());
        QVERIFY(!item.is_ended(d("2024-05-01")));
        item.end_date = QStringLiteral("2024-04-30");
        QVERIFY(item.is_ended(d("2024-05-01")));
        // The end date is still part of the term, so the item has ended from the following day on.
        QVERIFY(!item.is_ended(d("2024-04-30")));
    }

    // The new item takes over the terms, such as tag, tax rate and day of the month, but starts a
    // life of its own: a new id, no end date and no settlement. The expected settlement date is
    // carried over unchanged. The old item keeps its end date as a record of the first term.
    void resubscribe_copies_terms()
    {
        auto item = plan(QStringLiteral("income"), QStringLiteral("yearly"), 100, QStringLiteral("2023-01-01"),
            QStringLiteral("2023-12-31"), 7);
        item.tag = QStringLiteral("工资");
        item.tax_rate = 12.5;
        item.settled_at = QStringLiteral("2023-02-01");
        item.expected_settlement_date = QStringLiteral("2024-02-01");
        const auto again = item.resubscribe(250, QStringLiteral("EUR"), QStringLiteral("2024-01-01"));
        QVERIFY(again.id != item.id);
        QCOMPARE(again.amount, 250.0);
        QCOMPARE(again.currency, QStringLiteral("EUR"));
        QCOMPARE(again.start_date, QStringLiteral("2024-01-01"));
        QVERIFY(again.end_date.isEmpty());
        QVERIFY(again.settled_at.isEmpty());
        QCOMPARE(again.day_of_month, 7);
        QCOMPARE(again.tag, item.tag);
        QCOMPARE(again.tax_rate, 12.5);
        QCOMPARE(again.expected_settlement_date, item.expected_settlement_date);
        QCOMPARE(item.end_date, QStringLiteral("2023-12-31"));
    }

    // Amounts are compared exactly and without tolerance, so a difference of 0.0000001 already
    // makes two items unequal. The copy shares the id, which shows that the id alone does not
    // decide.
    void equality_is_field_by_field()
    {
        auto a = cost(QStringLiteral("monthly"), QStringLiteral("2024-01-01"));
        auto b = a;
        QVERIFY(a == b);
        b.amount = 10.0000001;
        QVERIFY(!(a == b));
    }

    // Two readers are compared. The first takes a plain date and refuses anything longer; the
    // second also accepts a time after the date and returns the date part.
    void date_reading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("date_ok");
        QTest::addColumn<bool>("date_time_ok");
        QTest::newRow("date") << "2024-02-29" << true << true;
        QTest::newRow("no such day") << "2023-02-29" << false << false;
        QTest::newRow("date-time") << "2024-05-02T09:30:00" << false << true;
        // A blank may stand in for the T, and the seconds may be left out.
        QTest::newRow("date-time with blank") << "2024-05-02 09:30" << false << true;
        QTest::newRow("fraction and zone") << "2024-05-02T09:30:00.123Z" << false << true;
        // The time is checked although just the date is wanted: hour 25 makes the whole text
        // unreadable.
        QTest::newRow("bad time") << "2024-05-02T25:00:00" << false << false;
        // The compact form without dashes is refused by both readers, so stored dates have to use
        // the long form.
        QTest::newRow("basic form") << "20240502" << false << false;
        // Year 0 does not exist in QDate, and the range begins with year 1, the same lower limit
        // as for the month steps.
        QTest::newRow("year zero") << "0000-01-01" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void date_reading()
    {
        QFETCH(QString, text);
        QFETCH(bool, date_ok);
        QFETCH(bool, date_time_ok);
        QCOMPARE(parse_iso_date(text).has_value(), date_ok);
        QCOMPARE(parse_iso_date_time_date(text).has_value(), date_time_ok);
    }
};

// No GUI is needed, as tooltips are compared as text and not drawn.
QTEST_GUILESS_MAIN(SubscriptionItemTest)
#include "test_subscription_item.moc"
