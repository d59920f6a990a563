/*
 * Runs two background provider jobs, the model list fetch and the connection test, against a local
 * fake HTTP server and checks what they send and report. Most tests build a ProviderConfig, by
 * hand or from settings, start a job through run_to_end and read the collected Outcome, often
 * followed by the requests the server recorded. Jobs delete themselves when done, so they are
 * watched through QPointer. Their reports reach the test only while its event loop runs, which is
 * why the waits use qWaitFor. The address and id tables at the start call the job class directly
 * and need no server.
 */
#include "ai/ai_run_log.h"
#include "assistant/ai_chat_settings.h"
#include "assistant/provider_chat_client.h"
#include "assistant/provider_jobs.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "test_env.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zorv;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;
using zorv::test::FakeResponse;

namespace {

// Takes bytes, so it serves both for fixtures and for recorded request bodies. Text that does not
// parse ends the whole run.
Json parse(const QByteArray& text)
{
    const std::optional<Json> value = parse_json(text);
    if (!value)
        qFatal("bad JSON: %s", text.constData());
    return *value;
}

// The text form makes a comparison cover the order of members as well as their values.
QString js(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

// An empty column stands for an empty list; a plain split would give one empty string instead.
QStringList split(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(u'|');
}

// Fills the config directly and so bypasses the settings. preset keeps its default value, which
// matters for the model list address; tests that need a preset set it afterwards or resolve one
// from settings.
ProviderConfig provider(const QString& protocol, const QString& base_url, const QString& key = "k-test")
{
    ProviderConfig config;
    config.key = QStringLiteral("Local");
    config.name = QStringLiteral("Local");
    config.model = QStringLiteral("m1");
    config.api_key = key;
    config.base_url = base_url;
    config.protocol = protocol;
    return config;
}

// What a receiver heard from one job.
struct Outcome
{
    QStringList models;
    QString success;
    QString failure;
    // Counts successes and failures together, so a value of 1 shows that the job reported once and
    // not in both ways.
    int reports = 0;
};

// Starts the job with `receiver` as the context of its reports and waits
// until the job has finished and deleted itself.
template <typename Job> bool run_to_end(Job* job, QObject* receiver, Outcome& outcome)
{
    // The two job types name their success signal differently and pass different arguments, so the
    // branch is chosen at compile time. With a plain if, the branch for the other type would not
    // compile.
    if constexpr (std::is_same_v<Job, ProviderModelsThread>) {
        QObject::connect(job, &ProviderModelsThread::completed, receiver, [&outcome](const QStringList& ids) {
            outcome.models = ids;
            ++outcome.reports;
        });
    } else {
        QObject::connect(job, &ConnectionTestThread::succeeded, receiver, [&outcome](const QString& text) {
            outcome.success = text;
            ++outcome.reports;
        });
    }
    // With receiver as the context, Qt queues a report from the job's thread to the receiver's
    // thread, so outcome is written only there and needs no lock.
    QObject::connect(job, &Job::failed, receiver, [&outcome](const QString& text) {
        outcome.failure = text;
        ++outcome.reports;
    });
    // Taken before start, because the job deletes itself once it has run and the raw pointer says
    // nothing about that.
    QPointer<Job> alive(job);
    job->start();
    // qWaitFor processes events while it waits, and the queued reports depend on that. A result of
    // false means the job was still alive after 20 s.
    return QTest::qWaitFor([&] { return alive.isNull(); }, 20000);
}

Outcome fetch_models(const ProviderConfig& config)
{
    // On a timeout the job is left running. The end of receiver then cuts the connections, so a
    // late report cannot write to an outcome that has gone out of scope.
    QObject receiver;
    Outcome outcome;
    // The job is created with new and not deleted here, as it owns itself. The timeout text
    // replaces a failure already recorded, so a job that reported but stayed alive still fails the
    // test.
    if (!run_to_end(new ProviderModelsThread(config), &receiver, outcome))
        outcome.failure = QStringLiteral("job did not end");
    return outcome;
}

// lang is the language of the success text. As in fetch_models, a job that does not end shows up
// as a failure.
Outcome test_connection(const ProviderConfig& config, const QString& lang)
{
    QObject receiver;
    Outcome outcome;
    if (!run_to_end(new ConnectionTestThread(config, lang), &receiver, outcome))
        outcome.failure = QStringLiteral("job did not end");
    return outcome;
}

}  // namespace

class TestProviderJobs : public QObject
{
    Q_OBJECT

private slots:
    // In the ordinary rows a trailing slash and a known endpoint such as /chat/completions are cut
    // before /models is added. With the Gemini preset, the scheme, host and port are kept and the
    // path is a fixed one.
    void model_list_address_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("url");
        const QString gemini = QStringLiteral("google_gemini");
        QTest::newRow("openai") << "openai"
                                << ""
                                << "https://api.openai.com/v1/"
                                << "https://api.openai.com/v1/models";
        QTest::newRow("anthropic") << "anthropic"
                                   << ""
                                   << "https://api.anthropic.com/v1"
                                   << "https://api.anthropic.com/v1/models";
        // An address that already ends in /models is taken as it is, so the suffix is not added
        // twice.
        QTest::newRow("anthropic list given") << "anthropic"
                                              << ""
                                              << "https://a.example/v1/models"
                                              << "https://a.example/v1/models";
        QTest::newRow("gemini's own list")
            << "openai" << gemini << "https://generativelanguage.googleapis.com/v1beta/openai"
            << "https://generativelanguage.googleapis.com/v1beta/models";
        QTest::newRow("gemini whatever the path")
            << "openai" << gemini << "https://generativelanguage.googleapis.com/x/y"
            << "https://generativelanguage.googleapis.com/v1beta/models";
        // The gateway's own path prefix /gemini is dropped as well, and the port is kept.
        QTest::newRow("gemini behind a local gateway")
            << "openai" << gemini << "http://127.0.0.1:8080/gemini/v1beta/openai"
            << "http://127.0.0.1:8080/v1beta/models";
        // The same host without the preset gets the ordinary suffix: the choice rests on preset
        // and not on the host name.
        QTest::newRow("another row on gemini's host")
            << "openai"
            << ""
            << "https://generativelanguage.googleapis.com/v1beta/openai"
            << "https://generativelanguage.googleapis.com/v1beta/openai/models";
        QTest::newRow("deepseek root") << "openai"
                                       << ""
                                       << "https://api.deepseek.com"
                                       << "https://api.deepseek.com/models";
        QTest::newRow("groq") << "openai"
                              << ""
                              << "https://api.groq.com/openai/v1"
                              << "https://api.groq.com/openai/v1/models";
        QTest::newRow("openrouter chat address") << "openai"
                                                 << ""
                                                 << "https://openrouter.ai/api/v1/chat/completions"
                                                 << "https://openrouter.ai/api/v1/models";
        // Both the last slash and /responses go, so /v1/responses/ becomes /v1 and then
        // /v1/models.
        QTest::newRow("responses") << "openai"
                                   << ""
                                   << "https://r.example/v1/responses/"
                                   << "https://r.example/v1/models";
        QTest::newRow("gateway") << "gateway_action"
                                 << ""
                                 << "https://g.example/gw"
                                 << "https://g.example/gw/models";
    }
    void model_list_address()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, preset);
        QFETCH(QString, base);
        QFETCH(QString, url);
        ProviderConfig config = provider(protocol, base);
        config.preset = preset;
        // Built on the stack and never started, so nothing is sent and only the address is
        // computed.
        ProviderModelsThread job(config);
        QCOMPARE(job._models_url(), url);
    }

    void model_ids_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("ids");  // or the failure text
        QTest::newRow("data before models") << R"({"models": [{"id": "m"}], "data": [{"id": "d"}]})"
                                            << "d";
        // data is an object here and not a list, so the search goes on to models.
        QTest::newRow("models when data is no list") << R"({"data": {"id": "d"}, "models": [{"id": "m"}]})"
                                                     << "m";
        // An empty data list is still a list: the result is no ids, models is not consulted, and
        // no error is raised.
        QTest::newRow("empty data completes") << R"({"data": [], "models": [{"id": "m"}]})"
                                              << "";
        // A blank id falls through to name, and model and baseModelId are accepted too. The first
        // item gives its name without models/, the second loses just one of its two prefixes, mm
        // is trimmed and the number 7 becomes text. The empty object and the bare string add
        // nothing, and the last b is a repeat.
        QTest::newRow("fields in order, one prefix removed")
            << R"({"data": [{"id": "", "name": "models/gemini-2.5-pro"}, {"name": "models/models/x"},
                   {"model": " mm "}, {"baseModelId": "base"}, {"id": 7}, {}, "text", {"id": "b"}, {"name": "b"}]})"
            << "gemini-2.5-pro|models/x|mm|base|7|b";
        // The order is that of first appearance and is not sorted: b, a, b and models/c give b, a,
        // c.
        QTest::newRow("first occurrence kept")
            << R"({"data": [{"id": "b"}, {"id": "a"}, {"id": "b"}, {"name": "models/c"}]})"
            << "b|a|c";
        QTest::newRow("neither list") << R"({"object": "list"})"
                                      << "Invalid model list response";
        // A bare array is refused although its item looks valid; the list has to sit inside an
        // object.
        QTest::newRow("not an object") << R"([{"id": "a"}])"
                                       << "Invalid model list response";
    }
    void model_ids()
    {
        QFETCH(QString, body);
        QFETCH(QString, ids);
        // One column serves both outcomes. A row that expects the failure text does not pass by
        // returning ids, unless that very text were the only id.
        try {
            QCOMPARE(ProviderModelsThread::model_ids_from_body(parse(body.toUtf8())), split(ids));
        } catch (const ProviderRequestError& error) {
            QCOMPARE(error.message(), ids);
        }
    }

    void gemini_lists_with_its_own_header()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        // Chat is set up under /v1beta/openai and the list under /v1beta/models, so the job has to
        // replace the path and not just extend it.
        FakeChatProvider fake(server, {}, QStringLiteral("/v1beta/openai"));
        fake.set_models({QStringLiteral("gemini-2.5-pro"), QStringLiteral("gemini-2.5-flash")},
            FakeChatProvider::ModelListShape::Models, QStringLiteral("/v1beta/models"));
        // Must be set before the settings are resolved, since the entry below holds no address and
        // takes it from this variable.
        test::ScopedEnv env("ZORV_GOOGLE_GEMINI_BASE_URL", fake.base_url().toUtf8());
        const ProviderConfig gemini = resolve_provider_config(Json {{"active_provider", "google_gemini"},
            {"custom_providers", Json::array({Json {{"provider_id", "google_gemini"}, {"api_key", "g-key"}}})}});

        const Outcome outcome = fetch_models(gemini);
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(outcome.models, QStringList({"gemini-2.5-pro", "gemini-2.5-flash"}));
        const QList<test::FakeRequest> requests = fake.model_list_requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("x-goog-api-key"), QByteArray("g-key"));
        // The key travels in x-goog-api-key alone. A Bearer header beside it, as OpenRouter gets,
        // would be wrong for this list.
        QVERIFY(!requests[0].has_header("Authorization"));
        QVERIFY(!requests[0].has_header("User-Agent"));
        QVERIFY(!requests[0].has_header("Content-Type"));
    }

    // OpenRouter, an own provider and the Gemini preset all behind one
    // local gateway: only the Gemini row lists the Gemini way.
    void one_gateway_for_several_providers()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server, {QStringLiteral("a")});
        // The Gemini list has a route of its own beside the fake provider's list, so the recorded
        // paths show which of the two a provider asked for.
        server.route(
            "GET", QStringLiteral("/v1beta/models"), FakeResponse::json(R"({"models": [{"name": "models/g"}]})"));
        // OpenRouter has no address in these settings, so the variable sends it to the same
        // server; the other two entries carry the address themselves.
        test::ScopedEnv openrouter("ZORV_OPENROUTER_BASE_URL", fake.base_url().toUtf8());
        const Json settings {{"openrouter_api_key", "sk-or"},
            {"custom_providers",
                Json::array({Json {{"provider_id", "google_gemini"}, {"api_key", "g-key"},
                                 {"base_url", fake.base_url().toStdString()}},
                    Json {{"name", "Mine"}, {"api_key", "k-mine"}, {"base_url", fake.base_url().toStdString()}}})}};
        QStringList sent;
        for (const ProviderConfig& config : _refreshable_provider_configs(settings)) {
            const Outcome outcome = fetch_models(config);
            QCOMPARE(outcome.failure, QString());
        }
        // Each line holds the path and both possible key headers run together. A request that sent
        // its key in both headers, or in the wrong one, would give a different line.
        for (const test::FakeRequest& request : server.requests())
            sent << request.path + u' ' + QString::fromUtf8(request.header("Authorization"))
                    + QString::fromUtf8(request.header("x-goog-api-key"));
        // Sorted so that the check does not depend on the order in which the providers are listed.
        sent.sort();
        QCOMPARE(sent, QStringList({"/v1/models Bearer k-mine", "/v1/models Bearer sk-or", "/v1beta/models g-key"}));
    }

    void other_lists_use_the_chat_headers()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server, {QStringLiteral("a"), QStringLiteral("b")});
        test::ScopedEnv env("ZORV_OPENROUTER_BASE_URL", fake.base_url().toUtf8());
        const Outcome openrouter
            = fetch_models(resolve_provider_config(Json {{"openrouter_api_key", "sk-or-1234567"}}));
        QCOMPARE(openrouter.models, QStringList({"a", "b"}));
        const Outcome anthropic = fetch_models(provider("anthropic", fake.base_url()));
        QCOMPARE(anthropic.models, QStringList({"a", "b"}));

        // The fetches ran one after the other, so index 0 is OpenRouter and index 1 the Anthropic
        // provider.
        const QList<test::FakeRequest> requests = fake.model_list_requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer sk-or-1234567"));
        QCOMPARE(requests[0].header("X-Title"), QByteArray("ZORV"));
        // The anthropic protocol puts the key in x-api-key next to a version header, and
        // Authorization must stay out.
        QCOMPARE(requests[1].header("x-api-key"), QByteArray("k-test"));
        QCOMPARE(requests[1].header("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(!requests[1].has_header("Authorization"));
        // Model lists are not written to the run log.
        QVERIFY(test::read_file(ai_debug_log_path()).isEmpty());
    }

    void model_list_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("provider message") << 401 << QByteArray(R"({"error": {"message": "bad key"}})") << "bad key";
        // With an empty body there is no message to pass on, so a fixed text is reported.
        QTest::newRow("empty error") << 503 << QByteArray() << "Unknown error";
        QTest::newRow("not JSON") << 200 << QByteArray("<html></html>") << "Provider response is not valid JSON";
        // The body is valid JSON, but 5 is no list and there is no models member to fall back on.
        QTest::newRow("malformed list") << 200 << QByteArray(R"({"data": 5})") << "Invalid model list response";
        // This message stands at the top level and not under error. It repeats the key of the
        // config used by the test, and only that part is replaced; the words around it stay.
        QTest::newRow("a key echoed back")
            << 403 << QByteArray(R"({"message": "key k-test-SECRET-0042 refused"})") << "key [REDACTED] refused";
    }
    void model_list_failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        test::TempDataDir dir;
        FakeHttpServer server;
        server.route("GET", "/v1/models", FakeResponse::with_status(status, body, "application/json"));
        // The key given here must equal the one in the last row's body, or that row would have
        // nothing to replace.
        const Outcome outcome = fetch_models(provider("openai", server.base_url() + "/v1", "k-test-SECRET-0042"));
        QCOMPARE(outcome.failure, error);
        // A failure must not be followed by a completed report or by a second failure.
        QCOMPARE(outcome.reports, 1);
    }

    void connection_test_sends_the_health_check()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        // Even an empty reply text counts as connected; what the model says is not judged.
        fake.reply(QString());
        // The added slash checks that a base address ending in one still leads to the chat route.
        const Outcome outcome = test_connection(provider("openai", fake.base_url() + u'/'), QStringLiteral("en"));
        QCOMPARE(outcome.failure, QString());
        QCOMPARE(outcome.success, QStringLiteral("Local connected"));

        const QList<test::FakeRequest> requests = fake.chat_requests();
        QCOMPARE(requests.size(), 1);
        // The whole body is compared as text, so an added member or a changed order fails here.
        // The request is not streamed and caps the reply at 12 tokens.
        QCOMPARE(js(parse(requests[0].body)),
            R"({"model": "m1", "stream": false, "messages": [{"role": "system", "content": "Reply with one short )"
            R"(confirmation sentence only."}, {"role": "user", "content": "Health check"}], "max_tokens": 12})");
        QCOMPARE(requests[0].header("Authorization"), QByteArray("Bearer k-test"));
        // Logged without a run id.
        const QByteArray log = test::read_file(ai_debug_log_path());
        QVERIFY(log.contains("\"run_id\": \"\", \"event\": \"model_request\""));
        QVERIFY(log.contains("\"run_id\": \"\", \"event\": \"model_response\""));
    }

    void connection_test_outcomes_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("success");
        QTest::addColumn<QString>("failure");
        const QByteArray ok = R"({"choices": [{"message": {"content": "Confirmed."}}]})";
        QTest::newRow("zh") << "zh" << 200 << ok << "Local 连接成功"
                            << "";
        QTest::newRow("de") << "de" << 200 << ok << "Local verbunden"
                            << "";
        QTest::newRow("ko") << "ko" << 200 << ok << "Local 연결됨"
                            << "";
        // pt gets the English text, which shows the fallback for a language without its own
        // wording.
        QTest::newRow("pt in English") << "pt" << 200 << ok << "Local connected"
                                       << "";
        // The provider's message is passed on as it came, even though the language is zh.
        QTest::newRow("bad key") << "zh" << 401 << QByteArray(R"({"error": {"message": "bad key"}})") << ""
                                 << "bad key";
        QTest::newRow("empty error") << "en" << 500 << QByteArray() << ""
                                     << "Unknown error";
        // Status 200 alone is not enough: without choices in the body the test fails, so an
        // address that answers with some other JSON does not pass as connected.
        QTest::newRow("no choices") << "en" << 200 << QByteArray("{}") << ""
                                    << "Provider returned no choices";
    }
    void connection_test_outcomes()
    {
        QFETCH(QString, lang);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, success);
        QFETCH(QString, failure);
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        fake.respond(FakeResponse::with_status(status, body, "application/json"));
        const Outcome outcome = test_connection(provider("openai", fake.base_url()), lang);
        QCOMPARE(outcome.success, success);
        QCOMPARE(outcome.failure, failure);
        QCOMPARE(outcome.reports, 1);
    }

    void a_connection_test_needs_a_request()
    {
        test::TempDataDir dir;
        // A remote plain-http address is refused before any connection.
        const Outcome outcome = test_connection(provider("openai", "http://192.0.2.10/v1"), QStringLiteral("en"));
        // No server is started in this test, so the text has to come from the job's own check. It
        // arrives through the same failed signal as an error from a provider.
        QCOMPARE(outcome.success, QString());
        QCOMPARE(outcome.failure, QStringLiteral("API URL must use https"));
    }

    void a_receiver_that_is_gone_gets_nothing()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        // The delay of 300 ms leaves time to destroy the receiver between the request and the
        // answer.
        fake.respond(FakeResponse::json(R"({"choices": [{"message": {"content": "late"}}]})").delayed(300));
        // Held by pointer so that it can be destroyed while the job still runs. The lambda refers
        // to outcome, which therefore has to outlive the connection.
        auto receiver = std::make_unique<QObject>();
        Outcome outcome;
        auto* job = new ConnectionTestThread(provider("openai", fake.base_url()), QStringLiteral("en"));
        QPointer<ConnectionTestThread> alive(job);
        QObject::connect(
            job, &ConnectionTestThread::succeeded, receiver.get(), [&](const QString&) { ++outcome.reports; });
        job->start();
        // Makes sure that the job is already waiting for its answer. Otherwise the receiver could
        // be gone before any request was made, which is a different case.
        QVERIFY(server.wait_for_requests(1));
        // Destroying the context object removes the connection, so the later success has nowhere
        // to go. The job must still finish and delete itself.
        receiver.reset();
        QVERIFY(QTest::qWaitFor([&] { return alive.isNull(); }, 10000));
        QCOMPARE(outcome.reports, 0);
    }

    void quitting_cancels_and_waits_for_running_jobs()
    {
        test::TempDataDir dir;
        FakeHttpServer server;
        FakeChatProvider fake(server);
        // Neither request gets an answer, so the jobs cannot end through a normal reply and the
        // quit has to stop them.
        server.route("GET", "/v1/models", FakeResponse::never_answer());
        fake.respond(FakeResponse::never_answer());
        QObject receiver;
        QStringList failures;
        auto* models = new ProviderModelsThread(provider("openai", fake.base_url()));
        auto* test = new ConnectionTestThread(provider("openai", fake.base_url()), QStringLiteral("en"));
        QPointer<ProviderModelsThread> models_alive(models);
        QPointer<ConnectionTestThread> test_alive(test);
        // The reports are queued for this thread, so failures stays empty until the event loop
        // runs in the last wait; checking it directly after aboutToQuit would be too early.
        connect(models, &ProviderModelsThread::failed, &receiver, [&](const QString& error) { failures << error; });
        connect(test, &ConnectionTestThread::failed, &receiver, [&](const QString& error) { failures << error; });
        models->start();
        test->start();
        // Both requests must have arrived first, or the quit might meet a job that has not sent
        // anything yet.
        QVERIFY(server.wait_for_requests(2));
        QCOMPARE(AssistantWorker::live_count(), 2);

        // Both requests would wait 30 s; quitting cancels them and waits
        // (within about 2 s) until both threads have ended.
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
        // The direct call has returned, but the event loop has not run since. The job objects
        // still exist, so the raw pointers may be read here; after the wait below they may not.
        QVERIFY(models->isFinished());
        QVERIFY(test->isFinished());
        QVERIFY(QTest::qWaitFor([&] { return models_alive.isNull() && test_alive.isNull(); }, 5000));
        // Both texts are the same, so it does not matter which job reports first.
        QCOMPARE(failures, QStringList({"Request cancelled", "Request cancelled"}));
        QCOMPARE(AssistantWorker::live_count(), 0);
    }
};

// The jobs need an application object and its event loop, but no window system.
QTEST_GUILESS_MAIN(TestProviderJobs)
#include "test_provider_jobs.moc"
