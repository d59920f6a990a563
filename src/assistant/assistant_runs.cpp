/*
 * Carries the assistant's model work: an agent run that turns a prompt into text or tool calls,
 * and a later request that words the result once tools have executed. The agent run hands the task
 * loop two callbacks, one for model calls and one for events, and then reports the outcome as
 * events and a log entry. The reply request is built from the notes and tool records of the
 * execution and ends in a completed or failed signal. Around them stand the tests for a plain yes
 * or no from the user and a reply made from the notes. Both workers pass their cancel flag down to
 * the request.
 */
#include "assistant/assistant_runs.h"

#include "ai/ai_run_log.h"
#include "ai/ai_task_runner.h"
#include "ai/reply_finalizing.h"
#include "ai/tool_descriptions.h"
#include "ai/tool_parsing.h"
#include "assistant/activity_transcript.h"
#include "assistant/provider_chat_client.h"
#include "compat/text_util.h"

namespace zorv {

namespace {

bool is_zh(const QString& lang)
{
    return lang == u"zh";
}

// The word lists below are compared with this form, so their entries must be lower case and
// without outer spaces: " OK " becomes "ok".
QString normalized_word(const QString& prompt)
{
    return trim_unicode(prompt).toLower();
}

// Starts from an explicit array, so an empty list is written as [] and not as null.
Json text_list(const QStringList& items)
{
    Json out = Json::array();
    for (const QString& item : items)
        out.push_back(to_std(item));
    return out;
}

}  // namespace

// The whole prompt has to be one of the words: "Cancel " matches, "cancel it" does not and remains
// an ordinary request.
bool _is_cancel_confirmation_prompt(const QString& prompt)
{
    static const QStringList words = {QStringLiteral("不要"), QStringLiteral("停止"), QStringLiteral("算了"),
        QStringLiteral("n"), QStringLiteral("no"), QStringLiteral("cancel"), QStringLiteral("取消")};
    return words.contains(normalized_word(prompt));
}

// Matches whole prompts like the cancel test. The two lists share no word, so a prompt cannot
// count as both; keep it so when adding one.
bool _is_confirmation_prompt(const QString& prompt)
{
    static const QStringList words = {QStringLiteral("执行"), QStringLiteral("继续"), QStringLiteral("确认执行"),
        QStringLiteral("y"), QStringLiteral("ok"), QStringLiteral("yes"), QStringLiteral("okay"),
        QStringLiteral("confirm"), QStringLiteral("确认")};
    return words.contains(normalized_word(prompt));
}

// Trims the notes and drops blank ones, keeping order and repeats: " a ", "" and "b" give "a" and
// "b". The request to the model and the fallback reply both use it, so they rest on the same
// notes.
QStringList clean_reply_notes(const QStringList& notes)
{
    QStringList out;
    for (const QString& note : notes) {
        const QString text = trim_unicode(note);
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

// Builds the two messages of the final-reply request: the rules as the system message, and the
// conversation and execution data as JSON in the user message. The language changes the first line
// alone; the other rules are in English for either.
ChatHistory _build_tool_result_reply_messages(const ToolResultReplyInput& input)
{
    QString system;
    system += is_zh(input.lang) ? QStringLiteral("请用简洁自然的中文回复用户。\n")
                                : QStringLiteral("Reply to the user in concise natural English.\n");
    system += QStringLiteral(
        "You are the visible assistant voice for the ZORV desktop app after tools have already executed.\n");
    system += QStringLiteral("Write the final assistant message only. Do not output JSON, markdown tables, hidden "
                             "reasoning, or generic tool logs.\n");
    system += QStringLiteral("Base the reply strictly on actual_execution below. Include the concrete changed data "
                             "that matters to the user: target/name, amount, currency, billing cycle, date, or "
                             "verification result when present.\n");
    // The notes are the limit of what the reply may claim, and `verified` tells the model whether
    // to report a failure, so both have to be in the data below.
    system += QStringLiteral(
        "Do not claim a change that is not in actual_execution.notes. If verified is false, state the failure "
        "plainly.\n");
    system
        += QStringLiteral("Avoid phrases like 模型返回/工具/JSON/同步到面板 unless the user asked about internals.\n");
    system += QStringLiteral("One or two short sentences is enough.\n");

    Json recent = Json::array();
    // Start of the last TOOL_RESULT_REPLY_HISTORY messages. The size is signed and can come out
    // negative for a short history: with 3 messages and a limit of, say, 8, the -5 is raised to 0.
    // Blank messages are skipped after this cut, so fewer than the limit may be sent.
    const qsizetype first = std::max<qsizetype>(0, input.history.size() - TOOL_RESULT_REPLY_HISTORY);
    for (qsizetype i = first; i < input.history.size(); ++i) {
        const ChatMessage& message = input.history.at(i);
        if (trim_unicode(message.content).isEmpty())
            continue;
        // A message without a role is passed on as the assistant's.
        recent.push_back(Json {{"role", to_std(message.role.isEmpty() ? QStringLiteral("assistant") : message.role)},
            {"content", to_std(message.content)}});
    }
    Json tools = Json::array();
    for (const ToolCall& tool : input.tools)
        tools.push_back(tool_record_json(tool));
    Json data = Json::object();
    data["latest_user_request"] = to_std(input.prompt);
    // The model's draft from before the execution is left out: it may claim
    // what was dropped, refused or already there, and the reply must come
    // from what happened.
    data["actual_execution"]
        = Json {{"verified", input.verified}, {"tools", tools}, {"notes", text_list(clean_reply_notes(input.notes))}};

    const QString user = QStringLiteral("Recent conversation:\n") + to_qstring(dump_json(recent))
        + QStringLiteral("\n\nActual execution data:\n") + to_qstring(dump_json(data));
    return {system_message(system), user_message(user)};
}

// Makes the reply from the cleaned notes and the language. The unnamed parameters, a string and a
// flag, have no effect on it.
QString _fallback_tool_result_reply(const QString&, const QStringList& notes, const QString& lang, bool)
{
    return closing_reply_from_record(clean_reply_notes(notes), lang);
}

// ---- the agent run --------------------------------------------------------------------------

AgentRunThread::AgentRunThread(const ProviderConfig& provider, const QString& prompt, const QString& lang,
    const ChatHistory& history, const QList<SubscriptionItem>& items, const QString& run_id, const ReadToolEnv& env)
    : provider_(provider)
    , prompt_(prompt)
    , lang_(lang)
    , history_(history)
    , items_(items)
    , run_id_(run_id)
    , env_(env)
{ }

// The one way a run reports failure: the error goes to the log first, then out as the RUN_FAILED
// event.
void AgentRunThread::fail(const QString& message)
{
    append_ai_log(
        run_id_, QStringLiteral("task_loop_error"), Json {{"phase", "task_loop"}, {"error", to_std(message)}});
    emit run_event(agent_event(QString::fromLatin1(RUN_FAILED), message));
}

// A failure that arrives through here leaves the same log entry and event as one caught in work().
void AgentRunThread::work_failed(const QString& message)
{
    fail(message);
}

// Runs the task loop to its end and reports it. RUN_STARTED comes first; after a successful loop,
// the detected tools or the text precede MODEL_COMPLETED, and the log entry is written last. A
// listener can therefore take MODEL_COMPLETED as the end of the run's output. The tool calls are
// only reported here, not executed.
void AgentRunThread::work()
{
    emit run_event(agent_event(QString::fromLatin1(RUN_STARTED), QStringLiteral("正在启动 AI 回合"),
        Json {{"provider", to_std(provider_.label())}}));

    AgentTaskOptions options;
    options.lang = lang_;
    options.history = history_;
    options.items = items_;
    options.run_id = run_id_;
    options.env = env_;
    // The provider and run id are copied for the callback, so it needs nothing of this object for
    // them. The cancel flag is passed as a pointer on purpose: a copied value would stay as it was
    // at the start and miss a later cancel.
    const ProviderConfig provider = provider_;
    const QString run_id = run_id_;
    const std::atomic_bool* cancel = cancel_flag();
    options.call_model
        = [provider, run_id, cancel](const ChatHistory& messages, std::optional<int> max_tokens, int timeout_seconds) {
              const Json context = {{"run_id", to_std(run_id)}, {"phase", "task_loop"}};
              return request_chat_messages_once(provider, messages, timeout_seconds, max_tokens, context, cancel).text;
          };
    // Events raised inside the loop go out unchanged as this object's own signal, between
    // RUN_STARTED and the closing events.
    options.emit_event = [this](const AgentRunEvent& run_event_value) { emit run_event(run_event_value); };

    TaskRunResult result;
    try {
        result = run_agent_task_loop(prompt_, options);
    } catch (const std::exception& error) {
        // After a failure nothing more is sent: the return keeps RUN_FAILED from being followed by
        // MODEL_COMPLETED or a log entry of success.
        fail(QString::fromUtf8(error.what()));
        return;
    }

    if (result.requires_tools) {
        const qsizetype count = result.tools.size();
        // "tools" is an array with one string that describes all the calls together, so its length
        // is not their number; "tool_count" holds that. Two calls give "Detected 2 executable
        // action(s)".
        emit run_event(agent_event(QString::fromLatin1(TOOL_DETECTED),
            (is_zh(lang_) ? QStringLiteral("已识别 %1 个可执行操作")
                          : QStringLiteral("Detected %1 executable action(s)"))
                .arg(count),
            Json {{"tool_count", count}, {"tools", Json::array({to_std(describe_tool_calls(result.tools, lang_))})}}));
        emit run_event(agent_event(QString::fromLatin1(MODEL_COMPLETED), QString(),
            Json {{"raw_text", to_std(result.raw_text)}, {"usage", result.usage}, {"intent", to_std(result.intent)},
                {"requires_tools", true}}));
    } else {
        // An empty text sends no TEXT_DELTA, but MODEL_COMPLETED still follows, so the end of the
        // run is reported either way.
        if (!result.text.isEmpty())
            emit run_event(agent_event(QString::fromLatin1(TEXT_DELTA), result.text));
        emit run_event(agent_event(QString::fromLatin1(MODEL_COMPLETED), QString(),
            Json {{"raw_text", to_std(result.raw_text)}, {"usage", result.usage}, {"intent", to_std(result.intent)},
                {"requires_tools", false}}));
    }
    // Written for both outcomes, with the shown text beside the raw one, so the log tells what the
    // model sent from what was made of it.
    append_ai_log(run_id_, QStringLiteral("task_loop_completed"),
        Json {{"phase", "task_loop"}, {"text", to_std(result.text)}, {"raw_text", to_std(result.raw_text)},
            {"tools", tool_records_json(result.tools)}, {"intent", to_std(result.intent)},
            {"requires_tools", result.requires_tools}, {"usage", result.usage}});
}

// ---- the final reply ------------------------------------------------------------------------

ToolResultReplyThread::ToolResultReplyThread(
    const ProviderConfig& provider, const ToolResultReplyInput& input, const QString& run_id)
    : provider_(provider)
    , input_(input)
    , run_id_(run_id)
{ }

// Asks the model once for the closing message and checks that it is something to show. Unless a
// call throws, it ends in exactly one signal, `completed` with the text or `failed` with a reason.
void ToolResultReplyThread::work()
{
    const ChatHistory messages = _build_tool_result_reply_messages(input_);
    const Json context = {{"run_id", to_std(run_id_)}, {"phase", "tool_result_final_reply"}};
    const ChatCallResult result = request_chat_messages_once(
        provider_, messages, TOOL_RESULT_REPLY_TIMEOUT_SECONDS, TOOL_RESULT_REPLY_MAX_TOKENS, context, cancel_flag());
    // The reply is for the user to read: an envelope with nothing before it
    // (perhaps proposing more tools) is no reply.
    const QString reply = trim_unicode(result.text);
    const auto [before, envelope] = _extract_payload(reply);
    const std::optional<Json> whole = parse_json(reply.toUtf8());
    // Refused when an envelope was found and either no text stands before it or the whole reply
    // parses as one JSON object. A reply such as "Done." followed by an envelope passes, and the
    // envelope is cut off below.
    if (envelope && (before.isEmpty() || (whole && whole->is_object()))) {
        emit failed(QStringLiteral("final reply was only a tool envelope"));
        return;
    }
    const QString text = trim_unicode(strip_tool_envelope_text(result.text));
    // Checked after the stripping, because a reply that was not empty before can be empty once the
    // envelope is gone.
    if (text.isEmpty()) {
        emit failed(QStringLiteral("empty final reply"));
        return;
    }
    emit completed(text);
}

}  // namespace zorv
