/*
 * Runs a loopback HTTP/1.1 server on its own thread. Bytes from a socket gather in that
 * connection's buffer; process() cuts one request at a time from it, records it and calls
 * respond(), which asks the matching handler for an answer. send_reply() writes that answer, now
 * or after a delay, and finish() closes the connection or frees it for its next request. The
 * routes and the request record are shared with the test thread under one mutex, while the sockets
 * and their connection entries are touched by the server thread alone.
 */
#include "fake_http_server.h"

#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <map>
#include <vector>

namespace zorv::test {

namespace {

// The limit is tested only while the blank line that ends the head is still missing, so a long
// body does not run into it.
constexpr qsizetype MAX_HEAD_BYTES = 1 << 20;

// Used when a response brings no reason of its own. A status outside the list still gets a phrase,
// so 418 goes out as "HTTP/1.1 418 Status".
QByteArray reason_phrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// The first match wins when a header is repeated. A missing header and one with an empty value
// look the same here; contains_header() tells them apart.
QByteArray find_header(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool contains_header(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool path_matches(const QString& pattern, const QString& path)
{
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(QStringView(pattern).chopped(1));
    return pattern == path;
}

}  // namespace

QByteArray FakeRequest::header(const QByteArray& name) const
{
    return find_header(headers, name);
}

bool FakeRequest::has_header(const QByteArray& name) const
{
    return contains_header(headers, name);
}

FakeResponse FakeResponse::with_status(int status, const QByteArray& body, const QByteArray& content_type)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    // An empty content type means that no Content-Type header is sent.
    if (!content_type.isEmpty())
        r.headers.append({"Content-Type", content_type});
    return r;
}

FakeResponse FakeResponse::json(const QByteArray& body, int status)
{
    return with_status(status, body, "application/json");
}

FakeResponse FakeResponse::text(const QByteArray& body, int status)
{
    return with_status(status, body, "text/plain; charset=utf-8");
}

FakeResponse FakeResponse::redirect(const QString& location, int status)
{
    FakeResponse r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    r.headers.append({QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")});
    r.body = "Redirecting to " + location.toUtf8();
    return r;
}

FakeResponse FakeResponse::never_answer()
{
    FakeResponse r;
    r.action = Action::NeverAnswer;
    return r;
}

FakeResponse FakeResponse::close_connection()
{
    FakeResponse r;
    r.action = Action::CloseConnection;
    return r;
}

FakeResponse FakeResponse::delayed(int ms) const
{
    FakeResponse r = *this;
    r.delay_ms = ms;
    return r;
}

// Appends without replacing, so adding "Content-Type" to a json() response sends that header
// twice. The response it is called on stays unchanged.
FakeResponse FakeResponse::with_header(const QByteArray& name, const QByteArray& value) const
{
    FakeResponse r = *this;
    r.headers.append({name, value});
    return r;
}

// State shared between the test thread and the server thread.
struct FakeHttpServer::Shared
{
    struct Route
    {
        QByteArray method;
        QString path;
        FakeHandler handler;
    };

    // Guards routes and requests. The connection count is atomic and is read without the lock.
    mutable QMutex mutex;
    std::vector<Route> routes;
    QList<FakeRequest> requests;
    std::atomic<int> open_connections {0};

    // Returns a copy of the handler, so it runs after the lock is released. A handler can
    // therefore call route() or requests() without a deadlock, and replacing a route does not
    // disturb a handler already running.
    FakeHandler find_handler(const FakeRequest& request) const
    {
        QMutexLocker lock(&mutex);
        // An exact route wins; otherwise the longest matching prefix route.
        const Route* best = nullptr;
        for (const Route& route : routes) {
            if (!route.method.isEmpty() && route.method != request.method)
                continue;
            // Among exact routes the first one added wins, so an any-method route added before a
            // "GET" route for the same path hides it.
            if (route.path == request.path)
                return route.handler;
            if (path_matches(route.path, request.path) && (!best || route.path.size() > best->path.size()))
                best = &route;
        }
        return best ? best->handler : FakeHandler {};
    }
};

// The server thread: owns the listening socket and every connection.
class FakeHttpServer::Worker final : public QThread
{
public:
    explicit Worker(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared))
    { }

    std::future<quint16> port_future() { return port_promise_.get_future(); }

protected:
    void run() override
    {
        // Created inside run() so that the server and its sockets belong to this thread and their
        // signals are handled here.
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            // Port 0 reports the failure; without a value the constructor would wait forever.
            port_promise_.set_value(0);
            return;
        }
        // The context object is the server, not this: a QThread object belongs to the thread that
        // created it, so using it would send the call to the test thread.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                accept(socket);
        });
        port_promise_.set_value(server.serverPort());
        exec();
        // Emptied before the server destroys its sockets, so a disconnected signal raised during
        // that finds no entry in drop() and cannot push the count below zero.
        connections_.clear();
        shared_->open_connections = 0;
    }

private:
    struct Connection
    {
        QByteArray buffer;
        bool busy = false;  // a reply is being prepared, or will never come
        bool continue_sent = false;  // "100 Continue" already sent for the request in the buffer
        int number = 0;
    };

