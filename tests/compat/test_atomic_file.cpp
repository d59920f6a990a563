/*
 * Exercises atomic saving, whole-file reading and the setting aside of broken files on a real file
 * system, then inspects what is left on disk. The tests work in temporary folders of their own and
 * share no state, so their order does not matter. Failed saves are provoked by folder permissions,
 * a file size limit and a full tmpfs, and after these the old bytes must still be readable. The
 * full-disk case runs in a forked child, whose exit status carries the result back to the parent.
 */
#include "compat/atomic_file.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using zorv::test::read_file;
using zorv::test::write_file;

namespace {

// The names in a folder, the folder's own entries left out.
QStringList names_in(const QString& folder)
{
    // Hidden and System widen the listing to dot files and special files, so a leftover with an
    // unusual name still shows up. Sorting by name lets callers compare with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

bool write_text(const char* path, const QByteArray& text)
{
    // Without O_CREAT a missing path is an error, which suits the /proc files this is used for.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure and is not continued, because the kernel accepts an id map
    // in a single write only.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

// Gives this (single-threaded) process a mount namespace of its own, as
// root or as the user's own root, and a tmpfs of `size` at `folder`.
bool mount_small_tmpfs(const QString& folder, const char* size)
{
    // Both ids have to be read before unshare: in a new user namespace without a map, geteuid and
    // getegid return the overflow id instead of the real one.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return false;
    } else {
        // Asking for both namespaces in one call lets an ordinary user do this: the user namespace
        // is made first and grants the rights that the mount namespace needs.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return false;
        // An unprivileged process may write gid_map only after setgroups is denied. The result is
        // not checked here, since the gid_map write below fails if the denial was needed and did
        // not happen.
        write_text("/proc/self/setgroups", "deny");
        // The three numbers are the id inside, the id outside and the length of the range. For
        // user 1000 the line is "0 1000 1", which makes that one user root inside the namespace.
        if (!write_text("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !write_text("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    // Makes the whole mount tree private first. If it stayed shared, the tmpfs mounted next would
    // also appear in the parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    const QByteArray options = QByteArray("size=") + size;
    return ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0;
}

// What the full-disk case found, as its process's exit status.
enum FullDiskOutcome : int {
    // These values pass through _exit and WEXITSTATUS, so they must stay within 0 to 255.
    FULL_DISK_PASSED = 0,
    FULL_DISK_FIRST_SAVE_FAILED,
    FULL_DISK_NOT_FULL,
    FULL_DISK_SAVE_REPORTED_SUCCESS,
    FULL_DISK_OLD_FILE_CHANGED,
    FULL_DISK_LEFTOVER,
    FULL_DISK_NO_RECOVERY,
    // Kept apart from the counted values 0 to 6. The parent turns it into a skip, while other
    // nonzero results fail the test.
    FULL_DISK_NO_MOUNT = 77,
};

// On a 64 KiB tmpfs filled to the last byte, a save of a larger file must
// fail and leave the old one whole; with room again it goes through.
int run_full_disk_case(const QString& folder)
{
    if (!mount_small_tmpfs(folder, "64k"))
        return FULL_DISK_NO_MOUNT;
    const QString path = folder + "/prompts.json";
    // The old content differs from the new in both letter and length, so a partly replaced file
    // cannot compare equal to it.
    const QByteArray old(1000, 'o');
    if (!zorv::save_file_atomic(path, old))
        return FULL_DISK_FIRST_SAVE_FAILED;
    const QString filler = folder + "/filler";
    {
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'f');
        // Writes whole blocks until one is refused. If the open failed, both loops are skipped,
        // and the probe further down then reports that the disk is not full.
        while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) { }
        const QByteArray byte(1, 'f');
        // Single bytes use up whatever room was too small for another block.
        while (fd >= 0 && ::write(fd, byte.constData(), 1) > 0) { }
        if (fd >= 0)
            ::close(fd);
    }
    // Proves that the disk is full before the real save is judged, as a later failure would
    // otherwise mean little. The failed probe must also leave nothing behind, which the name check
    // below covers.
    if (zorv::save_file_atomic(folder + "/probe", QByteArray(8192, 'p')))
        return FULL_DISK_NOT_FULL;
    QString error;
    // A failure without a message gets the same outcome as a success, because the caller would
    // have nothing to show the user.
    if (zorv::save_file_atomic(path, QByteArray(20000, 'n'), &error) || error.isEmpty())
        return FULL_DISK_SAVE_REPORTED_SUCCESS;
    if (read_file(path) != old)
        return FULL_DISK_OLD_FILE_CHANGED;
    // The expected list is in name order, as names_in returns it. A remnant of the probe or of the
    // refused save would add an entry.
    if (names_in(folder) != QStringList {"filler", "prompts.json"})
        return FULL_DISK_LEFTOVER;
    ::unlink(QFile::encodeName(filler).constData());
    // With the filler gone, 20000 new bytes fit into the 64 KiB even while the 1000 old ones are
    // still there.
    if (!zorv::save_file_atomic(path, QByteArray(20000, 'n')) || read_file(path) != QByteArray(20000, 'n'))
        return FULL_DISK_NO_RECOVERY;
    return FULL_DISK_PASSED;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot it is named after, which then runs once per row.
class TestAtomicFile final : public QObject
{
    Q_OBJECT

private slots:
    void save_data();
    void save();
    void refused_save_keeps_old_file();
    void failing_write_keeps_old_file_data();
    void failing_write_keeps_old_file();
    void full_disk_keeps_old_file();
    void replaced_file_keeps_permissions_and_link();
    void private_file_is_owner_only();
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
    // The new text is shorter than the old one: 3 bytes against 11. Overwriting in place without
    // truncation would leave the tail of the old text.
    QTest::newRow("replace") << "a.json" << QByteArray("old content") << QByteArray("new");
    QTest::newRow("missing folders") << "x/y/z.json" << QByteArray() << QByteArray("deep");
    // Saving no bytes is a valid save and must empty the file, not be refused or skipped.
    QTest::newRow("empty content") << "e.txt" << QByteArray("was here") << QByteArray();
}

void TestAtomicFile::save()
{
    QFETCH(QString, relative);
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(relative);
    // An empty "old" means that no file exists beforehand. In the "missing folders" row x/y does
    // not exist either, so the save has to create it.
    if (!old.isEmpty()) {
        QVERIFY(write_file(path, old));
    }
    // Starts with text in it, so the check below shows that a successful save clears the message.
    QString error = "stale";
    QVERIFY(zorv::save_file_atomic(path, bytes, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(read_file(path), bytes);
    // No temporary file is left beside it.
    QCOMPARE(names_in(QFileInfo(path).absolutePath()), QStringList {QFileInfo(path).fileName()});
}

void TestAtomicFile::refused_save_keeps_old_file()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/a.json";
    QVERIFY(write_file(path, "keep me"));
    // Without write permission on the folder no new entry can be made in it, though the old file
    // itself could still be opened for writing. A save that falls back to writing in place would
    // therefore be noticed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QString error;
    const bool saved = zorv::save_file_atomic(path, "lost", &error);
    // Permissions are restored before the first check, because a failing check returns at once and
    // the temporary folder could then not be removed.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Root, for example, may write whatever the folder's mode says, so no refusal can be provoked
    // in such a process.
    if (saved) {
        QSKIP("running with rights that ignore folder permissions");
    }
    QVERIFY(!error.isEmpty());
    QCOMPARE(read_file(path), QByteArray("keep me"));

    // A folder in the way of the file is refused too.
    QVERIFY(QDir().mkpath(dir.filePath("dir.json")));
    QVERIFY(!zorv::save_file_atomic(dir.filePath("dir.json"), "x", &error));
    QVERIFY(!error.isEmpty());
    // An empty path is refused as well, here without an error argument, which is optional.
    QVERIFY(!zorv::save_file_atomic(QString(), "x"));
}

void TestAtomicFile::failing_write_keeps_old_file_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fails_at");
    // A small file is written in one piece at the sync, a large one in many.
    QTest::newRow("small, first byte") << QByteArray("keep me") << 100 << 0;
    // fails_at is the limit handed to FileSizeLimit. With 10, a 100-byte save has room for its
    // first ten bytes and fails after them.
    QTest::newRow("small, tenth byte") << QByteArray("keep me") << 100 << 10;
    QTest::newRow("small, last byte") << QByteArray("keep me") << 100 << 99;
    QTest::newRow("large, middle") << QByteArray("keep me") << 300000 << 150000;
    QTest::newRow("large, last byte") << QByteArray("keep me") << 300000 << 299999;
    // The content exceeds the limit by 904 bytes, and there must be no file at the target
    // afterwards, not even a partial one.
    QTest::newRow("no old file") << QByteArray() << 5000 << 4096;
}

void TestAtomicFile::failing_write_keeps_old_file()
{
    QFETCH(QByteArray, old);
    QFETCH(int, size);
    QFETCH(int, fails_at);
    QTemporaryDir dir;
    const QString path = dir.filePath("ui_state.json");
    // Written before the limit is set, since with a limit of 0 even these seven bytes would be
    // refused.
    if (!old.isEmpty())
        QVERIFY(write_file(path, old));
    QString error;
    bool saved = false;
    {
        // The limit object lives only inside this block, so it is destroyed before the checks
        // below read files or report anything.
        const zorv::test::FileSizeLimit limit(fails_at);
        QVERIFY(limit.active());
        saved = zorv::save_file_atomic(path, QByteArray(size, 'n'), &error);
    }
    QVERIFY(!saved);
    // The message has to name the file as the user would write it, and the next check wants the
    // system's own reason too. EFBIG there shows that the failed write is what gets reported, not
    // some later cleanup step.
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(error));
    QCOMPARE(QFileInfo::exists(path), !old.isEmpty());
    QCOMPARE(read_file(path), old);
    // The unfinished temporary file is gone.
    QCOMPARE(names_in(dir.path()), old.isEmpty() ? QStringList() : QStringList {"ui_state.json"});
}

void TestAtomicFile::full_disk_keeps_old_file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A process of its own, so the mount and the namespace end with it.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child leaves through _exit, which runs no destructors or exit handlers. Otherwise its
    // copy of dir would delete the folder the parent still uses, and buffered test output could
    // appear twice.
    if (child == 0)
        ::_exit(run_full_disk_case(dir.path()));
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // WEXITSTATUS is meaningful only after a normal exit, so a child killed by a signal fails
    // here.
    QVERIFY(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    if (outcome == FULL_DISK_NO_MOUNT)
        QSKIP("no small tmpfs can be mounted here");
    QCOMPARE(outcome, int(FULL_DISK_PASSED));
}

void TestAtomicFile::replaced_file_keeps_permissions_and_link()
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.json");
    QVERIFY(write_file(real, "old"));
    // Sets mode 0640: read and write for the owner, read for the group. It is set explicitly so
    // that the result does not depend on the umask.
    QVERIFY(QFile::setPermissions(real, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const QString link = dir.filePath("link.json");
    QVERIFY(QFile::link(real, link));
    // Saving goes through the link. Renaming a new file over the link's own name would turn it
    // into a plain file and leave real.json with the old text.
    QVERIFY(zorv::save_file_atomic(link, "new"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(read_file(real), QByteArray("new"));
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(real).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0640));
}

void TestAtomicFile::private_file_is_owner_only()
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath("fresh.json");
    const QString wide = dir.filePath("wide.json");
    QVERIFY(write_file(wide, "old"));
    // Gives the existing file mode 0604, readable by others. Unlike the ordinary save, which keeps
    // the old mode, the private save must narrow it to 0600.
    QVERIFY(QFile::setPermissions(wide, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    for (const QString& path : {fresh, wide}) {
        QVERIFY(zorv::save_private_file_atomic(path, "secret"));
        QCOMPARE(read_file(path), QByteArray("secret"));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }
}

void TestAtomicFile::read_whole()
{
    QTemporaryDir dir;
    QVERIFY(!zorv::read_whole_file(dir.filePath("missing")));
    // A folder counts as unreadable, although on Linux opening one for reading can succeed.
    QVERIFY(!zorv::read_whole_file(dir.path()));
    QVERIFY(!zorv::read_whole_file(QString()));
    QVERIFY(write_file(dir.filePath("f"), QByteArray("a\0b", 3)));
    // The explicit length keeps the NUL and the "b" after it; built from the literal alone, the
    // array would end at "a".
    QCOMPARE(zorv::read_whole_file(dir.filePath("f")).value(), QByteArray("a\0b", 3));
    QVERIFY(write_file(dir.filePath("empty"), QByteArray()));
    // An empty file gives a value with no bytes in it, which callers can tell apart from the
    // missing value of an unreadable file.
    QCOMPARE(zorv::read_whole_file(dir.filePath("empty")).value(), QByteArray());
}

void TestAtomicFile::set_aside_names_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one") << 1 << QStringList {"s.json.corrupt-20240305-070809"};
    // Copies made within one second share a time stamp, so the second and third get -2 and -3
    // instead of overwriting the first.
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
    // A fixed time makes the names predictable: 5 March 2024, 07:08:09 becomes 20240305-070809,
    // with each part padded by zeros.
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
    // An empty result says that no copy was made; the listing below confirms that no empty file
    // was created in its place.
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
    // The mark was cleared by the first call, so this one must not copy the good "{}". The same
    // time is passed again, so a second copy would show up under the -2 name.
    QVERIFY(guard.before_save(now));
    QCOMPARE(read_file(dir.filePath("s.json.corrupt-20250102-030405")), QByteArray("{broken"));
    QVERIFY(!QFileInfo::exists(dir.filePath("s.json.corrupt-20250102-030405-2")));
}

void TestAtomicFile::guard_without_file()
{
    QTemporaryDir dir;
    zorv::CorruptFileGuard guard;
    guard.mark_corrupt(dir.filePath("gone.json"));
    // With the marked file gone there is nothing to preserve, so the guard lets the save proceed
    // and drops its mark.
    QVERIFY(guard.before_save());
    QVERIFY(!guard.pending());
}

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "test_atomic_file.moc"
