/*
 * Checks how a launch either becomes the one listening instance or hands over to the one already
 * running, with real Unix sockets and file locks in a temporary folder. init() points
 * XDG_RUNTIME_DIR there before a test runs, and the tests use different instance names so that
 * they do not meet on one socket. Several managers in one process play several launches.
 * Activations reach the first one through the event loop, which is why the counts are awaited
 * instead of read at once. The helpers bypass the manager to set up what it must cope with: a dead
 * socket, foreign bytes and a lock held by another process.
 */
#include "platform/single_instance_socket.h"
#include "shell/single_instance.h"
#include "test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <latch>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zorv;
using namespace Qt::StringLiterals;
using Result = SingleInstanceManager::AcquireResult;

namespace {

// Leaves a socket file behind, as a process that died while listening does.
bool make_dead_socket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // Zeroed, because the copy below brings no terminating zero of its own.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // ">=" keeps one byte for the terminating zero. On Linux sun_path has 108 bytes, so 107 is the
    // longest name that passes.
    if (native.size() >= qsizetype(sizeof(address.sun_path))) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    // bind() creates the file, and closing the descriptor does not remove it. What remains is a
    // socket file on which nobody listens.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// Sends raw bytes over the channel, as some other program might.
void send_bytes(const QString& path, const QByteArray& bytes)
{
    QLocalSocket socket;
    // Connecting and writing work without the receiver's event loop. A listener in the same thread
    // therefore reads the bytes only after this function has returned.
    socket.connectToServer(path);
    QVERIFY(socket.waitForConnected(1000));
    socket.write(bytes);
    socket.flush();
    // The result is ignored: it is also false when flush() has already written everything.
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
}

// A child process that takes the lock at `path` and waits to be killed, as a
// launch does that is killed in its turn. Only system calls in the child.
pid_t hold_lock_in_child(const QString& path)
{
    // Encoded before the fork, since the conversion allocates memory and the child should make
    // system calls only.
    const QByteArray native = QFile::encodeName(path);
    // The pipe reports when the lock is held. The child writes its byte only after flock() has
    // succeeded; if it fails, it exits and read() returns 0. That works only because the parent
    // closes its own write end before reading.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT, 0600);
        // The lock belongs to the open descriptor, so the child keeps it through pause() and the
        // kernel releases it when the child is killed.
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0 && ::write(ready[1], "l", 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool locked = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    // A child that did not get the lock has exited or is about to; it is collected here so that no
    // zombie stays behind. After a failed fork, `child` is already -1 and is returned as it is.
    if (child > 0 && !locked) {
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

}  // namespace

class SingleInstanceTest final : public QObject
{
    Q_OBJECT

    QTemporaryDir runtime_;
    // Held by pointer so that it can end with each test, while the folder itself lasts for the
    // whole run. cleanup() must reset it: make_unique in init() runs before the old object is
    // destroyed, so two overrides would otherwise overlap.
    std::unique_ptr<test::ScopedEnv> runtime_env_;

private slots:
    void init()
    {
        QVERIFY(runtime_.isValid());
        // Short path: socket addresses are limited to about 100 bytes.
        runtime_env_ = std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }
    void cleanup() { runtime_env_.reset(); }

    void socket_lives_in_the_users_runtime_folder()
    {
        const QString path = platform::single_instance_socket_path(u"ZORV.SingleInstance"_s);
        QCOMPARE(path, runtime_.filePath(u"ZORV.SingleInstance"_s));
        {
            // Without a runtime folder the name gets the user id as a suffix, for example
            // "ZORV.SingleInstance-1000" for user 1000, which keeps the sockets of different users
            // apart.
            test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
            const QString fallback = platform::single_instance_socket_path(u"ZORV.SingleInstance"_s);
            QVERIFY(fallback.endsWith(u"ZORV.SingleInstance-%1"_s.arg(::getuid())));
        }
        {
            // A variable naming a folder that does not exist is treated like a missing one.
            test::ScopedEnv missing("XDG_RUNTIME_DIR", QByteArray("/nonexistent/run"));
            QVERIFY(platform::single_instance_socket_path(u"X"_s).endsWith(u"X-%1"_s.arg(::getuid())));
        }
    }

    void second_launch_hands_over_and_first_is_raised()
    {
        SingleInstanceManager first(nullptr, u"t.handover"_s);
        QCOMPARE(first.acquire(), Result::Primary);
        QVERIFY(first.is_listening());
        int shown = 0;
        first.set_activate_callback([&shown] { ++shown; });

        SingleInstanceManager second(nullptr, u"t.handover"_s);
        QCOMPARE(second.acquire(), Result::HandedOver);
        QVERIFY(!second.is_listening());
        QTRY_COMPARE(shown, 1);

        // Two more launches, two more activations.
        SingleInstanceManager third(nullptr, u"t.handover"_s);
        QCOMPARE(third.acquire(), Result::HandedOver);
        SingleInstanceManager fourth(nullptr, u"t.handover"_s);
        QCOMPARE(fourth.acquire(), Result::HandedOver);
        // The counter goes on from the first activation: 1 + 2 = 3.
        QTRY_COMPARE(shown, 3);
    }

    void launches_at_one_moment_leave_exactly_one_listening()
    {
        // Each thread plays one launch; all of them start acquiring at the
        // same moment, closer together than separate processes ever are.
        constexpr int LAUNCHES = 8;
        // The threads build their managers first and then meet at `start`, so only acquire()
        // itself is raced. `done` keeps the managers alive until the last result is in; without
        // it, a primary that left early could let a second launch become primary.
        std::latch start(LAUNCHES);
        std::latch done(LAUNCHES);
        // Each thread writes its own element, so no lock is needed. Starting from Failed, a result
        // that was not written cannot pass for a success.
        std::vector<Result> results(LAUNCHES, Result::Failed);
        std::vector<std::thread> threads;
        for (int i = 0; i < LAUNCHES; ++i) {
            // `i` is captured by value, because the loop changes it while the threads already run.
            threads.emplace_back([&, i] {
                SingleInstanceManager manager(nullptr, u"t.together"_s);
                start.arrive_and_wait();
                results[size_t(i)] = manager.acquire();
                // The listener stays until every launch has had its turn.
                done.arrive_and_wait();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // Counted after the join, in the main thread. Of eight launches one must be Primary and
        // seven HandedOver, which leaves no room for a Failed.
        QCOMPARE(std::count(results.begin(), results.end(), Result::Primary), 1);
        QCOMPARE(std::count(results.begin(), results.end(), Result::HandedOver), LAUNCHES - 1);
    }

    void activation_before_callback_is_delivered_once_from_the_event_loop()
    {
        SingleInstanceManager first(nullptr, u"t.pending"_s);
        QCOMPARE(first.acquire(), Result::Primary);
        SingleInstanceManager second(nullptr, u"t.pending"_s);
        QCOMPARE(second.acquire(), Result::HandedOver);
        // The message arrived without anyone to call, so the manager has to remember it.
        QTRY_VERIFY(first.has_pending_activation());

        int shown = 0;
        first.set_activate_callback([&shown] { ++shown; });
        QCOMPARE(shown, 0);  // not inside the call
        // Setting the callback uses up the remembered activation at once, but the call itself is
        // left to the event loop.
        QVERIFY(!first.has_pending_activation());
        QTRY_COMPARE(shown, 1);
        // A little more time, in which a second delivery of the same activation would show.
        QTest::qWait(50);
        QCOMPARE(shown, 1);
    }

    void other_messages_are_ignored_data()
    {
        // Each row misses the exact word "show" in one way: another word, an extra byte, other
        // letter case, or a missing end.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("other word") << QByteArray("hide");
        QTest::newRow("with newline") << QByteArray("show\n");
        QTest::newRow("upper case") << QByteArray("SHOW");
        QTest::newRow("prefix") << QByteArray("sho");
    }
    void other_messages_are_ignored()
    {
        QFETCH(QByteArray, bytes);
        SingleInstanceManager first(nullptr, u"t.garbage"_s);
        QCOMPARE(first.acquire(), Result::Primary);
        int shown = 0;
        first.set_activate_callback([&shown] { ++shown; });
        send_bytes(first.socket_path(), bytes);
        // The right word follows the wrong one. Reaching 1 shows that the listener still works
        // after the foreign message; a count of 2 would mean that message was obeyed too.
        send_bytes(first.socket_path(), "show");
        QTRY_COMPARE(shown, 1);
        QTest::qWait(50);
        QCOMPARE(shown, 1);
    }

    void stale_socket_of_this_user_is_replaced()
    {
        const QString path = platform::single_instance_socket_path(u"t.stale"_s);
        QVERIFY(make_dead_socket(path));
        // Makes sure the dead file is really there, or the test would only repeat an ordinary
        // first launch.
        QVERIFY(QFile::exists(path));

        SingleInstanceManager manager(nullptr, u"t.stale"_s);
        QCOMPARE(manager.acquire(), Result::Primary);
        QVERIFY(manager.is_listening());
        int shown = 0;
        manager.set_activate_callback([&shown] { ++shown; });
        // Listening is not enough: another launch must be able to reach the new socket under the
        // old name.
        SingleInstanceManager second(nullptr, u"t.stale"_s);
        QCOMPARE(second.acquire(), Result::HandedOver);
        QTRY_COMPARE(shown, 1);
    }

    void something_else_at_the_path_is_left_alone()
    {
        const QString path = platform::single_instance_socket_path(u"t.file"_s);
        QVERIFY(test::write_file(path, "not a socket"));
        SingleInstanceManager manager(nullptr, u"t.file"_s);
        // An ordinary file at the path makes the launch fail with the path in the error text; it
        // is neither deleted nor overwritten.
        QCOMPARE(manager.acquire(), Result::Failed);
        QVERIFY(!manager.is_listening());
        QVERIFY(manager.error_text().contains(path));
        QCOMPARE(test::read_file(path), QByteArray("not a socket"));
        QVERIFY(!platform::remove_stale_socket(path));
        QVERIFY(QFile::exists(path));
    }

    void lock_of_a_killed_launch_does_not_block_the_next()
    {
        const QString socket = platform::single_instance_socket_path(u"t.killed"_s);
        const QString lock = platform::single_instance_lock_path(socket);
        const pid_t child = hold_lock_in_child(lock);
        QVERIFY(child > 0);
        {
            // Shows that the child really holds the lock: the wait runs out after 50 ms. The block
            // ends this attempt before the manager makes its own.
            const platform::ExclusiveFileLock waiting(lock, 50);
            QCOMPARE(waiting.state(), platform::ExclusiveFileLock::State::TimedOut);
            QVERIFY(!waiting.is_locked());
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        QElapsedTimer timer;
        timer.start();
        SingleInstanceManager manager(nullptr, u"t.killed"_s);
        QCOMPARE(manager.acquire(), Result::Primary);
        // Staying below the full wait shows that the lock was free. The lock file still exists at
        // this point; only the lock on it counts.
        QVERIFY(timer.elapsed() < SINGLE_INSTANCE_LOCK_WAIT_MS);
        QCOMPARE(manager.lock_path(), lock);
        // The turn ended with the listen: the next launch gets it at once.
        const platform::ExclusiveFileLock next(lock, 0);
        QVERIFY(next.is_locked());
    }

    void lock_path_that_is_not_a_file_of_ours_is_left_alone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to a file") << u"link"_s;
        QTest::newRow("folder") << u"folder"_s;
    }
    void lock_path_that_is_not_a_file_of_ours_is_left_alone()
    {
        QFETCH(QString, kind);
        // The kind is part of the name, so the two rows do not find each other's leftovers in the
        // shared folder.
        const QString name = u"t.badlock."_s + kind;
        const QString socket = platform::single_instance_socket_path(name);
        const QString lock = platform::single_instance_lock_path(socket);
        const QString target = runtime_.filePath(u"elsewhere."_s + kind);
        QVERIFY(test::write_file(target, "keep"));
        // For the link row the lock path leads to a file with content, so opening it carelessly
        // could change `target`. The folder row cannot be opened as a lock file at all.
        if (kind == u"link")
            QVERIFY(QFile::link(target, lock));
        else
            QVERIFY(QDir().mkdir(lock));

        SingleInstanceManager manager(nullptr, name);
        QCOMPARE(manager.acquire(), Result::Failed);
        QVERIFY(!manager.is_listening());
        QVERIFY2(manager.error_text().contains(lock), qPrintable(manager.error_text()));
        // The launch stops at the lock, before any socket is created. The checks below then
        // confirm that the target's content and the entry at the lock path are unchanged.
        QVERIFY(!QFile::exists(socket));
        QCOMPARE(test::read_file(target), QByteArray("keep"));
        QCOMPARE(QFileInfo(lock).isSymLink(), kind == u"link");
        QCOMPARE(QFileInfo(lock).isDir(), kind == u"folder");
    }

    void close_removes_the_name_so_the_next_launch_starts_fresh()
    {
        QString path;
        {
            SingleInstanceManager first(nullptr, u"t.close"_s);
            QCOMPARE(first.acquire(), Result::Primary);
            path = first.socket_path();
            QVERIFY(QFile::exists(path));
            first.close();
            QVERIFY(!first.is_listening());
            // The file is gone while the manager still exists, so this is the work of close() and
            // not of the destructor.
            QVERIFY(!QFile::exists(path));
            first.close();  // twice is harmless
        }
        SingleInstanceManager next(nullptr, u"t.close"_s);
        QCOMPARE(next.acquire(), Result::Primary);
    }

    void ownership_checks()
    {
        const QString path = runtime_.filePath(u"owned"_s);
        // A path with nothing there counts as not owned, yet remove_stale_socket() reports success
        // for it, because its answer means that the path is free.
        QVERIFY(!platform::is_owned_by_current_user(path));
        QVERIFY(platform::remove_stale_socket(path));  // nothing there: nothing left
        QVERIFY(test::write_file(path, "x"));
        QVERIFY(platform::is_owned_by_current_user(path));
    }
};

// Sockets need an event loop but no windows, so this runs with a QCoreApplication and needs no
// display.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "test_single_instance.moc"
