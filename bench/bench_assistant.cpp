// Timings of the assistant's settings rules on the GUI thread: every reader
// normalises the whole "ai_chat" object (the model refresh does so on every
// tick), and a fetched model list is merged into it. Both must fit in one
// frame (16 ms) with the long lists fetched lists produce.

#include "assistant/ai_chat_settings.h"
#include "assistant/provider_config.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

void row(const char* name, int runs, const std::function<void()>& body)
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
    std::printf("| %-54s | %5d | %9.3f | %9.3f | %6.0f | %-4s |\n", name, runs, median, worst, FRAME_MS,
        median <= FRAME_MS ? "ok" : "over");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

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
    return 0;
}
