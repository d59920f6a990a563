#include "assistant/provider_http.h"

#include "compat/exception_text.h"
#include "compat/text_util.h"

#include <QHostAddress>
#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace zorv {

namespace {

constexpr char REDACTED[] = "[REDACTED]";
constexpr qsizetype SECRET_TAIL = 8;
// How often the transfer loop looks at the cancel flag when nothing arrives.
constexpr int CANCEL_POLL_MS = 50;

void init_curl_once()
{
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer
{
    QByteArray body;
    bool too_large = false;
    const std::atomic_bool* cancel = nullptr;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->body.size() + static_cast<qsizetype>(bytes) > MAX_PROVIDER_RESPONSE_BYTES) {
        transfer->too_large = true;
        return 0;
    }
    transfer->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->cancelled() ? 1 : 0;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderGuard = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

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

ProviderRequestError::ProviderRequestError(const QString& message)
    : std::runtime_error(message.toStdString())
{ }

bool is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString scrub_secret(const QString& text, const QString& secret)
{
    const QString key = trim_unicode(secret);
    if (key.isEmpty() || text.isEmpty())
        return text;
    QString out = text;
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
    return cut_code_points(
        exception_safe_text(scrub_secret(text, secret), QStringLiteral("Unknown error")), MAX_PROVIDER_ERROR_LENGTH);
}

bool same_host_and_port(const QString& a, const QString& b)
{
    const QUrl first(trim_unicode(a));
    const QUrl second(trim_unicode(b));
    if (first.host().isEmpty() || second.host().isEmpty())
        return false;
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

    init_curl_once();
    EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
    MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
    if (!easy || !multi)
        throw fail(QStringLiteral("Could not start the request"));

    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers)
        list = curl_slist_append(list, (name + ": " + value).constData());
    // No "Expect: 100-continue" pause before large bodies.
    list = curl_slist_append(list, "Expect:");
    HeaderGuard headers(list, &curl_slist_free_all);

    Transfer transfer;
    transfer.cancel = request.cancel;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const int seconds = request.timeout_seconds > 0 ? request.timeout_seconds : 240;
    const QByteArray url_bytes = url.toString(QUrl::FullyEncoded).toUtf8();

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url_bytes.constData());
    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A loopback endpoint is never reached through a proxy.
    if (is_loopback_host(url.host()))
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(seconds) * 3);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_cancel);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);

    // The multi loop instead of curl_easy_perform: it wakes at least every
    // CANCEL_POLL_MS, so a cancel is seen even while the peer is silent.
    curl_multi_add_handle(multi.get(), handle);
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
                if (message->msg == CURLMSG_DONE)
                    result = message->data.result;
            }
            break;
        }
        if (transfer.cancelled()) {
            cancelled = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, CANCEL_POLL_MS, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi.get(), handle);

    if (cancelled || result == CURLE_ABORTED_BY_CALLBACK)
        throw fail(QStringLiteral("Request cancelled"));
    if (transfer.too_large)
        throw fail(QStringLiteral("Provider response too large"));
    if (result != CURLE_OK) {
        const QString detail = QString::fromUtf8(error_buffer).trimmed();
        throw fail(detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail);
    }
    return {status, QString::fromUtf8(transfer.body)};
}

}  // namespace zorv
