#include <QFile>
#include <QTest>

// The SVG data from the pinned npm packages is compiled into the program.
class AssetsTest final : public QObject {
    Q_OBJECT
private slots:
    void svg_resources_are_compiled_in_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("flag") << QStringLiteral(":/flags/eu.svg");
        QTest::newRow("icon") << QStringLiteral(":/lucide/settings.svg");
    }
    void svg_resources_are_compiled_in()
    {
        QFETCH(QString, path);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(f.readAll().contains("<svg"));
    }
};

QTEST_GUILESS_MAIN(AssetsTest)
#include "test_assets.moc"
