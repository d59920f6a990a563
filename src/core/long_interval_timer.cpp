/*
 * Runs an interval of any length as a chain of single-shot QTimer steps towards one deadline: each
 * timeout starts the next step, or re-arms and reports once the deadline has passed.
 */
#include "core/long_interval_timer.h"

#include <QTimer>
#include <algorithm>

namespace zorv {

int timer_step_ms(qint64 remaining_ms, qint64 max_step_ms)
{
    // With 5000 ms left and a limit of 2000 the steps are 2000, 2000 and 1000.
    const qint64 limit = std::clamp<qint64>(max_step_ms, 1, MAX_TIMER_STEP_MS);
    return static_cast<int>(std::clamp<qint64>(remaining_ms, 1, limit));
}

LongIntervalTimer::LongIntervalTimer(QObject* parent)
    : QObject(parent)
    , timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LongIntervalTimer::on_step);
}

void LongIntervalTimer::set_interval_ms(qint64 ms)
{
    // A running interval keeps its deadline; the new length counts from the next arm().
    interval_ms_ = std::max<qint64>(ms, 1);
}

void LongIntervalTimer::start()
{
    arm();
}

void LongIntervalTimer::stop()
{
    timer_->stop();
}

bool LongIntervalTimer::is_active() const
{
    return timer_->isActive();
}

int LongIntervalTimer::current_step_ms() const
{
    return timer_->interval();
}

void LongIntervalTimer::set_max_step_ms(qint64 ms)
{
    max_step_ms_ = std::clamp<qint64>(ms, 1, MAX_TIMER_STEP_MS);
}

void LongIntervalTimer::arm()
{
    deadline_ = QDeadlineTimer(interval_ms_, Qt::PreciseTimer);
    timer_->start(timer_step_ms(interval_ms_, max_step_ms_));
}

void LongIntervalTimer::on_step()
{
    const qint64 remaining = deadline_.remainingTime();
    if (remaining > 0) {
        timer_->start(timer_step_ms(remaining, max_step_ms_));
        return;
    }
    // Re-arms before the signal, so a slot that calls stop() or start() has the last word.
    arm();
    emit timeout();
}

}  // namespace zorv
