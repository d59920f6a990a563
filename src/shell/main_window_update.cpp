// The update flow of the main window: a silent check shortly after start and
// then on a timer, checks the user asks for (which also answer in a message
// box), the title bar's update button that offers a newer version and shows
// the download's progress, the restart question and the hand-off.

#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/update/app_updater.h"
#include "widgets/app_dialog.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace zorv {

// Runs updates from the check through the offer, download and restart question to quitting, with
// AppUpdater doing the work and answering by signals. The handlers record progress in a few
// members (check shown, version offered, download busy, percentage), and the setters for these
// redraw the controls through _refresh_update_controls. This method must run before
// _start_update_checks and check_for_updates, which use the timer and updater made here.
void MainWindow::_create_updater()
{
    updater = new AppUpdater(this);
    connect(updater, &AppUpdater::check_finished, this, &MainWindow::_on_update_check_finished);
    connect(updater, &AppUpdater::check_failed, this, &MainWindow::_on_update_check_failed);
    connect(updater, &AppUpdater::download_progress, this, &MainWindow::_on_update_download_progress);
    connect(updater, &AppUpdater::download_finished, this, &MainWindow::_on_update_download_finished);
    connect(updater, &AppUpdater::download_failed, this, &MainWindow::_on_update_download_failed);
    _update_check_timer = new QTimer(this);
    _update_check_timer->setInterval(UPDATE_CHECK_INTERVAL_MS);
    connect(_update_check_timer, &QTimer::timeout, this, [this] { check_for_updates(false); });
}

void MainWindow::_start_update_checks()
{
    // The repeating timer first fires after a whole interval, so this single shot provides the
    // early check.
    QTimer::singleShot(UPDATE_FIRST_CHECK_DELAY_MS, this, [this] { check_for_updates(false); });
    _update_check_timer->start();
}

void MainWindow::_show_message(const QString& title, const QString& message)
{
    // A show_message function supplied in the options takes the place of the built-in dialog.
    if (options_.show_message)
        options_.show_message(this, title, message, _dialog_ok_text());
    else
        app_message(this, title, message, _dialog_ok_text());
}

// ---- Checks ---------------------------------------------------------------------------

void MainWindow::check_for_updates(bool manual)
{
    // Asked for during a download (or its restart question): nothing to do.
    if (manual && _update_download_busy)
        return;
    if (updater->is_busy()) {
        // Asked for while a silent check runs: that check answers the user.
        if (manual && updater->is_checking()) {
            // Only the flag changes; no second check starts. The result handlers read it when the
            // running check ends and then show their message.
            _manual_update_check = true;
            _set_update_checking(true);
        }
        // A silent request that meets a running check or download is dropped; the timer asks again
        // at its next interval.
        return;
    }
    // Assigned for silent checks too: the result handlers never clear the flag, so a silent check
    // after a manual one would otherwise open a message box.
    _manual_update_check = manual;
    if (manual)
        _set_update_checking(true);
    updater->check_for_updates(QString::fromLatin1(APP_VERSION));
}

void MainWindow::_on_update_check_finished(const std::optional<UpdateInfo>& info)
{
    // The controls leave their checking state before any message appears. An empty info also
    // withdraws a version offered earlier.
    _set_update_checking(false);
    _set_update_available(info);
    // A newer version speaks through the update button alone.
    if (!info && _manual_update_check)
        _show_message(t(QStringLiteral("update_none_title")),
            fill_placeholders(t(QStringLiteral("update_none_body")),
                {{QStringLiteral("current"), QString::fromLatin1(APP_VERSION)}}));
}

void MainWindow::_on_update_check_failed(const QString& error_text)
{
    _set_update_checking(false);
    // A failed silent check keeps whatever was offered before.
    if (_manual_update_check)
        _show_message(t(QStringLiteral("update_error_title")), error_text);
}

// ---- Download and hand-off ------------------------------------------------------------

void MainWindow::install_available_update()
{
    // With no version on offer the same action becomes a manual check, matching the tooltip
    // _refresh_update_controls gives the button.
    if (_latest_update_info)
        _download_update(*_latest_update_info);
    else
        check_for_updates(true);
}

void MainWindow::_download_update(const UpdateInfo& info)
{
    // A click while a silent check runs does nothing; the next one downloads.
    if (updater->is_busy() || _update_download_busy)
        return;
    // Marked busy before the download starts, so a failure signalled during the call would still
    // clear the flag afterwards.
    _set_update_download_busy(true, 0);
    updater->download_update(info);
}

void MainWindow::_on_update_download_progress(qint64 received, qint64 total)
{
    // -1 means the total size is unknown, and the label then shows no percentage. Otherwise the
    // division cuts downward: 2 of 3 bytes gives 200 / 3 = 66. The clamp keeps the result within 0
    // to 100 even if more arrives than was announced.
    int percent = -1;
    if (total > 0)
        percent = int(std::clamp<qint64>(received * 100 / total, 0, 100));
    _set_update_download_busy(true, percent);
}

