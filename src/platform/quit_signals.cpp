/*
 * Turns quit signals into Qt signals through a non-blocking pipe. The handler writes one byte,
 * which wakes the notifier in the event loop; read_pipe() then drains the pipe and emits
 * quit_requested(). The pipe's ends and the earlier signal actions are file-level state, because a
 * signal handler receives no object pointer. The pipe is published before the handlers are
 * installed, and the destructor gives the handlers back before it closes the pipe.
 */
#include "platform/quit_signals.h"

#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

// The write end of the pipe, read by the handler; -1 while no watcher is set up.
std::atomic<int> pipe_write_end {-1};
int pipe_read_end = -1;
// The handling each watched signal had before, given back at the end.
std::array<struct sigaction, NSIG> previous_actions {};

void on_quit_signal(int signal_number)
{
    // Only what a signal handler may do: one write, errno kept.
    const int saved_errno = errno;
    const int fd = pipe_write_end.load();
    if (fd >= 0) {
        // Signal numbers fit in one byte: SIGTERM travels as 15 and read_pipe() turns it back into
        // an int.
        const unsigned char byte = static_cast<unsigned char>(signal_number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

}  // namespace

QList<int> QuitSignalWatcher::quit_signals()
{
    return {SIGTERM, SIGINT, SIGHUP};
}

QuitSignalWatcher::QuitSignalWatcher(QObject* parent)
    : QObject(parent)
{
    // Returning here leaves notifier_ null, which tells the destructor that this object owns
    // neither the pipe nor the saved actions.
    if (pipe_write_end.load() >= 0)
        return;  // another watcher has the signals
    int ends[2];
    // Non-blocking on both ends: a full pipe cannot hang the handler, and read_pipe() can read
    // until nothing is left.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    pipe_read_end = ends[0];
    pipe_write_end.store(ends[1]);
    notifier_ = new QSocketNotifier(pipe_read_end, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalWatcher::read_pipe);

    for (const int signal_number : quit_signals()) {
        // Asks for the present action without changing it, so an ignored signal is skipped before
        // anything is installed.
        struct sigaction before = {};
        if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = on_quit_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(signal_number, &action, &previous_actions[size_t(signal_number)]) == 0)
            watched_.append(signal_number);
    }
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    if (!notifier_)
        return;
    for (const int signal_number : std::as_const(watched_))
        ::sigaction(signal_number, &previous_actions[size_t(signal_number)], nullptr);
    // The notifier goes before the descriptor it watches is closed.
    delete notifier_;
    const int write_end = pipe_write_end.exchange(-1);
    ::close(write_end);
    ::close(pipe_read_end);
    pipe_read_end = -1;
}

void QuitSignalWatcher::read_pipe()
{
    // All the bytes are collected before the first emit, since a receiver may destroy the watcher
    // and with it the pipe.
    QList<int> arrived;
    unsigned char bytes[16];
    for (;;) {
        const ssize_t n = ::read(pipe_read_end, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            arrived.append(int(bytes[i]));
    }
    // A receiver may end the watcher.
    const QPointer<QuitSignalWatcher> alive(this);
    for (const int signal_number : std::as_const(arrived)) {
        if (!alive)
            return;
        emit quit_requested(signal_number);
    }
}

}  // namespace zorv::platform
