#pragma once

// The exchange-rate manager: fetches EUR-based rates from the selected rate
// source on a timer and on demand, keeps the last good snapshot in
// rates_cache.json for the start and for offline use, and reports new rates,
// its status and the growing currency catalog through signals.

#include "compat/atomic_file.h"
#include "core/constants.h"
#include "core/long_interval_timer.h"
#include "core/rate_parsing.h"

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zorv {

// One published set of rates. Never changed after it was published.
struct ExchangeSnapshot
{
    QString date;  // the rates' date, YYYY-MM-DD
    RateMap eur_rates;  // units per 1 EUR, "EUR" first
    QString updated_at;  // local time the rates were taken in, YYYY-MM-DD HH:MM:SS
    QString source;  // the id of the rate source (or what the cache file says)
    QString source_id = QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
    QString source_info_url;

    friend bool operator==(const ExchangeSnapshot&, const ExchangeSnapshot&) = default;
};

inline constexpr char RATES_CACHE_FILENAME[] = "rates_cache.json";

// Status keys and levels of status_changed.
namespace rate_status {
inline constexpr char KEY_CACHE[] = "cache";
inline constexpr char KEY_UPDATING[] = "updating";
inline constexpr char KEY_UPDATED[] = "updated";
inline constexpr char KEY_OFFLINE[] = "offline";
inline constexpr char KEY_ERROR[] = "error";
inline constexpr char KEY_WISE_NO_TOKEN[] = "wise_no_token";

inline constexpr char LEVEL_CACHE[] = "cache";
inline constexpr char LEVEL_INFO[] = "info";
inline constexpr char LEVEL_SUCCESS[] = "success";
inline constexpr char LEVEL_ERROR[] = "error";
}  // namespace rate_status

// A rate request that takes longer than this in all counts as a network failure.
inline constexpr int RATES_TRANSFER_TIMEOUT_MS = 20000;

// The refresh interval in milliseconds for a setting in minutes (at least one minute).
qint64 refresh_interval_ms_for_minutes(qint64 minutes);

// The object rates_cache.json holds for a snapshot of the rates of `source_id`.
Json rates_cache_json(const ExchangeSnapshot& snapshot, const QString& source_id);
// The snapshot a cache file's object gives while `selected_source_id` is
// selected; nothing when the file belongs to another source, lacks a member
// or holds a rate that does not convert.
std::optional<ExchangeSnapshot> rates_cache_snapshot(const Json& file, const QString& selected_source_id);

class ExchangeRateManager final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    using TokenProvider = std::function<std::optional<QString>()>;

    explicit ExchangeRateManager(QObject* parent = nullptr);
    ~ExchangeRateManager() override;

    // Selects the source with this id, or the default source when no source has it.
    void set_rate_source(const QString& source_id);
    QString rate_source_id() const { return source_id_; }

    // max(1, minutes) minutes; a running timer starts a whole new interval now.
    void set_refresh_interval(qint64 minutes);
    qint64 refresh_interval_ms() const { return timer_->interval_ms(); }
    bool is_refresh_timer_active() const { return timer_->is_active(); }
    // The refresh timer (its current step never goes beyond a QTimer's range).
    const LongIntervalTimer& refresh_timer() const { return *timer_; }

    // Once, after the source and interval are set: the catalog, the cache,
    // one request, then the timer.
    void start();

    // <data folder>/rates_cache.json; creates the data folder. Throws
    // DataFolderError when the folder cannot be made.
    QString rates_cache_path() const;

    const std::optional<ExchangeSnapshot>& snapshot() const { return snapshot_; }
    // The raw currency catalog: the 35 named currencies with their English
    // names, plus every code a fetch brought, named by itself. Only grows.
    const CurrencyCatalog& raw_catalog() const { return raw_catalog_; }
    bool is_request_pending() const { return !rates_reply_.isNull(); }

    // Collaborators, replaceable for tests.
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    void set_token_provider(TokenProvider provider) { token_provider_ = std::move(provider); }
    void set_transfer_timeout_ms(int ms) { transfer_timeout_ms_ = ms; }
    int transfer_timeout_ms() const { return transfer_timeout_ms_; }

public slots:
    // Publishes the cache file's snapshot when the file belongs to the selected source.
    void load_rates_cache();
    // Starts one request for the selected source unless one is in flight.
    void refresh_rates();

public:
    // The body of a successful reply of `source_id`: parsed, published and
    // cached, or reported as a failure when it cannot be read as rates.
    void _handle_rates_body(const QString& source_id, const QByteArray& body);

signals:
    void rates_updated(const zorv::ExchangeSnapshot& snapshot);
    void status_changed(const QString& key, const QString& level);
    void catalog_updated(const zorv::CurrencyCatalog& catalog);

private:
    void _handle_rates_finished();
    void fail_status();
    void write_cache(const ExchangeSnapshot& snapshot, const QString& source_id);
    QDateTime now() const;

    std::optional<ExchangeSnapshot> snapshot_;
    CurrencyCatalog raw_catalog_;
    QNetworkAccessManager* network_ = nullptr;
    LongIntervalTimer* timer_ = nullptr;
    QPointer<QNetworkReply> rates_reply_;
    QString rates_reply_source_;
    QString source_id_ = QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
    bool started_ = false;
    CorruptFileGuard cache_guard_;
    int transfer_timeout_ms_ = RATES_TRANSFER_TIMEOUT_MS;
    Clock clock_;
    TokenProvider token_provider_;
};

}  // namespace zorv

Q_DECLARE_METATYPE(zorv::ExchangeSnapshot)
