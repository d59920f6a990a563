#pragma once

// The two jobs of one assistant request that wait on a model: the agent run
// (the engine's task loop with its read-only queries and up to five model
// calls) and the short final reply after write tools were applied and
// verified. Each is a worker (see AssistantWorker) made for one request and
// reporting through queued signals. Also the rules around them that the
// window applies on the GUI thread: the confirmation words, the final-reply
// request and the local reply used when that request fails.

#include "ai/ai_tools.h"
#include "ai/chat_messages.h"
#include "ai/read_tool_common.h"
#include "ai/run_events.h"
#include "assistant/assistant_worker.h"
#include "assistant/provider_config.h"
#include "core/dashboard_core/subscription_item.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace zorv {

inline constexpr int TOOL_RESULT_REPLY_TIMEOUT_SECONDS = 45;
inline constexpr int TOOL_RESULT_REPLY_MAX_TOKENS = 180;
inline constexpr qsizetype TOOL_RESULT_REPLY_HISTORY = 8;

// The whole message, trimmed and lower-cased, is one of the cancel words
// ("不要", "停止", "算了", "n", "no", "cancel", "取消") or confirm words
// ("执行", "继续", "确认执行", "y", "ok", "yes", "okay", "confirm", "确认").
bool _is_cancel_confirmation_prompt(const QString& prompt);
bool _is_confirmation_prompt(const QString& prompt);

// What the final-reply request is about.
struct ToolResultReplyInput
{
    QString prompt {};  // the request's message; empty after a confirm word
    QString lang = QStringLiteral("zh");
    ChatHistory history {};  // the whole chat, ending with the user's latest message
    QString response_text {};  // the reply drafted before the tools ran; never sent
    ToolCalls tools {};
    QStringList notes {};
    bool verified = false;
};

// The system message of seven lines and the user message with the recent
// conversation and the execution data as JSON (the request's message and
// what was executed; not the draft).
ChatHistory _build_tool_result_reply_messages(const ToolResultReplyInput& input);
// The closing reply when the model cannot give one, built from the notes of
// the execution alone (closing_reply_from_record): what was not applied and
// why, then what was written. The draft and the flag are not read: the draft
// may claim what never happened.
QString _fallback_tool_result_reply(
    const QString& response_text, const QStringList& notes, const QString& lang, bool verified);
// The notes as the final reply sees them: trimmed, blanks dropped.
QStringList clean_reply_notes(const QStringList& notes);

// Runs the engine's task loop for one message. Every event of the loop, and
// the worker's own run_started, tool_detected, text_delta and
// model_completed, arrive through run_event in the order they were made; a
// failure arrives as a run_failed event.
class AgentRunThread final : public AssistantWorker
{
    Q_OBJECT

public:
    AgentRunThread(const ProviderConfig& provider, const QString& prompt, const QString& lang,
        const ChatHistory& history, const QList<SubscriptionItem>& items, const QString& run_id,
        const ReadToolEnv& env = {});

    const QString& run_id() const { return run_id_; }

signals:
    void run_event(const zorv::AgentRunEvent& event);

protected:
    void work() override;
    void work_failed(const QString& message) override;

private:
    void fail(const QString& message);

    const ProviderConfig provider_;
    const QString prompt_;
    const QString lang_;
    const ChatHistory history_;
    const QList<SubscriptionItem> items_;
    const QString run_id_;
    const ReadToolEnv env_;
};

// Asks the model for one or two sentences about what the tools did.
// `completed` carries the reply without any envelope; an error, an empty
// reply or a reply that is only a tool envelope arrives as `failed`.
class ToolResultReplyThread final : public AssistantWorker
{
    Q_OBJECT

public:
    ToolResultReplyThread(const ProviderConfig& provider, const ToolResultReplyInput& input, const QString& run_id);

    // The reply to show when the request fails, attached before the start.
    QString fallback_text;

    const ToolResultReplyInput& input() const { return input_; }

signals:
    void completed(const QString& text);
    void failed(const QString& message);

protected:
    void work() override;
    void work_failed(const QString& message) override { emit failed(message); }

private:
    const ProviderConfig provider_;
    const ToolResultReplyInput input_;
    const QString run_id_;
};

}  // namespace zorv

Q_DECLARE_METATYPE(zorv::AgentRunEvent)
