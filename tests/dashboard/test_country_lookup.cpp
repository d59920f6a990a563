// Country look-ups as the dashboard's cards start them: one running look-up
// per target, a rest of 30 minutes after one that found nothing, answers only
// to receivers that still exist, and the real resolver against a loopback
// fake of the geolocation services.

#include "core/dashboard_core/country_resolver.h"
#include "dashboard/country_lookup.h"
#include "dashboard/dashboard_jobs.h"
#include "fake_http_server.h"
#include "test_env.h"

#include <QSemaphore>
#include <QTest>
#include <QTimeZone>
#include <atomic>

using namespace zorv;
using namespace zorv::test;

namespace {

// A resolver that counts its calls, answers from a table and, while `gate`
// is closed, waits before answering.
struct ScriptedResolver
{
    // Shared and atomic, because the function handed to the service runs on pool threads while the
    // test reads the count.
    std::shared_ptr<std::atomic_int> calls = std::make_shared<std::atomic_int>(0);
    // A gate with 1000 permits is open: each call takes one and puts it back. A test closes it by
    // acquiring all 1000 and opens it by releasing them.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(1000);
    QMap<QString, QString> answers;

    GeoWorker::Resolver function() const
    {
        // The lambda holds its own copy of `answers`, so the table has to be filled before
        // function() is called. The counter and the gate stay shared with the test. A target
        // without an entry yields an empty string, which means nothing found; the hint is ignored.
        return [calls = calls, gate = gate, answers = answers](const QString& target, const QString&) {
            ++*calls;
            gate->acquire();
            gate->release();
            return answers.value(target);
        };
    }
};

// A clock that moves only when the test sets `now`. The returned function keeps a pointer to this
// object, so it has to be declared before the service that uses it and outlive it.
struct FakeClock
{
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    CountryLookupService::Clock function()
    {
        return [this] { return now; };
    }
};

using Answers = QList<std::pair<QString, QString>>;

// The callback keeps a reference to the list, which must still exist when the answer arrives. It
// appends without a lock, so it relies on answers being delivered on the test's own thread.
CountryLookupCallback collect(Answers& answers)
{
    return [&answers](const QString& target, const QString& code) { answers.append({target, code}); };
}

}  // namespace

