/*
 * Looks for the token in three places in turn and passes each candidate through clean_wise_token,
 * so a blank or malformed value counts as absent and the next place is tried. The protected file
 * holds UTF-8 text that the data protector turns back into the token's bytes. Failures along the
 * way, exceptions included, become an empty optional or false for the caller. The files are the
 * only state, shared by the load, save, migrate and clear paths.
 */
#include "wise_token_store.h"

#include "compat/atomic_file.h"
#include "compat/text_util.h"
#include "compat/unicode_text.h"
#include "data_folder.h"
#include "platform/data_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>

namespace zorv {

namespace {

constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;

QString _encrypted_wise_token_path()
{
    return QDir(app_data_dir()).filePath(QString::fromLatin1(WISE_TOKEN_FILENAME));
}

QString _legacy_wise_token_path()
{
    return QDir(app_data_dir()).filePath(QString::fromLatin1(WISE_TOKEN_LEGACY_FILENAME));
}

std::optional<QString> _load_encrypted_wise_token()
{
    try {
        const QString path = _encrypted_wise_token_path();
        if (!QFileInfo(path).isFile())
            return std::nullopt;
        const std::optional<QByteArray> bytes = read_whole_file(path);
        // An empty file counts as no token, which lets wise_bearer_token go on to the legacy file.
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        const std::optional<QString> text = decode_utf8_exact(*bytes);
        if (!text)
            return std::nullopt;
        const std::optional<QByteArray> plain = platform::data_protector().unprotect(*text);
        if (!plain)
            return std::nullopt;
        // This is the second decoding: the first read the sealed text, this one reads the bytes
        // that were sealed.
        const std::optional<QString> token = decode_utf8_exact(*plain);
        if (!token)
            return std::nullopt;
        return clean_wise_token(*token);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool _store_encrypted_wise_token(const QString& token)
{
    try {
        const std::optional<QString> sealed = platform::data_protector().protect(token.toUtf8());
        if (!sealed)
            return false;  // nothing is ever written in clear
        return save_file_atomic(_encrypted_wise_token_path(), sealed->toUtf8());
    } catch (const std::exception&) {
        return false;
    }
}

// The legacy file's token (a leading byte-order mark removed), or nothing
// when the file is missing, unreadable, not UTF-8 or holds no usable token.
std::optional<QString> read_legacy_token(const QString& path)
{
    // There is no try block here; both callers catch what the path or file helpers throw.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    const std::optional<QByteArray> bytes = read_whole_file(path);
    if (!bytes)
        return std::nullopt;
    std::optional<QString> text = decode_utf8_exact(*bytes);
    if (!text)
        return std::nullopt;
    // A byte-order mark is a format character, not a control character, so the check in
    // clean_wise_token would not stop it from becoming part of the token.
    if (text->startsWith(QChar(BYTE_ORDER_MARK)))
        text->remove(0, 1);
    return clean_wise_token(*text);
}

std::optional<QString> _migrate_legacy_wise_token()
{
    try {
        const QString path = _legacy_wise_token_path();
        const std::optional<QString> token = read_legacy_token(path);
        if (!token)
            return std::nullopt;
        // Only a token that is safely stored leaves the legacy file; when
        // protection fails the token still serves this call and the move is
        // tried again next time.
        if (_store_encrypted_wise_token(*token))
            QFile::remove(path);
        // The result of the removal is not looked at: if the legacy file stays behind, the
        // protected file is found first on the next call.
        return token;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> env_token()
{
    // An unset variable reads as an empty string and so gives nothing, just like a blank one.
    return clean_wise_token(qEnvironmentVariable(WISE_TOKEN_ENV));
}

}  // namespace

std::optional<QString> clean_wise_token(const QString& token)
{
    // Trimming comes before the control character test, so "abc" followed by a line break is
    // accepted as "abc", while a line break between two letters rejects the token.
    QString trimmed = trim_unicode(token);
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QChar c : trimmed) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> wise_bearer_token()
{
    // A token from the environment ends the search before any file is read, so a legacy file is
    // not moved while the variable supplies one.
    if (auto token = env_token())
        return token;
    if (auto token = _load_encrypted_wise_token())
        return token;
    return _migrate_legacy_wise_token();
}

bool has_wise_token_env()
{
    return env_token().has_value();
}

bool has_saved_wise_token()
{
    if (_load_encrypted_wise_token())
        return true;
    try {
        // Reads the legacy file directly instead of calling _migrate_legacy_wise_token, so that a
        // mere question does not write or delete files.
        return read_legacy_token(_legacy_wise_token_path()).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

bool save_wise_bearer_token(const QString& token)
{
    const std::optional<QString> cleaned = clean_wise_token(token);
    if (!cleaned)
        return false;
    return _store_encrypted_wise_token(*cleaned);
}

void clear_saved_wise_token()
{
    QString bin;
    QString legacy;
    try {
        bin = _encrypted_wise_token_path();
        legacy = _legacy_wise_token_path();
    } catch (const std::exception&) {
        return;
    }
    // Both files have to go: with the legacy file left in place, the next wise_bearer_token call
    // would store its token again.
    for (const QString& path : {bin, legacy}) {
        // exists() follows links and is false for a link whose target is gone; isSymLink() catches
        // that case so the link itself is removed.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            QFile::remove(path);
    }
}

}  // namespace zorv
