#pragma once

// The assistant window as the dashboard builds it, against a provider on the
// loopback fake server, in a fresh data folder: the AI settings kept in
// memory by a saver that behaves like the page's (it stores the whole
// object and makes the window read it again), and write callbacks that
// validate with the engine and write plans into a real ledger there.

#include "ai/ai_run_log.h"
#include "ai/tool_validation.h"
#include "assistant/activity_transcript.h"
#include "assistant/composer_widgets.h"
#include "assistant/finance_ai_dialog.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace zorv::test {

inline constexpr char PROVIDER_KEY_SECRET[] = "sk-test-secret-4242";

inline QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A JSON value on one line, as a model writes it.
inline QString line(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

// A final answer of the agent's reply contract.
inline QString final_answer(const QString& text)
{
    return line(Json {{"final", text.toStdString()}});
}

// One line of the AI run log.
struct LogLine
{
    QString event;
    QString run_id;
    Json payload;
};

inline QList<LogLine> read_ai_log()
{
    QList<LogLine> lines;
    QFile file(ai_debug_log_path());
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        if (raw.trimmed().isEmpty())
            continue;
        const std::optional<Json> value = parse_json(raw);
        if (!value || !value->is_object())
            continue;
        lines.append({QString::fromStdString(value->value("event", std::string())),
            QString::fromStdString(value->value("run_id", std::string())), value->value("payload", Json::object())});
    }
    return lines;
}

// The AI settings of one OpenAI-style provider named "Local" on the fake.
inline Json local_provider_settings(const QString& base_url, const QString& model = QStringLiteral("test-model"))
{
    Json entry = {{"name", "Local"}, {"protocol", "openai"}, {"base_url", base_url.toStdString()},
        {"api_key", PROVIDER_KEY_SECRET}, {"model", model.toStdString()},
        {"models", Json::array({model.toStdString()})}};
    return Json {{"active_provider", "Local"}, {"custom_providers", Json::array({entry})}};
}

struct WindowFixture
{
    TempDataDir data;
    FakeHttpServer server;
    FakeChatProvider provider {server};
    QWidget page;  // the dashboard page: the window's parent
    QPushButton* ai_button = nullptr;
    std::unique_ptr<finance::FinanceService> ledger;

    Json stored;  // the stored "ai_chat" object
    int saves = 0;
    bool refuse_saves = false;
    QString lang = QStringLiteral("en");
    FinanceAIDialogOptions options;
    bool with_tools = true;
    FinanceAIDialog* window = nullptr;
    int applies = 0;
    QStringList ping_targets;  // the monitor targets the user saved

    explicit WindowFixture(const QString& language = QStringLiteral("en"))
        : lang(language)
    {
        page.setGeometry(200, 150, 900, 640);
        ai_button = new QPushButton(QStringLiteral("AI"), &page);
        ai_button->setObjectName(QStringLiteral("FloatingAiButton"));
        ai_button->setGeometry(16, 600, 35, 35);
        auto db = std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db")));
        ledger = std::make_unique<finance::FinanceService>(std::move(db), data.file(QStringLiteral("finance_backups")));
        stored = local_provider_settings(provider.base_url());
        options.clock = [this] { return clock_now; };
    }

    ~WindowFixture()
    {
        delete window;
        window = nullptr;
    }

    QDateTime clock_now = QDateTime(QDate(2026, 3, 14), QTime(10, 0, 0));
    // Each save of the chats a second later than the one before.
    void tick(int seconds = 1) { clock_now = clock_now.addSecs(seconds); }

    // The stored entry of the "Local" provider.
    Json& local_entry()
    {
        for (Json& entry : stored["custom_providers"]) {
            if (entry.value("name", std::string()) == "Local")
                return entry;
        }
        return stored["custom_providers"][0];
    }