    void accept(QTcpSocket* socket)
    {
        ++shared_->open_connections;
        connections_[socket] = Connection {};
        connections_[socket].number = ++accepted_;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            auto it = connections_.find(socket);
            if (it == connections_.end())
                return;
            // Bytes are collected even while the connection is busy; a request sent ahead waits in
            // the buffer for its turn.
            it->second.buffer += socket->readAll();
            process(socket);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { drop(socket); });
    }

    void drop(QTcpSocket* socket)
    {
        // The count goes down only when an entry was really erased, so a second call does no harm.
        // The socket is deleted later because this can run inside one of its own signals.
        if (connections_.erase(socket) > 0) {
            --shared_->open_connections;
            socket->deleteLater();
        }
    }

    // Callers return straight after this, since closing can erase the connection entry they hold a
    // reference to.
    void bad_request(QTcpSocket* socket)
    {
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    }

    // Parses as many complete requests from the buffer as there are, one at a
    // time: the next one is looked at only after the previous one was answered.
    void process(QTcpSocket* socket)
    {
        for (;;) {
            // Looked up afresh each round: answering can drop the connection.
            auto it = connections_.find(socket);
            if (it == connections_.end() || it->second.busy)
                return;
            Connection& conn = it->second;
            // Bytes that cannot begin a request line (a TLS hello, say) get
            // their 400 at once, as a real server answers them.
            if (!conn.buffer.isEmpty()) {
                const char first = conn.buffer.front();
                if (!(first >= 'A' && first <= 'Z') && first != '\r' && first != '\n') {
                    bad_request(socket);
                    return;
                }
            }
            // For "GET / HTTP/1.1\r\nHost: x\r\n\r\n" this is 23, and the body starts four bytes
            // on, at 27.
            const qsizetype head_end = conn.buffer.indexOf("\r\n\r\n");
            if (head_end < 0) {
                if (conn.buffer.size() > MAX_HEAD_BYTES)
                    bad_request(socket);
                return;
            }
            FakeRequest request;
            request.connection = conn.number;
            const QList<QByteArray> lines = conn.buffer.left(head_end).split('\n');
            const QList<QByteArray> request_line = lines.first().trimmed().split(' ');
            // A raw space in the target gives four parts instead of three and ends in a 400.
            if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1.")) {
                bad_request(socket);
                return;
            }
            request.method = request_line[0];
            request.target = request_line[1];
            const bool http10 = request_line[2] == "HTTP/1.0";
            for (qsizetype i = 1; i < lines.size(); ++i) {
                // The last header line has no '\r', as the cut at head_end removed it, so the chop
                // depends on finding one.
                const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                const qsizetype colon = line.indexOf(':');
                // Zero is refused as well as -1, so a header needs a name before its colon.
                if (colon <= 0) {
                    bad_request(socket);
                    return;
                }
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            }

            const qsizetype body_start = head_end + 4;
            qsizetype consumed = 0;
            // Chunked framing takes precedence; a Content-Length sent with it is ignored.
            if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
                const auto decoded = decode_chunked(conn.buffer, body_start, &request.body);
                if (decoded == 0) {
                    // The buffer is left whole, so the next bytes to arrive cause the request to
                    // be parsed again from its first line.
                    send_continue_if_asked(socket, conn, request);
                    return;
                }
                if (decoded < 0) {
                    bad_request(socket);
                    return;
                }
                consumed = decoded;
            } else {
                bool ok = true;
                const QByteArray length_text = request.header("Content-Length");
                // No Content-Length counts as an empty body. Text that is not a number clears ok
                // and gets a 400.
                const qlonglong length = length_text.isEmpty() ? 0 : length_text.toLongLong(&ok);
                if (!ok || length < 0) {
                    bad_request(socket);
                    return;
                }
                // With the body at 27, a length of 10 and 33 bytes in the buffer, only 6 body
                // bytes are here, so it waits.
                if (conn.buffer.size() - body_start < length) {
                    send_continue_if_asked(socket, conn, request);
                    return;
                }
                request.body = conn.buffer.mid(body_start, length);
                consumed = body_start + length;
            }
            // Whatever lies past this request is the start of the next one and stays in the
            // buffer.
            conn.buffer.remove(0, consumed);
            conn.continue_sent = false;

            QByteArray target = request.target;
            if (target.startsWith("http://") || target.startsWith("https://")) {
                const QUrl absolute(QString::fromUtf8(target));
                target = absolute.path(QUrl::FullyEncoded).toUtf8();
                if (absolute.hasQuery())
                    target += '?' + absolute.query(QUrl::FullyEncoded).toUtf8();
            }
            const qsizetype question = target.indexOf('?');
            // Split before decoding, so an escaped question mark stays in the path: "/a%3Fb?c=1"
            // gives path "/a?b" and query "c=1".
            request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
            request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));

            const QByteArray connection_header = request.header("Connection").toLower();
            // HTTP/1.1 keeps the connection open unless asked to close; HTTP/1.0 closes it unless
            // asked to keep it alive.
            const bool close_after
                = connection_header.contains("close") || (http10 && !connection_header.contains("keep-alive"));
            {
                // The inner scope frees the mutex before respond(), because find_handler() locks
                // the same one and it is not recursive.
                QMutexLocker lock(&shared_->mutex);
                shared_->requests.append(request);
            }
            // Set before respond(), since an immediate reply clears it again in finish(); set
            // afterwards, it would block the connection for good. The entry may be gone once
            // respond() returns, so conn is not used after it.
            conn.busy = true;
            respond(socket, request, close_after);
        }
    }

    // Decodes a chunked body that starts at `from`. Returns the index just past
    // the body, 0 while it is incomplete, -1 when it is malformed.
    static qsizetype decode_chunked(const QByteArray& buffer, qsizetype from, QByteArray* body)
    {
        // For "5\r\nhello\r\n0\r\n\r\n" from 0, the data starts at 3, the next size line at 10 and
        // the closing empty line at 13, so the result is 15. A finished body cannot return 0, as
        // that is kept for "incomplete".
        qsizetype pos = from;
        body->clear();
        for (;;) {
            const qsizetype line_end = buffer.indexOf("\r\n", pos);
            if (line_end < 0)
                return 0;
            QByteArray size_text = buffer.mid(pos, line_end - pos);
            // Chunk extensions after a semicolon are ignored. The size itself is hexadecimal: "1a"
            // is 26 bytes.
            if (const qsizetype semi = size_text.indexOf(';'); semi >= 0)
                size_text.truncate(semi);
            bool ok = false;
            const qlonglong size = size_text.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return -1;
            pos = line_end + 2;
            if (size == 0) {
                // Trailers end with an empty line.
                const qsizetype end = buffer.indexOf("\r\n", pos);
                if (end < 0)
                    return 0;
                if (end == pos)
                    return pos + 2;
                const qsizetype trailers_end = buffer.indexOf("\r\n\r\n", pos);
                return trailers_end < 0 ? 0 : trailers_end + 4;
            }
            // The 2 is for the line break after the data; the chunk is taken only when that has
            // arrived too.
            if (buffer.size() < pos + size + 2)
                return 0;
            body->append(buffer.mid(pos, size));
            pos += size + 2;
        }
    }

    static void send_continue_if_asked(QTcpSocket* socket, Connection& conn, const FakeRequest& request)
    {
        // Reached only while the body is incomplete, so a client that sent everything at once gets
        // no interim answer. The flag prevents a repeat each time the same request is parsed
        // again.
        if (conn.continue_sent || request.header("Expect").toLower() != "100-continue")
            return;
        conn.continue_sent = true;
        socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    }

    void respond(QTcpSocket* socket, const FakeRequest& request, bool close_after)
    {
        FakeResponse response;
        if (const FakeHandler handler = shared_->find_handler(request)) {
            try {
                // Runs on the server thread, so a slow handler holds up every connection;
                // delayed() waits without doing so. An exception becomes a 500 because it must not
                // escape into the event loop.
                response = handler(request);
            } catch (...) {
                response = FakeResponse::text("handler failed", 500);
            }
        } else {
            response = FakeResponse::text("no route for " + request.method + ' ' + request.path.toUtf8(), 404);
        }

        switch (response.action) {
        case FakeResponse::Action::NeverAnswer:
            return;  // stays busy: nothing more is read or sent on this connection
        case FakeResponse::Action::CloseConnection:
            later(socket, response.delay_ms, [socket] { socket->abort(); });
            return;
        case FakeResponse::Action::Reply:
            break;
        }
        const bool head = request.method == "HEAD";
        // The response is captured by value, since the local one is gone when a delayed reply is
        // sent.
        later(socket, response.delay_ms,
            [this, socket, response, close_after, head] { send_reply(socket, response, close_after, head); });
    }

    void send_reply(QTcpSocket* socket, const FakeResponse& response, bool close_after, bool head)
    {
        const bool chunked = !response.chunks.isEmpty();
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + (response.reason.isEmpty() ? reason_phrase(response.status) : response.reason) + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (chunked) {
            // Framing headers set by the test are kept as they are, which lets it announce a
            // length that differs from the body.
            if (!contains_header(response.headers, "Transfer-Encoding"))
                out += "Transfer-Encoding: chunked\r\n";
        } else if (!contains_header(response.headers, "Content-Length")) {
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        }
        if (close_after)
            out += "Connection: close\r\n";
        out += "\r\n";
        // A HEAD reply carries the same headers, the body's Content-Length included, but no body.
        if (!chunked && !head)
            out += response.body;
        socket->write(out);
        if (chunked && !head) {
            send_chunks(socket, response.chunks, 0, response.chunk_delay_ms, close_after);
            return;
        }
        finish(socket, close_after);
    }

    void send_chunks(
        QTcpSocket* socket, const QList<QByteArray>& chunks, qsizetype index, int delay_ms, bool close_after)
    {
        // Past the last chunk, the zero-size chunk ends the body. Each step starts the next
        // through later(), so the delay applies before every chunk but not before this end mark.
        if (index >= chunks.size()) {
            socket->write("0\r\n\r\n");
            finish(socket, close_after);
            return;
        }
        later(socket, delay_ms, [this, socket, chunks, index, delay_ms, close_after] {
            // A client that hung up hears no more.
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray& chunk = chunks[index];
            // An empty chunk is skipped because a size of 0 would end the body early. Its delay
            // still passes, so it can serve as an extra pause.
            if (!chunk.isEmpty())
                socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
            socket->flush();
            send_chunks(socket, chunks, index + 1, delay_ms, close_after);
        });
    }

    void finish(QTcpSocket* socket, bool close_after)
    {
        socket->flush();
        if (close_after) {
            socket->disconnectFromHost();
            return;
        }
        // Looked up again because a failed write may already have dropped the connection.
        auto it = connections_.find(socket);
        if (it == connections_.end())
            return;
        it->second.busy = false;
        // A delayed reply ends after its process() loop has returned, so a waiting request needs
        // this new call. It is queued so that it does not nest inside a loop that is still
        // running; if that loop takes the request first, the call finds nothing to do.
        if (!it->second.buffer.isEmpty())
            QMetaObject::invokeMethod(
                socket, [this, socket] { process(socket); }, Qt::QueuedConnection);
    }

    // Runs `fn` on this thread after `ms` (at once when 0); dropped when the
    // socket goes away first.
    template <typename Fn> static void later(QTcpSocket* socket, int ms, Fn fn)
    {
        if (ms <= 0) {
            fn();
            return;
        }
        // The socket is the timer's context, which keeps the call on the server thread and cancels
        // it when the socket is deleted.
        QTimer::singleShot(ms, socket, std::move(fn));
    }

    std::shared_ptr<Shared> shared_;
    std::promise<quint16> port_promise_;
    // A std::map keeps references to an entry valid while others are added or removed; process()
    // relies on this.
    std::map<QTcpSocket*, Connection> connections_;
    int accepted_ = 0;
};

