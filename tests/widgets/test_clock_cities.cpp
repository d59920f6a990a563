/*
 * Checks the helpers that turn a clock city's id into its offset, label, name, local time, day
 * state and flag. Ids come in two kinds: UTC ids such as "utc_plus_08", which spell out their
 * offset, and preset ids such as "tokyo", which stand for a time zone. The current time is passed
 * in, so the tests work with fixed UTC instants and do not depend on the system clock. An unknown
 * id is no error: its name and meta are the id itself, its state is night, and its time and flag
 * are empty.
 */
#include "core/world_clock.h"
#include "widgets/clock_cities.h"

#include <QTest>
#include <QTimeZone>

using namespace zorv;

class ClockCitiesTest final : public QObject
{
    Q_OBJECT
private slots:
    void utc_ids_and_labels_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::newRow("+8") << 8 << "utc_plus_08"
                            << "UTC+08";
        // Zero counts as plus, so there is one id for it.
        QTest::newRow("0") << 0 << "utc_plus_00"
                           << "UTC+00";
        QTest::newRow("-5") << -5 << "utc_minus_05"
                            << "UTC-05";
        QTest::newRow("-12") << -12 << "utc_minus_12"
                             << "UTC-12";
        QTest::newRow("+14") << 14 << "utc_plus_14"
                             << "UTC+14";
    }
    void utc_ids_and_labels()
    {
        QFETCH(int, offset);
        QFETCH(QString, id);
        QFETCH(QString, label);
        // Id and offset must convert both ways without loss: 8 gives "utc_plus_08", and that gives
        // 8 again. The sign is a word and the number is padded to two digits.
        QCOMPARE(_utc_city_id(offset), id);
        QCOMPARE(_utc_offset_from_city_id(id), std::optional<int>(offset));
        QCOMPARE(_utc_label_from_offset(offset), label);
        QCOMPARE(_clock_city_name(id, "zh"), label);
        QCOMPARE(_clock_city_meta(id), label);
        QVERIFY(_is_utc_city_id(id));
        QVERIFY(_is_valid_clock_city_id(id));
        QVERIFY(!_clock_city_flag(id));
    }

    void utc_id_set_and_malformed_ids()
    {
        // 27 is the whole hours from -12 to +14: twelve below zero, zero itself and fourteen
        // above.
        QCOMPARE(UTC_CITY_ID_SET().size(), 27);
        QVERIFY(!_is_valid_clock_city_id("utc_plus_15"));
        // Naming does not check the range: an id outside the set still gets the label its number
        // spells.
        QCOMPARE(_clock_city_name("utc_plus_15", "en"), QStringLiteral("UTC+15"));
        // Two digits are a minimum width, so a longer number is not cut.
        QCOMPARE(_utc_label_from_offset(100), QStringLiteral("UTC+100"));
        // A malformed id must give no value rather than 0, which would pass for UTC+00. The four
        // cases lack the number, have no digits, use a wrong sign word and a wrong prefix.
        QCOMPARE(_utc_offset_from_city_id("utc_plus"), std::nullopt);
        QCOMPARE(_utc_offset_from_city_id("utc_plus_x"), std::nullopt);
        QCOMPARE(_utc_offset_from_city_id("utc_over_03"), std::nullopt);
        QCOMPARE(_utc_offset_from_city_id("gmt_plus_03"), std::nullopt);
        QVERIFY(!_is_valid_clock_city_id(""));
        // Ids are case-sensitive; "tokyo" is a valid one.
        QVERIFY(!_is_valid_clock_city_id("Tokyo"));
    }

    void utc_day_states_at_the_edges_data()
    {
        QTest::addColumn<QString>("city");
        QTest::addColumn<QTime>("utc");
        QTest::addColumn<QString>("state");
        // Each limit belongs to the state it starts: dawn at 05:00, day at 06:00, dusk at 18:00,
        // night at 19:00. The rows sit on both sides of these limits.
        QTest::newRow("04:59 night") << "utc_plus_00" << QTime(4, 59) << QString(NIGHT);
        QTest::newRow("05:00 dawn") << "utc_plus_00" << QTime(5, 0) << QString(DAWN);
        QTest::newRow("05:30 dawn") << "utc_plus_00" << QTime(5, 30) << QString(DAWN);
        QTest::newRow("06:00 day") << "utc_plus_00" << QTime(6, 0) << QString(DAY);
        QTest::newRow("17:59 day") << "utc_plus_00" << QTime(17, 59) << QString(DAY);
        QTest::newRow("18:00 dusk") << "utc_plus_00" << QTime(18, 0) << QString(DUSK);
        QTest::newRow("18:59 dusk") << "utc_plus_00" << QTime(18, 59) << QString(DUSK);
        QTest::newRow("19:00 night") << "utc_plus_00" << QTime(19, 0) << QString(NIGHT);
        // 22 + 8 = 30, which is 06:00 on the next day, so the state must come from the local time
        // after it wraps past midnight.
        QTest::newRow("+08 at 22:00 UTC is 06:00 day") << "utc_plus_08" << QTime(22, 0) << QString(DAY);
        QTest::newRow("-05 at 10:30 UTC is 05:30 dawn") << "utc_minus_05" << QTime(10, 30) << QString(DAWN);
        QTest::newRow("unknown id") << "nowhere" << QTime(12, 0) << QString(NIGHT);
    }
    void utc_day_states_at_the_edges()
    {
        QFETCH(QString, city);
        QFETCH(QTime, utc);
        QFETCH(QString, state);
        const QDateTime now(QDate(2026, 6, 21), utc, QTimeZone::utc());
        QCOMPARE(_clock_city_state(city, now), state);
    }

    void local_times()
    {
        const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
        const std::optional<QDateTime> plus8 = _clock_city_datetime("utc_plus_08", now);
        QVERIFY(plus8);
        QCOMPARE(plus8->time(), QTime(20, 0));
        // The result must carry its own offset, 28800 seconds, and not just a shifted time of day.
        QCOMPARE(plus8->offsetFromUtc(), 8 * 3600);
        const std::optional<QDateTime> tokyo = _clock_city_datetime("tokyo", now);
        QVERIFY(tokyo);
        QCOMPARE(tokyo->time(), QTime(21, 0));
        QVERIFY(!_clock_city_datetime("nowhere", now));
    }

    void preset_city_names_meta_and_flags()
    {
        QCOMPARE(_clock_city_name("tokyo", "ja"), QStringLiteral("東京"));
        // A language without a name of its own for the city falls back to the English one.
        QCOMPARE(_clock_city_name("tokyo", "pt"), CITY_NAMES_ML.name(u"tokyo", u"en"));
        QCOMPARE(_clock_city_name("nowhere", "en"), QStringLiteral("nowhere"));
        QCOMPARE(_clock_city_meta("tokyo"), QStringLiteral("Asia/Tokyo"));
        QCOMPARE(_clock_city_meta("nowhere"), QStringLiteral("nowhere"));
        QVERIFY(_is_valid_clock_city_id("tokyo"));
        // Two things can go wrong separately: no flag for the id, or a flag whose picture did not
        // load.
        const std::optional<QPixmap> flag = _clock_city_flag("tokyo");
        QVERIFY(flag && !flag->isNull());
        QVERIFY(!_clock_city_flag("nowhere"));
        const QDateTime noon(QDate(2026, 6, 21), QTime(3, 0), QTimeZone::utc());  // 12:00 in Tokyo
        QCOMPARE(_clock_city_state("tokyo", noon), QString(DAY));
    }
};

QTEST_MAIN(ClockCitiesTest)
#include "test_clock_cities.moc"
