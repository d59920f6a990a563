// Windows and a compositing manager on a real X server: the test starts its
// own Xvfb, runs the windows on it through Qt's xcb platform and plays the
// compositor from a second X client by taking and giving up the
// _NET_WM_CM_S0 selection, as a compositor does when it starts and stops.
// What the screen shows is read back from the server.

#include "widgets/app_dialog.h"
#include "widgets/compositing.h"
#include "xvfb_server.h"

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>

using namespace zorv;

namespace {

test::XvfbServer* server = nullptr;

// Another X client: it owns the compositor's selection while "running" and
// reads pixels off the screen.
class OtherClient final
{
public:
    OtherClient()
        : connection_(xcb_connect(server->display().c_str(), nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* reply
            = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr);
        atom_ = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
    }
    ~OtherClient()
    {
        stop_compositor();
        xcb_disconnect(connection_);
    }

    void start_compositor()
    {
        owner_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection_, owner_, atom_, XCB_CURRENT_TIME);
        sync();
    }
    void stop_compositor()
    {
        if (owner_ == XCB_WINDOW_NONE)
            return;
        xcb_destroy_window(connection_, owner_);  // the selection goes with its window
        owner_ = XCB_WINDOW_NONE;
        sync();
    }

    // The colour the screen shows at a point.
    QColor pixel(const QPoint& at)
    {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, qint16(at.x()), qint16(at.y()), 1, 1, ~0u),
            nullptr);
        QColor color;
        if (reply && xcb_get_image_data_length(reply) >= 4) {
            const uint8_t* data = xcb_get_image_data(reply);
            color = QColor(data[2], data[1], data[0]);
        }
        std::free(reply);
        return color;
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
};

const QColor PANEL_OUTLINE(0x34, 0x38, 0x3e);

}  // namespace

class CompositingX11Test final : public QObject
{
    Q_OBJECT
private slots:
    // Without a compositor the dialog's corner shows its square outline on
    // the screen, not black; a compositor that starts is seen while the
    // dialog is open, and one that stops again too.
    void a_dialog_follows_the_compositor()
    {
        OtherClient other;
        CompositingWatch& watch = CompositingWatch::instance();
        watch.refresh();
        QVERIFY(!watch.composited());

        AppDialog dialog(nullptr, {QStringLiteral("Title"), QStringLiteral("Message")});
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* panel = dialog.findChild<QFrame*>(QStringLiteral("AppDialogPanel"));
        QVERIFY(panel);
        const QPoint corner = dialog.mapToGlobal(QPoint(0, 0));
        QTRY_COMPARE(other.pixel(corner), PANEL_OUTLINE);
        QVERIFY(panel->property("zorvSquare").toBool());

        other.start_compositor();
        QTRY_VERIFY_WITH_TIMEOUT(watch.composited(), CompositingWatch::POLL_MS * 3);
        QTRY_VERIFY(!panel->property("zorvSquare").toBool());

        other.stop_compositor();
        QTRY_VERIFY_WITH_TIMEOUT(!watch.composited(), CompositingWatch::POLL_MS * 3);
        QTRY_COMPARE(other.pixel(corner), PANEL_OUTLINE);
    }
};

int main(int argc, char** argv)
{
    return test::run_on_own_xvfb<CompositingX11Test>(argc, argv, server);
}

#include "test_compositing_x11.moc"
