/*
 * Checks an outgoing provider request, hands it to libcurl and turns the outcome into either a
 * reply or a ProviderRequestError. The address and the header values are checked first, so a
 * refused request opens no connection. Failure texts that may quote foreign text pass through the
 * scrubbing functions, which replace the request's key before the text is cut to length. The
 * functions share no state: the key travels with the request as its secret.
 */
#include "assistant/provider_http.h"

#include "compat/exception_text.h"
#include "compat/text_util.h"
#include "platform/curl_transfer.h"

#include <QHostAddress>
#include <QUrl>

namespace zorv {

namespace {

constexpr char REDACTED[] = "[REDACTED]";
constexpr qsizetype SECRET_TAIL = 8;

// Keys travel only over https, or over plain http to this machine.
void check_address(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return;
    if (scheme == QLatin1String("http") && is_loopback_host(url.host()))
        return;
    throw ProviderRequestError(QStringLiteral("API URL must use https"));
}

}  // namespace

// Stores the text as UTF-8, which message() decodes again. Nothing is scrubbed or cut here, so a
// text that may quote a reply has to go through provider_error_text first.
ProviderRequestError::ProviderRequestError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

bool is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses address literals and looks no name up, so a host name other than
    // localhost gives a null address and counts as remote.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString scrub_secret(const QString& text, const QString& secret)
{
    const QString key = trim_unicode(secret);
    if (key.isEmpty() || text.isEmpty())
        return text;
    QString out = text;
    // The whole key goes first: replacing the tail first would break the match and leave the front
    // of the key readable. The tail pass then catches a shortened key, such as dots followed by
    // its last eight characters. A key of exactly eight characters is its own tail and needs no
    // second pass.
    out.replace(key, QLatin1String(REDACTED));
    if (key.size() > SECRET_TAIL)
        out.replace(key.right(SECRET_TAIL), QLatin1String(REDACTED));
    return out;
}

Json scrub_secret(const Json& value, const QString& secret)
{
    if (trim_unicode(secret).isEmpty())
        return value;
    if (value.is_string())
        return scrub_secret(QString::fromStdString(value.get<std::string>()), secret).toStdString();
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& item : value)
            list.push_back(scrub_secret(item, secret));
        return list;
    }
    if (value.is_object()) {
        Json map = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            map[scrub_secret(QString::fromStdString(it.key()), secret).toStdString()]
                = scrub_secret(it.value(), secret);
        return map;
    }
    return value;
}

QString provider_error_text(const QString& text, const QString& secret)
{
    // Scrubs before cutting, since a cut through the middle of the key would leave a piece that no
    // longer matches it.
    return cut_code_points(
        exception_safe_text(scrub_secret(text, secret), QStringLiteral("Unknown error")), MAX_PROVIDER_ERROR_LENGTH);
}

bool same_host_and_port(const QString& a, const QString& b)
{
    const QUrl first(trim_unicode(a));
    const QUrl second(trim_unicode(b));
    if (first.host().isEmpty() || second.host().isEmpty())
        return false;
    // Fills in the default port before comparing: https without a port equals https with 443,
    // while http and https on one host differ as 80 and 443.
    const auto port = [](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        return url.port(scheme == QLatin1String("http") ? 80 : 443);
    };
    return first.host().compare(second.host(), Qt::CaseInsensitive) == 0 && port(first) == port(second);
}

ProviderHttpReply send_provider_request(const ProviderHttpRequest& request)
{
    const auto fail
        = [&request](const QString& text) { return ProviderRequestError(provider_error_text(text, request.secret)); };
    const QUrl url(trim_unicode(request.url), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw fail(QStringLiteral("Invalid API URL"));
    check_address(url);
    // A line break in a value (a pasted key) would start a header of its own.
    for (const auto& header : request.headers) {
        if (header.second.contains('\r') || header.second.contains('\n') || header.second.contains('\0'))
            throw fail(QStringLiteral("API Key contains invalid characters"));
    }

    CurlTransferRequest transfer;
    transfer.url = url;
    // Every method but GET is sent as a POST.
    transfer.method = request.method == "GET" ? QByteArray("GET") : QByteArray("POST");
    transfer.body = request.body;
    for (const auto& [name, value] : request.headers)
        transfer.headers << name + ": " + value;
    // Zero or a negative time-out falls back to 240 seconds, which lets the whole transfer take up
    // to 720.
    const int seconds = request.timeout_seconds > 0 ? request.timeout_seconds : 240;
    transfer.timeout_seconds = seconds;
    transfer.total_timeout_seconds = static_cast<long>(seconds) * 3;
    transfer.max_body_bytes = MAX_PROVIDER_RESPONSE_BYTES;
    // A loopback endpoint is never reached through a proxy.
    transfer.bypass_proxy = is_loopback_host(url.host());
    transfer.cancel = request.cancel;

    CurlTransferResult reply = run_curl_transfer(transfer);
    switch (reply.outcome) {
    case CurlTransferResult::Outcome::Done:
        break;
    case CurlTransferResult::Outcome::SetupFailed:
        throw fail(QStringLiteral("Could not start the request"));
    case CurlTransferResult::Outcome::Cancelled:
        throw fail(QStringLiteral("Request cancelled"));
    case CurlTransferResult::Outcome::TooLarge:
        throw fail(QStringLiteral("Provider response too large"));
    case CurlTransferResult::Outcome::Failed:
        throw fail(reply.error);
    }
    return {reply.status, QString::fromUtf8(reply.body)};
}

}  // namespace zorv
