#pragma once

// One ping of one monitor target as a job on the dashboard's pool: the
// system's iputils ping, "ping -c 1 -W 1 <target>" (one echo request, one
// second to wait for the reply), run by its absolute path with the target as
// an argument of its own and no shell. A command still running after 3 s is
// killed and counts as "Ping failed". The job reports once, as a queued call
// on the GUI thread.

#include "ping_output.h"

#include <QByteArray>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace zorv {

class DashboardJobPool;

inline constexpr int PING_KILL_AFTER_MS = 3000;

// What a finished (or abandoned) command left behind.
struct PingProcessResult
{
    bool started = false;
    bool finished = false;  // false: killed at the time limit or at quit
    int exit_code = -1;
    QByteArray standard_output;
    QByteArray standard_error;
};

struct PingRunLimits
{
    int kill_after_ms = PING_KILL_AFTER_MS;
    std::shared_ptr<const std::atomic_bool> stop;  // set: kill the command now
};

// Runs `program` with `arguments` (no shell) to its end or to the limits.
// Called on a pool thread; must be safe to call on several at once.
using PingProcessRunner = std::function<PingProcessResult(
    const QString& program, const QStringList& arguments, const PingRunLimits& limits)>;

// The program's runner: QProcess, standard input closed, each output kept
// up to 64 KiB.
PingProcessResult run_ping_process(const QString& program, const QStringList& arguments, const PingRunLimits& limits);

// /usr/bin/ping, else /bin/ping, whichever is an executable file; looked up
// once. Empty when there is neither (every ping then fails).
QString system_ping_program();

// The arguments of one ping of `target`.
QStringList ping_arguments(const QString& target);

// How a ping job runs its command.
struct PingCommand
{
    QString program = system_ping_program();
    PingProcessRunner runner = run_ping_process;
    int kill_after_ms = PING_KILL_AFTER_MS;
};

// One ping asked for by a sweep of the monitor.
struct PingRequest
{
    int generation = 0;
    QString target;
    // The monitor's current sweep; a job whose sweep has moved on before the
    // job began runs no command and reports nothing (its result would be
    // dropped anyway), so a queue of late pings cannot pile up.
    std::shared_ptr<const std::atomic_int> live_generation;
};

// The outcome of one request, in the order of the monitor's result slot.
using PingResultCallback = std::function<void(
    int generation, const QString& target, bool is_alive, int latency_ms, const QString& detail_text)>;

// The job's signal holder. It lives on the GUI thread; its one signal is
// emitted on the pool thread and reaches receivers there as a queued call.
class PingSignals final : public QObject
{
    Q_OBJECT
signals:
    void result(int generation, const QString& target, bool is_alive, int latency_ms, const QString& detail_text);
};

class PingWorker final : public QRunnable
{
public:
    // Made on the GUI thread.
    PingWorker(PingRequest request, PingCommand command = {}, std::shared_ptr<const std::atomic_bool> stop = {});
    ~PingWorker() override;

    const PingRequest& request() const { return request_; }
    PingSignals* signal_holder() const { return holder_; }

    void run() override;

    // The outcome of the request as the job computes it (blocking; also
    // used by the benchmark).
    static PingOutcome ping_once(const QString& target, const PingCommand& command, const PingRunLimits& limits);

private:
    PingRequest request_;
    PingCommand command_;
    std::shared_ptr<const std::atomic_bool> stop_;
    PingSignals* holder_;
};

// Starts one ping job per request, as a sweep does; each answer runs `done`
// on the GUI thread while `context` lives. The GUI thread only makes the
// jobs; one job of the pool hands them to it, so a sweep of many targets
// does not hold the window up. False when the pool refused them (after
// quit): `done` never runs.
bool start_ping_jobs(DashboardJobPool& pool, const QList<PingRequest>& requests, QObject* context,
    PingResultCallback done, PingCommand command = {});

}  // namespace zorv
