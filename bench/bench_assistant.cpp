// Timings of the assistant's settings rules on the GUI thread: every reader
// normalises the whole "ai_chat" object (the model refresh does so on every
// tick), and a fetched model list is merged into it. Both must fit in one
// frame (16 ms) with the long lists fetched lists produce.
//
// Then the settings panel of the AI tab with a provider holding 2,000 model
// ids: building the panel with that provider active (its row loaded into the
// editor), switching to that provider, and one keystroke in the model field
// with its filtered completion popup drawn (offscreen platform).

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_settings_panel.h"
#include "assistant/provider_config.h"
#include "widgets/look.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorv;

namespace {

constexpr double FRAME_MS = 16.0;

Json model_ids(const QString& prefix, int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(QStringLiteral("%1/model-%2").arg(prefix).arg(i).toStdString());
    return list;
}

// Settings as a long-used program holds them: OpenRouter and the eight
// presets each with a fetched list of `count` ids.
Json settings_with_lists(int count)
{
    Json settings = {{"active_provider", "openai"}, {"openrouter_api_key", "sk-or"},
        {"openrouter_model", "openrouter/model-0"}, {"openrouter_models", model_ids("openrouter", count)}};
    Json providers = Json::array();
    for (const ProviderPreset& preset : PROVIDER_PRESETS()) {
        providers.push_back({{"provider_id", preset.key.toStdString()}, {"api_key", "k"},
            {"base_url", "https://x.example/v1"}, {"model", (preset.key + "/model-0").toStdString()},
            {"models", model_ids(preset.key, count)}, {"models_source", "remote"}});
    }
    settings["custom_providers"] = providers;
    return _normalize_settings(settings);
}

// Settings whose own provider "Big" (active) holds `count` model ids.
Json panel_settings(int count)
{
    Json big = {{"name", "Big"}, {"base_url", "https://big.example/v1"}, {"api_key", "k"}, {"model", "vendor/model-0"},
        {"models", model_ids("vendor", count)}};
    return {{"active_provider", "Big"}, {"custom_providers", Json::array({big})}};
}

// Runs the event loop until nothing is left to do (layouts, paints).
void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void row(const char* name, int runs, const std::function<void()>& body, double target_ms = FRAME_MS)
{
    std::vector<double> times;
    times.reserve(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double worst = times.back();
    std::printf("| %-54s | %5d | %9.3f | %9.3f | %6.0f | %-4s |\n", name, runs, median, worst, target_ms,
        median <= target_ms ? "ok" : "over");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", QFile::encodeName(data.path()));
    QApplication app(argc, argv);

    const Json settings = settings_with_lists(2000);
    QStringList fetched;
    for (int i = 0; i < 5000; ++i)
        fetched << QStringLiteral("openai/fetched-%1").arg(i);
    QStringList same_list;
    for (const Json& id : settings["custom_providers"][0]["models"])
        same_list << QString::fromStdString(id.get<std::string>());

    std::printf("| %-54s | %5s | %9s | %9s | %6s | %-4s |\n", "operation", "runs", "median ms", "max ms", "target", "");
    std::printf(
        "|--------------------------------------------------------|-------|-----------|-----------|--------|------|\n");
    row("_normalize_settings, 9 providers x 2,000 model ids", 50, [&] { _normalize_settings(settings); });
    row("_merge_refreshed_provider_models, 5,000 new ids", 50,
        [&] { _merge_refreshed_provider_models(settings, QStringLiteral("openai"), fetched); });
    row("_merge_refreshed_provider_models, unchanged 2,000 ids", 50,
        [&] { _merge_refreshed_provider_models(settings, QStringLiteral("openai"), same_list); });
    row("resolve_provider_config on those settings", 50, [&] { resolve_provider_config(settings); });
    row("configured_model_menu_entries on those settings", 50, [&] { configured_model_menu_entries(settings); });

    // The settings panel, in a window with the program's style sheet.
    const Json big = panel_settings(2000);
    QWidget window;
    window.setStyleSheet(QString::fromLatin1(WINDOW_STYLESHEET));
    window.resize(520, 760);
    window.show();
    settle();
    row(
        "AI panel built, 2,000-id provider loaded and laid out", 20,
        [&] {
            auto* panel = new AISettingsPanel(big, QStringLiteral("en"), &window);
            panel->resize(window.size());
            panel->show();
            settle();
            delete panel;
        },
        50.0);

    auto* panel = new AISettingsPanel(big, QStringLiteral("en"), &window);
    panel->resize(window.size());
    panel->show();
    settle();
    const int big_row = panel->active_index();
    row(
        "AI panel: OpenRouter -> 2,000-id provider", 20,
        [&] {
            panel->choose_row(0);
            panel->choose_row(big_row);
        },
        50.0);

    // One digit typed after "model-" (1 and 2 by turns, so the filter runs
    // each time) over all ids; the popup shows its first 16 matches.
    QLineEdit* model = panel->_custom_model->lineEdit();
    model->setFocus();
    settle();
    std::vector<int> shown;
    int turn = 0;
    row("AI panel: one keystroke of type-to-filter, popup drawn", 50, [&] {
        model->setText(QStringLiteral("model-"));
        const bool one = (turn++ % 2) == 0;
        const Qt::Key key = one ? Qt::Key_1 : Qt::Key_2;
        const QString text = one ? QStringLiteral("1") : QStringLiteral("2");
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(model, &press);
        QApplication::sendEvent(model, &release);
        settle();
        shown.push_back(panel->_model_completer->popup()->isVisible() ? panel->_model_completer->completionCount() : 0);
    });
    std::printf("\nMatches listed after the keystroke: %d (popup rows: %d).\n", shown.empty() ? 0 : shown.back(),
        panel->_model_completer->maxVisibleItems());
    return 0;
}
