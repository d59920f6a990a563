// The dashboard page's floating "AI" button and the assistant window it
// opens, and the AI settings the window reads and stores through the page.

#include "dashboard_page.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPushButton>

namespace zorv {

void DashboardPage::_build_floating_button()
{
    _floating_ai_btn = new QPushButton(QStringLiteral("AI"), this);
    _floating_ai_btn->setObjectName(QStringLiteral("FloatingAiButton"));
    _floating_ai_btn->setCursor(Qt::PointingHandCursor);
    _floating_ai_btn->setFocusPolicy(Qt::NoFocus);
    _floating_ai_btn->setFixedSize(FLOATING_BUTTON_SIZE, FLOATING_BUTTON_SIZE);
    _floating_ai_btn->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* shadow = new QGraphicsDropShadowEffect(_floating_ai_btn);
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 72));
    _floating_ai_btn->setGraphicsEffect(shadow);
    _floating_ai_btn->setStyleSheet(QStringLiteral(
        "QPushButton#FloatingAiButton { background: #ffffff; color: #111827; "
        "border: 1px solid rgba(15, 23, 42, 0.12); border-radius: 17px; font-size: 11px; font-weight: 700; }"
        "QPushButton#FloatingAiButton:hover { background: #f8fafc; }"
        "QPushButton#FloatingAiButton:pressed { background: #eef2f7; }"));
    connect(_floating_ai_btn, &QPushButton::clicked, this, &DashboardPage::_toggle_ai_assistant);
    connect(_floating_ai_btn, &QWidget::customContextMenuRequested, this, &DashboardPage::_open_floating_ai_menu);
    _floating_ai_btn->hide();
}

void DashboardPage::_position_floating_ai_button()
{
    if (!_floating_ai_btn)
        return;
    // Hidden while there is no assistant window to open.
    if (!loaded_ || !assistant_factory_ || !visibility_.value(QStringLiteral("ai_assistant"), true)) {
        _floating_ai_btn->hide();
        return;
    }
    const int y = std::max(12, height() - _floating_ai_btn->height() - 18);
    _floating_ai_btn->move(16, y);
    _floating_ai_btn->show();
    _floating_ai_btn->raise();
}

void DashboardPage::_close_ai_dialog()
{
    if (_ai_dialog)
        _ai_dialog->close_animated();
    ai_visible_ = false;
}

void DashboardPage::_toggle_ai_assistant()
{
    // Nothing before the page is loaded or while the assistant is switched off.
    if (!loaded_ || !visibility_.value(QStringLiteral("ai_assistant"), true))
        return;
    // An open window closes.
    if (_ai_dialog && (ai_visible_ || _ai_dialog->isVisible())) {
        _close_ai_dialog();
        return;
    }
    // The window is made on first use.
    if (!_ai_dialog) {
        if (!assistant_factory_)
            return;
        AssistantWindowContext context;
        context.plans_getter = [this] {
            QList<SubscriptionItem> items;
            if (!finance_service_)
                return items;
            try {
                items = _ledger_plan_items(*finance_service_);
            } catch (const std::exception&) {
                items.clear();  // the window then sees no plans; its own writes report the ledger's error
            }
            return items;
        };
        context.language = plans_language();
        context.apply_tools = ai_tools_.apply;
        context.verify_tools = ai_tools_.verify;
        context.validate_tools = ai_tools_.validate;
        context.settings_getter = [this] { return get_ai_chat_settings(); };
        context.settings_saver = [this](const Json& settings) { return _save_ai_chat_settings(settings, true); };
        context.open_settings = [this] { _open_settings_from_ai_dialog(); };
        context.ping_targets_getter = [this] { return _data ? _data->get_ping_targets() : QStringList(); };
        context.parent = this;
        AssistantWindowBase* window = assistant_factory_(context);
        if (!window)
            return;
        _ai_dialog = window;
        connect(
            window, &AssistantWindowBase::visibility_changed, this, [this](bool visible) { ai_visible_ = visible; });
        connect(window, &QDialog::finished, this, [this, window] {
            if (_ai_dialog == window)
                _ai_dialog = nullptr;
            ai_visible_ = false;
            window->deleteLater();
        });
    }
    _ai_dialog->open_animated();
    ai_visible_ = true;
}

QMenu* DashboardPage::_floating_ai_menu()
{
    auto* menu = new QMenu(this);
    QAction* close = menu->addAction(plans_language() == u"zh" ? QStringLiteral("关闭") : QStringLiteral("Close"));
    close->setEnabled(_ai_dialog && _ai_dialog->isVisible());
    connect(close, &QAction::triggered, this, &DashboardPage::_close_ai_dialog);
    return menu;
}

void DashboardPage::_open_floating_ai_menu(const QPoint& pos)
{
    QMenu* menu = _floating_ai_menu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(_floating_ai_btn->mapToGlobal(pos));
}

bool DashboardPage::_save_ai_chat_settings(const Json& settings, bool chat_save)
{
    if (!loaded_) {
        report(text("仪表盘数据尚未载入，AI 设置没有保存。",
            "The dashboard data is not loaded yet, so the AI settings were not saved."));
        return false;
    }
    QString error;
    if (!_data->set_ai_chat_settings(settings, &error)) {
        // The assistant saves its chats with each message, each hide and each
        // new chat: while the key file cannot seal, it hears of it once per
        // run of failures. A save the user asked for always says so.
        if (!ai_settings_error_shown_ || !chat_save) {
            ai_settings_error_shown_ = true;
            report(text("AI 设置没有保存：%1", "The AI settings were not saved: %1").arg(error));
        }
        return false;
    }
    ai_settings_error_shown_ = false;
    const bool saved = _save_store(true);
    if (_ai_dialog)
        _ai_dialog->_refresh_provider();
    return saved;
}

void DashboardPage::_open_settings_from_ai_dialog()
{
    if (callbacks_.open_app_settings)
        callbacks_.open_app_settings();
}

}  // namespace zorv
