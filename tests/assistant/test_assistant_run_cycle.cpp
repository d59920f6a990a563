// Whole requests of the assistant window against the fake provider: read
// queries, a refused key, a written and verified plan, the confirmation gate,
// failures of the final reply and of the writes, and the window going away
// while a request runs.

#include "ai/reply_finalizing.h"
#include "ai/tool_descriptions.h"
#include "assistant/activity_transcript.h"
#include "assistant/assistant_runs.h"
#include "assistant/composer_widgets.h"
#include "assistant_window_fixture.h"
#include "compat/text_util.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

// QTest columns travel as QVariant, so the type needs this declaration before
// addColumn<FakeResponse>() and QFETCH can use it.
Q_DECLARE_METATYPE(zorv::test::FakeResponse)

namespace {

// A read call of the agent's reply contract.
QString finance_summary_call()
{
    // Read calls travel under "tool_calls" while proposed writes travel under "tools". After a
    // read call the model is asked again, so a test that queues this reply needs a second one for
    // the answer.
    return line(Json {{"message", "checking"},
        {"tool_calls", Json::array({{{"tool", "query_finance"}, {"args", {{"query", "summary"}}}}})}});
}

// The envelope of a single write. The category is fixed to cost; the other fields decide whether
// the record is written at once or held, as with the 150000 of the gate tests.
QString add_plan_envelope(
    const QString& message, const QString& name, double amount, const QString& currency, const QString& billing)
{
    return line(Json {{"message", message.toStdString()},
        {"tools",
            Json::array({{{"tool", "add"}, {"name", name.toStdString()}, {"category", "cost"},
                {"billing_type", billing.toStdString()}, {"amount", amount}, {"currency", currency.toStdString()}}})}});
}

// The base is taken by value, so the record shared by several data rows stays as it was and each
// row changes a field of its own copy.
Json with(Json base, const char* key, const Json& value)
{
    base[key] = value;
    return base;
}

// A reply proposing one plan add, with the fields of the record as given.
QString add_envelope(const QString& message, const Json& fields)
{
    // The double braces make an object with one pair. The fields are then copied in behind it, so
    // a row can give values that validation refuses or rewrites.
    Json tool = {{"tool", "add"}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        tool[it.key()] = it.value();
    return line(Json {{"message", message.toStdString()}, {"tools", Json::array({tool})}});
}

// A chat-completions answer sent after a pause.
FakeResponse slow_reply(const QString& text, int delay_ms)
{
    // The text sits at choices[0].message.content, the place of the chat-completions format. It is
    // sent as it is, so the caller decides whether it is an envelope, plain words or blanks.
    const Json body
        = {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", text.toStdString()}}}}})}};
    return FakeResponse::json(QByteArray::fromStdString(dump_json(body, JsonStyle::Line))).delayed(delay_ms);
}

// Used only for the message of a failed check, to show which events the log really held.
QStringList events_of(const QList<LogLine>& lines)
{
    QStringList out;
    for (const LogLine& entry : lines)
        out << entry.event;
    return out;
}

// Whether `wanted` occurs in `lines` in this order (other lines may lie between).
bool in_order(const QList<LogLine>& lines, const QList<std::function<bool(const LogLine&)>>& wanted)
{
    // Index of the next condition to meet; a line can meet one condition at most. Wanted A, B: the
    // lines A, C, B take it to 2 and pass, while B, A stop at 1 and fail.
    qsizetype next = 0;
    for (const LogLine& entry : lines) {
        if (next < wanted.size() && wanted.at(next)(entry))
            ++next;
    }
    return next == wanted.size();
}

// The lambda keeps the pointer and not a copy of the text, so the name must outlive the check.
// String literals do.
std::function<bool(const LogLine&)> event_is(const char* name)
{
    return [name](const LogLine& entry) { return entry.event == QLatin1String(name); };
}

// The payload is read only once the event name matches. A missing key counts as null, which equals
// no string, so such a line is passed over instead of ending the test.
std::function<bool(const LogLine&)> event_with(const char* name, const char* key, const char* value)
{
    return [name, key, value](const LogLine& entry) {
        return entry.event == QLatin1String(name) && entry.payload.value(key, Json()) == Json(value);
    };
}

// The execution data of a final-reply request: the JSON after its heading.
Json execution_data(const Json& request)
{
    // Message 0 is the system prompt and message 1 the user message, whose text ends with the
    // data. Text that does not parse gives null, and the comparisons of the callers then fail.
    const QString user = QString::fromStdString(request["messages"][1]["content"].get<std::string>());
    const QString heading = QStringLiteral("Actual execution data:\n");
    return parse_json(user.mid(user.indexOf(heading) + heading.size()).toUtf8()).value_or(Json());
}

}  // namespace

// The tests share one course. Answers are queued at the fake provider, make() opens the window,
// send() starts a run and wait_idle() lets it end; then the chat, the stored sessions, the ledger,
// the log and the requests are compared. Replies are used up in the order they were queued. A run
// that writes takes one reply for the proposal and another for the closing text, so the number of
// requests tells whether the closing call was made.
class TestAssistantRunCycle : public QObject
{
    Q_OBJECT

private slots:
    void question_answered_after_read_queries()
    {
        WindowFixture f(QStringLiteral("zh"));
        // Two replies for one question: the first asks for the finance summary, the second answers
        // after the query has run. That gives the two requests counted at the end.
        f.provider.reply(finance_summary_call()).reply(final_answer(u("本月支出 0 元。")));
        f.make();
        f.send(u("我这个月花了多少钱？"));
        // send() returns while the request is still running; the result arrives through the event
        // loop that wait_idle() keeps going.
        QVERIFY(f.window->is_busy());
        QVERIFY(f.wait_idle());

        // The question and the answer. The "checking" of the read call is an intermediate step and
        // does not enter the history.
        QCOMPARE(f.window->history().size(), 2);
        // A turn that wrote nothing says so under its words.
        QCOMPARE(f.last_message(), u("本月支出 0 元。\n\n这次没有做任何修改。"));
        // A plain answer keeps no steps.
        QVERIFY(f.window->activity_events().isEmpty());
        // The saved session must hold the same messages as the window, including the added line
        // about changes, and it takes its title from the first question.
        const QList<ChatSession> stored = chat_sessions_from_json(f.stored["sessions"]);
        QCOMPARE(stored.constFirst().messages, f.window->history());
        QCOMPARE(stored.constFirst().title, u("我这个月花了多少钱？"));

        const QList<LogLine> log = read_ai_log();
        // The order matters, not the exact list: unrelated log lines may lie between. On a failure
        // the real sequence of events is printed.
        QVERIFY2(in_order(log,
                     {event_is("chat_run_started"), event_is("chat_user_message"),
                         event_with("agent_event", "message", "正在启动 AI 回合"),
                         event_with("model_request", "phase", "task_loop"), event_is("model_response"),
                         event_is("task_loop_completed"), event_is("chat_assistant_message")}),
            qPrintable(events_of(log).join(u' ')));
        // One request, one run id on the window's lines.
        QString run_id;
        // The id is taken from the start of the run and compared below with lines written at its
        // end, so a run that changed its id on the way would fail.
        for (const LogLine& entry : log) {
            if (entry.event == u"chat_run_started")
                run_id = entry.run_id;
        }
        QVERIFY(!run_id.isEmpty());
        // The loop compares the lines that end the run. The in_order() check above has already
        // shown that both events are present, so it cannot pass for lack of lines.
        for (const LogLine& entry : log) {
            if (entry.event == u"chat_assistant_message" || entry.event == u"task_loop_completed")
                QCOMPARE(entry.run_id, run_id);
        }
        // The key has to reach the provider in the Authorization header but must not appear in the
        // debug log. The two checks belong together: without the second, a run that sent no key
        // would pass the first.
        QVERIFY(!read_file(ai_debug_log_path()).contains(PROVIDER_KEY_SECRET));
        QCOMPARE(f.provider.chat_requests().size(), 2);
        QVERIFY(f.provider.chat_requests().constFirst().header("Authorization").endsWith(PROVIDER_KEY_SECRET));
    }

    void refused_key_ends_with_the_providers_message()
    {
        WindowFixture f;
        // The message is taken out of the error body and becomes the reply, followed by the line
        // that nothing was changed. A failure thus leaves an assistant message in the history like
        // an answer does.
        f.provider.fail(401, "{\"error\": {\"message\": \"Invalid API key\"}}");
        f.make();
        f.send(QStringLiteral("What did I spend this month?"));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.last_message(), QStringLiteral("Invalid API key\n\nNothing was changed."));
        QCOMPARE(f.window->history().constLast().role, QStringLiteral("assistant"));
        QCOMPARE(f.summary_link(), QStringLiteral("View action result"));
        // A failed run keeps its steps, marked with an exclamation mark, unlike the plain answer
        // of the test before, whose steps are dropped.
        QCOMPARE(f.visible_steps(), QStringList {u("! Invalid API key")});
        // The failure is stored and goes to the model with the next request.
        QCOMPARE(chat_sessions_from_json(f.stored["sessions"]).constFirst().messages.size(), 2);
    }

    void added_plan_is_written_verified_and_confirmed()
    {
        WindowFixture f;
        // First the proposal as an envelope, then the closing text as plain words. The closing
        // call comes after the write and its verification.
        f.provider.reply(add_plan_envelope("Adding Netflix.", "Netflix", 15, "USD", "monthly"))
            .reply(QStringLiteral("Added Netflix at 15 USD a month."));
        f.make();
        // The spy needs the window that make() creates and must be in place before send(), or it
        // could miss the signal.
        QSignalSpy applied(f.window, &FinanceAIDialog::applied);
        f.send(QStringLiteral("Add a monthly Netflix plan for 15 USD"));
        QVERIFY(f.wait_idle());

        const std::vector<finance::Plan> plans = f.ledger->list_plans(false);
        QCOMPARE(plans.size(), size_t(1));
        QCOMPARE(plans.front().name, QStringLiteral("Netflix"));
        QCOMPARE(plans.front().currency, QStringLiteral("USD"));
        QCOMPARE(applied.count(), 1);
        // The model's words come first and the receipt built from the execution follows. The user
        // can compare the two, as the second part does not depend on what the model says.
        QCOMPARE(f.last_message(),
            QStringLiteral("Added Netflix at 15 USD a month.\n\nChanged: Added item: Netflix 15.0 USD"));
        QVERIFY(f.visible_steps().contains(u("✓ Added item: Netflix 15.0 USD")));
        // The visible steps end with the verification, while the full event list ends with "Done"
        // two lines below. The closing event is therefore kept but not shown as a step.
        QCOMPARE(f.visible_steps().constLast(), u("✓ Verified"));
        QCOMPARE(f.summary_link(), QStringLiteral("Completed: Added item: Netflix 15.0 USD"));
        QCOMPARE(f.window->activity_events().constLast().message, QStringLiteral("Done"));

        // The final-reply request.
        QCOMPARE(f.provider.chat_requests().size(), 2);
        // Request 0 carried the proposal, request 1 is the closing call.
        const Json request = f.chat_request(1);
        // The closing call has a small token limit of its own, in keeping with the one or two
        // sentences the prompt asks for.
        QVERIFY(request["max_tokens"] == Json(180));
        const QString system = QString::fromStdString(request["messages"][0]["content"].get<std::string>());
        const QStringList lines = system.split(u'\n');
        QCOMPARE(lines.size(), 8);  // seven lines, each ending with a line break
        QCOMPARE(lines.at(0), QStringLiteral("Reply to the user in concise natural English."));
        QCOMPARE(lines.at(1),
            QStringLiteral(
                "You are the visible assistant voice for the ZORV desktop app after tools have already executed."));
        QCOMPARE(lines.at(6), QStringLiteral("One or two short sentences is enough."));
        QVERIFY(lines.at(7).isEmpty());
        const QString user = QString::fromStdString(request["messages"][1]["content"].get<std::string>());
        // The conversation is sent as indented JSON and comes first, ahead of the execution data
        // that execution_data() cuts out.
        QVERIFY(user.startsWith(QStringLiteral("Recent conversation:\n[\n  {\n    \"role\": \"user\"")));
        const Json data = execution_data(request);
        // The keys are collected in the order in which they were sent. The list below is not
        // alphabetical, so it also checks that the JSON keeps its insertion order.
        QStringList keys;
        for (auto it = data.begin(); it != data.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The draft from before the execution is not sent: only what happened.
        QCOMPARE(keys, (QStringList {"latest_user_request", "actual_execution"}));
        QVERIFY(data["latest_user_request"] == Json("Add a monthly Netflix plan for 15 USD"));
        QVERIFY(!user.contains(QStringLiteral("Adding Netflix.")));
        QVERIFY(data["actual_execution"]["verified"] == Json(true));
        // The record must begin with its kind; this again depends on the order of insertion being
        // kept.
        QVERIFY(data["actual_execution"]["tools"][0].begin().key() == "kind");
        QVERIFY(data["actual_execution"]["tools"][0]["name"] == Json("Netflix"));
        QVERIFY(data["actual_execution"]["notes"].back() == Json("Added item: Netflix 15.0 USD"));
    }

    // What the user reads, and what the closing request is told, when the
    // writes did not happen as the model proposed or said: no claim stands
    // alone, and the closing request carries the records as they were applied.
    void outcome_reaches_the_user_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("before");  // a message sent first; it takes the first reply
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("replies");  // the model's answers, in order
        QTest::addColumn<int>("plans");  // in the ledger afterwards
        QTest::addColumn<QString>("shown");  // the last message of the chat
        // Fields the applied record of the closing request holds (a JSON
        // object); empty when no closing request may be sent.
        QTest::addColumn<QString>("applied");
        QTest::addColumn<QString>("note");  // a note the closing request carries

        // The shared record has no currency, and its amount of 15 is valid. Rows replace or add a
        // single field through with(), so what is refused or rewritten comes from that field.
        const Json netflix = {{"name", "Netflix"}, {"category", "cost"}, {"billing_type", "monthly"}, {"amount", 15}};
        QTest::newRow("a claim without any tool")
            << "en"
            << ""
            << "Add Netflix for 15 USD a month" << QStringList {final_answer("Netflix is now on your dashboard.")} << 0
            << "Netflix is now on your dashboard.\n\nNothing was changed."
            << ""
            << "";
        QTest::newRow("a claim without any tool, de")
            << "de"
            << ""
            << "Füge Netflix für 15 USD im Monat hinzu"
            << QStringList {final_answer("Netflix steht jetzt auf deinem Dashboard.")} << 0
            << "Netflix steht jetzt auf deinem Dashboard.\n\nEs wurde nichts geändert."
            << ""
            << "";
        // The message sent before takes the first reply, the offer. The "yes" takes the second,
        // which claims the write without any tool call, and agreeing to an offer does not turn
        // such a claim into a change.
        QTest::newRow("a claim after the user agreed to a proposal")
            << "en"
            << "I want Netflix in my plans"
            << "yes, please do"
            << QStringList {final_answer("Shall I add Netflix at 15 USD a month?"),
                   final_answer("Netflix is on your dashboard now.")}
            << 0 << "Netflix is on your dashboard now.\n\nNothing was changed."
            << ""
            << "";
        // The refusal takes the place of the model's "Recorded it.". As nothing was applied, there
        // is no closing request and the single reply is enough.
        QTest::newRow("validation refused the only record")
            << "en"
            << ""
            << "Add Netflix for nothing" << QStringList {add_envelope("Recorded it.", with(netflix, "amount", 0))} << 0
            << "Reason: AI validator skipped add 'Netflix': amount must be greater than zero\n\nNothing was changed."
            << ""
            << "";
        // The frame around the refusal is translated, the validator's own sentence stays in
        // English.
        QTest::newRow("validation refused the only record, zh")
            << "zh"
            << "" << u("添加 Netflix，金额 0") << QStringList {add_envelope(u("已记录。"), with(netflix, "amount", 0))}
            << 0
            << u("原因：AI validator skipped add 'Netflix': amount must be greater than zero\n\n这次没有做任何修改。")
            << ""
            << "";
        // The model sent rmb and no start date; the applied record holds CNY and a date. The
        // closing request must carry these values, since the model would otherwise repeat what it
        // proposed instead of what was written.
        QTest::newRow("the closing request carries the record as applied")
            << "en"
            << ""
            << "Add Netflix for 15 rmb a month"
            << QStringList {add_envelope("Adding Netflix.", with(netflix, "currency", "rmb")),
                   QStringLiteral("Added Netflix at 15 CNY a month.")}
            << 1 << "Added Netflix at 15 CNY a month.\n\nChanged: Added item: Netflix 15.0 CNY"
            << R"({"name": "Netflix", "currency": "CNY", "start_date": "2026-03-14"})"
            << "AI validator normalized currency for Netflix: RMB -> CNY";
    }
    void outcome_reaches_the_user()
    {
        QFETCH(QString, lang);
        QFETCH(QString, before);
        QFETCH(QString, prompt);
        QFETCH(QStringList, replies);
        QFETCH(int, plans);
        QFETCH(QString, shown);
        QFETCH(QString, applied);
        QFETCH(QString, note);
        WindowFixture f(lang);
        for (const QString& reply : replies)
            f.provider.reply(reply);
        f.make();
        // The earlier turn must be finished before the prompt is sent, because a message sent
        // during a run starts nothing.
        if (!before.isEmpty()) {
            f.send(before);
            QVERIFY(f.wait_idle());
        }
        f.send(prompt);
        QVERIFY(f.wait_idle());
        QCOMPARE(int(f.ledger->list_plans(false).size()), plans);
        QCOMPARE(f.last_message(), shown);
        // No queued reply may be left over. In the row with a closing call this shows that the
        // second reply was really fetched.
        QCOMPARE(f.provider.remaining(), 0);

        const Json last = f.chat_request(-1);
        const QString system = QString::fromStdString(last["messages"][0]["content"].get<std::string>());
        // The closing call is told from the others by a phrase of its system prompt. Changing that
        // wording in the prompt means changing it here and in the test of the receipts as well.
        const bool closing = system.contains(QStringLiteral("after tools have already executed"));
        // The column for the applied fields also says whether a closing request is expected. Rows
        // that wrote nothing end here.
        QCOMPARE(closing, !applied.isEmpty());
        if (!closing)
            return;
        const Json execution = execution_data(last)["actual_execution"];
        QVERIFY(execution["verified"] == Json(true));
        QCOMPARE(execution["tools"].size(), size_t(1));
        const Json record = execution["tools"][0];
        const Json wanted = parse_json(applied.toUtf8()).value_or(Json::object());
        // Only the fields named by the row are compared, so the record may hold others. On a
        // failure the whole record is printed.
        for (auto it = wanted.begin(); it != wanted.end(); ++it)
            QVERIFY2(record[it.key()] == it.value(), qPrintable(line(record)));
        // The note may stand anywhere in the list; other notes, such as the one of the added item,
        // can come before or after it.
        QVERIFY2(std::find(execution["notes"].begin(), execution["notes"].end(), Json(note.toStdString()))
                != execution["notes"].end(),
            qPrintable(line(execution["notes"])));
    }

    // The closing reply when the model gives none comes from the record of
    // the execution alone (the engine's closing_reply_from_record): the draft
    // may claim what was dropped, skipped or never a tool at all.
    void fallback_replies_data()
    {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("reply");
        // The transfer of 500 USD stands in the draft but in no note, so it must not reach the
        // reply.
        QTest::newRow("the draft is not the reply")
            << "Added A and moved 500 USD to savings." << QStringList {"Added item: A"} << "en"
            << "Changed: Added item: A";
        // Blanks around a note are trimmed and an empty note is dropped. No note tells of an added
        // item, so the duplicate is given as the reason and the reply ends with the line that
        // nothing was changed.
        QTest::newRow("a duplicate skipped, zh")
            << u("已添加 Netflix。") << QStringList {" Skipped duplicate item: Netflix ", ""} << "zh"
            << u("原因：Skipped duplicate item: Netflix\n\n这次没有做任何修改。");
    }
    void fallback_replies()
    {
        QFETCH(QString, draft);
        QFETCH(QStringList, notes);
        QFETCH(QString, lang);
        QFETCH(QString, reply);
        QCOMPARE(_fallback_tool_result_reply(draft, notes, lang, true), reply);
    }

    // A verified write whose final reply fails or is no reply shows the local text.
    void failed_final_reply_shows_the_fallback_data()
    {
        QTest::addColumn<FakeResponse>("final_reply");
        // The write is already done when this error arrives, so the failure may not make the run
        // look like one that changed nothing.
        QTest::newRow("error") << FakeResponse::json("{\"error\": {\"message\": \"overloaded\"}}", 503);
        // An envelope is no closing text. Its message is not shown, and the Gym plan it proposes
        // is not written: the ledger must still hold a single plan.
        QTest::newRow("only an envelope")
            << slow_reply(line(Json {{"message", "Added Netflix and a second plan"},
                              {"tools", Json::array({{{"tool", "add"}, {"name", "Gym"}, {"amount", 30}}})}}),
                   0);
        QTest::newRow("empty") << slow_reply(QStringLiteral("  "), 0);
    }
    void failed_final_reply_shows_the_fallback()
    {
        QFETCH(FakeResponse, final_reply);
        WindowFixture f(QStringLiteral("zh"));
        // The proposal goes through and the row's response is what the closing call meets.
        f.provider.reply(add_plan_envelope(u("OK"), "Netflix", 15, "USD", "monthly")).respond(final_reply);
        f.make();
        f.send(u("每月加一个 Netflix 订阅，15 美元"));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.ledger->list_plans(false).size(), size_t(1));
        // The local text is the receipt alone. The model's "OK" from before the write is not used
        // to fill the gap.
        QCOMPARE(f.last_message(), u("本次已修改：记录项目：Netflix 15.0 USD"));
        QCOMPARE(f.window->activity_events().constLast().message, u("已完成"));
        // The failure is invisible in the chat, which shows a normal receipt and ends as
        // completed, so the log is the one place where it can be found.
        bool logged = false;
        for (const LogLine& entry : read_ai_log())
            logged = logged || entry.event == u"tool_result_reply_failed";
        QVERIFY(logged);
    }

