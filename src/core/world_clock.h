#pragma once

// The preset world-clock cities: id, IANA time zone and coordinates, the
// display names in the seven interface languages, and the names of the
// time-of-day states. Everything here is constant.

#include <QAnyStringView>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUtf8StringView>
#include <array>

namespace zorv {

// One preset city. `city_id` is lower-case ASCII words joined by underscores
// ("hong_kong"); it is what the saved clock list holds.
struct CityPreset
{
    QLatin1StringView city_id;
    QLatin1StringView tz;  // IANA zone name
    double lat = 0.0;  // degrees, north positive
    double lon = 0.0;  // degrees, east positive

    QString id() const { return QString(city_id); }
    QTimeZone time_zone() const;
};

inline constexpr qsizetype CITY_COUNT = 57;

// The cities in catalog order (also the order of the default clock list).
extern const std::array<CityPreset, CITY_COUNT> CITY_PRESETS;

// Lookup of a preset city by its id (exact text).
class CityIndex final
{
public:
    const CityPreset* find(QAnyStringView city_id) const;
    bool contains(QAnyStringView city_id) const { return find(city_id) != nullptr; }
    qsizetype size() const { return CITY_COUNT; }
};
inline constexpr CityIndex CITY_BY_ID {};

// All preset ids in catalog order, from "san_francisco" to "tel_aviv".
// default_city_id_list() gives an editable copy.
extern const std::array<QLatin1StringView, CITY_COUNT> DEFAULT_CITY_IDS;
QStringList default_city_id_list();

// The interface languages, in the order of CityNames::names.
inline constexpr std::array<QLatin1StringView, 7> CITY_NAME_LANGUAGES
    = {QLatin1StringView("zh"), QLatin1StringView("en"), QLatin1StringView("es"), QLatin1StringView("de"),
        QLatin1StringView("fr"), QLatin1StringView("ja"), QLatin1StringView("ko")};

// The display names of one city, indexed like CITY_NAME_LANGUAGES.
struct CityNames
{
    QLatin1StringView city_id;
    std::array<QUtf8StringView, 7> names;

    // The name in `language`; empty for a language outside the seven.
    QString name(QAnyStringView language) const;
};

// Display names by city id, then language; iterates in catalog order.
class CityNameTable final
{
public:
    const CityNames* find(QAnyStringView city_id) const;
    bool contains(QAnyStringView city_id) const { return find(city_id) != nullptr; }
    // The name of a city in a language; empty when either is unknown.
    QString name(QAnyStringView city_id, QAnyStringView language) const;
    qsizetype size() const { return CITY_COUNT; }
    const CityNames* begin() const;
    const CityNames* end() const;
};
inline constexpr CityNameTable CITY_NAMES_ML {};

// The time-of-day states of a clock.
inline constexpr QLatin1StringView NIGHT("night");
inline constexpr QLatin1StringView DAWN("dawn");
inline constexpr QLatin1StringView DAY("day");
inline constexpr QLatin1StringView DUSK("dusk");

}  // namespace zorv
