/*
 * Sends one chat request to an LLM provider, waits for the reply and turns it into text and usage.
 * The provider's protocol and base address decide the URL, the headers and the JSON body, and the
 * same address tests serve both URL and body, so they have to change together. The body is written
 * as pure ASCII JSON, sent through send_provider_request(), checked for status and syntax, and
 * then searched for text in three known reply shapes. Log lines are built from the caller's
 * context and pass through scrub_secret() before they are appended.
 */
#include "assistant/provider_chat_client.h"

#include "ai/ai_run_log.h"
#include "assistant/ai_chat_settings.h"
#include "compat/text_util.h"
#include "core/constants.h"

namespace zorv {

namespace {

// Used when the caller gives no limit or 0, since the Anthropic messages API requires max_tokens.
constexpr int ANTHROPIC_DEFAULT_MAX_TOKENS = 1024;

bool is_protocol(const ProviderConfig& provider, const char* protocol)
{
    return provider.protocol == QLatin1String(protocol);
}

std::string std_text(const QString& text)
{
    return text.toStdString();
}

// The walk shared by the Anthropic and responses styles: trimmed contents,
// empty ones dropped, system and developer texts set apart, other roles
// than user and assistant sent as user, "Hello" when nothing remains.
struct SplitMessages
{
    Json messages = Json::array();
    QStringList system_parts;
};

// Example: system "A", user "  " and tool "B" give system_parts ["A"] and the single message
// {user, "B"}. Role names are compared with case, so "System" counts as an unknown role and goes
// out as user.
SplitMessages split_system_messages(const ChatHistory& history)
{
    SplitMessages out;
    for (const ChatMessage& message : history) {
        QString role = trim_unicode(message.role);
        if (role.isEmpty())
            role = QStringLiteral("user");
        const QString content = trim_unicode(message.content);
        if (content.isEmpty())
            continue;
        if (role == QLatin1String("system") || role == QLatin1String("developer")) {
            out.system_parts << content;
            continue;
        }
        if (role != QLatin1String("user") && role != QLatin1String("assistant"))
            role = QStringLiteral("user");
        out.messages.push_back(Json {{"role", std_text(role)}, {"content", std_text(content)}});
    }
    // A history of system texts alone would leave an empty list, and the Anthropic API wants at
    // least one message.
    if (out.messages.empty())
        out.messages.push_back(Json {{"role", "user"}, {"content", "Hello"}});
    return out;
}

// Unlike split_system_messages(), this keeps blank messages, system roles and surrounding white
// space as they are.
Json message_list(const ChatHistory& history)
{
    Json list = Json::array();
    for (const ChatMessage& message : history)
        list.push_back(Json {{"role", std_text(message.role)}, {"content", std_text(message.content)}});
    return list;
}

bool ends_with_path(const QString& base, const char* path)
{
    return base.endsWith(QLatin1String(path));
}

// _provider_payload() asks this only after the gateway and Anthropic protocols, so an address
// ending in /responses does not override those two.
bool is_responses_style(const ProviderConfig& provider)
{
    return ends_with_path(provider_base_address(provider.base_url), "/responses");
}

ProviderRequestError failure(const char* text)
{
    return ProviderRequestError(QString::fromUtf8(text));
}

// Text parts of a content list: the "text" of every object part that holds a string.
QString joined_text_parts(const Json& parts)
{
    QString joined;
    for (const Json& part : parts) {
        if (!part.is_object())
            continue;
        const auto text = part.find("text");
        if (text != part.end() && text->is_string())
            joined += QString::fromStdString(text->get<std::string>());
    }
    // Trimmed only after joining, so that spaces at the borders of parts survive: "Hello " and
    // "world" give "Hello world".
    return trim_unicode(joined);
}

void append_unicode_escape(std::string& out, char32_t code)
{
    static const char HEX[] = "0123456789abcdef";
    const auto unit = [&out](unsigned value) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += HEX[(value >> shift) & 0xF];
    };
    if (code >= 0x10000) {
        code -= 0x10000;
        unit(0xD800 + static_cast<unsigned>(code >> 10));
        unit(0xDC00 + static_cast<unsigned>(code & 0x3FF));
    } else {
        unit(static_cast<unsigned>(code));
    }
}

// Returns a fresh object for one log line. Callers set their own fields afterwards, so these win
// over context entries of the same name; a context that is not an object adds nothing.
Json log_payload(const std::optional<Json>& context)
{
    Json payload = Json::object();
    if (context && context->is_object()) {
        for (auto it = context->begin(); it != context->end(); ++it)
            payload[it.key()] = it.value();
    }
    return payload;
}

QString log_run_id(const std::optional<Json>& context)
{
    if (!context || !context->is_object())
        return {};
    const auto it = context->find("run_id");
    return it == context->end() ? QString() : setting_text(*it);
}

}  // namespace

