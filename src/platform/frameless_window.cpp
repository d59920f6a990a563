/*
 * Forwards interactive moves and resizes to QWindow through a replaceable backend. The accessor
 * looks at the installed slot on each call and falls back to a function-local static object while
 * the slot is empty.
 */
#include "platform/frameless_window.h"

#include <QWindow>

namespace zorv::platform {

namespace {

class SystemFramelessBackend final : public FramelessWindowBackend
{
public:
    bool start_move(QWindow* window) override { return window && window->startSystemMove(); }
    bool start_resize(QWindow* window, Qt::Edges edges) override
    {
        return window && edges && window->startSystemResize(edges);
    }
};

std::unique_ptr<FramelessWindowBackend>& installed_backend()
{
    static std::unique_ptr<FramelessWindowBackend> backend;
    return backend;
}

}  // namespace

FramelessWindowBackend& frameless_window_backend()
{
    static SystemFramelessBackend system_backend;
    if (auto& backend = installed_backend())
        return *backend;
    return system_backend;
}

void set_frameless_window_backend_for_tests(std::unique_ptr<FramelessWindowBackend> backend)
{
    // Assigning destroys the previously installed backend, so references to it obtained earlier
    // dangle.
    installed_backend() = std::move(backend);
}

}  // namespace zorv::platform
