/*
 * Runs each account operation as a blocking HTTP exchange and turns the JSON answer into a result
 * or an AccountError. A request goes through _request_body, which checks the cancel flag, the base
 * address and the token before it calls perform once per redirect hop; the last hop's status and
 * body then go to account_answer_object. Sign-in needs a start call first, whose device code is
 * then polled. Sign-in and profile answers become an AccountState that is saved before it is
 * returned, while a sync changes just the time stamp. The token is read from the store for each
 * call that sends one.
 */
#include "shell/account/account_client.h"

#include "compat/exception_text.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "platform/curl_transfer.h"

#include <QHostAddress>
#include <QUrl>

namespace zorv {

namespace {

// Zero-padded from year down to second, so two stamps compare in time order even as plain strings.
constexpr char TIME_FORMAT[] = "yyyy-MM-dd HH:mm:ss";

const char CLOUDFLARE_TEXT[] = "官网 Cloudflare 拦截了桌面端登录请求。已修复客户端请求头，请重试登录。";
const char INVALID_JSON_TEXT[] = "Invalid JSON response from account service.";
const char INVALID_RESPONSE_TEXT[] = "Invalid account service response.";

// QHostAddress parses numeric addresses and looks up no names, so a host name such as "localhost"
// gives a null address and counts as not loopback.
bool is_loopback_address(const QString& host)
{
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// An explicit port wins; without one, http means 80 and any other scheme 443. An https address
// with ":443" written out therefore equals the same address without it.
int default_port(const QUrl& url)
{
    return url.port(url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443);
}

// Path, query and fragment take no part, so a redirect may move freely within the service.
bool same_origin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && default_port(a) == default_port(b);
}

// A member as text, the way the service's values are compared and shown.
QString member_text(const Json& object, const char* key)
{
    // A missing member, a null and a non-object all give the same empty text, which lets callers
    // try one key after another with isEmpty() alone.
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return trim_unicode(QString::fromStdString(it->get<std::string>()));
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (it->is_number_float())
        return QString::fromStdString(real_to_text(it->get<double>()));
    // Integers, arrays and objects come out as their JSON text. An error code sent as the number
    // 1010 thus compares equal to one sent as the string "1010".
    return trim_unicode(QString::fromStdString(dump_json(*it, JsonStyle::Line)));
}

// The body as JSON: straight from its bytes, else from the text with every
// byte that is not UTF-8 replaced (as a browser would read it).
std::optional<Json> parse_body(const QByteArray& body)
{
    if (std::optional<Json> parsed = parse_json(body))
        return parsed;
    const QByteArray repaired = QString::fromUtf8(body).toUtf8();
    // Equal bytes mean nothing was replaced, so a second parse would fail exactly as the first
    // did.
    if (repaired == body)
        return std::nullopt;
    return parse_json(repaired);
}

// What one completed hop brought back. The status is not judged here: a 404 or 500 is returned
// like a 200, and account_answer_object decides later.
struct Exchange
{
    long status = 0;
    QByteArray body;
    QString redirect_url;
};

// One HTTP exchange without following redirects.
Exchange perform(const QUrl& url, const QByteArray& method, const QByteArray* body, const QList<QByteArray>& headers,
    int timeout_s, const std::atomic_bool* cancel)
{
    CurlTransferRequest transfer;
    transfer.url = url;
    transfer.method = method;
    if (body)
        transfer.body = *body;
    transfer.headers = headers;
    // No byte in either direction for the whole time-out ends the call.
    transfer.timeout_seconds = timeout_s;
    // A proxy would take a loopback address for its own machine, so a service running locally must
    // be reached directly.
    transfer.bypass_proxy = is_loopback_address(url.host());
    transfer.cancel = cancel;
    transfer.max_body_bytes = MAX_ACCOUNT_ANSWER_BYTES;

    CurlTransferResult reply = run_curl_transfer(transfer);
    // Every outcome but Done becomes an AccountError, so callers have one exception type to handle
    // and never see a partly read body.
    switch (reply.outcome) {
    case CurlTransferResult::Outcome::Done:
        break;
    case CurlTransferResult::Outcome::TooLarge:
        throw AccountError(account_answer_too_large_text());
    case CurlTransferResult::Outcome::Cancelled:
        throw AccountError(QStringLiteral("Request cancelled"));
    case CurlTransferResult::Outcome::SetupFailed:
    case CurlTransferResult::Outcome::Failed:
        throw AccountError(reply.error);
    }
    return {reply.status, std::move(reply.body), reply.redirect_url};
}

// A member of a start answer as trimmed text (a number by its digits).
QString answer_text(const Json& answer, const char* key)
{
    if (!answer.is_object())
        return {};
    const auto it = answer.find(key);
    if (it == answer.end())
        return {};
    if (it->is_string())
        return trim_unicode(QString::fromStdString(it->get<std::string>()));
    if (it->is_number_integer() || it->is_number_unsigned())
        return QString::fromStdString(it->dump());
    // Booleans, fractions, nulls, arrays and objects count as absent, stricter than member_text,
    // so device_login_start refuses them instead of using their JSON text as a code or address.
    return {};
}

// The browser is sent only to the account service's own site: https on the
// base address's host (for a service on this machine, http as well).
bool is_sign_in_address(const QString& text, const QString& base_url)
{
    const QUrl url(text, QUrl::StrictMode);
    const QUrl base(base_url);
    // Just the host must match the base address; the port may differ, unlike in same_origin.
    if (!url.isValid() || url.host().isEmpty() || url.host().compare(base.host(), Qt::CaseInsensitive) != 0)
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && is_loopback_address(base.host()));
}

// Other 3xx statuses, such as 304, are not followed; they end the hop loop and are reported as
// errors, being outside 200 to 299.
bool is_redirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The message of an error answer, as the user reads it.
QString error_message(long status, const QByteArray& body)
{
    const QString text = trim_unicode(QString::fromUtf8(body));
    // The whole body is the starting message, kept when it is not a JSON object or when none of
    // the keys below holds any text.
    QString message = text;
    const std::optional<Json> parsed = parse_body(body);
    if (parsed && parsed->is_object()) {
        // The order is the priority: the first key with non-empty text wins, so "title" is used
        // only when "error" and "message" give nothing.
        for (const char* key : {"error", "message", "title"}) {
            const QString value = member_text(*parsed, key);
            if (!value.isEmpty()) {
                message = value;
                break;
            }
        }
        message = _friendly_service_error(message);
        // Tested after the message is chosen, so a blocked request gets this text even when the
        // answer brought its own message.
        if (member_text(*parsed, "error_code") == u"1010"
            || member_text(*parsed, "type").contains(QLatin1String("cloudflare"), Qt::CaseInsensitive)) {
            message = QString::fromUtf8(CLOUDFLARE_TEXT);
        }
    } else {
        message = _friendly_service_error(message);
    }
    return exception_safe_text(message, QStringLiteral("HTTP %1").arg(status));
}

}  // namespace

