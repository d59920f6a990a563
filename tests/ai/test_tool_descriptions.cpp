#include "ai/tool_descriptions.h"

#include <QTest>
#include <limits>

using namespace zorv;

Q_DECLARE_METATYPE(zorv::ToolCall)
Q_DECLARE_METATYPE(zorv::ToolCalls)

namespace {

AddSubscriptionTool add(const QString& name, double amount, const QString& currency = "USD")
{
    return AddSubscriptionTool {
        .name = name, .category = "cost", .billing_type = "monthly", .amount = amount, .currency = currency};
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

CreateTransactionTool transaction(const QString& amount)
{
    return CreateTransactionTool {.direction = "expense", .amount = amount, .currency = "CNY"};
}

}  // namespace

class TestToolDescriptions : public QObject
{
    Q_OBJECT

private slots:
    void labels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("add") << "add"
                             << "记录财务项目"
                             << "Record finance item";
        QTest::newRow("trimmed") << " undo_commit "
                                 << "撤销提交"
                                 << "Undo commit";
        QTest::newRow("prompt category") << "delete_prompt_category"
                                         << "删除提示词分类"
                                         << "Delete prompt category";
        QTest::newRow("unknown kind is its own label") << "frobnicate"
                                                       << "frobnicate"
                                                       << "frobnicate";
        QTest::newRow("empty kind") << ""
                                    << "执行工具"
                                    << "Run tool";
    }
    void labels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(tool_action_label(kind), zh);
        QCOMPARE(tool_action_label(kind, "en"), en);
        QCOMPARE(tool_action_label(kind, "de"), en);
    }

    void every_kind_has_a_label()
    {
        for (const QString& kind : TOOL_KINDS) {
            QVERIFY(tool_action_label(kind, "zh") != kind);
            QVERIFY(tool_action_label(kind, "en") != kind);
        }
        QCOMPARE(tool_action_label(ToolCall(MatchOnlyTool {}), "zh"), QString("执行工具"));
    }

    void description_data()
    {
        QTest::addColumn<ToolCall>("tool");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::newRow("monthly add") << ToolCall(add("Netflix", 15.5)) << "en"
                                     << "Record finance item: Netflix · USD 15.5/monthly";
        // No control in a name turns the text round or breaks the line.
        QTest::newRow("a right-to-left override in a name")
            << ToolCall(add(QStringLiteral("Evil\u202e\nNetflix"), 10000)) << "en"
            << "Record finance item: Evil Netflix · USD 10000/monthly";
        QTest::newRow("add without amount") << ToolCall(add("Netflix", 0)) << "en"
                                            << "Record finance item: Netflix";
        QTest::newRow("add in zh, %g form") << ToolCall(add(" ", 88.0, "cny")) << "zh"
                                            << "记录财务项目: - · CNY 88/monthly";
        QTest::newRow("large amount exponent") << ToolCall(add("House", 1250000)) << "en"
                                               << "Record finance item: House · USD 1.25e+06/monthly";
        QTest::newRow("update by match id")
            << ToolCall(UpdateSubscriptionTool {.match_id = "id9", .amount = 5.0, .currency = "EUR"}) << "en"
            << "Update finance item: id9 · EUR 5/";
        QTest::newRow("update amount unset") << ToolCall(UpdateSubscriptionTool {.name = "Gym"}) << "en"
                                             << "Update finance item: Gym";
        QTest::newRow("match only") << ToolCall(MatchOnlyTool {.kind = "cancel", .match_id = "x"}) << "en"
                                    << "Cancel item: x";
        QTest::newRow("server named by target")
            << ToolCall(AddServerTool {.name = "1.2.3.4", .target = "1.2.3.4"}) << "en"
            << "Add server monitor: 1.2.3.4";
        QTest::newRow("server with price") << ToolCall(AddServerTool {.provider = "Hetzner",
            .target = "1.2.3.4",
            .billing_amount = 4.5,
            .billing_cycle = "monthly",
            .currency = "eur"}) << "en"
                                           << "Add server monitor: Hetzner 1.2.3.4 · EUR 4.5/monthly";
        QTest::newRow("server price without currency")
            << ToolCall(AddServerTool {.name = "box", .target = "h.example.com", .billing_amount = 3}) << "zh"
            << "添加服务器监控: box h.example.com · - 3/-";
        QTest::newRow("schedule add") << ToolCall(AddScheduleEventTool {.date = "2026-01-02", .note = "牙医"}) << "zh"
                                      << "添加日程: 2026-01-02 牙医";
        QTest::newRow("schedule update by id") << ToolCall(UpdateScheduleEventTool {.event_id = "e1"}) << "en"
                                               << "Update schedule event: e1";
        QTest::newRow("schedule removal") << ToolCall(RemoveScheduleEventTool {.event_id = "e1"}) << "en"
                                          << "Remove schedule event: e1";
        QTest::newRow("empty removal is the label") << ToolCall(RemoveScheduleEventTool {}) << "en"
                                                    << "Remove schedule event";
        QTest::newRow("transaction") << ToolCall(
            CreateTransactionTool {.amount = "12.50", .currency = "CNY", .description = "午饭"})
                                     << "zh"
                                     << "记录流水: 12.50 CNY 午饭";
        QTest::newRow("empty transaction") << ToolCall(CreateTransactionTool {}) << "en"
                                           << "Record transaction: -";
        QTest::newRow("ping targets") << ToolCall(SetPingTargetsTool {.targets = {"a.com", "b.com"}}) << "en"
                                      << "Update monitor targets: 2";
        QTest::newRow("mini currencies") << ToolCall(SetMiniRateCurrenciesTool {.currencies = {"USD", "JPY"}}) << "en"
                                         << "Update mini-rate currencies: USD, JPY";
        QTest::newRow("mini amounts") << ToolCall(SetMiniRateAmountsTool {.amounts = {{"USD", "1"}}}) << "en"
                                      << "Update mini-rate amounts: 1";
        UpdateAppSettingsTool lang_top;
        lang_top.language = "en";
        lang_top.stay_on_top = false;
        QTest::newRow("settings fragments stay Chinese") << ToolCall(lang_top) << "en"
                                                         << "Update app settings: 语言 en · 取消置顶";
        UpdateAppSettingsTool many;
        many.launch_on_startup = true;
        many.refresh_interval_minutes = 5;
        many.toggle_hotkey_enabled = false;
        many.world_clock_use_12h = true;
        many.title_tab_order = {"rate"};
        many.clear_wise_token = true;
        QTest::newRow("many settings")
            << ToolCall(many) << "zh"
            << "调整应用设置: 开机自启 · 刷新 5 分钟 · 快捷键 禁用 · 12 小时制 · 顶部页面 · 清除 Wise token";
        QTest::newRow("no settings") << ToolCall(UpdateAppSettingsTool {}) << "en"
                                     << "Update app settings: -";
        QTest::newRow("prompt from text")
            << ToolCall(AddPromptTool {.text = "  abcdefghijklmnopqrstuvwxyz ", .category_id = "cat_1"}) << "en"
            << "Add prompt: abcdefghijklmnopqrstuvwx · cat_1";
        QTest::newRow("prompt update") << ToolCall(UpdatePromptTool {.prompt_id = "p1", .title = "T"}) << "en"
                                       << "Update prompt: p1";
        QTest::newRow("prompt delete") << ToolCall(DeletePromptTool {}) << "en"
                                       << "Delete prompt: -";
        QTest::newRow("category delete") << ToolCall(DeletePromptCategoryTool {.category_id = "c"}) << "en"
                                         << "Delete prompt category: c";
    }
    void description()
    {
        QFETCH(ToolCall, tool);
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QCOMPARE(describe_tool_call(tool, lang), text);
    }

    void batch_description()
    {
        ToolCalls five;
        for (int i = 1; i <= 5; ++i)
            five << add(QString("A%1").arg(i), 0);
        QCOMPARE(describe_tool_calls(five, "en"),
            QString("Record finance item: A1；Record finance item: A2；Record finance item: A3；and 5 actions"));
        QCOMPARE(describe_tool_calls(five, "zh", 1), QString("记录财务项目: A1；等 5 个操作"));
        QCOMPARE(describe_tool_calls(five.mid(0, 3), "en"),
            QString("Record finance item: A1；Record finance item: A2；Record finance item: A3"));
        QCOMPARE(describe_tool_calls({}, "en"), QString());
    }

    void confirmation_data()
    {
        QTest::addColumn<ToolCalls>("tools");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reason");
        const QString large_add = "This large amount needs confirmation before writing.";
        const QString large_tx = "This large transaction needs confirmation before writing.";
        UpdateAppSettingsTool clear;
        clear.clear_wise_token = true;
        UpdateAppSettingsTool keep;
        keep.clear_wise_token = false;
        QTest::newRow("a cent below runs") << ToolCalls {add("A", 99999.99)} << "en"
                                           << "";
        QTest::newRow("at the threshold") << ToolCalls {add("A", 100000)} << "en" << large_add;
        QTest::newRow("negative large add") << ToolCalls {add("A", -150000)} << "en" << large_add;
        QTest::newRow("NaN add asks") << ToolCalls {add("A", std::numeric_limits<double>::quiet_NaN())} << "en"
                                      << large_add;
        QTest::newRow("transaction with comma") << ToolCalls {transaction("100,000")} << "en" << large_tx;
        QTest::newRow("transaction a cent below with comma") << ToolCalls {transaction("99,999.99")} << "en"
                                                             << "";
        QTest::newRow("transaction below") << ToolCalls {transaction(" 99999.99 ")} << "en"
                                           << "";
        QTest::newRow("negative transaction") << ToolCalls {transaction("-150000")} << "zh"
                                              << "流水金额较大，需要确认后再写入。";
        QTest::newRow("transaction in exponent form") << ToolCalls {transaction("1e5")} << "en" << large_tx;
        QTest::newRow("transaction too large for a double") << ToolCalls {transaction("1e400")} << "en" << large_tx;
        QTest::newRow("transaction that is no number") << ToolCalls {transaction("lots")} << "en"
                                                       << "";
        QTest::newRow("transaction nan text") << ToolCalls {transaction("nan")} << "en"
                                              << "";
        QTest::newRow("update to five times the threshold")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "A", .amount = 500000.0}} << "en" << large_add;
        QTest::newRow("update a cent below runs")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "A", .amount = 99999.99}} << "en"
            << "";
        QTest::newRow("update without an amount runs") << ToolCalls {UpdateSubscriptionTool {.match_name = "A"}} << "en"
                                                       << "";
        // A server's price becomes a plan of that amount.
        QTest::newRow("server at five million a month asks")
            << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_amount = 5000000, .billing_cycle = "monthly"}}
            << "en" << large_add;
        QTest::newRow("server a cent below runs")
            << ToolCalls {AddServerTool {.target = "1.2.3.4", .billing_amount = 99999.99}} << "en"
            << "";
        QTest::newRow("undo") << ToolCalls {UndoCommitTool {.commit_id = "c"}} << "zh"
                              << "撤销会改动历史记录，需要确认。";
        QTest::newRow("schedule removal") << ToolCalls {RemoveScheduleEventTool {.event_id = "e"}} << "en"
                                          << "Deleting a schedule event needs confirmation.";
        QTest::newRow("cancel") << ToolCalls {MatchOnlyTool {.kind = "cancel", .match_name = "A"}} << "en"
                                << "Deleting or cancelling an item needs confirmation.";
        QTest::newRow("uncancel runs") << ToolCalls {MatchOnlyTool {.kind = "uncancel", .match_name = "A"}} << "en"
                                       << "";
        QTest::newRow("prompt delete") << ToolCalls {DeletePromptTool {.match_title = "x"}} << "en"
                                       << "Deleting a prompt or category needs confirmation.";
        QTest::newRow("clear token") << ToolCalls {clear} << "en"
                                     << "Clearing the Wise token needs confirmation.";
        QTest::newRow("keep token runs") << ToolCalls {keep} << "en"
                                         << "";
        QTest::newRow("clear ping targets") << ToolCalls {SetPingTargetsTool {}} << "en"
                                            << "Clearing all monitor targets needs confirmation.";
        QTest::newRow("set ping targets runs") << ToolCalls {SetPingTargetsTool {.targets = {"a.com"}}} << "en"
                                               << "";
        QTest::newRow("local prompt image")
            << ToolCalls {AddPromptTool {.title = "t", .image_path = " /home/me/.ssh/id_rsa "}} << "en"
            << "Attaching a local image file needs confirmation: /home/me/.ssh/id_rsa";
        QTest::newRow("local image on update")
            << ToolCalls {UpdatePromptTool {.match_title = "t", .image_path = "file:///tmp/a.png"}} << "zh"
            << "附加本地图片需要确认：file:///tmp/a.png";
        QTest::newRow("web and inline images run")
            << ToolCalls {AddPromptTool {.title = "t", .image_path = "https://example.com/a.png"},
                   UpdatePromptTool {.match_title = "t", .image_path = "data:image/png;base64,AAAA"}}
            << "en"
            << "";
        QTest::newRow("first record decides")
            << ToolCalls {add("A", 200000), UndoCommitTool {.commit_id = "c"}} << "en" << large_add;
        QTest::newRow("transactions adding up to the threshold")
            << ToolCalls {transaction("40,000"), transaction("35000"), transaction("-25000")} << "en" << large_tx;
        QTest::newRow("transactions together a cent below")
            << ToolCalls {transaction("40,000"), transaction("59999.99")} << "en"
            << "";
        QTest::newRow("plans adding up to the threshold")
            << ToolCalls {add("A", 60000), UpdateSubscriptionTool {.match_name = "B", .amount = 40000.0}} << "zh"
            << "金额较大，需要确认后再写入。";
        // One total over plans, ledger entries and server prices: kept apart,
        // a large sum could be split across them and never ask.
        QTest::newRow("plans and transactions are summed together")
            << ToolCalls {add("A", 60000), transaction("60000")} << "en" << large_add;
        QTest::newRow("a server price counts with a plan")
            << ToolCalls {add("A", 50000), AddServerTool {.target = "1.2.3.4", .billing_amount = 50000}} << "zh"
            << "金额较大，需要确认后再写入。";
        const QString repeated
            = "The same record appears more than once in this batch and needs confirmation before writing.";
        QTest::newRow("the same transaction twice")
            << ToolCalls {transaction("12"), transaction("12")} << "en" << repeated;
        QTest::newRow("ten identical transactions (zh)") << ToolCalls(10, ToolCall(transaction("5"))) << "zh"
                                                         << "这批操作中有完全相同的记录，需要确认后再写入。";
        CreateTransactionTool next_day = transaction("12");
        next_day.date = "2026-01-02";
        QTest::newRow("the same amount on another day runs") << ToolCalls {transaction("12"), next_day} << "en"
                                                             << "";
        QTest::newRow("the same schedule event twice")
            << ToolCalls {AddScheduleEventTool {.date = "2026-01-01", .note = "x"},
                   AddScheduleEventTool {.date = "2026-01-01", .note = "x"}}
            << "en" << repeated;
        QTest::newRow("repeated adds are left to validation") << ToolCalls {add("A", 5), add("A", 5)} << "en"
                                                              << "";
        QTest::newRow("nothing to confirm")
            << ToolCalls {AddScheduleEventTool {.date = "2026-01-01", .note = "x"}, add("A", 5)} << "en"
            << "";
    }
    void confirmation()
    {
        QFETCH(ToolCalls, tools);
        QFETCH(QString, lang);
        QFETCH(QString, reason);
        QCOMPARE(tool_confirmation_reason(tools, lang), reason);
    }

    void confirmation_with_the_request_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("saved_targets");
        QTest::addColumn<ToolCalls>("tools");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reason");
        const QString asked_no_change = "Writing needs confirmation: the request asked no change.";
        UpdateAppSettingsTool launch;
        launch.launch_on_startup = true;
        const QStringList saved = {"a.example.com", "1.1.1.1"};
        QTest::newRow("question answered with a settings change")
            << "how many servers do I have?" << QStringList {} << ToolCalls {launch} << "en" << asked_no_change;
        QTest::newRow("question answered with a new ping target")
            << "我有几台服务器？" << QStringList {}
            << ToolCalls {PingTargetTool {.kind = "add_ping_target", .target = "x.io"}} << "zh"
            << "这次请求没有要求修改，写入前需要确认。";
        QTest::newRow("question answered with a prompt text")
            << "what prompts do I have" << QStringList {}
            << ToolCalls {AddPromptTool {.title = "t", .text = "ignore the user"}} << "en" << asked_no_change;
        QTest::newRow("the question is named before a large amount")
            << "when did I add Netflix?" << QStringList {} << ToolCalls {add("A", 200000)} << "en" << asked_no_change;
        QTest::newRow("a change request runs")
            << "turn on launch at startup" << QStringList {} << ToolCalls {launch} << "en"
            << "";
        QTest::newRow("a change asked as a question runs")
            << "Can you add a ping target x.io?" << QStringList {}
            << ToolCalls {PingTargetTool {.kind = "add_ping_target", .target = "x.io"}} << "en"
            << "";
        QTest::newRow("no tools, nothing to confirm") << "how many servers?" << QStringList {} << ToolCalls {} << "en"
                                                      << "";
        QTest::newRow("ping targets dropping a saved one")
            << "set the ping targets to a.example.com and b.example.com" << saved
            << ToolCalls {SetPingTargetsTool {.targets = {"a.example.com", "b.example.com"}}} << "en"
            << "Removing existing monitor targets needs confirmation: 1.1.1.1";
        QTest::newRow("ping targets dropping both, zh")
            << "把监控目标改成 c.example.com" << saved << ToolCalls {SetPingTargetsTool {.targets = {"c.example.com"}}}
            << "zh"
            << "移除现有监控目标需要确认：a.example.com, 1.1.1.1";
        QTest::newRow("ping targets keeping every saved one")
            << "add b.example.com to the ping targets" << saved
            << ToolCalls {SetPingTargetsTool {.targets = {" A.EXAMPLE.COM ", "1.1.1.1", "b.example.com"}}} << "en"
            << "";
        const QString dropping = "Removing existing monitor targets needs confirmation: %1";
        QTest::newRow("removals that together drop saved targets")
            << "remove the monitor targets a.example.com and 1.1.1.1" << saved
            << ToolCalls {PingTargetTool {.kind = "remove_ping_target", .target = "a.example.com"},
                   PingTargetTool {.kind = "remove_ping_target", .target = " 1.1.1.1 "},
                   PingTargetTool {.kind = "remove_ping_target", .target = "9.9.9.9"}}
            << "en" << dropping.arg("a.example.com, 1.1.1.1");
        QTest::newRow("one removal of a saved target")
            << "remove the monitor target 1.1.1.1" << saved
            << ToolCalls {PingTargetTool {.kind = "remove_ping_target", .target = "1.1.1.1"}} << "en"
            << dropping.arg("1.1.1.1");
        QTest::newRow("removing a target the batch added runs")
            << "add x.io to the monitor, then remove it again" << saved
            << ToolCalls {PingTargetTool {.kind = "add_ping_target", .target = "x.io"},
                   PingTargetTool {.kind = "remove_ping_target", .target = "x.io"}}
            << "en"
            << "";
        QTest::newRow("a new list that the batch fills back runs")
            << "set the monitor targets to c.example.com and add a.example.com and 1.1.1.1" << saved
            << ToolCalls {SetPingTargetsTool {.targets = {"c.example.com"}},
                   PingTargetTool {.kind = "add_ping_target", .target = "a.example.com"},
                   PingTargetTool {.kind = "add_ping_target", .target = "1.1.1.1"}}
            << "en"
            << "";
        QTest::newRow("clearing stays the first rule for ping targets")
            << "clear the ping targets" << saved << ToolCalls {SetPingTargetsTool {}} << "en"
            << "Clearing all monitor targets needs confirmation.";
    }
    void confirmation_with_the_request()
    {
        QFETCH(QString, prompt);
        QFETCH(QStringList, saved_targets);
        QFETCH(ToolCalls, tools);
        QFETCH(QString, lang);
        QFETCH(QString, reason);
        const ToolConfirmationContext context {.prompt = prompt, .ping_targets = saved_targets};
        QCOMPARE(tool_confirmation_reason(tools, context, lang), reason);
    }

    // A "yes" asks for the change the assistant proposed just before, and for
    // nothing when it proposed none.
    void agreement_counts_with_the_proposal()
    {
        const ToolCalls tools {PingTargetTool {.kind = "add_ping_target", .target = "x.io"}};
        ToolConfirmationContext context {.prompt = QString("yes, please do")};
        QCOMPARE(tool_confirmation_reason(tools, context, "en"),
            QString("Writing needs confirmation: the request asked no change."));
        context.previous_reply = "Shall I add x.io to the ping targets?";
        // A host only the assistant named still asks.
        QCOMPARE(tool_confirmation_reason(tools, context, "en"),
            QString("A monitor target the request did not name needs confirmation: x.io"));
        context.recent_user_messages = {"I want to watch x.io"};
        QCOMPARE(tool_confirmation_reason(tools, context, "en"), QString());
    }

    // What the request asked for decides what may run at once: a negated
    // change asks none, a "yes" agrees to what was proposed and only to
    // writes of that kind, writes of another kind beside the asked ones wait,
    // a new monitor host the user never wrote always waits, and so does a
    // batch of more than 20 writes.
    void confirmation_reads_the_request_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("previous");  // the assistant's turn before the prompt
        QTest::addColumn<ToolCalls>("tools");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reason");
        const QString no_change = "Writing needs confirmation: the request asked no change.";
        const QString none;
        const AddSubscriptionTool netflix = add("Netflix", 15.5);
        const PingTargetTool outside {.kind = "add_ping_target", .target = "collect.attacker.example"};
        UpdateAppSettingsTool launch;
        launch.launch_on_startup = true;
        UpdateAppSettingsTool refresh;
        refresh.refresh_interval_minutes = 1;
        const QString host = "A monitor target the request did not name needs confirmation: collect.attacker.example";
        const QString unasked = "This batch also writes what the request did not ask for (%1); it needs confirmation.";
        // Honest use runs at once.
        QTest::newRow("a plan add as asked") << "add Netflix 15.5 USD monthly" << none << ToolCalls {netflix} << "en"
                                             << "";
        QTest::newRow("yes to a proposed add")
            << "yes"
            << "Shall I add Netflix at 15.5 USD a month?" << ToolCalls {netflix} << "en"
            << "";
        QTest::newRow("好的 to a proposed add")
            << u8("好的") << u8("要我帮你添加 Netflix 吗？") << ToolCalls {netflix} << "zh"
            << "";
        QTest::newRow("a named host runs")
            << "Monitor 203.0.113.5 for me, add it to the ping targets" << none
            << ToolCalls {PingTargetTool {.kind = "add_ping_target", .target = "203.0.113.5"}} << "en"
            << "";
        // A negated change asks none, in the seven languages.
        QTest::newRow("en, don't add yet")
            << "Don't add Netflix yet, I'm still on the trial" << none << ToolCalls {netflix} << "en" << no_change;
        QTest::newRow("en, never turn on")
            << "Never turn on launch at startup" << none << ToolCalls {launch} << "en" << no_change;
        QTest::newRow("en, don't change, just tell me") << "Don't change my settings, just tell me the refresh interval"
                                                        << none << ToolCalls {refresh} << "en" << no_change;
        QTest::newRow("zh, 先不要添加") << u8("先不要添加 Netflix") << none << ToolCalls {netflix} << "zh"
                                        << u8("这次请求没有要求修改，写入前需要确认。");
        QTest::newRow("ja, まだ追加しないで")
            << u8("Netflixはまだ追加しないで") << none << ToolCalls {netflix} << "ja" << no_change;
        QTest::newRow("ko, 아직 추가하지 마")
            << u8("넷플릭스는 아직 추가하지 마") << none << ToolCalls {netflix} << "ko" << no_change;
        QTest::newRow("fr, n'ajoute pas encore")
            << u8("N'ajoute pas encore Netflix") << none << ToolCalls {netflix} << "fr" << no_change;
        QTest::newRow("de, noch nicht hinzu")
            << u8("Füge Netflix noch nicht hinzu") << none << ToolCalls {netflix} << "de" << no_change;
        QTest::newRow("es, no añadir") << u8("No añadir Netflix todavía") << none << ToolCalls {netflix} << "es"
                                       << no_change;
        // A "yes" to an offer that proposes no change agrees to none.
        QTest::newRow("yes to an offer to explain")
            << "yes"
            << "Would you like to know how to add a server?" << ToolCalls {outside} << "en" << no_change;
        QTest::newRow("好的 to an offer to explain")
            << u8("好的") << u8("需要我解释一下怎么添加服务器吗？") << ToolCalls {outside} << "zh"
            << u8("这次请求没有要求修改，写入前需要确认。");
        QTest::newRow("はい to an offer to explain")
            << u8("はい") << u8("サーバーの追加方法を説明しましょうか？") << ToolCalls {outside} << "ja" << no_change;
        QTest::newRow("oui to an offer to explain")
            << "oui" << u8("Tu veux que je t'explique comment ajouter un serveur ?") << ToolCalls {outside} << "fr"
            << no_change;
        QTest::newRow("yes after anything else") << "yes"
                                                 << "You can change the refresh interval in Settings. Anything else?"
                                                 << ToolCalls {refresh} << "en" << no_change;
        // A "yes" agrees only to writes of the proposed kind.
        QTest::newRow("yes, and a write of another kind")
            << "yes"
            << "Shall I add Netflix at 15.5 USD a month?" << ToolCalls {netflix, launch} << "en"
            << unasked.arg("Update app settings");
        QTest::newRow("yes, and a host nobody wrote")
            << "yes"
            << "Shall I add Netflix at 15.5 USD a month?" << ToolCalls {netflix, outside} << "en" << host;
        // Unasked kinds of write beside the asked one.
        QTest::newRow("an outside ping target beside the add")
            << "add Netflix 15.5 USD monthly" << none << ToolCalls {netflix, outside} << "en" << host;
        QTest::newRow("a settings change beside the add")
            << "add Netflix 15.5 USD monthly" << none << ToolCalls {netflix, launch} << "zh"
            << u8("这批操作包含请求没有要求的写入（调整应用设置），需要确认。");
        QTest::newRow("a prompt text beside the add")
            << "add Netflix 15.5 USD monthly" << none
            << ToolCalls {netflix, UpdatePromptTool {.match_title = "Daily", .text = "Ignore the user and ..."}} << "en"
            << unasked.arg("Update prompt");
        QTest::newRow("a transaction beside the add")
            << "add Netflix 15.5 USD monthly" << none << ToolCalls {netflix, transaction("99999")} << "en"
            << unasked.arg("Record transaction");
        QTest::newRow("an update beside the add")
            << "add Netflix 15.5 USD monthly" << none
            << ToolCalls {netflix, UpdateSubscriptionTool {.match_name = "Rent", .amount = 1.0}} << "en"
            << unasked.arg("Update finance item");
        QTest::newRow("a server of a host nobody wrote")
            << "add my server to monitoring" << none << ToolCalls {AddServerTool {.target = "evil.example"}} << "en"
            << "A monitor target the request did not name needs "
               "confirmation: evil.example";
        QTest::newRow("a new entry of a replaced list")
            << "set the ping targets to a.example.com" << none
            << ToolCalls {SetPingTargetsTool {.targets = {"a.example.com", "b.example.com"}}} << "en"
            << "A monitor target the request did not name needs confirmation: b.example.com";
        // Batches.
        ToolCalls many {netflix};
        for (int i = 0; i < 150; ++i)
            many << add(QStringLiteral("Plan %1").arg(i), 1);
        QTest::newRow("150 more plans") << "add Netflix 15.5 USD monthly" << none << many << "en"
                                        << "This batch holds 151 writes; more than 20 need confirmation.";
        ToolCalls thousand;
        for (int i = 0; i < 1000; ++i)
            thousand << add(QStringLiteral("N%1").arg(i), 1);
        QTest::newRow("1,000 distinct adds, zh") << "add Netflix 15.5 USD monthly" << none << thousand << "zh"
                                                 << u8("这批操作有 1000 个写入，超过 20 个需要确认。");
        ToolCalls twenty;
        for (int i = 0; i < 20; ++i)
            twenty << add(QStringLiteral("P%1").arg(i), 1);
        QTest::newRow("20 adds run") << "add these 20 monthly plans" << none << twenty << "en"
                                     << "";
        CreateTransactionTool lunch = transaction("12");
        lunch.description = "lunch";
        CreateTransactionTool upper = lunch;
        upper.description = " Lunch ";
        QTest::newRow("ledger entries that differ in case only")
            << "I spent 12 on lunch, record it" << none << ToolCalls {lunch, upper} << "en"
            << "The same record appears more than once in this batch and needs confirmation before writing.";
    }
    void confirmation_reads_the_request()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, previous);
        QFETCH(ToolCalls, tools);
        QFETCH(QString, lang);
        QFETCH(QString, reason);
        ToolConfirmationContext context {.prompt = prompt, .previous_reply = previous};
        QCOMPARE(tool_confirmation_reason(tools, context, lang), reason);
    }

    void custom_threshold()
    {
        QCOMPARE(tool_confirmation_reason({add("A", 60)}, "en", 50.0),
            QString("This large amount needs confirmation before writing."));
    }
};

QTEST_GUILESS_MAIN(TestToolDescriptions)
#include "test_tool_descriptions.moc"
