#pragma once

// The shell's look: the one dark window style sheet and the names of the
// Lucide icons the shell draws.

#include <QHash>
#include <QString>

namespace zorv {

// The style sheet of the main window and the settings dialog; every child
// inherits it and picks its look by object name and by the dynamic
// properties `mainChrome` ("title", "content") and `active` ("true").
extern const char WINDOW_STYLESHEET[];

// Icon name -> Lucide file name (without ".svg").
const QHash<QString, QString>& LUCIDE_ICON_MAP();

// The folder the Lucide SVG files are read from (compiled-in resources).
inline constexpr char LUCIDE_ICON_DIR[] = ":/lucide";

// The Lucide file name for an icon name: the map's entry, else the name itself.
QString lucide_file_name(const QString& icon_name);
// The full path of the SVG file of an icon name.
QString lucide_icon_path(const QString& icon_name);

}  // namespace zorv
