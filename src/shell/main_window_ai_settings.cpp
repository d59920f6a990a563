// The assistant's update_app_settings tool: its loose values turned into the
// program's own codes, carried through the same settings application as the
// settings dialog's autosave, reported as English note lines, and checked
// afterwards against what is in effect.
//
// Note lines write booleans as True and False and maps as {'key': value}, in
// the map's own order, so the assistant reads them alike whichever applier
// wrote them.

#include "ai/ai_tools.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/wise_token_store.h"
#include "dashboard/dashboard_page.h"
#include "shell/main_window.h"
#include "shell/world_clock_page.h"
#include "widgets/clock_cities.h"

#include <algorithm>
#include <cstdlib>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// Spelled with a capital letter because the assistant reads these lines in the notation described
// at the top.
QString note_bool(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

// Adds the quotes only; a quote inside the text is not escaped, which suits the plain keys and tab
// names passed here.
QString quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

// The length is passed on because a string_view need not end in a zero byte.
QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The dashboard switches in the store's order; a key the store does not
// know (none today) follows in the map's order.
QString dashboard_visibility_text(const QMap<QString, bool>& visibility)
{
    // `known` collects every store key, present in the map or not, so the second loop can pick out
    // just the extra ones.
    QStringList entries;
    QStringList known;
    for (const std::string_view key : DASHBOARD_VISIBILITY_KEYS) {
        const QString name = latin1(key);
        known << name;
        // A store key missing from the map is left out of the text instead of being shown with an
        // assumed value.
        if (const auto it = visibility.constFind(name); it != visibility.cend())
            entries << quoted(name) + u": "_s + note_bool(*it);
    }
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
        if (!known.contains(it.key()))
            entries << quoted(it.key()) + u": "_s + note_bool(it.value());
    }
    return u'{' + entries.join(u", "_s) + u'}';
}

// {'order': [...], 'visibility': {...}}, the visibility in default tab order.
QString title_tabs_text(const TitleTabConfig& config)
{
    QStringList order;
    for (const QString& tab : config.order)
        order << quoted(tab);
    // The order list is written as configured, while the visibility always covers the default
    // tabs. A tab without an entry is shown as True, the same default the verify step uses.
    QStringList visibility;
    for (const char* tab : DEFAULT_TITLE_TABS) {
        const QString name = QString::fromLatin1(tab);
        visibility << quoted(name) + u": "_s + note_bool(config.visibility.value(name, true));
    }
    return u"{'order': ["_s + order.join(u", "_s) + u"], 'visibility': {"_s + visibility.join(u", "_s) + u"}}"_s;
}

// Builds the common form of a change note: for example, "decimal_places" with "4" gives "Updated
// setting: decimal_places = 4".
QString updated(const char* field, const QString& value)
{
    return u"Updated setting: "_s + QLatin1String(field) + u" = "_s + value;
}

// One accepted name and the tab id it stands for. `given` is compared with trimmed, lower-cased
// input, so a new entry has to be in lower case; it is read as UTF-8 because one name is not
// ASCII.
struct TabAlias
{
    const char* given;  // UTF-8
    const char* tab;
};

// The names the assistant uses for the four title tabs.
constexpr TabAlias TAB_ALIASES[] = {
    {"clock", "clock"},
    {"world_clock", "clock"},
    {"rate", "rate"},
    {"rates", "rate"},
    {"currency", "rate"},
    {"currency_list", "rate"},
    {"dashboard", "dashboard"},
    {"prompt", "prompts"},
    {"prompts", "prompts"},
    {"prompt_library", "prompts"},
    {"提示词", "prompts"},
};

}  // namespace

// ---- Normalisers ----------------------------------------------------------------------------

QString MainWindow::_valid_currency_code(const QString& code)
{
    // Returns the code in upper case, or an empty string if the currency table does not know it: "
    // usd " is looked up as "USD". Callers use the empty result to mean "unsupported".
    const QString clean = trim_unicode(code).toUpper();
    return find_currency_names(clean) ? clean : QString();
}

