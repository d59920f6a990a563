// The world-clock side of the main window: what the settings ask of the
// clock page and when the state file is written for it.

#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/world_clock_page.h"

#include <QSignalBlocker>

namespace zorv {

namespace {

// The dialog's status after a city was added or removed from it; the
// failure text is the same in every language.
void report_city_change(SettingsDialog* dialog, bool saved)
{
    if (!dialog)
        return;
    if (saved)
        dialog->set_autosave_status(true, dialog->_autosave_text(QStringLiteral("saved")));
    else
        dialog->set_autosave_status(false, QStringLiteral("自动保存失败：保存状态文件失败"));
}

}  // namespace

void MainWindow::_apply_world_clock_use12h(bool use_12h)
{
    _clock_page->apply_use_12h(use_12h);  // reports a change, which saves
}

bool MainWindow::_add_clock_city_from_settings(const QString& city_id, bool* saved)
{
    if (saved)
        *saved = false;
    {
        const QSignalBlocker no_autosave(_clock_page);
        if (!_clock_page->add_city(city_id))
            return false;
    }
    _sync_settings_clocks();
    const bool ok = _save_state();
    if (saved)
        *saved = ok;
    report_city_change(settings_dialog, ok);
    return true;
}

bool MainWindow::_remove_clock_city_from_settings(const QString& city_id, bool* saved)
{
    if (saved)
        *saved = false;
    {
        const QSignalBlocker no_autosave(_clock_page);
        if (!_clock_page->remove_city(city_id))
            return false;
    }
    _sync_settings_clocks();
    const bool ok = _save_state();
    if (saved)
        *saved = ok;
    report_city_change(settings_dialog, ok);
    return true;
}

}  // namespace zorv
