// The assistant's tools in the main window over a large prompt library
// (offscreen): 10,000 prompts with titles of three to six words (a third of
// them Chinese), the only match of the searched title a contained one in the
// very last prompt, so the finder folds and compares every title. Reported:
// - whether the window's start opened the library (it must not);
// - finding the prompt by a contained title (median, slowest of 200 runs);
// - one update record through apply and verify, the library's whole-file
//   write included;
// - one app-settings record (12-hour clocks) through apply and verify.

#include "ai/ai_tools.h"
#include "compat/json_text.h"
#include "core/prompt_library/prompt_library_store.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Builds a seeded prompt library on disk, starts a real main window over it and times the window's
// own assistant methods by direct calls, without running the event loop. The environment and
// prompts.json have to be in place before the window is constructed. The order of the sections
// matters: the finder runs on the untouched library, then the update runs rewrite the prompt it
// found, and the settings runs come last. A missed prompt or a failed prompt verify ends the
// program with exit code 1, so no figure is printed for that step.
constexpr int PROMPTS = 10000;
constexpr int FIND_RUNS = 200;
constexpr int TOOL_RUNS = 20;

const char* const ENGLISH[] = {"Meeting", "notes", "summary", "draft", "email", "reply", "customer", "review", "plan",
    "code", "translate", "report", "weekly", "monthly", "budget", "risk", "owner", "deadline", "decision", "Action",
    "items", "outline", "story", "letter", "resume", "interview", "lesson", "recipe", "travel", "hotel", "Straße"};
const char* const CHINESE[] = {"会议", "纪要", "总结", "邮件", "回复", "客户", "方案", "代码", "翻译", "报告", "项目",
    "进度", "预算", "风险", "目标", "习惯"};

// Differs in case from the last prompt's title, "Notes on the quarterly forecast ZETA", so it
// matches only after case folding and only as a contained part. "Quarterly" is in neither word
// list, so no random title can match earlier.
const QString MATCH = u"Quarterly FORECAST zeta"_s;

QString random_title(QRandomGenerator& rng, int index)
{
    const bool chinese = index % 3 == 0;
    // bounded(4) yields 0 to 3, hence three to six words.
    const int words = 3 + int(rng.bounded(4));
    QStringList parts;
    for (int i = 0; i < words; ++i) {
        parts << (chinese ? QString::fromUtf8(CHINESE[rng.bounded(int(std::size(CHINESE)))])
                          : QString::fromUtf8(ENGLISH[rng.bounded(int(std::size(ENGLISH)))]));
    }
    // Chinese words are joined without spaces, so those titles are one unbroken run of characters.
    return parts.join(chinese ? QString() : u" "_s);
}

// The folder must already exist, because QFile creates the file but not its directory.
void write_library(const QString& data_dir)
{
    // The fixed seed gives every run the same titles, which keeps timings comparable.
    QRandomGenerator rng(28);
    Json prompts = Json::array();
    for (int i = 0; i < PROMPTS; ++i) {
        const bool last = i == PROMPTS - 1;
        Json prompt = Json::object();
        prompt["id"] = "prompt_" + std::to_string(i);
        prompt["category_id"] = "default";
        prompt["title"] = to_std(last ? u"Notes on the quarterly forecast ZETA"_s : random_title(rng, i));
        // The shifted indexes mix languages within a prompt: prompt 1 has an English title, and
        // its text joins an English part (index 2) with a Chinese one (index 3).
        prompt["text"] = to_std(random_title(rng, i + 1) + u' ' + random_title(rng, i + 2));
        prompts.push_back(prompt);
    }
    Json library = Json::object();
    library["version"] = 1;
    library["categories"] = Json::array({Json {{"id", "default"}, {"name", "默认"}, {"order", 0}}});
    library["prompts"] = prompts;
    QFile file(QDir(data_dir).filePath(u"prompts.json"_s));
    file.open(QIODevice::WriteOnly);
    file.write(dump_json_bytes(library, JsonStyle::Pretty));
}

