#pragma once

// One file's successive states written on a worker thread of its own, so
// the GUI thread only hands a state over. States are written in the order
// they were handed over and the newest always last: a state still waiting
// when a newer one arrives is dropped for it, so an older state never lands
// over a newer one. Each write goes through save_file_atomic.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zorv {

class OrderedFileWriter final : public QObject
{
    Q_OBJECT

public:
    // Makes the file's whole text on the worker. It may throw a
    // std::exception to refuse the write; its what() is the reported error.
    using Producer = std::function<QByteArray()>;

    explicit OrderedFileWriter(const QString& path, QObject* parent = nullptr);
    // Writes the state still waiting, then ends the worker.
    ~OrderedFileWriter() override;

    OrderedFileWriter(const OrderedFileWriter&) = delete;
    OrderedFileWriter& operator=(const OrderedFileWriter&) = delete;

    const QString& path() const { return path_; }

    // Hands the next state over and returns at once.
    void write(Producer produce);
    void write_bytes(const QByteArray& bytes);
    // Blocks until the newest state handed over has been written or refused;
    // true when the last write that ran succeeded. With nothing handed over
    // yet: true.
    bool flush();
    // The error of the last write that ran, empty when it succeeded.
    QString last_error() const;
    // Writes that ran (succeeded or not) since the writer was made.
    quint64 writes_done() const;
    // Flushes every writer there is (at quit, and before reading a file
    // back); true when none has a failed last write.
    static bool flush_all();
    // Flushes the writers of the file at `path`, so a reader on any thread
    // reads the newest state handed over; true when none has a failed last write.
    static bool flush_file(const QString& path);

signals:
    // After each write that ran, on the writer's own thread: whether it
    // succeeded, and the readable reason when it did not.
    void written(bool ok, const QString& error);

private:
    void run();

    const QString path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a state arrived, or the writer ends
    std::condition_variable done_;  // a write finished
    Producer pending_;
    quint64 handed_ = 0;  // states handed over
    quint64 finished_ = 0;  // the newest state that has been dealt with (written, refused or dropped)
    quint64 writes_done_ = 0;
    QString last_error_;
    bool stop_ = false;
    std::thread worker_;  // started with the first state
};

}  // namespace zorv
