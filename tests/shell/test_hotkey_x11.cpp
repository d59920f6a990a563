// The show/hide hotkey on a real X server: the test starts its own Xvfb,
// runs the main window on it through Qt's xcb platform, and plays the keys
// with XTest from a second X client, as a keyboard would.

#include "fake_launch_at_login.h"
#include "shell/global_hotkey.h"
#include "shell/main_window.h"
#include "shell_test_util.h"
#include "xvfb_server.h"

#include <QApplication>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Keysyms name symbols, while XTest and key grabs work with keycodes; OtherClient::keycode()
// translates them through the server's current keyboard map.
constexpr quint32 XK_SHIFT_L = 0xffe1;
constexpr quint32 XK_CONTROL_L = 0xffe3;
constexpr quint32 XK_ALT_L = 0xffe9;
constexpr quint32 XK_CAPS_LOCK = 0xffe5;
constexpr quint32 XK_NUM_LOCK = 0xff7f;
constexpr quint32 XK_F8 = 0xffc5;
constexpr quint32 XK_K = 0x006b;

using test::XvfbServer;

// Passed by main() to the Xvfb runner. OtherClient dereferences it on construction, so it must
// point to a running server before any test creates a client.
XvfbServer* server = nullptr;

// Another X client: it plays keys through XTest and can hold a combination.
class OtherClient final
{
public:
    OtherClient()
        : connection_(xcb_connect(server->display().c_str(), nullptr))
    {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // Finds the first key that carries the symbol in any of its columns. Returns 0 if there is no
    // reply or no match; real X keycodes start at 8.
    xcb_keycode_t keycode(quint32 keysym) const
    {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        // Both ends are included: the usual range 8 to 255 gives 248 keycodes, which still fits
        // the 8-bit count of the request.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, quint8(count)), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        const int per_key = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        // The symbols form one flat table with per_key entries for each keycode. With 7 per key,
        // index 2 covers entries 14 to 20 and stands for keycode 8 + 2 = 10. The bound skips an
        // incomplete last row, and a match ends both loops.
        for (int index = 0; found == 0 && (index + 1) * per_key <= xcb_get_keyboard_mapping_keysyms_length(reply);
             ++index) {
            for (int column = 0; column < per_key; ++column) {
                if (symbols[index * per_key + column] == keysym) {
                    found = xcb_keycode_t(setup->min_keycode + index);
                    break;
                }
            }
        }
        // The symbols point into the reply, so it can be freed only after the search.
        std::free(reply);
        return found;
    }

    // Presses the keys in order and releases them in reverse order.
    void chord(std::initializer_list<quint32> keysyms)
    {
        // All lookups are done before the first press, since each one waits for the server and
        // would otherwise leave keys held down in the meantime.
        QList<xcb_keycode_t> codes;
        for (quint32 keysym : keysyms)
            codes << keycode(keysym);
        for (xcb_keycode_t code : codes)
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root_, 0, 0, 0);
        for (auto it = codes.crbegin(); it != codes.crend(); ++it)
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, root_, 0, 0, 0);
        sync();
    }

    // Holds a combination the way another program would.
    bool grab(quint32 keysym, quint16 modifiers)
    {
        // The checked form lets the server's answer be collected below. X gives a key and modifier
        // combination on a window to one client only, so a second client asking for it gets an
        // error; no error means the grab is held.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            connection_, 0, root_, modifiers, keycode(keysym), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        std::free(error);
        return error == nullptr;
    }

    // Taps Num Lock and Caps Lock as needed until each is as asked.
    void set_locks(bool num_lock, bool caps_lock)
    {
        // One reading serves both tests, as tapping Num Lock does not alter Caps Lock. Each tap
        // flips a lock, so it is sent only when the state differs from the request. Num Lock is
        // expected on the second modifier bit.
        const quint16 state = modifier_state();
        if (bool(state & XCB_MOD_MASK_2) != num_lock)
            chord({XK_NUM_LOCK});
        if (bool(state & XCB_MOD_MASK_LOCK) != caps_lock)
            chord({XK_CAPS_LOCK});
    }

    // The lock state of the keyboard as the server keeps it.
    quint16 modifier_state()
    {
        xcb_query_pointer_reply_t* reply
            = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        // The mask combines modifiers and pointer buttons, so callers pick out the bits they need.
        // Without a reply it is 0, which reads as no lock on.
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

private:
    // The focus itself is of no interest: waiting for any reply flushes the queued requests and
    // shows that the server has processed those sent before it.
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

struct Harness
{
    explicit Harness(const QByteArray& state)
    {
        // The state is written before the window is built, so the saved hotkey setting is there
        // when the window starts.
        fixture.write_state(state);
        MainWindowOptions options;
        options.tray_available = true;
        // Does nothing, so that quit_app() in a test does not end the test process.
        options.quit = [] {};
        options.launch_at_login = std::make_shared<test::RecordingLaunchAtLogin>();
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
        window->start();
    }
    // Declared before the window and so destroyed after it: the window never outlives the fixture
    // whose state it started from.
    test::ShellFixture fixture;
    std::unique_ptr<MainWindow> window;
};

const QByteArray CTRL_SHIFT_F8_ON
    = R"({"settings": {"language": "en", "toggle_hotkey_enabled": true, "toggle_hotkey": "Ctrl+Shift+F8"}})";

}  // namespace

