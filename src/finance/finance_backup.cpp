#include "finance_backup.h"

#include "compat/atomic_file.h"
#include "compat/json_text.h"
#include "finance_digest.h"
#include "finance_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <sqlite3.h>

namespace zorv::finance {

namespace {

constexpr qint64 HASH_CHUNK = 65536;

// Copies the whole source database into the destination through the online
// backup interface, in one step. Throws DatabaseError.
void copy_database(sqlite3* source, sqlite3* destination)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        throw_database_error(destination, sqlite3_errcode(destination), "Cannot start the database copy");
    const int step_rc = sqlite3_backup_step(backup, -1);
    const int finish_rc = sqlite3_backup_finish(backup);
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
}

QString BackupService::sha256_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BackupError("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    Sha256 hash;
    QByteArray chunk(HASH_CHUNK, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), HASH_CHUNK);
        if (n < 0)
            throw BackupError("Cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        if (n == 0)
            break;
        hash.update(chunk.constData(), static_cast<std::size_t>(n));
    }
    return hash.finish_hex();
}

QString BackupService::write_snapshot(const QString& snapshot_path) const
{
    ConnectionGuard source {FinanceDB::open_connection(db_path_, false)};
    const QFileInfo ledger(db_path_);
    const qint64 ledger_bytes = ledger.size() + QFileInfo(db_path_ + QStringLiteral("-wal")).size();
    try {
        if (ledger_bytes <= memory_copy_limit_)
            return write_snapshot_through_memory(source.db, snapshot_path);
        return write_snapshot_through_file(source.db, snapshot_path);
    } catch (...) {
        remove_database_files(snapshot_path);
        throw;
    }
}

QString BackupService::write_snapshot_through_memory(sqlite3* source, const QString& snapshot_path) const
{
    // The copy lands in a private in-memory database whose image is then
    // written out and hashed in one pass: the digest describes exactly the
    // bytes written, and the file is read only once.
    // Reading the ledger through a memory map spares one system call per page.
    execute_sql(source, "PRAGMA mmap_size=1073741824");
    ConnectionGuard memory;
    const int rc = sqlite3_open_v2("file:zorv_snapshot?vfs=memdb", &memory.db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK)
        throw_database_error(memory.db, rc, "Cannot open the snapshot buffer");
    copy_database(source, memory.db);

    sqlite3_int64 size = 0;
    unsigned char* image = sqlite3_serialize(memory.db, "main", &size, SQLITE_SERIALIZE_NOCOPY);
    unsigned char* owned = nullptr;
    if (!image) {
        owned = sqlite3_serialize(memory.db, "main", &size, 0);
        image = owned;
    }
    struct Free
    {
        unsigned char* p;
        ~Free() { sqlite3_free(p); }
    } release {owned};
    if (!image)
        throw BackupError("Cannot read the snapshot buffer");

    QFile out(snapshot_path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw BackupError("Cannot write " + snapshot_path.toStdString() + ": " + out.errorString().toStdString());
    Sha256 hash;
    for (sqlite3_int64 offset = 0; offset < size; offset += HASH_CHUNK) {
        const qint64 n = std::min<qint64>(HASH_CHUNK, size - offset);
        hash.update(image + offset, static_cast<std::size_t>(n));
        if (out.write(reinterpret_cast<const char*>(image + offset), n) != n)
            throw BackupError("Cannot write " + snapshot_path.toStdString() + ": " + out.errorString().toStdString());
    }
    if (!out.flush())
        throw BackupError("Cannot write " + snapshot_path.toStdString() + ": " + out.errorString().toStdString());
    out.close();
    return hash.finish_hex();
}

QString BackupService::write_snapshot_through_file(sqlite3* source, const QString& snapshot_path) const
{
    {
        ConnectionGuard destination {FinanceDB::open_connection(snapshot_path, true)};
        // A snapshot is checked by its digest whenever it is read, so it
        // needs no journal or flush of its own while it is written.
        execute_sql(destination.db, "PRAGMA journal_mode=OFF");
        execute_sql(destination.db, "PRAGMA synchronous=OFF");
        copy_database(source, destination.db);
    }
    return sha256_file(snapshot_path);
}

BackupManifest BackupService::create_backup(const QString& notes, int schema_version)
{
    const QDir folder(backup_dir_);
    if (!folder.exists() && !QDir().mkpath(backup_dir_))
        throw BackupError("Cannot create the backup folder " + backup_dir_.toStdString());

    // Names from the local time and a random part; never reuse a name.
    const QString stamp = repo_.now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    QString snapshot_path;
    QString manifest_path;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString id8 = repo_.new_id().left(8);
        const QString base = QStringLiteral("finance_%1_%2").arg(stamp, id8);
        snapshot_path = folder.filePath(base + QStringLiteral(".sqlite"));
        manifest_path = folder.filePath(base + QStringLiteral("_manifest.json"));
        if (!QFileInfo::exists(snapshot_path) && !QFileInfo::exists(manifest_path))
            break;
        snapshot_path.clear();
    }
    if (snapshot_path.isEmpty())
        throw BackupError("Cannot choose a new snapshot name in " + backup_dir_.toStdString());

    // Copy the committed state through a connection of its own
    // and take the digest of the file as written.
    const QString digest = write_snapshot(snapshot_path);

    // The manifest.
    BackupManifest manifest;
    manifest.id = repo_.new_id();
    manifest.backup_path = snapshot_path;
    manifest.manifest_path = manifest_path;
    manifest.sha256 = digest;
    manifest.schema_version = schema_version;
    manifest.created_at = repo_.now_text();
    manifest.notes = notes;

    // The manifest's file, its members in this order.
    Json file = Json::object();
    file["id"] = manifest.id.toStdString();
    file["backup_path"] = manifest.backup_path.toStdString();
    file["sha256"] = manifest.sha256.toStdString();
    file["schema_version"] = manifest.schema_version;
    file["created_at"] = manifest.created_at.toStdString();
    file["notes"] = manifest.notes.toStdString();
    QString error;
    if (!save_file_atomic(manifest_path, dump_json_bytes(file, JsonStyle::Pretty), &error))
        throw BackupError(
            "Cannot write the backup manifest " + manifest_path.toStdString() + ": " + error.toStdString());

    // The manifest's row.
    TransactionScope tx(repo_.conn());
    repo_.insert_backup_manifest(manifest);
    tx.commit();
    return manifest;
}

BackupManifest BackupService::create_automatic_backup(int schema_version)
{
    BackupManifest manifest = create_backup(QString::fromLatin1(AUTO_BACKUP_NOTE), schema_version);
    try {
        prune_old_backups(AUTO_BACKUP_KEEP, QString::fromLatin1(AUTO_BACKUP_NOTE));
    } catch (const std::exception&) {
        // The snapshot stands; the next one prunes again.
    }
    return manifest;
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
        const BackupManifest& m = manifests[i];
        bool files_gone = true;
        for (const QString& path : {m.backup_path, m.manifest_path}) {
            if (path.isEmpty() || !QFileInfo::exists(path))
                continue;
            // Only files of this backup folder are ever deleted.
            if (!owns_file(path) || !QFile::remove(path)) {
                files_gone = false;
                break;
            }
        }
        if (!files_gone)
            continue;
        repo_.delete_backup_manifest(m.id);
        ++deleted;
    }
    return deleted;
}

}  // namespace zorv::finance
