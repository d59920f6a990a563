/*
 * Holds the currency names in seven languages and derives from them the localized names, labels,
 * catalog and picker order. It also builds web addresses from defaults that environment variables
 * can replace, and snaps refresh intervals to the offered options. Lookups are linear scans over
 * fixed tables with exact, case-sensitive matches. Addresses are worked out anew on each call, so
 * a changed variable takes effect at the next one, and the website address carries over into the
 * update feed address unless the feed has its own override.
 */
#include "constants.h"

#include "compat/text_util.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zorv {

// Each row lists its names as Chinese, English, Spanish, German, French, Japanese, Korean.
// CurrencyNames::name uses one index for this list and for LANGUAGE_CODES, so the two orders must
// change together. The row count is part of the type, so adding a currency also means changing the
// declaration.
const std::array<CurrencyNames, 35> CURRENCY_NAMES_ML = {{
    {"AED",
        {"阿联酋迪拉姆", "UAE Dirham", "Dírham de EAU", "VAE-Dirham", "Dirham des EAU", "UAEディルハム",
            "아랍에미리트 디르함"}},
    {"AUD",
        {"澳元", "Australian Dollar", "Dólar Australiano", "Australischer Dollar", "Dollar Australien",
            "オーストラリアドル", "호주 달러"}},
    {"BGN",
        {"保加利亚列弗", "Bulgarian Lev", "Lev Búlgaro", "Bulgarischer Lew", "Lev Bulgare", "ブルガリアレフ",
            "불가리아 레프"}},
    {"BRL",
        {"巴西雷亚尔", "Brazilian Real", "Real Brasileño", "Brasilianischer Real", "Réal Brésilien", "ブラジルレアル",
            "브라질 헤알"}},
    {"CAD",
        {"加元", "Canadian Dollar", "Dólar Canadiense", "Kanadischer Dollar", "Dollar Canadien", "カナダドル",
            "캐나다 달러"}},
    {"CHF",
        {"瑞士法郎", "Swiss Franc", "Franco Suizo", "Schweizer Franken", "Franc Suisse", "スイスフラン",
            "스위스 프랑"}},
    {"CNH",
        {"离岸人民币", "Offshore RMB", "Yuan Offshore", "Offshore-Yuan", "Yuan Offshore", "オフショア人民元",
            "역외 위안"}},
    {"CNY", {"人民币", "Chinese Yuan", "Yuan Chino", "Chinesischer Yuan", "Yuan Chinois", "中国人民元", "중국 위안"}},
    {"CZK",
        {"捷克克朗", "Czech Koruna", "Corona Checa", "Tschechische Krone", "Couronne Tchèque", "チェココルナ",
            "체코 코루나"}},
    {"DKK",
        {"丹麦克朗", "Danish Krone", "Corona Danesa", "Dänische Krone", "Couronne Danoise", "デンマーククローネ",
            "덴마크 크로네"}},
    {"EUR", {"欧元", "Euro", "Euro", "Euro", "Euro", "ユーロ", "유로"}},
    {"GBP",
        {"英镑", "British Pound", "Libra Esterlina", "Britisches Pfund", "Livre Sterling", "英ポンド", "영국 파운드"}},
    {"HKD",
        {"港币", "Hong Kong Dollar", "Dólar de Hong Kong", "Hongkong-Dollar", "Dollar de Hong Kong", "香港ドル",
            "홍콩 달러"}},
    {"HUF",
        {"匈牙利福林", "Hungarian Forint", "Forinto Húngaro", "Ungarischer Forint", "Forint Hongrois",
            "ハンガリーフォリント", "헝가리 포린트"}},
    {"IDR",
        {"印尼盾", "Indonesian Rupiah", "Rupia Indonesia", "Indonesische Rupiah", "Roupie Indonésienne",
            "インドネシアルピア", "인도네시아 루피아"}},
    {"ILS",
        {"以色列新谢克尔", "Israeli New Shekel", "Nuevo Séquel Israelí", "Neuer Israelischer Schekel",
            "Nouveau Shekel Israélien", "イスラエル新シェケル", "이스라엘 신 셰켈"}},
    {"INR",
        {"印度卢比", "Indian Rupee", "Rupia India", "Indische Rupie", "Roupie Indienne", "インドルピー", "인도 루피"}},
    {"JPY", {"日元", "Japanese Yen", "Yen Japonés", "Japanischer Yen", "Yen Japonais", "日本円", "일본 엔"}},
    {"KRW",
        {"韩元", "South Korean Won", "Won Surcoreano", "Südkoreanischer Won", "Won Sud-Coréen", "韓国ウォン",
            "대한민국 원"}},
    {"MXN",
        {"墨西哥比索", "Mexican Peso", "Peso Mexicano", "Mexikanischer Peso", "Peso Mexicain", "メキシコペソ",
            "멕시코 페소"}},
    {"MOP",
        {"澳门元", "Macanese Pataca", "Pataca de Macao", "Macao-Pataca", "Pataca de Macao", "マカオ・パタカ",
            "마카오 파타카"}},
    {"MYR",
        {"马来西亚林吉特", "Malaysian Ringgit", "Ringgit Malayo", "Malaysischer Ringgit", "Ringgit Malaisien",
            "マレーシアリンギット", "말레이시아 링깃"}},
    {"NOK",
        {"挪威克朗", "Norwegian Krone", "Corona Noruega", "Norwegische Krone", "Couronne Norvégienne",
            "ノルウェークローネ", "노르웨이 크로네"}},
    {"NZD",
        {"新西兰元", "New Zealand Dollar", "Dólar Neozelandés", "Neuseeländischer Dollar", "Dollar Néo-Zélandais",
            "ニュージーランドドル", "뉴질랜드 달러"}},
    {"PHP",
        {"菲律宾比索", "Philippine Peso", "Peso Filipino", "Philippinischer Peso", "Peso Philippin", "フィリピンペソ",
            "필리핀 페소"}},
    {"PLN",
        {"波兰兹罗提", "Polish Złoty", "Esloti Polaco", "Polnischer Zloty", "Zloty Polonais", "ポーランドズウォティ",
            "폴란드 즐로티"}},
    {"RON",
        {"罗马尼亚列伊", "Romanian Leu", "Leu Rumano", "Rumänischer Leu", "Leu Roumain", "ルーマニアレウ",
            "루마니아 레우"}},
    {"SAR",
        {"沙特里亚尔", "Saudi Riyal", "Riyal Saudí", "Saudi-Riyal", "Riyal Saoudien", "サウジアラビアリヤル",
            "사우디아라비아 리얄"}},
    {"SEK",
        {"瑞典克朗", "Swedish Krona", "Corona Sueca", "Schwedische Krone", "Couronne Suédoise", "スウェーデンクローナ",
            "스웨덴 크로나"}},
    {"SGD",
        {"新加坡元", "Singapore Dollar", "Dólar de Singapur", "Singapur-Dollar", "Dollar de Singapour",
            "シンガポールドル", "싱가포르 달러"}},
    {"THB", {"泰铢", "Thai Baht", "Baht Tailandés", "Thaiischer Baht", "Baht Thaïlandais", "タイバーツ", "태국 바트"}},
    {"TRY", {"土耳其里拉", "Turkish Lira", "Lira Turca", "Türkische Lira", "Livre Turque", "トルコリラ", "터키 리라"}},
    {"TWD",
        {"新台币", "Taiwan Dollar", "Dólar Taiwanés", "Taiwanischer Dollar", "Dollar Taïwanais", "台湾ドル",
            "대만 달러"}},
    {"USD", {"美元", "US Dollar", "Dólar Estadounidense", "US-Dollar", "Dollar Américain", "米ドル", "미국 달러"}},
    {"ZAR",
        {"南非兰特", "South African Rand", "Rand Sudafricano", "Südafrikanischer Rand", "Rand Sud-Africain",
            "南アフリカランド", "남아프리카 랜드"}},
}};

