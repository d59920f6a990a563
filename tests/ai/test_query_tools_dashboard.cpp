/*
 * Checks the answers built from a user's dashboard data: the merged server list, the section
 * queries, country detection, and the sentence that warns about servers of unknown country. Small
 * input rules run as data tables, while the query tests build a Fixture, which writes a dashboard
 * file into a temporary folder and fills a fake ledger with plans. Queries receive that folder and
 * ledger through env(), so failure flags and extra files have to be set before the call. Many
 * results are turned into one-line JSON text and compared whole, which makes key order part of
 * what is checked.
 */
#include "ai/query_tools_dashboard.h"
#include "fake_ledger_reader.h"
#include "test_env.h"

#include <QtTest>

using namespace zorv;
using zorv::test::FakeLedger;
using zorv::test::TempDataDir;
using zorv::test::write_file;

namespace {

// Handed to the queries in place of the system date, so the expected "today" value of 2026-03-14
// holds on whatever day the tests run.
const QDate TODAY(2026, 3, 14);

// A string comes back without quotes and other values as one-line JSON, so the number 1 becomes
// "1", false becomes "false", and a whole object can be matched in one comparison.
QString q(const Json& value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : dump_json(value, JsonStyle::Line));
}

// Keeps the list's order, because the tests check the order in which servers are merged as well as
// which ones are present.
QStringList targets_of(const Json& list)
{
    QStringList out;
    for (const Json& item : list)
        out << q(item["target"]);
    return out;
}

// Servers: a.jp (record), off.example (record, monitoring off), 1.2.3.4 (record, note 美国),
// ping targets 10.0.0.9 (cached sg), a.jp and off.example; two schedule events; AI settings with keys.
QByteArray dashboard_file()
{
    QFile file(QStringLiteral(ZORV_TEST_DATA_DIR "/dashboard_servers.json"));
    // A data file that cannot be opened gives empty bytes instead of an error. The fixture then
    // writes an empty dashboard, and the trouble shows up later as failed comparisons on the
    // server list.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Amount, billing type and currency are untidy on purpose of the checks: "1,200.50", " Yearly "
// and "eur" must come out as 1200.5, "yearly" and "EUR". The end date is empty, so the false
// "active" value expected later comes from is_active and not from a plan that has run out.
Json server_plan(const QString& name, const QString& tag, const QString& notes = {})
{
    return Json {{"id", "p-" + name.toStdString()}, {"name", name.toStdString()}, {"category", "cost"},
        {"tag", tag.toStdString()}, {"notes", notes.toStdString()}, {"amount", "1,200.50"},
        {"billing_type", " Yearly "}, {"currency", "eur"}, {"is_active", false}, {"start_date", "2025-05-01"},
        {"end_date", ""}};
}

class Fixture
{
public:
    Fixture()
    {
        write_file(home.file(QStringLiteral("dashboard.json")), dashboard_file());
        // The four plans test the merge from different sides. plan-host is new to the list,
        // off.example names its target in the notes under the tag 其他 (other), a.jp repeats a
        // server record, and not-a-server has a software tag and must stay out.
        ledger.plans = Json::array({server_plan("plan-host", "VPS", "Hetzner · 德国"),
            server_plan("off.example", "其他", "server_target=off.example"), server_plan("a.jp", "服务器"),
            server_plan("not-a-server", "软件")});
    }
    // Built anew on each call from the same folder and ledger, so a test can change a ledger flag
    // or a file between two queries and the next query sees the change.
    ReadToolEnv env() { return ledger.env(home.data_dir()); }

    TempDataDir home;
    FakeLedger ledger;
};

}  // namespace

