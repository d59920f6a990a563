/*
 * Checks that the currency options follow the same order as the picker's code list and that the
 * USD entry has a flag and a label in the requested language. The data function supplies one
 * language and its expected label per run.
 */
#include "core/constants.h"
#include "core/dashboard_core/currency_options.h"

#include <QGuiApplication>
#include <QTest>

using namespace zorv;

class CurrencyOptionsTest final : public QObject
{
    Q_OBJECT
private slots:
    void options_follow_the_picker_order_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("usd_label");
        QTest::newRow("default Chinese") << QString() << QStringLiteral("USD  美元");
        QTest::newRow("German") << QStringLiteral("de") << QStringLiteral("USD  US-Dollar");
        QTest::newRow("outside the seven") << QStringLiteral("pt") << QStringLiteral("USD  US Dollar");
    }
    void options_follow_the_picker_order()
    {
        QFETCH(QString, lang);
        QFETCH(QString, usd_label);
        // QString() is null, not just empty, so the first row takes the call without an argument
        // and covers its default language.
        const auto options = lang.isNull() ? _currency_options() : _currency_options(lang);
        const QStringList order = currency_codes_for_picker();
        QCOMPARE(options.size(), order.size());
        for (qsizetype i = 0; i < options.size(); ++i)
            QCOMPARE(options[i].code, order[i]);
        for (const auto& option : options) {
            if (option.code == QLatin1String("USD")) {
                QCOMPARE(option.label, usd_label);
                QVERIFY(!option.flag.isNull());
            }
        }
    }
};

QTEST_MAIN(CurrencyOptionsTest)
#include "test_currency_options.moc"
