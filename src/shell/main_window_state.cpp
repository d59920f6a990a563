/*
 * Converts the saved state between JSON and typed values, and reads and writes the file that holds
 * it. On loading, load_state_file yields a JSON object or flags the file as broken, and the
 * readers then take that whole object and fall back to defaults for members they cannot use. On
 * saving, build_state_json assembles the object and write_state_file turns it into bytes and
 * stores them. The caller's CorruptFileGuard links the two directions: a broken load marks it, and
 * a write consults it first. Keys are spelled out on both sides and must match.
 */
#include "shell/main_window_state.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "core/world_clock.h"
#include "widgets/clock_cities.h"
#include "widgets/ui_texts.h"

#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cmath>

namespace zorv {

namespace {

// Gives nothing instead of wrapping: 2147483648, one above INT_MAX, is refused rather than turned
// negative.
std::optional<int> int_in_range(long long value)
{
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return int(value);
}

// A value written as text: texts as they are, integers in decimal, reals in
// their shortest form; anything else is missing.
std::optional<QString> state_text(const Json& value)
{
    if (value.is_string())
        return json_string(value);
    // Covers signed and unsigned integers, so a code or amount stored as 100 reads as "100".
    if (value.is_number_integer())
        return to_qstring(value.dump());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Infinity and NaN have no usable decimal text and count as missing.
        if (!std::isfinite(number))
            return std::nullopt;
        return to_qstring(real_to_text(number));
    }
    return std::nullopt;
}

// A missing key, a null and an unusable value all end in the fallback, because state_member gives
// null for a missing key and state_whole_number gives nothing for null.
int whole_or(const Json& object, const char* key, int fallback)
{
    return state_whole_number(state_member(object, key)).value_or(fallback);
}

// Unusable values take the fallback, while readable ones out of range move to the nearest limit.
// With limits 1 and 8, a stored 12 gives 8 and a stored list gives the fallback.
int clamped_whole_or(const Json& object, const char* key, int fallback, int low, int high)
{
    return std::clamp(whole_or(object, key, fallback), low, high);
}

bool truth_or(const Json& object, const char* key, bool fallback)
{
    const Json& value = state_member(object, key);
    // Presence is tested separately because state_member returns null both for a missing key and
    // for a stored null. Only the missing key takes the fallback; a stored null is judged by
    // state_truth.
    if (!object.is_object() || !object.contains(key))
        return fallback;
    return state_truth(value);
}

}  // namespace

// ---- Single values ---------------------------------------------------------------

std::optional<int> state_whole_number(const Json& value)
{
    // Booleans count as numbers here, so a stored true reads as 1.
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Must come before the signed test, which also accepts unsigned values: a number above the
    // long long range would not survive that conversion.
    if (value.is_number_unsigned()) {
        const auto number = value.get<unsigned long long>();
        if (number > static_cast<unsigned long long>(INT_MAX))
            return std::nullopt;
        return int(number);
    }
    if (value.is_number_integer())
        return int_in_range(value.get<long long>());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        // Cuts toward zero, so 13.9 gives 13 and -2.7 gives -2. The range is checked while the
        // value is still a double, because converting an out-of-range double to int is undefined.
        const double cut = std::trunc(number);
        if (cut < double(INT_MIN) || cut > double(INT_MAX))
            return std::nullopt;
        return int(cut);
    }
    if (value.is_string()) {
        const std::optional<long long> number = parse_integer(json_string(value));
        if (!number)
            return std::nullopt;
        // The text may hold a number that fits long long but not int, so the range is checked
        // again.
        return int_in_range(*number);
    }
    return std::nullopt;
}

bool state_truth(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    return loose_truth(value);
}

