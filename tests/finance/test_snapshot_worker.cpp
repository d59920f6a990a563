// The automatic snapshots taken on their own thread after ledger writes:
// what each holds, writes sharing a snapshot, a failing snapshot, and quit.

#include "finance/snapshot_files.h"
#include "service_test_util.h"
#include "snapshot_view.h"
#include "test_env.h"

#include <QFile>
#include <QTest>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zorv;
using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Holds the first snapshot after it has fixed its view of the ledger, until
// released. Shared with the snapshot's thread, which may outlive the test's
// service.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool began = false;
    bool released = false;

    void hold()
    {
        std::unique_lock lock(mutex);
        if (began)
            return;  // only the first snapshot waits
        began = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    bool wait_began()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return began; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

std::shared_ptr<Gate> install_gate(FinanceService& service)
{
    auto gate = std::make_shared<Gate>();
    service.snapshots().set_began_hook([gate] { gate->hold(); });
    return gate;
}

QString plan(ServiceFixture& f, const char* name)
{
    PlanInput input;
    input.name = u(name);
    input.category = u("cost");
    input.billing_type = u("monthly");
    input.amount = u("12.50");
    input.currency = u("CNY");
    return f.svc().create_plan(input).first.id;
}

QStringList snapshot_files(const ServiceFixture& f)
{
    return QDir(f.backup_dir()).entryList({u("finance_*.sqlite")}, QDir::Files);
}

// Every file in the backup folder, whatever its name.
QStringList folder_files(const QString& backup_dir)
{
    return QDir(backup_dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QStringList unfinished_files(const QString& backup_dir)
{
    return QDir(backup_dir).entryList({u("*.partial*")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TestSnapshotWorker final : public QObject
{
    Q_OBJECT
private slots:
    void snapshot_holds_the_write_that_asked_for_it();
    void writes_faster_than_snapshots_share_the_next();
    void failed_snapshot_never_fails_the_write();
    void row_is_filed_through_the_event_loop();
    void quit_waits_for_the_snapshot_under_way();
    void quit_lets_a_stuck_snapshot_go();
    void snapshot_under_way_has_no_final_name();
    void reopening_removes_what_a_killed_snapshot_left();
};

void TestSnapshotWorker::snapshot_holds_the_write_that_asked_for_it()
{
    ServiceFixture f;
    f.account();
    QCOMPARE(f.snapshots(), 1);
    const QString id = plan(f, "域名");
    QVERIFY(f.svc().wait_for_snapshots());

    const std::vector<BackupManifest> rows = f.svc().list_backups();
    QCOMPARE(rows.size(), std::size_t(2));
    const BackupManifest& newest = rows.front();
    QCOMPARE(newest.notes, u("post_commit"));
    QCOMPARE(newest.schema_version, SCHEMA_VERSION);
    QCOMPARE(newest.sha256, BackupService::sha256_file(newest.backup_path));
    QCOMPARE(f.svc().backups().verify_backup(newest.id).id, newest.id);
    QVERIFY(QFileInfo::exists(newest.manifest_path));

    SnapshotView view(newest.backup_path);
    QCOMPARE(view.count("SELECT COUNT(*) FROM accounts"), 1);
    QCOMPARE(view.count(qPrintable(u("SELECT COUNT(*) FROM plans WHERE id = '%1'").arg(id))), 1);
    // The earlier snapshot's row, not its own.
    QCOMPARE(view.count("SELECT COUNT(*) FROM backup_manifests"), 1);
}

void TestSnapshotWorker::writes_faster_than_snapshots_share_the_next()
{
    ServiceFixture f;
    const std::shared_ptr<Gate> gate = install_gate(f.svc());
    plan(f, "first");
    QVERIFY(gate->wait_began());
    // The first snapshot is under way; these three wait for the next one.
    plan(f, "second");
    plan(f, "third");
    plan(f, "fourth");
    gate->release();
    QVERIFY(f.svc().wait_for_snapshots());

    const std::vector<BackupManifest> rows = f.svc().list_backups();
    QCOMPARE(rows.size(), std::size_t(2));
    SnapshotView shared(rows[0].backup_path);
    QCOMPARE(shared.count("SELECT COUNT(*) FROM plans"), 4);
    QCOMPARE(shared.count("SELECT COUNT(*) FROM ledger_commits"), 4);
    SnapshotView first(rows[1].backup_path);
    QCOMPARE(first.count("SELECT COUNT(*) FROM plans"), 1);
    for (const BackupManifest& row : rows)
        QCOMPARE(row.sha256, BackupService::sha256_file(row.backup_path));
    QCOMPARE(snapshot_files(f).size(), 2);
}

void TestSnapshotWorker::failed_snapshot_never_fails_the_write()
{
    ServiceFixture f;
    QVERIFY(QDir(f.backup_dir()).removeRecursively());
    QVERIFY(zorv::test::write_file(f.backup_dir(), "a file where the folder was"));
    const QString id = plan(f, "kept");
    QVERIFY(f.svc().get_plan(id).has_value());
    QCOMPARE(f.snapshots(), 0);
    QCOMPARE(f.svc().snapshots().failures(), 1);

    // The next write whose snapshot can be taken gets one holding both.
    QVERIFY(QFile::remove(f.backup_dir()));
    plan(f, "next");
    QCOMPARE(f.snapshots(), 1);
    SnapshotView view(f.svc().list_backups().front().backup_path);
    QCOMPARE(view.count("SELECT COUNT(*) FROM plans"), 2);
}

void TestSnapshotWorker::row_is_filed_through_the_event_loop()
{
    ServiceFixture f;
    plan(f, "p");
    // No wait of ours: the ledger thread's event loop files the row.
    QTRY_COMPARE_WITH_TIMEOUT(f.count("SELECT COUNT(*) FROM backup_manifests"), 1LL, 30000);
}

void TestSnapshotWorker::quit_waits_for_the_snapshot_under_way()
{
    ServiceFixture f;
    const std::shared_ptr<Gate> gate = install_gate(f.svc());
    plan(f, "p");
    QVERIFY(gate->wait_began());
    std::thread releaser([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->release();
    });
    const QString db_path = f.svc().db().path();
    f.service.reset();
    releaser.join();

    FinanceDB reopened(db_path);
    FinanceService service(reopened, f.backup_dir());
    const std::vector<BackupManifest> rows = service.list_backups();
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(service.backups().verify_backup(rows.front().id).id, rows.front().id);
}

void TestSnapshotWorker::quit_lets_a_stuck_snapshot_go()
{
    ServiceFixture f;
    const std::shared_ptr<Gate> gate = install_gate(f.svc());
    const QString id = plan(f, "p");
    QVERIFY(gate->wait_began());
    f.svc().snapshots().finish(50);
    const QString db_path = f.svc().db().path();
    f.service.reset();

    {
        // Opened again meanwhile: the snapshot is still being written, so
        // its file stays for it.
        FinanceDB reopened(db_path);
        FinanceService service(reopened, f.backup_dir());
        QVERIFY(service.get_plan(id).has_value());
        QVERIFY(service.list_backups().empty());
        QCOMPARE(unfinished_files(f.backup_dir()).size(), 1);
    }
    // Let go, the snapshot stops at its next step and removes its file.
    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(folder_files(f.backup_dir()).isEmpty(), 30000);
}

void TestSnapshotWorker::snapshot_under_way_has_no_final_name()
{
    ServiceFixture f;
    const std::shared_ptr<Gate> gate = install_gate(f.svc());
    plan(f, "p");
    QVERIFY(gate->wait_began());
    // Only the temporary form exists while the copy runs; a ledger opened
    // meanwhile (the assistant's reads, the finance command) leaves it be.
    const QStringList under_way = folder_files(f.backup_dir());
    QCOMPARE(under_way.size(), 1);
    QVERIFY2(under_way.front().endsWith(u(".sqlite.partial")), qPrintable(under_way.front()));
    QCOMPARE(remove_unfinished_snapshots(f.backup_dir()), 0);
    {
        FinanceDB other(f.svc().db().path());
        FinanceService reader(other, f.backup_dir());
        QVERIFY(reader.list_backups().empty());
    }
    QCOMPARE(folder_files(f.backup_dir()), under_way);
    gate->release();
    QCOMPARE(f.snapshots(), 1);
    // Finished: both files under their final names, nothing else.
    const BackupManifest row = f.svc().list_backups().front();
    QCOMPARE(folder_files(f.backup_dir()),
        QStringList({QFileInfo(row.backup_path).fileName(), QFileInfo(row.manifest_path).fileName()}));
    QVERIFY(row.backup_path.endsWith(u(".sqlite")));
    QCOMPARE(f.svc().backups().verify_backup(row.id).id, row.id);
}

void TestSnapshotWorker::reopening_removes_what_a_killed_snapshot_left()
{
    ServiceFixture f;
    plan(f, "before");
    QCOMPARE(f.snapshots(), 1);
    const BackupManifest finished = f.svc().list_backups().front();
    // A finished snapshot without a row, as a restore leaves them.
    const QString rowless = QDir(f.backup_dir()).filePath(u("finance_20240101_000000_0badf00d.sqlite"));
    QVERIFY(QFile::copy(finished.backup_path, rowless));
    const QStringList kept = folder_files(f.backup_dir());
    const QString db_path = f.svc().db().path();
    f.service.reset();

    // A program of its own writes to the ledger and is killed while the
    // snapshot after the write is under way.
    int began[2];
    QCOMPARE(::pipe(began), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(began[0]);
        FinanceDB db(db_path);
        FinanceService service(db, f.backup_dir());
        service.snapshots().set_began_hook([fd = began[1]] {
            const char byte = 1;
            if (::write(fd, &byte, 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        });
        PlanInput input = f.plan(u("during"));
        service.create_plan(input);
        for (;;)
            ::pause();
    }
    ::close(began[1]);
    char byte = 0;
    const bool snapshot_began = ::read(began[0], &byte, 1) == 1;
    ::close(began[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    QVERIFY(snapshot_began);
    QCOMPARE(unfinished_files(f.backup_dir()).size(), 1);

    FinanceDB reopened(db_path);
    FinanceService service(reopened, f.backup_dir());
    QVERIFY(unfinished_files(f.backup_dir()).isEmpty());
    QCOMPARE(folder_files(f.backup_dir()), kept);
    QCOMPARE(service.backups().verify_backup(finished.id).id, finished.id);
    QCOMPARE(service.list_backups().size(), std::size_t(1));
    QCOMPARE(service.list_plans().size(), std::size_t(2));
}

QTEST_GUILESS_MAIN(TestSnapshotWorker)
#include "test_snapshot_worker.moc"
