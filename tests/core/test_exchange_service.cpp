// The exchange-rate manager against loopback fakes of the three rate sources.

#include "core/exchange_service.h"
#include "fake_http_server.h"
#include "test_env.h"

#include <QDir>
#include <QTest>
#include <limits>
#include <memory>

using namespace zorv;
using zorv::test::FakeHttpServer;
using zorv::test::FakeRequest;
using zorv::test::FakeResponse;
using zorv::test::ScopedEnv;
using zorv::test::TempDataDir;

// Lets a FakeResponse travel inside a QVariant, which addColumn and QFETCH need. The macro has to
// stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// The sample dates all differ: 2024-08-06 here, 08-05 for Frankfurter, 08-04 for Wise and 08-01 in
// the cache text. A snapshot's date therefore shows where its rates came from.
const QByteArray OPEN_ER_BODY = R"({"result": "success", "time_last_update_utc": "Tue, 06 Aug 2024 00:02:31 +0000",
    "rates": {"EUR": 1, "USD": 1.0923, "JPY": 161.5, "GBP": 0.85}})";
// Its codes are all in the built-in catalog already, so it also serves as the later reply that
// adds nothing in catalog_only_grows.
const QByteArray FRANKFURTER_BODY = R"({"amount": 1.0, "base": "EUR", "date": "2024-08-05", "rates": {"USD": 1.09}})";
// Unlike the other two this is an array with one object per currency pair, and the snapshot's date
// is the day part of "time".
const QByteArray WISE_BODY = R"([{"rate": 1.1, "source": "EUR", "target": "USD", "time": "2024-08-04T10:00:00+0000"}])";

// (Written without raw strings: Qt's moc reads "//" in a raw string as a comment.)
const QByteArray OPEN_ER_CACHE = "{\n"
                                 "  \"date\": \"2024-08-01\",\n"
                                 "  \"updated_at\": \"2024-08-01 09:00:00\",\n"
                                 "  \"source\": \"open_er\",\n"
                                 "  \"rate_source_id\": \"open_er\",\n"
                                 "  \"source_info_url\": \"https://www.exchangerate-api.com/docs/overview\",\n"
                                 "  \"eur_rates\": {\n"
                                 "    \"EUR\": 1.0,\n"
                                 "    \"USD\": 1.05\n"
                                 "  }\n"
                                 "}";

// Given to the manager as its clock, so the "updated_at" text in the cache file can be compared
// byte for byte.
const QDateTime FIXED_NOW(QDate(2026, 12, 21), QTime(15, 4, 5));

// Everything the manager emits, in order, as short texts.
class EventLog : public QObject
{
public:
    // Signals sent before the log exists are lost, so tests build it right after the manager and
    // before start(), refresh_rates() or load_rates_cache(). Using this as context drops the
    // connections with the log. No Q_OBJECT is needed, since it declares no signals or slots of
    // its own.
    explicit EventLog(ExchangeRateManager& manager)
    {
        connect(&manager, &ExchangeRateManager::rates_updated, this, [this](const ExchangeSnapshot& s) {
            events << QStringLiteral("rates:") + s.source_id;
            snapshots << s;
        });
        // The slash marks a status: outcome_count() tells "updated/success" from "rates:open_er"
        // and "catalog" by it, so the other two texts must not contain one.
        connect(&manager, &ExchangeRateManager::status_changed, this,
            [this](const QString& key, const QString& level) { events << key + QLatin1Char('/') + level; });
        connect(&manager, &ExchangeRateManager::catalog_updated, this, [this](const CurrencyCatalog& catalog) {
            events << QStringLiteral("catalog");
            catalogs << catalog;
        });
    }

    // Waits until a request's outcome was reported (any status but "updating").
    bool wait_for_outcome(int outcomes = 1, int timeout_ms = 10000)
    {
        // The count runs over the whole life of the log, so a test waiting for its second request
        // must ask for 2. Waiting runs the event loop, which lets replies and timers be handled.
        // It gives false on timeout, hence the QVERIFY around the calls.
        return QTest::qWaitFor([&] { return outcome_count() >= outcomes; }, timeout_ms);
    }
    // For "catalog", "cache/cache", "updating/info", "rates:open_er", "updated/success" the result
    // is 1. Loading the cache is no answer to a request, so its status is left out. A missing
    // token does count, although nothing was sent.
    int outcome_count() const
    {
        int n = 0;
        for (const QString& e : events) {
            if (e.contains(QLatin1Char('/')) && e != QLatin1String("updating/info")
                && e != QLatin1String("cache/cache"))
                ++n;
        }
        return n;
    }

    // One list for all three signals, so a comparison checks their order relative to each other
    // and not just that they came.
    QStringList events;
    QList<ExchangeSnapshot> snapshots;
    QList<CurrencyCatalog> catalogs;
};

}  // namespace