    AssistantWindowContext context()
    {
        AssistantWindowContext c;
        c.plans_getter = [this] {
            QList<SubscriptionItem> items;
            for (const finance::Plan& plan : ledger->list_plans(false))
                items << finance::subscription_item_from_plan(plan);
            return items;
        };
        c.language = lang;
        if (with_tools) {
            c.validate_tools = [this](const ToolCalls& tools) -> ValidatedTools {
                ToolValidationContextArgs args;
                args.lang = lang;
                args.today = QStringLiteral("2026-03-14");
                args.default_currency = QStringLiteral("CNY");
                const ToolValidationResult result = validate_tool_calls(tools, build_tool_validation_context(args));
                return ToolValidationResult {result.tools, result.notes};
            };
            c.apply_tools = [this](const ToolCalls& tools) {
                ++applies;
                QStringList notes;
                for (const ToolCall& tool : tools) {
                    const auto* add = std::get_if<AddSubscriptionTool>(&tool);
                    if (!add)
                        continue;
                    finance::PlanInput input;
                    input.name = add->name;
                    input.category = add->category.isEmpty() ? QStringLiteral("cost") : add->category;
                    input.billing_type = add->billing_type;
                    input.amount = finance::_item_amount_str(add->amount);
                    input.currency = add->currency;
                    input.start_date = add->start_date.isEmpty() ? QStringLiteral("2026-03-14") : add->start_date;
                    ledger->create_plan(input);
                    notes << QStringLiteral("Added item: %1 %2 %3").arg(add->name, input.amount, add->currency);
                }
                return notes.isEmpty() ? QStringList {QStringLiteral("No changes were applied.")} : notes;
            };
            c.verify_tools = [this](const ToolCalls& tools, const QStringList&) -> std::pair<bool, QString> {
                for (const ToolCall& tool : tools) {
                    const auto* add = std::get_if<AddSubscriptionTool>(&tool);
                    if (!add)
                        continue;
                    bool found = false;
                    for (const finance::Plan& plan : ledger->list_plans(false))
                        found = found || plan.name == add->name;
                    if (!found)
                        return {false, QStringLiteral("Plan not found: %1").arg(add->name)};
                }
                return {true, QString()};
            };
        }
        c.ping_targets_getter = [this] { return ping_targets; };
        c.settings_getter = [this] { return stored; };
        c.settings_saver = [this](const Json& settings) {
            ++saves;
            if (refuse_saves)
                return false;
            stored = settings;
            if (window)
                window->_refresh_provider();
            return true;
        };
        c.parent = &page;
        return c;
    }

    FinanceAIDialog* make()
    {
        delete window;
        window = new FinanceAIDialog(context(), options);
        return window;
    }

    // Types the message and presses Return.
    void send(const QString& text)
    {
        window->composer()->setPlainText(text);
        QTest::keyClick(window->composer(), Qt::Key_Return);
    }

    // Waits until the request has ended and its workers have gone.
    bool wait_idle(int timeout_ms = 20000)
    {
        return QTest::qWaitFor([this] { return !window->is_busy() && !window->has_workers(); }, timeout_ms);
    }

    QString last_message() const
    {
        return window->history().isEmpty() ? QString() : window->history().constLast().content;
    }

    QStringList visible_steps() const
    {
        QStringList steps;
        for (const AgentRunEvent& event : _visible_activity_events(window->activity_events()))
            steps << _activity_status_symbol(event) + u' ' + _activity_detail_text(event, lang);
        return steps;
    }

    QString summary_link() const
    {
        return _activity_summary_text(
            _visible_activity_events(window->activity_events()), lang, window->has_pending_confirmation());
    }

    // The body of the n-th chat request the provider received.
    Json chat_request(int index) const
    {
        const QList<FakeRequest> requests = provider.chat_requests();
        if (index < 0)
            index += static_cast<int>(requests.size());
        if (index < 0 || index >= requests.size())
            return Json();
        return parse_json(requests.at(index).body).value_or(Json());
    }
};

}  // namespace zorv::test