FakeHttpServer::FakeHttpServer()
    : shared_(std::make_shared<Shared>())
    , worker_(std::make_unique<Worker>(shared_))
{
    // The future is taken before the thread starts, and get() then blocks until run() has a port
    // or has failed. Clients can connect as soon as the constructor returns.
    auto port = worker_->port_future();
    worker_->start();
    port_ = port.get();
}

FakeHttpServer::~FakeHttpServer()
{
    worker_->quit();
    // A QThread must not be destroyed while it runs. A handler still at work delays this until it
    // returns.
    worker_->wait();
}

QString FakeHttpServer::base_url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QUrl FakeHttpServer::url(const QString& path_and_query) const
{
    const QString tail
        = path_and_query.startsWith(QLatin1Char('/')) ? path_and_query : QLatin1Char('/') + path_and_query;
    return QUrl(base_url() + tail);
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, FakeHandler handler)
{
    QMutexLocker lock(&shared_->mutex);
    for (auto& existing : shared_->routes) {
        // The method is compared literally, so an any-method route and a "GET" route for one path
        // exist side by side. A replaced route keeps its place in the search order.
        if (existing.method == method && existing.path == path) {
            existing.handler = std::move(handler);
            return;
        }
    }
    shared_->routes.push_back({method, path, std::move(handler)});
}

