#pragma once

// Helpers shared by the timeline tests: a fixed clock, mouse and wheel
// events sent straight to a widget, and a colour check on rendered pixels
// that tolerates antialiasing.

#include "compat/lunar_calendar.h"
#include "core/dashboard_core/server_records.h"

#include <QApplication>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>

namespace zorv::test {

// Runs the rest of a scope as on a system without the lunar conversion.
struct WithoutLunarCalendar
{
    WithoutLunarCalendar() { set_lunar_calendar_disabled(true); }
    ~WithoutLunarCalendar() { set_lunar_calendar_disabled(false); }
};

inline QDate iso(const char* text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

inline ScheduleEvent make_event(const QString& id, const QString& date, const QString& note,
    const QString& created_at = QStringLiteral("2025-01-01T08:00:00"), const QString& color = {},
    const QString& detail = {})
{
    ScheduleEvent event;
    event.id = id;
    event.date = date;
    event.note = note;
    event.created_at = created_at;
    event.color = color;
    event.detail = detail;
    return event;
}

inline void send_mouse(QWidget* widget, QEvent::Type type, const QPointF& pos, Qt::MouseButton button = Qt::NoButton,
    Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void move_to(QWidget* widget, const QPointF& pos)
{
    send_mouse(widget, QEvent::MouseMove, pos);
}

inline bool send_wheel(QWidget* widget, const QPointF& pos, int delta_y)
{
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta_y), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Whether `pixel` is `target` laid over `background` at a coverage of at
// least `min_alpha` (antialiased edges let only part of a stroke through).
inline bool is_blend_of(const QColor& pixel, const QColor& target, const QColor& background, double min_alpha)
{
    const int p[] = {pixel.red(), pixel.green(), pixel.blue()};
    const int t[] = {target.red(), target.green(), target.blue()};
    const int b[] = {background.red(), background.green(), background.blue()};
    double low = 2.0;
    double high = -1.0;
    bool any = false;
    for (int c = 0; c < 3; ++c) {
        const int span = t[c] - b[c];
        if (std::abs(span) < 24) {
            if (std::abs(p[c] - b[c]) > 12 && std::abs(p[c] - t[c]) > 12)
                return false;
            continue;
        }
        const double alpha = static_cast<double>(p[c] - b[c]) / span;
        low = std::min(low, alpha);
        high = std::max(high, alpha);
        any = true;
    }
    return any && low >= min_alpha && high <= 1.08 && high - low <= 0.12;
}

// Whether any pixel of the columns around x, on row y, shows `target`. The
// timeline's background is read on row 50, which only the year band crosses.
inline bool column_shows(const QImage& image, double x, int y, const QColor& target, double min_alpha = 0.35)
{
    const QColor background = image.pixelColor(std::clamp(static_cast<int>(x), 0, image.width() - 1), 50);
    for (int column = static_cast<int>(std::floor(x)) - 1; column <= static_cast<int>(std::ceil(x)) + 1; ++column) {
        if (column < 0 || column >= image.width())
            continue;
        if (is_blend_of(image.pixelColor(column, y), target, background, min_alpha))
            return true;
    }
    return false;
}

// Whether any pixel of the rectangle shows `target` nearly unmixed.
inline bool area_shows(const QImage& image, const QRect& area, const QColor& target, const QColor& background)
{
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (is_blend_of(image.pixelColor(x, y), target, background, 0.8))
                return true;
        }
    }
    return false;
}

}  // namespace zorv::test
