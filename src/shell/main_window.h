#pragma once

// The program's one top-level window: a frameless window with its own title
// bar over four pages behind title tabs (world clocks, the currency
// converter, the dashboard, the prompt library), the tray icon, and the
// state file that brings it back as the user left it.
//
// The converter lives in main_window_rates.cpp, the clock page's wiring in
// main_window_clocks.cpp, the dashboard's in main_window_dashboard.cpp, the
// frameless chrome in main_window_chrome.cpp, the texts in
// main_window_texts.cpp, the update flow in main_window_update.cpp, and the
// settings dialog, applying settings, the hotkey and launch at login in
// main_window_settings.cpp, the account in main_window_account.cpp and cloud
// sync in main_window_sync.cpp.

#include "ai/ai_tools.h"
#include "compat/atomic_file.h"
#include "compat/json_text.h"
#include "core/constants.h"
#include "core/exchange_service.h"
#include "shell/account/account_state.h"
#include "shell/main_window_state.h"
#include "shell/settings_application.h"
#include "shell/update/update_feed.h"
#include "widgets/damaged_file_notice.h"
#include "widgets/shell_helpers.h"
#include "widgets/ui_texts.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QScreen;
class QStackedWidget;
class QTimer;

namespace zorv {

namespace finance {
class FinanceService;
}
namespace platform {
class GlobalHotkeyBackend;
class LaunchAtLogin;
class UrlOpener;
}  // namespace platform

class AccountWorker;
class OrderedFileWriter;
class AppUpdater;
struct CloudSyncRun;
class GlobalHotkeyManager;
class CurrencyRow;
class DashboardPage;
class PromptLibraryPage;
class PromptLibraryStore;
class QtTranslations;
struct PromptItem;
class ReorderableVBoxContainer;
class SettingsDialog;
class StatusLineLabel;
struct SettingsValues;
class TitleBar;
class WindowChrome;
class WorldClockPage;

// Collaborators a test replaces.
struct MainWindowOptions
{
    // Whether the desktop offers a tray; unset: ask the system.
    std::optional<bool> tray_available;
    // Ends the event loop; unset: QCoreApplication::quit.
    std::function<void()> quit;
    // A notice and a yes-or-no question; unset: the themed app_message and app_confirm.
    std::function<void(QWidget* parent, const QString& title, const QString& message, const QString& accept_text)>
        show_message;
    std::function<bool(QWidget* parent, const QString& title, const QString& message, const QString& accept_text,
        const QString& cancel_text)>
        ask_confirm;
    // The desktop's hotkey grab and launch at login; unset: the system's own.
    std::shared_ptr<platform::GlobalHotkeyBackend> hotkey_backend;
    std::shared_ptr<platform::LaunchAtLogin> launch_at_login;
    // The clock of the sign-in's time limit (milliseconds since the epoch)
    // and the desktop's handler of web and folder addresses; unset: the system's.
    std::function<qint64()> clock_ms;
    std::shared_ptr<platform::UrlOpener> url_opener;
};

class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_WINDOW_WIDTH = zorv::DEFAULT_WINDOW_WIDTH;
    static constexpr int DEFAULT_WINDOW_HEIGHT = zorv::DEFAULT_WINDOW_HEIGHT;
    static constexpr int MIN_WINDOW_WIDTH = zorv::MIN_WINDOW_WIDTH;
    static constexpr int MIN_WINDOW_HEIGHT = zorv::MIN_WINDOW_HEIGHT;
    static constexpr int GEOMETRY_SAVE_DELAY_MS = 450;
    // Rate status -> text key of the status line.
    static const QMap<QString, QString>& STATUS_TEXT_KEYS();

