// The dashboard cards' own work on the GUI thread (offscreen, under the
// window's style sheet):
//
// - the server monitor with 500 targets (private IPv4 addresses, so the
//   country look-ups ask no service; pings answered at once by a fake
//   runner on the dashboard's pool): handing in the targets, rebuilding the
//   rows, a sweep's start (500 jobs, 500 amber dots), each result as it
//   arrives, the whole round on the GUI thread, and a language switch.
//   A sweep's start and each result are meant to fit in one frame (16 ms).
// - the timeline schedule card in a 900 px viewport with 2,000 events over
//   its 49 months and the pointer on the axis: one wheel notch at a time
//   from zoom 1 up to 28 and back down, and at each zoom the repaint of the
//   canvas with its hover label and the bubble of the nearest day (the
//   first frame, the mean and the slowest); then pointer moves at zoom 28.
//   Before that, once: opening ICU's Chinese calendar with the 49 months'
//   lunar dates, and the card's first show. Every frame is meant to fit in
//   16 ms.
//
//   bench_dashboard_cards [repetitions]

#include "compat/lunar_calendar.h"
#include "dashboard/country_lookup.h"
#include "dashboard/dashboard_jobs.h"
#include "dashboard/server_monitor_card.h"
#include "dashboard/timeline_canvas.h"
#include "dashboard/timeline_schedule_card.h"
#include "dashboard/timeline_tooltip_popup.h"
#include "widgets/look.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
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

void bench_timeline_schedule(int repaints)
{
    const QDateTime now = QDateTime::currentDateTime();
    TimelineScheduleCard card;
    card.set_clock([now] { return now; });
    card.set_translations(QStringLiteral("zh"));  // the hover label's lunar date in every frame
    card.set_events(timeline_events(now.date(), 2000));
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
    };

    measure_zoom(QStringLiteral("repaint"));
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
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::printf("Dashboard cards, offscreen, %d runs each\n\n", repetitions);
    if (!bench_server_monitor(repetitions))
        return 1;
    bench_timeline_schedule(repetitions * 4);
    return 0;
}
