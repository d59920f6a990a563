/*
 * Draws the tool buttons' icons from shapes given as fractions of the icon's side.
 * dashboard_icon_shape() turns a kind into strokes and circles in pixels, _dashboard_icon_pixmap()
 * paints them with one pen, and _make_icon_button() puts the result on a button.
 */
#include "dashboard_icons.h"

#include <QPainter>
#include <QPushButton>
#include <algorithm>

namespace zorv {

DashboardIconShape dashboard_icon_shape(const QString& kind, int size)
{
    const double s = size;
    DashboardIconShape shape;
    // A tenth of the side, but at least 1.5 px so that small icons stay visible: 14 gives 1.5
    // rather than 1.4, 24 gives 2.4.
    shape.pen_width = std::max(1.5, s / 10.0);
    auto line = [&](double x1, double y1, double x2, double y2) {
        shape.strokes.append(QLineF(x1 * s, y1 * s, x2 * s, y2 * s));
    };
    if (kind == u"plus") {
        line(0.5, 0.24, 0.5, 0.76);
        line(0.24, 0.5, 0.76, 0.5);
    } else if (kind == u"close") {
        line(0.28, 0.28, 0.72, 0.72);
        line(0.72, 0.28, 0.28, 0.72);
    } else if (kind == u"edit") {
        line(0.3, 0.7, 0.68, 0.32);  // body
        line(0.58, 0.22, 0.78, 0.42);  // end cap
        line(0.28, 0.72, 0.22, 0.78);  // tip
    } else if (kind == u"trash") {
        line(0.3, 0.34, 0.7, 0.34);  // lid
        line(0.42, 0.25, 0.58, 0.25);  // handle
        line(0.36, 0.42, 0.4, 0.76);  // left wall
        line(0.64, 0.42, 0.6, 0.76);  // right wall
        line(0.4, 0.76, 0.6, 0.76);  // floor
        line(0.47, 0.44, 0.47, 0.7);  // ribs
        line(0.53, 0.44, 0.53, 0.7);
    } else if (kind == u"list") {
        // The bullets are a fixed 1.6 px, whatever the size: with the pen they show as dots.
        for (const double y : {0.34, 0.5, 0.66}) {
            // Half of 1.6 is taken off y to centre the bullet on its line: at size 16 the middle
            // one spans 7.2 to 8.8 around the stroke at 8.
            shape.circles.append(QRectF(0.26 * s, y * s - 0.8, 1.6, 1.6));
            line(0.38, y, 0.74, y);
        }
    } else {
        shape.circles.append(QRectF(0.25 * s, 0.25 * s, 0.5 * s, 0.5 * s));
    }
    return shape;
}

QPixmap _dashboard_icon_pixmap(const QString& kind, const QColor& color, int size)
{
    // A side of 0 would make a null pixmap, which cannot be painted on.
    const int side = std::max(1, size);
    QPixmap pixmap(side, side);
    // A new pixmap's content is undefined until filled; transparent lets the button show through.
    pixmap.fill(Qt::transparent);
    const DashboardIconShape shape = dashboard_icon_shape(kind, side);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QPen pen(color);
    pen.setWidthF(shape.pen_width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLines(shape.strokes);
    for (const QRectF& circle : shape.circles)
        painter.drawEllipse(circle);
    return pixmap;
}

QIcon _dashboard_icon(const QString& kind, const QColor& color, int size)
{
    return QIcon(_dashboard_icon_pixmap(kind, color, size));
}

void _make_icon_button(QPushButton* button, const QString& kind, const QString& tooltip, int size, int icon_size)
{
    if (!button)
        return;
    button->setText(QString());
    // Painted at the same size as setIconSize() below, so the icon is not scaled down; with the
    // defaults, 14 in 24 leaves 5 px on each side.
    button->setIcon(_dashboard_icon(kind, QColor(DASHBOARD_ICON_COLOR), icon_size));
    button->setIconSize(QSize(icon_size, icon_size));
    button->setFixedSize(size, size);
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
}

}  // namespace zorv
