/*
 * Julian dates are the working unit here: julian_day turns a calendar date into one, the sunrise
 * equation adds and subtracts fractions of a day, and jd_to_utc turns the two results back into
 * UTC instants. The functions that take a city first find its local date, then ask
 * sunrise_sunset_utc about that date or its neighbours and compare the answers with the given
 * instant. A date without a sunrise travels as an empty optional, which they meet with the local
 * hour or by skipping the date.
 */
#include "core/solar_times.h"

#include <QTime>
#include <QTimeZone>
#include <cmath>
#include <numbers>

namespace zorv {

namespace {

constexpr double J2000 = 2451545.0;
constexpr double J2000_NOON_OFFSET = 2451545.0009;
constexpr double EARTH_TILT = 23.4397;
constexpr double HORIZON_ALTITUDE = -0.8333;  // refraction and the sun's radius

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}
double sin_deg(double d)
{
    return std::sin(radians(d));
}
double cos_deg(double d)
{
    return std::cos(radians(d));
}

double reduce_degrees(double d)
{
    // fmod keeps the sign of its dividend, so a negative angle needs one more turn: -30 becomes
    // 330, while 725 becomes 5.
    double r = std::fmod(d, 360.0);
    if (r < 0.0) {
        r += 360.0;
    }
    return r;
}

double floor_div(double a, double b)
{
    return std::floor(a / b);
}

QDate local_date(const CityPreset& city, const QDateTime& now_utc)
{
    return now_utc.toTimeZone(city.time_zone()).date();
}

}  // namespace

double julian_day(int year, int month, int day)
{
    double y = year;
    double m = month;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year. For 1 January 2000 this gives y = 1999, m = 13, a = 19, b =
    // -13 and the result 2451544.5.
    if (month <= 2) {
        y -= 1;
        m += 12;
    }
    const double a = floor_div(y, 100.0);
    const double b = 2.0 - a + floor_div(a, 4.0);
    return std::trunc(365.25 * (y + 4716.0)) + std::trunc(30.6001 * (m + 1.0)) + day + b - 1524.5;
}

