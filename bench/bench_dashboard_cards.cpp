// The dashboard cards' own work on the GUI thread (offscreen, under the
// window's style sheet):
//
// - the server monitor for each count of --targets (default 500 and 2,000;
//   private IPv4 addresses, so the country look-ups ask no service; pings
//   answered at once by a fake runner on the dashboard's pool), the card in
//   a scroll area as the page holds it: handing in the targets with the
//   longest turn of the event loop until every row is made (the first
//   round's pings held back meanwhile, so that their results do not share
//   those turns) and until the results are in, rebuilding the
//   rows, a sweep's start (one job and one amber dot per target), each
//   result as it arrives, the whole round on the GUI thread
//   (the results' own calls, and every event the thread handled until the
//   last one: layout and paint included), and a language switch. A sweep's
//   start, each result and every turn while the targets are handed in are
//   meant to fit in one frame (16 ms), and a round to grow with the targets.
// - the timeline schedule card for each count of --events (default 2,000
//   and 20,000) in a 900 px viewport, the events spread over its 49 months,
//   the pointer on the axis: one wheel notch at a time
//   from zoom 1 up to 28 and back down, and at each zoom the repaint of the
//   canvas with its hover label and the bubble of the nearest day (the
//   first frame, the mean and the slowest); then pointer moves at zoom 28.
//   Before that, once: opening ICU's Chinese calendar with the 49 months'
//   lunar dates, and the card's first show. Every frame is meant to fit in
//   16 ms.
//
//   bench_dashboard_cards [repetitions] [--targets 500,2000] [--events 2000,20000]

#include "compat/lunar_calendar.h"
#include "dashboard/country_lookup.h"
#include "dashboard/dashboard_jobs.h"
#include "dashboard/server_monitor_card.h"
#include "dashboard/timeline_canvas.h"
#include "dashboard/timeline_schedule_card.h"
#include "dashboard/timeline_tooltip_popup.h"
#include "event_turns.h"
#include "widgets/look.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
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

void print_header(const QString& title)
{
    std::printf("%s\n\n", qPrintable(title));
    std::printf("| %-52s | %9s | %9s | %9s | %-6s |\n", "case", "median", "min", "max", "frame");
    std::printf("|%s|%s|%s|%s|%s|\n", "------------------------------------------------------", "-----------",
        "-----------", "-----------", "--------");
}