void MainWindow::_on_update_download_finished(const QString& installer_path, const UpdateInfo& info)
{
    // An empty path ends the download without a message; the offer stays.
    if (installer_path.isEmpty()) {
        _set_update_download_busy(false);
        return;
    }
    // Without a path to the running executable there is no hand-off; the user is told where the
    // installer lies instead.
    if (!updater->current_exe_path()) {
        _set_update_download_busy(false);
        _show_message(t(QStringLiteral("update_ready_title")),
            fill_placeholders(t(QStringLiteral("update_dev_mode_body")), {{QStringLiteral("path"), installer_path}}));
        return;
    }
    const QString title = t(QStringLiteral("update_restart_title"));
    const QString body = t(QStringLiteral("update_restart_body"));
    const QString accept = t(QStringLiteral("update_restart_now"));
    const QString cancel = t(QStringLiteral("update_later"));
    // The download still counts as busy while this question is open, so neither a manual check nor
    // a second download can start from it.
    const bool accepted = options_.ask_confirm ? options_.ask_confirm(this, title, body, accept, cancel)
                                               : app_confirm(this, title, body, accept, cancel);
    if (!accepted) {
        // The installer stays in the updates folder and the offer stays.
        _set_update_download_busy(false);
        return;
    }
    // Uses the info delivered with this download, not _latest_update_info, which a silent check
    // may have changed meanwhile.
    const platform::UpdateHandoffResult handoff = updater->prepare_silent_update(installer_path, info.sha256);
    if (!handoff.ok) {
        _set_update_download_busy(false);
        _show_message(t(QStringLiteral("update_start_failed")), handoff.message);
        return;
    }
    // The busy flag is not cleared on this path, so the update controls stay disabled while the
    // application quits.
    quit_app();
}

// _latest_update_info is left as it was, so the update button can start the download again.
void MainWindow::_on_update_download_failed(const QString& error_text)
{
    _set_update_download_busy(false);
    _show_message(t(QStringLiteral("update_download_failed")), error_text);
}

// ---- Controls -------------------------------------------------------------------------

void MainWindow::_set_update_checking(bool checking)
{
    _update_checking_shown = checking;
    _refresh_update_controls();
}

void MainWindow::_set_update_available(const std::optional<UpdateInfo>& info)
{
    _latest_update_info = info;
    _refresh_update_controls();
}

// The percentage is read only while busy is true, so calls that end a download need not pass one.
void MainWindow::_set_update_download_busy(bool busy, int percent)
{
    _update_download_busy = busy;
    _update_download_percent = percent;
    _refresh_update_controls();
}

QString MainWindow::_update_progress_label() const
{
    if (_update_download_percent < 0)
        return t(QStringLiteral("update_download_title"));
    return fill_placeholders(t(QStringLiteral("update_download_percent")),
        {{QStringLiteral("percent"), QString::number(_update_download_percent)}});
}

// Redraws from the stored members alone, so it can be called at any time and in any order. Both
// branches set the button's enabled state and tooltip, which lets the idle branch undo what the
// busy one did.
void MainWindow::_refresh_update_controls()
{
    const bool known = _latest_update_info.has_value();
    QPushButton* button = title_bar->update_button;
    if (_update_download_busy) {
        // Shown with the progress while the download runs (and while the
        // restart question is open), whatever a later check says.
        const QString label = _update_progress_label();
        title_bar->set_update_state(known, label, true);
        button->setEnabled(false);
        button->setToolTip(label);
    } else {
        title_bar->set_update_state(known, known ? t(QStringLiteral("update_to_new_version")) : QString(), false);
        button->setEnabled(true);
        button->setToolTip(t(known ? QStringLiteral("install_update") : QStringLiteral("check_updates")));
    }
    // A silent check leaves this action enabled, because _update_checking_shown stays false; the
    // user can thus still turn that check into a manual one.
    if (check_updates_action)
        check_updates_action->setEnabled(!_update_download_busy && !_update_checking_shown);
    if (SettingsDialog* dialog = _update_settings_dialog) {
        dialog->set_update_checking(_update_checking_shown);
        dialog->set_update_available(known);
        // Comes after the two setters above, so during a download both buttons end up disabled
        // whatever those setters chose.
        if (_update_download_busy) {
            dialog->check_update_button->setEnabled(false);
            dialog->install_update_button->setEnabled(false);
            dialog->install_update_button->setToolTip(_update_progress_label());
        }
    }
}

void MainWindow::_connect_settings_update_buttons(SettingsDialog* dialog)
{
    if (!dialog)
        return;
    _update_settings_dialog = dialog;
    connect(dialog, &SettingsDialog::update_check_requested, this, [this] { check_for_updates(true); });
    connect(dialog, &SettingsDialog::install_update_requested, this, &MainWindow::install_available_update);
    // Brings a dialog opened in the middle of a check or download up to date at once, without
    // waiting for the next signal.
    _refresh_update_controls();
}

void MainWindow::_retranslate_update_ui()
{
    if (check_updates_action)
        check_updates_action->setText(t(QStringLiteral("check_updates")));
    // The button and progress texts are looked up on each redraw, so redrawing also translates
    // them.
    _refresh_update_controls();
}

}  // namespace zorv
