/*
 * Checks incoming text and JSON values and returns them in normal form, or throws LedgerValueError
 * with the field and the value. The JSON overloads turn their value into text, so both kinds of
 * input pass through the same decimal parser. Amounts take a second step, checked_amount, which
 * applies the range and zero rules to the normalized text.
 */
#include "value_rules.h"

#include "compat/decimal.h"
#include "compat/number_text.h"
#include "core/dashboard_core/json_values.h"
#include "core/dashboard_core/subscription_item.h"

#include <cmath>
#include <limits>

namespace zorv::finance {

namespace {

// Being noreturn, it can stand as the last statement of the functions below without a return
// value.
[[noreturn]] void refuse(const QString& field, const char* what, const QString& shown)
{
    throw LedgerValueError(
        QStringLiteral("%1 must be %2, got '%3'").arg(field, QString::fromLatin1(what), shown).toStdString());
}

}  // namespace

QString validate_decimal(const QString& field, const QString& text)
{
    if (const std::optional<Decimal> value = Decimal::parse(text)) {
        return value->to_qstring();
    }
    refuse(field, "a valid decimal", text);
}

QString validate_decimal(const QString& field, const Json& value)
{
    if (value.is_string() || value.is_number()) {
        return validate_decimal(field, json_value_text(value));
    }
    refuse(field, "a valid decimal", json_value_text(value));
}

namespace {

QString checked_amount(const QString& field, const QString& normalized, const QString& shown, ZeroAmount zero)
{
    // The parse result is used unchecked, so `normalized` must come from validate_decimal. `shown`
    // is the input as written and serves the message only.
    const AmountFault fault = amount_fault(*Decimal::parse(normalized), zero);
    if (fault == AmountFault::OutOfRange) {
        throw LedgerValueError(
            QStringLiteral("%1, got '%2'").arg(amount_fault_text(fault, zero, field), shown).toStdString());
    }
    if (fault != AmountFault::None) {
        throw LedgerValueError(amount_fault_text(fault, zero, field).toStdString());
    }
    return normalized;
}

}  // namespace

QString validate_amount(const QString& field, const QString& text, ZeroAmount zero)
{
    return checked_amount(field, validate_decimal(field, text), text, zero);
}

QString validate_amount(const QString& field, const Json& value, ZeroAmount zero)
{
    return checked_amount(field, validate_decimal(field, value), json_value_text(value), zero);
}

long long whole_number(const QString& field, const Json& value)
{
    if (value.is_number_integer()) {
        // A value above the signed maximum would wrap on the read below: 18446744073709551615
        // would become -1.
        if (value.is_number_unsigned() && value.get<unsigned long long>() > std::numeric_limits<long long>::max()) {
            refuse(field, "a whole number", json_value_text(value));
        }
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The limit lies just under 2^63, about 9.223e18, so the cast below stays in range. The
        // cut goes toward zero: 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) {
            refuse(field, "a whole number", json_value_text(value));
        }
        return static_cast<long long>(std::trunc(number));
    }
    if (value.is_string()) {
        const QString text = json_value_text(value);
        if (const std::optional<long long> number = parse_integer(text)) {
            return *number;
        }
    }
    refuse(field, "a whole number", json_value_text(value));
}

// Text is read as a number, not as a word: "0" is false and "2" is true, while "true" is refused.
// A real such as 1.0 is refused too.
bool truth_value(const QString& field, const Json& value)
{
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number_integer()) {
        return value.get<long long>() != 0;
    }
    if (value.is_string()) {
        if (const std::optional<long long> number = parse_integer(json_value_text(value))) {
            return *number != 0;
        }
    }
    refuse(field, "a boolean", json_value_text(value));
}

bool is_iso_date(const QString& text)
{
    return parse_iso_date(text).has_value();
}

// Expects lo <= hi: 40 in 1..31 gives 31, and 0 gives 1.
long long clamp_whole(long long value, long long lo, long long hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

}  // namespace zorv::finance
