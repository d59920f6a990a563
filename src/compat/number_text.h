#pragma once

// Number text: grouped fixed amounts and strict parsing of numbers typed or
// stored as text.

#include <QString>
#include <QStringView>
#include <optional>
#include <string>

namespace zorv {

// Fixed notation with `places` decimals, correctly rounded from the exact
// double (ties to even: 0.125 -> "0.12"), thousands separated by commas:
// 43200.125 -> "43,200.12", 999.995 -> "1,000.00", -0.001 -> "-0.00".
// `places` below 0 counts as 0.
std::string format_grouped(double value, int places);
QString format_grouped_q(double value, int places);

// Reads a number written with ASCII digits, an optional sign, an optional
// fraction and exponent, with white space (Unicode sense) around it: " -1.5e3 ".
// Refuses everything else: "", ".", "-", "1.2.3", "1,000", "inf", "nan", "0x10",
// and values that overflow to infinity.
std::optional<double> parse_number(QStringView text);
std::optional<double> parse_number(const std::string& text);

// Reads a whole decimal integer (optional sign, ASCII digits, white space
// around) that fits in 64 bits.
std::optional<long long> parse_integer(QStringView text);

}  // namespace zorv
