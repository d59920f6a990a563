/*
 * Converts the API keys inside the assistant's settings between plain and protected form, and
 * reports whether one is still plain. The three public functions share one pattern: copy the
 * settings, let for_each_credential hand the string keys to a lambda, and leave the caller's input
 * as it was. looks_protected tells the two forms apart, and the platform's data protector does the
 * conversion.
 */
#include "core/dashboard_core/ai_chat_credentials.h"

#include "compat/unicode_text.h"
#include "platform/data_protection.h"

#include <functional>

namespace zorv {

namespace {

constexpr const char* OPENROUTER_KEY = "openrouter_api_key";
constexpr const char* PROVIDERS = "custom_providers";
constexpr const char* PROVIDER_KEY = "api_key";

// Calls `visit` for every credential field that holds a string.
void for_each_credential(Json& settings, const std::function<void(Json&)>& visit)
{
    // Missing or mistyped parts are passed over without an error, so a key holding a number or
    // null is neither converted nor counted.
    if (!settings.is_object())
        return;
    if (auto it = settings.find(OPENROUTER_KEY); it != settings.end() && it->is_string())
        visit(*it);
    if (auto providers = settings.find(PROVIDERS); providers != settings.end() && providers->is_array()) {
        for (auto& entry : *providers) {
            if (!entry.is_object())
                continue;
            if (auto key = entry.find(PROVIDER_KEY); key != entry.end() && key->is_string())
                visit(*key);
        }
    }
}

}  // namespace

bool protect_ai_chat_credentials(const Json& settings, Json& out, QString* error)
{
    Json copy = settings;
    bool ok = true;
    for_each_credential(copy, [&ok](Json& field) {
        const std::string& bytes = field.get_ref<const std::string&>();
        // A second sealing would need two unprotect passes to read back, and
        // unprotect_ai_chat_credentials makes one.
        if (bytes.empty() || platform::looks_protected(QString::fromStdString(bytes)))
            return;
        // The key's own bytes: a leading U+FEFF is part of it.
        const auto sealed = platform::data_protector().protect(QByteArray(bytes.data(), qsizetype(bytes.size())));
        if (!sealed) {
            ok = false;
            return;
        }
        field = sealed->toStdString();
    });
    // One failed key refuses the whole result, and `out` keeps its earlier value.
    if (!ok) {
        if (error)
            *error
                = QStringLiteral("The API key could not be protected for this user, so the settings were not stored.");
        return false;
    }
    out = std::move(copy);
    return true;
}

Json unprotect_ai_chat_credentials(const Json& settings)
{
    Json copy = settings;
    for_each_credential(copy, [](Json& field) {
        const QString value = QString::fromStdString(field.get<std::string>());
        if (!platform::looks_protected(value))
            return;
        const auto plain = platform::data_protector().unprotect(value);
        // A failed unprotect and bytes that do not decode both end as an empty key, so sealed text
        // is not handed on as a key.
        const std::optional<QString> text = plain ? decode_utf8_exact(*plain) : std::nullopt;
        field = text ? text->toStdString() : std::string();
    });
    return copy;
}

bool has_plain_ai_chat_credentials(const Json& settings)
{
    // The copy is needed only because for_each_credential takes its settings by mutable reference.
    Json copy = settings;
    bool plain = false;
    for_each_credential(copy, [&plain](Json& field) {
        const QString value = QString::fromStdString(field.get<std::string>());
        if (!value.isEmpty() && !platform::looks_protected(value))
            plain = true;
    });
    return plain;
}

}  // namespace zorv
