// The loopback fake server that every network test relies on: it must answer
// an asynchronous client in the test thread and a blocking client alike.

#include "fake_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <curl/curl.h>
#include <memory>
#include <string>

using zorv::test::FakeHttpServer;
using zorv::test::FakeRequest;
using zorv::test::FakeResponse;

// Makes FakeResponse a meta-type, so that a QTest data column can carry it in a QVariant. The
// macro specialises a Qt template and therefore stands at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// The status stays 0 when no response arrived, so a time-out is told by the code, not by the
// status.
struct CurlResult
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// curl may deliver one body in several calls, so each piece is appended. The data has no
// terminating zero, and returning anything but the offered byte count makes curl abort the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One blocking request on the calling thread.
CurlResult curl_request(
    const QUrl& url, const QByteArray& method = "GET", const QByteArray& body = {}, long timeout_ms = 5000)
{
    CurlResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.constData());
    // The star turns proxies off for every host; otherwise a proxy set in the environment could
    // take the loopback request.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
    // The limit covers the whole transfer. The option is read from a variadic argument, so it has
    // to be a long.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
    curl_slist* headers = curl_slist_append(nullptr, "X-Test: blocking");
    // curl keeps only the pointer to the list, so it is freed after the transfer and not here.
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
    // Only "POST" changes the request; any other method name still goes out as GET.
    if (method == "POST") {
        // The body is not copied either: the caller's array must live until the transfer ends. The
        // explicit size keeps curl from measuring the data with strlen.
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    // Blocks this thread, so its event loop stands still and the server has to answer without it.
    result.code = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    return result;
}

}  // namespace

// The helper get() lies outside the slots section, so QTest does not run it as a test. It turns an
// asynchronous request into a finished reply by running the event loop.
class FakeHttpServerTest final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QNetworkReply> get(QNetworkAccessManager& network, const QUrl& url, int timeout_ms = 5000)
    {
        QNetworkRequest request(url);
        // When it expires, Qt aborts the request and the reply ends with OperationCanceledError.
        request.setTransferTimeout(timeout_ms);
        request.setRawHeader("X-Test", "async");
        // The manager is also the parent of the reply, so the returned pointer must be dropped
        // before the manager goes. The tests declare the manager first, and locals are destroyed
        // in reverse order.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // The wait outlasts the transfer time-out by 5000 ms, so Qt's own abort comes first: with
        // 300 the abort is due at about 300 ms and the wait gives up only at 5300.
        if (!reply->isFinished())
            finished.wait(timeout_ms + 5000);
        return reply;
    }

