/*
 * Turns tool parameters and plain-language time words into finance answers and cross-domain search
 * results, both returned as JSON. Dates travel as ISO text throughout, so ranges, active flags and
 * sorting rest on string comparison. A finance query runs on the ledger first; its rows are then
 * filtered or totalled here, and summary and transaction answers can also gain a month view that
 * expands the plans and converts them with cached rates. A search settles its date range, keywords
 * and domains first, then collects matches from the dashboard store and the ledger into one list,
 * which is sorted and cut to the limit last.
 */
#include "ai/query_tools_finance.h"

#include "ai/data_summaries.h"
#include "ai/query_tools_dashboard.h"
#include "compat/decimal.h"
#include "compat/text_util.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/subscription_item.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

std::string s(const QString& text)
{
    return text.toStdString();
}

// Yields yyyy-MM-dd. The zero padding makes text order equal date order, which the comparisons
// with plan end dates and range bounds depend on.
QString iso(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

// Pads to the form 2025-03, the only form plan_month_summary accepts as its month argument.
QString month_text(int year, int month)
{
    return QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

// Finds a month number from 1 to 12 right before 月, with optional spaces. The lookbehind stops a
// match from starting inside a longer number: 12月 gives 12, while 13月 gives nothing rather than 3.
// 3个月 does not match either, since a duration is not a calendar month. Each thread keeps its own
// compiled pattern.
const QRegularExpression& month_before_yue()
{
    thread_local const QRegularExpression re(
        QStringLiteral(R"((?<!\d)(1[0-2]|0?[1-9])\s*月)"), QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

// A null flag counts as true, so a plan that carries no is_active value is treated as active; any
// other value goes through loose_truth.
bool is_true_when_missing(const Json& value)
{
    return value.is_null() ? true : loose_truth(value);
}

// Accepts a JSON integer or a string that is a whole number once trimmed, so " 15 " gives 15.
// Fractions, booleans and text such as "15.5" give the fallback. JSON integers are clamped to one
// million either way before the cast, so the narrowing to int cannot wrap.
int whole_or(const Json& value, int fallback)
{
    if (value.is_number_integer())
        return static_cast<int>(std::clamp<long long>(value.get<long long>(), -1000000, 1000000));
    if (value.is_string()) {
        bool ok = false;
        const int number = trim_unicode(QString::fromStdString(value.get<std::string>())).toInt(&ok);
        if (ok)
            return number;
    }
    return fallback;
}

// Needs a valid year and month. The end is counted from the month's own length, which covers leap
// years: February 2024 starts at 2024-02-01, and 28 days later is 2024-02-29.
Json month_range(int year, int month, const char* reason)
{
    const QDate first(year, month, 1);
    Json range = Json::object();
    range["start_date"] = s(iso(first));
    range["end_date"] = s(iso(first.addDays(first.daysInMonth() - 1)));
    range["reason"] = reason;
    return range;
}

// Both bounds are inclusive ISO dates kept as text. An empty bound leaves that side open, and two
// empty bounds mean no date filter at all.
struct DateRange
{
    QString start;
    QString end;
    bool unbounded() const { return start.isEmpty() && end.isEmpty(); }
};

// Only the first ten characters are compared, so a timestamp such as 2025-03-31T18:00 still falls
// inside a range ending on 2025-03-31. A record without a date passes only when the range has no
// bounds, because it cannot be shown to lie within one.
bool in_range(const QString& value, const DateRange& range)
{
    const QString day = value.left(10);
    if (day.isEmpty())
        return range.unbounded();
    if (!range.start.isEmpty() && day < range.start)
        return false;
    if (!range.end.isEmpty() && day > range.end)
        return false;
    return true;
}

// Amounts leave as text with two decimals, not as JSON numbers, so the reader sees no
// floating-point tails.
Json sorted_totals(const QMap<QString, double>& bucket)
{
    Json totals = Json::object();
    for (auto it = bucket.begin(); it != bucket.end(); ++it)  // QMap keeps the codes sorted
        totals[s(it.key())] = s(fixed_decimals(it.value(), 2));
    return totals;
}

}  // namespace

// ---- date ranges ----------------------------------------------------------

Json infer_date_range(const QString& text, const std::optional<QDate>& maybe_today)
{
    // Works in two stages: first settle the year, then look for a month to put in it. With today
    // at 2025-05-10, 去年3月 lowers the year to 2024, the month pattern gives 3, and the result is
    // 2024-03-01 to 2024-03-31. The order of the tests below decides which wording wins when a
    // text holds several.
    const QDate today = maybe_today.value_or(QDate::currentDate());
    const QString lowered = text.toLower();
    int year = today.year();
    const bool last_year = text.contains(QStringLiteral("去年")) || lowered.contains(QLatin1String("last year"));
    if (last_year)
        year -= 1;
    else if (text.contains(QStringLiteral("前年")))
        year -= 2;
    else if (text.contains(QStringLiteral("明年")) || lowered.contains(QLatin1String("next year")))
        year += 1;

    // A year stands on its own: 花了12000元 names no year.
    thread_local const QRegularExpression explicit_year(
        QStringLiteral(R"((?<!\d)(20\d\d)(?!\d))"), QRegularExpression::UseUnicodePropertiesOption);
    // A written year replaces whatever the relative words gave, so it must be tested after them.
    const QRegularExpressionMatch year_match = explicit_year.match(text);
    if (year_match.hasMatch())
        year = year_match.captured(1).toInt();

    // A numbered month beats the relative month phrases below, and it is the only month form that
    // uses the year worked out above.
    const QRegularExpressionMatch month = month_before_yue().match(text);
    if (month.hasMatch())
        return month_range(year, month.captured(1).toInt(), "month");
    if (text.contains(QStringLiteral("上个月")) || lowered.contains(QLatin1String("last month"))) {
        // Stepping back through QDate crosses the year boundary: from 2025-01-15 it lands in
        // December 2024. Both year and month are therefore taken from the shifted date, not from
        // the year found above.
        const QDate previous = today.addMonths(-1);
        return month_range(previous.year(), previous.month(), "last_month");
    }
    if (text.contains(QStringLiteral("本月")) || text.contains(QStringLiteral("这个月"))
        || lowered.contains(QLatin1String("this month")))
        return month_range(today.year(), today.month(), "this_month");
    // Reached only when no month was recognised, so the whole year is meant: 2024 alone gives
    // 2024-01-01 to 2024-12-31.
    if (last_year || year_match.hasMatch()) {
        Json range = Json::object();
        range["start_date"] = s(iso(QDate(year, 1, 1)));
        range["end_date"] = s(iso(QDate(year, 12, 31)));
        range["reason"] = "year";
        return range;
    }
    // An empty object means that no period was recognised; callers then find no bounds in it.
    return Json::object();
}

// ---- plans ----------------------------------------------------------------

QString monthly_equivalent(const QString& amount_text, const QString& billing_type)
{
    // Thousands commas are dropped before parsing, so a yearly "1,200" becomes 1200 / 12 = 100.00.
    // An amount that cannot be parsed counts as zero, and so does a billing type other than
    // monthly, quarterly or yearly, because a one-time payment has no monthly share.
    QString text = amount_text;
    text.remove(QLatin1Char(','));
    const Decimal amount = Decimal::parse(trim_unicode(text)).value_or(Decimal());
    const QString billing = trim_unicode(billing_type).toLower();
    Decimal value;
    try {
        if (billing == u"monthly")
            value = amount;
        else if (billing == u"quarterly")
            value = amount.divided_by(Decimal::from_int(3)).value_or(Decimal());
        else if (billing == u"yearly")
            value = amount.divided_by(Decimal::from_int(12)).value_or(Decimal());
        return value.quantize(-2).to_qstring();
    } catch (const std::exception&) {
        return QStringLiteral("0.00");
    }
}

// Keeps the plan's own fields and adds derived ones, replacing fields of the same name. The two
// flags are independent: a plan ending on 2025-06-30, seen on 2025-06-10, is cancelled because it
// has an end date and still active because that date has not passed. The end date itself counts as
// an active day.
Json serialize_plan(const Json& plan, const QDate& today)
{
    Json out = plan.is_object() ? plan : Json::object();
    const QString end_date = trim_unicode(text_value(member_of(plan, "end_date")));
    out["active"]
        = is_true_when_missing(member_of(plan, "is_active")) && (end_date.isEmpty() || end_date >= iso(today));
    out["cancelled"] = !end_date.isEmpty();
    out["monthly_equivalent"]
        = s(monthly_equivalent(text_value(member_of(plan, "amount")), text_value(member_of(plan, "billing_type"))));
    QStringList parts;
    for (const char* key : {"name", "category", "billing_type", "currency", "notes", "tag"})
        parts << text_value(member_of(plan, key));
    out["matching_text"] = s(trim_unicode(parts.join(QLatin1Char(' '))));
    return out;
}

QString summary_month(const Json& params, const QDate& today)
{
    // Tries the sources from most to least exact: a year with month inside the month parameter, a
    // bare month number taken in today's year, the time words in natural_time and then in keyword,
    // and at last the current month. The result is always in yyyy-MM form, so 2025年3 becomes
    // 2025-03.
    const QString month = trim_unicode(text_value(member_of(params, "month")));
    // "2025-13" is no month: the month may not run on into another digit.
    thread_local const QRegularExpression year_month(QStringLiteral(R"((?<!\d)(20\d\d)[-/年](1[0-2]|0?[1-9])(?!\d))"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (const QRegularExpressionMatch match = year_month.match(month); match.hasMatch())
        return month_text(match.captured(1).toInt(), match.captured(2).toInt());
    thread_local const QRegularExpression bare_month(QStringLiteral(R"(^(0?[1-9]|1[0-2])$)"));
    if (const QRegularExpressionMatch match = bare_month.match(month); match.hasMatch())
        return month_text(today.year(), match.captured(1).toInt());
    // Only the month in which the inferred range starts is kept. For a whole year this is January:
    // 2024-01-01 to 2024-12-31 gives 2024-01.
    for (const char* key : {"natural_time", "keyword"}) {
        const Json range = infer_date_range(text_value(member_of(params, key)), today);
        const QString start = text_value(member_of(range, "start_date"));
        // Lets through only a full ISO date in a year starting with 20, since plan_month_summary
        // would ignore another year and fall back to the current month.
        if (start.size() == 10 && start.startsWith(QLatin1String("20")))
            return start.left(7);
    }
    return month_text(today.year(), today.month());
}

QMap<QString, double> cached_eur_rates(const ReadToolEnv& env)
{
    // Maps upper-case currency codes to units per euro. The eur_rates object is preferred and
    // rates is read only when that is not an object. Entries that are neither numbers nor
    // non-blank strings are skipped, and without a readable file the map holds EUR alone.
    QMap<QString, double> rates;
    const std::optional<Json> file = read_json_object_file(read_tool_file(env, QStringLiteral("rates_cache.json")));
    if (file) {
        const Json* map = nullptr;
        if (const Json& eur = member_of(*file, "eur_rates"); eur.is_object())
            map = &eur;
        else if (const Json& plain = member_of(*file, "rates"); plain.is_object())
            map = &plain;
        if (map) {
            for (auto it = map->begin(); it != map->end(); ++it) {
                double value = 0.0;
                if (it->is_number())
                    value = it->get<double>();
                else if (it->is_string() && !trim_unicode(QString::fromStdString(it->get<std::string>())).isEmpty())
                    value = number_from_text(*it);
                else
                    continue;
                rates.insert(trim_unicode(QString::fromStdString(it.key())).toUpper(), value);
            }
        }
    }
    // The euro is the base of the table, so its rate is 1 even when the cache does not list it.
    if (!rates.contains(QStringLiteral("EUR")))
        rates.insert(QStringLiteral("EUR"), 1.0);
    return rates;
}

// Converts each amount through the euro. With CNY at 8 and USD at 1.25 per euro, 10 USD become 10
// * 8 / 1.25 = 64 CNY. A single missing or zero rate voids the whole result, so a partial sum is
// never passed off as the total; the same test prevents a division by zero. An empty bucket also
// gives no value.
std::optional<double> convert_bucket(
    const QMap<QString, double>& bucket, const QString& settlement, const QMap<QString, double>& rates)
{
    if (bucket.isEmpty())
        return std::nullopt;
    const double settle_rate = rates.value(settlement.toUpper(), 0.0);
    if (settle_rate == 0.0)
        return std::nullopt;
    double total = 0.0;
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        const double rate = rates.value(it.key().toUpper(), 0.0);
        if (rate == 0.0)
            return std::nullopt;
        total += it.value() * settle_rate / rate;
    }
    return total;
}

Json plan_month_summary(const Json& plans, const QString& month_arg, const QDate& today, const ReadToolEnv& env)
{
    int year = today.year();
    int month = today.month();
    // Text in any other form is ignored and the summary covers the month of today.
    thread_local const QRegularExpression month_form(QStringLiteral(R"(^(20\d\d)-(0[1-9]|1[0-2])$)"));
    if (const QRegularExpressionMatch match = month_form.match(month_arg); match.hasMatch()) {
        year = match.captured(1).toInt();
        month = match.captured(2).toInt();
    }
    const QString today_text = iso(today);

    QMap<QString, double> cost, debt, income;
    Json items = Json::array();
    int item_count = 0;
    if (plans.is_array()) {
        for (const Json& plan : plans) {
            if (!plan.is_object())
                continue;
            // The JSON plan is rebuilt as a SubscriptionItem so that the item's own schedule rules
            // decide activity and amount. Blank fields take defaults first: category cost, billing
            // once, currency CNY, start date today.
            SubscriptionItem item;
            item.end_date = trim_unicode(text_value(member_of(plan, "end_date")));
            // A plan switched off without an end date is given today as its end, so the month test
            // has a day to stop at instead of seeing an open-ended plan.
            if (!is_true_when_missing(member_of(plan, "is_active")) && item.end_date.isEmpty())
                item.end_date = today_text;
            item.id = text_value(member_of(plan, "id"));
            item.name = trim_unicode(text_value(member_of(plan, "name")));
            item.category = text_value(member_of(plan, "category")).toLower();
            if (item.category.isEmpty())
                item.category = QStringLiteral("cost");
            item.billing_type = text_value(member_of(plan, "billing_type")).toLower();
            if (item.billing_type.isEmpty())
                item.billing_type = QStringLiteral("once");
            item.amount = number_from_text(member_of(plan, "amount"));
            item.tax_rate = number_from_text(member_of(plan, "tax_rate"));
            item.interest_rate = number_from_text(member_of(plan, "interest_rate"));
            item.currency = text_value(member_of(plan, "currency")).toUpper();
            if (item.currency.isEmpty())
                item.currency = QStringLiteral("CNY");
            item.start_date = trim_unicode(text_value(member_of(plan, "start_date")));
            if (item.start_date.isEmpty())
                item.start_date = today_text;
            item.day_of_month = whole_or(member_of(plan, "day_of_month"), 1);
            item.notes = text_value(member_of(plan, "notes"));
            item.tag = text_value(member_of(plan, "tag"));
            // A zero, negative or unreadable count becomes a single instalment.
            item.installment_months = std::max(1, whole_or(member_of(plan, "installment_months"), 1));
            item.settled_at = text_value(member_of(plan, "settled_at"));
            item.expected_settlement_date = text_value(member_of(plan, "expected_settlement_date"));

            // A plan counts in every month it was active in, also after it
            // ended: a subscription cancelled today still counts last month.
            double amount = 0.0;
            try {
                if (!item.is_active_in_month(year, month))
                    continue;
                amount = item.amount_for_month(year, month);
            } catch (const std::exception&) {
                continue;  // a schedule beyond the calendar counts in no month
            }
            // A NaN or infinite amount would spoil the entire total of its currency, so it is
            // dropped before it reaches a bucket. Zero amounts are left out of the items and the
            // count as well.
            if (amount == 0.0 || !std::isfinite(amount))
                continue;
            // Only cost and debt have a bucket by name; every other category is added to income.
            QMap<QString, double>& bucket
                = item.category == u"cost" ? cost : (item.category == u"debt" ? debt : income);
            bucket[item.currency] += amount;
            ++item_count;
            // The cap shortens only the listed items. The buckets and item_count were already
            // updated above, so they cover all counted plans.
            if (items.size() < PLAN_MONTH_SUMMARY_MAX_ITEMS) {
                Json entry = Json::object();
                entry["id"] = s(item.id);
                entry["name"] = s(item.name);
                entry["category"] = s(item.category);
                entry["tag"] = s(item.tag);
                entry["billing_type"] = s(item.billing_type);
                entry["amount_for_month"] = s(fixed_decimals(amount, 2));
                entry["currency"] = s(item.currency);
                entry["start_date"] = s(item.start_date);
                entry["end_date"] = s(item.end_date);
                items.push_back(std::move(entry));
            }
        }
    }

    const QString settlement
        = DashboardDataManager(read_tool_file(env, QStringLiteral("dashboard.json"))).get_settlement_currency();
    // An empty string means that there was nothing to convert or that a rate was missing, which
    // keeps it distinct from a real total of 0.00.
    auto settled = [&](const QMap<QString, double>& bucket) {
        const std::optional<double> value = convert_bucket(bucket, settlement, cached_eur_rates(env));
        return value ? s(fixed_decimals(*value, 2)) : std::string();
    };

    Json summary = Json::object();
    summary["month"] = s(month_text(year, month));
    summary["basis"] = "plans_expanded_by_month";
    summary["cost_by_currency"] = sorted_totals(cost);
    summary["debt_by_currency"] = sorted_totals(debt);
    summary["income_by_currency"] = sorted_totals(income);
    summary["settlement_currency"] = s(settlement);
    summary["cost_settlement"] = settled(cost);
    summary["debt_settlement"] = settled(debt);
    summary["income_settlement"] = settled(income);
    summary["item_count"] = item_count;
    summary["items"] = std::move(items);
    return summary;
}

// ---- query_finance --------------------------------------------------------

Json query_finance(const Json& params, const QDate& today, const ReadToolEnv& env)
{
    // The query kind comes from query, then name, and defaults to summary. Trimming and
    // lower-casing come before the dispatch because the branches below compare exact lower-case
    // words.
    QString query = text_value(member_of(params, "query"));
    if (query.isEmpty())
        query = text_value(member_of(params, "name"));
    if (query.isEmpty())
        query = QStringLiteral("summary");
    query = trim_unicode(query).toLower();

    Json payload = Json::object();
    if (params.is_object()) {
        for (auto it = params.begin(); it != params.end(); ++it) {
            // The two keys that select the query are held back; the rest goes to the ledger as its
            // arguments and is later echoed in the filters. This also keeps the echo from
            // overwriting the normalised query name.
            if (it.key() != "query" && it.key() != "name")
                payload[it.key()] = *it;
        }
    }

    Json data;
    Json month_plans = Json::array();
    {
        // The ledger scope ends with this block, before any summary is built. Opening stands
        // outside the try, so a failure there reaches the caller, while a LedgerQueryError from
        // the queries becomes part of the answer.
        LedgerScope ledger(open_ledger(env));
        try {
            data = ledger->dispatch_query(query, payload);
            // Only these two kinds carry a month summary, so the full plan list is fetched for
            // them alone.
            if (query == u"summary" || query == u"transactions") {
                const Json plans = member_of(ledger->list_all_plans(), "plans");
                if (plans.is_array())
                    month_plans = plans;
            }
        } catch (const LedgerQueryError& error) {
            // Partial data is thrown away and the plan list emptied, so no month summary appears
            // beside an error. With neither plans nor transactions present, the last branch below
            // copies the message and status code into the result.
            data = Json::object();
            data["error"] = std::string(error.what());
            data["status_code"] = error.status_code();
            month_plans = Json::array();
        }
    }
    const QString month = summary_month(params, today);

    Json filters = Json::object();
    filters["query"] = s(query);
    for (auto it = payload.begin(); it != payload.end(); ++it)
        filters[it.key()] = *it;
    Json result = read_result(QStringLiteral("finance"), filters);
    Json& computed = result["computed"];

    const Json& plans = member_of(data, "plans");
    const Json& transactions = member_of(data, "transactions");
    if (query == u"plans" && plans.is_array()) {
        const QString keyword = text_value(member_of(params, "keyword"));
        const QString category = text_value(member_of(params, "category")).toLower();
        const QString tag = case_fold(text_value(member_of(params, "tag")));
        const bool active_only = loose_truth(member_of(params, "active_only"));
        Json kept = Json::array();
        // Plans are serialized before filtering because active_only tests the derived active flag.
        // Category and tag must match in full apart from letter case, and an empty filter lets
        // every plan through.
        for (const Json& raw : plans) {
            const Json plan = serialize_plan(raw, today);
            if (!keyword_matches(plan, keyword))
                continue;
            if (!category.isEmpty() && text_value(member_of(plan, "category")).toLower() != category)
                continue;
            if (!tag.isEmpty() && case_fold(text_value(member_of(plan, "tag"))) != tag)
                continue;
            if (active_only && !loose_truth(member_of(plan, "active")))
                continue;
            kept.push_back(plan);
        }
        const int limit = limit_rule(member_of(params, "limit"), 500, 1000);
        Json listed = Json::array();
        int active_recurring = 0;
        int cancelled = 0;
        QMap<QString, Decimal> monthly;
        // The limit affects only the listing; the figures cover every plan that passed the
        // filters. With a limit of 2 and 5 matches, 2 plans are listed and plan_count is 5.
        for (const Json& plan : kept) {
            if (static_cast<int>(listed.size()) < limit)
                listed.push_back(plan);
            const QString billing = text_value(member_of(plan, "billing_type")).toLower();
            if (loose_truth(member_of(plan, "active"))
                && (billing == u"monthly" || billing == u"quarterly" || billing == u"yearly")) {
                ++active_recurring;
                QString currency = text_value(member_of(plan, "currency")).toUpper();
                if (currency.isEmpty())
                    currency = QStringLiteral("UNKNOWN");
                // The sum adds the rounded monthly figures that the plans themselves show, so it
                // agrees with the list: three yearly plans of 10 give 3 * 0.83 = 2.49. Decimal
                // keeps the addition exact.
                const Decimal value
                    = Decimal::parse(text_value(member_of(plan, "monthly_equivalent"))).value_or(Decimal());
                monthly[currency] = monthly.value(currency) + value;
            }
            if (loose_truth(member_of(plan, "cancelled")))
                ++cancelled;
        }
        result["plans"] = std::move(listed);
        computed["plan_count"] = kept.size();
        computed["active_recurring_count"] = active_recurring;
        Json by_currency = Json::object();
        for (auto it = monthly.begin(); it != monthly.end(); ++it)
            by_currency[s(it.key())] = s(it.value().quantize(-2).to_qstring());
        computed["monthly_equivalent_by_currency"] = std::move(by_currency);
        computed["cancelled_count"] = cancelled;
    } else if (query == u"transactions" && transactions.is_array()) {
        result["transactions"] = transactions;
        computed["transaction_count"] = transactions.size();
        if (!month_plans.empty())
            computed["plan_month_summary"] = plan_month_summary(month_plans, month, today, env);
    } else {
        // Takes every other query kind, failed queries, and answers whose expected list is not an
        // array; the ledger's fields are passed on at the top level of the result.
        if (data.is_object()) {
            for (auto it = data.begin(); it != data.end(); ++it)
                result[it.key()] = *it;
        }
        if (query == u"summary" && !month_plans.empty()) {
            const Json summary = plan_month_summary(month_plans, month, today, env);
            result["computed"]["plan_month_summary"] = summary;
            // The same figures also go inside the ledger's own summary object, when it sent one.
            if (result["summary"].is_object())
                result["summary"]["plan_month_summary"] = summary;
        }
    }

    // Must come after the branches, since the count is worked out from the finished result.
    result["count"] = count_rule(result);
    result["computed"]["today"] = s(iso(today));
    return result;
}

// ---- search_app_data ------------------------------------------------------

Json search_app_data(
    const Json& params, const QString& prompt, const QDate& today, const QString& lang, const ReadToolEnv& env)
{
    DateRange range {trim_unicode(text_value(member_of(params, "start_date"))),
        trim_unicode(text_value(member_of(params, "end_date")))};
    // Time words are consulted only when both bounds are blank, so one explicit bound leaves the
    // other side open. A natural_time value takes precedence over the prompt, even if no period is
    // recognised in it.
    if (range.unbounded()) {
        const QString natural = text_value(member_of(params, "natural_time"));
        const Json inferred = infer_date_range(natural.isEmpty() ? prompt : natural, today);
        range.start = text_value(member_of(inferred, "start_date"));
        range.end = text_value(member_of(inferred, "end_date"));
    }

    QStringList keywords;
    // The keywords list and the single keyword are merged, dropping blanks and exact repeats;
    // words differing only in letter case both stay.
    if (const Json& list = member_of(params, "keywords"); list.is_array()) {
        for (const Json& entry : list) {
            const QString keyword = text_value(entry);
            if (!keyword.isEmpty() && !keywords.contains(keyword))
                keywords << keyword;
        }
    }
    if (const QString keyword = text_value(member_of(params, "keyword"));
        !keyword.isEmpty() && !keywords.contains(keyword))
        keywords << keyword;

    static const QStringList all_domains = {QStringLiteral("servers"), QStringLiteral("schedule"),
        QStringLiteral("plans"), QStringLiteral("transactions"), QStringLiteral("commits")};
    QStringList names;
    const Json& domains_arg = member_of(params, "domains");
    if (domains_arg.is_string()) {
        // Splits at ASCII commas, full-width commas and white space, so "plans，commits" names two
        // domains.
        thread_local const QRegularExpression separators(
            QStringLiteral(R"([,，\s]+)"), QRegularExpression::UseUnicodePropertiesOption);
        names = QString::fromStdString(domains_arg.get<std::string>()).split(separators, Qt::SkipEmptyParts);
    } else if (domains_arg.is_array()) {
        for (const Json& entry : domains_arg) {
            if (entry.is_string())
                names << QString::fromStdString(entry.get<std::string>());
        }
    }
    QStringList domains;
    // Names are normalised, unknown ones dropped and repeats merged. "Plans, foo" searches plans
    // only, while "foo" alone leaves nothing and so searches all five domains.
    for (const QString& name : names) {
        const QString domain = trim_unicode(name).toLower();
        if (all_domains.contains(domain) && !domains.contains(domain))
            domains << domain;
    }
    if (domains.isEmpty())
        domains = all_domains;

    const int limit = limit_rule(member_of(params, "limit"), 50, 500);
    const bool ascending = trim_unicode(text_value(member_of(params, "sort"))).toLower() == u"asc";

    // Gives records from different sources one shape. The date is the text used for ordering and
    // may be empty.
    struct Match
    {
        QString domain;
        QString date;
        Json item;
    };
    QList<Match> matches;

    const DashboardDataManager store(read_tool_file(env, QStringLiteral("dashboard.json")));
    // Servers are matched by keyword alone; their creation day serves for sorting and is not
    // tested against the date range.
    if (domains.contains(u"servers")) {
        for (const Json& item : server_list(store, lang, env)) {
            if (keywords_match(item, keywords))
                matches.append({QStringLiteral("servers"), text_value(member_of(item, "created_at")).left(10), item});
        }
    }
    if (domains.contains(u"schedule")) {
        for (const ScheduleEvent& event : store.get_schedule_events()) {
            Json item = Json::object();
            item["id"] = s(event.id);
            item["date"] = s(event.date);
            item["note"] = s(event.note);
            item["detail"] = s(event.detail);
            item["color"] = s(event.color);
            item["created_at"] = s(event.created_at);
            if (in_range(event.date, range) && keywords_match(item, keywords))
                matches.append({QStringLiteral("schedule"), event.date, item});
        }
    }
    // One ledger scope serves all three domains, and it is opened only if at least one of them was
    // requested.
    if (domains.contains(u"plans") || domains.contains(u"transactions") || domains.contains(u"commits")) {
        LedgerScope ledger(open_ledger(env));
        if (domains.contains(u"plans")) {
            const Json plans = member_of(ledger->list_all_plans(), "plans");
            for (const Json& raw : plans.is_array() ? plans : Json::array()) {
                const Json plan = serialize_plan(raw, today);
                // A plan matches when any of its four dates lies in the range, but it is sorted
                // under the greatest of them. One started on 2024-01-05 and updated on 2025-03-02
                // is found by a search for January 2024 and listed under 2025-03-02. A plan
                // without dates passes only when the range is unbounded.
                bool dated_in_range = range.unbounded();
                QString latest;
                for (const char* key : {"start_date", "end_date", "created_at", "updated_at"}) {
                    const QString value = trim_unicode(text_value(member_of(plan, key)));
                    if (value.isEmpty())
                        continue;
                    if (in_range(value, range))
                        dated_in_range = true;
                    latest = std::max(latest, value.left(10));
                }
                if (dated_in_range && keywords_match(plan, keywords))
                    matches.append({QStringLiteral("plans"), latest, plan});
            }
        }
        if (domains.contains(u"transactions")) {
            const Json transactions = member_of(ledger->list_all_transactions(10000), "transactions");
            for (const Json& item : transactions.is_array() ? transactions : Json::array()) {
                const QString date = text_value(member_of(item, "date"));
                if (in_range(date, range) && keywords_match(item, keywords))
                    matches.append({QStringLiteral("transactions"), date, item});
            }
        }
        if (domains.contains(u"commits")) {
            const Json commits = member_of(ledger->list_commits(1000), "commits");
            for (const Json& item : commits.is_array() ? commits : Json::array()) {
                const QString date = text_value(member_of(item, "created_at")).left(10);
                if (in_range(date, range) && keywords_match(item, keywords))
                    matches.append({QStringLiteral("commits"), date, item});
            }
        }
    }

    // The stable sort keeps records of equal date in the order collected: servers, schedule,
    // plans, transactions, commits. Empty text sorts lowest, so undated records come last in
    // descending order and first in ascending order.
    std::stable_sort(matches.begin(), matches.end(),
        [ascending](const Match& a, const Match& b) { return ascending ? a.date < b.date : a.date > b.date; });

    auto match_json = [](const Match& match) {
        Json entry = Json::object();
        entry["domain"] = s(match.domain);
        entry["date"] = s(match.date);
        entry["item"] = match.item;
        return entry;
    };

    Json filters = Json::object();
    Json keyword_list = Json::array();
    for (const QString& keyword : keywords)
        keyword_list.push_back(s(keyword));
    filters["keywords"] = std::move(keyword_list);
    filters["start_date"] = s(range.start);
    filters["end_date"] = s(range.end);
    // Sorts a copy, so the echoed domains do not depend on the order in which they were requested.
    QStringList sorted_domains = domains;
    sorted_domains.sort();
    Json domain_list = Json::array();
    for (const QString& domain : sorted_domains)
        domain_list.push_back(s(domain));
    filters["domains"] = std::move(domain_list);
    filters["limit"] = limit;
    filters["sort"] = ascending ? "asc" : "desc";

    Json result = read_result(QStringLiteral("app_data_search"), filters);
    result["count"] = matches.size();
    Json items = Json::array();
    // Holds every match regardless of the limit, so the per-domain counts agree with count and not
    // with the shortened items list.
    Json all = Json::array();
    for (const Match& match : matches) {
        Json entry = match_json(match);
        if (static_cast<int>(items.size()) < limit)
            items.push_back(entry);
        all.push_back(std::move(entry));
    }
    result["items"] = std::move(items);
    Json& computed = result["computed"];
    // The first match is the latest only in descending order and the earliest only in ascending
    // order. The other field is therefore null, and both are null when nothing matched.
    computed["latest"] = !ascending && !matches.isEmpty() ? match_json(matches.first()) : Json(nullptr);
    computed["earliest"] = ascending && !matches.isEmpty() ? match_json(matches.first()) : Json(nullptr);
    computed["by_domain"] = count_by_key(all, "domain");
    return result;
}

}  // namespace zorv
