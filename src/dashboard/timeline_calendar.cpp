/*
 * Finds the festival of a date and writes the date in the Chinese lunar calendar. Fixed solar days
 * are tried first, then Qingming by formula, and last the lunar days, so the lunar conversion runs
 * only when nothing earlier matched. The rules refer by index to one table of keys, colours and
 * names, from which the festival answer is built in the wanted language. Nothing here keeps state
 * between calls.
 */
#include "timeline_calendar.h"

#include "compat/lunar_calendar.h"
#include "timeline_texts.h"

#include <array>

namespace zorv {

namespace {

// Positions in FESTIVALS: both lists must keep the same order, or a rule would return another
// festival's name and colour.
enum FestivalIndex {
    VALENTINE,
    LABOR,
    NATIONAL,
    HALLOWEEN,
    CHRISTMAS,
    QINGMING,
    SPRING,
    DRAGON_BOAT,
    QIXI,
    MID_AUTUMN,
};

// The names in each entry follow the order of TIMELINE_LANGUAGES(), so a language added there
// needs a name in every entry here.
constexpr TimelineFestival FESTIVALS[] = {
    {"valentine", FESTIVAL_PINK,
        {"情人节", "Valentine's Day", "Día de San Valentín", "Valentinstag", "Saint-Valentin", "バレンタインデー",
            "밸런타인데이"}},
    {"labor", FESTIVAL_ORANGE,
        {"劳动节", "Labor Day", "Día del Trabajo", "Tag der Arbeit", "Fête du Travail", "労働節", "노동절"}},
    {"national", FESTIVAL_RED,
        {"国庆节", "National Day", "Día Nacional", "Nationalfeiertag", "Fête nationale", "国慶節", "국경일"}},
    {"halloween", FESTIVAL_ORANGE,
        {"万圣节", "Halloween", "Halloween", "Halloween", "Halloween", "ハロウィン", "핼러윈"}},
    {"christmas", FESTIVAL_GREEN,
        {"圣诞节", "Christmas", "Navidad", "Weihnachten", "Noël", "クリスマス", "크리스마스"}},
    {"qingming", FESTIVAL_WHITE,
        {"清明节", "Qingming Festival", "Festival Qingming", "Qingming-Fest", "Fête de Qingming", "清明節", "청명절"}},
    {"spring", FESTIVAL_RED,
        {"春节", "Spring Festival", "Festival de Primavera", "Frühlingsfest", "Fête du Printemps", "春節", "춘절"}},
    {"dragon_boat", FESTIVAL_GREEN,
        {"端午节", "Dragon Boat Festival", "Festival del Bote del Dragón", "Drachenbootfest",
            "Fête des bateaux-dragons", "端午節", "단오절"}},
    {"qixi", FESTIVAL_BLUE, {"七夕", "Qixi Festival", "Festival Qixi", "Qixi-Fest", "Fête de Qixi", "七夕", "칠석"}},
    {"mid_autumn", FESTIVAL_WHITE,
        {"中秋节", "Mid-Autumn Festival", "Festival del Medio Otoño", "Mittherbstfest", "Fête de la mi-automne",
            "中秋節", "추석"}},
};

struct DayRule
{
    int month;
    int day;
    FestivalIndex festival;
};

constexpr DayRule SOLAR_DAYS[] = {
    {2, 14, VALENTINE},
    {5, 1, LABOR},
    {10, 1, NATIONAL},
    {10, 31, HALLOWEEN},
    {12, 25, CHRISTMAS},
};

constexpr DayRule LUNAR_DAYS[] = {
    {1, 1, SPRING},
    {5, 5, DRAGON_BOAT},
    {7, 7, QIXI},
    {8, 15, MID_AUTUMN},
};

constexpr std::array<const char*, 12> LUNAR_MONTH_NAMES
    = {"正月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "冬月", "腊月"};

constexpr std::array<const char*, 30> LUNAR_DAY_NAMES = {"初一", "初二", "初三", "初四", "初五", "初六", "初七", "初八",
    "初九", "初十", "十一", "十二", "十三", "十四", "十五", "十六", "十七", "十八", "十九", "二十", "廿一", "廿二",
    "廿三", "廿四", "廿五", "廿六", "廿七", "廿八", "廿九", "三十"};

// An unknown language falls back to index 1, the English name.
int language_index(const QString& lang)
{
    const qsizetype index = TIMELINE_LANGUAGES().indexOf(lang);
    return index < 0 ? 1 : static_cast<int>(index);
}

}  // namespace

int _qingming_day(int year)
{
    // y x 0.2422 + C in double precision is exact enough for every y of a
    // century; the integer part is always positive.
    const int y = ((year % 100) + 100) % 100;
    // For 2024, y is 24: 5.8128 + 4.81 is cut to 10, less 6 leap days gives 4 April. Years outside
    // 2000 to 2099 use 5.59.
    const double c = (year >= 2000 && year <= 2099) ? 4.81 : 5.59;
    return static_cast<int>(y * 0.2422 + c) - y / 4;
}

// The result points into the static table, so the caller must not delete it; null means no
// festival, an invalid date or no lunar date.
const TimelineFestival* timeline_festival_of(const QDate& date)
{
    if (!date.isValid())
        return nullptr;
    const int month = date.month();
    const int day = date.day();
    // The first match wins: 14 February 2010 was also the lunar new year, yet it gives Valentine's
    // Day.
    for (const DayRule& rule : SOLAR_DAYS) {
        if (rule.month == month && rule.day == day)
            return &FESTIVALS[rule.festival];
    }
    if (month == 4 && day == _qingming_day(date.year()))
        return &FESTIVALS[QINGMING];
    const std::optional<LunarDate> lunar = lunar_date_of(date);
    if (!lunar)
        return nullptr;
    for (const DayRule& rule : LUNAR_DAYS) {
        if (rule.month == lunar->month && rule.day == lunar->day)
            return &FESTIVALS[rule.festival];
    }
    return nullptr;
}

std::optional<FestivalInfo> _festival_info(const QDate& date, const QString& lang)
{
    const TimelineFestival* festival = timeline_festival_of(date);
    if (!festival)
        return std::nullopt;
    return FestivalInfo {QString::fromLatin1(festival->key), QString::fromUtf8(festival->names[language_index(lang)]),
        QString::fromLatin1(festival->color)};
}

// Empty unless the language is exactly "zh" and the date has a lunar form.
QString _lunar_date_text(const QDate& date, const QString& lang)
{
    if (lang != QLatin1String("zh"))
        return {};
    const std::optional<LunarDate> lunar = lunar_date_of(date);
    if (!lunar)
        return {};
    // The name tables start at 0, months and days at 1; a number outside them is written in digits
    // rather than read past the end.
    const QString month = lunar->month >= 1 && lunar->month <= 12
        ? QString::fromUtf8(LUNAR_MONTH_NAMES[lunar->month - 1])
        : QString::number(lunar->month) + QStringLiteral("月");
    const QString day = lunar->day >= 1 && lunar->day <= 30 ? QString::fromUtf8(LUNAR_DAY_NAMES[lunar->day - 1])
                                                            : QString::number(lunar->day);
    // The leap mark goes before the month: day 1 of a leap sixth month reads "农历 闰六月初一".
    return QStringLiteral("农历 ") + (lunar->leap_month ? QStringLiteral("闰") : QString()) + month + day;
}

}  // namespace zorv
