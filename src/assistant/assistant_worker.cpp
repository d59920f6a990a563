#include "assistant/assistant_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <exception>

namespace zorv {

namespace {

QList<AssistantWorker*>& live_workers()
{
    static QList<AssistantWorker*> workers;
    return workers;
}

// Connects the quit hook once per application object.
void hook_application_quit()
{
    static QPointer<QCoreApplication> hooked;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || hooked == app)
        return;
    hooked = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { AssistantWorker::cancel_all_and_wait(); });
}

}  // namespace

AssistantWorker::AssistantWorker()
    : QThread(nullptr)
{
    live_workers().append(this);
    hook_application_quit();
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

AssistantWorker::~AssistantWorker()
{
    live_workers().removeOne(this);
    // Normally reached after `finished` (deleteLater) or for a worker never
    // started. A worker deleted while its job runs stops that job first.
    cancel();
    wait();
}

void AssistantWorker::run()
{
    try {
        try {
            work();
        } catch (const std::exception& error) {
            work_failed(QString::fromUtf8(error.what()));
        } catch (...) {
            work_failed(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Reporting failed too (out of memory); the thread still ends cleanly.
    }
}

void AssistantWorker::cancel_all_and_wait(int total_ms)
{
    const QList<AssistantWorker*> workers = live_workers();
    for (AssistantWorker* worker : workers)
        worker->cancel();
    const QDeadlineTimer deadline(total_ms);
    for (AssistantWorker* worker : workers) {
        if (!worker->wait(deadline))
            break;
    }
}

int AssistantWorker::live_count()
{
    return static_cast<int>(live_workers().size());
}

}  // namespace zorv
