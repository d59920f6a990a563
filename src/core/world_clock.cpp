/*
 * Holds the fixed city data as constant tables and answers lookups in them. One table gives each
 * city its id, time zone and coordinates, a second gives its display names by language, and the
 * list of default ids is derived from the first while compiling. The city id is the key that joins
 * them: a caller finds a preset or a name row by id, then asks the preset for its time zone or the
 * row for a name. Lookups are linear scans that return pointers into the tables, or null for an
 * unknown id. Nothing here changes at run time, so no call order is needed.
 */
#include "core/world_clock.h"

namespace zorv {

using namespace Qt::StringLiterals;

// Each row is the city id, the IANA time zone id, then latitude and longitude in degrees, north
// and east positive, as sunrise_sunset_utc expects. A wrong sign still compiles but moves the city
// to the other hemisphere. The row order is also the order of DEFAULT_CITY_IDS. Cities may share a
// zone and still need coordinates of their own: Frankfurt and Berlin both use Europe/Berlin, yet
// lie 4.72 degrees of longitude apart, which puts solar noon about 19 minutes later in Frankfurt.
// Ids have to be unique, because CityIndex::find stops at the first match.
constexpr std::array<CityPreset, CITY_COUNT> CITY_PRESETS = {{
    {"san_francisco"_L1, "America/Los_Angeles"_L1, 37.7749, -122.4194},
    {"new_york"_L1, "America/New_York"_L1, 40.7128, -74.006},
    {"london"_L1, "Europe/London"_L1, 51.5074, -0.1278},
    {"paris"_L1, "Europe/Paris"_L1, 48.8566, 2.3522},
    {"tokyo"_L1, "Asia/Tokyo"_L1, 35.6762, 139.6503},
    {"hong_kong"_L1, "Asia/Hong_Kong"_L1, 22.3193, 114.1694},
    {"sydney"_L1, "Australia/Sydney"_L1, -33.8688, 151.2093},
    {"melbourne"_L1, "Australia/Melbourne"_L1, -37.8136, 144.9631},
    {"auckland"_L1, "Pacific/Auckland"_L1, -36.8485, 174.7633},
    {"singapore"_L1, "Asia/Singapore"_L1, 1.3521, 103.8198},
    {"dubai"_L1, "Asia/Dubai"_L1, 25.2048, 55.2708},
    {"mumbai"_L1, "Asia/Kolkata"_L1, 19.076, 72.8777},
    {"istanbul"_L1, "Europe/Istanbul"_L1, 41.0082, 28.9784},
    {"moscow"_L1, "Europe/Moscow"_L1, 55.7558, 37.6173},
    {"berlin"_L1, "Europe/Berlin"_L1, 52.52, 13.405},
    {"rome"_L1, "Europe/Rome"_L1, 41.9028, 12.4964},
    {"madrid"_L1, "Europe/Madrid"_L1, 40.4168, -3.7038},
    {"amsterdam"_L1, "Europe/Amsterdam"_L1, 52.3676, 4.9041},
    {"zurich"_L1, "Europe/Zurich"_L1, 47.3769, 8.5417},
    {"vienna"_L1, "Europe/Vienna"_L1, 48.2082, 16.3738},
    {"warsaw"_L1, "Europe/Warsaw"_L1, 52.2297, 21.0122},
    {"stockholm"_L1, "Europe/Stockholm"_L1, 59.3293, 18.0686},
    {"cairo"_L1, "Africa/Cairo"_L1, 30.0444, 31.2357},
    {"johannesburg"_L1, "Africa/Johannesburg"_L1, -26.2041, 28.0473},
    {"seoul"_L1, "Asia/Seoul"_L1, 37.5665, 126.978},
    {"taipei"_L1, "Asia/Taipei"_L1, 25.033, 121.5654},
    {"bangkok"_L1, "Asia/Bangkok"_L1, 13.7563, 100.5018},
    {"jakarta"_L1, "Asia/Jakarta"_L1, -6.2088, 106.8456},
    {"manila"_L1, "Asia/Manila"_L1, 14.5995, 120.9842},
    {"kuala_lumpur"_L1, "Asia/Kuala_Lumpur"_L1, 3.139, 101.6869},
    {"ho_chi_minh"_L1, "Asia/Ho_Chi_Minh"_L1, 10.8231, 106.6297},
    {"vancouver"_L1, "America/Vancouver"_L1, 49.2827, -123.1207},
    {"toronto"_L1, "America/Toronto"_L1, 43.6532, -79.3832},
    {"chicago"_L1, "America/Chicago"_L1, 41.8781, -87.6298},
    {"mexico_city"_L1, "America/Mexico_City"_L1, 19.4326, -99.1332},
    {"sao_paulo"_L1, "America/Sao_Paulo"_L1, -23.5505, -46.6333},
    {"buenos_aires"_L1, "America/Argentina/Buenos_Aires"_L1, -34.6037, -58.3816},
    {"lima"_L1, "America/Lima"_L1, -12.0464, -77.0428},
    {"beijing"_L1, "Asia/Shanghai"_L1, 39.9042, 116.4074},
    {"shanghai"_L1, "Asia/Shanghai"_L1, 31.2304, 121.4737},
    {"brisbane"_L1, "Australia/Brisbane"_L1, -27.4698, 153.0251},
    {"perth"_L1, "Australia/Perth"_L1, -31.9523, 115.8613},
    {"adelaide"_L1, "Australia/Adelaide"_L1, -34.9285, 138.6007},
    {"frankfurt"_L1, "Europe/Berlin"_L1, 50.1109, 8.6821},
    {"munich"_L1, "Europe/Berlin"_L1, 48.1351, 11.582},
    {"barcelona"_L1, "Europe/Madrid"_L1, 41.3874, 2.1686},
    {"lisbon"_L1, "Europe/Lisbon"_L1, 38.7223, -9.1393},
    {"brussels"_L1, "Europe/Brussels"_L1, 50.8503, 4.3517},
    {"prague"_L1, "Europe/Prague"_L1, 50.0755, 14.4378},
    {"copenhagen"_L1, "Europe/Copenhagen"_L1, 55.6761, 12.5683},
    {"oslo"_L1, "Europe/Oslo"_L1, 59.9139, 10.7522},
    {"helsinki"_L1, "Europe/Helsinki"_L1, 60.1699, 24.9384},
    {"athens"_L1, "Europe/Athens"_L1, 37.9838, 23.7275},
    {"dublin"_L1, "Europe/Dublin"_L1, 53.3498, -6.2603},
    {"budapest"_L1, "Europe/Budapest"_L1, 47.4979, 19.0402},
    {"geneva"_L1, "Europe/Zurich"_L1, 46.2044, 6.1432},
    {"tel_aviv"_L1, "Asia/Jerusalem"_L1, 32.0853, 34.7818},
}};

namespace {

// Copies the id column of CITY_PRESETS in row order. Being constexpr, it can run while compiling,
// which the constinit array built from it depends on; CITY_PRESETS therefore has to stay constexpr
// and be defined above it. Deriving the list this way keeps it in step with the presets, so a
// reordered or renamed city needs no second edit here.
constexpr std::array<QLatin1StringView, CITY_COUNT> make_default_ids()
{
    std::array<QLatin1StringView, CITY_COUNT> ids {};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Copies a view, not the characters: the entry points at the same string literal as the
        // preset, which lives as long as the program.
        ids[i] = CITY_PRESETS[i].city_id;
    }
    return ids;
}

// Cities without names of their own in a language show the English name.
constinit const std::array<CityNames, CITY_COUNT> CITY_NAME_ROWS = {{
    {"san_francisco"_L1,
        {QUtf8StringView("旧金山"), QUtf8StringView("San Francisco"), QUtf8StringView("San Francisco"),
            QUtf8StringView("San Francisco"), QUtf8StringView("San Francisco"), QUtf8StringView("サンフランシスコ"),
            QUtf8StringView("샌프란시스코")}},
    {"new_york"_L1,
        {QUtf8StringView("纽约"), QUtf8StringView("New York"), QUtf8StringView("Nueva York"),
            QUtf8StringView("New York"), QUtf8StringView("New York"), QUtf8StringView("ニューヨーク"),
            QUtf8StringView("뉴욕")}},
    {"london"_L1,
        {QUtf8StringView("伦敦"), QUtf8StringView("London"), QUtf8StringView("Londres"), QUtf8StringView("London"),
            QUtf8StringView("Londres"), QUtf8StringView("ロンドン"), QUtf8StringView("런던")}},
    {"paris"_L1,
        {QUtf8StringView("巴黎"), QUtf8StringView("Paris"), QUtf8StringView("París"), QUtf8StringView("Paris"),
            QUtf8StringView("Paris"), QUtf8StringView("パリ"), QUtf8StringView("파리")}},
    {"tokyo"_L1,
        {QUtf8StringView("东京"), QUtf8StringView("Tokyo"), QUtf8StringView("Tokio"), QUtf8StringView("Tokio"),
            QUtf8StringView("Tokyo"), QUtf8StringView("東京"), QUtf8StringView("도쿄")}},
    {"hong_kong"_L1,
        {QUtf8StringView("香港"), QUtf8StringView("Hong Kong"), QUtf8StringView("Hong Kong"),
            QUtf8StringView("Hongkong"), QUtf8StringView("Hong Kong"), QUtf8StringView("香港"),
            QUtf8StringView("홍콩")}},
    {"sydney"_L1,
        {QUtf8StringView("悉尼"), QUtf8StringView("Sydney"), QUtf8StringView("Sídney"), QUtf8StringView("Sydney"),
            QUtf8StringView("Sydney"), QUtf8StringView("シドニー"), QUtf8StringView("시드니")}},
    {"melbourne"_L1,
        {QUtf8StringView("墨尔本"), QUtf8StringView("Melbourne"), QUtf8StringView("Melbourne"),
            QUtf8StringView("Melbourne"), QUtf8StringView("Melbourne"), QUtf8StringView("メルボルン"),
            QUtf8StringView("멜버른")}},
    {"auckland"_L1,
        {QUtf8StringView("奥克兰"), QUtf8StringView("Auckland"), QUtf8StringView("Auckland"),
            QUtf8StringView("Auckland"), QUtf8StringView("Auckland"), QUtf8StringView("オークランド"),
            QUtf8StringView("오클랜드")}},
    {"singapore"_L1,
        {QUtf8StringView("新加坡"), QUtf8StringView("Singapore"), QUtf8StringView("Singapur"),
            QUtf8StringView("Singapur"), QUtf8StringView("Singapour"), QUtf8StringView("シンガポール"),
            QUtf8StringView("싱가포르")}},
    {"dubai"_L1,
        {QUtf8StringView("迪拜"), QUtf8StringView("Dubai"), QUtf8StringView("Dubái"), QUtf8StringView("Dubai"),
            QUtf8StringView("Dubaï"), QUtf8StringView("ドバイ"), QUtf8StringView("두바이")}},
    {"mumbai"_L1,
        {QUtf8StringView("孟买"), QUtf8StringView("Mumbai"), QUtf8StringView("Mumbai"), QUtf8StringView("Mumbai"),
            QUtf8StringView("Mumbai"), QUtf8StringView("ムンバイ"), QUtf8StringView("뭄바이")}},
    {"istanbul"_L1,
        {QUtf8StringView("伊斯坦布尔"), QUtf8StringView("Istanbul"), QUtf8StringView("Estambul"),
            QUtf8StringView("Istanbul"), QUtf8StringView("Istanbul"), QUtf8StringView("イスタンブール"),
            QUtf8StringView("이스탄불")}},
    {"moscow"_L1,
        {QUtf8StringView("莫斯科"), QUtf8StringView("Moscow"), QUtf8StringView("Moscú"), QUtf8StringView("Moskau"),
            QUtf8StringView("Moscou"), QUtf8StringView("モスクワ"), QUtf8StringView("모스크바")}},
    {"berlin"_L1,
        {QUtf8StringView("柏林"), QUtf8StringView("Berlin"), QUtf8StringView("Berlín"), QUtf8StringView("Berlin"),
            QUtf8StringView("Berlin"), QUtf8StringView("ベルリン"), QUtf8StringView("베를린")}},
    {"rome"_L1,
        {QUtf8StringView("罗马"), QUtf8StringView("Rome"), QUtf8StringView("Roma"), QUtf8StringView("Rom"),
            QUtf8StringView("Rome"), QUtf8StringView("ローマ"), QUtf8StringView("로마")}},
    {"madrid"_L1,
        {QUtf8StringView("马德里"), QUtf8StringView("Madrid"), QUtf8StringView("Madrid"), QUtf8StringView("Madrid"),
            QUtf8StringView("Madrid"), QUtf8StringView("マドリード"), QUtf8StringView("마드리드")}},
    {"amsterdam"_L1,
        {QUtf8StringView("阿姆斯特丹"), QUtf8StringView("Amsterdam"), QUtf8StringView("Ámsterdam"),
            QUtf8StringView("Amsterdam"), QUtf8StringView("Amsterdam"), QUtf8StringView("アムステルダム"),
            QUtf8StringView("암스테르담")}},
    {"zurich"_L1,
        {QUtf8StringView("苏黎世"), QUtf8StringView("Zurich"), QUtf8StringView("Zúrich"), QUtf8StringView("Zürich"),
            QUtf8StringView("Zurich"), QUtf8StringView("チューリッヒ"), QUtf8StringView("취리히")}},
    {"vienna"_L1,
        {QUtf8StringView("维也纳"), QUtf8StringView("Vienna"), QUtf8StringView("Viena"), QUtf8StringView("Wien"),
            QUtf8StringView("Vienne"), QUtf8StringView("ウィーン"), QUtf8StringView("비엔나")}},
    {"warsaw"_L1,
        {QUtf8StringView("华沙"), QUtf8StringView("Warsaw"), QUtf8StringView("Varsovia"), QUtf8StringView("Warschau"),
            QUtf8StringView("Varsovie"), QUtf8StringView("ワルシャワ"), QUtf8StringView("바르샤바")}},
    {"stockholm"_L1,
        {QUtf8StringView("斯德哥尔摩"), QUtf8StringView("Stockholm"), QUtf8StringView("Estocolmo"),
            QUtf8StringView("Stockholm"), QUtf8StringView("Stockholm"), QUtf8StringView("ストックホルム"),
            QUtf8StringView("스톡홀름")}},
    {"cairo"_L1,
        {QUtf8StringView("开罗"), QUtf8StringView("Cairo"), QUtf8StringView("El Cairo"), QUtf8StringView("Kairo"),
            QUtf8StringView("Le Caire"), QUtf8StringView("カイロ"), QUtf8StringView("카이로")}},
    {"johannesburg"_L1,
        {QUtf8StringView("约翰内斯堡"), QUtf8StringView("Johannesburg"), QUtf8StringView("Johannesburgo"),
            QUtf8StringView("Johannesburg"), QUtf8StringView("Johannesburg"), QUtf8StringView("ヨハネスブルグ"),
            QUtf8StringView("요하네스버그")}},
    {"seoul"_L1,
        {QUtf8StringView("首尔"), QUtf8StringView("Seoul"), QUtf8StringView("Seúl"), QUtf8StringView("Seoul"),
            QUtf8StringView("Séoul"), QUtf8StringView("ソウル"), QUtf8StringView("서울")}},
    {"taipei"_L1,
        {QUtf8StringView("台北"), QUtf8StringView("Taipei"), QUtf8StringView("Taipéi"), QUtf8StringView("Taipeh"),
            QUtf8StringView("Taipei"), QUtf8StringView("台北"), QUtf8StringView("타이베이")}},
    {"bangkok"_L1,
        {QUtf8StringView("曼谷"), QUtf8StringView("Bangkok"), QUtf8StringView("Bangkok"), QUtf8StringView("Bangkok"),
            QUtf8StringView("Bangkok"), QUtf8StringView("バンコク"), QUtf8StringView("방콕")}},
    {"jakarta"_L1,
        {QUtf8StringView("雅加达"), QUtf8StringView("Jakarta"), QUtf8StringView("Yakarta"), QUtf8StringView("Jakarta"),
            QUtf8StringView("Jakarta"), QUtf8StringView("ジャカルタ"), QUtf8StringView("자카르타")}},
    {"manila"_L1,
        {QUtf8StringView("马尼拉"), QUtf8StringView("Manila"), QUtf8StringView("Manila"), QUtf8StringView("Manila"),
            QUtf8StringView("Manille"), QUtf8StringView("マニラ"), QUtf8StringView("마닐라")}},
    {"kuala_lumpur"_L1,
        {QUtf8StringView("吉隆坡"), QUtf8StringView("Kuala Lumpur"), QUtf8StringView("Kuala Lumpur"),
            QUtf8StringView("Kuala Lumpur"), QUtf8StringView("Kuala Lumpur"), QUtf8StringView("クアラルンプール"),
            QUtf8StringView("쿠알라룸푸르")}},
    {"ho_chi_minh"_L1,
        {QUtf8StringView("胡志明市"), QUtf8StringView("Ho Chi Minh City"), QUtf8StringView("Ciudad Ho Chi Minh"),
            QUtf8StringView("Ho-Chi-Minh-Stadt"), QUtf8StringView("Hô Chi Minh-Ville"), QUtf8StringView("ホーチミン"),
            QUtf8StringView("호치민")}},
    {"vancouver"_L1,
        {QUtf8StringView("温哥华"), QUtf8StringView("Vancouver"), QUtf8StringView("Vancouver"),
            QUtf8StringView("Vancouver"), QUtf8StringView("Vancouver"), QUtf8StringView("バンクーバー"),
            QUtf8StringView("밴쿠버")}},
    {"toronto"_L1,
        {QUtf8StringView("多伦多"), QUtf8StringView("Toronto"), QUtf8StringView("Toronto"), QUtf8StringView("Toronto"),
            QUtf8StringView("Toronto"), QUtf8StringView("トロント"), QUtf8StringView("토론토")}},
    {"chicago"_L1,
        {QUtf8StringView("芝加哥"), QUtf8StringView("Chicago"), QUtf8StringView("Chicago"), QUtf8StringView("Chicago"),
            QUtf8StringView("Chicago"), QUtf8StringView("シカゴ"), QUtf8StringView("시카고")}},
    {"mexico_city"_L1,
        {QUtf8StringView("墨西哥城"), QUtf8StringView("Mexico City"), QUtf8StringView("Ciudad de México"),
            QUtf8StringView("Mexiko-Stadt"), QUtf8StringView("Mexico"), QUtf8StringView("メキシコシティ"),
            QUtf8StringView("멕시코시티")}},
    {"sao_paulo"_L1,
        {QUtf8StringView("圣保罗"), QUtf8StringView("São Paulo"), QUtf8StringView("São Paulo"),
            QUtf8StringView("São Paulo"), QUtf8StringView("São Paulo"), QUtf8StringView("サンパウロ"),
            QUtf8StringView("상파울루")}},
    {"buenos_aires"_L1,
        {QUtf8StringView("布宜诺斯艾利斯"), QUtf8StringView("Buenos Aires"), QUtf8StringView("Buenos Aires"),
            QUtf8StringView("Buenos Aires"), QUtf8StringView("Buenos Aires"), QUtf8StringView("ブエノスアイレス"),
            QUtf8StringView("부에노스아이레스")}},
    {"lima"_L1,
        {QUtf8StringView("利马"), QUtf8StringView("Lima"), QUtf8StringView("Lima"), QUtf8StringView("Lima"),
            QUtf8StringView("Lima"), QUtf8StringView("リマ"), QUtf8StringView("리마")}},
    {"beijing"_L1,
        {QUtf8StringView("北京"), QUtf8StringView("Beijing"), QUtf8StringView("Beijing"), QUtf8StringView("Beijing"),
            QUtf8StringView("Beijing"), QUtf8StringView("Beijing"), QUtf8StringView("Beijing")}},
    {"shanghai"_L1,
        {QUtf8StringView("上海"), QUtf8StringView("Shanghai"), QUtf8StringView("Shanghai"), QUtf8StringView("Shanghai"),
            QUtf8StringView("Shanghai"), QUtf8StringView("Shanghai"), QUtf8StringView("Shanghai")}},
    {"brisbane"_L1,
        {QUtf8StringView("布里斯班"), QUtf8StringView("Brisbane"), QUtf8StringView("Brisbane"),
            QUtf8StringView("Brisbane"), QUtf8StringView("Brisbane"), QUtf8StringView("Brisbane"),
            QUtf8StringView("Brisbane")}},
    {"perth"_L1,
        {QUtf8StringView("珀斯"), QUtf8StringView("Perth"), QUtf8StringView("Perth"), QUtf8StringView("Perth"),
            QUtf8StringView("Perth"), QUtf8StringView("Perth"), QUtf8StringView("Perth")}},
    {"adelaide"_L1,
        {QUtf8StringView("阿德莱德"), QUtf8StringView("Adelaide"), QUtf8StringView("Adelaide"),
            QUtf8StringView("Adelaide"), QUtf8StringView("Adelaide"), QUtf8StringView("Adelaide"),
            QUtf8StringView("Adelaide")}},
    {"frankfurt"_L1,
        {QUtf8StringView("法兰克福"), QUtf8StringView("Frankfurt"), QUtf8StringView("Frankfurt"),
            QUtf8StringView("Frankfurt"), QUtf8StringView("Frankfurt"), QUtf8StringView("Frankfurt"),
            QUtf8StringView("Frankfurt")}},
    {"munich"_L1,
        {QUtf8StringView("慕尼黑"), QUtf8StringView("Munich"), QUtf8StringView("Munich"), QUtf8StringView("Munich"),
            QUtf8StringView("Munich"), QUtf8StringView("Munich"), QUtf8StringView("Munich")}},
    {"barcelona"_L1,
        {QUtf8StringView("巴塞罗那"), QUtf8StringView("Barcelona"), QUtf8StringView("Barcelona"),
            QUtf8StringView("Barcelona"), QUtf8StringView("Barcelona"), QUtf8StringView("Barcelona"),
            QUtf8StringView("Barcelona")}},
    {"lisbon"_L1,
        {QUtf8StringView("里斯本"), QUtf8StringView("Lisbon"), QUtf8StringView("Lisbon"), QUtf8StringView("Lisbon"),
            QUtf8StringView("Lisbon"), QUtf8StringView("Lisbon"), QUtf8StringView("Lisbon")}},
    {"brussels"_L1,
        {QUtf8StringView("布鲁塞尔"), QUtf8StringView("Brussels"), QUtf8StringView("Brussels"),
            QUtf8StringView("Brussels"), QUtf8StringView("Brussels"), QUtf8StringView("Brussels"),
            QUtf8StringView("Brussels")}},
    {"prague"_L1,
        {QUtf8StringView("布拉格"), QUtf8StringView("Prague"), QUtf8StringView("Prague"), QUtf8StringView("Prague"),
            QUtf8StringView("Prague"), QUtf8StringView("Prague"), QUtf8StringView("Prague")}},
    {"copenhagen"_L1,
        {QUtf8StringView("哥本哈根"), QUtf8StringView("Copenhagen"), QUtf8StringView("Copenhagen"),
            QUtf8StringView("Copenhagen"), QUtf8StringView("Copenhagen"), QUtf8StringView("Copenhagen"),
            QUtf8StringView("Copenhagen")}},
    {"oslo"_L1,
        {QUtf8StringView("奥斯陆"), QUtf8StringView("Oslo"), QUtf8StringView("Oslo"), QUtf8StringView("Oslo"),
            QUtf8StringView("Oslo"), QUtf8StringView("Oslo"), QUtf8StringView("Oslo")}},
    {"helsinki"_L1,
        {QUtf8StringView("赫尔辛基"), QUtf8StringView("Helsinki"), QUtf8StringView("Helsinki"),
            QUtf8StringView("Helsinki"), QUtf8StringView("Helsinki"), QUtf8StringView("Helsinki"),
            QUtf8StringView("Helsinki")}},
    {"athens"_L1,
        {QUtf8StringView("雅典"), QUtf8StringView("Athens"), QUtf8StringView("Athens"), QUtf8StringView("Athens"),
            QUtf8StringView("Athens"), QUtf8StringView("Athens"), QUtf8StringView("Athens")}},
    {"dublin"_L1,
        {QUtf8StringView("都柏林"), QUtf8StringView("Dublin"), QUtf8StringView("Dublin"), QUtf8StringView("Dublin"),
            QUtf8StringView("Dublin"), QUtf8StringView("Dublin"), QUtf8StringView("Dublin")}},
    {"budapest"_L1,
        {QUtf8StringView("布达佩斯"), QUtf8StringView("Budapest"), QUtf8StringView("Budapest"),
            QUtf8StringView("Budapest"), QUtf8StringView("Budapest"), QUtf8StringView("Budapest"),
            QUtf8StringView("Budapest")}},
    {"geneva"_L1,
        {QUtf8StringView("日内瓦"), QUtf8StringView("Geneva"), QUtf8StringView("Geneva"), QUtf8StringView("Geneva"),
            QUtf8StringView("Geneva"), QUtf8StringView("Geneva"), QUtf8StringView("Geneva")}},
    {"tel_aviv"_L1,
        {QUtf8StringView("特拉维夫"), QUtf8StringView("Tel Aviv"), QUtf8StringView("Tel Aviv"),
            QUtf8StringView("Tel Aviv"), QUtf8StringView("Tel Aviv"), QUtf8StringView("テルアビブ"),
            QUtf8StringView("텔아비브")}},
}};

}  // namespace

