#pragma once

// The settings window: a frameless modal dialog with seven tabs (general,
// rates, clock, prompts, dashboard, AI, account) behind a row of selector
// buttons. It saves as the user goes: every change of a setting sends the
// whole set at once through `save_requested`, and the main window applies
// it and reports back into the footer's status line. Only the AI tab waits
// for the Save button.
//
// The dialog's code is split by tab: settings_dialog.cpp (frame, selector,
// footer, loading values and the save payload), settings_dialog_general.cpp,
// settings_dialog_rates.cpp, settings_dialog_wise.cpp, settings_dialog_clock.cpp,
// settings_dialog_pages.cpp (prompts, dashboard, AI and account) and
// settings_dialog_texts.cpp (every text and relabelling). GUI thread only.

#include "compat/json_text.h"
#include "core/constants.h"
#include "shell/account/account_state.h"
#include "widgets/ai_settings_editor.h"
#include "widgets/shell_helpers.h"
#include "widgets/ui_texts.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QCheckBox;
class QFrame;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QVBoxLayout;

namespace zorv {

class FlowLayout;
class ReorderableVBoxContainer;
class SearchableCurrencyPicker;
class SearchableOptionPicker;

// The dashboard's visibility switches, in the order of their boxes (the
// store's own list is DASHBOARD_VISIBILITY_KEYS; one name for two types
// would be one variable to the linker).
inline constexpr std::array<const char*, 8> SETTINGS_DASHBOARD_KEYS
    = {"mini_rate", "server_monitor", "timeline", "finance_group", "cost", "income", "debt", "ai_assistant"};

// Everything the dialog starts with. The main window fills it by name.
struct SettingsDialogArgs
{
    CurrencyCatalog catalog;  // the converter's currencies, code -> name
    QStringList added_codes;  // codes that already have a converter row
    bool launch_on_startup = false;
    bool minimize_to_tray = true;
    QString language_code = QStringLiteral("zh");
    int refresh_interval_minutes = REFRESH_INTERVAL_MINUTES_DEFAULT;
    QString rate_source_id = QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
    bool hotkey_enabled = false;
    QString hotkey_text = QStringLiteral("F8");
    bool wise_token_saved = false;
    bool wise_token_from_env = false;
    Translator translator;  // none: the tables of `language_code`
    QStringList clock_city_ids;  // empty: every preset city
    bool use_12h = false;
    int decimal_places = DECIMAL_PLACES_DEFAULT;
    QString settlement_currency = QStringLiteral("USD");
    int prompt_preview_font_size = 13;
    int prompt_title_font_size = 15;
    int prompt_editor_font_size = 14;
    int prompt_editor_line_spacing = 140;
    QMap<QString, bool> dashboard_visibility;  // keys it lacks are shown
    Json title_tab_config;  // null: the default order, all shown
    Json ai_settings;  // the `ai_chat` settings; null: none
    AiSettingsSaver ai_settings_saver;
    AiSettingsEditorFactory ai_settings_editor_factory;
};

// The values `set_settings_values` loads, in its parameter order.
struct SettingsValues
{
    bool launch_on_startup = false;
    bool minimize_to_tray = true;
    QString language_code = QStringLiteral("zh");
    int refresh_interval_minutes = REFRESH_INTERVAL_MINUTES_DEFAULT;
    QString rate_source_id = QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
    int decimal_places = DECIMAL_PLACES_DEFAULT;
    QString settlement_currency = QStringLiteral("USD");
    int prompt_preview_font_size = 13;
    int prompt_title_font_size = 15;
    int prompt_editor_font_size = 14;
    int prompt_editor_line_spacing = 140;
    bool hotkey_enabled = false;
    QString hotkey_text = QStringLiteral("F8");
    bool wise_token_saved = false;
    bool wise_token_from_env = false;
    std::optional<QMap<QString, bool>> dashboard_visibility;  // none: keep the loaded one
    Json title_tab_config;  // null: the default
};

// What one save sends, in this order.
struct SettingsPayload
{
    bool launch_on_startup = false;
    bool minimize_to_tray = true;
    QString language_code;
    int refresh_interval_minutes = REFRESH_INTERVAL_MINUTES_DEFAULT;
    QString rate_source_id;
    int decimal_places = DECIMAL_PLACES_DEFAULT;
    QString settlement_currency;
    bool use_12h = false;
    QString wise_token_text;  // always empty: the token panel stores tokens itself
    bool clear_wise_token = false;  // always false, for the same reason
    bool hotkey_enabled = false;
    QString hotkey_text;  // normalised while the hotkey is on, as typed otherwise
    QMap<QString, bool> dashboard_visibility;
    TitleTabConfig title_tab_config;
    int prompt_preview_font_size = 13;
    int prompt_title_font_size = 15;
    int prompt_editor_font_size = 14;
    int prompt_editor_line_spacing = 140;

