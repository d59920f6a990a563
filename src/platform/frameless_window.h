#pragma once

// Moving and resizing a window that has no system frame. The window system
// does the work (QWindow::startSystemMove / startSystemResize), so the
// window follows the pointer with the compositor's own snapping and limits.
// Tests install a recording backend.

#include <Qt>
#include <memory>

class QWindow;

namespace zorv::platform {

class FramelessWindowBackend
{
public:
    virtual ~FramelessWindowBackend() = default;
    // Hands an interactive move of `window` to the window system; false when
    // it cannot (no native window, a platform without the feature).
    virtual bool start_move(QWindow* window) = 0;
    // The same for an interactive resize from `edges` (one edge or a corner).
    virtual bool start_resize(QWindow* window, Qt::Edges edges) = 0;
};

// The backend in use: QWindow's system move and resize unless a test installed another.
FramelessWindowBackend& frameless_window_backend();
// Installs a backend for tests; nullptr goes back to the real one.
void set_frameless_window_backend_for_tests(std::unique_ptr<FramelessWindowBackend> backend);

}  // namespace zorv::platform
