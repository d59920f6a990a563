/*
 * Checks decimal arithmetic and its text form, partly against a tab-separated table of expected
 * results and partly with rows written here. For each table row, reference_table chooses a branch
 * by the operation's name, turns the result into text and compares that text. Text is compared
 * because equal values such as 5 and 5.0 may print differently, and trailing zeros are part of the
 * result. A missing result becomes the word ERROR, so a refusal can be an expected outcome like
 * any other.
 */
#include "compat/decimal.h"
#include "compat/json_text.h"
#include "compat/number_text.h"

#include <QFile>
#include <QtTest>
#include <limits>

using zorv::Decimal;

namespace {

// Lets a table field hold tabs and line ends. A backslash with t or n becomes that character, and
// before anything else it is dropped and the next character kept. A lone backslash at the end
// stays.
QString unescape(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            // Steps over the escaped character at once, so two backslashes followed by t give a
            // backslash and a t, not a tab.
            const QChar next = field[++i];
            out += next == 't' ? QChar('\t') : next == 'n' ? QChar('\n') : next;
        } else {
            out += field[i];
        }
    }
    return out;
}

Decimal value_of(const QString& text)
{
    const auto parsed = Decimal::parse(text);
    if (!parsed) {
        // Ends the whole process, since a bad operand is a mistake in the test data and there is
        // no value to go on with.
        qFatal("table operand does not parse: %s", qPrintable(text));
    }
    return *parsed;
}

QString text_of(const std::optional<Decimal>& value)
{
    return value ? value->to_qstring() : QStringLiteral("ERROR");
}

}  // namespace

class TestDecimal final : public QObject
{
    Q_OBJECT

private slots:
    void reference_table_data();
    void reference_table();
    void issue_examples_data();
    void issue_examples();
    void from_int_data();
    void from_int();
    void exponent_and_sign_data();
    void exponent_and_sign();
    void out_of_range_throws();
    void default_is_zero();
};

// Expected results computed once with Python's decimal module (see
// data/make_decimal_table.py).
void TestDecimal::reference_table_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("expected");
    QFile file(QStringLiteral(ZORV_TEST_DATA_DIR "/decimal_cases.tsv"));
    QVERIFY2(file.open(QIODevice::ReadOnly), "decimal_cases.tsv is missing");
    int line = 0;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        // Counted before blank lines are skipped, so the number in a row's name matches the line
        // in the file.
        ++line;
        // readLine keeps the line end, and the last line of the file may not have one.
        if (raw.endsWith('\n')) {
            raw.chop(1);
        }
        if (raw.isEmpty()) {
            continue;
        }
        // Split before unescaping, so that an escaped tab inside an operand does not act as a
        // separator.
        const QStringList fields = QString::fromUtf8(raw).split('\t');
        // Operations with one operand still need all four fields; the unused one may be empty, as
        // split keeps empty parts.
        QVERIFY2(fields.size() == 4, qPrintable(QStringLiteral("bad line %1").arg(line)));
        QTest::addRow("%d: %s %s %s", line, qPrintable(fields[0]), qPrintable(fields[1]), qPrintable(fields[2]))
            << fields[0] << unescape(fields[1]) << unescape(fields[2]) << fields[3];
    }
}

void TestDecimal::reference_table()
{
    QFETCH(QString, op);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, expected);
    QString actual;
    if (op == "parse") {
        actual = text_of(Decimal::parse(a));
        // The overload for std::string_view must agree with the one for QString. The temporary
        // string behind the view lives until the comparison is done.
        QCOMPARE(text_of(Decimal::parse(std::string_view(a.toStdString()))), expected);
    } else if (op == "from_double") {
        const auto number = zorv::parse_number(a);
        QVERIFY(number);
        actual = text_of(Decimal::from_double(*number));
    } else if (op == "double") {
        actual = QString::fromStdString(zorv::real_to_text(value_of(a).to_double()));
    } else if (op == "neg") {
        actual = (-value_of(a)).to_qstring();
    } else if (op == "abs") {
        actual = value_of(a).abs().to_qstring();
    } else if (op == "quantize") {
        try {
            // The second operand is the exponent to round to, so -2 means two decimal places.
            actual = value_of(a).quantize(b.toInt()).to_qstring();
        } catch (const zorv::DecimalError&) {
            // quantize reports failure by throwing, while divided_by returns an empty optional;
            // both end up as ERROR.
            actual = "ERROR";
        }
    } else {
        const Decimal x = value_of(a);
        const Decimal y = value_of(b);
        if (op == "add") {
            actual = (x + y).to_qstring();
        } else if (op == "sub") {
            actual = (x - y).to_qstring();
        } else if (op == "mul") {
            actual = (x * y).to_qstring();
        } else if (op == "div") {
            actual = text_of(x.divided_by(y));
        } else if (op == "cmp") {
            const auto order = x <=> y;
            actual = order < 0 ? "-1" : order > 0 ? "1" : "0";
            // Equality is checked on its own as well, because == and <=> have to agree.
            QCOMPARE(x == y, expected == "0");
        } else {
            // A misspelt operation in the table must fail, not pass unnoticed.
            QFAIL(qPrintable("unknown operation " + op));
        }
    }
    QCOMPARE(actual, expected);
}

