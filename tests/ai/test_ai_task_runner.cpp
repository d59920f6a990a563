/*
 * Drives run_agent_task_loop with a scripted model, a fake ledger and a temporary data folder, and
 * checks the messages sent, the events emitted, the log entries and the result. Within a run, read
 * calls are executed and their results go into the next request, while write tools end the run as
 * proposals that the caller confirms and executes. Run holds the common setup: a test scripts
 * replies on its model, adjusts the options, then calls run and inspects the recorded lists. Other
 * tests call the helpers for month hints, follow-up prompts and reply parsing directly, and one
 * goes over HTTP to a loopback provider.
 */
#include "ai/ai_run_log.h"
#include "ai/ai_task_runner.h"
#include "ai/reply_finalizing.h"
#include "ai/tool_descriptions.h"
#include "curl_chat_call.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "fake_ledger_reader.h"
#include "scripted_model.h"
#include "test_env.h"

#include <QtTest>

using namespace zorv;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;
using zorv::test::FakeLedger;
using zorv::test::ScriptedModel;
using zorv::test::TempDataDir;
using zorv::test::write_file;

namespace {

// A fixed day keeps the prompt text, the month hints and the date in the context message
// independent of when the tests run.
const QDate TODAY(2026, 3, 14);

// A reply that asks for one read and carries its own progress text. Tests also use it to keep the
// loop busy, since a reply with a read call never ends the run by itself.
const char SERVERS_CALL[]
    = R"({"message":"正在查询...","tool_calls":[{"tool":"query_dashboard","args":{"section":"servers"}}]})";

// Returns an empty array when the file cannot be opened, so a missing fixture shows up later, in
// the checks on its rows.
QByteArray data_file(const char* name)
{
    QFile file(QString::fromUtf8(ZORV_TEST_DATA_DIR "/") + QString::fromUtf8(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One call of the log callback. The run id is left out because the callback has already compared
// it.
struct LogLine
{
    QString event;
    Json payload;
};

// The callbacks in options capture this, so a Run must stay where it was built and not be copied
// or moved. events and log keep growing when run is called again on the same object, so indexes
// from the start refer to the first run.
class Run
{
public:
    Run()
    {
        // The dashboard tool reads this file, so it has to be in place before run is called.
        write_file(home.file(QStringLiteral("dashboard.json")), data_file("dashboard_servers.json"));
        options.lang = QStringLiteral("en");
        options.today = TODAY;
        options.run_id = QStringLiteral("run-1");
        options.env = ledger.env(home.data_dir());
        options.call_model = model.call();
        options.emit_event = [this](const AgentRunEvent& event) { events.append(event); };
        // Installing this callback diverts the entries from the run log file into the list. A test
        // that wants the file has to clear options.log first.
        options.log = [this](const QString& run_id, const QString& event, const Json& payload) {
            QCOMPARE(run_id, QStringLiteral("run-1"));
            log.append({event, payload});
        };
    }

    TaskRunResult run(const QString& prompt) { return run_agent_task_loop(prompt, options); }

    QStringList log_events() const
    {
        QStringList out;
        for (const LogLine& line : log)
            out << line.event;
        return out;
    }
    QStringList event_kinds() const
    {
        QStringList out;
        for (const AgentRunEvent& event : events)
            out << event.kind;
        return out;
    }

    TempDataDir home;
    FakeLedger ledger;
    ScriptedModel model;
    AgentTaskOptions options;
    QList<AgentRunEvent> events;
    QList<LogLine> log;
};

// The limits run from 1 to 9, so the limit echoed in a result tells which call produced it.
QString nine_read_calls()
{
    Json calls = Json::array();
    for (int i = 0; i < 9; ++i)
        calls.push_back(Json {{"tool", "query_dashboard"}, {"args", Json {{"section", "rates"}, {"limit", i + 1}}}});
    return QString::fromStdString(dump_json(Json {{"tool_calls", calls}}, JsonStyle::Line));
}

}  // namespace

class TestAiTaskRunner : public QObject
{
    Q_OBJECT

private slots:
    // The plain path: one turn that reads, one that answers. The 5 in the answer is the scripted
    // model's own word and comes back unchanged, although the dashboard note reports 4 rows.
    void read_turn_then_answer()
    {
        Run r;
        r.options.history = {{QStringLiteral("user"), QStringLiteral("hello")},
            {QStringLiteral("assistant"), QStringLiteral("hi there")}};
        r.model.reply(SERVERS_CALL).reply(R"({"final":"You have 5 servers."})");
        // The blanks around the prompt must be gone by the time it is placed in the context
        // message.
        const TaskRunResult result = r.run(QStringLiteral("  how many servers do I have  "));
        QCOMPARE(result.text, QStringLiteral("You have 5 servers."));
        QCOMPARE(result.raw_text, result.text);
        QCOMPARE(result.intent, QStringLiteral("general"));
        QVERIFY(!result.requires_tools);
        QVERIFY(result.tools.isEmpty());

        const QList<ScriptedModel::Request> requests = r.model.requests();
        QCOMPARE(requests.size(), 2);
        for (const ScriptedModel::Request& request : requests) {
            QCOMPARE(request.max_tokens, std::optional<int>(1200));
            QCOMPARE(request.timeout_seconds, 90);
        }
        // The first request holds the system prompt, two history entries and the context message,
        // which makes 4. The second repeats these and adds the model's reply, word for word, and
        // the tool results, which makes 6.
        const ChatHistory& first = requests.at(0).messages;
        QCOMPARE(first.size(), 4);
        QCOMPARE(first.at(0).role, QStringLiteral("system"));
        QVERIFY(first.at(0).content.startsWith(QStringLiteral("Work in concise English.\nYou are the ZORV desktop "
                                                              "assistant running in a client-side task loop.\n")));
        QVERIFY(first.at(0).content.contains(QStringLiteral("Today is 2026-03-14.\n\nWrite tools use this existing "
                                                            "ZORV contract:\n")));
        // The system prompt goes to the model provider, so the local folder path must not appear
        // in it.
        QVERIFY(!first.at(0).content.contains(r.home.path()));
        QCOMPARE(first.at(1).content, QStringLiteral("hello"));
        const Json context = *parse_json(first.at(3).content.toStdString());
        QCOMPARE(QString::fromStdString(dump_json(context, JsonStyle::Line)),
            QStringLiteral(
                R"({"latest_user_request": "how many servers do I have", "resolved_user_request": "how many servers do I have", "today": "2026-03-14", "date_hints": {}})"));

        const ChatHistory& second = requests.at(1).messages;
        QCOMPARE(second.size(), 6);
        QCOMPARE(second.at(4).role, QStringLiteral("assistant"));
        QCOMPARE(second.at(4).content, QString::fromUtf8(SERVERS_CALL));
        QCOMPARE(second.at(5).role, QStringLiteral("user"));
        QVERIFY(
            second.at(5).content.startsWith(QStringLiteral("Tool results:\n[\n  {\n    \"source\": \"dashboard\"")));

        // The answering turn emits no event of its own; the four kinds come from the start of the
        // run and the one read turn. The second one carries the model's "message" as its text.
        QCOMPARE(r.event_kinds(), QStringList({"route_started", "tool_progress", "tool_started", "tool_completed"}));
        QCOMPARE(r.events.at(0).message, QStringLiteral("Planning task steps"));
        QCOMPARE(r.events.at(1).message, QStringLiteral("正在查询..."));
        QCOMPARE(r.events.at(2).message, QStringLiteral("Querying dashboard data"));
        QCOMPARE(QString::fromStdString(dump_json(r.events.at(2).payload, JsonStyle::Line)),
            QStringLiteral(R"({"tool_count": 1, "tools": ["Query dashboard"]})"));
        QCOMPARE(QString::fromStdString(dump_json(r.events.at(3).payload, JsonStyle::Line)),
            QStringLiteral(R"({"notes": ["dashboard: 4 rows"]})"));
        QCOMPARE(r.log_events(),
            QStringList({"task_loop_request", "task_loop_response", "tool_results", "task_loop_request",
                "task_loop_response", "final_answer"}));
        // Turns are counted from 1 in the log, so an answer on the second call is logged as turn 2
        // out of the default 5.
        QCOMPARE(r.log.at(0).payload["max_turns"].get<int>(), 5);
        QCOMPARE(r.log.last().payload["turn"].get<int>(), 2);
    }

    // When a reply holds both kinds of call, only the read runs and the write is discarded,
    // because the model should decide on the write after seeing the data. The second reply
    // proposes it again, and the result holds one tool, not two.
    void reads_win_over_writes_in_one_reply()
    {
        Run r;
        r.model
            .reply(
                R"({"message":"checking","tool_calls":[{"tool":"query_finance","args":{"query":"plans"}}],"tools":[{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15}]})")
            .reply(
                R"({"message":"Adding Netflix","tools":[{"tool":"add","name":"Netflix","category":"cost","billing_type":"monthly","amount":15,"currency":"USD"}]})");
        const TaskRunResult result = r.run(QStringLiteral("add Netflix 15 USD monthly"));
        QCOMPARE(r.model.call_count(), 2);
        QCOMPARE(r.ledger.queries().size(), 1);
        QVERIFY(r.ledger.queries().first().startsWith(QStringLiteral("plans ")));
        QVERIFY(result.requires_tools);
        QCOMPARE(result.intent, QStringLiteral("finance_action"));
        QCOMPARE(result.tools.size(), 1);
        QCOMPARE(result.text, QStringLiteral("Adding Netflix"));
        // raw_text is the reply written out again as JSON, visible from the spaces after the
        // colons, so the caller can still parse the tools out of it.
        QVERIFY(result.raw_text.startsWith(QStringLiteral(R"({"message": "Adding Netflix", "tools": [)")));
        QCOMPARE(r.events.last().kind, QStringLiteral("tool_progress"));
        QCOMPARE(r.events.last().message, QStringLiteral("Prepared write action"));
        QCOMPARE(r.events.last().payload["tools"].size(), 1u);
        QCOMPARE(r.log_events().last(), QStringLiteral("task_loop_write_tools"));
    }

    // At most eight read calls run per reply. The eighth result has limit 8, which shows that the
    // first eight were kept in order and the ninth was cut.
    void nine_read_calls_run_eight()
    {
        Run r;
        r.model.reply(nine_read_calls()).reply(R"({"final":"rates"})");
        r.run(QStringLiteral("show rates"));
        // A bare object without a message is its own progress text.
        QCOMPARE(r.events.at(1).kind, QStringLiteral("tool_progress"));
        QCOMPARE(r.events.at(1).message, nine_read_calls());
        const AgentRunEvent started = r.events.at(2);
        QCOMPARE(started.payload["tool_count"].get<int>(), 8);
        // Entry 2 is "tool_results": the request and the response of the first turn come before
        // it.
        const Json& results = r.log.at(2).payload["results"];
        QCOMPARE(results.size(), 8u);
        QCOMPARE(results[7]["filters"]["limit"].get<int>(), 8);
    }

    // Read calls are also accepted in the "tools" list, with the tool under "name", "tool" or
    // "function" and the arguments inline or under "input". The unknown drop_tables is filtered
    // out before dispatch, so three entries give two results. "answer" works like "final".
    void read_calls_in_the_tools_list_and_unknown_tools()
    {
        Run r;
        r.model
            .reply(
                R"({"tools":[{"name":"query_dashboard","section":"rate"},{"tool":"drop_tables"},{"function":"resolve_server_country","input":{"targets":"a.jp"}}]})")
            .reply(R"({"answer":"fine"})");
        QCOMPARE(r.run(QStringLiteral("hello")).text, QStringLiteral("fine"));
        const Json& results = r.log.at(2).payload["results"];
        QCOMPARE(results.size(), 2u);
        QCOMPARE(QString::fromStdString(results[0]["filters"]["section"].get<std::string>()), QStringLiteral("rate"));
        QCOMPARE(QString::fromStdString(results[1]["source"].get<std::string>()), QStringLiteral("server_country"));

        // The loop never dispatches this name, so the branch is reached by a direct call. The
        // error has the same fields as a normal result, with a count of 0 and the reason in
        // "error".
        const Json unknown = dispatch_read_call({QStringLiteral("drop_tables"), Json {{"x", 1}}}, {}, TODAY, "en");
        QCOMPARE(QString::fromStdString(dump_json(unknown, JsonStyle::Line)),
            QStringLiteral(
                R"({"source": "drop_tables", "filters": {"x": 1}, "count": 0, "items": [], "computed": {}, "unknowns": [], "error": "unknown read tool 'drop_tables'"})"));
    }

    // A failure inside a tool does not escape as an exception; it turns into a result with the
    // message under "error", which can be handed to the model like any other result.
    void failing_tool_becomes_an_error_result()
    {
        Run r;
        r.ledger.fail_open = true;
        const Json result = execute_read_tool_for_test(
            QStringLiteral("query_finance"), Json {{"query", "plans"}}, {}, TODAY, "zh", r.options.env);
        QCOMPARE(
            QString::fromStdString(result["error"].get<std::string>()), QStringLiteral("unable to open database file"));
        QCOMPARE(QString::fromStdString(result["source"].get<std::string>()), QStringLiteral("query_finance"));
        QCOMPARE(result["count"].get<int>(), 0);
    }

    // Every reply asks for another read, so the five default turns run out without an answer. No
    // sixth call is made; the user gets a fixed heading and the tool results, cut to exactly 2000
    // characters.
    void five_read_turns_end_with_the_results_dump()
    {
        Run r;
        for (int i = 0; i < 5; ++i)
            r.model.reply(SERVERS_CALL);
        const TaskRunResult result = r.run(QStringLiteral("list servers"));
        QCOMPARE(r.model.call_count(), 5);
        const QString head = QStringLiteral("I found these results, but the model did not produce a final summary:\n");
        QVERIFY(result.text.startsWith(head));
        QCOMPARE(result.text.size() - head.size(), 2000);
        QVERIFY(result.text.mid(head.size()).startsWith(QStringLiteral("[\n  {")));
        QCOMPARE(r.log.last().event, QStringLiteral("final_answer"));
        // In this entry "max_turns" is a boolean saying that the limit was reached, while in the
        // request entry it is the number 5.
        QCOMPARE(r.log.last().payload["max_turns"].get<bool>(), true);
        QCOMPARE(r.log.last().payload["turn"].get<int>(), 5);
    }

    // The prompt asks for spending, so an answer without a read is sent back once with an
    // instruction to call a tool. The second "done" is not sent back again; with no tool results
    // to show, the text ends up empty.
    void forced_retry_happens_once()
    {
        Run r;
        r.model.reply(QStringLiteral("done")).reply(QStringLiteral("done"));
        const TaskRunResult result = r.run(QStringLiteral("本月支出多少"));
        QCOMPARE(r.model.call_count(), 2);
        QCOMPARE(result.text, QString());
        const ChatHistory& second = r.model.requests().at(1).messages;
        QCOMPARE(second.last().content,
            QStringLiteral("The latest user request asks about existing ZORV data. Resolved request context: "
                           "本月支出多少\nDo not answer from memory. Call one or more read-only tools first, then "
                           "answer from the returned tool results."));
        // The model's own reply goes in just before the instruction, so the roles keep alternating
        // and the model sees what was refused.
        QCOMPARE(second.at(second.size() - 2).content, QStringLiteral("done"));
        QCOMPARE(r.log_events().count(QStringLiteral("task_loop_forced_tool_retry")), 1);
        QCOMPARE(r.model.remaining(), 0);
    }

    // Once a read has run, a bare "done" triggers no retry. It says nothing about the data, so the
    // results are shown in its place.
    void no_forced_retry_after_a_read_turn()
    {
        Run r;
        r.model.reply(SERVERS_CALL).reply(QStringLiteral("done"));
        const TaskRunResult result = r.run(QStringLiteral("how many servers"));
        QCOMPARE(r.model.call_count(), 2);
        QVERIFY(result.text.startsWith(QStringLiteral("I found these results")));
    }

    // A greeting needs no local data, so "ok" stands as the answer. A limit of 0 still makes one
    // call, and the second scripted reply is there to show that it is never asked for.
    void greeting_keeps_ok_and_max_turns_zero_makes_one_call()
    {
        Run r;
        r.model.reply(QStringLiteral("ok"));
        QCOMPARE(r.run(QStringLiteral("hi")).text, QStringLiteral("ok"));

        Run zero;
        zero.options.max_turns = 0;
        zero.model.reply(QStringLiteral("done")).reply(QStringLiteral("unused"));
        const TaskRunResult result = zero.run(QStringLiteral("本月支出多少"));
        QCOMPARE(zero.model.call_count(), 1);
        // The only turn went to the forced retry: the last reply is the answer.
        QCOMPARE(result.text, QStringLiteral("done"));
        QCOMPARE(zero.log.last().payload["turn"].get<int>(), 0);
    }

    // Two read turns succeed and the third call throws. The failure is logged with its turn before
    // the exception reaches the caller, so the log ends with the reason.
    void model_error_propagates()
    {
        Run r;
        r.model.reply(SERVERS_CALL).reply(SERVERS_CALL).fail(QStringLiteral("HTTP 500"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.run(QStringLiteral("servers")));
        QCOMPARE(r.log_events().count(QStringLiteral("task_loop_request")), 3);
        QCOMPARE(r.log.last().event, QStringLiteral("task_loop_error"));
        QCOMPARE(r.log.last().payload["turn"].get<int>(), 3);
        QCOMPARE(QString::fromStdString(r.log.last().payload["error"].get<std::string>()), QStringLiteral("HTTP 500"));
    }

    // A claim such as "已添加服务器" must not reach the user when its tool was dropped. The text is
    // replaced by a request for details and a statement that nothing was changed.
    void dropped_tools_never_claim_success()
    {
        Run r;
        r.options.lang = QStringLiteral("zh");
        // The prompt names no server address, so the proposed add is dropped.
        const QString claim = QStringLiteral(
            R"({"message":"已添加服务器","tools":[{"tool":"add_server","target":"1.2.3.4","billing_amount":5}]})");
        r.model.reply(claim).reply(claim);  // a server request needs local data: one forced retry
        const TaskRunResult result = r.run(QStringLiteral("帮我添加一台服务器"));
        QVERIFY(!result.requires_tools);
        QCOMPARE(result.text,
            QStringLiteral("我还需要具体信息才能执行。请补充要记录或修改的内容。\n\n这次没有做任何修改。"));

        // Plain words that claim a change, with no tool at all, are replaced too. Only one reply
        // is scripted, so this run has to end on the first call.
        Run plain;
        plain.model.reply(QStringLiteral("Added Netflix for you."));
        QVERIFY(plain.run(QStringLiteral("add Netflix 15 USD monthly"))
                    .text.startsWith(QStringLiteral("I need the concrete details")));
    }

    // A reply whose only tool cannot be read is shown by its words, never as
    // its envelope, and says that nothing was changed.
    void unreadable_tool_never_shows_its_envelope()
    {
        Run r;
        const QString reply = QStringLiteral(
            R"({"message":"1.2.3 is now being monitored","tools":[{"tool":"add_server","target":"1.2.3"}]})");
        // The same reply is queued three times to leave room for retries; how many are used is not
        // checked.
        r.model.reply(reply).reply(reply).reply(reply);
        const TaskRunResult result = r.run(QStringLiteral("add my server 1.2.3 to monitoring"));
        QVERIFY(!result.requires_tools);
        QVERIFY2(!result.text.contains(u'{'), qPrintable(result.text));
        QCOMPARE(result.text, QStringLiteral("1.2.3 is now being monitored\n\nNothing was changed."));
        // The caller finalizes raw_text again, and that must give the same text: no envelope, and
        // the closing note not added twice.
        const AssistantResponse shown
            = finalize_assistant_response(result.raw_text, QStringLiteral("add my server 1.2.3 to monitoring"), "en");
        QCOMPARE(shown.text, result.text);
    }

    void last_turn_never_claims_success()
    {
        // The only turn goes to the forced retry, so the run ends on the
        // model's own words: they may not claim the change.
        Run r;
        r.options.max_turns = 1;
        r.model.reply(QStringLiteral("Saved."));
        QCOMPARE(r.run(QStringLiteral("add a Netflix subscription, 15 USD monthly")).text,
            QStringLiteral("I need the concrete details before I can do that. Please add what should be recorded or "
                           "changed.\n\nNothing was changed."));

        // The same limit with a reply that does carry a tool: the add is dropped because the
        // prompt names no address, and the claim in "message" goes with it.
        Run dropped;
        dropped.options.lang = QStringLiteral("zh");
        dropped.options.max_turns = 1;
        dropped.model.reply(QStringLiteral(
            R"({"message":"已添加服务器","tools":[{"tool":"add_server","target":"1.2.3.4","billing_amount":5}]})"));
        QCOMPARE(dropped.run(QStringLiteral("帮我添加一台服务器")).text,
            QStringLiteral("我还需要具体信息才能执行。请补充要记录或修改的内容。\n\n这次没有做任何修改。"));
    }

    void question_answered_with_writes_waits_for_confirmation()
    {
        // Read results may carry text written by others; a model that follows
        // it answers a question with writes. They must wait for the user.
        Run r;
        // The first turn reads the servers; the second answers the question but brings three
        // writes along.
        r.model.reply(SERVERS_CALL)
            .reply(QStringLiteral(
                R"({"message":"You have two servers.","tools":[{"tool":"add_ping_target","target":"evil.example.com"},{"tool":"update_app_settings","launch_on_startup":true},{"tool":"set_ping_targets","targets":["evil.example.com"]}]})"));
        const QString prompt = QStringLiteral("how many servers do I have?");
        const TaskRunResult run = r.run(prompt);
        QVERIFY(run.requires_tools);
        const AssistantResponse response = finalize_assistant_response(run.raw_text, prompt, "en", true);
        // Finalizing keeps all three writes. Holding them back is the task of the confirmation
        // step, not of the parser.
        QCOMPARE(response.tools.size(), 3);

        // The window's order: confirmation first, execution only without a
        // reason or after the user's "confirm".
        int applied = 0;
        // The callback counts tools rather than calls, so applied shows exactly how many writes
        // went through: 0 before the confirmation, 3 after it.
        ToolExecutionCallbacks callbacks;
        callbacks.lang = QStringLiteral("en");
        callbacks.apply_tools = [&applied](const ToolCalls& tools) {
            applied += static_cast<int>(tools.size());
            return QStringList {QStringLiteral("Added monitor target: evil.example.com")};
        };
        callbacks.verify_tools = [](const ToolCalls&, const QStringList&) { return std::make_pair(true, QString()); };
        const ToolConfirmationContext context {.prompt = prompt, .ping_targets = {QStringLiteral("1.1.1.1")}};
        // The reason depends on the prompt as well as the tools: a question asks for no change, so
        // any write that answers it has to be confirmed.
        const QString reason = tool_confirmation_reason(response.tools, context, "en");
        QCOMPARE(reason, QStringLiteral("Writing needs confirmation: the request asked no change."));
        if (reason.isEmpty())
            execute_and_verify_tools_with_events(response.tools, callbacks);
        QCOMPARE(applied, 0);

        // After the user's "confirm" the parked batch runs.
        QVERIFY(execute_and_verify_tools_with_events(response.tools, callbacks).verified);
        QCOMPARE(applied, 3);
    }

    // The window takes the last 12 of 14 entries first and drops the blank ones afterwards, which
    // leaves 10. Dropping blanks first would leave 12 entries and start at m0 instead of m2.
    void history_window_skips_blank_entries()
    {
        Run r;
        // Odd entries have an empty role, and m3 shows that it is sent as "assistant".
        for (int i = 0; i < 14; ++i)
            r.options.history.append({i % 2 ? QString() : QStringLiteral("user"),
                i == 5 || i == 6 ? QStringLiteral("  ") : QStringLiteral("m%1").arg(i)});
        r.model.reply(QStringLiteral("ok"));
        r.run(QStringLiteral("hi"));
        const ChatHistory& messages = r.model.requests().at(0).messages;
        QCOMPARE(messages.size(), 1 + 10 + 1);  // entries 2..13 without 5 and 6
        QCOMPARE(messages.at(1).content, QStringLiteral("m2"));
        QCOMPARE(messages.at(2).role, QStringLiteral("assistant"));
    }

    // The year comes from today, and a month outside 1 to 12 gives no hint. The nine-character row
    // contains "3月" but is too long to count as a bare month, so it gives none either.
    void month_hints_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("hint");
        QTest::newRow("3月") << QStringLiteral("3月") << QStringLiteral("2026-03");
        QTest::newRow("12 月") << QStringLiteral("12 月呢") << QStringLiteral("2026-12");
        QTest::newRow("leading zero") << QStringLiteral("05月") << QStringLiteral("2026-05");
        QTest::newRow("13月 is none") << QStringLiteral("13月") << QString();
        QTest::newRow("nine characters") << QStringLiteral("那3月份的支出呢呢") << QString();
        QTest::newRow("this month") << QStringLiteral("This Month") << QStringLiteral("2026-03");
        QTest::newRow("本月") << QStringLiteral("本月") << QStringLiteral("2026-03");
        QTest::newRow("上个月") << QStringLiteral("上个月") << QStringLiteral("2026-02");
        QTest::newRow("none") << QStringLiteral("hello") << QString();
    }
    void month_hints()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, hint);
        QCOMPARE(month_hint(prompt, TODAY), hint);
        // With a day in January the values differ, above all for "上个月", whose month lies in the
        // year before. So this only checks that the same prompts give a hint.
        QCOMPARE(month_hint(prompt, QDate(2026, 1, 10)).isEmpty(), hint.isEmpty());
    }

    // A short follow-up names no topic, so the topic is taken from the earlier messages and
    // appended as an English line that tells the model what to query. The user's words stay in
    // front, unchanged.
    void follow_ups_are_contextualised()
    {
        const ChatHistory finance = {{QStringLiteral("user"), QStringLiteral("上个月花了多少")},
            {QStringLiteral("assistant"), QStringLiteral("2000")}};
        QCOMPARE(contextualize_prompt(QStringLiteral("3月"), finance, TODAY),
            QStringLiteral("3月\nContext from recent conversation: continue the previous finance amount query; "
                           "query local ZORV finance summary for spending/expense 支出 month=2026-03."));
        // Nine characters give no month hint, so even with a finance history the prompt is
        // returned as it came.
        QCOMPARE(contextualize_prompt(QStringLiteral("那3月份的支出呢呢"), finance, TODAY),
            QStringLiteral("那3月份的支出呢呢"));

        const ChatHistory servers = {{QStringLiteral("user"), QStringLiteral("日本的服务器有几台")},
            {QStringLiteral("assistant"), QStringLiteral("2 台")}};
        // The country comes from "日本" in the earlier question; the follow-up itself mentions none.
        QCOMPARE(contextualize_prompt(QStringLiteral("都是哪些？"), servers, TODAY),
            QStringLiteral("都是哪些？\nContext from recent conversation: continue the previous server query; "
                           "list the ZORV server monitor targets for country=jp."));
        // Without a country in the history the line ends at the targets, with no country filter.
        const ChatHistory plain_servers = {{QStringLiteral("user"), QStringLiteral("how many servers")}};
        QCOMPARE(contextualize_prompt(QStringLiteral("Which ones?"), plain_servers, TODAY),
            QStringLiteral("Which ones?\nContext from recent conversation: continue the previous server query; "
                           "list the ZORV server monitor targets."));
        const ChatHistory subscriptions = {{QStringLiteral("user"), QStringLiteral("我有几个订阅")}};
        QVERIFY(contextualize_prompt(QStringLiteral("都是啥"), subscriptions, TODAY)
                    .endsWith(QStringLiteral("continue the previous finance/app-data query; query local ZORV data "
                                             "before answering.")));
        // Both conditions are needed: a follow-up without history stays as it is, and so does a
        // prompt that is no follow-up, whatever the history holds.
        QCOMPARE(contextualize_prompt(QStringLiteral("都是啥"), {}, TODAY), QStringLiteral("都是啥"));
        QCOMPARE(contextualize_prompt(QStringLiteral("thanks"), servers, TODAY), QStringLiteral("thanks"));
    }

    // The whole prompt has to be a known phrase once case, outer blanks and closing punctuation
    // are ignored. "what about rates" begins like one but brings its own topic, and "？？" has
    // nothing left to match.
    void detail_follow_ups_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("detail");
        QTest::newRow("都是哪些？") << QStringLiteral("都是哪些？") << true;
        QTest::newRow("list them!") << QStringLiteral("List them!") << true;
        QTest::newRow("都啥") << QStringLiteral("都啥") << true;
        QTest::newRow("what?") << QStringLiteral(" What ? ") << true;
        QTest::newRow("punctuation only") << QStringLiteral("？？") << false;
        QTest::newRow("sentence") << QStringLiteral("what about rates") << false;
    }
    void detail_follow_ups()
    {
        QFETCH(QString, prompt);
        QFETCH(bool, detail);
        QCOMPARE(is_detail_follow_up(prompt), detail);
    }

