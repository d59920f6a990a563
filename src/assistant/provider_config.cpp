/*
 * Turns the settings JSON into provider configurations, model menu entries and the list of
 * providers to refresh, and merges fetched model ids back into it. The functions that take raw
 * settings first pass them through _normalize_settings() and work on that result, relying on it
 * for the presence and type of the fields they read directly. OpenRouter is read from fixed
 * top-level settings, other providers from entries of custom_providers. The caller's JSON is not
 * modified; a merge returns a new one with a changed flag.
 */
#include "assistant/provider_config.h"

#include "assistant/ai_chat_settings.h"
#include "assistant/model_id_list.h"
#include "compat/text_util.h"

#include <string>
#include <vector>

namespace zorv {

namespace {

QString text(const Json& object, const char* name)
{
    const auto it = object.find(name);
    return it == object.end() ? QString() : setting_text(*it);
}

bool is_gateway(const QString& protocol)
{
    return protocol == QLatin1String(PROTOCOL_GATEWAY_ACTION);
}

// The first entry of custom_providers whose key or name is `key`, or null.
Json* find_entry(Json& settings, const QString& key)
{
    for (Json& entry : settings["custom_providers"]) {
        // Key and name are tested together per entry, so an earlier entry whose name matches wins
        // over a later one whose key matches. The pointer leads into `settings` and lasts only as
        // long as that array is left alone.
        if (_provider_entry_key(entry) == key || text(entry, "name") == key)
            return &entry;
    }
    return nullptr;
}

ProviderConfig openrouter_config(const Json& settings)
{
    ProviderConfig config;
    config.key = QLatin1String(OPENROUTER_KEY);
    config.name = QStringLiteral("OpenRouter");
    config.model = text(settings, "openrouter_model");
    if (config.model.isEmpty())
        config.model = QLatin1String(DEFAULT_OPENROUTER_MODEL);
    config.api_key = text(settings, "openrouter_api_key");
    config.base_url = OPENROUTER_API_URL();
    // Only the key can be missing here: the model has a default and the address is fixed.
    if (config.api_key.isEmpty())
        config.reason = QStringLiteral("OpenRouter API Key is missing.");
    return config;
}

// Fills in whatever the entry has, even when incomplete, and names the gaps in `reason`: without
// key and model it reads "Missing API Key / Model."
ProviderConfig entry_config(const Json& entry)
{
    ProviderConfig config;
    config.key = _provider_entry_key(entry);
    config.name = text(entry, "name");
    config.model = text(entry, "model");
    config.api_key = text(entry, "api_key");
    config.base_url = text(entry, "base_url");
    config.protocol = text(entry, "protocol");
    if (config.protocol.isEmpty())
        config.protocol = QLatin1String(PROTOCOL_OPENAI);
    config.action = text(entry, "action");
    if (const auto builtin = entry.find("builtin");
        builtin != entry.end() && builtin->is_boolean() && builtin->get<bool>())
        config.preset = text(entry, "provider_id");
    QStringList missing;
    if (config.base_url.isEmpty())
        missing << QStringLiteral("API URL");
    if (config.api_key.isEmpty())
        missing << QStringLiteral("API Key");
    if (config.model.isEmpty())
        missing << QStringLiteral("Model");
    if (is_gateway(config.protocol) && config.action.isEmpty())
        missing << QStringLiteral("Action");
    if (!missing.isEmpty())
        config.reason = QStringLiteral("Missing %1.").arg(missing.join(QStringLiteral(" / ")));
    return config;
}

// An entry the menu and the refresh may use: key, address and, for a
// gateway, an action (the menu also wants a name).
bool usable_entry(const Json& entry)
{
    // The model is not required, so a provider without one can still fetch its list, and the merge
    // then picks a model for it.
    return !_provider_entry_key(entry).isEmpty() && !text(entry, "api_key").isEmpty()
        && !text(entry, "base_url").isEmpty()
        && (!is_gateway(text(entry, "protocol")) || !text(entry, "action").isEmpty());
}

// `first` (when not empty) followed by the fetched ids not yet taken.
void merge_ids(ModelIdList& merged, const std::string& first, const std::vector<std::string>& fetched)
{
    // The current model stays in the list even if the provider no longer reports it: current "b"
    // with fetched a, b, c gives b, a, c.
    merged.add(std::string_view(first));
    for (const std::string& id : fetched)
        merged.add(std::string_view(id));
}

}  // namespace

// Tests the same fields that entry_config() lists as missing, so an entry without a `reason` is
// also ready.
bool ProviderConfig::ready() const
{
    if (protocol == QLatin1String(PROTOCOL_GATEWAY_ACTION) && action.isEmpty())
        return false;
    return !api_key.isEmpty() && !model.isEmpty() && !base_url.isEmpty();
}

QString ProviderConfig::label() const
{
    // Both texts go in through one arg() call, so a "%2" inside the name is not replaced by the
    // model.
    return model.isEmpty() ? name : QStringLiteral("%1: %2").arg(name, model);
}

// An empty key falls back to the stored active provider, then to OpenRouter. An unknown key still
// gives a config, which is not ready and explains itself in `reason`.
ProviderConfig resolve_provider_config(const Json& raw, const QString& active_key)
{
    Json settings = _normalize_settings(raw);
    QString key = trim_unicode(active_key);
    if (key.isEmpty())
        key = text(settings, "active_provider");
    if (key.isEmpty())
        key = QLatin1String(OPENROUTER_KEY);
    // Tested before the custom entries, so an entry using this key or name is not reached.
    if (key == QLatin1String(OPENROUTER_KEY))
        return openrouter_config(settings);
    if (const Json* entry = find_entry(settings, key))
        return entry_config(*entry);
    ProviderConfig missing;
    missing.key = key;
    missing.name = key;
    missing.reason = QStringLiteral("Provider not found.");
    return missing;
}

QList<ModelMenuEntry> configured_model_menu_entries(const Json& raw)
{
    // On a const Json, operator[] requires the key to exist, so the direct lookups below depend on
    // the normalised form.
    const Json settings = _normalize_settings(raw);
    QList<ModelMenuEntry> entries;
    if (!text(settings, "openrouter_api_key").isEmpty()) {
        const QStringList models
            = _normalize_openrouter_models(settings["openrouter_models"], text(settings, "openrouter_model"));
        for (const QString& model : models)
            entries.append({QLatin1String(OPENROUTER_KEY), QStringLiteral("OpenRouter"), model});
    }
    for (const Json& entry : settings["custom_providers"]) {
        const QString name = text(entry, "name");
        if (name.isEmpty() || !usable_entry(entry))
            continue;
        // Normalised lists are clean already; the current model follows
        // when it is missing from them.
        ModelIdList models;
        // The list holds views into this entry's texts, which `settings` keeps alive for the whole
        // loop.
        models.add_items(entry["models"]);
        models.add(entry["model"].get_ref<const std::string&>());
        const QString key = _provider_entry_key(entry);
        for (const QString& model : models.to_qt())
            entries.append({key, name, model});
    }
    return entries;
}

QList<ProviderConfig> _refreshable_provider_configs(const Json& raw)
{
    const Json settings = _normalize_settings(raw);
    QList<ProviderConfig> configs;
    if (!text(settings, "openrouter_api_key").isEmpty())
        configs << openrouter_config(settings);
    for (const Json& entry : settings["custom_providers"]) {
        if (usable_entry(entry))
            configs << entry_config(entry);
    }
    return configs;
}

// The flag compares with the normalised settings, not with `raw`, so changes made by normalising
// alone are not reported.
std::pair<Json, bool> _merge_refreshed_provider_models(
    const Json& raw, const QString& provider_key, const QStringList& model_ids)
{
    Json settings = _normalize_settings(raw);
    std::vector<std::string> clean;
    clean.reserve(static_cast<size_t>(model_ids.size()));
    for (const QString& id : model_ids) {
        const QString trimmed = trim_unicode(id);
        if (!trimmed.isEmpty())
            clean.push_back(trimmed.toStdString());
    }
    // A fetch without usable ids keeps the stored list instead of wiping it.
    if (clean.empty())
        return {std::move(settings), false};

    if (provider_key == QLatin1String(OPENROUTER_KEY)) {
        std::string current = settings["openrouter_model"].get<std::string>();
        if (current.empty())
            current = DEFAULT_OPENROUTER_MODEL;
        ModelIdList merged;
        merge_ids(merged, current, clean);
        // Stored ids that were not fetched again are dropped, apart from the current model; a
        // different order also counts as a change.
        if (merged.same_as(settings["openrouter_models"]))
            return {std::move(settings), false};
        settings["openrouter_models"] = merged.to_json();
        return {std::move(settings), true};
    }

    Json* entry = find_entry(settings, provider_key);
    if (!entry)
        return {std::move(settings), false};
    bool changed = false;
    // A copy, because the entry's model may be overwritten below while `current` is still needed.
    const std::string current = (*entry)["model"].get<std::string>();
    ModelIdList merged;
    merge_ids(merged, current, clean);
    if (!merged.same_as((*entry)["models"])) {
        (*entry)["models"] = merged.to_json();
        changed = true;
    }
    // The source is marked even when the ids are equal, and that alone reports a change.
    if ((*entry)["models_source"].get_ref<const std::string&>() != "remote") {
        (*entry)["models_source"] = "remote";
        changed = true;
    }
    // With no model chosen, the first fetched id becomes the current one: fetched a, b sets "a".
    if (current.empty() && !merged.empty()) {
        (*entry)["model"] = std::string(merged.front());
        changed = true;
    }
    return {std::move(settings), changed};
}

}  // namespace zorv
