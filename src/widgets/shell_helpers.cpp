/*
 * Completes and repairs tab settings read from JSON, computes window positions inside a screen's
 * available area, tints icon SVGs, converts amounts between text and numbers, and scales flag
 * images for labels. The functions keep no state between calls. Normalising fills in each default
 * tab, so a configuration from it can go straight to to_json and be read back unchanged. Both
 * window functions find a screen first and then share clamp_into; one moves the widget, the other
 * only returns a point for its caller to use.
 */
#include "shell_helpers.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "look.h"
#include "tinted_svg_icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace zorv {

// ---- Title tabs ------------------------------------------------------------

Json TitleTabConfig::to_json() const
{
    Json out = Json::object();
    Json order_json = Json::array();
    for (const QString& tab : order)
        order_json.push_back(to_std(tab));
    out["order"] = order_json;
    Json vis = Json::object();
    // Walks the default ids rather than the map, so an id missing from the map is written as shown
    // and an unknown one is left out.
    for (const QString& tab : default_title_tabs())
        vis[to_std(tab)] = visibility.value(tab, true);
    out["visibility"] = vis;
    return out;
}

// Starts from complete defaults and replaces a part only when its JSON has the right type, so a
// bad order does not discard a good visibility object, or the reverse. An order of ["rate",
// "rate"] becomes rate followed by the other default tabs.
TitleTabConfig _normalize_title_tab_config(const Json& config)
{
    const QStringList defaults = default_title_tabs();
    TitleTabConfig result;
    result.order = defaults;
    for (const QString& tab : defaults)
        result.visibility.insert(tab, true);

    if (config.is_object()) {
        auto order_it = config.find("order");
        if (order_it != config.end() && order_it->is_array()) {
            QStringList order;
            for (const Json& entry : *order_it) {
                // A non-string entry is compared by its JSON text, so it passes through the same
                // id test as the strings.
                const QString tab
                    = entry.is_string() ? json_string(entry) : to_qstring(dump_json(entry, JsonStyle::Line));
                if (is_title_tab_id(tab) && !order.contains(tab))
                    order << tab;
            }
            for (const QString& tab : defaults) {
                if (!order.contains(tab))
                    order << tab;
            }
            result.order = order;
        }
        auto vis_it = config.find("visibility");
        if (vis_it != config.end() && vis_it->is_object()) {
            // Looking up known ids only keeps unknown keys out of the map, which the visibility
            // test below relies on: a stray true entry would count as a visible tab.
            for (const QString& tab : defaults) {
                auto v = vis_it->find(to_std(tab));
                if (v != vis_it->end())
                    result.visibility[tab] = loose_truth(*v);
            }
        }
    }

    const bool any_visible
        = std::any_of(result.visibility.cbegin(), result.visibility.cend(), [](bool v) { return v; });
    if (!any_visible)
        result.visibility[QStringLiteral("rate")] = true;
    return result;
}

// ---- Keeping the window on screen ---------------------------------------------

namespace {

// The left and top limits are applied last, so they win when the window is larger than the area.
// With columns 0 to 1919, a width of 400 allows x up to 1520; a width of 2000 gives -80 from the
// inner min, which the outer max raises to 0.
QPoint clamp_into(const QRect& area, int x, int y, int w, int h)
{
    // right() and bottom() are the last pixel column and row inside the area.
    const int nx = std::max(area.left(), std::min(x, area.right() - w + 1));
    const int ny = std::max(area.top(), std::min(y, area.bottom() - h + 1));
    return {nx, ny};
}

}  // namespace

void clamp_window_to_available_geometry(QWidget* widget)
{
    if (!widget || widget->isMaximized() || widget->isMinimized())
        return;
    const QRect frame = widget->frameGeometry();
    QScreen* screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint target = clamp_into(screen->availableGeometry(), frame.x(), frame.y(), frame.width(), frame.height());
    // Moves by the difference, and only when there is one, so a window already inside gets no
    // move.
    if (target != frame.topLeft())
        widget->move(widget->pos() + (target - frame.topLeft()));
}

QPoint clamp_window_top_left_for_move(QWidget* widget, const QPoint& top_left)
{
    if (!widget || widget->isMaximized() || widget->isMinimized())
        return top_left;
    const int w = widget->width();
    const int h = widget->height();
    // The requested point comes before the widget's own screen, so a drag can cross to another
    // monitor. If the corner lies off every screen, the window's centre decides: (-50, 10) with a
    // size of 400 by 300 is looked up again at (150, 160).
    QScreen* screen = QGuiApplication::screenAt(top_left);
    if (!screen)
        screen = QGuiApplication::screenAt(top_left + QPoint(w / 2, h / 2));
    if (!screen)
        screen = widget->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return top_left;
    return clamp_into(screen->availableGeometry(), top_left.x(), top_left.y(), w, h);
}

// ---- Icons ---------------------------------------------------------------------

QIcon _load_lucide_icon(int size, const QColor& color, const QString& name)
{
    if (size <= 0)
        return QIcon();
    QFile file(lucide_icon_path(name));
    if (!file.open(QIODevice::ReadOnly))
        return QIcon();
    QByteArray svg = file.readAll();
    if (svg.isEmpty())
        return QIcon();
    // The colour is written into the SVG text as #rrggbb, so any alpha in it is dropped.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLower().toLatin1());
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedSvgIconEngine(std::move(svg), QSize(size, size)));
}

// ---- Amounts -------------------------------------------------------------------

QString format_amount(double value, int decimal_places)
{
    return format_grouped_q(value, std::clamp(decimal_places, 1, 8));
}

// Commas go wherever they stand, without a check of the grouping, so "1,2,3" reads as 123. They
// are removed before trimming, so spaces next to an outer comma go too.
std::optional<double> parse_amount(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char(','));
    cleaned = trim_unicode(cleaned);
    if (cleaned.isEmpty() || cleaned == QLatin1String("."))
        return 0.0;
    if (cleaned == QLatin1String("-"))
        return std::nullopt;
    const std::optional<double> value = parse_number(cleaned);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

QString currency_name(const QString& code, const QMap<QString, QString>& catalog)
{
    // Only a missing key falls back to the code; an empty name in the catalog is returned as it
    // is.
    auto it = catalog.constFind(code);
    return it != catalog.constEnd() ? *it : code;
}

// ---- Flags on labels -----------------------------------------------------------

void _apply_flag_pixmap_to_label(QLabel* label, const std::optional<QPixmap>& source)
{
    if (!label)
        return;
    if (!source || source->isNull()) {
        label->clear();
        return;
    }
    qreal dpr = label->devicePixelRatioF();
    if (dpr <= 0)
        dpr = 1.0;
    // Scales to device pixels: a 24 by 16 label at ratio 1.5 gets an image of at most 36 by 24.
    // The lower bound of 1 keeps the target valid for a label that has no size yet.
    const int w = std::max(1, int(std::nearbyint(label->width() * dpr)));
    const int h = std::max(1, int(std::nearbyint(label->height() * dpr)));
    QPixmap scaled = source->scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Without the ratio on the pixmap, that image would show at 36 by 24 logical pixels and
    // overflow the label.
    scaled.setDevicePixelRatio(dpr);
    label->setPixmap(scaled);
}

}  // namespace zorv
