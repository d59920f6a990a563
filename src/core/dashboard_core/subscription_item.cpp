/*
 * Works out the money and the dates of one cost, income or debt plan from its stored fields. Dates
 * are kept as text and parsed by parse_iso_date when a method needs them; a method that cannot
 * read one falls back to a result of its own instead of throwing. Amounts pass through net_amount
 * or debt_total_amount before they become monthly, per-month or display figures. Renewal and
 * cancellation walk from the start date in billing steps with _add_months and catch its
 * DateRangeError. Both renewal tooltips are built from one set of texts, so their wording cannot
 * drift apart.
 */
#include "core/dashboard_core/subscription_item.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/dashboard_core/json_values.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

constexpr int MIN_YEAR = 1;
constexpr int MAX_YEAR = 9999;

bool is_category(const SubscriptionItem& item, const char* category)
{
    return item.category == QLatin1String(category);
}

bool is_billing(const SubscriptionItem& item, const char* billing)
{
    return item.billing_type == QLatin1String(billing);
}

// NaN is replaced before a clamp because every comparison with it is false, so std::clamp would
// hand it through into the amounts.
double finite_or_zero(double value)
{
    return std::isnan(value) ? 0.0 : value;
}

// The monthly share of a value by billing type.
double monthly_share(const QString& billing_type, double value)
{
    if (billing_type == QLatin1String("monthly"))
        return value;
    if (billing_type == QLatin1String("quarterly"))
        return value / 3.0;
    if (billing_type == QLatin1String("yearly"))
        return value / 12.0;
    // "once" and unknown types have no monthly share; amount_for_month treats "once" separately
    // for that reason.
    return 0.0;
}

// The billing period in months that renewals and cancellation step by.
int period_months(const QString& billing_type)
{
    if (billing_type == QLatin1String("quarterly"))
        return 3;
    if (billing_type == QLatin1String("yearly"))
        return 12;
    // Every other type steps by one month, so callers must sort out "once" and, where it matters,
    // unknown types beforehand.
    return 1;
}

// Qt has no year 0: the day before 0001-01-01 falls in year -1, which the year test catches.
QDate day_before(const QDate& date)
{
    const QDate result = date.addDays(-1);
    if (!result.isValid() || result.year() < MIN_YEAR)
        throw DateRangeError("The date lies before the year 1.");
    return result;
}

// Numbers the months without gaps, so that a difference is a count of months across years: 2025-01
// gives 24300 and 2024-11 gives 24298, two months apart.
long long month_index(int year, int month)
{
    return static_cast<long long>(year) * 12 + (month - 1);
}


// The parts shared by the plain and the HTML tooltip; the plain one has no use for the colour, and
// the HTML one sets its own separator.
struct RenewalTexts
{
    QString title;
    QString separator;
    QString date;
    QString countdown;
    QString color;
};

// Returns nothing when next_renewal_date finds no renewal, which leaves both tooltips empty. Any
// language other than "zh" gets the English texts.
std::optional<RenewalTexts> renewal_texts(const SubscriptionItem& item, const QString& lang, const QDate& today)
{
    const auto due = item.next_renewal_date(today);
    if (!due)
        return std::nullopt;
    const bool zh = lang == QLatin1String("zh");
    const bool yearly = item.billing_type == QLatin1String("yearly");
    const qint64 days = std::max<qint64>(0, today.daysTo(*due));
    RenewalTexts texts;
    if (yearly)
        texts.title = zh ? QStringLiteral("到期日") : QStringLiteral("Expiry");
    else
        texts.title = zh ? QStringLiteral("下次续订") : QStringLiteral("Next renewal");
    texts.separator = zh ? QStringLiteral("：") : QStringLiteral(": ");
    texts.date = iso_date_text(*due);
    // Tested before the yearly case, so a yearly plan due today also reads as renewing today, not
    // as expiring in 0 days.
    if (days == 0)
        texts.countdown = zh ? QStringLiteral("今天自动续订") : QStringLiteral("Auto renews today");
    else if (yearly)
        texts.countdown
            = zh ? QStringLiteral("还有 %1 天到期").arg(days) : QStringLiteral("Expires in %1 days").arg(days);
    else
        texts.countdown
            = zh ? QStringLiteral("还有 %1 天自动续订").arg(days) : QStringLiteral("Auto renews in %1 days").arg(days);
    // The colour marks urgency: 0 to 9 days, 10 to 29 days, and 30 days or more.
    if (days < 10)
        texts.color = QStringLiteral("#ef4444");
    else if (days < 30)
        texts.color = QStringLiteral("#f59e0b");
    else
        texts.color = QStringLiteral("#e5e7eb");
    return texts;
}

}  // namespace

