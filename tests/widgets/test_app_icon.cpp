/*
 * Pins down where the app icon is looked for and what is loaded from there. With no file beside
 * the program the loader must still give an icon, drawn in code; with the shipped .ico copied
 * there it must give the file's sizes and pixels. The tests share that one path on disk, so the
 * fallback test needs it empty and the last test clears it again.
 */
#include "widgets/app_icon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace zorv;

class AppIconTest final : public QObject
{
    Q_OBJECT
private slots:
    void path_is_beside_the_program()
    {
        QCOMPARE(app_icon_path(), QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("icons/app.ico"));
    }

    void missing_file_falls_back_to_the_compiled_in_drawing()
    {
        QVERIFY(!QFile::exists(app_icon_path()));
        const QIcon icon = load_app_icon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(64, 64).toImage();
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);  // transparent ground
        QCOMPARE(image.pixelColor(32, 32), QColor(Qt::white));  // the dollar sign's bar
    }

    void shipped_icon_file_is_read()
    {
        const QString dir = QCoreApplication::applicationDirPath() + "/icons";
        QVERIFY(QDir().mkpath(dir));
        const QString shipped = QStringLiteral(ZORV_SOURCE_DIR) + "/resources/app/app.ico";
        // QFile::copy neither creates folders nor overwrites, so the folder comes first and a
        // leftover icon would fail here.
        QVERIFY(QFile::copy(shipped, app_icon_path()));
        const QIcon icon = load_app_icon();
        // Removed before the checks, because a failing one leaves the function at once and the
        // file would stay for the next run's fallback test.
        QFile::remove(app_icon_path());
        QDir().rmdir(dir);
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        const QImage image = icon.pixmap(32, 32).toImage();
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(image.pixelColor(16, 16).rgb(), QColor(Qt::white).rgb());
    }
};

QTEST_MAIN(AppIconTest)
#include "test_app_icon.moc"