// `budget`: whether the case must fit in one frame (its max is compared).
void print_row(const QString& name, const std::vector<double>& samples, bool budget)
{
    if (samples.empty())
        return;
    const double max = *std::max_element(samples.begin(), samples.end());
    const char* verdict = !budget ? "" : (max < FRAME_MS ? "ok" : "over");
    std::printf("| %-52s | %9.2f | %9.2f | %9.2f | %-6s |\n", qPrintable(name), median(samples),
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

// A ping that answers at once, through the real job and its output reading;
// while `held` is set, the pings wait for it to be cleared.
PingCommand instant_ping(const std::shared_ptr<std::atomic_bool>& held)
{
    PingCommand command;
    command.program = QStringLiteral("/bin/true");
    command.runner = [held](const QString&, const QStringList& arguments, const PingRunLimits&) {
        while (held->load())
            QThread::msleep(1);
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
    turns::LongestTurn set_turns;  // until every row is made, the pings held back
    turns::LongestTurn first_round_turns;  // then until the first round's results are in
    double set_again = 0;
    double rebuild = 0;
    turns::LongestTurn rebuild_turns;
    double sweep_start = 0;
    std::vector<double> results;
    double round_gui = 0;
    double round_busy = 0;
    double round_wall = 0;
    double language = 0;
};

bool wait_until(const std::function<bool()>& done, turns::LongestTurn* longest = nullptr)
{
    turns::LongestTurn ignored;
    return turns::turn_until(done, longest ? *longest : ignored, 60000) >= 0;
}

bool run_monitor_once(int target_count, MonitorRun& run)
{
    DashboardJobPool pings;
    DashboardJobPool lookups(4);
    CountryLookupService countries(lookups);
    std::vector<double>* results = nullptr;  // where result handling is timed now
    const auto held = std::make_shared<std::atomic_bool>(false);

    ServerMonitorServices services;
    services.ping = [&pings, &results, held](
                        const QList<PingRequest>& requests, QObject* context, PingResultCallback done) {
        return start_ping_jobs(
            pings, requests, context,
            [done = std::move(done), &results](int g, const QString& t, bool alive, int latency, const QString& d) {
                QElapsedTimer timer;
                timer.start();
                done(g, t, alive, latency, d);
                if (results)
                    results->push_back(ms_since(timer));
            },
            instant_ping(held));
    };
    services.lookup = countries.function();
    services.now = [] { return QDateTime::currentDateTime(); };
    services.interval_ms = 24 * 3600 * 1000;  // no tick during the measurement

    // In a scroll area, as the dashboard page holds its cards.
    QWidget host;
    host.setObjectName(QStringLiteral("Root"));
    host.setStyleSheet(QString::fromLatin1(WINDOW_STYLESHEET));
    auto* layout = new QVBoxLayout(&host);
    auto* scroll = new QScrollArea(&host);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto* card = new ServerStatusCardV2(services);
    scroll->setWidget(card);
    card->set_translations({}, QStringLiteral("en"));
    host.resize(460, 900);
    host.show();
    QCoreApplication::processEvents();

    const QList<MonitorTarget> targets = private_targets(target_count);
    const auto settled
        = [&] { return !card->rows_pending() && card->pending_results() == 0 && countries.running_count() == 0; };
    // The rows while the first round's pings are held back (at once, their
    // results would share the turns), then the results.
    held->store(true);
    QElapsedTimer timer;
    timer.start();
    card->set_targets(targets);
    run.set_targets = ms_since(timer);
    const bool rows_made = wait_until([&] { return !card->rows_pending(); }, &run.set_turns);
    held->store(false);
    if (!rows_made || !wait_until(settled, &run.first_round_turns))
        return false;

    // As after a plan change: the same targets again (their countries are
    // resting after finding nothing).
    timer.restart();
    card->set_targets(targets);
    run.set_again = ms_since(timer);
    if (!wait_until(settled))
        return false;

    timer.restart();
    card->_rebuild_rows();
    run.rebuild = ms_since(timer);
    if (!wait_until(settled, &run.rebuild_turns))
        return false;

    // One round: its start, then every result as it comes.
    results = &run.results;
    auto* app = static_cast<turns::BusyMeterApplication*>(QCoreApplication::instance());
    QElapsedTimer wall;
    wall.start();
    timer.restart();
    card->_start_ping_sweep();
    run.sweep_start = ms_since(timer);
    const double busy_before = app->busy_ms();
    if (!wait_until([&] { return card->pending_results() == 0; }))
        return false;
    run.round_wall = ms_since(wall);
    run.round_busy = run.sweep_start + app->busy_ms() - busy_before;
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

// What the summary after the tables compares (medians, and the longest holds).
struct MonitorFigures
{
    int targets = 0;
    double set_held = 0;  // the call or the longest turn after it
    double set_held_cpu = 0;
    double round_gui = 0;
    double round_busy = 0;
    double round_wall = 0;
};

bool bench_server_monitor(int repetitions, int target_count, MonitorFigures& figures)
{
    std::vector<MonitorRun> runs(static_cast<std::size_t>(repetitions));
    for (MonitorRun& run : runs) {
        if (!run_monitor_once(target_count, run)) {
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
    auto turns = [&runs](turns::LongestTurn MonitorRun::*field, bool cpu) {
        std::vector<double> values;
        for (const MonitorRun& run : runs)
            values.push_back(cpu ? (run.*field).cpu : (run.*field).wall);
        return values;
    };
    std::vector<double> results;
    for (const MonitorRun& run : runs)
        results.insert(results.end(), run.results.begin(), run.results.end());

    const int n = target_count;
    print_header(
        QStringLiteral("Server monitor, %1 targets (private IPv4, instant fake ping), GUI thread (ms)").arg(n));
    print_row(QStringLiteral("set_targets (rows, look-ups and sweep started)"), column(&MonitorRun::set_targets), true);
    print_row(QStringLiteral("  longest turn until all rows are made"), turns(&MonitorRun::set_turns, false), true);
    print_row(QStringLiteral("  the same on the thread's processor clock"), turns(&MonitorRun::set_turns, true), true);
    print_row(QStringLiteral("  then until the results and look-ups are in"),
        turns(&MonitorRun::first_round_turns, false), false);
    print_row(
        QStringLiteral("set_targets again (same targets, look-ups resting)"), column(&MonitorRun::set_again), false);
    print_row(QStringLiteral("rows rebuilt"), column(&MonitorRun::rebuild), false);
    print_row(
        QStringLiteral("  longest turn until all rows are made"), turns(&MonitorRun::rebuild_turns, false), false);
    print_row(QStringLiteral("sweep start (%1 jobs, %1 amber dots)").arg(n), column(&MonitorRun::sweep_start), true);
    print_row(QStringLiteral("one result (every result of every round)"), results, true);
    print_row(
        QStringLiteral("round on the GUI thread (start + %1 results)").arg(n), column(&MonitorRun::round_gui), false);
    print_row(QStringLiteral("round, every event handled (layout, paint)"), column(&MonitorRun::round_busy), false);
    print_row(QStringLiteral("round, start to last result (wall clock)"), column(&MonitorRun::round_wall), false);
    print_row(QStringLiteral("language switch (%1 detail lines, summary)").arg(n), column(&MonitorRun::language), true);
    std::printf("\n");

    figures.targets = n;
    std::vector<double> held;
    std::vector<double> held_cpu;
    for (const MonitorRun& run : runs) {
        held.push_back(std::max(run.set_targets, run.set_turns.wall));
        held_cpu.push_back(std::max(run.set_targets, run.set_turns.cpu));
    }
    figures.set_held = *std::max_element(held.begin(), held.end());
    figures.set_held_cpu = *std::max_element(held_cpu.begin(), held_cpu.end());
    figures.round_gui = median(column(&MonitorRun::round_gui));
    figures.round_busy = median(column(&MonitorRun::round_busy));
    figures.round_wall = median(column(&MonitorRun::round_wall));
    return true;
}

// How the monitor's costs grow with the targets.
void monitor_summary(const std::vector<MonitorFigures>& all)
{
    if (all.empty())
        return;
    std::printf("Server monitor by target count (ms; targets: setting the targets never holds the window over "
                "16 ms, a round's GUI time within 5x that of %d targets)\n\n",
        all.front().targets);
    std::printf("| %8s | %18s | %16s | %7s | %16s | %7s | %10s |\n", "targets", "set: held (cpu)", "round, results",
        "x first", "round, all events", "x first", "round wall");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", "----------", "--------------------", "------------------", "---------",
        "------------------", "---------", "------------");
    for (const MonitorFigures& f : all) {
        std::printf("| %8d | %8.2f (%7.2f) | %16.2f | %7.2f | %16.2f | %7.2f | %10.1f |\n", f.targets, f.set_held,
            f.set_held_cpu, f.round_gui, f.round_gui / all.front().round_gui, f.round_busy,
            f.round_busy / all.front().round_busy, f.round_wall);
    }
    std::printf("\n");
}

// ---- Timeline schedule card ----------------------------------------------------------------------

constexpr double TIMELINE_FRAME_MS = 16.0;

double elapsed_ms(const std::function<void()>& body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void timeline_header()
{
    std::printf("| %-46s | %9s | %9s | %9s | %-6s |\n", "case", "first ms", "mean ms", "max ms", "frame");
    std::printf("|%s|%s|%s|%s|%s|\n", "------------------------------------------------", "-----------", "-----------",
        "-----------", "--------");
}

// One row: the first run on its own, then the mean and the slowest of all.
void timeline_row(const QString& name, double first, const std::vector<double>& runs, bool budget = true)
{
    double total = first;
    double slowest = first;
    for (double ms : runs) {
        total += ms;
        slowest = std::max(slowest, ms);
    }
    const double mean = total / static_cast<double>(runs.size() + 1);
    const char* verdict = !budget ? "" : (slowest < TIMELINE_FRAME_MS ? "ok" : "over");
    std::printf("| %-46s | %9.3f | %9.3f | %9.3f | %-6s |\n", qPrintable(name), first, mean, slowest, verdict);
}

QList<ScheduleEvent> timeline_events(const QDate& today, int count)
{
    static const char* const COLORS[] = {"", "#60a5fa", "#4ade80", "#fbbf24", "#f472b6", "#a78bfa"};
    QRandomGenerator random(21);
    const QDate start = QDate(today.year(), today.month(), 1).addMonths(-24);
    const int days = static_cast<int>(start.daysTo(QDate(today.year(), today.month(), 1).addMonths(25)));
    QList<ScheduleEvent> events;
    for (int i = 0; i < count; ++i) {
        ScheduleEvent event;
        event.id = QStringLiteral("event-%1").arg(i);
        event.date = start.addDays(random.bounded(days)).toString(Qt::ISODate);
        event.note = QStringLiteral("Event %1").arg(i);
        event.created_at = QStringLiteral("2025-01-01T08:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
        event.detail = i % 3 ? QStringLiteral("Details of event %1, with a link and a note").arg(i) : QString();
        event.color = QString::fromLatin1(COLORS[i % 6]);
        events.append(event);
    }
    return events;
}

void send_wheel(QWidget* canvas, const QPointF& pos, int delta)
{
    QWheelEvent event(pos, canvas->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

void send_move(QWidget* canvas, const QPointF& pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, canvas->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

// A frame: the canvas repainted at once, and the bubble when it shows.
void paint_frame(TimelineCanvas* canvas)
{
    canvas->repaint();
    TimelineTooltipPopup* popup = _timeline_tooltip_popup();
    if (popup->isVisible())
        popup->repaint();
}

// The slowest repaint at zoom 1 (the whole range in view).
struct TimelineFigures
{
    int events = 0;
    double zoom1_mean = 0;
    double zoom1_max = 0;
};

TimelineFigures bench_timeline_schedule(int repaints, int event_count)
{
    TimelineFigures figures;
    figures.events = event_count;
    const QDateTime now = QDateTime::currentDateTime();
    TimelineScheduleCard card;
    card.set_clock([now] { return now; });
    card.set_translations(QStringLiteral("zh"));  // the hover label's lunar date in every frame
    card.set_events(timeline_events(now.date(), event_count));
    card.set_zoom(1);
    card.resize(920, 520);  // the card's margins leave the timeline a 900 px viewport
    card.move(40, 400);  // room above for the bubble
    // The first show builds the list and paints the timeline, which asks for
    // every day's lunar date; those conversions are timed on their own first.
    const double lunar_months = elapsed_ms([&] {
        const auto [from, to] = card.canvas()->_range_bounds();
        int converted = 0;
        for (QDate day = from; day <= to; day = day.addDays(1))
            converted += lunar_date_of(day).has_value() ? 1 : 0;
        if (converted == 0)
            std::printf("(no lunar dates)\n");
    });
    card.show();
    const double first_show = elapsed_ms([] { QApplication::processEvents(); });

    QScrollArea* viewport = card.timeline_viewport();
    TimelineCanvas* canvas = card.canvas();
    QScrollBar* bar = viewport->horizontalScrollBar();
    card._scroll_to_today();
    // The pointer rests on the axis in the middle of the view.
    const double pointer_x = viewport->viewport()->width() / 2.0;
    const auto pointer = [&] { return QPointF(bar->value() + pointer_x, TimelineCanvas::BASELINE); };
    send_move(canvas, pointer());

    std::printf("Timeline schedule card: viewport %d px, %lld events, pointer on the axis (zh), ms\n\n",
        viewport->viewport()->width(), static_cast<long long>(card.get_events().size()));
    timeline_header();
    timeline_row(QStringLiteral("lunar dates of the 49 months"), lunar_months, {}, false);
    timeline_row(QStringLiteral("first show (list and timeline, once)"), first_show, {}, false);

    const auto measure_zoom = [&](const QString& step) {
        const double first = elapsed_ms([&] { paint_frame(canvas); });
        std::vector<double> runs;
        for (int i = 0; i < repaints; ++i)
            runs.push_back(elapsed_ms([&] { paint_frame(canvas); }));
        timeline_row(
            QStringLiteral("%1 zoom %2 (%3 px)").arg(step).arg(canvas->zoom(), 2).arg(canvas->width()), first, runs);
        runs.push_back(first);
        return runs;
    };

    const std::vector<double> zoom1 = measure_zoom(QStringLiteral("repaint"));
    figures.zoom1_max = *std::max_element(zoom1.begin(), zoom1.end());
    double total = 0;
    for (const double ms : zoom1)
        total += ms;
    figures.zoom1_mean = total / double(zoom1.size());
    std::vector<double> notches;
    double first_notch = -1;
    for (int direction : {120, -120}) {
        while (true) {
            const int before = canvas->zoom();
            const double ms = elapsed_ms([&] { send_wheel(canvas, pointer(), direction); });
            if (canvas->zoom() == before)
                break;
            if (first_notch < 0)
                first_notch = ms;
            else
                notches.push_back(ms);
            measure_zoom(direction > 0 ? QStringLiteral("up,   repaint") : QStringLiteral("down, repaint"));
        }
    }
    timeline_row(QStringLiteral("wheel notch (zoom, scroll, bubble), each"), first_notch, notches);

    card.set_zoom(28);
    card._scroll_to_today();
    send_move(canvas, pointer());
    paint_frame(canvas);
    std::vector<double> moves;
    double first_move = -1;
    for (int i = 0; i < std::max(repaints, 40); ++i) {
        const QPointF at = pointer() + QPointF((i % 20) * 9.0 - 90.0, (i % 3) * -10.0);
        const double ms = elapsed_ms([&] {
            send_move(canvas, at);
            paint_frame(canvas);
        });
        if (first_move < 0)
            first_move = ms;
        else
            moves.push_back(ms);
    }
    timeline_row(QStringLiteral("pointer move at zoom 28, with its repaint"), first_move, moves);
    _timeline_tooltip_popup()->hide_now();
    std::printf("\n");
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says for every window resize that it keeps no size hints.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // It cannot raise the timeline's bubble either.
        if (message.contains(QLatin1String("propagateSizeHints")) || message.contains(QLatin1String("raise()")))
            return;
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    turns::BusyMeterApplication app(argc, argv);
    const int repetitions = turns::repetitions_argument(5);
    const QList<int> target_counts = turns::counts_argument("--targets", {500, 2000});
    const QList<int> event_counts = turns::counts_argument("--events", {2000, 20000});
    std::printf("Dashboard cards, offscreen, %d runs each\n\n", repetitions);
    std::vector<MonitorFigures> monitors;
    for (const int count : target_counts) {
        monitors.emplace_back();
        if (!bench_server_monitor(repetitions, count, monitors.back()))
            return 1;
    }
    monitor_summary(monitors);
    std::vector<TimelineFigures> timelines;
    for (const int count : event_counts)
        timelines.push_back(bench_timeline_schedule(repetitions * 4, count));
    std::printf(
        "Timeline by event count: the repaint at zoom 1, the whole range in view (ms; target: under 16 ms)\n\n");
    std::printf("| %8s | %9s | %9s | %-6s |\n", "events", "mean", "max", "frame");
    std::printf("|%s|%s|%s|%s|\n", "----------", "-----------", "-----------", "--------");
    for (const TimelineFigures& f : timelines)
        std::printf("| %8d | %9.3f | %9.3f | %-6s |\n", f.events, f.zoom1_mean, f.zoom1_max,
            f.zoom1_max < TIMELINE_FRAME_MS ? "ok" : "over");
    return 0;
}
