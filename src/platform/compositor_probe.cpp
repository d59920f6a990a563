/*
 * Answers whether windows are blended with what lies beneath them, through a probe picked for the
 * platform Qt runs on. Under X11 each question is a fresh round trip to the server for the owner
 * of the screen's compositor selection, so a compositor that starts or stops shows in the next
 * answer. Elsewhere the answer is a fixed yes.
 */
#include "platform/compositor_probe.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zorv::platform {

namespace {

class AlwaysComposited final : public CompositorProbe
{
public:
    bool composited() override { return true; }
    bool can_change() const override { return false; }
};

class X11CompositorProbe final : public CompositorProbe
{
public:
    X11CompositorProbe(xcb_connection_t* connection, int screen)
        : connection_(connection)
    {
        const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen);
        // The 0 has the server make the atom when it is missing, so a compositor that starts later
        // is found under the same atom.
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection_, 0, quint16(name.size()), name.constData());
        if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr)) {
            atom_ = reply->atom;
            std::free(reply);
        }
    }

    bool composited() override
    {
        if (atom_ == XCB_ATOM_NONE)
            return false;
        xcb_get_selection_owner_reply_t* reply
            = xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom_), nullptr);
        // A failed request gives a null reply, which counts as no compositor.
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

    bool can_change() const override { return true; }

private:
    // Qt's own connection; not closed here.
    xcb_connection_t* connection_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
};

// The screen number of the display name ("host:display.screen"), 0 when it has none.
int screen_of_display(const QByteArray& display)
{
    // Starting at the last colon skips dots in the host name: "my.host:10.2" gives screen 2, ":0"
    // gives 0.
    const qsizetype colon = display.lastIndexOf(':');
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    if (dot < 0)
        return 0;
    bool ok = false;
    const int screen = display.mid(dot + 1).toInt(&ok);
    return ok && screen >= 0 ? screen : 0;
}

}  // namespace

std::unique_ptr<CompositorProbe> make_compositor_probe()
{
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
            return std::make_unique<X11CompositorProbe>(x11->connection(), screen_of_display(qgetenv("DISPLAY")));
    }
    return std::make_unique<AlwaysComposited>();
}

}  // namespace zorv::platform
