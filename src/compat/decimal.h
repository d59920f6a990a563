#pragma once

// Exact decimal money values on Intel's decimal128, with the text forms of the
// General Decimal Arithmetic specification ("12.50", "1E+3", "1E-7", "0E-10"):
// 28 significant digits, round half even, sums keep the smaller exponent
// ("12.50" + "0.5" = "13.00"). Only finite values exist.

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorv {

// A result beyond the range of the decimal type, or a rounding that needs
// more than 28 digits.
class DecimalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Decimal final
{
public:
    Decimal();  // 0

    // Reads decimal text: optional sign, digits with an optional point, an
    // optional exponent, white space around ("  7 " -> 7, "+5" -> 5, ".5" ->
    // 0.5, "1e3" -> 1E+3). Refuses non-finite and malformed text ("abc",
    // "1,000", "inf", "nan", "") and values beyond the 28-digit context.
    static std::optional<Decimal> parse(std::string_view text);
    static std::optional<Decimal> parse(const QString& text);
    static Decimal from_int(long long value);
    // The decimal value of the shortest text of `value` (12.5 -> "12.5",
    // 10.0 -> "10.0"); nothing for NaN or infinities.
    static std::optional<Decimal> from_double(double value);

    // The to-scientific-string form: "12.50", "1E+3", "1E-7", "0E-10", "-0".
    std::string to_string() const;
    QString to_qstring() const;
    double to_double() const;

    // Results are rounded to 28 significant digits; a result beyond the
    // range of the type throws DecimalError.
    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    // Nothing when dividing by zero.
    std::optional<Decimal> divided_by(const Decimal& other) const;
    Decimal operator-() const;
    Decimal abs() const;

    // Rounds (half even) to the given exponent: quantize(-2) gives two places.
    // Throws DecimalError when the result would need more than 28 digits.
    Decimal quantize(int exponent) const;
    // Exponent of the value as written ("12.50" -> -2, "1E+3" -> 3).
    int exponent() const;

    bool is_zero() const;
    bool is_negative() const;  // strictly below zero

    // Numeric comparison ("5" == "5.0").
    std::partial_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const;

private:
    struct Raw
    {
        std::uint64_t w[2];
    };
    explicit Decimal(Raw raw)
        : raw_(raw)
    { }
    static Decimal from_words(std::uint64_t low, std::uint64_t high) { return Decimal(Raw {{low, high}}); }
    Raw raw_;
};

}  // namespace zorv