private slots:
    void initTestCase() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    void cleanupTestCase() { curl_global_cleanup(); }

    void listens_on_loopback()
    {
        FakeHttpServer server;
        QVERIFY(server.is_listening());
        QCOMPARE(server.base_url(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        // A path without a leading slash gets one, and the question mark stays a query separator
        // instead of being encoded.
        QCOMPARE(server.url("v1/x?a=1").toString(), server.base_url() + "/v1/x?a=1");
    }

    void answers_async_client_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("error");
        QTest::newRow("json") << FakeResponse::json(R"({"a": 1})") << 200 << QByteArray(R"({"a": 1})")
                              << int(QNetworkReply::NoError);
        QTest::newRow("delayed") << FakeResponse::text("late").delayed(100) << 200 << QByteArray("late")
                                 << int(QNetworkReply::NoError);
        QTest::newRow("forbidden") << FakeResponse::json("{}", 403) << 403 << QByteArray("{}")
                                   << int(QNetworkReply::ContentAccessDenied);
        QTest::newRow("server error") << FakeResponse::text("boom", 500) << 500 << QByteArray("boom")
                                      << int(QNetworkReply::InternalServerError);
        // With no response there is no status attribute; the invalid QVariant converts to 0.
        QTest::newRow("closed") << FakeResponse::close_connection() << 0 << QByteArray()
                                << int(QNetworkReply::RemoteHostClosedError);
        FakeResponse chunked;
        // The client sees the chunks joined into one body, without the chunk framing.
        chunked.chunks = {"data: one\n\n", "data: two\n\n"};
        chunked.chunk_delay_ms = 20;
        QTest::newRow("chunked") << chunked << 200 << QByteArray("data: one\n\ndata: two\n\n")
                                 << int(QNetworkReply::NoError);
    }
    void answers_async_client()
    {
        QFETCH(FakeResponse, response);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        FakeHttpServer server;
        // The route names only the path while the request adds a query, so matching has to ignore
        // the query.
        server.route("GET", "/v1/rates", response);
        QNetworkAccessManager network;
        auto reply = get(network, server.url("/v1/rates?source=EUR"));
        QVERIFY(reply->isFinished());
        QCOMPARE(int(reply->error()), error);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->readAll(), body);

        // A lower bound, because a client may repeat a request whose connection was closed, as in
        // the "closed" row.
        QVERIFY(server.request_count() >= 1);
        const FakeRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/v1/rates"));
        QCOMPARE(request.query, QStringLiteral("source=EUR"));
        QCOMPARE(request.query_items().queryItemValue("source"), QStringLiteral("EUR"));
        // Sent as X-Test and looked up in lower case: header names are matched without regard to
        // case.
        QCOMPARE(request.header("x-test"), QByteArray("async"));
    }

    void unknown_path_gets_404()
    {
        FakeHttpServer server;
        server.route("GET", "/known", FakeResponse::text("ok"));
        // The path is known, but only for POST; a GET for it must still count as unknown.
        server.route("POST", "/other", FakeResponse::text("ok"));
        QNetworkAccessManager network;
        auto reply = get(network, server.url("/other"));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    }

    void prefix_route_matches_tail()
    {
        FakeHttpServer server;
        server.route("GET", "/geo/*", [](const FakeRequest& r) { return FakeResponse::text(r.path.toUtf8()); });
        // This path fits the wildcard too. The exact route must win here, though the test leaves
        // open whether exactness or later registration decides.
        server.route("GET", "/geo/exact", FakeResponse::text("exact"));
        QNetworkAccessManager network;
        QCOMPARE(get(network, server.url("/geo/1.2.3.4"))->readAll(), QByteArray("/geo/1.2.3.4"));
        QCOMPARE(get(network, server.url("/geo/exact"))->readAll(), QByteArray("exact"));
    }

    void never_answering_route_keeps_request_open()
    {
        FakeHttpServer server;
        server.route("GET", "/hang", FakeResponse::never_answer());
        QNetworkAccessManager network;
        auto reply = get(network, server.url("/hang"), 300);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
        // The request is recorded although no answer ever went out.
        QCOMPARE(server.request_count(), 1);
    }

    void redirect_is_followed_and_recorded()
    {
        FakeHttpServer server;
        server.route("GET", "/old", FakeResponse::redirect("/new"));
        server.route("GET", "/new", FakeResponse::text("moved here"));
        QNetworkAccessManager network;
        // No redirect policy is set in get(), so the manager's default has to follow the redirect.
        auto reply = get(network, server.url("/old"));
        QCOMPARE(reply->readAll(), QByteArray("moved here"));
        QCOMPARE(reply->url(), server.url("/new"));
        // (Qt's client now and then sends the first request twice before it
        // follows a redirect, so only the first and the last are fixed.)
        QVERIFY(server.request_count() >= 2);
        QCOMPARE(server.requests().first().path, QStringLiteral("/old"));
        QCOMPARE(server.last_request().path, QStringLiteral("/new"));
    }

    void blocking_client_in_test_thread()
    {
        FakeHttpServer server;
        server.route("POST", "/echo", [](const FakeRequest& r) { return FakeResponse::json(r.body, 201); });
        // Large enough for curl to ask "Expect: 100-continue".
        const QByteArray body(200000, 'x');
        const CurlResult result = curl_request(server.url("/echo"), "POST", body);
        QCOMPARE(result.code, CURLE_OK);
        // The final status counts, not an interim 100 that may precede it.
        QCOMPARE(result.status, 201L);
        QCOMPARE(result.body.size(), size_t(body.size()));
        QCOMPARE(server.last_request().body, body);
        QCOMPARE(server.last_request().header("X-Test"), QByteArray("blocking"));
    }

    void blocking_client_times_out_on_slow_reply()
    {
        FakeHttpServer server;
        // The delay of 3000 ms is far above the client's 200 ms, so a slow machine does not blur
        // the outcome.
        server.route("GET", "/slow", FakeResponse::text("late").delayed(3000));
        const CurlResult result = curl_request(server.url("/slow"), "GET", {}, 200);
        QCOMPARE(result.code, CURLE_OPERATION_TIMEDOUT);
        QCOMPARE(server.request_count(), 1);
    }

    void keeps_alive_between_requests()
    {
        FakeHttpServer server;
        // The empty method matches the GET requests below. The handler calls back into the server,
        // so request_count() must be usable while a request is being answered, and it already
        // includes that request: the first answer is "1".
        server.route("", "/n",
            [&server](const FakeRequest&) { return FakeResponse::text(QByteArray::number(server.request_count())); });
        QNetworkAccessManager network;
        QCOMPARE(get(network, server.url("/n"))->readAll(), QByteArray("1"));
        QCOMPARE(get(network, server.url("/n"))->readAll(), QByteArray("2"));
        // Two requests one after the other have shared a single connection.
        QCOMPARE(server.open_connections(), 1);
        server.clear_requests();
        QCOMPARE(server.request_count(), 0);
        // With nothing recorded, last_request() gives a request with an empty method.
        QCOMPARE(server.last_request().method, QByteArray());
    }
};

QTEST_GUILESS_MAIN(FakeHttpServerTest)
#include "test_fake_http_server.moc"
