// Every text of the settings dialog, set in its current language by
// retranslate(), and the lookups behind them.

#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_title_tab_row.h"
#include "widgets/reorderable_container.h"
#include "widgets/searchable_pickers.h"

#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace zorv {
namespace {

// Reads a picker's current code as a number. "30" gives 30 and "0" gives 0, while no selection, an
// empty code or a text that is not a number gives no value. That lets callers tell a real zero
// from a missing choice and use value_or for the latter.
std::optional<int> code_as_int(const SearchableOptionPicker* picker)
{
    const QVariant data = picker->currentData();
    if (!data.isValid())
        return std::nullopt;
    bool ok = false;
    const int value = data.toString().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// ---- Lookups -----------------------------------------------------------------------------

void SettingsDialog::set_language(const QString& language_code, const Translator& translator)
{
    // An unknown code keeps the present language, but the translator below is replaced either way.
    // No widget changes until retranslate() runs, and there a valid choice in the language picker
    // overrides the code set here.
    if (is_valid_language(language_code))
        _language_code = language_code;
    // Without a translator of its own the dialog follows its own language.
    _translator
        = translator ? translator : Translator([this](const QString& key) { return translate(_language_code, key); });
}

QString SettingsDialog::_tr(const QString& key) const
{
    // The fallback serves lookups made before set_language() has supplied a translator; calling an
    // empty one would throw.
    return _translator ? _translator(key) : translate(_language_code, key);
}

// Relies on a lookup returning the key itself when it has no translation: if "prompt_tab" comes
// back as "prompt_tab", the fallback is shown. A translation that is spelled exactly like its key
// is treated as missing too.
QString SettingsDialog::_tr_or(const QString& key, const QString& fallback) const
{
    const QString text = _tr(key);
    return text == key ? fallback : text;
}

// These texts and the hotkey texts have lookups of their own that go by _language_code and do not
// pass through _translator. A translator given to set_language() has no effect on them.
QString SettingsDialog::_wise_text(const QString& key) const
{
    return wise_text(_language_code, key);
}

QString SettingsDialog::_hotkey_text_value(const QString& key) const
{
    return hotkey_text(_language_code, key);
}

QString SettingsDialog::_interval_option_label(int minutes) const
{
    return interval_option_label(minutes, _language_code, _translator);
}

QString SettingsDialog::_decimal_option_label(int places) const
{
    return decimal_option_label(places, _language_code);
}

QString SettingsDialog::_dashboard_toggle_text(const QString& key) const
{
    return _tr(QStringLiteral("dashboard_") + key);
}

// The ids are those of the title tab rows, not the settings tabs, and the wording can differ:
// "rate" uses "exchange_rate_tab" here, while _tab_title() uses "currency_list". An unknown id is
// returned unchanged, so its row still has a label.
QString SettingsDialog::_title_tab_label(const QString& tab_id) const
{
    if (tab_id == u"clock")
        return _tr(QStringLiteral("world_clock"));
    if (tab_id == u"rate")
        return _tr(QStringLiteral("exchange_rate_tab"));
    if (tab_id == u"dashboard")
        return _tr(QStringLiteral("dashboard_tab"));
    if (tab_id == u"prompts")
        return _tr_or(QStringLiteral("prompt_tab"), QStringLiteral("提示词"));
    return tab_id;
}

// The title is the same in both scripts whatever the language, so it can be found by someone who
// cannot read the current one. It needs no dialog and serves as both the tab title and the page
// heading.
QString SettingsDialog::account_tab_title()
{
    return QStringLiteral("账号 / Account");
}

QString SettingsDialog::_tab_title(int index) const
{
    // The index is matched against the tab enumerators, so a new tab needs a case here. A number
    // outside them gives an empty title.
    switch (index) {
    case GeneralTab:
        return _tr_or(QStringLiteral("general_settings"), QStringLiteral("通用设置"));
    case RateTab:
        return _tr(QStringLiteral("currency_list"));
    case ClockTab:
        return _tr(QStringLiteral("world_clock"));
    case PromptsTab:
        return _tr(QStringLiteral("settings_prompts_tab"));
    case DashboardTab:
        return _tr(QStringLiteral("dashboard_tab"));
    case AiTab:
        return _tr(QStringLiteral("ai_settings_tab"));
    case AccountTab:
        return account_tab_title();
    default:
        return {};
    }
}

// ---- Retranslation -------------------------------------------------------------------------

void SettingsDialog::retranslate()
{
    // The language picker decides the dialog's language.
    const QVariant picked = language_combo->currentData();
    // This has to come first, because the texts and option labels below are looked up by
    // _language_code. With no choice, or an unknown code, the current language stays.
    if (picked.isValid() && is_valid_language(picked.toString()))
        _language_code = picked.toString();

    // Texts, the account panel and the offline note.
    _retranslate_texts();
    // Setting the same state again runs _apply_account_texts(), which writes the account labels
    // and the buttons' texts that _retranslate_texts() leaves out.
    set_account_state(_account_state);
    // The note has a visible text only while offline. When online there is nothing to translate,
    // and set_offline() will write the text when it is next needed.
    if (_offline)
        set_offline(true);

    // Relabel the lists, keeping each choice (the city picker starts over).
    _populate_city_combo();
    // Each choice is read from its picker before the list is replaced, then selected again by its
    // code. Reading the picker first keeps a choice that differs from the dialog's stored value;
    // the fallback applies when the picker holds no number.
    _populate_interval_combo(code_as_int(refresh_interval_combo).value_or(1));
    _populate_decimal_places_combo(code_as_int(decimal_places_combo).value_or(_decimal_places));
    _populate_prompt_preview_font_combo(code_as_int(prompt_preview_font_combo).value_or(_prompt_preview_font_size));
    _populate_prompt_title_font_combo(code_as_int(prompt_title_font_combo).value_or(_prompt_title_font_size));
    _populate_prompt_editor_font_combo(code_as_int(prompt_editor_font_combo).value_or(_prompt_editor_font_size));
    _populate_prompt_editor_line_spacing_combo(
        code_as_int(prompt_editor_line_spacing_combo).value_or(_prompt_editor_line_spacing));
    // The picker is asked before _settlement_currency because _on_settlement_currency_changed()
    // announces a new choice without storing it in that member itself.
    const QVariant settlement = settlement_currency_combo->currentData();
    _populate_settlement_currency_combo(
        settlement.isValid() && !settlement.toString().isEmpty() ? settlement.toString() : _settlement_currency);
    _populate_rate_source_combo(_selected_rate_source_id());
    set_catalog(_catalog, _added_codes);

    // Lists and panels that carry texts.
    _rebuild_city_list();
    // Besides enabling the dependent boxes, this emits the dashboard visibility, so a change of
    // language also reaches the listeners of dashboard_visibility_changed.
    _sync_dashboard_toggle_dependencies();
    _update_hotkey_ui();
    // The token panel is updated after _retranslate_texts(), which sets its labels and, in the
    // read-only state, leaves the placeholder alone.
    _update_wise_token_ui();

    // The selector's buttons.
    _sync_settings_tab_buttons(settings_tabs->currentIndex());
}

// Sets the fixed texts only; option lists, the account panel and the offline note are handled by
// retranslate(). The pages must have been built already, as the widget pointers are used
// unchecked. A new widget with a fixed text needs its line here, or it stays blank.
void SettingsDialog::_retranslate_texts()
{
    const QString settings = _tr(QStringLiteral("settings"));
    setWindowTitle(settings);
    title_label->setText(settings);

    // General
    general_title->setText(_tr_or(QStringLiteral("general_settings"), QStringLiteral("通用设置")));
    startup_checkbox->setText(_tr(QStringLiteral("startup")));
    close_to_tray_checkbox->setText(_tr(QStringLiteral("close_to_tray")));
    language_label->setText(_tr(QStringLiteral("language")));
    language_combo->set_search_placeholder(_tr(QStringLiteral("search_language")));
    hotkey_title->setText(_hotkey_text_value(QStringLiteral("title")));
    hotkey_description->setText(_hotkey_text_value(QStringLiteral("description")));
    hotkey_enable_checkbox->setText(_hotkey_text_value(QStringLiteral("enable")));
    hotkey_label->setText(_hotkey_text_value(QStringLiteral("label")));
    title_tabs_title->setText(QStringLiteral("顶部页面"));
    title_tabs_hint->clear();
    title_tabs_hint->hide();
    // rows() returns plain widgets, so the cast picks out the tab rows and skips others. Labels
    // are found by each row's own id, which keeps them right after the rows have been reordered.
    for (QWidget* widget : title_tabs_list->rows()) {
        if (auto* row = qobject_cast<SettingsTitleTabRow*>(widget))
            row->set_label(_title_tab_label(row->tab_id()));
    }
    // Both values go into rich text, so they are escaped first: an "&" in the label becomes
    // "&amp;", and a quote in the URL cannot end the href attribute early.
    const QString about = _tr(QStringLiteral("about_us")).toHtmlEscaped();
    const QString url = OFFICIAL_WEBSITE_URL().toHtmlEscaped();
    // Both values are passed in a single arg() call, which replaces the markers in one pass. With
    // chained calls, a "%2" inside the URL, as in "%2F", would be taken for the second marker.
    about_link->setText(
        QStringLiteral("<a href=\"%1\" style=\"color: #8ab4ff; text-decoration: none;\">%2</a>").arg(url, about));
    // The button's enabled state tells whether a check is running, so the tooltip stays correct
    // when the language changes in the middle of one.
    if (check_update_button->isEnabled())
        check_update_button->setToolTip(_tr(QStringLiteral("check_updates")));
    else
        check_update_button->setToolTip(_tr(QStringLiteral("checking_updates")));
    install_update_button->setToolTip(_tr(QStringLiteral("install_update")));

    // Rates
    rate_title->setText(_tr_or(QStringLiteral("rate_settings"), QStringLiteral("汇率设置")));
    add_currency_label->setText(_tr(QStringLiteral("add_currency")));
    currency_combo->set_search_placeholder(_tr(QStringLiteral("search_currency")));
    add_button->setText(_tr(QStringLiteral("add_button")));
    decimal_places_label->setText(_tr_or(QStringLiteral("decimal_places"), QStringLiteral("汇率小数位数")));
    decimal_places_combo->set_search_placeholder(_tr(QStringLiteral("search_decimal_places")));
    refresh_interval_label->setText(
        _tr_or(QStringLiteral("rate_refresh_interval"), QStringLiteral("汇率自动刷新间隔")));
    refresh_interval_combo->set_search_placeholder(_tr(QStringLiteral("search_interval")));
    rate_source_label->setText(_tr(QStringLiteral("rate_source")));
    rate_source_combo->set_search_placeholder(_tr(QStringLiteral("search_rate_source")));
    wise_token_label->setText(_tr(QStringLiteral("wise_token_label")));
    wise_token_test_button->setText(_wise_text(QStringLiteral("test")));
    wise_token_save_button->setText(_wise_text(QStringLiteral("save")));
    wise_token_edit_button->setText(_wise_text(QStringLiteral("edit")));
    wise_token_clear_button->setText(_wise_text(QStringLiteral("clear")));
    // In the read-only state the placeholder is not the usual prompt to enter a token, so it must
    // not be overwritten here.
    if (!wise_token_edit->isReadOnly())
        wise_token_edit->setPlaceholderText(_tr(QStringLiteral("wise_token_placeholder")));

    // Clock
    clock_title->setText(_tr_or(QStringLiteral("world_clock_settings"), QStringLiteral("世界时")));
    clock_cities_label->setText(_tr(QStringLiteral("clock_cities")));
    clock_city_combo->set_search_placeholder(_tr(QStringLiteral("search_city")));
    clock_add_city_button->setText(_tr(QStringLiteral("add_city")));
    current_cities_label->setText(_tr_or(QStringLiteral("current_cities"), QStringLiteral("已添加城市")));
    time_format_label->setText(_tr(QStringLiteral("time_format")));
    clock_12h_checkbox->setText(_tr(QStringLiteral("time_format_12h")));

    // Prompts
    prompt_title->setText(_tr(QStringLiteral("prompt_settings_title")));
    prompt_hint->setText(_tr(QStringLiteral("prompt_settings_hint")));
    prompt_preview_font_label->setText(_tr(QStringLiteral("prompt_preview_font_size")));
    prompt_title_font_label->setText(_tr(QStringLiteral("prompt_title_font_size")));
    prompt_editor_font_label->setText(_tr(QStringLiteral("prompt_editor_font_size")));
    prompt_editor_line_spacing_label->setText(_tr(QStringLiteral("prompt_editor_line_spacing")));
    prompt_preview_font_combo->set_search_placeholder(_tr(QStringLiteral("search_preview_font")));
    prompt_title_font_combo->set_search_placeholder(_tr(QStringLiteral("search_title_font")));
    prompt_editor_font_combo->set_search_placeholder(_tr(QStringLiteral("search_editor_font")));
    prompt_editor_line_spacing_combo->set_search_placeholder(_tr(QStringLiteral("search_line_spacing")));

    // Dashboard
    dashboard_title->setText(_tr(QStringLiteral("dashboard_settings")));
    dashboard_hint->setText(_tr(QStringLiteral("dashboard_settings_hint")));
    settlement_currency_label->setText(_tr(QStringLiteral("settlement_currency")));
    settlement_currency_combo->set_search_placeholder(_tr(QStringLiteral("search_settlement_currency")));
    // The loop covers whatever boxes _build_dashboard_page() recorded, so a new dashboard key
    // needs a translation but no line here. as_const keeps the loop from detaching the shared
    // list.
    for (const auto& [key, box] : std::as_const(_dashboard_checkboxes))
        box->setText(_dashboard_toggle_text(key));

    // AI and account
    ai_title->setText(_tr(QStringLiteral("ai_settings_tab")));
    ai_hint->setText(_tr(QStringLiteral("ai_settings_hint")));
    account_title->setText(account_tab_title());
    account_hint->setText(_tr(QStringLiteral("account_hint")));

    // Footer
    save_button->setText(_tr_or(QStringLiteral("save_button"), QStringLiteral("保存")));
    close_button->setText(_tr(QStringLiteral("close_button")));
}

}  // namespace zorv
