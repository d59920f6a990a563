/*
 * Tests how money amounts are judged and read. amount_fault sorts a Decimal or a double into no
 * fault, not above zero, or out of range, with zero allowed on request. amount_text_value turns
 * typed text into a double, and plain_amount_text and unplain_amount_reason either normalise the
 * text or explain why it can't be taken as it stands. The readers and the range check fit
 * together: a number too large for a double is read as infinity, which amount_fault then reports
 * as out of range.
 */
#include "compat/money_amount.h"

#include <QtTest>
#include <cmath>
#include <limits>

using zorv::AmountFault;
using zorv::Decimal;
using zorv::ZeroAmount;

// Lets the enum be stored in a QTest data column and fetched again. The macro has to stand at
// global scope, outside any namespace.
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
    void plain_amount_texts_data();
    void plain_amount_texts();
};

void TestMoneyAmount::decimal_amounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<AmountFault>("refused");  // zero refused
    QTest::addColumn<AmountFault>("allowed");  // zero allowed
    // The rows show the accepted range: from 1E-8 inclusive up to, but not including, 1E+26.
    const AmountFault ok = AmountFault::None;
    const AmountFault sign = AmountFault::NotAboveZero;
    const AmountFault range = AmountFault::OutOfRange;
    QTest::newRow("cents") << "12.50" << ok << ok;
    // Zero is the one value whose verdict depends on the ZeroAmount argument; its scale and its
    // sign make no difference.
    QTest::newRow("zero") << "0" << sign << ok;
    QTest::newRow("zero with scale") << "0.00" << sign << ok;
    QTest::newRow("minus zero") << "-0" << sign << ok;
    QTest::newRow("negative") << "-5" << sign << sign;
    QTest::newRow("smallest") << "1E-8" << ok << ok;
    // Too small is a range fault, not a sign fault: the value is above zero but under 1E-8, and
    // allowing zero doesn't let it through as if it were rounded to zero.
    QTest::newRow("below the smallest") << "9.99E-9" << range << range;
    // The nearest double to this value is 1e26 itself, which would be refused, so the Decimal
    // overload has to compare in decimal.
    QTest::newRow("largest") << "99999999999999999999999999.99" << ok << ok;
    QTest::newRow("the limit") << "1E+26" << range << range;
    QTest::newRow("beyond a double") << "1E+309" << range << range;
    // The sign is judged before the size, so a huge negative amount is reported as not above zero.
    QTest::newRow("negative and huge") << "-1E+400" << sign << sign;
}

void TestMoneyAmount::decimal_amounts()
{
    QFETCH(QString, text);
    // Dereferenced without a check, so each text in the table must be one that Decimal::parse
    // accepts, even those far beyond a double.
    const Decimal value = *Decimal::parse(text);
    // QTEST fetches the expected value from the named column and compares it, so the two verdicts
    // need no QFETCH of their own.
    QTEST(zorv::amount_fault(value), "refused");
    QTEST(zorv::amount_fault(value, ZeroAmount::Allowed), "allowed");
}

void TestMoneyAmount::double_amounts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<AmountFault>("fault");
    QTest::newRow("cents") << 19.99 << AmountFault::None;
    // NaN compares false with everything, so a test written as "value <= 0" would let it pass. It
    // has to count as not above zero.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << AmountFault::NotAboveZero;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << AmountFault::OutOfRange;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << AmountFault::NotAboveZero;
    QTest::newRow("1e300") << 1e300 << AmountFault::OutOfRange;
    QTest::newRow("1e-300") << 1e-300 << AmountFault::OutOfRange;
    QTest::newRow("smallest") << 1e-8 << AmountFault::None;
    // The neighbouring double below 1e26, about 1.7e10 smaller. It shows that the limit itself is
    // the first refused value, with no tolerance around it.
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
    // Overflow still counts as a number and keeps its sign. Fed to amount_fault, infinity gives
    // OutOfRange and minus infinity NotAboveZero, so the user hears about the size and not about
    // bad text.
    QTest::newRow("too large for a double") << "1E+400" << true << infinity;
    QTest::newRow("negative, too large") << "-1e400" << true << -infinity;
    QTest::newRow("a word") << "lots" << false << 0.0;
    // Infinity can come out of a reading only by overflow; the word itself is refused, as is nan.
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    // The comma is followed by one digit, not three. Dropping it would turn 15.5 into 155, so the
    // text is refused.
    QTest::newRow("a decimal comma is no thousands comma") << "15,5" << false << 0.0;
    QTest::newRow("a dot between thousands") << "1.000,50" << false << 0.0;
}

