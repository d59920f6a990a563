// Reading the update feed, comparing versions, naming the installer and the
// addresses the updater may fetch.

#include "shell/update/update_feed.h"

#include <QTest>

using namespace zorv;

// Feeds text and bytes to the updater's parsing functions and compares what comes out. Nothing is
// fetched, so the example hosts need not exist. The tests are tables: a slot ending in _data
// supplies the rows for the slot of the same name.
class UpdateFeedTest final : public QObject
{
    Q_OBJECT
private slots:
    void compare_versions_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        // The sign of the comparison: -1 when left is older, 0 when equal, 1 when left is newer.
        QTest::addColumn<int>("expected");
        QTest::newRow("same") << "2.1.7"
                              << "2.1.7" << 0;
        // As text, "10" would sort before "9"; as numbers, 10 is the greater.
        QTest::newRow("numeric, not textual") << "2.1.9"
                                              << "2.1.10" << -1;
        QTest::newRow("missing part is zero") << "2.2"
                                              << "2.2.0" << 0;
        QTest::newRow("no digits counts as zero") << "abc"
                                                  << "0" << 0;
        // The numbers alone would say the opposite, since the candidate's parts are 2, 2, 0, 1
        // against 2, 2, 0. The pre-release mark therefore has to be weighed separately.
        QTest::newRow("release above its candidate") << "2.2.0"
                                                     << "v2.2.0-rc1" << 1;
        QTest::newRow("candidates by number") << "2.2.0-rc1"
                                              << "2.2.0-rc2" << -1;
        // Being a candidate matters only between equal base versions; here 2.2.0 against 2.1.9
        // decides first.
        QTest::newRow("candidate above older release") << "2.2.0-rc1"
                                                       << "2.1.9" << 1;
        QTest::newRow("letter suffix is a pre-release") << "2.2.0beta"
                                                        << "2.2.0" << -1;
        QTest::newRow("leading v ignored") << "v2.1.7"
                                           << "2.1.7" << 0;
        QTest::newRow("newer major") << "10.0"
                                     << "9.9.9" << 1;
        // The counterpart to the candidate row: a fourth number after a dot makes the version
        // newer, while one after "-rc" does not.
        QTest::newRow("build suffix counts as a number") << "2.2.0.1"
                                                         << "2.2.0" << 1;
    }
    void compare_versions()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, expected);
        // The qualifier is needed because this slot has the same name and would be found first.
        QCOMPARE(zorv::compare_versions(left, right), expected);
        // Swapping the sides must turn the sign exactly, so each row also checks the opposite
        // order, and equal versions stay at 0.
        QCOMPARE(zorv::compare_versions(right, left), -expected);
    }

    void version_parts_stay_as_given()
    {
        // The digits of "rc1" come out as a fourth part, with nothing to show that they belong to
        // a pre-release.
        QCOMPARE(_version_parts(u"v2.2.0-rc1"), (QList<qint64> {2, 2, 0, 1}));
        // Text without digits gives a single 0 and not an empty list, which is why "abc" equals
        // "0" above.
        QCOMPARE(_version_parts(u"release"), (QList<qint64> {0}));
    }

    void installer_filename_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The second blank stands right before the version: "%202.2" is "%20" followed by "2.2".
        // Decoded, the name is "ZORV Setup 2.2.exe", and each blank then becomes "_".
        QTest::newRow("percent-decoded, blanks replaced") << "https://h.example/dl/ZORV%20Setup%202.2.exe"
                                                          << "ZORV_Setup_2.2.exe";
        // The last path part is "get", which has no .exe ending, so the name is built from
        // info.version instead.
        QTest::newRow("no .exe: named after the version") << "https://h.example/get?id=7"
                                                          << "ZORV_Setup_2.2.0.exe";
        QTest::newRow("letter case kept") << "https://h.example/SETUP.EXE"
                                          << "SETUP.EXE";
        // Decoding gives "/../../x.exe". The slashes become "_" and the dots stay, so what was a
        // path ends up as one plain name.
        QTest::newRow("encoded slashes stay in the name") << "https://h.example/dl/%2F..%2F..%2Fx.exe"
                                                          << "_.._.._x.exe";
        // Decoded this is "a & b.exe"; blank, ampersand and blank together give one "_".
        QTest::newRow("runs of unsafe characters become one _") << "https://h.example/a%20%26%20b.exe"
                                                                << "a_b.exe";
    }
    void installer_filename()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        UpdateInfo info;
        // The same for all rows, but it shows only where the address supplies no usable name.
        info.version = QStringLiteral("2.2.0");
        info.installer_url = url;
        const QString name = _installer_filename(info);
        QCOMPARE(name, expected);
        // Checked for every row, because a slash would turn the file name into a path with
        // folders.
        QVERIFY(!name.contains(QLatin1Char('/')));
    }

    void cache_buster_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no query") << "https://h.example/latest.json"
                                  << "https://h.example/latest.json?_=1700000000";
        // The existing query must stay as written: "%20b" is not decoded, and the new item is
        // appended with "&".
        QTest::newRow("after existing items") << "https://h.example/latest.json?channel=beta&a=%20b"
                                              << "https://h.example/latest.json?channel=beta&a=%20b&_=1700000000";
    }
    void cache_buster()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The number is passed in, so the result can be compared exactly without depending on the
        // clock.
        QCOMPARE(_with_cache_buster(url, 1700000000), expected);
    }

    void feed_reading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("installer_url");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("mandatory");
        // The three bytes of the UTF-8 byte-order mark, which has to be skipped before the JSON is
        // parsed.
        const QByteArray bom = "\xef\xbb\xbf";
        // The blanks around the version are there on purpose: feed_reading() checks that the first
        // character is no blank.
        QTest::newRow("full entry") << QByteArray(
            "{\"version\": \" 2.2.0 \", \"installer_url\": \"https://cdn.example/s.exe\", \"sha256\": \"AB\", "
            "\"size\": 1234, \"notes\": \"n\", \"mandatory\": true, \"published_at\": \"2026-01-01\"}")
                                    << "https://cdn.example/s.exe" << qint64(1234) << true;
        // "+" binds tighter than "<<", so the mark and the text are joined before they enter the
        // row.
        QTest::newRow("byte-order mark") << bom
                + "{\"version\": \"2.2.0\", \"installer_url\": \"https://cdn.example/s.exe\"}"
                                         << "https://cdn.example/s.exe" << qint64(0) << false;
        // An empty installer_url counts as missing, and `url` takes its place.
        QTest::newRow("url when installer_url is empty")
            << QByteArray("{\"version\": \"2.2.0\", \"installer_url\": \"\", \"url\": \"https://cdn.example/u.exe\"}")
            << "https://cdn.example/u.exe" << qint64(0) << false;
        // The name replaces the last part of the feed's own address:
        // ".../downloads/zorv/latest.json" becomes ".../downloads/zorv/ZORV_Setup.exe".
        QTest::newRow("bare file name resolved against the feed")
            << QByteArray("{\"version\": \"2.2.0\", \"installer_url\": \"ZORV_Setup.exe\"}")
            << "https://h.example/downloads/zorv/ZORV_Setup.exe" << qint64(0) << false;
        // Read as an empty address before, which the updater refused without naming it.
        QTest::newRow("an address that is no URL stays as given")
            << QByteArray("{\"version\": \"2.2.0\", \"url\": \"https://c'n.example/u.exe\"}")
            << "https://c'n.example/u.exe" << qint64(0) << false;
        // The fraction is dropped, not rounded: 12.9 gives 12.
        QTest::newRow("fractional size cut")
            << QByteArray("{\"version\": \"2\", \"url\": \"https://c.example/a\", \"size\": 12.9}")
            << "https://c.example/a" << qint64(12) << false;
        QTest::newRow("size as digits") << QByteArray(
            "{\"version\": \"2\", \"url\": \"https://c.example/a\", \"size\": \"77\"}")
                                        << "https://c.example/a" << qint64(77) << false;
        // This and the next two rows read as 0, the same value as for a feed without a size. A
        // useless size does not make the feed fail.
        QTest::newRow("negative size") << QByteArray(
            "{\"version\": \"2\", \"url\": \"https://c.example/a\", \"size\": -5}")
                                       << "https://c.example/a" << qint64(0) << false;
        QTest::newRow("size no number") << QByteArray(
            "{\"version\": \"2\", \"url\": \"https://c.example/a\", \"size\": \"big\"}")
                                        << "https://c.example/a" << qint64(0) << false;
        QTest::newRow("size an object") << QByteArray(
            "{\"version\": \"2\", \"url\": \"https://c.example/a\", \"size\": {}}")
                                        << "https://c.example/a" << qint64(0) << false;
    }
    void feed_reading()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, installer_url);
        QFETCH(qint64, size);
        QFETCH(bool, mandatory);
        const UpdateInfo info
            = _parse_update_info(body, QStringLiteral("https://h.example/downloads/zorv/latest.json"));
        QVERIFY(!info.version.isEmpty());
        QVERIFY(!info.version.front().isSpace());
        QCOMPARE(info.installer_url, installer_url);
        QCOMPARE(info.size, size);
        QCOMPARE(info.mandatory, mandatory);
    }

    void bad_feed_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("list") << QByteArray("[]") << "Update feed must be a JSON object.";
        QTest::newRow("no version") << QByteArray("{\"installer_url\": \"https://c.example/a.exe\"}")
                                    << "Update feed is missing version.";
        QTest::newRow("blank version") << QByteArray("{\"version\": \"  \", \"url\": \"https://c.example/a.exe\"}")
                                       << "Update feed is missing version.";
        // A null `url` counts as missing just like the empty installer_url, so no address is left
        // to use.
        QTest::newRow("no installer") << QByteArray("{\"version\": \"2.2.0\", \"installer_url\": \"\", \"url\": null}")
                                      << "Update feed is missing installer_url.";
        // The byte 0xFF cannot occur in UTF-8 at all. It must be reported as an encoding error,
        // before the empty version is looked at.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\": \"\xff\"}") << "Update feed is not valid UTF-8.";
        // The empty message tells bad_feed() to accept any wording, as long as there is some.
        QTest::newRow("syntax error") << QByteArray("{\"version\": ") << QString();
    }
    void bad_feed()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        try {
            // The result is not needed; only the exception counts. If the call returns, the next
            // line fails the test.
            _parse_update_info(body, QStringLiteral("https://h.example/latest.json"));
            QFAIL("the feed was accepted");
        } catch (const UpdateFeedError& error) {
            if (message.isEmpty())
                QVERIFY(*error.what() != '\0');
            else
                QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void fetchable_addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://zorv.example/latest.json" << true;
        // QUrl turns the scheme into lower case, so the spelling in the feed does not matter.
        QTest::newRow("HTTPS upper case") << "HTTPS://zorv.example/latest.json" << true;
        QTest::newRow("http on the loopback address") << "http://127.0.0.1:8080/latest.json" << true;
        QTest::newRow("http elsewhere") << "http://example.test/latest.json" << false;
        // Plain http is accepted for the numeric loopback address in the row above, but not for
        // the name "localhost".
        QTest::newRow("http on localhost by name") << "http://localhost:8080/latest.json" << false;
        QTest::newRow("ftp") << "ftp://zorv.example/latest.json" << false;
        QTest::newRow("file") << "file:///tmp/latest.json" << false;
        // QUrl reads this as a relative address with an empty scheme, which is not https either.
        QTest::newRow("no scheme") << "zorv.example/latest.json" << false;
    }
    void fetchable_addresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        const QString error = _insecure_address_error(QUrl(url));
        // An empty text means the address may be fetched; otherwise the text is the message to
        // show.
        QCOMPARE(error.isEmpty(), allowed);
        if (!allowed)
            QVERIFY2(error.startsWith(QStringLiteral("Update address must use https: ")), qPrintable(error));
    }
};

// Only text and bytes are handled here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "test_update_feed.moc"