QString MainWindow::_normalize_ai_clock_city_id(const QString& city_id)
{
    // Turns loose spelling into the form of a city id: "New York" and "new-york" both become
    // "new_york", which is then checked. Each character is replaced one for one, so two spaces
    // give two underscores and not one.
    QString clean = trim_unicode(city_id).toLower();
    for (QChar& c : clean) {
        if (c == u'-' || is_unicode_space(c.unicode()))
            c = u'_';
    }
    return _is_valid_clock_city_id(clean) ? clean : QString();
}

QString MainWindow::_normalize_ai_tab_id(const QString& tab)
{
    // The whole name has to match an alias, so "rates" gives "rate" but "rates tab" gives nothing.
    // Callers take the empty result as unsupported.
    const QString clean = trim_unicode(tab).toLower();
    for (const TabAlias& alias : TAB_ALIASES) {
        if (clean == QString::fromUtf8(alias.given))
            return QString::fromLatin1(alias.tab);
    }
    return {};
}

QString MainWindow::_normalize_ai_rate_source(const QString& source_id)
{
    // Dashes and dots become underscores before the aliases are compared, so "Open-ER.API" turns
    // into "open_er_api" and then "open_er". The final lookup rejects whatever is not a listed
    // source.
    QString clean = trim_unicode(source_id).toLower();
    clean.replace(u'-', u'_').replace(u'.', u'_');
    if (clean == u"open_er_api" || clean == u"opener" || clean == u"exchange_rate_api")
        clean = u"open_er"_s;
    else if (clean == u"ecb")
        clean = u"frankfurter"_s;
    return rate_source_by_id(clean) ? clean : QString();
}

int MainWindow::_normalize_ai_refresh_interval(std::optional<int> minutes) const
{
    // Without a request the current setting is returned as it is, not moved to an option, so apply
    // passes it on unchanged.
    if (!minutes)
        return settings.refresh_interval_minutes;
    // Zero and negative requests are treated as one minute and then go to the nearest option like
    // the rest.
    const qint64 wanted = std::max(*minutes, 1);
    int best = REFRESH_INTERVAL_OPTIONS.front();
    // Suppose two neighbouring options are 10 and 20: a request for 14 gives 10, 16 gives 20, and
    // 15 stays at 10. The search relies on the list being in ascending order.
    for (const int option : REFRESH_INTERVAL_OPTIONS) {
        // Ascending options: only a strictly nearer one wins, so a tie keeps the smaller.
        if (std::llabs(option - wanted) < std::llabs(best - wanted))
            best = option;
    }
    return best;
}

TitleTabConfig MainWindow::_ai_title_tab_config_from_action(const UpdateAppSettingsTool& action) const
{
    // Starts from the current configuration in normal form, so whatever the record leaves out
    // stays as it is.
    TitleTabConfig config = _normalize_title_tab_config(_title_tab_config.to_json());
    QStringList order;
    for (const QString& name : action.title_tab_order) {
        const QString tab = _normalize_ai_tab_id(name);
        // Several aliases can mean one tab, so the first mention decides its place: "rates",
        // "clock", "currency" gives rate, clock.
        if (!tab.isEmpty() && !order.contains(tab))
            order << tab;
    }
    // A partial order is completed, not rejected: the named tabs come first and the others follow
    // in default order. If no name was recognised, the current order stays.
    if (!order.isEmpty()) {
        for (const char* tab : DEFAULT_TITLE_TABS) {
            if (!order.contains(QLatin1String(tab)))
                order << QString::fromLatin1(tab);
        }
        config.order = order;
    }
    // Entries are applied one after another, so when two aliases name the same tab the later one
    // decides. Unknown names are passed over.
    for (const auto& [name, shown] : action.title_tab_visibility) {
        const QString tab = _normalize_ai_tab_id(name);
        if (!tab.isEmpty())
            config.visibility[tab] = shown;
    }
    // At least one tab has to stay visible, so a request that hides all of them leaves the rate
    // tab shown.
    if (std::none_of(config.visibility.cbegin(), config.visibility.cend(), [](bool shown) { return shown; }))
        config.visibility[u"rate"_s] = true;
    return config;
}

