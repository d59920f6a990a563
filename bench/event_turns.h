#pragma once

// What the window benchmarks measure of the GUI thread's event loop: the
// turns it takes (one pass of the loop each, as the window's own loop runs
// them), how long the longest of them held the thread, and the time the
// thread spent handling events at all (layout, paint and queued calls
// included). Each turn is timed on the wall clock and on the thread's own
// processor clock; the second leaves out the time a busy machine gave to
// other processes.

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>

namespace zorv::turns {

inline double ms_of(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The GUI thread's processor time so far, in ms.
inline double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Adds up the time spent delivering events; an event delivered while
// another is handled counts once, with the outer one.
class BusyMeterApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        busy_ns_ += timer.nsecsElapsed();
        return handled;
    }
    double busy_ms() const { return double(busy_ns_) / 1e6; }

private:
    int depth_ = 0;
    qint64 busy_ns_ = 0;
};

// The longest turn seen, on both clocks.
struct LongestTurn
{
    double wall = 0;
    double cpu = 0;
    void add(double wall_ms, double cpu_ms)
    {
        wall = std::max(wall, wall_ms);
        cpu = std::max(cpu, cpu_ms);
    }
    void add(const LongestTurn& other) { add(other.wall, other.cpu); }
};

// One turn of the event loop (waiting for an event when none is due, if
// `wait`), then the deletions it left. Its hold is the time it spent
// handling events, so a wait for the next event does not count.
inline void one_turn(LongestTurn& longest, bool wait = false)
{
    auto* app = static_cast<BusyMeterApplication*>(QCoreApplication::instance());
    const double busy = app->busy_ms();
    const double cpu = thread_cpu_ms();
    QCoreApplication::processEvents(
        wait ? QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    longest.add(app->busy_ms() - busy, thread_cpu_ms() - cpu);
}

// Turns the loop until `done` holds (asked before every turn) and then
// until the loop is idle (what the last turns changed laid out and painted);
// the wall time until the last turn that did something, or -1 after
// `timeout_ms`. A 5 ms tick keeps an idle turn from waiting for good.
inline double turn_until(const std::function<bool()>& done, LongestTurn& longest, int timeout_ms = 120000)
{
    QTimer tick;
    tick.start(5);
    QElapsedTimer total;
    total.start();
    while (!done()) {
        if (total.elapsed() > timeout_ms)
            return -1;
        one_turn(longest, true);
    }
    // Idle: three turns in a row that handled next to nothing (the tick).
    constexpr double IDLE_MS = 0.1;
    double busy_until = ms_of(total);
    for (int idle = 0; idle < 3 && total.elapsed() <= timeout_ms;) {
        LongestTurn turn;
        one_turn(turn, idle > 0);
        longest.add(turn);
        if (turn.cpu > IDLE_MS) {
            busy_until = ms_of(total);
            idle = 0;
        } else {
            ++idle;
        }
    }
    return busy_until;
}

// The first argument that is a plain number, else `fallback`.
inline int repetitions_argument(int fallback)
{
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool number = false;
        const int value = arguments[i].toInt(&number);
        if (number)
            return std::max(1, value);
        if (arguments[i].startsWith(QLatin1String("--")))
            ++i;  // an option's value
    }
    return fallback;
}

// The sizes after `option`, comma-separated ("--plans 1000,8000"), else `fallback`.
inline QList<int> counts_argument(const char* option, const QList<int>& fallback)
{
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QLatin1String(option));
    if (at < 0 || at + 1 >= arguments.size())
        return fallback;
    QList<int> counts;
    for (const QString& part : arguments[at + 1].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int count = part.toInt();
        if (count > 0)
            counts << count;
    }
    return counts.isEmpty() ? fallback : counts;
}

}  // namespace zorv::turns
