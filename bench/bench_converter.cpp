// A keystroke in the converter: GUI-thread time from one character typed
// into the active row until every one of the 18 default rows holds its new
// text, and until the paint that follows is done (offscreen platform, the
// window shown at its default size, rates for every row).
//
//   bench_converter [keystrokes]   (200 by default)
//
// Each measured keystroke types one digit at the end of the active row's
// amount; after five digits the amount goes back to "1" (not measured). The
// keystroke hands the state file's new text to its writer, which writes it
// on a worker; a last row times that atomic write alone, off the GUI thread,
// and the run checks that the file ends holding the last keystroke's text.

#include "compat/atomic_file.h"
#include "core/exchange_service.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "widgets/focus_line_edit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorv;

namespace {

// Counts the paints of the converter rows.
class PaintCounter final : public QObject
{
public:
    using QObject::QObject;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<CurrencyRow*>(watched))
            ++paints;
        return false;
    }
};

ExchangeSnapshot rates_for_every_row()
{
    ExchangeSnapshot snapshot;
    snapshot.date = QStringLiteral("2026-12-21");
    snapshot.updated_at = QStringLiteral("2026-12-21 14:05:00");
    snapshot.source = QStringLiteral("open_er");
    const std::pair<const char*, double> rates[] = {{"EUR", 1.0}, {"USD", 1.08}, {"CNY", 7.62}, {"TWD", 34.1},
        {"JPY", 162.3}, {"HKD", 8.41}, {"GBP", 0.86}, {"AUD", 1.63}, {"CAD", 1.47}, {"CHF", 0.95}, {"SGD", 1.45},
        {"KRW", 1490.2}, {"INR", 91.2}, {"THB", 37.4}, {"NZD", 1.79}, {"SEK", 11.5}, {"NOK", 11.7}, {"DKK", 7.46}};
    for (const auto& [code, rate] : rates)
        snapshot.eur_rates.set(QString::fromLatin1(code), rate);
    return snapshot;
}

void type_key(QWidget* target, int key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * double(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", QFile::encodeName(data.path()));
    for (const char* name : {"ZORV_OPEN_ER_BASE_URL", "ZORV_FRANKFURTER_BASE_URL", "ZORV_WISE_BASE_URL"})
        qputenv(name, "http://127.0.0.1:9");
    QApplication app(argc, argv);
    const int keystrokes = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 200;

    MainWindowOptions options;
    options.tray_available = false;
    MainWindow window(QStringLiteral("en"), nullptr, options);
    window.show();
    window._on_rates_updated(rates_for_every_row());
    PaintCounter counter;
    for (CurrencyRow* row : std::as_const(window.rows))
        row->installEventFilter(&counter);
    const auto settle = [] {
        const QDeadlineTimer until(300);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    settle();

    CurrencyRow* active = window.rows.first();
    FocusLineEdit* edit = active->amount_edit;
    edit->setFocus();
    const auto reset = [&] {
        edit->setText(QStringLiteral("1"));
        emit edit->textEdited(edit->text());
        settle();
        edit->end(false);  // typing goes after the text, not over a selection
    };
    reset();

    std::vector<double> update_ms;
    std::vector<double> frame_ms;
    int incomplete = 0;
    int unpainted = 0;
    for (int i = 0; i < keystrokes; ++i) {
        if (edit->text().size() > 5)
            reset();
        QStringList before;
        for (CurrencyRow* row : std::as_const(window.rows))
            before << row->amount_edit->text();
        const int digit = 1 + i % 9;
        const int paints = counter.paints;

        QElapsedTimer timer;
        timer.start();
        type_key(edit, Qt::Key_0 + digit, QString::number(digit));
        const qint64 updated_ns = timer.nsecsElapsed();
        // The paint that follows: the rows' update requests run from the event loop.
        const QDeadlineTimer give_up(1000);
        while (counter.paints == paints && !give_up.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const qint64 painted_ns = timer.nsecsElapsed();

        update_ms.push_back(double(updated_ns) / 1e6);
        frame_ms.push_back(double(painted_ns) / 1e6);
        unpainted += counter.paints == paints ? 1 : 0;
        int changed = 0;
        for (int r = 0; r < window.rows.size(); ++r)
            changed += window.rows[r]->amount_edit->text() != before[r] ? 1 : 0;
        incomplete += changed == window.rows.size() ? 0 : 1;
    }

    std::printf("Converter keystroke, %lld rows, %d keystrokes (GUI thread, %s platform)\n\n",
        static_cast<long long>(window.rows.size()), keystrokes, qPrintable(QGuiApplication::platformName()));
    std::printf("| measured | median ms | p90 ms | worst ms | target ms |\n");
    std::printf("|----------|----------:|-------:|---------:|----------:|\n");
    std::printf("| key to every row's new text | %9.3f | %6.3f | %8.3f | %9s |\n", percentile(update_ms, 0.5),
        percentile(update_ms, 0.9), *std::max_element(update_ms.begin(), update_ms.end()), "1");
    std::printf("| key to the end of the paint | %9.3f | %6.3f | %8.3f | %9s |\n", percentile(frame_ms, 0.5),
        percentile(frame_ms, 0.9), *std::max_element(frame_ms.begin(), frame_ms.end()), "16");
    // The state file as the keystrokes left it, written again beside itself.
    const QString state_path = QDir(data.path()).filePath(QStringLiteral("ZORV/ui_state.json"));
    window.flush_state_writes();
    const std::optional<QByteArray> state = read_whole_file(state_path);
    const std::optional<Json> saved = state ? parse_json(*state) : std::nullopt;
    const int active_index = int(window.rows.indexOf(active));
    const bool file_is_latest
        = saved && json_string((*saved)["rows"][std::size_t(active_index)]["amount"]) == edit->text();
    std::vector<double> write_ms;
    for (int i = 0; state && i < keystrokes; ++i) {
        QElapsedTimer timer;
        timer.start();
        save_file_atomic(state_path + QStringLiteral(".bench"), *state);
        write_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (!write_ms.empty())
        std::printf("| on the writer's worker, one atomic write of ui_state.json (%lld bytes) | %9.3f | %6.3f | %8.3f "
                    "| %9s |\n",
            static_cast<long long>(state->size()), percentile(write_ms, 0.5), percentile(write_ms, 0.9),
            *std::max_element(write_ms.begin(), write_ms.end()), "");
    std::printf("\nKeystrokes that left a row unchanged: %d; without a paint of the rows: %d; the state file holds the "
                "last keystroke: %s.\n",
        incomplete, unpainted, file_is_latest ? "yes" : "NO");
    return incomplete == 0 && unpainted == 0 && file_is_latest ? 0 : 1;
}
