// The program's file dialog: Qt's own, dark, picking existing files, with
// its dates written in the interface language's locale rather than the
// system's.

#include "widgets/file_dialogs.h"
#include "widgets/ui_texts.h"

#include <QDateTime>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;

class FileDialogsTest final : public QObject
{
    Q_OBJECT
private slots:
    // Each row is a language code, which serves both as the row's name and as the argument of
    // language_locale().
    void dates_in_the_interface_language_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char* lang : {"de", "zh", "fr", "ja"})
            QTest::newRow(lang) << QString::fromLatin1(lang);
    }
    void dates_in_the_interface_language()
    {
        QFETCH(QString, lang);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("photo.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const QDateTime stamp(QDate(2026, 12, 27), QTime(18, 11));
        // setFileTime() needs an open file. Stamping after the written data was closed keeps that
        // write from replacing the stamp with the current time.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        file.close();

        // A default-constructed QLocale copies the current default, so this keeps the one to
        // restore. The interface language's locale has to stay in place until the date text has
        // been read from the proxy.
        const QLocale before;
        QLocale::setDefault(language_locale(lang));
        const std::unique_ptr<QFileDialog> dialog
            = make_open_files_dialog(nullptr, QStringLiteral("Images"), folder.path(), QStringLiteral("*.png"));
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        auto* proxy = qobject_cast<LocalizedFileDates*>(dialog->proxyModel());
        QVERIFY(proxy);
        auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
        QVERIFY(files);
        QModelIndex index;
        // QFileSystemModel gathers file details in a background thread, so neither the row nor its
        // date need be there at first. The condition is tried again until both are, and it maps
        // the index anew each time, so `index` is current when the loop ends.
        QTRY_VERIFY((index = proxy->mapFromSource(files->index(path))).isValid()
            && files->lastModified(files->index(path)) == stamp);
        // Column 3 of QFileSystemModel is the modification date; `index` itself points at column
        // 0, the name.
        const QString shown = proxy->data(index.siblingAtColumn(3)).toString();
        // Restored before the comparisons, so that a failing one does not leave the changed locale
        // to the next row.
        QLocale::setDefault(before);
        QCOMPARE(shown, language_locale(lang).toString(stamp, QLocale::ShortFormat));
        // Not the system's own form ("27 Dec 2026 ..." in the C locale).
        QVERIFY2(!shown.contains(QStringLiteral("Dec")), qPrintable(shown));
        // Every other column is Qt's.
        QCOMPARE(proxy->data(index).toString(), QStringLiteral("photo.png"));
    }
};

QTEST_MAIN(FileDialogsTest)
#include "test_file_dialogs.moc"
