#pragma once

// World-clock city helpers for the clock rows, the settings' city list and
// the main window: the 27 fixed UTC-offset pseudo-cities besides the preset
// cities, their names, flags, local times and day states.

#include <QDateTime>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QString>
#include <array>
#include <optional>

namespace zorv {

// Whole-hour offsets -12 .. +14, ascending.
inline constexpr std::array<int, 27> UTC_CITY_OFFSETS
    = {-12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// The 27 ids of UTC_CITY_OFFSETS (utc_minus_12 .. utc_plus_14).
const QSet<QString>& UTC_CITY_ID_SET();

// The size flags are prepared at; labels scale them to their own size.
inline constexpr QSize CLOCK_FLAG_SIZE(48, 36);

// "utc_plus_08", "utc_plus_00", "utc_minus_05".
QString _utc_city_id(int offset_hours);
bool _is_utc_city_id(const QString& city_id);
// The offset an id of the form utc_<plus|minus>_<n> stands for (any whole
// number), else nothing.
std::optional<int> _utc_offset_from_city_id(const QString& city_id);
// "UTC+08", "UTC-12", "UTC+100".
QString _utc_label_from_offset(int offset_hours);

// Display name: a UTC label, else the city's name in `lang`, else its
// English name, else the id itself.
QString _clock_city_name(const QString& city_id, const QString& lang);
// The settings list's second line: the UTC label, the IANA zone name, or the id.
QString _clock_city_meta(const QString& city_id);
// The city's flag (none for UTC clocks and unknown ids).
std::optional<QPixmap> _clock_city_flag(const QString& city_id);
// The local date-time at `now_utc`, or nothing for an unknown id.
std::optional<QDateTime> _clock_city_datetime(const QString& city_id, const QDateTime& now_utc);
// DAY, DAWN, DUSK or NIGHT: from the sun for preset cities, from the local
// hour for the others (dawn 05:00-05:59, day 06:00-17:59, dusk 18:00-18:59).
QString _clock_city_state(const QString& city_id, const QDateTime& now_utc);
bool _is_valid_clock_city_id(const QString& city_id);

}  // namespace zorv
