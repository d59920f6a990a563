#pragma once

// What the main window hands the settings dialog for its AI tab: the
// provider panel over the `ai_chat` settings the dashboard page keeps, and
// the page's saver. Save stores only the panel's provider fields over what
// the page holds at that moment, so chats the assistant stored while the
// dialog was open stay.

namespace zorv {

class DashboardPage;
struct SettingsDialogArgs;

// Fills the AI tab's part of `args` from `page` (none: the tab stays empty).
void attach_ai_settings_tab(SettingsDialogArgs& args, DashboardPage* page);

}  // namespace zorv
