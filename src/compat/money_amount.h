#pragma once

// Money amounts as the ledger keeps them. An amount is a positive decimal
// from 1E-8 (a hundred-millionth, the smallest unit any currency is counted
// in) up to, not including, 1E+26, the largest size that still keeps its
// cents within the 28 significant digits of the ledger's arithmetic. The
// assistant's validator and the ledger read amounts by this one rule, so
// both refuse the same values.

#include "compat/decimal.h"

#include <QString>
#include <optional>

namespace zorv {

enum class AmountFault { None, NotAboveZero, OutOfRange };

// Whether 0 is an amount: a plan may hold 0 (a plan saved without a price, a
// server without billing); a transaction or a new plan from the assistant may not.
enum class ZeroAmount { Refused, Allowed };

AmountFault amount_fault(const Decimal& value, ZeroAmount zero = ZeroAmount::Refused);
// NaN counts as not above zero, an infinity as out of range.
AmountFault amount_fault(double value, ZeroAmount zero = ZeroAmount::Refused);

// The readable reason, naming the field: "amount must be greater than zero",
// "amount must not be negative", "amount must be between 1E-8 and 1E+26";
// empty for AmountFault::None.
QString amount_fault_text(
    AmountFault fault, ZeroAmount zero = ZeroAmount::Refused, const QString& field = QStringLiteral("amount"));

// Amount text as the program reads what people type: trimmed, and a comma
// is a thousands separator only between groups of exactly three digits
// before any decimal point ("1,000", "1,234.50" give "1000", "1234.50").
// Any other form ("15,5", "1.000,50", "1.000.000", "1 000", "1'000",
// full-width digits) is no plain decimal number and gives nothing, so no
// amount is ever written on a guess; so does a text that is no number.
std::optional<QString> plain_amount_text(const QString& text);

// Whether the text is written like a number (digits of any script with
// separators, a sign or an exponent) without being a plain one.
bool is_unplain_amount_text(const QString& text);

// The reason an amount text like that is refused, showing the plain form
// when one can be told: "amount '15,5' is not a plain decimal number; write
// it as 15.5". Empty when the text is plain or no number at all.
QString unplain_amount_reason(const QString& text, const QString& field = QStringLiteral("amount"));

// A plain amount text as a number: the ASCII number syntax of parse_number;
// digits too large for a double give an infinity of their sign (still a
// number, which the amount rule refuses as out of range); nothing when the
// text is no plain number ("abc", "inf", "nan", "", "15,5").
std::optional<double> amount_text_value(const QString& text);

}  // namespace zorv
