/*
 * Translates between provider JSON and the engine's run events and tool envelopes. For a live
 * stream, normalize_provider_stream_event picks one of three translators by event type and
 * protocol, and each turns a single decoded event into an update. Nothing is remembered between
 * calls, so argument fragments are passed on as they arrive and the caller has to join them. The
 * two remaining entry points work on finished data: one reads events out of a complete reply, the
 * other writes native tool calls as envelope text.
 */
#include "ai/stream_normalizers.h"

#include "ai/tool_descriptions.h"
#include "ai/tool_parsing.h"
#include "compat/text_util.h"

namespace zorv {

namespace {

const QString PREPARING = QStringLiteral("正在准备工具参数：");
const QString GENERATING = QStringLiteral("正在生成工具参数");
const QString GENERATED = QStringLiteral("已生成工具参数：");

// The text form of a value, untrimmed for texts.
QString text_form(const Json& value)
{
    // Whitespace must survive here because deltas are joined later: "Hello" followed by " world"
    // would run together if each were trimmed.
    if (value.is_string())
        return to_qstring(value.get<std::string>());
    return _str(value);
}

// The result points into the given object, so it is valid only while that object lives unchanged.
// A missing key gives null, whereas a key holding JSON null gives a pointer to that null value.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* object_member(const Json& object, const char* key)
{
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

// Accepts a null object so that it can be chained onto object_member: a missing parent, a missing
// key and a blank text all come out as an empty string, and callers need one check for their
// fallback.
QString trimmed_text_of(const Json* object, const char* key)
{
    if (!object)
        return {};
    const Json* value = member(*object, key);
    return value ? trim_unicode(text_form(*value)) : QString();
}

QString or_tool(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("tool") : name;
}

Json payload_of(std::initializer_list<std::pair<const char*, Json>> members)
{
    // Starting from an object rather than a null value keeps the payload an object even when the
    // list is empty.
    Json payload = Json::object();
    for (const auto& [key, value] : members)
        payload[key] = value;
    return payload;
}

// Only the error text is set; should_stop stays false, so a caller that watches the stop flag
// alone would not notice a failed stream.
ProviderStreamUpdate error_update(const QString& message)
{
    ProviderStreamUpdate update;
    update.error = message;
    return update;
}

ProviderStreamUpdate responses_update(const Json& raw, const QString& type)
{
    ProviderStreamUpdate update;
    if (type == QLatin1String("error")) {
        const QString message = trimmed_text_of(object_member(raw, "error"), "message");
        return error_update(message.isEmpty() ? QStringLiteral("Responses stream error") : message);
    }
    if (type == QLatin1String("response.failed") || type == QLatin1String("response.incomplete")) {
        // A failure here nests its message one level deeper than a plain "error" event, under
        // response.error.message. Without one, the event type itself, such as
        // "response.incomplete", becomes the error text, so the error is never empty.
        const Json* response = object_member(raw, "response");
        const QString message = response ? trimmed_text_of(object_member(*response, "error"), "message") : QString();
        return error_update(message.isEmpty() ? type : message);
    }
    if (type == QLatin1String("response.output_text.delta")) {
        const Json* delta = member(raw, "delta");
        const QString text = delta ? text_form(*delta) : QString();
        if (!text.isEmpty())
            update.events.append(event(TEXT_DELTA, text));
    } else if (type == QLatin1String("response.output_item.added")) {
        const Json* item = object_member(raw, "item");
        const QString item_type = trimmed_text_of(item, "type");
        if (item && (item_type == QLatin1String("function_call") || item_type == QLatin1String("custom_tool_call"))) {
            const QString name = or_tool(trimmed_text_of(item, "name"));
            update.events.append(event(TOOL_DETECTED, PREPARING + name, payload_of({{"tool_name", to_std(name)}})));
        }
    } else if (type == QLatin1String("response.function_call_arguments.delta")) {
        const Json* delta = member(raw, "delta");
        const QString text = delta ? text_form(*delta) : QString();
        // Unlike a text delta, an argument delta is reported even when its text is empty.
        update.events.append(event(TOOL_PROGRESS, GENERATING, payload_of({{"arguments_delta", to_std(text)}})));
    } else if (type == QLatin1String("response.function_call_arguments.done")) {
        const Json* item = object_member(raw, "item");
        // The name stays empty in the payload when the event carries none; only the message falls
        // back to "tool". Code reading tool_name can therefore tell an unnamed call from a named
        // one.
        const QString name = trimmed_text_of(item, "name");
        Json arguments = nullptr;
        // Arguments on the item win over those on the event itself, and the key's presence
        // decides, even if its value is null. With neither present, the payload carries null.
        if (item && member(*item, "arguments"))
            arguments = *member(*item, "arguments");
        else if (const Json* own = member(raw, "arguments"))
            arguments = *own;
        update.events.append(event(TOOL_DETECTED, GENERATED + or_tool(name),
            payload_of({{"tool_name", to_std(name)}, {"arguments", arguments}})));
    } else if (type == QLatin1String("response.completed")) {
        update.should_stop = true;
    }
    return update;
}

ProviderStreamUpdate anthropic_update(const Json& raw, const QString& type)
{
    ProviderStreamUpdate update;
    if (type == QLatin1String("error")) {
        const QString message = trimmed_text_of(object_member(raw, "error"), "message");
        return error_update(message.isEmpty() ? QStringLiteral("Anthropic stream error") : message);
    }
    if (type == QLatin1String("message_delta")) {
        if (const Json* delta = object_member(raw, "delta")) {
            if (const Json* usage = object_member(*delta, "usage"))
                update.usage = *usage;
        }
    } else if (type == QLatin1String("content_block_start")) {
        const Json* block = object_member(raw, "content_block");
        if (block && trimmed_text_of(block, "type") == QLatin1String("tool_use")) {
            const QString name = or_tool(trimmed_text_of(block, "name"));
            update.events.append(event(TOOL_DETECTED, PREPARING + name, payload_of({{"tool_name", to_std(name)}})));
        }
    } else if (type == QLatin1String("content_block_delta")) {
        if (const Json* delta = object_member(raw, "delta")) {
            const Json* text = member(*delta, "text");
            if (text && text->is_string() && !text->get<std::string>().empty())
                update.events.append(event(TEXT_DELTA, to_qstring(text->get<std::string>())));
            // Tested independently of the text, because tool input arrives in deltas that have
            // partial_json and no text. The fragment is usually not valid JSON by itself, so it is
            // forwarded unparsed.
            const Json* partial = member(*delta, "partial_json");
            if (partial && partial->is_string())
                update.events.append(event(TOOL_PROGRESS, GENERATING, payload_of({{"arguments_delta", *partial}})));
        }
    } else if (type == QLatin1String("message_stop")) {
        update.should_stop = true;
    }
    return update;
}

// Handles chunks that have no event type. This path fills in events and usage but leaves
// should_stop and error untouched, so the end of the stream must be recognised elsewhere.
ProviderStreamUpdate chat_completions_update(const Json& raw)
{
    ProviderStreamUpdate update;
    // Usage is read before the choices are checked because a closing chunk may carry the figures
    // with an empty choices array; the early return below would lose them.
    if (const Json* usage = object_member(raw, "usage"))
        update.usage = *usage;
    const Json* choices = member(raw, "choices");
    // Only the first choice is read; any further alternatives are ignored.
    if (!choices || !choices->is_array() || choices->empty() || !choices->front().is_object())
        return update;
    const Json* delta = object_member(choices->front(), "delta");
    if (!delta)
        return update;
    const Json* content = member(*delta, "content");
    if (content && content->is_string() && !content->get<std::string>().empty())
        update.events.append(event(TEXT_DELTA, to_qstring(content->get<std::string>())));
    const Json* calls = member(*delta, "tool_calls");
    if (!calls || !calls->is_array())
        return update;
    for (const Json& call : *calls) {
        const Json* function = object_member(call, "function");
        if (!function)
            continue;
        const QString name = trimmed_text_of(function, "name");
        // A streamed call usually names its function only in its first piece. Later pieces add
        // arguments alone, so they raise no second detection and their progress events have an
        // empty tool_name.
        if (!name.isEmpty())
            update.events.append(event(TOOL_DETECTED, PREPARING + name, payload_of({{"tool_name", to_std(name)}})));
        const Json* arguments = member(*function, "arguments");
        if (arguments && arguments->is_string() && !arguments->get<std::string>().empty()) {
            update.events.append(event(
                TOOL_PROGRESS, GENERATING, payload_of({{"tool_name", to_std(name)}, {"arguments_delta", *arguments}})));
        }
    }
    return update;
}

}  // namespace

ProviderStreamUpdate normalize_provider_stream_event(const Json& raw_event, const QString& protocol, bool is_responses)
{
    if (!raw_event.is_object())
        return {};
    QString style = trim_unicode(protocol).toLower();
    if (style.isEmpty())
        style = QStringLiteral("openai");
    const Json* type_value = member(raw_event, "type");
    const QString type = type_value ? trim_unicode(text_form(*type_value)) : QString();
    // This test comes before the protocol's, so a "response." type is handled as a responses event
    // even under "anthropic". A bare "error" type lacks that prefix and reaches responses_update
    // only when is_responses is set.
    if (is_responses || type.startsWith(QLatin1String("response.")))
        return responses_update(raw_event, type);
    if (style == QLatin1String("anthropic"))
        return anthropic_update(raw_event, type);
    // Any protocol name other than "anthropic" ends up here, not just "openai".
    return chat_completions_update(raw_event);
}

QList<AgentRunEvent> events_from_tool_envelope(const QString& raw_text, const QString& lang)
{
    const ParsedToolEnvelope envelope = parse_tool_envelope(raw_text);
    QList<AgentRunEvent> events;
    const QString message = trim_unicode(envelope.message);
    // The text goes first so that listeners see the reply's words before its tools; a reply with
    // neither gives an empty list.
    if (!message.isEmpty())
        events.append(event(TEXT_DELTA, message));
    if (!envelope.tools.isEmpty()) {
        const auto count = envelope.tools.size();
        Json descriptions = Json::array();
        for (const ToolCall& tool : envelope.tools)
            descriptions.push_back(to_std(describe_tool_call(tool, lang)));
        const QString text = lang == QLatin1String("zh")
            ? QStringLiteral("已识别 %1 个可执行操作").arg(count)
            : QStringLiteral("Detected %1 executable action(s)").arg(count);
        events.append(event(TOOL_DETECTED, text, payload_of({{"tool_count", count}, {"tools", descriptions}})));
    }
    return events;
}

QString native_tool_calls_to_envelope(const Json& tool_calls)
{
    Json tools = Json::array();
    if (tool_calls.is_array()) {
        for (const Json& call : tool_calls) {
            const Json* name_value = member(call, "name");
            const QString name = name_value ? trim_unicode(_str(*name_value)) : QString();
            if (name.isEmpty())
                continue;
            Json entry = Json::object();
            entry["tool"] = to_std(name);
            // Stays null unless an object is found. Blank, unparsable or non-object arguments
            // therefore leave the call in the envelope with its name alone instead of dropping it.
            Json arguments;
            if (const Json* raw = member(call, "arguments")) {
                if (raw->is_object()) {
                    arguments = *raw;
                } else if (raw->is_string() && !trim_unicode(to_qstring(raw->get<std::string>())).isEmpty()) {
                    JsonReadOptions options;
                    options.max_depth = MAX_ENVELOPE_JSON_DEPTH;
                    if (auto parsed = parse_json(raw->get<std::string>(), options); parsed && parsed->is_object())
                        arguments = *parsed;
                }
            }
            if (arguments.is_object()) {
                // Arguments are laid flat beside the tool name: {"name": "x", "arguments":
                // "{\"a\": 1}"} becomes {"tool": "x", "a": 1}.
                for (auto it = arguments.begin(); it != arguments.end(); ++it)
                    entry[it.key()] = it.value();
            }
            tools.push_back(std::move(entry));
        }
    }
    Json envelope = Json::object();
    // A fixed placeholder, since native calls bring no message; is_filler_reply counts this word
    // as filler, so compose_tool_response replaces it with wording of its own.
    envelope["message"] = "done";
    envelope["tools"] = std::move(tools);
    return to_qstring(dump_json(envelope, JsonStyle::Line));
}

}  // namespace zorv
