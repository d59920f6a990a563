#include "app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace zorv {

QString app_icon_path()
{
    const QString program_dir = QCoreApplication::applicationDirPath();
    const QString beside = QDir(program_dir).filePath(QStringLiteral("icons/app.ico"));
    const QString installed
        = QDir::cleanPath(QDir(program_dir).filePath(QStringLiteral("../share/zorv/icons/app.ico")));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
    return QFileInfo(beside).absoluteFilePath();
}

QIcon compiled_in_app_icon()
{
    // Drawn from the SVG at each size when first asked (Qt's SVG icon engine).
    const QString resource = QString::fromLatin1(APP_ICON_RESOURCE);
    QIcon icon(resource);
    if (!icon.isNull() && !icon.pixmap(16, 16).isNull())
        return icon;
    // Without the engine: every common size drawn now.
    icon = QIcon();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid())
        return icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon load_app_icon()
{
    const QString path = app_icon_path();
    if (QFileInfo(path).isFile()) {
        QIcon icon(path);
        if (!icon.availableSizes().isEmpty())
            return icon;
    }
    return compiled_in_app_icon();
}

}  // namespace zorv
