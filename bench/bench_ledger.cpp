// Cost of one ledger write and of its automatic snapshot, which is taken on a
// thread of its own, against a plain file copy of the same database, for
// ledgers of growing size.
//
//   bench_ledger [repetitions]
//   bench_ledger import [runs] (only the statement import, 3 runs by default)
//
// For each size the ledger is filled with transactions (each with its audit
// event, as the importer writes them), then one plan is updated through the
// business service several times: the time until the write returns, until
// its snapshot is done and the filing of the snapshot's row on the calling
// thread are medians; the resident memory's peak above its level before the
// write is the largest of the runs.
//
// A second table imports a generated 100,000-line WeChat Pay statement
// through the business service: decoding and parsing, batch creation and the
// batch commit, each in rows per second, and the snapshot of the imported
// ledger on its own. A third one runs the same import through the finance
// command (tools/finance_tool, one process fed the create and commit
// requests), once with replies that leave the rows out and once with every
// row echoed back. A fourth one then imports into a ledger of 100,000
// transactions: 2,000 lines of the same statement again (every one a
// duplicate) and a new 2,000-line statement.

#include "compat/json_text.h"
#include "finance/finance_backup.h"
#include "finance/finance_commit.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"
#include "finance/importers/importer_base.h"
#include "finance/importers/statement_decoding.h"
#include "finance/service/finance_service.h"
#include "ledger_fill.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

using namespace zorv;
using namespace zorv::finance;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