QString DEFAULT_API_BASE()
{
    QString base = OFFICIAL_WEBSITE_URL();
    // Request paths begin with "/", so a slash left here would double it in the joined address.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString DEFAULT_USER_AGENT()
{
    return QStringLiteral("ZORV/") + QString::fromLatin1(APP_VERSION);
}

QString account_answer_too_large_text()
{
    return QStringLiteral("The account service's answer is larger than %1 MiB, so it was not read.")
        .arg(MAX_ACCOUNT_ANSWER_BYTES / (1024 * 1024));
}

QString sync_upload_too_large_text(qsizetype bytes, qsizetype limit)
{
    const auto mib = [](qsizetype n) { return QString::number(double(n) / (1024.0 * 1024.0), 'f', 1); };
    // A limit of whole MiB is shown without a decimal, as "128", and one of 1.5 MiB as "1.5". The
    // size always has one decimal, so a payload one byte over 128 MiB reads "128.0".
    const QString most = limit % (1024 * 1024) == 0 ? QString::number(limit / (1024 * 1024)) : mib(limit);
    return QStringLiteral("The sync data is too large to upload (%1 MiB; at most %2 MiB).").arg(mib(bytes), most);
}

QString _friendly_service_error(const QString& code)
{
    // Codes are compared after trimming and with case respected; an unknown code also comes back
    // trimmed.
    const QString trimmed = trim_unicode(code);
    if (trimmed == u"missing_token")
        return QStringLiteral("登录令牌缺失，请重新登录。");
    if (trimmed == u"invalid_token")
        return QStringLiteral("登录状态已失效，请重新登录。");
    return trimmed;
}

QString account_base_url_problem(const QString& base_url)
{
    const QUrl url(base_url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool allowed = url.isValid() && !url.host().isEmpty()
        && (scheme == u"https" || (scheme == u"http" && is_loopback_address(url.host())));
    if (allowed)
        return {};
    return QStringLiteral("Account service address must use https: %1").arg(base_url);
}

Json account_answer_object(long status, const QByteArray& body)
{
    // The status is checked before the body is parsed, so an error page in plain text or HTML is
    // reported with its own message rather than as invalid JSON.
    if (status < 200 || status >= 300)
        throw AccountError(error_message(status, body));
    std::optional<Json> parsed = parse_body(body);
    if (!parsed)
        throw AccountError(QString::fromUtf8(INVALID_JSON_TEXT));
    if (!parsed->is_object())
        throw AccountError(QString::fromUtf8(INVALID_RESPONSE_TEXT));
    // Moved out of the optional, since returning the dereferenced value alone would copy the whole
    // answer, which can be large after a sync.
    return std::move(*parsed);
}

std::optional<DeviceLoginStart> device_login_start(const Json& answer, const QString& base_url)
{
    DeviceLoginStart start;
    start.device_code = answer_text(answer, "device_code");
    start.address = answer_text(answer, "verification_url");
    if (start.address.isEmpty())
        start.address = answer_text(answer, "url");
    if (start.device_code.isEmpty() || start.address.isEmpty() || !is_sign_in_address(start.address, base_url))
        return std::nullopt;
    return start;
}

// A base address of blanks alone counts as empty. The address is not validated here: a bad one
// shows up as an AccountError at the first request, not at construction.
AccountClient::AccountClient(const QString& base_url, const QString& store_path, Clock clock)
    : store(store_path)
    , base_url_(trim_unicode(base_url).isEmpty() ? DEFAULT_API_BASE() : trim_unicode(base_url))
    , clock_(std::move(clock))
{
    while (base_url_.endsWith(u'/'))
        base_url_.chop(1);
}

Json AccountClient::_request_json(
    const QByteArray& method, const QString& path, const Json* payload, const QString& token, int timeout)
{
    // A GET drops its payload without complaint; any other method with a null payload sends "{}".
    QByteArray body = method.toUpper() == "GET" ? QByteArray()
                                                : dump_json_bytes(payload ? *payload : Json::object(), JsonStyle::Line);
    return _request_body(method, path, std::move(body), token, timeout);
}

Json AccountClient::_request_body(
    const QByteArray& method_in, const QString& path, QByteArray body, const QString& token, int timeout)
{
    if (cancel_ && cancel_->load())
        throw AccountError(QStringLiteral("Request cancelled"));
    if (const QString problem = account_base_url_problem(base_url_); !problem.isEmpty())
        throw AccountError(problem);
    // A line break in the token would start a header of its own.
    if (token.contains(u'\r') || token.contains(u'\n') || token.contains(QChar(0)))
        throw AccountError(QStringLiteral("Invalid account token."));

    // Stays fixed while url moves from hop to hop, so each redirect target is compared with the
    // configured service and not with the previous hop.
    const QUrl base(base_url_);
    QUrl url(base_url_ + path);
    QByteArray method = method_in.toUpper();
    bool with_body = method != "GET";
    QList<QByteArray> headers {
        "Accept: application/json",
        "User-Agent: " + DEFAULT_USER_AGENT().toUtf8(),
    };
    if (!token.isEmpty())
        headers << "Authorization: Bearer " + token.toUtf8();
    // Zero or a negative value falls back to 30 seconds. Each hop gets the full time-out anew, so
    // a redirected request can take longer in all.
    const int seconds = timeout > 0 ? timeout : ACCOUNT_REQUEST_TIMEOUT_S;

    Exchange exchange;
    for (int hop = 0;; ++hop) {
        // Copied for each hop because Content-Type depends on with_body, which a redirect can
        // switch off midway.
        QList<QByteArray> sent = headers;
        if (with_body)
            sent << "Content-Type: application/json";
        exchange = perform(url, method, with_body ? &body : nullptr, sent, seconds, cancel_);
        // A redirect status without a target also leaves the loop, and account_answer_object then
        // reports it as an error.
        if (!is_redirect(exchange.status) || exchange.redirect_url.isEmpty())
            break;
        // A relative target is completed against the current address; an absolute one stays as it
        // is.
        const QUrl target = url.resolved(QUrl(exchange.redirect_url));
        // The token and the payload go nowhere but to the service itself.
        if (!target.isValid() || !same_origin(target, base))
            throw AccountError(
                QStringLiteral("Account service redirected to another address: %1").arg(target.toString()));
        // Counts the redirect answer just received: with a limit of 5 the check trips at hop 4, so
        // the fifth such answer throws and at most five requests go out.
        if (hop + 1 >= ACCOUNT_MAX_REDIRECTS)
            throw AccountError(QStringLiteral("Too many redirects from the account service."));
        // As browsers do: 303, and 301/302 after a POST, go on as GET.
        if (exchange.status == 303 || ((exchange.status == 301 || exchange.status == 302) && method == "POST")) {
            // Other redirects, such as 307 and 308, repeat the method and the payload, which is
            // why body must stay alive until the loop ends.
            method = "GET";
            with_body = false;
        }
        url = target;
    }
    // Sent: the upload is not kept while the answer is read.
    body = QByteArray();
    const Json answer = account_answer_object(exchange.status, exchange.body);
    exchange.body = QByteArray();
    return answer;
}

AccountState AccountClient::_state_from_payload(const Json& payload, const QString& fallback_token)
{
    const auto user_it = payload.is_object() ? payload.find("user") : payload.end();
    // Binds to the nested object or to the answer itself without copying; both outlive the
    // reference.
    const Json& user = payload.is_object() && user_it != payload.end() && user_it->is_object() ? *user_it : payload;
    AccountState state;
    // Read from the top level of the answer, never from its "user" object.
    state.token = member_text(payload, "token");
    if (state.token.isEmpty())
        state.token = fallback_token;
    state.email = member_text(user, "email");
    state.name = member_text(user, "name");
    state.picture = member_text(user, "picture");
    // Answers carry no sync stamp that is read here; without this line the callers would save a
    // record with an empty one.
    state.last_sync_at = store.load().last_sync_at;
    return state;
}

Json AccountClient::start_device_login()
{
    return _request_json("POST", QStringLiteral("/api/zorv/device/start"));
}

std::optional<AccountState> AccountClient::poll_device_login(const QString& device_code)
{
    Json body = Json::object();
    body["device_code"] = to_std(device_code);
    return take_device_answer(_request_json("POST", QStringLiteral("/api/zorv/device/poll"), &body));
}

std::optional<AccountState> AccountClient::take_device_answer(const Json& answer)
{
    const auto authorized = answer.find("authorized");
    if (authorized == answer.end() || !loose_truth(*authorized))
        return std::nullopt;
    // No fallback token is passed, so the token must come from this answer, and the check below
    // can tell when it did not.
    AccountState state = _state_from_payload(answer);
    // Authorised without a token would sign nobody in: not an answer to keep.
    if (!state.logged_in())
        throw AccountError(QString::fromUtf8(INVALID_RESPONSE_TEXT));
    store.save(state);
    return state;
}

AccountState AccountClient::refresh_me()
{
    // Serves twice: as the bearer token of the request and as the fallback when the answer names
    // none. When signed out it is empty, and the request goes out without an Authorization header.
    const QString token = store.load().token;
    return take_profile_answer(_request_json("GET", QStringLiteral("/api/zorv/me"), nullptr, token), token);
}

AccountState AccountClient::take_profile_answer(const Json& answer, const QString& token)
{
    AccountState state = _state_from_payload(answer, token);
    store.save(state);
    return state;
}

Json AccountClient::sync(const Json& payload)
{
    return sync_body(dump_json_bytes(payload, JsonStyle::Line));
}

Json AccountClient::sync_body(QByteArray body)
{
    // Measured in bytes of the written JSON, before the store is read; a payload of exactly the
    // limit passes.
    if (body.size() > MAX_SYNC_UPLOAD_BYTES)
        throw AccountError(sync_upload_too_large_text(body.size()));
    const QString token = store.load().token;
    Json answer
        = _request_body("POST", QStringLiteral("/api/zorv/sync"), std::move(body), token, ACCOUNT_SYNC_TIMEOUT_S);
    // Loaded again rather than reused from before the upload, so changes saved during the request
    // survive and just the stamp is replaced. A failed upload throws earlier and leaves the old
    // stamp.
    AccountState state = store.load();
    // Taken once the answer has arrived, so the stamp marks the end of the sync and not its start.
    state.last_sync_at = (clock_ ? clock_() : QDateTime::currentDateTime()).toString(QLatin1String(TIME_FORMAT));
    store.save(state);
    return answer;
}

}  // namespace zorv
