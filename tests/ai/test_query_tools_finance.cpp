/*
 * Checks the finance answers given to the assistant: plan lists and totals, month summaries, date
 * ranges read from Chinese or English text, and the search across plans, transactions, commits,
 * schedule and servers. The date and rate rules are called directly, with a fixed day passed in.
 * The query tests put plans and other rows into the fake ledger of a Fixture, whose folder also
 * holds a small dashboard and a rates cache. One last test uses the real ledger, to prove that the
 * data folder given by the caller is the one that is read and that an environment variable cannot
 * redirect it.
 */
#include "ai/query_tools_finance.h"
#include "fake_ledger_reader.h"
#include "finance/finance_tools.h"
#include "test_env.h"

#include <QtTest>

using namespace zorv;
using zorv::test::FakeLedger;
using zorv::test::ScopedEnv;
using zorv::test::TempDataDir;
using zorv::test::write_file;

namespace {

// A Saturday in mid-March, passed wherever a rule depends on the day. It decides which plans have
// ended and which month and year relative words mean, so moving it changes many expected values.
const QDate TODAY(2026, 3, 14);

// Objects are compared as one-line text, so a change in key order or number format fails a test
// just as a wrong value does.
QString q(const Json& value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : dump_json(value, JsonStyle::Line));
}

// Gives a complete, active plan with no end date, no tax and no interest. Tests then overwrite
// single fields, so what they set is what matters to the case. The start of 2025-01-05 puts the
// plan in force for all the months of 2026 that are queried.
Json plan(const std::string& name, const std::string& billing, const std::string& amount,
    const std::string& currency = "USD", const std::string& category = "cost")
{
    return Json {{"id", "p-" + name}, {"name", name}, {"category", category}, {"billing_type", billing},
        {"amount", amount}, {"currency", currency}, {"start_date", "2025-01-05"}, {"end_date", ""}, {"day_of_month", 5},
        {"notes", ""}, {"tag", "AI"}, {"tax_rate", "0"}, {"installment_months", 1}, {"interest_rate", "0"},
        {"is_active", true}, {"created_at", "2025-01-05T10:00:00"}, {"updated_at", "2025-01-05T10:00:00"}};
}

class Fixture
{
public:
    Fixture()
    {
        // The event and the ping target give the schedule and server domains of the search one
        // match each. CNY is the currency that month totals are converted into.
        write_file(home.file(QStringLiteral("dashboard.json")),
            R"({"settlement_currency": "CNY", "schedule_events": [{"id": "e1", "date": "2025-06-01", "note": "Trip", "created_at": "2025-05-01T00:00:00"}], "ping_targets": ["10.0.0.9"]})");
        // The rates are uneven: a lower-case key, a number held as text and a value that is no
        // number. USD and CNY must still be usable, JPY must not, and EUR is absent because it is
        // the base.
        write_file(home.file(QStringLiteral("rates_cache.json")),
            R"({"eur_rates": {"usd": 1.1, "CNY": "7.9", "JPY": "n/a"}})");
    }
    ReadToolEnv env() { return ledger.env(home.data_dir()); }
    TempDataDir home;
    FakeLedger ledger;
};

}  // namespace

