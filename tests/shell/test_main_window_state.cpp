/*
 * Checks how a saved JSON state file is read into settings, rows, clock state and window geometry,
 * and how those are written back. The table tests paste a JSON fragment under the key its reader
 * looks up and compare the result with a literal, so damaged or odd input is pinned value by
 * value. The file tests each work in a temporary directory of their own. Where a broken file is
 * involved, one CorruptFileGuard must go through the load first and then the save, because the
 * save acts on what the load noted.
 */
#include "core/world_clock.h"
#include "shell/main_window_state.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Text that does not parse becomes a default Json instead of a failure, so a typo in a literal
// could pass for a state with nothing in it. The is_object() check in settings_coercion catches
// that case.
Json parse(const char* text)
{
    std::optional<Json> value = parse_json(std::string_view(text));
    return value ? *value : Json();
}

}  // namespace

class MainWindowStateTest final : public QObject
{
    Q_OBJECT
private slots:
    // Numbers, booleans and digit text count as whole numbers. Values that do not fit an int give
    // no result at all instead of the nearest limit. The 0 in rows that are not present is a
    // filler and is not compared.
    void whole_number_coercion_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("value");
        QTest::newRow("integer") << u"8"_s << true << 8;
        QTest::newRow("negative integer") << u"-3"_s << true << -3;
        QTest::newRow("real cut toward zero") << u"7.9"_s << true << 7;
        // Together with the row above this tells cutting from rounding down: a floor would turn
        // -7.9 into -8.
        QTest::newRow("negative real cut toward zero") << u"-7.9"_s << true << -7;
        QTest::newRow("digit text") << u"\"8\""_s << true << 8;
        QTest::newRow("signed text with blanks") << u"\"  +12 \""_s << true << 12;
        QTest::newRow("true") << u"true"_s << true << 1;
        QTest::newRow("false") << u"false"_s << true << 0;
        // Text is held to a stricter rule than a number: 8.5 as a JSON number would be cut to 8,
        // but as text it is refused.
        QTest::newRow("text with fraction") << u"\"8.5\""_s << false << 0;
        QTest::newRow("word") << u"\"eight\""_s << false << 0;
        QTest::newRow("empty text") << u"\"\""_s << false << 0;
        QTest::newRow("null") << u"null"_s << false << 0;
        QTest::newRow("list") << u"[8]"_s << false << 0;
        QTest::newRow("object") << u"{\"n\": 8}"_s << false << 0;
        QTest::newRow("huge integer") << u"99999999999"_s << false << 0;
        // This is 2^64 - 1, which fits only an unsigned 64-bit integer. Read as signed it would
        // wrap to -1 and look like a usable number.
        QTest::newRow("huge unsigned") << u"18446744073709551615"_s << false << 0;
        QTest::newRow("huge real") << u"1e300"_s << false << 0;
        QTest::newRow("huge text") << u"\"99999999999999999999\""_s << false << 0;
        // Standard JSON has no NaN or Infinity, yet the test requires every row to parse. The
        // parser must therefore let them through and the coercion must turn them down.
        QTest::newRow("NaN from an old writer") << u"NaN"_s << false << 0;
        QTest::newRow("Infinity from an old writer") << u"-Infinity"_s << false << 0;
    }
    void whole_number_coercion()
    {
        QFETCH(QString, json);
        QFETCH(bool, present);
        QFETCH(int, value);
        const std::optional<Json> parsed = parse_json(json.toUtf8());
        // With the parse known to have worked, an empty result below can come only from
        // state_whole_number.
        QVERIFY(parsed);
        const std::optional<int> number = state_whole_number(*parsed);
        QCOMPARE(number.has_value(), present);
        // A failed QCOMPARE returns from the test, so the optional is read here only when it holds
        // a number.
        if (present)
            QCOMPARE(*number, value);
    }

    // A row names one settings object, the key to look up in the written form and the text
    // expected there. Numbers and booleans are given as their JSON text, strings without quotes.
    void settings_coercion_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Readable numbers outside the range move to its nearer end, so 12 becomes 8 and 0 becomes
        // 1.
        QTest::newRow("decimal places 12 -> 8") << u"{\"decimal_places\": 12}"_s << u"decimal_places"_s << u"8"_s;
        QTest::newRow("decimal places 0 -> 1") << u"{\"decimal_places\": 0}"_s << u"decimal_places"_s << u"1"_s;
        QTest::newRow("decimal places text 8") << u"{\"decimal_places\": \"8\"}"_s << u"decimal_places"_s << u"8"_s;
        QTest::newRow("decimal places word") << u"{\"decimal_places\": \"x\"}"_s << u"decimal_places"_s << u"1"_s;
        QTest::newRow("decimal places null") << u"{\"decimal_places\": null}"_s << u"decimal_places"_s << u"1"_s;
        // A number too large for an int counts as unreadable, not as a high value: it gives the
        // default 1, while 12 gives the upper end 8.
        QTest::newRow("decimal places huge") << u"{\"decimal_places\": 1e300}"_s << u"decimal_places"_s << u"1"_s;
        QTest::newRow("settlement trimmed upper")
            << u"{\"settlement_currency\": \" eur \"}"_s << u"settlement_currency"_s << u"EUR"_s;
        // Blanks are trimmed before the test for empty text, so two blanks lead to USD and not to
        // a blank currency.
        QTest::newRow("settlement empty")
            << u"{\"settlement_currency\": \"  \"}"_s << u"settlement_currency"_s << u"USD"_s;
        QTest::newRow("settlement not text")
            << u"{\"settlement_currency\": null}"_s << u"settlement_currency"_s << u"USD"_s;
        QTest::newRow("unknown rate source") << u"{\"rate_source\": \"xe\"}"_s << u"rate_source"_s << u"open_er"_s;
        QTest::newRow("known rate source") << u"{\"rate_source\": \"wise\"}"_s << u"rate_source"_s << u"wise"_s;
        // Unlike the decimal places and font sizes, the interval passes through as read, so 0
        // stays 0. Code that uses it can't count on a minimum from here.
        QTest::newRow("interval not clamped")
            << u"{\"refresh_interval_minutes\": 0}"_s << u"refresh_interval_minutes"_s << u"0"_s;
        QTest::newRow("interval text") << u"{\"refresh_interval_minutes\": \"60\"}"_s << u"refresh_interval_minutes"_s
                                       << u"60"_s;
        QTest::newRow("preview size low")
            << u"{\"prompt_preview_font_size\": 2}"_s << u"prompt_preview_font_size"_s << u"11"_s;
        QTest::newRow("title size high") << u"{\"prompt_title_font_size\": 99}"_s << u"prompt_title_font_size"_s
                                         << u"28"_s;
        // 16.7 is cut to 16, which lies inside the range and is kept.
        QTest::newRow("editor size real")
            << u"{\"prompt_editor_font_size\": 16.7}"_s << u"prompt_editor_font_size"_s << u"16"_s;
        QTest::newRow("line spacing low")
            << u"{\"prompt_editor_line_spacing\": 50}"_s << u"prompt_editor_line_spacing"_s << u"110"_s;
        QTest::newRow("stay on top 0") << u"{\"stay_on_top\": 0}"_s << u"stay_on_top"_s << u"false"_s;
        // Flags go by whether the JSON value is empty or zero, not by what text says: the
        // non-empty text "false" is true, while 0 and an empty list are false.
        QTest::newRow("stay on top text") << u"{\"stay_on_top\": \"false\"}"_s << u"stay_on_top"_s << u"true"_s;
        QTest::newRow("tray empty list") << u"{\"minimize_to_tray_on_close\": []}"_s << u"minimize_to_tray_on_close"_s
                                         << u"false"_s;
        QTest::newRow("hotkey on 1") << u"{\"toggle_hotkey_enabled\": 1}"_s << u"toggle_hotkey_enabled"_s << u"true"_s;
        // Reading does not judge whether the text names a real key; it is carried along unchanged,
        // and a number is turned into its text.
        QTest::newRow("hotkey text kept")
            << u"{\"toggle_hotkey\": \"nonsense\"}"_s << u"toggle_hotkey"_s << u"nonsense"_s;
        QTest::newRow("hotkey number") << u"{\"toggle_hotkey\": 8}"_s << u"toggle_hotkey"_s << u"8"_s;
        // The saved flag has no say here: true in the file still comes out as false.
        QTest::newRow("launch on startup ignored")
            << u"{\"launch_on_startup\": true}"_s << u"launch_on_startup"_s << u"false"_s;
    }
    void settings_coercion()
    {
        QFETCH(QString, settings);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const Json state = parse(("{\"settings\": " + settings.toStdString() + "}").c_str());
        QVERIFY(state.is_object());
        // Going through the written form lets one table reach fields of different types by key
        // name. It also means a row fails if either the reader or the writer treats the key
        // differently.
        const Json written = settings_to_json(settings_from_state(state));
        const Json& value = written.at(key.toStdString());
        const QString text = value.is_string() ? json_string(value) : to_qstring(value.dump());
        QCOMPARE(text, expected);
    }

    // A valid saved language wins, then a valid launch language, then zh. An invalid code at one
    // step is passed over and does not end the search.
    void language_choice_data()
    {
        QTest::addColumn<QString>("saved");  // JSON value of settings.language, empty: no settings
        QTest::addColumn<QString>("launch");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << QString() << QString() << u"zh"_s;
        QTest::newRow("launch only") << QString() << u"de"_s << u"de"_s;
        QTest::newRow("saved wins") << u"\"en\""_s << u"de"_s << u"en"_s;
        QTest::newRow("invalid saved, launch") << u"\"xx\""_s << u"fr"_s << u"fr"_s;
        QTest::newRow("invalid saved, no launch") << u"\"xx\""_s << QString() << u"zh"_s;
        QTest::newRow("saved not text") << u"7"_s << QString() << u"zh"_s;
        QTest::newRow("invalid launch") << QString() << u"xx"_s << u"zh"_s;
    }
    void language_choice()
    {
        QFETCH(QString, saved);
        QFETCH(QString, launch);
        QFETCH(QString, expected);
        // The saved cell carries its own JSON quotes, which is how the row with a bare 7 can put a
        // number there. An empty cell drops the whole settings object, so the missing-object path
        // is tested as well.
        const Json state = saved.isEmpty()
            ? Json::object()
            : parse(("{\"settings\": {\"language\": " + saved.toStdString() + "}}").c_str());
        // An empty cell means that no launch language was given, which is passed as nullopt and
        // not as an empty code.
        const std::optional<QString> launch_code = launch.isEmpty() ? std::nullopt : std::optional(launch);
        QCOMPARE(settings_from_state(state, launch_code).language, expected);
    }

    // None of these contents yields a usable setting. The broken column separates files whose
    // content must be kept aside from a missing file or an empty object, where nothing would be
    // lost.
    void file_defaults_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<bool>("broken");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("list") << QByteArray("[1, 2]") << true;
        QTest::newRow("text") << QByteArray("\"state\"") << true;
        // The JSON after the mark is valid, but the file still counts as broken. The comparison
        // with default settings later shows that the 4 is not picked up.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"settings\": {\"decimal_places\": 4}}") << true;
        QTest::newRow("not json") << QByteArray("{settings") << true;
        QTest::newRow("empty object") << QByteArray("{}") << false;
    }
    void file_defaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, broken);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ui_state.json"_s);
        if (!content.isEmpty())
            QVERIFY(test::write_file(path, content));
        // The same guard goes to the load and to the save. The load leaves it pending for a broken
        // file, and that is how the save knows it has to keep the old content.
        CorruptFileGuard guard;
        const LoadedState loaded = load_state_file(path, &guard);
        QCOMPARE(loaded.broken, broken);
        QCOMPARE(guard.pending(), broken);
        // The state is an object even when the file held a list or plain text, so the readers
        // below can look up keys in it.
        QVERIFY(loaded.state.is_object());
        QVERIFY(loaded.state.empty());

        QCOMPARE(settings_from_state(loaded.state), AppSettings());
        // Rows and geometry have no default of their own: an empty optional leaves the choice to
        // the caller.
        QVERIFY(!rows_from_state(loaded.state));
        const WorldClockState clocks = world_clock_from_state(loaded.state);
        QCOMPARE(clocks.city_ids, default_city_id_list());
        // Both sides of the comparison above would change together if the default list lost a
        // city; the fixed count would not.
        QCOMPARE(clocks.city_ids.size(), 57);
        QCOMPARE(clocks.use_12h, false);
        QCOMPARE(clocks.active_tab, u"rate"_s);
        QCOMPARE(clocks.title_tabs, _normalize_title_tab_config());
        QVERIFY(!window_geometry_from_state(loaded.state));

        // The first save sets a broken file aside and then replaces it.
        QVERIFY(write_state_file(path, Json::object(), &guard));
        const QStringList aside = QDir(dir.path()).entryList({u"ui_state.json.corrupt-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), broken ? 1 : 0);
        // The size check above guarantees one entry when broken is true, so first() has something
        // to return. The copy must match byte for byte, byte-order mark included.
        if (broken)
            QCOMPARE(test::read_file(dir.filePath(aside.first())), content);
        QCOMPARE(test::read_file(path), QByteArray("{}"));
    }

    void rows_reading()
    {
        // No value means that no usable row was found: an empty list, an object in place of the
        // list, and a list without any objects all end the same way.
        QVERIFY(!rows_from_state(parse(R"({"rows": []})")));
        QVERIFY(!rows_from_state(parse(R"({"rows": {"code": "USD"}})")));
        QVERIFY(!rows_from_state(parse(R"({"rows": [1, "x", null]})")));

        const auto one = rows_from_state(parse(R"({"rows": [{"code": "JPY"}]})"));
        QVERIFY(one);
        QCOMPARE(*one, (QList<SavedRow> {{u"JPY"_s, u"0"_s}}));

        // The bare 7 is skipped and the other four keep their order. A missing code becomes USD
        // but an empty one stays empty, a null amount becomes 0, and the numbers 12 and 3.5 become
        // text. Neither the comma in 1,000.5 nor the lower case of eur is touched.
        const auto mixed = rows_from_state(parse(
            R"({"rows": [{"amount": "1,000.5"}, 7, {"code": 12, "amount": 3.5}, {"code": "", "amount": 2}, {"code": "eur", "amount": null}]})"));
        QVERIFY(mixed);
        QCOMPARE(*mixed,
            (QList<SavedRow> {{u"USD"_s, u"1,000.5"_s}, {u"12"_s, u"3.5"_s}, {QString(), u"2"_s}, {u"eur"_s, u"0"_s}}));
    }

    // A readable index is held between 0 and rows - 1: with 3 rows, 99 gives 2 and -4 gives 0.
    void active_index_reading_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("expected");
        QTest::newRow("in range") << u"1"_s << 3 << 1;
        QTest::newRow("beyond the rows") << u"99"_s << 3 << 2;
        QTest::newRow("negative") << u"-4"_s << 3 << 0;
        QTest::newRow("text") << u"\"2\""_s << 3 << 2;
        QTest::newRow("not a number") << u"\"x\""_s << 3 << 0;
        // Too large for an int means unreadable, so this falls to 0 and not to the last row as 99
        // does.
        QTest::newRow("huge") << u"1e100"_s << 3 << 0;
    }
    void active_index_reading()
    {
        QFETCH(QString, value);
        QFETCH(int, rows);
        QFETCH(int, expected);
        const Json state = parse(("{\"active_index\": " + value.toStdString() + "}").c_str());
        QCOMPARE(active_index_from_state(state, rows), expected);
    }

    void world_clock_reading()
    {
        const WorldClockState picked = world_clock_from_state(
            parse(R"({"world_clock": {"city_ids": ["tokyo", "atlantis", 5, "utc_plus_05", "tokyo", "utc_plus_15"],
                "use_12h": 1, "active_tab": "clock"}})"));
        // Six entries shrink to three: the unknown names and the number are dropped, while the
        // second tokyo stays. Duplicates are legal and order is preserved.
        QCOMPARE(picked.city_ids, (QStringList {u"tokyo"_s, u"utc_plus_05"_s, u"tokyo"_s}));
        QVERIFY(picked.use_12h);
        QCOMPARE(picked.active_tab, u"clock"_s);

        QCOMPARE(world_clock_from_state(parse(R"({"world_clock": {"city_ids": []}})")).city_ids.size(), 57);
        // A list that is left empty once its unknown names are dropped is treated like an empty
        // one, so the full default set comes back.
        QCOMPARE(world_clock_from_state(parse(R"({"world_clock": {"city_ids": ["x"]}})")).city_ids.size(), 57);
        QCOMPARE(world_clock_from_state(parse(R"({"world_clock": {"active_tab": "nope"}})")).active_tab, u"rate"_s);

        // Only prompts listed, nothing visible: the order is completed and rate shown.
        const WorldClockState hidden = world_clock_from_state(parse(R"({"world_clock": {"active_tab": "dashboard",
            "title_tabs": {"order": ["prompts"], "visibility": {"clock": false, "rate": false, "dashboard": false,
            "prompts": false}}}})"));
        // The listed tab keeps its place in front and the missing ones follow in their default
        // order.
        QCOMPARE(hidden.title_tabs.order, (QStringList {u"prompts"_s, u"clock"_s, u"rate"_s, u"dashboard"_s}));
        QCOMPARE(hidden.title_tabs.visibility.value(u"rate"_s), true);
        // Only rate is switched on to avoid an empty title bar; dashboard stays hidden, so it
        // can't remain the active tab either.
        QCOMPARE(hidden.title_tabs.visibility.value(u"dashboard"_s), false);
        QCOMPARE(hidden.active_tab, u"rate"_s);

        // A hidden active tab falls back to the first visible one in the configured order.
        const WorldClockState fallback = world_clock_from_state(parse(R"({"world_clock": {"active_tab": "dashboard",
            "title_tabs": {"order": ["dashboard", "prompts", "clock", "rate"], "visibility": {"dashboard": false}}}})"));
        // Tabs not named in visibility count as visible, so prompts, next after the hidden
        // dashboard, is chosen although rate is the usual default.
        QCOMPARE(fallback.active_tab, u"prompts"_s);
    }

    // x and y are required, while a missing width or height takes 800 or 1104. A value that is
    // present but unreadable discards the whole geometry.
    void geometry_reading_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("only x and y") << u"{\"x\": 10, \"y\": 20}"_s << true << QRect(10, 20, 800, 1104) << false;
        QTest::newRow("full") << u"{\"maximized\": true, \"x\": 1, \"y\": 2, \"width\": 900, \"height\": 700}"_s << true
                              << QRect(1, 2, 900, 700) << true;
        // The text "200" is first read as a number and then raised to the minimum height of 560,
        // just as the width goes from 100 to 500.
        QTest::newRow("raised to minimum")
            << u"{\"x\": 0, \"y\": 0, \"width\": 100, \"height\": \"200\"}"_s << true << QRect(0, 0, 500, 560) << false;
        QTest::newRow("x not a number") << u"{\"x\": \"left\", \"y\": 0}"_s << false << QRect() << false;
        QTest::newRow("y missing") << u"{\"x\": 0}"_s << false << QRect() << false;
        QTest::newRow("width null") << u"{\"x\": 0, \"y\": 0, \"width\": null}"_s << false << QRect() << false;
        QTest::newRow("huge x") << u"{\"x\": 1e20, \"y\": 0}"_s << false << QRect() << false;
        QTest::newRow("not an object") << u"[0, 0]"_s << false << QRect() << false;
    }
    void geometry_reading()
    {
        QFETCH(QString, window);
        QFETCH(bool, restored);
        QFETCH(QRect, rect);
        QFETCH(bool, maximized);
        const auto geometry = window_geometry_from_state(parse(("{\"window\": " + window.toStdString() + "}").c_str()));
        QCOMPARE(geometry.has_value(), restored);
        // Rows without a restored geometry end here, since there is nothing to dereference.
        if (!geometry)
            return;
        QCOMPARE(QRect(geometry->x, geometry->y, geometry->width, geometry->height), rect);
        QCOMPARE(geometry->maximized, maximized);
    }

    // The comparison covers the whole file byte for byte: key order, two-space indent, the yen
    // sign left unescaped and no line break at the end. A new or moved key has to be entered in
    // the literal too.
    void written_form_has_fixed_key_order_and_indent()
    {
        AppSettings settings;
        settings.language = u"ja"_s;
        WorldClockState clocks;
        clocks.city_ids = {u"tokyo"_s, u"utc_minus_05"_s};
        clocks.active_tab = u"clock"_s;
        // This changes one entry of the default tab setup, so the other three tabs remain visible
        // in the expected text.
        clocks.title_tabs.visibility[u"dashboard"_s] = false;
        const Json state = build_state_json(1, settings, {{u"USD"_s, u"1"_s}, {u"JPY"_s, u"¥ 150.3"_s}}, clocks,
            WindowGeometryState {false, 10, 20, 800, 1040});
        const QByteArray expected = R"({
  "active_index": 1,
  "settings": {
    "launch_on_startup": false,
    "minimize_to_tray_on_close": true,
    "language": "ja",
    "refresh_interval_minutes": 1,
    "rate_source": "open_er",
    "decimal_places": 1,
    "settlement_currency": "USD",
    "prompt_preview_font_size": 13,
    "prompt_title_font_size": 15,
    "prompt_editor_font_size": 14,
    "prompt_editor_line_spacing": 140,
    "stay_on_top": true,
    "toggle_hotkey_enabled": false,
    "toggle_hotkey": "F8"
  },
  "rows": [
    {
      "code": "USD",
      "amount": "1"
    },
    {
      "code": "JPY",
      "amount": "¥ 150.3"
    }
  ],
  "world_clock": {
    "city_ids": [
      "tokyo",
      "utc_minus_05"
    ],
    "use_12h": false,
    "active_tab": "clock",
    "title_tabs": {
      "order": [
        "clock",
        "rate",
        "dashboard",
        "prompts"
      ],
      "visibility": {
        "clock": true,
        "rate": true,
        "dashboard": false,
        "prompts": true
      }
    }
  },
  "window": {
    "maximized": false,
    "x": 10,
    "y": 20,
    "width": 800,
    "height": 1040
  }
})";
        QTemporaryDir dir;
        const QString path = dir.filePath(u"ui_state.json"_s);
        QVERIFY(write_state_file(path, state));
        QCOMPARE(test::read_file(path), expected);

        // What was written reads back as the same values.
        const LoadedState loaded = load_state_file(path);
        QCOMPARE(settings_from_state(loaded.state), settings);
        QCOMPARE(world_clock_from_state(loaded.state).city_ids, clocks.city_ids);
        QCOMPARE(world_clock_from_state(loaded.state).title_tabs, clocks.title_tabs);
        // Two rows were written, so index 1 is the last valid one and comes back without being
        // moved.
        QCOMPARE(active_index_from_state(loaded.state, 2), 1);
    }

    void refused_write_leaves_the_file()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"locked"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/ui_state.json"_s;
        QVERIFY(test::write_file(path, "{\"rows\": []}"));
        // The folder is locked, not the file: without write permission no entry can be created or
        // renamed in it, while the old file stays readable for the last check.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        QString error;
        // The result is stored and checked later because a failing check leaves the function at
        // once. The folder would then stay locked and the temporary directory could not be
        // removed.
        const bool written = write_state_file(path, Json::object(), nullptr, &error);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Permission bits do not stop root, so the write would succeed and the checks below would
        // mean nothing. The skip comes after the permissions are restored.
        if (::geteuid() == 0)
            QSKIP("root may write anywhere");
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QCOMPARE(test::read_file(path), QByteArray("{\"rows\": []}"));
    }
};

// Only values and files are handled, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(MainWindowStateTest)
#include "test_main_window_state.moc"
