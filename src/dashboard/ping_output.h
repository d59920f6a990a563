#pragma once

// Reading what the system ping command printed: its bytes as text, the reply
// time in milliseconds and, for a host that did not answer, a short English
// reason. The tables also read the Windows command's English and Chinese
// output, so a copied log reads the same everywhere.

#include <QByteArray>
#include <QString>

namespace zorv {

inline constexpr char PING_FAILED_TEXT[] = "Ping failed";
inline constexpr char PING_DNS_FAILED_TEXT[] = "DNS lookup failed";
inline constexpr char PING_TIMED_OUT_TEXT[] = "Request timed out";
inline constexpr char PING_UNREACHABLE_TEXT[] = "Host unreachable";
inline constexpr char PING_OFFLINE_TEXT[] = "Offline";

// What one ping reported.
struct PingOutcome
{
    bool is_alive = false;
    int latency_ms = -1;  // -1: no reply time
    QString detail_text;  // "<n> ms", or one of the texts above
    bool operator==(const PingOutcome&) const = default;
};

// The bytes in the locale's encoding, else UTF-8; when neither reads all of
// them, UTF-8 with the bytes that are no part of a valid sequence left out.
QString decode_ping_output(const QByteArray& bytes);

// The first reply time the output names (a fraction cut off, at least 0),
// or -1 when it names none.
int _parse_ping_latency(const QString& output);

// Why a host that gave no reply time did not answer: a failed name
// look-up, a time-out (also a loss of 100 %), an unreachable host, else
// "Offline".
QString _ping_failure_text(const QString& output);

// The outcome of one finished command: alive only with exit status 0 and a
// reply time. Standard output comes first, each part trimmed.
PingOutcome ping_outcome(int exit_code, const QByteArray& standard_output, const QByteArray& standard_error);

// The outcome of a command that could not be run to its end.
PingOutcome ping_failed_outcome();

}  // namespace zorv
