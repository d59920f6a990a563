#pragma once

// The read-only ledger and search tools of the agent loop: query_finance over
// the finance tool interface, with plan totals and a month summary of plans
// expanded by month; search_app_data over servers, schedule, plans,
// transactions and commits; and the natural-language date ranges both use.

#include "ai/read_tool_common.h"

#include <QDate>
#include <QString>
#include <optional>

namespace zorv {

inline constexpr int PLAN_MONTH_SUMMARY_MAX_ITEMS = 100;

Json query_finance(const Json& params, const QDate& today, const ReadToolEnv& env = {});
Json search_app_data(const Json& params, const QString& prompt, const QDate& today,
    const QString& lang = QStringLiteral("zh"), const ReadToolEnv& env = {});

// {start_date, end_date, reason} of a month, a year, this or last month; an
// empty object when the text names none.
Json infer_date_range(const QString& text, const std::optional<QDate>& today = std::nullopt);

// A ledger plan map with `active`, `cancelled`, `monthly_equivalent` and `matching_text` added.
Json serialize_plan(const Json& plan, const QDate& today);
// The plan's amount per month as decimal text with 2 places (half even).
QString monthly_equivalent(const QString& amount, const QString& billing_type);
// YYYY-MM of the month the arguments ask about (the month of today when none).
QString summary_month(const Json& params, const QDate& today);
// The month's totals of plans expanded by month, in the settlement currency too.
Json plan_month_summary(const Json& plans, const QString& month, const QDate& today, const ReadToolEnv& env = {});
// The EUR-based rates of rates_cache.json (codes upper-cased, EUR 1.0 added).
QMap<QString, double> cached_eur_rates(const ReadToolEnv& env = {});
// The bucket's sum in `settlement`, or nothing when a rate is missing or zero.
std::optional<double> convert_bucket(
    const QMap<QString, double>& bucket, const QString& settlement, const QMap<QString, double>& rates);

}  // namespace zorv
