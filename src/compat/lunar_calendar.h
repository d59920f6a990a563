#pragma once

// Chinese lunar dates of Gregorian days, from a table of the official lunar
// calendar (lunar years 1900 to 2100: 1900-01-31 to 2101-01-28). A day
// outside the table has no lunar date: callers show nothing rather than a
// guess. Pure and cheap (a binary search over 201 years); any thread.

#include <QDate>
#include <optional>

namespace zorv {

struct LunarDate
{
    int month = 0;  // 1..12
    int day = 0;  // 1..30
    bool leap_month = false;
    bool operator==(const LunarDate&) const = default;
};

// The lunar month, day and leap-month flag of `date`; nothing for an invalid
// date or one outside the table.
std::optional<LunarDate> lunar_date_of(const QDate& date);

// Tests switch the conversion off (and on again) to see the program without it.
void set_lunar_calendar_disabled(bool disabled);

}  // namespace zorv