// Returns a reference, either into the object or to a shared null, so the object must outlive it.
// Since null is itself not an object, calls can be nested without checking the outer result.
const Json& state_member(const Json& object, const char* key)
{
    static const Json null_value;
    if (!object.is_object())
        return null_value;
    const auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// ---- The file ----------------------------------------------------------------------

LoadedState load_state_file(const QString& path, CorruptFileGuard* guard)
{
    // The three outcomes differ: no file leaves existed unset, an unreadable one sets existed and
    // broken, and a good one fills state and bytes.
    LoadedState loaded;
    if (!QFileInfo::exists(path))
        return loaded;
    loaded.existed = true;
    const std::optional<QByteArray> bytes = read_whole_file(path);
    std::optional<Json> parsed;
    if (bytes)
        parsed = parse_json(*bytes);  // a byte-order mark makes it unreadable
    // Valid JSON that is not an object, such as a list, is treated as broken too, since the
    // readers look for named members.
    if (!parsed || !parsed->is_object()) {
        loaded.broken = true;
        if (guard)
            guard->mark_corrupt(path);
        return loaded;
    }
    loaded.state = std::move(*parsed);
    // The bytes are kept exactly as read, not written out again from the parsed state.
    loaded.bytes = *bytes;
    return loaded;
}

QByteArray state_file_bytes(const Json& state)
{
    return dump_json_bytes(state, JsonStyle::Pretty);
}

bool write_state_bytes(const QString& path, const QByteArray& bytes, CorruptFileGuard* guard, QString* error)
{
    // Asked before writing. If the guard refuses, no write is attempted and the caller gets false.
    if (guard && !guard->before_save()) {
        if (error)
            *error = QStringLiteral("the unreadable %1 could not be set aside").arg(path);
        return false;
    }
    return save_file_atomic(path, bytes, error);
}

bool write_state_file(const QString& path, const Json& state, CorruptFileGuard* guard, QString* error)
{
    return write_state_bytes(path, state_file_bytes(state), guard, error);
}

// ---- Settings ----------------------------------------------------------------------

std::optional<QString> saved_language(const Json& state)
{
    // Works without a "settings" member as well, as the inner call then gives null and so does the
    // outer one.
    const Json& value = state_member(state_member(state, "settings"), "language");
    if (!value.is_string())
        return std::nullopt;
    const QString code = json_string(value);
    if (!is_valid_language(code))
        return std::nullopt;
    return code;
}

AppSettings settings_from_state(const Json& state, const std::optional<QString>& launch_language)
{
    AppSettings settings;
    // The saved language is applied after the launch language and so wins. The launch language
    // counts only when the state holds no valid one.
    if (launch_language && is_valid_language(*launch_language))
        settings.language = *launch_language;
    if (const std::optional<QString> saved = saved_language(state))
        settings.language = *saved;

    const Json& raw = state_member(state, "settings");
    // Without a settings object the values of a new AppSettings stand, apart from the language
    // chosen above.
    if (!raw.is_object())
        return settings;

    // From here each member falls back on its own, so one bad value does not discard the rest.
    // launch_on_startup is not read here and keeps its AppSettings default, although
    // settings_to_json writes it.
    settings.minimize_to_tray_on_close = truth_or(raw, "minimize_to_tray_on_close", true);
    settings.refresh_interval_minutes = whole_or(raw, "refresh_interval_minutes", REFRESH_INTERVAL_MINUTES_DEFAULT);

    const QString source = state_text(state_member(raw, "rate_source")).value_or(QString());
    // An id that is no longer known, or a missing one, gives the default source.
    settings.rate_source = rate_source_by_id(source) ? source : QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);

    settings.decimal_places = clamped_whole_or(raw, "decimal_places", DECIMAL_PLACES_DEFAULT, 1, 8);

    const QString settlement = state_text(state_member(raw, "settlement_currency")).value_or(QString());
    // Trimmed before the empty test, so " eur " becomes "EUR" and a text of blanks becomes USD.
    settings.settlement_currency = trim_unicode(settlement).toUpper();
    if (settings.settlement_currency.isEmpty())
        settings.settlement_currency = QStringLiteral("USD");

    settings.prompt_preview_font_size = clamped_whole_or(raw, "prompt_preview_font_size", 13, 11, 24);
    settings.prompt_title_font_size = clamped_whole_or(raw, "prompt_title_font_size", 15, 12, 28);
    settings.prompt_editor_font_size = clamped_whole_or(raw, "prompt_editor_font_size", 14, 10, 28);
    settings.prompt_editor_line_spacing = clamped_whole_or(raw, "prompt_editor_line_spacing", 140, 110, 220);
    settings.stay_on_top = truth_or(raw, "stay_on_top", true);
    settings.toggle_hotkey_enabled = truth_or(raw, "toggle_hotkey_enabled", false);
    // Only the text is taken over; whether it is a usable combination is not checked at this
    // point.
    settings.toggle_hotkey = state_text(state_member(raw, "toggle_hotkey")).value_or(QStringLiteral("F8"));
    return settings;
}