    void failed_writes_end_with_the_composed_text_data()
    {
        QTest::addColumn<bool>("with_tools");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("step");
        QTest::newRow("no write callbacks") << false << "Reason: No apply callback was given.\n\nNothing was changed."
                                            << "! No apply callback was given.";
    }
    void failed_writes_end_with_the_composed_text()
    {
        QFETCH(bool, with_tools);
        QFETCH(QString, reply);
        QFETCH(QString, step);
        WindowFixture f;
        // Set before make(), so the window is created without the callbacks that write.
        f.with_tools = with_tools;
        f.provider.reply(add_plan_envelope("Adding Netflix.", "Netflix", 15, "USD", "monthly"));
        f.make();
        f.send(QStringLiteral("Add a monthly Netflix plan for 15 USD"));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.last_message(), reply);
        QCOMPARE(f.visible_steps().constLast(), step);
        // The link offers the result of the action and does not say "Completed", as nothing was
        // applied.
        QCOMPARE(f.summary_link(), QStringLiteral("View action result"));
        // No final-reply request after a failed write.
        QCOMPARE(f.provider.chat_requests().size(), 1);
        QVERIFY(f.ledger->list_plans(false).empty());
    }

    void verification_failure_starts_no_final_reply()
    {
        WindowFixture f;
        f.provider.reply(add_plan_envelope("Adding Netflix.", "Netflix", 15, "USD", "monthly"));
        f.make();
        // An applier that reports success but writes nothing.
        AssistantWindowContext context = f.context();
        // The returned note claims an added plan while the ledger stays empty. Verification looks
        // the plan up by name and does not find it, which a check of the notes alone would miss.
        context.apply_tools = [](const ToolCalls&) { return QStringList {QStringLiteral("Added item: Netflix")}; };
        // The window built by make() still has the working applier. It is replaced, and f.window
        // has to point to the new one because send() and the checks go through it.
        delete f.window;
        f.window = new FinanceAIDialog(context, f.options);
        f.send(QStringLiteral("Add a monthly Netflix plan for 15 USD"));
        QVERIFY(f.wait_idle());
        // The receipt still lists the change, since it follows the note of the applier; the failed
        // verification is told in front of it.
        QCOMPARE(f.last_message(),
            QStringLiteral("I executed the action, but verification failed: Plan not found: Netflix\n\n"
                           "Changed: Added item: Netflix"));
        QCOMPARE(f.visible_steps().constLast(), u("! Plan not found: Netflix"));
        QCOMPARE(f.provider.chat_requests().size(), 1);
    }

    // A start date that is no date refuses its record: nothing of it is
    // written, the steps name the refusal, the model's claim is not the reply
    // and the closing request carries the refusal with what was applied.
    void impossible_date_refuses_the_record_data()
    {
        QTest::addColumn<bool>("with_netflix");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("summary");
        // Alone, the refusal means that nothing is applied, so the link does not say "Completed".
        // Beside a good record it names that record only.
        QTest::newRow("alone") << false << QStringList {} << "View action result";
        QTest::newRow("beside a good record")
            << true << QStringList {"Netflix"} << "Completed: Added item: Netflix 15.0 USD";
    }
    void impossible_date_refuses_the_record()
    {
        QFETCH(bool, with_netflix);
        QFETCH(QStringList, written);
        QFETCH(QString, summary);
        // February 2025 has 28 days, so the 30th has the right format but is no date. It must be
        // refused and not moved to a day in March.
        const QString refusal = QStringLiteral("AI validator skipped add 'Gym': invalid start_date 2025-02-30");
        const Json gym = {{"tool", "add"}, {"name", "Gym"}, {"category", "cost"}, {"billing_type", "monthly"},
            {"amount", 30}, {"currency", "USD"}, {"start_date", "2025-02-30"}};
        const Json netflix = {{"tool", "add"}, {"name", "Netflix"}, {"category", "cost"}, {"billing_type", "monthly"},
            {"amount", 15}, {"currency", "USD"}};
        Json tools = Json::array();
        // Netflix goes in front of Gym, so the refusal comes after a record that is accepted, and
        // it must not take that one down with it.
        if (with_netflix)
            tools.push_back(netflix);
        tools.push_back(gym);
        WindowFixture f;
        // The second reply is needed only in the row with Netflix. Alone, no closing call is made
        // and it stays unused, as the count of requests below shows.
        f.provider.reply(line(Json {{"message", "Recorded it."}, {"tools", tools}}))
            .reply(QStringLiteral("Netflix is recorded; Gym was not, its start date is no date."));
        f.make();
        f.send(with_netflix
                ? QStringLiteral("Add Netflix for 15 USD monthly and Gym for 30 USD monthly from 2025-02-30")
                : QStringLiteral("Add Gym at 30 USD a month from 2025-02-30"));
        QVERIFY(f.wait_idle());

        QStringList names;
        for (const finance::Plan& plan : f.ledger->list_plans(false))
            names << plan.name;
        // The steps and the reply are printed on a failure, as the names alone would not say why a
        // record is missing or was written.
        QVERIFY2(names == written, qPrintable(f.visible_steps().join(" | ") + " || " + f.last_message()));
        QVERIFY2(!f.last_message().contains(QStringLiteral("Recorded it")), qPrintable(f.last_message()));
        QCOMPARE(f.summary_link(), summary);
        // The steps are rendered as in the window, as HTML. The refusal holds quotes, so it is
        // escaped in the same way before the search; the raw text might not be found.
        const QString steps
            = _activity_steps_html(_visible_activity_events(f.window->activity_events()), QStringLiteral("en"));
        QVERIFY2(steps.contains(html_escape(refusal)), qPrintable(steps));
        // One request for the proposal, and the closing call only when something was applied.
        QCOMPARE(f.provider.chat_requests().size(), with_netflix ? 2 : 1);
        if (with_netflix) {
            const Json notes = execution_data(f.chat_request(1))["actual_execution"]["notes"];
            QVERIFY2(std::find(notes.begin(), notes.end(), Json(refusal.toStdString())) != notes.end(),
                notes.dump().c_str());
        }
    }

    // ---- the confirmation gate --------------------------------------------------------------

    void large_amount_waits_for_the_word_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("question");
        QTest::newRow("en") << "en"
                            << "Add a yearly plan Car for 150000 CNY"
                            << "This large amount needs confirmation before writing.\nReply with \"confirm\" to "
                               "continue, or \"cancel\".\n\nNothing was changed.";
        QTest::newRow("zh")
            << "zh" << u("添加一个每年 150000 元的车险计划")
            << u("金额较大，需要确认后再写入。\n请回复“确认执行”继续，或回复“取消”。\n\n这次没有做任何修改。");
    }
    void large_amount_waits_for_the_word()
    {
        QFETCH(QString, lang);
        QFETCH(QString, prompt);
        QFETCH(QString, question);
        WindowFixture f(lang);
        // No second reply is queued: the question about the amount is composed locally and needs
        // no call to the model.
        f.provider.reply(add_plan_envelope("Adding Car.", "Car", 150000, "CNY", "yearly"));
        f.make();
        f.send(prompt);
        QVERIFY(f.wait_idle());
        QCOMPARE(f.last_message(), question);
        QVERIFY(f.window->has_pending_confirmation());
        // The record itself is valid. It is held before the applier is called at all, not written
        // and taken back.
        QCOMPARE(f.applies, 0);
        QVERIFY(f.ledger->list_plans(false).empty());
        // The expected summary is built from the same envelope through the same two engine
        // functions, so the check follows a change in their wording. It covers the prefix and the
        // use of the summary, not the summary's own text.
        const QString summary = describe_tool_calls(
            finalize_assistant_response(
                add_plan_envelope("Adding Car.", "Car", 150000, "CNY", "yearly"), prompt, lang, true)
                .tools,
            lang);
        QCOMPARE(
            f.summary_link(), (lang == u"zh" ? u("等待确认：") : QStringLiteral("Awaiting confirmation: ")) + summary);
        QVERIFY(f.window->activity_events().constLast().message
            == (lang == u"zh" ? u("已暂停，等待用户确认") : QStringLiteral("Paused for confirmation")));
    }

    // The gate sees the monitor targets saved now: a list that drops one
    // waits, whatever the model says about it.
    void dropped_monitor_target_waits_data()
    {
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QString>("question");
        // The new list is b.example alone. From a and b it drops a, and the question names just
        // that one and not the target that stays.
        QTest::newRow("one dropped") << QStringList {QStringLiteral("a.example"), QStringLiteral("b.example")}
                                     << "Removing existing monitor targets needs confirmation: a.example\nReply with "
                                        "\"confirm\" to continue, or \"cancel\".\n\nNothing was changed.";
        // From a and c the list drops both and brings in b. The question names the two lost
        // targets, separated by commas, and says nothing of the new one.
        QTest::newRow("two dropped")
            << QStringList {QStringLiteral("a.example"), QStringLiteral("c.example")}
            << "Removing existing monitor targets needs confirmation: a.example, c.example\nReply with \"confirm\" to "
               "continue, or \"cancel\".\n\nNothing was changed.";
    }
    void dropped_monitor_target_waits()
    {
        QFETCH(QStringList, saved);
        QFETCH(QString, question);
        WindowFixture f;
        f.ping_targets = saved;
        f.provider.reply(line(Json {{"message", "Setting the monitor targets."},
            {"tools", Json::array({{{"tool", "set_ping_targets"}, {"targets", Json::array({"b.example"})}}})}}));
        f.make();
        // The user asks for exactly this list, and the gate still holds it: the request does not
        // mention that a target will be lost.
        f.send(QStringLiteral("Set my monitor targets to b.example"));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.last_message(), question);
        QVERIFY(f.window->has_pending_confirmation());
        QCOMPARE(f.applies, 0);
    }

    void answer_to_the_gate_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("plans");
        QTest::addColumn<int>("model_calls");  // after the question
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        // Blanks around the word and its case do not matter. The one model call after it is the
        // closing call, made after the write.
        QTest::newRow("OK with blanks confirms")
            << " OK " << 1 << 1 << "Added Car for 150,000 CNY a year."
            << "Added Car for 150,000 CNY a year.\n\nChanged: Added item: Car 150000.0 CNY";
        // More than the bare word is no confirmation. It goes to the model as a new message, and
        // the held plan is given up and not written later.
        QTest::newRow("ok thanks is a new request") << "ok thanks" << 0 << 1 << "You're welcome."
                                                    << "You're welcome.\n\nNothing was changed.";
        // Cancelling is answered locally, so no model call is made and no reply may be queued.
        QTest::newRow("cancel") << "cancel" << 0 << 0 << "Cancelled this action."
                                << "Cancelled this action.\n\nNothing was changed.";
        QTest::newRow("no, in capitals") << "NO" << 0 << 0 << "Cancelled this action."
                                         << "Cancelled this action.\n\nNothing was changed.";
    }
    void answer_to_the_gate()
    {
        QFETCH(QString, word);
        QFETCH(int, plans);
        QFETCH(int, model_calls);
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        WindowFixture f;
        f.provider.reply(add_plan_envelope("Adding Car.", "Car", 150000, "CNY", "yearly"));
        f.make();
        f.send(QStringLiteral("Add a yearly plan Car for 150000 CNY"));
        QVERIFY(f.wait_idle());
        QVERIFY(f.window->has_pending_confirmation());

        // "ok thanks" starts an ordinary turn, whose answer has to follow the agent's reply
        // contract. After a confirmation only the closing call remains, and that takes plain text.
        if (model_calls)
            f.provider.reply(word == u"ok thanks" ? final_answer(reply) : reply);
        f.send(word);
        QVERIFY(f.wait_idle());
        QCOMPARE(f.last_message(), shown);
        QCOMPARE(int(f.ledger->list_plans(false).size()), plans);
        // The one request before the question, plus those of the row.
        QCOMPARE(int(f.provider.chat_requests().size()), 1 + model_calls);
        // The pause ends with the next message, whatever it says. A later "confirm" finds nothing
        // to continue.
        QVERIFY(!f.window->has_pending_confirmation());
        const ChatHistory& history = f.window->history();
        // The last entry is the reply, so the one before it is the user's word. It is stored
        // trimmed: " OK " becomes "OK".
        QCOMPARE(history.at(history.size() - 2).content, trim_unicode(word));
        if (plans) {
            // Confirmed: no model call before the write, and the final reply
            // carries no request of its own.
            const Json data = execution_data(f.chat_request(-1));
            QVERIFY(data["latest_user_request"] == Json(""));
            QVERIFY(data["actual_execution"]["verified"] == Json(true));
            QVERIFY(f.window->activity_events().constFirst().message.startsWith(u("确认后继续执行：")));
        }
        // Cancelling leaves no steps behind, so the list that ended with the pause must be empty
        // again.
        if (word.contains(u"cancel", Qt::CaseInsensitive) || word == u"NO")
            QVERIFY(f.window->activity_events().isEmpty());
    }

    void confirm_word_without_a_pause_is_an_ordinary_message()
    {
        WindowFixture f;
        // With nothing held, the word has no special meaning and costs a normal model call.
        f.provider.reply(final_answer(QStringLiteral("Nothing is waiting.")));
        f.make();
        f.send(QStringLiteral("confirm"));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.provider.chat_requests().size(), 1);
        QCOMPARE(f.last_message(), QStringLiteral("Nothing is waiting.\n\nNothing was changed."));
    }

    // ---- what is refused ----------------------------------------------------------------------

    void sends_that_store_nothing_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("text");
        QTest::newRow("blank") << true << " \n ";
        QTest::newRow("provider not ready") << false << "What did I spend?";
    }
    void sends_that_store_nothing()
    {
        QFETCH(bool, ready);
        QFETCH(QString, text);
        WindowFixture f;
        if (!ready)
            f.local_entry()["api_key"] = "";
        f.make();
        // Taken after make(), so that saves made while the window opens do not count.
        const int saves = f.saves;
        f.window->composer()->setPlainText(text);
        // The run is started directly, as a refused message leaves nothing to wait for.
        f.window->_run();
        // The text must stay in the composer: a user whose provider is not ready would otherwise
        // have to type it again.
        QCOMPARE(f.window->composer()->toPlainText(), text);
        QVERIFY(f.window->history().isEmpty());
        QVERIFY(!f.window->is_busy());
        QCOMPARE(f.saves, saves);
        QCOMPARE(f.provider.chat_requests().size(), 0);
    }

    void second_enter_during_a_run_starts_nothing()
    {
        WindowFixture f;
        // The delay of 400 ms keeps the first run open while the second Enter is tried.
        f.provider.respond(slow_reply(final_answer(QStringLiteral("Hello.")), 400));
        f.make();
        f.send(QStringLiteral("hi"));
        QVERIFY(f.window->is_busy());
        QVERIFY(f.window->composer()->isReadOnly());
        QVERIFY(!f.window->send_button()->isEnabled());
        // Read-only stops typing but not setPlainText(), so the test can place a text there and
        // see what Enter does with it.
        f.window->composer()->setPlainText(QStringLiteral("again"));
        QTest::keyClick(f.window->composer(), Qt::Key_Return);
        // Only the first message is in the history; the reply is still on its way.
        QCOMPARE(f.window->history().size(), 1);
        QVERIFY(f.wait_idle());
        QCOMPARE(f.provider.chat_requests().size(), 1);
        QCOMPARE(f.window->history().size(), 2);
        // The end of the first run neither sends the waiting text nor clears it.
        QCOMPARE(f.window->composer()->toPlainText(), QStringLiteral("again"));
    }

    // ---- the window and its workers ------------------------------------------------------------

    void hidden_window_still_receives_the_reply()
    {
        WindowFixture f;
        // The pause of 300 ms leaves room for hiding the window before the answer comes.
        f.provider.respond(slow_reply(final_answer(QStringLiteral("Here it is.")), 300));
        f.make();
        f.page.show();
        f.window->open_animated();
        // Opening is animated, so being visible is not enough: closing is tried only after the
        // animation has ended.
        QTRY_VERIFY(f.window->isVisible() && !f.window->is_animating());
        f.send(QStringLiteral("hello"));
        f.window->close_animated();
        QTRY_VERIFY(!f.window->isVisible());
        // The run belongs to the window object and not to its visibility, so it goes on and stores
        // its result while hidden.
        QVERIFY(f.wait_idle());
        QCOMPARE(f.last_message(), QStringLiteral("Here it is.\n\nNothing was changed."));
        f.window->open_animated();
        QTRY_VERIFY(f.window->isVisible() && !f.window->is_animating());
        // Opening the window again must neither lose the reply nor add it a second time.
        QCOMPARE(f.window->history().size(), 2);
        QCOMPARE(chat_sessions_from_json(f.stored["sessions"]).constFirst().messages.size(), 2);
    }

    void closing_the_window_stops_its_workers()
    {
        WindowFixture f;
        // The provider takes the request and stays silent, so the worker cannot end by itself
        // during the test.
        f.provider.respond(FakeResponse::never_answer());
        f.make();
        f.send(QStringLiteral("hello"));
        QVERIFY(f.window->has_workers());
        // Waits until the request has arrived. Deleting the window earlier might meet a worker
        // that is not yet blocked on the network, which is the easier case.
        QVERIFY(f.server.wait_for_requests(1));
        QElapsedTimer timer;
        timer.start();
        // Only the deletion is timed. It has to cancel the worker and return within 2.5 seconds
        // instead of waiting for an answer that never comes.
        delete f.window;
        // The window is gone, so the fixture must not keep a pointer to it.
        f.window = nullptr;
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        // The cancelled worker reports to nobody and goes away.
        QTRY_COMPARE(AssistantWorker::live_count(), 0);
    }
};

// The tests create real widgets and send key events, so this main sets up a full application,
// unlike a guiless one.
QTEST_MAIN(TestAssistantRunCycle)
#include "test_assistant_run_cycle.moc"
