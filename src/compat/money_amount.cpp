/*
 * Judges money amounts and reads typed amount text. The double form of amount_fault converts to
 * Decimal and leaves the range to the Decimal form, and amount_fault_text puts the verdict into
 * words. For text, plain_amount_text accepts plain and comma-grouped numbers,
 * is_unplain_amount_text picks out number-like text that it refuses, and unplain_amount_reason
 * explains the refusal. A suggested spelling only goes into that message and is not used as the
 * amount.
 */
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
    // Parsed once, on first use, and dereferenced unchecked because the literal is valid decimal
    // text.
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
    // Zero is settled before the range check, which would call it too small even where it is
    // allowed.
    if (value.is_zero())
        return zero == ZeroAmount::Allowed ? AmountFault::None : AmountFault::NotAboveZero;
    if (value.is_negative())
        return AmountFault::NotAboveZero;
    // The lower bound is included and the upper is not: 1E-8 passes, 1E+26 is out of range.
    if (value < smallest_amount() || value >= amount_limit())
        return AmountFault::OutOfRange;
    return AmountFault::None;
}

AmountFault amount_fault(double value, ZeroAmount zero)
{
    // NaN compares false with everything, so it needs its own test. Minus infinity stops here as
    // well, while plus infinity has no Decimal and ends as OutOfRange.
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
    // One fault stands for two rules, so `zero` must be the value that amount_fault was given.
    case AmountFault::NotAboveZero:
        return zero == ZeroAmount::Allowed ? field + QStringLiteral(" must not be negative")
                                           : field + QStringLiteral(" must be greater than zero");
    case AmountFault::OutOfRange:
        return field + QStringLiteral(" must be between 1E-8 and 1E+26");
    }
    return {};
}

namespace {

const QRegularExpression& plain_syntax()
{
    // Takes 5, 5., .5 and 1e3, but not a lone point. Each thread compiles its own copy once.
    thread_local const QRegularExpression re(
        QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    return re;
}

// Commas between groups of exactly three digits, before any decimal point.
const QRegularExpression& grouped_syntax()
{
    // At least one comma is required: 12,345.67 matches, while 1,00 and 1000,000 do not.
    thread_local const QRegularExpression re(
        QStringLiteral("^[+-]?[0-9]{1,3}(?:,[0-9]{3})+(?:\\.[0-9]*)?(?:[eE][+-]?[0-9]+)?$"));
    return re;
}

bool plain(const QString& text)
{
    return plain_syntax().match(text).hasMatch();
}

// Characters that people put between digit groups: blanks of any width and
// apostrophes ("1 000", "1'000", "1’000"), the Arabic thousands separator.
bool group_mark(QChar c)
{
    return is_unicode_space(c.unicode()) || c == u'\'' || c == QChar(0x2019) || c == QChar(0x066C);
}

// The text with every digit as an ASCII digit, full-width signs and
// separators as their ASCII forms and group marks left out.
QString ascii_form(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (group_mark(c))
            continue;
        if (c.isDigit()) {
            // digitValue gives 0 to 9 for a decimal digit of any script.
            out += QChar(u'0' + c.digitValue());
            continue;
        }
        switch (c.unicode()) {
        case 0xFF0C:
            out += u',';
            break;
        case 0xFF0E:
        // The Arabic decimal separator becomes a point; its thousands counterpart U+066C has
        // already been dropped as a group mark.
        case 0x066B:
            out += u'.';
            break;
        case 0xFF0B:
            out += u'+';
            break;
        case 0xFF0D:
        case 0x2212:
            out += u'-';
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The plain form the text most likely means, or empty when it cannot be told.
QString suggested_plain_form(const QString& text)
{
    QString s = ascii_form(text);
    if (plain(s))
        return s;
    // Must come before the single-comma rule below: 1,500 is read as 1500 here, while 15,5 has no
    // group of three and becomes 15.5 there.
    if (grouped_syntax().match(s).hasMatch())
        return s.remove(u',');
    const qsizetype commas = s.count(u',');
    const qsizetype dots = s.count(u'.');
    if (commas > 0 && dots > 0) {
        // The separator that comes last is the decimal one ("1.000,50").
        const QChar decimal = s.lastIndexOf(u',') > s.lastIndexOf(u'.') ? QChar(u',') : QChar(u'.');
        const QChar group = decimal == u',' ? QChar(u'.') : QChar(u',');
        // Groups of three before it, or the text tells nothing ("1.5,000").
        const QRegularExpression groups(
            QStringLiteral("^[+-]?[0-9]{1,3}(?:%1[0-9]{3})*$").arg(QRegularExpression::escape(QString(group))));
        // For 1.000,50 the part before the comma is 1.000, which fits, so the result is 1000.50. A
        // decimal separator that occurs twice yields no suggestion.
        if (s.count(decimal) != 1 || !groups.match(s.left(s.indexOf(decimal))).hasMatch())
            return {};
        s.remove(group);
        s.replace(u',', u'.');
    } else if (commas == 1) {
        s.replace(u',', u'.');  // "15,5"
    } else if (commas == 0 && dots > 1) {
        s.remove(u'.');  // "1.000.000"
    } else {
        return {};
    }
    // The rules above look only at separators, so stray letters or signs are caught here.
    return plain(s) ? s : QString();
}

}  // namespace

std::optional<QString> plain_amount_text(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    if (plain(trimmed))
        return trimmed;
    // The result stays text, so the digits remain as typed: 1,234.50 gives 1234.50.
    if (grouped_syntax().match(trimmed).hasMatch())
        return QString(trimmed).remove(u',');
    return std::nullopt;
}

bool is_unplain_amount_text(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    if (trimmed.isEmpty() || plain_amount_text(trimmed))
        return false;
    bool digit = false;
    for (const QChar c : trimmed) {
        if (c.isDigit()) {
            digit = true;
            continue;
        }
        // One character outside this set, as in "5 USD", makes the text something other than a
        // misspelt number.
        if (group_mark(c) || QStringView(u",.+-eE\uFF0C\uFF0E\uFF0B\uFF0D\u2212\u066B").contains(c))
            continue;
        return false;
    }
    // Signs and separators alone, such as "-", do not count as an amount.
    return digit;
}

QString unplain_amount_reason(const QString& text, const QString& field)
{
    if (!is_unplain_amount_text(text))
        return {};
    // Only the quoted text is cut; the suggestion is worked out from the whole.
    const QString shown = cut_code_points(trim_unicode(text), 40);
    const QString suggestion = suggested_plain_form(trim_unicode(text));
    QString reason = QStringLiteral("%1 '%2' is not a plain decimal number").arg(field, shown);
    if (!suggestion.isEmpty())
        reason += QStringLiteral("; write it as ") + suggestion;
    return reason;
}

std::optional<double> amount_text_value(const QString& text)
{
    const std::optional<QString> read = plain_amount_text(text);
    if (!read)
        return std::nullopt;
    if (const std::optional<double> value = parse_number(*read))
        return value;
    // When parse_number has no value for well-formed text, an infinity stands in, so amount_fault
    // can still judge it: plus infinity is OutOfRange, minus infinity NotAboveZero.
    const double infinity = std::numeric_limits<double>::infinity();
    return read->startsWith(u'-') ? -infinity : infinity;
}

}  // namespace zorv
