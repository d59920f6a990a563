#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv {

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString errno_text(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// The file a save lands in: a link is followed to the file it names, so the
// link stays a link (as QSaveFile did).
QString final_target(const QString& path)
{
    QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? QFileInfo(path).absoluteFilePath() : info.absoluteFilePath();
}

// Writes all of `size` bytes, going on after a partial write; false with
// errno set at the first failure.
bool write_fully(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// A new file beside `target` under a random name, opened for writing;
// -1 (errno set) when none can be made.
int create_temporary(const QString& target, mode_t mode, QString& temp_path)
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString suffix;
        for (int i = 0; i < 6; ++i)
            suffix += QLatin1Char(LETTERS[QRandomGenerator::global()->bounded(int(sizeof LETTERS) - 1)]);
        temp_path = target + u'.' + suffix;
        const QByteArray name = QFile::encodeName(temp_path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool save_atomic(const QString& path, const QByteArray& bytes, QString* error, bool owner_only)
{
    auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("No file name given."));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("%1 is a folder.").arg(native(path)));
    // A private file replaces a link rather than write through it.
    const QString target = owner_only ? QFileInfo(path).absoluteFilePath() : final_target(path);
    const QFileInfo info(target);
    if (info.isDir())
        return fail(QStringLiteral("%1 is a folder.").arg(native(path)));
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("Cannot create the folder %1.").arg(native(folder)));

    // A replaced file keeps its permissions; a new one gets the usual ones
    // (the umask applies). A private file is never readable by others, not
    // even for a moment.
    const QByteArray target_name = QFile::encodeName(target);
    struct stat old = {};
    const bool replacing = ::stat(target_name.constData(), &old) == 0;
    const mode_t create_mode = owner_only || replacing ? S_IRUSR | S_IWUSR : 0666;
    QString temp_path;
    const int fd = create_temporary(target, create_mode, temp_path);
    if (fd < 0)
        return fail(QStringLiteral("Cannot write %1: %2").arg(native(path), errno_text(errno)));
    const QByteArray temp_name = QFile::encodeName(temp_path);
    // Every step is checked: a write, the sync or the close can each be the
    // one that finds the disk full, and the old file must stay then.
    const auto give_up = [&](int code, const char* verb) {
        ::unlink(temp_name.constData());
        return fail(QStringLiteral("%1 %2: %3").arg(QLatin1String(verb), native(path), errno_text(code)));
    };
    if (!owner_only && replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
        const int code = errno;
        ::close(fd);
        return give_up(code, "Cannot write");
    }
    if (!write_fully(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return give_up(code, "Cannot write");
    }
    if (::close(fd) != 0)
        return give_up(errno, "Cannot write");
    if (::rename(temp_name.constData(), target_name.constData()) != 0)
        return give_up(errno, "Cannot save");
    sync_folder(folder);
    if (error)
        error->clear();
    return true;
}

}  // namespace

void sync_folder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool save_file_atomic(const QString& path, const QByteArray& bytes, QString* error)
{
    return save_atomic(path, bytes, error, false);
}

bool save_private_file_atomic(const QString& path, const QByteArray& bytes, QString* error)
{
    return save_atomic(path, bytes, error, true);
}

std::optional<QByteArray> read_whole_file(const QString& path)
{
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

QString set_aside_corrupt_file(const QString& path, const QDateTime& now)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return {};
    }
    const QString base = path + QStringLiteral(".corrupt-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 10000; ++n) {
        const QString target = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
            continue;
        }
        // QFile::copy never overwrites, so a copy made meanwhile is kept.
        if (QFile::copy(path, target)) {
            return target;
        }
        if (!QFileInfo::exists(target)) {
            return {};
        }
    }
    return {};
}

bool CorruptFileGuard::before_save(const QDateTime& now)
{
    if (pending_path_.isEmpty()) {
        return true;
    }
    // A broken file that has gone meanwhile needs no copy.
    if (!QFileInfo(pending_path_).isFile()) {
        pending_path_.clear();
        return true;
    }
    QString copy = set_aside_corrupt_file(pending_path_, now);
    if (copy.isEmpty())
        return false;
    copy_path_ = std::move(copy);
    pending_path_.clear();
    return true;
}

QString CorruptFileGuard::set_aside_now(const QDateTime& now)
{
    if (pending_path_.isEmpty() || !before_save(now))
        return {};
    return copy_path_;
}

}  // namespace zorv
