#include "shell/account/account_store.h"

#include "compat/atomic_file.h"
#include "compat/json_text.h"
#include "compat/text_util.h"
#include "compat/unicode_text.h"
#include "core/data_folder.h"
#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace zorv {

namespace {

constexpr const char* KEY_TOKEN = "token";
constexpr const char* KEY_EMAIL = "email";
constexpr const char* KEY_NAME = "name";
constexpr const char* KEY_PICTURE = "picture";
constexpr const char* KEY_LAST_SYNC_AT = "last_sync_at";

// A stored value as trimmed text: strings as they are, numbers and booleans
// by their text, anything else (null, absent, lists) empty.
QString stored_text(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end())
        return {};
    if (it->is_string()) {
        // Parsed JSON text is UTF-8; decoded exactly, a leading U+FEFF stays.
        const std::string& text = it->get_ref<const std::string&>();
        return trim_unicode(decode_utf8_exact(QByteArrayView(text.data(), qsizetype(text.size())))
                                .value_or(QString::fromStdString(text)));
    }
    if (it->is_number_integer() || it->is_number_unsigned())
        return QString::fromStdString(it->dump());
    if (it->is_number_float())
        return QString::fromStdString(real_to_text(it->get<double>()));
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    return {};
}

QByteArray state_bytes(const QString& sealed_token, const AccountState& state)
{
    Json object = Json::object();
    object[KEY_TOKEN] = to_std(sealed_token);
    object[KEY_EMAIL] = to_std(state.email);
    object[KEY_NAME] = to_std(state.name);
    object[KEY_PICTURE] = to_std(state.picture);
    object[KEY_LAST_SYNC_AT] = to_std(state.last_sync_at);
    return dump_json_bytes(object);
}

// The whole file through a temporary file of mode 0600 renamed over the old
// one: the file is never readable by others, not even for a moment, and a
// failed write leaves the old file whole.
void write_private_file(const QString& path, const QByteArray& bytes)
{
    QString error;
    if (!save_private_file_atomic(path, bytes, &error))
        throw AccountError(error);
}

}  // namespace

AccountError::AccountError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

QString account_state_path()
{
    return QDir(app_data_dir()).filePath(QString::fromLatin1(ACCOUNT_STATE_FILENAME));
}

AccountStore::AccountStore(const QString& path)
    : path_(path)
{
    if (path_.isEmpty()) {
        try {
            path_ = account_state_path();
        } catch (const std::exception&) {
            path_.clear();
        }
    }
}

AccountState AccountStore::load()
{
    if (path_.isEmpty() || !QFileInfo::exists(path_))
        return {};
    const std::optional<QByteArray> bytes = read_whole_file(path_);
    const std::optional<Json> parsed = bytes ? parse_json(*bytes) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        guard_.mark_corrupt(path_);
        return {};
    }
    AccountState state;
    state.email = stored_text(*parsed, KEY_EMAIL);
    state.name = stored_text(*parsed, KEY_NAME);
    state.picture = stored_text(*parsed, KEY_PICTURE);
    state.last_sync_at = stored_text(*parsed, KEY_LAST_SYNC_AT);
    const QString token = stored_text(*parsed, KEY_TOKEN);
    if (token.isEmpty())
        return state;
    if (platform::looks_protected(token)) {
        const std::optional<QByteArray> plain = platform::data_protector().unprotect(token);
        // Sealed for another user or machine, or damaged: not an account here.
        const std::optional<QString> text = plain ? decode_utf8_exact(*plain) : std::nullopt;
        if (!text || text->isEmpty())
            return {};
        // What was sealed comes back byte for byte.
        state.token = *text;
        return state;
    }
    state.token = token;
    // A token in plain does not stay that way; when it cannot be sealed now
    // the file stays as it was and the next load tries again.
    try {
        save(state);
    } catch (const AccountError&) { }
    return state;
}

void AccountStore::save(const AccountState& state)
{
    if (path_.isEmpty())
        throw AccountError(QStringLiteral("The data folder cannot be used, so the account was not stored."));
    QString sealed;
    if (!state.token.isEmpty()) {
        const std::optional<QString> protected_token = platform::data_protector().protect(state.token.toUtf8());
        if (!protected_token)
            throw AccountError(
                QStringLiteral("The account token could not be protected for this user, so it was not stored."));
        sealed = *protected_token;
    }
    // A damaged file is kept aside before it is overwritten.
    if (guard_.pending() && !guard_.before_save())
        throw AccountError(QStringLiteral("Cannot set aside the damaged %1.").arg(QDir::toNativeSeparators(path_)));
    write_private_file(path_, state_bytes(sealed, state));
}

void AccountStore::clear()
{
    if (path_.isEmpty())
        return;
    const QFileInfo info(path_);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path_);
    if (file.remove())
        return;
    const QString removal_error = file.errorString();
    // Left in place (a folder that may not be written, say): what stays must
    // at least no longer sign anybody in.
    if (!info.isDir() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QByteArray empty = state_bytes({}, AccountState {});
        const bool written = file.write(empty) == empty.size() && file.flush();
        file.close();
        if (written)
            return;
    }
    throw AccountError(QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(path_), removal_error));
}

}  // namespace zorv
