/*
 * Checks the solar calculations from the bottom up: Julian day conversion, sunrise and sunset in
 * UTC for a local date, the day, dawn, dusk or night state of a moment, and the search for the
 * next and last events. Fixed UTC times anchor the sunrise function, and later tests use its
 * results as the expected values for the state and search functions. Polar places are covered
 * separately, since they have dates without any sunrise. Moments are built in the city's time zone
 * and turned into UTC before they are passed on.
 */
#include "core/solar_times.h"

#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The text must end in Z; without it Qt would read the time in the zone of the machine and the
// expected values would shift.
QDateTime utc(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODate).toUTC();
}

// For ids known to be in the table. An unknown id trips the assertion, while tests that take the
// id from a row look it up themselves and report a normal failure.
const CityPreset& city(const char* id)
{
    const CityPreset* found = CITY_BY_ID.find(QLatin1StringView(id));
    Q_ASSERT(found);
    return *found;
}

// Reads the text as wall-clock time in the city's zone. The first ten characters are the date,
// index 10 is the T that gets skipped, and the time starts at index 11.
QDateTime local(const CityPreset& c, const QString& text)
{
    return QDateTime(
        QDate::fromString(text.left(10), Qt::ISODate), QTime::fromString(text.mid(11), Qt::ISODate), c.time_zone());
}

// A far-north place for polar day and night (Svalbard).
constexpr CityPreset POLAR {QLatin1StringView("longyearbyen"), QLatin1StringView("Europe/Oslo"), 78.0, 15.6};

}  // namespace

