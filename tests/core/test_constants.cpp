/*
 * Pins the fixed data and the small lookup functions of the core constants: currency names and
 * labels, refresh intervals, rate sources, product identity and theme colours. Expected values are
 * written out literally, so a deliberate change to a constant has to be made here as well. Where a
 * slot has a partner ending in _data, Qt Test runs the partner first and then the slot once per
 * row, and QFETCH reads the columns by name. Cases that depend on environment variables hold them
 * in a ScopedEnv while the function under test runs.
 */
#include "core/constants.h"
#include "test_env.h"

#include <QSet>
#include <QTest>

using namespace zorv;
using zorv::test::ScopedEnv;

namespace {

// Keeps table order and would keep duplicates too, so callers can check the raw order or sort
// their own copy. Uniqueness is checked separately in currency_table_is_complete.
QStringList all_table_codes()
{
    QStringList codes;
    for (const CurrencyNames& entry : CURRENCY_NAMES_ML)
        codes.append(QString::fromLatin1(entry.code));
    return codes;
}

}  // namespace

// The slots share no members, so each can be run alone by name from the command line.
class ConstantsTest final : public QObject
{
    Q_OBJECT
private slots:
    // Checks the table row by row before looking at totals, so a bad entry is reported by its own
    // code and not just as a wrong count.
    void currency_table_is_complete()
    {
        QSet<QString> seen;
        for (const CurrencyNames& entry : CURRENCY_NAMES_ML) {
            const QString code = QString::fromLatin1(entry.code);
            // The upper-case test compares the code with its own upper-cased copy. It matters
            // because lookups are case-sensitive: a row stored as "cnh" would not be found under
            // "CNH".
            QVERIFY2(code.size() == 3 && code == code.toUpper(), entry.code);
            QVERIFY2(!seen.contains(code), entry.code);
            seen.insert(code);
            // An empty name in a single language fails here. At run time such a gap would be easy
            // to miss, since it shows up only for users of that language.
            for (const char* lang : LANGUAGE_CODES)
                QVERIFY2(!entry.name(QLatin1String(lang)).isEmpty(), entry.code);
        }
        // Duplicates have already failed above, so the set size equals the number of rows. Adding
        // a currency means changing this 35, the ones in the catalog and picker tests, and the
        // merged total of 38.
        QCOMPARE(seen.size(), 35);
        for (const char* code : DEFAULT_ROW_CODES)
            QVERIFY2(seen.contains(QLatin1String(code)), code);
        // The table keeps its own order (MXN before MOP), which no list shows.
        QVERIFY(all_table_codes().indexOf("MXN") < all_table_codes().indexOf("MOP"));
    }

