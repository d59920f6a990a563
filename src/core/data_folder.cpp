#include "data_folder.h"

#include "constants.h"
#include "platform/data_folder.h"

#include <QDir>
#include <QFileInfo>

namespace zorv {

QString app_data_dir()
{
    const QString path = QDir(platform::user_data_root()).filePath(QString::fromLatin1(APP_DIR_NAME));
    // mkpath also reports success for a folder that exists; the second test
    // covers a folder that another thread made between its checks.
    if (!QDir().mkpath(path) && !QFileInfo(path).isDir())
        throw DataFolderError("Cannot create the data folder " + QDir::toNativeSeparators(path).toStdString());
    return path;
}

}  // namespace zorv
