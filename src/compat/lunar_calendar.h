#pragma once

// Chinese lunar dates of Gregorian days, from ICU's Chinese calendar. The
// calendar is opened on the first conversion (never at start) and kept for
// the life of the process; when it cannot be opened, or a day cannot be
// converted, there is no lunar date: callers show nothing rather than a guess.
// GUI thread only.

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

// The lunar month, day and leap-month flag of `date` (taken at its local
// noon); nothing for an invalid date, off the GUI thread, or when ICU fails.
std::optional<LunarDate> lunar_date_of(const QDate& date);

// Converts every day from `from` to `to` ahead of use, with one ICU
// conversion per lunar month (the other days follow within the month's
// length as ICU gives it); later lunar_date_of calls find them ready.
void lunar_prefetch(const QDate& from, const QDate& to);

// One conversion straight from ICU, past the kept answers (for checks).
std::optional<LunarDate> lunar_date_uncached(const QDate& date);

// Whether conversions are possible at all (opens the calendar when it was not yet).
bool lunar_calendar_available();

// Whether the calendar has been opened by a conversion so far.
bool lunar_calendar_opened();

// Tests switch the conversion off (and on again) to see the program without it.
void set_lunar_calendar_disabled(bool disabled);
// Drops the kept answers (tests start from nothing).
void forget_lunar_dates();

}  // namespace zorv