void TestDecimal::issue_examples_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two places kept") << "12.50"
                                     << "12.50";
    // The exponent survives parsing: 1e3 is the digit 1 with exponent 3, and writing it as 1000
    // would claim more digits than were given.
    QTest::newRow("exponent form") << "1e3"
                                   << "1E+3";
    QTest::newRow("small") << "0.0000001"
                           << "1E-7";
    QTest::newRow("spaces") << " 7 "
                            << "7";
    QTest::newRow("plus") << "+5"
                          << "5";
    QTest::newRow("leading point") << ".5"
                                   << "0.5";
    QTest::newRow("zero with exponent") << "0E-10"
                                        << "0E-10";
    QTest::newRow("abc") << "abc"
                         << "ERROR";
    QTest::newRow("grouped") << "1,000"
                             << "ERROR";
    QTest::newRow("inf") << "inf"
                         << "ERROR";
    QTest::newRow("nan") << "nan"
                         << "ERROR";
}

void TestDecimal::issue_examples()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text_of(Decimal::parse(text)), expected);
    // A sum keeps the finer exponent of its operands: -2 from 12.50 and -1 from 0.5 give 13.00.
    QCOMPARE((value_of("12.50") + value_of("0.5")).to_qstring(), QString("13.00"));
}

void TestDecimal::from_int_data()
{
    QTest::addColumn<qlonglong>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0LL << "0";
    QTest::newRow("negative") << -42LL << "-42";
    QTest::newRow("max") << std::numeric_limits<qlonglong>::max() << "9223372036854775807";
    // The lowest value has no positive counterpart in this type, so a conversion that negates it
    // first would overflow.
    QTest::newRow("min") << std::numeric_limits<qlonglong>::min() << "-9223372036854775808";
}

void TestDecimal::from_int()
{
    QFETCH(qlonglong, value);
    QFETCH(QString, expected);
    QCOMPARE(Decimal::from_int(value).to_qstring(), expected);
    QCOMPARE(Decimal::from_int(value), value_of(expected));
}

void TestDecimal::exponent_and_sign_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("exponent");
    QTest::addColumn<bool>("zero");
    QTest::addColumn<bool>("negative");
    QTest::newRow("12.50") << "12.50" << -2 << false << false;
    QTest::newRow("1E+3") << "1E+3" << 3 << false << false;
    // A zero does not count as negative even when written with a minus sign, yet it keeps its
    // exponent of -2.
    QTest::newRow("-0.00") << "-0.00" << -2 << true << false;
    QTest::newRow("-1") << "-1" << 0 << false << true;
    QTest::newRow("0E-10") << "0E-10" << -10 << true << false;
}

void TestDecimal::exponent_and_sign()
{
    QFETCH(QString, text);
    QFETCH(int, exponent);
    QFETCH(bool, zero);
    QFETCH(bool, negative);
    const Decimal value = value_of(text);
    QCOMPARE(value.exponent(), exponent);
    QCOMPARE(value.is_zero(), zero);
    QCOMPARE(value.is_negative(), negative);
}

void TestDecimal::out_of_range_throws()
{
    const Decimal huge = value_of("9.999999999999999999999999999E+6138");
    QVERIFY_THROWS_EXCEPTION(zorv::DecimalError, huge * huge);
    // Doubling gives about 2E+6139, one power of ten more than the operand, and that is already
    // out of range.
    QVERIFY_THROWS_EXCEPTION(zorv::DecimalError, huge + huge);
    QVERIFY_THROWS_EXCEPTION(zorv::DecimalError, value_of("1").quantize(-7000));
    // At exponent -1 this value would need 29 digits and is refused. At exponent 0, on the next
    // line, it needs 28 and is written out in full.
    QVERIFY_THROWS_EXCEPTION(zorv::DecimalError, value_of("1E+27").quantize(-1));
    QCOMPARE(value_of("1E+27").quantize(0).to_qstring(), QString("1000000000000000000000000000"));
    // A zero divisor yields an empty result whatever exponent the zero carries.
    QVERIFY(!value_of("1").divided_by(value_of("0E-5")));
    QVERIFY(!Decimal::from_double(std::numeric_limits<double>::infinity()));
    QVERIFY(!Decimal::from_double(std::numeric_limits<double>::quiet_NaN()));
}

void TestDecimal::default_is_zero()
{
    const Decimal zero;
    QCOMPARE(zero.to_qstring(), QString("0"));
    QVERIFY(zero.is_zero());
    QCOMPARE(zero, value_of("0.000"));
    // Equality goes by value and ignores trailing zeros and the sign of zero, although the texts
    // differ.
    QVERIFY(value_of("5") == value_of("5.0"));
    QVERIFY(value_of("-0") == zero);
}

QTEST_APPLESS_MAIN(TestDecimal)
#include "test_decimal.moc"
