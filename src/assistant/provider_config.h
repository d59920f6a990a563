#pragma once

// Turning the assistant's settings into the provider a request goes to, the
// models the provider menu offers, the providers whose model lists can be
// fetched, and folding a fetched list back into the settings. Each function
// normalises the raw settings first and reads nothing else.

#include "compat/json_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace zorv {

// One resolved provider, handed by value to the chat client and to workers.
struct ProviderConfig
{
    QString key;  // "openrouter", an entry's provider key, or the key asked for
    QString name;  // display name
    QString model;
    QString api_key;
    QString base_url;  // trimmed
    QString protocol = QStringLiteral("openai");  // "openai", "anthropic", "gateway_action" or as stored
    QString action;  // a gateway endpoint's action name
    QString preset;  // the built-in preset the row is ("google_gemini", ...); empty for OpenRouter and own rows
    QString reason;  // why it cannot be used (English); empty when nothing is missing

    // A gateway endpoint needs its action; every provider needs an address,
    // a key and a model.
    bool ready() const;
    // "<name>: <model>", or the name alone without a model.
    QString label() const;

    bool operator==(const ProviderConfig&) const = default;
};

struct ModelMenuEntry
{
    QString provider_key;
    QString provider_name;
    QString model;

    bool operator==(const ModelMenuEntry&) const = default;
};

// The provider for `active_key` (trimmed) when it is not empty, else for the
// settings' active provider. A key or a display name matches; the first
// match in list order wins; OpenRouter is "openrouter" only.
ProviderConfig resolve_provider_config(const Json& raw, const QString& active_key = {});

// Every model that can be chosen now, grouped by provider in settings order:
// OpenRouter's list when it has a key, then each entry with a name, key,
// address (and, for a gateway, an action): its saved models, then its current
// model when missing from them.
QList<ModelMenuEntry> configured_model_menu_entries(const Json& raw);

// The providers whose model lists can be fetched: OpenRouter with a key, and
// every entry with a key, an address (and a gateway's action). No model needed.
QList<ProviderConfig> _refreshable_provider_configs(const Json& raw);

// The normalised settings with a fetched list folded into one provider: its
// current model first, then the fetched ids not yet taken; an entry's list is
// marked "remote", and an entry without a model takes the first id. Returns
// whether anything changed; an empty list or an unknown key changes nothing.
std::pair<Json, bool> _merge_refreshed_provider_models(
    const Json& raw, const QString& provider_key, const QStringList& model_ids);

}  // namespace zorv