class TestQueryToolsFinance : public QObject
{
    Q_OBJECT

private slots:
    void monthly_equivalent_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("billing");
        QTest::addColumn<QString>("expected");
        // A yearly amount is divided by 12 and a quarterly one by 3. 0.30 / 12 is exactly 0.025,
        // which rounds half to even and gives 0.02, where rounding half up would give 0.03.
        // One-time plans, empty text and text that is no number all give 0.00.
        QTest::newRow("120 yearly") << "120"
                                    << "yearly"
                                    << "10.00";
        QTest::newRow("100 quarterly") << "100"
                                       << "quarterly"
                                       << "33.33";
        QTest::newRow("0.30 yearly, half even") << "0.30"
                                                << "yearly"
                                                << "0.02";
        QTest::newRow("monthly keeps the amount") << "1,234.5"
                                                  << " Monthly "
                                                  << "1234.50";
        QTest::newRow("once") << "99"
                              << "once"
                              << "0.00";
        QTest::newRow("not a number") << "abc"
                                      << "monthly"
                                      << "0.00";
        QTest::newRow("empty") << ""
                               << "yearly"
                               << "0.00";
    }
    void monthly_equivalent()
    {
        QFETCH(QString, amount);
        QFETCH(QString, billing);
        QFETCH(QString, expected);
        // The expected values are text with two decimals, so both the rounding and the format are
        // checked. The zorv:: prefix keeps the call from finding this slot, which has the same
        // name.
        QCOMPARE(zorv::monthly_equivalent(amount, billing), expected);
    }

    void serialized_plan_fields()
    {
        Json ended = plan("Old", "monthly", "5");
        // One day before TODAY, so the plan is over. The end date itself still counts as active,
        // as the change to 2026-03-14 shows below.
        ended["end_date"] = "2026-03-13";
        const Json out = serialize_plan(ended, TODAY);
        QCOMPARE(out["active"].get<bool>(), false);
        QCOMPARE(out["cancelled"].get<bool>(), true);
        // The two spaces before "AI" are the place of the empty notes: the fields are joined with
        // a space even when one is blank.
        QCOMPARE(q(out["matching_text"]), QStringLiteral("Old cost monthly USD  AI"));
        ended["end_date"] = "2026-03-14";
        QCOMPARE(serialize_plan(ended, TODAY)["active"].get<bool>(), true);
        Json inactive = plan("Off", "monthly", "5");
        // The flag alone is enough to make a plan inactive, even with no end date.
        inactive["is_active"] = false;
        QCOMPARE(serialize_plan(inactive, TODAY)["active"].get<bool>(), false);
    }

    void plans_query_filters_and_totals()
    {
        Fixture f;
        // Ended before TODAY, so it is listed and counted as cancelled but left out of the monthly
        // totals.
        Json cancelled = plan("Gone", "monthly", "9");
        cancelled["end_date"] = "2026-01-31";
        Json income = plan("Salary", "monthly", "9000", "CNY", "income");
        income["tag"] = "工资";
        f.ledger.plans = Json::array({plan("Yearly", "yearly", "120"), plan("Quarterly", "quarterly", "100"),
            plan("Tiny", "yearly", "0.30", ""), cancelled, income});
        // "name" works in place of "query", and its value is trimmed and put in lower case. With
        // no filter given, the ended plan is returned too, which makes five.
        const Json all = query_finance(Json {{"name", " PLANS "}}, TODAY, f.env());
        QCOMPARE(q(all["filters"]), QStringLiteral(R"({"query": "plans"})"));
        QCOMPARE(all["count"].get<int>(), 5);
        const Json& computed = all["computed"];
        QCOMPARE(computed["plan_count"].get<int>(), 5);
        QCOMPARE(computed["active_recurring_count"].get<int>(), 4);
        // USD is 120 / 12 + 100 / 3 = 10.00 + 33.33 = 43.33; the ended plan's 9 is not in it. A
        // blank currency is grouped under UNKNOWN, so its amount is not lost or mixed with another
        // currency.
        QCOMPARE(q(computed["monthly_equivalent_by_currency"]),
            QStringLiteral(R"({"CNY": "9000.00", "UNKNOWN": "0.02", "USD": "43.33"})"));
        QCOMPARE(computed["cancelled_count"].get<int>(), 1);
        QCOMPARE(q(computed["today"]), QStringLiteral("2026-03-14"));
        QCOMPARE(q(all["plans"][0]["monthly_equivalent"]), QStringLiteral("10.00"));

        const Json filtered = query_finance(
            Json {{"query", "plans"}, {"category", "COST"}, {"active_only", "false"}, {"limit", 1}}, TODAY, f.env());
        // The limit shortens the list but not plan_count, which tells how many plans matched.
        QCOMPARE(filtered["plans"].size(), 1u);
        // It therefore switches the filter on and drops the ended plan, which leaves three of the
        // four cost plans.
        QCOMPARE(filtered["computed"]["plan_count"].get<int>(), 3);  // "false" is a non-empty text
        const Json tagged = query_finance(Json {{"query", "plans"}, {"tag", "工资"}}, TODAY, f.env());
        QCOMPARE(tagged["computed"]["plan_count"].get<int>(), 1);
        const Json keyword = query_finance(Json {{"query", "plans"}, {"keyword", "quarter"}}, TODAY, f.env());
        QCOMPARE(keyword["computed"]["plan_count"].get<int>(), 1);
        // Holds after all the queries above, so each connection that was opened has also been
        // closed.
        QCOMPARE(f.ledger.opens(), f.ledger.closes());
    }

    void summary_and_errors()
    {
        Fixture f;
        f.ledger.summary = Json {{"month", "2026-03"}, {"transaction_summary", Json::array()}};
        f.ledger.plans = Json::array({plan("Cloud", "monthly", "100")});
        // Empty parameters mean the summary query, for the month of TODAY.
        const Json summary = query_finance(Json::object(), TODAY, f.env());
        QCOMPARE(q(summary["filters"]), QStringLiteral(R"({"query": "summary"})"));
        QCOMPARE(summary["count"].get<int>(), 0);
        const Json& month = summary["computed"]["plan_month_summary"];
        QCOMPARE(q(month["month"]), QStringLiteral("2026-03"));
        QCOMPARE(q(month["basis"]), QStringLiteral("plans_expanded_by_month"));
        QCOMPARE(q(month["cost_by_currency"]), QStringLiteral(R"({"USD": "100.00"})"));
        // 100 USD / 1.1 * 7.9 = 718.18 CNY, going through EUR. With no debt to convert, the debt
        // total is empty text and not "0.00".
        QCOMPARE(q(month["cost_settlement"]), QStringLiteral("718.18"));
        QCOMPARE(q(month["debt_settlement"]), QString());
        QCOMPARE(q(month["settlement_currency"]), QStringLiteral("CNY"));
        // The same block appears in two places of the answer, and both must stay equal.
        QCOMPARE(summary["summary"]["plan_month_summary"], month);
        QCOMPARE(q(summary["summary"]["month"]), QStringLiteral("2026-03"));

        // The month given by the caller drives both the ledger query and the plan summary, so
        // February replaces the month of TODAY in each.
        const Json transactions = query_finance(Json {{"query", "transactions"}, {"month", "2026-02"}}, TODAY, f.env());
        QCOMPARE(transactions["computed"]["transaction_count"].get<int>(), 0);
        QCOMPARE(q(transactions["computed"]["plan_month_summary"]["month"]), QStringLiteral("2026-02"));
        // Only the start is compared, which leaves the remaining arguments of the recorded call
        // open.
        QVERIFY(f.ledger.queries().last().startsWith(QStringLiteral(R"(transactions {"month": "2026-02"})")));

        // A request that cannot be answered comes back as data, with an error text, a status code
        // and a count of 0. Compare the end of this test, where a ledger that fails to open
        // throws.
        const Json refused = query_finance(Json {{"query", "commit_detail"}}, TODAY, f.env());
        QCOMPARE(q(refused["error"]), QStringLiteral("commit_id required"));
        QCOMPARE(refused["status_code"].get<int>(), 400);
        QCOMPARE(refused["count"].get<int>(), 0);
        const Json unknown = query_finance(Json {{"query", "Balance"}}, TODAY, f.env());
        QCOMPARE(unknown["status_code"].get<int>(), 404);
        // The month summary is left out when the query name is not known.
        QVERIFY(!unknown["computed"].contains("plan_month_summary"));

        f.ledger.fail_open = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, query_finance(Json::object(), TODAY, f.env()));
    }

    void summary_month_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("month");
        // Year and month may be split by a dash, a slash or 年, and the month is padded to two
        // digits. An impossible month such as 13 falls back to the month of TODAY.
        QTest::newRow("year-10") << R"({"month": "2025-10"})"
                                 << "2025-10";
        QTest::newRow("year/1") << R"({"month": "2025/1"})"
                                << "2025-01";
        QTest::newRow("年") << R"({"month": "2024年07月"})"
                            << "2024-07";
        QTest::newRow("2025-13 is no month") << R"({"month": "2025-13"})"
                                             << "2026-03";
        // A bare number is a month of the current year. For 3 that equals the fallback month, so
        // the row for 12 is the one that tells the two apart.
        QTest::newRow("bare 3") << R"({"month": "3"})"
                                << "2026-03";
        QTest::newRow("bare 12") << R"({"month": " 12 "})"
                                 << "2026-12";
        QTest::newRow("keyword 上个月") << R"({"keyword": "上个月"})"
                                        << "2026-02";
        // Both fields hold a usable time here, and natural_time wins over keyword.
        QTest::newRow("natural time first") << R"({"natural_time": "去年12月", "keyword": "上个月"})"
                                            << "2025-12";
        QTest::newRow("nothing") << R"({"month": "soon"})"
                                 << "2026-03";
    }
    void summary_month()
    {
        QFETCH(QString, params);
        QFETCH(QString, month);
        QCOMPARE(zorv::summary_month(*parse_json(params.toStdString()), TODAY), month);
    }

    void plan_month_summary_rules()
    {
        Fixture f;
        // Each plan below tests one rule of the month expansion; the text "junk" at the end of the
        // list must be skipped without an error.
        Json cancelled_today = plan("Cancelled", "monthly", "10");
        cancelled_today["end_date"] = "2026-03-14";
        Json ended_next_month = plan("Ends", "monthly", "20");
        ended_next_month["end_date"] = "2026-04-30";
        Json inactive = plan("Paused", "monthly", "30");
        inactive["is_active"] = false;
        // Twelve installments from January 2025 reach to December 2025. Each is 1200 * 1.10 / 12 =
        // 110.00 CNY.
        Json debt = plan("Loan", "monthly", "1200", "CNY", "debt");
        debt["installment_months"] = 12;
        debt["interest_rate"] = "10";
        debt["end_date"] = "2025-12-05";
        Json once = plan("Domain", "once", "89", "JPY");
        once["start_date"] = "2026-02-10";
        // A quarterly income is spread over its months and taxed: 300 / 3 = 100, less 10 percent,
        // is 90.00 EUR a month.
        Json income = plan("Gig", "quarterly", "300", "EUR", "income");
        income["tax_rate"] = "10";
        const Json plans = Json::array({cancelled_today, ended_next_month, inactive, debt, once, income, "junk"});

        const Json feb = plan_month_summary(plans, QStringLiteral("2026-02"), TODAY, f.env());
        // Plans that ended later still count in the months they ran.
        QCOMPARE(q(feb["cost_by_currency"]), QStringLiteral(R"({"JPY": "89.00", "USD": "60.00"})"));
        // One currency without a rate empties the whole total, since a sum of the USD part alone
        // would look complete.
        QCOMPARE(q(feb["cost_settlement"]), QString());  // JPY has no usable rate
        QCOMPARE(q(feb["income_by_currency"]), QStringLiteral(R"({"EUR": "90.00"})"));
        // 90 EUR * 7.9 = 711.00 CNY.
        QCOMPARE(q(feb["income_settlement"]), QStringLiteral("711.00"));
        QCOMPARE(q(feb["debt_by_currency"]), QStringLiteral("{}"));  // the schedule ended in 2025
        // Seven entries went in; the finished loan and "junk" are missing.
        QCOMPARE(feb["item_count"].get<int>(), 5);
        // Its own end date is empty, so TODAY stands in for it. That keeps the plan in past months
        // and takes it out of later ones.
        QCOMPARE(q(feb["items"][2]["end_date"]), QStringLiteral("2026-03-14"));  // inactive: ended today

        // November 2025 lies within the installments, so the loan appears. Its currency is already
        // the settlement currency, and the amount stays the same.
        const Json nov = plan_month_summary(plans, QStringLiteral("2025-11"), TODAY, f.env());
        QCOMPARE(q(nov["debt_by_currency"]), QStringLiteral(R"({"CNY": "110.00"})"));
        QCOMPARE(q(nov["debt_settlement"]), QStringLiteral("110.00"));

        // By May the three monthly plans have ended and the one-time plan is long past. An empty
        // bucket gives an empty total, not zero.
        const Json may = plan_month_summary(plans, QStringLiteral("2026-05"), TODAY, f.env());
        QCOMPARE(q(may["cost_by_currency"]), QStringLiteral("{}"));
        QCOMPARE(q(may["cost_settlement"]), QString());

        const Json fallback = plan_month_summary(Json::array(), QStringLiteral("2026-3"), TODAY, f.env());
        QCOMPARE(q(fallback["month"]), QStringLiteral("2026-03"));
    }

    void bucket_conversion()
    {
        // Rates are units per euro, so an amount is divided by its own rate and multiplied by the
        // target's. A missing rate on either side, or an empty bucket, gives no value at all.
        const QMap<QString, double> rates = {{"EUR", 1.0}, {"USD", 1.1}, {"CNY", 7.9}};
        QCOMPARE(QString::number(*convert_bucket({{"USD", 100.0}}, "CNY", rates), 'f', 2), QStringLiteral("718.18"));
        QVERIFY(!convert_bucket({{"GBP", 1.0}}, "CNY", rates));
        QVERIFY(!convert_bucket({{"USD", 1.0}}, "XYZ", rates));
        QVERIFY(!convert_bucket({}, "CNY", rates));
        TempDataDir home;
        // With no cache file, the base rate is still there, so amounts in EUR remain usable. The
        // extra parentheses keep the macro from splitting its argument at the commas.
        QCOMPARE(cached_eur_rates(ReadToolEnv {home.data_dir(), {}}), (QMap<QString, double> {{"EUR", 1.0}}));
    }

    void infer_date_range_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("range");
        // A month without a year belongs to the year of TODAY unless a word such as 去年 (last year)
        // moves it.
        QTest::newRow("去年12月") << "去年12月花了多少"
                                  << R"({"start_date": "2025-12-01", "end_date": "2025-12-31", "reason": "month"})";
        QTest::newRow("3月") << "3月的账单"
                             << R"({"start_date": "2026-03-01", "end_date": "2026-03-31", "reason": "month"})";
        // The year before last is 2024, a leap year, so February ends on the 29th. Without a
        // month, the same word gives no range, as the next row shows.
        QTest::newRow("前年 moves a month")
            << "前年2月"
            << R"({"start_date": "2024-02-01", "end_date": "2024-02-29", "reason": "month"})";
        QTest::newRow("前年 alone") << "前年"
                                    << "{}";
        QTest::newRow("明年 alone") << "next year"
                                    << "{}";
        QTest::newRow("last month")
            << "Last Month spend"
            << R"({"start_date": "2026-02-01", "end_date": "2026-02-28", "reason": "last_month"})";
        QTest::newRow("本月") << "本月支出"
                              << R"({"start_date": "2026-03-01", "end_date": "2026-03-31", "reason": "this_month"})";
        QTest::newRow("last year") << "last year"
                                   << R"({"start_date": "2025-01-01", "end_date": "2025-12-31", "reason": "year"})";
        // A free-standing four-digit number in this form is read as a year, even after 花了 (spent).
        // Longer numbers are not searched for a year inside them, so 12000 and 20000 give no
        // range.
        QTest::newRow("花了2000") << "花了2000"
                                  << R"({"start_date": "2000-01-01", "end_date": "2000-12-31", "reason": "year"})";
        QTest::newRow("12000 is no year") << "花了12000元"
                                          << "{}";
        QTest::newRow("20000 is no year") << "花了20000元"
                                          << "{}";
        QTest::newRow("2024年") << "2024年的订阅"
                                << R"({"start_date": "2024-01-01", "end_date": "2024-12-31", "reason": "year"})";
        // The number before 月 must be a real month, otherwise no range is returned.
        QTest::newRow("13月 is no month") << "13月"
                                          << "{}";
        QTest::newRow("nothing") << "hello"
                                 << "{}";
    }
    void infer_date_range()
    {
        QFETCH(QString, text);
        QFETCH(QString, range);
        QCOMPARE(q(zorv::infer_date_range(text, TODAY)), range);
    }

    void search_filters_and_order()
    {
        Fixture f;
        Json last_year_plan = plan("Cloud", "monthly", "5");
        // Start and creation fall in 2025 but the last update in 2026. The plan is found through
        // its 2025 dates, yet the result is dated and sorted by updated_at.
        last_year_plan["start_date"] = "2025-06-01";
        last_year_plan["created_at"] = "2025-06-01T08:00:00";
        last_year_plan["updated_at"] = "2026-01-02T08:00:00";
        // All its dates are in 2026, so the search for last year must leave it out, as it must the
        // coffee transaction.
        Json this_year_plan = plan("New", "monthly", "5");
        this_year_plan["start_date"] = "2026-02-01";
        this_year_plan["created_at"] = "2026-02-01T08:00:00";
        this_year_plan["updated_at"] = "2026-02-01T08:00:00";
        f.ledger.plans = Json::array({last_year_plan, this_year_plan});
        f.ledger.transactions = Json::array({Json {{"id", "t1"}, {"date", "2025-06-01"}, {"description", "cloud bill"}},
            Json {{"id", "t2"}, {"date", "2026-01-01"}, {"description", "coffee"}}});
        f.ledger.commits = Json::array({Json {{"id", "c1"}, {"created_at", "2025-06-01T09:00:00"}}});

        // The range comes from 去年 (last year) in the user's question, as no parameters are given.
        // The question does not add keywords; the list stays empty.
        const Json last_year = search_app_data(Json::object(), QStringLiteral("去年干了什么"), TODAY, "en", f.env());
        QCOMPARE(q(last_year["filters"]),
            QStringLiteral(
                R"({"keywords": [], "start_date": "2025-01-01", "end_date": "2025-12-31", "domains": ["commits", "plans", "schedule", "servers", "transactions"], "limit": 50, "sort": "desc"})"));
        QStringList order;
        for (const Json& match : last_year["items"])
            order << q(match["domain"]) + QLatin1Char('@') + q(match["date"]);
        // The ping target has no date and is listed whatever the range; equal
        // dates keep the domain order.
        QCOMPARE(order,
            QStringList({"plans@2026-01-02", "schedule@2025-06-01", "transactions@2025-06-01", "commits@2025-06-01",
                "servers@"}));
        QCOMPARE(q(last_year["computed"]["latest"]["domain"]), QStringLiteral("plans"));
        // Only the end that matches the sort direction is filled: "latest" when descending,
        // "earliest" when ascending.
        QVERIFY(last_year["computed"]["earliest"].is_null());
        QCOMPARE(q(last_year["computed"]["by_domain"]),
            QStringLiteral(R"({"plans": 1, "schedule": 1, "transactions": 1, "commits": 1, "servers": 1})"));

        // Both ends of the range are included, so a single day can be asked for. Five matches are
        // counted before the limit leaves two.
        const Json ascending = search_app_data(
            Json {{"start_date", "2025-06-01"}, {"end_date", "2025-06-01"}, {"sort", " ASC "}, {"limit", 2}}, {}, TODAY,
            "en", f.env());
        QCOMPARE(ascending["count"].get<int>(), 5);
        QCOMPARE(ascending["items"].size(), 2u);
        QCOMPARE(q(ascending["items"][0]["domain"]), QStringLiteral("servers"));  // empty date first
        QCOMPARE(q(ascending["items"][1]["domain"]), QStringLiteral("schedule"));
        QCOMPARE(q(ascending["computed"]["earliest"]["domain"]), QStringLiteral("servers"));

        // Domains may come as text split by a full-width comma, and are then sorted. Blank
        // keywords are dropped, and "cloud", given in both fields, is kept once. The commit has no
        // such word, which leaves the plan.
        const Json two = search_app_data(
            Json {{"domains", "plans，commits"}, {"keywords", Json::array({"cloud", " "})}, {"keyword", "cloud"}}, {},
            TODAY, "en", f.env());
        QCOMPARE(q(two["filters"]["domains"]), QStringLiteral(R"(["commits", "plans"])"));
        QCOMPARE(q(two["filters"]["keywords"]), QStringLiteral(R"(["cloud"])"));
        QCOMPARE(two["count"].get<int>(), 1);

        // When no known domain is left, all five are searched instead of none.
        const Json none = search_app_data(
            Json {{"domains", Json::array({"banks"})}, {"natural_time", "2026年"}}, {}, TODAY, "en", f.env());
        QCOMPARE(none["filters"]["domains"].size(), 5u);
        QCOMPARE(q(none["filters"]["start_date"]), QStringLiteral("2026-01-01"));
    }

    void real_ledger_in_the_given_folder_only()
    {
        TempDataDir home;
        QTemporaryDir elsewhere;
        // Names a second folder as the finance data folder. If the read path followed this
        // variable, the queries would miss the plan and could leave a database there.
        const ScopedEnv redirect("ZORV_FINANCE_DATA_DIR", elsewhere.path().toUtf8());
        {
            // The plan is written and the adapter closed before the queries run, so they have to
            // open the stored ledger themselves.
            auto adapter = finance::build_adapter(home.data_dir());
            adapter->create_plan(Json {{"name", "Cloud"}, {"billing_type", "yearly"}, {"amount", "120"},
                {"currency", "USD"}, {"start_date", "2026-01-01"}});
            adapter->close();
        }
        // No ledger is supplied in the second field, so the queries use the real one in the home
        // folder.
        const ReadToolEnv env {home.data_dir(), {}};
        const Json plans = query_finance(Json {{"query", "plans"}}, TODAY, env);
        // The whole answer is printed on failure, because the error text inside it tells more than
        // a failed check.
        QVERIFY2(!plans.contains("error"), qPrintable(q(plans)));
        QCOMPARE(plans["count"].get<int>(), 1);
        QCOMPARE(q(plans["plans"][0]["monthly_equivalent"]), QStringLiteral("10.00"));
        // Looks for the database file itself, since correct results alone would not show that the
        // other folder was left untouched.
        QVERIFY(!QFile::exists(elsewhere.path() + QStringLiteral("/finance.db")));

        const Json search = search_app_data(Json {{"keyword", "cloud"}}, {}, TODAY, "en", env);
        // Creating the plan also recorded a commit that mentions it, so one keyword finds both.
        QCOMPARE(q(search["computed"]["by_domain"]), QStringLiteral(R"({"plans": 1, "commits": 1})"));
    }
};

QTEST_GUILESS_MAIN(TestQueryToolsFinance)
#include "test_query_tools_finance.moc"
