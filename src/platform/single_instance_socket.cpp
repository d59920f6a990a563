/*
 * Chooses the socket path for a single running instance, clears a leftover socket and serialises
 * launches with a file lock. Paths in the runtime folder need no user id, while those in the
 * temporary folder carry one. ExclusiveFileLock does its whole attempt in the constructor, so
 * callers look at state() afterwards; an open descriptor in fd_ is what marks the lock as held.
 */
#include "platform/single_instance_socket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
    // stat() follows links, so a link to a folder of this user is accepted as well.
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
    // For user id 1000 and a temporary folder of /tmp, "ZORV.SingleInstance" becomes
    // /tmp/ZORV.SingleInstance-1000.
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
    // A missing path counts as success; another lstat failure, such as a folder that may not be
    // searched, does not.
    if (!lstat_path(path, &info))
        return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    // Something else may have removed the socket since the look above, which gives the wanted
    // result too.
    return errno == ENOENT;
}

QString single_instance_lock_path(const QString& socket_path)
{
    return socket_path + QStringLiteral(".lock");
}

ExclusiveFileLock::ExclusiveFileLock(const QString& path, int timeout_ms)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a link, which ends as
    // Refused.
    fd_ = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        // errno is copied at once, because building the text may change it.
        const int error = errno;
        state_ = State::Refused;
        error_text_ = QStringLiteral("cannot open the lock file %1: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    struct stat info
    {
    };
    // Checks the file that was opened rather than its path, so a later change at the path cannot
    // alter the answer.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
        release();
        state_ = State::Refused;
        error_text_ = QStringLiteral("%1 is not a lock file of this user; it was left in place").arg(path);
        return;
    }
    const QDeadlineTimer deadline(timeout_ms);
    // Tries without blocking every 5 ms, as a blocking flock() could not keep to the timeout. The
    // lock is tried before the deadline is looked at, so a timeout of 0 still makes one attempt.
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            state_ = State::Locked;
            return;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            release();
            state_ = State::Unsupported;
            error_text_ = QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
        if (deadline.hasExpired()) {
            release();
            state_ = State::TimedOut;
            error_text_ = QStringLiteral("%1 stayed locked by another launch for %2 ms").arg(path).arg(timeout_ms);
            return;
        }
        QThread::msleep(5);
    }
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    release();
}

// May be called repeatedly: fd_ becomes -1 after the first close, so the destructor does nothing
// more after an explicit release.
void ExclusiveFileLock::release()
{
    if (fd_ < 0)
        return;
    // Closing the last descriptor of the file drops the lock.
    ::close(fd_);
    fd_ = -1;
}

}  // namespace zorv::platform