namespace {

// For ASCII constants such as codes, ids and paths. The currency names hold UTF-8 and need
// QString::fromUtf8, as Latin-1 would turn each byte into a character of its own.
QString latin1(const char* text)
{
    return QString::fromLatin1(text);
}

// Removes all slashes at the end, not just one, so "host//" becomes "host" and a base joins its
// path the same way however it was typed.
QString drop_trailing_slashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// The override replaces only the base; the fixed path is still appended, so a substitute server
// must offer the same path.
RateSourceSpec make_source(
    const char* id, const char* env_name, const char* base, const char* path, const char* info, bool uses_wise_bearer)
{
    return RateSourceSpec {
        latin1(id), base_url_with_override(env_name, base) + latin1(path), latin1(info), uses_wise_bearer};
}

}  // namespace

// A variable that is unset, empty or only white space falls back to the default. Trailing slashes
// are dropped from either value, so callers can append a path directly.
QString base_url_with_override(const char* env_name, const char* default_url)
{
    const QString value = trim_unicode(qEnvironmentVariable(env_name));
    return drop_trailing_slashes(value.isEmpty() ? QString::fromUtf8(default_url) : value);
}

QString OFFICIAL_WEBSITE_URL()
{
    return base_url_with_override(OFFICIAL_WEBSITE_ENV, DEFAULT_OFFICIAL_WEBSITE_URL);
}

