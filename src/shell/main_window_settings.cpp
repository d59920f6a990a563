// The settings side of the main window: opening the settings dialog and
// keeping it up to date, the previews it asks for while the user chooses,
// applying a complete set of settings with the status it reports back,
// adding a currency from it, the Wise token's two-step answer, and the
// show/hide hotkey with its toggle.

#include "assistant/ai_settings_panel.h"
#include "compat/text_util.h"
#include "core/wise_token_store.h"
#include "dashboard/dashboard_page.h"
#include "platform/launch_at_login.h"
#include "prompts/prompt_library_page.h"
#include "shell/currency_row.h"
#include "shell/global_hotkey.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/world_clock_page.h"
#include "widgets/focus_line_edit.h"

#include <QCheckBox>
#include <QLabel>
#include <algorithm>
#include <exception>
#include <optional>

namespace zorv {

namespace {

const char HOTKEY_ERROR_STYLE[] = "color: #ff8d8d;";

// The separator follows the language, so Chinese text gets the full-width semicolon and two errors
// in any other language read "first; second". A single error comes back unchanged.
QString joined_errors(const QStringList& errors, const QString& language)
{
    return errors.join(language == u"zh" ? QStringLiteral("；") : QStringLiteral("; "));
}

// The boolean members of a dashboard visibility map; nothing for anything else.
std::optional<QMap<QString, bool>> visibility_map(const Json& value)
{
    // A non-object gives nullopt rather than an empty map, so _apply_settings leaves the dashboard
    // step out altogether.
    if (!value.is_object())
        return std::nullopt;
    QMap<QString, bool> map;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Members of another type are dropped one by one: {"a": true, "b": 1} gives a map holding
        // only "a".
        if (it.value().is_boolean())
            map.insert(QString::fromStdString(it.key()), it.value().get<bool>());
    }
    return map;
}

}  // namespace

// Copies the dialog's payload field by field. A field forgotten here would reach _apply_settings
// with its default value and be applied as if the user had chosen it, so a new setting needs a
// line here as well as in the two functions that fill the dialog.
ApplySettingsArgs ApplySettingsArgs::from_payload(const SettingsPayload& payload)
{
    ApplySettingsArgs args;
    args.launch_on_startup = payload.launch_on_startup;
    args.minimize_to_tray = payload.minimize_to_tray;
    args.language_code = payload.language_code;
    args.refresh_interval_minutes = payload.refresh_interval_minutes;
    args.rate_source_id = payload.rate_source_id;
    args.decimal_places = payload.decimal_places;
    args.settlement_currency = payload.settlement_currency;
    args.use_12h = payload.use_12h;
    args.wise_token_text = payload.wise_token_text;
    args.clear_wise_token = payload.clear_wise_token;
    args.hotkey_enabled = payload.hotkey_enabled;
    args.hotkey_text = payload.hotkey_text;
    // Starts as an object, not null, so an empty map still passes the is_object test in
    // visibility_map.
    Json visibility = Json::object();
    for (auto it = payload.dashboard_visibility.cbegin(); it != payload.dashboard_visibility.cend(); ++it)
        visibility[to_std(it.key())] = it.value();
    args.dashboard_visibility = visibility;
    // Title tabs travel as JSON too, and _apply_settings normalizes them again before use.
    args.title_tab_config = payload.title_tab_config.to_json();
    args.prompt_preview_font_size = payload.prompt_preview_font_size;
    args.prompt_title_font_size = payload.prompt_title_font_size;
    args.prompt_editor_font_size = payload.prompt_editor_font_size;
    args.prompt_editor_line_spacing = payload.prompt_editor_line_spacing;
    return args;
}

// ---- The dialog ---------------------------------------------------------------------------

QStringList MainWindow::_row_codes() const
{
    // Codes keep the order of the rows, and a currency used by two rows appears twice.
    QStringList codes;
    for (const CurrencyRow* row : rows)
        codes << row->code();
    return codes;
}

