#pragma once

// The client of the ZORV account service: a device-code sign-in (start and
// poll), the profile and the cloud sync, each one blocking JSON request over
// libcurl. The client holds nothing but its base address and its store, so
// every call and every state() sees account.json as it is now. The main
// window runs it on its account thread only (AccountWorker).
//
// What every request keeps, since it may carry the account token:
// - the base address must use https (plain http only on a loopback address);
//   any other fails before anything is sent;
// - TLS is verified; a redirect is followed only to the same scheme, host
//   and port as the base address, anything else fails unsent;
// - the time-out applies to the connection and to every wait for data;
// - no answer is read past MAX_ACCOUNT_ANSWER_BYTES.

#include "compat/json_text.h"
#include "shell/account/account_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace zorv {

// The base address of the account service: the maker's website.
QString DEFAULT_API_BASE();
// "ZORV/<version>": the User-Agent of every request.
QString DEFAULT_USER_AGENT();

inline constexpr int ACCOUNT_REQUEST_TIMEOUT_S = 30;
inline constexpr int ACCOUNT_SYNC_TIMEOUT_S = 60;
inline constexpr int ACCOUNT_MAX_REDIRECTS = 5;
// The largest sync payload the program uploads (one line of JSON); a larger
// one is refused before anything is sent.
inline constexpr qsizetype MAX_SYNC_UPLOAD_BYTES = qsizetype(128) * 1024 * 1024;
// The largest answer of any call read from the account service: room for an
// echo of the largest upload and what the service adds around it. A longer
// answer ends the call with ACCOUNT_ANSWER_TOO_LARGE.
inline constexpr qsizetype MAX_ACCOUNT_ANSWER_BYTES = MAX_SYNC_UPLOAD_BYTES + qsizetype(16) * 1024 * 1024;

// "The account service's answer is larger than 144 MiB, so it was not read."
QString account_answer_too_large_text();
// "The sync data is too large to upload (<n> MiB; at most 128 MiB)."
QString sync_upload_too_large_text(qsizetype bytes, qsizetype limit = MAX_SYNC_UPLOAD_BYTES);

// The readable form of a service error code: "missing_token" and
// "invalid_token" get their sentences, any other code stays as it is.
QString _friendly_service_error(const QString& code);

// "Account service address must use https: <address>" when requests to
// `base_url` may not be sent; empty when they may.
QString account_base_url_problem(const QString& base_url);

// The answer of one request as the client reads it: for a success status
// the JSON object of the body (bytes that are not UTF-8 replaced); else, and
// for any other body, AccountError with the readable message.
Json account_answer_object(long status, const QByteArray& body);

// What a start answer asks of the user: its device code and the address of
// the sign-in page (verification_url, else url).
struct DeviceLoginStart
{
    QString device_code;
    QString address;
};
// The start answer's sign-in, when it names a code and a page that lies on
// the account service itself (https on the host of `base_url`; for a service
// on this machine http as well); nothing otherwise, so the browser is never
// sent anywhere else.
std::optional<DeviceLoginStart> device_login_start(const Json& answer, const QString& base_url);

class AccountClient final
{
public:
    using Clock = std::function<QDateTime()>;

    // `base_url` empty: DEFAULT_API_BASE(); trailing "/" removed. `store_path`
    // empty: account.json in the data folder. `clock`: local time of the sync
    // stamp (default: now).
    explicit AccountClient(const QString& base_url = {}, const QString& store_path = {}, Clock clock = {});

    const QString& base_url() const { return base_url_; }
    AccountStore store;

    // A flag that, once set, ends the running request ("Request cancelled")
    // and fails every later one unsent. May be null.
    void set_cancel_flag(const std::atomic_bool* flag) { cancel_ = flag; }

    AccountState state() { return store.load(); }

    // Every call throws AccountError with a readable message on any failure.
    Json start_device_login();
    // Nothing while the sign-in waits; the new state, already saved, once
    // the service authorised the device.
    std::optional<AccountState> poll_device_login(const QString& device_code);
    AccountState refresh_me();
    // Uploads the payload; on success the stored state gets last_sync_at
    // (before the caller applies the answer), and the answer is returned.
    // A payload above MAX_SYNC_UPLOAD_BYTES fails unsent.
    Json sync(const Json& payload);
    // The same with the payload already written as one line of JSON; the
    // body is let go once it is sent, before the answer is read.
    Json sync_body(QByteArray body);

    // The account an answer names: its own token (trimmed), else the
    // fallback; email, name and picture from its `user` object, else from
    // the answer itself; last_sync_at as the file holds it now.
    AccountState _state_from_payload(const Json& payload, const QString& fallback_token = {});
    // What poll_device_login does with the service's answer: nothing while it
    // is not authorised; else the account it names, saved.
    std::optional<AccountState> take_device_answer(const Json& answer);
    // What refresh_me does with the service's answer: the account it names,
    // the stored `token` kept when it names none, saved.
    AccountState take_profile_answer(const Json& answer, const QString& token);

    // One request to base + path; the answer must be a JSON object. A body
    // is sent with every method but GET (an empty object without payload).
    Json _request_json(const QByteArray& method, const QString& path, const Json* payload = nullptr,
        const QString& token = {}, int timeout = ACCOUNT_REQUEST_TIMEOUT_S);
    Json _request_body(
        const QByteArray& method, const QString& path, QByteArray body, const QString& token, int timeout);

private:
    QString base_url_;
    Clock clock_;
    const std::atomic_bool* cancel_ = nullptr;
};

}  // namespace zorv
