#pragma once

// The fixed values the whole program shares: identity, the currency catalog
// with its seven-language names, the default converter rows, the refresh
// intervals, the theme's text colours and the exchange-rate sources.
// Nothing here keeps state; any thread may use it.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>

namespace zorv {

// ---- Identity -------------------------------------------------------------

inline constexpr char APP_NAME[] = "ZORV";
inline constexpr char APP_VERSION[] = "2.1.7";
inline constexpr char APP_USER_MODEL_ID[] = "Halvren.ZORV";
inline constexpr char APP_DIR_NAME[] = "ZORV";
inline constexpr char STARTUP_REGISTRY_NAME[] = "ZORV";

// The maker's website (the account service lives there too). A placeholder
// under the reserved "example" domain until the real address is given;
// ZORV_WEBSITE_BASE_URL replaces it.
inline constexpr char DEFAULT_OFFICIAL_WEBSITE_URL[] = "https://zorv.example";
inline constexpr char OFFICIAL_WEBSITE_ENV[] = "ZORV_WEBSITE_BASE_URL";
// The website base address in use, without trailing slashes.
QString OFFICIAL_WEBSITE_URL();

inline constexpr char UPDATE_FEED_PATH[] = "/downloads/zorv/latest.json";
// The default update feed: OFFICIAL_WEBSITE_URL() + UPDATE_FEED_PATH.
QString UPDATE_FEED_URL();
// The variable whose trimmed, non-empty value replaces UPDATE_FEED_URL().
inline constexpr char UPDATE_FEED_ENV[] = "ZORV_UPDATE_FEED_URL";
// The feed address the updater fetches: UPDATE_FEED_ENV when set, else UPDATE_FEED_URL().
QString effective_update_feed_url();

// The value of the environment variable `env_name` with white space removed
// at both ends and trailing slashes dropped, or `default_url` when that is
// empty. Every outside service's base address goes through this so tests can
// point it at a loopback fake.
QString base_url_with_override(const char* env_name, const char* default_url);

// ---- Languages and the currency catalog -----------------------------------

// The seven interface languages, in the column order of CURRENCY_NAMES_ML.
inline constexpr std::array<const char*, 7> LANGUAGE_CODES = {"zh", "en", "es", "de", "fr", "ja", "ko"};

struct CurrencyNames
{
    const char* code;  // upper-case ISO 4217 code
    std::array<const char*, 7> names;  // UTF-8, in LANGUAGE_CODES order, none empty