// Collects one sample per run. Both figures need at least one sample, and median() sorts in place,
// so the run order is lost afterwards. With an even count it takes the upper middle value: for 200
// samples, index 100.
struct Times
{
    std::vector<double> ms;
    double median()
    {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
    double slowest() const { return *std::max_element(ms.begin(), ms.end()); }
};

double elapsed_ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void print_row(const char* measure, const QString& value, const char* target)
{
    std::printf("| %-58s | %14s | %-18s |\n", measure, value.toUtf8().constData(), target);
}

QString ms_text(double ms)
{
    return QString::number(ms, 'f', 2);
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this must be set earlier.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    // No rate source is reachable: the window starts on its cached defaults.
    for (const char* name : {"ZORV_OPEN_ER_BASE_URL", "ZORV_FRANKFURTER_BASE_URL", "ZORV_WISE_BASE_URL"}) {
        qputenv(name, "http://127.0.0.1:9");
    }
    qputenv("ZORV_UPDATE_FEED_URL", "http://127.0.0.1:9/latest.json");
    QApplication app(argc, argv);
    const QString data_dir = QDir(dir.path()).filePath(u"ZORV"_s);
    QDir().mkpath(data_dir);
    write_library(data_dir);

    std::printf("| %-58s | %14s | %-18s |\n", "measure", "value", "target");
    std::printf("|%s|%s|%s|\n", "------------------------------------------------------------", "----------------",
        "--------------------");
    print_row("library: prompts", QString::number(PROMPTS), "");

    MainWindowOptions options;
    options.tray_available = false;
    options.quit = [] {};
    MainWindow window(u"en"_s, nullptr, options);
    window.set_finance_service(nullptr);
    // Has to be asked before the _prompt_store() call below, which loads the library itself.
    print_row("start opened the library", window.has_prompt_store() ? u"yes"_s : u"no"_s, "no");

    // The library's load is not part of the search.
    window._prompt_store();
    Times find;
    const PromptItem* found = nullptr;
    for (int i = 0; i < FIND_RUNS; ++i) {
        QElapsedTimer timer;
        timer.start();
        found = window._find_prompt_for_ai(QString(), MATCH);
        find.ms.push_back(elapsed_ms(timer));
    }
    // The id is PROMPTS - 1 written out, so changing PROMPTS means changing it too.
    if (!found || found->id != u"prompt_9999") {
        std::fprintf(stderr, "the finder missed the last prompt\n");
        return 1;
    }
    print_row("find by a contained title, median (ms)", ms_text(find.median()), "< 16");
    print_row("find by a contained title, slowest (ms)", ms_text(find.slowest()), "");

    Times update;
    for (int i = 0; i < TOOL_RUNS; ++i) {
        // The text differs on each run, while the title stays as it was, so MATCH still finds the
        // prompt next time.
        const ToolCalls record {UpdatePromptTool {.match_title = MATCH, .text = u"Revised %1"_s.arg(i)}};
        QElapsedTimer timer;
        timer.start();
        window._apply_ai_prompt_actions(record);
        const auto [ok, error] = window._verify_ai_prompt_actions(record);
        update.ms.push_back(elapsed_ms(timer));
        if (!ok) {
            std::fprintf(stderr, "verify failed: %s\n", qPrintable(error));
            return 1;
        }
    }
    print_row("update record: apply + verify, file write incl. (ms)", ms_text(update.median()), "");

    Times settings;
    for (int i = 0; i < TOOL_RUNS; ++i) {
        // Consecutive runs ask for opposite values (true, false, true), so a record never repeats
        // the one before it.
        const UpdateAppSettingsTool record {.world_clock_use_12h = i % 2 == 0};
        QElapsedTimer timer;
        timer.start();
        window._apply_ai_app_settings_action(record);
        window._verify_ai_app_settings_action(record);
        settings.ms.push_back(elapsed_ms(timer));
    }
    print_row("app-settings record: apply + verify (ms)", ms_text(settings.median()), "");
    return 0;
}
