/*
 * Turns the raw feed body into an UpdateInfo and holds the rules for versions, addresses and file
 * names that the updater applies around it. _parse_update_info throws UpdateFeedError when the
 * body cannot be read or lacks a version or an installer address; the other members are optional.
 * Nothing is kept between calls except compiled patterns, so the functions can be called in any
 * order.
 */
#include "shell/update/update_feed.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "core/dashboard_core/json_values.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zorv {

namespace {

// Ceiling for numbers too large for qint64: version parts and sizes stop here instead of
// overflowing.
constexpr qint64 INT64_LIMIT = std::numeric_limits<qint64>::max();

// A version split into what the comparison looks at: the numbers of its
// core, and for a pre-release the numbers of its suffix.
struct VersionKey
{
    QList<qint64> parts;
    // Set only for a pre-release, and then never an empty list: a suffix without digits, such as
    // "-beta", gives a single 0.
    std::optional<QList<qint64>> prerelease;
};

VersionKey version_key(QStringView version)
{
    static const QRegularExpression CORE(
        QStringLiteral("^[vV]?(\\d+(?:\\.\\d+)*)(.*)$"), QRegularExpression::DotMatchesEverythingOption);
    const QString text = trim_unicode(version);
    const QRegularExpressionMatch match = CORE.match(text);
    if (match.hasMatch()) {
        const QString suffix = match.captured(2);
        // A suffix that begins with a hyphen or a letter marks a pre-release: "v1.2.0-rc1" gives
        // the parts 1, 2, 0 and the pre-release 1. With another suffix, or no match, the digit
        // runs of the whole text are compared.
        if (!suffix.isEmpty() && (suffix.front() == u'-' || suffix.front().isLetter()))
            return {_version_parts(match.capturedView(1)), _version_parts(suffix)};
    }
    return {_version_parts(text), std::nullopt};
}

int compare_parts(QList<qint64> left, QList<qint64> right)
{
    // The shorter list is filled up with zeros, so 1.2 equals 1.2.0. The lists are taken by value,
    // which leaves the caller's keys unchanged.
    const qsizetype length = std::max<qsizetype>({left.size(), right.size(), 1});
    left.resize(length, 0);
    right.resize(length, 0);
    for (qsizetype i = 0; i < length; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// A member as trimmed text, null when missing.
QString member_text(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end())
        return {};
    return json_trimmed_text(*found);
}

}  // namespace

QString update_user_agent()
{
    return QString::fromLatin1(APP_NAME) + QLatin1Char('/') + QString::fromLatin1(APP_VERSION);
}

QList<qint64> _version_parts(QStringView version)
{
    QList<qint64> parts;
    const auto is_digit = [&](qsizetype at) { return version[at] >= u'0' && version[at] <= u'9'; };
    qsizetype i = 0;
    while (i < version.size()) {
        if (!is_digit(i)) {
            ++i;
            continue;
        }
        qint64 value = 0;
        while (i < version.size() && is_digit(i)) {
            const int digit = version[i].unicode() - u'0';
            // Tests before multiplying, so the product cannot overflow. Once the ceiling is
            // reached, further digits leave it there.
            value = value > (INT64_LIMIT - digit) / 10 ? INT64_LIMIT : value * 10 + digit;
            ++i;
        }
        parts.append(value);
    }
    if (parts.isEmpty())
        parts.append(0);
    return parts;
}

int compare_versions(QStringView left, QStringView right)
{
    const VersionKey a = version_key(left);
    const VersionKey b = version_key(right);
    if (const int core = compare_parts(a.parts, b.parts); core != 0)
        return core;
    // With equal cores a pre-release sorts below its release, so 1.2.0-rc1 is older than 1.2.0;
    // between two pre-releases the suffix numbers decide, and rc2 comes before rc10.
    if (a.prerelease && b.prerelease)
        return compare_parts(*a.prerelease, *b.prerelease);
    if (a.prerelease)
        return -1;
    if (b.prerelease)
        return 1;
    return 0;
}

QString _with_cache_buster(const QString& url, qint64 unix_seconds)
{
    QUrl parsed(url);
    // Works on the encoded form so that escapes in the existing query survive. A query of a=1 with
    // 1000 seconds becomes a=1&_=1000.
    QString query = parsed.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += QLatin1Char('&');
    query += QStringLiteral("_=") + QString::number(unix_seconds);
    parsed.setQuery(query);
    return parsed.toString(QUrl::FullyEncoded);
}

qint64 _safe_int(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return std::max<qint64>(0, value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return qint64(std::min<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t(INT64_LIMIT)));
    case Json::value_t::number_float: {
        const double number = std::trunc(value.get<double>());
        // Written as a negated test so that NaN gives 0 too, along with zero and negative numbers.
        if (!(number > 0))
            return 0;
        // The bound lies just below 2 to the power of 63, so a double that passes it fits into
        // qint64, and infinity ends at the ceiling. 4174.9 has become 4174 by now.
        return number >= 9.2e18 ? INT64_LIMIT : qint64(number);
    }
    case Json::value_t::string: {
        const std::optional<long long> number = parse_integer(QString::fromStdString(value.get<std::string>()));
        return number ? std::max<qint64>(0, *number) : 0;
    }
    default:
        return 0;
    }
}

