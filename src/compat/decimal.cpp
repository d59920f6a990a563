/*
 * Decimal amounts kept as the two 64-bit words of a binary-encoded decimal128, with results held
 * to 28 digits. Text and integers are turned into a sign, coefficient and exponent and packed into
 * those words; printing, negating and rounding to a given exponent unpack them again. Sums,
 * differences, products and quotients go through the decimal library, which must be told to
 * truncate, because the shared finishing step relies on that to round just once. Bad text,
 * non-finite doubles and division by zero give an empty result, while results out of range throw
 * DecimalError.
 */
#include "decimal.h"

#include "json_text.h"
#include "text_util.h"

// clang-format off
#include <bid_conf.h>
#include <bid_functions.h>
// clang-format on

#include <cmath>

namespace zorv {

namespace {

using u128 = unsigned __int128;

// The working context: 28 significant digits, round half even. decimal128
// itself carries 34 digits; results are computed there and rounded down to 28.
constexpr int precision = 28;
// Exponent range for a coefficient read as an integer. The bias maps it to stored values 0 to
// 12287 (0x2FFF), whose top two bits are never both set, so an encoded value cannot be mistaken
// for the large-coefficient form or a special one.
constexpr int min_exponent = -6176;
constexpr int max_exponent = 6111;
constexpr int exponent_bias = 6176;

// Exact up to n = 38, the largest power of ten that fits in 128 bits; callers must keep n within
// that.
constexpr u128 power_of_ten(int n)
{
    u128 value = 1;
    for (int i = 0; i < n; ++i) {
        value *= 10;
    }
    return value;
}

constexpr u128 max_coefficient_34 = power_of_ten(34) - 1;
// The first value that needs 29 digits, so a valid context coefficient is strictly below it.
constexpr u128 limit_28 = power_of_ten(precision);

// Zero counts as one digit.
int digit_count(u128 value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// Sign, coefficient and exponent of a finite value.
struct Parts
{
    bool negative = false;
    u128 coefficient = 0;
    int exponent = 0;
};

// Our words are stored low first; the library's index macros choose its own order, so the words
// must not be copied across by position.
BID_UINT128 to_bid(const std::uint64_t (&w)[2])
{
    BID_UINT128 bid;
    bid.w[BID_LOW_128W] = w[0];
    bid.w[BID_HIGH_128W] = w[1];
    return bid;
}

bool is_special(const BID_UINT128& bid)
{
    return ((bid.w[BID_HIGH_128W] >> 59) & 0xF) == 0xF;  // infinity or NaN
}

// Expects a finite value: infinity and NaN have no coefficient or exponent to read, which is why
// finish() tests for them first.
Parts decode(const BID_UINT128& bid)
{
    const std::uint64_t high = bid.w[BID_HIGH_128W];
    const std::uint64_t low = bid.w[BID_LOW_128W];
    Parts parts;
    parts.negative = (high >> 63) != 0;
    if (((high >> 61) & 3) == 3) {
        // The large-coefficient form never holds a canonical value: zero.
        parts.exponent = static_cast<int>((high >> 47) & 0x3FFF) - exponent_bias;
        parts.coefficient = 0;
        return parts;
    }
    parts.exponent = static_cast<int>((high >> 49) & 0x3FFF) - exponent_bias;
    // The coefficient is the low 49 bits of the high word followed by the whole low word, 113 bits
    // in all. That can hold slightly more than 34 digits, and the format defines such an oversized
    // coefficient as zero.
    parts.coefficient = (static_cast<u128>(high & ((std::uint64_t(1) << 49) - 1)) << 64) | low;
    if (parts.coefficient > max_coefficient_34) {
        parts.coefficient = 0;
    }
    return parts;
}

// Checks nothing: the exponent must already lie between min_exponent and max_exponent and the
// coefficient must fit 113 bits, or the fields would run into each other.
BID_UINT128 encode(const Parts& parts)
{
    BID_UINT128 bid;
    bid.w[BID_HIGH_128W] = (std::uint64_t(parts.negative) << 63)
        | (static_cast<std::uint64_t>(parts.exponent + exponent_bias) << 49)
        | static_cast<std::uint64_t>(parts.coefficient >> 64);
    bid.w[BID_LOW_128W] = static_cast<std::uint64_t>(parts.coefficient);
    return bid;
}

// Rounds a coefficient to 28 digits, half even.
Parts round_to_context(Parts parts)
{
    const int digits = digit_count(parts.coefficient);
    if (digits <= precision) {
        return parts;
    }
    const int drop = digits - precision;
    const u128 divisor = power_of_ten(drop);
    u128 quotient = parts.coefficient / divisor;
    const u128 remainder = parts.coefficient % divisor;
    // At least one digit is dropped here, so the divisor is a multiple of ten and its half is
    // exact.
    const u128 half = divisor / 2;
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
        ++quotient;
    }
    parts.exponent += drop;
    // Rounding up can carry into a 29th digit. Twenty-nine nines drop one digit, round up to
    // 10^28, and end as 10^27 with the exponent raised by 2 in all.
    if (quotient == limit_28) {
        quotient /= 10;
        parts.exponent += 1;
    }
    parts.coefficient = quotient;
    return parts;
}

[[noreturn]] void throw_out_of_range()
{
    throw DecimalError("The amount is too large.");
}

// Finishes a library result computed with truncation: the cut-off digits are
// folded into the last digit (round to odd) so rounding again to 28 digits is
// exact, then the result is rounded to the context.
BID_UINT128 finish(const BID_UINT128& result, _IDEC_flags flags)
{
    // The overflow flag needs its own test: under truncation an overflow yields the largest finite
    // number, not infinity.
    if (is_special(result) || (flags & BID_OVERFLOW_EXCEPTION) != 0) {
        throw_out_of_range();
    }
    Parts parts = decode(result);
    if ((flags & BID_INEXACT_EXCEPTION) != 0) {
        const auto last = static_cast<int>(parts.coefficient % 10);
        // If the digits to be dropped read exactly 500000 but more were cut off, the true value is
        // above half; adding 1 makes them 500001, so it rounds up instead of to even. Only a last
        // digit of 0 or 5 can look like an exact half or an exact result, and adding 1 to either
        // never carries.
        if (last == 0 || last == 5) {
            parts.coefficient += 1;
        }
    }
    parts = round_to_context(parts);
    // Dropping digits raises the exponent, so a result that fitted with 34 digits may no longer
    // fit with 28.
    if (parts.exponent > max_exponent) {
        throw_out_of_range();
    }
    return encode(parts);
}

std::string coefficient_text(u128 value)
{
    if (value == 0) {
        return "0";
    }
    // Digits come out lowest first and are reversed at the end.
    std::string digits;
    while (value > 0) {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return std::string(digits.rbegin(), digits.rend());
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Strict decimal syntax: [+-] (digits [. [digits]] | . digits) [(e|E) [+-] digits].
std::optional<Parts> parse_parts(std::string_view s)
{
    Parts parts;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        parts.negative = s[i] == '-';
        ++i;
    }
    std::string digits;
    // Counts leading zeros too, so "0" is accepted while "." or an empty text is not.
    std::size_t mantissa_digits = 0;
    long long fraction_digits = 0;
    auto take_digit = [&](char c) {
        ++mantissa_digits;
        if (digits.empty() && c == '0') {
            return;  // leading zeros carry no digits
        }
        digits.push_back(c);
    };
    while (i < s.size() && is_digit(s[i])) {
        take_digit(s[i++]);
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            take_digit(s[i++]);
            ++fraction_digits;
        }
    }
    if (mantissa_digits == 0) {
        return std::nullopt;
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative_exponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negative_exponent = s[i] == '-';
            ++i;
        }
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            // The cap keeps a long run of exponent digits from overflowing.
            exponent = std::min<long long>(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
            ++exponent_digits;
            ++i;
        }
        if (exponent_digits == 0) {
            return std::nullopt;
        }
        if (negative_exponent) {
            exponent = -exponent;
        }
    }
    if (i != s.size()) {
        return std::nullopt;
    }
    // Too many digits are refused, not rounded. Leading zeros do not count, but trailing ones do.
    if (static_cast<int>(digits.size()) > precision) {
        return std::nullopt;
    }
    // "1.5e3" becomes coefficient 15 with exponent 3 - 1 = 2, and "1.50" becomes 150 with exponent
    // -2, so trailing zeros survive. The range check must follow this step, since encode() makes
    // none.
    exponent -= fraction_digits;
    if (exponent < min_exponent || exponent > max_exponent) {
        return std::nullopt;
    }
    parts.exponent = static_cast<int>(exponent);
    for (char c : digits) {
        parts.coefficient = parts.coefficient * 10 + static_cast<unsigned>(c - '0');
    }
    return parts;
}

}  // namespace

