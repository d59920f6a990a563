/*
 * Trims, folds, counts and cuts UTF-16 text, and also judges JSON values for truth and escapes
 * text for HTML. Both trimming functions share one white-space test, and both fold comparisons go
 * through case_fold, so they agree on which letters are the same. The functions keep no state. A
 * trimmed view points into the caller's text, which must outlive it.
 */
#include "text_util.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <vector>

namespace zorv {

bool is_unicode_space(char32_t c)
{
    if (c <= 0x20) {
        return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    }
    switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // The range stops before U+200B, so a zero-width space is not white space and survives
        // trimming.
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView trim_unicode_view(QStringView text)
{
    // Every white-space character lies in the Basic Multilingual Plane, so a
    // surrogate half is never white space and the pair stays whole.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_unicode_space(text[begin].unicode())) {
        ++begin;
    }
    // Text of white space alone leaves begin equal to end, so this loop does not run and the view
    // is empty.
    while (end > begin && is_unicode_space(text[end - 1].unicode())) {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString trim_unicode(QStringView text)
{
    return trim_unicode_view(text).toString();
}

QString case_fold(QStringView text)
{
    // An empty view may have no data pointer, so it returns before ICU is called.
    if (text.isEmpty()) {
        return {};
    }
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    // Full folding grows a text by at most three times.
    std::vector<UChar> buffer(static_cast<std::size_t>(length) * 3 + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = u_strFoldCase(
        buffer.data(), static_cast<int32_t>(buffer.size()), source, length, U_FOLD_CASE_DEFAULT, &status);
    // On overflow ICU returns the length it needs, which sizes the second attempt. The status must
    // be reset first, because ICU functions do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.assign(static_cast<std::size_t>(written) + 1, 0);
        status = U_ZERO_ERROR;
        written = u_strFoldCase(
            buffer.data(), static_cast<int32_t>(buffer.size()), source, length, U_FOLD_CASE_DEFAULT, &status);
    }
    // Lower-casing is the weaker fallback: it leaves "ß" as it is, so "Straße" and "STRASSE" would
    // differ.
    if (U_FAILURE(status)) {
        return text.toString().toLower();
    }
    return QString(reinterpret_cast<const QChar*>(buffer.data()), written);
}

bool fold_equals(QStringView a, QStringView b)
{
    // Lengths must not be compared before folding: "ß" becomes "ss", so texts of 6 and 7 units can
    // be equal.
    return case_fold(a) == case_fold(b);
}

bool fold_contains(QStringView haystack, QStringView needle)
{
    if (needle.isEmpty()) {
        return true;
    }
    return case_fold(haystack).contains(case_fold(needle));
}

qsizetype code_point_length(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate without its partner counts as one. A letter, an emoji outside the basic
        // plane and another letter are 4 units but 3 code points.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

QString cut_code_points(QStringView text, qsizetype max_code_points)
{
    if (max_code_points <= 0) {
        return {};
    }
    // i counts UTF-16 units and count counts code points; cutting that same text to 2 code points
    // ends with i = 3, keeping the pair whole.
    qsizetype count = 0;
    qsizetype i = 0;
    while (i < text.size() && count < max_code_points) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            i += 2;
        } else {
            ++i;
        }
        ++count;
    }
    return text.left(i).toString();
}

bool loose_truth(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return false;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        // NaN differs from 0.0, so it counts as true.
        return value.get<double>() != 0.0;
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !value.empty();
    case Json::value_t::binary:
        return !value.get_binary().empty();
    }
    return false;
}

QString html_escape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source means the ampersand of an entity just added is not escaped again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '\'':
            out += QLatin1String("&#x27;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

}  // namespace zorv