std::optional<QDate> parse_iso_date(const QString& text)
{
    // The exact length and the fixed dashes are tested first, so the digit loop below can index
    // all ten characters without a bounds check.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return std::nullopt;
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < lengths[p]; ++i) {
            const QChar c = text[starts[p] + i];
            // Compares with ASCII digits because QChar::isDigit would also accept digits of other
            // scripts, which the subtraction below would turn into wrong numbers.
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            parts[p] = parts[p] * 10 + (c.unicode() - '0');
        }
    }
    if (parts[0] < MIN_YEAR || parts[0] > MAX_YEAR)
        return std::nullopt;
    // QDate itself rejects days that the month lacks, such as 2023-02-29.
    const QDate date(parts[0], parts[1], parts[2]);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The time and the offset are checked for form but not applied: "2024-05-01T23:30:00-05:00" gives
// 2024-05-01, although the UTC date is already May 2.
std::optional<QDate> parse_iso_date_time_date(const QString& text)
{
    const auto date = parse_iso_date(text.left(10));
    if (!date)
        return std::nullopt;
    if (text.size() == 10)
        return date;
    const QChar sep = text[10];
    if (sep != QLatin1Char('T') && sep != QLatin1Char(' '))
        return std::nullopt;
    static const QRegularExpression time_re(
        QStringLiteral("^([01][0-9]|2[0-3])(:[0-5][0-9](:[0-5][0-9]([.,][0-9]{1,6})?)?)?(Z|[+-]([01][0-9]|2[0-3]):?[0-"
                       "5][0-9](:[0-5][0-9])?)?$"));
    if (!time_re.match(text.mid(11)).hasMatch())
        return std::nullopt;
    return date;
}

