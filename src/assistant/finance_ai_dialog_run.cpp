// The assistant window's run cycle: from a sent message through the agent
// worker, the confirmation gate and the execution of write tools to the
// final reply, with every step in the AI run log.

#include "ai/ai_executor.h"
#include "ai/ai_run_log.h"
#include "ai/reply_finalizing.h"
#include "ai/tool_descriptions.h"
#include "ai/tool_parsing.h"
#include "assistant/activity_transcript.h"
#include "assistant/assistant_runs.h"
#include "assistant/composer_widgets.h"
#include "assistant/finance_ai_dialog.h"
#include "compat/text_util.h"

#include <QTimer>

namespace zorv {

namespace {

Json events_json(const QList<AgentRunEvent>& events)
{
    // Starting from an explicit array makes an empty list log as an empty array, not as null.
    Json out = Json::array();
    for (const AgentRunEvent& event : events)
        out.push_back(event_to_json(event));
    return out;
}

Json notes_json(const QStringList& notes)
{
    Json out = Json::array();
    for (const QString& note : notes)
        out.push_back(to_std(note));
    return out;
}

// The assistant's turn before the request's message, which ends the history.
QString turn_before_prompt(ChatHistory history)
{
    // The history is a copy, so the caller's stays whole. For user "a", assistant "b", user "c"
    // only "c" is removed, and the search sees "a" and "b".
    if (!history.isEmpty() && trim_unicode(history.constLast().role) == u"user")
        history.removeLast();
    return previous_assistant_turn(history);
}

// How many of the user's earlier messages a new monitor target may be named in.
constexpr qsizetype RECENT_USER_MESSAGES = 8;

// The user's messages of the chat, the newest last, at most RECENT_USER_MESSAGES.
QStringList recent_user_messages(const ChatHistory& history)
{
    // Walks from the newest message back and puts each one in front, which restores the chat's
    // order. Only user messages count towards the limit: of ten, the two oldest are left out.
    QStringList messages;
    for (auto it = history.crbegin(); it != history.crend() && messages.size() < RECENT_USER_MESSAGES; ++it) {
        if (trim_unicode(it->role) == u"user")
            messages.prepend(it->content);
    }
    return messages;
}

}  // namespace

void FinanceAIDialog::set_busy(bool busy)
{
    _busy = busy;
    _update_composer_state();
}

// Handles a sent message in one of three ways: it cancels a pending action, confirms it, or starts
// a new agent run. The two thread pointers are checked as well as _busy, because
// _finish_assistant_response lifts _busy while its worker may still be winding down; the pointers
// are cleared only by the finished handlers.
void FinanceAIDialog::_run()
{
    // One run at a time, and only for a prompt with text.
    if (_stream_thread || _reply_thread)
        return;
    const QString prompt = trim_unicode(_input->toPlainText());
    if (prompt.isEmpty())
        return;
    // A resumed execution runs on this thread without a worker.
    if (_busy)
        return;

    // The run's id and its first log entry.
    _pending_run_id = new_ai_run_id();
    // Logged before the message is appended, so history_before really is the chat without this
    // prompt.
    append_ai_log(_pending_run_id, QStringLiteral("chat_run_started"),
        Json {{"session_id", to_std(_current_session_id)}, {"prompt", to_std(prompt)},
            {"provider", to_std(_active_provider.label())}, {"model", to_std(_active_provider.model)},
            {"history_before", chat_messages_to_json(_history)}, {"log_path", to_std(ai_debug_log_path())}});

    // A pending confirmation takes the word, or is dropped.
    if (_pending_confirmation) {
        // Cancelling needs neither the model nor a worker: question and answer go straight into
        // the chat, and no tool has run. The emptied _turn_notes make the receipt tell of no
        // change.
        if (_is_cancel_confirmation_prompt(prompt)) {
            _append_message(QStringLiteral("user"), prompt, true);
            append_ai_log(_pending_run_id, QStringLiteral("chat_user_message"),
                Json {{"role", "user"}, {"content", to_std(prompt)}});
            _input->clear();
            _pending_confirmation.reset();
            _activity_events.clear();
            _activity_expanded = false;
            _turn_notes.clear();
            const QString reply
                = with_turn_receipt(tr_text("已取消这次操作。", "Cancelled this action."), _turn_notes, _lang);
            _append_message(QStringLiteral("assistant"), reply, true);
            append_ai_log(_pending_run_id, QStringLiteral("chat_assistant_message"),
                Json {{"role", "assistant"}, {"content", to_std(reply)}});
            // Cleared last, since the log entries above are filed under this id.
            _pending_run_id.clear();
            return;
        }
        if (_is_confirmation_prompt(prompt)) {
            // Copied before the reset, then captured by value, so the tools outlive both the
            // member and this call.
            const PendingConfirmation pending = *_pending_confirmation;
            _pending_confirmation.reset();
            _append_message(QStringLiteral("user"), prompt, true);
            append_ai_log(_pending_run_id, QStringLiteral("chat_user_message"),
                Json {{"role", "user"}, {"content", to_std(prompt)}});
            _input->clear();
            _begin_stream_reply();
            // Busy is set before the timer fires, so a second message sent in that gap is refused
            // by the check at the top.
            set_busy(true);
            // The zero timer hands control back to the event loop first, so the started reply can
            // be painted before the tools occupy this thread.
            QTimer::singleShot(0, this, [this, pending] {
                guarded("confirmed tools", [this, &pending] { _execute_confirmed_tools(pending); });
            });
            return;
        }
        _pending_confirmation.reset();  // another request: its tools are never applied
    }

    // A provider that is not ready sends nothing.
    if (!_active_provider.ready()) {
        _pending_run_id.clear();
        return;
    }

    // The prompt joins the chat and the reply starts.
    const ChatHistory history_before = _history;
    _pending_prompt = prompt;
    // The history was copied before this line because the worker gets the prompt as a separate
    // argument; taken afterwards, the copy would hold it twice.
    _append_message(QStringLiteral("user"), prompt, true);
    append_ai_log(
        _pending_run_id, QStringLiteral("chat_user_message"), Json {{"role", "user"}, {"content", to_std(prompt)}});
    _input->clear();
    _begin_stream_reply();
    set_busy(true);

    // The agent runs on a worker thread, with the plans as they are now.
    QList<SubscriptionItem> items;
    // A failing getter is logged and the run goes on with an empty list, so the question still
    // gets an answer.
    try {
        if (_items_getter)
            items = _items_getter();
    } catch (const std::exception& error) {
        log_window_error("plans", QString::fromUtf8(error.what()));
    }
    auto* worker = new AgentRunThread(
        _active_provider, prompt, _lang, history_before, items, _pending_run_id, options_.read_env);
    // The queued connection brings each event to the window's thread in the order it was emitted.
    // QThread emits finished from the worker thread, so that signal queues up behind them, and
    // _on_stream_thread_finished runs after the last event has been handled.
    connect(
        worker, &AgentRunThread::run_event, this,
        [this](const AgentRunEvent& event) { guarded("agent event", [this, &event] { _on_agent_event(event); }); },
        Qt::QueuedConnection);
    connect(worker, &QThread::finished, this,
        [this] { guarded("agent finished", [this] { _on_stream_thread_finished(); }); });
    _stream_thread = worker;
    worker->start();
}

// Resets what belongs to a single turn before either a new run or a confirmed execution. Clearing
// _turn_notes here keeps an earlier turn's changes out of this turn's receipt. The timer started
// here runs until _finish_assistant_response stops it.
void FinanceAIDialog::_begin_stream_reply()
{
    _ensure_conversation_visible(true);
    _stream_text.clear();
    _turn_notes.clear();
    _activity_events.clear();
    _activity_expanded = false;
    _activity_frame = 0;
    _activity_timer->start();
    _refresh_conversation_view();
    _sync_conversation_area();
}

// Sorts the worker's events: text goes to the visible reply, the completed answer to
// _on_stream_completed, and the rest to the activity list. The first two are logged here, the rest
// by _record_activity_event, which leaves out events that change nothing.
void FinanceAIDialog::_on_agent_event(const AgentRunEvent& event)
{
    // A payload that is not an object becomes an empty one, so the lookups below can ask for keys
    // without checking its type again.
    const Json payload = event.payload.is_object() ? event.payload : Json::object();
    if (event.kind == QLatin1String(TEXT_DELTA)) {
        append_ai_log(_pending_run_id, QStringLiteral("agent_event"), event_to_json(event));
        _on_stream_delta(event.message);
        return;
    }
    if (event.kind == QLatin1String(MODEL_COMPLETED)) {
        append_ai_log(_pending_run_id, QStringLiteral("agent_event"), event_to_json(event));
        // The conditional yields a value, not a reference into the payload; binding it to a const
        // reference keeps it alive to the end of the block.
        const Json& raw = payload.contains("raw_text") ? payload["raw_text"] : Json();
        // A string is taken as it is, null becomes empty text, and any other value is written out
        // as JSON.
        const QString raw_text = raw.is_string() ? to_qstring(raw.get<std::string>())
                                                 : (raw.is_null() ? QString() : to_qstring(dump_json(raw)));
        const Json usage
            = payload.contains("usage") && payload["usage"].is_object() ? payload["usage"] : Json::object();
        const QString intent = payload.contains("intent") && payload["intent"].is_string()
            ? to_qstring(payload["intent"].get<std::string>())
            : QStringLiteral("general");
        // Only a real boolean true counts. A missing key, the text "true" or the number 1 all give
        // false, and then no tool runs.
        const bool requires_tools = payload.contains("requires_tools") && payload["requires_tools"].is_boolean()
            && payload["requires_tools"].get<bool>();
        _on_stream_completed(raw_text, usage, intent, requires_tools);
        return;
    }
    _record_activity_event(event);
    // The failure is recorded first, so it is already in the activity list that _on_stream_failed
    // keeps.
    if (event.kind == QLatin1String(RUN_FAILED))
        _on_stream_failed(event.message);
}

void FinanceAIDialog::_on_stream_delta(const QString& chunk)
{
    // A piece without an envelope is kept as it came, with the blanks and
    // line breaks that join it to its neighbours; only an envelope is cut.
    const QString visible = strip_tool_envelope_text(chunk);
    // If " and" comes back from the stripping as "and", it equals the trimmed piece and the
    // original is added, so "cats" grows to "cats and" and not to "catsand".
    _stream_text += visible == trim_unicode(chunk) ? chunk : visible;
    _refresh_conversation_view();
    // Only the first text changes the look of the area.
    if (!_conversation_expanded || _conversation_card->isHidden())
        _sync_conversation_area();
}

void FinanceAIDialog::_record_activity_event(const AgentRunEvent& event)
{
    // An event that leaves the list unchanged is neither logged nor drawn.
    if (!merge_activity_event(_activity_events, event))
        return;
    append_ai_log(_pending_run_id, QStringLiteral("agent_event"), event_to_json(event));
    if (_busy && !_activity_timer->isActive())
        _activity_timer->start();
    _refresh_conversation_view();
    _sync_conversation_area();
}

// Decides what becomes of the model's finished answer: plain text, a question back to the user, a
// pause for confirmation, or immediate execution. Each way ends in _finish_assistant_response, the
// last one possibly after a closing reply from a second worker.
void FinanceAIDialog::_on_stream_completed(
    const QString& raw_text, const Json&, const QString& intent, bool requires_tools)
{
    _pending_intent = intent;
    _pending_requires_tools = requires_tools;
    // _run has already appended the prompt, so the history ends with it and the helper has to look
    // past it.
    const QString previous_reply = turn_before_prompt(_history);
    const AssistantResponse response
        = finalize_assistant_response(raw_text, _pending_prompt, _lang, requires_tools, previous_reply);
    if (!requires_tools) {
        // Tools found in the text are ignored here: without requires_tools nothing is executed,
        // whatever the answer contains.
        _finish_assistant_response(response.text, QString::fromLatin1(RUN_COMPLETED), {}, false);
        return;
    }
    if (response.tools.isEmpty()) {
        // The model meant to write and nothing will run: its own words never
        // stand as if the change was made; a question of ours stands as it
        // is. Either ends with the line that nothing was changed.
        const QString words = split_turn_receipt(response.text).first;
        QString question = _tool_clarification_text(_pending_prompt, words, _lang);
        if (question == words)
            question = guard_answer_without_tools(question, _lang);
        _finish_assistant_response(question, QString::fromLatin1(RUN_COMPLETED), {}, false);
        return;
    }
    ToolConfirmationContext context;
    context.prompt = _pending_prompt;
    context.previous_reply = previous_reply;
    context.recent_user_messages = recent_user_messages(_history);
    // Without the getter, or when it throws, the confirmation check still runs, with an empty list
    // of targets.
    if (_ping_targets_getter) {
        try {
            context.ping_targets = _ping_targets_getter();
        } catch (...) {
            context.ping_targets.clear();
        }
    }
    // An empty reason means the tools may run at once; any text is shown to the user as the reason
    // for the pause.
    const QString reason = tool_confirmation_reason(response.tools, context, _lang);
    if (!reason.isEmpty()) {
        // Holds the tools until the next message reaches _run, which takes or drops them.
        // _finish_assistant_response leaves this member alone, so it survives the end of the turn.
        _pending_confirmation = PendingConfirmation {response.tools, response.text};
        // Recorded before the turn is finished, because finishing clears the run id that the log
        // entry needs.
        _record_activity_event(agent_event(QString::fromLatin1(TOOL_PROGRESS), QStringLiteral("等待确认：") + reason));
        const QString question = _lang == u"zh"
            ? reason + u'\n' + QStringLiteral("请回复“确认执行”继续，或回复“取消”。")
            : reason + u'\n' + QStringLiteral("Reply with \"confirm\" to continue, or \"cancel\".");
        _finish_assistant_response(question, QString::fromLatin1(RUN_COMPLETED),
            _lang == u"zh" ? QStringLiteral("已暂停，等待用户确认") : QStringLiteral("Paused for confirmation"), true);
        return;
    }
    _execute_tools_and_finish(response.text, response.tools);
}

void FinanceAIDialog::_execute_confirmed_tools(const PendingConfirmation& pending)
{
    const QString response_text = trim_unicode(pending.response_text);
    // _begin_stream_reply emptied the activity list when the user confirmed, so this event opens
    // the list for the resumed run.
    _record_activity_event(agent_event(QString::fromLatin1(TOOL_DETECTED),
        QStringLiteral("确认后继续执行：") + describe_tool_calls(pending.tools, _lang),
        Json {{"tool_count", pending.tools.size()}}));
    _execute_tools_and_finish(response_text, pending.tools);
}

// Runs the tools synchronously on the window's thread, with progress reported through the event
// callback. Verified results go on to a closing reply, and the run id and prompt stay set for it;
// anything else ends the turn here as failed.
void FinanceAIDialog::_execute_tools_and_finish(const QString& response_text, const ToolCalls& tools)
{
    ToolExecutionCallbacks callbacks;
    callbacks.apply_tools = _apply_actions;
    callbacks.verify_tools = _verify_actions;
    callbacks.validate_tools = _validate_actions;
    callbacks.emit_event = [this](const AgentRunEvent& event) { _record_activity_event(event); };
    callbacks.lang = _lang;
    // The completion is recorded later by _finish_assistant_response, once the closing reply is
    // there; emitting it here as well would announce the end too early.
    callbacks.emit_run_completed = false;
    const ToolExecutionResult result = execute_and_verify_tools_with_events(tools, callbacks);
    // What the turn changed is told from this record, whatever is said later.
    _turn_notes = result.notes;
    append_ai_log(_pending_run_id, QStringLiteral("tool_execution_result"),
        Json {{"verified", result.verified}, {"error", to_std(result.error)}, {"notes", notes_json(result.notes)},
            {"tools", tool_records_json(tools)}, {"applied", tool_records_json(result.applied)}});
    if (result.verified) {
        emit applied();
        // The closing reply talks about what was written, as validation left
        // it, not about what the model proposed.
        _start_tool_result_reply(response_text, result.applied, result.notes, true);
        return;
    }
    // The activity line shows the execution's error, or a general sentence when there is none.
    _finish_assistant_response(compose_tool_response(response_text, result, _lang), QString::fromLatin1(RUN_FAILED),
        result.error.isEmpty()
            ? (_lang == u"zh" ? QStringLiteral("工具执行未通过校验") : QStringLiteral("Tool execution did not verify"))
            : result.error,
        true);
}

// Starts the second worker, which words the outcome of the tools. It may start while the agent
// thread is still ending; _on_stream_thread_finished sees _reply_thread and leaves the prompt and
// the busy state to it.
void FinanceAIDialog::_start_tool_result_reply(
    const QString& response_text, const ToolCalls& tools, const QStringList& notes, bool verified)
{
    if (_reply_thread)
        return;
    append_ai_log(_pending_run_id, QStringLiteral("tool_result_reply_started"),
        Json {{"prompt", to_std(_pending_prompt)}, {"response_text", to_std(response_text)},
            {"tools", tool_records_json(tools)}, {"notes", notes_json(notes)}, {"verified", verified}});
    ToolResultReplyInput input;
    input.prompt = _pending_prompt;
    input.lang = _lang;
    input.history = _history;
    input.response_text = response_text;
    input.tools = tools;
    input.notes = clean_reply_notes(notes);
    input.verified = verified;
    auto* worker = new ToolResultReplyThread(_active_provider, input, _pending_run_id);
    // Composed before the start, so a reply is at hand if the model cannot be reached. The failure
    // handler captures its own copy and need not read the worker again.
    worker->fallback_text = _fallback_tool_result_reply(response_text, notes, _lang, verified);
    const QString fallback = worker->fallback_text;
    connect(worker, &ToolResultReplyThread::completed, this, [this](const QString& text) {
        guarded("final reply", [this, &text] { _on_tool_result_reply_completed(text); });
    });
    connect(worker, &ToolResultReplyThread::failed, this, [this, fallback](const QString& message) {
        guarded("final reply", [this, &message, &fallback] { _on_tool_result_reply_failed(message, fallback); });
    });
    connect(worker, &QThread::finished, this,
        [this] { guarded("final reply finished", [this] { _on_tool_result_reply_finished(); }); });
    _reply_thread = worker;
    worker->start();
}

void FinanceAIDialog::_on_tool_result_reply_completed(const QString& text)
{
    _finish_assistant_response(text, QString::fromLatin1(RUN_COMPLETED), tr_text("已完成", "Done"), true);
}

// Still ends as completed: the tools were applied and verified before this worker started, and
// only the model's wording is lost.
void FinanceAIDialog::_on_tool_result_reply_failed(const QString& message, const QString& fallback)
{
    // Logged first, since finishing the response clears the run id.
    append_ai_log(_pending_run_id, QStringLiteral("tool_result_reply_failed"), Json {{"error", to_std(message)}});
    const QString text = fallback.isEmpty() ? tr_text("操作已完成。", "Done.") : fallback;
    _finish_assistant_response(text, QString::fromLatin1(RUN_COMPLETED), tr_text("已完成", "Done"), true);
}

void FinanceAIDialog::_on_tool_result_reply_finished()
{
    _reply_thread = nullptr;
    // When the agent thread is still ending, its own finished handler lifts the busy state, so
    // whichever thread ends last does it.
    if (!_stream_thread)
        set_busy(false);
}

void FinanceAIDialog::_on_stream_thread_finished()
{
    _stream_thread = nullptr;
    if (_reply_thread)
        return;
    _pending_prompt.clear();
    // Repeats what _finish_assistant_response did in a normal run. A worker that ended without a
    // completed or failed event never got there, and this line frees the composer.
    set_busy(false);
}

void FinanceAIDialog::_on_stream_failed(const QString& message)
{
    QString text = trim_unicode(message);
    if (text.isEmpty())
        text = tr_text("请求失败。", "Request failed.");
    // The empty activity message adds no second failure entry, as _on_agent_event has already
    // recorded the event.
    _finish_assistant_response(text, QString::fromLatin1(RUN_FAILED), {}, true);
}

// The common end of agent runs and confirmed executions. The order is part of the contract:
// activity first, then the receipt and the history, then the log while the run id is still set,
// then saving, and last the release of the composer.
void FinanceAIDialog::_finish_assistant_response(
    const QString& final_text, const QString& run_kind, const QString& activity_message, bool keep_activity)
{
    if (!keep_activity) {
        _activity_events.clear();
        _activity_expanded = false;
    } else if (!trim_unicode(activity_message).isEmpty()) {
        _record_activity_event(agent_event(run_kind, activity_message));
    }
    // Stopped only after the activity was recorded, because _record_activity_event starts the
    // timer again while the window is busy.
    _activity_timer->stop();
    // Every reply ends with what its turn changed, from the execution
    // record: what was written, or the line that nothing was.
    const QString text = with_turn_receipt(final_text, _turn_notes, _lang);
    _turn_notes.clear();
    _history.append(ChatMessage {QStringLiteral("assistant"), text});
    append_ai_log(_pending_run_id, QStringLiteral("chat_assistant_message"),
        Json {{"role", "assistant"}, {"content", to_std(text)}, {"run_kind", to_std(run_kind)},
            {"activity_message", to_std(activity_message)}, {"keep_activity", keep_activity},
            {"activity_events", events_json(_activity_events)}});
    // The reply now stands in the history, so the streamed text goes before the view is drawn
    // again.
    _stream_text.clear();
    _pending_prompt.clear();
    _pending_run_id.clear();
    // Saving copies _history into the current chat, so the reply must have been appended by now.
    _persist_sessions();
    _refresh_conversation_view();
    _busy = false;
    _sync_conversation_area();
    _update_composer_state();
}

}  // namespace zorv
