/*
 * Finds the application icon file on disk and falls back to the drawing compiled into the program
 * when that file gives no usable icon.
 */
#include "app_icon.h"

#include "tinted_svg_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorv {

QString app_icon_path()
{
    const QString program_dir = QCoreApplication::applicationDirPath();
    const QString beside = QDir(program_dir).filePath(QStringLiteral("icons/app.ico"));
    const QString installed
        = QDir::cleanPath(QDir(program_dir).filePath(QStringLiteral("../share/zorv/icons/app.ico")));
    // The installed path wins only when it alone exists; with neither present the result still
    // names the path beside the program.
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
    return QFileInfo(beside).absoluteFilePath();
}

QIcon compiled_in_app_icon()
{
    // Drawn from the SVG at each size when first asked.
    QFile file(QString::fromLatin1(APP_ICON_RESOURCE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // QIcon takes ownership of the engine.
    QIcon icon(new TintedSvgIconEngine(file.readAll(), QSize(APP_ICON_NOMINAL_SIZE, APP_ICON_NOMINAL_SIZE)));
    return icon.isNull() ? QIcon() : icon;
}

QIcon load_app_icon()
{
    const QString path = app_icon_path();
    if (QFileInfo(path).isFile()) {
        QIcon icon(path);
        // An icon made from a file that cannot be decoded may still be non-null, so its sizes are
        // checked instead.
        if (!icon.availableSizes().isEmpty())
            return icon;
    }
    return compiled_in_app_icon();
}

}  // namespace zorv
