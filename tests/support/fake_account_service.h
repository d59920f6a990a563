#pragma once

// The ZORV account service on the loopback fake server, with its four routes:
//   POST /api/zorv/device/start  the start answer (a device code and the
//                                address of the sign-in page on this server)
//   POST /api/zorv/device/poll   the scripted poll answers, one per poll; the
//                                last one keeps being given (default: not
//                                authorised yet)
//   GET  /api/zorv/me            the profile; 401 invalid_token unless the
//                                request carries the issued token
//   POST /api/zorv/sync          an echo: {"ok": true, "payload": <the uploaded
//                                payload>}, changed by an optional editor, or a
//                                fixed answer; 401 without the issued token
// The server records every request. Answers may be set from the test thread
// while a client on another thread talks to the service.

#include "compat/json_text.h"
#include "fake_http_server.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <functional>
#include <optional>

namespace zorv::test {

class FakeAccountService final
{
public:
    // Serves on `server`, or on a server of its own when none is given.
    explicit FakeAccountService(FakeHttpServer* server = nullptr);
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    FakeHttpServer& server() { return *server_; }
    QString base_url() const { return server_->base_url(); }

    // The token, name, e-mail and picture a completed sign-in hands out.
    QString token = QStringLiteral("tok-123");
    QString name = QStringLiteral("Ada Lovelace");
    QString email = QStringLiteral("ada@example.com");
    QString picture = QStringLiteral("https://example.com/ada.png");

    // {"device_code": "dev-1", "verification_url": "<base>/device?code=dev-1"}.
    Json default_start_answer() const;
    // {"authorized": true, "token": ..., "user": {email, name, picture}}.
    FakeResponse authorized() const;
    static FakeResponse pending();  // {"authorized": false}

    void set_start_answer(const FakeResponse& response);
    // The poll answers from now on, in order.
    void script_poll(const QList<FakeResponse>& answers);
    void set_me_answer(const FakeResponse& response);
    // Replaces the echo with a fixed answer; nothing goes back to the echo.
    void set_sync_answer(const std::optional<FakeResponse>& response);
    // Changes the echoed payload before it goes back (runs on the server's thread).
    void set_sync_editor(std::function<void(Json& payload)> editor);
    // Holds every sync answer back this long.
    void set_sync_delay_ms(int ms);

    QList<FakeRequest> requests(const QString& path) const;
    int count(const QString& path) const { return int(requests(path).size()); }
    // The body of the last sync request as JSON (null when none or not JSON).
    Json last_sync_payload() const;

    static constexpr char START_PATH[] = "/api/zorv/device/start";
    static constexpr char POLL_PATH[] = "/api/zorv/device/poll";
    static constexpr char ME_PATH[] = "/api/zorv/me";
    static constexpr char SYNC_PATH[] = "/api/zorv/sync";

private:
    FakeResponse answer_start();
    FakeResponse answer_poll();
    FakeResponse answer_me(const FakeRequest& request);
    FakeResponse answer_sync(const FakeRequest& request);
    bool authorised(const FakeRequest& request) const;

    std::unique_ptr<FakeHttpServer> own_server_;
    FakeHttpServer* server_ = nullptr;
    mutable QMutex mutex_;
    std::optional<FakeResponse> start_;
    QList<FakeResponse> polls_;
    std::optional<FakeResponse> me_;
    std::optional<FakeResponse> sync_;
    std::function<void(Json&)> sync_editor_;
    int sync_delay_ms_ = 0;
};

}  // namespace zorv::test