void FakeHttpServer::route(const QByteArray& method, const QString& path, const FakeResponse& response)
{
    route(method, path, [response](const FakeRequest&) { return response; });
}

void FakeHttpServer::remove_route(const QByteArray& method, const QString& path)
{
    QMutexLocker lock(&shared_->mutex);
    // Both parts must be given as they were registered: an empty method removes just the
    // any-method route. No match is no error.
    std::erase_if(shared_->routes, [&](const Shared::Route& r) { return r.method == method && r.path == path; });
}

void FakeHttpServer::clear_routes()
{
    QMutexLocker lock(&shared_->mutex);
    shared_->routes.clear();
}

QList<FakeRequest> FakeHttpServer::requests() const
{
    // The caller gets a snapshot that later requests do not change.
    QMutexLocker lock(&shared_->mutex);
    return shared_->requests;
}

int FakeHttpServer::request_count() const
{
    QMutexLocker lock(&shared_->mutex);
    return static_cast<int>(shared_->requests.size());
}

FakeRequest FakeHttpServer::last_request() const
{
    QMutexLocker lock(&shared_->mutex);
    return shared_->requests.isEmpty() ? FakeRequest {} : shared_->requests.last();
}

void FakeHttpServer::clear_requests()
{
    // Connection numbers are not reset; they go on counting from the first connection.
    QMutexLocker lock(&shared_->mutex);
    shared_->requests.clear();
}

bool FakeHttpServer::wait_for_requests(int count, int timeout_ms) const
{
    // The count includes requests recorded since the last clear_requests(), and a request counts
    // before its reply is sent.
    return QTest::qWaitFor([&] { return request_count() >= count; }, timeout_ms);
}

int FakeHttpServer::open_connections() const
{
    // A hang-up by the client shows here only after the server thread has handled it, so a test
    // may have to wait for the change.
    return shared_->open_connections.load();
}

}  // namespace zorv::test
