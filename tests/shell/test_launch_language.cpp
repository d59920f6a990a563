/*
 * Checks the parsing of the --lang start option and the usage text shown when it fails. Each row
 * of parse_data goes through parse_launch_language and is judged by success, then by the code
 * found or by an error that mentions the option. The last test feeds such an error into
 * launch_language_usage, the way a failed start would report it.
 */
#include "shell/launch_language.h"

#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

class LaunchLanguageTest final : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("code");  // empty: no language
        QTest::addColumn<bool>("ok");

        // Having no language is a success with an empty result, not an error, so ok and code have
        // to be checked separately.
        QTest::newRow("no arguments") << QStringList {} << QString() << true;
        QTest::newRow("separate value") << QStringList {u"--lang"_s, u"de"_s} << u"de"_s << true;
        QTest::newRow("joined value") << QStringList {u"--lang=ja"_s} << u"ja"_s << true;
        // Separate and joined spellings share one setting: en is read first, then ko replaces it.
        // The next row swaps the spellings.
        QTest::newRow("last wins") << QStringList {u"--lang"_s, u"en"_s, u"--lang=ko"_s} << u"ko"_s << true;
        QTest::newRow("last wins, separate") << QStringList {u"--lang=fr"_s, u"--lang"_s, u"zh"_s} << u"zh"_s << true;
        QTest::newRow("other arguments ignored")
            << QStringList {u"--updated"_s, u"file.txt"_s, u"--lang"_s, u"es"_s, u"-x"_s} << u"es"_s << true;
        // If --la were taken as short for --lang, xx would be an invalid code and ok would be
        // false.
        QTest::newRow("abbreviation ignored with its value") << QStringList {u"--la"_s, u"xx"_s} << QString() << true;
        QTest::newRow("longer option ignored") << QStringList {u"--language"_s, u"de"_s} << QString() << true;
        QTest::newRow("longer joined option ignored") << QStringList {u"--langs=de"_s} << QString() << true;
        QTest::newRow("single dash ignored") << QStringList {u"-lang"_s, u"de"_s} << QString() << true;
        QTest::newRow("unknown code") << QStringList {u"--lang"_s, u"xx"_s} << QString() << false;
        QTest::newRow("upper case code") << QStringList {u"--lang"_s, u"EN"_s} << QString() << false;
        QTest::newRow("missing value at the end") << QStringList {u"--lang"_s} << QString() << false;
        QTest::newRow("option instead of value") << QStringList {u"--lang"_s, u"--updated"_s} << QString() << false;
        QTest::newRow("empty joined value") << QStringList {u"--lang="_s} << QString() << false;
        // The valid en does not rescue the later xx: the whole parse fails instead of falling back
        // to the earlier value.
        QTest::newRow("bad value after a good one")
            << QStringList {u"--lang=en"_s, u"--lang=xx"_s} << QString() << false;
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, code);
        QFETCH(bool, ok);
        const LaunchLanguage result = parse_launch_language(args);
        QCOMPARE(result.ok(), ok);
        // A failed row ends here, after checking that the message names the option; its code is
        // not compared.
        if (!ok) {
            QVERIFY(result.error.contains(u"--lang"_s));
            return;
        }
        QCOMPARE(result.code.has_value(), !code.isEmpty());
        if (result.code)
            QCOMPARE(*result.code, code);
    }

    void usage_names_option_and_choices()
    {
        const LaunchLanguage result = parse_launch_language({u"--lang"_s, u"xx"_s});
        const QString text = launch_language_usage(u"zorv"_s, result.error);
        // Empty parts are skipped, so a trailing line break does not count as a third line.
        QCOMPARE(text.split(u'\n', Qt::SkipEmptyParts).size(), 2);
        QVERIFY(text.startsWith(u"usage: zorv [--lang {en,zh,es,de,fr,ja,ko}]\n"_s));
        QVERIFY(text.contains(u"zorv: error: argument --lang: invalid choice: 'xx'"_s));
        QCOMPARE(LAUNCH_USAGE_EXIT_STATUS, 2);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(LaunchLanguageTest)
#include "test_launch_language.moc"
