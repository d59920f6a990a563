#pragma once

// The update feed the maker publishes: one JSON object naming the newest
// version, its installer's address and SHA-256 digest. Reading it, comparing
// versions, naming the downloaded installer and telling which addresses the
// updater may fetch.

#include "compat/json_text.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>
#include <stdexcept>

namespace zorv {

// One feed entry. Only version, installer_url and sha256 drive what the
// updater does; the rest is carried along.
struct UpdateInfo
{
    QString version;
    QString installer_url;  // absolute; as the feed gives it when it is no URL
    QString sha256;  // hexadecimal as the feed gives it; empty when it gives none
    qint64 size = 0;
    QString notes;
    bool mandatory = false;
    QString published_at;

    friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

class UpdateFeedError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char UPDATE_RELAUNCH_ARG[] = "--updated";
inline constexpr char UPDATE_SHA256_FAILED[] = "Downloaded installer failed SHA256 verification.";
inline constexpr char UPDATE_STATE_LOST[] = "Update download state was lost.";

// The User-Agent of every updater request: "ZORV/<version>".
QString update_user_agent();

// The runs of decimal digits in `version`, in order ("v2.2.0-rc1" -> 2, 2, 0, 1);
// a text without digits gives the single number 0.
QList<qint64> _version_parts(QStringView version);

// -1, 0 or 1 as `left` is older than, equal to or newer than `right`. The
// digit runs are compared, the shorter list padded with zeros (2.1 equals
// 2.1.0, 2.1.10 is newer than 2.1.9). A suffix after the numeric core (an
// optional "v", digit runs joined by ".") that begins with "-" or a letter
// marks a pre-release, which sorts below its release; two pre-releases of
// one core compare by their suffixes' digits (2.2.0-rc1 < 2.2.0-rc2 < 2.2.0).
int compare_versions(QStringView left, QStringView right);

// `url` with the query item `_=<seconds>` after any items it already has.
QString _with_cache_buster(const QString& url, qint64 unix_seconds);

// The feed's "size": a whole number (a fraction cut off, a text of decimal
// digits read), negative values raised to 0; anything else 0.
qint64 _safe_int(const Json& value);

// Reads the feed body (UTF-8, a leading byte-order mark allowed); the
// installer address is resolved against `feed_url` (given without the cache
// buster). Throws UpdateFeedError with the reason.
UpdateInfo _parse_update_info(const QByteArray& body, const QString& feed_url);

// The file name the installer is saved under: the last segment of the
// installer address's path, percent-decoded, when it ends in ".exe" (any
// case), else "ZORV_Setup_<version>.exe"; every run of characters other than
// A-Z, a-z, 0-9, ".", "_" and "-" becomes one "_". Never a path: the name
// stays inside the updates folder.
QString _installer_filename(const UpdateInfo& info);

// Empty when the updater may fetch `url`; else "Update address must use
// https: <url>". Only https is fetched, plain http only from 127.0.0.1.
QString _insecure_address_error(const QUrl& url);

// Whether `text` is a SHA-256 digest in hexadecimal (either letter case).
bool is_sha256_hex(const QString& text);

}  // namespace zorv

Q_DECLARE_METATYPE(zorv::UpdateInfo)