class TestHotkeyX11 final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_s); }
    void init()
    {
        // Lock state belongs to the server and outlives the clients, so it is cleared before every
        // test and every data row.
        OtherClient keyboard;
        keyboard.set_locks(false, false);
    }

    void the_hotkey_toggles_the_window_data()
    {
        QTest::addColumn<bool>("num_lock");
        QTest::addColumn<bool>("caps_lock");
        // X compares the modifiers of a grab exactly, and a lock that is on counts as one. A grab
        // for Ctrl+Shift alone would therefore miss the key with Num Lock or Caps Lock on, so all
        // four mixes are tried.
        QTest::newRow("no lock") << false << false;
        QTest::newRow("Num Lock on") << true << false;
        QTest::newRow("Caps Lock on") << false << true;
        QTest::newRow("both on") << true << true;
    }
    void the_hotkey_toggles_the_window()
    {
        QFETCH(bool, num_lock);
        QFETCH(bool, caps_lock);
        OtherClient keyboard;
        QVERIFY(keyboard.ok());
        Harness h(CTRL_SHIFT_F8_ON);
        MainWindow& w = *h.window;
        QVERIFY(w.hotkey_manager->is_registered());
        QCOMPARE(w.hotkey_manager->current_text(), u"Ctrl+Shift+F8"_s);
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        keyboard.set_locks(num_lock, caps_lock);
        // Confirms that the taps took effect, since otherwise a row could pass without its locks
        // being on.
        const quint16 state = keyboard.modifier_state();
        QCOMPARE(bool(state & XCB_MOD_MASK_2), num_lock);
        QCOMPARE(bool(state & XCB_MOD_MASK_LOCK), caps_lock);

        keyboard.chord({XK_CONTROL_L, XK_SHIFT_L, XK_F8});
        // The key travels through the server to the application's event loop, so the change is
        // polled for. The first chord hides the window and the second shows it again.
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        keyboard.chord({XK_CONTROL_L, XK_SHIFT_L, XK_F8});
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 5000);
        // F8 alone, or with Alt added, is not the hotkey.
        keyboard.chord({XK_F8});
        keyboard.chord({XK_CONTROL_L, XK_ALT_L, XK_SHIFT_L, XK_F8});
        // An ignored key produces nothing to wait for, so the application is given a fixed time to
        // react before the window is checked.
        QTest::qWait(200);
        QVERIFY(w.isVisible());

        w.quit_app();
        QVERIFY(!w.hotkey_manager->is_registered());
    }

    void a_combination_held_elsewhere_is_refused()
    {
        OtherClient other;
        QVERIFY(other.ok());
        // Taken before the main window exists, so the later request for it meets a combination
        // already owned by another client. Modifier 1 is Alt here.
        QVERIFY(other.grab(XK_K, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        Harness h(CTRL_SHIFT_F8_ON);
        MainWindow& w = *h.window;
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Trying the new combination means giving up the old one first, so a refusal must take
        // Ctrl+Shift+F8 back from the server, not merely restore its text.
        const auto [ok, text] = w.hotkey_manager->register_hotkey(0, u"Ctrl+Alt+K"_s);
        QVERIFY(!ok);
        QCOMPARE(text, u"Ctrl+Alt+K"_s);
        // The old combination is held again and still works.
        QCOMPARE(w.hotkey_manager->current_text(), u"Ctrl+Shift+F8"_s);
        // Playing the old keys proves the grab itself is back: hide, then show.
        other.chord({XK_CONTROL_L, XK_SHIFT_L, XK_F8});
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        other.chord({XK_CONTROL_L, XK_SHIFT_L, XK_F8});
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), 5000);
        w.quit_app();
    }
};

// The runner replaces the usual test macro because the X server has to be up before the
// application connects to it.
int main(int argc, char** argv)
{
    return test::run_on_own_xvfb<TestHotkeyX11>(argc, argv, server);
}

#include "test_hotkey_x11.moc"
