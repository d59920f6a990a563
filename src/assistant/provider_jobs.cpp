/*
 * Fetches a provider's model ids, or proves that it answers a chat request, with one blocking call
 * per job. The list job builds an address and headers from the provider row, sends a GET and
 * reduces the JSON reply to distinct ids. The connection test sends one short chat request and
 * judges only whether the call returned. Either job reports success as the last step of work(); a
 * failure leaves work() as an exception before that signal.
 */
#include "assistant/provider_jobs.h"

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_texts.h"
#include "assistant/provider_chat_client.h"
#include "compat/text_util.h"

#include <QSet>
#include <QUrl>

namespace zorv {

namespace {

// The Gemini preset lists its models by Gemini's own rule, wherever the
// row points; no other row does, whatever host it shares with Gemini.
bool is_gemini_row(const ProviderConfig& provider)
{
    return provider.preset == QLatin1String(GOOGLE_GEMINI_PRESET_KEY);
}

void chop_suffix(QString& text, QLatin1String suffix)
{
    if (text.endsWith(suffix))
        text.chop(suffix.size());
}

}  // namespace

ProviderModelsThread::ProviderModelsThread(const ProviderConfig& provider)
    : ProviderWorker(provider)
{ }

QString ProviderModelsThread::_models_url() const
{
    QString base = provider_base_address(provider().base_url);
    if (provider().protocol == QLatin1String(PROTOCOL_ANTHROPIC))
        return base.endsWith(QLatin1String("/models")) ? base : base + QStringLiteral("/models");
    if (is_gemini_row(provider())) {
        // Gemini's native list, on the host the row's key was saved for.
        QUrl origin(base);
        // Path, query and fragment are dropped, so a row saved with a longer path still gets the
        // one native list path.
        origin.setPath(QString());
        origin.setQuery(QString());
        origin.setFragment(QString());
        return origin.toString(QUrl::StripTrailingSlash) + QLatin1String(GOOGLE_GEMINI_MODELS_PATH);
    }
    // A row may hold the full chat address: a base ending in /v1/chat/completions becomes /v1 and
    // then /v1/models.
    chop_suffix(base, QLatin1String("/chat/completions"));
    chop_suffix(base, QLatin1String("/responses"));
    return base + QStringLiteral("/models");
}

ProviderHeaders ProviderModelsThread::_headers() const
{
    if (is_gemini_row(provider()))
        return {{"x-goog-api-key", trim_unicode(provider().api_key).toUtf8()}};
    return _build_chat_headers(provider());
}

QString ProviderModelsThread::_model_id_from_item(const Json& item)
{
    if (!item.is_object())
        return {};
    for (const char* field : {"id", "name", "model", "baseModelId"}) {
        const auto it = item.find(field);
        if (it == item.end())
            continue;
        QString id = setting_text(*it);
        if (id.isEmpty())
            continue;
        // Stripping makes both spellings equal, so models/abc and abc count as one id in
        // model_ids_from_body. A bare models/ becomes empty and is skipped there; the later fields
        // are not tried.
        if (id.startsWith(QLatin1String("models/")))
            id.remove(0, 7);
        return id;
    }
    return {};
}

QStringList ProviderModelsThread::model_ids_from_body(const Json& body)
{
    const Json* list = nullptr;
    if (body.is_object()) {
        // A data member that is not an array does not end the search; models is tried next. An
        // array without usable items gives an empty list and not an error.
        if (const auto data = body.find("data"); data != body.end() && data->is_array())
            list = &*data;
        else if (const auto models = body.find("models"); models != body.end() && models->is_array())
            list = &*models;
    }
    if (!list)
        throw ProviderRequestError(QStringLiteral("Invalid model list response"));
    QStringList ids;
    QSet<QString> taken;
    for (const Json& item : *list) {
        const QString id = _model_id_from_item(item);
        if (id.isEmpty() || taken.contains(id))
            continue;
        taken.insert(id);
        ids << id;
    }
    return ids;
}

void ProviderModelsThread::work()
{
    const QString key = trim_unicode(provider().api_key);
    ProviderHttpRequest request;
    request.method = "GET";
    request.url = _models_url();
    request.headers = _headers();
    request.timeout_seconds = PROVIDER_MODELS_TIMEOUT_SECONDS;
    request.cancel = cancel_flag();
    request.secret = key;
    // Both the sending and the parsing can throw, and then completed is not emitted. The key is
    // passed on because the reply body comes back unscrubbed and may be quoted in an error.
    emit completed(model_ids_from_reply(send_provider_request(request), key));
}

QStringList ProviderModelsThread::model_ids_from_reply(const ProviderHttpReply& reply, const QString& key)
{
    if (reply.status < 200 || reply.status > 299)
        throw ProviderRequestError(provider_error_text(_summarize_provider_error(reply.body), key));
    const std::optional<Json> body = parse_json(reply.body.toUtf8());
    if (!body)
        throw ProviderRequestError(QStringLiteral("Provider response is not valid JSON"));
    return model_ids_from_body(*body);
}

ConnectionTestThread::ConnectionTestThread(const ProviderConfig& provider, const QString& lang)
    : ProviderWorker(provider)
    , lang_(lang)
{ }

QString ConnectionTestThread::success_text(const QString& name, const QString& lang)
{
    return _tr(lang, name + QStringLiteral(" 连接成功"), name + QStringLiteral(" connected"));
}

void ConnectionTestThread::work()
{
    // The reply is dropped: returning without an exception is the proof. The token limit keeps the
    // answer short.
    request_chat_completion_once(provider(), QString::fromUtf8(CONNECTION_TEST_SYSTEM_PROMPT),
        QString::fromUtf8(CONNECTION_TEST_USER_PROMPT), CONNECTION_TEST_TIMEOUT_SECONDS, CONNECTION_TEST_MAX_TOKENS,
        std::nullopt, cancel_flag());
    emit succeeded(success_text(provider().name, lang_));
}

}  // namespace zorv
