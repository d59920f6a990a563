// Cloud sync from the main window: the upload of the state file, the
// dashboard and the prompt library, and the answer written back and taken
// in by the window, the dashboard page and the prompts page.
//
// The window reads its files and the library on the GUI thread, the account
// thread encodes and sends them and restores the answer's images, and the
// GUI thread writes the answer's files and the library. A member whose file
// changed while the sync was under way is left alone (the change is newer)
// and another sync is scheduled. Library changes in quick succession make
// one sync; a sync asked during a running one runs once after it.

#include "core/prompt_library/prompt_library_store.h"
#include "dashboard/dashboard_page.h"
#include "platform/free_memory.h"
#include "prompts/prompt_library_page.h"
#include "shell/account/account_worker.h"
#include "shell/account/cloud_sync.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/world_clock_page.h"
#include "widgets/reorderable_container.h"

#include <QTimer>
#include <memory>
#include <utility>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

const QString STATUS_SYNCING = u"正在同步..."_s;
const QString STATUS_SYNCED = u"同步完成"_s;
const QString SYNC_FAILED_PREFIX = u"同步失败："_s;
const QString SIGN_IN_FIRST = u"请先登录账号。"_s;
// How long after a sync its memory is handed back: what it replaced is
// deleted over the next turns of the event loop.
constexpr int MEMORY_RELEASE_DELAY_MS = 1000;

}  // namespace

void MainWindow::_on_prompt_library_changed()
{
    _schedule_cloud_sync();
}

void MainWindow::_schedule_cloud_sync()
{
    if (!_account_state.logged_in())
        return;
    _cloud_sync_timer->start();  // a change within the delay starts it again
}

void MainWindow::_sync_cloud_now(bool interactive)
{
    if (!_account_state.logged_in()) {
        if (interactive)
            _show_message(t(u"settings"_s), SIGN_IN_FIRST);
        return;
    }
    if (sync_running_) {
        sync_again_ = true;
        sync_again_interactive_ = sync_again_interactive_ || interactive;
        return;
    }
    // This sync carries every change so far.
    _cloud_sync_timer->stop();
    sync_running_ = true;
    if (settings_dialog)
        settings_dialog->set_account_sync_status(STATUS_SYNCING);

    auto run = std::make_shared<CloudSyncRun>();
    const quint64 epoch = account_epoch_;
    try {
        // The files hold what the window, the dashboard and the editor show.
        if (_prompt_page)
            _prompt_page->flush_pending_edits();
        _write_state_now(true);
        run->sources = collect_sync_sources(*_prompt_store());
    } catch (const std::exception& error) {
        const QString text = QString::fromUtf8(error.what());
        _on_cloud_sync_finished(run, epoch, interactive, text.isEmpty() ? u"Unknown error"_s : text);
        return;
    }
    _account_worker->post(
        [run](AccountClient& client) {
            QByteArray body = encode_sync_body(run->sources);
            run->payload_bytes = body.size();
            Json answer = client.sync_body(std::move(body));
            if (auto payload = answer.find("payload"); payload != answer.end() && payload->is_object())
                run->prepared = prepare_sync_apply(std::move(*payload), run->sources.image_dir, true);
            run->state = client.state();
        },
        this,
        [this, run, epoch, interactive](
            const QString& error) { _on_cloud_sync_finished(run, epoch, interactive, error); });
}

void MainWindow::_on_cloud_sync_finished(
    const std::shared_ptr<CloudSyncRun>& run, quint64 epoch, bool interactive, const QString& error)
{
    // Signed out, or signed in anew, since: the outcome is not this account's.
    if (epoch != account_epoch_ || !_account_state.logged_in()) {
        _finish_cloud_sync(nullptr, interactive, {});
        return;
    }
    if (!error.isEmpty()) {
        _finish_cloud_sync(run, interactive, error);
        return;
    }
    // The answer is applied in two turns of the event loop, so that the
    // window repaints between them: the state file and the dashboard first,
    // then the library.
    try {
        _apply_cloud_sync_files(*run);
    } catch (const std::exception& e) {
        _finish_cloud_sync(run, interactive, QString::fromUtf8(e.what()));
        return;
    }
    if (!run->prepared || !run->prepared->prompts) {
        _finish_cloud_sync(run, interactive, {});
        return;
    }
    // A timer, not a posted call: input and timers that came due meanwhile go first.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this, run, epoch, interactive] {
        if (epoch != account_epoch_ || !_account_state.logged_in()) {
            _finish_cloud_sync(nullptr, interactive, {});
            return;
        }
        QString failure;
        try {
            _apply_cloud_sync_library(*run);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        _finish_cloud_sync(run, interactive, failure);
    });
}

