// The finance tool command killed in the middle of its writes: at random
// points of a run of plan writes, and while the snapshot after a write is
// being taken. Whatever the moment, every write it acknowledged is in the
// ledger, the ledger is sound, every snapshot left behind either matches
// its manifest row or has no row, and once the ledger is opened again no
// unfinished snapshot is left while every finished one stays as it was.

#include "../../bench/ledger_fill.h"
#include "finance/service/finance_service.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;
using namespace zorv::finance;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Where the command is killed.
enum class KillPoint {
    AfterReplies,  // once a random number of its writes have been answered
    DuringSnapshot,  // while the snapshot after a write is on its way to disk
};

struct Round
{
    QStringList acknowledged;  // ids of the plans whose writes were answered
    bool hit_snapshot = false;
};

QStringList unfinished_names(const QString& backup_dir)
{
    return QDir(backup_dir).entryList({u("*.partial*")}, QDir::Files | QDir::Hidden);
}

// A snapshot under way: its file under the temporary name.
bool snapshot_under_way(const QString& backup_dir)
{
    return !unfinished_names(backup_dir).isEmpty();
}

// Each finished file of the folder with its digest.
QMap<QString, QString> digests(const QString& backup_dir)
{
    QMap<QString, QString> files;
    for (const QString& name : QDir(backup_dir).entryList(QDir::Files | QDir::Hidden)) {
        if (!name.contains(u(".partial")))
            files.insert(name, BackupService::sha256_file(QDir(backup_dir).filePath(name)));
    }
    return files;
}

class ToolRun
{
public:
    explicit ToolRun(const QString& data_dir)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u("ZORV_FINANCE_DATA_DIR"), data_dir);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(ZORV_FINANCE_TOOL), {});
    }
    ~ToolRun()
    {
        process_.kill();
        process_.waitForFinished(30000);
    }
    bool started() { return process_.waitForStarted(30000); }

    void send_plan(int round, int n)
    {
        process_.write(QStringLiteral("{\"kind\": \"write\", \"name\": \"create_plan\", \"args\": {\"name\": \"crash "
                                      "%1-%2\", \"amount\": \"%3.25\", \"idempotency_key\": \"crash-%1-%2\"}}\n")
                           .arg(round)
                           .arg(n)
                           .arg(10 + n)
                           .toUtf8());
    }
    // The id of the plan of the next answer, or empty when none came.
    QString read_plan_id(int timeout_ms = 60000)
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(timeout_ms))
                return {};
        }
        const QByteArray line = process_.readLine();
        const std::optional<Json> reply = parse_json(std::string_view(line.constData(), line.size()));
        if (!reply || !reply->contains("plan"))
            return {};
        return QString::fromStdString((*reply)["plan"]["id"].get<std::string>());
    }
    // Polls until a snapshot is under way or an answer is waiting.
    bool wait_for_snapshot(const QString& backup_dir)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            if (snapshot_under_way(backup_dir))
                return true;
            if (process_.canReadLine() || process_.waitForReadyRead(1))
                return false;
        }
        return false;
    }
    void kill()
    {
        process_.kill();
        process_.waitForFinished(30000);
    }

private:
    QProcess process_;
};

}  // namespace

class TestLedgerCrash final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killed_command_loses_no_acknowledged_write_data();
    void killed_command_loses_no_acknowledged_write();

private:
    QTemporaryDir seed_;
};

void TestLedgerCrash::initTestCase()
{
    // A ledger big enough that its snapshot takes a while.
    FinanceDB db(QDir(seed_.path()).filePath(u("finance.db")));
    FinanceRepository repo(db);
    CommitService commits(repo);
    bench::fill_transactions(repo, commits, 10000);
    execute_sql(db.conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
}

void TestLedgerCrash::killed_command_loses_no_acknowledged_write_data()
{
    QTest::addColumn<KillPoint>("point");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("at random during writes") << KillPoint::AfterReplies << 20261227u;
    QTest::newRow("while a snapshot is taken") << KillPoint::DuringSnapshot << 7u;
}

void TestLedgerCrash::killed_command_loses_no_acknowledged_write()
{
    QFETCH(KillPoint, point);
    QFETCH(quint32, seed);
    QTemporaryDir data;
    QVERIFY(QFile::copy(QDir(seed_.path()).filePath(u("finance.db")), QDir(data.path()).filePath(u("finance.db"))));
    const QString backup_dir = QDir(data.path()).filePath(u("finance_backups"));
    QRandomGenerator random(seed);

    constexpr int ROUNDS = 4;
    constexpr int WRITES = 6;
    QStringList acknowledged;
    int hits = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        ToolRun tool(data.path());
        QVERIFY(tool.started());
        if (point == KillPoint::AfterReplies) {
            // All writes at once; killed after a random number of answers.
            for (int n = 0; n < WRITES; ++n)
                tool.send_plan(round, n);
            const int answers = int(random.bounded(WRITES));
            for (int n = 0; n < answers; ++n) {
                const QString id = tool.read_plan_id();
                QVERIFY2(!id.isEmpty(), "a write was not answered");
                acknowledged << id;
            }
        } else {
            // One write at a time; killed as soon as a snapshot is on its way.
            const int before_kill = int(random.bounded(WRITES));
            for (int n = 0; n <= before_kill; ++n) {
                tool.send_plan(round, n);
                if (n == before_kill && tool.wait_for_snapshot(backup_dir)) {
                    ++hits;
                    break;
                }
                const QString id = tool.read_plan_id();
                QVERIFY2(!id.isEmpty(), "a write was not answered");
                acknowledged << id;
            }
        }
        // What was finished before the last write's snapshot began.
        const QMap<QString, QString> finished = digests(backup_dir);
        tool.kill();

        FinanceDB db(QDir(data.path()).filePath(u("finance.db")));
        Statement integrity(db.conn(), "PRAGMA integrity_check");
        QVERIFY(integrity.step());
        QCOMPARE(integrity.text(0), u("ok"));
        FinanceService service(db, backup_dir);
        for (const QString& id : acknowledged)
            QVERIFY2(service.get_plan(id).has_value(), qPrintable(u("acknowledged plan %1 is gone").arg(id)));
        for (const BackupManifest& row : service.list_backups(1000)) {
            QVERIFY2(QFileInfo::exists(row.backup_path), qPrintable(u("manifest row without its file")));
            QCOMPARE(BackupService::sha256_file(row.backup_path), row.sha256);
        }
        QVERIFY2(unfinished_names(backup_dir).isEmpty(), qPrintable(unfinished_names(backup_dir).join(u(", "))));
        const QMap<QString, QString> after = digests(backup_dir);
        for (auto it = finished.cbegin(); it != finished.cend(); ++it) {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(u("%1 changed or went").arg(it.key())));
        }
    }
    if (point == KillPoint::DuringSnapshot)
        qInfo("killed %d of %d runs while a snapshot was under way", hits, ROUNDS);
}

QTEST_GUILESS_MAIN(TestLedgerCrash)
#include "test_ledger_crash.moc"
