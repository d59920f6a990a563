/*
 * Checks the tool records and the small text tests beside them: telling a server address from
 * other text, spotting server and add wording, comparing records and writing them as JSON. Qt Test
 * calls a slot ending in _data first to fill a table, then runs the slot of the same name once per
 * row, where QFETCH reads the columns by name. The remaining slots build their records in place,
 * so no slot depends on another's result.
 */
#include "ai/ai_tools.h"

#include <QTest>

using namespace zorv;

class TestAiTools : public QObject
{
    Q_OBJECT

private slots:
    // "valid" asks whether the trimmed text as a whole is one address, "mentioned" whether an
    // address stands somewhere in it. Hence "example.com:8080" is false for the first and true for
    // the second.
    void server_target_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("mentioned");
        QTest::newRow("dotted quad") << "192.168.1.10" << true << true;
        // A quad is judged by its shape and not by the range of its numbers, so groups above 255
        // pass.
        QTest::newRow("quad of 999 groups") << "999.999.999.999" << true << true;
        QTest::newRow("three groups") << "10.0.1" << false << false;
        QTest::newRow("trimmed around") << "  10.0.0.1  " << true << true;
        QTest::newRow("two labels") << "example.com" << true << true;
        QTest::newRow("sub domain with hyphen") << "api-1.my-host.io" << true << true;
        QTest::newRow("no dot") << "localhost" << false << false;
        QTest::newRow("one letter last label") << "example.c" << false << false;
        QTest::newRow("digit in last label") << "example.c0m" << false << false;
        // The blank splits the text, so it is no single target, yet "mple.com" after the blank
        // still counts as a mention.
        QTest::newRow("blank inside") << "exa mple.com" << false << true;
        QTest::newRow("with port") << "example.com:8080" << false << true;
        QTest::newRow("with path") << "example.com/x" << false << true;
        QTest::newRow("in a sentence") << "ping 1.2.3.4 please" << false << true;
        QTest::newRow("empty") << "" << false << false;
    }
    void server_target()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, mentioned);
        QCOMPARE(is_valid_server_target(text), valid);
        QCOMPARE(mentions_server_target(text), mentioned);
    }

    void context_patterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("add");
        QTest::newRow("zh") << "加个服务器" << true << true;
        QTest::newRow("en upper case") << "ADD a SERVER" << true << true;
        QTest::newRow("jp") << "サーバーを追加" << true << true;
        QTest::newRow("plain") << "what is the rate" << false << false;
    }
    void context_patterns()
    {
        QFETCH(QString, text);
        QFETCH(bool, server);
        QFETCH(bool, add);
        QCOMPARE(has_server_context(text), server);
        QCOMPARE(has_add_context(text), add);
    }

    void records_are_values()
    {
        const AddSubscriptionTool a {.name = "Netflix", .category = "cost", .billing_type = "monthly", .amount = 15.5};
        const AddSubscriptionTool b {.name = "Netflix", .category = "cost", .billing_type = "monthly", .amount = 15.5};
        QCOMPARE(a, b);
        // The copy must be independent of a: setting its currency makes the two differ, and
        // clearing it makes them equal again because the currency is empty by default.
        AddSubscriptionTool c = a;
        c.currency = "USD";
        QVERIFY(!(a == c));
        c.currency.clear();
        QCOMPARE(a, c);

        // An unset amount and an amount of 0.0 are different requests; comparing them as equal
        // would lose a change to zero.
        UpdateSubscriptionTool unset;
        QVERIFY(!unset.amount.has_value());
        UpdateSubscriptionTool zero;
        zero.amount = 0.0;
        QVERIFY(!(unset == zero));

        UpdateAppSettingsTool off;
        off.launch_on_startup = false;
        QVERIFY(off.launch_on_startup.has_value());
        QVERIFY(!(off == UpdateAppSettingsTool {}));

        // Variants holding different record types are unequal whatever their fields contain.
        QCOMPARE(ToolCall(a), ToolCall(b));
        QVERIFY(!(ToolCall(a) == ToolCall(UpdateSubscriptionTool {})));
    }

    void kinds_cover_every_record()
    {
        // MatchOnlyTool carries its kind as a field, so one variant alternative can stand for
        // several kinds; that is how 25 kinds fit into 20 alternatives. Adding a kind, setting or
        // record means changing these numbers.
        QCOMPARE(TOOL_KINDS.size(), 25);
        QCOMPARE(APP_SETTING_FIELD_NAMES.size(), 29);
        QCOMPARE(tool_kind(AddServerTool {}), QString("add_server"));
        QCOMPARE(tool_kind(MatchOnlyTool {.kind = "settle_income"}), QString("settle_income"));
        QCOMPARE(std::variant_size_v<ToolCall>, std::size_t(20));
    }

    void record_json_has_kind_first()
    {
        // The exact text fixes the key order, the float form 5.0 and the defaults that are written
        // out, such as an empty provider and monitor_enabled as true.
        const Json json = tool_record_json(AddServerTool {.name = "box", .target = "1.2.3.4", .billing_amount = 5.0});
        QCOMPARE(QString::fromStdString(dump_json(json, JsonStyle::Line)),
            QString(R"({"kind": "add_server", "name": "box", "provider": "", "target": "1.2.3.4", )"
                    R"("billing_amount": 5.0, "billing_cycle": "", "currency": "", "note": "", )"
                    R"("monitor_enabled": true})"));
        // A zero amount stays a float, and an unset field is written as null instead of being
        // dropped.
        const Json update = tool_record_json(UpdateSubscriptionTool {.match_name = "x", .amount = 0.0});
        QVERIFY(update["amount"].is_number_float());
        QVERIFY(update["day_of_month"].is_null());
    }

    void map_set_keeps_first_place()
    {
        // Setting "clock" again overwrites its value in place: size stays 2, and index 0 now holds
        // false.
        ToolBoolMap map;
        tool_map_set(map, "clock", true);
        tool_map_set(map, "rate", false);
        tool_map_set(map, "clock", false);
        QCOMPARE(map.size(), std::size_t(2));
        QCOMPARE(map[0].first, QString("clock"));
        QCOMPARE(map[0].second, false);
    }
};

QTEST_GUILESS_MAIN(TestAiTools)
#include "test_ai_tools.moc"
