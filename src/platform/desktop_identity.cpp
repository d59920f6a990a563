/*
 * Passes the desktop entry's base name to Qt as the application's desktop file name.
 */
#include "platform/desktop_identity.h"

#include <QGuiApplication>

namespace zorv::platform {

void set_desktop_identity()
{
    if (!QCoreApplication::instance())
        return;
    QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
}

}  // namespace zorv::platform
