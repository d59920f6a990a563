// Fuzz target: a provider's reply body, decoded as the HTTP client decodes
// it, through every reader of provider replies: the error summary of a
// failed request, the reply text and usage of a chat call, the run log's
// copy of the body, and the model-list worker's reading of a list reply
// (success and error status). Besides crashes and sanitizer reports it
// stops when
// - an error text is empty, longer than its limit, splits a character or
//   shows the API key (or its last eight characters);
// - the model-list reader's error text for a failed request is not the
//   chat client's summary of the same body;
// - a model list names an id twice or an empty id, or fails with another
//   text than its own two;
// - a reply text is not trimmed, the usage is not the body's usage object,
//   or the extraction fails with another text than its own;
// - the run log's copy of the body shows the key.

#include "assistant/provider_chat_client.h"
#include "assistant/provider_http.h"
#include "assistant/provider_jobs.h"
#include "compat/json_text.h"
#include "compat/text_util.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

// The key every request of the run carries; the dictionary holds it too.
const QString KEY = QStringLiteral("sk-fuzz-0123456789abcdef");

void check_error_text(const QString& text)
{
    fuzz::expect(!text.isEmpty(), "an error text is never empty");
    fuzz::expect(code_point_length(text) <= MAX_PROVIDER_ERROR_LENGTH, "an error text keeps to its length");
    fuzz::expect(QStringView(text).isValidUtf16(), "an error text splits no character");
    fuzz::expect(!text.contains(KEY) && !text.contains(KEY.right(8)), "an error text never shows the key");
}

void check_model_list(const QString& body, const QString& summary)
{
    try {
        ProviderModelsThread::model_ids_from_reply({404, body}, KEY);
        fuzz::fail("a failed list request fails");
    } catch (const ProviderRequestError& error) {
        fuzz::expect(error.message() == summary, "a failed list request fails with the summary of its body");
    }

    QStringList ids;
    try {
        ids = ProviderModelsThread::model_ids_from_reply({200, body}, KEY);
    } catch (const ProviderRequestError& error) {
        const QString text = error.message();
        fuzz::expect(text == u"Provider response is not valid JSON" || text == u"Invalid model list response",
            "a list that cannot be read fails with its own text");
        return;
    }
    QSet<QString> seen;
    for (const QString& id : std::as_const(ids)) {
        fuzz::expect(!id.isEmpty(), "a model list names no empty id");
        fuzz::expect(!seen.contains(id), "a model list names each id once");
        seen.insert(id);
    }
}

void check_chat_reply(const Json& body)
{
    ChatCallResult result;
    try {
        result = _extract_chat_text(body);
    } catch (const ProviderRequestError& error) {
        const QString text = error.message();
        fuzz::expect(text == u"Provider response is not a JSON object" || text == u"Provider returned no choices"
                || text == u"Provider response has no text content",
            "a reply without text fails with its own text");
        return;
    }
    fuzz::expect(trim_unicode(result.text) == result.text, "a reply text is trimmed");
    fuzz::expect(result.usage.is_object(), "the usage is an object");
    const auto usage = body.find("usage");
    if (usage != body.end() && usage->is_object())
        fuzz::expect(result.usage == *usage, "the usage is the body's usage object");
    else
        fuzz::expect(result.usage.empty(), "a body without a usage object gives an empty usage");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    // As the HTTP client hands a body over: bytes that are not UTF-8 replaced.
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString summary = provider_error_text(_summarize_provider_error(body), KEY);
    check_error_text(summary);
    check_model_list(body, summary);

    const std::optional<Json> parsed = parse_json(body.toUtf8());
    if (!parsed)
        return 0;
    check_chat_reply(*parsed);
    const std::string logged = dump_json(scrub_secret(*parsed, KEY), JsonStyle::Line);
    fuzz::expect(
        logged.find(to_std(KEY)) == std::string::npos && logged.find(to_std(KEY.right(8))) == std::string::npos,
        "the run log's copy of a reply never shows the key");
    return 0;
}
