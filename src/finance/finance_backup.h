#pragma once

// Database snapshots of the ledger: a full copy through SQLite's online backup
// interface, a JSON manifest beside it with the copy's SHA-256 digest, and a
// row in backup_manifests. Every read of a snapshot checks that digest.

#include "finance_db.h"
#include "finance_models.h"

#include <QString>
#include <vector>

namespace zorv::finance {

class FinanceRepository;

// A refused backup operation (unknown snapshot, missing file, digest mismatch).
class BackupError : public LedgerValueError
{
public:
    using LedgerValueError::LedgerValueError;
};

// Automatic snapshots kept after each new one.
inline constexpr int AUTO_BACKUP_KEEP = 30;
inline constexpr const char* AUTO_BACKUP_NOTE = "post_commit";

class BackupService final
{
public:
    // `backup_dir` empty: the folder "backups" beside the ledger file. The
    // folder is created when missing (a failure shows at the first snapshot).
    BackupService(FinanceRepository& repo, const QString& db_path, const QString& backup_dir = {});

    const QString& backup_dir() const { return backup_dir_; }
    const QString& db_path() const { return db_path_; }

    // Takes a snapshot now. Must be called with no transaction open on the
    // ledger's connection. Throws DatabaseError or BackupError.
    BackupManifest create_backup(const QString& notes, int schema_version);
    // The snapshot after a ledger write: note "post_commit", then only the
    // newest AUTO_BACKUP_KEEP automatic snapshots are kept. A failure of the
    // pruning does not undo the snapshot.
    BackupManifest create_automatic_backup(int schema_version = SCHEMA_VERSION);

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
    // returns how many were deleted. A snapshot whose files cannot be deleted
    // keeps its row and is not counted.
    int prune_old_backups(int keep = AUTO_BACKUP_KEEP, const QString& only_notes = {});

    // Lower-case hexadecimal SHA-256 of a file, read in 64 KiB chunks.
    // Throws BackupError when the file cannot be read.
    static QString sha256_file(const QString& path);

    // Ledgers up to this size (file and write-ahead log) are copied through
    // memory and hashed while written; larger ones are copied file to file
    // and hashed afterwards.
    void set_memory_copy_limit(qint64 bytes) { memory_copy_limit_ = bytes; }

private:
    QString write_snapshot(const QString& snapshot_path) const;
    QString write_snapshot_through_memory(sqlite3* source, const QString& snapshot_path) const;
    QString write_snapshot_through_file(sqlite3* source, const QString& snapshot_path) const;
    BackupManifest find_manifest(const QString& manifest_id_or_path) const;
    bool owns_file(const QString& path) const;

    FinanceRepository& repo_;
    QString db_path_;
    QString backup_dir_;
    qint64 memory_copy_limit_ = 512LL * 1024 * 1024;
};

}  // namespace zorv::finance
