// The main window's dashboard tab: the page is built when first needed and
// reads its file and the plans only once the ledger has been handed over,
// so the first frame never waits for either.

#include "dashboard/dashboard_page.h"
#include "shell/main_window.h"

#include <QVBoxLayout>

namespace zorv {

DashboardPage* MainWindow::_ensure_dashboard_page()
{
    if (_dashboard_page)
        return _dashboard_page;
    DashboardPageOptions options;
    options.wait_for_ledger = !ledger_handed_over_;
    // The assistant's app-settings and prompt tools land in the window,
    // which owns the settings and the prompt library.
    DashboardCallbacks callbacks;
    callbacks.open_app_settings = [this] { show_settings(QStringLiteral("ai")); };
    callbacks.apply_app_settings_action
        = [this](const UpdateAppSettingsTool& action) { return _apply_ai_app_settings_action(action); };
    callbacks.verify_app_settings_action
        = [this](const UpdateAppSettingsTool& action) { return _verify_ai_app_settings_action(action); };
    callbacks.apply_prompt_actions = [this](const ToolCalls& actions) { return _apply_ai_prompt_actions(actions); };
    callbacks.verify_prompt_actions = [this](const ToolCalls& actions) { return _verify_ai_prompt_actions(actions); };
    callbacks.file_damaged
        = [this](const QString& name, const QString& copy_path) { _note_damaged_file(name, copy_path); };
    _dashboard_page = new DashboardPage(_dashboard_host, ledger_handed_over_ ? finance_service : nullptr, language_code,
        std::move(callbacks), std::move(options));
    auto* layout = new QVBoxLayout(_dashboard_host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_dashboard_page);
    // What the window knows, without saving: its settlement currency wins
    // over the dashboard file's at every start.
    _dashboard_page->set_settlement_currency(settings.settlement_currency, false);
    _dashboard_page->set_translations(translator(), language_code);
    _dashboard_page->set_decimal_places(settings.decimal_places);
    if (snapshot)
        _dashboard_page->update_rates(snapshot);
    return _dashboard_page;
}

void MainWindow::set_finance_service(finance::FinanceService* service)
{
    finance_service = service;
    ledger_handed_over_ = true;
    if (_dashboard_page)
        _dashboard_page->set_finance_service(service);
}

void MainWindow::_dashboard_rates_updated()
{
    if (_dashboard_page)
        _dashboard_page->update_rates(snapshot);
}

void MainWindow::_retranslate_dashboard()
{
    if (!_dashboard_page)
        return;
    _dashboard_page->set_translations(translator(), language_code);
    _dashboard_page->set_decimal_places(settings.decimal_places);
}

void MainWindow::_save_dashboard_state()
{
    // A page never built holds nothing to save.
    if (_dashboard_page)
        _dashboard_page->save_state();
}

}  // namespace zorv
