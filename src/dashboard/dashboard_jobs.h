#pragma once

// The dashboard's own worker threads for pings and country look-ups. They
// are kept apart from Qt's global pool, on which the GUI thread waits for
// flag renders: a queue of pings there would stall the window.
//
// The program's pool is made when the first job starts (so nothing runs
// before the dashboard exists). When the application is about to quit it
// drops the jobs still queued, tells the running ones to stop (a running
// ping is killed) and waits for them briefly.

#include <QList>
#include <QThreadPool>
#include <atomic>
#include <memory>

class QRunnable;

namespace zorv {

class DashboardJobPool final
{
public:
    // Pings mostly wait for their command, so more threads than cores.
    static constexpr int DEFAULT_MAX_THREADS = 16;
    static constexpr int QUIT_WAIT_MS = 2000;

    explicit DashboardJobPool(int max_threads = DEFAULT_MAX_THREADS);
    // Shuts down and waits for the running jobs.
    ~DashboardJobPool();
    DashboardJobPool(const DashboardJobPool&) = delete;
    DashboardJobPool& operator=(const DashboardJobPool&) = delete;

    // Queues the job (the pool deletes it when it has run). After shutdown
    // the job is deleted at once, never run, and false is returned.
    bool start(QRunnable* job);
    // Queues many jobs at the cost of one on the calling thread: a job of
    // the pool hands them over. Jobs dropped at quit are deleted unrun.
    bool start_batch(QList<QRunnable*> jobs);

    // Drops the queued jobs, raises the stop flag and waits up to `wait_ms`
    // for the running ones; true when none is left (the threads are then
    // gone). Later starts are refused.
    bool shutdown(int wait_ms = QUIT_WAIT_MS);
    bool is_shut_down() const { return stopping_->load(); }

    // Set once the pool shuts down; running jobs poll it.
    std::shared_ptr<const std::atomic_bool> stop_flag() const { return stopping_; }

    // Waits until no job is queued or running; true when that happened in time.
    bool wait_for_idle(int timeout_ms) { return threads_ ? threads_->waitForDone(timeout_ms) : true; }
    int max_threads() const { return threads_ ? threads_->maxThreadCount() : 0; }
    int active_threads() const { return threads_ ? threads_->activeThreadCount() : 0; }

private:
    std::shared_ptr<std::atomic_bool> stopping_;
    std::unique_ptr<QThreadPool> threads_;
};

// The program's pool: made on first use, shut down at the application's
// aboutToQuit. GUI thread only.
DashboardJobPool& dashboard_job_pool();

}  // namespace zorv
