// The offline half of a server's country: codes, the countries' names, the
// hint and domain rules and the address classes. Kept apart from the look-up
// (country_resolver.cpp), so that what only needs these does not bring the
// HTTP client into the program's start.

#include "compat/text_util.h"
#include "core/dashboard_core/country_resolver.h"
#include "core/dashboard_core/json_values.h"

#include <QHostAddress>
#include <QStringList>

namespace zorv {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Tests the ASCII ranges only, so "é" or a full-width letter cannot become part of a country code.
bool is_ascii_letter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool is_ascii_text(std::string_view text)
{
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass
        // as ASCII.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// A character that continues a Latin word: letters of the Latin script and digits.
bool is_latin_word_char(QChar c)
{
    // Digits count as part of a word, so "uk1" does not contain the word "uk", while "uk-1" does.
    if (c.isDigit())
        return true;
    return c.isLetter() && c.script() == QChar::Script_Latin;
}

// `word` occurs in `text` with no Latin letter or digit directly before or after it.
bool contains_whole_word(const QString& text, const QString& word)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0)
            return false;
        const qsizetype end = at + word.size();
        const bool starts = at == 0 || !is_latin_word_char(text[at - 1]);
        const bool ends = end >= text.size() || !is_latin_word_char(text[end]);
        if (starts && ends)
            return true;
        // A rejected hit does not end the search, since a later one may stand alone: in "ukraine
        // uk" the hit at 0 fails on the following "r" and the one at 8 succeeds. Letters of other
        // scripts are no obstacle, so "uk日本" matches at once.
        from = at + 1;
    }
}

// Accepts just the strict four-part form. The split keeps empty parts, so "1.2..3" has four parts
// and fails on the empty one.
bool is_dotted_decimal_ipv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        // Some parsers read a leading zero as octal, which would make "010" mean 8; such parts are
        // refused, so the text has one meaning.
        if (part.size() > 1 && part[0] == QLatin1Char('0'))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool is_ipv6_text(const QString& text)
{
    const QString bare = strip_ip_zone(text);
    // The colon test keeps IPv4 text away from QHostAddress, and the bracketed URL form is not
    // taken as a bare address.
    if (!bare.contains(QLatin1Char(':')) || bare.contains(QLatin1Char('[')) || bare.contains(QLatin1Char(']')))
        return false;
    // A zone mark needs a zone after it: "fe80::1%eth0" passes, "fe80::1%" does not.
    if (text.contains(QLatin1Char('%')) && text.section(QLatin1Char('%'), 1).isEmpty())
        return false;
    QHostAddress address;
    return address.setAddress(bare) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// An address range: `network` holds the first octet in its highest byte, the same layout
// QHostAddress::toIPv4Address() gives, and `prefix` counts the leading bits that must match.
struct Ipv4Block
{
    quint32 network;
    int prefix;
};

constexpr quint32 ip4(int a, int b, int c, int d)
{
    // The casts come before the shifts because an octet of 128 or more shifted by 24 would
    // overflow a signed int. ip4(10, 0, 0, 0) gives 0x0A000000.
    return (static_cast<quint32>(a) << 24) | (static_cast<quint32>(b) << 16) | (static_cast<quint32>(c) << 8)
        | static_cast<quint32>(d);
}

// IPv4 addresses that are not globally reachable (IANA special-purpose
// registry); the shared address space 100.64.0.0/10 is deliberately absent.
constexpr std::array<Ipv4Block, 13> SKIPPED_IPV4 = {{
    {ip4(0, 0, 0, 0), 8}, {ip4(10, 0, 0, 0), 8}, {ip4(127, 0, 0, 0), 8}, {ip4(169, 254, 0, 0), 16},
    {ip4(172, 16, 0, 0), 12}, {ip4(192, 0, 0, 0), 24}, {ip4(192, 0, 2, 0), 24}, {ip4(192, 168, 0, 0), 16},
    {ip4(198, 18, 0, 0), 15}, {ip4(198, 51, 100, 0), 24}, {ip4(203, 0, 113, 0), 24}, {ip4(224, 0, 0, 0), 4},
    {ip4(240, 0, 0, 0), 4},  // reserved, with 255.255.255.255
}};

bool in_ipv4_block(quint32 address, const Ipv4Block& block)
{
    const quint32 mask = block.prefix == 0 ? 0 : (~quint32(0) << (32 - block.prefix));
    return (address & mask) == (block.network & mask);
}

bool is_skipped_ipv4(quint32 address)
{
    for (const auto& block : SKIPPED_IPV4) {
        if (in_ipv4_block(address, block))
            return true;
    }
    return false;
}

// Only global unicast (2000::/3) is looked up, less the IETF protocol
// assignments 2001::/23 and the documentation prefix 2001:db8::/32; this
// leaves out ::, ::1, IPv4-mapped and the other reserved blocks, fc00::/7,
// fe80::/10 and ff00::/8.
bool is_skipped_ipv6(const Q_IPV6ADDR& a)
{
    // 0xE0 keeps the top three bits, so first bytes 0x20 to 0x3F go on to the tests below and all
    // others are skipped here.
    if ((a[0] & 0xE0) != 0x20)
        return true;
    // A /23 covers the first two bytes and seven bits of the third, which leaves 0x00 and 0x01 as
    // the third byte's matching values.
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] < 0x02)
        return true;
    if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8)
        return true;
    return false;
}

}  // namespace