// The tests declare the pool before the service, so that the service is destroyed first. A true
// result from lookup() means an answer will follow, from a new look-up or from one already
// running; false means none will. Answers arrive through the event loop, hence the waits with
// QTRY_COMPARE.
class CountryLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void one_lookup_per_target_at_a_time()
    {
        DashboardJobPool pool(4);
        ScriptedResolver resolver;
        resolver.answers.insert(QStringLiteral("vps.example.de"), QStringLiteral("DE"));
        resolver.gate->acquire(1000);  // hold the first look-up
        CountryLookupService service(pool, resolver.function());
        QObject monitor;
        QObject plans;
        Answers from_monitor;
        Answers from_plans;
        const QString target = QStringLiteral("vps.example.de");
        QVERIFY(service.lookup(target, {}, &monitor, collect(from_monitor)));
        // A running look-up is matched by its target alone, so this request joins it although its
        // hint differs. The resolver is not asked with the second hint.
        QVERIFY(service.lookup(target, QStringLiteral("other hint"), &plans, collect(from_plans)));
        // The same receiver may wait more than once: each request keeps its own callback, which
        // gives `from_monitor` two answers from one look-up.
        QVERIFY(service.lookup(target, {}, &monitor, collect(from_monitor)));
        QVERIFY(service.is_running(target));
        resolver.gate->release(1000);
        QTRY_COMPARE(from_plans.size(), 1);
        // The table holds "DE" and the answer is "de": the service reports codes in lower case.
        QCOMPARE(from_plans.first(), std::make_pair(target, QStringLiteral("de")));
        // Compared without a wait of its own, so it relies on all waiting callbacks being served
        // in one go.
        QCOMPARE(from_monitor.size(), 2);
        QCOMPARE(resolver.calls->load(), 1);
        QVERIFY(!service.is_running(target));

        // Once it has answered, a new request runs a new look-up.
        QVERIFY(service.lookup(target, {}, &monitor, collect(from_monitor)));
        QTRY_COMPARE(from_monitor.size(), 3);
        QCOMPARE(resolver.calls->load(), 2);
    }

    void nothing_found_rests_for_thirty_minutes()
    {
        DashboardJobPool pool(2);
        ScriptedResolver resolver;
        FakeClock clock;
        CountryLookupService service(pool, resolver.function(), clock.function());
        QObject card;
        Answers answers;
        const QString target = QStringLiteral("203.0.113.9");
        QVERIFY(service.lookup(target, QStringLiteral("rack 4"), &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.first().second, QString());

        // The clock now reads 09:29:59, one second short of the full rest.
        clock.now = clock.now.addSecs(29 * 60 + 59);
        QVERIFY(service.is_resting(target, QStringLiteral("rack 4")));
        QVERIFY(!service.lookup(target, QStringLiteral("rack 4"), &card, collect(answers)));
        // Another hint is another question.
        QVERIFY(service.lookup(target, QStringLiteral("Japan"), &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 2);
        // Two calls for three requests: the refused one never reached the resolver.
        QCOMPARE(resolver.calls->load(), 2);

        // At 09:30:00 exactly 30 minutes have passed, and the rest is already over at the limit
        // itself. The rest of the "Japan" question, begun a second ago, does not hold this one up.
        clock.now = clock.now.addSecs(1);
        QVERIFY(service.lookup(target, QStringLiteral("rack 4"), &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 3);
        QCOMPARE(resolver.calls->load(), 3);
    }

    void a_found_country_is_asked_again_when_wanted()
    {
        DashboardJobPool pool(2);
        ScriptedResolver resolver;
        resolver.answers.insert(QStringLiteral("a.example"), QStringLiteral("jp"));
        CountryLookupService service(pool, resolver.function());
        QObject card;
        Answers answers;
        QVERIFY(service.lookup(QStringLiteral("a.example"), {}, &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 1);
        // Only an empty answer starts a rest, so the same question may be put again at once.
        QVERIFY(!service.is_resting(QStringLiteral("a.example"), {}));
        QVERIFY(service.lookup(QStringLiteral("a.example"), {}, &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 2);
    }

    void answers_skip_receivers_that_are_gone()
    {
        DashboardJobPool pool(2);
        ScriptedResolver resolver;
        resolver.answers.insert(QStringLiteral("h.example"), QStringLiteral("fr"));
        // With the gate closed the look-up cannot answer before its first receiver has been
        // deleted.
        resolver.gate->acquire(1000);
        CountryLookupService service(pool, resolver.function());
        auto* gone = new QObject;
        QObject stays;
        Answers to_gone;
        Answers to_stays;
        QVERIFY(service.lookup(QStringLiteral("h.example"), {}, gone, collect(to_gone)));
        QVERIFY(service.lookup(QStringLiteral("h.example"), {}, &stays, collect(to_stays)));
        delete gone;
        resolver.gate->release(1000);
        // Waiting for the surviving receiver first gives the empty list below its meaning: the
        // answer has been delivered by then.
        QTRY_COMPARE(to_stays.size(), 1);
        QCOMPARE(to_gone.size(), 0);
    }

    void a_resolver_that_throws_reports_nothing_found()
    {
        DashboardJobPool pool(1);
        CountryLookupService service(
            pool, [](const QString&, const QString&) -> QString { throw std::runtime_error("resolver broke"); });
        QObject card;
        Answers answers;
        // An exception that escaped a worker thread would end the process. It has to become an
        // empty answer instead, and the callback must still come, or the receiver would wait for
        // good.
        QVERIFY(service.lookup(QStringLiteral("x.example"), {}, &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.first().second, QString());
    }

    void nothing_starts_after_quit()
    {
        DashboardJobPool pool(1);
        ScriptedResolver resolver;
        CountryLookupService service(pool, resolver.function());
        pool.shutdown();
        QObject card;
        Answers answers;
        QVERIFY(!service.lookup(QStringLiteral("x.example"), {}, &card, collect(answers)));
        // A refused request must not leave its target marked as running, since later requests
        // would join a look-up that never answers.
        QCOMPARE(service.running_count(), 0);
        QCOMPARE(resolver.calls->load(), 0);
    }

    // The program's resolver behind the service: a private address never
    // reaches the services; a public one is asked at the first service.
    void real_resolver_against_the_loopback_fake_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("code");
        // Counts the HTTP requests that reach the fake primary service. A name is judged by the
        // address it resolves to, so the two name rows mirror the address rows.
        QTest::addColumn<int>("requests");
        QTest::newRow("private address") << QStringLiteral("192.168.7.20") << QString() << 0;
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QString() << 0;
        QTest::newRow("name of a private address") << QStringLiteral("nas.home.arpa") << QString() << 0;
        QTest::newRow("public address") << QStringLiteral("8.8.4.4") << QStringLiteral("us") << 1;
        QTest::newRow("name of a public address") << QStringLiteral("dns.example") << QStringLiteral("us") << 1;
    }

    void real_resolver_against_the_loopback_fake()
    {
        QFETCH(QString, target);
        QFETCH(QString, code);
        QFETCH(int, requests);
        FakeHttpServer server;
        QVERIFY(server.is_listening());
        // Any GET path is answered with a country, so a private address that did reach the service
        // would show up in both the code and the count.
        server.route("GET", "/*", FakeResponse::json(R"({"country_code": "US"})"));
        ScopedEnv primary(GEOIP_PRIMARY_BASE_URL_ENV, server.base_url().toUtf8());
        // Points the second service at this machine as well, so that a fallback could not go out
        // to the network.
        ScopedEnv secondary(GEOIP_SECONDARY_BASE_URL_ENV, QByteArray("http://127.0.0.1:9"));
        // This replaces host resolution for the whole process, not just for this service. Names
        // outside the two below count as unresolvable.
        set_host_resolver_for_tests([](const QString& host) -> std::optional<QString> {
            if (host == QLatin1String("nas.home.arpa"))
                return QStringLiteral("192.168.1.2");
            if (host == QLatin1String("dns.example"))
                return QStringLiteral("8.8.8.8");
            return std::nullopt;
        });
        DashboardJobPool pool(1);
        // Without a resolver argument the service uses the program's own one.
        CountryLookupService service(pool);
        QObject card;
        Answers answers;
        QVERIFY(service.lookup(target, {}, &card, collect(answers)));
        QTRY_COMPARE(answers.size(), 1);
        // Reset before the checks below, because a failing QCOMPARE returns at once and would
        // leave the fake in place for the next row.
        set_host_resolver_for_tests({});
        QCOMPARE(answers.first().second, code);
        QCOMPARE(server.request_count(), requests);
        if (requests > 0)
            QCOMPARE(server.last_request().header("User-Agent"), QByteArray("ZORV/1.0"));
    }
};

// Nothing here needs a widget, only the event loop that delivers the answers, so a
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(CountryLookupTest)
#include "test_country_lookup.moc"
