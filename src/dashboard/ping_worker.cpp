/*
 * Pings monitor targets on the dashboard's pool and hands each outcome to the GUI thread.
 * start_ping_jobs() makes a PingWorker per request and connects its signal holder before the pool
 * gets the job. On the pool thread, run() checks the sweep number and the stop flag, ping_once()
 * checks the target and calls the command's runner, and ping_outcome() reads the output. The
 * runner polls its child process, so the time limit and the stop flag also end a command already
 * under way.
 */
#include "ping_worker.h"

#include "core/dashboard_core/country_resolver.h"
#include "dashboard_jobs.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <exception>

namespace zorv {

namespace {

// A ping prints a few hundred bytes; anything beyond this is not kept.
constexpr qsizetype OUTPUT_LIMIT = 64 * 1024;
// How often a running command looks at the clock and the stop flag.
constexpr int POLL_MS = 20;

// With 65,000 bytes kept, only 536 of the next 1,000 fit under the limit of 65,536. The rest is
// dropped, though the caller has already taken it out of QProcess, so it does not pile up there.
void keep_output(QByteArray& kept, const QByteArray& more)
{
    if (kept.size() < OUTPUT_LIMIT)
        kept.append(more.left(OUTPUT_LIMIT - kept.size()));
}

// Without a flag nothing can ask for a stop, and only the time limit applies.
bool stop_requested(const PingRunLimits& limits)
{
    return limits.stop && limits.stop->load();
}

}  // namespace

PingProcessResult run_ping_process(const QString& program, const QStringList& arguments, const PingRunLimits& limits)
{
    PingProcessResult result;
    if (program.isEmpty())
        return result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With the null device as input, the child can never sit waiting for someone to type.
    process.setStandardInputFile(QProcess::nullDevice());
    // The clock starts before the process does, so a slow start uses up the same limit. Negative
    // limits are raised because Qt reads -1 as "wait forever", here and in waitForStarted().
    const QDeadlineTimer deadline(std::max(0, limits.kill_after_ms));
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(std::max(1, limits.kill_after_ms)))
        return result;
    result.started = true;
    while (process.state() != QProcess::NotRunning) {
        // This wait is also the loop's pause. It can return false for a process that has already
        // ended, hence the second state check below.
        if (process.waitForFinished(POLL_MS))
            break;
        keep_output(result.standard_output, process.readAllStandardOutput());
        keep_output(result.standard_error, process.readAllStandardError());
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired() || stop_requested(limits)) {
            // kill() only sends the request; the wait gives the process up to a second to go
            // before QProcess is destroyed. `finished` stays false, so ping_once() reports a
            // failed ping.
            process.kill();
            process.waitForFinished(1000);
            return result;
        }
    }
    // Output that arrived since the last poll is still unread. A ping that ends within the first
    // 20 ms has all of its output collected here.
    keep_output(result.standard_output, process.readAllStandardOutput());
    keep_output(result.standard_error, process.readAllStandardError());
    // A command ended by a crash has no usable exit code and counts as not finished.
    result.finished = process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::Crashed;
    result.exit_code = process.exitCode();
    return result;
}

QString system_ping_program()
{
    static const QString program = [] {
        for (const char* path : {"/usr/bin/ping", "/bin/ping"}) {
            const QFileInfo info(QString::fromLatin1(path));
            if (info.isFile() && info.isExecutable())
                return info.absoluteFilePath();
        }
        return QString();
    }();
    return program;
}

QStringList ping_arguments(const QString& target)
{
    return {QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("1"), target};
}

PingWorker::PingWorker(PingRequest request, PingCommand command, std::shared_ptr<const std::atomic_bool> stop)
    : request_(std::move(request))
    , command_(std::move(command))
    , stop_(std::move(stop))
    , holder_(new PingSignals)
{
    // The pool deletes the job after run(), so no pointer to it may be used once it has been
    // handed over.
    setAutoDelete(true);
}

PingWorker::~PingWorker()
{
    // The holder belongs to the GUI thread, whichever thread ends the job.
    holder_->deleteLater();
}

PingOutcome PingWorker::ping_once(const QString& target, const PingCommand& command, const PingRunLimits& limits)
{
    // A target the command would read as an option, or that is no single
    // host word, never reaches it.
    if (!is_safe_monitor_target(target) || command.program.isEmpty() || !command.runner)
        return ping_failed_outcome();
    const PingProcessResult ran = command.runner(command.program, ping_arguments(target), limits);
    if (!ran.started || !ran.finished)
        return ping_failed_outcome();
    // A nonzero exit code is no failure to run: the command came to its end, and ping_outcome()
    // finds the reason in its text.
    return ping_outcome(ran.exit_code, ran.standard_output, ran.standard_error);
}

void PingWorker::run()
{
    // A request of sweep 4 is dropped once the counter stands at 5. Without a counter the request
    // always counts as current.
    if (request_.live_generation && request_.live_generation->load() != request_.generation)
        return;
    // Quitting: no command starts any more.
    if (stop_ && stop_->load())
        return;
    PingOutcome outcome;
    // An exception leaving run() would end the program, so one becomes a failed ping that is still
    // reported.
    try {
        const PingRunLimits limits {command_.kill_after_ms, stop_};
        outcome = ping_once(request_.target, command_, limits);
    } catch (...) {
        outcome = ping_failed_outcome();
    }
    try {
        emit holder_->result(
            request_.generation, request_.target, outcome.is_alive, outcome.latency_ms, outcome.detail_text);
    } catch (...) {
        // Nothing is left to tell.
    }
}

bool start_ping_jobs(DashboardJobPool& pool, const QList<PingRequest>& requests, QObject* context,
    PingResultCallback done, PingCommand command)
{
    if (!context || !done || pool.is_shut_down())
        return false;
    QList<QRunnable*> jobs;
    jobs.reserve(requests.size());
    for (const PingRequest& request : requests) {
        auto* job = new PingWorker(request, command, pool.stop_flag());
        // The connection must exist before the pool gets the job, or a quick result would be lost.
        // With `context` as receiver, Qt runs `done` on its thread and drops the connection when
        // it is destroyed.
        QObject::connect(job->signal_holder(), &PingSignals::result, context, done, Qt::QueuedConnection);
        jobs << job;
    }
    return pool.start_batch(std::move(jobs));
}

}  // namespace zorv