// The names follow the column order of LANGUAGE_CODES: Chinese, English, Spanish, German, French,
// Japanese, Korean. Keys must be lower-case, because _country_label compares them with a
// normalized code. A country without a row is still accepted and shown by its code.
const std::array<LabelRow, 14> COUNTRY_NAMES = {{
    {"au", {"澳大利亚", "Australia", "Australia", "Australien", "Australie", "オーストラリア", "호주"}},
    {"ca", {"加拿大", "Canada", "Canadá", "Kanada", "Canada", "カナダ", "캐나다"}},
    {"cn", {"中国", "China", "China", "China", "Chine", "中国", "중국"}},
    {"de", {"德国", "Germany", "Alemania", "Deutschland", "Allemagne", "ドイツ", "독일"}},
    {"fr", {"法国", "France", "Francia", "Frankreich", "France", "フランス", "프랑스"}},
    {"gb", {"英国", "United Kingdom", "Reino Unido", "Vereinigtes Königreich", "Royaume-Uni", "英国", "영국"}},
    {"hk", {"香港", "Hong Kong", "Hong Kong", "Hongkong", "Hong Kong", "香港", "홍콩"}},
    {"in", {"印度", "India", "India", "Indien", "Inde", "インド", "인도"}},
    {"jp", {"日本", "Japan", "Japón", "Japan", "Japon", "日本", "일본"}},
    {"kr", {"韩国", "South Korea", "Corea del Sur", "Südkorea", "Corée du Sud", "韓国", "대한민국"}},
    {"nl", {"荷兰", "Netherlands", "Países Bajos", "Niederlande", "Pays-Bas", "オランダ", "네덜란드"}},
    {"sg", {"新加坡", "Singapore", "Singapur", "Singapur", "Singapour", "シンガポール", "싱가포르"}},
    {"tw", {"台湾", "Taiwan", "Taiwán", "Taiwan", "Taïwan", "台湾", "대만"}},
    {"us", {"美国", "United States", "Estados Unidos", "Vereinigte Staaten", "États-Unis", "米国", "미국"}},
}};

// Rows are tried from the top and the first match wins, wherever it stands in the hint: "japan or
// canada" gives "ca", as that row comes first. Latin words must be lower-case here, since the hint
// is lower-cased before the comparison.
const std::array<CountryAlias, 39> COUNTRY_HINT_ALIASES = {{
    {"australia", "au"},
    {"australian", "au"},
    {"canada", "ca"},
    {"china", "cn"},
    {"france", "fr"},
    {"germany", "de"},
    {"hong kong", "hk"},
    {"india", "in"},
    {"japan", "jp"},
    {"korea", "kr"},
    {"netherlands", "nl"},
    {"singapore", "sg"},
    {"taiwan", "tw"},
    {"uk", "gb"},
    {"united kingdom", "gb"},
    {"united states", "us"},
    {"usa", "us"},
    {"中国", "cn"},
    {"台湾", "tw"},
    {"台灣", "tw"},
    {"德国", "de"},
    {"德國", "de"},
    {"法国", "fr"},
    {"法國", "fr"},
    {"澳大利亚", "au"},
    {"澳洲", "au"},
    {"加拿大", "ca"},
    {"日本", "jp"},
    {"新加坡", "sg"},
    {"韩国", "kr"},
    {"韓國", "kr"},
    {"美国", "us"},
    {"美國", "us"},
    {"英国", "gb"},
    {"英國", "gb"},
    {"荷兰", "nl"},
    {"荷蘭", "nl"},
    {"香港", "hk"},
    {"印度", "in"},
}};

// Endings that say nothing about a server's place. Two-letter ones such as "io" or "tv" would
// otherwise pass for country codes in _country_code_from_target_hint; longer endings are already
// turned away there by their length.
const std::array<std::string_view, 19> GENERIC_TLDS = {"ai", "app", "biz", "cc", "cloud", "co", "com", "dev", "info",
    "io", "me", "net", "org", "shop", "site", "tech", "top", "tv", "xyz"};

