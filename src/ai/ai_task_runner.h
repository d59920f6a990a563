#pragma once

// The agent task loop: answers one message of the assistant. It talks to the
// model through an injected blocking call, runs the read-only query tools
// locally between model turns and feeds their results back, and ends with an
// answer or with proposed write tools. It changes no app data; its only
// effects are run events and run-log lines. No state survives a call.

#include "ai/ai_tools.h"
#include "ai/chat_messages.h"
#include "ai/read_tool_common.h"
#include "ai/run_events.h"
#include "core/dashboard_core/subscription_item.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zorv {

inline constexpr int AGENT_MAX_TURNS_DEFAULT = 5;
inline constexpr int AGENT_TURN_MAX_TOKENS = 1200;
inline constexpr int AGENT_TURN_TIMEOUT_SECONDS = 90;
inline constexpr int AGENT_MAX_READ_CALLS = 8;
inline constexpr qsizetype AGENT_HISTORY_WINDOW = 12;
inline constexpr qsizetype AGENT_RESULTS_DUMP_CHARS = 2000;

// query_dashboard, query_finance, search_app_data, resolve_server_country.
extern const QStringList READ_TOOL_NAMES;

struct TaskToolCall
{
    QString name {};
    Json args = Json::object();
};

struct TaskRunResult
{
    QString text {};  // the answer, or the message that goes with the write tools
    QString raw_text {};  // the serialised envelope with write tools, else the answer
    ToolCalls tools {};
    QString intent = QStringLiteral("general");  // "finance_action" with write tools
    bool requires_tools = false;
    Json usage = Json::object();
};

// Writes one run-log line (run id, event, payload).
using TaskLogLine = std::function<void(const QString& run_id, const QString& event, const Json& payload)>;

struct AgentTaskOptions
{
    QString lang = QStringLiteral("zh");
    ChatHistory history {};  // earlier messages, oldest first, without the prompt
    QList<SubscriptionItem> items {};  // the dashboard's plans; the loop reads data through its tools
    CallModel call_model {};
    QString run_id {};
    EmitEvent emit_event {};  // optional
    int max_turns = AGENT_MAX_TURNS_DEFAULT;  // below 1 counts as 1
    std::optional<QDate> today {};  // the local date when unset
    ReadToolEnv env {};  // the window's data folder (and, in tests, a ledger)
    TaskLogLine log {};  // the AI run log when unset
};

// Errors of call_model reach the caller after one "task_loop_error" line.
TaskRunResult run_agent_task_loop(const QString& prompt, const AgentTaskOptions& options);

// Runs one read tool the way the loop does; errors become an error result.
Json dispatch_read_call(const TaskToolCall& call, const QString& prompt, const QDate& today, const QString& lang,
    const ReadToolEnv& env = {});
Json execute_read_tool_for_test(const QString& name, const Json& args = Json::object(), const QString& prompt = {},
    const std::optional<QDate>& today = std::nullopt, const QString& lang = QStringLiteral("zh"),
    const ReadToolEnv& env = {});

// ---- the text rules of the loop, for tests and neighbours ------------------

// The JSON object of a reply: the whole text, else a fenced block, else the
// span from the first "{" to the last "}".
std::optional<Json> task_reply_object(const QString& reply);
// The read calls of a reply object, at most AGENT_MAX_READ_CALLS.
QList<TaskToolCall> task_read_calls(const std::optional<Json>& object);
// YYYY-MM of a short month follow-up ("3月", "本月", "last month"), else empty.
QString month_hint(const QString& prompt, const QDate& today);
bool is_detail_follow_up(const QString& prompt);
// The prompt with the context of the recent history a follow-up continues.
QString contextualize_prompt(const QString& prompt, const ChatHistory& history, const QDate& today);
bool needs_local_data(const QString& resolved_request);
// The system message of every turn.
QString build_task_system_prompt(const QString& lang, const QDate& today, const ReadToolEnv& env = {});

}  // namespace zorv
