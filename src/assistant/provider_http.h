#pragma once

// The one blocking HTTP exchange with an LLM provider, over libcurl, for the
// chat client and the model-list and connection-test workers. It blocks only
// the calling (worker) thread.
//
// Rules every request keeps, because each carries an API key:
// - only https, or plain http to a loopback host; any other address fails
//   before connecting ("API URL must use https");
// - TLS verification stays on; no redirect is followed (a 3xx comes back as
//   an error status);
// - a connect and a stall time-out of the call's seconds, and a hard cap of
//   three times that;
// - a cancel flag, honoured within about 100 ms ("Request cancelled");
// - at most 32 MiB of answer ("Provider response too large").
// Failure texts never carry the key (see scrub_secret).

#include "compat/json_text.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <stdexcept>

namespace zorv {

// A failed provider request; what() is the readable English text, already
// free of the key and cut to MAX_PROVIDER_ERROR_LENGTH characters.
class ProviderRequestError : public std::runtime_error
{
public:
    explicit ProviderRequestError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

using ProviderHeaders = QList<QPair<QByteArray, QByteArray>>;

inline constexpr qsizetype MAX_PROVIDER_RESPONSE_BYTES = 32 * 1024 * 1024;
inline constexpr qsizetype MAX_PROVIDER_ERROR_LENGTH = 2000;

struct ProviderHttpRequest
{
    QByteArray method = "POST";  // "POST" or "GET"
    QString url;
    ProviderHeaders headers;
    QByteArray body;  // POST only
    int timeout_seconds = 240;
    const std::atomic_bool* cancel = nullptr;  // may be null
    QString secret;  // the key the request carries: scrubbed from every failure text
};

struct ProviderHttpReply
{
    long status = 0;
    QString body;  // decoded as UTF-8; bytes that are not become U+FFFD
};

// Sends the request and reads the whole answer, whatever its status. Throws
// ProviderRequestError for a refused address, a transport failure, the
// time-out, a cancel or an answer that is too large.
ProviderHttpReply send_provider_request(const ProviderHttpRequest& request);

// Whether plain http may carry a key to this host: "localhost" and loopback
// addresses (127.0.0.0/8, ::1).
bool is_loopback_host(const QString& host);

// `text` with the key, and the key's last eight characters, replaced by
// "[REDACTED]". Keys shorter than eight characters are replaced whole only.
QString scrub_secret(const QString& text, const QString& secret);
// The same for every string of a JSON value (keys of objects included).
Json scrub_secret(const Json& value, const QString& secret);
// A failure text as it may be returned: scrubbed, then cut to
// MAX_PROVIDER_ERROR_LENGTH characters.
QString provider_error_text(const QString& text, const QString& secret);

// Whether two addresses name the same host and port (the scheme's default
// port when none is given); false when either has no host.
bool same_host_and_port(const QString& a, const QString& b);

}  // namespace zorv
