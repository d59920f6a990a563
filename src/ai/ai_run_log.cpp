/*
 * Turns each logged event into one redacted JSON line and appends it to a file named after the
 * local day. The clock and the list of known secrets are process-wide and share one mutex; they
 * are copied out under it, so redaction and the clock callback run unlocked. A second mutex covers
 * the file write. Redaction happens at logging time, so a key has to be registered before the
 * first event that may contain it.
 */
#include "ai/ai_run_log.h"

#include "core/constants.h"
#include "core/data_folder.h"
#include "platform/data_folder.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>
#include <exception>

namespace zorv {

namespace {

// Guards clock_slot and secrets_slot. It is not recursive, so code holding it must not call now()
// or secrets().
QMutex& state_mutex()
{
    static QMutex mutex;
    return mutex;
}

AiLogClock& clock_slot()
{
    static AiLogClock clock;
    return clock;
}

QStringList& secrets_slot()
{
    static QStringList secrets;
    return secrets;
}

// Separate from state_mutex so that a slow disk does not hold up threads that only need the clock
// or the secrets.
QMutex& write_mutex()
{
    static QMutex mutex;
    return mutex;
}

// The clock is called on a copy after the lock is released; a clock that itself calls
// set_ai_log_clock would otherwise deadlock.
QDateTime now()
{
    AiLogClock clock;
    {
        QMutexLocker lock(&state_mutex());
        clock = clock_slot();
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

QStringList secrets()
{
    QMutexLocker lock(&state_mutex());
    return secrets_slot();
}

// Must be lower case, because secret_key lowers the key before it searches. Parts of a key match
// too, so max_tokens counts as secret through "token".
const char* const SECRET_KEY_WORDS[]
    = {"api_key", "apikey", "api-key", "authorization", "bearer", "cookie", "password", "secret", "token"};

// The bearer scheme word with its blank, and the beginnings of common keys:
// AI providers' secret and restricted keys, session tokens, and a code host's
// OAuth and personal access tokens.
const char* const CREDENTIAL_MARKERS[] = {"Bearer ", "sk-", "rk-", "sess_", "gho_", "ghp_"};

bool secret_key(const QString& key_hint)
{
    const QString key = key_hint.toLower();
    for (const char* word : SECRET_KEY_WORDS) {
        if (key.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// A case-sensitive search anywhere in the text, which leans towards redacting: "task-list" matches
// "sk-". An empty entry in known would match every text; add_secrets keeps such entries out.
bool carries_credential(const QString& text, const QStringList& known)
{
    for (const char* marker : CREDENTIAL_MARKERS) {
        if (text.contains(QLatin1String(marker)))
            return true;
    }
    for (const QString& secret : known) {
        if (text.contains(secret))
            return true;
    }
    return false;
}

Json redact(const Json& value, const QString& key_hint, const QStringList& known)
{
    // Tested before the type, so a whole object or array under a secret key shrinks to one marker
    // string.
    if (!key_hint.isEmpty() && secret_key(key_hint))
        return Json(AI_LOG_REDACTED);
    if (value.is_object()) {
        Json map = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            map[it.key()] = redact(it.value(), QString::fromStdString(it.key()), known);
        return map;
    }
    if (value.is_array()) {
        Json list = Json::array();
        for (const Json& element : value)
            list.push_back(redact(element, key_hint, known));
        return list;
    }
    if (value.is_string() && carries_credential(QString::fromStdString(value.get<std::string>()), known))
        return Json(AI_LOG_REDACTED);
    return value;
}

// The caller must hold state_mutex when the list is the shared one.
void add_secrets(QStringList& list, const QStringList& values)
{
    for (const QString& value : values) {
        const QString trimmed = value.trimmed();
        // Very short values would blank out ordinary words; real keys are long.
        if (trimmed.size() >= 6 && !list.contains(trimmed))
            list << trimmed;
    }
}

// The day is local although "ts" is in UTC, so a line written just after local midnight can carry
// another date than its file.
QString date_file_name(const QDateTime& moment)
{
    return moment.toLocalTime().date().toString(Qt::ISODate) + QStringLiteral(".jsonl");
}

}  // namespace

void set_ai_log_clock(AiLogClock clock)
{
    QMutexLocker lock(&state_mutex());
    clock_slot() = std::move(clock);
}

void set_ai_log_secrets(const QStringList& values)
{
    // Clearing and refilling under one lock keeps other threads from seeing an empty list.
    QMutexLocker lock(&state_mutex());
    secrets_slot().clear();
    add_secrets(secrets_slot(), values);
}

void add_ai_log_secrets(const QStringList& values)
{
    QMutexLocker lock(&state_mutex());
    add_secrets(secrets_slot(), values);
}

QString new_ai_run_id()
{
    const QString stamp = now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss"));
    // The first ten of the 32 digits lie before the UUID's version digit, so all of them are
    // random.
    const QString hex = QUuid::createUuid().toString(QUuid::Id128).toLower().left(10);
    return stamp + u'-' + hex;
}

QString ai_debug_log_folder()
{
    return QDir(platform::user_data_root())
        .filePath(QStringLiteral("%1/logs/ai_runs").arg(QLatin1String(APP_DIR_NAME)));
}

QString ai_debug_log_path()
{
    return QDir(ai_debug_log_folder()).filePath(date_file_name(now()));
}

Json redact_ai_log_payload(const Json& value, const QString& key_hint)
{
    return redact(value, key_hint, secrets());
}

void append_ai_log(const QString& run_id, const QString& event, const Json& payload)
{
    try {
        // Read once, so the timestamp and the file name agree even across midnight.
        const QDateTime moment = now();
        const QDir folder(QDir(app_data_dir()).filePath(QStringLiteral("logs/ai_runs")));
        if (!folder.mkpath(QStringLiteral(".")))
            return;
        Json line = Json::object();
        line["ts"] = (moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QStringLiteral("+00:00"))
                         .toStdString();
        line["run_id"] = run_id.toStdString();
        line["event"] = event.toStdString();
        // Keeps "payload" an object in every line: null becomes {}, and a bare 5 becomes
        // {"value":5}.
        if (payload.is_null())
            line["payload"] = Json::object();
        else if (payload.is_object())
            line["payload"] = redact_ai_log_payload(payload);
        else
            line["payload"] = Json {{"value", redact_ai_log_payload(payload)}};
        QByteArray bytes = dump_json_bytes(line, JsonStyle::Line);
        bytes.append('\n');

        // Taken after the line is complete, so threads wait only for the write and their lines do
        // not mix.
        QMutexLocker lock(&write_mutex());
        QFile file(folder.filePath(date_file_name(moment)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(bytes);
        file.close();
    } catch (...) {
        // The log never disturbs a request.
    }
}

}  // namespace zorv
