#pragma once

// One cost, income or debt plan as the dashboard and the AI engine see it,
// with its money and date rules.

#include <QDate>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zorv {

// A date computation left the years 1 to 9999.
class DateRangeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct SubscriptionItem
{
    QString id;
    QString name;
    QString category;  // "cost", "income" or "debt"
    QString billing_type;  // "monthly", "quarterly", "yearly" or "once"
    double amount = 0.0;
    QString currency;
    QString start_date;  // YYYY-MM-DD
    QString end_date;  // YYYY-MM-DD or empty
    int day_of_month = 0;
    QString notes;
    QString tag;
    double tax_rate = 0.0;
    int installment_months = 1;
    double interest_rate = 0.0;
    QString settled_at;  // YYYY-MM-DDTHH:MM:SS, YYYY-MM-DD or empty
    QString expected_settlement_date;

    // A new item with a fresh id; the tax rate is clamped into 0..100, the
    // instalments raised to at least 1 and the interest to at least 0.
    static SubscriptionItem create(const QString& name, const QString& category, const QString& billing_type,
        double amount, const QString& currency, const QString& start_date, const QString& end_date,
        int day_of_month = 1, const QString& notes = {}, const QString& tag = {}, double tax_rate = 0.0,
        int installment_months = 1, double interest_rate = 0.0, const QString& settled_at = {},
        const QString& expected_settlement_date = {});

    double net_amount() const;
    double debt_total_amount() const;
    double monthly_amount() const;
    double amount_for_month(int year, int month) const;
    double display_amount() const;
    bool is_active_in_month(int year, int month) const;

    int schedule_day() const;
    std::optional<QDate> current_period_due_date(const QDate& today = QDate::currentDate()) const;
    bool is_income_settled(const QDate& today = QDate::currentDate()) const;
    void mark_income_settled_now();
    void mark_income_unsettled();

    std::optional<QDate> next_renewal_date(const QDate& today = QDate::currentDate()) const;
    QString next_renewal_tooltip(
        const QString& lang = QStringLiteral("zh"), const QDate& today = QDate::currentDate()) const;
    QString next_renewal_tooltip_html(
        const QString& lang = QStringLiteral("zh"), const QDate& today = QDate::currentDate()) const;

    bool uses_schedule_end_date() const;
    bool is_cancelled() const;
    bool is_ended(const QDate& today = QDate::currentDate()) const;
    // Ends the item with the period that contains today. A debt on an
    // instalment schedule keeps its schedule: nothing changes and false is returned.
    bool cancel(const QDate& today = QDate::currentDate());
    // Empties the end date of a cancelled item; false (and no change) for a
    // debt on an instalment schedule, whose end date is not a cancellation.
    bool resume();
    SubscriptionItem resubscribe(double new_amount, const QString& new_currency, const QString& new_start) const;

    bool operator==(const SubscriptionItem& other) const = default;
};

// Reads YYYY-MM-DD (years 1..9999); nothing for anything else.
std::optional<QDate> parse_iso_date(const QString& text);
// Reads the calendar date of an ISO 8601 date-time or date as written.
std::optional<QDate> parse_iso_date_time_date(const QString& text);
QString iso_date_text(const QDate& date);

// Calendar month stepping; the day is clamped to the new month's length.
// Throws DateRangeError when the result leaves the years 1..9999.
QDate _add_months(const QDate& date, int months);
// The last day of a first billing period, as YYYY-MM-DD; empty for "once",
// other types and an unparsable start.
QString _auto_end_date(const QString& start, const QString& billing_type);
// Fixed-point text with 1..8 decimals and thousands separators.
QString _fmt(double value, int dp = 2);
// A number the user typed (commas allowed as separators); nothing for anything else.
std::optional<double> _parse_amt(const QString& text);

}  // namespace zorv
