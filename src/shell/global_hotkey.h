#pragma once

// The text form of the show/hide hotkey ("Ctrl+Shift+F8") and its parser.
// Registration with the desktop comes with the hotkey backend.

#include <QString>

#include <stdexcept>

namespace zorv {

inline constexpr int MOD_ALT = 1;
inline constexpr int MOD_CONTROL = 2;
inline constexpr int MOD_SHIFT = 4;
inline constexpr int MOD_WIN = 8;
inline constexpr int HOTKEY_ID_TOGGLE = 23084;

class HotkeyError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ParsedHotkey {
    int modifiers = 0;   // OR of the MOD_* flags
    int vk = 0;          // virtual-key code of the trigger key
    QString normalized;  // canonical text, e.g. "Ctrl+Shift+F8"
};

// Parses a hotkey text such as "ctrl + shift + f8" or "Ctrl＋Alt＋K". Besides
// the usual key words it accepts the names Qt's key-sequence editor writes
// ("Ins", "Del", "PgDown", "Meta"). Throws HotkeyError with "empty hotkey",
// "too many keys", "only one non-modifier key is supported" or
// "unsupported key: <part>".
ParsedHotkey parse_hotkey(const QString& text);

}  // namespace zorv
