/*
 * Tests the text helpers that work on Unicode text and JSON values: HTML escaping, the space set
 * and trimming, case folding, cutting by code points, and truth of loosely typed JSON. Several
 * build on the same ideas, so the rows repeat them from different sides: the space set decides
 * what trimming removes, and folding underlies both equality and search. The text cases lean on
 * characters that take two UTF-16 units or change length when folded, where code that works unit
 * by unit would go wrong. Each test is a table paired with a short body that compares one row at a
 * time.
 */
#include "compat/text_util.h"

#include <QtTest>

using zorv::Json;

class TestTextUtil final : public QObject
{
    Q_OBJECT

private slots:
    void space_set_data();
    void space_set();
    void trim_data();
    void trim();
    void fold_data();
    void fold();
    void fold_contains_data();
    void fold_contains();
    void code_points_data();
    void code_points();
    void html_escape_data();
    void html_escape();
    void loose_truth_data();
    void loose_truth();
};

void TestTextUtil::html_escape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("Netflix 月费") << QStringLiteral("Netflix 月费");
    // An ampersand made by the escaping must not be escaped again: replacing "<" before "&" would
    // turn it into "&amp;lt;".
    QTest::newRow("markup") << QStringLiteral("<b>A&B</b>") << QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt;");
    // Both kinds of quote are escaped, so the result also fits inside an attribute value,
    // whichever quote surrounds it.
    QTest::newRow("quotes") << QStringLiteral("\"it's\"") << QStringLiteral("&quot;it&#x27;s&quot;");
}

void TestTextUtil::html_escape()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(zorv::html_escape(text), expected);
}

void TestTextUtil::space_set_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<bool>("space");
    // Includes the separators 0x1C to 0x1F and the next-line character 0x85, which narrower space
    // tests leave out.
    const uint spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
        0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (uint c : spaces) {
        // addRow formats the name as printf does, so 0x09 gives "U+0009 space" and a failure names
        // its code point.
        QTest::addRow("U+%04X space", c) << c << true;
    }
    // Many of these sit just outside a run of spaces: 0x08 and 0x0E around 0x09 to 0x0D, 0x1B and
    // 0x21 around 0x1C to 0x20, 0x200B after 0x200A. The zero-width characters look blank but
    // don't count as space.
    const uint others[] = {0x00, 0x08, 0x0E, 0x1B, 0x21, 0x84, 0x180E, 0x200B, 0x200C, 0x2060, 0xFEFF, 0x41, 0x3001};
    for (uint c : others) {
        QTest::addRow("U+%04X not space", c) << c << false;
    }
}

void TestTextUtil::space_set()
{
    QFETCH(uint, code);
    QFETCH(bool, space);
    QCOMPARE(zorv::is_unicode_space(static_cast<char32_t>(code)), space);
}

void TestTextUtil::trim_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // Only the ends are trimmed; the space between the letters stays.
    QTest::newRow("ascii") << " \t a b \n"
                           << "a b";
    QTest::newRow("ideographic and nbsp") << QString::fromUtf16(u"\u3000\u00a0人民币\u2003\u205f") << "人民币";
    QTest::newRow("file separators") << QString::fromUtf16(u"\u001c\u001fx\u001e") << "x";
    QTest::newRow("next line") << QString::fromUtf16(u"\u0085x\u2028\u2029") << "x";
    // Follows from the space set: U+200B and U+FEFF are not in it, so they stop the trimming.
    QTest::newRow("zero width space kept")
        << QString::fromUtf16(u"\u200bx\ufeff") << QString::fromUtf16(u"\u200bx\ufeff");
    QTest::newRow("all space") << " \u3000 "
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // The emoji is two UTF-16 units, and neither half may be taken for space or dropped.
    QTest::newRow("surrogate pair kept") << QString::fromUtf16(u" \U0001F600 ") << QString::fromUtf16(u"\U0001F600");
}

void TestTextUtil::trim()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(zorv::trim_unicode(input), expected);
}

void TestTextUtil::fold_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    // Full folding turns the sharp s into "ss", so texts of different lengths can be equal.
    // Comparing lengths first would break this row.
    QTest::newRow("sharp s") << QString::fromUtf16(u"Straße") << "STRASSE" << true;
    QTest::newRow("ascii case") << "Hello"
                                << "hELLO" << true;
    // Greek has two small sigmas, one used at the end of a word; both fold to the same letter as
    // the capital.
    QTest::newRow("final sigma") << QString::fromUtf16(u"ΣΊΣΥΦΟΣ") << QString::fromUtf16(u"σίσυφος") << true;
    QTest::newRow("ligature") << QString::fromUtf16(u"ﬁle") << "FILE" << true;
    // These letters lie beyond U+FFFF, so folding has to join each surrogate pair into a code
    // point before looking it up.
    QTest::newRow("deseret pair") << QString::fromUtf16(u"\U00010400") << QString::fromUtf16(u"\U00010428") << true;
    QTest::newRow("different") << "abc"
                               << "abd" << false;
    QTest::newRow("chinese unchanged") << QString::fromUtf16(u"人民币") << QString::fromUtf16(u"人民币") << true;
    QTest::newRow("dotted I default folding") << QString::fromUtf16(u"I") << QString::fromUtf16(u"ı") << false;
    QTest::newRow("empty") << ""
                           << "" << true;
}

