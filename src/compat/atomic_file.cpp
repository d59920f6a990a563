#include "atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zorv {

bool save_file_atomic(const QString& path, const QByteArray& bytes, QString* error)
{
    auto fail = [&](const QString& reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
    if (path.isEmpty()) {
        return fail(QStringLiteral("No file name given."));
    }
    const QFileInfo info(path);
    if (info.isDir()) {
        return fail(QStringLiteral("%1 is a folder.").arg(QDir::toNativeSeparators(path)));
    }
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        return fail(QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder)));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    if (!file.commit()) {
        return fail(QStringLiteral("Cannot save %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    if (error) {
        error->clear();
    }
    return true;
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
