/*
 * Passes a file's states from callers to a worker thread through one pending slot and two
 * counters. write() fills the slot and raises handed_; run() empties it, saves without holding the
 * lock and sets finished_ to the handed_ value it saw. flush() and the destructor wait until the
 * counters are equal. A process-wide registry lets the static flushes reach each live writer;
 * where both locks are held, the registry's is taken before the writer's.
 */
#include "core/ordered_file_writer.h"

#include "compat/atomic_file.h"

#include <QFileInfo>
#include <QList>
#include <QMetaObject>
#include <exception>
#include <utility>

namespace zorv {

namespace {

// Every writer alive, for flush_all.
std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

QList<OrderedFileWriter*>& registry()
{
    static QList<OrderedFileWriter*> writers;
    return writers;
}

}  // namespace

OrderedFileWriter::OrderedFileWriter(const QString& path, QObject* parent)
    : QObject(parent)
    , path_(path)
{
    const std::lock_guard lock(registry_mutex());
    registry().append(this);
}

bool OrderedFileWriter::flush_all()
{
    const std::lock_guard lock(registry_mutex());
    bool ok = true;
    // The flush stands before && so that it still runs for the remaining writers once one has
    // failed.
    for (OrderedFileWriter* writer : std::as_const(registry()))
        ok = writer->flush() && ok;
    return ok;
}

bool OrderedFileWriter::flush_file(const QString& path)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    const std::lock_guard lock(registry_mutex());
    bool ok = true;
    for (OrderedFileWriter* writer : std::as_const(registry())) {
        if (QFileInfo(writer->path()).absoluteFilePath() == wanted)
            ok = writer->flush() && ok;
    }
    return ok;
}

OrderedFileWriter::~OrderedFileWriter()
{
    {
        // Waits out a static flush in progress. Once removed from the list, this writer can't be
        // reached by a later one while it is being torn down.
        const std::lock_guard lock(registry_mutex());
        registry().removeOne(this);
    }
    {
        std::unique_lock lock(mutex_);
        // The state still waiting is written before the worker ends.
        done_.wait(lock, [this] { return finished_ == handed_; });
        stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void OrderedFileWriter::write(Producer produce)
{
    Producer dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped = std::exchange(pending_, std::move(produce));
        ++handed_;
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    // `dropped` (an older state nobody will write) goes here, outside the lock.
}

void OrderedFileWriter::write_bytes(const QByteArray& bytes)
{
    write([bytes] { return bytes; });
}

bool OrderedFileWriter::flush()
{
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_ == handed_; });
    return last_error_.isEmpty();
}

QString OrderedFileWriter::last_error() const
{
    const std::lock_guard lock(mutex_);
    return last_error_;
}

quint64 OrderedFileWriter::writes_done() const
{
    const std::lock_guard lock(mutex_);
    return writes_done_;
}

void OrderedFileWriter::run()
{
    for (;;) {
        Producer produce;
        quint64 ticket = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || pending_; });
            // An empty slot here means stop_ woke the worker; a pending state is written even when
            // stop_ is set.
            if (!pending_)
                return;
            produce = std::exchange(pending_, nullptr);
            // The ticket also covers dropped states. If states 2 and 3 arrive while 1 is being
            // written, the worker next takes 3 with ticket 3, and finished_ goes from 1 to 3.
            ticket = handed_;
        }
        QString error;
        try {
            const QByteArray bytes = produce();
            if (!save_file_atomic(path_, bytes, &error) && error.isEmpty())
                error = QStringLiteral("Could not write %1.").arg(path_);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            if (error.isEmpty())
                error = QStringLiteral("Could not write %1.").arg(path_);
        }
        // Frees the producer and its captures before finished_ moves, so they are gone when a
        // waiting flush() returns.
        produce = nullptr;
        {
            const std::lock_guard lock(mutex_);
            finished_ = ticket;
            ++writes_done_;
            last_error_ = error;
        }
        done_.notify_all();
        // Reported on the writer's thread; a writer gone by then drops it.
        QMetaObject::invokeMethod(
            this, [this, error] { emit written(error.isEmpty(), error); }, Qt::QueuedConnection);
    }
}

}  // namespace zorv
