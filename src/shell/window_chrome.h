#pragma once

// What a window without a system frame needs to behave like a framed one:
// the resize bands along its edges (the hit test), the rounded window shape,
// the first placement in the bottom-right corner of the screen, and an event
// filter that hands a press in a resize band to the window system
// (startSystemResize) and shows the matching cursor on hover.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>

class QScreen;
class QWidget;
class QWindow;

namespace zorv {

// The answers of the hit test, as the Windows non-client hit test names them.
namespace hit {
inline constexpr int CLIENT = 1;
inline constexpr int LEFT = 10;
inline constexpr int RIGHT = 11;
inline constexpr int TOP = 12;
inline constexpr int TOP_LEFT = 13;
inline constexpr int TOP_RIGHT = 14;
inline constexpr int BOTTOM = 15;
inline constexpr int BOTTOM_LEFT = 16;
inline constexpr int BOTTOM_RIGHT = 17;
}  // namespace hit

inline constexpr int WINDOW_RESIZE_MARGIN = 6;
inline constexpr int WINDOW_VISIBLE_FRAME_MARGIN = 0;
inline constexpr int WINDOW_EDGE_MARGIN = 0;
inline constexpr int WINDOW_CORNER_RADIUS = 10;

// Which resize band `pos` (window coordinates, logical pixels) lies in for a
// window of `size`: a corner code, an edge code, or hit::CLIENT outside the
// bands. Each band reaches `margin` pixels to both sides of its edge, bounds included.
int window_hit_test(const QPoint& pos, const QSize& size, int margin = WINDOW_RESIZE_MARGIN,
    int frame_margin = WINDOW_VISIBLE_FRAME_MARGIN);
// The window edges a hit-test code stands for (none for hit::CLIENT).
Qt::Edges edges_for_hit_code(int code);
// The cursor shape shown over a hit-test code.
Qt::CursorShape cursor_for_hit_code(int code);

// A polygon approximating a rounded rectangle over the whole window.
QRegion rounded_window_mask(const QSize& size, int radius = WINDOW_CORNER_RADIUS);

// The first-start height: 1104 or the usable height of `screen` (less twice
// the edge margin) when smaller, never below the minimum height.
int default_window_height(const QScreen* screen);
// The rectangle of `size` flush with the bottom-right corner of `available`.
QRect bottom_right_geometry(const QRect& available, const QSize& size, int margin = WINDOW_EDGE_MARGIN);

// Watches the native window of a frameless top-level widget: a left press in
// a resize band starts a system resize from those edges; hovering a band
// shows a resize cursor.
class WindowChrome final : public QObject
{
    Q_OBJECT

public:
    explicit WindowChrome(QWidget* window);

    // Installs the filter on the widget's native window (once it has one); safe to call again.
    void attach();
    bool is_attached() const { return !handle_.isNull(); }
    // Whether a system move or resize was handed over and has not ended yet.
    bool in_live_resize_move() const { return live_; }

signals:
    void live_resize_move_started();
    // The user let go after a system move or resize.
    void live_resize_move_finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish_live();

    QWidget* window_;
    QPointer<QWindow> handle_;
    bool live_ = false;
    bool cursor_set_ = false;
};

}  // namespace zorv
