#pragma once

// The two jobs that reach a provider outside an assistant run: fetching its
// list of model ids, and proving that it answers a chat request. Each is a
// worker (see AssistantWorker): one blocking request, one report, then
// `finished`; the settings panel and the assistant window's model refresh
// start them.

#include "assistant/assistant_worker.h"
#include "assistant/provider_config.h"
#include "assistant/provider_http.h"
#include "compat/json_text.h"

#include <QString>
#include <QStringList>

namespace zorv {

inline constexpr int PROVIDER_MODELS_TIMEOUT_SECONDS = 30;
inline constexpr int CONNECTION_TEST_TIMEOUT_SECONDS = 30;
inline constexpr int CONNECTION_TEST_MAX_TOKENS = 12;
inline constexpr char CONNECTION_TEST_SYSTEM_PROMPT[] = "Reply with one short confirmation sentence only.";
inline constexpr char CONNECTION_TEST_USER_PROMPT[] = "Health check";

// A job against one provider; `failed` carries a readable English text.
class ProviderWorker : public AssistantWorker
{
    Q_OBJECT

public:
    const ProviderConfig& provider() const { return provider_; }

signals:
    void failed(const QString& error);

protected:
    explicit ProviderWorker(const ProviderConfig& provider)
        : provider_(provider)
    { }

    void work_failed(const QString& message) override { emit failed(message); }

private:
    const ProviderConfig provider_;
};

// GET of the provider's model list. `completed` carries the ids in the
// provider's order (possibly none), `failed` a readable English text.
class ProviderModelsThread final : public ProviderWorker
{
    Q_OBJECT

public:
    explicit ProviderModelsThread(const ProviderConfig& provider);

    // The key of the provider the list belongs to.
    const QString& provider_key() const { return provider().key; }

    // The list address: <base>/models for Anthropic; for the Google Gemini
    // preset row, Gemini's own list on the host of the row's address; else
    // the base without /chat/completions or /responses, followed by /models.
    QString _models_url() const;
    // The Google Gemini preset row: x-goog-api-key alone; otherwise the chat
    // headers. Chosen by the row, never by the host it points at.
    ProviderHeaders _headers() const;
    // The id of one list item: the first non-empty of id, name, model and
    // baseModelId, one leading "models/" removed; empty for a non-object.
    static QString _model_id_from_item(const Json& item);
    // The ids of a parsed list body ("data" first, then "models"), first
    // occurrence kept. Throws ProviderRequestError for any other shape.
    static QStringList model_ids_from_body(const Json& body);
    // The ids of a list request's reply: an error status fails with the
    // summary of its body (scrubbed of `key`), a body that is not JSON or
    // not a list as model_ids_from_body says.
    static QStringList model_ids_from_reply(const ProviderHttpReply& reply, const QString& key);

signals:
    void completed(const QStringList& model_ids);

protected:
    void work() override;
};

// One minimal chat request. `succeeded` carries "<name> connected" in the
// interface language, whatever the reply says; `failed` the chat client's text.
class ConnectionTestThread final : public ProviderWorker
{
    Q_OBJECT

public:
    ConnectionTestThread(const ProviderConfig& provider, const QString& lang);

    // The success text for a provider name in a language.
    static QString success_text(const QString& name, const QString& lang);

signals:
    void succeeded(const QString& message);

protected:
    void work() override;

private:
    const QString lang_;
};

}  // namespace zorv