// Runs the manager against a local server and a temporary data folder, both rebuilt by init() for
// each test function and data row. A typical test sets routes, makes a manager, attaches an
// EventLog, triggers a refresh, waits for the outcome and compares the events. Functions ending in
// _data supply the rows for the test of the same name.
class ExchangeServiceTest final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataDir> data_;
    // All three sources point at this one server and are told apart by request path alone.
    std::unique_ptr<FakeHttpServer> server_;
    std::unique_ptr<ScopedEnv> wise_env_, open_er_env_, frankfurter_env_;

    // Returns a manager that is set up but not started, so the caller can attach a log first. The
    // 2000 ms transfer timeout is well below the 10000 ms a log waits, so a stuck request ends as
    // a reported failure before the wait gives up.
    std::unique_ptr<ExchangeRateManager> make_manager(const QString& source = QStringLiteral("open_er"))
    {
        auto manager = std::make_unique<ExchangeRateManager>();
        manager->set_clock([] { return FIXED_NOW; });
        manager->set_transfer_timeout_ms(2000);
        manager->set_rate_source(source);
        return manager;
    }

    // The three paths differ, so last_request().path tells which source was asked. A test can
    // replace one of these answers by routing the same path again afterwards.
    void serve_all_sources()
    {
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY));
        server_->route("GET", "/v1/latest", FakeResponse::json(FRANKFURTER_BODY));
        server_->route("GET", "/v1/rates", FakeResponse::json(WISE_BODY));
    }

    // Worked out at each call, because data_ is a new folder for each test.
    QString cache_file() const { return data_->file(QStringLiteral("rates_cache.json")); }