// Gathers the values used to refill a dialog that already exists. The function is const and does
// not create the dashboard page. World clock values are not part of it, so its callers pass those
// through set_world_clock_values.
SettingsValues MainWindow::_settings_dialog_values() const
{
    SettingsValues values;
    values.launch_on_startup = settings.launch_on_startup;
    values.minimize_to_tray = settings.minimize_to_tray_on_close;
    values.language_code = language_code;
    values.refresh_interval_minutes = settings.refresh_interval_minutes;
    values.rate_source_id = settings.rate_source;
    values.decimal_places = settings.decimal_places;
    // The page comes first because a settlement currency preview changes the page but not
    // settings. The stored code serves only while there is no page.
    values.settlement_currency
        = _dashboard_page ? _dashboard_page->get_settlement_currency() : settings.settlement_currency;
    if (_dashboard_page)
        values.dashboard_visibility = _dashboard_page->get_dashboard_visibility();
    values.prompt_preview_font_size = settings.prompt_preview_font_size;
    values.prompt_title_font_size = settings.prompt_title_font_size;
    values.prompt_editor_font_size = settings.prompt_editor_font_size;
    values.prompt_editor_line_spacing = settings.prompt_editor_line_spacing;
    values.hotkey_enabled = settings.toggle_hotkey_enabled;
    values.hotkey_text = settings.toggle_hotkey;
    values.wise_token_saved = has_saved_wise_token();
    values.wise_token_from_env = has_wise_token_env();
    values.title_tab_config = _title_tab_config.to_json();
    return values;
}

// The dialog calls this through ai_settings_saver, and the result of the page's own save goes back
// to it.
bool MainWindow::_save_ai_settings_from_dialog(const Json& edited)
{
    DashboardPage* page = _ensure_dashboard_page();
    // Only the tab's provider fields, over what is stored now: the assistant
    // may have stored chats since the dialog opened.
    return page->_save_ai_chat_settings(with_ai_provider_fields(page->get_ai_chat_settings(), edited));
}

// Builds the dialog once, from a snapshot of the current values, and wires its signals. Later
// openings do not come through here: show_settings refreshes the same dialog with setters, so a
// value added to these arguments needs a refresh there too.
void MainWindow::_create_settings_dialog(const QStringList& added_codes)
{
    // The page is created if needed, since the settlement currency, visibility and AI settings
    // below are read from it.
    DashboardPage* page = _ensure_dashboard_page();
    SettingsDialogArgs args;
    args.catalog = currency_catalog;
    args.added_codes = added_codes;
    args.launch_on_startup = settings.launch_on_startup;
    args.minimize_to_tray = settings.minimize_to_tray_on_close;
    args.language_code = language_code;
    args.refresh_interval_minutes = settings.refresh_interval_minutes;
    args.rate_source_id = settings.rate_source;
    args.hotkey_enabled = settings.toggle_hotkey_enabled;
    args.hotkey_text = settings.toggle_hotkey;
    args.wise_token_saved = has_saved_wise_token();
    args.wise_token_from_env = has_wise_token_env();
    // The dialog speaks the window's language whenever it changes.
    args.translator = [this](const QString& key) { return t(key); };
    args.clock_city_ids = _clock_page->city_ids();
    args.use_12h = _clock_page->use_12h();
    args.decimal_places = settings.decimal_places;
    args.settlement_currency = page->get_settlement_currency();
    args.dashboard_visibility = page->get_dashboard_visibility();
    args.ai_settings = page->get_ai_chat_settings();
    args.ai_settings_saver = [this](const Json& edited) { return _save_ai_settings_from_dialog(edited); };
    args.ai_settings_editor_factory = ai_settings_panel_factory();
    args.prompt_preview_font_size = settings.prompt_preview_font_size;
    args.prompt_title_font_size = settings.prompt_title_font_size;
    args.prompt_editor_font_size = settings.prompt_editor_font_size;
    args.prompt_editor_line_spacing = settings.prompt_editor_line_spacing;
    args.title_tab_config = _title_tab_config.to_json();

    // The window is the Qt parent, so the dialog is deleted along with it.
    auto* dialog = new SettingsDialog(args, this);
    // Stored before the signals are connected, because the handlers look for the dialog through
    // this member.
    settings_dialog = dialog;
    // An empty city list reads as "every city" when the dialog is made.
    if (args.clock_city_ids.isEmpty())
        dialog->set_world_clock_values({}, args.use_12h);
    // Each save request carries the complete set of settings, not just the one edited.
    // _apply_settings finds the changes by comparing with what is in effect.
    connect(dialog, &SettingsDialog::save_requested, this,
        [this](const SettingsPayload& payload) { _apply_settings(ApplySettingsArgs::from_payload(payload)); });
    // The language, visibility and settlement handlers are previews: they change what the window
    // shows while the user is still choosing, and storing is left to save_requested.
    connect(dialog, &SettingsDialog::language_changed, this, &MainWindow::_preview_language_change);
    connect(
        dialog, &SettingsDialog::dashboard_visibility_changed, this, &MainWindow::_preview_dashboard_visibility_change);
    connect(
        dialog, &SettingsDialog::settlement_currency_changed, this, &MainWindow::_preview_settlement_currency_change);
    connect(dialog, &SettingsDialog::wise_token_changed, this, &MainWindow::_on_wise_token_changed);
    connect(dialog, &SettingsDialog::add_currency_requested, this, &MainWindow::_add_currency_from_settings);
    connect(dialog, &SettingsDialog::add_city_requested, this,
        [this](const QString& city_id) { _add_clock_city_from_settings(city_id); });
    connect(dialog, &SettingsDialog::remove_city_requested, this,
        [this](const QString& city_id) { _remove_clock_city_from_settings(city_id); });
    _connect_settings_update_buttons(dialog);
    _connect_settings_account(dialog);
}

