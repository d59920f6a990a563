// The frameless chrome of the main window: flags and stay-on-top, the
// rounded shape, first placement, restoring the saved geometry, keeping the
// window on the usable screen area and saving its geometry after moves.

#include "shell/main_window.h"
#include "shell/window_chrome.h"
#include "widgets/title_bar.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace zorv {

// Keeps a frameless window's flags, mask, position and stored geometry in step with what Qt
// reports. Move and resize events both end in _schedule_window_geometry_save(), which starts a
// timer only after the window has started and while no restore or live drag is under way.
// _on_live_resize_move_finished() then does the clamp and the save held back during a drag.
// _window_geometry_payload() supplies the rectangle to store, taken from the loaded state until
// _started is set.
Qt::WindowFlags MainWindow::_window_flags_for(bool stay_on_top)
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (stay_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

int MainWindow::_default_window_height() const
{
    QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    return default_window_height(target);
}

void MainWindow::_snap_to_bottom_right()
{
    QScreen* target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target || isMaximized())
        return;
    // Resize first: the corner position below is worked out from size().
    resize(DEFAULT_WINDOW_WIDTH, _default_window_height());
    move(bottom_right_geometry(target->availableGeometry(), size()).topLeft());
}

bool MainWindow::_restore_window_geometry_from_state()
{
    const std::optional<WindowGeometryState> geometry = window_geometry_from_state(state_);
    if (!geometry)
        return false;
    _maximize_after_show = geometry->maximized;
    // setGeometry() can deliver move and resize events while this runs; the flag keeps
    // resizeEvent() from clamping and both handlers from scheduling a save of what was just read.
    _is_restoring_window_geometry = true;
    setGeometry(geometry->x, geometry->y, geometry->width, geometry->height);
    if (!_maximize_after_show)
        clamp_window_to_available_geometry(this);
    _is_restoring_window_geometry = false;
    return true;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    _sync_window_mask();
    chrome_->attach();
    // The handle exists only once the native window does, and later shows come through here again,
    // so the flag keeps the slot from being connected twice.
    if (!_screen_changed_connected && windowHandle()) {
        connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::_on_screen_changed);
        _screen_changed_connected = true;
    }
}

void MainWindow::_sync_window_mask()
{
    // In these states rounded corners would cut into the window, so the mask goes; changeEvent()
    // brings it back on return to normal.
    if (isMaximized() || isMinimized() || isFullScreen()) {
        clearMask();
        return;
    }
    if (!rect().isEmpty())
        setMask(rounded_window_mask(size(), WINDOW_CORNER_RADIUS));
}

void MainWindow::_on_screen_changed(QScreen*)
{
    if (layout())
        layout()->invalidate();
    update();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        _sync_window_mask();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    _schedule_window_geometry_save();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    _sync_window_mask();
    if (_started && !_is_restoring_window_geometry && !chrome_->in_live_resize_move())
        clamp_window_to_available_geometry(this);
    _schedule_window_geometry_save();
}

void MainWindow::_on_live_resize_move_finished()
{
    clamp_window_to_available_geometry(this);
    _schedule_window_geometry_save();
}

void MainWindow::_schedule_window_geometry_save()
{
    if (!_started || _is_restoring_window_geometry || _is_restoring_state || chrome_->in_live_resize_move())
        return;
    // Starting a running QTimer begins its interval anew, so a stream of moves keeps pushing the
    // save back.
    _geometry_save_timer->start();
}

std::optional<WindowGeometryState> MainWindow::_window_geometry_payload() const
{
    if (!_started)
        return window_geometry_from_state(state_);
    // While maximized, store the rectangle the window returns to, not the one filling the screen.
    const QRect geometry = isMaximized() ? normalGeometry() : this->geometry();
    WindowGeometryState payload;
    payload.maximized = isMaximized();
    payload.x = geometry.x();
    payload.y = geometry.y();
    payload.width = geometry.width();
    payload.height = geometry.height();
    return payload;
}

void MainWindow::toggle_maximize_restore()
{
    if (isMaximized()) {
        showNormal();
        clamp_window_to_available_geometry(this);
    } else {
        showMaximized();
    }
    _schedule_window_geometry_save();
    _retranslate_ui();
}

void MainWindow::_apply_stay_on_top(bool enabled)
{
    const bool flag_on = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    // The setting and the real window flag must both agree before the work is skipped: with the
    // setting already true but the flag still off, the window is changed below.
    if (settings.stay_on_top == enabled && flag_on == enabled) {
        title_bar->set_stay_on_top(enabled);
        return;
    }
    const bool was_visible = isVisible();
    const bool was_maximized = isMaximized();
    // Read before the flag changes, since that hides the window; a window that was hidden
    // beforehand stays hidden.
    const QRect normal = was_maximized ? normalGeometry() : geometry();
    settings.stay_on_top = enabled;
    setWindowFlag(Qt::WindowStaysOnTopHint, enabled);  // hides the window
    if (was_visible) {
        if (was_maximized) {
            showMaximized();
        } else {
            setGeometry(normal);
            show();
        }
        raise();
        activateWindow();
    }
    title_bar->set_stay_on_top(enabled);
    _save_state();
}

}  // namespace zorv
