#include "compat/money_amount.h"

#include <QtTest>
#include <cmath>
#include <limits>

using zorv::AmountFault;
using zorv::Decimal;
using zorv::ZeroAmount;

Q_DECLARE_METATYPE(zorv::AmountFault)

class TestMoneyAmount final : public QObject
{
    Q_OBJECT

private slots:
    void decimal_amounts_data();
    void decimal_amounts();
    void double_amounts_data();
    void double_amounts();
    void amount_text_data();
    void amount_text();
};

void TestMoneyAmount::decimal_amounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<AmountFault>("refused");  // zero refused
    QTest::addColumn<AmountFault>("allowed");  // zero allowed
    const AmountFault ok = AmountFault::None;
    const AmountFault sign = AmountFault::NotAboveZero;
    const AmountFault range = AmountFault::OutOfRange;
    QTest::newRow("cents") << "12.50" << ok << ok;
    QTest::newRow("zero") << "0" << sign << ok;
    QTest::newRow("zero with scale") << "0.00" << sign << ok;
    QTest::newRow("minus zero") << "-0" << sign << ok;
    QTest::newRow("negative") << "-5" << sign << sign;
    QTest::newRow("smallest") << "1E-8" << ok << ok;
    QTest::newRow("below the smallest") << "9.99E-9" << range << range;
    QTest::newRow("largest") << "99999999999999999999999999.99" << ok << ok;
    QTest::newRow("the limit") << "1E+26" << range << range;
    QTest::newRow("beyond a double") << "1E+309" << range << range;
    QTest::newRow("negative and huge") << "-1E+400" << sign << sign;
}

void TestMoneyAmount::decimal_amounts()
{
    QFETCH(QString, text);
    const Decimal value = *Decimal::parse(text);
    QTEST(zorv::amount_fault(value), "refused");
    QTEST(zorv::amount_fault(value, ZeroAmount::Allowed), "allowed");
}

void TestMoneyAmount::double_amounts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<AmountFault>("fault");
    QTest::newRow("cents") << 19.99 << AmountFault::None;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << AmountFault::NotAboveZero;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << AmountFault::OutOfRange;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << AmountFault::NotAboveZero;
    QTest::newRow("1e300") << 1e300 << AmountFault::OutOfRange;
    QTest::newRow("1e-300") << 1e-300 << AmountFault::OutOfRange;
    QTest::newRow("smallest") << 1e-8 << AmountFault::None;
    QTest::newRow("just below the limit") << std::nextafter(1e26, 0.0) << AmountFault::None;
}

void TestMoneyAmount::double_amounts()
{
    QFETCH(double, value);
    QTEST(zorv::amount_fault(value), "fault");
}

void TestMoneyAmount::amount_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("grouped") << " 1,000.50 " << true << 1000.5;
    QTest::newRow("exponent") << "1e5" << true << 1e5;
    QTest::newRow("too large for a double") << "1E+400" << true << infinity;
    QTest::newRow("negative, too large") << "-1e400" << true << -infinity;
    QTest::newRow("a word") << "lots" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
}

void TestMoneyAmount::amount_text()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(double, value);
    const std::optional<double> read = zorv::amount_text_value(text);
    QCOMPARE(read.has_value(), number);
    if (number) {
        QCOMPARE(*read, value);
    }
}

QTEST_APPLESS_MAIN(TestMoneyAmount)
#include "test_money_amount.moc"
