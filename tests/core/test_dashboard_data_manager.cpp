/*
 * Runs the dashboard store against real JSON files in a temporary data folder. Tests put a file in
 * place, build a store over it, then compare what the getters return, what the setters leave in
 * the in-memory document and what save() writes back. Getters clean values as they read them,
 * setters change memory only, and the file changes at save(). The cleaning done by a getter and by
 * its setter is not always the same, so several tests check both sides of one member. The chat
 * tests also install a scoped key protector before they touch the settings.
 */
#include "core/dashboard_core/dashboard_data_manager.h"
#include "fake_protector.h"
#include "platform/data_protection.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace zorv;

namespace {

// Turns the compact "a|b" form of the expected values into a list. Empty text needs its own case
// because QString::split would return a list holding one empty string, which would not equal an
// empty list.
QStringList split(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

// Returns the member names in iteration order, not sorted, so that comparing two results also
// checks the order in which members were stored or written.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Gives the order in which save() must write the store's own top-level members. It is taken from
// DASHBOARD_MEMBERS, so this expectation follows the table when a member is added or moved.
std::vector<std::string> known_members()
{
    std::vector<std::string> keys;
    for (const auto name : DASHBOARD_MEMBERS)
        keys.emplace_back(name);
    return keys;
}

// A file that cannot be parsed comes back as a null value, so the comparison in the calling test
// fails instead of an empty optional being dereferenced.
Json read_json(const QString& path)
{
    const auto parsed = parse_json(test::read_file(path));
    return parsed ? *parsed : Json();
}

// A store over a file with the given content in a fresh data folder.
struct StoreFixture
{
    // Must stay declared before path, whose initializer calls dir.file(); members are initialized
    // in declaration order.
    test::TempDataDir dir;
    QString path = dir.file(QStringLiteral("dashboard.json"));

    // A null content leaves the file absent, while an empty but non-null one, such as
    // QByteArray(""), creates a file of zero bytes. The tests rely on this difference: the default
    // argument gives a missing file, the "empty" row an unreadable one.
    explicit StoreFixture(const QByteArray& content = {}, bool write = true)
    {
        QDir().mkpath(dir.data_dir());
        if (write && !content.isNull())
            test::write_file(path, content);
    }
    // Builds a new store over the same path at each call, so a second call acts as an independent
    // reader that shares no instance state with the first.
    DashboardDataManager store() const { return DashboardDataManager(path); }
    // Returns bare file names, so a caller has to pass them through dir.file() before reading
    // them.
    QStringList corrupt_copies() const
    {
        return QDir(dir.data_dir()).entryList({QStringLiteral("dashboard.json.corrupt-*")}, QDir::Files);
    }
};

}  // namespace

// Json values compared with their text shown on a mismatch.
#define COMPARE_JSON(actual, expected)                                                                                 \
    do {                                                                                                               \
        const Json actual_value_ = (actual);                                                                           \
        const Json expected_value_ = (expected);                                                                       \
        QVERIFY2(actual_value_ == expected_value_,                                                                     \
            qPrintable(QStringLiteral("%1 != %2")                                                                      \
                           .arg(QString::fromStdString(dump_json(actual_value_, JsonStyle::Line)),                     \
                               QString::fromStdString(dump_json(expected_value_, JsonStyle::Line)))));                 \
    } while (false)

class DashboardDataManagerTest final : public QObject
{
    Q_OBJECT
private slots:
    // Covers a first start: no file exists, the getters fall back to defaults, and the first
    // save() writes the full set of default members.
    void without_a_file_every_getter_gives_its_default()
    {
        StoreFixture fx;
        DashboardDataManager store;  // the data folder's own file
        QCOMPARE(store.path(), fx.path);
        QCOMPARE(store.get_widget_order(), split(QStringLiteral("top_metrics|subscription")));
        QCOMPARE(
            store.get_top_metrics_card_order(), split(QStringLiteral("mini_rate|server_status|timeline_schedule")));
        QCOMPARE(store.get_dashboard_visibility().size(), 8);
        for (bool on : store.get_dashboard_visibility())
            QVERIFY(on);
        QCOMPARE(store.get_mini_rate_currencies(), split(QStringLiteral("USD|CNY|EUR|JPY")));
        QVERIFY(store.get_mini_rate_amounts().isEmpty());
        QCOMPARE(store.get_settlement_currency(), QStringLiteral("USD"));
        QVERIFY(store.get_servers().isEmpty());
        QVERIFY(store.get_ping_targets().isEmpty());
        QVERIFY(store.get_server_country_cache().isEmpty());
        QVERIFY(store.get_section_states().isEmpty());
        QVERIFY(store.get_group_orders().isEmpty());
        QVERIFY(store.get_item_order().isEmpty());
        QVERIFY(store.get_schedule_events().isEmpty());
        QCOMPARE(store.get_timeline_zoom(), 5);
        QCOMPARE(store.get_tag_categories(), _default_tag_categories());
        COMPARE_JSON(store.get_ai_chat_settings(), Json::object());
        QVERIFY(!QFile::exists(fx.path));  // reading never writes

        store.save();
        const QByteArray written = test::read_file(fx.path);
        // The layout of the text is checked as well as its values: two-space indentation,
        // widget_order as the first member, ai_chat as the last, and no newline after the closing
        // brace.
        QVERIFY(written.startsWith("{\n  \"widget_order\": [\n    \"top_metrics\",\n    \"subscription\"\n  ],\n"));
        QVERIFY(written.endsWith("\"ai_chat\": {}\n}"));
        const Json json = read_json(fx.path);
        QCOMPARE(keys_of(json), known_members());
        COMPARE_JSON(json, _dashboard_defaults());
    }