    // The name in `lang_code` (one of LANGUAGE_CODES), else empty.
    QString name(const QString& lang_code) const;
};

// The 35 currencies the program knows by name, in the table's own order.
extern const std::array<CurrencyNames, 35> CURRENCY_NAMES_ML;

// The entry whose code equals `code` exactly (letter case matters), or null.
const CurrencyNames* find_currency_names(const QString& code);

// A catalog of currencies: code -> display name, always in ascending code order.
using CurrencyCatalog = QMap<QString, QString>;

// The converter rows of a first start.
inline constexpr std::array<const char*, 18> DEFAULT_ROW_CODES = {"USD", "CNY", "EUR", "TWD", "JPY", "HKD", "GBP",
    "AUD", "CAD", "CHF", "SGD", "KRW", "INR", "THB", "NZD", "SEK", "NOK", "DKK"};

// A currency's display name: for a table code, the first non-empty of the
// name in `lang_code`, the English name, `fallback` and the code; for any
// other code `fallback` when not empty, else the code.
QString get_localized_name(const QString& code, const QString& lang_code, const QString& fallback = {});

// "CODE Name"; the bare code when the trimmed name is empty or equals the
// code once both are upper-cased. The code is used as passed.
QString currency_combo_label(const QString& code, const QString& localized_name);

// Every raw code named in `lang_code` (a table code always by the table,
// another by its raw name or itself), plus every table code missing from
// `raw_catalog`.
CurrencyCatalog build_localized_catalog(const CurrencyCatalog& raw_catalog, const QString& lang_code);

// The searchable picker's order: CNY, USD, the rest of DEFAULT_ROW_CODES,
// then the remaining table codes in ascending order (35 codes).
QStringList currency_codes_for_picker();

// ---- Refresh interval (minutes) -------------------------------------------

inline constexpr int REFRESH_INTERVAL_MINUTES_DEFAULT = 1;
inline constexpr std::array<int, 12> REFRESH_INTERVAL_OPTIONS
    = {1, 5, 15, 30, 60, 360, 720, 1440, 4320, 10080, 21600, 43200};
inline constexpr std::array<std::pair<int, const char*>, 7> REFRESH_INTERVAL_LABEL_KEYS = {{
    {360, "interval_6h"},
    {720, "interval_12h"},
    {1440, "interval_24h"},
    {4320, "interval_3d"},
    {10080, "interval_7d"},
    {21600, "interval_15d"},
    {43200, "interval_30d"},
}};
inline constexpr int REFRESH_INTERVAL_MS = REFRESH_INTERVAL_MINUTES_DEFAULT * 60 * 1000;

// The interface-text key of a long option, or empty for the short ones and
// for values that are not options.
QString refresh_interval_label_key(int minutes);

// Raises `minutes` to at least 1 and gives the option nearest to it, the
// smaller one on a tie (3 -> 1, 10 -> 5, 200 -> 60, 50000 -> 43200). A value
// that is not a number gives the default.
int nearest_refresh_interval(double minutes);

// ---- Text colours of the dark theme ---------------------------------------

inline constexpr char UI_TEXT_PRIMARY[] = "#d4d4d0";
inline constexpr char UI_TEXT_FIELD[] = "#d0d0cc";
inline constexpr char UI_TEXT_EMPHASIS[] = "#d8d6d2";
inline constexpr char UI_SUBSCRIPTION_GROUP_NAME[] = "#e0dcd8";
inline constexpr char UI_SUBSCRIPTION_GROUP_AMOUNT[] = "#a8a8a0";
inline constexpr char UI_SUBSCRIPTION_ITEM_NAME[] = "#b0aca6";
inline constexpr char UI_SUBSCRIPTION_ITEM_AMOUNT[] = "#8f8f8c";

// ---- Exchange-rate sources ------------------------------------------------

struct RateSourceSpec
{
    QString id;
    QString rates_url;  // GET for the latest rates, units per 1 EUR
    QString info_url;  // the attribution link shown beside the rates
    bool uses_wise_bearer = false;  // every request carries "Authorization: Bearer <Wise token>"

    friend bool operator==(const RateSourceSpec&, const RateSourceSpec&) = default;
};

inline constexpr char WISE_BASE_URL[] = "https://api.wise.com";
inline constexpr char WISE_BASE_URL_ENV[] = "ZORV_WISE_BASE_URL";
inline constexpr char WISE_RATES_PATH[] = "/v1/rates?source=EUR";
inline constexpr char WISE_INFO_URL[] = "https://docs.wise.com/api-docs/api-reference/rate";

inline constexpr char OPEN_ER_BASE_URL[] = "https://open.er-api.com";
inline constexpr char OPEN_ER_BASE_URL_ENV[] = "ZORV_OPEN_ER_BASE_URL";
inline constexpr char OPEN_ER_RATES_PATH[] = "/v6/latest/EUR";
inline constexpr char OPEN_ER_INFO_URL[] = "https://www.exchangerate-api.com/docs/overview";

inline constexpr char FRANKFURTER_BASE_URL[] = "https://api.frankfurter.dev";
inline constexpr char FRANKFURTER_BASE_URL_ENV[] = "ZORV_FRANKFURTER_BASE_URL";
inline constexpr char FRANKFURTER_RATES_PATH[] = "/v1/latest";
inline constexpr char FRANKFURTER_INFO_URL[] = "https://frankfurter.dev";

inline constexpr char DEFAULT_RATE_SOURCE_ID[] = "open_er";

// The three sources in their fixed order ("wise", "open_er", "frankfurter"),
// each rates_url built on its base address as the environment gives it now.
QList<RateSourceSpec> RATE_SOURCES();

// The source whose id equals `source_id` exactly, or nothing.
std::optional<RateSourceSpec> rate_source_by_id(const QString& source_id);

}  // namespace zorv
