#pragma once

// Short texts about write tools: action labels, one-line descriptions of a
// record and of a batch, and the reason a batch must wait for the user's
// confirmation. Chinese for the language code "zh", English otherwise.

#include "ai/ai_tools.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

inline constexpr double LARGE_AMOUNT_THRESHOLD = 100000.0;
// A batch of more writes than this waits for the user, whatever they are.
inline constexpr qsizetype UNCONFIRMED_BATCH_LIMIT = 20;

QString tool_action_label(const QString& kind, const QString& lang = QStringLiteral("zh"));
QString tool_action_label(const ToolCall& tool, const QString& lang = QStringLiteral("zh"));

QString describe_tool_call(const ToolCall& tool, const QString& lang = QStringLiteral("zh"));
QString describe_tool_calls(const ToolCalls& tools, const QString& lang = QStringLiteral("zh"), int limit = 3);

// What the confirmation rule knows of the request and the data beside the tools.
struct ToolConfirmationContext
{
    // The user's message the tools answer. A message that asks no change
    // (prompt_requests_change) makes every write batch wait: read results can
    // carry text written by others, and that is how an injected instruction
    // would reach the writes; so do writes of a kind the message does not ask
    // for (requested_write_kinds) beside the ones it does. Unset leaves the
    // message, and the host rule below, out of the rule.
    std::optional<QString> prompt {};
    // The assistant's turn before that message: a "yes" to a change it
    // proposed asks for that change, and only for writes of that kind.
    QString previous_reply {};
    // The user's messages before this one (the newest last): a new monitor
    // target, a new entry of a replaced target list or a new server whose
    // host none of them nor the message names waits for the user.
    QStringList recent_user_messages {};
    // The manual ping targets saved now: a batch whose ping tools together
    // drop any of them waits for the user.
    QStringList ping_targets {};
};

// Why the batch needs the user's "confirm", or empty when it may run at once.
QString tool_confirmation_reason(const ToolCalls& tools, const QString& lang = QStringLiteral("zh"),
    double large_amount_threshold = LARGE_AMOUNT_THRESHOLD);
QString tool_confirmation_reason(const ToolCalls& tools, const ToolConfirmationContext& context,
    const QString& lang = QStringLiteral("zh"), double large_amount_threshold = LARGE_AMOUNT_THRESHOLD);

// A transaction's amount text as the threshold reads it: a plain decimal
// number (thousands commas only between groups of three digits); a number
// too large for a double is infinite, a text that is no plain number counts
// as 0 (validation refuses it).
double transaction_amount_value(const QString& amount);

}  // namespace zorv
