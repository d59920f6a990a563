#pragma once

// Small helpers the converter window, the clock rows, the title bar and the
// settings dialog share: the title-tab configuration, keeping the frameless
// window on its screen, coloured Lucide icons, converter amounts and flag
// images on labels. GUI thread only.

#include "compat/json_text.h"
#include "ui_texts.h"

#include <QColor>
#include <QIcon>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;
class QWidget;

namespace zorv {

// ---- Title tabs ------------------------------------------------------------

struct TitleTabConfig
{
    QStringList order;  // the four tab ids, each once
    QMap<QString, bool> visibility;  // tab id -> shown; at least one true

    friend bool operator==(const TitleTabConfig&, const TitleTabConfig&) = default;

    // {"order": [...], "visibility": {...}} in default tab order.
    Json to_json() const;
};

// The configuration a stored or requested value stands for: the known ids of
// `order` (first occurrences, as text) followed by the missing ones in
// default order, and the truth of each known id's `visibility` value (others
// stay visible); `rate` is shown when nothing else would be. Anything that is
// not an object gives the defaults.
TitleTabConfig _normalize_title_tab_config(const Json& config = Json());

// ---- Keeping the window on screen ---------------------------------------------

// Moves a top-level window back into its screen's available area (nothing
// while maximised or minimised, or without any screen).
void clamp_window_to_available_geometry(QWidget* widget);

// The top-left point that keeps a window being dragged inside the available
// area of the screen it is dragged to.
QPoint clamp_window_top_left_for_move(QWidget* widget, const QPoint& top_left);

// ---- Icons ---------------------------------------------------------------------

// The Lucide icon `name` (an icon name of LUCIDE_ICON_MAP or a file name) in
// `color`, `size` logical pixels square. It is drawn only when first shown,
// at the device pixels asked for, and each drawn size is kept. A missing file
// or a size below 1 gives an empty icon.
QIcon _load_lucide_icon(int size, const QColor& color, const QString& name);

// ---- Amounts -------------------------------------------------------------------

// Fixed-point with 1..8 decimals (clamped), correctly rounded from the double
// (ties to even), commas between thousands: 43200.125 with 2 -> "43,200.12".
QString format_amount(double value, int decimal_places = DECIMAL_PLACES_DEFAULT);

// Commas removed, trimmed: "" and "." read as 0.0, "-" as nothing; otherwise
// a decimal number (sign, fraction, exponent) or nothing. Infinity and
// not-a-number are never amounts.
std::optional<double> parse_amount(const QString& text);

// The catalog's name for `code`, else the code.
QString currency_name(const QString& code, const QMap<QString, QString>& catalog);

// ---- Flags on labels -----------------------------------------------------------

// Shows `source` scaled to fit the label's current size at its device pixel
// ratio; a null or empty source clears the label.
void _apply_flag_pixmap_to_label(QLabel* label, const std::optional<QPixmap>& source);

}  // namespace zorv