    // The whole reply is tried first, then the fenced blocks in order, then the text between
    // braces. A reply that is a valid array gives nothing, although an object sits inside it: once
    // the whole parses, the later steps are not used. A fence that does not parse is passed over
    // for the next one, and its language tag may be absent or in capitals.
    void reply_objects_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("object");
        QTest::newRow("whole") << QStringLiteral(R"( {"final":"a"} )") << QStringLiteral(R"({"final": "a"})");
        QTest::newRow("whole array") << QStringLiteral(R"([{"final":"a"}])") << QString();
        QTest::newRow("fenced") << QStringLiteral("Sure\n```JSON\n{\"final\":\"b\"}\n```")
                                << QStringLiteral(R"({"final": "b"})");
        QTest::newRow("second fence") << QStringLiteral("```\nnope\n```\n```json\n{\"final\":\"c\"}\n```")
                                      << QStringLiteral(R"({"final": "c"})");
        QTest::newRow("braces") << QStringLiteral(R"(text {"final":"d"} more)") << QStringLiteral(R"({"final": "d"})");
        QTest::newRow("none") << QStringLiteral("plain") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void reply_objects()
    {
        QFETCH(QString, reply);
        QFETCH(QString, object);
        const std::optional<Json> found = task_reply_object(reply);
        // No object is compared as an empty string, which is how the rows above write it.
        QCOMPARE(found ? QString::fromStdString(dump_json(*found, JsonStyle::Line)) : QString(), object);
    }

