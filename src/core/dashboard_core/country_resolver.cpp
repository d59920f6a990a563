/*
 * Finds the country code of a monitored target, going to the network only when the offline hints
 * give nothing. _resolve_target_country_code checks the thread and the target, obtains an IP
 * address, drops special-purpose ones and then asks two geolocation services in turn. Host names
 * that failed to resolve stay in a process-wide set until clear_country_lookup_misses empties it.
 * That set and the replaceable resolver have a mutex each, so look-ups on several threads can
 * share them.
 */
#include "core/dashboard_core/country_resolver.h"

#include "compat/text_util.h"
#include "core/constants.h"
#include "core/dashboard_core/json_values.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace zorv {

namespace {

bool is_gui_thread()
{
    // Without an application object there is no GUI thread to protect, so the answer is false and
    // look-ups may run.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QMutex& misses_mutex()
{
    static QMutex mutex;
    return mutex;
}

// Use the set only while holding misses_mutex(); the static's own initialization is thread-safe,
// but later access is not.
QSet<QString>& lookup_misses()
{
    static QSet<QString> misses;
    return misses;
}

bool is_known_miss(const QString& target)
{
    QMutexLocker lock(&misses_mutex());
    return lookup_misses().contains(target);
}

void remember_miss(const QString& target)
{
    QMutexLocker lock(&misses_mutex());
    lookup_misses().insert(target);
}

// The first IPv4 address of a host name, through the system resolver.
std::optional<QString> resolve_ipv4(const QString& host)
{
    const QByteArray name = host.toUtf8();
    // getaddrinfo takes a C string, so an embedded null would cut the name short and look up a
    // different host.
    if (name.isEmpty() || name.contains('\0'))
        return std::nullopt;
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // Fixing the socket type avoids getting the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<QString> result;
    for (addrinfo* it = found; it; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addr) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(it->ai_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
                result = QString::fromLatin1(text);
                break;
            }
        }
    }
    ::freeaddrinfo(found);
    return result;
}

QMutex& resolver_mutex()
{
    static QMutex mutex;
    return mutex;
}

HostResolver& host_resolver_override()
{
    static HostResolver resolver;
    return resolver;
}

std::optional<QString> resolve_host(const QString& host)
{
    HostResolver resolver;
    {
        // The resolver is copied under the lock and called after its release, so a slow look-up
        // does not block other threads and a resolver may itself replace the override.
        QMutexLocker lock(&resolver_mutex());
        resolver = host_resolver_override();
    }
    return resolver ? resolver(host) : resolve_ipv4(host);
}

// libcurl's global set-up must come before the first handle; call_once makes threads arriving
// together wait until it is done.
void init_curl_once()
{
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = static_cast<std::string*>(user);
    constexpr size_t LIMIT = 1 << 20;  // a country reply is a few hundred bytes
    // Returning fewer bytes than were offered makes curl fail the transfer, so an oversized reply
    // yields nothing rather than a truncated body.
    if (body->size() + size * count > LIMIT)
        return 0;
    body->append(data, size * count);
    return size * count;
}

// One GET with the geolocation rules: certificates verified, redirects
// followed, 3 s to connect and for each read. The body of a 2xx reply, or nothing.
std::optional<std::string> http_get(const QString& url)
{
    init_curl_once();
    CURL* curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    std::string body;
    const QByteArray url_bytes = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url_bytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, GEOIP_USER_AGENT);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for its timeouts, which matters because look-ups run on worker
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(GEOIP_TIMEOUT_MS));
    // A read that brings nothing for 3 s ends the request; the whole
    // request is capped as well so a trickling peer cannot hold the job.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option counts whole seconds, hence the division. With the 3 s timeout the total cap
    // below comes to 9 s, redirects included.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(GEOIP_TIMEOUT_MS / 1000));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(GEOIP_TIMEOUT_MS * 3));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK || status < 200 || status > 299)
        return std::nullopt;
    return body;
}

bool is_valid_utf8(const std::string& text)
{
    const QByteArray bytes = QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    // Decoding replaces malformed bytes with U+FFFD, so encoding the result again no longer gives
    // the same bytes.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// The code in one service reply, or empty.
QString code_from_reply(const std::string& body)
{
    if (!is_valid_utf8(body))
        return {};
    const auto parsed = parse_json(std::string_view(body));
    if (!parsed || !parsed->is_object())
        return {};
    const auto primary = parsed->find("country_code");
    // The second field is read only when the first is missing or counts as false. A filled but
    // malformed first value, such as "USA", gives empty text, and ask_services moves on to the
    // next service.
    if (primary != parsed->end() && loose_truth(*primary))
        return _normalize_country_code(*primary);
    const auto secondary = parsed->find("country_code_iso3166");
    if (secondary != parsed->end())
        return _normalize_country_code(*secondary);
    return {};
}

QString ask_services(const QString& ip)
{
    const QString services[2] = {
        base_url_with_override(GEOIP_PRIMARY_BASE_URL_ENV, GEOIP_PRIMARY_DEFAULT_BASE_URL) + QLatin1Char('/') + ip
            + QStringLiteral("/json/"),
        base_url_with_override(GEOIP_SECONDARY_BASE_URL_ENV, GEOIP_SECONDARY_DEFAULT_BASE_URL) + QLatin1Char('/') + ip,
    };
    // The first usable code ends the loop; a failed request and a reply without a code both lead
    // to the next service. Two timeouts in a row can hold the calling thread for about 18 s.
    for (const QString& url : services) {
        const auto body = http_get(url);
        if (!body)
            continue;
        const QString code = code_from_reply(*body);
        if (!code.isEmpty())
            return code;
    }
    return {};
}

}  // namespace

QString _resolve_target_country_code(const QString& target, const QString& note_hint)
{
    const QString offline = _infer_target_country_code(target, note_hint);
    if (!offline.isEmpty())
        return offline;
    // Blocking look-ups never run on the GUI thread.
    if (is_gui_thread() || !is_safe_monitor_target(target))
        return {};
    QString ip;
    if (_is_literal_ip(target)) {
        ip = strip_ip_zone(target);
    } else {
        if (is_known_miss(target))
            return {};
        const auto resolved = resolve_host(target);
        if (!resolved) {
            // Only failed name resolution is remembered; when the services give no code, the next
            // call asks them again.
            remember_miss(target);
            return {};
        }
        ip = *resolved;
    }
    if (is_special_purpose_address(ip))
        return {};
    try {
        return ask_services(ip);
    } catch (const std::exception&) {
        return {};
    }
}
// Lets failed names be tried again, for example once the network is back.
void clear_country_lookup_misses()
{
    QMutexLocker lock(&misses_mutex());
    lookup_misses().clear();
}

// An empty resolver restores the system one, because resolve_host tests it before calling.
void set_host_resolver_for_tests(HostResolver resolver)
{
    QMutexLocker lock(&resolver_mutex());
    host_resolver_override() = std::move(resolver);
}

}  // namespace zorv