// Every preset city is a default one, from san_francisco in the first place to tel_aviv in the
// last. constinit makes the compiler refuse any initialiser that would have to run at start-up, so
// static objects in other translation units can read the list during their own construction
// without depending on initialisation order.
constinit const std::array<QLatin1StringView, CITY_COUNT> DEFAULT_CITY_IDS = make_default_ids();

// Builds a new QTimeZone from the IANA id on each call; nothing is kept between calls. The result
// carries the zone's rules and not one fixed offset, so the offset depends on the instant
// converted with it: New York is five hours behind UTC in January and four in July. This is why
// local_date and get_time_state convert the given instant through it before they take a date or an
// hour.
QTimeZone CityPreset::time_zone() const
{
    // The constructor takes the id as a QByteArray, so the view's characters are copied into one.
    // The size is passed along because a view does not promise a terminating zero. When the
    // system's time zone data does not know the id, the outcome is an invalid QTimeZone, not an
    // exception.
    return QTimeZone(QByteArray(tz.data(), tz.size()));
}

// Compares the id with each preset in turn, which is cheap enough for a table of this size and
// needs no index to be built. The match is exact and case-sensitive: "london" finds its row,
// "London" does not, and neither does the empty string. The pointer refers to the constant table
// itself, so it stays valid for the whole run and must not be deleted.
const CityPreset* CityIndex::find(QAnyStringView city_id) const
{
    // The loop variable has to be a reference: with a copy, the address returned below would point
    // at a local object that is gone after the return.
    for (const CityPreset& city : CITY_PRESETS) {
        if (city.city_id == city_id) {
            return &city;
        }
    }
    // An id that is not in the table, for example one saved in a list elsewhere and since renamed
    // here, ends up as null, so callers have to test the pointer before using it.
    return nullptr;
}

