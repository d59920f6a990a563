// Start-up time: from starting the process to the first painted frame of the
// main window (offscreen platform, the default rows and clocks, a cached rates
// file; a first start in an empty data folder and a later start in one an
// earlier start left behind), beside a bare Qt Widgets window with one label
// started the same way; and the resident memory of each at that moment.
//
// A third main-window case starts on the dashboard tab (saved as the active
// tab) in an otherwise empty folder beside a ledger of 1,000 plans; the page
// reads its file and the plans only after the first frame, so this start
// should take what the first start takes.
//
// A fourth case is the later start signed in to the account: account.json
// with a sealed token beside the state file. The window reads the account at
// start; that must not show in the first frame.
//
// The benchmark runs itself as the child: `bench_startup --child bare|main`.
// With ZORV_BENCH_FAST_EXIT set, a child ends at once after its first frame
// (no tear-down), for profiling a start alone.

#include "finance/finance_commit.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"
#include "platform/data_protection.h"
#include "shell/app_startup.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int RUNS = 9;

long resident_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Reports the first paint of a top-level window once it is done, then quits.
class FirstFrameReporter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!reported_ && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            reported_ = true;
            QTimer::singleShot(0, [] {
                std::printf("FRAME %ld\n", resident_kib());
                std::fflush(stdout);
                if (qEnvironmentVariableIsSet("ZORV_BENCH_FAST_EXIT"))
                    std::_Exit(0);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool reported_ = false;
};

int run_child(const QString& mode, int argc, char** argv)
{
    QApplication app(argc, argv);
    FirstFrameReporter reporter;
    app.installEventFilter(&reporter);
    if (mode == u"bare") {
        QLabel label(QStringLiteral("ZORV"));
        label.show();
        return app.exec();
    }
    return zorv::run_app({QStringLiteral("--lang"), QStringLiteral("en")});
}

struct Sample
{
    double ms = 0;
    long rss_kib = 0;
};

bool write_rates_cache(const QString& data_root)
{
    QDir().mkpath(data_root + QStringLiteral("/ZORV"));
    QFile cache(data_root + QStringLiteral("/ZORV/rates_cache.json"));
    if (!cache.open(QIODevice::WriteOnly))
        return false;
    cache.write(R"({"date": "2026-12-21", "updated_at": "2026-12-21 14:05:00", "source": "open_er",
 "rate_source_id": "open_er", "source_info_url": "https://www.exchangerate-api.com/docs/overview",
 "eur_rates": {"EUR": 1.0, "USD": 1.08, "CNY": 7.62, "TWD": 34.1, "JPY": 162.3, "HKD": 8.41, "GBP": 0.86,
 "AUD": 1.63, "CAD": 1.47, "CHF": 0.95, "SGD": 1.45, "KRW": 1490.2, "INR": 91.2, "THB": 37.4, "NZD": 1.79,
 "SEK": 11.5, "NOK": 11.7, "DKK": 7.46}})");
    return true;
}

// One start of a child in `mode` with its data in `data_root` (made and given
// the rates cache when it does not hold one yet).
// Every child's config folder (the data protector's key lives there).
QString g_config_root;

std::optional<Sample> launch(const QString& program, const QString& mode, const QString& data_root)
{
    QTemporaryDir runtime;
    if (!QFile::exists(data_root + QStringLiteral("/ZORV/rates_cache.json")) && !write_rates_cache(data_root))
        return std::nullopt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LOCALAPPDATA"), data_root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), g_config_root);
    for (const char* name :
        {"ZORV_OPEN_ER_BASE_URL", "ZORV_FRANKFURTER_BASE_URL", "ZORV_WISE_BASE_URL", "ZORV_UPDATE_FEED_URL"})
        env.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:9"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);  // its warnings only when it fails
    QElapsedTimer timer;
    timer.start();
    child.start(program, {QStringLiteral("--child"), mode});
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!child.waitForFinished(30000))
        child.kill();
    if (!out.startsWith("FRAME ")) {
        std::fputs(child.readAllStandardError().constData(), stderr);
        return std::nullopt;
    }
    return Sample {ms, out.mid(6).trimmed().toLong()};
}