// Built on the website address after its override, so redirecting the website moves the feed with
// it.
QString UPDATE_FEED_URL()
{
    return OFFICIAL_WEBSITE_URL() + latin1(UPDATE_FEED_PATH);
}

// The feed variable replaces the whole address, path included. It is trimmed, but unlike a base
// address it keeps its trailing slashes.
QString effective_update_feed_url()
{
    const QString value = trim_unicode(qEnvironmentVariable(UPDATE_FEED_ENV));
    return value.isEmpty() ? UPDATE_FEED_URL() : value;
}

// An unknown language gives an empty text rather than English; get_localized_name relies on that
// to move on to its next candidate.
QString CurrencyNames::name(const QString& lang_code) const
{
    for (std::size_t i = 0; i < LANGUAGE_CODES.size(); ++i) {
        if (lang_code == QLatin1String(LANGUAGE_CODES[i]))
            return QString::fromUtf8(names[i]);
    }
    return {};
}

// The pointer leads into the constant table, so callers neither own nor free it. It is null for an
// unlisted code, and "usd" is not found because case matters.
const CurrencyNames* find_currency_names(const QString& code)
{
    for (const CurrencyNames& entry : CURRENCY_NAMES_ML) {
        if (code == QLatin1String(entry.code))
            return &entry;
    }
    return nullptr;
}

// A listed code tries the asked language, then English, then the fallback, then the code itself:
// "USD" with an unknown language gives "US Dollar" even when a fallback is passed. An unlisted
// code has only the fallback and the code, so "XYZ" without a fallback stays "XYZ".
QString get_localized_name(const QString& code, const QString& lang_code, const QString& fallback)
{
    if (const CurrencyNames* entry = find_currency_names(code)) {
        for (const QString& candidate : {entry->name(lang_code), entry->name(QStringLiteral("en")), fallback}) {
            if (!candidate.isEmpty())
                return candidate;
        }
        return code;
    }
    return fallback.isEmpty() ? code : fallback;
}

QString currency_combo_label(const QString& code, const QString& localized_name)
{
    const QString name = trim_unicode(localized_name);
    // A name that is missing or merely repeats the code, in whatever case, would give a label like
    // "XYZ XYZ", so the code stands alone. Otherwise the label reads "USD US Dollar".
    if (name.isEmpty() || name.toUpper() == code.toUpper())
        return code;
    return code + QLatin1Char(' ') + name;
}

