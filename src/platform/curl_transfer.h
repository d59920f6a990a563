#pragma once

// One blocking HTTP exchange through libcurl that another thread can cancel.
// Redirects are never followed (the caller decides whether a new address is
// one it may go to), only http and https are spoken, and TLS peers and host
// names are always checked.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <atomic>

namespace zorv {

struct CurlTransferRequest
{
    QUrl url;
    // "GET" sends no body; "POST" sends `body`; any other method sends `body`
    // under that method's name.
    QByteArray method = "GET";
    QByteArray body;
    QList<QByteArray> headers;  // whole "Name: value" lines
    // The connect time-out, and the longest time without a byte either way.
    int timeout_seconds = 30;
    long total_timeout_seconds = 0;  // the whole exchange; 0: no limit
    qsizetype max_body_bytes = -1;  // a longer answer ends the exchange; -1: no limit
    bool bypass_proxy = false;  // true: straight to the host, whatever the proxy settings say
    const std::atomic_bool* cancel = nullptr;  // set: the exchange ends within a poll interval
};

struct CurlTransferResult
{
    enum class Outcome {
        Done,  // the peer answered (any status)
        SetupFailed,  // libcurl could not be loaded or started
        Cancelled,
        TooLarge,  // the answer passed max_body_bytes
        Failed,  // connection, TLS, time-out, ...: see `error`
    };
    Outcome outcome = Outcome::Done;
    QString error;  // SetupFailed, Failed: libcurl's own description
    long status = 0;  // the HTTP status (0: none arrived)
    QByteArray body;
    QString redirect_url;  // where a redirect answer points (not followed)
};

CurlTransferResult run_curl_transfer(const CurlTransferRequest& request);

}  // namespace zorv
