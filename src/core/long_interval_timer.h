#pragma once

// A repeating timer whose interval may exceed what one QTimer can hold (a
// signed 32-bit count of milliseconds, about 24.9 days): longer intervals are
// waited out in steps against a deadline.

#include <QDeadlineTimer>
#include <QObject>

class QTimer;

namespace zorv {

// The longest single wait of a QTimer.
inline constexpr qint64 MAX_TIMER_STEP_MS = 2147483647;

// The next step for `remaining_ms` until the deadline, within 1 .. `max_step_ms`.
int timer_step_ms(qint64 remaining_ms, qint64 max_step_ms = MAX_TIMER_STEP_MS);

class LongIntervalTimer final : public QObject
{
    Q_OBJECT

public:
    explicit LongIntervalTimer(QObject* parent = nullptr);

    // At least 1 ms. Takes effect at the next start().
    void set_interval_ms(qint64 ms);
    qint64 interval_ms() const { return interval_ms_; }

    // (Re)starts: the next timeout comes one whole interval from now, and
    // then every interval after it.
    void start();
    void stop();
    bool is_active() const;
    // The length of the step being waited now.
    int current_step_ms() const;

    // The longest single step (tests shorten it to see the stepping work).
    void set_max_step_ms(qint64 ms);

signals:
    void timeout();

private:
    void on_step();
    void arm();

    QTimer* timer_ = nullptr;
    QDeadlineTimer deadline_;
    qint64 interval_ms_ = 60000;
    qint64 max_step_ms_ = MAX_TIMER_STEP_MS;
};

}  // namespace zorv
