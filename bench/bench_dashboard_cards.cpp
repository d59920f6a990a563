// The dashboard cards' own work on the GUI thread (offscreen, under the
// window's style sheet):
//
// - the server monitor with 500 targets (private IPv4 addresses, so the
//   country look-ups ask no service; pings answered at once by a fake
//   runner on the dashboard's pool): handing in the targets, rebuilding the
//   rows, a sweep's start (500 jobs, 500 amber dots), each result as it
//   arrives, the whole round on the GUI thread, and a language switch.
//   A sweep's start and each result are meant to fit in one frame (16 ms).
//
//   bench_dashboard_cards [repetitions]

#include "dashboard/country_lookup.h"
#include "dashboard/dashboard_jobs.h"
#include "dashboard/server_monitor_card.h"
#include "widgets/look.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zorv;

namespace {

constexpr double FRAME_MS = 16.0;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double ms_since(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void print_header(const char* title)
{
    std::printf("%s\n\n", title);
    std::printf("| %-52s | %9s | %9s | %9s | %-6s |\n", "case", "median", "min", "max", "frame");
    std::printf("|%s|%s|%s|%s|%s|\n", "------------------------------------------------------", "-----------",
        "-----------", "-----------", "--------");
}

// `budget`: whether the case must fit in one frame (its max is compared).
void print_row(const char* name, const std::vector<double>& samples, bool budget)
{
    if (samples.empty())
        return;
    const double max = *std::max_element(samples.begin(), samples.end());
    const char* verdict = !budget ? "" : (max < FRAME_MS ? "ok" : "over");
    std::printf("| %-52s | %9.2f | %9.2f | %9.2f | %-6s |\n", name, median(samples),
        *std::min_element(samples.begin(), samples.end()), max, verdict);
}

QList<MonitorTarget> private_targets(int count)
{
    QList<MonitorTarget> targets;
    for (int i = 0; i < count; ++i)
        targets.append(
            {QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256 + 1), i % 5 == 0});
    return targets;
}

// A ping that answers at once, through the real job and its output reading.
PingCommand instant_ping()
{
    PingCommand command;
    command.program = QStringLiteral("/bin/true");
    command.runner = [](const QString&, const QStringList& arguments, const PingRunLimits&) {
        PingProcessResult result;
        result.started = result.finished = true;
        result.exit_code = arguments.last().endsWith(QLatin1Char('7')) ? 1 : 0;
        result.standard_output = result.exit_code == 0
            ? QByteArray("64 bytes from host: icmp_seq=1 ttl=64 time=0.412 ms\n")
            : QByteArray("1 packets transmitted, 0 received, 100% packet loss, time 0ms\n");
        return result;
    };
    return command;
}

// What one repetition measured.
struct MonitorRun
{
    double set_targets = 0;
    double set_again = 0;
    double rebuild = 0;
    double sweep_start = 0;
    std::vector<double> results;
    double round_gui = 0;
    double round_wall = 0;
    double language = 0;
};

bool wait_until(const std::function<bool()>& done, int timeout_ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool run_monitor_once(int target_count, MonitorRun& run)
{
    DashboardJobPool pings;
    DashboardJobPool lookups(4);
    CountryLookupService countries(lookups);
    std::vector<double>* results = nullptr;  // where result handling is timed now

    ServerMonitorServices services;
    services.ping = [&pings, &results](const QList<PingRequest>& requests, QObject* context, PingResultCallback done) {
        return start_ping_jobs(
            pings, requests, context,
            [done = std::move(done), &results](int g, const QString& t, bool alive, int latency, const QString& d) {
                QElapsedTimer timer;
                timer.start();
                done(g, t, alive, latency, d);
                if (results)
                    results->push_back(ms_since(timer));
            },
            instant_ping());
    };
    services.lookup = countries.function();
    services.now = [] { return QDateTime::currentDateTime(); };
    services.interval_ms = 24 * 3600 * 1000;  // no tick during the measurement

    QWidget host;
    host.setObjectName(QStringLiteral("Root"));
    host.setStyleSheet(QString::fromLatin1(WINDOW_STYLESHEET));
    auto* layout = new QVBoxLayout(&host);
    auto* card = new ServerStatusCardV2(services, &host);
    layout->addWidget(card);
    card->set_translations({}, QStringLiteral("en"));
    host.resize(460, 900);
    host.show();
    QCoreApplication::processEvents();

    const QList<MonitorTarget> targets = private_targets(target_count);
    QElapsedTimer timer;
    timer.start();
    card->set_targets(targets);
    run.set_targets = ms_since(timer);
    if (!wait_until([&] { return card->pending_results() == 0 && countries.running_count() == 0; }))
        return false;

    // As after a plan change: the same targets again (their countries are
    // resting after finding nothing).
    timer.restart();
    card->set_targets(targets);
    run.set_again = ms_since(timer);
    if (!wait_until([&] { return card->pending_results() == 0 && countries.running_count() == 0; }))
        return false;

    timer.restart();
    card->_rebuild_rows();
    run.rebuild = ms_since(timer);
    QCoreApplication::processEvents();
    if (!wait_until([&] { return countries.running_count() == 0; }))
        return false;

    // One round: its start, then every result as it comes.
    results = &run.results;
    QElapsedTimer wall;
    wall.start();
    timer.restart();
    card->_start_ping_sweep();
    run.sweep_start = ms_since(timer);
    if (!wait_until([&] { return card->pending_results() == 0; }))
        return false;
    run.round_wall = ms_since(wall);
    results = nullptr;
    run.round_gui = run.sweep_start;
    for (const double ms : run.results)
        run.round_gui += ms;
    if (int(run.results.size()) != target_count)
        return false;

    timer.restart();
    card->set_translations({}, QStringLiteral("zh"));
    run.language = ms_since(timer);
    pings.wait_for_idle(30000);
    lookups.wait_for_idle(30000);
    return true;
}

bool bench_server_monitor(int repetitions)
{
    constexpr int TARGETS = 500;
    std::vector<MonitorRun> runs(static_cast<std::size_t>(repetitions));
    for (MonitorRun& run : runs) {
        if (!run_monitor_once(TARGETS, run)) {
            std::fprintf(stderr, "bench_dashboard_cards: the monitor's round did not complete\n");
            return false;
        }
    }
    auto column = [&runs](double MonitorRun::*field) {
        std::vector<double> values;
        for (const MonitorRun& run : runs)
            values.push_back(run.*field);
        return values;
    };
    std::vector<double> results;
    for (const MonitorRun& run : runs)
        results.insert(results.end(), run.results.begin(), run.results.end());

    print_header("Server monitor, 500 targets (private IPv4, instant fake ping), GUI thread (ms)");
    print_row("set_targets (rows built, look-ups and sweep started)", column(&MonitorRun::set_targets), false);
    print_row("set_targets again (same targets, look-ups resting)", column(&MonitorRun::set_again), false);
    print_row("rows rebuilt", column(&MonitorRun::rebuild), false);
    print_row("sweep start (500 jobs, 500 amber dots)", column(&MonitorRun::sweep_start), true);
    print_row("one result (every result of every round)", results, true);
    print_row("round on the GUI thread (start + 500 results)", column(&MonitorRun::round_gui), false);
    print_row("round, start to last result (wall clock)", column(&MonitorRun::round_wall), false);
    print_row("language switch (500 detail lines, summary)", column(&MonitorRun::language), true);
    std::printf("\n");
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says for every window resize that it keeps no size hints.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("propagateSizeHints")))
            return;
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("Dashboard cards, offscreen, %d runs each\n\n", repetitions);
    if (!bench_server_monitor(repetitions))
        return 1;
    return 0;
}
