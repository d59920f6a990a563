/*
 * Turns plan amounts and per-currency sums into the strings shown on the plans card. Conversions
 * go through convert_amount, which crosses two rates of one snapshot; convert_bucket adds such
 * results and gives up at the first part that fails, so a partial sum is not passed off as a
 * total. The daily line and the header rest on convert_bucket, while the group sum walks its own
 * list because there an empty month is a valid zero. The functions keep no state and may be called
 * in any order.
 */
#include "plan_figures.h"

#include "compat/number_text.h"
#include "core/dashboard_core/plan_vocabulary.h"

#include <QStringList>
#include <cmath>

namespace zorv {

namespace {

// Two blanks that survive rich text (a non-breaking one and a normal one).
const QString RICH_GAP = QStringLiteral("\u00a0 ");
// The header's bar, with two non-breaking spaces on each side.
const QString HEADER_BAR = QStringLiteral("\u00a0\u00a0|\u00a0\u00a0");

// A rate as a whole number, for the period texts ("5", "12").
QString whole_rate(double rate)
{
    // Grouping commas are taken out again, so a rate of 1234 reads "1234" inside the period text.
    return format_grouped_q(rate, 0).remove(QLatin1Char(','));
}

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

QString bold(const QString& text, const char* color)
{
    // Both places are filled in one pass, so a "%1" inside the text stays as typed. The text is
    // escaped here; callers hand it over raw.
    return QStringLiteral("<span style=\"font-weight:700; color:%1;\">%2</span>").arg(QLatin1String(color), esc(text));
}

}  // namespace

QString plan_amount_text(double value)
{
    // The choice falls on the unrounded value: 99.999 still takes the two-decimal path, becomes
    // "100.00" and is then cut to "100".
    if (std::abs(value) >= 100.0)
        return format_grouped_q(value, 0);
    QString text = format_grouped_q(value, 2);
    // Zeros go only from behind a decimal point, as those of a whole number carry value: "10.00"
    // becomes "10." and then "10".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative such as -0.001 can round to "-0.00", which the stripping leaves as "-0".
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

QString plan_period_text(const SubscriptionItem& plan, const QString& lang)
{
    // Only the exact code "zh" picks the Chinese words; any other code gets the English ones,
    // while billing_label receives the code itself. So a label in a third language can stand
    // before "tax".
    const bool zh = lang == u"zh";
    const QString billing = billing_label(plan.billing_type, lang);
    if (plan.category == u"debt") {
        const QString interest = plan.interest_rate > 0
            ? (zh ? QStringLiteral(" 利息%1%").arg(whole_rate(plan.interest_rate))
                  : QStringLiteral(" interest %1%").arg(whole_rate(plan.interest_rate)))
            : QString();
        // A count above 1 replaces the billing label: 24 months at 5% give "24 installments
        // interest 5%". With 0 or 1 the billing label stays.
        if (plan.installment_months > 1) {
            const QString count = zh ? QStringLiteral("%1期").arg(plan.installment_months)
                                     : QStringLiteral("%1 installments").arg(plan.installment_months);
            return count + interest;
        }
        return billing + interest;
    }
    if (plan.category == u"income" && plan.tax_rate > 0) {
        return billing
            + (zh ? QStringLiteral(" 税%1%").arg(whole_rate(plan.tax_rate))
                  : QStringLiteral(" tax %1%").arg(whole_rate(plan.tax_rate)));
    }
    return billing;
}

std::optional<double> convert_amount(
    double amount, const QString& from, const QString& to, const std::optional<ExchangeSnapshot>& snapshot)
{
    if (!snapshot)
        return std::nullopt;
    const std::optional<double> to_rate = snapshot->eur_rates.rate(to);
    const std::optional<double> from_rate = snapshot->eur_rates.rate(from);
    // A zero source rate would divide by zero, and a zero target rate would turn every amount into
    // a believable 0, so either counts as no rate.
    if (!to_rate || !from_rate || *to_rate == 0.0 || *from_rate == 0.0)
        return std::nullopt;
    // With 1.25 USD and 7.5 CNY per EUR, 10 USD give 10 × 7.5 ÷ 1.25 = 60 CNY. Equal currencies
    // take the same path, so they too need a snapshot that holds their rate.
    const double result = amount * *to_rate / *from_rate;
    if (!std::isfinite(result))
        return std::nullopt;
    return result;
}

std::optional<double> convert_bucket(
    const CurrencyBucket& bucket, const QString& to, const std::optional<ExchangeSnapshot>& snapshot)
{
    // No entries means no figure rather than 0, which lets the header show its placeholder.
    if (bucket.isEmpty())
        return std::nullopt;
    double total = 0.0;
    for (auto it = bucket.cbegin(); it != bucket.cend(); ++it) {
        const std::optional<double> converted = convert_amount(it.value(), it.key(), to, snapshot);
        if (!converted)
            return std::nullopt;
        total += *converted;
    }
    // Finite parts can still overflow when added, so the sum is tested again.
    if (!std::isfinite(total))
        return std::nullopt;
    return total;
}

QString group_summary_text(
    const QList<DueAmount>& dues, const QString& settlement, const std::optional<ExchangeSnapshot>& snapshot)
{
    double total = 0.0;
    for (const DueAmount& due : dues) {
        // Zero amounts are passed over before conversion, so a plan with nothing due in a currency
        // without a rate does not spoil the group's sum.
        if (due.amount == 0.0)
            continue;
        const std::optional<double> converted = convert_amount(due.amount, due.currency, settlement, snapshot);
        // One failed part replaces the whole figure. The overflow test looks at the sum before it
        // is stored.
        if (!converted || !std::isfinite(total + *converted))
            return settlement + QStringLiteral(" —");
        total += *converted;
    }
    return format_grouped_q(total, 0) + QLatin1Char(' ') + settlement;
}

QString bucket_total_text(const CurrencyBucket& bucket)
{
    if (bucket.isEmpty())
        return QStringLiteral("—");
    QStringList parts;
    for (auto it = bucket.cbegin(); it != bucket.cend(); ++it) {
        // The one-decimal form is chosen on the unrounded value: 99.95 -> "100.0".
        const int places = std::abs(it.value()) >= 100.0 ? 0 : 1;
        parts << it.key() + QLatin1Char(' ') + format_grouped_q(it.value(), places);
    }
    return parts.join(QStringLiteral("  "));
}

QString daily_line_html(const CurrencyBucket& bucket, const QString& settlement,
    const std::optional<ExchangeSnapshot>& snapshot, const QString& prefix, const QString& color, bool zh)
{
    if (bucket.isEmpty())
        return {};
    QStringList parts;
    for (auto it = bucket.cbegin(); it != bucket.cend(); ++it) {
        // A month of 30440 gives 30440 ÷ 30.44 = "1000.00", without the grouping comma that the
        // total below keeps.
        const QString daily = format_grouped_q(it.value() / DAYS_PER_MONTH, 2).remove(QLatin1Char(','));
        parts << esc(it.key()) + QLatin1Char(' ') + daily;
    }
    QString html
        = (zh ? QStringLiteral("每日约") : QStringLiteral("Daily ~")) + QLatin1Char(' ') + parts.join(RICH_GAP);
    // The second line shows the whole month, not a day's share. When any currency fails to convert
    // it is left out and the per-currency line stands alone.
    if (const std::optional<double> total = convert_bucket(bucket, settlement, snapshot)) {
        html += QStringLiteral("<br><span style=\"font-size:13px; font-weight:700; color:%1;\">%2: %3 %4</span>")
                    .arg(esc(color), esc(prefix), esc(settlement), format_grouped_q(*total, 2));
    }
    return html;
}

QString header_summary_html(const CurrencyBucket& spending, const CurrencyBucket& income, const QString& settlement,
    const std::optional<ExchangeSnapshot>& snapshot, bool zh)
{
    // The result is plain text, since bold() escapes it. The placeholder arrives as UTF-8 bytes
    // because one of them is a dash outside ASCII.
    auto figure = [&](const CurrencyBucket& bucket, const char* missing) {
        const std::optional<double> total = convert_bucket(bucket, settlement, snapshot);
        return total ? settlement + QLatin1Char(' ') + format_grouped_q(*total, 2) : QString::fromUtf8(missing);
    };
    return (zh ? QStringLiteral("本月支出") : QStringLiteral("Monthly spending")) + QStringLiteral("：")
        + bold(figure(spending, "--"), COST_COLOR) + QStringLiteral("<span style=\"color:#666;\">") + HEADER_BAR
        + QStringLiteral("</span>") + (zh ? QStringLiteral("税后收入") : QStringLiteral("Net income"))
        + QStringLiteral("：") + bold(figure(income, "—"), INCOME_COLOR);
}

}  // namespace zorv
