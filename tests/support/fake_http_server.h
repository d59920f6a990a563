#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests. It plays the outside
// services (rate sources, geolocation, LLM providers, the account service,
// the update feed) so no test reaches an outside address.
//
// The server runs on its own thread, so a blocking client (libcurl) in the
// test thread works, and so does a QNetworkAccessManager in the test thread
// (spin the test thread's event loop, e.g. with QSignalSpy::wait or
// wait_for_requests).
//
// Routes match the method (empty = any) and the path without the query; a
// path ending in "*" matches every path with that prefix. A route added
// again for the same method and path replaces the old one. Handlers run on
// the server's thread: keep what they capture thread-safe (atomics, or the
// server's own request record). Unmatched requests get 404; bytes that
// cannot begin a request (a TLS hello to an https address) get 400 at once.
//
// Usage:
//     FakeHttpServer server;
//     server.route("GET", "/v6/latest/EUR", FakeResponse::json(R"({"result": "success"})"));
//     server.route("GET", "/slow", [](const FakeRequest&) { return FakeResponse::text("ok").delayed(200); });
//     qputenv("ZORV_X_BASE_URL", server.base_url().toUtf8());

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

namespace zorv::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct FakeRequest
{
    QByteArray method;  // "GET", "POST", ...
    QString path;  // decoded path, without the query ("/v1/rates")
    QString query;  // the raw query without "?" ("source=EUR"), empty when none
    QByteArray target;  // the request target exactly as sent ("/v1/rates?source=EUR")
    HeaderList headers;  // in the order received, names as sent
    QByteArray body;
    int connection = 0;  // 1 for the first connection the server accepted, 2 for the next, ...

    // The first header with this name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
    QUrlQuery query_items() const { return QUrlQuery(query); }
};

struct FakeResponse
{
    enum class Action {
        Reply,  // send the status, headers and body
        NeverAnswer,  // read the request and keep the connection open without a word
        CloseConnection,  // drop the connection without sending anything
    };

    int status = 200;
    QByteArray reason;  // empty: the usual phrase for the status
    HeaderList headers;  // Content-Length is added unless given (or chunks are used)
    QByteArray body;
    QList<QByteArray> chunks;  // when not empty: sent with Transfer-Encoding: chunked instead of body
    int chunk_delay_ms = 0;  // pause before each chunk
    int delay_ms = 0;  // pause before the reply (or before closing)
    Action action = Action::Reply;

    static FakeResponse with_status(
        int status, const QByteArray& body = {}, const QByteArray& content_type = "text/plain; charset=utf-8");
    static FakeResponse json(const QByteArray& body, int status = 200);
    static FakeResponse text(const QByteArray& body, int status = 200);
    // A redirect to `location` (absolute, or a path on this server).
    static FakeResponse redirect(const QString& location, int status = 302);
    static FakeResponse never_answer();
    static FakeResponse close_connection();

    FakeResponse delayed(int ms) const;
    FakeResponse with_header(const QByteArray& name, const QByteArray& value) const;
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

class FakeHttpServer final
{
public:
    // Starts listening on 127.0.0.1 on a free port; is_listening() tells
    // whether that worked.
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    bool is_listening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString base_url() const;  // "http://127.0.0.1:<port>"
    QUrl url(const QString& path_and_query) const;  // base_url() + "/path?query"

    void route(const QByteArray& method, const QString& path, FakeHandler handler);
    void route(const QByteArray& method, const QString& path, const FakeResponse& response);
    void remove_route(const QByteArray& method, const QString& path);
    void clear_routes();

    // Every request received so far, in arrival order (recorded before its
    // handler runs, so requests that are never answered are listed too).
    QList<FakeRequest> requests() const;
    int request_count() const;
    FakeRequest last_request() const;  // an empty request when there is none
    void clear_requests();

    // Spins the calling thread's event loop until at least `count` requests
    // have arrived or `timeout_ms` have passed; true when they arrived.
    bool wait_for_requests(int count, int timeout_ms = 5000) const;

    // Number of connections that are open right now.
    int open_connections() const;

private:
    struct Shared;
    class Worker;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Worker> worker_;
    quint16 port_ = 0;
};

}  // namespace zorv::test
