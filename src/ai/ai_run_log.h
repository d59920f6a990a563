#pragma once

// The assistant's day-by-day run log: one JSON object per line in
// <data folder>/logs/ai_runs/<local YYYY-MM-DD>.jsonl, secrets redacted.
// Appending never fails and never disturbs the request that logs.

#include "compat/json_text.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace zorv {

inline constexpr char AI_LOG_REDACTED[] = "[REDACTED]";

// The clock of the log and of run ids; empty restores the system clock.
using AiLogClock = std::function<QDateTime()>;
void set_ai_log_clock(AiLogClock clock);

// The provider API keys in use: any logged text that contains one of them is
// redacted whole. Replaces the previous list.
void set_ai_log_secrets(const QStringList& secrets);
// Adds keys to that list and keeps the ones already there: a request adds its
// own key before it logs, whatever else is in use.
void add_ai_log_secrets(const QStringList& secrets);

// YYYYMMDDTHHMMSS (UTC) + "-" + 10 random lower-case hexadecimal digits.
QString new_ai_run_id();

// The log file of the current local date; creates nothing.
QString ai_debug_log_path();
// The folder that holds the log files; creates nothing.
QString ai_debug_log_folder();

// Appends {"ts", "run_id", "event", "payload"} as one line. A null payload is
// written as an empty object. Safe from any thread; every failure is swallowed.
void append_ai_log(const QString& run_id, const QString& event, const Json& payload = Json());

// The payload as it is written: values under secret-looking keys, and texts
// that carry a credential, become "[REDACTED]".
Json redact_ai_log_payload(const Json& value, const QString& key_hint = {});

}  // namespace zorv