QString provider_base_address(const QString& base_url)
{
    QString base = trim_unicode(base_url);
    // Removes repeated slashes too, so "host/v1//" becomes "host/v1" and the suffix tests and
    // appended paths see one form.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

// Works on the finished JSON text, where quotes and control characters are already escaped, so
// only characters from 0x80 up need rewriting.
std::string ascii_json_text(const Json& value)
{
    const std::string text = dump_json(value, JsonStyle::Line);
    std::string out;
    out.reserve(text.size());
    // Non-ASCII bytes only occur inside strings, where an escape means the same.
    const QString decoded = QString::fromStdString(text);
    for (auto it = decoded.cbegin(); it != decoded.cend(); ++it) {
        const char16_t unit = it->unicode();
        if (unit < 0x80) {
            out += static_cast<char>(unit);
            continue;
        }
        char32_t code = unit;
        // A surrogate pair is read as one code point and the iterator skips its second half. The
        // end test comes before the look at the next unit; a high surrogate without a partner is
        // escaped alone.
        if (QChar::isHighSurrogate(unit) && it + 1 != decoded.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(unit, (it + 1)->unicode());
            ++it;
        }
        append_unicode_escape(out, code);
    }
    return out;
}

// A base that already names the endpoint is kept, so users may enter either form: "host/v1"
// becomes "host/v1/chat/completions", and that longer address stays unchanged.
QString _provider_request_url(const ProviderConfig& provider)
{
    const QString base = provider_base_address(provider.base_url);
    // The gateway picks its operation from Action in the body, so no path is added.
    if (is_protocol(provider, PROTOCOL_GATEWAY_ACTION))
        return base;
    if (is_protocol(provider, PROTOCOL_ANTHROPIC))
        return ends_with_path(base, "/messages") ? base : base + QStringLiteral("/messages");
    if (ends_with_path(base, "/chat/completions") || ends_with_path(base, "/responses"))
        return base;
    return base + QStringLiteral("/chat/completions");
}

ProviderHeaders _build_chat_headers(const ProviderConfig& provider)
{
    // White space or a line break pasted along with the key must not end up in a header value.
    const QByteArray key = trim_unicode(provider.api_key).toUtf8();
    if (is_protocol(provider, PROTOCOL_ANTHROPIC)) {
        return {
            {"x-api-key", key},
            {"anthropic-version", "2023-06-01"},
            {"Content-Type", "application/json"},
        };
    }
    ProviderHeaders headers = {
        {"Authorization", "Bearer " + key},
        {"Content-Type", "application/json"},
        {"User-Agent", "ZORV/1.0"},
    };
    if (same_host_and_port(provider_base_address(provider.base_url), openrouter_base_url())) {
        headers.append(qMakePair(QByteArray("HTTP-Referer"), OFFICIAL_WEBSITE_URL().toUtf8()));
        headers.append(qMakePair(QByteArray("X-Title"), QByteArray("ZORV")));
    }
    return headers;
}

Json _anthropic_messages_payload(
    const ProviderConfig& provider, const ChatHistory& messages, std::optional<int> max_tokens)
{
    SplitMessages split = split_system_messages(messages);
    Json body = Json::object();
    body["model"] = std_text(provider.model);
    // Only an absent limit or 0 falls back to 1024; other values pass through unchanged.
    body["max_tokens"] = max_tokens && *max_tokens != 0 ? *max_tokens : ANTHROPIC_DEFAULT_MAX_TOKENS;
    body["messages"] = std::move(split.messages);
    // A default for direct callers; _provider_payload() overwrites it with its own `stream`
    // argument.
    body["stream"] = false;
    // This API takes system text in a top-level field instead of a message. Several texts are
    // joined by a blank line, and the field is left out when there are none.
    if (!split.system_parts.isEmpty())
        body["system"] = std_text(split.system_parts.join(QStringLiteral("\n\n")));
    return body;
}

// The order of the tests matters: the protocol decides first, then the address suffix, and chat
// completions take what is left. Outside the Anthropic style a limit is sent whenever one is
// given, even 0, and omitted otherwise.
Json _provider_payload(
    const ProviderConfig& provider, const ChatHistory& messages, bool stream, std::optional<int> max_tokens)
{
    if (is_protocol(provider, PROTOCOL_GATEWAY_ACTION)) {
        Json body = Json::object();
        body["Action"] = std_text(provider.action);
        body["Model"] = std_text(provider.model);
        body["Stream"] = stream;
        body["Messages"] = message_list(messages);
        if (max_tokens)
            body["MaxTokens"] = *max_tokens;
        return body;
    }
    if (is_protocol(provider, PROTOCOL_ANTHROPIC)) {
        Json body = _anthropic_messages_payload(provider, messages, max_tokens);
        body["stream"] = stream;
        return body;
    }
    if (is_responses_style(provider)) {
        SplitMessages split = split_system_messages(messages);
        Json body = Json::object();
        body["model"] = std_text(provider.model);
        body["stream"] = stream;
        body["input"] = std::move(split.messages);
        if (!split.system_parts.isEmpty())
            body["instructions"] = std_text(split.system_parts.join(QStringLiteral("\n\n")));
        if (max_tokens)
            body["max_output_tokens"] = *max_tokens;
        return body;
    }
    Json body = Json::object();
    body["model"] = std_text(provider.model);
    body["stream"] = stream;
    body["messages"] = message_list(messages);
    if (max_tokens) {
        // OpenAI's own models refuse max_tokens and take max_completion_tokens.
        const bool openai_host = same_host_and_port(provider_base_address(provider.base_url), openai_base_url());
        body[openai_host ? "max_completion_tokens" : "max_tokens"] = *max_tokens;
    }
    return body;
}

// Tries the shapes in turn, and the first that yields non-blank text wins. An empty `output` or
// `content` list is no error by itself: the search goes on to `choices`, whose absence then
// throws. A chat message with an empty string as content returns empty text without throwing.
ChatCallResult _extract_chat_text(const Json& body)
{
    if (!body.is_object())
        throw failure("Provider response is not a JSON object");
    ChatCallResult result;
    // Read before the text, so the early returns below carry the usage as well.
    if (const auto usage = body.find("usage"); usage != body.end() && usage->is_object())
        result.usage = *usage;

    if (const auto output = body.find("output"); output != body.end() && output->is_array()) {
        QString joined;
        for (const Json& item : *output) {
            // Output items without a content list, such as reasoning or tool calls, add nothing to
            // the text.
            if (!item.is_object())
                continue;
            const auto content = item.find("content");
            if (content != item.end() && content->is_array()) {
                for (const Json& part : *content) {
                    if (!part.is_object())
                        continue;
                    const auto text = part.find("text");
                    if (text != part.end() && text->is_string())
                        joined += QString::fromStdString(text->get<std::string>());
                }
            }
        }
        result.text = trim_unicode(joined);
        if (!result.text.isEmpty())
            return result;
    }

    if (const auto content = body.find("content"); content != body.end() && content->is_array()) {
        result.text = joined_text_parts(*content);
        if (!result.text.isEmpty())
            return result;
    }

    const auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array() || choices->empty())
        throw failure("Provider returned no choices");
    // Only the first choice is read; further ones are ignored.
    const Json& choice = choices->front();
    if (!choice.is_object())
        throw failure("Provider response is not a JSON object");
    const auto message = choice.find("message");
    if (message == choice.end())
        throw failure("Provider response has no text content");
    if (!message->is_object())
        throw failure("Provider response is not a JSON object");
    const auto content = message->find("content");
    if (content != message->end() && content->is_string()) {
        result.text = trim_unicode(QString::fromStdString(content->get<std::string>()));
        return result;
    }
    if (content != message->end() && content->is_array()) {
        result.text = joined_text_parts(*content);
        return result;
    }
    // Reached when content is missing or null, as in a chat reply made of tool calls alone.
    throw failure("Provider response has no text content");
}

