/*
 * A run clears the event log, borrows the callbacks from the window's dashboard page, and hands
 * the executor an apply step and a verify step that route each record by its variant type. The
 * ledger, the options and the two fakes belong to the harness and not to the window, so a rebuild
 * can replace the window while files and recordings carry on. Events pile up in `events` until the
 * next run.
 */
#pragma once

// A real main window in a data folder of its own, with its ledger handed
// over, and the assistant's write tools run through the real executor over
// the callbacks the window lent its dashboard page: app-settings records one
// at a time, prompt records as a list of one, then one verify per record in
// batch order.

#include "ai/ai_executor.h"
#include "ai/ai_tools.h"
#include "dashboard/dashboard_page.h"
#include "fake_hotkey_backend.h"
#include "fake_launch_at_login.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "shell/main_window.h"
#include "shell_test_util.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <variant>

namespace zorv::test {

// A record that is neither listed here nor an UpdateAppSettingsTool reaches no callback in run():
// it adds no note and counts as verified.
inline bool is_prompt_record(const ToolCall& tool)
{
    return std::holds_alternative<AddPromptCategoryTool>(tool) || std::holds_alternative<DeletePromptCategoryTool>(tool)
        || std::holds_alternative<AddPromptTool>(tool) || std::holds_alternative<UpdatePromptTool>(tool)
        || std::holds_alternative<DeletePromptTool>(tool) || std::holds_alternative<TogglePromptFavoriteTool>(tool);
}

struct AiToolHarness
{
    explicit AiToolHarness(const QByteArray& state = R"({"settings": {"language": "en"}})")
    {
        // An empty `state` skips the write, so the window starts without a prepared state file.
        if (!state.isEmpty())
            fixture.write_state(state);
        ledger = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(fixture.data().file(QStringLiteral("finance.db"))),
            fixture.data().file(QStringLiteral("finance_backups")));
        options.tray_available = false;
        options.quit = [] {};
        options.hotkey_backend = hotkey;
        options.launch_at_login = login;
        // Comes last, because the window is built from `options` and given the ledger.
        rebuild();
    }
    // A new start of the program on the same folder.
    void rebuild()
    {
        // Plain assignment would build the new window while the old one still lived. Resetting
        // first ends the old one before its successor opens the same folder.
        window.reset();
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
        window->set_finance_service(ledger.get());
    }
    MainWindow& w() { return *window; }

    ToolExecutionResult run(const ToolCalls& tools)
    {
        events.clear();
        // The lambdas below hold this reference, so the window must not be rebuilt until the
        // executor returns.
        const DashboardCallbacks& lent = window->_ensure_dashboard_page()->window_callbacks();
        ToolExecutionCallbacks callbacks;
        callbacks.lang = QStringLiteral("en");
        callbacks.apply_tools = [&lent](const ToolCalls& records) {
            QStringList notes;
            for (const ToolCall& record : records) {
                if (const auto* settings = std::get_if<UpdateAppSettingsTool>(&record))
                    notes << lent.apply_app_settings_action(*settings);
                else if (is_prompt_record(record))
                    notes << lent.apply_prompt_actions(ToolCalls {record});
            }
            return notes;
        };
        callbacks.verify_tools = [&lent](const ToolCalls& records, const QStringList&) {
            for (const ToolCall& record : records) {
                std::pair<bool, QString> outcome {true, QString()};
                if (const auto* settings = std::get_if<UpdateAppSettingsTool>(&record))
                    outcome = lent.verify_app_settings_action(*settings);
                else if (is_prompt_record(record))
                    outcome = lent.verify_prompt_actions(ToolCalls {record});
                // The first failure ends the check and its text becomes the result; later records
                // are not looked at.
                if (!outcome.first)
                    return outcome;
            }
            return std::pair<bool, QString>(true, QString());
        };
        callbacks.emit_event = [this](const AgentRunEvent& event) { events.append(event); };
        return execute_and_verify_tools_with_events(tools, callbacks);
    }
    ToolExecutionResult run(const ToolCall& tool) { return run(ToolCalls {tool}); }

    // Members are destroyed in reverse order: the window goes before the ledger it was given by
    // raw pointer, and both go before the fixture that owns their folder.
    ShellFixture fixture;
    std::shared_ptr<RecordingHotkeyBackend> hotkey = std::make_shared<RecordingHotkeyBackend>();
    std::shared_ptr<RecordingLaunchAtLogin> login = std::make_shared<RecordingLaunchAtLogin>();
    MainWindowOptions options;
    std::unique_ptr<finance::FinanceService> ledger;
    std::unique_ptr<MainWindow> window;
    QList<AgentRunEvent> events;
};

}  // namespace zorv::test