    friend bool operator==(const SettingsPayload&, const SettingsPayload&) = default;
};

class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    enum Tab { GeneralTab = 0, RateTab, ClockTab, PromptsTab, DashboardTab, AiTab, AccountTab, TabCount };

    static constexpr int AUTOSAVE_CLEAR_MS = 2000;
    static constexpr int WISE_TEST_TIMEOUT_MS = 20000;
    static constexpr int MIN_WIDTH = 430;
    static constexpr int MIN_HEIGHT = 700;

    explicit SettingsDialog(const SettingsDialogArgs& args, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // ---- Loading values (never saves)
    void set_settings_values(const SettingsValues& values);
    void set_catalog(const CurrencyCatalog& catalog, const QStringList& added_codes);
    void set_world_clock_values(const QStringList& city_ids, bool use_12h);
    void set_ai_settings(const Json& settings);
    void set_wise_token_state(bool saved, bool from_env);

    // ---- Tabs
    // An index 0..6, or a name (general, rate, clock, prompt(s), dashboard,
    // ai, account; trimmed, any case); anything else is ignored.
    void set_active_tab(int index);
    void set_active_tab(const QString& name);
    int active_tab() const;
    // Hides a tab's selector button (for a feature that is not there yet);
    // a hidden current tab gives way to the general tab.
    void set_tab_available(int index, bool available);
    bool is_tab_available(int index) const;
    // Hides or shows the about row's check and install buttons.
    void set_update_buttons_available(bool available);

    // ---- Read-only panels the main window keeps up to date
    void set_offline(bool offline);
    void set_update_checking(bool checking);
    void set_update_available(bool available);
    void set_account_state(const AccountState& state, const QString& status = {});
    void set_account_sync_status(const QString& text);
    AccountState account_state() const { return _account_state; }

    // ---- Status line
    void set_autosave_status(bool ok, const QString& text);
    QString _autosave_text(const QString& key, const QString& detail = {}) const;
    // The local time the status line stamps successes with (tests set a fixed one).
    std::function<QDateTime()> current_time = [] { return QDateTime::currentDateTime(); };

    // ---- Texts
    void retranslate();
    QString language_code() const { return _language_code; }
    void set_language(const QString& language_code, const Translator& translator);
    Translator translator() const { return _translator; }
    QString _tr(const QString& key) const;
    QString _tr_or(const QString& key, const QString& fallback) const;
    QString _wise_text(const QString& key) const;
    QString _hotkey_text_value(const QString& key) const;
    QString _interval_option_label(int minutes) const;
    QString _decimal_option_label(int places) const;
    QString _dashboard_toggle_text(const QString& key) const;
    QString _title_tab_label(const QString& tab_id) const;
    QString _tab_title(int index) const;
    // One text in every language: the account tab's title.
    static QString account_tab_title();

    // ---- Values as the dialog would send them
    SettingsPayload current_payload() const;
    QMap<QString, bool> _dashboard_visibility_payload() const;
    TitleTabConfig _title_tab_config_payload();
    QString _current_hotkey_text() const;
    QString _selected_rate_source_id() const;
    QStringList clock_city_ids() const { return _clock_city_ids; }
    Json ai_settings() const { return _ai_settings; }
    AiSettingsEditor* ai_settings_panel() const { return _ai_settings_panel; }

    // ---- Actions (slots of the controls; tests call them too)
    void _trigger_autosave();
    bool _emit_save_payload(bool close_after = false);
    void _emit_save_and_accept();
    void _add_selected_currency();
    void _add_selected_city();
    void _remove_city(const QString& city_id);
    void _on_hotkey_changed();
    void _update_hotkey_ui();
    void _on_language_changed();
    void _on_rate_source_changed();
    void _on_settlement_currency_changed();
    void _sync_dashboard_toggle_dependencies();
    void _emit_dashboard_visibility_preview();

    // ---- Wise token panel
    void _on_wise_token_edited(const QString& text);
    void _test_wise_token_requested();
    void _save_wise_token_requested();
    void _enable_wise_token_editing();
    void _clear_wise_token_requested();
    void _update_wise_token_ui();
    enum class HintLevel { Normal, Info, Success, Error };
    void _set_wise_token_hint(const QString& text, HintLevel level = HintLevel::Normal);
    void _set_wise_token_edit_display(const QString& text, bool locked, const QString& placeholder = {});
    bool wise_test_running() const;
    bool wise_last_test_ok() const { return _wise_last_test_ok; }
    bool wise_token_saved() const { return _wise_token_saved; }
    bool wise_edit_mode() const { return _wise_token_edit_mode; }
    // The test request's transfer time-out (tests shorten it).
    int wise_test_timeout_ms = WISE_TEST_TIMEOUT_MS;

    // ---- Widgets (object names and wiring as the tabs describe them)
    QTabWidget* settings_tabs = nullptr;
    QFrame* settings_tab_selector = nullptr;
    QList<QPushButton*> settings_tab_buttons;
    QLabel* title_label = nullptr;

    // General
    QLabel* general_title = nullptr;
    QCheckBox* startup_checkbox = nullptr;
    QCheckBox* close_to_tray_checkbox = nullptr;
    QLabel* language_label = nullptr;
    SearchableOptionPicker* language_combo = nullptr;
    QLabel* hotkey_title = nullptr;
    QLabel* hotkey_description = nullptr;
    QCheckBox* hotkey_enable_checkbox = nullptr;
    QLabel* hotkey_label = nullptr;
    QKeySequenceEdit* hotkey_edit = nullptr;
    QLabel* hotkey_hint = nullptr;
    QLabel* title_tabs_title = nullptr;
    QLabel* title_tabs_hint = nullptr;
    ReorderableVBoxContainer* title_tabs_list = nullptr;
    QLabel* about_link = nullptr;
    QLabel* about_app_version = nullptr;
    QPushButton* check_update_button = nullptr;
    QPushButton* install_update_button = nullptr;

    // Rates
    QLabel* rate_title = nullptr;
    QLabel* add_currency_label = nullptr;
    SearchableCurrencyPicker* currency_combo = nullptr;
    QPushButton* add_button = nullptr;
    QLabel* decimal_places_label = nullptr;
    SearchableOptionPicker* decimal_places_combo = nullptr;
    QLabel* refresh_interval_label = nullptr;
    SearchableOptionPicker* refresh_interval_combo = nullptr;
    QLabel* rate_source_label = nullptr;
    SearchableOptionPicker* rate_source_combo = nullptr;
    QLabel* wise_token_label = nullptr;
    QLineEdit* wise_token_edit = nullptr;
    QPushButton* wise_token_test_button = nullptr;
    QPushButton* wise_token_save_button = nullptr;
    QPushButton* wise_token_edit_button = nullptr;
    QPushButton* wise_token_clear_button = nullptr;
    QLabel* wise_token_hint = nullptr;
    QLabel* network_label = nullptr;

    // Clock
    QLabel* clock_title = nullptr;
    QLabel* clock_cities_label = nullptr;
    SearchableOptionPicker* clock_city_combo = nullptr;
    QPushButton* clock_add_city_button = nullptr;
    QLabel* current_cities_label = nullptr;
    QWidget* city_list_host = nullptr;
    QVBoxLayout* city_list_layout = nullptr;
    QLabel* time_format_label = nullptr;
    QCheckBox* clock_12h_checkbox = nullptr;

    // Prompts
    QLabel* prompt_title = nullptr;
    QLabel* prompt_hint = nullptr;
    QLabel* prompt_preview_font_label = nullptr;
    SearchableOptionPicker* prompt_preview_font_combo = nullptr;
    QLabel* prompt_title_font_label = nullptr;
    SearchableOptionPicker* prompt_title_font_combo = nullptr;
    QLabel* prompt_editor_font_label = nullptr;
    SearchableOptionPicker* prompt_editor_font_combo = nullptr;
    QLabel* prompt_editor_line_spacing_label = nullptr;
    SearchableOptionPicker* prompt_editor_line_spacing_combo = nullptr;

    // Dashboard
    QLabel* dashboard_title = nullptr;
    QLabel* dashboard_hint = nullptr;
    QLabel* settlement_currency_label = nullptr;
    SearchableCurrencyPicker* settlement_currency_combo = nullptr;
    QList<QPair<QString, QCheckBox*>> _dashboard_checkboxes;  // in SETTINGS_DASHBOARD_KEYS order
    QCheckBox* dashboard_checkbox(const QString& key) const;

    // AI
    QLabel* ai_title = nullptr;
    QLabel* ai_hint = nullptr;
    QWidget* ai_settings_host = nullptr;

    // Account
    QLabel* account_title = nullptr;
    QLabel* account_hint = nullptr;
    QLabel* account_status_label = nullptr;
    QLabel* account_sync_label = nullptr;
    QPushButton* account_login_button = nullptr;
    QPushButton* account_logout_button = nullptr;
    QPushButton* account_refresh_button = nullptr;
    QPushButton* account_sync_button = nullptr;
    QPushButton* account_logs_button = nullptr;

    // Footer
    QLabel* autosave_status_label = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* close_button = nullptr;
    QTimer* _autosave_clear_timer = nullptr;

    QNetworkAccessManager* _wise_test_network = nullptr;

signals:
    void save_requested(const zorv::SettingsPayload& payload);
    void language_changed(const QString& language_code);
    void dashboard_visibility_changed(const QMap<QString, bool>& visibility);
    void settlement_currency_changed(const QString& code);
    void wise_token_changed();
    void add_currency_requested(const QString& code);
    void add_city_requested(const QString& city_id);
    void remove_city_requested(const QString& city_id);
    void update_check_requested();
    void install_update_requested();
    void account_login_requested();
    void account_logout_requested();
    void account_refresh_requested();
    void account_sync_requested();
    void ai_logs_open_requested();

private:
    // Building (one function per tab, each in its tab's file).
    QWidget* _make_page(QWidget* content);
    QFrame* _create_section_card(QVBoxLayout** layout);
    // A tab's content: a column (no margins) holding one section card.
    struct SectionPage
    {
        QWidget* content = nullptr;
        QVBoxLayout* page = nullptr;
        QFrame* card = nullptr;
        QVBoxLayout* card_layout = nullptr;
    };
    SectionPage _begin_section_page(int card_stretch = 0);
    QWidget* _build_general_page();
    QWidget* _build_about_bar();
    QWidget* _build_rate_page();
    QWidget* _build_clock_page();
    QWidget* _build_prompt_page();
    QWidget* _build_dashboard_page();
    QWidget* _build_ai_page();
    QWidget* _build_account_page();
    QLayout* _build_footer();

    // Tab selector
    void _rebuild_settings_tab_buttons();
    void _sync_settings_tab_buttons(int index);
    void _update_settings_tab_button_content(int index);

    // Lists
    void _rebuild_title_tab_list();
    void _rebuild_city_list();
    void _populate_city_combo();
    void _rebuild_ai_settings_panel(const std::optional<Json>& settings = std::nullopt);

    // Option pickers
    void _populate_language_combo(const QString& selected_code);
    void _populate_interval_combo(int selected_minutes);
    void _populate_decimal_places_combo(int selected_places);
    void _populate_prompt_preview_font_combo(int selected_size);
    void _populate_prompt_title_font_combo(int selected_size);
    void _populate_prompt_editor_font_combo(int selected_size);
    void _populate_prompt_editor_line_spacing_combo(int selected_value);
    void _populate_settlement_currency_combo(const QString& selected_code);
    void _populate_rate_source_combo(const QString& selected_id);
    void _populate_currency_combo();
    void _set_dashboard_checkboxes_from_state();

    // Wise
    void _cancel_wise_test();
    void _on_wise_test_finished();
    QString _wise_typed_token() const;

    // Texts
    void _retranslate_texts();
    void _apply_account_texts();

    // Store of the loaded values
    void _store_values(const SettingsValues& values);
    void _set_hotkey_editor_text(const QString& text);
    void _set_hotkey_hint(const QString& text, bool error);

    // Loaded state
    CurrencyCatalog _catalog;
    QStringList _added_codes;
    Translator _translator;
    QString _language_code;
    QStringList _clock_city_ids;
    bool _use_12h = false;
    bool _launch_on_startup = false;
    bool _minimize_to_tray = true;
    int _refresh_interval_minutes = REFRESH_INTERVAL_MINUTES_DEFAULT;
    QString _rate_source_id;
    int _decimal_places = DECIMAL_PLACES_DEFAULT;
    QString _settlement_currency = QStringLiteral("USD");
    int _prompt_preview_font_size = 13;
    int _prompt_title_font_size = 15;
    int _prompt_editor_font_size = 14;
    int _prompt_editor_line_spacing = 140;
    QStringList _title_tab_order;
    QMap<QString, bool> _title_tab_visibility;
    QMap<QString, bool> _dashboard_visibility;
    bool _hotkey_enabled = false;
    QString _hotkey_text;
    Json _ai_settings = Json::object();
    AiSettingsSaver _ai_settings_saver;
    AiSettingsEditorFactory _ai_settings_editor_factory;
    AiSettingsEditor* _ai_settings_panel = nullptr;

    // Wise token panel
    bool _wise_token_saved = false;
    bool _wise_token_from_env = false;
    bool _wise_token_edit_mode = true;
    bool _wise_last_test_ok = false;
    QString _wise_last_tested_token;
    QString _wise_token_error_text;
    QPointer<QNetworkReply> _wise_test_reply;

    // Autosave
    bool _autosave_suspended = true;
    std::optional<std::pair<bool, QString>> _autosave_result;

    AccountState _account_state;
    QString _account_status;
    bool _offline = false;
    QSet<int> _hidden_tabs;
    FlowLayout* _tab_selector_layout = nullptr;
};

}  // namespace zorv

Q_DECLARE_METATYPE(zorv::SettingsPayload)
