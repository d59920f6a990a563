#pragma once

// The five colours of schedule events with their names, and how a stored
// colour is read. A stored colour is only ever used when it is a plain
// #rgb or #rrggbb text; anything else draws the default blue and never
// reaches a style sheet.

#include <QColor>
#include <QString>

namespace zorv {

inline constexpr char SCHEDULE_DEFAULT_COLOR[] = "#60a5fa";
inline constexpr char SCHEDULE_PINK[] = "#f472b6";  // drawn as a heart
inline constexpr int SCHEDULE_COLOR_COUNT = 5;

// The palette colour `id` (0..4: blue, green, yellow, pink, purple).
QString schedule_palette_color(int id);
// The swatch tooltip of palette colour `id`, e.g. "Blue · Default".
QString schedule_color_label(int id, const QString& lang);

// True for #rgb and #rrggbb (either case).
bool is_schedule_color_text(const QString& text);
// The colour an event or festival is drawn in: `text` trimmed when it is a
// plain hex colour, else the default blue.
QString schedule_color_or_default(const QString& text);
// Whether the colour is the schedule pink, in any case.
bool is_schedule_pink(const QString& text);

}  // namespace zorv
