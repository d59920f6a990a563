#pragma once

// The show/hide hotkey: its text form ("Ctrl+Shift+F8") with the parser,
// and GlobalHotkeyManager, which holds the one combination the program takes
// from the desktop and announces each press of it.

#include "platform/global_hotkey_backend.h"

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>
#include <utility>

namespace zorv {

inline constexpr int MOD_ALT = platform::HOTKEY_MOD_ALT;
inline constexpr int MOD_CONTROL = platform::HOTKEY_MOD_CONTROL;
inline constexpr int MOD_SHIFT = platform::HOTKEY_MOD_SHIFT;
inline constexpr int MOD_WIN = platform::HOTKEY_MOD_WIN;
inline constexpr int HOTKEY_ID_TOGGLE = 23084;

class HotkeyError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ParsedHotkey
{
    int modifiers = 0;  // OR of the MOD_* flags
    int vk = 0;  // virtual-key code of the trigger key
    QString normalized;  // canonical text, e.g. "Ctrl+Shift+F8"
};

// Parses a hotkey text such as "ctrl + shift + f8" or "Ctrl＋Alt＋K". Besides
// the usual key words it accepts the names Qt's key-sequence editor writes
// ("Ins", "Del", "PgDown", "Meta"). Throws HotkeyError with "empty hotkey",
// "too many keys", "only one non-modifier key is supported" or
// "unsupported key: <part>".
ParsedHotkey parse_hotkey(const QString& text);

// The show/hide hotkey as the desktop holds it for the main window: at most
// one combination at a time. `activated` comes once per press: holding the
// keys down (the desktop's auto-repeat) does not repeat it.
class GlobalHotkeyManager final : public QObject
{
    Q_OBJECT
public:
    // `backend` empty: the running desktop's own (platform::make_global_hotkey_backend).
    explicit GlobalHotkeyManager(
        QObject* parent = nullptr, std::shared_ptr<platform::GlobalHotkeyBackend> backend = {});
    ~GlobalHotkeyManager() override;

    // Takes the combination of `hotkey_text` for `window` in place of the
    // one held: (true, normalised text), or (false, normalised text) when the
    // desktop refuses it; the combination held before is then taken again,
    // so it keeps working. A text that does not parse throws HotkeyError
    // and changes nothing.
    std::pair<bool, QString> register_hotkey(quintptr window, const QString& hotkey_text);
    // Gives the held combination back (nothing held is fine).
    void unregister();

    bool is_registered() const { return registered_; }
    // The normalised text of the held combination; empty when none.
    QString current_text() const { return registered_ ? current_.normalized : QString(); }
    platform::GlobalHotkeyBackend* backend() const { return backend_.get(); }

signals:
    void activated();

private:
    bool take(quintptr window, const ParsedHotkey& hotkey);
    void on_pressed(quint32 timestamp);
    void on_released(quint32 timestamp);

    std::shared_ptr<platform::GlobalHotkeyBackend> backend_;
    bool registered_ = false;
    quintptr window_ = 0;
    ParsedHotkey current_;
    bool down_ = false;  // pressed and not yet released
    quint32 last_release_ = 0;
};

}  // namespace zorv