QDateTime jd_to_utc(double julian_date)
{
    // Julian days begin at noon; the added half day makes z change at midnight and leaves f as the
    // part of the day since 0:00 UTC.
    const double j = julian_date + 0.5;
    const double z = std::trunc(j);
    const double f = j - z;
    double a = z;
    // Day 2299161 is 15 October 1582, the first Gregorian date; earlier days skip the century
    // correction and come out in the Julian calendar.
    if (z >= 2299161.0) {
        const double alpha = std::trunc((z - 1867216.25) / 36524.25);
        a = z + 1.0 + alpha - floor_div(alpha, 4.0);
    }
    const double b = a + 1524.0;
    const double c = std::trunc((b - 122.1) / 365.25);
    const double d = std::trunc(365.25 * c);
    const double e = std::trunc((b - d) / 30.6001);
    const int day = int(b - d - std::trunc(30.6001 * e));
    // e counts months in a year that starts in March, so 14 and 15 are January and February of the
    // next year. For 2451544.5, e = 14 and c = 6715 give January 2000.
    const int month = int(e < 14.0 ? e - 1.0 : e - 13.0);
    const int year = int(month > 2 ? c - 4716.0 : c - 4715.0);

    const double hours = f * 24.0;
    const int hour = int(std::trunc(hours));
    const double minutes = (hours - hour) * 60.0;
    const int minute = int(std::trunc(minutes));
    const int second = int(std::trunc((minutes - minute) * 60.0));
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

std::optional<SunTimes> sunrise_sunset_utc(double lat, double lon, const QDate& date)
{
    if (!date.isValid()) {
        return std::nullopt;
    }
    const double jdn = julian_day(date.year(), date.month(), date.day()) + 0.5;
    // Ties go to the even neighbour.
    const double n = std::nearbyint(jdn - J2000_NOON_OFFSET + lon / 360.0);
    // Longitude is positive to the east and moves solar noon earlier: at 139.65 the shift is 0.388
    // day, so mean noon falls near 02:43 UTC.
    const double j_star = J2000_NOON_OFFSET - lon / 360.0 + n;
    const double m = reduce_degrees(357.5291 + 0.98560028 * (j_star - J2000));
    const double c = 1.9148 * sin_deg(m) + 0.02 * sin_deg(2.0 * m) + 0.0003 * sin_deg(3.0 * m);
    const double lambda = reduce_degrees(m + c + 180.0 + 102.9372);
    const double j_transit = j_star + 0.0053 * sin_deg(m) - 0.0069 * sin_deg(2.0 * lambda);
    const double sin_delta = sin_deg(lambda) * sin_deg(EARTH_TILT);
    const double cos_delta = std::cos(std::asin(sin_delta));
    const double denominator = cos_deg(lat) * cos_delta;
    // At the poles cos(lat) is practically zero and the division below would have no usable
    // result.
    if (std::abs(denominator) < 1e-9) {
        return std::nullopt;
    }
    const double cos_omega = (sin_deg(HORIZON_ALTITUDE) - sin_deg(lat) * sin_delta) / denominator;
    // Above 1 the sun stays below the horizon, below -1 it stays above it. The negated test also
    // turns NaN away, which a plain "> 1.0" would let through to acos.
    if (!(std::abs(cos_omega) <= 1.0)) {
        return std::nullopt;
    }
    const double omega = degrees(std::acos(cos_omega));
    // omega is half the daylight as an angle: 90 degrees is 0.25 day, six hours on either side of
    // the transit.
    return SunTimes {jd_to_utc(j_transit - omega / 360.0), jd_to_utc(j_transit + omega / 360.0)};
}

TimeState get_time_state(const CityPreset& city, const QDateTime& now_utc)
{
    const QDateTime local = now_utc.toTimeZone(city.time_zone());
    const std::optional<SunTimes> sun = sunrise_sunset_utc(city.lat, city.lon, local.date());
    if (!sun) {
        const int hour = local.time().hour();
        return {QString(hour >= 6 && hour < 20 ? DAY : NIGHT), std::nullopt, std::nullopt};
    }
    const QDateTime& sr = sun->sunrise;
    const QDateTime& ss = sun->sunset;
    // Stays NIGHT for an instant more than an hour before sunrise or more than an hour after
    // sunset.
    QLatin1StringView state = NIGHT;
    if (now_utc >= sr.addSecs(-60 * 60) && now_utc <= sr.addSecs(30 * 60)) {
        state = DAWN;
    } else if (now_utc >= ss.addSecs(-30 * 60) && now_utc <= ss.addSecs(60 * 60)) {
        state = DUSK;
    } else if (now_utc > sr.addSecs(30 * 60) && now_utc < ss.addSecs(-30 * 60)) {
        state = DAY;
    }
    return {QString(state), sr, ss};
}

SolarEvents get_next_solar_events(const CityPreset& city, const QDateTime& now_utc)
{
    SolarEvents events;
    const QDate base = local_date(city, now_utc);
    // Dates are tried in ascending order, so the first event found after now_utc is the nearest
    // and is not replaced. Once today's sunrise has passed, tomorrow's fills the gap.
    for (int offset = 0; offset <= 2 && !(events.sunrise && events.sunset); ++offset) {
        const std::optional<SunTimes> sun = sunrise_sunset_utc(city.lat, city.lon, base.addDays(offset));
        if (!sun) {
            continue;
        }
        if (!events.sunrise && sun->sunrise > now_utc) {
            events.sunrise = sun->sunrise;
        }
        if (!events.sunset && sun->sunset > now_utc) {
            events.sunset = sun->sunset;
        }
    }
    return events;
}

SolarEvents get_recent_solar_events(const CityPreset& city, const QDateTime& now_utc)
{
    SolarEvents events;
    const QDate base = local_date(city, now_utc);
    // Runs through all three dates, since a later one can still replace an event already found.
    for (int offset = -2; offset <= 0; ++offset) {
        const std::optional<SunTimes> sun = sunrise_sunset_utc(city.lat, city.lon, base.addDays(offset));
        if (!sun) {
            continue;
        }
        if (sun->sunrise < now_utc && (!events.sunrise || sun->sunrise > *events.sunrise)) {
            events.sunrise = sun->sunrise;
        }
        if (sun->sunset < now_utc && (!events.sunset || sun->sunset > *events.sunset)) {
            events.sunset = sun->sunset;
        }
    }
    return events;
}

}  // namespace zorv
