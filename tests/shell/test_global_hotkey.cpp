#include "shell/global_hotkey.h"

#include <QTest>

using zorv::HotkeyError;
using zorv::parse_hotkey;

class TestGlobalHotkey final : public QObject {
    Q_OBJECT
private slots:
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("vk");
        QTest::newRow("lower case with blanks") << QStringLiteral("ctrl + shift + f8") << QStringLiteral("Ctrl+Shift+F8") << 6 << 119;
        QTest::newRow("full-width plus") << QStringLiteral("Ctrl＋Alt＋K") << QStringLiteral("Ctrl+Alt+K") << 3 << 75;
        QTest::newRow("blank inside a part") << QStringLiteral("Page Up") << QStringLiteral("PgUp") << 0 << 33;
        QTest::newRow("repeated modifier") << QStringLiteral("Ctrl+Ctrl+A") << QStringLiteral("Ctrl+A") << 2 << 65;
        QTest::newRow("digit") << QStringLiteral("Alt+7") << QStringLiteral("Alt+7") << 1 << 55;
        QTest::newRow("F24") << QStringLiteral("F24") << QStringLiteral("F24") << 0 << 135;
        QTest::newRow("meta is win") << QStringLiteral("Meta+Space") << QStringLiteral("Win+Space") << 8 << 32;
        QTest::newRow("editor Ins") << QStringLiteral("Ctrl+Ins") << QStringLiteral("Ctrl+Insert") << 2 << 45;
        QTest::newRow("editor Del") << QStringLiteral("Shift+Del") << QStringLiteral("Shift+Delete") << 4 << 46;
        QTest::newRow("editor PgDown") << QStringLiteral("Ctrl+PgDown") << QStringLiteral("Ctrl+PgDn") << 2 << 34;
    }
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(int, modifiers);
        QFETCH(int, vk);
        const zorv::ParsedHotkey parsed = parse_hotkey(text);
        QCOMPARE(parsed.normalized, normalized);
        QCOMPARE(parsed.modifiers, modifiers);
        QCOMPARE(parsed.vk, vk);
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("empty hotkey");
        QTest::newRow("only plus signs") << QStringLiteral("+ +") << QStringLiteral("empty hotkey");
        QTest::newRow("four parts") << QStringLiteral("Ctrl+Alt+Shift+A") << QStringLiteral("too many keys");
        QTest::newRow("two keys") << QStringLiteral("A+B") << QStringLiteral("only one non-modifier key is supported");
        QTest::newRow("modifier alone") << QStringLiteral("Alt") << QStringLiteral("unsupported key: Alt");
        QTest::newRow("F25") << QStringLiteral("F25") << QStringLiteral("unsupported key: F25");
        QTest::newRow("F0") << QStringLiteral("F0") << QStringLiteral("unsupported key: F0");
        QTest::newRow("word") << QStringLiteral("Ctrl+Hello") << QStringLiteral("unsupported key: Hello");
    }
    void refuses()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            parse_hotkey(text);
            QFAIL("expected an error");
        } catch (const HotkeyError& e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestGlobalHotkey)
#include "test_global_hotkey.moc"
