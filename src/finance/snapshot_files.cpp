#include "snapshot_files.h"

#include "finance_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zorv::finance {

namespace {

QString suffix()
{
    return QString::fromLatin1(SNAPSHOT_PARTIAL_SUFFIX);
}

// The files an unfinished snapshot can leave: its file under the temporary
// name (with SQLite's companions), its manifest under the temporary name and
// the temporary file of that manifest's own save. The first group is the
// start of the names, the snapshot's key.
const QRegularExpression& unfinished_name()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(finance_.+?)(?:\.sqlite\.partial(?:-journal|-wal|-shm)?|_manifest\.json\.partial(?:\.[A-Za-z0-9]{6})?)$)"));
    return pattern;
}

// Another connection holds the snapshot lock on the file at `path`.
bool being_written(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

}  // namespace

SnapshotPaths SnapshotPaths::in(const QString& folder, const QString& base)
{
    const QDir dir(folder);
    SnapshotPaths paths;
    paths.snapshot = dir.filePath(base + QStringLiteral(".sqlite"));
    paths.manifest = dir.filePath(base + QStringLiteral("_manifest.json"));
    paths.partial_snapshot = paths.snapshot + suffix();
    paths.partial_manifest = paths.manifest + suffix();
    return paths;
}

bool SnapshotPaths::all_free() const
{
    for (const QString* path : {&snapshot, &manifest, &partial_snapshot, &partial_manifest}) {
        const QFileInfo info(*path);
        if (info.exists() || info.isSymLink())
            return false;
    }
    return true;
}

SnapshotLock::~SnapshotLock()
{
    release();
}

SnapshotLock::SnapshotLock(SnapshotLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{ }

SnapshotLock& SnapshotLock::operator=(SnapshotLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void SnapshotLock::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

SnapshotLock SnapshotLock::create(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](const char* what) {
        return BackupError(std::string(what) + " " + path.toStdString() + ": " + std::strerror(errno));
    };
    SnapshotLock lock;
    lock.fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (lock.fd_ < 0)
        throw fail("Cannot create the snapshot file");
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
        const BackupError error = fail("Cannot lock the snapshot file");
        ::unlink(name.constData());
        throw error;
    }
    // A clean-up that came between the making and the lock may have taken
    // the name away: then this is not the file under that name.
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(lock.fd_, &opened) != 0 || ::stat(name.constData(), &named) != 0 || opened.st_dev != named.st_dev
        || opened.st_ino != named.st_ino) {
        throw BackupError("Cannot create the snapshot file " + path.toStdString() + ": it was removed meanwhile");
    }
    return lock;
}

int remove_unfinished_snapshots(const QString& backup_dir)
{
    int removed = 0;
    try {
        const QDir folder(backup_dir);
        const QStringList names = folder.entryList(
            {QStringLiteral("finance_*") + suffix() + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names) {
            const QRegularExpressionMatch match = unfinished_name().match(name);
            if (!match.hasMatch())
                continue;
            // Under way: its file is locked under the temporary name, or,
            // for a moment, under the final one while the manifest is moved.
            const SnapshotPaths paths = SnapshotPaths::in(backup_dir, match.captured(1));
            if (being_written(paths.partial_snapshot) || being_written(paths.snapshot))
                continue;
            if (::unlink(QFile::encodeName(folder.filePath(name)).constData()) == 0)
                ++removed;
        }
    } catch (...) {
        // What is left stays for the next opening.
    }
    return removed;
}

}  // namespace zorv::finance
