/*
 * Takes one key combination through X11 key grabs and turns the matching native events into
 * pressed and released signals. A grab translates the virtual-key code to a keysym, the keysym to
 * a keycode and the flags to a modifier mask. The stored keycode and mask are then what the event
 * filter compares against and what a release gives back. The factory chooses the X11 backend only
 * when Qt exposes an xcb connection.
 */
#include "platform/global_hotkey_backend.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <array>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zorv::platform {

namespace {

// Caps Lock and Num Lock change the state the X server reports with a key,
// so each combination is grabbed once for every mix of the two.
constexpr std::array<quint16, 4> LOCK_VARIANTS
    = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr quint16 COMBINATION_MODIFIERS = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Wayland, offscreen or no display: nothing can be taken.
class UnavailableHotkeyBackend final : public GlobalHotkeyBackend
{
public:
    bool grab(quintptr, const HotkeyCombination&) override { return false; }
    void release() override { }
};

class X11HotkeyBackend final : public GlobalHotkeyBackend, public QAbstractNativeEventFilter
{
public:
    explicit X11HotkeyBackend(xcb_connection_t* connection)
        : connection_(connection)
    {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        if (screens.rem > 0)
            root_ = screens.data->root;
        // The application object must exist by now; the factory builds this backend only after
        // finding one.
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~X11HotkeyBackend() override
    {
        release();
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
    }

    bool grab(quintptr, const HotkeyCombination& combination) override
    {
        release();
        const xcb_keycode_t keycode = keycode_for(_keysym_for_vk(combination.vk));
        if (keycode == 0 || root_ == XCB_WINDOW_NONE)
            return false;
        const quint16 mask = _x11_modifier_mask(combination.modifiers);
        std::array<xcb_void_cookie_t, LOCK_VARIANTS.size()> cookies {};
        // All four requests go out before the first check waits for the server. For Control (mask
        // 4) the grabbed masks are 4, 6, 20 and 22.
        for (std::size_t i = 0; i < LOCK_VARIANTS.size(); ++i)
            cookies[i] = xcb_grab_key_checked(
                connection_, 0, root_, mask | LOCK_VARIANTS[i], keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        bool refused = false;
        for (const xcb_void_cookie_t& cookie : cookies) {
            // BadAccess: another client holds this combination.
            if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
                // The loop goes on after a refusal so that each cookie is checked and each error,
                // which the caller owns, is freed.
                refused = true;
                std::free(error);
            }
        }
        // Stored before the refusal is handled, because release() returns early on a zero keycode
        // and would leave the variants that did succeed grabbed.
        keycode_ = keycode;
        mask_ = mask;
        if (refused) {
            release();
            return false;
        }
        return true;
    }

    void release() override
    {
        if (keycode_ == 0)
            return;
        for (const quint16 variant : LOCK_VARIANTS)
            xcb_ungrab_key(connection_, keycode_, root_, mask_ | variant);
        // Ungrabbing waits for no reply, so without the flush the requests could sit in xcb's
        // output buffer while the key stays taken.
        xcb_flush(connection_);
        keycode_ = 0;
        mask_ = 0;
        // A key still down at this point gets no released signal, since the filter ignores events
        // once the keycode is zero.
        down_ = false;
    }

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr*) override
    {
        if (keycode_ == 0 || event_type != "xcb_generic_event_t" || !message)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client with SendEvent; the type is in the
        // lower seven bits.
        const quint8 kind = event->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
            return false;
        // xcb defines the release event as the same struct as the press event, so one cast serves
        // both kinds.
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key->detail != keycode_)
            return false;
        if (kind == XCB_KEY_PRESS) {
            // Lock and pointer button bits are dropped before comparing: Control with Num Lock
            // gives state 0x14, which masks to 0x04 and matches. An extra Shift gives 0x05 and is
            // turned away.
            if ((key->state & COMBINATION_MODIFIERS) != mask_)
                return false;
            down_ = true;
            emit pressed(key->time);
            return true;
        }
        // The modifiers may already be up when the key is released.
        if (!down_)
            return false;
        // Cleared before the signal, so a slot that releases or grabs again finds the state
        // already settled.
        down_ = false;
        emit released(key->time);
        return true;
    }

private:
    // The first key of the keyboard map that carries `keysym` (for a letter,
    // its lower- or upper-case form), preferring unshifted places; 0 when none.
    xcb_keycode_t keycode_for(quint32 keysym) const
    {
        if (keysym == 0)
            return 0;
        // For 'a' (0x61) the alternative is 'A' (0x41), which covers keyboard maps that list only
        // the capital form.
        quint32 alternative = keysym;
        if (keysym >= 'a' && keysym <= 'z')
            alternative = keysym - 'a' + 'A';
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_keycode_t first = setup->min_keycode;
        // X keycodes lie between 8 and 255, so the count is at most 248 and fits the quint8 cast
        // below.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, first, quint8(count)), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        const int per_key = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        // The table holds per_key symbols for each keycode in turn. Walking column by column lets
        // an unshifted match on a later key win over a shifted match on an earlier one. With 7
        // symbols per key and a first keycode of 8, symbols[210] is index 30, column 0, hence
        // keycode 38.
        for (int column = 0; per_key > 0 && column < per_key && found == 0; ++column) {
            for (int index = 0; (index + 1) * per_key <= length; ++index) {
                const xcb_keysym_t symbol = symbols[index * per_key + column];
                if (symbol == keysym || symbol == alternative) {
                    found = xcb_keycode_t(first + index);
                    break;
                }
            }
        }
        std::free(reply);
        return found;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_keycode_t keycode_ = 0;  // 0: nothing held
    quint16 mask_ = 0;
    bool down_ = false;  // a press of the held combination was reported and its release not yet
};

}  // namespace

