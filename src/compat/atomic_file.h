#pragma once

// Saving and loading whole files without losing data.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zorv {

// Writes `bytes` as the whole content of `path` through a temporary file in
// the same folder that is renamed over the old file (QSaveFile), creating the
// folder when missing. On failure the old file is left as it was, false is
// returned and `error` (when given) gets a readable reason.
bool save_file_atomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Reads the whole file; nothing when it does not exist or cannot be read.
std::optional<QByteArray> read_whole_file(const QString& path);

// Copies a file that failed to parse to "<name>.corrupt-<YYYYMMDD-HHMMSS>"
// beside it (local time `now`; a numbered suffix "-2", "-3", ... keeps two
// copies in one second apart) and returns the copy's path, or an empty
// string when the copy failed. The original stays in place.
QString set_aside_corrupt_file(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

// The pattern every JSON store uses: remembers that the loaded file was
// broken, and sets it aside once, right before the first save overwrites it.
class CorruptFileGuard final
{
public:
    void mark_corrupt(const QString& path) { pending_path_ = path; }
    bool pending() const { return !pending_path_.isEmpty(); }
    // Call before writing; sets the broken file aside (at most once). False
    // when the copy could not be made: the caller should not overwrite the
    // file then (the guard tries again on the next save).
    bool before_save(const QDateTime& now = QDateTime::currentDateTime());
    // Sets a pending broken file aside now rather than at the first save, so
    // the copy can be named to the user; the copy's path, or empty when
    // nothing was set aside (no broken file, or the copy failed).
    QString set_aside_now(const QDateTime& now = QDateTime::currentDateTime());
    // The copy this guard made, empty before.
    const QString& copy_path() const { return copy_path_; }

private:
    QString pending_path_;
    QString copy_path_;
};

}  // namespace zorv