// Looks in error.message, then in a top-level message. {"error": {"message": "Bad key"}} gives
// "Bad key", while {"error": "Bad key"} matches neither and comes back as the whole trimmed body,
// as does a reply that is not JSON.
QString _summarize_provider_error(const QString& raw)
{
    const QString trimmed = trim_unicode(raw);
    if (trimmed.isEmpty())
        return QStringLiteral("Unknown error");
    const std::optional<Json> parsed = parse_json(trimmed.toUtf8());
    if (!parsed || !parsed->is_object())
        return trimmed;
    if (const auto error = parsed->find("error"); error != parsed->end() && error->is_object()) {
        if (const auto message = error->find("message"); message != error->end()) {
            const QString text = setting_text(*message);
            if (!text.isEmpty())
                return text;
        }
    }
    if (const auto message = parsed->find("message"); message != parsed->end()) {
        const QString text = setting_text(*message);
        if (!text.isEmpty())
            return text;
    }
    return trimmed;
}

ChatCallResult request_chat_messages_once(const ProviderConfig& provider, const ChatHistory& messages, int timeout,
    std::optional<int> max_tokens, const std::optional<Json>& log_context, const std::atomic_bool* cancel)
{
    const QString key = trim_unicode(provider.api_key);
    const QString run_id = log_run_id(log_context);
    const QString url = _provider_request_url(provider);
    const Json body = _provider_payload(provider, messages, false, max_tokens);
    // The key is on the run log's list before anything of this call is logged.
    if (!key.isEmpty())
        add_ai_log_secrets({key});

    Json request_line = log_payload(log_context);
    request_line["provider"] = std_text(provider.label());
    request_line["model"] = std_text(provider.model);
    request_line["protocol"] = std_text(provider.protocol);
    request_line["url"] = std_text(url);
    request_line["messages"] = message_list(messages);
    request_line["payload"] = body;
    append_ai_log(run_id, QStringLiteral("model_request"), scrub_secret(request_line, key));

    // `raw` is the unparsed reply body; null leaves that field out of the line.
    const auto log_error = [&](const QString& error, const QString* raw) {
        Json line = log_payload(log_context);
        line["error"] = std_text(error);
        if (raw)
            line["raw"] = std_text(*raw);
        append_ai_log(run_id, QStringLiteral("model_error"), scrub_secret(line, key));
    };

    ProviderHttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = _build_chat_headers(provider);
    // The body is all ASCII, so it reads the same whatever character set the receiver assumes.
    request.body = QByteArray::fromStdString(ascii_json_text(body));
    request.timeout_seconds = timeout;
    request.cancel = cancel;
    request.secret = key;

    ProviderHttpReply reply;
    try {
        reply = send_provider_request(request);
    } catch (const ProviderRequestError& error) {
        log_error(error.message(), nullptr);
        // Rethrows the same exception object, so the caller sees the original error after it has
        // been logged.
        throw;
    }
    // Anything outside 200 to 299 is a failure, so a redirect such as 302 that arrives here is
    // reported as an error too.
    if (reply.status < 200 || reply.status > 299) {
        // The exception carries only the short summary; the full body goes to the log line.
        const QString summary = provider_error_text(_summarize_provider_error(reply.body), key);
        log_error(summary, &reply.body);
        throw ProviderRequestError(summary);
    }
    const std::optional<Json> parsed = parse_json(reply.body.toUtf8());
    if (!parsed) {
        const QString error = QStringLiteral("Provider response is not valid JSON");
        log_error(error, nullptr);
        throw ProviderRequestError(error);
    }
    ChatCallResult result = _extract_chat_text(*parsed);

    Json response_line = log_payload(log_context);
    response_line["text"] = std_text(result.text);
    response_line["usage"] = result.usage;
    response_line["body"] = *parsed;
    append_ai_log(run_id, QStringLiteral("model_response"), scrub_secret(response_line, key));
    return result;
}

// An empty system prompt still makes a message: the chat completions and gateway styles send it
// with empty content, while the Anthropic and responses styles drop it in split_system_messages().
ChatCallResult request_chat_completion_once(const ProviderConfig& provider, const QString& system_prompt,
    const QString& user_prompt, int timeout, std::optional<int> max_tokens, const std::optional<Json>& log_context,
    const std::atomic_bool* cancel)
{
    const ChatHistory messages = {system_message(system_prompt), user_message(user_prompt)};
    return request_chat_messages_once(provider, messages, timeout, max_tokens, log_context, cancel);
}

}  // namespace zorv
