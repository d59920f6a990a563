#include "lunar_calendar.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace zorv {

namespace {

// The official Chinese lunar calendar from lunar year 1900 (new year on
// 1900-01-31) to lunar year 2100 (its last day 2101-01-28), one entry per
// lunar year:
//   bits 0..11   month 1..12 has 30 days (else 29)
//   bit  12      the leap month has 30 days (else 29)
//   bits 16..19  which month is followed by a leap month (0: none)
// Checked day by day against two independent lunar calendar libraries.
// They disagree only where a new moon falls within a few minutes of
// midnight (1933's leap fifth month, 2097's sixth); this table follows the
// one with the historical almanacs' corrections and high-precision moons.
constexpr std::array<std::uint32_t, 201> LUNAR_YEARS = {
    0x80bd2, 0x00752, 0x00ea5, 0x50b2a, 0x0064b, 0x00a9b, 0x41aa6, 0x0056a, 0x00b59, 0x20baa,
    0x00752, 0x60da5, 0x00b25, 0x00a4b, 0x51a4b, 0x002ad, 0x0056b, 0x205b5, 0x00da9, 0x71e92,
    0x00e92, 0x00d25, 0x50d2d, 0x00a56, 0x002b6, 0x41ad5, 0x006d4, 0x00ea9, 0x20f4a, 0x00e92,
    0x606a6, 0x0052b, 0x00a57, 0x51956, 0x00b5a, 0x006d4, 0x31761, 0x00749, 0x71b13, 0x00a93,
    0x0052b, 0x6151b, 0x00aad, 0x0056a, 0x41da5, 0x00ba4, 0x00b49, 0x20d4b, 0x00a95, 0x70aad,
    0x00536, 0x00aad, 0x51aca, 0x005b2, 0x00da5, 0x31ea2, 0x00d4a, 0x80595, 0x00a97, 0x00556,
    0x60575, 0x00ad5, 0x006d2, 0x40755, 0x00ea5, 0x0064a, 0x3064f, 0x00a9b, 0x70ada, 0x0056a,
    0x00b69, 0x50bb2, 0x00b52, 0x00b25, 0x40b2b, 0x00a4b, 0x80aab, 0x002ad, 0x0056d, 0x615a9,
    0x00da9, 0x00d92, 0x40e95, 0x00d25, 0xa0e4d, 0x00a56, 0x002b6, 0x602f5, 0x006d5, 0x00ea9,
    0x50f52, 0x00e92, 0x00d26, 0x3052e, 0x00a57, 0x80ad6, 0x0035a, 0x006d5, 0x50b69, 0x00749,
    0x00693, 0x40a9b, 0x0052b, 0x00a5b, 0x20aae, 0x0056a, 0x70dd5, 0x00ba4, 0x00b49, 0x50d53,
    0x00a95, 0x0052d, 0x4055d, 0x00ab5, 0x90baa, 0x005d2, 0x00da5, 0x61e8a, 0x00d4a, 0x00c95,
    0x40a9e, 0x00556, 0x00ab5, 0x20ada, 0x006d2, 0x60765, 0x00725, 0x0064b, 0x50657, 0x00cab,
    0x0055a, 0x3056e, 0x00b69, 0xb0f52, 0x00b52, 0x00b25, 0x61d0b, 0x00a4b, 0x004ab, 0x502bb,
    0x005ad, 0x00b6a, 0x20daa, 0x00d92, 0x70ea5, 0x00d25, 0x00a55, 0x51a4d, 0x004b6, 0x005b5,
    0x316d2, 0x00ec9, 0x80f92, 0x00e92, 0x00d26, 0x61516, 0x00a57, 0x004d6, 0x41365, 0x00755,
    0x00749, 0x3074b, 0x00693, 0x70aab, 0x0052b, 0x00a5b, 0x50aba, 0x0056a, 0x00b65, 0x40baa,
    0x00b4a, 0x80d95, 0x00a95, 0x0052d, 0x6056d, 0x00ab5, 0x005aa, 0x405d5, 0x00da5, 0x00d4a,
    0x30e4d, 0x00c96, 0x70cce, 0x00556, 0x00ab5, 0x51ad2, 0x006d2, 0x00ea5, 0x4072a, 0x0068b,
    0x80697, 0x004ab, 0x0055b, 0x61556, 0x00b6a, 0x00752, 0x40b95, 0x00b45, 0x00a8b, 0x20a4f,
    0x004ab,
};

constexpr qint64 FIRST_JULIAN_DAY = 2415051;  // 1900-01-31, new year of lunar 1900

constexpr int month_days(std::uint32_t info, int month)
{
    return (info >> (month - 1)) & 1U ? 30 : 29;
}

constexpr int leap_month_of(std::uint32_t info)
{
    return static_cast<int>((info >> 16) & 0xFU);
}

constexpr int leap_days(std::uint32_t info)
{
    return leap_month_of(info) == 0 ? 0 : ((info >> 12) & 1U ? 30 : 29);
}

constexpr int year_days(std::uint32_t info)
{
    int days = leap_days(info);
    for (int month = 1; month <= 12; ++month)
        days += month_days(info, month);
    return days;
}

// Days from 1900-01-31 to each lunar new year; the last entry is the first
// day after the table.
constexpr std::array<qint64, LUNAR_YEARS.size() + 1> YEAR_STARTS = [] {
    std::array<qint64, LUNAR_YEARS.size() + 1> starts {};
    for (std::size_t year = 0; year < LUNAR_YEARS.size(); ++year)
        starts[year + 1] = starts[year] + year_days(LUNAR_YEARS[year]);
    return starts;
}();

std::atomic<bool> conversion_disabled {false};

}  // namespace

std::optional<LunarDate> lunar_date_of(const QDate& date)
{
    if (conversion_disabled.load(std::memory_order_relaxed) || !date.isValid())
        return std::nullopt;
    const qint64 offset = date.toJulianDay() - FIRST_JULIAN_DAY;
    if (offset < 0 || offset >= YEAR_STARTS.back())
        return std::nullopt;
    const auto next_year = std::upper_bound(YEAR_STARTS.begin(), YEAR_STARTS.end(), offset);
    const std::size_t year = static_cast<std::size_t>(next_year - YEAR_STARTS.begin()) - 1;
    const std::uint32_t info = LUNAR_YEARS[year];
    const int leap = leap_month_of(info);
    int day_in_year = static_cast<int>(offset - YEAR_STARTS[year]);
    for (int month = 1; month <= 12; ++month) {
        const int days = month_days(info, month);
        if (day_in_year < days)
            return LunarDate {month, day_in_year + 1, false};
        day_in_year -= days;
        if (month == leap) {
            if (day_in_year < leap_days(info))
                return LunarDate {month, day_in_year + 1, true};
            day_in_year -= leap_days(info);
        }
    }
    return std::nullopt;  // not reached: the year's days were counted above
}

void set_lunar_calendar_disabled(bool disabled)
{
    conversion_disabled.store(disabled, std::memory_order_relaxed);
}

}  // namespace zorv