class TestQueryToolsDashboard : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot first and then calls limit_rule once for each row, so the column
    // names and types must match the QFETCH lines there.
    void limit_rule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        // The default is 100 and the range 1 to 500. Null and text that is no whole number give
        // the default, while numbers are pulled into the range. A real number is cut, 7.9 to 7,
        // but the text "1.5" is refused. 1e300 does not fit an int, and C++ leaves that conversion
        // undefined, so the upper bound must be applied before it.
        QTest::newRow("missing") << QStringLiteral("null") << 100;
        QTest::newRow("text abc") << QStringLiteral(R"("abc")") << 100;
        QTest::newRow("zero") << QStringLiteral("0") << 1;
        QTest::newRow("negative") << QStringLiteral("-7") << 1;
        QTest::newRow("above maximum") << QStringLiteral("600") << 500;
        QTest::newRow("real cut toward zero") << QStringLiteral("7.9") << 7;
        QTest::newRow("whole-number text") << QStringLiteral(R"(" 12 ")") << 12;
        QTest::newRow("fraction text") << QStringLiteral(R"("1.5")") << 100;
        QTest::newRow("huge") << QStringLiteral("1e300") << 500;
    }
    void limit_rule()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // The zorv:: prefix is needed because this slot has the same name as the function under
        // test and would be found first. The parse result is dereferenced without a check, so
        // every row must hold valid JSON.
        QCOMPARE(zorv::limit_rule(*parse_json(value.toStdString()), 100, 500), expected);
    }

    void country_filter_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        // Names in Chinese or English and short forms are matched after trimming and without
        // regard to case. UK maps to gb, the ISO code. Two letters pass as a code in lower case,
        // but "deu" gives an empty result: USA works as a known name, not because three-letter
        // codes are accepted.
        QTest::newRow("美国") << QStringLiteral("美国") << QStringLiteral("us");
        QTest::newRow("USA") << QStringLiteral(" USA ") << QStringLiteral("us");
        QTest::newRow("uk") << QStringLiteral("UK") << QStringLiteral("gb");
        QTest::newRow("japan") << QStringLiteral("Japan") << QStringLiteral("jp");
        QTest::newRow("two letters") << QStringLiteral("DE") << QStringLiteral("de");
        QTest::newRow("three letters") << QStringLiteral("deu") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void country_filter()
    {
        QFETCH(QString, value);
        QFETCH(QString, code);
        QCOMPARE(zorv::country_filter(value), code);
    }

    void country_from_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        // Latin names and codes have to stand as whole words, otherwise "usage" would read as USA
        // and "Ukraine" as UK. Chinese has no spaces between words, so 美国 is found inside the
        // sentence.
        QTest::newRow("美国的服务器") << QStringLiteral("美国的服务器有几台") << QStringLiteral("us");
        QTest::newRow("japan") << QStringLiteral("servers in Japan?") << QStringLiteral("jp");
        QTest::newRow("usage is not usa") << QStringLiteral("server usage report") << QString();
        QTest::newRow("Ukraine is not uk") << QStringLiteral("servers in Ukraine") << QString();
        QTest::newRow("u.s.") << QStringLiteral("how many servers in the U.S.") << QStringLiteral("us");
        // "do", "in" and "it" are also ISO country codes. They are passed over as common words, so
        // the search goes on to "jp" here, and the next row ends with no country at all.
        QTest::newRow("common words skipped") << QStringLiteral("do I have servers in jp") << QStringLiteral("jp");
        QTest::newRow("only common words") << QStringLiteral("do we have any server in it") << QString();
        QTest::newRow("code next to digits") << QStringLiteral("de1 server") << QString();
        QTest::newRow("first code wins") << QStringLiteral("servers: DE or FR") << QStringLiteral("de");
        QTest::newRow("hong kong before uk") << QStringLiteral("Hong Kong and UK") << QStringLiteral("hk");
    }
    void country_from_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(zorv::country_from_text(text), code);
    }

    void server_list_passes_and_fields()
    {
        Fixture f;
        // Records come first, then ledger plans, then ping targets, and a target that is already
        // listed is not added again. The plan for a.jp therefore adds no second row, and a.jp
        // keeps server_record as its source.
        const Json result = query_dashboard(Json {{"section", "servers"}}, TODAY, QStringLiteral("en"), f.env());
        const Json& servers = result["servers"];
        // The record with monitoring off gives its target to the ledger plan;
        // a ping target already listed as a record is listed once.
        QCOMPARE(targets_of(servers), QStringList({"a.jp", "1.2.3.4", "plan-host", "off.example", "10.0.0.9"}));
        QCOMPARE(q(servers[0]["source"]), QStringLiteral("server_record"));
        QCOMPARE(q(servers[0]["country_code"]), QStringLiteral("jp"));
        QCOMPARE(q(servers[1]["country_code"]), QStringLiteral("us"));  // from the note
        const Json& plan = servers[2];
        QCOMPARE(q(plan["source"]), QStringLiteral("finance_plan"));
        // The notes are split at the dot: the part before it becomes the provider, and 德国 gives
        // the country code checked below.
        QCOMPARE(q(plan["provider"]), QStringLiteral("Hetzner"));
        QCOMPARE(plan["billing_amount"].get<double>(), 1200.5);
        QCOMPARE(q(plan["billing_cycle"]), QStringLiteral("yearly"));
        QCOMPARE(q(plan["currency"]), QStringLiteral("EUR"));
        QCOMPARE(q(plan["created_at"]), QStringLiteral("2025-05-01"));
        QCOMPARE(plan["active"].get<bool>(), false);
        QCOMPARE(q(plan["country_code"]), QStringLiteral("de"));  // from the notes
        QCOMPARE(q(servers[3]["country_code"]), QString());
        QCOMPARE(q(servers[4]["source"]), QStringLiteral("manual_ping_target"));
        QCOMPARE(q(servers[4]["country_code"]), QStringLiteral("sg"));  // from the cache
        QCOMPARE(q(servers[4]["country_label"]), QStringLiteral("Singapore"));
        QCOMPARE(servers[4]["is_auto_monitor_target"].get<bool>(), false);
        // The key is absent for a bare ping target, not false, so readers of the result must test
        // for it before they use it.
        QVERIFY(!servers[4].contains("active"));

        const Json& computed = result["computed"];
        QCOMPARE(result["count"].get<int>(), 5);
        QCOMPARE(computed["server_total_count"].get<int>(), 5);
        // Known and unknown add up to the total, 4 + 1 = 5. The unknown one is off.example, which
        // is also listed by name under "unknowns".
        QCOMPARE(computed["server_known_country_count"].get<int>(), 4);
        QCOMPARE(computed["server_unknown_count"].get<int>(), 1);
        QCOMPARE(q(result["unknowns"]), QStringLiteral(R"(["off.example"])"));
        QCOMPARE(
            q(computed["servers_by_country"]), QStringLiteral(R"({"jp": 1, "us": 1, "de": 1, "unknown": 1, "sg": 1})"));
        QCOMPARE(q(computed["today"]), QStringLiteral("2026-03-14"));
        QVERIFY(!result.contains("schedule_events"));
        // One ledger connection, closed again, in the folder the caller named.
        QCOMPARE(f.ledger.opens(), 1);
        QCOMPARE(f.ledger.closes(), 1);
        QCOMPARE(f.ledger.folders(), QStringList({f.home.data_dir()}));
    }

    void country_keyword_and_limit_filters()
    {
        Fixture f;
        // The country filter is applied after the scope is counted: server_count drops to 1 while
        // server_scope_count stays at 5. The by-country table marked "all" still includes the
        // unknown server, so an answer can mention it.
        const Json us = query_dashboard(Json {{"section", "servers"}, {"country", "美国"}}, TODAY, "zh", f.env());
        QCOMPARE(targets_of(us["servers"]), QStringList({"1.2.3.4"}));
        QCOMPARE(q(us["filters"]["country"]), QStringLiteral("us"));
        QCOMPARE(us["computed"]["server_count"].get<int>(), 1);
        QCOMPARE(us["computed"]["server_scope_count"].get<int>(), 5);
        QCOMPARE(q(us["computed"]["servers_by_country_all"]["unknown"]), QStringLiteral("1"));
        QCOMPARE(q(us["servers"][0]["country_label"]), QStringLiteral("美国"));

        // A keyword narrows the scope itself, unlike the country, so the scope count falls from 5
        // to 1.
        const Json three = query_dashboard(
            Json {{"section", "servers"}, {"country", "usa"}, {"keyword", "aws"}}, TODAY, "en", f.env());
        QCOMPARE(three["computed"]["server_scope_count"].get<int>(), 1);

        // Field names are part of the matched text.
        const Json note = query_dashboard(Json {{"section", "servers"}, {"keyword", "note"}}, TODAY, "en", f.env());
        QCOMPARE(note["servers"].size(), 5u);

        // Limit 0 is raised to 1 and then cuts each list separately: servers, events and ping
        // targets. The computed counts are taken before the cut and still say 2 events and 5
        // servers.
        const Json limited = query_dashboard(Json {{"section", "all"}, {"limit", 0}}, TODAY, "en", f.env());
        QCOMPARE(limited["servers"].size(), 1u);
        QCOMPARE(limited["schedule_events"].size(), 1u);
        QCOMPARE(limited["settings"]["ping_targets"].size(), 1u);
        QCOMPARE(limited["filters"]["limit"].get<int>(), 1);
        QCOMPARE(limited["computed"]["schedule_count"].get<int>(), 2);
        QCOMPARE(limited["computed"]["server_count"].get<int>(), 5);

        const Json abc = query_dashboard(Json {{"section", "servers"}, {"limit", "abc"}}, TODAY, "en", f.env());
        QCOMPARE(abc["filters"]["limit"].get<int>(), 100);
        const Json many = query_dashboard(Json {{"section", "servers"}, {"limit", 600}}, TODAY, "en", f.env());
        QCOMPARE(many["filters"]["limit"].get<int>(), 500);
    }

    void sections()
    {
        Fixture f;
        write_file(f.home.file(QStringLiteral("rates_cache.json")),
            R"({"date": "2026-03-13", "eur_rates": {"EUR": 1.0, "USD": 1.1}})");
        write_file(f.home.file(QStringLiteral("ui_state.json")),
            R"({"world_clock": {"active_tab": "clock", "city_ids": ["tokyo", "atlantis", 3, "london"]}})");
        // "Rate" is accepted for the rates section, whatever its case. The cached eur_rates come
        // out as "rates", with EUR named as the base.
        const Json rate = query_dashboard(Json {{"section", "Rate"}}, TODAY, "en", f.env());
        QCOMPARE(rate["count"].get<int>(), 0);
        QCOMPARE(q(rate["rates"]),
            QStringLiteral(
                R"({"available": true, "base": "EUR", "date": "2026-03-13", "rates": {"EUR": 1.0, "USD": 1.1}})"));
        QVERIFY(!rate.contains("servers"));
        // Checked right after the rates query, before other sections are asked for, to show that
        // rates are answered without opening the ledger.
        QCOMPARE(f.ledger.opens(), 0);

        const Json clock = query_dashboard(Json {{"section", "world_clock"}}, TODAY, "en", f.env());
        // City ids that are unknown, such as "atlantis", or not text, such as 3, are dropped, and
        // the rest keep their order.
        QCOMPARE(
            q(clock["world_clock"]), QStringLiteral(R"({"active_tab": "clock", "city_ids": ["tokyo", "london"]})"));

        const Json schedule
            = query_dashboard(Json {{"section", "calendar"}, {"keyword", "osaka"}}, TODAY, "en", f.env());
        QCOMPARE(schedule["count"].get<int>(), 1);
        QCOMPARE(q(schedule["schedule_events"][0]),
            QStringLiteral(
                R"({"id": "e2", "date": "2026-04-01", "note": "Trip", "detail": "Osaka", "color": "#4ade80", "created_at": "2026-03-02T09:00:00"})"));

        // An unknown section is no error. The caller gets the usual outer fields with an empty
        // item list and the filters as they were understood, including the default limit of 100.
        const Json other = query_dashboard(Json {{"section", "nonsense"}}, TODAY, "en", f.env());
        QCOMPARE(q(other),
            QStringLiteral(
                R"({"source": "dashboard", "filters": {"section": "nonsense", "keyword": "", "country": "", "limit": 100}, "count": 0, "items": [], "computed": {"today": "2026-03-14"}, "unknowns": []})"));

        // The first query read good rates from this same file, so the changed answer also shows
        // that the file is read again for each query. Broken JSON turns into "available": false
        // instead of an exception.
        write_file(f.home.file(QStringLiteral("rates_cache.json")), "{broken");
        QCOMPARE(q(query_dashboard(Json {{"section", "rates"}}, TODAY, "en", f.env())["rates"]),
            QStringLiteral(R"({"available": false})"));
    }

    void settings_section_is_a_safe_copy()
    {
        Fixture f;
        const Json result = query_dashboard(Json {{"section", "settings"}}, TODAY, "en", f.env());
        const Json& settings = result["settings"];
        QCOMPARE(q(settings["settlement_currency"]), QStringLiteral("CNY"));
        const Json& ai = settings["ai_chat"];
        // Keys and chat sessions are removed from the result. A custom provider keeps its
        // base_url, but its api_key is replaced by a flag that says whether one is saved.
        QVERIFY(!ai.contains("openrouter_api_key"));
        QVERIFY(!ai.contains("sessions"));
        QCOMPARE(q(ai["openrouter_model"]), QStringLiteral("m"));
        QCOMPARE(ai["custom_providers"].size(), 1u);
        const Json& provider = ai["custom_providers"][0];
        QVERIFY(!provider.contains("api_key"));
        QCOMPARE(provider["api_key_saved"].get<bool>(), true);
        QCOMPARE(q(provider["base_url"]), QStringLiteral("https://llm.example/v1"));
        // Searching the whole text also catches a value that slips out under another key or deeper
        // in the result, which the key checks above would miss.
        const QString text = q(result);
        QVERIFY(!text.contains(QStringLiteral("sk-")));
        QVERIFY(!text.contains(QStringLiteral("salary")));
    }

    void ledger_failures()
    {
        Fixture f;
        // Failing to list plans costs only the plan rows: the query still answers, and the
        // connection must be closed on this path too.
        f.ledger.fail_list_plans = true;
        const Json result = query_dashboard(Json {{"section", "servers"}}, TODAY, "en", f.env());
        // With no plan to claim it, off.example now comes in as a ping target and moves behind
        // 10.0.0.9.
        QCOMPARE(targets_of(result["servers"]), QStringList({"a.jp", "1.2.3.4", "10.0.0.9", "off.example"}));
        QCOMPARE(f.ledger.closes(), 1);

        // A ledger that cannot be opened is treated differently: the exception reaches the caller.
        f.ledger.fail_open = true;
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, query_dashboard(Json {{"section", "servers"}}, TODAY, "en", f.env()));
    }

    void resolve_only_known_targets()
    {
        Fixture f;
        // Without a target list, all five servers of the dashboard query are resolved, in the same
        // order, so item 3 is off.example.
        const Json all = resolve_server_country(Json::object(), "en", f.env());
        QCOMPARE(all["count"].get<int>(), 5);
        QCOMPARE(q(all["items"][0]),
            QStringLiteral(
                R"({"target": "a.jp", "country_code": "jp", "country_label": "Japan", "source": "cache_or_hint"})"));
        QCOMPARE(q(all["items"][3]["source"]), QStringLiteral("unknown"));
        QCOMPARE(
            q(all["computed"]["by_country"]), QStringLiteral(R"({"jp": 1, "us": 1, "de": 1, "unknown": 1, "sg": 1})"));
        QCOMPARE(q(all["filters"]["allow_network"]), QStringLiteral("false"));

        // A host the model names that is no server of the user is never looked up.
        const Json named = resolve_server_country(
            Json {{"targets", Json::array({"evil.example.de", " a.jp ", ""})}, {"allow_network", true}}, "en", f.env());
        // " a.jp " is trimmed and the empty entry dropped, which leaves two of the three. The
        // first ends in .de but still gets no country, because the name of an unlisted host is not
        // used as a hint either.
        QCOMPARE(named["count"].get<int>(), 2);
        QCOMPARE(q(named["items"][0]),
            QStringLiteral(
                R"({"target": "evil.example.de", "country_code": "", "country_label": "", "source": "not_monitored"})"));
        QCOMPARE(q(named["items"][1]["country_code"]), QStringLiteral("jp"));
        QCOMPARE(q(named["unknowns"]), QStringLiteral(R"(["evil.example.de"])"));
    }

    void resolve_caps_at_fifty_targets()
    {
        Fixture f;
        Json targets = Json::array();
        for (int i = 0; i < 60; ++i)
            targets.push_back("host" + std::to_string(i) + ".example");
        // Only the first stage of output is capped: 50 items are returned and counted, while the
        // filters still show the 60 targets that were asked for.
        const Json result = resolve_server_country(Json {{"targets", targets}}, "en", f.env());
        QCOMPARE(result["items"].size(), 50u);
        QCOMPARE(result["count"].get<int>(), 50);
        QCOMPARE(result["filters"]["targets"].size(), 60u);
    }

    void server_country_check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("results");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        // Gives a count without any names, so the rows that use it show that the count alone is
        // enough to add the sentence.
        const QString one_unknown = QStringLiteral(R"([{"computed": {"server_unknown_count": 1}, "unknowns": []}])");
        QTest::newRow("zh sentence") << QStringLiteral("美国有 2 台。") << QStringLiteral("美国的服务器有几台")
                                     << one_unknown << QStringLiteral("zh")
                                     << QStringLiteral(
                                            "美国有 2 台。\n另有 1 台服务器国家未知，无法判断是否属于美国。");
        // When the sources disagree, the largest count wins: 3 from by_country against one name in
        // "unknowns". The stray "x" among the results is skipped.
        QTest::newRow("en sentence, largest count")
            << QStringLiteral("Two.") << QStringLiteral("how many servers in japan")
            << QStringLiteral(R"([{"computed": {"by_country": {"unknown": 3}}, "unknowns": ["a"]}, "x"])")
            << QStringLiteral("en")
            << QStringLiteral("Two.\n3 server(s) have unknown country, so I cannot tell whether they belong to Japan.");
        // The answer already contains "unknown", so adding the sentence would say the same thing
        // twice.
        QTest::newRow("already says unknown")
            << QStringLiteral("2, one unknown") << QStringLiteral("美国的服务器有几台") << one_unknown
            << QStringLiteral("zh") << QStringLiteral("2, one unknown");
        QTest::newRow("no country in prompt") << QStringLiteral("2") << QStringLiteral("服务器有几台") << one_unknown
                                              << QStringLiteral("zh") << QStringLiteral("2");
        // A count given as text is treated as no count, so the answer stays as it was.
        QTest::newRow("no unknown servers") << QStringLiteral("2") << QStringLiteral("美国的服务器有几台")
                                            << QStringLiteral(R"([{"computed": {"server_unknown_count": "x"}}])")
                                            << QStringLiteral("zh") << QStringLiteral("2");
        // A blank answer becomes empty and gets no sentence, so the warning cannot stand alone as
        // if it were the answer.
        QTest::newRow("empty text") << QStringLiteral("  ") << QStringLiteral("美国的服务器有几台") << one_unknown
                                    << QStringLiteral("zh") << QString();
        QTest::newRow("usage is no country") << QStringLiteral("ok") << QStringLiteral("server usage, how many")
                                             << one_unknown << QStringLiteral("en") << QStringLiteral("ok");
    }
    void server_country_check()
    {
        QFETCH(QString, text);
        QFETCH(QString, prompt);
        QFETCH(QString, results);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QCOMPARE(zorv::server_country_check(text, prompt, *parse_json(results.toStdString()), lang), expected);
    }
};

// Runs on a core application without a display. The moc include has to follow, because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestQueryToolsDashboard)
#include "test_query_tools_dashboard.moc"
