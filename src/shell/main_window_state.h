#pragma once

// ui_state.json: everything the main window needs to come back as the user
// left it (settings, converter rows, world clocks, title tabs, geometry).
// The window reads it once at start and rewrites it whole, atomically,
// after every change. Reading never fails: a missing, broken or strange
// file gives defaults value by value, and a broken file is set aside before
// it is first overwritten.

#include "compat/atomic_file.h"
#include "compat/json_text.h"
#include "widgets/shell_helpers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

inline constexpr char UI_STATE_FILENAME[] = "ui_state.json";

inline constexpr int DEFAULT_WINDOW_WIDTH = 800;
inline constexpr int DEFAULT_WINDOW_HEIGHT = 1104;
inline constexpr int MIN_WINDOW_WIDTH = 500;
inline constexpr int MIN_WINDOW_HEIGHT = 560;

// The application settings as the window keeps them; the defaults are those
// of a first start.
struct AppSettings
{
    bool launch_on_startup = false;  // taken from the system's launch-at-login entry, never from the file
    bool minimize_to_tray_on_close = true;
    QString language = QStringLiteral("zh");
    int refresh_interval_minutes = 1;
    QString rate_source = QStringLiteral("open_er");
    int decimal_places = 1;
    QString settlement_currency = QStringLiteral("USD");
    int prompt_preview_font_size = 13;
    int prompt_title_font_size = 15;
    int prompt_editor_font_size = 14;
    int prompt_editor_line_spacing = 140;
    bool stay_on_top = true;
    bool toggle_hotkey_enabled = false;
    QString toggle_hotkey = QStringLiteral("F8");

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// One converter row as saved: the currency code (empty: the catalog's first
// code) and the amount field's text exactly as shown.
struct SavedRow
{
    QString code;
    QString amount;
    friend bool operator==(const SavedRow&, const SavedRow&) = default;
};

struct WorldClockState
{
    QStringList city_ids;
    bool use_12h = false;
    QString active_tab = QStringLiteral("rate");
    TitleTabConfig title_tabs = _normalize_title_tab_config();
};

struct WindowGeometryState
{
    bool maximized = false;
    int x = 0;
    int y = 0;
    int width = DEFAULT_WINDOW_WIDTH;
    int height = DEFAULT_WINDOW_HEIGHT;
    friend bool operator==(const WindowGeometryState&, const WindowGeometryState&) = default;
};

// ---- Reading single values -----------------------------------------------------

// A whole number: an integer as it is, a real cut toward zero, a text holding
// an optionally signed whole decimal number (blanks around allowed), true and
// false as 1 and 0. Anything else, and any value that is not finite or lies
// outside the range of an int, is missing.
std::optional<int> state_whole_number(const Json& value);
// The value's truth (JSON booleans as they are, other values by their looseness).
bool state_truth(const Json& value);
// The member `key` of an object, or null when `object` is not one or lacks it.
const Json& state_member(const Json& object, const char* key);

// ---- The file ------------------------------------------------------------------

struct LoadedState
{
    Json state = Json::object();  // the top-level object; empty when nothing usable was read
    bool existed = false;
    bool broken = false;  // the file exists but is unreadable, not JSON (a byte-order mark included) or not an object
    QByteArray bytes;  // the file as read, when it held a usable state
};

// Reads the file at `path`. A broken file is recorded in `guard` so the first
// save sets it aside.
LoadedState load_state_file(const QString& path, CorruptFileGuard* guard = nullptr);

// Writes `state` (UTF-8, indent 2, non-ASCII as is) through a temporary file
// and a rename. A broken file noted in `guard` is set aside first; when that
// copy fails the file is not overwritten. False on failure, with `error`.
bool write_state_file(
    const QString& path, const Json& state, CorruptFileGuard* guard = nullptr, QString* error = nullptr);
// The same with the file's text already made by state_file_bytes.
bool write_state_bytes(
    const QString& path, const QByteArray& bytes, CorruptFileGuard* guard = nullptr, QString* error = nullptr);
// The text write_state_file writes for `state`.
QByteArray state_file_bytes(const Json& state);

// ---- Interpreting the state ------------------------------------------------------

// The settings with the reading rules of each key; the language is the
// saved one when valid, else `launch_language` when valid, else "zh".
AppSettings settings_from_state(const Json& state, const std::optional<QString>& launch_language = std::nullopt);
// Whether the state names a valid interface language of its own.
std::optional<QString> saved_language(const Json& state);

// The saved rows, or nothing when the defaults apply (missing, not a list,
// empty, or no object entry).
std::optional<QList<SavedRow>> rows_from_state(const Json& state);
// The index of the active row among `row_count` restored rows (clamped; 0
// for a value that is not a whole number).
int active_index_from_state(const Json& state, int row_count);

// City ids, 12-hour flag, active tab (already moved to a visible one) and
// the normalised title-tab configuration.
WorldClockState world_clock_from_state(const Json& state);
// The first visible tab of the configuration's order, or "rate".
QString first_visible_tab(const TitleTabConfig& config);
// `tab` when it is one of the four ids and shown; otherwise the first visible one.
QString visible_tab_or_fallback(const QString& tab, const TitleTabConfig& config);

// The saved geometry, or nothing when none can be restored.
std::optional<WindowGeometryState> window_geometry_from_state(const Json& state);

// ---- Writing ---------------------------------------------------------------------

Json settings_to_json(const AppSettings& settings);
Json world_clock_to_json(const WorldClockState& clocks);
Json window_geometry_to_json(const WindowGeometryState& geometry);
// The whole file's object, keys in the written order; without a geometry
// the `window` member is left out (the next start places the window anew).
Json build_state_json(int active_index, const AppSettings& settings, const QList<SavedRow>& rows,
    const WorldClockState& clocks, const std::optional<WindowGeometryState>& geometry);

}  // namespace zorv
