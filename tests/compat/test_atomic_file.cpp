#include "compat/atomic_file.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using zorv::test::read_file;
using zorv::test::write_file;

class TestAtomicFile final : public QObject
{
    Q_OBJECT

private slots:
    void save_data();
    void save();
    void refused_save_keeps_old_file();
    void read_whole();
    void set_aside_names_data();
    void set_aside_names();
    void set_aside_missing_file();
    void guard_sets_aside_once();
    void guard_without_file();
};

void TestAtomicFile::save_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new file") << "a.json" << QByteArray() << QByteArray("{}");
    QTest::newRow("replace") << "a.json" << QByteArray("old content") << QByteArray("new");
    QTest::newRow("missing folders") << "x/y/z.json" << QByteArray() << QByteArray("deep");
    QTest::newRow("empty content") << "e.txt" << QByteArray("was here") << QByteArray();
}

void TestAtomicFile::save()
{
    QFETCH(QString, relative);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(relative);
    if (!old.isEmpty()) {
        QVERIFY(write_file(path, old));
    }
    QString error = "stale";
    QVERIFY(zorv::save_file_atomic(path, bytes, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(read_file(path), bytes);
    // No temporary file is left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1);
}

void TestAtomicFile::refused_save_keeps_old_file()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/a.json";
    QVERIFY(write_file(path, "keep me"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    const bool saved = zorv::save_file_atomic(path, "lost", &error);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (saved) {
        QSKIP("running with rights that ignore folder permissions");
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(read_file(path), QByteArray("keep me"));

    // A folder in the way of the file is refused too.
    QVERIFY(QDir().mkpath(dir.filePath("dir.json")));
    QVERIFY(!zorv::save_file_atomic(dir.filePath("dir.json"), "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!zorv::save_file_atomic(QString(), "x"));
}

void TestAtomicFile::read_whole()
{
    QTemporaryDir dir;
    QVERIFY(!zorv::read_whole_file(dir.filePath("missing")));
    QVERIFY(!zorv::read_whole_file(dir.path()));
    QVERIFY(!zorv::read_whole_file(QString()));
    QVERIFY(write_file(dir.filePath("f"), QByteArray("a\0b", 3)));
    QCOMPARE(zorv::read_whole_file(dir.filePath("f")).value(), QByteArray("a\0b", 3));
    QVERIFY(write_file(dir.filePath("empty"), QByteArray()));
    QCOMPARE(zorv::read_whole_file(dir.filePath("empty")).value(), QByteArray());
}

void TestAtomicFile::set_aside_names_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one") << 1 << QStringList {"s.json.corrupt-20240305-070809"};
    QTest::newRow("same second") << 3
                                 << QStringList {"s.json.corrupt-20240305-070809", "s.json.corrupt-20240305-070809-2",
                                        "s.json.corrupt-20240305-070809-3"};
}

void TestAtomicFile::set_aside_names()
{
    QFETCH(int, copies);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    QVERIFY(write_file(path, "{broken"));
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    for (int i = 0; i < copies; ++i) {
        const QString copy = zorv::set_aside_corrupt_file(path, now);
        QCOMPARE(QFileInfo(copy).fileName(), names[i]);
        QCOMPARE(read_file(copy), QByteArray("{broken"));
    }
    // The original stays where it was.
    QCOMPARE(read_file(path), QByteArray("{broken"));
}

void TestAtomicFile::set_aside_missing_file()
{
    QTemporaryDir dir;
    QVERIFY(zorv::set_aside_corrupt_file(dir.filePath("nothing.json")).isEmpty());
    QVERIFY(dir.isValid());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

void TestAtomicFile::guard_sets_aside_once()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.json");
    QVERIFY(write_file(path, "{broken"));
    zorv::CorruptFileGuard guard;
    QVERIFY(!guard.pending());
    QVERIFY(guard.before_save());  // nothing to do
    guard.mark_corrupt(path);
    QVERIFY(guard.pending());
    const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5));
    QVERIFY(guard.before_save(now));
    QVERIFY(!guard.pending());
    QVERIFY(zorv::save_file_atomic(path, "{}"));
    QVERIFY(guard.before_save(now));
    QCOMPARE(read_file(dir.filePath("s.json.corrupt-20250102-030405")), QByteArray("{broken"));
    QVERIFY(!QFileInfo::exists(dir.filePath("s.json.corrupt-20250102-030405-2")));
}

void TestAtomicFile::guard_without_file()
{
    QTemporaryDir dir;
    zorv::CorruptFileGuard guard;
    guard.mark_corrupt(dir.filePath("gone.json"));
    QVERIFY(guard.before_save());
    QVERIFY(!guard.pending());
}

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