QString iso_date_text(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QDate _add_months(const QDate& date, int months)
{
    const long long m = static_cast<long long>(date.month() - 1) + months;
    long long year_shift = m / 12;
    long long new_month = m % 12;
    // C++ division truncates toward zero, so a step back needs a correction: January minus one
    // month gives m = -1, a shift of 0 and a remainder of -1, corrected to month 11 (December) of
    // the year before.
    if (new_month < 0) {
        new_month += 12;
        year_shift -= 1;
    }
    const long long year = date.year() + year_shift;
    // Tested before the QDate is built, while the year is still a wide integer, so that the
    // narrowing cast cannot lose anything.
    if (year < MIN_YEAR || year > MAX_YEAR)
        throw DateRangeError("The date lies outside the years 1 to 9999.");
    const QDate first(static_cast<int>(year), static_cast<int>(new_month) + 1, 1);
    // Clamps the day to the target month: 2024-01-31 plus one month gives 2024-02-29, and plus
    // three months 2024-04-30.
    return QDate(first.year(), first.month(), std::min(date.day(), first.daysInMonth()));
}

QString _auto_end_date(const QString& start, const QString& billing_type)
{
    const auto date = parse_iso_date(start);
    if (!date)
        return {};
    // period_months answers 1 for types it does not know, so without this test "once" would get
    // the end date of a monthly plan.
    if (billing_type != QLatin1String("monthly") && billing_type != QLatin1String("quarterly")
        && billing_type != QLatin1String("yearly"))
        return {};
    try {
        // The period ends on the day before the next one starts: a monthly plan from 2024-01-15
        // ends on 2024-02-14.
        return iso_date_text(day_before(_add_months(*date, period_months(billing_type))));
    } catch (const DateRangeError&) {
        return {};
    }
}

// NaN and the infinities are turned into text here, before the grouping formatter, which gets
// finite values only. A dp of 0 or less still gives one decimal.
QString _fmt(double value, int dp)
{
    dp = std::clamp(dp, 1, 8);
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return format_grouped_q(value, dp);
}

std::optional<double> _parse_amt(const QString& text)
{
    QString cleaned = trim_unicode(text);
    // Commas are dropped wherever they stand, so "1,234.5" and "12,34.5" both read as 1234.5; a
    // decimal comma is not understood.
    cleaned.remove(QLatin1Char(','));
    if (cleaned.isEmpty())
        return std::nullopt;
    return parse_number(QStringView(cleaned));
}

// Only the tax rate, instalment count and interest are brought into range; the amount, the dates
// and the type texts are stored as given.
SubscriptionItem SubscriptionItem::create(const QString& name, const QString& category, const QString& billing_type,
    double amount, const QString& currency, const QString& start_date, const QString& end_date, int day_of_month,
    const QString& notes, const QString& tag, double tax_rate, int installment_months, double interest_rate,
    const QString& settled_at, const QString& expected_settlement_date)
{
    SubscriptionItem item;
    item.id = new_uuid_text();
    item.name = name;
    item.category = category;
    item.billing_type = billing_type;
    item.amount = amount;
    item.currency = currency;
    item.start_date = start_date;
    item.end_date = end_date;
    item.day_of_month = day_of_month;
    item.notes = notes;
    item.tag = tag;
    item.tax_rate = std::clamp(finite_or_zero(tax_rate), 0.0, 100.0);
    item.installment_months = std::max(1, installment_months);
    item.interest_rate = std::max(0.0, finite_or_zero(interest_rate));
    item.settled_at = settled_at;
    item.expected_settlement_date = expected_settlement_date;
    return item;
}

// The tax rate is clamped again because the field is public and may have been set without create.
// An income of 1000 at 20 percent gives 800; other categories return the amount unchanged.
double SubscriptionItem::net_amount() const
{
    if (!is_category(*this, "income"))
        return amount;
    const double t = std::clamp(finite_or_zero(tax_rate), 0.0, 100.0);
    return amount * std::max(0.0, 1.0 - t / 100.0);
}

// The interest is a flat percentage on the whole amount, not compounded per month: 1200 at 10
// percent gives 1320.
double SubscriptionItem::debt_total_amount() const
{
    if (!is_category(*this, "debt"))
        return amount;
    return amount * (1.0 + std::max(0.0, finite_or_zero(interest_rate)) / 100.0);
}

double SubscriptionItem::monthly_amount() const
{
    if (is_category(*this, "debt")) {
        if (installment_months > 1)
            return debt_total_amount() / installment_months;
        return monthly_share(billing_type, amount);
    }
    if (is_category(*this, "income"))
        return monthly_share(billing_type, net_amount());
    return monthly_share(billing_type, amount);
}

// What falls into one given month, in contrast to the average of monthly_amount: a one-time item
// counts in full in its start month, while quarterly and yearly items are still spread over the
// months.
double SubscriptionItem::amount_for_month(int year, int month) const
{
    if (!is_active_in_month(year, month))
        return 0.0;
    if (is_category(*this, "debt")) {
        // The total with interest is split evenly: 1200 at 10 percent over 12 instalments gives
        // 110 a month. The billing type plays no part for a debt here.
        if (installment_months > 1)
            return debt_total_amount() / installment_months;
        return debt_total_amount();
    }
    if (is_category(*this, "income"))
        return is_billing(*this, "once") ? net_amount() : monthly_share(billing_type, net_amount());
    return is_billing(*this, "once") ? amount : monthly_share(billing_type, amount);
}

// The amount of one billing period or instalment, not converted to a month: a yearly cost of 120
// shows 120, where monthly_amount gives 10.
double SubscriptionItem::display_amount() const
{
    if (is_category(*this, "debt")) {
        if (installment_months > 1)
            return debt_total_amount() / installment_months;
        return debt_total_amount();
    }
    if (is_category(*this, "income"))
        return net_amount();
    return amount;
}

// A month counts as active when it overlaps the plan by at least a day. Quarterly and yearly plans
// are active in each month of their run, which matches the spread shares of amount_for_month.
bool SubscriptionItem::is_active_in_month(int year, int month) const
{
    if (month < 1 || month > 12 || year < MIN_YEAR || year > MAX_YEAR)
        return false;
    const auto start = parse_iso_date(start_date);
    if (!start)
        return false;
    const QDate first(year, month, 1);
    const QDate last(year, month, first.daysInMonth());
    if (*start > last)
        return false;
    if (!end_date.isEmpty()) {
        // An end date that cannot be read is ignored, which leaves the plan open-ended.
        const auto end = parse_iso_date(end_date);
        if (end && *end < first)
            return false;
    }
    // Not negative here, since a start after the month has already returned. Three instalments
    // from 2024-11 give offsets 0, 1 and 2 for November to January; February has offset 3 and is
    // out.
    const long long offset = month_index(year, month) - month_index(start->year(), start->month());
    if (is_category(*this, "debt")) {
        // A debt is repaid in exactly its instalment count of months from its
        // start month; a debt with one instalment only in its start month.
        return offset < std::max(1, installment_months);
    }
    if (is_billing(*this, "once"))
        return offset == 0;
    return true;
}

// A stored 0 means the day of the start date. The result may be 31 in any month, so callers must
// still limit it to the month's length.
int SubscriptionItem::schedule_day() const
{
    int day = day_of_month;
    if (day == 0) {
        const auto start = parse_iso_date(start_date);
        day = start ? start->day() : 1;
    }
    return std::clamp(day, 1, 31);
}

// Answers for the month of today only, and gives nothing when a quarterly or yearly item has no
// due date in that month.
std::optional<QDate> SubscriptionItem::current_period_due_date(const QDate& today) const
{
    const auto start = parse_iso_date(start_date);
    if (!start)
        return std::nullopt;
    const int d = std::min(schedule_day(), today.daysInMonth());
    if (is_billing(*this, "once"))
        return *start;
    if (is_billing(*this, "monthly"))
        return QDate(today.year(), today.month(), d);
    if (is_billing(*this, "quarterly")) {
        const long long m = month_index(today.year(), today.month()) - month_index(start->year(), start->month());
        // A quarterly item is due in its start month and every third month after: from January,
        // July is 6 months on and due, June is 5 and not.
        if (m >= 0 && m % 3 == 0)
            return QDate(today.year(), today.month(), d);
        return std::nullopt;
    }
    if (is_billing(*this, "yearly")) {
        if (today.month() == start->month())
            return QDate(today.year(), today.month(), d);
        return std::nullopt;
    }
    return std::nullopt;
}

// Items that are not income count as settled, so they never show as outstanding. An empty or
// unreadable settled_at counts as unsettled.
bool SubscriptionItem::is_income_settled(const QDate& today) const
{
    if (!is_category(*this, "income"))
        return true;
    if (settled_at.isEmpty())
        return false;
    const auto settled = parse_iso_date_time_date(settled_at);
    if (!settled)
        return false;
    const auto due = current_period_due_date(today);
    if (!due)
        return true;
    if (is_billing(*this, "once"))
        return *settled >= *due;
    // A payment earlier in the due month counts too: with a due date of 2024-05-15, 2024-05-02
    // settles it and 2024-04-30 does not.
    if (is_billing(*this, "monthly") || is_billing(*this, "quarterly"))
        return (settled->year() == due->year() && settled->month() == due->month()) || *settled >= *due;
    if (is_billing(*this, "yearly"))
        return settled->year() == due->year() || *settled >= *due;
    return true;
}

void SubscriptionItem::mark_income_settled_now()
{
    // Local time without an offset, in a form that parse_iso_date_time_date reads back.
    settled_at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

void SubscriptionItem::mark_income_unsettled()
{
    settled_at.clear();
}

// The first renewal on or after today, for costs only. A one-time cost has one as long as its
// start date is not past.
std::optional<QDate> SubscriptionItem::next_renewal_date(const QDate& today) const
{
    if (!is_category(*this, "cost"))
        return std::nullopt;
    const auto start = parse_iso_date(start_date);
    if (!start)
        return std::nullopt;
    std::optional<QDate> due;
    if (is_billing(*this, "once")) {
        if (*start >= today)
            due = *start;
    } else {
        const int p = period_months(billing_type);
        QDate d = *start;
        try {
            // The strict comparison keeps a renewal that falls on today: from 2024-01-15 monthly,
            // 2024-03-15 is still the answer on that very day.
            while (d < today)
                d = _add_months(d, p);
        } catch (const DateRangeError&) {
            return std::nullopt;
        }
        due = d;
    }
    if (!due)
        return std::nullopt;
    if (is_cancelled()) {
        // A cancelled plan does not renew after its end.
        const auto end = parse_iso_date(end_date);
        // A renewal on the end date itself still counts. An end date that is set but unreadable
        // also means cancelled, so no renewal is given.
        if (!end || *due > *end)
            return std::nullopt;
    }
    return due;
}

QString SubscriptionItem::next_renewal_tooltip(const QString& lang, const QDate& today) const
{
    const auto texts = renewal_texts(*this, lang, today);
    if (!texts)
        return {};
    return texts->title + texts->separator + texts->date + QLatin1Char('\n') + texts->countdown;
}

QString SubscriptionItem::next_renewal_tooltip_html(const QString& lang, const QDate& today) const
{
    const auto texts = renewal_texts(*this, lang, today);
    if (!texts)
        return {};
    const bool zh = lang == QLatin1String("zh");
    return QStringLiteral("<div style=\"color:#e5e7eb;\"><b>") + html_escape(texts->title)
        + (zh ? QStringLiteral("</b>：") : QStringLiteral("</b>: ")) + html_escape(texts->date)
        + QStringLiteral("</div>") + QStringLiteral("<div style=\"color:") + texts->color + QStringLiteral(";\">")
        + html_escape(texts->countdown) + QStringLiteral("</div>");
}

bool SubscriptionItem::uses_schedule_end_date() const
{
    return is_category(*this, "debt") && installment_months > 1;
}

// For all items but instalment debts a set end date is the mark of cancellation; there is no
// separate flag.
bool SubscriptionItem::is_cancelled() const
{
    if (uses_schedule_end_date())
        return false;
    return !end_date.isEmpty();
}

// The end date is the last running day, so the item counts as ended from the day after. No end
// date or an unreadable one means not ended.
bool SubscriptionItem::is_ended(const QDate& today) const
{
    const auto end = parse_iso_date(end_date);
    return end && *end < today;
}

bool SubscriptionItem::cancel(const QDate& today)
{
    if (uses_schedule_end_date())
        return false;
    const auto start = parse_iso_date(start_date);
    if (!start) {
        // Without a readable start there are no periods to walk, so the item ends today.
        end_date = iso_date_text(today);
        return true;
    }
    if (is_billing(*this, "once")) {
        end_date = iso_date_text(*start);
        return true;
    }
    const int p = period_months(billing_type);
    QDate d = *start;
    try {
        // A period that begins today already contains today, hence the inclusive comparison: from
        // 2024-01-15 monthly, cancelling on 2024-03-15 walks to 2024-04-15 and ends on 2024-04-14.
        while (d <= today)
            d = _add_months(d, p);
        end_date = iso_date_text(day_before(d));
    } catch (const DateRangeError&) {
        // The current period runs past the last year a date may have, so the end is set to the
        // last day that parse_iso_date accepts.
        end_date = QStringLiteral("9999-12-31");
    }
    return true;
}

bool SubscriptionItem::resume()
{
    if (uses_schedule_end_date() || end_date.isEmpty())
        return false;
    end_date.clear();
    return true;
}

// Leaves this item untouched as history. The copy gets its own id through create and starts with
// no end date and no settlement.
SubscriptionItem SubscriptionItem::resubscribe(
    double new_amount, const QString& new_currency, const QString& new_start) const
{
    return create(name, category, billing_type, new_amount, new_currency, new_start, QString(), day_of_month, notes,
        tag, tax_rate, installment_months, interest_rate, QString(), expected_settlement_date);
}

}  // namespace zorv