private slots:
    void init()
    {
        data_ = std::make_unique<TempDataDir>();
        server_ = std::make_unique<FakeHttpServer>();
        // The address taken below is of use only once the server has its port. A failed check in
        // init() makes Qt Test skip the test function.
        QVERIFY(server_->is_listening());
        const QByteArray base = server_->base_url().toUtf8();
        wise_env_ = std::make_unique<ScopedEnv>("ZORV_WISE_BASE_URL", base);
        open_er_env_ = std::make_unique<ScopedEnv>("ZORV_OPEN_ER_BASE_URL", base);
        frankfurter_env_ = std::make_unique<ScopedEnv>("ZORV_FRANKFURTER_BASE_URL", base);
    }
    void cleanup()
    {
        // Taken down in reverse order of init(): the base addresses stop pointing at the server
        // before it goes, and the data folder goes last. Qt Test calls this after a failed test
        // too.
        wise_env_.reset();
        open_er_env_.reset();
        frankfurter_env_.reset();
        server_.reset();
        data_.reset();
    }

    // ---- start-up sequences ---------------------------------------------

    void start_reports_in_order_data()
    {
        QTest::addColumn<bool>("with_cache");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QStringList>("events");
        const FakeResponse ok = FakeResponse::json(OPEN_ER_BODY);
        // The catalog comes before the cache is read, and cached rates are out before the request
        // starts, so a listener has something to show while waiting. The second "rates:open_er" is
        // the fetched set.
        QTest::newRow("cache then network") << true << ok
                                            << QStringList {"catalog", "rates:open_er", "cache/cache", "updating/info",
                                                   "rates:open_er", "updated/success"};
        // The same failure has two outcomes: "offline/info" when cached rates are there to fall
        // back on, "error/error" in the rows without a cache.
        QTest::newRow("cache, connection dropped")
            << true << FakeResponse::close_connection()
            << QStringList {"catalog", "rates:open_er", "cache/cache", "updating/info", "offline/info"};
        QTest::newRow("cache, server error")
            << true << FakeResponse::text("down", 503)
            << QStringList {"catalog", "rates:open_er", "cache/cache", "updating/info", "offline/info"};
        QTest::newRow("no cache, network")
            << false << ok << QStringList {"catalog", "updating/info", "rates:open_er", "updated/success"};
        QTest::newRow("no cache, no network")
            << false << FakeResponse::close_connection() << QStringList {"catalog", "updating/info", "error/error"};
        // This row and the next do get a reply from the server. A body that cannot be parsed, or
        // whose "result" is not "success", ends just like a dropped connection.
        QTest::newRow("no cache, not JSON") << false << FakeResponse::text("<html>busy</html>")
                                            << QStringList {"catalog", "updating/info", "error/error"};
        QTest::newRow("no cache, not success")
            << false << FakeResponse::json(R"({"result": "error", "error-type": "unsupported-code"})")
            << QStringList {"catalog", "updating/info", "error/error"};
    }
    void start_reports_in_order()
    {
        QFETCH(bool, with_cache);
        QFETCH(FakeResponse, reply);
        QFETCH(QStringList, events);
        if (with_cache)
            QVERIFY(test::write_file(cache_file(), OPEN_ER_CACHE));
        // Cache file and route must both be in place before start(), which reads the one and
        // requests the other.
        server_->route("GET", "/v6/latest/EUR", reply);
        auto manager = make_manager();
        EventLog log(*manager);
        manager->start();
        QVERIFY(log.wait_for_outcome());
        QCOMPARE(log.events, events);
        // The first catalog is sent before any reply, so these are the built-in names. The replies
        // bring no new code, which is why the expected lists hold a single "catalog".
        QCOMPARE(log.catalogs.first().size(), 35);
        QCOMPARE(log.catalogs.first().value("CNH"), QStringLiteral("Offshore RMB"));

        // Taken from the expected events, which were compared just above, so it decides which end
        // state to check.
        const bool fetched = events.contains("updated/success");
        if (!fetched) {
            // A failed request leaves the snapshot and the cache file as they were.
            QCOMPARE(manager->snapshot().has_value(), with_cache);
            // Without a cache the expected value is an empty array, which relies on read_file()
            // giving one for a file that does not exist.
            QCOMPARE(test::read_file(cache_file()), with_cache ? OPEN_ER_CACHE : QByteArray());
        } else {
            // The cached date was 2024-08-01, so this shows that the fetched snapshot took its
            // place.
            QCOMPARE(manager->snapshot()->date, QStringLiteral("2024-08-06"));
        }
    }

    void request_carries_user_agent_and_no_token_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::newRow("open_er") << "open_er"
                                 << "/v6/latest/EUR"
                                 << "";
        QTest::newRow("frankfurter") << "frankfurter"
                                     << "/v1/latest"
                                     << "";
        // An id outside the known sources still leads to a request, and it goes to the open_er
        // path.
        QTest::newRow("unknown id falls back to open_er") << "ecb"
                                                          << "/v6/latest/EUR"
                                                          << "";
    }
    void request_carries_user_agent_and_no_token()
    {
        QFETCH(QString, source);
        QFETCH(QString, path);
        QFETCH(QString, query);
        // A token has to be present here. Without one, the missing Authorization header checked at
        // the end would prove nothing.
        ScopedEnv token("WISE_API_TOKEN", QByteArray("secret-token"));
        serve_all_sources();
        auto manager = make_manager(source);
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        // Checked before last_request() is read, so the request looked at below is known to have
        // been sent and answered.
        QCOMPARE(log.events.last(), QStringLiteral("updated/success"));
        const FakeRequest request = server_->last_request();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, path);
        QCOMPARE(request.query, query);
        QCOMPARE(request.header("User-Agent"), QByteArray("ZORV"));
        QVERIFY(!request.has_header("Authorization"));
    }

    // ---- Wise and its token ---------------------------------------------

    void wise_sends_bearer_token()
    {
        // The blanks around the token are there to be trimmed; the header must read "Bearer
        // tok-123".
        ScopedEnv token("WISE_API_TOKEN", QByteArray("  tok-123  "));
        serve_all_sources();
        auto manager = make_manager("wise");
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        // No "catalog" appears, because start() was not called and USD is already a known code.
        QCOMPARE(log.events, QStringList({"updating/info", "rates:wise", "updated/success"}));
        const FakeRequest request = server_->last_request();
        QCOMPARE(request.path, QStringLiteral("/v1/rates"));
        QCOMPARE(request.query, QStringLiteral("source=EUR"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(request.header("User-Agent"), QByteArray("ZORV"));
        QCOMPARE(manager->snapshot()->date, QStringLiteral("2024-08-04"));
        QCOMPARE(manager->snapshot()->source_info_url, rate_source_by_id("wise")->info_url);
    }

    void wise_without_token_sends_nothing()
    {
        serve_all_sources();
        auto manager = make_manager("wise");
        EventLog log(*manager);
        manager->refresh_rates();
        manager->refresh_rates();
        // Compared without waiting: a missing token is reported inside refresh_rates() itself,
        // with no "updating/info" before it. Each call reports again, so two calls give two
        // entries.
        QCOMPARE(log.events, QStringList({"wise_no_token/error", "wise_no_token/error"}));
        QVERIFY(!manager->is_request_pending());
        // Runs the event loop for a moment, so that a request sent by mistake would have reached
        // the server before the count is taken.
        QTest::qWait(50);
        QCOMPARE(server_->request_count(), 0);

        // The token is looked for afresh at every refresh.
        ScopedEnv token("WISE_API_TOKEN", QByteArray("tok"));
        manager->refresh_rates();
        // Three outcomes: the two refusals above and the one request that now goes out.
        QVERIFY(log.wait_for_outcome(3));
        QCOMPARE(log.events.last(), QStringLiteral("updated/success"));
    }

    // Just 401 and 403, and just from Wise, are read as a token problem. Wise's 404 and 500 are
    // plain errors, and so are 401 and 403 from sources that use no token.
    void refused_token_only_for_wise_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("wise 401") << "wise" << 401 << "wise_no_token/error";
        QTest::newRow("wise 403") << "wise" << 403 << "wise_no_token/error";
        QTest::newRow("wise 500") << "wise" << 500 << "error/error";
        QTest::newRow("wise 404") << "wise" << 404 << "error/error";
        QTest::newRow("open_er 403") << "open_er" << 403 << "error/error";
        QTest::newRow("frankfurter 401") << "frankfurter" << 401 << "error/error";
    }
    void refused_token_only_for_wise()
    {
        QFETCH(QString, source);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        ScopedEnv token("WISE_API_TOKEN", QByteArray("tok"));
        // The same refusal waits on all three paths, so a difference in outcome can come from the
        // source alone.
        const FakeResponse refusal = FakeResponse::json(R"({"error": "no"})", status);
        server_->route("GET", "/v1/rates", refusal);
        server_->route("GET", "/v6/latest/EUR", refusal);
        server_->route("GET", "/v1/latest", refusal);
        auto manager = make_manager(source);
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        // With no earlier snapshot a failure is an error and not "offline/info". The checks below
        // make sure that it leaves neither a snapshot nor a cache file behind.
        QCOMPARE(log.events, QStringList({"updating/info", outcome}));
        QVERIFY(!manager->snapshot());
        QVERIFY(!QFileInfo::exists(cache_file()));
    }

    void wise_token_follows_no_redirect_to_another_host()
    {
        ScopedEnv token("WISE_API_TOKEN", QByteArray("tok"));
        FakeHttpServer elsewhere;
        // The second server would give a valid answer, so following the redirect would show up as
        // "updated/success" as well as in its request count.
        elsewhere.route("GET", "/v1/rates", FakeResponse::json(WISE_BODY));
        server_->route("GET", "/v1/rates", FakeResponse::redirect(elsewhere.url("/v1/rates?source=EUR").toString()));
        auto manager = make_manager("wise");
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        QCOMPARE(log.events, QStringList({"updating/info", "error/error"}));
        // Leaves time for a late request to arrive, so that the zero below means the token was not
        // sent there.
        QTest::qWait(50);
        QCOMPARE(elsewhere.request_count(), 0);
    }

    void wise_token_follows_same_origin_redirect()
    {
        ScopedEnv token("WISE_API_TOKEN", QByteArray("tok"));
        // A target without a host resolves against the requested address, so the second hop stays
        // on the same server and has to carry the Authorization header again.
        server_->route("GET", "/v1/rates", FakeResponse::redirect("/v2/rates?source=EUR"));
        server_->route("GET", "/v2/rates", FakeResponse::json(WISE_BODY));
        auto manager = make_manager("wise");
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        QCOMPARE(log.events.last(), QStringLiteral("updated/success"));
        QCOMPARE(server_->last_request().path, QStringLiteral("/v2/rates"));
        QCOMPARE(server_->last_request().header("Authorization"), QByteArray("Bearer tok"));
    }

    // ---- one request at a time ------------------------------------------

    void one_request_in_flight()
    {
        // The 300 ms delay keeps the first request open while the next two refreshes are made.
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY).delayed(300));
        auto manager = make_manager();
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(manager->is_request_pending());
        manager->refresh_rates();
        manager->refresh_rates();
        // Refreshes made while a request is pending are dropped without a signal. They are not
        // queued either: after the reply the server has still seen one request.
        QCOMPARE(log.events, QStringList({"updating/info"}));
        QVERIFY(log.wait_for_outcome());
        QCOMPARE(log.events, QStringList({"updating/info", "rates:open_er", "updated/success"}));
        QCOMPARE(server_->request_count(), 1);

        // Once the reply is in, the next refresh sends again.
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome(2));
        QCOMPARE(server_->request_count(), 2);
    }

    // A request belongs to the source it was sent for. Switching in between must not label open_er
    // rates as Wise rates, neither in the snapshot nor in the cache file, where a wrong id would
    // make later starts load them for the wrong source.
    void reply_after_source_switch_keeps_its_source()
    {
        ScopedEnv token("WISE_API_TOKEN", QByteArray("tok"));
        serve_all_sources();
        // Replaces the immediate answer set by serve_all_sources(), so that the source can be
        // switched before the reply arrives.
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY).delayed(300));
        auto manager = make_manager("open_er");
        EventLog log(*manager);
        manager->refresh_rates();
        manager->set_rate_source("wise");
        manager->refresh_rates();  // still pending: nothing happens
        // The selection changes at once, even though the pending request goes on under the old
        // source.
        QCOMPARE(manager->rate_source_id(), QStringLiteral("wise"));
        QVERIFY(log.wait_for_outcome());
        QCOMPARE(log.events, QStringList({"updating/info", "rates:open_er", "updated/success"}));
        QCOMPARE(manager->snapshot()->source, QStringLiteral("open_er"));
        QCOMPARE(manager->snapshot()->source_info_url, rate_source_by_id("open_er")->info_url);
        // The file is checked apart from the snapshot, because its id decides whether a later load
        // accepts it.
        const auto cache = parse_json(test::read_file(cache_file()));
        QVERIFY(cache);
        QCOMPARE(json_string((*cache)["rate_source_id"]), QStringLiteral("open_er"));
        QCOMPARE(json_string((*cache)["source_info_url"]), rate_source_by_id("open_er")->info_url);
        QCOMPARE(server_->request_count(), 1);

        // The first request is over, so the switched source is used from here on.
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome(2));
        QCOMPARE(server_->last_request().path, QStringLiteral("/v1/rates"));
        QCOMPARE(manager->snapshot()->source_id, QStringLiteral("wise"));
    }

    void silent_source_times_out()
    {
        server_->route("GET", "/v6/latest/EUR", FakeResponse::never_answer());
        auto manager = make_manager();
        // Overrides the 2000 ms from make_manager() to keep the test short.
        manager->set_transfer_timeout_ms(200);
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        // A timeout ends like any other failure. It must also clear the pending state, or all
        // later refreshes would be dropped.
        QCOMPARE(log.events, QStringList({"updating/info", "error/error"}));
        QVERIFY(!manager->is_request_pending());

        // The next refresh is free to try again.
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY));
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome(2));
        QCOMPARE(log.events.last(), QStringLiteral("updated/success"));
    }

    void destroyed_while_waiting_reports_nothing()
    {
        server_->route("GET", "/v6/latest/EUR", FakeResponse::never_answer());
        auto manager = make_manager();
        QStringList events;
        // Writes to a plain list that is still there after the manager is gone. Destroying the
        // sender ends the connection.
        connect(manager.get(), &ExchangeRateManager::status_changed, this,
            [&events](const QString& key, const QString&) { events << key; });
        manager->refresh_rates();
        // Makes sure that the request has reached the server, so the manager is destroyed with a
        // transfer really open and not merely queued.
        QVERIFY(server_->wait_for_requests(1));
        manager.reset();
        // Gives signals that were still on their way a chance to show up in the list.
        QTest::qWait(50);
        QCOMPARE(events, QStringList({"updating"}));
    }

    // ---- the catalog ----------------------------------------------------

    void catalog_only_grows()
    {
        // XAU is not among the 35 built-in codes, so the catalog grows to 36. Having no known
        // name, it gets its own code as its name.
        server_->route("GET", "/v1/latest",
            FakeResponse::json(R"({"date": "2024-08-05", "rates": {"USD": 1.09, "XAU": 0.0004}})"));
        auto manager = make_manager("frankfurter");
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        // The catalog comes before the rates, so a listener already knows a new code when its rate
        // arrives.
        QCOMPARE(log.events, QStringList({"updating/info", "catalog", "rates:frankfurter", "updated/success"}));
        QCOMPARE(log.catalogs.last().size(), 36);
        QCOMPARE(log.catalogs.last().value("XAU"), QStringLiteral("XAU"));
        QCOMPARE(log.catalogs.last().value("USD"), QStringLiteral("US Dollar"));

        // This reply has no XAU. The code must stay in the catalog, and since nothing was added
        // there is no second catalog signal.
        server_->route("GET", "/v1/latest", FakeResponse::json(FRANKFURTER_BODY));
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome(2));
        QCOMPARE(log.catalogs.size(), 1);
        QVERIFY(manager->raw_catalog().contains("XAU"));
    }

    // ---- the cache file -------------------------------------------------

    void cache_file_bytes()
    {
        // The rates cover the number forms: whole numbers gain ".0" (17500 becomes 17500.0), the
        // text "7.8" becomes a number, 0.30000000000000004 keeps all its digits and the zero rate
        // for XXX is dropped. The codes keep the order of the reply and are not sorted.
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(R"({"result": "success", "time_last_update_utc":
            "Tue, 06 Aug 2024 00:02:31 +0000", "rates": {"EUR": 1, "USD": 1.0923, "JPY": 161.5, "CNY": "7.8",
            "GBP": 0.30000000000000004, "IDR": 17500, "XXX": 0}})"));
        auto manager = make_manager();
        EventLog log(*manager);
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome());
        QCOMPARE(log.events.last(), QStringLiteral("updated/success"));
        // Compared as bytes, so member order, two-space indent and the missing final line break
        // all count. "date" comes from the reply, "updated_at" from the fixed clock.
        const QByteArray expected = "{\n"
                                    "  \"date\": \"2024-08-06\",\n"
                                    "  \"updated_at\": \"2026-12-21 15:04:05\",\n"
                                    "  \"source\": \"open_er\",\n"
                                    "  \"rate_source_id\": \"open_er\",\n"
                                    "  \"source_info_url\": \"https://www.exchangerate-api.com/docs/overview\",\n"
                                    "  \"eur_rates\": {\n"
                                    "    \"EUR\": 1.0,\n"
                                    "    \"USD\": 1.0923,\n"
                                    "    \"JPY\": 161.5,\n"
                                    "    \"CNY\": 7.8,\n"
                                    "    \"GBP\": 0.30000000000000004,\n"
                                    "    \"IDR\": 17500.0\n"
                                    "  }\n"
                                    "}";
        QCOMPARE(test::read_file(cache_file()), expected);

        // What was written reads back as the same snapshot.
        auto reader = make_manager();
        // A second manager with no state of its own, so what it reports can come from the file
        // alone.
        EventLog reread(*reader);
        reader->load_rates_cache();
        QCOMPARE(reread.events, QStringList({"rates:open_er", "cache/cache"}));
        // Equality holds only if the written digits give back the very same doubles, which is why
        // the rate with 17 digits is among the samples.
        QCOMPARE(*reader->snapshot(), *manager->snapshot());
    }

    // A row pairs a selected source with the bytes of a cache file. In rejected rows the last
    // three columns are left empty, because cache_acceptance() returns before it reads them.
    void cache_acceptance_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("info_url");
        QTest::addColumn<QString>("rates");

        const QString open_er_info = "https://www.exchangerate-api.com/docs/overview";
        const QString frankfurter_info = "https://frankfurter.dev";
        const QByteArray base = R"("date": "2024-08-01", "updated_at": "2024-08-01 09:00:00")";
        // Puts the two date members in front of those given, so file("\"eur_rates\": {}") yields a
        // full object with date, updated_at and eur_rates. Rows that lack one of the dates are
        // written out by hand.
        auto file = [&](const QByteArray& members) { return "{" + base + ", " + members + "}"; };

        QTest::newRow("own source") << "open_er" << OPEN_ER_CACHE << true << "open_er" << open_er_info
                                    << "EUR=1.0 USD=1.05";
        // The file is well formed, but its id is not the selected source, and rates of one source
        // must not be shown as those of another.
        QTest::newRow("foreign source ignored")
            << "open_er" << file(R"("rate_source_id": "frankfurter", "eur_rates": {"EUR": 1.0})") << false << ""
            << ""
            << "";
        // A link stored in the file wins over the one in the source table.
        QTest::newRow("foreign source selected")
            << "frankfurter"
            << file("\"source\": \"frankfurter\", \"rate_source_id\": \"frankfurter\", "
                    "\"eur_rates\": {\"EUR\": 1.0}, \"source_info_url\": \"https://x.test/info\"")
            << true << "frankfurter"
            << "https://x.test/info"
            << "EUR=1.0";
        // A missing or null id is read as open_er. Such a file therefore loads with open_er
        // selected and is ignored with frankfurter, even where its "source" says frankfurter.
        QTest::newRow("no id counts for open_er")
            << "open_er" << file(R"("source": "open_er", "eur_rates": {"USD": 1.2})") << true << "open_er"
            << open_er_info << "USD=1.2";
        QTest::newRow("null id counts for open_er")
            << "open_er" << file(R"("rate_source_id": null, "eur_rates": {})") << true << "cache" << open_er_info << "";
        QTest::newRow("no id ignored for frankfurter")
            << "frankfurter" << file(R"("source": "frankfurter", "eur_rates": {"USD": 1.2})") << false << ""
            << ""
            << "";
        // Three repairs at once: the missing "source" reads as "cache", the empty link is replaced
        // from the source table, and "usd": "1.25" becomes USD with the number 1.25.
        QTest::newRow("no source reads as cache, empty link takes the source's")
            << "frankfurter"
            << file(R"("rate_source_id": "frankfurter", "source_info_url": "", "eur_rates": {"usd": "1.25"})") << true
            << "cache" << frankfurter_info << "USD=1.25";
        QTest::newRow("empty rates accepted") << "open_er" << file(R"("rate_source_id": "open_er", "eur_rates": {})")
                                              << true << "cache" << open_er_info << "";
        // Zero and negative values are numbers but no usable rates, so they cost just their own
        // entry. A value that is no number at all, as in "one bad rate" and "null rate" below,
        // costs the whole file.
        QTest::newRow("unusable rates dropped")
            << "open_er" << file(R"("rate_source_id": "open_er", "eur_rates": {"EUR": 1.0, "USD": 0, "JPY": -1})")
            << true << "cache" << open_er_info << "EUR=1.0";
        QTest::newRow("rate without a code dropped")
            << "open_er" << file(R"("rate_source_id": "open_er", "eur_rates": {"": 2.0, "USD": 1.2})") << true
            << "cache" << open_er_info << "USD=1.2";
        QTest::newRow("missing updated_at")
            << "open_er"
            << QByteArray(R"({"date": "2024-08-01", "rate_source_id": "open_er", "eur_rates": {"EUR": 1.0}})") << false
            << ""
            << ""
            << "";
        QTest::newRow("missing date")
            << "open_er" << QByteArray(R"({"updated_at": "x", "rate_source_id": "open_er", "eur_rates": {"EUR": 1.0}})")
            << false << ""
            << ""
            << "";
        QTest::newRow("missing rates") << "open_er" << file(R"("rate_source_id": "open_er")") << false << ""
                                       << ""
                                       << "";
        QTest::newRow("rates not an object")
            << "open_er" << file(R"("rate_source_id": "open_er", "eur_rates": [1.0])") << false << ""
            << ""
            << "";
        QTest::newRow("one bad rate") << "open_er"
                                      << file(R"("rate_source_id": "open_er", "eur_rates": {"EUR": 1.0, "USD": "abc"})")
                                      << false << ""
                                      << ""
                                      << "";
        QTest::newRow("null rate") << "open_er" << file(R"("rate_source_id": "open_er", "eur_rates": {"USD": null})")
                                   << false << ""
                                   << ""
                                   << "";
        QTest::newRow("not JSON") << "open_er" << QByteArray("{\"date\": ") << false << ""
                                  << ""
                                  << "";
        QTest::newRow("array") << "open_er" << QByteArray("[]") << false << ""
                               << ""
                               << "";
        // Behind the three leading bytes is the cache text accepted in the first row, so those
        // bytes alone cause the rejection.
        QTest::newRow("byte-order mark") << "open_er" << QByteArray("\xEF\xBB\xBF") + OPEN_ER_CACHE << false << ""
                                         << ""
                                         << "";
    }
    void cache_acceptance()
    {
        QFETCH(QString, selected);
        QFETCH(QByteArray, file);
        QFETCH(bool, accepted);
        QFETCH(QString, source);
        QFETCH(QString, info_url);
        QFETCH(QString, rates);
        QVERIFY(test::write_file(cache_file(), file));
        auto manager = make_manager(selected);
        EventLog log(*manager);
        manager->load_rates_cache();
        if (!accepted) {
            // A rejected file gives no signal of any kind, not even an error status, and leaves
            // the manager without a snapshot.
            QCOMPARE(log.events, QStringList());
            QVERIFY(!manager->snapshot());
            return;
        }
        // The selected id is enough for the expected text, since a file is accepted only when its
        // id matches the selection.
        QCOMPARE(log.events, QStringList({"rates:" + selected, "cache/cache"}));
        const ExchangeSnapshot& snapshot = *manager->snapshot();
        QCOMPARE(snapshot.source, source);
        QCOMPARE(snapshot.source_id, selected);
        QCOMPARE(snapshot.source_info_url, info_url);
        QCOMPARE(snapshot.date, QStringLiteral("2024-08-01"));
        // Flattens the rates to text such as "EUR=1.0 USD=1.05", so one comparison covers codes,
        // values and order. The ".0" on whole numbers comes from real_to_text().
        QStringList parts;
        for (const auto& [code, rate] : snapshot.eur_rates)
            parts << code + "=" + QString::fromStdString(real_to_text(rate));
        QCOMPARE(parts.join(' '), rates);
        // The codes in these files are all built in, so loading them must not change the size of
        // the catalog.
        QCOMPARE(manager->raw_catalog().size(), 35);
    }

    // No cache file is the normal state on a first start, so nothing is reported.
    void missing_cache_is_silent()
    {
        auto manager = make_manager();
        EventLog log(*manager);
        manager->load_rates_cache();
        QCOMPARE(log.events, QStringList());
    }

    // The unreadable file is kept under a new name and not overwritten by the fetched rates, so
    // its content can still be recovered.
    void broken_cache_is_set_aside_before_it_is_replaced()
    {
        QVERIFY(test::write_file(cache_file(), "{ broken"));
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY));
        auto manager = make_manager();
        EventLog log(*manager);
        manager->start();
        QVERIFY(log.wait_for_outcome());
        // The same events as a start with no cache at all: the broken file is not reported.
        QCOMPARE(log.events, QStringList({"catalog", "updating/info", "rates:open_er", "updated/success"}));
        // The end of the new name varies, so the file is found by pattern. Exactly one match is
        // expected, holding the old bytes unchanged.
        const QStringList aside
            = QDir(data_->data_dir()).entryList({QStringLiteral("rates_cache.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::read_file(QDir(data_->data_dir()).filePath(aside.first())), QByteArray("{ broken"));
        QVERIFY(parse_json(test::read_file(cache_file())));
    }

    void unwritable_data_folder_still_publishes()
    {
        // A file where the data folder's parent should be: the folder cannot be made.
        const QString blocker = QDir(data_->path()).filePath(QStringLiteral("not-a-folder"));
        QVERIFY(test::write_file(blocker, "x"));
        // Lasts until the end of this test and points the data folder below a plain file, where no
        // folder can be created.
        ScopedEnv local("LOCALAPPDATA", blocker.toUtf8());
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY));
        auto manager = make_manager();
        EventLog log(*manager);
        manager->start();
        QVERIFY(log.wait_for_outcome());
        // A cache that cannot be written must not hold back the rates: they are published and the
        // status is still a success.
        QCOMPARE(log.events, QStringList({"catalog", "updating/info", "rates:open_er", "updated/success"}));
        // A second round shows that the failed write does not block later refreshes.
        manager->refresh_rates();
        QVERIFY(log.wait_for_outcome(2));
        QCOMPARE(log.events.last(), QStringLiteral("updated/success"));
    }

    // ---- the refresh timer ----------------------------------------------

    void refresh_interval_data()
    {
        // Minutes times 60000 give the interval: 60 become 3600000 ms. Anything below one minute
        // is raised to one. 30 days are 2592000000 ms, more than the 2147483647 a Qt timer's int
        // can hold, so the first step is cut to that limit while the full interval is kept.
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<qint64>("interval_ms");
        QTest::addColumn<int>("first_step_ms");
        QTest::newRow("zero is one minute") << qint64(0) << qint64(60000) << 60000;
        QTest::newRow("negative is one minute") << qint64(-5) << qint64(60000) << 60000;
        QTest::newRow("one hour") << qint64(60) << qint64(3600000) << 3600000;
        QTest::newRow("15 days") << qint64(21600) << qint64(1296000000) << 1296000000;
        QTest::newRow("30 days, beyond a timer") << qint64(43200) << qint64(2592000000) << 2147483647;
    }
    void refresh_interval()
    {
        QFETCH(qint64, minutes);
        QFETCH(qint64, interval_ms);
        QFETCH(int, first_step_ms);
        server_->route("GET", "/v6/latest/EUR", FakeResponse::json(OPEN_ER_BODY));
        auto manager = make_manager();
        // Before any setting the default interval applies.
        QCOMPARE(manager->refresh_interval_ms(), qint64(REFRESH_INTERVAL_MS));
        manager->set_refresh_interval(minutes);
        QCOMPARE(manager->refresh_interval_ms(), interval_ms);
        QVERIFY(!manager->is_refresh_timer_active());  // set before start: the timer waits
        manager->start();
        QVERIFY(manager->is_refresh_timer_active());
        QCOMPARE(manager->refresh_timer().current_step_ms(), first_step_ms);

        // A new interval while running restarts the wait.
        manager->set_refresh_interval(5);
        // 5 minutes are 300000 ms. The new step shows that the running wait was replaced at once
        // and not finished first.
        QVERIFY(manager->is_refresh_timer_active());
        QCOMPARE(manager->refresh_timer().current_step_ms(), 300000);
    }

    // 250 ms in steps of at most 60 are waited out as about 60, 60, 60, 60 and 10, with a single
    // timeout at the end. The small limit lets the test see the stepping that real intervals need
    // only beyond 24 days.
    void long_interval_is_waited_out_in_steps()
    {
        LongIntervalTimer timer;
        timer.set_interval_ms(250);
        timer.set_max_step_ms(60);
        int fired = 0;
        connect(&timer, &LongIntervalTimer::timeout, this, [&fired] { ++fired; });
        timer.start();
        QCOMPARE(timer.current_step_ms(), 60);
        QTest::qWait(120);
        QCOMPARE(fired, 0);  // two steps in, the interval is not over
        QVERIFY(QTest::qWaitFor([&] { return fired == 1; }, 5000));
        QVERIFY(timer.is_active());  // repeats
        // After firing, the full interval starts again, so the step is back at 60 and not at the
        // short remainder.
        QCOMPARE(timer.current_step_ms(), 60);
        QVERIFY(QTest::qWaitFor([&] { return fired == 2; }, 5000));
        timer.stop();
        QVERIFY(!timer.is_active());
    }

    // A step lies between 1 and 2147483647. The lower bound matters because a Qt timer set to 0
    // fires on each pass of the event loop.
    void timer_steps_stay_in_range_data()
    {
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<int>("step");
        QTest::newRow("past due") << qint64(-10) << 1;
        QTest::newRow("zero") << qint64(0) << 1;
        QTest::newRow("short") << qint64(1500) << 1500;
        QTest::newRow("at the limit") << qint64(2147483647) << 2147483647;
        QTest::newRow("30 days") << qint64(2592000000) << 2147483647;
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << 2147483647;
    }
    void timer_steps_stay_in_range()
    {
        QFETCH(qint64, remaining);
        QFETCH(int, step);
        QCOMPARE(timer_step_ms(remaining), step);
        // The second argument lowers the upper limit: 1500 becomes 1000, while 1 stays 1.
        QCOMPARE(timer_step_ms(remaining, 1000), std::min(step, 1000));
        // The largest count times 60000 does not fit in 64 bits. The result must stay positive,
        // since a wrapped negative interval would be due at once.
        QVERIFY(refresh_interval_ms_for_minutes(std::numeric_limits<qint64>::max()) > 0);
    }
};

// Timers and network replies need an event loop but no windows, so a core application is enough.
QTEST_GUILESS_MAIN(ExchangeServiceTest)
#include "test_exchange_service.moc"
