#include "data_folder.h"

#include <QDir>
#include <QtGlobal>

namespace zorv::platform {

namespace {

// An XDG base folder: the variable when it holds an absolute path (relative
// values are ignored, as the XDG base directory rules ask), else the fallback
// under the home folder.
QString xdg_folder(const char* variable, const char* home_relative_default)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(home_relative_default));
}

}  // namespace

QString user_data_root()
{
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty())
        return QDir::cleanPath(local);
    return xdg_folder("XDG_DATA_HOME", ".local/share");
}

QString user_config_root()
{
    return xdg_folder("XDG_CONFIG_HOME", ".config");
}

}  // namespace zorv::platform