// A ledger of 1,000 monthly plans at `path`.
bool write_plan_ledger(const QString& path)
{
    try {
        zorv::finance::FinanceDB db(path);
        zorv::finance::FinanceRepository repo(db);
        zorv::finance::CommitService commits(repo);
        zorv::finance::TransactionScope tx(db.conn());
        zorv::finance::LedgerCommit commit
            = commits.begin(QStringLiteral("create_plan"), QStringLiteral("Create plans"));
        for (int i = 0; i < 1000; ++i) {
            zorv::finance::Plan plan;
            plan.id = repo.new_id();
            plan.name = QStringLiteral("Plan %1").arg(i);
            plan.category = i % 3 ? QStringLiteral("cost") : QStringLiteral("income");
            plan.billing_type = QStringLiteral("monthly");
            plan.amount = QString::number(10 + i) + QStringLiteral(".00");
            plan.currency = QStringLiteral("USD");
            plan.start_date = QStringLiteral("2025-01-15");
            repo.insert_plan(plan);
            commits.record_create(commit, QStringLiteral("plan"), plan.id, plan);
        }
        commits.finalize(commit, 1000);
        tx.commit();
        zorv::finance::execute_sql(db.conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup: %s\n", error.what());
        return false;
    }
}

// A folder that holds only the saved dashboard tab and the 1,000-plan ledger.
bool prepare_dashboard_start(const QString& data_root, const QString& ledger)
{
    QDir().mkpath(data_root + QStringLiteral("/ZORV"));
    QFile state(data_root + QStringLiteral("/ZORV/ui_state.json"));
    if (!state.open(QIODevice::WriteOnly))
        return false;
    state.write(R"({"world_clock": {"active_tab": "dashboard"}})");
    state.close();
    return QFile::copy(ledger, data_root + QStringLiteral("/ZORV/finance.db"));
}

// A signed-in account.json in the data folder, its token sealed with the
// children's key.
bool write_signed_in_account(const QString& data_root)
{
    auto protector = zorv::platform::make_sodium_protector(g_config_root + QStringLiteral("/ZORV/protect.key"));
    const std::optional<QString> sealed = protector->protect("tok-bench-0123456789");
    QFile file(data_root + QStringLiteral("/ZORV/account.json"));
    if (!sealed || !file.open(QIODevice::WriteOnly))
        return false;
    file.write("{\n  \"token\": \"" + sealed->toLatin1()
        + "\",\n  \"email\": \"ada@example.com\",\n  \"name\": \"Ada\",\n  \"picture\": \"\",\n"
          "  \"last_sync_at\": \"2025-03-01 18:04:59\"\n}");
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return run_child(QString::fromLatin1(argv[2]), argc, argv);

    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    std::printf("Start-up to the first frame, offscreen, %d runs each (process start included)\n\n", RUNS);
    std::printf("| %-40s | %10s | %8s | %8s | %12s |\n", "window", "median ms", "min ms", "max ms", "resident MiB");
    std::printf("|%s|%s|%s|%s|%s|\n", "------------------------------------------", "------------", "----------",
        "----------", "--------------");
    // The cases take turns, so a machine that gets busier or quieter
    // during the run weighs on all of them alike.
    struct Case
    {
        const char* name;
        const char* mode;
        bool later_start;  // the data folder already holds the state, the ledger and the cache
        bool dashboard_tab;  // saved active tab "dashboard", a 1,000-plan ledger
        std::vector<double> times;
        long rss_kib = 0;
        bool signed_in = false;  // a later start with a signed-in account.json
    };
    Case cases[] = {
        {"bare QLabel window", "bare", false, false, {}},
        {"main window, first start", "main", false, false, {}},
        {"main window, later start", "main", true, false, {}},
        {"main window, dashboard tab, 1,000 plans", "main", false, true, {}},
        {"main window, later start, signed in", "main", true, false, {}, 0, true},
    };
    QTemporaryDir config;
    g_config_root = config.path();
    QTemporaryDir kept;  // the later starts' data folder, made by one start not measured
    QTemporaryDir kept_signed_in;  // the same, with an account
    if (!launch(program, QStringLiteral("main"), kept.path())
        || !launch(program, QStringLiteral("main"), kept_signed_in.path())) {
        std::fprintf(stderr, "bench_startup: the main child reported no frame\n");
        return 1;
    }
    if (!write_signed_in_account(kept_signed_in.path())) {
        std::fprintf(stderr, "bench_startup: could not write the signed-in account\n");
        return 1;
    }
    QTemporaryDir ledger_dir;
    const QString ledger = ledger_dir.filePath(QStringLiteral("finance.db"));
    if (!write_plan_ledger(ledger))
        return 1;
    for (int i = 0; i < RUNS; ++i) {
        for (Case& c : cases) {
            QTemporaryDir fresh;
            if (c.dashboard_tab && !prepare_dashboard_start(fresh.path(), ledger)) {
                std::fprintf(stderr, "bench_startup: could not prepare the dashboard start\n");
                return 1;
            }
            const QString folder = c.signed_in ? kept_signed_in.path() : c.later_start ? kept.path() : fresh.path();
            const std::optional<Sample> sample = launch(program, QString::fromLatin1(c.mode), folder);
            if (!sample) {
                std::fprintf(stderr, "bench_startup: the %s child reported no frame\n", c.mode);
                return 1;
            }
            c.times.push_back(sample->ms);
            c.rss_kib = std::max(c.rss_kib, sample->rss_kib);
        }
    }
    for (const Case& c : cases) {
        std::printf("| %-40s | %10.1f | %8.1f | %8.1f | %12.1f |\n", c.name, median(c.times),
            *std::min_element(c.times.begin(), c.times.end()), *std::max_element(c.times.begin(), c.times.end()),
            double(c.rss_kib) / 1024.0);
    }
    const double bare = median(cases[0].times);
    std::printf("\nmain / bare (18 rows, 57 clocks): first start %.2f, later start %.2f (target: at most 1.50)\n",
        median(cases[1].times) / bare, median(cases[2].times) / bare);
    std::printf(
        "dashboard tab / first start: %.2f (target: at most 1.05)\n", median(cases[3].times) / median(cases[1].times));
    std::printf(
        "signed in / later start: %.2f (target: at most 1.05)\n", median(cases[4].times) / median(cases[2].times));
    return 0;
}
