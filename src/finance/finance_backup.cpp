#include "finance_backup.h"

#include "compat/atomic_file.h"
#include "compat/json_text.h"
#include "finance_digest.h"
#include "finance_repository.h"
#include "snapshot_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace zorv::finance {

namespace {

constexpr qint64 HASH_CHUNK = 65536;

// Pages copied per step of a snapshot: between steps the copy looks whether
// it should stop.
constexpr int SNAPSHOT_STEP_PAGES = 4096;

// Copies the whole source database into the destination through the online
// backup interface, `pages_per_step` pages at a time (-1: in one step).
// Throws DatabaseError, or BackupError when `cancelled` turns true.
void copy_database(
    sqlite3* source, sqlite3* destination, int pages_per_step = -1, const std::atomic<bool>* cancelled = nullptr)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        throw_database_error(destination, sqlite3_errcode(destination), "Cannot start the database copy");
    int step_rc = SQLITE_OK;
    bool stopped = false;
    while (step_rc == SQLITE_OK) {
        if (cancelled && cancelled->load()) {
            stopped = true;
            break;
        }
        step_rc = sqlite3_backup_step(backup, pages_per_step);
    }
    const int finish_rc = sqlite3_backup_finish(backup);
    if (stopped)
        throw BackupError("The snapshot was stopped");
    if (step_rc != SQLITE_DONE)
        throw_database_error(destination, finish_rc != SQLITE_OK ? finish_rc : step_rc, "Database copy failed");
    if (finish_rc != SQLITE_OK)
        throw_database_error(destination, finish_rc, "Database copy failed");
}

void remove_database_files(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
}

// Copies `source` to `destination` while hashing the bytes copied, so the
// digest describes exactly the copy. Returns the digest.
QString copy_and_hash(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw BackupError("Cannot read the snapshot " + source.toStdString() + ": " + in.errorString().toStdString());
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BackupError("Cannot write " + destination.toStdString() + ": " + out.errorString().toStdString());
    Sha256 hash;
    QByteArray chunk(HASH_CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(chunk.data(), HASH_CHUNK);
        if (n < 0)
            throw BackupError("Cannot read the snapshot " + source.toStdString());
        if (n == 0)
            break;
        hash.update(chunk.constData(), static_cast<std::size_t>(n));
        if (out.write(chunk.constData(), n) != n)
            throw BackupError("Cannot write " + destination.toStdString() + ": " + out.errorString().toStdString());
    }
    if (!out.flush())
        throw BackupError("Cannot write " + destination.toStdString());
    out.close();
    return hash.finish_hex();
}

