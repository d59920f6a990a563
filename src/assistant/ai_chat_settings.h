#pragma once

// The assistant's settings, kept as one object under "ai_chat" in
// dashboard.json: the active provider, OpenRouter's model, model list and
// key, the provider entries (the eight built-in presets first, then the
// user's own endpoints) and the stored chats. Nothing uses the stored object
// as it is: every reader passes it through _normalize_settings, which turns
// any value into the complete object. All functions here are free, never
// fail and return fresh values that share nothing with their arguments.
//
// A provider is named everywhere by its key: "openrouter", a preset's key, or
// the name of one of the user's own providers (_provider_entry_key).

#include "compat/json_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

// ---- Provider addresses ---------------------------------------------------
// Every provider's base address is built in, and each has an environment
// override (ZORV_<KEY>_BASE_URL) that replaces it; an address the user saved
// in a provider entry wins over both.

inline constexpr char OPENROUTER_BASE_URL[] = "https://openrouter.ai/api/v1";
inline constexpr char OPENROUTER_BASE_URL_ENV[] = "ZORV_OPENROUTER_BASE_URL";
inline constexpr char OPENAI_BASE_URL[] = "https://api.openai.com/v1";
inline constexpr char OPENAI_BASE_URL_ENV[] = "ZORV_OPENAI_BASE_URL";
inline constexpr char ANTHROPIC_BASE_URL[] = "https://api.anthropic.com/v1";
inline constexpr char ANTHROPIC_BASE_URL_ENV[] = "ZORV_ANTHROPIC_BASE_URL";
inline constexpr char XAI_BASE_URL[] = "https://api.x.ai/v1";
inline constexpr char XAI_BASE_URL_ENV[] = "ZORV_XAI_BASE_URL";
// B.AI publishes no fixed host: the address is the user's to give (or the
// override's), so B.AI is not ready until one is set.
inline constexpr char BAI_BASE_URL[] = "";
inline constexpr char BAI_BASE_URL_ENV[] = "ZORV_BAI_BASE_URL";
inline constexpr char GOOGLE_GEMINI_BASE_URL[] = "https://generativelanguage.googleapis.com/v1beta/openai";
inline constexpr char GOOGLE_GEMINI_BASE_URL_ENV[] = "ZORV_GOOGLE_GEMINI_BASE_URL";
inline constexpr char DEEPSEEK_BASE_URL[] = "https://api.deepseek.com";
inline constexpr char DEEPSEEK_BASE_URL_ENV[] = "ZORV_DEEPSEEK_BASE_URL";
inline constexpr char GROQ_BASE_URL[] = "https://api.groq.com/openai/v1";
inline constexpr char GROQ_BASE_URL_ENV[] = "ZORV_GROQ_BASE_URL";
inline constexpr char MISTRAL_BASE_URL[] = "https://api.mistral.ai/v1";
inline constexpr char MISTRAL_BASE_URL_ENV[] = "ZORV_MISTRAL_BASE_URL";

// The base addresses in use now (override or built-in, no trailing "/").
QString openrouter_base_url();
QString openai_base_url();

// OpenRouter's chat endpoint and model list on the address in use.
QString OPENROUTER_API_URL();
QString OPENROUTER_MODELS_URL();
// The Google Gemini preset's key, and the path of Gemini's own model list
// (not the OpenAI-compatible one) on the host of that row's address.
inline constexpr char GOOGLE_GEMINI_PRESET_KEY[] = "google_gemini";
inline constexpr char GOOGLE_GEMINI_MODELS_PATH[] = "/v1beta/models";

inline constexpr char OPENROUTER_DOCS_URL[] = "https://openrouter.ai/docs/api-reference/list-available-models";
inline constexpr char OPENROUTER_NOTE[] = "OpenRouter API, Bearer API Key.";

// ---- Presets ----------------------------------------------------------------

inline constexpr char DEFAULT_OPENROUTER_MODEL[] = "stepfun/step-3.5-flash:free";
// The built-in OpenRouter catalogue.
QStringList OPENROUTER_MODEL_OPTIONS();

inline constexpr char PROTOCOL_OPENAI[] = "openai";
inline constexpr char PROTOCOL_ANTHROPIC[] = "anthropic";
inline constexpr char PROTOCOL_GATEWAY_ACTION[] = "gateway_action";
inline constexpr char OPENROUTER_KEY[] = "openrouter";

struct ProviderPreset
{
    QString key;
    QString name;
    QString protocol;
    QString base_url;  // as in use now (override or built-in); B.AI's may be empty
    QString default_model;
    QStringList models;
    QString docs_url;
    QString note;
};

// The eight presets in their fixed order: OpenAI, Anthropic, xAI, B.AI,
// Google Gemini, DeepSeek, Groq, Mistral AI.
QList<ProviderPreset> PROVIDER_PRESETS();

// ---- Reading and normalising ------------------------------------------------

// How every text field and model-list item is read: a string trimmed, a
// number as its text (5, 2.5), anything else (null, booleans, lists,
// objects) as empty.
QString setting_text(const Json& value);

// The seven fields with their defaults and an empty "custom_providers".
Json _default_settings();
// The complete settings object for any stored value (or none): the seven
// fields in order, the eight preset entries first in "custom_providers".
Json _normalize_settings(const Json& raw = Json());
// The items of `raw` (a list; anything else counts as empty) read as text,
// blanks and repeats dropped, followed by the new non-empty items of
// `fallback`. May be empty.
QStringList _normalize_model_options(const Json& raw, const std::optional<QStringList>& fallback = std::nullopt);
// OpenRouter's list: `raw` cleaned, the trimmed current model put first when
// it is missing, never empty (the default model as the last resort).
QStringList _normalize_openrouter_models(const Json& raw, const QString& current_model);
// One stored provider entry cleaned into its twelve fields; nothing for a
// value that is not an object or has neither a name nor a provider id.
std::optional<Json> _normalize_custom_provider(const Json& item);
// The preset's entry with what applies of the saved entry matched to it.
Json _preset_provider_dict(const ProviderPreset& preset, const Json& saved = Json());
// OpenRouter as an entry (eleven fields), from the settings' three
// OpenRouter fields alone.
Json _openrouter_provider_dict(const Json& settings);
// The provider key of an entry: its trimmed provider_id, else its trimmed name.
QString _provider_entry_key(const Json& entry);
// The stored chats cleaned: maps only, ids filled in, titles defaulted to
// "New Chat", messages kept only for the user and assistant roles with text.
Json _normalize_chat_sessions(const Json& raw);

}  // namespace zorv