Decimal::Decimal()
    : raw_ {}
{
    // Words left all zero would mean exponent -6176 and print as "0E-6176"; a plain zero needs
    // exponent 0.
    const BID_UINT128 zero = encode(Parts {});
    raw_.w[0] = zero.w[BID_LOW_128W];
    raw_.w[1] = zero.w[BID_HIGH_128W];
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    return parse(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<Decimal> Decimal::parse(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    std::string ascii;
    ascii.reserve(static_cast<std::size_t>(trimmed.size()));
    for (QChar c : trimmed) {
        // Must come before the narrowing cast: U+0131 would otherwise lose its high byte and pass
        // as the digit "1".
        if (c.unicode() >= 0x80) {
            return std::nullopt;
        }
        ascii.push_back(static_cast<char>(c.unicode()));
    }
    const auto parts = parse_parts(ascii);
    if (!parts) {
        return std::nullopt;
    }
    const BID_UINT128 bid = encode(*parts);
    return from_words(bid.w[BID_LOW_128W], bid.w[BID_HIGH_128W]);
}

Decimal Decimal::from_int(long long value)
{
    Parts parts;
    parts.negative = value < 0;
    // Negating as unsigned keeps the smallest long long from overflowing. At most 19 digits
    // result, so no rounding is needed.
    const unsigned long long magnitude
        = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    parts.coefficient = magnitude;
    const BID_UINT128 bid = encode(parts);
    return from_words(bid.w[BID_LOW_128W], bid.w[BID_HIGH_128W]);
}

std::optional<Decimal> Decimal::from_double(double value)
{
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Takes the digits real_to_text() writes, not the exact binary expansion of the double, and is
    // empty when parse() refuses that text.
    return parse(std::string_view(real_to_text(value)));
}

std::string Decimal::to_string() const
{
    const Parts parts = decode(to_bid(raw_.w));
    const std::string digits = coefficient_text(parts.coefficient);
    const auto length = static_cast<long long>(digits.size());
    const long long exponent = parts.exponent;
    // The power of ten of the first digit; it decides between plain and scientific form.
    const long long adjusted = exponent + length - 1;
    std::string out = parts.negative ? "-" : "";
    // Coefficient 150 with exponent -2 gives "1.50", and 5 with -3 gives "0.005". A positive
    // exponent takes the scientific form, so 15 with exponent 3 gives "1.5E+4" and parses back to
    // the same coefficient and exponent.
    if (exponent <= 0 && adjusted >= -6) {
        if (exponent == 0) {
            out += digits;
        } else if (length > -exponent) {
            const auto point = static_cast<std::size_t>(length + exponent);
            out += digits.substr(0, point);
            out.push_back('.');
            out += digits.substr(point);
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - length), '0');
            out += digits;
        }
        return out;
    }
    out.push_back(digits[0]);
    if (length > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('E');
    out.push_back(adjusted < 0 ? '-' : '+');
    out += std::to_string(adjusted < 0 ? -adjusted : adjusted);
    return out;
}

QString Decimal::to_qstring() const
{
    return QString::fromStdString(to_string());
}

double Decimal::to_double() const
{
    _IDEC_flags flags = 0;
    // Rounds to the nearest double; the inexact flag is ignored, so the result may not convert
    // back exactly.
    return bid128_to_binary64(to_bid(raw_.w), BID_ROUNDING_TO_NEAREST, &flags);
}

Decimal Decimal::operator+(const Decimal& other) const
{
    _IDEC_flags flags = 0;
    // Truncation is required by finish(); rounding to nearest here would round the result twice.
    const BID_UINT128 sum = bid128_add(to_bid(raw_.w), to_bid(other.raw_.w), BID_ROUNDING_TO_ZERO, &flags);
    const BID_UINT128 result = finish(sum, flags);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

Decimal Decimal::operator-(const Decimal& other) const
{
    _IDEC_flags flags = 0;
    const BID_UINT128 difference = bid128_sub(to_bid(raw_.w), to_bid(other.raw_.w), BID_ROUNDING_TO_ZERO, &flags);
    const BID_UINT128 result = finish(difference, flags);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

Decimal Decimal::operator*(const Decimal& other) const
{
    _IDEC_flags flags = 0;
    // Two 28-digit factors can give 56 digits, more than the library's 34, so the cut-off part
    // matters to finish().
    const BID_UINT128 product = bid128_mul(to_bid(raw_.w), to_bid(other.raw_.w), BID_ROUNDING_TO_ZERO, &flags);
    const BID_UINT128 result = finish(product, flags);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

std::optional<Decimal> Decimal::divided_by(const Decimal& other) const
{
    // Covers zero divided by zero as well, so the caller gets an empty result rather than the
    // exception finish() would throw.
    if (other.is_zero()) {
        return std::nullopt;
    }
    _IDEC_flags flags = 0;
    const BID_UINT128 quotient = bid128_div(to_bid(raw_.w), to_bid(other.raw_.w), BID_ROUNDING_TO_ZERO, &flags);
    const BID_UINT128 result = finish(quotient, flags);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

Decimal Decimal::operator-() const
{
    Parts parts = decode(to_bid(raw_.w));
    // Like subtracting from zero: the negation of a zero is a plain zero.
    parts.negative = parts.coefficient != 0 && !parts.negative;
    const BID_UINT128 result = encode(parts);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

Decimal Decimal::abs() const
{
    Parts parts = decode(to_bid(raw_.w));
    parts.negative = false;
    const BID_UINT128 result = encode(parts);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

Decimal Decimal::quantize(int exponent) const
{
    Parts parts = decode(to_bid(raw_.w));
    if (exponent == parts.exponent) {
        return *this;
    }
    if (exponent < min_exponent || exponent > max_exponent) {
        throw DecimalError("The amount cannot be rounded to that exponent.");
    }
    if (exponent < parts.exponent) {
        const int shift = parts.exponent - exponent;
        // A zero skips the digit check and can take any exponent in range.
        if (parts.coefficient != 0) {
            // Tested before multiplying, so the product stays within 28 digits and cannot
            // overflow. Going from 1.5 to exponent -2 shifts by 1 and turns 15 into 150.
            if (shift >= precision || parts.coefficient >= limit_28 / power_of_ten(shift)) {
                throw DecimalError("The amount has too many digits for that many decimal places.");
            }
            parts.coefficient *= power_of_ten(shift);
        }
    } else {
        const int shift = exponent - parts.exponent;
        // Also keeps power_of_ten() within 128 bits.
        if (shift > 34) {
            parts.coefficient = 0;  // far below half of the last place
        } else {
            const u128 divisor = power_of_ten(shift);
            u128 quotient = parts.coefficient / divisor;
            const u128 remainder = parts.coefficient % divisor;
            const u128 half = divisor / 2;
            // Half to even: 2.345 to two places leaves 234 and an exact half, so it stays 2.34,
            // while 2.355 leaves the odd 235 and becomes 2.36.
            if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
                ++quotient;
            }
            parts.coefficient = quotient;
        }
    }
    parts.exponent = exponent;
    const BID_UINT128 result = encode(parts);
    return from_words(result.w[BID_LOW_128W], result.w[BID_HIGH_128W]);
}

int Decimal::exponent() const
{
    return decode(to_bid(raw_.w)).exponent;
}

bool Decimal::is_zero() const
{
    return decode(to_bid(raw_.w)).coefficient == 0;
}

bool Decimal::is_negative() const
{
    const Parts parts = decode(to_bid(raw_.w));
    // A zero may carry a sign, as when -0.004 is rounded to two places, but does not count as
    // negative.
    return parts.negative && parts.coefficient != 0;
}

std::partial_ordering Decimal::operator<=>(const Decimal& other) const
{
    _IDEC_flags flags = 0;
    const BID_UINT128 a = to_bid(raw_.w);
    const BID_UINT128 b = to_bid(other.raw_.w);
    // Compares by value, so 1.5 and 1.50 are equivalent though they print differently.
    if (bid128_quiet_equal(a, b, &flags)) {
        return std::partial_ordering::equivalent;
    }
    if (bid128_quiet_less(a, b, &flags)) {
        return std::partial_ordering::less;
    }
    if (bid128_quiet_greater(a, b, &flags)) {
        return std::partial_ordering::greater;
    }
    // Reached only when an operand is NaN.
    return std::partial_ordering::unordered;
}

bool Decimal::operator==(const Decimal& other) const
{
    _IDEC_flags flags = 0;
    return bid128_quiet_equal(to_bid(raw_.w), to_bid(other.raw_.w), &flags) != 0;
}

}  // namespace zorv
