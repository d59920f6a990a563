/*
 * Turns mouse events on a frameless window's native handle into system resizes and cursor changes.
 * A point is first classified by the hit test, and the resulting code is then translated into
 * edges for the window system or into a cursor shape. The event filter acts only after attach()
 * has found a native window. It remembers two things between events: whether a resize was handed
 * over, and whether it has put its own cursor on the widget. The remaining functions are plain
 * geometry for the window's shape, height and position.
 */
#include "shell/window_chrome.h"

#include "platform/frameless_window.h"
#include "shell/main_window_state.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPolygonF>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zorv {

// With the default margins and a 400 x 300 window, the left band is x -6 to 6 and the bottom band
// y 294 to 306, so (3, 297) gives BOTTOM_LEFT. Each band tests one axis only, so a point far above
// or below the window can still count as LEFT.
int window_hit_test(const QPoint& pos, const QSize& size, int margin, int frame_margin)
{
    const int left_edge = frame_margin;
    const int right_edge = size.width() - frame_margin;
    const int top_edge = frame_margin;
    const int bottom_edge = size.height() - frame_margin;
    const bool left = pos.x() >= left_edge - margin && pos.x() <= left_edge + margin;
    const bool right = pos.x() >= right_edge - margin && pos.x() <= right_edge + margin;
    const bool top = pos.y() >= top_edge - margin && pos.y() <= top_edge + margin;
    const bool bottom = pos.y() >= bottom_edge - margin && pos.y() <= bottom_edge + margin;
    // Corners come before edges, since a corner point also lies in two edge bands and would
    // otherwise resize in one direction only.
    if (top && left)
        return hit::TOP_LEFT;
    if (top && right)
        return hit::TOP_RIGHT;
    if (bottom && left)
        return hit::BOTTOM_LEFT;
    if (bottom && right)
        return hit::BOTTOM_RIGHT;
    if (left)
        return hit::LEFT;
    if (right)
        return hit::RIGHT;
    if (top)
        return hit::TOP;
    if (bottom)
        return hit::BOTTOM;
    return hit::CLIENT;
}

Qt::Edges edges_for_hit_code(int code)
{
    switch (code) {
    case hit::LEFT:
        return Qt::LeftEdge;
    case hit::RIGHT:
        return Qt::RightEdge;
    case hit::TOP:
        return Qt::TopEdge;
    case hit::BOTTOM:
        return Qt::BottomEdge;
    case hit::TOP_LEFT:
        return Qt::TopEdge | Qt::LeftEdge;
    case hit::TOP_RIGHT:
        return Qt::TopEdge | Qt::RightEdge;
    case hit::BOTTOM_LEFT:
        return Qt::BottomEdge | Qt::LeftEdge;
    case hit::BOTTOM_RIGHT:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape cursor_for_hit_code(int code)
{
    switch (code) {
    case hit::LEFT:
    case hit::RIGHT:
        return Qt::SizeHorCursor;
    case hit::TOP:
    case hit::BOTTOM:
        return Qt::SizeVerCursor;
    case hit::TOP_LEFT:
    case hit::BOTTOM_RIGHT:
        return Qt::SizeFDiagCursor;
    case hit::TOP_RIGHT:
    case hit::BOTTOM_LEFT:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QRegion rounded_window_mask(const QSize& size, int radius)
{
    if (size.isEmpty())
        return {};
    // The curve is flattened to a polygon with whole-pixel points, so the corners of the region
    // are stepped rather than smooth.
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

int default_window_height(const QScreen* screen)
{
    if (!screen)
        return std::max(MIN_WINDOW_HEIGHT, DEFAULT_WINDOW_HEIGHT);
    const int usable = screen->availableGeometry().height() - 2 * WINDOW_EDGE_MARGIN;
    // The minimum is applied last, so it wins even on a screen too short for it.
    return std::max(MIN_WINDOW_HEIGHT, std::min(DEFAULT_WINDOW_HEIGHT, usable));
}

QRect bottom_right_geometry(const QRect& available, const QSize& size, int margin)
{
    // Uses x + width because QRect::right() is one pixel less. For an available area of 1920 x
    // 1040 at (0, 0) and a 400 x 1000 window, the result starts at (1520, 40). The size is not
    // reduced to fit.
    const int right = available.x() + available.width() - margin;
    const int bottom = available.y() + available.height() - margin;
    return QRect(right - size.width(), bottom - size.height(), size.width(), size.height());
}

WindowChrome::WindowChrome(QWidget* window)
    : QObject(window)
    , window_(window)
{ }

void WindowChrome::attach()
{
    // The handle is null until the widget has a native window, so an early call does nothing. If
    // the widget later gets another native window, calling again moves the filter to it.
    QWindow* handle = window_->windowHandle();
    if (!handle || handle == handle_)
        return;
    if (handle_)
        handle_->removeEventFilter(this);
    handle_ = handle;
    handle_->installEventFilter(this);
}

void WindowChrome::finish_live()
{
    if (!live_)
        return;
    // Cleared before the signal, so a slot that asks in_live_resize_move() gets false and a nested
    // call emits nothing. Each start is thus followed by at most one finish.
    live_ = false;
    emit live_resize_move_finished();
}

bool WindowChrome::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != handle_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const int code = window_hit_test(mouse->position().toPoint(), window_->size());
        if (code == hit::CLIENT)
            break;
        // The press is swallowed only when the system took over the resize; otherwise it goes on
        // to the window like a normal click.
        if (platform::frameless_window_backend().start_resize(handle_, edges_for_hit_code(code))) {
            live_ = true;
            emit live_resize_move_started();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A move without buttons means the drag has ended, even if the release never arrived here.
        // While a button is held, the cursor is left alone.
        if (mouse->buttons() == Qt::NoButton) {
            finish_live();
            const int code = window_hit_test(mouse->position().toPoint(), window_->size());
            if (code != hit::CLIENT) {
                window_->setCursor(cursor_for_hit_code(code));
                cursor_set_ = true;
            } else if (cursor_set_) {
                // Unset only if this filter set it, so a cursor given to the window by other code
                // is not cleared on each move.
                window_->unsetCursor();
                cursor_set_ = false;
            }
        }
        break;
    }
    // During a system resize the window may not see the release, so entering or gaining focus also
    // counts as the end.
    case QEvent::MouseButtonRelease:
    case QEvent::Enter:
    case QEvent::FocusIn:
        finish_live();
        break;
    // No further moves arrive once the pointer is outside, so the resize cursor must be dropped
    // here.
    case QEvent::Leave:
        if (cursor_set_) {
            window_->unsetCursor();
            cursor_set_ = false;
        }
        break;
    default:
        break;
    }
    return false;
}

}  // namespace zorv
