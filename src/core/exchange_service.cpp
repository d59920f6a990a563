/*
 * Fetches currency rates over the network, keeps the latest set as a snapshot and reports it
 * through signals. After start, the cached rates are published first, then a fetch runs at once
 * and again on each timer tick. A finished reply goes through _handle_rates_finished to
 * _handle_rates_body, which replaces the snapshot, adds new codes to the catalogue and rewrites
 * the cache file. One request runs at a time, and a failed one leaves the snapshot and the cache
 * as they were. The source should be set before start, because the cache is accepted only for the
 * selected source.
 */
#include "core/exchange_service.h"

#include "compat/json_text.h"
#include "core/data_folder.h"
#include "core/wise_token_store.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <exception>

namespace zorv {

namespace {

constexpr char UPDATED_AT_FORMAT[] = "yyyy-MM-dd HH:mm:ss";

// An unknown id falls back to the default source, and to an empty spec if even that is not listed,
// so callers need no null check.
RateSourceSpec source_or_default(const QString& source_id)
{
    if (auto source = rate_source_by_id(source_id))
        return *source;
    return rate_source_by_id(QString::fromLatin1(DEFAULT_RATE_SOURCE_ID)).value_or(RateSourceSpec {});
}

CurrencyCatalog seed_catalog()
{
    CurrencyCatalog catalog;
    for (const CurrencyNames& entry : CURRENCY_NAMES_ML) {
        const QString code = QString::fromLatin1(entry.code);
        const QString english = entry.name(QStringLiteral("en"));
        // A currency without an English name is listed under its code, so no entry has an empty
        // name.
        catalog.insert(code, english.isEmpty() ? code : english);
    }
    return catalog;
}

// The text of a string member, or nothing when it is missing or not a string.
std::optional<QString> string_member(const Json& object, const char* name)
{
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return json_string(*it);
}

}  // namespace

// Anything below one minute is raised to one, so 0 gives 60000 ms and cannot make the timer fire
// without pause; 5 gives 300000 ms.
qint64 refresh_interval_ms_for_minutes(qint64 minutes)
{
    // Far beyond any offered interval; keeps the product well inside 64 bits.
    constexpr qint64 MAX_MINUTES = qint64(1) << 40;
    return std::clamp<qint64>(minutes, 1, MAX_MINUTES) * 60 * 1000;
}

// The clock and the token lookup are held as functions, so they can be replaced without touching
// the fetch code. The timer only gets its interval here; start sets it running.
ExchangeRateManager::ExchangeRateManager(QObject* parent)
    : QObject(parent)
    , raw_catalog_(seed_catalog())
    , network_(new QNetworkAccessManager(this))
    , timer_(new LongIntervalTimer(this))
    , clock_([] { return QDateTime::currentDateTime(); })
    , token_provider_([] { return wise_bearer_token(); })
{
    timer_->set_interval_ms(REFRESH_INTERVAL_MS);
    connect(timer_, &LongIntervalTimer::timeout, this, &ExchangeRateManager::refresh_rates);
}

ExchangeRateManager::~ExchangeRateManager()
{
    // abort emits finished at once, so the reply is disconnected first; otherwise the handler
    // would run on an object that is being destroyed.
    if (rates_reply_) {
        rates_reply_->disconnect(this);
        rates_reply_->abort();
    }
}

// Only stores the choice, with the default for an unknown id; the next refresh_rates uses it.
void ExchangeRateManager::set_rate_source(const QString& source_id)
{
    source_id_ = rate_source_by_id(source_id) ? source_id : QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
}

void ExchangeRateManager::set_refresh_interval(qint64 minutes)
{
    timer_->set_interval_ms(refresh_interval_ms_for_minutes(minutes));
    // Before start only the interval is stored, so a setting applied early does not begin
    // fetching.
    if (started_)
        timer_->start();
}

// The cache is loaded before the fetch, so listeners have rates while the request runs, and a
// failed fetch finds a snapshot and reports offline instead of an error.
void ExchangeRateManager::start()
{
    started_ = true;
    emit catalog_updated(raw_catalog_);
    load_rates_cache();
    refresh_rates();
    timer_->start();
}

// Passes on the DataFolderError of app_data_dir; load_rates_cache and write_cache both catch it.
QString ExchangeRateManager::rates_cache_path() const
{
    return QDir(app_data_dir()).filePath(QString::fromLatin1(RATES_CACHE_FILENAME));
}

QDateTime ExchangeRateManager::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// rates_cache_snapshot reads these members back, so names and types must change in both. The
// source id is stored because it decides whether the file may be used later.
Json rates_cache_json(const ExchangeSnapshot& snapshot, const QString& source_id)
{
    // The map holds each code once, so the members are appended without a search.
    Json rates = Json::object();
    for (const auto& [code, rate] : snapshot.eur_rates)
        append_distinct_member(rates, to_std(code), rate);
    Json file = Json::object();
    file["date"] = to_std(snapshot.date);
    file["updated_at"] = to_std(snapshot.updated_at);
    file["source"] = to_std(snapshot.source);
    file["rate_source_id"] = to_std(source_id);
    file["source_info_url"] = to_std(snapshot.source_info_url);
    file["eur_rates"] = std::move(rates);
    return file;
}

// Returns nothing when the file belongs to another source or lacks a required member, so rates of
// one source are never shown as those of another.
std::optional<ExchangeSnapshot> rates_cache_snapshot(const Json& file, const QString& selected_source_id)
{
    if (!file.is_object())
        return std::nullopt;
    const auto id_member = file.find("rate_source_id");
    const bool has_id = id_member != file.end() && !id_member->is_null();
    // A file without an id, or with null, is taken as coming from the default source and refused
    // for any other.
    if (has_id) {
        if (!id_member->is_string() || json_string(*id_member) != selected_source_id)
            return std::nullopt;
    } else if (selected_source_id != QLatin1String(DEFAULT_RATE_SOURCE_ID)) {
        return std::nullopt;
    }

    const std::optional<QString> date = string_member(file, "date");
    const std::optional<QString> updated_at = string_member(file, "updated_at");
    const auto rates_member = file.find("eur_rates");
    if (!date || !updated_at || rates_member == file.end() || !rates_member->is_object())
        return std::nullopt;

    ExchangeSnapshot snapshot;
    for (const auto& [name, value] : rates_member->items()) {
        const std::optional<double> rate = rate_value(value);
        // A value that cannot be read as a number rejects the whole file, while a readable but
        // unusable rate or a bad code below drops just that entry.
        if (!rate)
            return std::nullopt;
        const std::optional<QString> code = rate_member_code(name);
        if (is_usable_rate(*rate) && code)
            snapshot.eur_rates.set(*code, *rate);
    }
    snapshot.date = *date;
    snapshot.updated_at = *updated_at;
    const auto source_member = file.find("source");
    // The source text is for display and not required; "cache" stands in when it is missing, null
    // or no string.
    snapshot.source = source_member == file.end() || source_member->is_null()
        ? QStringLiteral("cache")
        : json_string(*source_member, QStringLiteral("cache"));
    snapshot.source_id = selected_source_id;
    const QString info = string_member(file, "source_info_url").value_or(QString());
    snapshot.source_info_url = info.isEmpty() ? source_or_default(selected_source_id).info_url : info;
    return snapshot;
}

// Each failure returns without a signal and without a snapshot, since the fetch that follows in
// start reports its own outcome.
void ExchangeRateManager::load_rates_cache()
{
    QString path;
    try {
        path = rates_cache_path();
    } catch (const std::exception&) {
        return;
    }
    if (!QFileInfo::exists(path))
        return;
    const std::optional<QByteArray> bytes = read_whole_file(path);
    if (!bytes)
        return;
    const std::optional<Json> parsed = parse_json(*bytes);
    if (!parsed || !parsed->is_object()) {
        // Kept aside before the next fetch overwrites it.
        cache_guard_.mark_corrupt(path);
        return;
    }
    // A valid object that does not fit the selected source is not marked corrupt; it is skipped,
    // and the next successful fetch may replace it.
    const std::optional<ExchangeSnapshot> snapshot = rates_cache_snapshot(*parsed, source_id_);
    if (!snapshot)
        return;
    snapshot_ = snapshot;
    emit rates_updated(*snapshot);
    emit status_changed(QString::fromLatin1(rate_status::KEY_CACHE), QString::fromLatin1(rate_status::LEVEL_CACHE));
}

void ExchangeRateManager::refresh_rates()
{
    // One request at a time: a timer tick during a running fetch is dropped, not queued. A source
    // chosen meanwhile is used from the next refresh on.
    if (rates_reply_)
        return;
    const RateSourceSpec source = source_or_default(source_id_);

    QByteArray token;
    if (source.uses_wise_bearer) {
        // The token is looked up anew for each fetch, so a changed one takes effect without a
        // restart. With none, no request is sent.
        const std::optional<QString> found = token_provider_ ? token_provider_() : std::nullopt;
        if (!found || found->isEmpty()) {
            emit status_changed(
                QString::fromLatin1(rate_status::KEY_WISE_NO_TOKEN), QString::fromLatin1(rate_status::LEVEL_ERROR));
            return;
        }
        token = found->toUtf8();
    }

    QNetworkRequest request {QUrl(source.rates_url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(APP_NAME));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A reply that never comes must not hold off every later refresh.
    request.setTransferTimeout(transfer_timeout_ms_);
    if (source.uses_wise_bearer) {
        request.setRawHeader("Authorization", "Bearer " + token);
        // The token goes to the source's own host only.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }

    QNetworkReply* reply = network_->get(request);
    rates_reply_ = reply;
    // Remembered with the request, because source_id_ may change before the reply arrives and the
    // body must be parsed in the format of the source that sent it.
    rates_reply_source_ = source.id;
    connect(reply, &QNetworkReply::finished, this, &ExchangeRateManager::_handle_rates_finished);
    emit status_changed(QString::fromLatin1(rate_status::KEY_UPDATING), QString::fromLatin1(rate_status::LEVEL_INFO));
}

// With a snapshot, cached or fetched, the user still has rates, so a failure is reported as
// offline at info level; with none it is an error.
void ExchangeRateManager::fail_status()
{
    if (snapshot_)
        emit status_changed(
            QString::fromLatin1(rate_status::KEY_OFFLINE), QString::fromLatin1(rate_status::LEVEL_INFO));
    else
        emit status_changed(QString::fromLatin1(rate_status::KEY_ERROR), QString::fromLatin1(rate_status::LEVEL_ERROR));
}

void ExchangeRateManager::_handle_rates_finished()
{
    QNetworkReply* reply = rates_reply_.data();
    const QString source_id = rates_reply_source_;
    // Cleared before any signal goes out, so that a slot which calls refresh_rates at once is not
    // turned away by the check for a running request.
    rates_reply_.clear();
    rates_reply_source_.clear();
    if (!reply) {
        if (auto* stray = qobject_cast<QNetworkReply*>(sender()))
            stray->deleteLater();
        return;
    }
    // The reply is still emitting finished here, so it must be deleted later and not on the spot.
    reply->deleteLater();

    const QVariant status_attribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP answer at all, as after a timeout or a failed connection; the error
    // test below handles it. The status is tested first because Qt also reports HTTP failures as
    // errors, and a refused Wise token needs its own message.
    const int http_status = status_attribute.isValid() ? status_attribute.toInt() : 0;
    if (http_status >= 400) {
        if (source_id == QLatin1String("wise") && (http_status == 401 || http_status == 403))
            emit status_changed(
                QString::fromLatin1(rate_status::KEY_WISE_NO_TOKEN), QString::fromLatin1(rate_status::LEVEL_ERROR));
        else
            fail_status();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail_status();
        return;
    }

    _handle_rates_body(source_id, reply->readAll());
}

void ExchangeRateManager::_handle_rates_body(const QString& source_id, const QByteArray& body)
{
    // The clock is read once, so the date given to the parser and the time stamp cannot fall on
    // different sides of midnight.
    const QDateTime taken_at = now();
    ParsedRates parsed;
    try {
        const std::optional<Json> payload = parse_json(body);
        if (!payload)
            throw RateParseError("reply is not JSON");
        // Parsed in full before any member changes, so a bad body ends in fail_status with the old
        // snapshot and cache intact.
        parsed = _parse_rates_json(source_id, *payload, taken_at.date());
    } catch (const std::exception&) {
        fail_status();
        return;
    }

    ExchangeSnapshot snapshot;
    snapshot.date = parsed.date;
    snapshot.eur_rates = parsed.rates;
    snapshot.updated_at = taken_at.toString(QString::fromLatin1(UPDATED_AT_FORMAT));
    snapshot.source = source_id;
    snapshot.source_id = source_id;
    if (const auto source = rate_source_by_id(source_id))
        snapshot.source_info_url = source->info_url;
    snapshot_ = snapshot;

    // Codes the catalogue lacks are added with the code as their name; known names stay. The
    // catalogue is announced before the rates, so listeners know each code when its rate arrives.
    bool grew = false;
    for (const auto& [code, rate] : snapshot.eur_rates) {
        if (!raw_catalog_.contains(code)) {
            raw_catalog_.insert(code, code);
            grew = true;
        }
    }
    if (grew)
        emit catalog_updated(raw_catalog_);

    write_cache(snapshot, source_id);
    emit rates_updated(snapshot);
    emit status_changed(QString::fromLatin1(rate_status::KEY_UPDATED), QString::fromLatin1(rate_status::LEVEL_SUCCESS));
}

void ExchangeRateManager::write_cache(const ExchangeSnapshot& snapshot, const QString& source_id)
{
    // A cache that cannot be written is no failure of the fetch; a broken
    // cache file that cannot be set aside is left as it is.
    try {
        const QString path = rates_cache_path();
        // Asked before the save, because the save would replace a file that load_rates_cache
        // marked as corrupt.
        if (!cache_guard_.before_save())
            return;
        save_file_atomic(path, dump_json_bytes(rates_cache_json(snapshot, source_id)));
    } catch (const std::exception&) { }
}

}  // namespace zorv