void TestTextUtil::fold()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(zorv::fold_equals(a, b), equal);
    // Comparing the folded texts must give the same answer as fold_equals, so callers may store
    // folded keys and compare those.
    QCOMPARE(zorv::case_fold(a) == zorv::case_fold(b), equal);
}

void TestTextUtil::fold_contains_data()
{
    QTest::addColumn<QString>("haystack");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("found");
    // Both sides are folded before the search: the haystack becomes "grosse strasse 5", which
    // contains "strasse". A position in the folded text therefore needn't match one in the
    // original.
    QTest::newRow("sharp s inside") << QString::fromUtf16(u"Große Straße 5") << "STRASSE" << true;
    QTest::newRow("empty needle") << "abc"
                                  << "" << true;
    QTest::newRow("missing") << "abc"
                             << "x" << false;
    QTest::newRow("longer needle") << "ab"
                                   << "abc" << false;
}

void TestTextUtil::fold_contains()
{
    QFETCH(QString, haystack);
    QFETCH(QString, needle);
    QFETCH(bool, found);
    QCOMPARE(zorv::fold_contains(haystack, needle), found);
}

void TestTextUtil::code_points_data()
{
    QTest::addColumn<QString>("text");
    // QTest demands the exact column type, so the plain integers in the rows are wrapped in
    // qsizetype.
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qsizetype>("cut");
    QTest::addColumn<QString>("expected");
    // Four UTF-16 units but three code points, since the emoji takes two units.
    const QString emoji = QString::fromUtf16(u"a\U0001F600b");
    QTest::newRow("ascii") << "hello" << qsizetype(5) << qsizetype(3) << "hel";
    // Cutting to two code points keeps three units: the letter and the whole pair.
    QTest::newRow("pair counts once") << emoji << qsizetype(3) << qsizetype(2) << QString::fromUtf16(u"a\U0001F600");
    QTest::newRow("never split pair") << emoji << qsizetype(3) << qsizetype(1) << "a";
    QTest::newRow("cut longer than text") << emoji << qsizetype(3) << qsizetype(10) << emoji;
    QTest::newRow("cut zero") << emoji << qsizetype(3) << qsizetype(0) << "";
    // A negative limit gives an empty text, the same as zero, and isn't taken as "no limit".
    QTest::newRow("cut negative") << "abc" << qsizetype(3) << qsizetype(-1) << "";
    QTest::newRow("chinese") << QString::fromUtf16(u"人民币") << qsizetype(3) << qsizetype(2)
                             << QString::fromUtf16(u"人民");
    const QString lone = QString(QChar(0xD83D)) + "x";
    QTest::newRow("lone high surrogate") << lone << qsizetype(2) << qsizetype(1) << QString(QChar(0xD83D));
    QTest::newRow("empty") << "" << qsizetype(0) << qsizetype(4) << "";
}

void TestTextUtil::code_points()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, length);
    QFETCH(qsizetype, cut);
    QFETCH(QString, expected);
    QCOMPARE(zorv::code_point_length(text), length);
    QCOMPARE(zorv::cut_code_points(text, cut), expected);
}

void TestTextUtil::loose_truth_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("truth");
    QTest::newRow("null") << "null" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("0.0") << "0.0" << false;
    QTest::newRow("-0.0") << "-0.0" << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("-1") << "-1" << true;
    // The largest unsigned 64-bit value, which doesn't fit a signed one, still counts as true.
    QTest::newRow("big unsigned") << "18446744073709551615" << true;
    QTest::newRow("0.5") << "0.5" << true;
    QTest::newRow("empty text") << "\"\"" << false;
    // Text is true whenever it isn't empty; its words aren't interpreted, so "false" and "0" are
    // both true.
    QTest::newRow("text false") << "\"false\"" << true;
    QTest::newRow("text 0") << "\"0\"" << true;
    QTest::newRow("empty array") << "[]" << false;
    // Containers go by whether they hold anything, not by what they hold: one zero is enough.
    QTest::newRow("array") << "[0]" << true;
    QTest::newRow("empty object") << "{}" << false;
    QTest::newRow("object") << "{\"a\": null}" << true;
}

void TestTextUtil::loose_truth()
{
    QFETCH(QString, json);
    QFETCH(bool, truth);
    const auto value = zorv::parse_json(json.toStdString());
    // Tells a failed parse from a parsed JSON null: the null row must pass here and then be judged
    // false.
    QVERIFY(value);
    QCOMPARE(zorv::loose_truth(*value), truth);
}

QTEST_APPLESS_MAIN(TestTextUtil)
#include "test_text_util.moc"
