/*
 * Checks how currency codes and city ids lead through two tables to a flag code, and how that code
 * selects an SVG document that is drawn into a pixmap of the asked size and pixel ratio. Some
 * tests walk the tables and all flag documents, others sample single pixels or compare sizes. The
 * rendered pixmaps and the render counter outlive a single test. The tests that count renders
 * therefore compare against a value read beforehand and use sizes that no earlier test has asked
 * for with the same flag.
 */
#include "core/flags.h"
#include "core/world_clock.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Codes whose SVG does not come from the icon set and so lacks its "flag-icons-" id. A further
// drawing has to be listed here, or set_flags_come_from_the_package() will demand that id from it.
const QStringList DRAWN_FLAGS
    = {u"at"_s, u"be"_s, u"bo"_s, u"de"_s, u"es"_s, u"fi"_s, u"gr"_s, u"ie"_s, u"it"_s, u"nl"_s, u"pt"_s};

// Reads the pixel at a position given as fractions of width and height, from 0 to 1. The product
// is cut to a whole number: 0.5 of 270 gives 135. A fraction of 1.0 would give 270, one past the
// edge, and is held at 269.
QColor pixel_at(const QImage& image, double fx, double fy)
{
    const int x = std::min(image.width() - 1, int(fx * image.width()));
    const int y = std::min(image.height() - 1, int(fy * image.height()));
    return image.pixelColor(x, y);
}

}  // namespace

class FlagsTest final : public QObject
{
    Q_OBJECT
private slots:
    void every_table_value_renders()
    {
        // Gathers the flag codes of both tables; rows that share a flag count once, so the 164 +
        // 57 = 221 rows leave 165 codes.
        QSet<QString> codes;
        for (const FlagCodeRow& row : CURRENCY_TO_ISO) {
            codes.insert(QString(row.flag));
            const QPixmap pixmap = get_currency_flag_pixmap(QString(row.key), QSize(24, 18));
            QVERIFY2(!pixmap.isNull(), qPrintable(QString(row.key)));
        }
        for (const FlagCodeRow& row : CITY_TO_ISO) {
            codes.insert(QString(row.flag));
            const QPixmap pixmap = get_city_flag_pixmap(QString(row.key), QSize(24, 18));
            QVERIFY2(!pixmap.isNull(), qPrintable(QString(row.key)));
        }
        // Exact sizes, so a row added or lost by accident shows up. A deliberate change to a table
        // has to update these numbers and possibly the count of codes below.
        QCOMPARE(CURRENCY_TO_ISO.size(), 164);
        QCOMPARE(CITY_TO_ISO.size(), 57);
        // 152 set flags, Madagascar, El Salvador and the eleven drawings.
        QCOMPARE(codes.size(), 165);
        // Checked in one direction only: each code in the tables needs a flag, but a flag may
        // exist that no table uses.
        const QStringList available = flag_codes();
        for (const QString& code : codes) {
            QVERIFY2(available.contains(code), qPrintable(code));
        }
    }

    void city_table_covers_exactly_the_presets()
    {
        // Equal sizes and every preset found in the table together mean that the table has no
        // extra city, as long as no two presets share an id.
        QCOMPARE(CITY_TO_ISO.size(), CITY_PRESETS.size());
        for (const CityPreset& city : CITY_PRESETS) {
            QVERIFY2(CITY_TO_ISO.contains(city.id()), qPrintable(city.id()));
        }
    }

    void set_flags_come_from_the_package()
    {
        for (const QString& code : flag_codes()) {
            const QByteArray svg = flag_svg(code);
            // The document has to begin with the root element itself, with no XML declaration or
            // comment before it.
            QVERIFY2(svg.startsWith("<svg"), qPrintable(code));
            if (DRAWN_FLAGS.contains(code)) {
                QVERIFY2(!svg.contains("flag-icons-"), qPrintable(code));
            } else {
                // The id carries the code, so a flag stored under the wrong code fails here even
                // though it would render well.
                QVERIFY2(svg.contains("id=\"flag-icons-" + code.toLatin1() + "\""), qPrintable(code));
                QVERIFY2(svg.contains("viewBox=\"0 0 640 480\""), qPrintable(code));
            }
        }
    }

