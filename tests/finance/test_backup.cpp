/*
 * Checks the life of a ledger snapshot on real files: taking it, describing it in a manifest,
 * restoring it, refusing a bad one and pruning old ones. Each test builds its own Ledger, so no
 * files or rows are shared between tests. The usual path is to commit a plan, take a snapshot,
 * commit another plan and then see which of the two a restore or a SnapshotView finds. Row counts
 * in the live ledger are compared with the files in the backup folder, because the two have to
 * stay in step.
 */
#include "ledger_test_util.h"
#include "snapshot_view.h"
#include "test_env.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Keeps the last path component, the form in which the digest mismatch message names a snapshot.
QString file_name(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Changes the file's content but not its size, so a check of existence or length would not notice.
// The file must not be empty, as the last byte is read.
void tamper(const QString& path)
{
    QFile f(path);
    // A failed check here only leaves this helper; the calling test goes on, though it is already
    // marked as failed.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // XOR with a non-zero value always gives a different byte, whatever was there before.
    bytes[bytes.size() - 1] = static_cast<char>(bytes.at(bytes.size() - 1) ^ 0x5a);
    // Reading moved the position to the end; without going back, the write would append a second
    // copy.
    f.seek(0);
    f.write(bytes);
}

// Gives an empty string when nothing is thrown, so comparing with an expected message also fails
// if the action wrongly succeeds.
QString message_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

class FinanceBackupTest final : public QObject
{
    Q_OBJECT
private slots:
    void snapshot_files_and_manifest()
    {
        FakeSources clock;
        Ledger l(clock.sources());
        commit_create_plan(l, make_plan("p1", QStringLiteral("房租")));
        const BackupManifest m = l.backups->create_backup("post_commit", SCHEMA_VERSION);

        // Snapshot and manifest share this base name; only the endings .sqlite and _manifest.json
        // differ.
        const QString base = file_name(m.backup_path).chopped(QStringLiteral(".sqlite").size());
        // The date and time come from the ledger's clock, not the system's, so only the last eight
        // hex digits vary between runs.
        QVERIFY2(QRegularExpression("^finance_20250301_140509_[0-9a-f]{8}$").match(base).hasMatch(), qPrintable(base));
        QCOMPARE(QFileInfo(m.backup_path).absolutePath(), l.backups->backup_dir());
        QCOMPARE(m.manifest_path, QDir(l.backups->backup_dir()).filePath(base + "_manifest.json"));
        QVERIFY(QFileInfo::exists(m.backup_path));
        QCOMPARE(m.sha256, BackupService::sha256_file(m.backup_path));
        QCOMPARE(m.sha256.size(), 64);
        QVERIFY(!base.endsWith(m.id.left(8)));  // the manifest id is not the name's random part
        QCOMPARE(m.schema_version, 3);
        QCOMPARE(m.notes, QStringLiteral("post_commit"));
        QCOMPARE(m.created_at, QStringLiteral("2025-03-01T14:05:09"));

        // Field order, indentation and the missing final newline are all part of the expectation.
        // The three arguments are filled in one pass, so a percent sign in the path would not be
        // replaced again.
        const QByteArray expected = QStringLiteral("{\n"
                                                   "  \"id\": \"%1\",\n"
                                                   "  \"backup_path\": \"%2\",\n"
                                                   "  \"sha256\": \"%3\",\n"
                                                   "  \"schema_version\": 3,\n"
                                                   "  \"created_at\": \"2025-03-01T14:05:09\",\n"
                                                   "  \"notes\": \"post_commit\"\n"
                                                   "}")
                                        .arg(m.id, m.backup_path, m.sha256)
                                        .toUtf8();
        QCOMPARE(zorv::test::read_file(m.manifest_path), expected);

        const std::vector<BackupManifest> rows = l.backups->list_backups();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].id, m.id);
        QCOMPARE(rows[0].manifest_path, m.manifest_path);
        QCOMPARE(rows[0].sha256, m.sha256);
    }

    // The snapshot holds one plan and the live ledger two by the time of the restore, so a final
    // count of one shows the older state came back.
    void snapshot_is_copied_file_to_file_and_restores()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        const BackupManifest m = l.backups->create_backup({}, SCHEMA_VERSION);
        QCOMPARE(m.sha256, BackupService::sha256_file(m.backup_path));
        SnapshotView view(m.backup_path);
        QCOMPARE(view.count("SELECT COUNT(*) FROM plans"), 1);
        commit_create_plan(l, make_plan("p2", "b"));
        l.backups->restore_from_backup(m.id, l.db_path);
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 1);
        // Exactly the snapshot and its manifest may remain. Hidden files are included so that a
        // leftover working copy would be counted.
        QCOMPARE(QDir(l.backups->backup_dir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void two_snapshots_in_one_second_get_different_names()
    {
        FakeSources clock;  // the clock stands still
        Ledger l(clock.sources());
        const BackupManifest a = l.backups->create_backup({}, SCHEMA_VERSION);
        const BackupManifest b = l.backups->create_backup({}, SCHEMA_VERSION);
        QVERIFY(a.backup_path != b.backup_path);
        QVERIFY(a.manifest_path != b.manifest_path);
        // The first 24 characters are finance_, the date, the time and the underscores. They match
        // because the clock stands still, so the random part alone keeps the names apart.
        QCOMPARE(file_name(a.backup_path).left(24), file_name(b.backup_path).left(24));
        QVERIFY(QFileInfo::exists(a.backup_path) && QFileInfo::exists(b.backup_path));
    }

    // A snapshot is copied before its own manifest row is written. The first copy therefore lists
    // no snapshots, the second lists the first, and the live ledger lists both.
    void snapshot_holds_its_write_but_not_its_own_row()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        const BackupManifest first = l.backups->create_backup({}, SCHEMA_VERSION);
        commit_create_plan(l, make_plan("p2", "b"));
        const BackupManifest second = l.backups->create_backup({}, SCHEMA_VERSION);

        SnapshotView one(first.backup_path);
        QCOMPARE(one.count("SELECT COUNT(*) FROM plans"), 1);
        QCOMPARE(one.count("SELECT COUNT(*) FROM backup_manifests"), 0);
        SnapshotView two(second.backup_path);
        QCOMPARE(two.count("SELECT COUNT(*) FROM plans"), 2);
        QCOMPARE(two.count("SELECT COUNT(*) FROM ledger_commits"), 2);
        QCOMPARE(two.count("SELECT COUNT(*) FROM backup_manifests"), 1);
        Statement s(two.db, "SELECT id FROM backup_manifests");
        QVERIFY(s.step());
        QCOMPARE(s.text(0), first.id);
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 2);
    }

    // Qt Test runs the slot of the same name without _data once for each row, here once for each
    // way of naming a snapshot.
    void restore_brings_the_snapshot_back_data()
    {
        QTest::addColumn<bool>("by_path");
        QTest::newRow("by manifest id") << false;
        QTest::newRow("by snapshot path") << true;
    }
    void restore_brings_the_snapshot_back()
    {
        QFETCH(bool, by_path);
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        const BackupManifest m = l.backups->create_backup({}, SCHEMA_VERSION);
        commit_create_plan(l, make_plan("p2", "b"));
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 2);

        // The ledger stays open during the restore, so the content has to be replaced underneath a
        // live connection.
        l.backups->restore_from_backup(by_path ? m.backup_path : m.id, l.db_path);
        // The ledger's own open connection reads the restored content.
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 1);
        QVERIFY(l.repo->get_plan("p1"));
        QVERIFY(!l.repo->get_plan("p2"));
        // After the restore the ledger no longer lists the snapshot it came from, although its
        // files are still in the folder.
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 0);  // the snapshot's own table
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), 1);  // no commit for a restore
        // The ledger stays writable afterwards.
        commit_create_plan(l, make_plan("p3", "c"));
        // The restored p1 and the new p3; p2 is gone.
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 2);
        // No staging copy is left behind.
        QCOMPARE(QDir(l.backups->backup_dir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // The target does not exist beforehand. It is opened through a separate FinanceDB, so the plan
    // found there can only come from the restored file.
    void restore_into_another_file()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        const BackupManifest m = l.backups->create_backup({}, SCHEMA_VERSION);
        const QString other = QDir(l.dir.path()).filePath("restored.db");
        l.backups->restore_from_backup(m.id, other);
        FinanceDB db(other);
        FinanceRepository repo(db);
        QVERIFY(repo.get_plan("p1"));
    }

    // Each fault trips a different check: the lookup, the file's existence and the digest.
    void refused_restores_change_nothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("unknown id") << "unknown";
        QTest::newRow("snapshot missing") << "missing";
        QTest::newRow("snapshot changed") << "tampered";
    }
    void refused_restores_change_nothing()
    {
        QFETCH(QString, fault);
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        const BackupManifest m = l.backups->create_backup({}, SCHEMA_VERSION);
        commit_create_plan(l, make_plan("p2", "b"));

        QString argument = m.id;
        QString expected;
        if (fault == "unknown") {
            argument = QStringLiteral("no-such-backup");
            expected = QStringLiteral("Backup not found: 'no-such-backup'");
        } else if (fault == "missing") {
            QVERIFY(QFile::remove(m.backup_path));
            expected = QStringLiteral("Snapshot file missing: ") + m.backup_path;
        } else {
            tamper(m.backup_path);
            // The digest is computed after the change, so it is the value the service finds, while
            // the manifest still holds the one from before.
            expected = QStringLiteral("SHA256 mismatch for %1: expected %2, got %3")
                           .arg(file_name(m.backup_path), m.sha256, BackupService::sha256_file(m.backup_path));
        }
        // Restoring and verifying must refuse with the same text. The counts below then show that
        // two plans and one manifest row survived all these attempts.
        QCOMPARE(message_of([&] { l.backups->restore_from_backup(argument, l.db_path); }), expected);
        QCOMPARE(message_of([&] { l.backups->verify_backup(argument); }), expected);
        QVERIFY_THROWS_EXCEPTION(LedgerValueError, l.backups->restore_from_backup(argument, l.db_path));
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 2);
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 1);
    }

    // A matching digest only proves the file is unchanged since it was listed. This file passes
    // that check and has to be stopped by SQLite itself.
    void verified_snapshot_that_is_no_database_is_refused()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        const QString junk_path = QDir(l.backups->backup_dir()).filePath("finance_junk.sqlite");
        // The 21-byte text repeated 300 times gives 6300 bytes, so the file is not refused merely
        // for being short.
        QVERIFY(zorv::test::write_file(junk_path, QByteArray("not a database at all").repeated(300)));
        BackupManifest junk {.id = "junk",
            .backup_path = junk_path,
            .manifest_path = {},
            .sha256 = BackupService::sha256_file(junk_path)};
        l.repo->insert_backup_manifest(junk);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, l.backups->restore_from_backup("junk", l.db_path));
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 1);
    }

    void pruning_keeps_the_newest()
    {
        FakeSources clock;
        // Distinct times give the snapshots a definite age order; with equal times it would be
        // unclear which ones count as oldest.
        clock.step_seconds = 1;
        Ledger l(clock.sources());
        std::vector<BackupManifest> made;
        for (int i = 0; i < 35; ++i)
            made.push_back(l.backups->create_backup({}, SCHEMA_VERSION));
        // 35 snapshots less the 30 to keep leaves 5 to remove, so indexes 0 to 4 go and 5 to 34
        // stay.
        QCOMPARE(l.backups->prune_old_backups(30), 5);
        for (int i = 0; i < 35; ++i) {
            const bool kept = i >= 5;
            QCOMPARE(QFileInfo::exists(made[i].backup_path), kept);
            QCOMPARE(QFileInfo::exists(made[i].manifest_path), kept);
        }
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 30);
        // The list runs newest first, so its last entry is the oldest survivor. The limit of 100
        // lies above the 30 rows left, so it cuts nothing off.
        QCOMPARE(l.backups->list_backups(100).back().id, made[5].id);
        QCOMPARE(l.backups->prune_old_backups(30), 0);
    }

    void automatic_snapshots_are_pruned_to_thirty()
    {
        Ledger l;
        // Taken first, so it is the oldest of all and would be the first to go if pruning looked
        // at age alone.
        const BackupManifest manual = l.backups->create_backup("before the holidays", SCHEMA_VERSION);
        // Three more than are kept, so pruning has to happen as part of taking the snapshots; the
        // test never asks for it.
        for (int i = 0; i < AUTO_BACKUP_KEEP + 3; ++i) {
            commit_create_plan(l, make_plan(QStringLiteral("p%1").arg(i), "x"));
            const BackupManifest m = l.backups->create_automatic_backup();
            QCOMPARE(m.notes, QStringLiteral("post_commit"));
            QCOMPARE(m.schema_version, SCHEMA_VERSION);
        }
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests WHERE notes = 'post_commit'"), AUTO_BACKUP_KEEP);
        QVERIFY(QFileInfo::exists(manual.backup_path));  // snapshots taken by hand are not pruned
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), AUTO_BACKUP_KEEP + 1);
        // The name filter leaves out the JSON manifests, which would otherwise double the number.
        const QStringList files = QDir(l.backups->backup_dir()).entryList({"*.sqlite"}, QDir::Files);
        QCOMPARE(files.size(), AUTO_BACKUP_KEEP + 1);
    }

    void pruning_gives_a_snapshot_it_cannot_delete_its_row_back()
    {
        FakeSources clock;
        clock.step_seconds = 1;
        Ledger l(clock.sources());
        const BackupManifest stuck = l.backups->create_backup({}, SCHEMA_VERSION);
        const BackupManifest newest = l.backups->create_backup({}, SCHEMA_VERSION);
        // A folder in the snapshot's place cannot be removed as a file.
        QVERIFY(QFile::remove(stuck.backup_path));
        // The folder is given content, so it cannot be removed as an empty directory either.
        QVERIFY(QDir().mkpath(QDir(stuck.backup_path).filePath("inside")));
        // The result counts snapshots really removed, so one that resisted does not count.
        QCOMPARE(l.backups->prune_old_backups(1), 0);
        const std::vector<BackupManifest> rows = l.backups->list_backups();
        QCOMPARE(rows.size(), std::size_t(2));
        // The older snapshot comes second in the list. Its digest is compared as well, to show
        // that the row returned with its content and not just its id.
        QCOMPARE(rows[1].id, stuck.id);
        QCOMPARE(rows[1].sha256, stuck.sha256);
        QCOMPARE(rows[0].id, newest.id);
    }

    void pruning_deletes_only_files_of_the_backup_folder()
    {
        Ledger l;
        // The name looks like a snapshot's and the file lies one level above the backup folder, so
        // only its location can spare it.
        const QString outside = QDir(l.dir.path()).filePath("finance_precious.sqlite");
        QVERIFY(zorv::test::write_file(outside, "keep me"));
        // The early date makes this the older of the two rows, and so the one that pruning to a
        // single snapshot picks.
        BackupManifest stray {.id = "stray",
            .backup_path = outside,
            .manifest_path = {},
            .sha256 = "x",
            .schema_version = 3,
            .created_at = "2000-01-01T00:00:00"};
        l.repo->insert_backup_manifest(stray);
        l.backups->create_backup({}, SCHEMA_VERSION);
        QCOMPARE(l.backups->prune_old_backups(1), 0);
        QVERIFY(QFileInfo::exists(outside));
        // The stray row stays along with its file, so more rows than the requested one remain.
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 2);
    }

    // The fixture passes its own folder, so a second service is built without one. The folder must
    // exist as soon as the constructor returns.
    void default_folder_is_beside_the_ledger()
    {
        Ledger l;
        BackupService service(*l.repo, l.db_path);
        QCOMPARE(service.backup_dir(), QDir(l.dir.path()).filePath("backups"));
        QVERIFY(QFileInfo(service.backup_dir()).isDir());
    }

    void failing_snapshot_leaves_the_ledger_as_it_was()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "a"));
        QVERIFY(QDir(l.backups->backup_dir()).removeRecursively());
        // A plain file now occupies the folder's path, so neither the folder nor anything inside
        // it can be created.
        QVERIFY(zorv::test::write_file(l.backups->backup_dir(), "a file where the folder was"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, l.backups->create_backup({}, SCHEMA_VERSION));
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 0);
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 1);

        // A folder that cannot be made does not stop the service from being built.
        BackupService blocked(*l.repo, l.db_path, QDir(l.backups->backup_dir()).filePath("inside-a-file"));
        // The error comes from the attempt to take a snapshot, not from the constructor, so a
        // ledger with an unusable backup folder can still be opened.
        QVERIFY_THROWS_EXCEPTION(BackupError, blocked.create_backup({}, SCHEMA_VERSION));
        QCOMPARE(l.count("SELECT COUNT(*) FROM backup_manifests"), 0);
    }
};

// Runs the slots under a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(FinanceBackupTest)
#include "test_backup.moc"
