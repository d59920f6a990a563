/*
 * Turns stored settings of unknown shape into one complete object and builds the provider entries
 * in it. Text fields pass through text_member, which reads a missing or unusable value as an empty
 * string, and the normalising functions then choose a default for empties that need one.
 * _normalize_settings starts from _default_settings, matches the stored entries to the presets,
 * lets _preset_provider_dict or _normalize_custom_provider clean each, and hands the chats to
 * _normalize_chat_sessions. The preset table is constant, and base addresses are resolved again on
 * each call, so nothing here needs setting up first.
 */
#include "assistant/ai_chat_settings.h"

#include "assistant/model_id_list.h"
#include "compat/text_util.h"
#include "core/constants.h"

#include <QUuid>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

namespace {

// One line of the built-in table, kept as plain literals so that nothing is converted to QString
// until preset_from_row runs.
struct PresetRow
{
    const char* key;
    const char* name;
    const char* protocol;
    const char* base_url;
    const char* base_url_env;
    const char* default_model;
    // An initializer_list only refers to its elements. The arrays behind these lists live as long
    // as the static table, so do not build a row in a shorter-lived place and keep a copy of it.
    std::initializer_list<const char*> models;
    const char* docs_url;
    const char* note;
};

// clang-format off
const PresetRow PRESET_ROWS[] = {
    {"openai", "OpenAI", "openai", OPENAI_BASE_URL, OPENAI_BASE_URL_ENV, "gpt-5.5",
        {"gpt-5.5", "gpt-5.2", "gpt-5.2-mini", "gpt-4.1", "gpt-4o-mini"},
        "https://platform.openai.com/docs/api-reference/chat", "OpenAI Chat Completions /v1, Bearer API Key."},
    {"anthropic", "Anthropic", "anthropic", ANTHROPIC_BASE_URL, ANTHROPIC_BASE_URL_ENV, "claude-sonnet-4-6",
        {"claude-sonnet-4-6", "claude-opus-4-7", "claude-haiku-4-5"},
        "https://docs.anthropic.com/en/api/messages", "Claude Messages API, x-api-key + anthropic-version."},
    {"xai", "xAI", "openai", XAI_BASE_URL, XAI_BASE_URL_ENV, "grok-4.20-reasoning",
        {"grok-4.20-reasoning", "grok-4.20-beta-latest-non-reasoning"},
        "https://docs.x.ai/docs/api-reference", "OpenAI-compatible /v1/chat/completions."},
    {"bai", "B.AI", "openai", BAI_BASE_URL, BAI_BASE_URL_ENV, "gpt-5.4-nano",
        {"gpt-5.4-nano", "gpt-5.2", "claude-sonnet-4-6", "gemini-3-flash-preview"},
        "", "OpenAI-compatible Chat Completions, Bearer or x-api-key."},
    {"google_gemini", "Google Gemini", "openai", GOOGLE_GEMINI_BASE_URL, GOOGLE_GEMINI_BASE_URL_ENV, "gemini-3-flash-preview",
        {"gemini-3-flash-preview", "gemini-2.5-pro", "gemini-2.5-flash"},
        "https://ai.google.dev/gemini-api/docs/openai", "Gemini OpenAI compatibility endpoint."},
    {"deepseek", "DeepSeek", "openai", DEEPSEEK_BASE_URL, DEEPSEEK_BASE_URL_ENV, "deepseek-v4-flash",
        {"deepseek-v4-flash", "deepseek-v4-pro", "deepseek-chat", "deepseek-reasoner"},
        "https://api-docs.deepseek.com/api/create-chat-completion", "OpenAI-compatible base_url."},
    {"groq", "Groq", "openai", GROQ_BASE_URL, GROQ_BASE_URL_ENV, "openai/gpt-oss-120b",
        {"openai/gpt-oss-120b", "openai/gpt-oss-20b", "llama-3.3-70b-versatile"},
        "https://console.groq.com/docs/api-reference", "Mostly OpenAI-compatible with Groq model catalog."},
    {"mistral", "Mistral AI", "openai", MISTRAL_BASE_URL, MISTRAL_BASE_URL_ENV, "mistral-large-latest",
        {"mistral-large-latest", "mistral-small-latest"},
        "https://docs.mistral.ai/api/", "Mistral chat completions endpoint."},
};
// clang-format on

QString latin1(const char* text)
{
    // Maps each byte to one character, so the table's texts must stay within Latin-1; UTF-8 text
    // beyond ASCII would come out garbled.
    return QString::fromLatin1(text);
}

// The reader returns a view that may point into the value itself or into the buffer passed along.
// Comparing the start addresses tells which: the buffer is moved out, while a view into the value
// is copied so that the result does not depend on the value's lifetime.
std::string text_of(const Json& value)
{
    std::string storage;
    const std::string_view text = read_setting_text(value, storage);
    return text.data() == storage.data() ? std::move(storage) : std::string(text);
}

// Looks up a field without inserting it. A non-object or an absent name gives a shared null, so
// lookups can be chained without checks. The reference otherwise points into the object and must
// not outlive it.
const Json& member(const Json& object, const char* name)
{
    static const Json missing;
    if (!object.is_object())
        return missing;
    const auto it = object.find(name);
    return it == object.end() ? missing : *it;
}

// An absent field, a non-object and an empty text all give "", so callers cannot tell them apart
// and treat each as not set.
std::string text_member(const Json& object, const char* name)
{
    return text_of(member(object, name));
}

// OpenRouter's list: the saved ids, the current model first when missing,
// never empty.
void fill_openrouter_ids(ModelIdList& ids, const Json& raw, const std::string& current_model)
{
    // The order of the three steps decides the list. With saved ids "a", "b", a current model "c"
    // gives c, a, b, while a current model "b" leaves a, b as it is. The default is added only if
    // both sources gave nothing, which is what lets callers take front().
    ids.add_items(raw);
    ids.prepend_if_missing(current_model);
    if (ids.empty())
        ids.add(std::string_view(DEFAULT_OPENROUTER_MODEL));
}

ProviderPreset preset_from_row(const PresetRow& row)
{
    ProviderPreset preset;
    preset.key = latin1(row.key);
    preset.name = latin1(row.name);
    preset.protocol = latin1(row.protocol);
    // The address is looked up on every conversion, so a preset list reflects the environment at
    // the time it was built.
    preset.base_url = base_url_with_override(row.base_url_env, row.base_url);
    preset.default_model = latin1(row.default_model);
    for (const char* model : row.models)
        preset.models << latin1(model);
    preset.docs_url = latin1(row.docs_url);
    preset.note = latin1(row.note);
    return preset;
}

// The usual 36-character form with hyphens; createUuid would otherwise be printed in braces.
std::string new_uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace

QString openrouter_base_url()
{
    return base_url_with_override(OPENROUTER_BASE_URL_ENV, OPENROUTER_BASE_URL);
}

QString openai_base_url()
{
    return base_url_with_override(OPENAI_BASE_URL_ENV, OPENAI_BASE_URL);
}

QString OPENROUTER_API_URL()
{
    return openrouter_base_url() + QStringLiteral("/chat/completions");
}

QString OPENROUTER_MODELS_URL()
{
    return openrouter_base_url() + QStringLiteral("/models");
}

QStringList OPENROUTER_MODEL_OPTIONS()
{
    return {latin1(DEFAULT_OPENROUTER_MODEL)};
}

// Builds a new list on every call; keep the result in a local when looping. The table's order is
// both the order of the entries and the order in which presets claim stored entries in
// _normalize_settings.
QList<ProviderPreset> PROVIDER_PRESETS()
{
    QList<ProviderPreset> presets;
    presets.reserve(static_cast<qsizetype>(std::size(PRESET_ROWS)));
    for (const PresetRow& row : PRESET_ROWS)
        presets << preset_from_row(row);
    return presets;
}

QString setting_text(const Json& value)
{
    return QString::fromStdString(text_of(value));
}

// The provider list is left empty here; the preset entries are added by _normalize_settings. Its
// later assignments count on these keys being present already.
Json _default_settings()
{
    Json settings = Json::object();
    settings["active_provider"] = OPENROUTER_KEY;
    settings["openrouter_model"] = DEFAULT_OPENROUTER_MODEL;
    settings["openrouter_models"] = Json::array({DEFAULT_OPENROUTER_MODEL});
    settings["openrouter_api_key"] = "";
    settings["custom_providers"] = Json::array();
    settings["sessions"] = Json::array();
    settings["current_session_id"] = "";
    return settings;
}

// Saved ids keep their places and the fallback only appends: saved "b", "a" with fallback "a", "c"
// gives b, a, c.
QStringList _normalize_model_options(const Json& raw, const std::optional<QStringList>& fallback)
{
    ModelIdList ids;
    ids.add_items(raw);
    if (fallback) {
        for (const QString& id : *fallback)
            ids.add(trim_unicode(id));
    }
    return ids.to_qt();
}

QStringList _normalize_openrouter_models(const Json& raw, const QString& current_model)
{
    ModelIdList ids;
    fill_openrouter_ids(ids, raw, trim_unicode(current_model).toStdString());
    return ids.to_qt();
}

// The test for a usable entry must stay equal to the one in _normalize_settings, which
// dereferences this result without checking it.
std::optional<Json> _normalize_custom_provider(const Json& item)
{
    if (!item.is_object())
        return std::nullopt;
    const std::string name = text_member(item, "name");
    const std::string provider_id = text_member(item, "provider_id");
    if (name.empty() && provider_id.empty())
        return std::nullopt;
    const std::string protocol = text_member(item, "protocol");
    Json entry = Json::object();
    entry["provider_id"] = provider_id;
    entry["builtin"] = loose_truth(member(item, "builtin"));
    // Only the name borrows from the other field. An entry with just a name keeps an empty
    // provider_id, and _provider_entry_key then falls back to the name.
    entry["name"] = name.empty() ? provider_id : name;
    entry["base_url"] = text_member(item, "base_url");
    entry["api_key"] = text_member(item, "api_key");
    entry["model"] = text_member(item, "model");
    entry["protocol"] = protocol.empty() ? std::string(PROTOCOL_OPENAI) : protocol;
    entry["action"] = text_member(item, "action");
    ModelIdList models;
    models.add_items(member(item, "models"));
    entry["models"] = models.to_json();
    entry["models_source"] = text_member(item, "models_source");
    entry["docs_url"] = text_member(item, "docs_url");
    entry["note"] = text_member(item, "note");
    return entry;
}

// Key, name, docs and note come from the preset whatever was saved; key material, action, model,
// address and model list can come from the saved entry. With the default null argument every saved
// field reads as empty, which yields the plain preset.
Json _preset_provider_dict(const ProviderPreset& preset, const Json& saved)
{
    const bool remote = text_member(saved, "models_source") == "remote";
    ModelIdList models;
    models.add_items(member(saved, "models"));
    // A list fetched from the provider stands alone, without the built-in ids. Otherwise the
    // built-in ids follow the saved ones, so models new in the table reach users who already have
    // a saved list.
    if (!remote) {
        for (const QString& id : preset.models)
            models.add(id);
    }
    std::string model = text_member(saved, "model");
    if (model.empty())
        model = preset.default_model.toStdString();
    // Runs after the default was filled in, so the chosen model is in the list even for a remote
    // one. For OpenAI with saved id "m1" and no model, a remote list becomes gpt-5.5, m1; a local
    // one is m1, gpt-5.5, gpt-5.2 and so on.
    models.prepend_if_missing(model);

    // An OpenAI-compatible preset takes any saved protocol; another preset
    // keeps its own against a saved "openai" (what an entry without one
    // reads as) and takes any other.
    const std::string saved_protocol = text_member(saved, "protocol");
    const std::string own_protocol = preset.protocol.toStdString();
    // For example, Anthropic with a saved "openai" stays "anthropic", but takes a saved
    // "gateway_action"; Groq takes a saved "anthropic".
    const bool take_saved
        = !saved_protocol.empty() && (own_protocol == PROTOCOL_OPENAI || saved_protocol != PROTOCOL_OPENAI);

    const std::string base_url = text_member(saved, "base_url");
    Json entry = Json::object();
    entry["provider_id"] = preset.key.toStdString();
    entry["builtin"] = true;
    entry["name"] = preset.name.toStdString();
    entry["base_url"] = base_url.empty() ? preset.base_url.toStdString() : base_url;
    entry["api_key"] = text_member(saved, "api_key");
    entry["model"] = model;
    entry["protocol"] = take_saved ? saved_protocol : own_protocol;
    entry["action"] = text_member(saved, "action");
    entry["models"] = models.to_json();
    entry["models_source"] = remote ? "remote" : "";
    entry["docs_url"] = preset.docs_url.toStdString();
    entry["note"] = preset.note.toStdString();
    return entry;
}

// Works on raw settings as well as normalised ones, since it repeats the list cleaning itself. The
// address comes from the built-in value or its override, not from the settings.
Json _openrouter_provider_dict(const Json& settings)
{
    const std::string current = text_member(settings, "openrouter_model");
    ModelIdList models;
    fill_openrouter_ids(models, member(settings, "openrouter_models"), current);
    Json entry = Json::object();
    entry["provider_id"] = OPENROUTER_KEY;
    entry["builtin"] = true;
    entry["name"] = "OpenRouter";
    entry["base_url"] = openrouter_base_url().toStdString();
    entry["api_key"] = text_member(settings, "openrouter_api_key");
    // front() is valid because fill_openrouter_ids leaves at least one id. Saved ids "a", "b"
    // without a current model select "a"; _normalize_settings makes the same choice.
    entry["model"] = current.empty() ? std::string(models.front()) : current;
    entry["protocol"] = PROTOCOL_OPENAI;
    entry["action"] = "";
    entry["models"] = models.to_json();
    entry["docs_url"] = OPENROUTER_DOCS_URL;
    entry["note"] = OPENROUTER_NOTE;
    return entry;
}

// The user's own entries leave _normalize_settings with an empty provider_id, so their key is the
// name, and two of them with the same name share one key.
QString _provider_entry_key(const Json& entry)
{
    const std::string provider_id = text_member(entry, "provider_id");
    return QString::fromStdString(provider_id.empty() ? text_member(entry, "name") : provider_id);
}

// Drops items that are not objects but keeps a chat whose messages are all rejected, as one with
// an empty list. Order is preserved and repeated ids are not merged.
Json _normalize_chat_sessions(const Json& raw)
{
    Json sessions = Json::array();
    if (!raw.is_array())
        return sessions;
    for (const Json& item : raw) {
        if (!item.is_object())
            continue;
        std::string id = text_member(item, "id");
        std::string title = text_member(item, "title");
        Json messages = Json::array();
        if (const Json& stored = member(item, "messages"); stored.is_array()) {
            for (const Json& message : stored) {
                if (!message.is_object())
                    continue;
                const std::string role = text_member(message, "role");
                std::string content = text_member(message, "content");
                // Checked before the content is moved into the new message below.
                if ((role != "user" && role != "assistant") || content.empty())
                    continue;
                messages.push_back(Json {{"role", role}, {"content", std::move(content)}});
            }
        }
        Json session = Json::object();
        // A generated id is new on each call, so a chat stored without one keeps a stable id only
        // once the normalised result is saved.
        session["id"] = id.empty() ? new_uuid() : std::move(id);
        session["title"] = title.empty() ? std::string("New Chat") : std::move(title);
        session["updated_at"] = text_member(item, "updated_at");
        session["messages"] = std::move(messages);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

Json _normalize_settings(const Json& raw)
{
    Json settings = _default_settings();
    const QList<ProviderPreset> presets = PROVIDER_PRESETS();
    // This reference is used until the end, across assignments to other fields. Those overwrite
    // keys that _default_settings created; inserting a new key meanwhile could move the elements
    // if the object type stores them contiguously.
    Json& providers = settings["custom_providers"];
    if (!raw.is_object()) {
        for (const ProviderPreset& preset : presets)
            providers.push_back(_preset_provider_dict(preset));
        return settings;
    }

    const std::string current_model = text_member(raw, "openrouter_model");
    {
        ModelIdList models;
        fill_openrouter_ids(models, member(raw, "openrouter_models"), current_model);
        settings["openrouter_model"] = current_model.empty() ? std::string(models.front()) : current_model;
        settings["openrouter_models"] = models.to_json();
    }
    settings["openrouter_api_key"] = text_member(raw, "openrouter_api_key");
    // An empty value keeps the OpenRouter default. The name is not compared with the provider
    // list, so it may refer to no entry.
    if (const std::string active = text_member(raw, "active_provider"); !active.empty())
        settings["active_provider"] = active;

    // The stored entries that yield an entry, read just far enough to match
    // them to the presets; each is cleaned once, as a preset's or as an own.
    struct Saved
    {
        // Points into raw, which outlives this list.
        const Json* item;
        std::string provider_id;
        std::string name;
        // Set once a preset has claimed the entry, so it serves one preset at most and is not
        // listed again as the user's own.
        bool taken = false;
    };
    std::vector<Saved> saved;
    if (const Json& stored = member(raw, "custom_providers"); stored.is_array()) {
        saved.reserve(stored.size());
        for (const Json& item : stored) {
            if (!item.is_object())
                continue;
            std::string provider_id = text_member(item, "provider_id");
            std::string name = text_member(item, "name");
            if (name.empty() && provider_id.empty())
                continue;
            // Lets an entry that has only an id match by name too: a lone provider_id "OpenAI"
            // differs from the key "openai" but equals the preset's name.
            if (name.empty())
                name = provider_id;
            saved.push_back({&item, std::move(provider_id), std::move(name)});
        }
    }
    for (const ProviderPreset& preset : presets) {
        const std::string key = preset.key.toStdString();
        const std::string name = preset.name.toStdString();
        Saved* match = nullptr;
        for (Saved& candidate : saved) {
            // The first unclaimed entry in stored order wins, by key or by name. If two are named
            // "Groq", the first fills the preset and the second stays as an own provider. Since
            // presets are written first, normalising the result again picks the same one.
            if (!candidate.taken && (candidate.provider_id == key || candidate.name == name)) {
                match = &candidate;
                break;
            }
        }
        if (match)
            match->taken = true;
        providers.push_back(match ? _preset_provider_dict(preset, *match->item) : _preset_provider_dict(preset));
    }
    for (const Saved& candidate : saved) {
        if (candidate.taken)
            continue;
        // Dereferencing is valid because entries with neither name nor id were skipped when the
        // list was collected.
        Json own = *_normalize_custom_provider(*candidate.item);
        own["builtin"] = false;
        // Cleared only after cleaning, when a missing name has already been filled from the id;
        // clearing it earlier would lose an entry that has only an id. From here on the name is
        // its key.
        own["provider_id"] = "";
        providers.push_back(std::move(own));
    }

    settings["sessions"] = _normalize_chat_sessions(member(raw, "sessions"));
    // Taken as stored, without checking that one of the chats has this id; readers must cope with
    // an id that matches none.
    settings["current_session_id"] = text_member(raw, "current_session_id");
    return settings;
}

}  // namespace zorv
