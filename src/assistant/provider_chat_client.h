#pragma once

// The blocking chat client: one non-streaming request to an LLM provider,
// waiting for the whole answer. Free functions without state, called only on
// worker threads; several may run at once.
//
// The provider's protocol and address pick one of four request styles:
// - gateway action ("gateway_action"): the address itself, an envelope of
//   Action, Model, Stream, Messages and MaxTokens;
// - Anthropic messages ("anthropic"): <base>/messages;
// - OpenAI responses (any other protocol, base ending in /responses);
// - OpenAI-compatible chat completions: <base>/chat/completions.
// Every call logs model_request, then model_response or model_error, to the
// AI run log; the key is never logged, never sent in a body.

#include "ai/chat_messages.h"
#include "assistant/provider_config.h"
#include "assistant/provider_http.h"
#include "compat/json_text.h"

#include <QString>
#include <atomic>
#include <optional>

namespace zorv {

struct ChatCallResult
{
    QString text;  // trimmed
    Json usage = Json::object();  // the body's "usage" object, else empty
};

// Sends `messages` as they are. `timeout` in seconds; `log_context` entries
// are copied into every run-log line of the call and its "run_id" becomes
// their run id. A set `cancel` flag ends the call with "Request cancelled".
// Every failure throws ProviderRequestError with a readable English text.
ChatCallResult request_chat_messages_once(const ProviderConfig& provider, const ChatHistory& messages,
    int timeout = 240, std::optional<int> max_tokens = std::nullopt,
    const std::optional<Json>& log_context = std::nullopt, const std::atomic_bool* cancel = nullptr);

// The same with the two messages {system, system_prompt}, {user, user_prompt};
// the system message goes first even when empty.
ChatCallResult request_chat_completion_once(const ProviderConfig& provider, const QString& system_prompt,
    const QString& user_prompt, int timeout = 240, std::optional<int> max_tokens = std::nullopt,
    const std::optional<Json>& log_context = std::nullopt, const std::atomic_bool* cancel = nullptr);

// The base address as requests use it: trimmed, without trailing "/".
QString provider_base_address(const QString& base_url);

// ---- Building blocks (shared with the model-list worker) -------------------

QString _provider_request_url(const ProviderConfig& provider);
// Anthropic: x-api-key, anthropic-version, Content-Type. Others: Bearer
// Authorization, Content-Type, User-Agent, and on OpenRouter's host
// HTTP-Referer and X-Title.
ProviderHeaders _build_chat_headers(const ProviderConfig& provider);
Json _provider_payload(
    const ProviderConfig& provider, const ChatHistory& messages, bool stream, std::optional<int> max_tokens);
Json _anthropic_messages_payload(
    const ProviderConfig& provider, const ChatHistory& messages, std::optional<int> max_tokens);
// The reply text and usage of a parsed body (responses, messages, then chat
// completions shape). Throws ProviderRequestError when there is none.
ChatCallResult _extract_chat_text(const Json& body);
// The readable text of an error body: the provider's message, else the
// trimmed body, "Unknown error" when empty.
QString _summarize_provider_error(const QString& raw);

// A JSON text with every non-ASCII character written as a \u escape.
std::string ascii_json_text(const Json& value);

}  // namespace zorv