void TestMoneyAmount::amount_text()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(double, value);
    const std::optional<double> read = zorv::amount_text_value(text);
    QCOMPARE(read.has_value(), number);
    // A refused text has no value to dereference; the 0.0 in those rows is only a filler.
    if (number) {
        QCOMPARE(*read, value);
    }
}

// What a typed amount means as plain digits: a comma counts as a thousands
// separator only between groups of exactly three digits before any decimal
// point; every other form is no plain number, and its reason shows the plain
// form it most likely means.
void TestMoneyAmount::plain_amount_texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plain");  // empty: no plain number
    QTest::addColumn<QString>("reason");
    QTest::newRow("digits") << " 15.5 "
                            << "15.5"
                            << "";
    QTest::newRow("thousands") << "1,000"
                               << "1000"
                               << "";
    QTest::newRow("thousands with cents") << "1,234.50"
                                          << "1234.50"
                                          << "";
    // Both commas go and the sign and fraction stay. The first group may be shorter than three
    // digits, here 12.
    QTest::newRow("millions") << "-12,345,678.9"
                              << "-12345678.9"
                              << "";
    QTest::newRow("exponent") << "1.5e3"
                              << "1.5e3"
                              << "";
    QTest::newRow("decimal comma") << "15,5"
                                   << ""
                                   << "amount '15,5' is not a plain decimal number; write it as 15.5";
    // The dot groups three digits and the comma comes last, so the hint drops the dot and turns
    // the comma into the point: 1000.50.
    QTest::newRow("dot thousands, comma cents")
        << "1.000,50"
        << ""
        << "amount '1.000,50' is not a plain decimal number; write it as 1000.50";
    QTest::newRow("dot thousands") << "1.000.000"
                                   << ""
                                   << "amount '1.000.000' is not a plain decimal number; write it as 1000000";
    // Two digits after the comma can't be a thousands group, so the hint reads it as a decimal
    // comma and keeps both zeros.
    QTest::newRow("groups of two") << "1,00"
                                   << ""
                                   << "amount '1,00' is not a plain decimal number; write it as 1.00";
    // A comma after the point fits neither way of writing, so the reason offers no form; "1,5,5"
    // below ends the same way.
    QTest::newRow("comma after the point") << "1.5,000"
                                           << ""
                                           << "amount '1.5,000' is not a plain decimal number";
    // The reason quotes the text as typed and only the hint uses ASCII digits, so the user can
    // recognise the input.
    QTest::newRow("full-width digits") << QString::fromUtf8(
        "１０００") << "" << QString::fromUtf8("amount '１０００' is not a plain decimal number; write it as 1000");
    QTest::newRow("blank between groups") << "1 000"
                                          << ""
                                          << "amount '1 000' is not a plain decimal number; write it as 1000";
    QTest::newRow("thin space between groups") << QString::fromUtf8(
        "1\u202f000") << "" << QString::fromUtf8("amount '1\u202f000' is not a plain decimal number; write it as 1000");
    QTest::newRow("apostrophe between groups") << "1'000"
                                               << ""
                                               << "amount '1'000' is not a plain decimal number; write it as 1000";
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8(
        "١٥٫٥") << "" << QString::fromUtf8("amount '١٥٫٥' is not a plain decimal number; write it as 15.5");
    QTest::newRow("commas that tell nothing") << "1,5,5"
                                              << ""
                                              << "amount '1,5,5' is not a plain decimal number";
    // These last rows are the third outcome: neither a plain number nor a reason. Text with
    // letters in it, or none at all, gets no advice about separators.
    QTest::newRow("a word is left to others") << "lots"
                                              << ""
                                              << "";
    QTest::newRow("a currency beside it is left to others") << "15,5 USD"
                                                            << ""
                                                            << "";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestMoneyAmount::plain_amount_texts()
{
    QFETCH(QString, text);
    QFETCH(QString, plain);
    QFETCH(QString, reason);
    // A missing value becomes an empty string, matching the empty "plain" column.
    QCOMPARE(zorv::plain_amount_text(text).value_or(QString()), plain);
    QCOMPARE(zorv::unplain_amount_reason(text), reason);
    // The yes-or-no test has to agree with the reason: it is true exactly when there is a reason
    // to show.
    QCOMPARE(zorv::is_unplain_amount_text(text), !reason.isEmpty());
}

QTEST_APPLESS_MAIN(TestMoneyAmount)
#include "test_money_amount.moc"
