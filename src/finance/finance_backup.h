#pragma once

// Database snapshots of the ledger: a full copy through SQLite's online backup
// interface, a JSON manifest beside it with the copy's SHA-256 digest, and a
// row in backup_manifests. Every read of a snapshot checks that digest.

#include "finance_db.h"
#include "finance_models.h"

#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace zorv::finance {

class FinanceRepository;

// A refused backup operation (unknown snapshot, missing file, digest mismatch).
class BackupError : public LedgerValueError
{
public:
    using LedgerValueError::LedgerValueError;
};

// How a snapshot taken away from the ledger's thread is steered.
struct SnapshotControl
{
    // Polled between steps of the copy: when it turns true the copy stops,
    // its file is removed and the snapshot fails with BackupError.
    const std::atomic<bool>* cancelled = nullptr;
    // Runs once the snapshot's view of the ledger is fixed, before the copy.
    std::function<void()> began;
};

// Automatic snapshots kept after each new one.
inline constexpr int AUTO_BACKUP_KEEP = 30;
inline constexpr const char* AUTO_BACKUP_NOTE = "post_commit";

class BackupService final
{
public:
    // `backup_dir` empty: the folder "backups" beside the ledger file. The
    // folder is created when missing (a failure shows at the first snapshot),
    // and what unfinished snapshots left in it is removed
    // (remove_unfinished_snapshots).
    BackupService(FinanceRepository& repo, const QString& db_path, const QString& backup_dir = {});

    const QString& backup_dir() const { return backup_dir_; }
    const QString& db_path() const { return db_path_; }
    FinanceRepository& repository() const { return repo_; }

    // Takes a snapshot now. Must be called with no transaction open on the
    // ledger's connection. Throws DatabaseError or BackupError.
    BackupManifest create_backup(const QString& notes, int schema_version);

    // The files of a snapshot of the ledger at `db_path`, without its row:
    // names from `sources`' time and a random part, the copy through a
    // connection of its own straight into the snapshot file, its digest, and
    // the manifest file. Both are written under temporary names and get
    // their final names once both are complete and on the disk; any failure
    // (or a stop through `control`) removes every file it wrote. Uses
    // nothing of the ledger's own connection, so it may run on any thread.
    // Throws DatabaseError or BackupError.
    static BackupManifest write_snapshot_files(const QString& db_path, const QString& backup_dir, const QString& notes,
        int schema_version, const LedgerSources& sources, const SnapshotControl& control = {});
    // Files the row of a snapshot written by write_snapshot_files, in a
    // transaction of its own on the ledger's connection.
    void record_manifest(BackupManifest& manifest);

    // The snapshot after a ledger write, taken here and now: note
    // "post_commit", then only the newest AUTO_BACKUP_KEEP automatic
    // snapshots are kept. A failure of the pruning does not undo the snapshot.
    BackupManifest create_automatic_backup(int schema_version = SCHEMA_VERSION);
    // Keeps the newest AUTO_BACKUP_KEEP automatic snapshots; never throws.
    void prune_automatic_backups();

    std::vector<BackupManifest> list_backups(long long limit = 20) const;

    // The manifest of `manifest_id_or_path` after checking that its snapshot
    // exists and still has its digest. Throws BackupError with the readable
    // message otherwise.
    BackupManifest verify_backup(const QString& manifest_id_or_path) const;

    // Copies a verified snapshot into the database at `target_db_path`.
    // Connections open on the target (the ledger's own among them) stay valid
    // and see the restored content. Nothing is changed on any failure.
    void restore_from_backup(const QString& manifest_id_or_path, const QString& target_db_path);

    // Deletes all but the newest `keep` snapshots (only those whose notes
    // equal `only_notes` when it is given), their manifest files and rows;
    // returns how many were deleted. Each row goes before its files, so a
    // program killed in between leaves files without a row, never a row
    // without its snapshot. A snapshot whose file cannot be deleted gets its
    // row back and is not counted.
    int prune_old_backups(int keep = AUTO_BACKUP_KEEP, const QString& only_notes = {});

    // Lower-case hexadecimal SHA-256 of a file, read in 64 KiB chunks.
    // Throws BackupError when the file cannot be read.
    static QString sha256_file(const QString& path);

private:
    BackupManifest find_manifest(const QString& manifest_id_or_path) const;
    bool owns_file(const QString& path) const;

    FinanceRepository& repo_;
    QString db_path_;
    QString backup_dir_;
};

}  // namespace zorv::finance
