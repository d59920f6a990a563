#pragma once

// The base of the assistant's worker threads (model lists, the connection
// test, assistant runs). A worker does one blocking job in work() on its own
// thread and reports through queued signals. It has no parent and deletes
// itself after `finished`; connect its signals with the receiver as context,
// so a receiver that is gone gets nothing. Nothing thrown in work() escapes:
// it arrives in work_failed(). When the application is about to quit, every
// worker still running is cancelled and waited for, about 2 s in all.

#include <QThread>
#include <atomic>

namespace zorv {

class AssistantWorker : public QThread
{
    Q_OBJECT

public:
    ~AssistantWorker() override;

    // Asks the job to stop; its blocking call ends with "Request cancelled".
    void cancel() { cancelled_.store(true); }
    bool is_cancelled() const { return cancelled_.load(); }

    // Cancels every worker that is still running and waits for them, at
    // most `total_ms` for all together. Runs on the application's
    // aboutToQuit; GUI thread only.
    static void cancel_all_and_wait(int total_ms = 2000);
    // Workers that exist right now (GUI thread only).
    static int live_count();

protected:
    // Must be made on the GUI thread, like every QObject it reports to.
    AssistantWorker();

    // The flag to hand to blocking calls.
    const std::atomic_bool* cancel_flag() const { return &cancelled_; }

    virtual void work() = 0;
    // An exception left work(): report it as the job's failure.
    virtual void work_failed(const QString& message) = 0;

private:
    void run() final;

    std::atomic_bool cancelled_ {false};
};

}  // namespace zorv
