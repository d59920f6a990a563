#pragma once

// Country flags: one SVG per flag code (an ISO 3166-1 alpha-2 code in lower
// case, or "eu"), compiled in as :/flags/<code>.svg, with the tables that lead
// from a currency code or a world-clock city id to a flag code, and cached
// pixmaps rendered at the size the caller asks for.

#include <QAnyStringView>
#include <QByteArray>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <span>

namespace zorv {

// One row of a code table: a key (currency code or city id) and its flag code.
struct FlagCodeRow
{
    QLatin1StringView key;
    QLatin1StringView flag;
};

// A constant table from keys to flag codes, in its written order. Keys are
// compared exactly; the lookups below do the case handling.
class FlagCodeTable final
{
public:
    constexpr explicit FlagCodeTable(std::span<const FlagCodeRow> rows)
        : rows_(rows)
    { }

    // The flag code of `key`, or an empty text when the table has no row.
    QString value(QAnyStringView key) const;
    bool contains(QAnyStringView key) const;
    qsizetype size() const { return qsizetype(rows_.size()); }
    auto begin() const { return rows_.begin(); }
    auto end() const { return rows_.end(); }

private:
    std::span<const FlagCodeRow> rows_;
};

// Upper-case ISO 4217 currency code -> flag code (164 rows; EUR -> "eu").
extern const FlagCodeTable CURRENCY_TO_ISO;
// World-clock city id (as in CITY_PRESETS) -> flag code (57 rows).
extern const FlagCodeTable CITY_TO_ISO;

// Whether a flag image exists for the code (compared in lower case).
bool has_flag(QAnyStringView code);
// Every flag code that has an image, sorted.
QStringList flag_codes();
// The SVG document of a flag, or empty bytes when there is none.
QByteArray flag_svg(QAnyStringView code);
// The document's own size (its width and height, else its view box); an
// invalid size when there is no such flag.
QSize flag_default_size(QAnyStringView code);

// The flag of a country code (any case) rendered to fit inside `size` (logical
// pixels, the flag's own proportions kept) at `device_pixel_ratio`; the pixmap
// carries that ratio. A null pixmap when the code has no flag or `size` is
// empty. Results are cached by code, size and ratio for the life of the
// process. GUI thread only.
QPixmap flag_pixmap(QAnyStringView iso, const QSize& size, qreal device_pixel_ratio = 1.0);
// Starts rendering the flags of `iso_codes` (or of `currency_codes`, through
// CURRENCY_TO_ISO) at `size` and `device_pixel_ratio` on worker threads, so
// that the flag_pixmap calls that follow find them done, or wait only for
// what is left. Flags already cached or under way are skipped. GUI thread only.
void prefetch_flag_pixmaps(const QStringList& iso_codes, const QSize& size, qreal device_pixel_ratio = 1.0);
void prefetch_currency_flag_pixmaps(const QStringList& currency_codes, const QSize& size, qreal device_pixel_ratio = 1.0);
// The flag of a currency code (any case), through CURRENCY_TO_ISO.
QPixmap get_currency_flag_pixmap(QAnyStringView code, const QSize& size, qreal device_pixel_ratio = 1.0);
// The flag of a world-clock city id (exact case), through CITY_TO_ISO; the
// fixed UTC-offset clocks have none.
QPixmap get_city_flag_pixmap(QAnyStringView city_id, const QSize& size, qreal device_pixel_ratio = 1.0);

// Text flags: the program shows no emoji flags, so these are always empty.
QString get_currency_flag(QAnyStringView code);
QString get_city_flag(QAnyStringView city_id);

// How many flags were rendered (cache misses) since start; for tests.
int flag_render_count();

}  // namespace zorv