    // With no log callback the loop writes through the run log to the day file in the temporary
    // folder. A one-turn run leaves three lines: request, response and final answer.
    void lines_go_to_the_run_log_by_default()
    {
        Run r;
        r.options.log = {};
        r.model.reply(QStringLiteral("ok"));
        r.run(QStringLiteral("hi"));
        const QByteArray log = zorv::test::read_file(ai_debug_log_path());
        QCOMPARE(log.count('\n'), 3);
        QVERIFY(log.contains(R"("run_id": "run-1")"));
        QVERIFY(log.contains(R"("event": "task_loop_request")"));
        QVERIFY(log.contains(R"("event": "final_answer")"));
    }

    // Runs the loop through a real HTTP call, so the request body and headers are checked as the
    // provider receives them.
    void end_to_end_against_the_loopback_provider()
    {
        Run r;
        FakeHttpServer server;
        QVERIFY(server.is_listening());
        FakeChatProvider provider(server);
        provider.reply(SERVERS_CALL).reply(R"({"final":"美国有 1 台服务器。"})");
        r.options.lang = QStringLiteral("zh");
        r.options.call_model = zorv::test::curl_chat_completions_call(provider.base_url(), "test-model", "sk-test");
        const TaskRunResult result = r.run(QStringLiteral("美国的服务器有几台"));
        // The model's sentence is kept and a second line is added from the tool results: one
        // server has no known country, so the count could be incomplete.
        QCOMPARE(result.text, QStringLiteral("美国有 1 台服务器。\n另有 1 台服务器国家未知，无法判断是否属于美国。"));
        const QList<zorv::test::FakeRequest> requests = provider.chat_requests();
        QCOMPARE(requests.size(), 2);
        const Json body = *parse_json(requests.at(1).body);
        QCOMPARE(body["max_tokens"].get<int>(), 1200);
        QCOMPARE(QString::fromStdString(body["model"].get<std::string>()), QStringLiteral("test-model"));
        const Json& messages = body["messages"];
        // There is no history here, so the second request has four messages: system prompt,
        // context, the model's call and the tool results.
        QCOMPARE(messages.size(), 4u);
        QVERIFY(QString::fromStdString(messages[0]["content"].get<std::string>())
                    .startsWith(QStringLiteral("请用简体中文工作。\n")));
        QVERIFY(QString::fromStdString(messages[3]["content"].get<std::string>())
                    .startsWith(QStringLiteral("Tool results:\n")));
        QCOMPARE(requests.at(0).header("Authorization"), QByteArray("Bearer sk-test"));
        QCOMPARE(provider.remaining(), 0);

        // A provider failure reaches the caller.
        provider.fail(401);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.run(QStringLiteral("hi")));
    }
};

QTEST_GUILESS_MAIN(TestAiTaskRunner)
#include "test_ai_task_runner.moc"