// Opens the dialog, creating it on the first call and reusing it afterwards. The contents are
// brought up to date before show, so a reused dialog does not appear with the values of its last
// visit.
void MainWindow::show_settings(const QString& initial_tab)
{
    const QStringList added = _row_codes();
    if (!settings_dialog) {
        _create_settings_dialog(added);
    } else {
        settings_dialog->set_catalog(currency_catalog, added);
        settings_dialog->set_world_clock_values(_clock_page->city_ids(), _clock_page->use_12h());
        settings_dialog->set_settings_values(_settings_dialog_values());
        // Drops unsaved edits of the AI tab: it shows what is stored.
        settings_dialog->set_ai_settings(_ensure_dashboard_page()->get_ai_chat_settings());
        settings_dialog->retranslate();
    }
    // Runs for new and reused dialogs alike, and only after the branch above has made sure that
    // one exists.
    _refresh_account_widgets(_account_progress_status());
    // The tab may be given by number or by name: "2" selects index 2, while a text that is not a
    // number is passed on as a name. A blank text leaves the current tab alone.
    const QString tab = initial_tab.trimmed();
    if (!tab.isEmpty()) {
        bool is_index = false;
        const int index = tab.toInt(&is_index);
        if (is_index)
            settings_dialog->set_active_tab(index);
        else
            settings_dialog->set_active_tab(tab);
    }
    settings_dialog->set_offline(_is_offline);
    // show alone would not bring forward a dialog that is already open behind other windows, hence
    // raise and activateWindow.
    settings_dialog->show();
    settings_dialog->raise();
    settings_dialog->activateWindow();
}

void MainWindow::_sync_settings_catalog()
{
    // Before the first opening there is nothing to update, as the dialog is created from the
    // current catalog and rows.
    if (settings_dialog)
        settings_dialog->set_catalog(currency_catalog, _row_codes());
}

void MainWindow::_sync_settings_clocks()
{
    if (!settings_dialog)
        return;
    const QStringList ids = _clock_page->city_ids();
    const bool use_12h = _clock_page->use_12h();
    // The lists are compared in order, so moving a city counts as a change. When the dialog
    // already shows the same values it is left untouched, which avoids refilling it for a change
    // that it made itself.
    if (settings_dialog->clock_city_ids() != ids || settings_dialog->clock_12h_checkbox->isChecked() != use_12h)
        settings_dialog->set_world_clock_values(ids, use_12h);
}

// Refreshes an existing dialog much as show_settings does, but without set_ai_settings, so unsaved
// edits in the AI tab are not replaced by the stored values.
void MainWindow::_sync_settings_dialog()
{
    if (!settings_dialog)
        return;
    settings_dialog->set_catalog(currency_catalog, _row_codes());
    settings_dialog->set_world_clock_values(_clock_page->city_ids(), _clock_page->use_12h());
    settings_dialog->set_settings_values(_settings_dialog_values());
    settings_dialog->retranslate();
}