    void every_flag_document_renders_cleanly()
    {
        // The renderer warns about what it cannot draw; every flag draws whole.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        for (const QString& code : flag_codes()) {
            QSvgRenderer renderer(flag_svg(code));
            QVERIFY2(renderer.isValid(), qPrintable(code));
            // The image is left unfilled: only the warnings matter here, and no pixel is read.
            QImage image(32, 24, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            renderer.render(&painter);
        }
    }

    void gradient_shading_is_kept()
    {
        // Belize's woodcutters are shaded by gradients that take their stops
        // from gradients without a radius of their own.
        const QImage image = flag_pixmap(u"bz", QSize(640, 480)).toImage();
        // At 640 by 480 the pixmap has the size of the flag's own view box, so these are document
        // coordinates.
        const QColor skin = image.pixelColor(255, 180);
        // A warm tone has far more red than blue. Black, white or grey, as a lost gradient could
        // leave behind, would give a difference of 0.
        QVERIFY2(skin.red() - skin.blue() > 60, qPrintable(skin.name()));
    }

    // An empty flag in a row means that the currency has none, and the pixmap must then be null.
    void currency_lookup_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("flag");
        QTest::newRow("EUR") << u"EUR"_s << u"eu"_s;
        // The table itself has upper-case keys; this row is there for the pixmap function, which
        // gets the code as written.
        QTest::newRow("eur lower case") << u"eur"_s << u"eu"_s;
        QTest::newRow("CNH") << u"CNH"_s << u"cn"_s;
        QTest::newRow("CNY") << u"CNY"_s << u"cn"_s;
        QTest::newRow("GBP") << u"GBP"_s << u"gb"_s;
        // Guernsey, the Isle of Man and Jersey pounds all show the British flag.
        QTest::newRow("GGP") << u"GGP"_s << u"gb"_s;
        QTest::newRow("IMP") << u"IMP"_s << u"gb"_s;
        QTest::newRow("JEP") << u"JEP"_s << u"gb"_s;
        QTest::newRow("MGA own flag") << u"MGA"_s << u"mg"_s;
        QTest::newRow("SVC own flag") << u"SVC"_s << u"sv"_s;
        // A currency shared by several countries still gets a single flag, so the rows from here
        // to XOF pin which country stands for it.
        QTest::newRow("XCD") << u"XCD"_s << u"bb"_s;
        QTest::newRow("XAF") << u"XAF"_s << u"cm"_s;
        QTest::newRow("XOF") << u"XOF"_s << u"sn"_s;
        QTest::newRow("XPF") << u"XPF"_s << u"pf"_s;
        QTest::newRow("ANG") << u"ANG"_s << u"cw"_s;
        QTest::newRow("XCG") << u"XCG"_s << u"cw"_s;
        QTest::newRow("BOB drawn") << u"BOB"_s << u"bo"_s;
        // QString() equals what value() returns for a missing key, so this row and the next need
        // no special case in the table check.
        QTest::newRow("unknown") << u"ZZZ"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void currency_lookup()
    {
        QFETCH(QString, currency);
        QFETCH(QString, flag);
        // Upper-cased only for the direct table lookup. The pixmap function below receives the
        // code unchanged and has to deal with the case itself.
        QCOMPARE(CURRENCY_TO_ISO.value(currency.toUpper()), flag);
        const QPixmap pixmap = get_currency_flag_pixmap(currency, QSize(30, 20));
        if (flag.isEmpty()) {
            QVERIFY(pixmap.isNull());
        } else {
            // Compares pixels, so a currency that led to the wrong flag would fail even with a
            // pixmap of the right size.
            QCOMPARE(pixmap.toImage(), flag_pixmap(flag, QSize(30, 20)).toImage());
        }
    }