    // The rows fix the order of choices: the table name in the asked language, then the table's
    // English name, then the caller's fallback, then the code itself. Plain literals in a row are
    // stored as QString, which is why these columns are declared with that type.
    void localized_name_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        QTest::newRow("CNH ko") << "CNH"
                                << "ko"
                                << ""
                                << "역외 위안";
        // A language without its own column gets the same text as English, and so does an empty
        // language in the next row.
        QTest::newRow("CNH other language") << "CNH"
                                            << "it"
                                            << ""
                                            << "Offshore RMB";
        QTest::newRow("CNH empty language") << "CNH"
                                            << ""
                                            << ""
                                            << "Offshore RMB";
        // The fallback serves only codes that the table lacks. EUR is in the table, so the passed
        // "Euro" is ignored and the Japanese name wins.
        QTest::newRow("table name beats fallback") << "EUR"
                                                   << "ja"
                                                   << "Euro"
                                                   << "ユーロ";
        QTest::newRow("MOP ja") << "MOP"
                                << "ja"
                                << ""
                                << "マカオ・パタカ";
        QTest::newRow("PLN en") << "PLN"
                                << "en"
                                << ""
                                << "Polish Złoty";
        QTest::newRow("KRW fr") << "KRW"
                                << "fr"
                                << ""
                                << "Won Sud-Coréen";
        QTest::newRow("CNY zh") << "CNY"
                                << "zh"
                                << ""
                                << "人民币";
        QTest::newRow("ILS de") << "ILS"
                                << "de"
                                << ""
                                << "Neuer Israelischer Schekel";
        QTest::newRow("ZAR es") << "ZAR"
                                << "es"
                                << ""
                                << "Rand Sudafricano";
        QTest::newRow("unknown with fallback") << "XAU"
                                               << "en"
                                               << "Gold"
                                               << "Gold";
        QTest::newRow("unknown without fallback") << "XAU"
                                                  << "en"
                                                  << ""
                                                  << "XAU";
        // Codes are matched exactly. "cnh" misses the CNH row, and with no fallback it comes back
        // unchanged, not upper-cased.
        QTest::newRow("lower case is unknown") << "cnh"
                                               << "ko"
                                               << ""
                                               << "cnh";
        QTest::newRow("lower case takes fallback") << "cnh"
                                                   << "ko"
                                                   << "x"
                                                   << "x";
        // With nothing to look up and nothing to fall back on, the last resort is the code itself,
        // which is empty here.
        QTest::newRow("empty code") << ""
                                    << "en"
                                    << ""
                                    << "";
    }
    void localized_name()
    {
        QFETCH(QString, code);
        QFETCH(QString, lang);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        QCOMPARE(get_localized_name(code, lang, fallback), expected);
    }

    // A label is the code, one space and the trimmed name. It shrinks to the code alone when the
    // trimmed name is empty or equals the code in any letter case.
    void combo_label_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("joined") << "USD"
                                << "US Dollar"
                                << "USD US Dollar";
        QTest::newRow("name trimmed") << "USD"
                                      << "  US Dollar \t"
                                      << "USD US Dollar";
        // Trimming has to follow Unicode: the ideographic space U+3000 and the no-break space
        // U+00A0 go as well as ASCII blanks.
        QTest::newRow("unicode blanks trimmed") << "JPY"
                                                << "\u3000日元\u00a0"
                                                << "JPY 日元";
        QTest::newRow("empty name") << "USD"
                                    << ""
                                    << "USD";
        QTest::newRow("null name") << "USD" << QString() << "USD";
        QTest::newRow("blank name") << "USD"
                                    << "   "
                                    << "USD";
        QTest::newRow("name is the code") << "XAU"
                                          << "XAU"
                                          << "XAU";
        QTest::newRow("name is the code in other case") << "USD"
                                                        << "usd"
                                                        << "USD";
        // The comparison ignores case, but the result keeps the code as the caller wrote it: "usd"
        // with " USD " gives "usd".
        QTest::newRow("code in lower case, name upper") << "usd"
                                                        << " USD "
                                                        << "usd";
        // Only the name is trimmed. The leading blank of the code survives into the label.
        QTest::newRow("code used as passed") << " usd"
                                             << "US Dollar"
                                             << " usd US Dollar";
    }
    void combo_label()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(currency_combo_label(code, name), expected);
    }

    // With no raw codes the catalog holds just the table, and its keys come out in alphabetical
    // order whatever order the table has.
    void localized_catalog_of_empty_raw_is_the_table_sorted()
    {
        const CurrencyCatalog catalog = build_localized_catalog({}, "en");
        QStringList sorted = all_table_codes();
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(catalog.keys(), sorted);
        QCOMPARE(catalog.size(), 35);
        // The table itself has these two the other way round, so this would fail if the catalog
        // kept insertion order.
        QVERIFY(catalog.keys().indexOf("MOP") < catalog.keys().indexOf("MXN"));
        QCOMPARE(catalog.value("CNH"), QStringLiteral("Offshore RMB"));
    }

    // Merging adds unknown raw codes and keeps the table's names for known ones. EUR is already in
    // the table, so four raw entries add only three keys: 35 + 3 = 38.
    void localized_catalog_merges_raw_codes()
    {
        CurrencyCatalog raw;
        raw.insert("EUR", "Euro");  // the English seed
        raw.insert("XAU", "XAU");  // first seen in a rates reply, named by itself
        raw.insert("ABC", "");  // no name at all
        raw.insert("AAA", "Triple A");
        const CurrencyCatalog catalog = build_localized_catalog(raw, "ja");
        QCOMPARE(catalog.size(), 38);
        QCOMPARE(catalog.value("EUR"), QStringLiteral("ユーロ"));
        QCOMPARE(catalog.value("XAU"), QStringLiteral("XAU"));
        // An empty raw name is replaced by the code, so a catalog entry still has something to
        // show.
        QCOMPARE(catalog.value("ABC"), QStringLiteral("ABC"));
        QCOMPARE(catalog.value("AAA"), QStringLiteral("Triple A"));
        QCOMPARE(catalog.firstKey(), QStringLiteral("AAA"));
        // XAU sorts after USD but before ZAR, so the merged codes are sorted in among the table
        // codes and not appended after them.
        QCOMPARE(catalog.lastKey(), QStringLiteral("ZAR"));
        QVERIFY(catalog.keys().indexOf("USD") < catalog.keys().indexOf("XAU"));
        // The catalog names XAU by its own code, and the label rule then collapses the pair, so
        // the list shows "XAU" and not "XAU XAU".
        QCOMPARE(currency_combo_label("XAU", catalog.value("XAU")), QStringLiteral("XAU"));
    }

    void picker_order()
    {
        // The first 18 codes, CNY to DKK, follow a fixed order of their own; from AED on the rest
        // are alphabetical. Each literal piece needs its trailing blank, or split would yield
        // joined codes such as "NOKDKK".
        const QStringList expected
            = QStringLiteral("CNY USD EUR TWD JPY HKD GBP AUD CAD CHF SGD KRW INR THB NZD SEK NOK "
                             "DKK AED BGN BRL CNH CZK HUF IDR ILS MOP MXN MYR PHP PLN RON SAR "
                             "TRY ZAR")
                  .split(' ');
        QCOMPARE(currency_codes_for_picker(), expected);
        QCOMPARE(currency_codes_for_picker().size(), 35);
    }

    // A tie goes to the smaller interval. For 22.5 both 15 and 30 are 7.5 away, giving 15; for 210
    // both 60 and 360 are 150 away, giving 60. Values outside the range end at 1 or 43200.
    void nearest_interval_data()
    {
        QTest::addColumn<double>("minutes");
        QTest::addColumn<int>("expected");
        QTest::newRow("0 -> 1") << 0.0 << 1;
        QTest::newRow("negative -> 1") << -20.0 << 1;
        QTest::newRow("1 stays") << 1.0 << 1;
        QTest::newRow("3 tie -> 1") << 3.0 << 1;
        QTest::newRow("4 -> 5") << 4.0 << 5;
        QTest::newRow("10 tie -> 5") << 10.0 << 5;
        QTest::newRow("15 stays") << 15.0 << 15;
        QTest::newRow("22.5 tie -> 15") << 22.5 << 15;
        QTest::newRow("45 tie -> 30") << 45.0 << 30;
        QTest::newRow("200 -> 60") << 200.0 << 60;
        QTest::newRow("210 tie -> 60") << 210.0 << 60;
        QTest::newRow("1000 -> 720") << 1000.0 << 720;
        QTest::newRow("43200 stays") << 43200.0 << 43200;
        QTest::newRow("50000 -> 43200") << 50000.0 << 43200;
        // Infinity is equally far from every option, so a plain smallest-distance search would see
        // one big tie and pick 1. The largest interval is expected instead.
        QTest::newRow("infinity -> 43200") << std::numeric_limits<double>::infinity() << 43200;
        // Every ordered comparison with NaN is false, so no option can count as nearest and the
        // default applies.
        QTest::newRow("nan -> default") << std::numeric_limits<double>::quiet_NaN() << 1;
    }
    void nearest_interval()
    {
        QFETCH(double, minutes);
        QFETCH(int, expected);
        QCOMPARE(nearest_refresh_interval(minutes), expected);
    }

    // The millisecond and minute constants describe the same default: 1 minute is 60000 ms.
    // Changing one requires changing the other.
    void interval_constants()
    {
        QCOMPARE(REFRESH_INTERVAL_MS, 60000);
        QCOMPARE(REFRESH_INTERVAL_MINUTES_DEFAULT, 1);
        // Each offered interval must map to itself; otherwise rounding a stored choice would
        // silently change it.
        for (const int option : REFRESH_INTERVAL_OPTIONS)
            QCOMPARE(nearest_refresh_interval(option), option);
        QCOMPARE(refresh_interval_label_key(360), QStringLiteral("interval_6h"));
        QCOMPARE(refresh_interval_label_key(43200), QStringLiteral("interval_30d"));
        // Intervals of up to an hour have no label key, and neither do values that are no option,
        // such as 7. The caller gets an empty string and must handle it.
        QCOMPARE(refresh_interval_label_key(60), QString());
        QCOMPARE(refresh_interval_label_key(7), QString());
        for (const auto& [minutes, key] : REFRESH_INTERVAL_LABEL_KEYS)
            QVERIFY2(minutes > 60, key);
    }

    // Ids match exactly, with neither case folding nor trimming, so a stored id has to be spelled
    // as in the source list.
    void rate_source_lookup_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        QTest::newRow("open_er") << "open_er" << true;
        QTest::newRow("wise") << "wise" << true;
        QTest::newRow("frankfurter") << "frankfurter" << true;
        QTest::newRow("upper case") << "OPEN_ER" << false;
        QTest::newRow("trailing blank") << "open_er " << false;
        QTest::newRow("empty") << "" << false;
    }
    void rate_source_lookup()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        const auto source = rate_source_by_id(id);
        // Checked first because the id below is read through the optional, which must hold a value
        // for that.
        QCOMPARE(source.has_value(), found);
        if (found)
            QCOMPARE(source->id, id);
    }

    // Both the order and the full content of the list are fixed. The count is compared first, and
    // a failure there leaves the slot before the indexes are used.
    void rate_sources_defaults()
    {
        const QList<RateSourceSpec> sources = RATE_SOURCES();
        QCOMPARE(sources.size(), 3);
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // between macro arguments.
        QCOMPARE(sources[0],
            (RateSourceSpec {"wise", "https://api.wise.com/v1/rates?source=EUR",
                "https://docs.wise.com/api-docs/api-reference/rate", true}));
        QCOMPARE(sources[1],
            (RateSourceSpec {"open_er", "https://open.er-api.com/v6/latest/EUR",
                "https://www.exchangerate-api.com/docs/overview", false}));
        QCOMPARE(sources[2],
            (RateSourceSpec {
                "frankfurter", "https://api.frankfurter.dev/v1/latest", "https://frankfurter.dev", false}));
        // The default id must name a source that exists, or a fresh configuration would have
        // nothing to fetch from.
        QVERIFY(rate_source_by_id(QLatin1String(DEFAULT_RATE_SOURCE_ID)));
        QCOMPARE(QLatin1String(DEFAULT_RATE_SOURCE_ID), QLatin1String("open_er"));
    }

    void base_address_overrides_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("rates_url");
        QTest::newRow("wise") << QByteArray("ZORV_WISE_BASE_URL") << "wise" << QByteArray("http://127.0.0.1:5000")
                              << "http://127.0.0.1:5000/v1/rates?source=EUR";
        // Blanks and the final slash are removed, but a path prefix is kept: "/er/" leads to
        // "/er/v6/latest/EUR" without a double slash.
        QTest::newRow("open_er, slash and blanks")
            << QByteArray("ZORV_OPEN_ER_BASE_URL") << "open_er" << QByteArray("  http://127.0.0.1:1/er/ ")
            << "http://127.0.0.1:1/er/v6/latest/EUR";
        QTest::newRow("frankfurter") << QByteArray("ZORV_FRANKFURTER_BASE_URL") << "frankfurter"
                                     << QByteArray("http://localhost:9") << "http://localhost:9/v1/latest";
        // A variable holding only blanks counts as not set, so the public address remains in use.
        QTest::newRow("blank value is ignored") << QByteArray("ZORV_OPEN_ER_BASE_URL") << "open_er" << QByteArray("   ")
                                                << "https://open.er-api.com/v6/latest/EUR";
    }
    void base_address_overrides()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, id);
        QFETCH(QByteArray, value);
        QFETCH(QString, rates_url);
        // Has to be in place before the lookup, because the address is built from the environment
        // when the source is asked for.
        ScopedEnv override(env.constData(), value);
        QCOMPARE(rate_source_by_id(id)->rates_url, rates_url);
    }

    // The names and ids come first, then three scopes for the addresses: no override, a website
    // override, and a feed override.
    void identity()
    {
        QCOMPARE(QLatin1String(APP_NAME), QLatin1String("ZORV"));
        QCOMPARE(QLatin1String(APP_VERSION), QLatin1String("2.1.7"));
        QCOMPARE(QLatin1String(APP_USER_MODEL_ID), QLatin1String("Halvren.ZORV"));
        QCOMPARE(QLatin1String(APP_DIR_NAME), QLatin1String("ZORV"));
        QCOMPARE(QLatin1String(STARTUP_REGISTRY_NAME), QLatin1String("ZORV"));
        {
            // Both variables are taken out so that values set on the developer's machine cannot
            // change the expected defaults.
            ScopedEnv site("ZORV_WEBSITE_BASE_URL", std::nullopt);
            ScopedEnv feed("ZORV_UPDATE_FEED_URL", std::nullopt);
            QCOMPARE(OFFICIAL_WEBSITE_URL(), QStringLiteral("https://zorv.example"));
            QCOMPARE(UPDATE_FEED_URL(), QStringLiteral("https://zorv.example/downloads/zorv/latest.json"));
            QCOMPARE(effective_update_feed_url(), UPDATE_FEED_URL());
        }
        {
            // More than one trailing slash is removed. The feed variable is blank and therefore
            // ignored, so the feed address is built from the overridden website.
            ScopedEnv site("ZORV_WEBSITE_BASE_URL", QByteArray("http://127.0.0.1:8080//"));
            ScopedEnv feed("ZORV_UPDATE_FEED_URL", QByteArray("  "));
            QCOMPARE(OFFICIAL_WEBSITE_URL(), QStringLiteral("http://127.0.0.1:8080"));
            QCOMPARE(effective_update_feed_url(), QStringLiteral("http://127.0.0.1:8080/downloads/zorv/latest.json"));
        }
        {
            // A feed override is used whole, apart from trimming the blank and the newline; no
            // download path is added to it.
            ScopedEnv feed("ZORV_UPDATE_FEED_URL", QByteArray(" http://127.0.0.1:9/feed.json\n"));
            QCOMPARE(effective_update_feed_url(), QStringLiteral("http://127.0.0.1:9/feed.json"));
        }
    }

    // Colours are compared as text, so "#D4D4D0" would fail although it names the same colour as
    // "#d4d4d0".
    void theme_colours()
    {
        QCOMPARE(QLatin1String(UI_TEXT_PRIMARY), QLatin1String("#d4d4d0"));
        QCOMPARE(QLatin1String(UI_TEXT_FIELD), QLatin1String("#d0d0cc"));
        QCOMPARE(QLatin1String(UI_TEXT_EMPHASIS), QLatin1String("#d8d6d2"));
        QCOMPARE(QLatin1String(UI_SUBSCRIPTION_GROUP_NAME), QLatin1String("#e0dcd8"));
        QCOMPARE(QLatin1String(UI_SUBSCRIPTION_GROUP_AMOUNT), QLatin1String("#a8a8a0"));
        QCOMPARE(QLatin1String(UI_SUBSCRIPTION_ITEM_NAME), QLatin1String("#b0aca6"));
        QCOMPARE(QLatin1String(UI_SUBSCRIPTION_ITEM_AMOUNT), QLatin1String("#8f8f8c"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ConstantsTest)
#include "test_constants.moc"
