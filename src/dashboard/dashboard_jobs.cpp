#include "dashboard_jobs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRunnable>

namespace zorv {

namespace {

// Hands a batch of jobs to the pool from one of its threads.
class BatchLauncher final : public QRunnable
{
public:
    BatchLauncher(DashboardJobPool& pool, QList<QRunnable*> jobs)
        : pool_(pool)
        , jobs_(std::move(jobs))
    {
        setAutoDelete(true);
    }
    // Jobs never handed over (this one was dropped at quit) go with it.
    ~BatchLauncher() override
    {
        for (QRunnable* job : std::as_const(jobs_)) {
            if (job->autoDelete())
                delete job;
        }
    }

    void run() override
    {
        while (!jobs_.isEmpty())
            pool_.start(jobs_.takeFirst());
    }

private:
    DashboardJobPool& pool_;
    QList<QRunnable*> jobs_;
};

}  // namespace

DashboardJobPool::DashboardJobPool(int max_threads)
    : stopping_(std::make_shared<std::atomic_bool>(false))
    , threads_(std::make_unique<QThreadPool>())
{
    threads_->setMaxThreadCount(std::max(1, max_threads));
    threads_->setObjectName(QStringLiteral("DashboardJobPool"));
}

DashboardJobPool::~DashboardJobPool()
{
    shutdown(0);
    if (threads_)
        threads_->waitForDone();
}

bool DashboardJobPool::start(QRunnable* job)
{
    if (!job)
        return false;
    if (is_shut_down() || !threads_) {
        if (job->autoDelete())
            delete job;
        return false;
    }
    threads_->start(job);
    return true;
}

bool DashboardJobPool::start_batch(QList<QRunnable*> jobs)
{
    jobs.removeAll(nullptr);
    if (jobs.isEmpty())
        return !is_shut_down();
    if (jobs.size() == 1)
        return start(jobs.first());
    return start(new BatchLauncher(*this, std::move(jobs)));
}

bool DashboardJobPool::shutdown(int wait_ms)
{
    stopping_->store(true);
    if (!threads_)
        return true;
    threads_->clear();
    if (!threads_->waitForDone(std::max(0, wait_ms)))
        return false;
    threads_.reset();  // every thread has ended: nothing of the pool is left running
    return true;
}

DashboardJobPool& dashboard_job_pool()
{
    // Never destroyed: at quit the pool is shut down, and a job that outlasts
    // the short wait must not hold up the exit of the process.
    static DashboardJobPool* pool = nullptr;
    static QPointer<QCoreApplication> hooked;
    if (!pool)
        pool = new DashboardJobPool;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && hooked != app) {
        hooked = app;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { pool->shutdown(); });
    }
    return *pool;
}

}  // namespace zorv