// ---- Rows ----------------------------------------------------------------------------

std::optional<QList<SavedRow>> rows_from_state(const Json& state)
{
    const Json& raw = state_member(state, "rows");
    if (!raw.is_array())
        return std::nullopt;
    QList<SavedRow> rows;
    for (const Json& entry : raw) {
        // An entry that is not an object is skipped, and the rows around it are kept.
        if (!entry.is_object())
            continue;
        SavedRow row;
        // contains is tested first because indexing a const JSON object with a missing key is
        // undefined. An object without a code still gives a row, in USD.
        row.code = entry.contains("code") ? state_text(entry["code"]).value_or(QStringLiteral("USD"))
                                          : QStringLiteral("USD");
        row.amount = entry.contains("amount") ? state_text(entry["amount"]).value_or(QStringLiteral("0"))
                                              : QStringLiteral("0");
        rows << row;
    }
    // An empty result is reported like a missing list, so the caller has one case to handle when
    // there is nothing to restore.
    if (rows.isEmpty())
        return std::nullopt;
    return rows;
}

int active_index_from_state(const Json& state, int row_count)
{
    // With no rows the upper limit below would be -1, under the lower one, which std::clamp does
    // not allow.
    if (row_count <= 0)
        return 0;
    const int index = state_whole_number(state_member(state, "active_index")).value_or(0);
    // With three rows, a saved 7 becomes 2 and a saved -1 becomes 0.
    return std::clamp(index, 0, row_count - 1);
}

// ---- World clocks and tabs -------------------------------------------------------------

QString first_visible_tab(const TitleTabConfig& config)
{
    for (const QString& tab : config.order) {
        // A tab without an entry counts as visible. If the whole order is hidden, "rate" is the
        // answer all the same.
        if (config.visibility.value(tab, true))
            return tab;
    }
    return QStringLiteral("rate");
}

QString visible_tab_or_fallback(const QString& tab, const TitleTabConfig& config)
{
    // An unknown or empty id is first read as "rate". If that tab is hidden, the first visible one
    // in the user's order takes its place.
    const QString target = is_title_tab_id(tab) ? tab : QStringLiteral("rate");
    if (config.visibility.value(target, true))
        return target;
    return first_visible_tab(config);
}

WorldClockState world_clock_from_state(const Json& state)
{
    WorldClockState clocks;
    clocks.city_ids = default_city_id_list();
    const Json& raw = state_member(state, "world_clock");
    if (!raw.is_object())
        return clocks;

    const Json& ids = state_member(raw, "city_ids");
    if (ids.is_array()) {
        QStringList valid;
        for (const Json& entry : ids) {
            if (entry.is_string() && _is_valid_clock_city_id(json_string(entry)))
                valid << json_string(entry);
        }
        // A list left without a single valid id keeps the default cities set above. Otherwise the
        // valid ids stay in their saved order.
        if (!valid.isEmpty())
            clocks.city_ids = valid;
    }
    clocks.use_12h = truth_or(raw, "use_12h", false);
    // The tabs are read before the active one, whose choice depends on which of them are visible.
    clocks.title_tabs = _normalize_title_tab_config(state_member(raw, "title_tabs"));
    const Json& tab = state_member(raw, "active_tab");
    const QString saved_tab = tab.is_string() ? json_string(tab) : QString();
    clocks.active_tab = visible_tab_or_fallback(saved_tab, clocks.title_tabs);
    return clocks;
}

// ---- Geometry ------------------------------------------------------------------------------