    // Codes that must be turned down. The last two look like paths: a code must not reach a
    // resource outside the flags, even one that exists.
    void missing_flags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QString();
        QTest::newRow("no image") << u"xx"_s;
        QTest::newRow("three letters") << u"usa"_s;
        QTest::newRow("path-like") << u".."_s;
        QTest::newRow("not a flag resource") << u"../lucide/settings"_s;
    }
    void missing_flags()
    {
        QFETCH(QString, code);
        // All three ways to ask have to agree that there is no flag: a null pixmap, false and
        // empty bytes.
        QVERIFY(flag_pixmap(code, QSize(24, 18)).isNull());
        QVERIFY(!has_flag(code));
        QVERIFY(flag_svg(code).isEmpty());
    }

    void city_lookup_data()
    {
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("flag");
        QTest::newRow("madrid") << u"madrid"_s << u"es"_s;
        QTest::newRow("barcelona") << u"barcelona"_s << u"es"_s;
        QTest::newRow("berlin") << u"berlin"_s << u"de"_s;
        QTest::newRow("frankfurt") << u"frankfurt"_s << u"de"_s;
        QTest::newRow("munich") << u"munich"_s << u"de"_s;
        QTest::newRow("vienna") << u"vienna"_s << u"at"_s;
        QTest::newRow("hong_kong") << u"hong_kong"_s << u"hk"_s;
        // City ids are matched exactly, unlike currency codes, so a capital letter finds nothing.
        QTest::newRow("other case") << u"Tokyo"_s << QString();
        // Clocks for a plain UTC offset belong to no country and have no flag.
        QTest::newRow("utc clock") << u"utc_plus_08"_s << QString();
    }
    void city_lookup()
    {
        QFETCH(QString, city);
        QFETCH(QString, flag);
        QCOMPARE(CITY_TO_ISO.value(city), flag);
        // The pixmap is null exactly when the table has no entry, so both directions are tested at
        // once.
        QCOMPARE(get_city_flag_pixmap(city, QSize(20, 20)).isNull(), flag.isEmpty());
    }

    // Each row names a point as fractions of the flag and the exact colour there. The points lie
    // inside an area of one colour, because smoothing at an edge would mix two colours and break
    // the comparison.
    void drawn_flag_colours_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("fx");
        QTest::addColumn<double>("fy");
        QTest::addColumn<QString>("colour");
        QTest::newRow("at top") << u"at"_s << 0.5 << 0.15 << u"#c8102e"_s;
        QTest::newRow("at middle") << u"at"_s << 0.5 << 0.5 << u"#ffffff"_s;
        QTest::newRow("at bottom") << u"at"_s << 0.5 << 0.85 << u"#c8102e"_s;
        QTest::newRow("be hoist") << u"be"_s << 0.15 << 0.5 << u"#000000"_s;
        QTest::newRow("be middle") << u"be"_s << 0.5 << 0.5 << u"#fdda25"_s;
        QTest::newRow("be fly") << u"be"_s << 0.85 << 0.5 << u"#ef3340"_s;
        QTest::newRow("de top") << u"de"_s << 0.5 << 0.15 << u"#000000"_s;
        QTest::newRow("de middle") << u"de"_s << 0.5 << 0.5 << u"#dd0000"_s;
        QTest::newRow("de bottom") << u"de"_s << 0.5 << 0.85 << u"#ffce00"_s;
        QTest::newRow("fi field") << u"fi"_s << 0.1 << 0.1 << u"#ffffff"_s;
        // The denominators follow the flag's own grid: Finland is 1800 wide, so 6.5 / 18 is x =
        // 650 in the drawing and pixel 97 in an image 270 wide.
        QTest::newRow("fi upright") << u"fi"_s << 6.5 / 18 << 0.1 << u"#002f6c"_s;
        QTest::newRow("fi bar") << u"fi"_s << 0.8 << 0.5 << u"#002f6c"_s;
        QTest::newRow("fi lower fly") << u"fi"_s << 0.8 << 0.85 << u"#ffffff"_s;
        // Nine stripes make eighteen half stripes, so odd numerators hit the middle of a stripe: 1
        // is the first, 3 the second and 17 the last.
        QTest::newRow("gr first stripe") << u"gr"_s << 20.0 / 27 << 1.0 / 18 << u"#0d5eaf"_s;
        QTest::newRow("gr second stripe") << u"gr"_s << 20.0 / 27 << 3.0 / 18 << u"#ffffff"_s;
        QTest::newRow("gr canton") << u"gr"_s << 2.0 / 27 << 2.0 / 18 << u"#0d5eaf"_s;
        QTest::newRow("gr cross upright") << u"gr"_s << 5.0 / 27 << 2.0 / 18 << u"#ffffff"_s;
        QTest::newRow("gr cross bar") << u"gr"_s << 2.0 / 27 << 5.0 / 18 << u"#ffffff"_s;
        QTest::newRow("gr last stripe") << u"gr"_s << 0.5 << 17.0 / 18 << u"#0d5eaf"_s;
        QTest::newRow("ie hoist") << u"ie"_s << 0.15 << 0.5 << u"#169b62"_s;
        QTest::newRow("ie middle") << u"ie"_s << 0.5 << 0.5 << u"#ffffff"_s;
        QTest::newRow("ie fly") << u"ie"_s << 0.85 << 0.5 << u"#ff883e"_s;
        QTest::newRow("it hoist") << u"it"_s << 0.15 << 0.5 << u"#009246"_s;
        QTest::newRow("it middle") << u"it"_s << 0.5 << 0.5 << u"#ffffff"_s;
        QTest::newRow("it fly") << u"it"_s << 0.85 << 0.5 << u"#ce2b37"_s;
        QTest::newRow("nl top") << u"nl"_s << 0.5 << 0.15 << u"#ae1c28"_s;
        QTest::newRow("nl middle") << u"nl"_s << 0.5 << 0.5 << u"#ffffff"_s;
        QTest::newRow("nl bottom") << u"nl"_s << 0.5 << 0.85 << u"#21468b"_s;
        QTest::newRow("pt green") << u"pt"_s << 0.1 << 0.5 << u"#006600"_s;
        QTest::newRow("pt red") << u"pt"_s << 0.9 << 0.5 << u"#ff0000"_s;
        // Given in the units of the 600 by 400 drawing, because the ring is narrow and a rounder
        // fraction could miss it.
        QTest::newRow("pt emblem ring") << u"pt"_s << 240.0 / 600 << 148.0 / 400 << u"#ffff00"_s;
        QTest::newRow("es top") << u"es"_s << 0.5 << 0.1 << u"#aa151b"_s;
        QTest::newRow("es middle") << u"es"_s << 0.5 << 0.5 << u"#f1bf00"_s;
        QTest::newRow("es bottom") << u"es"_s << 0.5 << 0.9 << u"#aa151b"_s;
        QTest::newRow("bo top") << u"bo"_s << 0.5 << 0.1 << u"#d52b1e"_s;
        QTest::newRow("bo middle") << u"bo"_s << 0.5 << 0.5 << u"#fcd116"_s;
        QTest::newRow("bo bottom") << u"bo"_s << 0.5 << 0.9 << u"#007a33"_s;
    }
    void drawn_flag_colours()
    {
        QFETCH(QString, code);
        QFETCH(double, fx);
        QFETCH(double, fy);
        QFETCH(QString, colour);
        // The flag is fitted into this box, so its height may be less than 180. The fractions are
        // applied to the real image size and stay right.
        const QImage image = flag_pixmap(code, QSize(270, 180)).toImage();
        QVERIFY(!image.isNull());
        // name() gives lower-case #rrggbb without alpha, so the expected colours are written the
        // same way.
        QCOMPARE(pixel_at(image, fx, fy).name(), colour);
    }

    // The drawings keep their own proportions instead of the 4:3 of the icon set; the sizes are
    // those of the documents, before any scaling.
    void drawn_flag_proportions_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QSize>("natural");
        QTest::newRow("at") << u"at"_s << QSize(900, 600);
        QTest::newRow("be") << u"be"_s << QSize(900, 780);
        QTest::newRow("de") << u"de"_s << QSize(1000, 600);
        QTest::newRow("fi") << u"fi"_s << QSize(1800, 1100);
        QTest::newRow("gr") << u"gr"_s << QSize(600, 400);
        QTest::newRow("ie") << u"ie"_s << QSize(1200, 600);
        QTest::newRow("it") << u"it"_s << QSize(1500, 1000);
        QTest::newRow("nl") << u"nl"_s << QSize(900, 600);
        QTest::newRow("pt") << u"pt"_s << QSize(600, 400);
        QTest::newRow("es") << u"es"_s << QSize(750, 500);
        // Drawn like the ten above it, yet with the same 640 by 480 as a flag from the set.
        QTest::newRow("bo") << u"bo"_s << QSize(640, 480);
        QTest::newRow("set flag") << u"jp"_s << QSize(640, 480);
    }
    void drawn_flag_proportions()
    {
        QFETCH(QString, code);
        QFETCH(QSize, natural);
        QCOMPARE(flag_default_size(code), natural);
    }

    // The flag is fitted into the box with its proportions kept, and the result is multiplied by
    // the ratio.
    void renders_at_the_asked_size_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("4:3 exact") << u"us"_s << QSize(24, 18) << 1.0 << QSize(24, 18);
        QTest::newRow("4:3 at ratio 2") << u"us"_s << QSize(24, 18) << 2.0 << QSize(48, 36);
        // 20 by 15 at 1.5 gives 30 by 22.5, and the half pixel is rounded up to 23.
        QTest::newRow("4:3 at ratio 1.5") << u"jp"_s << QSize(20, 15) << 1.5 << QSize(30, 23);
        // The width of 30 sets the limit: 30 * 3 / 5 = 18, so the pixmap is lower than the box and
        // is not padded to fill it.
        QTest::newRow("5:3 in a square") << u"de"_s << QSize(30, 30) << 1.0 << QSize(30, 18);
        QTest::newRow("2:1 in a tall box") << u"ie"_s << QSize(20, 40) << 1.0 << QSize(20, 10);
    }
    void renders_at_the_asked_size()
    {
        QFETCH(QString, code);
        QFETCH(QSize, box);
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        const QPixmap pixmap = flag_pixmap(code, box, ratio);
        // size() counts device pixels, not the logical size that the caller asked for.
        QCOMPARE(pixmap.size(), pixels);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
    }

    void empty_size_gives_nothing()
    {
        // A default QSize is -1 by -1, so this covers negative sides, the next line a single zero
        // side and the last a zero ratio.
        QVERIFY(flag_pixmap(u"us", QSize()).isNull());
        QVERIFY(flag_pixmap(u"us", QSize(0, 10)).isNull());
        QVERIFY(flag_pixmap(u"us", QSize(10, 10), 0.0).isNull());
    }

    void cache_by_code_and_size()
    {
        const QPixmap first = flag_pixmap(u"kr", QSize(32, 24));
        // Read after the first call, so only renders caused by the repeated calls would show.
        const int renders = flag_render_count();
        const QPixmap again = flag_pixmap(u"kr", QSize(32, 24));
        QCOMPARE(flag_render_count(), renders);
        // Equal cache keys mean the same shared pixmap, which is more than equal pixels.
        QCOMPARE(again.cacheKey(), first.cacheKey());
        // Upper case finds the same entry.
        QCOMPARE(flag_pixmap(u"KR", QSize(32, 24)).cacheKey(), first.cacheKey());
        QCOMPARE(flag_render_count(), renders);
        // Currencies that share a flag share the entry.
        const QPixmap cny = get_currency_flag_pixmap(u"CNY", QSize(32, 24));
        // Read anew, because the CNY call above may have rendered the Chinese flag.
        const int after_cny = flag_render_count();
        QCOMPARE(get_currency_flag_pixmap(u"cnh", QSize(32, 24)).cacheKey(), cny.cacheKey());
        QCOMPARE(flag_render_count(), after_cny);
        // Another size is rendered anew at that size.
        const QPixmap larger = flag_pixmap(u"kr", QSize(64, 48));
        QCOMPARE(flag_render_count(), after_cny + 1);
        QCOMPARE(larger.size(), QSize(64, 48));
        // It has the same 64 by 48 pixels as the one before, yet it is rendered again: the ratio
        // is part of what tells entries apart.
        const QPixmap sharper = flag_pixmap(u"kr", QSize(32, 24), 2.0);
        QCOMPARE(flag_render_count(), after_cny + 2);
        QCOMPARE(sharper.size(), QSize(64, 48));
    }

    void prefetched_flags_match_and_count_once()
    {
        // Rendered on worker threads, handed over on the first ask: the same
        // pixels as a direct render, counted once, cached like any other.
        const QSize size(34, 26);
        // Seven codes but four flags: us, eu, jp and cn. CNH and CNY share one, and the last two
        // entries have none.
        const QStringList codes {u"USD"_s, u"EUR"_s, u"JPY"_s, u"CNH"_s, u"CNY"_s, u"XYZ"_s, QString()};
        prefetch_currency_flag_pixmaps(codes, size, 2.0);
        prefetch_currency_flag_pixmaps(codes, size, 2.0);  // already under way: nothing more
        // Read after the prefetch, so the increases below come from collecting the flags and not
        // from starting the work.
        const int before = flag_render_count();
        const QPixmap us = get_currency_flag_pixmap(u"USD", size, 2.0);
        QCOMPARE(flag_render_count(), before + 1);
        QCOMPARE(us.devicePixelRatio(), 2.0);
        QCOMPARE(get_currency_flag_pixmap(u"usd", size, 2.0).cacheKey(), us.cacheKey());
        // Two asks for one flag, so the count rises by one for both.
        QCOMPARE(get_currency_flag_pixmap(u"CNH", size, 2.0).cacheKey(), get_currency_flag_pixmap(u"CNY", size, 2.0).cacheKey());
        QVERIFY(get_currency_flag_pixmap(u"XYZ", size, 2.0).isNull());
        QCOMPARE(flag_render_count(), before + 2);  // us and cn; eu and jp still wait in their futures

        // A flag drawn directly at the same size and ratio has the same pixels.
        const QImage prefetched = get_currency_flag_pixmap(u"EUR", size, 2.0).toImage();
        prefetch_flag_pixmaps({u"eu"_s}, size, 2.0);  // cached now: skipped
        const QByteArray svg = flag_svg(u"eu");
        QSvgRenderer renderer(svg);
        // Takes its size from the prefetched image, so the rounding of the fitted size is not
        // worked out a second time here.
        QImage direct(prefetched.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and whatever the flag leaves uncovered would
        // otherwise differ at random.
        direct.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is used again.
            QPainter painter(&direct);
            // Both hints have to match those of the flag renderer, or pixels along the edges would
            // differ.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(direct.size())));
        }
        // Set only after painting: a ratio set earlier would scale the painter, and the target
        // rectangle above is in device pixels.
        direct.setDevicePixelRatio(2.0);
        // Images in different formats compare as unequal, so the pixmap's image is converted
        // first.
        QCOMPARE(prefetched.convertToFormat(QImage::Format_ARGB32_Premultiplied), direct);
        QVERIFY(!get_currency_flag_pixmap(u"JPY", size, 2.0).isNull());
    }

    // The text variants give an empty string even for a currency that has a pixmap, such as USD.
    void text_flags_are_empty()
    {
        QCOMPARE(get_currency_flag(u"USD"), QString());
        QCOMPARE(get_city_flag(u"tokyo"), QString());
        QCOMPARE(get_city_flag(u""), QString());
    }
};

// QPixmap needs a GUI application object, which the guiless main of the other tests does not
// create.
QTEST_MAIN(FlagsTest)
#include "test_flags.moc"