// The names in the raw catalog serve only as fallbacks, so a listed currency shows its table name
// instead. Table currencies absent from the raw catalog are added, which means an empty catalog
// still yields the full table.
CurrencyCatalog build_localized_catalog(const CurrencyCatalog& raw_catalog, const QString& lang_code)
{
    CurrencyCatalog result;
    for (auto it = raw_catalog.cbegin(); it != raw_catalog.cend(); ++it)
        result.insert(it.key(), get_localized_name(it.key(), lang_code, it.value()));
    for (const CurrencyNames& entry : CURRENCY_NAMES_ML) {
        const QString code = latin1(entry.code);
        if (!result.contains(code))
            result.insert(code, get_localized_name(code, lang_code));
    }
    return result;  // QMap keeps its keys in ascending (ordinal) order
}

// CNY and USD lead, the default rows follow in their own order, and the remaining currencies come
// last. The contains tests keep a code that belongs to several groups from appearing twice.
QStringList currency_codes_for_picker()
{
    QStringList codes {QStringLiteral("CNY"), QStringLiteral("USD")};
    for (const char* code : DEFAULT_ROW_CODES) {
        if (!codes.contains(latin1(code)))
            codes.append(latin1(code));
    }
    QStringList rest;
    for (const CurrencyNames& entry : CURRENCY_NAMES_ML) {
        if (!codes.contains(latin1(entry.code)))
            rest.append(latin1(entry.code));
    }
    // The table is not strictly alphabetical (MXN stands before MOP), so the remainder needs its
    // own sort. The leading codes stay out of it to keep their places.
    std::sort(rest.begin(), rest.end());
    return codes + rest;
}

// Only an exact match has a label; other values give an empty text, so pass an offered option,
// such as a result of nearest_refresh_interval.
QString refresh_interval_label_key(int minutes)
{
    for (const auto& [value, key] : REFRESH_INTERVAL_LABEL_KEYS) {
        if (value == minutes)
            return latin1(key);
    }
    return {};
}

int nearest_refresh_interval(double minutes)
{
    // NaN fails every comparison below, so without this test the loop would choose nothing and the
    // smallest option would be returned instead of the default.
    if (std::isnan(minutes))
        return REFRESH_INTERVAL_MINUTES_DEFAULT;
    // Zero, negative values and negative infinity are raised to 1 minute.
    const double wanted = std::max(minutes, 1.0);
    // Positive infinity has to leave here: its distance to each option is infinite, which is never
    // less than the starting distance, so the loop would end on the smallest option.
    if (wanted >= REFRESH_INTERVAL_OPTIONS.back())
        return REFRESH_INTERVAL_OPTIONS.back();
    int best = REFRESH_INTERVAL_OPTIONS.front();
    double best_distance = std::numeric_limits<double>::infinity();
    for (const int option : REFRESH_INTERVAL_OPTIONS) {  // ascending, so a tie keeps the smaller
        const double distance = std::fabs(wanted - option);
        // The strict comparison is what settles a tie: with neighbouring options 10 and 20, a wish
        // of 15 is 5 away from both and stays at 10.
        if (distance < best_distance) {
            best = option;
            best_distance = distance;
        }
    }
    return best;
}

// Builds a fresh list on each call, reading the environment for every source. Only the first entry
// sets uses_wise_bearer.
QList<RateSourceSpec> RATE_SOURCES()
{
    return {
        make_source("wise", WISE_BASE_URL_ENV, WISE_BASE_URL, WISE_RATES_PATH, WISE_INFO_URL, true),
        make_source("open_er", OPEN_ER_BASE_URL_ENV, OPEN_ER_BASE_URL, OPEN_ER_RATES_PATH, OPEN_ER_INFO_URL, false),
        make_source("frankfurter", FRANKFURTER_BASE_URL_ENV, FRANKFURTER_BASE_URL, FRANKFURTER_RATES_PATH,
            FRANKFURTER_INFO_URL, false),
    };
}

std::optional<RateSourceSpec> rate_source_by_id(const QString& source_id)
{
    for (const RateSourceSpec& source : RATE_SOURCES()) {
        // Returns a copy, since the list being searched is a temporary that ends with the loop.
        // The id must match exactly, and an unknown one gives nothing.
        if (source.id == source_id)
            return source;
    }
    return std::nullopt;
}

}  // namespace zorv