class SolarTimesTest final : public QObject
{
    Q_OBJECT
private slots:
    // Julian days begin at noon, so midnight always ends in .5. The rows cover February, which the
    // usual formula counts as month 14 of the year before, a leap day, and the first date of the
    // Gregorian calendar.
    void julian_dates_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<double>("jd");
        QTest::newRow("J2000 day") << QDate(2000, 1, 1) << 2451544.5;
        QTest::newRow("unix epoch") << QDate(1970, 1, 1) << 2440587.5;
        QTest::newRow("february shifts the year") << QDate(1999, 2, 28) << 2451237.5;
        QTest::newRow("leap day") << QDate(2024, 2, 29) << 2460369.5;
        QTest::newRow("gregorian start") << QDate(1582, 10, 15) << 2299160.5;
    }
    void julian_dates()
    {
        QFETCH(QDate, date);
        QFETCH(double, jd);
        QCOMPARE(julian_day(date.year(), date.month(), date.day()), jd);
        // The same number is taken back to a date. A half is exact in binary, so the result must
        // be midnight to the second.
        QCOMPARE(jd_to_utc(jd), QDateTime(date, QTime(0, 0), Qt::UTC));
    }

    // Near 2.45 million a double resolves about 40 microseconds of a day, so fractions of a second
    // survive in the input and must be cut, not rounded.
    void jd_to_utc_drops_the_fraction_of_a_second()
    {
        QCOMPARE(jd_to_utc(2451545.0), utc(u"2000-01-01T12:00:00Z"_s));
        // 0.9 s past 06:00 is still 06:00:00.
        QCOMPARE(jd_to_utc(2451544.75 + 0.9 / 86400.0), utc(u"2000-01-01T06:00:00Z"_s));
        // One and a half seconds past midnight gives 00:00:01.
        QCOMPARE(jd_to_utc(2440587.5 + 1.5 / 86400.0), utc(u"1970-01-01T00:00:01Z"_s));
    }

    // The date column is the local date, so the UTC result may lie on a neighbouring one. Tokyo's
    // sunrise at 21:51:51 UTC on the 14th is 06:51:51 on the 15th there, and San Francisco's
    // sunset falls on the 16th in UTC.
    void sunrise_and_sunset_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDateTime>("sunrise");
        QTest::addColumn<QDateTime>("sunset");
        QTest::newRow("tokyo") << u"tokyo"_s << QDate(2026, 1, 15) << utc(u"2026-01-14T21:51:51Z"_s)
                               << utc(u"2026-01-15T07:51:30Z"_s);
        QTest::newRow("san francisco") << u"san_francisco"_s << QDate(2026, 1, 15) << utc(u"2026-01-15T15:25:02Z"_s)
                                       << utc(u"2026-01-16T01:15:23Z"_s);
        QTest::newRow("london") << u"london"_s << QDate(2026, 1, 15) << utc(u"2026-01-15T08:00:50Z"_s)
                                << utc(u"2026-01-15T16:21:00Z"_s);
    }
    void sunrise_and_sunset()
    {
        QFETCH(QString, id);
        QFETCH(QDate, date);
        QFETCH(QDateTime, sunrise);
        QFETCH(QDateTime, sunset);
        const CityPreset* c = CITY_BY_ID.find(id);
        QVERIFY(c);
        const auto sun = sunrise_sunset_utc(c->lat, c->lon, date);
        // The result is empty on dates without a sunrise, so it has to be tested before it is
        // read.
        QVERIFY(sun);
        // One second of tolerance either way absorbs the cut to whole seconds.
        QVERIFY2(std::abs(sun->sunrise.secsTo(sunrise)) <= 1, qPrintable(sun->sunrise.toString(Qt::ISODate)));
        QVERIFY2(std::abs(sun->sunset.secsTo(sunset)) <= 1, qPrintable(sun->sunset.toString(Qt::ISODate)));
        // The state at local noon carries the same two times.
        const TimeState state = get_time_state(*c, local(*c, date.toString(Qt::ISODate) + u"T12:00:00"_s).toUTC());
        // No tolerance here: the state must carry exactly the values that the direct call gave for
        // this local date.
        QCOMPARE(state.sunrise, std::optional(sun->sunrise));
        QCOMPARE(state.sunset, std::optional(sun->sunset));
    }

    void every_city_gets_its_local_date()
    {
        // East and west of Greenwich alike: sunrise falls on the local date asked for.
        for (const CityPreset& c : CITY_PRESETS) {
            const QDate date(2026, 1, 15);
            const auto sun = sunrise_sunset_utc(c.lat, c.lon, date);
            QVERIFY2(sun, qPrintable(c.id()));
            QCOMPARE(sun->sunrise.toTimeZone(c.time_zone()).date(), date);
            // Catches a sunset that was taken from the day before, which the date check on the
            // sunrise alone would let through.
            QVERIFY(sun->sunrise < sun->sunset);
        }
    }

    // Counted from the year 2000 these dates have negative day numbers, where cutting toward zero
    // and rounding down differ by a whole day. The times are in UTC.
    void dates_before_2000_data()
    {
        // London's mid-January sunrise and sunset move by about a minute over decades.
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("rise");
        QTest::addColumn<QTime>("set");
        QTest::newRow("1999-12-31") << QDate(1999, 12, 31) << QTime(8, 6) << QTime(16, 2);
        QTest::newRow("1990-01-15") << QDate(1990, 1, 15) << QTime(8, 1) << QTime(16, 21);
        QTest::newRow("1950-01-15") << QDate(1950, 1, 15) << QTime(8, 1) << QTime(16, 21);
    }
    void dates_before_2000()
    {
        QFETCH(QDate, date);
        QFETCH(QTime, rise);
        QFETCH(QTime, set);
        const CityPreset& london = city("london");
        const auto sun = sunrise_sunset_utc(london.lat, london.lon, date);
        QVERIFY(sun);
        const QDateTime expected_rise(date, rise, Qt::UTC);
        const QDateTime expected_set(date, set, Qt::UTC);
        // The table holds whole minutes, so anything under three minutes off is accepted; an error
        // of a whole day would still fail.
        QVERIFY2(std::abs(sun->sunrise.secsTo(expected_rise)) < 180, qPrintable(sun->sunrise.toString(Qt::ISODate)));
        QVERIFY2(std::abs(sun->sunset.secsTo(expected_set)) < 180, qPrintable(sun->sunset.toString(Qt::ISODate)));
    }

    // On this date the sun rises at about 07:25 and sets at about 17:15 local time. Dawn therefore
    // starts near 06:25, which covers 07:00, and dusk runs from about 16:45 to 18:15, which covers
    // 17:30.
    void san_francisco_states_data()
    {
        QTest::addColumn<QString>("local_time");
        QTest::addColumn<QString>("state");
        QTest::newRow("noon") << u"2026-01-15T12:00:00"_s << u"day"_s;
        QTest::newRow("seven") << u"2026-01-15T07:00:00"_s << u"dawn"_s;
        QTest::newRow("evening") << u"2026-01-15T17:30:00"_s << u"dusk"_s;
        QTest::newRow("night") << u"2026-01-15T22:00:00"_s << u"night"_s;
        QTest::newRow("early morning") << u"2026-01-15T03:00:00"_s << u"night"_s;
    }
    void san_francisco_states()
    {
        QFETCH(QString, local_time);
        QFETCH(QString, state);
        const CityPreset& sf = city("san_francisco");
        QCOMPARE(get_time_state(sf, local(sf, local_time).toUTC()).state, state);
    }

    // Dawn reaches from 60 minutes before sunrise to 30 minutes after it, and dusk from 30 minutes
    // before sunset to 60 minutes after it. Both ends belong to the window, so one second beyond
    // them the state changes.
    void window_edges_data()
    {
        QTest::addColumn<bool>("from_sunrise");
        QTest::addColumn<int>("offset_seconds");
        QTest::addColumn<QString>("state");
        QTest::newRow("sunrise - 60 min - 1 s") << true << -3601 << u"night"_s;
        QTest::newRow("sunrise - 60 min") << true << -3600 << u"dawn"_s;
        QTest::newRow("sunrise") << true << 0 << u"dawn"_s;
        QTest::newRow("sunrise + 30 min") << true << 1800 << u"dawn"_s;
        QTest::newRow("sunrise + 30 min + 1 s") << true << 1801 << u"day"_s;
        QTest::newRow("sunset - 30 min - 1 s") << false << -1801 << u"day"_s;
        QTest::newRow("sunset - 30 min") << false << -1800 << u"dusk"_s;
        QTest::newRow("sunset + 60 min") << false << 3600 << u"dusk"_s;
        QTest::newRow("sunset + 60 min + 1 s") << false << 3601 << u"night"_s;
    }
    void window_edges()
    {
        QFETCH(bool, from_sunrise);
        QFETCH(int, offset_seconds);
        QFETCH(QString, state);
        const CityPreset& london = city("london");
        // The noon state supplies the exact sunrise and sunset, and the offsets are added to
        // those. A fixed clock time would miss the edge if the calculation moved by a second.
        const TimeState noon = get_time_state(london, utc(u"2026-01-15T12:00:00Z"_s));
        QVERIFY(noon.sunrise && noon.sunset);
        const QDateTime base = from_sunrise ? *noon.sunrise : *noon.sunset;
        const TimeState at = get_time_state(london, base.addSecs(offset_seconds));
        QCOMPARE(at.state, state);
        // The shifted moments stay on the same London date, so the sunrise reported with them must
        // not change.
        QCOMPARE(at.sunrise, noon.sunrise);
    }

    void short_day_overlap_is_dawn()
    {
        // Near the polar circle in December the day can be shorter than an hour,
        // so the dawn and dusk windows overlap.
        const QDate date(2026, 12, 21);
        // Walks north in small steps until a latitude has a sunrise and a day shorter than an
        // hour. Latitudes with longer days or none at all are skipped, and the missing result is
        // tested before its times are read.
        for (double lat = 66.0; lat < 68.0; lat += 0.02) {
            const auto sun = sunrise_sunset_utc(lat, 15.0, date);
            if (!sun || sun->sunrise.secsTo(sun->sunset) >= 60 * 60) {
                continue;
            }
            const CityPreset north {QLatin1StringView("north"), QLatin1StringView("Europe/Oslo"), lat, 15.0};
            // With a day of 40 minutes the middle is 20 minutes from both sunrise and sunset,
            // inside both windows. The check that follows confirms the dusk side, so the dawn
            // result shows which window wins.
            const QDateTime middle = sun->sunrise.addSecs(sun->sunrise.secsTo(sun->sunset) / 2);
            QVERIFY(middle >= sun->sunset.addSecs(-30 * 60));
            QCOMPARE(get_time_state(north, middle).state, QString(DAWN));
            return;
        }
        // Without this the test would pass without having checked anything if no latitude matched.
        QFAIL("no short day found");
    }

    // Without sunrise and sunset the state follows the local clock: day from 06:00 up to but not
    // including 20:00, and night otherwise. The season does not matter, so noon in midwinter is
    // day too.
    void polar_day_and_night_data()
    {
        QTest::addColumn<QString>("local_time");
        QTest::addColumn<QString>("state");
        QTest::newRow("midsummer 05:59") << u"2026-06-21T05:59:59"_s << u"night"_s;
        QTest::newRow("midsummer 06:00") << u"2026-06-21T06:00:00"_s << u"day"_s;
        QTest::newRow("midsummer 19:59") << u"2026-06-21T19:59:59"_s << u"day"_s;
        QTest::newRow("midsummer 20:00") << u"2026-06-21T20:00:00"_s << u"night"_s;
        QTest::newRow("midwinter noon") << u"2026-12-21T12:00:00"_s << u"day"_s;
        QTest::newRow("midwinter 23:00") << u"2026-12-21T23:00:00"_s << u"night"_s;
    }
    void polar_day_and_night()
    {
        QFETCH(QString, local_time);
        QFETCH(QString, state);
        const QDateTime now = local(POLAR, local_time).toUTC();
        // Makes sure the date really has no sunrise, as the clock rule would otherwise not be the
        // one under test.
        QVERIFY(!sunrise_sunset_utc(POLAR.lat, POLAR.lon, QDate::fromString(local_time.left(10), Qt::ISODate)));
        const TimeState result = get_time_state(POLAR, now);
        QCOMPARE(result.state, state);
        QVERIFY(!result.sunrise);
        QVERIFY(!result.sunset);
        // Midsummer and midwinter lie far inside the polar seasons, so both searches end with
        // empty results instead of returning an event months away.
        const SolarEvents next = get_next_solar_events(POLAR, now);
        QVERIFY(!next.sunrise && !next.sunset);
        const SolarEvents recent = get_recent_solar_events(POLAR, now);
        QVERIFY(!recent.sunrise && !recent.sunset);
    }

    void next_and_recent_events()
    {
        const CityPreset& tokyo = city("tokyo");
        // The neighbouring dates give the expected values, so the searches can be compared
        // exactly.
        const auto today = sunrise_sunset_utc(tokyo.lat, tokyo.lon, QDate(2026, 1, 15));
        const auto yesterday = sunrise_sunset_utc(tokyo.lat, tokyo.lon, QDate(2026, 1, 14));
        const auto tomorrow = sunrise_sunset_utc(tokyo.lat, tokyo.lon, QDate(2026, 1, 16));
        QVERIFY(today && yesterday && tomorrow);

        // Local noon: the sunrise is behind, the sunset ahead.
        const QDateTime noon = local(tokyo, u"2026-01-15T12:00:00"_s).toUTC();
        SolarEvents next = get_next_solar_events(tokyo, noon);
        // Sunrise and sunset are searched for independently: at noon the next sunrise is
        // tomorrow's while the next sunset is still today's. Looking back, the last sunset is
        // yesterday's.
        QCOMPARE(next.sunrise, std::optional(tomorrow->sunrise));
        QCOMPARE(next.sunset, std::optional(today->sunset));
        SolarEvents recent = get_recent_solar_events(tokyo, noon);
        QCOMPARE(recent.sunrise, std::optional(today->sunrise));
        QCOMPARE(recent.sunset, std::optional(yesterday->sunset));

        // At the very instant of sunrise it is neither the next nor the last one.
        next = get_next_solar_events(tokyo, today->sunrise);
        QCOMPARE(next.sunrise, std::optional(tomorrow->sunrise));
        recent = get_recent_solar_events(tokyo, today->sunrise);
        QCOMPARE(recent.sunrise, std::optional(yesterday->sunrise));
    }

    void searches_skip_a_polar_date()
    {
        // Just before the sun returns: the first dates have no sunrise, a later one does.
        const CityPreset& polar = POLAR;
        QDate first_rise;
        // Finds the first date with a sunrise in February 2027 by trying each day, so that the
        // test does not depend on a fixed calendar date.
        for (QDate d(2027, 2, 1); d < QDate(2027, 3, 1); d = d.addDays(1)) {
            if (sunrise_sunset_utc(polar.lat, polar.lon, d)) {
                first_rise = d;
                break;
            }
        }
        QVERIFY(first_rise.isValid());
        // Noon two days earlier is still in the polar night. The forward search has to pass dates
        // without a result and go on to the first that has one, instead of stopping at the first
        // empty day.
        const QDateTime before = local(polar, first_rise.addDays(-2).toString(Qt::ISODate) + u"T12:00:00"_s).toUTC();
        const SolarEvents next = get_next_solar_events(polar, before);
        const auto sun = sunrise_sunset_utc(polar.lat, polar.lon, first_rise);
        QCOMPARE(next.sunrise, std::optional(sun->sunrise));
        QCOMPARE(next.sunset, std::optional(sun->sunset));
        const SolarEvents recent = get_recent_solar_events(polar, before);
        // Behind this moment lie weeks without sun, so the backward search finds nothing.
        QVERIFY(!recent.sunrise && !recent.sunset);
    }
};

// The moc output included below must come after the class, because it refers to its declaration.
QTEST_GUILESS_MAIN(SolarTimesTest)
#include "test_solar_times.moc"
