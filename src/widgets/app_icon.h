#pragma once

// The application icon: a white dollar sign on a transparent ground, shipped
// as icons/app.ico beside the program and compiled in as a fallback.

#include <QIcon>
#include <QString>

namespace zorv {

// The compiled-in drawing the icon file is made from.
inline constexpr char APP_ICON_RESOURCE[] = ":/app/app.svg";
// The size the compiled-in icon reports as available (any size can be drawn).
inline constexpr int APP_ICON_NOMINAL_SIZE = 64;

// The icon file beside the program: <program folder>/icons/app.ico, or the
// installed share/zorv/icons/app.ico next to the program's bin folder when
// only that one exists.
QString app_icon_path();

// The icon from app_icon_path(); when that file is missing or unreadable,
// the compiled-in drawing, so a missing file never stops the program.
QIcon load_app_icon();

// The compiled-in drawing alone, sharp at any size (drawn when a size is first asked).
QIcon compiled_in_app_icon();

}  // namespace zorv