// Gives the default ids as QStrings in table order, for code that needs a list it can change. Each
// call builds a separate list, so removing or reordering cities in one result affects neither
// DEFAULT_CITY_IDS nor the result of another call.
QStringList default_city_id_list()
{
    QStringList ids;
    // Only sets memory aside; the list is still empty afterwards, so the appends start at position
    // 0 and the list does not have to grow on the way.
    ids.reserve(CITY_COUNT);
    for (QLatin1StringView id : DEFAULT_CITY_IDS) {
        // The conversion from Latin-1 gives each string its own characters, independent of the
        // table's literals.
        ids.append(QString(id));
    }
    return ids;
}

// Finds the position of the language in CITY_NAME_LANGUAGES and takes the name at the same
// position of this row. The two arrays are therefore parallel: the rows are written as Chinese,
// English, Spanish, German, French, Japanese, Korean, and the language list has to keep that
// order. In the Moscow row, for instance, position 1 holds "Moscow", position 3 "Moskau" and
// position 4 "Moscou". Swapping two languages in only one of the places would still compile and
// show names in the wrong language.
QString CityNames::name(QAnyStringView language) const
{
    // The bound comes from the language list, while the index is also used on names, so names
    // needs at least as many entries; a new language means a new column in every row.
    for (std::size_t i = 0; i < CITY_NAME_LANGUAGES.size(); ++i) {
        // The whole string has to be equal. A code with a region added does not match a list entry
        // without one, so callers have to reduce it to the listed form first.
        if (CITY_NAME_LANGUAGES[i] == language) {
            // The cell is a view of UTF-8 text; toString converts it to a QString of its own,
            // which is what keeps the Chinese, Japanese and Korean names intact.
            return names[i].toString();
        }
    }
    // An unknown language gives a null string and not the English name. The English fallback lives
    // in the table cells instead: the Munich row repeats "Munich" for the languages without a name
    // of their own, so it works only for listed languages.
    return {};
}

