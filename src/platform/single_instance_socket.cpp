#include "platform/single_instance_socket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

bool lstat_path(const QString& path, struct stat* info)
{
    const QByteArray native = QFile::encodeName(path);
    return ::lstat(native.constData(), info) == 0;
}

bool is_private_runtime_dir(const QString& dir)
{
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return false;
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

}  // namespace

QString single_instance_socket_path(const QString& base_name)
{
    const QString runtime_dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (is_private_runtime_dir(runtime_dir))
        return QDir(runtime_dir).filePath(base_name);
    return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2").arg(base_name).arg(::getuid()));
}

bool is_owned_by_current_user(const QString& path)
{
    struct stat info
    {
    };
    return lstat_path(path, &info) && info.st_uid == ::getuid();
}

bool remove_stale_socket(const QString& path)
{
    struct stat info
    {
    };
    if (!lstat_path(path, &info))
        return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    return errno == ENOENT;
}

}  // namespace zorv::platform
