#pragma once

// Sunrise, sunset and the time-of-day state of a preset city, from the
// sunrise equation. Pure functions: the caller passes the current instant.

#include "core/world_clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zorv {

struct SunTimes
{
    QDateTime sunrise;  // UTC, whole seconds
    QDateTime sunset;
};

struct TimeState
{
    QString state;  // NIGHT, DAWN, DAY or DUSK
    std::optional<QDateTime> sunrise;  // of the city's local date; absent in polar day or night
    std::optional<QDateTime> sunset;
};

struct SolarEvents
{
    std::optional<QDateTime> sunrise;
    std::optional<QDateTime> sunset;
};

// The Julian date of 0:00 UT of a Gregorian calendar date.
double julian_day(int year, int month, int day);
// A Julian date as a UTC instant, the fraction of the second dropped.
QDateTime jd_to_utc(double julian_date);
// Sunrise and sunset of a calendar date at the given coordinates; nothing when
// the sun stays above or below the horizon all day.
std::optional<SunTimes> sunrise_sunset_utc(double lat, double lon, const QDate& date);

// The state at `now_utc` with the sunrise and sunset of the city's local date
// that contains it. Dawn is [sunrise - 60 min, sunrise + 30 min], dusk
// [sunset - 30 min, sunset + 60 min], both inclusive, dawn tested first; day
// lies strictly between them. Without a sunrise the local hour decides: day
// from 06:00 to 19:59, else night.
TimeState get_time_state(const CityPreset& city, const QDateTime& now_utc);
// The first sunrise and sunset strictly after `now_utc`, searched over the
// local date and the two after it.
SolarEvents get_next_solar_events(const CityPreset& city, const QDateTime& now_utc);
// The latest sunrise and sunset strictly before `now_utc`, searched over the
// local date and the two before it.
SolarEvents get_recent_solar_events(const CityPreset& city, const QDateTime& now_utc);

}  // namespace zorv
