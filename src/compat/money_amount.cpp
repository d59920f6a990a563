#include "compat/money_amount.h"

#include "compat/number_text.h"
#include "compat/text_util.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace zorv {

namespace {

const Decimal& smallest_amount()
{
    static const Decimal value = *Decimal::parse(std::string_view("1E-8"));
    return value;
}

const Decimal& amount_limit()
{
    static const Decimal value = *Decimal::parse(std::string_view("1E+26"));
    return value;
}

}  // namespace

AmountFault amount_fault(const Decimal& value, ZeroAmount zero)
{
    if (value.is_zero())
        return zero == ZeroAmount::Allowed ? AmountFault::None : AmountFault::NotAboveZero;
    if (value.is_negative())
        return AmountFault::NotAboveZero;
    if (value < smallest_amount() || value >= amount_limit())
        return AmountFault::OutOfRange;
    return AmountFault::None;
}

AmountFault amount_fault(double value, ZeroAmount zero)
{
    if (std::isnan(value) || value < 0)
        return AmountFault::NotAboveZero;
    // The double is read as its shortest text, as the ledger is handed it.
    const std::optional<Decimal> exact = Decimal::from_double(value);
    return exact ? amount_fault(*exact, zero) : AmountFault::OutOfRange;
}

QString amount_fault_text(AmountFault fault, ZeroAmount zero, const QString& field)
{
    switch (fault) {
    case AmountFault::None:
        return {};
    case AmountFault::NotAboveZero:
        return zero == ZeroAmount::Allowed ? field + QStringLiteral(" must not be negative")
                                           : field + QStringLiteral(" must be greater than zero");
    case AmountFault::OutOfRange:
        return field + QStringLiteral(" must be between 1E-8 and 1E+26");
    }
    return {};
}

QString amount_text_without_commas(const QString& text)
{
    QString out = text;
    out.remove(u',');
    return trim_unicode(out);
}

std::optional<double> amount_text_value(const QString& text)
{
    const QString plain = amount_text_without_commas(text);
    if (const std::optional<double> value = parse_number(plain))
        return value;
    thread_local const QRegularExpression syntax(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!syntax.match(plain).hasMatch())
        return std::nullopt;
    const double infinity = std::numeric_limits<double>::infinity();
    return plain.startsWith(u'-') ? -infinity : infinity;
}

}  // namespace zorv