QMap<QString, bool> MainWindow::_ai_dashboard_visibility_from_action(const UpdateAppSettingsTool& action)
{
    // Starts from the page's present switches and changes only keys it already has. An unknown key
    // is ignored and gets no note.
    QMap<QString, bool> visibility = _ensure_dashboard_page()->get_dashboard_visibility();
    for (const auto& [key, shown] : action.dashboard_visibility) {
        if (visibility.contains(key))
            visibility[key] = shown;
    }
    return visibility;
}

// ---- Apply ----------------------------------------------------------------------------------

QStringList MainWindow::_apply_ai_app_settings_action(const UpdateAppSettingsTool& action)
{
    // The batch is a named object, so it lives until the method returns and covers every step,
    // including the early settings call and the last tab switch.
    SaveBatch batch(this);  // the row, city and tab steps below add to one write
    DashboardPage* page = _ensure_dashboard_page();
    QStringList notes;

    // What the record asks for, each value else the current one.
    const bool launch = action.launch_on_startup.value_or(settings.launch_on_startup);
    // value_or keeps "not mentioned" apart from false: an unset field takes the current value,
    // while an explicit false is carried through.
    const bool minimize = action.minimize_to_tray_on_close.value_or(settings.minimize_to_tray_on_close);
    // The 12-hour switch is read from the clock page, not from `settings`, both here and in the
    // comparison afterwards.
    const bool use_12h = action.world_clock_use_12h.value_or(_clock_page->use_12h());
    const bool hotkey_enabled = action.toggle_hotkey_enabled.value_or(settings.toggle_hotkey_enabled);

    // An unsupported language is noted and the current one kept; the other requests in the record
    // still go ahead. The currency and source checks below work the same way.
    QString language = language_code;
    if (const QString requested = trim_unicode(action.language).toLower(); !requested.isEmpty()) {
        if (is_valid_language(requested))
            language = requested;
        else
            notes << u"Skipped setting language: unsupported value "_s + action.language;
    }

    // The option nearest to the request is used, and a note tells the assistant when that differs
    // from the number it gave.
    const int interval = _normalize_ai_refresh_interval(action.refresh_interval_minutes);
    if (action.refresh_interval_minutes && interval != *action.refresh_interval_minutes)
        notes << u"Normalized refresh interval: %1 -> %2"_s.arg(*action.refresh_interval_minutes).arg(interval);

    // An unset flag counts as false, so a saved token is removed only on an explicit request.
    const bool clear_token = action.clear_wise_token.value_or(false);
    QString source = settings.rate_source;
    if (!trim_unicode(action.rate_source).isEmpty()) {
        // Normalised once, then judged in order: unknown source, Wise without a token, accepted.
        // In the first two cases `source` keeps the current setting.
        const QString requested = _normalize_ai_rate_source(action.rate_source);
        // A token this very record deletes is no token for the Wise source.
        const bool wise_token = has_wise_token_env() || (!clear_token && has_saved_wise_token());
        if (requested.isEmpty())
            notes << u"Skipped setting rate_source: unsupported value "_s + action.rate_source;
        else if (requested == u"wise" && !wise_token)
            notes << u"Skipped setting rate_source to wise: Wise token is not configured."_s;
        else
            source = requested;
    }

    // Requests outside 1 to 8 are pulled to the nearer end: 0 becomes 1 and 12 becomes 8.
    const int places = action.decimal_places ? std::clamp(*action.decimal_places, 1, 8) : settings.decimal_places;

    QString settlement = settings.settlement_currency;
    if (!trim_unicode(action.settlement_currency).isEmpty()) {
        const QString code = _valid_currency_code(action.settlement_currency);
        if (code.isEmpty())
            notes << u"Skipped setting settlement_currency: unsupported value "_s + action.settlement_currency;
        else
            settlement = code;
    }

    // A blank hotkey means "no change", so the text cannot be cleared this way; switching the
    // hotkey off is what toggle_hotkey_enabled is for.
    QString hotkey = trim_unicode(action.toggle_hotkey);
    if (hotkey.isEmpty())
        hotkey = settings.toggle_hotkey;

    // Both configurations are worked out before anything is applied, so they build on the state
    // the record was written against.
    const QMap<QString, bool> visibility = _ai_dashboard_visibility_from_action(action);
    const TitleTabConfig tabs = _ai_title_tab_config_from_action(action);

    // Stay on top takes effect at once, and is reported even when it was already so.
    if (action.stay_on_top) {
        // This value has no field in the arguments built below, so it is applied by its own call.
        _apply_stay_on_top(*action.stay_on_top);
        notes << updated("stay_on_top", note_bool(*action.stay_on_top));
    }

    // The rest goes through the settings application, which applies what
    // differs and leaves a setting the system refused as it was.
    const AppSettings before = settings;
    // Language, clock format, dashboard switches and title tabs are held outside `settings`, so
    // each needs its own copy from before the call.
    const QString language_before = language_code;
    const bool use_12h_before = _clock_page->use_12h();
    const QMap<QString, bool> visibility_before = page->get_dashboard_visibility();
    // Taken in normal form, as it is after the call, so that a mere difference in form is not
    // reported as a change.
    const TitleTabConfig tabs_before = _normalize_title_tab_config(_title_tab_config.to_json());

    // The call takes a full set of values, not a list of changes. Every field is filled, with the
    // current value where the record asked for nothing.
    ApplySettingsArgs args;
    args.launch_on_startup = launch;
    args.minimize_to_tray = minimize;
    args.language_code = language;
    args.refresh_interval_minutes = interval;
    args.rate_source_id = source;
    args.decimal_places = places;
    args.settlement_currency = settlement;
    args.use_12h = use_12h;
    args.clear_wise_token = clear_token;
    args.hotkey_enabled = hotkey_enabled;
    args.hotkey_text = hotkey;
    // Only keys the store knows are sent, and only those present in the map.
    Json visibility_json = Json::object();
    for (const std::string_view key : DASHBOARD_VISIBILITY_KEYS) {
        if (const auto it = visibility.constFind(latin1(key)); it != visibility.cend())
            visibility_json[std::string(key)] = *it;
    }
    args.dashboard_visibility = visibility_json;
    args.title_tab_config = tabs.to_json();
    // The record's values above do not touch the prompt tab's fonts and spacing, so the current
    // ones are passed through to keep them.
    args.prompt_preview_font_size = settings.prompt_preview_font_size;
    args.prompt_title_font_size = settings.prompt_title_font_size;
    args.prompt_editor_font_size = settings.prompt_editor_font_size;
    args.prompt_editor_line_spacing = settings.prompt_editor_line_spacing;
    _apply_settings(args);

    // From here on the notes compare the state before and after, not the request. A setting that
    // was refused, or already had the wanted value, therefore adds no "Updated" line.
    if (settings.launch_on_startup != before.launch_on_startup)
        notes << updated("launch_on_startup", note_bool(settings.launch_on_startup));
    if (settings.minimize_to_tray_on_close != before.minimize_to_tray_on_close)
        notes << updated("minimize_to_tray_on_close", note_bool(settings.minimize_to_tray_on_close));
    if (settings.refresh_interval_minutes != before.refresh_interval_minutes)
        notes << updated("refresh_interval_minutes", QString::number(settings.refresh_interval_minutes));
    if (settings.rate_source != before.rate_source)
        notes << updated("rate_source", settings.rate_source);
    if (settings.decimal_places != before.decimal_places)
        notes << updated("decimal_places", QString::number(settings.decimal_places));
    if (settings.settlement_currency != before.settlement_currency)
        notes << updated("settlement_currency", settings.settlement_currency);
    if (settings.toggle_hotkey_enabled != before.toggle_hotkey_enabled)
        notes << updated("toggle_hotkey_enabled", note_bool(settings.toggle_hotkey_enabled));
    if (settings.toggle_hotkey != before.toggle_hotkey)
        notes << updated("toggle_hotkey", settings.toggle_hotkey);

    // The values held outside `settings` are compared with their own copies in the same way.
    if (language_code != language_before)
        notes << updated("language", language_code);
    if (_clock_page->use_12h() != use_12h_before)
        notes << updated("world_clock_use_12h", note_bool(_clock_page->use_12h()));
    if (const QMap<QString, bool> now = page->get_dashboard_visibility(); now != visibility_before)
        notes << updated("dashboard_visibility", dashboard_visibility_text(now));
    // Both sides are normalised before the comparison, and the note shows the complete new state,
    // not just the tab that changed.
    if (const TitleTabConfig now = _normalize_title_tab_config(_title_tab_config.to_json()); now != tabs_before)
        notes << updated("title_tabs", title_tabs_text(now));
    // This note follows the request itself, since there is no before and after value to compare.
    if (clear_token)
        notes << u"Updated setting: cleared saved Wise token."_s;

    // The remaining steps are single actions, not settings, so they are carried out directly. They
    // come after the settings call, and the city names in their notes are therefore in the new
    // language.
    if (!trim_unicode(action.add_currency).isEmpty()) {
        const QString code = _valid_currency_code(action.add_currency);
        if (code.isEmpty()) {
            notes << u"Skipped add_currency: unsupported value "_s + action.add_currency;
        } else if (_row_codes().contains(code)) {
            notes << u"Currency row already exists: "_s + code;
        } else {
            // The new row starts with the amount "0". The branch above makes sure a currency does
            // not get a second row.
            add_row(code, u"0"_s, false);
            notes << u"Added currency row: "_s + code;
        }
    }

    if (!trim_unicode(action.add_clock_city).isEmpty()) {
        // The id is normalised before the page is asked, so a spelling variant of a city already
        // shown counts as the same city.
        const QString city = _normalize_ai_clock_city_id(action.add_clock_city);
        if (city.isEmpty())
            notes << u"Skipped add_clock_city: unsupported value "_s + action.add_clock_city;
        else if (!_add_clock_city_from_settings(city))
            notes << u"Clock city already exists: "_s + _clock_city_name(city, language_code);
        else
            notes << u"Added clock city: "_s + _clock_city_name(city, language_code);
    }

    if (!trim_unicode(action.remove_clock_city).isEmpty()) {
        const QString city = _normalize_ai_clock_city_id(action.remove_clock_city);
        if (city.isEmpty()) {
            notes << u"Skipped remove_clock_city: unsupported value "_s + action.remove_clock_city;
        } else {
            // The display name is used when the removal succeeds; otherwise the note repeats the
            // text the assistant sent.
            const QString name = _clock_city_name(city, language_code);
            if (_remove_clock_city_from_settings(city))
                notes << u"Removed clock city: "_s + name;
            else
                notes << u"Clock city not found: "_s + action.remove_clock_city;
        }
    }

    // Switching comes after the title tabs have been applied, so it works with the new tab
    // configuration.
    if (!trim_unicode(action.active_tab).isEmpty()) {
        const QString tab = _normalize_ai_tab_id(action.active_tab);
        if (tab.isEmpty()) {
            notes << u"Skipped active_tab: unsupported value "_s + action.active_tab;
        } else {
            // The tab is compared before and after, so a switch that did not happen, or a tab that
            // was already active, adds no note.
            const QString tab_before = _active_tab;
            _switch_tab(tab);
            if (_active_tab != tab_before)
                notes << updated("active_tab", _active_tab);
        }
    }

    // An open settings dialog shows what is in effect now, so its next
    // autosave does not send the old values back.
    _sync_settings_dialog();

    // Happens when the record asked for nothing or only for values already in effect, so the
    // assistant still gets an answer.
    if (notes.isEmpty())
        notes << u"No app setting changed."_s;
    return notes;
}