// Searches the name rows by id, with the same exact comparison as CityIndex::find. Because it goes
// by id and not by position, a lookup does not depend on the name rows being in the same order as
// CITY_PRESETS. What does matter is that the ids are spelled alike in both tables: a difference
// compiles, and the city is then found as a preset but has no names.
const CityNames* CityNameTable::find(QAnyStringView city_id) const
{
    // Again a reference, since the address of the row is handed out.
    for (const CityNames& row : CITY_NAME_ROWS) {
        if (row.city_id == city_id) {
            return &row;
        }
    }
    return nullptr;
}

// Joins the two lookups, first the row by city id, then the cell by language. An unknown city and
// an unknown language both end in an empty string, so the result does not tell which of them was
// missing; a caller that needs to know can call find first and then name on the row.
QString CityNameTable::name(QAnyStringView city_id, QAnyStringView language) const
{
    const CityNames* row = find(city_id);
    // The test comes first because find returns null for an unknown id, and calling name through a
    // null pointer would be undefined behaviour.
    return row ? row->name(language) : QString();
}

// Together with end(), lets a range-based for loop walk the name rows in the order they are
// written, although CITY_NAME_ROWS itself is in an unnamed namespace and cannot be reached from
// other source files. The pointers lead to constant static data, so they are not invalidated and
// any number of loops may run at once.
const CityNames* CityNameTable::begin() const
{
    return CITY_NAME_ROWS.data();
}

const CityNames* CityNameTable::end() const
{
    // Points one past the last row, as a loop's end has to: it may be compared with but not
    // dereferenced. Taking the size from the array keeps it right when rows are added.
    return CITY_NAME_ROWS.data() + CITY_NAME_ROWS.size();
}

}  // namespace zorv
