#pragma once

// The desktop's side of the show/hide hotkey: taking one key combination for
// the whole session and reporting when it goes down and up. The X11 form
// grabs the key on the root window over Qt's own connection to the X server
// (with the Caps Lock and Num Lock variants, so the hotkey works whatever
// the lock keys say) and watches the key events in a native event filter.
// On Wayland, offscreen or without a display nothing can be taken: every
// grab is refused. GUI thread only. Tests install a recording backend.

#include <QObject>
#include <memory>

namespace zorv::platform {

// Modifier flags of a combination; the hotkey text's parser uses the same values.
inline constexpr int HOTKEY_MOD_ALT = 1;
inline constexpr int HOTKEY_MOD_CONTROL = 2;
inline constexpr int HOTKEY_MOD_SHIFT = 4;
inline constexpr int HOTKEY_MOD_WIN = 8;

// A combination as the hotkey text names it: modifier flags and the trigger
// key's virtual-key code (65..90 letters, 48..57 digits, 112..135 F1..F24,
// and the named keys of the hotkey text).
struct HotkeyCombination
{
    int modifiers = 0;
    int vk = 0;
    friend bool operator==(const HotkeyCombination&, const HotkeyCombination&) = default;
};

class GlobalHotkeyBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes `combination` for the session on behalf of `window` (a native
    // window id; 0 when the window has none yet). False when the desktop
    // refuses it: another program holds it, the keyboard has no such key, or
    // there is no X11 display. Holds at most one: the caller releases the
    // previous combination first.
    virtual bool grab(quintptr window, const HotkeyCombination& combination) = 0;
    // Gives the combination back; nothing held is fine.
    virtual void release() = 0;

signals:
    // The held combination went down (also at every auto-repeat the desktop
    // sends) or up. `timestamp`: the desktop's event time in milliseconds, 0 when unknown.
    void pressed(quint32 timestamp);
    void released(quint32 timestamp);
};

// The backend of the running desktop: the X11 one on the xcb platform,
// otherwise one that refuses every grab.
std::unique_ptr<GlobalHotkeyBackend> make_global_hotkey_backend();

// The X keysym of a trigger key's virtual-key code; 0 for a code the hotkey text cannot name.
quint32 _keysym_for_vk(int vk);
// The X modifier mask (Shift, Control, Mod1, Mod4) of the modifier flags.
quint16 _x11_modifier_mask(int modifiers);

}  // namespace zorv::platform