// ---- Previews -------------------------------------------------------------------------------

void MainWindow::_preview_language_change(const QString& code)
{
    // Unknown codes are ignored, and so is the language already in use, which saves a needless
    // relabelling of the window.
    if (!is_valid_language(code) || code == language_code)
        return;
    language_code = code;
    // The setting changes in memory at once. When the save request arrives with the same code, the
    // language step of _apply_settings finds no difference and is skipped, and the state write
    // stores this value.
    settings.language = code;
    _retranslate_ui();
}

void MainWindow::_preview_dashboard_visibility_change(const QMap<QString, bool>& visibility)
{
    // The false marks a preview; _apply_settings makes the same call with true.
    _ensure_dashboard_page()->apply_dashboard_visibility(visibility, false);
}

void MainWindow::_preview_settlement_currency_change(const QString& code)
{
    // settings.settlement_currency is left as it was, so _apply_settings still sees a difference
    // later and hands the code to the page again, this time with true.
    _ensure_dashboard_page()->set_settlement_currency(code, false);
}

// ---- Applying settings --------------------------------------------------------------------

void MainWindow::_apply_settings(const ApplySettingsArgs& args)
{
    SaveBatch batch(this);  // the steps below write the state file once, at the end
    // A step that fails adds its message here and the later steps still run. The list decides at
    // the end whether the dialog reports success.
    QStringList errors;
    const auto in_chinese = [this] { return language_code == u"zh"; };
    // The hotkey hint of a failed registration; shown again should the
    // dialog be relabelled for a new language further down.
    std::optional<QString> failed_hotkey;
    // Chooses between the two hints: true for a text that is no key combination, false for a valid
    // one that could not be registered.
    bool hotkey_unparsable = false;
    // Captures by reference, so it sees the failure recorded further down. Without a failure or a
    // dialog it does nothing, which lets the language step call it unconditionally.
    const auto show_hotkey_failure = [&] {
        if (!settings_dialog || !failed_hotkey)
            return;
        const QString hint = hotkey_unparsable
            ? settings_dialog->_hotkey_text_value(QStringLiteral("invalid"))
            : fill_placeholders(settings_dialog->_hotkey_text_value(QStringLiteral("conflict")),
                {{QStringLiteral("hotkey"), *failed_hotkey}});
        settings_dialog->hotkey_hint->setText(hint);
        settings_dialog->hotkey_hint->setStyleSheet(QString::fromLatin1(HOTKEY_ERROR_STYLE));
    };

    try {
        // Launch at login: the setting ends up as what the system does.
        if (args.launch_on_startup != settings.launch_on_startup) {
            // The setting follows only a successful change. After a failure it keeps its old
            // value, so the next save with the same choice differs again and makes another
            // attempt.
            if (launch_at_login_->set_launch_on_startup(args.launch_on_startup)) {
                settings.launch_on_startup = args.launch_on_startup;
                _startup_error_pending = false;
            } else {
                _startup_error_pending = true;
                errors << t(QStringLiteral("settings_startup_update_failed"));
            }
            _refresh_rate_meta_label();
        }

        // Close to tray; the refresh interval.
        settings.minimize_to_tray_on_close = args.minimize_to_tray;
        if (args.refresh_interval_minutes != settings.refresh_interval_minutes) {
            settings.refresh_interval_minutes = args.refresh_interval_minutes;
            rate_manager->set_refresh_interval(settings.refresh_interval_minutes);
        }

        // Decimal places.
        const int places = std::clamp(args.decimal_places, 1, 8);
        // Compared after clamping: a request for 12 places becomes 8, and if 8 is already set
        // nothing is recalculated.
        if (places != settings.decimal_places) {
            settings.decimal_places = places;
            _recalculate_from_active_row();
            // A dashboard page that does not exist yet is not created just for this.
            if (_dashboard_page)
                _dashboard_page->set_decimal_places(places);
        }

        // Settlement currency.
        QString settlement = trim_unicode(args.settlement_currency).toUpper();
        // A blank currency means USD, the same fallback as when settings are loaded.
        if (settlement.isEmpty())
            settlement = QStringLiteral("USD");
        if (settlement != settings.settlement_currency) {
            settings.settlement_currency = settlement;
            if (_dashboard_page)
                _dashboard_page->set_settlement_currency(settlement, true);
        }

        // Prompt display values, shown at once on an open prompts page.
        const int preview_font = std::clamp(args.prompt_preview_font_size, 11, 24);
        // These ranges match the ones in settings_from_state, so a value accepted here loads back
        // unchanged. A title size of 40, for example, is stored as 28.
        const int title_font = std::clamp(args.prompt_title_font_size, 12, 28);
        const int editor_font = std::clamp(args.prompt_editor_font_size, 10, 28);
        const int line_spacing = std::clamp(args.prompt_editor_line_spacing, 110, 220);
        if (preview_font != settings.prompt_preview_font_size || title_font != settings.prompt_title_font_size
            || editor_font != settings.prompt_editor_font_size || line_spacing != settings.prompt_editor_line_spacing) {
            settings.prompt_preview_font_size = preview_font;
            settings.prompt_title_font_size = title_font;
            settings.prompt_editor_font_size = editor_font;
            settings.prompt_editor_line_spacing = line_spacing;
            // The page takes all four values in one call, in the order preview, editor, line
            // spacing, title. All are ints, so the compiler would not notice two of them swapped.
            if (_prompt_page)
                _prompt_page->set_display_settings(preview_font, editor_font, line_spacing, title_font);
        }

        // Hotkey: refused, the settings (and the combination held) stay as they were.
        if (args.hotkey_enabled != settings.toggle_hotkey_enabled || args.hotkey_text != settings.toggle_hotkey) {
            // Registration comes before the settings change, so a refused combination never
            // reaches them.
            const auto [ok, normalized] = _apply_hotkey_registration(args.hotkey_enabled, args.hotkey_text);
            if (ok) {
                settings.toggle_hotkey_enabled = args.hotkey_enabled;
                // Switching the hotkey off returns an empty text, and the user's own text is then
                // kept for the next time it is enabled.
                settings.toggle_hotkey = normalized.isEmpty() ? args.hotkey_text : normalized;
            } else {
                // The registration reports an unparsable text and a refused combination with the
                // same false. Parsing once more tells them apart, and the parsed result itself is
                // not needed.
                try {
                    parse_hotkey(args.hotkey_text);
                } catch (const HotkeyError&) {
                    hotkey_unparsable = true;
                }
                failed_hotkey = normalized;
                show_hotkey_failure();
                // The message comes from the dialog's own texts, so it can be added only while
                // there is a dialog.
                if (settings_dialog)
                    errors << settings_dialog->_autosave_text(QStringLiteral("hotkey_failed"), args.hotkey_text);
            }
        }

        // Rate source.
        bool fetch_again = false;
        const QString source = rate_source_by_id(args.rate_source_id) ? args.rate_source_id
                                                                      : QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
        // source is a known id by now, as an unknown one was replaced by the default.
        if (source != settings.rate_source) {
            settings.rate_source = source;
            rate_manager->set_rate_source(source);
            // Only noted here. The token step below may ask for a fetch as well, and a single
            // refresh then runs with both the new source and the new token in place.
            fetch_again = true;
        }

        // Wise token.
        bool token_changed = false;
        // Clearing wins over a typed token. A blank text without the clear flag means "no change",
        // so an ordinary save does not delete the stored token.
        if (args.clear_wise_token) {
            clear_saved_wise_token();
            token_changed = true;
        } else if (!trim_unicode(args.wise_token_text).isEmpty()) {
            if (save_wise_bearer_token(args.wise_token_text))
                token_changed = true;
            else
                errors << wise_text(language_code, QStringLiteral("save_fail"));
        }
        if (token_changed) {
            // Only a stored or deleted token resets the panel: an autosave of
            // another setting keeps a token the user typed and tested.
            if (settings_dialog)
                settings_dialog->set_wise_token_state(has_saved_wise_token(), has_wise_token_env());
            // Tests the source chosen in the step above. With another source the token does not
            // affect the rates, and only the label is refreshed.
            if (settings.rate_source == u"wise")
                fetch_again = true;
        }

        // Rates.
        if (fetch_again)
            rate_manager->refresh_rates();
        else if (token_changed)
            _refresh_rate_meta_label();

        // Language.
        if (is_valid_language(args.language_code) && args.language_code != language_code) {
            // Usually reached only without a preview, which would already have made the two codes
            // equal.
            language_code = args.language_code;
            settings.language = language_code;
            if (settings_dialog)
                settings_dialog->set_language(language_code, [this](const QString& key) { return t(key); });
            _retranslate_ui();
            show_hotkey_failure();
        }

        // The clocks in the chosen form (also when it did not change).
        _apply_world_clock_use12h(args.use_12h);

        // Dashboard switches, stored by the page.
        if (const std::optional<QMap<QString, bool>> visibility = visibility_map(args.dashboard_visibility))
            _ensure_dashboard_page()->apply_dashboard_visibility(*visibility, true);

        // Title tabs; anything malformed gives the default.
        _apply_title_tab_config(_normalize_title_tab_config(args.title_tab_config));
    } catch (const std::exception& error) {
        // An exception skips the steps after the one that threw. Those already done stay in
        // effect, and the state is still written below.
        errors << QString::fromUtf8(error.what());
    }

    // One write of the state file for all of the above, waited for: the
    // dialog says whether it was stored.
    if (!_write_state_now(true))
        errors << t(QStringLiteral("settings_state_write_failed"));

    // The outcome, in the language now in effect.
    if (!settings_dialog)
        return;
    // One error is enough to report failure, even though the other settings were applied and may
    // have been stored.
    if (errors.isEmpty())
        settings_dialog->set_autosave_status(true, settings_dialog->_autosave_text(QStringLiteral("saved")));
    else
        settings_dialog->set_autosave_status(false, joined_errors(errors, language_code));
}

