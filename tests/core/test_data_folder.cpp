/*
 * Checks which folder app_data_dir() picks and that it creates the folder, parents included. The
 * tests set or unset LOCALAPPDATA and XDG_DATA_HOME through ScopedEnv first and then call the
 * function, so it has to look at the environment at call time. Scratch paths sit in a
 * QTemporaryDir declared ahead of the guards, so the guards are destroyed before the folder is.
 * Beyond the lookup order, the cases cover a file blocking the path and twelve callers at once.
 */
#include "core/data_folder.h"
#include "test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

using zorv::test::ScopedEnv;

class AppDataDirTest final : public QObject
{
    Q_OBJECT
private slots:
    void resolves_and_creates_data()
    {
        QTest::addColumn<QVariant>("local_app_data");  // invalid = unset; "@" stands for the temp folder
        QTest::addColumn<QString>("expected");  // relative to the temp folder
        QTest::newRow("local app data") << QVariant("@/local") << "local/ZORV";
        QTest::newRow("missing parents") << QVariant("@/a/b/c") << "a/b/c/ZORV";
        QTest::newRow("empty counts as unset") << QVariant("") << "xdg/ZORV";
        QTest::newRow("unset") << QVariant() << "xdg/ZORV";
    }
    void resolves_and_creates()
    {
        QFETCH(QVariant, local_app_data);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        std::optional<QByteArray> value;
        // With the temp folder at /tmp/q, "@/a/b/c" becomes "/tmp/q/a/b/c". An empty string still
        // counts as valid here, so it is set as an empty variable and not left unset.
        if (local_app_data.isValid())
            value = local_app_data.toString().replace(QLatin1Char('@'), tmp.path()).toUtf8();
        ScopedEnv local("LOCALAPPDATA", value);
        ScopedEnv xdg("XDG_DATA_HOME", tmp.filePath("xdg").toUtf8());
        const QString dir = zorv::app_data_dir();
        QCOMPARE(dir, tmp.filePath(expected));
        QVERIFY(QFileInfo(dir).isDir());
        QCOMPARE(zorv::app_data_dir(), dir);  // an existing folder is no error
    }

    void default_is_under_the_home_folder()
    {
        // Both variables have to be unset, because either one would win over the home folder.
        ScopedEnv local("LOCALAPPDATA", std::nullopt);
        ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        QCOMPARE(zorv::app_data_dir(), QDir::homePath() + QStringLiteral("/.local/share/ZORV"));
    }

    void file_in_the_way_is_an_error()
    {
        QTemporaryDir tmp;
        QVERIFY(zorv::test::write_file(tmp.filePath("blocked"), "x"));
        ScopedEnv local("LOCALAPPDATA", tmp.filePath("blocked").toUtf8());
        QVERIFY_THROWS_EXCEPTION(zorv::DataFolderError, zorv::app_data_dir());
        QVERIFY(zorv::test::write_file(tmp.filePath("parent/ZORV"), "x"));
        // The first guard is still alive; this later one is destroyed first, so the two unwind in
        // reverse order.
        ScopedEnv local2("LOCALAPPDATA", tmp.filePath("parent").toUtf8());
        QVERIFY_THROWS_EXCEPTION(zorv::DataFolderError, zorv::app_data_dir());
        QCOMPARE(zorv::test::read_file(tmp.filePath("parent/ZORV")), QByteArray("x"));
    }

    void many_threads_create_it_at_once()
    {
        QTemporaryDir tmp;
        ScopedEnv local("LOCALAPPDATA", tmp.filePath("deep/er/still").toUtf8());
        std::vector<QString> results(12);
        // Threads write to their own slots without a lock. The flags are int because vector<bool>
        // packs neighbours into shared bytes.
        std::vector<int> failures(12, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 12; ++i) {
            threads.emplace_back([&, i] {
                // An exception leaving a thread function would end the whole program, so it
                // becomes a flag checked after the joins.
                try {
                    results[i] = zorv::app_data_dir();
                } catch (const zorv::DataFolderError&) {
                    failures[i] = 1;
                }
            });
        }
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(failures[i], 0);
            QCOMPARE(results[i], tmp.filePath("deep/er/still/ZORV"));
        }
        QVERIFY(QFileInfo(tmp.filePath("deep/er/still/ZORV")).isDir());
    }
};

QTEST_GUILESS_MAIN(AppDataDirTest)
#include "test_data_folder.moc"