quint32 _keysym_for_vk(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return quint32(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9')
        return quint32(vk);
    // The function keys are consecutive in both numberings: 112 gives 0xffbe and 135 gives 0xffd5,
    // which is F24.
    if (vk >= 112 && vk <= 135)
        return 0xffbe + quint32(vk - 112);  // XK_F1 ..
    switch (vk) {
    case 32:
        return 0x0020;  // XK_space
    case 9:
        return 0xff09;  // XK_Tab
    case 27:
        return 0xff1b;  // XK_Escape
    case 13:
        return 0xff0d;  // XK_Return
    case 8:
        return 0xff08;  // XK_BackSpace
    case 46:
        return 0xffff;  // XK_Delete
    case 45:
        return 0xff63;  // XK_Insert
    case 36:
        return 0xff50;  // XK_Home
    case 35:
        return 0xff57;  // XK_End
    case 33:
        return 0xff55;  // XK_Prior
    case 34:
        return 0xff56;  // XK_Next
    case 37:
        return 0xff51;  // XK_Left
    case 38:
        return 0xff52;  // XK_Up
    case 39:
        return 0xff53;  // XK_Right
    case 40:
        return 0xff54;  // XK_Down
    default:
        return 0;
    }
}

quint16 _x11_modifier_mask(int modifiers)
{
    // Flags combine freely and unknown bits are ignored: Control and Shift (2 | 4) become 4 | 1 =
    // 5.
    quint16 mask = 0;
    if (modifiers & HOTKEY_MOD_CONTROL)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HOTKEY_MOD_ALT)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & HOTKEY_MOD_SHIFT)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HOTKEY_MOD_WIN)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

std::unique_ptr<GlobalHotkeyBackend> make_global_hotkey_backend()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (gui) {
        // The native interface is null when Qt runs on another platform plugin, which leads to the
        // refusing backend below.
        if (auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection())
            return std::make_unique<X11HotkeyBackend>(x11->connection());
    }
    return std::make_unique<UnavailableHotkeyBackend>();
}

}  // namespace zorv::platform
