#pragma once

// The signals with which the system asks a program to end (SIGTERM from a
// logout or `kill`, SIGINT from Ctrl+C in a terminal, SIGHUP when the
// terminal goes) turned into an ordinary event of the event loop, so the
// program quits through its normal path: the files it still holds are
// written before it ends.
//
// The handler only writes the signal's number into a pipe (a self-pipe); a
// socket notifier on the pipe's other end reads it on the thread that made
// the watcher. A signal that was ignored when the watcher was made (SIGHUP
// under nohup, say) stays ignored. One watcher at a time; its destruction
// gives the signals back their earlier handling, so a second signal once
// the quit is under way ends the program at once.

#include <QList>
#include <QObject>

class QSocketNotifier;

namespace zorv::platform {

class QuitSignalWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignalWatcher(QObject* parent = nullptr);
    ~QuitSignalWatcher() override;
    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

    // SIGTERM, SIGINT and SIGHUP.
    static QList<int> quit_signals();
    // The signals this watcher took over (not those that were ignored);
    // empty when it could not set up its pipe or another watcher has them.
    const QList<int>& watched() const { return watched_; }

signals:
    // Once per signal that arrived, from the event loop.
    void quit_requested(int signal_number);

private:
    void read_pipe();

    QList<int> watched_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zorv::platform
