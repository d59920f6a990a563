#pragma once

// Whether the desktop composes windows. With a compositing manager the
// transparent parts of a window (rounded corners, shadow margins) show what
// lies beneath it; without one, as under an X11 window manager alone, they
// show black. On X11 a compositor owns the _NET_WM_CM_S<screen> selection
// while it runs; Wayland always composes, and elsewhere (offscreen)
// windows count as composed. GUI thread only.

#include <memory>

namespace zorv::platform {

class CompositorProbe
{
public:
    virtual ~CompositorProbe() = default;
    // Asks the desktop now.
    virtual bool composited() = 0;
    // Whether a compositor can start or stop while the program runs.
    virtual bool can_change() const = 0;
};

// The desktop's own.
std::unique_ptr<CompositorProbe> make_compositor_probe();

}  // namespace zorv::platform
