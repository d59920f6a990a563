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
    // would reach the writes. Unset leaves the message out of the rule.
    std::optional<QString> prompt {};
    // The assistant's turn before that message: a "yes" to a change it
    // proposed asks for that change.
    QString previous_reply {};
    // The manual ping targets saved now: a batch whose ping tools together
    // drop any of them waits for the user.
    QStringList ping_targets {};
};

// Why the batch needs the user's "confirm", or empty when it may run at once.
QString tool_confirmation_reason(const ToolCalls& tools, const QString& lang = QStringLiteral("zh"),
    double large_amount_threshold = LARGE_AMOUNT_THRESHOLD);
QString tool_confirmation_reason(const ToolCalls& tools, const ToolConfirmationContext& context,
    const QString& lang = QStringLiteral("zh"), double large_amount_threshold = LARGE_AMOUNT_THRESHOLD);

// A transaction's amount text as the threshold reads it: commas removed, the
// ledger's ASCII number syntax; a number too large for a double is infinite,
// a text that is no number counts as 0.
double transaction_amount_value(const QString& amount);

}  // namespace zorv
