// Error texts from outside input read back whole from the exception that
// carries them.

#include "compat/exception_text.h"

#include <QtTest>
#include <stdexcept>

// The text must survive a trip through std::runtime_error, whose what() is a plain C string.
class TestExceptionText final : public QObject
{
    Q_OBJECT

private slots:
    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral(" bad key ") << QStringLiteral(" bad key ");
        // The length is given because the text contains a NUL. Left in, that NUL would cut what()
        // down to "key", so U+FFFD is expected in its place.
        QTest::newRow("a NUL") << QString::fromUtf16(u"key\0 refused", 12) << QStringLiteral("key\uFFFD refused");
        QTest::newRow("a NUL first") << QString::fromUtf16(u"\0down", 5) << QStringLiteral("\uFFFDdown");
        // Leading marks are dropped because QString::fromUtf8 would swallow one on the way back; a
        // later mark is kept.
        QTest::newRow("byte-order marks first")
            << QStringLiteral("\uFEFF\uFEFFbusy\uFEFF") << QStringLiteral("busy\uFEFF");
        QTest::newRow("only a byte-order mark") << QStringLiteral("\uFEFF") << QStringLiteral("fallback");
        // White space alone does not count as text, though it is kept around words, as in the
        // first row.
        QTest::newRow("a mark and white space") << QStringLiteral("\uFEFF \n") << QStringLiteral("fallback");
        QTest::newRow("empty") << QString() << QStringLiteral("fallback");
    }
    void texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString safe = zorv::exception_safe_text(text, QStringLiteral("fallback"));
        QCOMPARE(safe, expected);
        const std::runtime_error error(safe.toStdString());
        QCOMPARE(QString::fromUtf8(error.what()), safe);
    }
};

QTEST_APPLESS_MAIN(TestExceptionText)
#include "test_exception_text.moc"