    // A finance service given here counts as handed over; without one the
    // window waits for set_finance_service.
    explicit MainWindow(const std::optional<QString>& launch_language = std::nullopt,
        finance::FinanceService* finance_service = nullptr, const MainWindowOptions& options = {},
        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Rates, geometry, show, and the timers that run from then on.
    void start();
    QString state_path() const;
    // The text of `key` in the interface language, else English, else the key.
    QString t(const QString& key) const;
    Translator translator() const;
    QString _dialog_ok_text() const;

    // ---- Tabs, tray and lifecycle
    void _switch_tab(const QString& tab);
    void _apply_title_tab_config(const TitleTabConfig& config);
    void show_from_tray();
    void quit_app();
    // Writes everything the window holds (the text being edited, the state
    // file, every file handed to a writer) and waits until it is on disk;
    // the program goes on. Before the session ends, and at quit.
    void save_everything_now();
    void _on_tray_activated(QSystemTrayIcon::ActivationReason reason);

    // ---- Converter
    CurrencyRow* add_row(const QString& code = {}, const QString& amount = QStringLiteral("0"), bool focus = true);
    void set_active_row(CurrencyRow* row);
    void _remove_row(CurrencyRow* row);
    void _recalculate_from_active_row();
    void _sync_row_rate_availability();
    void _refresh_rate_meta_label();
    QString _format_last_updated_local(const QDateTime& local_time) const;
    void _on_rates_updated(const ExchangeSnapshot& snapshot);
    void _on_status_changed(const QString& status, const QString& level);
    void _on_catalog_updated(const CurrencyCatalog& raw_catalog);

    // ---- World clocks
    void _apply_world_clock_use12h(bool use_12h);
    // From the settings: false when nothing changed; `saved` tells whether the state file was written.
    bool _add_clock_city_from_settings(const QString& city_id, bool* saved = nullptr);
    bool _remove_clock_city_from_settings(const QString& city_id, bool* saved = nullptr);

    // ---- Dashboard
    // The ledger, once the start has opened it (null: it could not be
    // opened). Only then does the dashboard read its file and the plans.
    void set_finance_service(finance::FinanceService* service);
    bool ledger_handed_over() const { return ledger_handed_over_; }
    // The dashboard page, built on first need: when its tab is first shown,
    // or when a call must reach its store.
    DashboardPage* _ensure_dashboard_page();

    // ---- Chrome
    static Qt::WindowFlags _window_flags_for(bool stay_on_top);
    int _default_window_height() const;
    void _snap_to_bottom_right();
    bool _restore_window_geometry_from_state();
    void toggle_maximize_restore();
    void _apply_stay_on_top(bool enabled);
    void _schedule_window_geometry_save();
    // The geometry to save: the window's own once start() placed it, before
    // that the saved one (nothing when there is none).
    std::optional<WindowGeometryState> _window_geometry_payload() const;

    // ---- Prompt library (main_window_prompts.cpp)
    // The window's one prompt library, opened on first need; the prompts
    // page, the AI prompt tools and cloud sync all work on it.
    PromptLibraryStore* _prompt_store();
    bool has_prompt_store() const { return prompt_store_ != nullptr; }
    // Builds the prompts page the first time its tab is shown.
    void _ensure_prompt_page();
    // After another writer changed the library: the page shows it again.
    void _refresh_prompt_page_from_store();

    // ---- Texts
    void _retranslate_ui();

    // ---- Updates (main_window_update.cpp)
    static constexpr int UPDATE_FIRST_CHECK_DELAY_MS = 1800;
    static constexpr int UPDATE_CHECK_INTERVAL_MS = 10000;
    // A manual check also answers in a message box; a silent one only through the update button.
    void check_for_updates(bool manual = true);
    // Downloads the update found by the last check, or checks when none is known.
    void install_available_update();
    void _on_update_check_finished(const std::optional<UpdateInfo>& info);
    void _on_update_check_failed(const QString& error_text);
    void _on_update_download_progress(qint64 received, qint64 total);
    void _on_update_download_finished(const QString& installer_path, const UpdateInfo& info);
    void _on_update_download_failed(const QString& error_text);
    void _download_update(const UpdateInfo& info);
    void _set_update_checking(bool checking);
    void _set_update_available(const std::optional<UpdateInfo>& info);
    // `percent` below 0: the download's size is unknown.
    void _set_update_download_busy(bool busy, int percent = 0);
    // Hands the settings dialog's update buttons to this flow: its check and
    // install requests land here, and its buttons follow the update state from
    // then on. The dialog's owner calls it once, when it builds the dialog.
    void _connect_settings_update_buttons(SettingsDialog* dialog);

    // ---- Settings, hotkey and launch at login (main_window_settings.cpp)
    // Opens the settings dialog (made on first use, then kept), at a tab when
    // one is named ("clock", "ai", an index ...); an unknown tab just opens it.
    void show_settings(const QString& initial_tab = {});
    // Applies one complete set of settings, saves the state once and reports
    // into the dialog's status line. Never throws.
    void _apply_settings(const ApplySettingsArgs& args);
    void _preview_language_change(const QString& language_code);
    void _preview_dashboard_visibility_change(const QMap<QString, bool>& visibility);
    void _preview_settlement_currency_change(const QString& code);
    // The AI tab's Save: its provider fields go over the stored AI settings
    // (read again now), whose chats stay. False when they were not stored.
    bool _save_ai_settings_from_dialog(const Json& edited);
    void _add_currency_from_settings(const QString& code);
    // The dialog stored or deleted the Wise token.
    void _on_wise_token_changed();
    // Takes or gives back the show/hide hotkey: (ok, normalised text; empty when disabled).
    std::pair<bool, QString> _apply_hotkey_registration(bool enabled, const QString& hotkey_text);
    void _toggle_from_hotkey();
    bool startup_error_pending() const { return _startup_error_pending; }
    platform::LaunchAtLogin* launch_at_login() const { return launch_at_login_.get(); }

    // ---- The assistant's app-settings tool (main_window_ai_settings.cpp)
    // Carries one record through the settings application; English note
    // lines, never an empty list.
    QStringList _apply_ai_app_settings_action(const UpdateAppSettingsTool& action);
    // (true, "") when every checked setting of the record is in effect.
    std::pair<bool, QString> _verify_ai_app_settings_action(const UpdateAppSettingsTool& action);
    // The assistant's loose values as the program's codes; empty when not supported.
    static QString _valid_currency_code(const QString& code);
    static QString _normalize_ai_clock_city_id(const QString& city_id);
    static QString _normalize_ai_tab_id(const QString& tab);
    static QString _normalize_ai_rate_source(const QString& source_id);
    // The nearest refresh option (ties to the smaller); unset: the current interval.
    int _normalize_ai_refresh_interval(std::optional<int> minutes) const;
    TitleTabConfig _ai_title_tab_config_from_action(const UpdateAppSettingsTool& action) const;
    QMap<QString, bool> _ai_dashboard_visibility_from_action(const UpdateAppSettingsTool& action);

    // ---- The assistant's prompt-library tools (main_window_ai_prompts.cpp)
    // Carries the prompt records among `actions` into the library in order;
    // English note lines, never an empty list. A library that cannot be
    // written throws, after the store has been read back from its file.
    QStringList _apply_ai_prompt_actions(const ToolCalls& actions);
    // (true, "") when the library holds what each prompt record asked for.
    std::pair<bool, QString> _verify_ai_prompt_actions(const ToolCalls& actions);
    // The prompt with that id, else the first whose title equals the match
    // title under full case folding, else the first whose title holds it.
    const PromptItem* _find_prompt_for_ai(const QString& prompt_id, const QString& match_title);
    // The category for an added or moved prompt: an existing id, else the
    // named category (made when missing), else the first one.
    QString _prompt_category_id(const QString& category_id, const QString& category_name);

    // ---- Account and cloud sync (main_window_account.cpp, main_window_sync.cpp)
    // Every call to the account service runs on the account thread; the
    // outcome comes back here, and one that belongs to a sign-in replaced or
    // an account signed out meanwhile is dropped.
    static constexpr int ACCOUNT_LOGIN_POLL_MS = 2000;
    static constexpr qint64 ACCOUNT_LOGIN_TIMEOUT_MS = 300000;
    static constexpr int CLOUD_SYNC_DELAY_MS = 1200;
    void _start_account_login();
    void _poll_account_login();
    void _logout_account();
    void _refresh_account_state();
    // One sync (asked during a running one: runs once after it).
    void _sync_cloud_now(bool interactive = true);
    // A silent sync CLOUD_SYNC_DELAY_MS after the last of several asks; signed out: nothing.
    void _schedule_cloud_sync();
    void _on_prompt_library_changed();
    void _refresh_account_widgets(const QString& status = {});
    void _refresh_open_ai_provider();
    void _open_ai_log_dir();
    AccountWorker* account_worker() const { return _account_worker; }
    bool cloud_sync_running() const { return sync_running_; }
    AccountState _account_state;
    QString _account_login_device_code;
    // The sign-in page's address while a sign-in waits: the status shows it
    // with the code from the start, since a browser command that starts may
    // still fail to show the page.
    QString _account_login_address;
    // Whether the desktop took that address (false: it said it could not open it).
    bool _account_login_browser_opened = false;
    qint64 _account_login_started_ms = 0;
    QTimer* _account_login_timer = nullptr;
    QTimer* _cloud_sync_timer = nullptr;

    // ---- State file
    bool _save_state();
    // Waits until the state file holds the last state handed to its writer;
    // false when that write failed.
    bool flush_state_writes();

    // ---- Damaged files (main_window_files.cpp)
    // A data file that could not be read at start: told once, after the first
    // frame (or when it is read later), with where it was kept.
    void _note_damaged_file(const QString& name, const QString& copy_path);
    // The same for a store whose load marked its file as broken: sets the
    // file aside now so the notice can name the copy.
    void _note_damaged_file(const QString& name, CorruptFileGuard& guard);

    // ---- What the window holds (read by the pages and by tests)
    const Json& state() const { return state_; }
    AppSettings settings;
    QString language_code;
    CurrencyCatalog currency_catalog;
    QList<CurrencyRow*> rows;
    CurrencyRow* active_row = nullptr;
    std::optional<ExchangeSnapshot> snapshot;
    ExchangeRateManager* rate_manager = nullptr;
    finance::FinanceService* finance_service = nullptr;
    QIcon tray_icon_image;
    TitleBar* title_bar = nullptr;
    QLabel* section_title = nullptr;
    QPushButton* _rate_refresh_button = nullptr;
    StatusLineLabel* _rate_meta_label = nullptr;
    ReorderableVBoxContainer* rows_container = nullptr;
    QStackedWidget* _content_stack = nullptr;
    WorldClockPage* _clock_page = nullptr;
    QWidget* _rate_page = nullptr;
    DashboardPage* _dashboard_page = nullptr;  // null until first needed
    QWidget* _dashboard_host = nullptr;  // the dashboard tab's place in the page stack
    PromptLibraryPage* _prompt_page = nullptr;  // null until the prompts tab is first shown
    QSystemTrayIcon* tray_icon = nullptr;
    QMenu* tray_menu = nullptr;
    QAction* show_action = nullptr;
    QAction* refresh_action = nullptr;
    QAction* check_updates_action = nullptr;
    QAction* settings_action = nullptr;
    QAction* quit_action = nullptr;
    QTimer* _geometry_save_timer = nullptr;
    AppUpdater* updater = nullptr;
    bool _update_download_busy = false;
    bool _manual_update_check = false;
    std::optional<UpdateInfo> _latest_update_info;
    QTimer* _update_check_timer = nullptr;
    QPointer<SettingsDialog> settings_dialog;
    GlobalHotkeyManager* hotkey_manager = nullptr;

    QString active_tab() const { return _active_tab; }
    TitleTabConfig title_tab_config() const { return _title_tab_config; }
    QString status_key() const { return _status_key; }
    QString status_level() const { return _status_level; }
    bool is_offline() const { return _is_offline; }
    bool is_quitting() const { return _quitting; }
    bool has_tray() const { return tray_icon != nullptr; }
    // How many times the state file was written (for tests and the benchmark).
    int state_write_count() const { return state_write_count_; }
    WindowChrome* chrome() const { return chrome_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _build_ui();
    QWidget* _build_rate_page();
    void _create_tray();
    void _restore_or_populate_rows();
    // The codes of the rows the start will make: the saved rows, else the defaults.
    QStringList _row_codes_to_make() const;
    void _connect_row(CurrencyRow* row);
    // A new row in `rows`, connected, not yet in the container.
    CurrencyRow* _make_row(const QString& code, const QString& amount);
    void _on_row_focus_requested(CurrencyRow* row);
    void _on_row_amount_edited(CurrencyRow* row);
    void _on_row_currency_changed(CurrencyRow* row);
    void _on_rows_reordered();
    void _sync_window_mask();
    void _on_screen_changed(QScreen* screen);
    void _on_live_resize_move_finished();
    void _shutdown();
    void _dashboard_rates_updated();
    void _save_dashboard_state();
    void _retranslate_dashboard();
    void request_save();
    void _create_updater();
    void _start_update_checks();
    void _retranslate_update_ui();
    // The title bar's update button and the tray's check action as the update state asks.
    void _refresh_update_controls();
    QString _update_progress_label() const;
    void _show_message(const QString& title, const QString& message);
    void _create_settings_dialog(const QStringList& added_codes);
    void _create_account();
    void _connect_settings_account(SettingsDialog* dialog);
    // What the account panel shows while a sign-in waits or a sync runs; empty otherwise.
    QString _account_progress_status() const;
    // The status of a sign-in that waits: the waiting text and, below it,
    // the page and the code to open by hand.
    QString _account_waiting_status() const;
    qint64 _account_now_ms() const;
    void _on_cloud_sync_finished(
        const std::shared_ptr<CloudSyncRun>& run, quint64 epoch, bool interactive, const QString& error);
    // Reports the end of a sync (no run: dropped) and starts one asked meanwhile.
    void _finish_cloud_sync(const std::shared_ptr<CloudSyncRun>& run, bool interactive, const QString& failure);
    // What the answer brought, written and taken in: the state file and the
    // dashboard, then (a turn of the event loop later) the library with the
    // prompts page. Each throws AccountError.
    void _apply_cloud_sync_files(CloudSyncRun& run);
    void _apply_cloud_sync_library(CloudSyncRun& run);
    // ui_state.json as at start: settings, rows, clocks and title tabs (the
    // window keeps its place on the screen).
    void _take_in_state_file();
    void _replace_rows_from_state();
    // What the dialog loads from the window's settings.
    SettingsValues _settings_dialog_values() const;
    // Hand-offs into an existing dialog: the converter's catalog and codes;
    // the clock cities when they changed; every value with its texts.
    void _sync_settings_catalog();
    void _sync_settings_clocks();
    void _sync_settings_dialog();
    QStringList _row_codes() const;
    // Hands the state file's text to its writer now, inside a batch too;
    // false when it was refused before that.
    bool _write_state_now(bool wait = false);
    // A state write's outcome: a failure is told once per run of failures.
    void _on_state_written(bool ok, const QString& error);
    void _announce_damaged_files();
    WorldClockState world_clock_state() const;

    // Several steps of one user action write the state file once, when the
    // outermost step ends.
    class SaveBatch final
    {
    public:
        explicit SaveBatch(MainWindow* window)
            : window_(window)
        {
            ++window_->save_batch_depth_;
        }
        ~SaveBatch()
        {
            if (--window_->save_batch_depth_ == 0 && window_->save_pending_) {
                window_->save_pending_ = false;
                window_->_save_state();
            }
        }
        SaveBatch(const SaveBatch&) = delete;
        SaveBatch& operator=(const SaveBatch&) = delete;

    private:
        MainWindow* window_;
    };

    MainWindowOptions options_;
    Json state_ = Json::object();
    CorruptFileGuard state_guard_;
    QByteArray written_state_bytes_;  // the state file's text as last read or handed to the writer
    OrderedFileWriter* state_writer_ = nullptr;  // made with the first write
    bool state_failure_shown_ = false;  // the last state write failed and that was told
    bool state_was_broken_ = false;  // ui_state.json could not be read at start
    QList<DamagedFile> damaged_files_;  // still to be told
    bool damaged_notice_due_ = false;
    CurrencyCatalog _raw_catalog;
    QString _active_tab = QStringLiteral("rate");
    TitleTabConfig _title_tab_config;
    QString _status_key = QStringLiteral("waiting");
    QString _status_level = QStringLiteral("info");
    bool _is_offline = false;
    bool _startup_error_pending = false;
    bool _quitting = false;
    bool _is_restoring_state = false;
    bool _is_restoring_window_geometry = false;
    bool _maximize_after_show = false;
    bool _screen_changed_connected = false;
    bool _started = false;
    std::shared_ptr<platform::LaunchAtLogin> launch_at_login_;
    bool _update_checking_shown = false;  // a manual check shows its checking state
    int _update_download_percent = 0;  // below 0 while the size is unknown
    QPointer<SettingsDialog> _update_settings_dialog;
    bool ledger_handed_over_ = false;
    int save_batch_depth_ = 0;
    bool save_pending_ = false;
    int state_write_count_ = 0;
    WindowChrome* chrome_ = nullptr;
    std::unique_ptr<PromptLibraryStore> prompt_store_;
    std::unique_ptr<QtTranslations> qt_translations_;  // Qt's own texts in the interface language
    // The prompt or category each prompt record resolved to when it was
    // applied, so its verify checks that very one (most recent last).
    struct AiPromptTarget
    {
        ToolCall record;
        QString id;
    };
    QList<AiPromptTarget> ai_prompt_targets_;

    AccountWorker* _account_worker = nullptr;
    std::shared_ptr<platform::UrlOpener> url_opener_;
    quint64 account_epoch_ = 0;  // a sign-out or a completed sign-in: older outcomes are dropped
    quint64 login_generation_ = 0;  // each started sign-in, and a sign-out
    bool poll_in_flight_ = false;
    bool sync_running_ = false;
    bool sync_again_ = false;
    bool sync_again_interactive_ = false;
    QWidget* prompt_page_slot_ = nullptr;  // the stack's page that the prompts page goes into
};

}  // namespace zorv
