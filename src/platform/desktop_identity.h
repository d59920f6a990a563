#pragma once

// The program's identity towards the desktop: the name of its .desktop file,
// which taskbars and notification areas use to group the window with the
// launcher and to find its icon.

namespace zorv::platform {

// Base name of the desktop entry (resources/zorv.desktop installs as zorv.desktop).
inline constexpr char DESKTOP_FILE_NAME[] = "zorv";

// Tells Qt the desktop entry's name; call once the application object exists.
// Without an application object it does nothing.
void set_desktop_identity();

}  // namespace zorv::platform