// ---- Verify ---------------------------------------------------------------------------------

std::pair<bool, QString> MainWindow::_verify_ai_app_settings_action(const UpdateAppSettingsTool& action)
{
    // Compares the request with the live state and stops at the first mismatch. Fields that are
    // unset pass, and so do values apply skips as unsupported, because the same normalisers turn
    // them into an empty string.
    const auto fail = [](const QString& text) { return std::pair<bool, QString>(false, text); };
    if (action.launch_on_startup && settings.launch_on_startup != *action.launch_on_startup)
        return fail(u"launch_on_startup did not update"_s);
    if (action.minimize_to_tray_on_close && settings.minimize_to_tray_on_close != *action.minimize_to_tray_on_close)
        return fail(u"minimize_to_tray_on_close did not update"_s);
    // Only a supported language is compared; an unsupported one was skipped with a note and does
    // not count as a failure.
    if (const QString language = trim_unicode(action.language).toLower();
        is_valid_language(language) && language_code != language)
        return fail(u"language did not update"_s);
    // The request is normalised again before comparing, so an interval that apply moved to the
    // nearest option passes.
    if (action.refresh_interval_minutes
        && settings.refresh_interval_minutes != _normalize_ai_refresh_interval(action.refresh_interval_minutes))
        return fail(u"refresh_interval_minutes did not update"_s);
    // Wise is not checked: without a token the request is skipped by design.
    if (const QString source = _normalize_ai_rate_source(action.rate_source);
        (source == u"open_er" || source == u"frankfurter") && settings.rate_source != source)
        return fail(u"rate_source did not update"_s);
    // Uses the same limits as apply, 1 to 8, and both places have to change together: a request
    // for 12 is met by 8.
    if (action.decimal_places && settings.decimal_places != std::clamp(*action.decimal_places, 1, 8))
        return fail(u"decimal_places did not update"_s);
    if (const QString code = _valid_currency_code(action.settlement_currency);
        !code.isEmpty() && settings.settlement_currency != code)
        return fail(u"settlement_currency did not update"_s);
    if (action.stay_on_top && settings.stay_on_top != *action.stay_on_top)
        return fail(u"stay_on_top did not update"_s);
    if (action.toggle_hotkey_enabled && settings.toggle_hotkey_enabled != *action.toggle_hotkey_enabled)
        return fail(u"toggle_hotkey_enabled did not update"_s);
    // A row that was there already passes too, since only its presence is checked.
    if (const QString code = _valid_currency_code(action.add_currency); !code.isEmpty() && !_row_codes().contains(code))
        return fail(u"currency row did not add"_s);
    if (action.world_clock_use_12h && _clock_page->use_12h() != *action.world_clock_use_12h)
        return fail(u"world_clock_use_12h did not update"_s);
    // Read once, after the changes, and used for both the added and the removed city.
    const QStringList cities = _clock_page->city_ids();
    if (const QString city = _normalize_ai_clock_city_id(action.add_clock_city);
        !city.isEmpty() && !cities.contains(city))
        return fail(u"clock city did not add"_s);
    // The check is that the city is absent, so removing one that was not shown counts as done.
    if (const QString city = _normalize_ai_clock_city_id(action.remove_clock_city);
        !city.isEmpty() && cities.contains(city))
        return fail(u"clock city did not remove"_s);
    // Unlike the note in apply, this does not ask whether the tab changed, only whether the wanted
    // one is active.
    if (const QString tab = _normalize_ai_tab_id(action.active_tab); !tab.isEmpty() && _active_tab != tab)
        return fail(u"active_tab did not update"_s);
    // The check for an empty request comes first, so the dashboard page is not asked for when the
    // record says nothing about it.
    if (!action.dashboard_visibility.empty()) {
        const QMap<QString, bool> visibility = _ensure_dashboard_page()->get_dashboard_visibility();
        for (const auto& [key, shown] : action.dashboard_visibility) {
            // A key the page does not have was ignored by apply, so it is passed over here as
            // well.
            if (const auto it = visibility.constFind(key); it != visibility.cend() && *it != shown)
                return fail(u"dashboard_visibility did not update: "_s + key);
        }
    }
    // Each entry is resolved through the aliases, and unknown names are skipped. A tab without a
    // stored entry counts as visible.
    for (const auto& [name, shown] : action.title_tab_visibility) {
        const QString tab = _normalize_ai_tab_id(name);
        if (!tab.isEmpty() && _title_tab_config.visibility.value(tab, true) != shown)
            return fail(u"title_tab_visibility did not update: "_s + tab);
    }
    return {true, QString()};
}

}  // namespace zorv