// Lower-case hexadecimal SHA-256 of a file, read in chunks; stops with
// BackupError when `cancelled` turns true.
QString hash_file(const QString& path, const std::atomic<bool>* cancelled = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BackupError("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    Sha256 hash;
    QByteArray chunk(HASH_CHUNK, Qt::Uninitialized);
    for (;;) {
        if (cancelled && cancelled->load())
            throw BackupError("The snapshot was stopped");
        const qint64 n = file.read(chunk.data(), HASH_CHUNK);
        if (n < 0)
            throw BackupError("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        if (n == 0)
            break;
        hash.update(chunk.constData(), static_cast<std::size_t>(n));
    }
    return hash.finish_hex();
}

// The digest of a file just written, after the file has reached the disk,
// so a manifest row filed later never names a snapshot that a power cut
// could still take away.
QString hash_durable_file(const QString& path, const std::atomic<bool>* cancelled)
{
    const QString digest = hash_file(path, cancelled);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw BackupError("Cannot write " + path.toStdString() + " to the disk");
    return digest;
}

// Gives a finished file its final name; throws BackupError when it cannot.
void move_into_place(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw BackupError("Cannot name the snapshot file " + to.toStdString() + ": " + std::strerror(errno));
}

// Closes a connection when the scope ends.
struct ConnectionGuard
{
    sqlite3* db = nullptr;
    ~ConnectionGuard() { FinanceDB::close_connection(db); }
};

}  // namespace

BackupService::BackupService(FinanceRepository& repo, const QString& db_path, const QString& backup_dir)
    : repo_(repo)
    , db_path_(db_path)
{
    const QString folder
        = backup_dir.isEmpty() ? QFileInfo(db_path).absoluteDir().filePath(QStringLiteral("backups")) : backup_dir;
    backup_dir_ = QFileInfo(folder).absoluteFilePath();
    // A folder that cannot be made now fails each snapshot instead, so the
    // ledger itself stays usable.
    QDir().mkpath(backup_dir_);
    // What snapshots killed or stopped before they were finished left behind.
    remove_unfinished_snapshots(backup_dir_);
}

QString BackupService::sha256_file(const QString& path)
{
    return hash_file(path);
}

BackupManifest BackupService::write_snapshot_files(const QString& db_path, const QString& backup_dir,
    const QString& notes, int schema_version, const LedgerSources& sources, const SnapshotControl& control)
{
    const QDir folder(backup_dir);
    if (!folder.exists() && !QDir().mkpath(backup_dir))
        throw BackupError("Cannot create the backup folder " + backup_dir.toStdString());

    // Names from the local time and a random part; never reuse a name.
    const QString stamp = sources.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    SnapshotPaths paths;
    for (int attempt = 0; attempt < 16 && paths.snapshot.isEmpty(); ++attempt) {
        const SnapshotPaths candidate
            = SnapshotPaths::in(backup_dir, QStringLiteral("finance_%1_%2").arg(stamp, sources.new_id().left(8)));
        if (candidate.all_free())
            paths = candidate;
    }
    if (paths.snapshot.isEmpty())
        throw BackupError("Cannot choose a new snapshot name in " + backup_dir.toStdString());

    // Both files are written under their temporary names, and locked as
    // under way, until both are complete and on the disk.
    SnapshotLock lock = SnapshotLock::create(paths.partial_snapshot);
    bool snapshot_placed = false;
    BackupManifest manifest;
    try {
        // The committed state, read through a connection of its own inside
        // one read transaction, so every step of the copy sees the same
        // state while the ledger goes on writing. The pages go straight
        // into the snapshot file; the digest is taken of the file as written.
        {
            ConnectionGuard source {FinanceDB::open_connection(db_path, false)};
            ConnectionGuard destination {FinanceDB::open_connection(paths.partial_snapshot, true)};
            // A snapshot is checked by its digest whenever it is read, so it
            // needs no journal of its own while it is written.
            execute_sql(destination.db, "PRAGMA journal_mode=OFF");
            execute_sql(destination.db, "PRAGMA synchronous=OFF");
            TransactionScope view(source.db);
            execute_sql(source.db, "SELECT COUNT(*) FROM sqlite_master");
            if (control.began)
                control.began();
            copy_database(source.db, destination.db, SNAPSHOT_STEP_PAGES, control.cancelled);
        }
        const QString digest = hash_durable_file(paths.partial_snapshot, control.cancelled);

        manifest.id = sources.new_id();
        manifest.backup_path = paths.snapshot;
        manifest.manifest_path = paths.manifest;
        manifest.sha256 = digest;
        manifest.schema_version = schema_version;
        manifest.created_at = ledger_timestamp(sources.now());
        manifest.notes = notes;

        // The manifest file, members in this order.
        Json file = Json::object();
        file["id"] = manifest.id.toStdString();
        file["backup_path"] = manifest.backup_path.toStdString();
        file["sha256"] = manifest.sha256.toStdString();
        file["schema_version"] = manifest.schema_version;
        file["created_at"] = manifest.created_at.toStdString();
        file["notes"] = manifest.notes.toStdString();
        QString error;
        if (!save_file_atomic(paths.partial_manifest, dump_json_bytes(file, JsonStyle::Pretty), &error))
            throw BackupError(
                "Cannot write the backup manifest " + paths.manifest.toStdString() + ": " + error.toStdString());
        if (control.cancelled && control.cancelled->load())
            throw BackupError("The snapshot was stopped");

        // The snapshot first: a manifest never names a file that is not there.
        move_into_place(paths.partial_snapshot, paths.snapshot);
        snapshot_placed = true;
        move_into_place(paths.partial_manifest, paths.manifest);
        sync_folder(backup_dir);
    } catch (...) {
        remove_database_files(paths.partial_snapshot);
        QFile::remove(paths.partial_manifest);
        if (snapshot_placed)
            QFile::remove(paths.snapshot);
        throw;
    }
    return manifest;
}

void BackupService::record_manifest(BackupManifest& manifest)
{
    TransactionScope tx(repo_.conn());
    repo_.insert_backup_manifest(manifest);
    tx.commit();
}

BackupManifest BackupService::create_backup(const QString& notes, int schema_version)
{
    BackupManifest manifest = write_snapshot_files(db_path_, backup_dir_, notes, schema_version, repo_.sources());
    record_manifest(manifest);
    return manifest;
}

BackupManifest BackupService::create_automatic_backup(int schema_version)
{
    BackupManifest manifest = create_backup(QString::fromLatin1(AUTO_BACKUP_NOTE), schema_version);
    prune_automatic_backups();
    return manifest;
}

void BackupService::prune_automatic_backups()
{
    try {
        prune_old_backups(AUTO_BACKUP_KEEP, QString::fromLatin1(AUTO_BACKUP_NOTE));
    } catch (const std::exception&) {
        // The snapshots stand; the next one prunes again.
    }
}

std::vector<BackupManifest> BackupService::list_backups(long long limit) const
{
    return repo_.list_backup_manifests(limit);
}

BackupManifest BackupService::find_manifest(const QString& manifest_id_or_path) const
{
    const QString as_path
        = manifest_id_or_path.isEmpty() ? QString() : QFileInfo(manifest_id_or_path).absoluteFilePath();
    for (const BackupManifest& m : repo_.list_backup_manifests(1000)) {
        if (m.id == manifest_id_or_path || m.backup_path == manifest_id_or_path
            || (!as_path.isEmpty() && QFileInfo(m.backup_path).absoluteFilePath() == as_path))
            return m;
    }
    throw BackupError("Backup not found: '" + manifest_id_or_path.toStdString() + "'");
}

BackupManifest BackupService::verify_backup(const QString& manifest_id_or_path) const
{
    const BackupManifest manifest = find_manifest(manifest_id_or_path);
    if (!QFileInfo(manifest.backup_path).isFile())
        throw BackupError("Snapshot file missing: " + manifest.backup_path.toStdString());
    const QString actual = sha256_file(manifest.backup_path);
    if (actual != manifest.sha256.toLower())
        throw BackupError("SHA256 mismatch for " + QFileInfo(manifest.backup_path).fileName().toStdString()
            + ": expected " + manifest.sha256.toStdString() + ", got " + actual.toStdString());
    return manifest;
}

void BackupService::restore_from_backup(const QString& manifest_id_or_path, const QString& target_db_path)
{
    const BackupManifest manifest = find_manifest(manifest_id_or_path);
    if (!QFileInfo(manifest.backup_path).isFile())
        throw BackupError("Snapshot file missing: " + manifest.backup_path.toStdString());

    // Work on a private copy whose bytes are the ones hashed, so the file
    // restored is exactly the file verified, even if the snapshot changes
    // meanwhile.
    const QString staging
        = QDir(backup_dir_).filePath(QStringLiteral(".restore-%1.sqlite").arg(repo_.new_id().left(8)));
    struct StagingCleanup
    {
        QString path;
        ~StagingCleanup() { remove_database_files(path); }
    } cleanup {staging};

    const QString actual = copy_and_hash(manifest.backup_path, staging);
    if (actual != manifest.sha256.toLower())
        throw BackupError("SHA256 mismatch for " + QFileInfo(manifest.backup_path).fileName().toStdString()
            + ": expected " + manifest.sha256.toStdString() + ", got " + actual.toStdString());

    ConnectionGuard source {FinanceDB::open_connection(staging, false)};
    ConnectionGuard destination {FinanceDB::open_connection(target_db_path, true)};
    copy_database(source.db, destination.db);
}

bool BackupService::owns_file(const QString& path) const
{
    const QFileInfo info(path);
    return info.absoluteDir() == QDir(backup_dir_) && info.fileName().startsWith(QStringLiteral("finance_"));
}

int BackupService::prune_old_backups(int keep, const QString& only_notes)
{
    if (keep < 0)
        keep = 0;
    std::vector<BackupManifest> manifests = repo_.list_backup_manifests(1000);
    if (!only_notes.isEmpty())
        std::erase_if(manifests, [&](const BackupManifest& m) { return m.notes != only_notes; });
    int deleted = 0;
    for (std::size_t i = static_cast<std::size_t>(keep); i < manifests.size(); ++i) {
        BackupManifest& m = manifests[i];
        // Only files of this backup folder are ever deleted.
        const auto foreign
            = [&](const QString& path) { return !path.isEmpty() && QFileInfo::exists(path) && !owns_file(path); };
        if (foreign(m.backup_path) || foreign(m.manifest_path))
            continue;
        repo_.delete_backup_manifest(m.id);
        bool files_gone = true;
        for (const QString& path : {m.backup_path, m.manifest_path}) {
            if (!path.isEmpty() && QFileInfo::exists(path) && !QFile::remove(path)) {
                files_gone = false;
                break;
            }
        }
        if (!files_gone) {
            // The snapshot that is still there keeps its row.
            if (QFileInfo::exists(m.backup_path))
                repo_.insert_backup_manifest(m);
            continue;
        }
        ++deleted;
    }
    return deleted;
}

}  // namespace zorv::finance
