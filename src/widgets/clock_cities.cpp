/*
 * Answers questions about a clock city from its id alone. An id that parses as a UTC offset is
 * answered by arithmetic; others are looked up in the preset city tables, and an unknown id yields
 * itself, nothing or a default. Parsing accepts more than the fixed id set holds, so an id can
 * have a label and a time here and still fail the validity check.
 */
#include "clock_cities.h"

#include "core/flags.h"
#include "core/solar_times.h"
#include "core/world_clock.h"

#include <QTimeZone>
#include <cstdlib>

namespace zorv {

const QSet<QString>& UTC_CITY_ID_SET()
{
    // Built once, on the first call, through the same formatter that makes ids elsewhere, so
    // membership depends on exact spelling, zero padding included.
    static const QSet<QString> ids = [] {
        QSet<QString> set;
        for (int offset : UTC_CITY_OFFSETS)
            set.insert(_utc_city_id(offset));
        return set;
    }();
    return ids;
}

QString _utc_city_id(int offset_hours)
{
    // The sign goes into the word and the number is padded without it: -5 gives utc_minus_05, and
    // 0 counts as plus.
    return QStringLiteral("utc_%1_%2")
        .arg(offset_hours >= 0 ? QStringLiteral("plus") : QStringLiteral("minus"))
        .arg(std::abs(offset_hours), 2, 10, QLatin1Char('0'));
}

bool _is_utc_city_id(const QString& city_id)
{
    return UTC_CITY_ID_SET().contains(city_id);
}

std::optional<int> _utc_offset_from_city_id(const QString& city_id)
{
    if (!city_id.startsWith(QLatin1String("utc_")))
        return std::nullopt;
    const QStringList parts = city_id.split(QLatin1Char('_'));
    if (parts.size() < 3)
        return std::nullopt;
    // Split at the first two underscores only: the rest is the number.
    const QString number = city_id.section(QLatin1Char('_'), 2);
    bool ok = false;
    // Base 10 whatever the leading zeros, so "08" is 8. For utc_plus_1_2 the number text is "1_2",
    // which does not convert, and the id is rejected.
    const int value = number.toInt(&ok);
    if (!ok)
        return std::nullopt;
    if (parts[1] == QLatin1String("minus"))
        return -value;
    if (parts[1] == QLatin1String("plus"))
        return value;
    return std::nullopt;
}

QString _utc_label_from_offset(int offset_hours)
{
    return QStringLiteral("UTC%1%2")
        .arg(offset_hours >= 0 ? QLatin1Char('+') : QLatin1Char('-'))
        .arg(std::abs(offset_hours), 2, 10, QLatin1Char('0'));
}

QString _clock_city_name(const QString& city_id, const QString& lang)
{
    if (const std::optional<int> offset = _utc_offset_from_city_id(city_id))
        return _utc_label_from_offset(*offset);
    if (const CityNames* names = CITY_NAMES_ML.find(city_id)) {
        QString name = names->name(lang);
        if (name.isEmpty())
            name = names->name(u"en");
        if (!name.isEmpty())
            return name;
    }
    return city_id;
}

QString _clock_city_meta(const QString& city_id)
{
    if (const std::optional<int> offset = _utc_offset_from_city_id(city_id))
        return _utc_label_from_offset(*offset);
    if (const CityPreset* city = CITY_BY_ID.find(city_id))
        return QString(city->tz);
    return city_id;
}

std::optional<QPixmap> _clock_city_flag(const QString& city_id)
{
    if (_is_utc_city_id(city_id))
        return std::nullopt;
    QPixmap pixmap = get_city_flag_pixmap(city_id, CLOCK_FLAG_SIZE, 2.0);
    if (pixmap.isNull())
        return std::nullopt;
    return pixmap;
}

std::optional<QDateTime> _clock_city_datetime(const QString& city_id, const QDateTime& now_utc)
{
    if (const std::optional<int> offset = _utc_offset_from_city_id(city_id)) {
        // QTimeZone accepts offsets within +-14 h; a wider one is shown as a
        // plain offset from UTC all the same.
        return now_utc.toOffsetFromUtc(*offset * 3600);
    }
    if (const CityPreset* city = CITY_BY_ID.find(city_id))
        return now_utc.toTimeZone(city->time_zone());
    return std::nullopt;
}

QString _clock_city_state(const QString& city_id, const QDateTime& now_utc)
{
    if (const CityPreset* city = CITY_BY_ID.find(city_id))
        return get_time_state(*city, now_utc).state;
    // Without a preset there are no coordinates to work from, so fixed local hours decide; an id
    // with no local time counts as night.
    const std::optional<QDateTime> local = _clock_city_datetime(city_id, now_utc);
    if (!local)
        return QString(NIGHT);
    const QTime t = local->time();
    // Minutes become a fraction of the hour: 05:30 is 5.5 and gives dawn, 18:59 is about 18.98 and
    // gives dusk, 19:00 is already night.
    const double h = t.hour() + t.minute() / 60.0;
    if (h >= 5 && h < 6)
        return QString(DAWN);
    if (h >= 18 && h < 19)
        return QString(DUSK);
    if (h >= 6 && h < 18)
        return QString(DAY);
    return QString(NIGHT);
}

bool _is_valid_clock_city_id(const QString& city_id)
{
    // Stricter than the parser: utc_plus_15 and the unpadded utc_plus_8 both parse as offsets but
    // are refused here.
    return CITY_BY_ID.contains(city_id) || _is_utc_city_id(city_id);
}

}  // namespace zorv
