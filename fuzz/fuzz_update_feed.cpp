// Fuzz target: the body of the update feed through the feed reader, then
// the rules the updater applies to what it read: the installer's file name,
// the address it may fetch and the version comparison. Besides crashes and
// sanitizer reports it stops when
// - a refused feed gives no reason;
// - a feed read gives an empty or untrimmed version, or a negative size;
// - the installer's name is not one plain ".exe" file name in the updates
//   folder;
// - an address the updater would fetch is not https (nor http on 127.0.0.1);
// - a version compares unequal to itself, or the order of two versions
//   depends on which comes first;
// - the entry written out as a feed again reads back as another entry.

#include "compat/json_text.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "fuzz_support.h"
#include "shell/update/update_feed.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

const QString FEED_URL = QStringLiteral("https://updates.example.com/downloads/zorv/latest.json");
const QString UPDATES_DIR = QStringLiteral("/data/ZORV/updates");

// Versions of every form the comparison tells apart.
const char* const KNOWN_VERSIONS[] = {"0", "2.1", "2.1.0", "2.1.10", "v2.2.0-rc1", "2.2.0-rc2", "2.2.0", "2.2.0.1"};

bool is_plain_name_character(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_'
        || u == u'-';
}

void check_installer_name(const UpdateInfo& info)
{
    const QString name = _installer_filename(info);
    fuzz::expect(name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive), "the installer's name ends in .exe");
    for (const QChar c : name)
        fuzz::expect(is_plain_name_character(c), "the installer's name holds only A-Z, a-z, 0-9, '.', '_' and '-'");
    const QString path = QDir::cleanPath(QDir(UPDATES_DIR).filePath(name));
    fuzz::expect(QFileInfo(path).path() == UPDATES_DIR, "the installer is saved in the updates folder");
}

void check_address(const QString& address)
{
    const QUrl url(address);
    if (!_insecure_address_error(url).isEmpty())
        return;
    const QString scheme = url.scheme().toLower();
    fuzz::expect(url.isValid() && !url.host().isEmpty(), "a fetched address names a host");
    fuzz::expect(scheme == u"https" || (scheme == u"http" && url.host() == u"127.0.0.1"),
        "a fetched address is https, or http on 127.0.0.1");
}

void check_order(const QString& version)
{
    fuzz::expect(compare_versions(version, version) == 0, "a version equals itself");
    for (const char* known : KNOWN_VERSIONS) {
        const QString other = QString::fromLatin1(known);
        fuzz::expect(compare_versions(version, other) == -compare_versions(other, version),
            "two versions compare the same way round either way");
    }
}

// Qt's UTF-8 decoding drops a leading U+FEFF from every text a JSON reader
// converts (invisible, and alike in every reader): a text that starts with
// one after trimming loses it when read again (and the white space after it).
UpdateInfo without_leading_marks(UpdateInfo info)
{
    for (QString* text : {&info.version, &info.installer_url, &info.sha256, &info.notes, &info.published_at}) {
        while (text->startsWith(QChar(0xFEFF)))
            *text = trim_unicode(QStringView(*text).mid(1));
    }
    return info;
}

Json feed_of(const UpdateInfo& info)
{
    Json feed = Json::object();
    feed["version"] = to_std(info.version);
    feed["installer_url"] = to_std(info.installer_url);
    feed["sha256"] = to_std(info.sha256);
    feed["size"] = info.size;
    feed["notes"] = to_std(info.notes);
    feed["mandatory"] = info.mandatory;
    feed["published_at"] = to_std(info.published_at);
    return feed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    UpdateInfo info;
    try {
        info = _parse_update_info(body, FEED_URL);
    } catch (const UpdateFeedError& error) {
        fuzz::expect(error.what()[0] != '\0', "a refused feed says why");
        return 0;
    }
    fuzz::expect(!info.version.isEmpty() && trim_unicode(info.version) == info.version, "the version is trimmed text");
    fuzz::expect(info.size >= 0, "the size is at least 0");
    check_installer_name(info);
    check_address(info.installer_url);
    check_order(info.version);
    check_order(QString::fromLatin1(APP_VERSION));

    UpdateInfo again;
    try {
        again = _parse_update_info(dump_json_bytes(feed_of(info)), FEED_URL);
    } catch (const UpdateFeedError&) {
        fuzz::fail("an entry written as a feed reads back");
    }
    fuzz::expect(
        without_leading_marks(again) == without_leading_marks(info), "an entry written as a feed reads back unchanged");
    return 0;
}
