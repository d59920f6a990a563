// The settings dialog: its first show, from building it to its first painted
// frame, with the 57 preset cities listed and the 35-currency pickers, in a
// fresh process each time (flags not yet drawn); and one remove and one add
// of a city with 57 listed, on the shown clock tab, to the next frame. It
// also counts the flags drawn, which should each be drawn once.
//
// Runs itself as the child of each first-show case:
// `bench_settings_dialog --child general|clock`.

#include "core/flags.h"
#include "core/world_clock.h"
#include "shell/settings/settings_dialog.h"
#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The parent starts a child for each first-show sample, and the child prints one "FIRST" line that
// the parent parses and reduces to medians. The parent then builds its own dialog and times city
// changes in-process. Both paths build the dialog from the same arguments and end a timing when
// PaintWatcher's count rises, so that count is what links an action to its frame.
constexpr int RUNS = 9;
constexpr int ROUNDS = 15;

// Counts the paints of one window.
class PaintWatcher final : public QObject
{
public:
    using QObject::QObject;
    int paints = 0;

protected:
    // Counts a paint before the window handles it, and returns false so the event still reaches
    // it. The isWidgetType check must precede the cast, because a filter on the application also
    // sees events of objects that are not widgets.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            ++paints;
        return false;
    }
};

zorv::SettingsDialogArgs bench_args()
{
    zorv::SettingsDialogArgs args;
    args.language_code = QStringLiteral("en");
    args.catalog = zorv::build_localized_catalog({}, QStringLiteral("en"));
    args.added_codes = {QStringLiteral("USD"), QStringLiteral("CNY"), QStringLiteral("EUR")};
    args.clock_city_ids = zorv::default_city_id_list();
    args.hotkey_enabled = true;
    return args;
}

// Spins the event loop until the window has painted once more.
void wait_for_frame(PaintWatcher& watcher)
{
    // Paints from before this call do not count. With no new paint the loop gives up after 5
    // seconds, so a time near 5000 ms means that no frame was seen.
    const int before = watcher.paints;
    QElapsedTimer guard;
    guard.start();
    while (watcher.paints == before && guard.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double ms_since(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

int run_child(const QString& tab, int argc, char** argv)
{
    QApplication app(argc, argv);
    PaintWatcher watcher;
    app.installEventFilter(&watcher);
    // Starts after QApplication exists, so application start-up is in neither figure.
    QElapsedTimer timer;
    timer.start();
    zorv::SettingsDialog dialog(bench_args());
    const double built = ms_since(timer);
    // Switching comes after `built` is taken, so its cost shows only in the frame time. Any other
    // tab name leaves the dialog's initial tab.
    if (tab == u"clock")
        dialog.set_active_tab(zorv::SettingsDialog::ClockTab);
    dialog.show();
    wait_for_frame(watcher);
    std::printf("FIRST %.3f %.3f %d\n", built, ms_since(timer), zorv::flag_render_count());
    return 0;
}

double median(std::vector<double> values)
{
    // Sorts its own copy. Nine values give index 4, the middle one; an even count gives the upper
    // of the two middle values. Empty input, as when no child reported, gives 0.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct FirstShow
{
    double built = 0;
    // Measured from the same start as `built`, so it includes it.
    double frame = 0;
    int flags = 0;
};

std::vector<FirstShow> first_shows(const QString& program, const QString& tab)
{
    std::vector<FirstShow> runs;
    for (int i = 0; i < RUNS; ++i) {
        // A new folder for each run keeps one child's saved data from reaching the next.
        QTemporaryDir data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCALAPPDATA"), data.path());
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(program, {QStringLiteral("--child"), tab});
        child.waitForFinished(60000);
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            // Skips other output. "FIRST 80.5 120.2 57" becomes 80.5 ms, 120.2 ms and 57 flags; a
            // child that prints no such line adds no sample, which lowers the printed run count.
            if (!line.startsWith("FIRST "))
                continue;
            const QList<QByteArray> parts = line.mid(6).split(' ');
            if (parts.size() == 3)
                runs.push_back({parts[0].toDouble(), parts[1].toDouble(), parts[2].toInt()});
        }
    }
    return runs;
}

void print_first_shows(const char* name, const std::vector<FirstShow>& runs)
{
    std::vector<double> built;
    std::vector<double> frame;
    int flags = 0;
    for (const FirstShow& run : runs) {
        built.push_back(run.built);
        frame.push_back(run.frame);
        // The highest count is kept, so one run that draws extra flags shows.
        flags = std::max(flags, run.flags);
    }
    std::printf("%-44s %10.1f %10.1f %8d %6zu\n", name, median(built), median(frame), flags, runs.size());
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication below, since run_child makes its own and a process may
    // hold only one.
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return run_child(QString::fromLatin1(argv[2]), argc, argv);

    // Qt reads this when QApplication is built, so it has to be set first; a platform already
    // chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();

    std::printf("%-44s %10s %10s %8s %6s\n", "case (median)", "built ms", "frame ms", "flags", "runs");
    print_first_shows("first show, general tab (target < 200 ms)", first_shows(program, QStringLiteral("general")));
    print_first_shows("first show, clock tab (target < 200 ms)", first_shows(program, QStringLiteral("clock")));

    // Remove and add one city on the shown clock tab, 57 listed.
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    PaintWatcher watcher;
    zorv::SettingsDialog dialog(bench_args());
    dialog.installEventFilter(&watcher);
    dialog.set_active_tab(zorv::SettingsDialog::ClockTab);
    dialog.show();
    wait_for_frame(watcher);
    // Taken after the first frame, so flags drawn by the first show are left out of the later
    // difference.
    const int flags_before = zorv::flag_render_count();
    std::vector<double> removes;
    std::vector<double> adds;
    for (int round = 0; round < ROUNDS; ++round) {
        QElapsedTimer timer;
        timer.start();
        dialog._remove_city(QStringLiteral("london"));
        // No exec() loop runs here and processEvents does not carry out deleteLater requests, so
        // they are delivered by hand. This also puts the cost of destroying old widgets inside the
        // measured time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wait_for_frame(watcher);
        removes.push_back(ms_since(timer));

        // London is the first candidate now; Add City puts it back.
        timer.restart();
        dialog._add_selected_city();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        wait_for_frame(watcher);
        adds.push_back(ms_since(timer));
    }
    const int flags_drawn = zorv::flag_render_count() - flags_before;
    std::printf("%-44s %10s %10.1f %8d %6d\n", "remove a city, 57 listed (target < 50 ms)", "-", median(removes),
        flags_drawn, ROUNDS);
    std::printf(
        "%-44s %10s %10.1f %8s %6d\n", "add a city, 57 listed (target < 50 ms)", "-", median(adds), "-", ROUNDS);
    std::printf("%-44s %10s %10.1f %8s %6s\n", "slowest remove or add", "-",
        std::max(*std::max_element(removes.begin(), removes.end()), *std::max_element(adds.begin(), adds.end())), "-",
        "-");
    std::printf("\nflags: drawn in the first show (children), and during all %d rounds of remove and add\n", ROUNDS);
    return 0;
}
