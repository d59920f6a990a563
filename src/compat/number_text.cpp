/*
 * Converts doubles to comma-grouped text and typed text to numbers, with no regard to locale,
 * since the conversions rest on std::to_chars and std::from_chars. Both readers work as a chain:
 * trim Unicode white space, narrow to ASCII, check the form by hand, then convert; a failed step
 * ends in an empty optional. The hand check has to come first, because from_chars would also
 * accept "inf" and stop without an error at trailing text. No state is kept between calls.
 */
#include "number_text.h"

#include "text_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace zorv {

namespace {

// The longest fraction an exact double can need (2^-1074 has 1074 places).
constexpr int max_places = 1100;

// Plain ASCII copy of `text`, or nothing when it holds any other character.
std::optional<std::string> ascii_of(QStringView text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar c : text) {
        // Full-width and other non-ASCII digits end here, so the later checks can work on single
        // bytes.
        if (c.unicode() >= 0x80) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Checks [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool valid_real_syntax(std::string_view s)
{
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t int_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        ++i;
        ++int_digits;
    }
    std::size_t frac_digits = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++frac_digits;
        }
    }
    // Either side of the point may be empty, but not both: "5." and ".5" pass, "." and "" fail.
    if (int_digits + frac_digits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0) {
            return false;
        }
    }
    // The whole text must be used up: "1.2.3" stops at the second point with i = 3 of 5 and is
    // refused.
    return i == s.size();
}

// Rough decimal magnitude of a syntactically valid number: the exponent of its
// leading significant digit (only used to tell overflow from underflow).
long long leading_magnitude(std::string_view s)
{
    // Reads s[0] unchecked, so the text must have passed valid_real_syntax. For "0.0012e5" the
    // first non-zero digit stands at position -3, and the exponent 5 lifts it to 2, as fits 120.
    std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    long long position = 0;  // exponent of the digit about to be read
    long long int_digits = 0;
    std::size_t j = i;
    while (j < s.size() && is_digit(s[j])) {
        ++int_digits;
        ++j;
    }
    position = int_digits - 1;
    long long leading = std::numeric_limits<long long>::min();
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            continue;
        }
        if (s[i] != '0') {
            leading = position;
            break;
        }
        --position;
    }
    if (leading == std::numeric_limits<long long>::min()) {
        return leading;  // zero
    }
    const std::size_t e = s.find_first_of("eE");
    if (e != std::string_view::npos) {
        long long exponent = 0;
        std::string_view digits = s.substr(e + 1);
        bool negative = false;
        if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
            negative = digits[0] == '-';
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            // The cap keeps a very long exponent from overflowing: the product stays near 1E+10 at
            // most.
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
        }
        leading += negative ? -exponent : exponent;
    }
    return leading;
}

}  // namespace

std::string format_grouped(double value, int places)
{
    places = std::clamp(places, 0, max_places);
    // The largest double has 309 integer digits, so 400 extra characters hold them with sign and
    // point for any value.
    std::vector<char> buffer(static_cast<std::size_t>(places) + 400);
    const auto result
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, places);
    std::string text(buffer.data(), result.ptr);
    if (!std::isfinite(value)) {
        return text;
    }
    const std::size_t start = text[0] == '-' ? 1 : 0;
    std::size_t end = text.find('.');
    if (end == std::string::npos) {
        end = text.size();
    }
    std::string out = text.substr(0, start);
    const std::size_t int_length = end - start;
    for (std::size_t k = 0; k < int_length; ++k) {
        // A comma goes in where a multiple of three digits remains: in "43200" that is k = 2 with
        // 3 left, giving "43,200". The test on k keeps "999" from starting with a comma.
        if (k > 0 && (int_length - k) % 3 == 0) {
            out.push_back(',');
        }
        out.push_back(text[start + k]);
    }
    out += text.substr(end);
    return out;
}

QString format_grouped_q(double value, int places)
{
    return QString::fromStdString(format_grouped(value, places));
}

std::optional<double> parse_number(QStringView text)
{
    const QString trimmed = trim_unicode(text);
    const auto ascii = ascii_of(trimmed);
    if (!ascii || !valid_real_syntax(*ascii)) {
        return std::nullopt;
    }
    std::string_view s = *ascii;
    // from_chars accepts no leading plus, so the sign is taken off here and put back at the end;
    // "-0" therefore gives negative zero.
    const bool negative = s[0] == '-';
    if (s[0] == '+' || s[0] == '-') {
        s.remove_prefix(1);
    }
    double value = 0.0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code, so the magnitude decides:
    // "1e400" gives 400 and is refused, "1e-400" gives -400 and reads as zero.
    if (result.ec == std::errc::result_out_of_range) {
        if (leading_magnitude(*ascii) > 0) {
            return std::nullopt;  // too large for a double
        }
        value = 0.0;  // too small: reads as zero
    } else if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    if (std::isinf(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> parse_number(const std::string& text)
{
    // The temporary QString lives until the call returns, so the view into it stays valid
    // throughout.
    return parse_number(QStringView(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))));
}

std::optional<long long> parse_integer(QStringView text)
{
    const QString trimmed = trim_unicode(text);
    const auto ascii = ascii_of(trimmed);
    if (!ascii || ascii->empty()) {
        return std::nullopt;
    }
    std::string_view s = *ascii;
    const std::size_t sign = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // A lone sign needs its own test, since all_of is true for an empty range.
    if (s.size() == sign || !std::all_of(s.begin() + static_cast<std::ptrdiff_t>(sign), s.end(), is_digit)) {
        return std::nullopt;
    }
    // Only the plus is removed. The minus stays for from_chars, so the lowest 64-bit value can be
    // read although its positive counterpart would not fit.
    if (s[0] == '+') {
        s.remove_prefix(1);
    }
    long long value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // The form is already checked, so this catches range: "9223372036854775808" is one too large
    // and gives nothing.
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zorv
