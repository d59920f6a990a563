#pragma once

// Run events: one small value per step of an assistant request, handed to an
// emit callback on whatever thread made it.

#include "compat/json_text.h"

#include <QString>
#include <functional>

namespace zorv {

inline constexpr char RUN_STARTED[] = "run_started";
inline constexpr char ROUTE_STARTED[] = "route_started";
inline constexpr char TEXT_DELTA[] = "text_delta";
inline constexpr char TOOL_DETECTED[] = "tool_detected";
inline constexpr char TOOL_STARTED[] = "tool_started";
inline constexpr char TOOL_PROGRESS[] = "tool_progress";
inline constexpr char TOOL_COMPLETED[] = "tool_completed";
inline constexpr char VERIFY_STARTED[] = "verify_started";
inline constexpr char VERIFY_COMPLETED[] = "verify_completed";
inline constexpr char RUN_FAILED[] = "run_failed";
inline constexpr char RUN_COMPLETED[] = "run_completed";
inline constexpr char MODEL_COMPLETED[] = "model_completed";

struct AgentRunEvent
{
    QString kind;
    QString message {};
    Json payload = Json::object();  // always an object

    bool operator==(const AgentRunEvent&) const = default;
};

using EmitEvent = std::function<void(const AgentRunEvent&)>;

// A new event; `payload` (an object of extra values) becomes the event's own
// copy, anything but an object an empty one.
AgentRunEvent event(const QString& kind, const QString& message = {}, const Json& payload = Json::object());
inline AgentRunEvent agent_event(const QString& kind, const QString& message = {}, const Json& payload = Json::object())
{
    return event(kind, message, payload);
}

// {"kind": ..., "message": ..., "payload": {...}}: the run log's form.
Json event_to_json(const AgentRunEvent& event);

}  // namespace zorv
