#pragma once

// Streamed provider answers in the engine's own vocabulary: one decoded
// server-sent event of the OpenAI responses stream, the Anthropic messages
// stream or an OpenAI-compatible chat-completions chunk becomes run events,
// usage figures, a stop flag and an error text.

#include "ai/run_events.h"
#include "compat/json_text.h"

#include <QList>
#include <QString>

namespace zorv {

struct ProviderStreamUpdate
{
    QList<AgentRunEvent> events {};
    Json usage = Json::object();  // as the provider wrote it
    bool should_stop = false;
    QString error {};
    bool operator==(const ProviderStreamUpdate&) const = default;
};

// Never fails; anything but a JSON object gives an empty update. `protocol`
// "anthropic" selects the Anthropic style; `is_responses`, or an event type
// beginning with "response.", the responses style.
ProviderStreamUpdate normalize_provider_stream_event(
    const Json& raw_event, const QString& protocol = QStringLiteral("openai"), bool is_responses = false);

// The run events of a finished reply: its message, then the detected tools.
QList<AgentRunEvent> events_from_tool_envelope(const QString& raw_text, const QString& lang = QStringLiteral("zh"));

// A tool envelope from natively streamed tool calls, each {"name", "arguments"}
// with the arguments as a JSON text or an object.
QString native_tool_calls_to_envelope(const Json& tool_calls);

}  // namespace zorv
