/*
 * Runs one HTTP exchange on the calling thread and sorts its end into a single outcome. The
 * request is turned into options on an easy handle, which a multi handle then drives in a loop.
 * While it runs, libcurl hands arriving bytes to collect_body and asks check_cancel whether to go
 * on; both work on one Transfer that lives on the caller's stack. After the loop, the flags in
 * that Transfer and libcurl's result code together decide the outcome, and the body is handed over
 * only when the exchange succeeded.
 */
#include "platform/curl_transfer.h"

#include "platform/network_error_text.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace zorv {

namespace {

// How often the transfer loop looks at the cancel flag when nothing arrives.
constexpr int CANCEL_POLL_MS = 50;

void init_curl_once()
{
    // Transfers may start on several threads at once; one runs the global set-up while the others
    // wait for it.
    static std::once_flag flag;
    std::call_once(flag, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer
{
    // Lets collect_body ask for the stated length.
    CURL* handle = nullptr;
    QByteArray body;
    qsizetype max_body_bytes = -1;
    bool too_large = false;
    const std::atomic_bool* cancel = nullptr;

    // Relaxed order is enough, as no other data is read on the strength of this flag.
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

size_t collect_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Checked before appending, so the body never passes the limit: with a limit of 10 and 8 bytes
    // held, a chunk of 2 is kept and a chunk of 3 is refused.
    if (transfer->max_body_bytes >= 0
        && transfer->body.size() + static_cast<qsizetype>(bytes) > transfer->max_body_bytes) {
        // Taking fewer bytes than offered makes libcurl stop with a write error; this flag is what
        // later tells "too large" from other failures.
        transfer->too_large = true;
        return 0;
    }
    // A stated length (within the limit) is taken once: the body grows in
    // place instead of being copied while it doubles.
    if (transfer->body.isEmpty()) {
        // Stays negative when the peer states no length; the body then grows as chunks arrive.
        curl_off_t length = -1;
        if (curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0
            && (transfer->max_body_bytes < 0 || length <= transfer->max_body_bytes))
            transfer->body.reserve(static_cast<qsizetype>(length));
    }
    transfer->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// The results that mean no secure connection was made with the peer.
bool is_tls_failure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return true;
    default:
        return false;
    }
}

// Called by libcurl during the transfer; a nonzero return ends it with CURLE_ABORTED_BY_CALLBACK.
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer*>(user)->cancelled() ? 1 : 0;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;
using HeaderGuard = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

CurlTransferResult run_curl_transfer(const CurlTransferRequest& request)
{
    CurlTransferResult reply;
    init_curl_once();
    EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
    MultiHandle multi(curl_multi_init(), &curl_multi_cleanup);
    if (!easy || !multi) {
        reply.outcome = CurlTransferResult::Outcome::SetupFailed;
        reply.error = QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT));
        return reply;
    }

    curl_slist* list = nullptr;
    for (const QByteArray& header : request.headers)
        list = curl_slist_append(list, header.constData());
    // No "Expect: 100-continue" pause before large bodies.
    list = curl_slist_append(list, "Expect:");
    HeaderGuard headers(list, &curl_slist_free_all);

    Transfer transfer;
    transfer.handle = easy.get();
    transfer.max_body_bytes = request.max_body_bytes;
    transfer.cancel = request.cancel;
    // Zeroed, so an empty text afterwards means libcurl wrote no detail.
    char error_buffer[CURL_ERROR_SIZE] = {};
    const QByteArray url_bytes = request.url.toString(QUrl::FullyEncoded).toUtf8();
    // curl_easy_setopt is variadic and reads a long for these options, so the int is widened
    // first.
    const long seconds = request.timeout_seconds;

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url_bytes.constData());
    if (request.method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // With the size given, a body holding zero bytes is sent whole instead of ending at the
        // first one.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // libcurl keeps this pointer and copies nothing; `request` must stay unchanged until the
        // call returns.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
        // Replaces only the verb: a "PUT" is sent just as a POST with the same body would be.
        if (request.method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would not suit a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (request.bypass_proxy)
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, seconds);
    // Less than 1 byte a second for `seconds` ends the exchange, so a slow but steady answer may
    // run on until the total limit, if there is one.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
    if (request.total_timeout_seconds > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.total_timeout_seconds);
    // An answer that states a length past the limit is refused before its body.
    if (request.max_body_bytes >= 0)
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only while this is 0.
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
        // A failure of the multi handle itself leaves no message to read, so a result code is set
        // by hand.
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        // Tested before the cancel flag: an exchange that finished in this pass keeps its own
        // result even if a cancel came meanwhile.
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
        // Returns early when a socket is ready, so the interval delays only the look at the flag,
        // not the data.
        curl_multi_poll(multi.get(), nullptr, 0, CANCEL_POLL_MS, nullptr);
    }
    // Filled in for every outcome, so a refused or broken answer can still carry its status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    char* location = nullptr;
    // The address belongs to the handle and is copied while the handle still exists.
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        reply.redirect_url = QString::fromUtf8(location);
    curl_multi_remove_handle(multi.get(), handle);

    // The order matters: a cancel can show up as a flag or as a result code, and an oversized body
    // also arrives as a write error, so both are sorted out before the general failure.
    if (cancelled || result == CURLE_ABORTED_BY_CALLBACK) {
        reply.outcome = CurlTransferResult::Outcome::Cancelled;
    } else if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        reply.outcome = CurlTransferResult::Outcome::TooLarge;
    } else if (result != CURLE_OK) {
        reply.outcome = CurlTransferResult::Outcome::Failed;
        // The buffer's text is more specific than the fixed description of the code, which is the
        // fallback.
        const QString detail = QString::fromUtf8(error_buffer).trimmed();
        reply.error = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail;
        if (is_tls_failure(result))
            reply.error = platform::secure_connection_failed_text(request.url.host(), reply.error);
    } else {
        reply.body = std::move(transfer.body);
    }
    return reply;
}

}  // namespace zorv
