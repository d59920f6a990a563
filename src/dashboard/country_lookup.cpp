/*
 * Resolves a target's country code on a pool thread and brings the answer back to the thread of
 * the service. lookup() records the waiter in running_ and collects a job, _flush() hands the
 * collected jobs to the pool in a later turn of the event loop, and GeoWorker::run() emits the
 * code through a queued connection to _on_result(), which closes the entry and calls the waiters.
 * The worker never touches running_ or misses_, so they need no lock.
 */
#include "country_lookup.h"

#include "core/dashboard_core/country_resolver.h"
#include "dashboard_jobs.h"

#include <QCoreApplication>

namespace zorv {

GeoWorker::GeoWorker(QString target, QString note_hint, Resolver resolver)
    : target_(std::move(target))
    , note_hint_(std::move(note_hint))
    , resolver_(std::move(resolver))
    , holder_(new GeoSignals)
{
    setAutoDelete(true);
}

GeoWorker::~GeoWorker()
{
    // The holder belongs to the GUI thread, whichever thread ends the job.
    holder_->deleteLater();
}

void GeoWorker::run()
{
    QString code;
    try {
        if (resolver_)
            code = _normalize_country_code(resolver_(target_, note_hint_));
    } catch (...) {
        // A resolver that throws counts as having found nothing. The result is still emitted,
        // since only _on_result() takes a started target out of running_.
        code.clear();
    }
    try {
        emit holder_->result(target_, code);
    } catch (...) {
        // Nothing is left to tell.
    }
}

CountryLookupService::CountryLookupService(
    DashboardJobPool& pool, GeoWorker::Resolver resolver, Clock clock, QObject* parent)
    : QObject(parent)
    , pool_(pool)
    , resolver_(resolver ? std::move(resolver) : GeoWorker::Resolver(&_resolve_target_country_code))
    , clock_(std::move(clock))
{ }

CountryLookupService::~CountryLookupService()
{
    // Jobs still waiting for _flush() belong to the service; _flush() empties the list when it
    // passes them on, so none is deleted twice.
    qDeleteAll(unstarted_);
}

QDateTime CountryLookupService::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

bool CountryLookupService::is_resting(const QString& target, const QString& note_hint) const
{
    const auto it = misses_.constFind({target, note_hint});
    if (it == misses_.cend())
        return false;
    // A miss 29 minutes old gives 1,740,000 ms, below the 1,800,000 of MISS_RETRY_MS, and still
    // rests; at exactly 30 minutes the target may be asked again.
    const qint64 since = it.value().msecsTo(now());
    // A clock that went back counts as time passed.
    return since >= 0 && since < MISS_RETRY_MS;
}

bool CountryLookupService::lookup(
    const QString& target, const QString& note_hint, QObject* context, CountryLookupCallback done)
{
    if (target.isEmpty() || !context || !done)
        return false;
    auto running = running_.find(target);
    if (running != running_.end()) {
        // The joined look-up keeps the hint it was started with; the hint given here is not used.
        running->waiters.append({context, std::move(done)});
        return true;
    }
    if (is_resting(target, note_hint))
        return false;
    misses_.remove({target, note_hint});
    // Tested before anything is recorded, so that a pool already shut down leaves no entry in
    // running_.
    if (pool_.is_shut_down())
        return false;
    auto* job = new GeoWorker(target, note_hint, resolver_);
    connect(job->signal_holder(), &GeoSignals::result, this, &CountryLookupService::_on_result, Qt::QueuedConnection);
    running_.insert(target, Running {note_hint, {Waiter {context, std::move(done)}}});
    // A card asks for many targets at once; their jobs go to the pool together.
    unstarted_ << job;
    unstarted_targets_ << target;
    if (!flush_queued_) {
        flush_queued_ = true;
        QMetaObject::invokeMethod(this, &CountryLookupService::_flush, Qt::QueuedConnection);
    }
    return true;
}

void CountryLookupService::_flush()
{
    flush_queued_ = false;
    const QList<QRunnable*> jobs = std::exchange(unstarted_, {});
    const QStringList targets = std::exchange(unstarted_targets_, {});
    if (jobs.isEmpty() || pool_.start_batch(jobs))
        return;
    // Refused (the application quits): these never run.
    for (const QString& target : targets)
        running_.remove(target);
}

void CountryLookupService::_on_result(const QString& target, const QString& code)
{
    const auto it = running_.find(target);
    if (it == running_.end())
        return;
    // Taken out before the callbacks run: a waiter may call lookup() again, which can change the
    // hash and must not join a finished look-up.
    const Running finished = std::move(it.value());
    running_.erase(it);
    if (code.isEmpty())
        misses_.insert({target, finished.note_hint}, now());
    for (const Waiter& waiter : finished.waiters) {
        if (waiter.context)
            waiter.done(target, code);
    }
}

CountryLookupFunction CountryLookupService::function()
{
    // The returned function may outlive the service; it then returns false and `done` is not
    // called.
    QPointer<CountryLookupService> self(this);
    return [self](const QString& target, const QString& note_hint, QObject* context, CountryLookupCallback done) {
        return self ? self->lookup(target, note_hint, context, std::move(done)) : false;
    };
}

CountryLookupService& dashboard_country_lookup_service()
{
    // Lives as long as the application object; made with the first look-up.
    static QPointer<CountryLookupService> service;
    // The application object deletes the service as its child, which clears the pointer, so a
    // later application object gets a new one.
    if (!service)
        service = new CountryLookupService(dashboard_job_pool(), {}, {}, QCoreApplication::instance());
    return *service;
}

CountryLookupFunction dashboard_country_lookup()
{
    return [](const QString& target, const QString& note_hint, QObject* context, CountryLookupCallback done) {
        return dashboard_country_lookup_service().lookup(target, note_hint, context, std::move(done));
    };
}

}  // namespace zorv
