/*
 * Tests the conversion between numbers and text in both directions. format_grouped and
 * format_grouped_q write a double with thousands commas and a fixed number of places, and must
 * agree with each other. parse_number and parse_integer read text back under a strict grammar,
 * returning an empty optional for whatever they refuse. The two directions are not inverses: the
 * commas that the formatter writes are refused by parse_number.
 */
#include "compat/number_text.h"

#include <QtTest>
#include <cmath>
#include <limits>

class TestNumberText final : public QObject
{
    Q_OBJECT

private slots:
    void grouped_data();
    void grouped();
    void parse_data();
    void parse();
    void parse_integer_data();
    void parse_integer();
};

void TestNumberText::grouped_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("expected");
    // 0.125 is exact in binary and lies halfway between 0.12 and 0.13, so the even last digit
    // wins. Rounding halves up would give 0.13.
    QTest::newRow("tie to even down") << 0.125 << 2 << "0.12";
    QTest::newRow("grouped tie") << 43200.125 << 2 << "43,200.12";
    QTest::newRow("negative one place") << -43200.5 << 1 << "-43,200.5";
    // Rounding adds a digit before the point, so the commas must be placed after rounding;
    // grouping 999 first would give "1000.00".
    QTest::newRow("carry into thousands") << 999.995 << 2 << "1,000.00";
    // The sign survives even when all the digits round to zero.
    QTest::newRow("negative zero kept") << -0.001 << 2 << "-0.00";
    QTest::newRow("no places") << 1234567.891 << 0 << "1,234,568";
    QTest::newRow("half to even 0.5") << 0.5 << 0 << "0";
    QTest::newRow("half to even 1.5") << 1.5 << 0 << "2";
    QTest::newRow("half to even 2.5") << 2.5 << 0 << "2";
    // A tie between 999 and 1000 goes to the even 1000, and the minus sign doesn't count as a
    // digit when the groups are formed.
    QTest::newRow("negative carry") << -999.5 << 0 << "-1,000";
    // Larger than a 64-bit integer can hold, so the whole part can't be formatted by way of one.
    QTest::newRow("huge") << 1e21 << 2 << "1,000,000,000,000,000,000,000.00";
    QTest::newRow("three digits") << 100.0 << 2 << "100.00";
    QTest::newRow("four digits") << 1000.0 << 0 << "1,000";
    // A negative number of places acts as zero places; it doesn't round to tens, which would give
    // 120.
    QTest::newRow("negative places") << 123.0 << -1 << "123";
    QTest::newRow("zero") << 0.0 << 3 << "0.000";
    // Values that aren't finite come out as bare words, with no places and no grouping.
    QTest::newRow("nan") << std::nan("") << 2 << "nan";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "inf";
}

void TestNumberText::grouped()
{
    QFETCH(double, value);
    QFETCH(int, places);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(zorv::format_grouped(value, places)), expected);
    QCOMPARE(zorv::format_grouped_q(value, places), expected);
}

void TestNumberText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("integer") << "42" << true << 42.0;
    QTest::newRow("spaced exponent") << " -1.5e3 " << true << -1500.0;
    QTest::newRow("plus") << "+5" << true << 5.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("capital E") << "2E-2" << true << 0.02;
    // Surrounding space is trimmed by the Unicode set, here an ideographic space and a no-break
    // space, not just ASCII blanks.
    QTest::newRow("unicode spaces") << QString::fromUtf16(u"\u3000 7\u00a0") << true << 7.0;
    QTest::newRow("leading zeros") << "007.50" << true << 7.5;
    // Too small for a double is accepted as zero, while too large is refused further down. Only
    // overflow would lose the size of the number completely.
    QTest::newRow("underflow reads zero") << "1e-400" << true << 0.0;
    QTest::newRow("max") << "1.7976931348623157e308" << true << std::numeric_limits<double>::max();
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("comma") << "1,000" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("infinity") << "Infinity" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    // Overflow has to be caught from the digits alone too, without an exponent to give it away.
    QTest::newRow("overflow digits") << "2" + QString(400, '0') << false << 0.0;
    QTest::newRow("exponent without digits") << "1e" << false << 0.0;
    QTest::newRow("exponent sign only") << "1e+" << false << 0.0;
    QTest::newRow("double sign") << "+-1" << false << 0.0;
    QTest::newRow("inner space") << "1 000" << false << 0.0;
    // Only ASCII digits count. A Unicode digit test would accept these characters.
    QTest::newRow("full-width digits") << QString::fromUtf16(u"１２") << false << 0.0;
    QTest::newRow("arabic-indic digits") << QString::fromUtf16(u"\u0661") << false << 0.0;
    QTest::newRow("currency sign") << "$5" << false << 0.0;
    QTest::newRow("underscore") << "1_000" << false << 0.0;
}

void TestNumberText::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto parsed = zorv::parse_number(QStringView(text));
    QCOMPARE(parsed.has_value(), ok);
    if (ok) {
        QCOMPARE(*parsed, value);
    }
    // The same text as UTF-8 bytes must be accepted or refused alike, so wide spaces and foreign
    // digits reach this overload as multi-byte sequences.
    const auto from_std = zorv::parse_number(text.toStdString());
    QCOMPARE(from_std.has_value(), ok);
}

void TestNumberText::parse_integer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // The column type must match the streamed values exactly, hence the LL suffix on the literals.
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("plain") << "42" << true << 42LL;
    QTest::newRow("signs and spaces") << " -7 " << true << -7LL;
    QTest::newRow("plus") << "+3" << true << 3LL;
    QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qlonglong>::max();
    // The magnitude is one more than the largest positive value, so reading the digits as a
    // positive number and then negating would overflow.
    QTest::newRow("min") << "-9223372036854775808" << true << std::numeric_limits<qlonglong>::min();
    // One past the maximum is refused, not clamped to it or wrapped round to a negative number.
    QTest::newRow("too big") << "9223372036854775808" << false << 0LL;
    QTest::newRow("fraction") << "1.5" << false << 0LL;
    // Refused although 1000 is whole: the written form decides, not the value.
    QTest::newRow("exponent") << "1e3" << false << 0LL;
    QTest::newRow("double sign") << "+-1" << false << 0LL;
    QTest::newRow("sign only") << "-" << false << 0LL;
    QTest::newRow("empty") << "" << false << 0LL;
    QTest::newRow("hex") << "0x1" << false << 0LL;
}

void TestNumberText::parse_integer()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qlonglong, value);
    const auto parsed = zorv::parse_integer(text);
    QCOMPARE(parsed.has_value(), ok);
    // The value is compared only when one was expected; the comparison above has then already
    // shown that it exists.
    if (ok) {
        QCOMPARE(*parsed, value);
    }
}

QTEST_APPLESS_MAIN(TestNumberText)
#include "test_number_text.moc"
