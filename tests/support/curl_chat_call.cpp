/*
 * Turns an address, a model and a key into a callable that makes one HTTP request per call, each
 * on a fresh curl handle. The history is written out as a JSON body, collect() gathers the reply
 * in a string, and the transfer result, the HTTP status and the JSON are checked in that order. A
 * failed check leaves as std::runtime_error.
 */
#include "curl_chat_call.h"

#include "compat/json_text.h"

#include <curl/curl.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace zorv::test {

namespace {

// curl may deliver the body in several pieces without a terminating zero, hence the append by
// length. Returning any other count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

CallModel curl_chat_completions_call(const QString& base_url, const QString& model, const QString& api_key)
{
    // Captured by value, because the callable outlives the references passed in.
    return [base_url, model, api_key](
               const ChatHistory& messages, std::optional<int> max_tokens, int timeout_seconds) -> QString {
        Json list = Json::array();
        for (const ChatMessage& message : messages)
            list.push_back(Json {{"role", message.role.toStdString()}, {"content", message.content.toStdString()}});
        Json body = {{"model", model.toStdString()}, {"messages", list}};
        if (max_tokens)
            body["max_tokens"] = *max_tokens;
        // curl keeps only the pointer given as CURLOPT_POSTFIELDS, so this string must live until
        // the transfer ends.
        const std::string payload = dump_json(body, JsonStyle::Line);
        const std::string url = (base_url + QStringLiteral("/chat/completions")).toStdString();

        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
        if (!curl)
            throw std::runtime_error("curl_easy_init failed");
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        // curl_slist_append copies the text, so the temporary string may go at once.
        if (!api_key.isEmpty())
            headers = curl_slist_append(headers, ("Authorization: Bearer " + api_key.toStdString()).c_str());
        // The handle refers to this list without copying it; the guard frees it on every way out,
        // exceptions included.
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, &curl_slist_free_all);
        std::string response;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, payload.c_str());
        // curl_easy_setopt is variadic, so number options must be passed as long.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
        // Bypasses proxies for all hosts, so a proxy set in the environment can't catch the
        // loopback requests.
        curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response);
        const CURLcode code = curl_easy_perform(curl.get());
        // An HTTP error still counts as CURLE_OK here, which is why the status is checked
        // separately.
        if (code != CURLE_OK)
            throw std::runtime_error(curl_easy_strerror(code));
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            throw std::runtime_error("HTTP " + std::to_string(status));
        const std::optional<Json> reply = parse_json(std::string_view(response));
        if (!reply || !reply->is_object())
            throw std::runtime_error("unreadable provider reply");
        const Json& content = (*reply)["choices"][0]["message"]["content"];
        // Content that is not a string, such as null, gives an empty text and no error.
        return content.is_string() ? QString::fromStdString(content.get<std::string>()) : QString();
    };
}

}  // namespace zorv::test
