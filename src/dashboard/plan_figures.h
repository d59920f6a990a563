#pragma once

// The figures of the plans card: a plan's amount and period as its row
// shows them, amounts converted into the settlement currency, and the texts
// of the group sums, the column totals and the header line. Nothing here
// touches a widget, so the card and its rows share one set of rules.

#include "core/dashboard_core/subscription_item.h"
#include "core/exchange_service.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace zorv {

// Days in an average month: the daily share of a monthly total.
inline constexpr double DAYS_PER_MONTH = 30.44;

inline constexpr char COST_COLOR[] = "#e06060";
inline constexpr char INCOME_COLOR[] = "#4ade80";
inline constexpr char DEBT_COLOR[] = "#f59e0b";

// An amount on a row: grouped without decimals from 100 up, below that with
// at most two decimals and no trailing zeros (9.90 -> "9.9", 10.00 -> "10").
QString plan_amount_text(double value);
// "/"-less period of a row: the billing label, or a debt's instalments, and
// a debt's interest or an income's tax ("12期 利息5%", "Jährlich tax 20%").
QString plan_period_text(const SubscriptionItem& plan, const QString& lang);

// amount × rate(to) ÷ rate(from) with the snapshot's rates per EUR; nothing
// without a snapshot, with a rate missing or zero, or for a result that is
// not a finite number.
std::optional<double> convert_amount(
    double amount, const QString& from, const QString& to, const std::optional<ExchangeSnapshot>& snapshot);

// One column's sums of this month, per currency code (ordered by code).
using CurrencyBucket = QMap<QString, double>;

// The whole bucket in one currency; nothing when any part does not convert
// (and for an empty bucket).
std::optional<double> convert_bucket(
    const CurrencyBucket& bucket, const QString& to, const std::optional<ExchangeSnapshot>& snapshot);

// What one plan of a group has due this month, in the plan's currency.
struct DueAmount
{
    double amount = 0.0;
    QString currency;
};

// The sum on a group's header from what each of its plans has due this
// month: "1,235 USD"; "USD —" when a due amount does not convert; "0 USD"
// when nothing is due.
QString group_summary_text(
    const QList<DueAmount>& dues, const QString& settlement, const std::optional<ExchangeSnapshot>& snapshot);

// The monthly total line: "CNY 5.0  USD 1,235"; "—" for an empty bucket.
QString bucket_total_text(const CurrencyBucket& bucket);

// The daily line (rich text): "Daily ~ USD 40.56" and, when the bucket
// converts, a line "Total: CNY 8,641.92" in the column's colour. Empty for
// an empty bucket.
QString daily_line_html(const CurrencyBucket& bucket, const QString& settlement,
    const std::optional<ExchangeSnapshot>& snapshot, const QString& prefix, const QString& color, bool zh);

// The header line (rich text): this month's spending and net income in the
// settlement currency, "--" and "—" where they cannot be given.
QString header_summary_html(const CurrencyBucket& spending, const CurrencyBucket& income, const QString& settlement,
    const std::optional<ExchangeSnapshot>& snapshot, bool zh);

}  // namespace zorv