void MainWindow::_finish_cloud_sync(const std::shared_ptr<CloudSyncRun>& run, bool interactive, const QString& failure)
{
    sync_running_ = false;
    // Once the sync's buffers, and the widgets and pictures the reloads
    // replaced, are freed, the memory they took goes back to the system,
    // from the account thread so the window never waits for it.
    QTimer::singleShot(MEMORY_RELEASE_DELAY_MS, this,
        [this] { _account_worker->post([](AccountClient&) { platform::release_free_memory(); }, nullptr, {}); });
    if (run) {
        // account.json holds the new last_sync_at once the upload went through.
        if (run->state.logged_in())
            _account_state = run->state;
        if (failure.isEmpty()) {
            _refresh_account_widgets(STATUS_SYNCED);
        } else {
            _refresh_account_widgets(SYNC_FAILED_PREFIX + failure);
            if (interactive)
                _show_message(t(u"settings"_s), failure);
        }
    }
    if (sync_again_ && !sync_running_) {
        const bool again_interactive = sync_again_interactive_;
        sync_again_ = false;
        sync_again_interactive_ = false;
        _sync_cloud_now(again_interactive);
    }
}

void MainWindow::_apply_cloud_sync_files(CloudSyncRun& run)
{
    if (!run.prepared)
        return;  // the answer carried no payload: nothing to apply
    PreparedSyncApply files;
    files.ui_state = std::exchange(run.prepared->ui_state, std::nullopt);
    files.dashboard = std::exchange(run.prepared->dashboard, std::nullopt);
    SyncApplyOutcome outcome;
    QString failure;
    // The state file as the window last handed it over is on disk before
    // the sync compares it and writes over it.
    flush_state_writes();
    try {
        commit_sync_apply(std::move(files), nullptr, run.sources.data_dir, &run.sources, outcome);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // What was written is taken in, also when the other file failed.
    if (outcome.dashboard_written && _dashboard_page)
        _dashboard_page->reload_from_disk();
    if (outcome.ui_state_written)
        _take_in_state_file();
    else if (outcome.dashboard_written && _dashboard_page)
        _dashboard_page->set_settlement_currency(settings.settlement_currency, false);  // the window's value wins
    if (!outcome.skipped.isEmpty())
        _schedule_cloud_sync();
    if (!failure.isEmpty())
        throw AccountError(failure);
}

void MainWindow::_apply_cloud_sync_library(CloudSyncRun& run)
{
    PreparedSyncApply library;
    library.prompts = std::exchange(run.prepared->prompts, std::nullopt);
    library.library = std::move(run.prepared->library);
    // Edits typed while the sync was under way go into the library first;
    // the library then counts as changed and keeps them.
    if (_prompt_page)
        _prompt_page->flush_pending_edits();
    SyncApplyOutcome outcome;
    commit_sync_apply(std::move(library), _prompt_store(), run.sources.data_dir, &run.sources, outcome);
    // Flushed above and replaced in memory: the page only shows it.
    if (outcome.prompts_written && _prompt_page)
        _prompt_page->show_store_contents();
    if (!outcome.skipped.isEmpty())
        _schedule_cloud_sync();
}

// ---- Taking in an arrived state file ------------------------------------------------------

void MainWindow::_replace_rows_from_state()
{
    for (CurrencyRow* row : std::as_const(rows)) {
        rows_container->remove_row_widget(row);
        row->hide();
        row->deleteLater();
    }
    rows.clear();
    active_row = nullptr;
    _restore_or_populate_rows();
    if (snapshot)
        _recalculate_from_active_row();
    _sync_settings_catalog();
}

void MainWindow::_take_in_state_file()
{
    SaveBatch batch(this);
    LoadedState loaded = load_state_file(state_path(), &state_guard_);
    state_ = std::move(loaded.state);
    written_state_bytes_ = std::move(loaded.bytes);
    const AppSettings incoming = settings_from_state(state_, language_code);
    const WorldClockState clocks = world_clock_from_state(state_);

    _replace_rows_from_state();
    _clock_page->set_city_ids(clocks.city_ids);
    _sync_settings_clocks();
    if (incoming.stay_on_top != settings.stay_on_top)
        _apply_stay_on_top(incoming.stay_on_top);
    // As at start, the settlement currency of the state file wins over the dashboard's.
    if (_dashboard_page)
        _dashboard_page->set_settlement_currency(incoming.settlement_currency, false);

    ApplySettingsArgs args;
    args.launch_on_startup = settings.launch_on_startup;  // what the system does, not what a file says
    args.minimize_to_tray = incoming.minimize_to_tray_on_close;
    args.language_code = incoming.language;
    args.refresh_interval_minutes = incoming.refresh_interval_minutes;
    args.rate_source_id = incoming.rate_source;
    args.decimal_places = incoming.decimal_places;
    args.settlement_currency = incoming.settlement_currency;
    args.use_12h = clocks.use_12h;
    args.hotkey_enabled = incoming.toggle_hotkey_enabled;
    args.hotkey_text = incoming.toggle_hotkey;
    args.title_tab_config = clocks.title_tabs.to_json();
    args.prompt_preview_font_size = incoming.prompt_preview_font_size;
    args.prompt_title_font_size = incoming.prompt_title_font_size;
    args.prompt_editor_font_size = incoming.prompt_editor_font_size;
    args.prompt_editor_line_spacing = incoming.prompt_editor_line_spacing;
    _apply_settings(args);
    _sync_settings_dialog();
}

}  // namespace zorv
