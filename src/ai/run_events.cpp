/*
 * Builds run events whose payload is an object and converts them to JSON for the run log.
 */
#include "ai/run_events.h"

namespace zorv {

AgentRunEvent event(const QString& kind, const QString& message, const Json& payload)
{
    AgentRunEvent result;
    result.kind = kind;
    result.message = message;
    result.payload = payload.is_object() ? payload : Json::object();
    return result;
}

Json event_to_json(const AgentRunEvent& event)
{
    Json json = Json::object();
    json["kind"] = event.kind.toStdString();
    json["message"] = event.message.toStdString();
    // The object form is enforced in event(); here the payload is copied as it stands.
    json["payload"] = event.payload;
    return json;
}

}  // namespace zorv
