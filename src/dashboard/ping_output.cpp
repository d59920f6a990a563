/*
 * Turns what one ping command printed into a PingOutcome. ping_outcome() decodes and trims both
 * output streams and joins them; with exit code 0 it looks for a reply time, and when there is
 * none it searches the same text for a reason. The word lists and patterns cover English and
 * Chinese wording. They are built on first use and not changed afterwards, so no call depends on
 * an earlier one.
 */
#include "ping_output.h"

#include "compat/unicode_text.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <array>
#include <climits>
#include <cmath>

namespace zorv {

namespace {

// The index must be 0 or 1, as the array is read without a check. Both patterns put the number in
// capture group 1, so the caller can treat them alike.
const QRegularExpression& latency_pattern(int index)
{
    // The reply line ("time=12.7 ms", "time<1ms"), then the average of the
    // Chinese Windows statistics ("平均 = 35ms"), whose reply line reads 时间=.
    static const std::array<QRegularExpression, 2> patterns = {
        QRegularExpression(
            QStringLiteral(R"(time[=<]\s*(\d+(?:\.\d+)?)\s*ms)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"(平均 = (\d+)\w*)"), QRegularExpression::CaseInsensitiveOption),
    };
    return patterns[static_cast<std::size_t>(index)];
}

// Capture group 1 is the percentage in both patterns: "Lost = 4 (100% loss)" gives "100". The
// index is unchecked here too.
const QRegularExpression& loss_pattern(int index)
{
    static const std::array<QRegularExpression, 2> patterns = {
        QRegularExpression(QStringLiteral(R"((\d+)\s*%\s*loss)"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"(丢失\s*=\s*\d+\s*\((\d+)\s*%\))"), QRegularExpression::CaseInsensitiveOption),
    };
    return patterns[static_cast<std::size_t>(index)];
}

const QStringList& dns_words()
{
    static const QStringList words = {QStringLiteral("could not find host"),
        QStringLiteral("name or service not known"), QStringLiteral("temporary failure in name resolution"),
        QStringLiteral("unknown host"), QStringLiteral("找不到主机"), QStringLiteral("无法解析")};
    return words;
}

const QStringList& timeout_words()
{
    static const QStringList words = {QStringLiteral("timed out"), QStringLiteral("request timeout"),
        QStringLiteral("请求超时"), QStringLiteral("超时")};
    return words;
}

const QStringList& unreachable_words()
{
    static const QStringList words = {QStringLiteral("unreachable"), QStringLiteral("destination host unreachable"),
        QStringLiteral("general failure"), QStringLiteral("无法访问目标主机"), QStringLiteral("目标主机不可达"),
        QStringLiteral("一般故障")};
    return words;
}

// The comparison is case-sensitive. The caller passes lowered text, so a word added to the lists
// must be in lower case or it can never match.
bool contains_any(const QString& text, const QStringList& words)
{
    for (const QString& word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

// A decoder over the whole input; nothing when it meets an invalid sequence.
bool decode_strictly(QStringConverter::Encoding encoding, const QByteArray& bytes, QString* out)
{
    // Stateless makes a sequence cut off at the end of the input an error, instead of keeping it
    // back for a next call.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    QString text = decoder.decode(bytes);
    // The error flag is meaningful only after the text has been converted, and `out` stays
    // untouched on failure, so the caller can try the next encoding.
    if (decoder.hasError())
        return false;
    *out = std::move(text);
    return true;
}

// UTF-8 with every byte that starts no valid sequence skipped.
QString decode_utf8_dropping_bad_bytes(const QByteArray& bytes)
{
    QString out;
    // A UTF-8 sequence never needs more UTF-16 units than it has bytes, so this reservation is
    // enough.
    out.reserve(bytes.size());
    const std::string_view view(bytes.constData(), std::size_t(bytes.size()));
    for (std::size_t i = 0; i < view.size();) {
        const Utf8Char c = utf8_char_at(view, i);
        // Length 0 marks an invalid sequence. Stepping one byte keeps the loop moving and picks up
        // the next good character: 41 FF 42 becomes "AB".
        if (c.length == 0) {
            ++i;
            continue;
        }
        // Code points from 0x10000 up do not fit in one QChar and become a surrogate pair; U+1F600
        // turns into D83D DE00.
        if (c.code >= 0x10000) {
            out.append(QChar::highSurrogate(c.code));
            out.append(QChar::lowSurrogate(c.code));
        } else {
            out.append(QChar(static_cast<char16_t>(c.code)));
        }
        i += c.length;
    }
    return out;
}

}  // namespace

QString decode_ping_output(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    QString text;
    // The locale's encoding first; on most systems that already is UTF-8.
    if (decode_strictly(QStringConverter::System, bytes, &text))
        return text;
    if (decode_strictly(QStringConverter::Utf8, bytes, &text))
        return text;
    return decode_utf8_dropping_bad_bytes(bytes);
}

// "time=12.7 ms" gives 12 and "time<1ms" gives 1. "time=0.4 ms" gives 0, which still counts as a
// reply; only -1 means none.
int _parse_ping_latency(const QString& output)
{
    for (int index = 0; index < 2; ++index) {
        const QRegularExpressionMatch match = latency_pattern(index).match(output);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const double value = match.captured(1).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            continue;
        const double whole = std::trunc(value);
        if (whole <= 0)
            return 0;
        // Converting a double beyond the int range is undefined, so the value is capped first.
        return whole >= double(INT_MAX) ? INT_MAX : static_cast<int>(whole);
    }
    return -1;
}

// The order decides when several reasons appear: output with both "unreachable" and "100% loss"
// reports the unreachable host, because the loss figure is read last.
QString _ping_failure_text(const QString& output)
{
    const QString lowered = output.toLower();
    if (contains_any(lowered, dns_words()))
        return QString::fromLatin1(PING_DNS_FAILED_TEXT);
    if (contains_any(lowered, timeout_words()))
        return QString::fromLatin1(PING_TIMED_OUT_TEXT);
    if (contains_any(lowered, unreachable_words()))
        return QString::fromLatin1(PING_UNREACHABLE_TEXT);
    for (int index = 0; index < 2; ++index) {
        const QRegularExpressionMatch match = loss_pattern(index).match(output);
        if (!match.hasMatch())
            continue;
        // Digits only, so anything too long for a number is far above 100.
        const QString digits = match.captured(1);
        bool ok = false;
        const qlonglong percent = digits.toLongLong(&ok);
        // A loss below 100 means some replies came, so it is no time-out and the search goes on.
        if (!ok || percent >= 100)
            return QString::fromLatin1(PING_TIMED_OUT_TEXT);
    }
    return QString::fromLatin1(PING_OFFLINE_TEXT);
}

PingOutcome ping_outcome(int exit_code, const QByteArray& standard_output, const QByteArray& standard_error)
{
    QStringList parts;
    for (const QByteArray* bytes : {&standard_output, &standard_error}) {
        const QString part = decode_ping_output(*bytes).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    // The line break keeps the end of one stream from forming a word with the start of the other.
    const QString output = parts.join(QLatin1Char('\n'));
    PingOutcome outcome;
    // Exit code 0 without a readable time is not alive either, and also goes to the failure text.
    outcome.latency_ms = exit_code == 0 ? _parse_ping_latency(output) : -1;
    outcome.is_alive = exit_code == 0 && outcome.latency_ms >= 0;
    outcome.detail_text
        = outcome.is_alive ? QStringLiteral("%1 ms").arg(outcome.latency_ms) : _ping_failure_text(output);
    return outcome;
}

PingOutcome ping_failed_outcome()
{
    return PingOutcome {false, -1, QString::fromLatin1(PING_FAILED_TEXT)};
}

}  // namespace zorv
