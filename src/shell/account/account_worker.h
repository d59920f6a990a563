#pragma once

// The one thread every call to the account service runs on, so that a
// blocking request (up to 30 s, a sync up to 60 s) never holds up the
// window. Jobs run one after another in the order they were asked for, each
// with the window's AccountClient; account.json is read and written only
// there. Each job's outcome comes back on the GUI thread, to a context
// object: one that is gone by then gets nothing.
//
// The thread starts with the first job. Destroying the worker cancels the
// running request and every request still queued (they fail at once with
// "Request cancelled"), lets the queued jobs finish their file work (a
// sign-out asked just before quitting still reaches the file) and waits for
// the thread.

#include "shell/account/account_client.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace zorv {

class AccountWorker final : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<void(AccountClient& client)>;
    // The job's failure text (AccountError's message, or what else it
    // threw); empty when it succeeded.
    using Done = std::function<void(const QString& error)>;

    // Made on the GUI thread; takes the client over.
    explicit AccountWorker(std::unique_ptr<AccountClient> client, QObject* parent = nullptr);
    ~AccountWorker() override;

    void post(Job job, QObject* context, Done done);
    // Jobs asked for whose outcome has not come back yet (GUI thread).
    int pending() const { return pending_; }
    bool started() const { return thread_ != nullptr; }

signals:
    // The last outstanding outcome came back.
    void idle();

private:
    void start_thread();

    std::unique_ptr<AccountClient> client_;
    QThread* thread_ = nullptr;
    QObject* runner_ = nullptr;  // lives on thread_; the jobs run in its event queue
    std::atomic_bool cancel_ {false};
    int pending_ = 0;
};

}  // namespace zorv