void fill(FinanceRepository& repo, CommitService& commits, int count)
{
    bench::fill_transactions(repo, commits, count);
    execute_sql(repo.conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
}

// The process's resident memory (VmRSS) and its peak (VmHWM), in MiB.
double status_mib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// Starts a new peak of the resident memory at its present level.
void reset_peak_memory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Row
{
    int transactions = 0;
    double size_mb = 0;
    double write_ms = 0;
    double snapshot_ms = 0;
    double filing_ms = 0;
    double peak_mib = 0;
    double copy_ms = 0;
};

Row measure(int transactions, int repetitions)
{
    QTemporaryDir dir;
    const QString db_path = QDir(dir.path()).filePath(QStringLiteral("finance.db"));
    {
        FinanceDB db(db_path);
        FinanceRepository repo(db);
        CommitService commits(repo);
        fill(repo, commits, transactions);
    }
    FinanceService service(
        std::make_unique<FinanceDB>(db_path), QDir(dir.path()).filePath(QStringLiteral("finance_backups")));
    PlanInput input;
    input.name = QStringLiteral("房租");
    input.category = QStringLiteral("cost");
    input.billing_type = QStringLiteral("monthly");
    input.amount = QStringLiteral("3000.00");
    input.currency = QStringLiteral("CNY");
    input.start_date = QStringLiteral("2025-03-01");
    const QString plan_id = service.create_plan(input).first.id;
    service.wait_for_snapshots();

    std::vector<double> writes;
    std::vector<double> snapshots;
    std::vector<double> filings;
    std::vector<double> peaks;
    std::vector<double> copies;
    const QString copy_path = QDir(dir.path()).filePath(QStringLiteral("plain_copy.db"));
    for (int i = 0; i < repetitions; ++i) {
        reset_peak_memory();
        const double before_mib = status_mib("VmRSS:");
        Json updates = Json::object();
        updates["amount"] = QStringLiteral("%1.00").arg(3000 + i).toStdString();
        QElapsedTimer timer;
        timer.start();
        service.update_plan(plan_id, updates);
        writes.push_back(timer.nsecsElapsed() / 1e6);
        service.snapshots().wait_idle(120000);
        snapshots.push_back(timer.nsecsElapsed() / 1e6);
        QElapsedTimer filing;
        filing.start();
        service.snapshots().collect();
        filings.push_back(filing.nsecsElapsed() / 1e6);
        peaks.push_back(status_mib("VmHWM:") - before_mib);

        QFile::remove(copy_path);
        QElapsedTimer copy_timer;
        copy_timer.start();
        QFile::copy(db_path, copy_path);
        copies.push_back(copy_timer.nsecsElapsed() / 1e6);
    }
    Row row;
    row.transactions = transactions;
    row.size_mb = QFileInfo(db_path).size() / (1024.0 * 1024.0);
    row.write_ms = median(writes);
    row.snapshot_ms = median(snapshots);
    row.filing_ms = median(filings);
    row.peak_mib = *std::max_element(peaks.begin(), peaks.end());
    row.copy_ms = median(copies);
    return row;
}

// A WeChat Pay bill as exported: the account preamble, the header, `rows`
// lines with quoted fields, "¥" amounts and ids followed by a tab. Line i
// carries the ids of number `first + i`.
QByteArray wechat_statement(int rows, int first = 0)
{
    QByteArray text;
    text.reserve(rows * 200);
    text += "微信支付账单明细,,,,,,,,,,\n微信昵称：[bench],,,,,,,,,,\n起始时间：[2024-01-01 00:00:00] "
            "终止时间：[2024-12-31 "
            "23:59:59],,,,,,,,,,\n,,,,,,,,,,\n----------------------微信支付账单明细列表--------------------,,,,,,,,,,"
            "\n";
    text += "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n";
    for (int i = 0; i < rows; ++i) {
        const int day = i % 365;
        const QDate date = QDate(2024, 1, 1).addDays(day);
        text += date.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        text += QStringLiteral(
            " %1:%2:%3,商户消费,\"商户 %4\",\"商品 %5\",%6,¥%7.%8,零钱,支付成功,\"42%9\"\t,\"M%9\"\t,/\n")
                    .arg(i % 24, 2, 10, QLatin1Char('0'))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg((i * 7) % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 500)
                    .arg(i % 97)
                    .arg(i % 9 == 0 ? QStringLiteral("收入") : QStringLiteral("支出"))
                    .arg(1 + (i * 13) % 3000)
                    .arg(i % 100, 2, 10, QLatin1Char('0'))
                    .arg(100000000000LL + first + i)
                    .toUtf8();
    }
    return text;
}

// CPU seconds (user and system) of this process, or of its finished and
// reaped children: on a loaded machine they show what the wall time hides.
double cpu_seconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A new ledger in a temporary folder with one wallet account to import into.
struct WalletLedger
{
    QTemporaryDir dir;
    std::unique_ptr<FinanceService> service = std::make_unique<FinanceService>(
        std::make_unique<FinanceDB>(QDir(dir.path()).filePath(QStringLiteral("finance.db"))),
        QDir(dir.path()).filePath(QStringLiteral("finance_backups")));
    QString account
        = service->create_account(QStringLiteral("Wallet"), QStringLiteral("wechat_wallet"), QStringLiteral("CNY"))
              .first.id;
};

struct ImportTimes
{
    double parse_s = 0;
    double batch_s = 0;
    double commit_s = 0;
    double snapshot_s = 0;
    double cpu_s = 0;  // decoding to the end of the commit
};

// One import of `bytes` into a new ledger through the business service; the
// snapshot that the commit takes is timed again on its own afterwards, as a
// manual one of the same ledger.
ImportTimes import_through_service(const QByteArray& bytes, int rows_expected)
{
    WalletLedger ledger;
    FinanceService& service = *ledger.service;
    const QString& account = ledger.account;
    ImportTimes times;
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    const QString text = decode_statement_bytes(bytes);
    std::vector<ImportRow> rows = parse_wechat_csv(text);
    times.parse_s = timer.nsecsElapsed() / 1e9;

    timer.restart();
    const ImportBatch batch = service.create_import_batch(QStringLiteral("wechat_csv"), std::move(rows));
    times.batch_s = timer.nsecsElapsed() / 1e9;

    timer.restart();
    const auto committed = service.commit_import_batch(batch.id, account);
    times.commit_s = timer.nsecsElapsed() / 1e9;
    times.cpu_s = cpu_seconds(RUSAGE_SELF) - cpu_before;
    if (committed.first.committed_count != rows_expected) {
        std::fprintf(stderr, "committed %d rows, expected %d\n", committed.first.committed_count, rows_expected);
    }
    timer.restart();
    service.create_backup(QStringLiteral("bench"));
    times.snapshot_s = timer.nsecsElapsed() / 1e9;
    return times;
}

struct CommandTimes
{
    double create_s = 0;
    double commit_s = 0;
    double whole_s = 0;
    double create_reply_mb = 0;
    double commit_reply_mb = 0;
    double cpu_s = 0;  // the command's process
};

QByteArray request_line(const char* name, Json args)
{
    Json request = Json::object();
    request["kind"] = "import";
    request["name"] = name;
    request["args"] = std::move(args);
    return dump_json_bytes(request, JsonStyle::Line) + '\n';
}

// The finance command built beside this benchmark, or the one named by
// ZORV_BENCH_FINANCE_TOOL (to compare another build of it).
QString finance_tool_path()
{
    const QString given = qEnvironmentVariable("ZORV_BENCH_FINANCE_TOOL");
    return given.isEmpty() ? QStringLiteral(ZORV_FINANCE_TOOL) : given;
}

// One reply line of the command (it answers each request with one line and
// gets the next request only after that).
QByteArray read_reply(QProcess& tool)
{
    QByteArray reply;
    while (!reply.endsWith('\n')) {
        if (tool.bytesAvailable() == 0 && !tool.waitForReadyRead(120000)) {
            std::fprintf(stderr, "finance_tool gave no reply: %s\n", qPrintable(tool.errorString()));
            std::exit(1);
        }
        reply += tool.readAll();
    }
    return reply;
}

// The same import through the finance command, as a caller drives it: one
// process, the create request with the statement's text, then the commit of
// the batch it made. `with_rows` false asks both replies to leave the rows out.
CommandTimes import_through_command(const QByteArray& bytes, bool with_rows)
{
    QTemporaryDir dir;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORV_FINANCE_DATA_DIR"), dir.path());
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    Json create = Json::object();
    create["csv_text"] = bytes.toStdString();
    if (!with_rows) {
        create["include_rows"] = false;
    }
    const QByteArray create_line = request_line("create_batch", std::move(create));

    CommandTimes times;
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    QElapsedTimer whole;
    whole.start();
    tool.start(finance_tool_path(), {});
    if (!tool.waitForStarted()) {
        std::fprintf(stderr, "cannot start finance_tool: %s\n", qPrintable(tool.errorString()));
        std::exit(1);
    }
    QElapsedTimer step;
    step.start();
    tool.write(create_line);
    const QByteArray created = read_reply(tool);
    times.create_s = step.nsecsElapsed() / 1e9;
    times.create_reply_mb = created.size() / (1024.0 * 1024.0);
    const std::optional<Json> reply = parse_json(created);
    if (!reply || !reply->contains("batch")) {
        std::fprintf(stderr, "create_batch failed: %.200s\n", created.constData());
        std::exit(1);
    }

    Json commit = Json::object();
    commit["batch_id"] = (*reply)["batch"]["id"];
    if (!with_rows) {
        commit["include_rows"] = false;
    }
    step.restart();
    tool.write(request_line("commit_batch", std::move(commit)));
    const QByteArray committed = read_reply(tool);
    times.commit_s = step.nsecsElapsed() / 1e9;
    times.commit_reply_mb = committed.size() / (1024.0 * 1024.0);
    tool.closeWriteChannel();
    tool.waitForFinished(120000);
    times.whole_s = whole.nsecsElapsed() / 1e9;
    times.cpu_s = cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
    return times;
}

template <class Times> double median_of(const std::vector<Times>& runs, double Times::*field)
{
    std::vector<double> values;
    for (const Times& run : runs) {
        values.push_back(run.*field);
    }
    return median(values);
}

void import_table(int runs)
{
    constexpr int ROWS = 100000;
    const QByteArray bytes = wechat_statement(ROWS);

    // The three ways are interleaved so that a change of the machine's load
    // falls on all of them alike.
    std::vector<ImportTimes> service_runs;
    std::vector<CommandTimes> lean_runs;
    std::vector<CommandTimes> full_runs;
    for (int i = 0; i < runs; ++i) {
        service_runs.push_back(import_through_service(bytes, ROWS));
        lean_runs.push_back(import_through_command(bytes, false));
        full_runs.push_back(import_through_command(bytes, true));
    }

    const double parse_s = median_of(service_runs, &ImportTimes::parse_s);
    const double batch_s = median_of(service_runs, &ImportTimes::batch_s);
    const double commit_s = median_of(service_runs, &ImportTimes::commit_s);
    const double snapshot_s = median_of(service_runs, &ImportTimes::snapshot_s);
    std::vector<double> totals;
    for (const ImportTimes& run : service_runs) {
        totals.push_back(run.parse_s + run.batch_s + run.commit_s);
    }
    const double total_s = median(totals);

    std::printf("\nStatement import, %d WeChat Pay lines (%.1f MB), median of %d interleaved runs\n\n", ROWS,
        bytes.size() / (1024.0 * 1024.0), runs);
    std::printf("| step | seconds | rows per second |\n");
    std::printf("|------|--------:|----------------:|\n");
    std::printf("| decode + parse | %7.2f | %15.0f |\n", parse_s, ROWS / parse_s);
    std::printf("| batch creation | %7.2f | %15.0f |\n", batch_s, ROWS / batch_s);
    std::printf("| commit (with snapshot) | %7.2f | %15.0f |\n", commit_s, ROWS / commit_s);
    std::printf("| whole import | %7.2f | %15.0f |\n", total_s, ROWS / total_s);
    std::printf("| whole import, CPU seconds | %7.2f | |\n", median_of(service_runs, &ImportTimes::cpu_s));
    std::printf("| snapshot of that ledger alone | %7.2f | |\n", snapshot_s);
    std::printf(
        "| whole import less the snapshot | %7.2f | %15.0f |\n", total_s - snapshot_s, ROWS / (total_s - snapshot_s));

    std::printf("\nThe same import through the finance command (create_batch, then commit_batch)\n\n");
    std::printf("| replies | create s | commit s | whole s | CPU s | create reply MB | commit reply MB |\n");
    std::printf("|---------|---------:|---------:|--------:|------:|----------------:|----------------:|\n");
    const auto command_row = [](const char* name, const std::vector<CommandTimes>& command_runs) {
        std::printf("| %s | %8.2f | %8.2f | %7.2f | %5.2f | %15.2f | %15.2f |\n", name,
            median_of(command_runs, &CommandTimes::create_s), median_of(command_runs, &CommandTimes::commit_s),
            median_of(command_runs, &CommandTimes::whole_s), median_of(command_runs, &CommandTimes::cpu_s),
            median_of(command_runs, &CommandTimes::create_reply_mb),
            median_of(command_runs, &CommandTimes::commit_reply_mb));
    };
    command_row("without rows", lean_runs);
    command_row("with every row", full_runs);
    std::printf("\nTargets: the whole import through the finance command under 6 s; batch creation within\n"
                "twice a plain conversion of the same rows (about 1.6-2.0 s).\n");
    std::fflush(stdout);

    WalletLedger ledger;
    FinanceService& service = *ledger.service;
    const QString& account = ledger.account;
    service.commit_import_batch(
        service.create_import_batch(QStringLiteral("wechat_csv"), parse_wechat_csv(decode_statement_bytes(bytes))).id,
        account);

    constexpr int LINES = 2000;
    std::printf("\nImports of %d lines into a ledger of %d transactions\n\n", LINES, ROWS);
    std::printf("| statement | parse s | batch s | commit s | whole s | committed | duplicates |\n");
    std::printf("|-----------|--------:|--------:|---------:|--------:|----------:|-----------:|\n");
    const auto import_more = [&](const char* name, const QByteArray& statement) {
        QElapsedTimer step;
        step.start();
        std::vector<ImportRow> more = parse_wechat_csv(decode_statement_bytes(statement));
        const double more_parse_s = step.nsecsElapsed() / 1e9;
        step.restart();
        const ImportBatch more_batch = service.create_import_batch(QStringLiteral("wechat_csv"), std::move(more));
        const double more_batch_s = step.nsecsElapsed() / 1e9;
        step.restart();
        const auto done = service.commit_import_batch(more_batch.id, account);
        const double more_commit_s = step.nsecsElapsed() / 1e9;
        std::printf("| %s | %7.3f | %7.3f | %8.3f | %7.3f | %9d | %10d |\n", name, more_parse_s, more_batch_s,
            more_commit_s, more_parse_s + more_batch_s + more_commit_s, done.first.committed_count,
            done.first.skipped_count);
        std::fflush(stdout);
    };
    import_more("re-import (all duplicates)", wechat_statement(LINES));
    import_more("new statement", wechat_statement(LINES, ROWS));
    std::printf("\nTarget: each whole import under 1 s.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int repetitions = 9;
    if (argc > 1 && QByteArray(argv[1]) == "import") {
        import_table(argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3);
        return 0;
    }
    if (argc > 1)
        repetitions = std::max(1, QByteArray(argv[1]).toInt());

    std::printf(
        "Ledger write (one plan update; its automatic snapshot on its own thread), median of %d runs\n\n", repetitions);
    std::printf("| transactions | db size MB | write returns ms | snapshot done ms | filing its row ms | peak RSS "
                "above before MiB | plain copy ms | snapshot / copy |\n");
    std::printf("|-------------:|-----------:|-----------------:|-----------------:|------------------:|---------"
                "--------------:|--------------:|----------------:|\n");
    for (int n : {1000, 10000, 100000}) {
        const Row r = measure(n, repetitions);
        std::printf("| %12d | %10.1f | %16.2f | %16.2f | %17.2f | %22.1f | %13.2f | %14.2fx |\n", r.transactions,
            r.size_mb, r.write_ms, r.snapshot_ms, r.filing_ms, r.peak_mib, r.copy_ms, r.snapshot_ms / r.copy_ms);
        std::fflush(stdout);
    }
    std::printf("\nTargets at 100,000 transactions: the write returns (the GUI thread's share) under 16 ms; the "
                "resident memory's peak during a write and its snapshot under 64 MiB above its level before (the "
                "largest of the runs).\n");
    import_table(1);
    return 0;
}
