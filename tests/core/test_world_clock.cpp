/*
 * Holds the city catalogue, its id index, the table of translated names and the day-state
 * constants to fixed expectations. The order of CITY_PRESETS is the reference: the default id
 * list, DEFAULT_CITY_IDS and CITY_NAMES_ML are compared with it position by position, so a city
 * moved in one table has to move in the others. Slots ending in _data fill a table of rows, and Qt
 * Test then runs the slot of the same name once per row. The tests only read the tables and can
 * run in any order.
 */
#include "core/world_clock.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

class WorldClockTest final : public QObject
{
    Q_OBJECT
private slots:
    void catalog_order_and_ids()
    {
        // The count is written out, so adding or dropping a city means changing 57 here and in
        // every_city_has_seven_names.
        QCOMPARE(qsizetype(CITY_PRESETS.size()), 57);
        QCOMPARE(CITY_BY_ID.size(), 57);
        const QStringList ids = default_city_id_list();
        QCOMPARE(ids.size(), 57);
        QCOMPARE(ids.first(), u"san_francisco"_s);
        QCOMPARE(ids.last(), u"tel_aviv"_s);
        // Lower-case ASCII words joined by single underscores: "san_francisco" matches, while
        // "Tokyo", "a__b" and "utc_08" do not.
        const QRegularExpression id_form(u"^[a-z]+(_[a-z]+)*$"_s);
        QSet<QString> seen;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QCOMPARE(ids[i], CITY_PRESETS[std::size_t(i)].id());
            QCOMPARE(QString(DEFAULT_CITY_IDS[std::size_t(i)]), ids[i]);
            QVERIFY2(id_form.match(ids[i]).hasMatch(), qPrintable(ids[i]));
            // Checked before the insert below, otherwise each id would find itself.
            QVERIFY2(!seen.contains(ids[i]), qPrintable(ids[i]));
            seen.insert(ids[i]);
            const CityPreset* city = CITY_BY_ID.find(ids[i]);
            QVERIFY(city);
            // Compares addresses, not contents: the index must lead to the table's own entry, and
            // an equal copy would fail.
            QCOMPARE(city, &CITY_PRESETS[std::size_t(i)]);
        }
        // The list handed out is a copy.
        QStringList copy = default_city_id_list();
        copy.removeFirst();
        QCOMPARE(default_city_id_list().size(), 57);
    }

    void every_zone_is_known()
    {
        for (const CityPreset& city : CITY_PRESETS) {
            const QTimeZone zone = city.time_zone();
            QVERIFY2(zone.isValid(), qPrintable(QString(city.tz)));
            // Validity alone would let a substitute zone through, so the id has to be the one the
            // row names.
            QCOMPARE(QString::fromLatin1(zone.id()), QString(city.tz));
            QVERIFY(city.lat >= -90 && city.lat <= 90);
            QVERIFY(city.lon >= -180 && city.lon <= 180);
        }
    }

    // Picks rows that are easy to get wrong: Mumbai, Tel Aviv, Beijing and Geneva use a zone named
    // after another city, Buenos Aires has a three-part zone id and two negative coordinates, and
    // London lies just west of zero.
    void city_records_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("tz");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::newRow("mumbai") << u"mumbai"_s << u"Asia/Kolkata"_s << 19.076 << 72.8777;
        QTest::newRow("tel_aviv") << u"tel_aviv"_s << u"Asia/Jerusalem"_s << 32.0853 << 34.7818;
        QTest::newRow("buenos_aires") << u"buenos_aires"_s << u"America/Argentina/Buenos_Aires"_s << -34.6037
                                      << -58.3816;
        QTest::newRow("beijing") << u"beijing"_s << u"Asia/Shanghai"_s << 39.9042 << 116.4074;
        QTest::newRow("geneva") << u"geneva"_s << u"Europe/Zurich"_s << 46.2044 << 6.1432;
        QTest::newRow("london") << u"london"_s << u"Europe/London"_s << 51.5074 << -0.1278;
    }
    void city_records()
    {
        QFETCH(QString, id);
        QFETCH(QString, tz);
        QFETCH(double, lat);
        QFETCH(double, lon);
        const CityPreset* city = CITY_BY_ID.find(id);
        QVERIFY(city);
        QCOMPARE(QString(city->tz), tz);
        // QCOMPARE allows doubles a small relative difference, which suits these rows because none
        // of them expects exactly 0.
        QCOMPARE(city->lat, lat);
        QCOMPARE(city->lon, lon);
    }

    void unknown_ids()
    {
        QVERIFY(!CITY_BY_ID.contains(u"utc_plus_08"));
        // Lookup is case-sensitive: the catalogue's id is "tokyo".
        QVERIFY(!CITY_BY_ID.contains(u"Tokyo"));
        QVERIFY(!CITY_BY_ID.contains(u""));
        QVERIFY(!CITY_NAMES_ML.contains(u"utc_minus_05"));
        // A missing city yields an empty name, not an error; QString equality does not tell null
        // from empty.
        QCOMPARE(CITY_NAMES_ML.name(u"utc_minus_05", u"en"), QString());
    }

    void every_city_has_seven_names()
    {
        QCOMPARE(CITY_NAMES_ML.size(), 57);
        std::size_t i = 0;
        for (const CityNames& row : CITY_NAMES_ML) {
            QCOMPARE(row.city_id, CITY_PRESETS[i].city_id);
            for (QLatin1StringView language : CITY_NAME_LANGUAGES) {
                QVERIFY2(!row.name(language).isEmpty(), qPrintable(QString(row.city_id) + u' ' + QString(language)));
            }
            // Steps along with the row, so row i is held against preset i.
            ++i;
        }
        QCOMPARE(i, std::size_t(57));
    }

    // The rows pin what the table holds, even where the German or Japanese entry keeps the English
    // spelling, as for Munich. The two Tokyo rows differ in one character and would show Japanese
    // and Chinese being swapped.
    void names_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::newRow("munich de") << u"munich"_s << u"de"_s << u"Munich"_s;
        QTest::newRow("munich ja") << u"munich"_s << u"ja"_s << u"Munich"_s;
        QTest::newRow("beijing ja") << u"beijing"_s << u"ja"_s << u"Beijing"_s;
        QTest::newRow("beijing zh") << u"beijing"_s << u"zh"_s << u"北京"_s;
        QTest::newRow("tokyo ja") << u"tokyo"_s << u"ja"_s << u"東京"_s;
        QTest::newRow("tokyo zh") << u"tokyo"_s << u"zh"_s << u"东京"_s;
        QTest::newRow("mexico_city fr") << u"mexico_city"_s << u"fr"_s << u"Mexico"_s;
        QTest::newRow("zurich de") << u"zurich"_s << u"de"_s << u"Zürich"_s;
        QTest::newRow("sao_paulo en") << u"sao_paulo"_s << u"en"_s << u"São Paulo"_s;
        QTest::newRow("ho_chi_minh fr") << u"ho_chi_minh"_s << u"fr"_s << u"Hô Chi Minh-Ville"_s;
        QTest::newRow("seoul ko") << u"seoul"_s << u"ko"_s << u"서울"_s;
        QTest::newRow("tel_aviv zh") << u"tel_aviv"_s << u"zh"_s << u"特拉维夫"_s;
        // A language outside the table gives an empty name; there is no fallback to English.
        QTest::newRow("unknown language") << u"tokyo"_s << u"it"_s << QString();
    }
    void names()
    {
        QFETCH(QString, id);
        QFETCH(QString, language);
        QFETCH(QString, name);
        QCOMPARE(CITY_NAMES_ML.name(id, language), name);
    }

    void day_state_names()
    {
        QCOMPARE(QString(NIGHT), u"night"_s);
        QCOMPARE(QString(DAWN), u"dawn"_s);
        QCOMPARE(QString(DAY), u"day"_s);
        QCOMPARE(QString(DUSK), u"dusk"_s);
    }
};

// Needs no display: this main creates a QCoreApplication only.
QTEST_GUILESS_MAIN(WorldClockTest)
#include "test_world_clock.moc"
