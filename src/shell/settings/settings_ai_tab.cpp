/*
 * Links the settings dialog's AI tab to a dashboard page: a snapshot of its chat settings, a panel
 * factory and a saver that works on the live page.
 */
#include "shell/settings/settings_ai_tab.h"

#include "assistant/ai_settings_panel.h"
#include "dashboard/dashboard_page.h"
#include "shell/settings/settings_dialog.h"

#include <QPointer>

namespace zorv {

void attach_ai_settings_tab(SettingsDialogArgs& args, DashboardPage* page)
{
    if (!page) {
        args.ai_settings_editor_factory = nullptr;
        args.ai_settings_saver = nullptr;
        return;
    }
    // Weak pointer: once the page is gone, the reader yields an empty object and the store step
    // reports failure.
    const QPointer<DashboardPage> guarded(page);
    args.ai_settings = page->get_ai_chat_settings();
    args.ai_settings_editor_factory = ai_settings_panel_factory();
    args.ai_settings_saver = ai_settings_saver_keeping_chats(
        [guarded] { return guarded ? guarded->get_ai_chat_settings() : Json::object(); },
        [guarded](const Json& settings) { return guarded && guarded->_save_ai_chat_settings(settings); });
}

}  // namespace zorv
