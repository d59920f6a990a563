#pragma once

// The dashboard's server records and timeline events, and the palette of
// schedule colours.

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace zorv {

struct ServerRecord
{
    QString id;
    QString name;
    QString provider;
    QString target;  // host name or IP address the monitor pings
    double billing_amount = 0.0;
    QString billing_cycle;  // "monthly", "quarterly", "yearly" or "once"
    QString currency;
    QString note;
    bool monitor_enabled = true;
    QString created_at;  // YYYY-MM-DDTHH:MM:SS

    // A new record with a fresh id and the current local time. Texts are
    // trimmed; a negative or not-a-number amount becomes 0; the cycle is
    // lower-cased ("yearly" when empty); the currency upper-cased ("CNY" when empty).
    static ServerRecord create(const QString& name, const QString& provider, const QString& target,
        double billing_amount, const QString& billing_cycle, const QString& currency, const QString& note = {},
        bool monitor_enabled = true);

    // name, else provider, else target.
    QString display_name() const;

    bool operator==(const ServerRecord&) const = default;
};

struct ScheduleEvent
{
    QString id;
    QString date;  // YYYY-MM-DD
    QString note;  // the title
    QString created_at;
    QString detail;
    QString color;  // #rrggbb, empty for the first schedule colour

    // A new event with a fresh id and the current local time; an empty date
    // becomes today, an empty title "Untitled event".
    static ScheduleEvent create(
        const QString& date_text, const QString& note, const QString& detail = {}, const QString& color = {});

    // Days from `today` to the event (negative once passed); nothing when the
    // date is not a calendar date.
    std::optional<qint64> days_left(const QDate& today = QDate::currentDate()) const;

    bool operator==(const ScheduleEvent&) const = default;
};

// Blue (the default), green, yellow, pink, purple.
inline constexpr std::array<std::string_view, 5> SCHEDULE_COLOR_VALUES
    = {"#60a5fa", "#4ade80", "#fbbf24", "#f472b6", "#a78bfa"};

// The current local time as YYYY-MM-DDTHH:MM:SS.
QString local_timestamp_text();

}  // namespace zorv
