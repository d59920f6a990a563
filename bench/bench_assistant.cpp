// Timings of the assistant's settings rules on the GUI thread: every reader
// normalises the whole "ai_chat" object (the model refresh does so on every
// tick), and a fetched model list is merged into it. Both must fit in one
// frame (16 ms) with the long lists fetched lists produce.
//
// Then the settings panel of the AI tab with a provider holding 2,000 model
// ids: building the panel with that provider active (its row loaded into the
// editor), switching to that provider, and one keystroke in the model field
// with its filtered completion popup drawn (offscreen platform).
//
// Then the assistant window: a reply streamed token by token into a chat of
// 500 messages, opening such a chat, and one frame of the thinking
// animation there. Per token and per frame the window must stay within a
// frame whatever the chat's length; opening a chat within 100 ms. The window
// runs a real request against a local server that never answers, so it is
// busy as during a reply; the tokens are handed to it as the agent worker's
// queued events would be.

#include "ai/run_events.h"
#include "assistant/ai_chat_settings.h"
#include "assistant/ai_settings_panel.h"
#include "assistant/composer_widgets.h"
#include "assistant/finance_ai_dialog.h"
#include "assistant/provider_config.h"
#include "assistant/transcript_view.h"
#include "widgets/look.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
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

void print_row(const char* name, size_t runs, double median, double worst, double target, bool ok)
{
    std::printf(
        "| %-54s | %5zu | %9.3f | %9.3f | %6.0f | %-4s |\n", name, runs, median, worst, target, ok ? "ok" : "over");
}

// Times of `body` in ms, sorted.
std::vector<double> sorted(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times;
}

double elapsed_ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A chat of `count` messages of a few sentences each, as a stored record.
Json long_chat(const QString& id, int count)
{
    Json messages = Json::array();
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        const QString text = user
            ? QStringLiteral("How much did I spend on subscriptions in month %1, and which plan costs the most?").arg(i)
            : QStringLiteral("In month %1 you spent 1,234.50 CNY on 7 plans.\nThe largest is Netflix at 98.00 CNY "
                             "a month, then the gym at 79.00 CNY & cloud storage at 21.00 CNY.")
                  .arg(i);
        messages.push_back({{"role", user ? "user" : "assistant"}, {"content", text.toStdString()}});
    }
    return {{"id", id.toStdString()}, {"title", "long"}, {"updated_at", "2026-03-01 09:00:00"}, {"messages", messages}};
}

// The window rows: a streamed reply, opening a long chat, one animation frame.
void window_rows()
{
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    QTcpServer silent;  // takes the request and never answers
    silent.listen(QHostAddress::LocalHost);

    Json settings = {{"active_provider", "Local"},
        {"custom_providers",
            Json::array({{{"name", "Local"}, {"protocol", "openai"},
                {"base_url", QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort()).toStdString()},
                {"api_key", "k"}, {"model", "m"}, {"models", Json::array({"m"})}}})},
        {"sessions", Json::array({long_chat("long", 500), long_chat("other", 500)})}, {"current_session_id", "long"}};

    QWidget page;
    page.setGeometry(100, 100, 900, 700);
    page.show();
    AssistantWindowContext context;
    context.language = QStringLiteral("en");
    context.settings_getter = [&settings] { return settings; };
    context.settings_saver = [&settings](const Json& value) {
        settings = value;
        return true;
    };
    context.parent = &page;
    FinanceAIDialogOptions options;
    options.model_refresh_interval_ms = 24 * 3600 * 1000;
    auto* window = new FinanceAIDialog(context, options);
    window->open_animated();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400)
        QCoreApplication::processEvents();

    // Opening a chat of 500 messages: switch, draw and lay out.
    std::vector<double> opening;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer timer;
        timer.start();
        window->_load_session(i % 2 ? QStringLiteral("long") : QStringLiteral("other"));
        window->flush_conversation_view();
        window->conversation_browser()->document()->size();  // the whole layout
        QCoreApplication::processEvents();
        opening.push_back(elapsed_ms(timer));
    }
    window->_load_session(QStringLiteral("long"));
    window->flush_conversation_view();
    QCoreApplication::processEvents();
    opening = sorted(opening);
    print_row("open a chat of 500 messages (switch, draw, layout)", opening.size(), opening[opening.size() / 2],
        opening.back(), 100, opening.back() <= 100);

    // A request that stays open.
    window->composer()->setPlainText(QStringLiteral("Tell me everything."));
    window->_run();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    // One frame of the thinking animation.
    std::vector<double> frames;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        window->_tick_activity_animation();
        window->flush_conversation_view();
        QCoreApplication::processEvents();
        frames.push_back(elapsed_ms(timer));
    }
    frames = sorted(frames);
    print_row("one thinking frame at 500 messages", frames.size(), frames[frames.size() / 2], frames.back(), FRAME_MS,
        frames.back() <= FRAME_MS);

    // 20,000 one-token deltas, each followed by what the event loop does with it.
    const int tokens = 20000;
    std::vector<double> per_token;
    per_token.reserve(tokens);
    std::vector<double> updates;
    const int renders_before = window->transcript_view().renders();
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < tokens; ++i) {
        const QString token = i % 40 == 39 ? QStringLiteral("\n") : QStringLiteral(" w%1").arg(i % 97);
        QElapsedTimer timer;
        timer.start();
        const int renders = window->transcript_view().renders();
        window->_on_agent_event(zorv::event(QString::fromLatin1(TEXT_DELTA), token));
        QCoreApplication::processEvents();
        const double spent = elapsed_ms(timer);
        per_token.push_back(spent);
        if (window->transcript_view().renders() != renders)
            updates.push_back(spent);
    }
    const double all = elapsed_ms(total);
    const size_t drawn = static_cast<size_t>(window->transcript_view().renders() - renders_before);
    per_token = sorted(per_token);
    updates = sorted(updates.empty() ? std::vector<double> {0.0} : updates);
    print_row("streamed token into 500 messages (per token)", per_token.size(), per_token[per_token.size() / 2],
        per_token.back(), FRAME_MS, per_token.back() <= FRAME_MS);
    print_row("streamed reply: transcript updates while streaming", drawn, updates[updates.size() / 2], updates.back(),
        FRAME_MS, updates.back() <= FRAME_MS);
    std::printf("| %-54s | %5d | %9s | %9.1f | %6s | %-4s |\n", "streamed reply: all 20,000 tokens (total ms)", tokens,
        "", all, "", "");
    delete window;  // stops the open request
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
    window_rows();
    return 0;
}
