#pragma once

// Which country a monitored target stands in, found off the GUI thread: the
// user's note, the host's country domain, then the address at the two
// geolocation services (see core/dashboard_core/country_resolver.h). The
// dashboard's cards ask through one CountryLookupFunction, so a target is
// looked up once at a time however many cards want it, and a look-up that
// found nothing is not repeated for 30 minutes.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <functional>
#include <utility>

namespace zorv {

class DashboardJobPool;

// The answer: the target as asked and two lower-case letters, or empty
// when nothing was found.
using CountryLookupCallback = std::function<void(const QString& target, const QString& code)>;

// Asks for the country of `target`, with the server's note as a hint.
// `done` runs later, on the GUI thread, while `context` lives. A look-up of
// the target that is still running is joined instead of repeated; when the
// same target and hint found nothing less than 30 minutes ago, nothing runs,
// `done` is never called and false is returned.
using CountryLookupFunction = std::function<bool(
    const QString& target, const QString& note_hint, QObject* context, CountryLookupCallback done)>;

// The job's signal holder; lives on the GUI thread.
class GeoSignals final : public QObject
{
    Q_OBJECT
signals:
    void result(const QString& target, const QString& code);
};

class GeoWorker final : public QRunnable
{
public:
    // Blocking; runs on the pool thread.
    using Resolver = std::function<QString(const QString& target, const QString& note_hint)>;

    // Made on the GUI thread.
    GeoWorker(QString target, QString note_hint, Resolver resolver);
    ~GeoWorker() override;

    GeoSignals* signal_holder() const { return holder_; }
    void run() override;

private:
    QString target_;
    QString note_hint_;
    Resolver resolver_;
    GeoSignals* holder_;
};

// The starter behind CountryLookupFunction. GUI thread only.
class CountryLookupService final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 MISS_RETRY_MS = 30LL * 60 * 1000;
    using Clock = std::function<QDateTime()>;

    // `resolver` defaults to the program's (_resolve_target_country_code).
    explicit CountryLookupService(
        DashboardJobPool& pool, GeoWorker::Resolver resolver = {}, Clock clock = {}, QObject* parent = nullptr);
    ~CountryLookupService() override;

    bool lookup(const QString& target, const QString& note_hint, QObject* context, CountryLookupCallback done);
    // This service as the cards take it.
    CountryLookupFunction function();

    // Targets whose look-up is running now.
    int running_count() const { return int(running_.size()); }
    bool is_running(const QString& target) const { return running_.contains(target); }
    // Whether `target` with `note_hint` is resting after finding nothing.
    bool is_resting(const QString& target, const QString& note_hint) const;

private:
    struct Waiter
    {
        QPointer<QObject> context;
        CountryLookupCallback done;
    };
    struct Running
    {
        QString note_hint;
        QList<Waiter> waiters;
    };

    void _on_result(const QString& target, const QString& code);
    // Hands the jobs asked for since the last turn of the event loop to the pool at once.
    void _flush();
    QDateTime now() const;

    DashboardJobPool& pool_;
    GeoWorker::Resolver resolver_;
    Clock clock_;
    QHash<QString, Running> running_;
    QList<QRunnable*> unstarted_;
    QStringList unstarted_targets_;
    bool flush_queued_ = false;
    // (target, hint) -> when its look-up found nothing.
    QHash<std::pair<QString, QString>, QDateTime> misses_;
};

// The program's look-ups on the dashboard's pool: one service for every card.
CountryLookupService& dashboard_country_lookup_service();
CountryLookupFunction dashboard_country_lookup();

}  // namespace zorv
