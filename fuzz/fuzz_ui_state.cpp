// Fuzz target: ui_state.json read and written the way the main window does
// (the file, then settings, rows, active row, world clocks, title tabs and
// geometry, then the whole object written again), on a data folder of its
// own. Besides crashes and sanitizer reports it stops when
// - a write fails on a writable folder;
// - a broken file is not set aside whole before it is replaced;
// - what was written reads back as another state, or a second write gives
//   other bytes than the first;
// - a value read lies outside its documented range.

#include "compat/json_text.h"
#include "core/constants.h"
#include "fuzz_support.h"
#include "shell/main_window_state.h"
#include "widgets/ui_texts.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

// What the window takes from the state.
struct WindowState
{
    AppSettings settings;
    QList<SavedRow> rows;
    int active_index = 0;
    WorldClockState clocks;
    std::optional<WindowGeometryState> geometry;

    bool operator==(const WindowState& other) const
    {
        return settings == other.settings && rows == other.rows && active_index == other.active_index
            && clocks.city_ids == other.clocks.city_ids && clocks.use_12h == other.clocks.use_12h
            && clocks.active_tab == other.clocks.active_tab
            && clocks.title_tabs.to_json() == other.clocks.title_tabs.to_json() && geometry == other.geometry;
    }
};

WindowState read_state(const Json& state)
{
    WindowState out;
    out.settings = settings_from_state(state);
    // The window's own rows when the file has none.
    if (const std::optional<QList<SavedRow>> saved = rows_from_state(state)) {
        out.rows = *saved;
    } else {
        for (std::size_t i = 0; i < DEFAULT_ROW_CODES.size(); ++i)
            out.rows.append(
                {QString::fromLatin1(DEFAULT_ROW_CODES[i]), i == 0 ? QStringLiteral("1") : QStringLiteral("0")});
    }
    out.active_index = active_index_from_state(state, int(out.rows.size()));
    out.clocks = world_clock_from_state(state);
    out.geometry = window_geometry_from_state(state);
    return out;
}

void check_ranges(const WindowState& state)
{
    const AppSettings& s = state.settings;
    fuzz::expect(s.decimal_places >= 1 && s.decimal_places <= 8, "decimal places lie in 1..8");
    fuzz::expect(is_valid_language(s.language), "the language is one of the seven");
    fuzz::expect(rate_source_by_id(s.rate_source).has_value(), "the rate source is a known one");
    fuzz::expect(!s.settlement_currency.isEmpty(), "a settlement currency is set");
    fuzz::expect(state.active_index >= 0 && state.active_index < state.rows.size(), "the active row is a row");
    fuzz::expect(!state.clocks.city_ids.isEmpty(), "at least one clock");
    fuzz::expect(is_title_tab_id(state.clocks.active_tab), "the active tab is a tab");
    if (state.geometry)
        fuzz::expect(state.geometry->width >= MIN_WINDOW_WIDTH && state.geometry->height >= MIN_WINDOW_HEIGHT,
            "a restored window is at least the smallest size");
}

QByteArray write_or_fail(const QString& path, const WindowState& state, CorruptFileGuard* guard)
{
    const QByteArray bytes = state_file_bytes(
        build_state_json(state.active_index, state.settings, state.rows, state.clocks, state.geometry));
    QString error;
    if (!write_state_bytes(path, bytes, guard, &error))
        fuzz::fail("the state file is written into a writable folder");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    folder.clear();
    const QString path = folder.file(QString::fromLatin1(UI_STATE_FILENAME));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::write_file(path, input);

    CorruptFileGuard guard;
    const LoadedState loaded = load_state_file(path, &guard);
    fuzz::expect(loaded.existed, "the file is found");
    fuzz::expect(loaded.broken == guard.pending(), "a broken file is noted for setting aside");
    fuzz::expect(loaded.broken || loaded.bytes == input, "a usable file is kept as read");
    const WindowState first = read_state(loaded.state);
    check_ranges(first);
    const QByteArray written = write_or_fail(path, first, &guard);
    fuzz::expect_set_aside(path, input, loaded.broken);
    fuzz::expect(fuzz::read_file(path) == written, "the file holds what was written");

    CorruptFileGuard second_guard;
    const LoadedState reloaded = load_state_file(path, &second_guard);
    fuzz::expect(!reloaded.broken, "a written state file reads back");
    const WindowState second = read_state(reloaded.state);
    fuzz::expect(second == first, "what was written reads back as the same state");
    fuzz::expect(write_or_fail(path, second, &second_guard) == written, "a second write gives the same bytes");
    return 0;
}