std::optional<WindowGeometryState> window_geometry_from_state(const Json& state)
{
    const Json& raw = state_member(state, "window");
    // A position is required: without both coordinates there is no geometry to restore.
    if (!raw.is_object() || !raw.contains("x") || !raw.contains("y"))
        return std::nullopt;
    const std::optional<int> x = state_whole_number(raw["x"]);
    const std::optional<int> y = state_whole_number(raw["y"]);
    // A missing size takes the default, but a size that is present and unreadable rejects the
    // whole geometry in the check below.
    const std::optional<int> width
        = raw.contains("width") ? state_whole_number(raw["width"]) : std::optional<int>(DEFAULT_WINDOW_WIDTH);
    const std::optional<int> height
        = raw.contains("height") ? state_whole_number(raw["height"]) : std::optional<int>(DEFAULT_WINDOW_HEIGHT);
    if (!x || !y || !width || !height)
        return std::nullopt;
    WindowGeometryState geometry;
    geometry.maximized = truth_or(raw, "maximized", false);
    geometry.x = *x;
    geometry.y = *y;
    // A saved size below the minimum is raised to it; larger sizes are kept.
    geometry.width = std::max(*width, MIN_WINDOW_WIDTH);
    geometry.height = std::max(*height, MIN_WINDOW_HEIGHT);
    return geometry;
}

// ---- Writing --------------------------------------------------------------------------------

Json settings_to_json(const AppSettings& settings)
{
    Json out = Json::object();
    out["launch_on_startup"] = settings.launch_on_startup;
    out["minimize_to_tray_on_close"] = settings.minimize_to_tray_on_close;
    out["language"] = to_std(settings.language);
    out["refresh_interval_minutes"] = settings.refresh_interval_minutes;
    out["rate_source"] = to_std(settings.rate_source);
    out["decimal_places"] = settings.decimal_places;
    out["settlement_currency"] = to_std(settings.settlement_currency);
    out["prompt_preview_font_size"] = settings.prompt_preview_font_size;
    out["prompt_title_font_size"] = settings.prompt_title_font_size;
    out["prompt_editor_font_size"] = settings.prompt_editor_font_size;
    out["prompt_editor_line_spacing"] = settings.prompt_editor_line_spacing;
    out["stay_on_top"] = settings.stay_on_top;
    out["toggle_hotkey_enabled"] = settings.toggle_hotkey_enabled;
    out["toggle_hotkey"] = to_std(settings.toggle_hotkey);
    return out;
}

Json world_clock_to_json(const WorldClockState& clocks)
{
    Json out = Json::object();
    Json ids = Json::array();
    for (const QString& id : clocks.city_ids)
        ids.push_back(to_std(id));
    out["city_ids"] = ids;
    out["use_12h"] = clocks.use_12h;
    out["active_tab"] = to_std(clocks.active_tab);
    // Passed through the same normalization as on loading, so the file holds the tabs in the form
    // the reader would produce.
    out["title_tabs"] = _normalize_title_tab_config(clocks.title_tabs.to_json()).to_json();
    return out;
}

Json window_geometry_to_json(const WindowGeometryState& geometry)
{
    Json out = Json::object();
    out["maximized"] = geometry.maximized;
    out["x"] = geometry.x;
    out["y"] = geometry.y;
    out["width"] = geometry.width;
    out["height"] = geometry.height;
    return out;
}

Json build_state_json(int active_index, const AppSettings& settings, const QList<SavedRow>& rows,
    const WorldClockState& clocks, const std::optional<WindowGeometryState>& geometry)
{
    Json out = Json::object();
    out["active_index"] = active_index;
    out["settings"] = settings_to_json(settings);
    Json row_list = Json::array();
    for (const SavedRow& row : rows) {
        Json entry = Json::object();
        // The amount is written as text, like the code, so it returns exactly as it was and is not
        // rounded as a number.
        entry["code"] = to_std(row.code);
        entry["amount"] = to_std(row.amount);
        row_list.push_back(entry);
    }
    out["rows"] = row_list;
    out["world_clock"] = world_clock_to_json(clocks);
    // Without a geometry the "window" member is left out, which window_geometry_from_state reads
    // back as nothing to restore.
    if (geometry)
        out["window"] = window_geometry_to_json(*geometry);
    return out;
}

}  // namespace zorv
