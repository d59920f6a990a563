// The ping job: which targets reach the command and how, programs that are
// missing, hang or print a reply, the dashboard's pool at quit, and one real
// ping of 127.0.0.1.

#include "dashboard/dashboard_jobs.h"
#include "dashboard/ping_worker.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

using namespace zorv;

namespace {

// A program that records its arguments (one per line) beside itself and
// then runs `body`.
QString write_script(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    // An empty return value means that the file could not be opened for writing.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // $0 is the script's own path, so the record lands next to it. The redirection creates that
    // file before the body runs, which lets a test take its existence as the sign that the program
    // has started.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" + body + "\n");
    // Closing flushes the text, so the script is whole before anything runs it.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QStringList recorded_arguments(const QString& script)
{
    QFile file(script + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts removes the one after the last line break, but it would also hide an
    // empty argument.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A runner that only counts its calls.
struct CountingRunner
{
    // The counter is atomic because pool threads may raise it while the test reads it, and shared
    // so that a copy of the command held by a job keeps it alive.
    std::shared_ptr<std::atomic_int> calls = std::make_shared<std::atomic_int>(0);
    PingCommand command() const
    {
        PingCommand command;
        command.program = QStringLiteral("/bin/true");
        // The capture copies the shared pointer, not the runner object. Program, arguments and
        // limits are ignored and no process starts.
        command.runner = [calls = calls](const QString&, const QStringList&, const PingRunLimits&) {
            ++*calls;
            PingProcessResult result;
            result.started = result.finished = true;
            result.exit_code = 0;
            result.standard_output = "time=3 ms";
            return result;
        };
        return command;
    }
};

// The three lists grow together: the same index in each describes one delivered result.
struct Received
{
    QList<PingOutcome> outcomes;
    QStringList targets;
    QList<int> generations;
};

PingResultCallback recorder(Received& received)
{
    // The callback holds a reference, so the Received object must outlive the deliveries. The
    // lists have no lock, so they must be filled on the thread that reads them.
    return [&received](int generation, const QString& target, bool alive, int latency, const QString& detail) {
        received.generations << generation;
        received.targets << target;
        received.outcomes << PingOutcome {alive, latency, detail};
    };
}

// Refused targets, missing programs and killed ones share this result. Its text differs from
// Offline, which stands for a ping that ran without a reply.
const PingOutcome FAILED {false, -1, QStringLiteral("Ping failed")};

}  // namespace

class PingWorkerTest : public QObject
{
    Q_OBJECT

private slots:
    void targets_that_never_reach_the_command_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("an option") << QStringLiteral("-c");
        // There is no blank in this one, so the leading dash alone has to get it refused.
        QTest::newRow("an option with value") << QStringLiteral("-fi0.001");
        QTest::newRow("two words") << QStringLiteral("a b");
        QTest::newRow("line break") << QStringLiteral("host\n-f");
        QTest::newRow("empty") << QString();
    }

    void targets_that_never_reach_the_command()
    {
        QFETCH(QString, target);
        CountingRunner runner;
        // The direct call comes first; the counter is checked only at the end, so the zero covers
        // this route and the pool.
        QCOMPARE(PingWorker::ping_once(target, runner.command(), {}), FAILED);

        // Through the pool as the monitor starts it: one failed result, no process.
        DashboardJobPool pool(2);
        QObject context;
        Received received;
        // The job is generation, target and an optional live counter. Left empty, as here, the
        // counter does not hold the job back.
        QVERIFY(start_ping_jobs(pool, {{4, target, {}}}, &context, recorder(received), runner.command()));
        // The result arrives through the event loop, which this macro keeps running while it
        // waits.
        QTRY_COMPARE(received.outcomes.size(), 1);
        QCOMPARE(received.outcomes.first(), FAILED);
        QCOMPARE(received.generations.first(), 4);
        QCOMPARE(received.targets.first(), target);
        QCOMPARE(runner.calls->load(), 0);
    }

    void program_failures_data()
    {
        QTest::addColumn<QByteArray>("body");  // empty: no such program
        QTest::newRow("missing program") << QByteArray();
        QTest::newRow("program hangs") << QByteArray("sleep 30");
        // $$ is the shell's own process id, and signal 9 cannot be caught, so the program ends
        // without an exit code of its own.
        QTest::newRow("program killed by a signal") << QByteArray("kill -9 $$");
    }

    void program_failures()
    {
        QFETCH(QByteArray, body);
        QTemporaryDir dir;
        PingCommand command;
        // The directory is new and empty, so the path no-ping names nothing.
        command.program = body.isEmpty() ? dir.filePath(QStringLiteral("no-ping")) : write_script(dir, "ping", body);
        command.kill_after_ms = 400;
        // The limit goes in as an argument too. With 400 ms the 30-second sleep is cut short
        // instead of holding up the test.
        QCOMPARE(PingWorker::ping_once(QStringLiteral("192.0.2.1"), command, {command.kill_after_ms, {}}), FAILED);
    }

    void the_command_line_and_its_reply()
    {
        QTemporaryDir dir;
        PingCommand command;
        command.program = write_script(dir, "ping",
            "echo '64 bytes from 192.0.2.7: icmp_seq=1 ttl=64 time=7.80 ms'\n"
            "echo 'warning: from stderr' >&2\nexit 0");
        // A target the shell would split or expand arrives as one argument.
        const QString target = QStringLiteral("x;touch${IFS}pwned|$(id)`id`");
        // 7.80 is cut to 7, and the line on standard error does not spoil the reply.
        QCOMPARE(PingWorker::ping_once(target, command, {}), (PingOutcome {true, 7, QStringLiteral("7 ms")}));
        // The target must come last and whole. Had a shell read it, the touch command in it could
        // have left a file named pwned, which the next two checks look for.
        QCOMPARE(recorded_arguments(command.program),
            (QStringList {
                QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), target}));
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    }

    void the_program_is_found_by_absolute_path()
    {
        const QString program = system_ping_program();
        if (program.isEmpty())
            QSKIP("no ping in /usr/bin or /bin");
        QVERIFY(program == QLatin1String("/usr/bin/ping") || program == QLatin1String("/bin/ping"));
        QCOMPARE(PingCommand().program, program);
        // The limit must exceed the one second that the arguments above give ping to wait for its
        // reply.
        QCOMPARE(PingCommand().kill_after_ms, 3000);
    }

    // A job whose sweep has moved on before it began runs nothing and says nothing.
    void superseded_job_runs_nothing()
    {
        CountingRunner runner;
        DashboardJobPool pool(1);
        QObject context;
        Received received;
        // The live counter stands at 2, so the job of generation 1 is already out of date when it
        // is queued, while generation 2 matches.
        auto live = std::make_shared<std::atomic_int>(2);
        QVERIFY(start_ping_jobs(
            pool, {{1, QStringLiteral("192.0.2.1"), live}}, &context, recorder(received), runner.command()));
        QVERIFY(start_ping_jobs(
            pool, {{2, QStringLiteral("192.0.2.1"), live}}, &context, recorder(received), runner.command()));
        QTRY_COMPARE(received.outcomes.size(), 1);
        // One result is not yet proof: the pool has to be idle and the event loop gets another 20
        // ms, so that a wrong late result would show up.
        QVERIFY(pool.wait_for_idle(5000));
        QTest::qWait(20);
        QCOMPARE(received.generations, QList<int> {2});
        QCOMPARE(runner.calls->load(), 1);
    }

    // The result goes to a receiver that still exists, never to one that is gone.
    void result_to_a_deleted_receiver_is_dropped()
    {
        CountingRunner runner;
        DashboardJobPool pool(1);
        Received received;
        auto* context = new QObject;
        QVERIFY(start_ping_jobs(
            pool, {{1, QStringLiteral("192.0.2.1"), {}}}, context, recorder(received), runner.command()));
        // Waiting here must not deliver the result. It is still pending when the receiver is
        // deleted, and the event loop only turns afterwards.
        QVERIFY(pool.wait_for_idle(5000));
        delete context;
        QTest::qWait(20);
        QCOMPARE(received.outcomes.size(), 0);
    }

    // At quit: the queued jobs are dropped, the running one's command is
    // killed at once, and nothing starts afterwards.
    void quit_drops_queued_jobs_and_kills_the_running_one()
    {
        QTemporaryDir dir;
        PingCommand command;
        command.program = write_script(dir, "ping", "sleep 30");
        // A minute is far beyond the other waits, so only the shutdown can explain the end of the
        // command.
        command.kill_after_ms = 60000;
        DashboardJobPool pool(1);
        QObject context;
        Received received;
        QVERIFY(start_ping_jobs(pool, {{1, QStringLiteral("192.0.2.1"), {}}}, &context, recorder(received), command));
        QVERIFY(start_ping_jobs(pool, {{1, QStringLiteral("192.0.2.2"), {}}}, &context, recorder(received), command));
        // Without this wait the shutdown could come before the first job starts, and there would
        // be no running command to kill.
        QTRY_VERIFY(QFile::exists(command.program + QStringLiteral(".args")));
        // The 10-second bound is shorter than the script's 30-second sleep, so success shows that
        // the command did not run to its end.
        QVERIFY(pool.shutdown(10000));
        QTRY_COMPARE(received.outcomes.size(), 1);
        QCOMPARE(received.targets, QStringList {QStringLiteral("192.0.2.1")});
        QCOMPARE(received.outcomes.first(), FAILED);
        // After shutdown a start is refused through the return value, and no callback follows.
        QVERIFY(!start_ping_jobs(pool, {{2, QStringLiteral("192.0.2.1"), {}}}, &context, recorder(received), command));
        QTest::qWait(20);
        QCOMPARE(received.outcomes.size(), 1);
    }

    // A sweep still waiting behind a running ping is dropped whole at quit.
    void quit_drops_a_sweep_not_yet_handed_over()
    {
        QTemporaryDir dir;
        PingCommand hanging;
        hanging.program = write_script(dir, "ping", "sleep 30");
        hanging.kill_after_ms = 60000;
        CountingRunner runner;
        // With a single thread the hanging ping blocks the whole second sweep.
        DashboardJobPool pool(1);
        QObject context;
        Received received;
        QVERIFY(start_ping_jobs(pool, {{1, QStringLiteral("192.0.2.1"), {}}}, &context, recorder(received), hanging));
        QTRY_VERIFY(QFile::exists(hanging.program + QStringLiteral(".args")));
        QVERIFY(start_ping_jobs(pool,
            {{2, QStringLiteral("192.0.2.2"), {}}, {2, QStringLiteral("192.0.2.3"), {}},
                {2, QStringLiteral("192.0.2.4"), {}}},
            &context, recorder(received), runner.command()));
        QVERIFY(pool.shutdown(10000));
        QTRY_COMPARE(received.outcomes.size(), 1);
        QTest::qWait(20);
        QCOMPARE(received.generations, QList<int> {1});
        // Only the second sweep uses this runner, so zero calls shows that none of its three jobs
        // began.
        QCOMPARE(runner.calls->load(), 0);
    }

    void program_pool_quits_with_the_application()
    {
        DashboardJobPool& pool = dashboard_job_pool();
        QVERIFY(!pool.is_shut_down());
        QCOMPARE(&dashboard_job_pool(), &pool);
        // The signal is raised by name, which runs its handlers without ending the application.
        // The shared pool stays shut afterwards, so a later test here must not depend on it.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        QVERIFY(pool.is_shut_down());
    }

    void real_ping_of_loopback()
    {
        const QString program = system_ping_program();
        if (program.isEmpty())
            QSKIP("no ping in /usr/bin or /bin");
        // A trial run shows whether the system permits ICMP at all. Only a refused permission
        // skips the test; other failures go on to the checks below.
        const PingProcessResult probe = run_ping_process(program, ping_arguments(QStringLiteral("127.0.0.1")), {});
        if (probe.exit_code != 0
            && (probe.standard_error.contains("Operation not permitted")
                || probe.standard_error.contains("Permission denied")))
            QSKIP("ICMP echo is not permitted here: " + probe.standard_error.trimmed());
        const PingOutcome got = PingWorker::ping_once(QStringLiteral("127.0.0.1"), PingCommand(), {});
        QVERIFY2(got.is_alive, qPrintable(got.detail_text));
        // Zero is a valid latency, since a loopback reply often takes less than one millisecond.
        QVERIFY(got.latency_ms >= 0);
        QCOMPARE(got.detail_text, QStringLiteral("%1 ms").arg(got.latency_ms));
    }
};

// Queued results and aboutToQuit need a QCoreApplication, but no window is opened.
QTEST_GUILESS_MAIN(PingWorkerTest)
#include "test_ping_worker.moc"
