/*
 * Hands jobs from the GUI thread to one lazily started thread and brings each outcome back as a
 * queued call. post() wraps a job so that a thrown exception becomes an error text. The final quit
 * goes through the same event queue as the jobs, so shutdown comes after whatever was queued
 * before it.
 */
#include "shell/account/account_worker.h"

#include <QThread>
#include <exception>

namespace zorv {

AccountWorker::AccountWorker(std::unique_ptr<AccountClient> client, QObject* parent)
    : QObject(parent)
    , client_(std::move(client))
{
    client_->set_cancel_flag(&cancel_);
}

AccountWorker::~AccountWorker()
{
    if (!thread_)
        return;
    // Set before the wait below, so that a request under way can give up instead of holding up the
    // destructor.
    cancel_.store(true);
    // Queued after every job asked so far: the thread ends once they ran.
    QObject* runner = runner_;
    QThread* thread = thread_;
    QMetaObject::invokeMethod(
        runner,
        [runner, thread] {
            // Deleted on the thread it lives on, while that thread's event loop still runs.
            delete runner;
            thread->quit();
        },
        Qt::QueuedConnection);
    thread_->wait();
    delete thread_;
}

void AccountWorker::start_thread()
{
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("account"));
    runner_ = new QObject;
    runner_->moveToThread(thread_);
    thread_->start();
}

void AccountWorker::post(Job job, QObject* context, Done done)
{
    if (!thread_)
        start_thread();
    ++pending_;
    QPointer<QObject> target(context);
    AccountClient* client = client_.get();
    QMetaObject::invokeMethod(
        runner_,
        [this, client, job = std::move(job), target, done = std::move(done)] {
            QString error;
            try {
                job(*client);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
                if (error.isEmpty())
                    error = QStringLiteral("Unknown error");
            } catch (...) {
                error = QStringLiteral("Unknown error");
            }
            // Back on the GUI thread; `this` outlives the thread, so the call
            // is either delivered or dropped with the worker.
            QMetaObject::invokeMethod(
                this,
                [this, target, done, error] {
                    // Counted down before done() is called, so a callback that posts again keeps
                    // pending_ above zero and holds back idle().
                    --pending_;
                    if (target && done)
                        done(error);
                    if (pending_ == 0)
                        emit idle();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace zorv
