#pragma once

// The dashboard's small tool buttons (add, edit, delete, detail) carry line
// icons painted in code rather than loaded from files.

#include <QColor>
#include <QIcon>
#include <QLineF>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPushButton;

namespace zorv {

inline constexpr char DASHBOARD_ICON_COLOR[] = "#d4d4d0";

// What one icon is made of, in pixels of a `size` square: straight strokes
// and circle outlines, all drawn with one round-capped pen.
struct DashboardIconShape
{
    double pen_width = 1.5;
    QList<QLineF> strokes;
    QList<QRectF> circles;
};

// kind: "plus", "close", "edit", "trash" or "list"; anything else is a
// centred circle of half the size.
DashboardIconShape dashboard_icon_shape(const QString& kind, int size);

// The icon painted once at exactly `size` × `size` pixels (not scaled for
// the screen's pixel ratio).
QPixmap _dashboard_icon_pixmap(const QString& kind, const QColor& color = QColor(DASHBOARD_ICON_COLOR), int size = 16);
QIcon _dashboard_icon(const QString& kind, const QColor& color = QColor(DASHBOARD_ICON_COLOR), int size = 16);

// Turns `button` into an icon-only tool button of size × size pixels with
// the kind's icon at icon_size, the tooltip, and no keyboard focus. Its look
// comes from its object name (the dashboard uses "InlineRefreshButton").
void _make_icon_button(
    QPushButton* button, const QString& kind, const QString& tooltip, int size = 24, int icon_size = 14);

}  // namespace zorv