    // The first three rows are valid JSON whose root is not an object; they count as unreadable
    // just like broken text. The invalid UTF-8 row has correct JSON structure but bytes that
    // cannot be decoded.
    void unreadable_files_give_defaults_and_are_set_aside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("array") << QByteArray(R"(["settlement_currency", "EUR"])");
        QTest::newRow("number") << QByteArray("42");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"settlement_currency\": \"\xff\xfe\"}");
        QTest::newRow("broken JSON") << QByteArray(R"({"settlement_currency": "EUR",)");
        QTest::newRow("empty") << QByteArray("");
    }
    // Loading an unreadable file must not lose it. The store works from defaults in memory, and
    // the first save() moves the old content into a corrupt-* copy before the new document takes
    // its place.
    void unreadable_files_give_defaults_and_are_set_aside()
    {
        QFETCH(QByteArray, content);
        StoreFixture fx(content);
        auto store = fx.store();
        QCOMPARE(store.get_settlement_currency(), QStringLiteral("USD"));
        COMPARE_JSON(store.data(), _dashboard_defaults());
        QVERIFY(fx.corrupt_copies().isEmpty());  // nothing is touched before a save
        store.set_settlement_currency(QStringLiteral("GBP"));
        store.save();
        const QStringList copies = fx.corrupt_copies();
        QCOMPARE(copies.size(), 1);
        // The copy has to hold the original bytes exactly, including the invalid UTF-8 and the
        // zero-byte case, so the old content can still be recovered by hand.
        QCOMPARE(test::read_file(fx.dir.file(copies.first())), content);
        COMPARE_JSON(read_json(fx.path)["settlement_currency"], Json("GBP"));
        // The file on disk is now one the store wrote itself, so a further save must not produce
        // another copy.
        store.save();
        QCOMPARE(fx.corrupt_copies().size(), 1);  // set aside once
    }

    // A UTF-8 byte order mark in front of the object does not make the file unreadable: the value
    // is read, no corrupt copy appears, and the next save writes the file without the mark.
    void byte_order_mark_is_accepted()
    {
        StoreFixture fx("\xEF\xBB\xBF{\"settlement_currency\": \"eur\"}");
        auto store = fx.store();
        QCOMPARE(store.get_settlement_currency(), QStringLiteral("EUR"));
        store.save();
        QVERIFY(fx.corrupt_copies().isEmpty());
        QVERIFY(!test::read_file(fx.path).startsWith("\xEF\xBB\xBF"));
    }

    // Members the store does not know must pass through a load and save unchanged, since other
    // code may own them.
    void unknown_members_survive_in_file_order()
    {
        StoreFixture fx(
            R"({"zeta": 1, "timeline_zoom": 9, "subscriptions": [{"id": "a"}], "widget_order": ["subscription"],
                           "alpha": {"b": 2, "a": 1}})");
        auto store = fx.store();
        store.set_timeline_zoom(12);
        store.save();
        const Json json = read_json(fx.path);
        auto expected = known_members();
        // Known members come first in their fixed order, then the unknown ones in the order they
        // had in the file. Here zeta stood before timeline_zoom, yet it is written after all known
        // members and still ahead of subscriptions and alpha.
        expected.insert(expected.end(), {"zeta", "subscriptions", "alpha"});
        QCOMPARE(keys_of(json), expected);
        COMPARE_JSON(json["timeline_zoom"], Json(12));
        COMPARE_JSON(json["widget_order"], Json::array({"subscription"}));
        COMPARE_JSON(json["subscriptions"], parse_json(std::string_view(R"([{"id": "a"}])")).value());
        // The order inside an unknown object is kept too: b stays before a, so nothing sorts the
        // keys on the way through.
        QCOMPARE(keys_of(json["alpha"]), (std::vector<std::string> {"b", "a"}));
        // Untouched members keep even a value of the wrong kind.
        StoreFixture fx2(R"({"item_order": "not a list", "servers": 7})");
        auto store2 = fx2.store();
        QVERIFY(store2.get_item_order().isEmpty());
        // The getter returned an empty list for the text value, but that cleaning is not written
        // back. Only a setter replaces a stored member of this kind.
        store2.save();
        COMPARE_JSON(read_json(fx2.path)["item_order"], Json("not a list"));
        COMPARE_JSON(read_json(fx2.path)["servers"], Json(7));
    }

    // When save() throws, the changed value must remain in memory so that the caller can report
    // the error and try again later.
    void failed_save_leaves_the_file_and_memory()
    {
        StoreFixture fx;
        // The folder cannot be made: a file stands in its place.
        const QString blocker = fx.dir.file(QStringLiteral("blocker"));
        QVERIFY(test::write_file(blocker, "x"));
        // The parent of this path is a regular file, so creating the folder fails on every
        // platform without depending on permissions.
        DashboardDataManager store(blocker + QStringLiteral("/dashboard.json"));
        store.set_timeline_zoom(3);
        QVERIFY_THROWS_EXCEPTION(DashboardSaveError, store.save());
        QCOMPARE(store.get_timeline_zoom(), 3);
        QCOMPARE(test::read_file(blocker), QByteArray("x"));
    }

    // Covers how both orders are read. Ids are trimmed, blanks and repeats are dropped, and a list
    // with nothing left gives the default. The widget order is not filled up with missing ids, but
    // the top row is.
    void widget_orders_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("widget_order");
        QTest::addColumn<QString>("top_order");
        QTest::newRow("cleaned") << QByteArray(
            R"({"widget_order": ["subscription", " subscription ", "", "top_metrics"]})")
                                 << "subscription|top_metrics"
                                 << "mini_rate|server_status|timeline_schedule";
        QTest::newRow("empty array") << QByteArray(R"({"widget_order": []})") << "top_metrics|subscription"
                                     << "mini_rate|server_status|timeline_schedule";
        // U+3000 is the ideographic space. It must count as white space, or the list would seem to
        // hold one real id and the default would not be used.
        QTest::newRow("blanks only") << QByteArray(R"({"widget_order": [" ", "\u3000"]})") << "top_metrics|subscription"
                                     << "mini_rate|server_status|timeline_schedule";
        QTest::newRow("foreign ids kept") << QByteArray(R"({"widget_order": ["x"]})") << "x"
                                          << "mini_rate|server_status|timeline_schedule";
        QTest::newRow("top row missing ids appended")
            << QByteArray(R"({"top_metrics_card_order": ["timeline_schedule"]})") << "top_metrics|subscription"
            << "timeline_schedule|mini_rate|server_status";
        // A foreign id takes up one of the three places. x and server_status are read, mini_rate
        // and timeline_schedule are appended, and the cut to three then drops timeline_schedule.
        QTest::newRow("top row foreign id before the cut")
            << QByteArray(R"({"top_metrics_card_order": ["x", "server_status"]})") << "top_metrics|subscription"
            << "x|server_status|mini_rate";
        QTest::newRow("top row not a list")
            << QByteArray(R"({"top_metrics_card_order": {}})") << "top_metrics|subscription"
            << "mini_rate|server_status|timeline_schedule";
    }
    void widget_orders()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, widget_order);
        QFETCH(QString, top_order);
        StoreFixture fx(stored);
        const auto store = fx.store();
        QCOMPARE(store.get_widget_order(), split(widget_order));
        QCOMPARE(store.get_top_metrics_card_order(), split(top_order));
    }

    // The setters clean differently from the getters. set_widget_order trims and drops blanks but
    // stores repeats, which the getter would remove. set_top_metrics_card_order drops the foreign
    // id before it appends the missing ones, whereas the getter would keep that id.
    void widget_order_setters()
    {
        StoreFixture fx;
        auto store = fx.store();
        store.set_widget_order({QStringLiteral(" subscription "), QString(), QStringLiteral("subscription")});
        COMPARE_JSON(store.data()["widget_order"], Json::array({"subscription", "subscription"}));
        store.set_top_metrics_card_order({QStringLiteral("foreign"), QStringLiteral("server_status")});
        COMPARE_JSON(
            store.data()["top_metrics_card_order"], Json::array({"server_status", "mini_rate", "timeline_schedule"}));
    }

    void visibility()
    {
        // Values that are not booleans are read by truthiness: the number 0 is false, while the
        // text "no" is not empty and so is true.
        StoreFixture fx(R"({"dashboard_visibility": {"cost": false, "foreign": false, "debt": 0, "income": "no"}})");
        auto store = fx.store();
        const auto visibility = store.get_dashboard_visibility();
        QCOMPARE(visibility.size(), 8);
        QCOMPARE(visibility.value(QStringLiteral("cost")), false);
        QCOMPARE(visibility.value(QStringLiteral("debt")), false);
        QCOMPARE(visibility.value(QStringLiteral("income")), true);
        QCOMPARE(visibility.value(QStringLiteral("mini_rate")), true);
        QVERIFY(!visibility.contains(QStringLiteral("foreign")));
        // The setter replaces the whole member instead of merging into it. It writes the known
        // keys in their table order and sets those absent from the map to true, so cost, false in
        // the file, becomes true again.
        store.set_dashboard_visibility({{QStringLiteral("debt"), false}, {QStringLiteral("other"), false}});
        const Json& stored = store.data()["dashboard_visibility"];
        std::vector<std::string> expected_keys;
        for (const auto k : DASHBOARD_VISIBILITY_KEYS)
            expected_keys.emplace_back(k);
        QCOMPARE(keys_of(stored), expected_keys);
        COMPARE_JSON(stored["debt"], Json(false));
        COMPARE_JSON(stored["cost"], Json(true));
    }

    void mini_rate_members()
    {
        StoreFixture fx(R"({"mini_rate_currencies": ["usd", "USD", " eur "],
                           "mini_rate_amounts": {" usd ": " 12.5 ", "": "1", "eur": 7, "EUR": "8"}})");
        auto store = fx.store();
        QCOMPARE(store.get_mini_rate_currencies(), split(QStringLiteral("USD|EUR")));
        // Codes are trimmed and upper-cased before they become keys, and the blank one is dropped.
        // "eur" and "EUR" therefore meet in a single entry, which ends up with 8 from the later
        // member, leaving two entries in total.
        const auto amounts = store.get_mini_rate_amounts();
        QCOMPARE(amounts.size(), 2);
        QCOMPARE(amounts.value(QStringLiteral("USD")), QStringLiteral("12.5"));
        QCOMPARE(amounts.value(QStringLiteral("EUR")), QStringLiteral("8"));

        // The setter normalizes the codes but keeps the repeat, so the document holds USD twice;
        // the getter removes it when reading.
        store.set_mini_rate_currencies({QStringLiteral("usd"), QStringLiteral("usd"), QStringLiteral("jpy")});
        COMPARE_JSON(store.data()["mini_rate_currencies"], Json::array({"USD", "USD", "JPY"}));
        QCOMPARE(store.get_mini_rate_currencies(), split(QStringLiteral("USD|JPY")));
        // The getter returns at most four currencies, so E and F are cut off.
        store.set_mini_rate_currencies(split(QStringLiteral("A|B|C|D|E|F")));
        QCOMPARE(store.get_mini_rate_currencies(), split(QStringLiteral("A|B|C|D")));
        // A list with only blanks counts as no choice at all and brings back the four default
        // currencies, not an empty list.
        store.set_mini_rate_currencies({QStringLiteral(" ")});
        QCOMPARE(store.get_mini_rate_currencies(), split(QStringLiteral("USD|CNY|EUR|JPY")));
        // A negative index is raised to 0 when it is set, so the stored value can never be below
        // the first position.
        store.set_mini_rate_active_index(-2);
        COMPARE_JSON(store.data()["mini_rate_active_index"], Json(0));
        store.set_mini_rate_active_index(3);
        COMPARE_JSON(store.data()["mini_rate_active_index"], Json(3));
    }

    // Codes are trimmed and upper-cased both on reading and on setting, and an empty one becomes
    // USD in either direction.
    void settlement_currency()
    {
        StoreFixture fx(R"({"settlement_currency": " eur "})");
        auto store = fx.store();
        QCOMPARE(store.get_settlement_currency(), QStringLiteral("EUR"));
        store.set_settlement_currency(QString());
        COMPARE_JSON(store.data()["settlement_currency"], Json("USD"));
        store.set_settlement_currency(QStringLiteral(" gbp"));
        QCOMPARE(store.get_settlement_currency(), QStringLiteral("GBP"));
        StoreFixture empty(R"({"settlement_currency": ""})");
        QCOMPARE(empty.store().get_settlement_currency(), QStringLiteral("USD"));
    }

    // Each row gives one element of the servers array. The columns after kept have a meaning only
    // when the element is kept; the dropped rows fill them with placeholders that are not
    // compared.
    void servers_read_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("cycle");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<bool>("monitor");
        QTest::newRow("no target") << QByteArray(R"({"id": "1", "name": "x"})") << false << "" << 0.0 << "" << true;
        QTest::newRow("blank target") << QByteArray(R"({"id": "1", "target": "  "})") << false << "" << 0.0 << ""
                                      << true;
        // Weekly is not a cycle the getter returns: it reads as yearly, the same result as for a
        // missing cycle. MONTHLY in the next row is recognized despite its case and blanks.
        QTest::newRow("weekly is yearly")
            << QByteArray(R"({"target": "h", "billing_cycle": "Weekly"})") << true << "yearly" << 0.0 << "CNY" << true;
        QTest::newRow("MONTHLY") << QByteArray(R"({"target": "h", "billing_cycle": " MONTHLY "})") << true << "monthly"
                                 << 0.0 << "CNY" << true;
        // An amount stored as text is converted when it is a number. Negative and non-numeric
        // amounts read as 0, and the server is still kept.
        QTest::newRow("amount as text") << QByteArray(R"({"target": "h", "billing_amount": "12.5"})") << true
                                        << "yearly" << 12.5 << "CNY" << true;
        QTest::newRow("negative amount") << QByteArray(R"({"target": "h", "billing_amount": -3})") << true << "yearly"
                                         << 0.0 << "CNY" << true;
        QTest::newRow("non-numeric amount")
            << QByteArray(R"({"target": "h", "billing_amount": "lots"})") << true << "yearly" << 0.0 << "CNY" << true;
        // The number 0 switches monitoring off, whereas a missing monitor_enabled means on. The
        // other rows show CNY as the currency when none is stored.
        QTest::newRow("currency and monitor")
            << QByteArray(R"({"target": "h", "currency": " usd", "monitor_enabled": 0})") << true << "yearly" << 0.0
            << "USD" << false;
        QTest::newRow("not an object") << QByteArray(R"("h")") << false << "" << 0.0 << "" << true;
    }
    void servers_read()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, kept);
        QFETCH(QString, cycle);
        QFETCH(double, amount);
        QFETCH(QString, currency);
        QFETCH(bool, monitor);
        StoreFixture fx("{\"servers\": [" + element + "]}");
        const auto servers = fx.store().get_servers();
        QCOMPARE(servers.size(), kept ? 1 : 0);
        // For a dropped element the list is empty, so the test must end before servers[0] is
        // accessed.
        if (!kept)
            return;
        QCOMPARE(servers[0].billing_cycle, cycle);
        QCOMPARE(servers[0].billing_amount, amount);
        QCOMPARE(servers[0].currency, currency);
        QCOMPARE(servers[0].monitor_enabled, monitor);
    }

    // Both entries are identical and have no id, yet they need different ids so that callers can
    // tell them apart. Each id must also stay the same from one read to the next.
    void server_without_id_gets_one_lasting_id()
    {
        StoreFixture fx(
            R"({"servers": [{"target": "a.example", "name": " A "}, {"target": "a.example", "name": " A "}]})");
        auto store = fx.store();
        const auto first = store.get_servers();
        QCOMPARE(first.size(), 2);
        QVERIFY(!first[0].id.isEmpty());
        QVERIFY(first[0].id != first[1].id);
        QCOMPARE(store.get_servers()[0].id, first[0].id);
        // Nothing has been saved at this point, so the second store sees a file without ids. An id
        // drawn at random on each load would fail here.
        QCOMPARE(fx.store().get_servers()[0].id, first[0].id);  // another reader agrees
        store.save();
        const Json json = read_json(fx.path);
        COMPARE_JSON(json["servers"][0]["id"], Json(first[0].id.toStdString()));
        // Saving puts the id in front of the members that were there. Defaults for the missing
        // fields, such as the currency, are not added to the stored entry.
        QCOMPARE(keys_of(json["servers"][0]), (std::vector<std::string> {"id", "target", "name"}));
    }

    // The setter trims text, raises the amount of -1 to 0, upper-cases the currency, gives the
    // server an id and writes all fields in a fixed order. A server whose target is blank is not
    // stored.
    void servers_write_in_fixed_order()
    {
        StoreFixture fx;
        auto store = fx.store();
        ServerRecord a;
        a.name = QStringLiteral(" n ");
        a.target = QStringLiteral(" host ");
        a.billing_amount = -1;
        a.billing_cycle = QStringLiteral(" Weekly ");
        a.currency = QStringLiteral("usd");
        ServerRecord dropped;
        dropped.target = QStringLiteral("  ");
        store.set_servers({a, dropped});
        const Json& stored = store.data()["servers"];
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(keys_of(stored[0]),
            (std::vector<std::string> {"id", "name", "provider", "target", "billing_amount", "billing_cycle",
                "currency", "note", "monitor_enabled", "created_at"}));
        QVERIFY(!stored[0]["id"].get<std::string>().empty());
        COMPARE_JSON(stored[0]["name"], Json("n"));
        COMPARE_JSON(stored[0]["target"], Json("host"));
        COMPARE_JSON(stored[0]["billing_amount"], Json(0.0));
        COMPARE_JSON(stored[0]["billing_cycle"], Json("weekly"));
        COMPARE_JSON(stored[0]["currency"], Json("USD"));
        // The setter only trims and lower-cases the cycle, so the document holds "weekly"; mapping
        // it to yearly happens in the getter.
        QCOMPARE(store.get_servers()[0].billing_cycle, QStringLiteral("yearly"));
    }

    // A target that starts with a dash looks like a command-line option, so it is refused on
    // reading and on setting. Targets with inner blanks or control characters are refused too. Of
    // the seven stored entries only a and b remain, as the second a is a repeat.
    void ping_targets_refuse_option_like_text()
    {
        StoreFixture fx(R"({"ping_targets": [" a ", "a", "-f", "b c", "", "x\u0001", "b"]})");
        auto store = fx.store();
        QCOMPARE(store.get_ping_targets(), split(QStringLiteral("a|b")));
        store.set_ping_targets({QStringLiteral("-w1"), QStringLiteral(" c "), QStringLiteral("c")});
        COMPARE_JSON(store.data()["ping_targets"], Json::array({"c"}));
    }

    // Hosts are trimmed, and a blank host is dropped. A country code must have two letters after
    // trimming and is lower-cased, so " jp " is kept while "usa" is dropped on reading and "d" on
    // setting.
    void country_cache()
    {
        StoreFixture fx(R"({"server_country_cache": {" h1 ": "US", "h2": "usa", "  ": "de", "h3": " jp "}})");
        auto store = fx.store();
        const auto cache = store.get_server_country_cache();
        QCOMPARE(cache.size(), 2);
        QCOMPARE(cache.value(QStringLiteral("h1")), QStringLiteral("us"));
        QCOMPARE(cache.value(QStringLiteral("h3")), QStringLiteral("jp"));
        store.set_server_country_cache(
            {{QStringLiteral("x"), QStringLiteral("DE")}, {QStringLiteral("y"), QStringLiteral("d")}});
        COMPARE_JSON(store.data()["server_country_cache"], parse_json(std::string_view(R"({"x": "de"})")).value());
    }

    void sections_groups_and_items()
    {
        // Section keys are used exactly as stored, blanks included, because " cost:AI " is looked
        // up untrimmed below. Their values are read by truthiness: 1 is true and the empty array
        // is false.
        StoreFixture fx(R"({"section_states": {" cost:AI ": 1, "income:settled": false, "x": []},
                           "group_orders": {"cost": [" AI", "AI", "", "其他"], "income": "x", "debt": [" "]},
                           "item_order": ["b", " b ", "a", 3]})");
        auto store = fx.store();
        const auto states = store.get_section_states();
        QCOMPARE(states.size(), 3);
        QCOMPARE(states.value(QStringLiteral(" cost:AI ")), true);
        QCOMPARE(states.value(QStringLiteral("income:settled")), false);
        QCOMPARE(states.value(QStringLiteral("x")), false);
        // A group without a usable list is left out instead of being returned empty. income is not
        // a list and debt has only a blank, so cost is the only key left.
        const auto groups = store.get_group_orders();
        QCOMPARE(groups.keys(), QStringList {QStringLiteral("cost")});
        QCOMPARE(groups.value(QStringLiteral("cost")), split(QStringLiteral("AI|其他")));
        // The number 3 is read as the text "3", and the second b is dropped once its blanks are
        // trimmed.
        QCOMPARE(store.get_item_order(), split(QStringLiteral("b|a|3")));
        store.set_group_orders(
            {{QStringLiteral("debt"), {QStringLiteral(" ")}}, {QStringLiteral("cost"), {QStringLiteral("a")}}});
        COMPARE_JSON(store.data()["group_orders"], parse_json(std::string_view(R"({"cost": ["a"]})")).value());
    }

    void tag_lists_are_cleaned_on_load_and_set()
    {
        StoreFixture fx(R"({"tag_categories": {"debt": [" x ", "x"], "foreign": ["y"], "cost": 5}})");
        auto store = fx.store();
        // Tag lists are cleaned when the file is loaded, so data() already shows the result before
        // any setter runs. The foreign list is gone, and the three known lists stand in a fixed
        // order whatever the file had.
        QCOMPARE(keys_of(store.data()["tag_categories"]), (std::vector<std::string> {"cost", "income", "debt"}));
        QCOMPARE(store.get_tag_categories().debt, QStringList {QStringLiteral("x")});
        // The stored value 5 is not a list, so cost falls back to its eight default tags, while
        // the valid debt list beside it is kept.
        QCOMPARE(store.get_tag_categories().cost.size(), 8);
        TagCategories lists = _default_tag_categories();
        lists.cost = {QStringLiteral(" 旅行 "), QStringLiteral("旅行")};
        store.set_tag_categories(lists);
        QCOMPARE(store.get_tag_categories().cost, QStringList {QStringLiteral("旅行")});
        store.save();
        // The direct readers of the tag lists see the save at once.
        QCOMPARE(saved_tag_categories_from(fx.path).cost, QStringList {QStringLiteral("旅行")});
    }

    // Elements are dropped when the date does not exist, the note is blank, the date lacks its
    // dashes or the element is not an object. Five of the nine remain.
    void schedule_events_read()
    {
        const QByteArrayList elements
            = {R"({"id": "c", "date": "2025-03-01", "note": "third", "created_at": "2025-01-02T00:00:00"})",
                R"({"id": "b", "date": "2025-03-01", "note": "second", "created_at": "2025-01-01T00:00:00"})",
                R"({"id": "a", "date": "2025-03-01", "note": "first", "created_at": "2025-01-01T00:00:00"})",
                R"({"id": "x", "date": "2025-02-30", "note": "no such day"})",
                R"({"id": "y", "date": "2025-02-01", "note": "  "})",
                R"({"id": "z", "date": "20250201", "note": "basic form"})",
                R"({"id": "d", "date": "2025-01-15", "note": " early ", "color": " #f472b6 "})",
                R"({"id": "d", "date": "2025-04-15", "note": "same id"})", R"("not an object")"};
        StoreFixture fx("{\"schedule_events\": [" + elements.join(", ") + "]}");
        auto store = fx.store();
        const auto events = store.get_schedule_events();
        QStringList notes;
        for (const auto& e : events)
            notes << e.note;
        // Events are sorted by date, then by creation time. The events a and b are equal in both,
        // and a comes first although the file lists it after b, so file order does not settle a
        // tie. Both events with id d are still returned.
        QCOMPARE(notes, split(QStringLiteral("early|first|second|third|same id")));
        QCOMPARE(events[0].color, QStringLiteral("#f472b6"));
        store.set_schedule_events(events);
        const Json& stored = store.data()["schedule_events"];
        QCOMPARE(stored.size(), std::size_t(4));  // the second "d" is not written
        // The first stored event is "early", whose source had neither created_at nor detail. The
        // setter writes the full set of fields in a fixed order all the same.
        QCOMPARE(
            keys_of(stored[0]), (std::vector<std::string> {"id", "date", "note", "created_at", "detail", "color"}));
    }

    void event_id_is_held_only_by_a_written_event()
    {
        StoreFixture fx;
        auto store = fx.store();
        ScheduleEvent invalid;
        invalid.id = QStringLiteral("same");
        invalid.date = QStringLiteral("2025-02-30");
        invalid.note = QStringLiteral("dropped");
        // The copy shares the id "same" with the invalid event in front of it. The invalid one is
        // dropped for its date and must not reserve the id, or the valid event would be taken for
        // a repeat and lost.
        ScheduleEvent valid = invalid;
        valid.date = QStringLiteral("2025-02-28");
        valid.note = QStringLiteral("kept");
        // Equal date and note do not make an event a repeat. Without an id it is stored beside the
        // valid one and receives an id of its own.
        ScheduleEvent no_id = valid;
        no_id.id.clear();
        store.set_schedule_events({invalid, valid, no_id});
        const Json& stored = store.data()["schedule_events"];
        QCOMPARE(stored.size(), std::size_t(2));
        COMPARE_JSON(stored[0]["note"], Json("kept"));
        QVERIFY(!stored[1]["id"].get<std::string>().empty());
    }

    // As with servers, an event without an id must get the same one on repeated reads and from a
    // second store, although nothing has been saved in between.
    void event_without_id_keeps_one_id()
    {
        StoreFixture fx(R"({"schedule_events": [{"date": "2025-03-01", "note": "n"}]})");
        auto store = fx.store();
        const QString id = store.get_schedule_events().first().id;
        QVERIFY(!id.isEmpty());
        QCOMPARE(store.get_schedule_events().first().id, id);
        QCOMPARE(fx.store().get_schedule_events().first().id, id);
    }

    // Zoom is limited to 1 to 28, with 5 for values that are not usable numbers. Numbers outside
    // the range move to the nearest limit, so 40 gives 28 and -7 gives 1, but text such as "wide"
    // gives 5.
    void timeline_zoom_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("zoom");
        QTest::newRow("too large") << QByteArray("40") << 28;
        QTest::newRow("zero") << QByteArray("0") << 1;
        QTest::newRow("negative") << QByteArray("-7") << 1;
        QTest::newRow("text") << QByteArray(R"(" 7 ")") << 7;
        QTest::newRow("real truncated") << QByteArray("5.9") << 5;
        QTest::newRow("huge real") << QByteArray("1e300") << 28;
        QTest::newRow("non-numeric text") << QByteArray(R"("wide")") << 5;
        // Text is accepted only as a whole number. A JSON real of 5.9 is truncated to 5, whereas
        // "7.5" in quotes is not truncated to 7 and gives the default.
        QTest::newRow("real in text") << QByteArray(R"("7.5")") << 5;
        QTest::newRow("null") << QByteArray("null") << 5;
        QTest::newRow("boolean") << QByteArray("true") << 5;
        // This is the largest unsigned 64-bit value. Read as a signed integer it would turn into
        // -1 and be limited to 1, so it has to be compared before such a conversion to give 28.
        QTest::newRow("huge integer") << QByteArray("18446744073709551615") << 28;
    }
    void timeline_zoom()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, zoom);
        StoreFixture fx("{\"timeline_zoom\": " + stored + "}");
        QCOMPARE(fx.store().get_timeline_zoom(), zoom);
    }

    // The setter applies the same limits before storing, so the document itself, not just the
    // getter's result, stays within 1 to 28.
    void timeline_zoom_setter_clamps()
    {
        StoreFixture fx;
        auto store = fx.store();
        store.set_timeline_zoom(20);
        COMPARE_JSON(store.data()["timeline_zoom"], Json(20));
        store.set_timeline_zoom(99);
        COMPARE_JSON(store.data()["timeline_zoom"], Json(28));
        store.set_timeline_zoom(-1);
        COMPARE_JSON(store.data()["timeline_zoom"], Json(1));
    }

    // A value that is not an object is treated as empty settings in both directions. Setting an
    // array still reports success, and an empty object is stored in its place.
    void ai_chat_that_is_no_object_reads_empty()
    {
        StoreFixture fx(R"({"ai_chat": ["a"]})");
        auto store = fx.store();
        COMPARE_JSON(store.get_ai_chat_settings(), Json::object());
        QVERIFY(store.set_ai_chat_settings(Json::array()));
        COMPARE_JSON(store.data()["ai_chat"], Json::object());
    }

    void ai_chat_keys_are_stored_protected()
    {
        // Declared first so that it is destroyed last: the protector has to be in place while the
        // stores below seal and open keys.
        test::ScopedProtector<test::FakeProtector> protector;
        StoreFixture fx;
        auto store = fx.store();
        // The input mixes the cases the key handling has to pass through: a key at the top level,
        // keys in a list, an empty key, a list element that is not an object, and a key with a
        // leading U+FEFF that text decoding could strip.
        const auto settings = parse_json(std::string_view(R"({"active_provider": "openrouter",
            "openrouter_api_key": "sk-or-secret", "custom_providers": [
              {"name": "OpenAI", "api_key": "sk-openai"}, {"name": "none", "api_key": ""}, "odd",
              {"name": "Mark", "api_key": "\uFEFFsk-mark"}],
            "sessions": []})"))
                                  .value();
        QVERIFY(store.set_ai_chat_settings(settings));
        store.save();
        const QByteArray file = test::read_file(fx.path);
        QVERIFY(!file.contains("sk-or-secret"));
        QVERIFY(!file.contains("sk-openai"));
        const Json stored = read_json(fx.path)["ai_chat"];
        QVERIFY(platform::looks_protected(QString::fromStdString(stored["openrouter_api_key"].get<std::string>())));
        // An empty key stays empty instead of being protected, so a reader of the file can still
        // tell that no key is set.
        COMPARE_JSON(stored["custom_providers"][1]["api_key"], Json(""));
        // Protecting the keys replaces values in place; the members keep the order they had in the
        // settings passed in.
        QCOMPARE(keys_of(stored), keys_of(settings));
        // Every reader gets the keys back in plain, byte for byte (a leading U+FEFF included).
        COMPARE_JSON(store.get_ai_chat_settings(), settings);
        COMPARE_JSON(fx.store().get_ai_chat_settings(), settings);
    }

    void ai_chat_not_stored_when_protection_fails()
    {
        StoreFixture fx;
        auto store = fx.store();
        // The key is empty, and empty keys are stored as they are. The stored form therefore
        // equals this value, which lets the later check compare the two directly.
        const auto before = parse_json(std::string_view(R"({"openrouter_api_key": ""})")).value();
        {
            // The inner block removes the working protector before the failing one is installed.
            test::ScopedProtector<test::FakeProtector> protector;
            QVERIFY(store.set_ai_chat_settings(before));
        }
        test::ScopedProtector<test::FailingProtector> failing;
        QString error;
        // When the key cannot be protected, the setter returns false, fills in the error text and
        // keeps the previous settings. It does not fall back to storing the plain key.
        QVERIFY(!store.set_ai_chat_settings(
            parse_json(std::string_view(R"({"openrouter_api_key": "sk-x"})")).value(), &error));
        QVERIFY(!error.isEmpty());
        COMPARE_JSON(store.data()["ai_chat"], before);
        // A later save, perhaps for some other member, must not bring the refused key into the
        // file either.
        store.save();
        QVERIFY(!test::read_file(fx.path).contains("sk-x"));
    }

    void ai_chat_plain_and_foreign_keys()
    {
        test::ScopedProtector<test::FakeProtector> protector;
        // Carries the prefix of a protected value but was not produced by the protector in use,
        // like a file copied from another machine or account.
        const QString foreign = platform::protected_prefix() + QStringLiteral("sealed-elsewhere");
        StoreFixture fx(
            QByteArray(
                R"({"ai_chat": {"openrouter_api_key": "sk-plain", "custom_providers": [{"name": "A", "api_key": ")")
            + foreign.toUtf8() + "\"}]}}");
        auto store = fx.store();
        const Json settings = store.get_ai_chat_settings();
        COMPARE_JSON(settings["openrouter_api_key"], Json("sk-plain"));  // a plain key reads as the key
        COMPARE_JSON(settings["custom_providers"][0]["api_key"], Json(""));  // one made elsewhere reads empty
        // No setter has been called. Saving alone must replace the plain key from the file with
        // its protected form, and a new store must still read the same key from it.
        store.save();
        QVERIFY(!test::read_file(fx.path).contains("sk-plain"));  // and is protected at the next write
        COMPARE_JSON(fx.store().get_ai_chat_settings()["openrouter_api_key"], Json("sk-plain"));
    }
};

// These tests use no GUI classes, so a core application without a display is enough.
QTEST_GUILESS_MAIN(DashboardDataManagerTest)
#include "test_dashboard_data_manager.moc"
