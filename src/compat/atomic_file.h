#pragma once

// Saving and loading whole files without losing data.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zorv {

// Writes `bytes` as the whole content of `path` through a temporary file in
// the same folder that is renamed over the old file, creating the folder when
// missing. Each write, the sync to the disk, the close and the rename are
// checked, so a full disk or a failing device is a failure, never an empty
// or cut file. On failure the old file is left as it was, the temporary file
// is removed, false is returned and `error` (when given) gets a readable
// reason. A replaced file keeps its permissions; a link is written through
// to the file it names.
bool save_file_atomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same for a file only its owner may read or write (mode 0600 from the
// temporary file's first byte on); a link in its place is replaced, not
// written through.
bool save_private_file_atomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Makes the names in `folder` as they are now durable (after a rename into
// it). Not every file system can sync a folder; a failure is passed over,
// the files are whole under whichever name either way.
void sync_folder(const QString& folder);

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