UpdateInfo _parse_update_info(const QByteArray& body, const QString& feed_url)
{
    // Stateless makes a character cut off at the end of the body an error instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw UpdateFeedError("Update feed is not valid UTF-8.");
    while (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);

    std::string reason;
    const std::optional<Json> parsed = parse_json(text.toUtf8(), {}, &reason);
    if (!parsed)
        throw UpdateFeedError(reason.empty() ? std::string("Update feed is not valid JSON.") : reason);
    const Json& feed = *parsed;
    if (!feed.is_object())
        throw UpdateFeedError("Update feed must be a JSON object.");

    UpdateInfo info;
    info.version = member_text(feed, "version");
    if (info.version.isEmpty())
        throw UpdateFeedError("Update feed is missing version.");
    QString address = member_text(feed, "installer_url");
    // "installer_url" wins; "url" is read only when the first is missing or blank.
    if (address.isEmpty())
        address = member_text(feed, "url");
    if (address.isEmpty())
        throw UpdateFeedError("Update feed is missing installer_url.");
    // An address that is no URL stays as the feed gives it (QUrl would make
    // it empty), so the updater's refusal names it.
    const QUrl installer = QUrl(feed_url).resolved(QUrl(address));
    info.installer_url = installer.isValid() ? installer.toString(QUrl::FullyEncoded) : address;
    info.sha256 = member_text(feed, "sha256");
    if (const auto size = feed.find("size"); size != feed.end())
        info.size = _safe_int(*size);
    info.notes = member_text(feed, "notes");
    if (const auto mandatory = feed.find("mandatory"); mandatory != feed.end())
        info.mandatory = loose_truth(*mandatory);
    info.published_at = member_text(feed, "published_at");
    return info;
}

QString _installer_filename(const UpdateInfo& info)
{
    static const QRegularExpression UNSAFE(QStringLiteral("[^A-Za-z0-9._-]+"));
    const QString path = QUrl(info.installer_url).path(QUrl::FullyEncoded);
    // Decoding comes before the replacement below, so an encoded slash also turns into an
    // underscore and the name cannot lead into another folder: "a%2Fb.exe" gives "a_b.exe".
    QString name = QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    // The version in the fallback name comes from the feed and passes through the same
    // replacement: "2.0 beta" gives "ZORV_Setup_2.0_beta.exe".
    if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name = QStringLiteral("ZORV_Setup_%1.exe").arg(info.version);
    name.replace(UNSAFE, QStringLiteral("_"));
    return name;
}

QString _insecure_address_error(const QUrl& url)
{
    if (url.isValid() && !url.host().isEmpty()) {
        const QString scheme = url.scheme().toLower();
        if (scheme == u"https")
            return {};
        if (scheme == u"http" && url.host() == u"127.0.0.1")
            return {};
    }
    return QStringLiteral("Update address must use https: %1").arg(url.toString(QUrl::RemovePassword));
}

bool is_sha256_hex(const QString& text)
{
    static const QRegularExpression HEX(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    // Accepts both letter cases and fails on empty text, so prepare_silent_update refuses an
    // installer that has no digest.
    return HEX.match(text).hasMatch();
}

}  // namespace zorv