// Checks the form only, not whether the country exists: " DE " gives "de" and "zz" stays "zz",
// while "deu" and "d1" give empty text.
QString _normalize_country_code(const QString& value)
{
    const QString code = trim_unicode(value).toLower();
    if (code.size() != 2 || !is_ascii_letter(code[0]) || !is_ascii_letter(code[1]))
        return {};
    return code;
}

// Reduces a JSON value to text first, so the fields of a service reply are held to the same
// two-letter rule.
QString _normalize_country_code(const Json& value)
{
    return _normalize_country_code(json_value_text(value));
}

QString strip_ip_zone(const QString& address)
{
    const qsizetype percent = address.indexOf(QLatin1Char('%'));
    return percent < 0 ? address : address.left(percent);
}

bool _is_literal_ip(const QString& target)
{
    return is_dotted_decimal_ipv4(target) || is_ipv6_text(target);
}

// Tells whether an address should be kept from the geolocation look-up. Text that is no address at
// all also gives true, so a caller that stops on true needs no separate parse check.
bool is_special_purpose_address(const QString& address)
{
    const QString bare = strip_ip_zone(address);
    // The strict IPv4 test goes first; looser forms that QHostAddress may read as IPv4 fall
    // through to the protocol check and count as special.
    if (is_dotted_decimal_ipv4(bare)) {
        QHostAddress parsed(bare);
        return is_skipped_ipv4(parsed.toIPv4Address());
    }
    QHostAddress parsed;
    if (!parsed.setAddress(bare) || parsed.protocol() != QAbstractSocket::IPv6Protocol)
        return true;
    return is_skipped_ipv6(parsed.toIPv6Address());
}

// Checks characters only and trims nothing, so " host" is refused but "host/path" passes. Whether
// the text names a real host is left to the resolver.
bool is_safe_monitor_target(const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : target) {
        if (c.isSpace() || is_unicode_space(c.unicode()) || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString _country_code_from_hint(const QString& text)
{
    const QString hint = trim_unicode(text).toLower();
    if (hint.isEmpty())
        return {};
    for (const auto& alias : COUNTRY_HINT_ALIASES) {
        const QString word = qs(alias.word);
        // Latin words count only as whole words ("Ukraine" is no "uk");
        // Chinese names are found anywhere in the hint.
        const bool found = is_ascii_text(alias.word) ? contains_whole_word(hint, word) : hint.contains(word);
        if (found)
            return qs(alias.code);
    }
    // With no alias found, the whole hint may itself be a code: "br" gives "br", but "my br
    // server" gives nothing.
    return _normalize_country_code(hint);
}

QString _country_code_from_target_hint(const QString& target)
{
    const QString text = trim_unicode(target).toLower();
    // Addresses must leave here: "fd::1" would be cut at its first colon to "fd" below and pass
    // for a country code.
    if (text.isEmpty() || _is_literal_ip(text))
        return {};
    QString host = text;
    // The scheme has to go before the cut at "/", which would otherwise leave only the scheme.
    // After that, "host.de:8443/status" shrinks to "host.de:8443", then "host.de", and its last
    // label gives "de".
    const qsizetype scheme = host.indexOf(QStringLiteral("://"));
    if (scheme >= 0)
        host = host.mid(scheme + 3);
    host = host.section(QLatin1Char('/'), 0, 0);
    host = host.section(QLatin1Char(':'), 0, 0);
    // Skipping empty parts lets a fully qualified name with a trailing dot, such as "host.de.",
    // still end in "de".
    const QStringList labels = host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (labels.isEmpty())
        return {};
    const QString last = labels.last();
    if (last.size() != 2 || !is_ascii_letter(last[0]) || !is_ascii_letter(last[1]))
        return {};
    const QByteArray utf8 = last.toUtf8();
    for (const auto tld : GENERIC_TLDS) {
        if (tld == std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))
            return {};
    }
    return last;
}

// The user's note outranks the domain: a note with "japan" on a host ending in ".de" gives "jp".
QString _infer_target_country_code(const QString& target, const QString& note_hint)
{
    const QString from_hint = _country_code_from_hint(note_hint);
    if (!from_hint.isEmpty())
        return from_hint;
    return _country_code_from_target_hint(target);
}
// The name to show for a code: "DE" in English gives "Germany", a well-formed code without a row
// such as "br" gives "BR", and text that is no two-letter code gives an empty string.
QString _country_label(const QString& country_code, const QString& lang)
{
    const QString code = _normalize_country_code(country_code);
    if (code.isEmpty())
        return {};
    const QByteArray utf8 = code.toUtf8();
    const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (const auto& row : COUNTRY_NAMES) {
        if (row.key == wanted)
            return row.label(lang);
    }
    return code.toUpper();
}

}  // namespace zorv
