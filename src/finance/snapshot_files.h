#pragma once

// The files of one snapshot on their way to the backup folder. A snapshot is
// written under a temporary name ("<final name>.partial", its manifest too)
// and gets its final name only once it is complete, synced and its manifest
// is synced beside it, so a program killed in the middle never leaves a file
// that looks like a snapshot.
//
// While a snapshot is under way its file is locked (flock, which SQLite's own
// locks on the file leave alone), from the moment it is made until both
// files have their final names. Opening the ledger removes what unfinished
// snapshots left behind; the lock keeps it from removing one that another
// connection, in this process or another, is still writing.

#include <QString>

namespace zorv::finance {

inline constexpr char SNAPSHOT_PARTIAL_SUFFIX[] = ".partial";

struct SnapshotPaths
{
    QString snapshot;  // finance_<stamp>_<id8>.sqlite
    QString manifest;  // finance_<stamp>_<id8>_manifest.json
    QString partial_snapshot;  // the same with ".partial" appended
    QString partial_manifest;

    // `base` is the common start of the names, "finance_<stamp>_<id8>".
    static SnapshotPaths in(const QString& folder, const QString& base);
    // No file of any of the four names exists.
    bool all_free() const;
};

// An exclusive lock on a snapshot file under way; released when destroyed.
class SnapshotLock final
{
public:
    SnapshotLock() = default;
    ~SnapshotLock();
    SnapshotLock(SnapshotLock&& other) noexcept;
    SnapshotLock& operator=(SnapshotLock&& other) noexcept;
    SnapshotLock(const SnapshotLock&) = delete;
    SnapshotLock& operator=(const SnapshotLock&) = delete;

    // Makes the (new, empty) file at `path` and locks it. Throws BackupError
    // when the file exists already or cannot be made or locked.
    static SnapshotLock create(const QString& path);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// Removes from `backup_dir` the files of snapshots that never got their
// final names (killed, stopped or failed), unless their snapshot is still
// being written. Finished snapshots, and files with a final name that have
// no row, are left alone. Returns how many files were removed; never throws.
int remove_unfinished_snapshots(const QString& backup_dir);

}  // namespace zorv::finance