// The row is added before the write so that the write includes it. If the write fails the row
// stays in the window and only the status tells of it.
void MainWindow::_add_currency_from_settings(const QString& code)
{
    add_row(code, QStringLiteral("0"), true);
    if (!settings_dialog)
        return;
    // Waited for: the dialog says whether the row was stored.
    if (_write_state_now(true))
        settings_dialog->set_autosave_status(true, settings_dialog->_autosave_text(QStringLiteral("saved")));
    else
        settings_dialog->set_autosave_status(false, QStringLiteral("自动保存失败：保存状态文件失败"));
}

// Receives no token: the dialog's display is set again from what the store and the environment
// report now.
void MainWindow::_on_wise_token_changed()
{
    if (settings_dialog)
        settings_dialog->set_wise_token_state(has_saved_wise_token(), has_wise_token_env());
    // The same rule as in _apply_settings: fetch only when the rates come from Wise, otherwise
    // just update the label.
    if (settings.rate_source == u"wise")
        rate_manager->refresh_rates();
    else
        _refresh_rate_meta_label();
}

// ---- Hotkey ---------------------------------------------------------------------------------

std::pair<bool, QString> MainWindow::_apply_hotkey_registration(bool enabled, const QString& hotkey_text)
{
    // Switching off counts as success and has no normalized text to return, hence the empty
    // string.
    if (!enabled) {
        hotkey_manager->unregister();
        return {true, QString()};
    }
    try {
        // The manager's pair is passed on as it is: whether the registration succeeded, and the
        // text the caller stores or shows.
        return hotkey_manager->register_hotkey(quintptr(internalWinId()), hotkey_text);
    } catch (const HotkeyError&) {
        // Not a combination at all: what is held stays held.
        return {false, hotkey_text};
    }
}

void MainWindow::_toggle_from_hotkey()
{
    // A window that is merely covered by others still counts as visible, so the hotkey puts it
    // away rather than raising it.
    if (isVisible() && !isMinimized()) {
        // Without a tray icon a hidden window would leave the user nothing to click, so it is
        // minimized and stays reachable from the taskbar.
        if (tray_icon)
            hide();
        else
            showMinimized();
        return;
    }
    show_from_tray();
}

}  // namespace zorv
