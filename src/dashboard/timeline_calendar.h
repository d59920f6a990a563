#pragma once

// The timeline's calendar: Chinese lunar dates as text, the festival days
// and the rule for Qingming. Lunar dates come from the lunar calendar
// conversion; without it lunar texts are empty and lunar festivals absent,
// while the solar festivals and Qingming remain.

#include <QDate>
#include <QString>
#include <optional>

namespace zorv {

// Festival colours: pink, orange, green, white, red, blue.
inline constexpr char FESTIVAL_PINK[] = "#f472b6";
inline constexpr char FESTIVAL_ORANGE[] = "#fb923c";
inline constexpr char FESTIVAL_GREEN[] = "#4ade80";
inline constexpr char FESTIVAL_WHITE[] = "#f5f5f4";
inline constexpr char FESTIVAL_RED[] = "#f87171";
inline constexpr char FESTIVAL_BLUE[] = "#60a5fa";

// One festival of the table, with its name in zh, en, es, de, fr, ja, ko.
struct TimelineFestival
{
    const char* key;
    const char* color;
    const char* names[7];
};

// The festival `date` falls on, or null: the fixed solar days first, then
// Qingming, then the lunar days (a leap month's day counts as well).
const TimelineFestival* timeline_festival_of(const QDate& date);

struct FestivalInfo
{
    QString key;
    QString name;  // in the asked language, English for another code
    QString color;
    bool operator==(const FestivalInfo&) const = default;
};

std::optional<FestivalInfo> _festival_info(const QDate& date, const QString& lang = QStringLiteral("zh"));

// The day of April on which Qingming falls in `year`.
int _qingming_day(int year);

// "农历 正月初一", "农历 闰五月初五"; empty for any language but Chinese and
// whenever the conversion has no answer.
QString _lunar_date_text(const QDate& date, const QString& lang = QStringLiteral("zh"));

}  // namespace zorv
