// The assistant's app-settings tool in a real main window: the normalisers
// of its loose values, the notes of each kind of request in their order, what
// verify reports for a setting the system refused or the window could not
// take, and the changes reaching the window, its pages and its state file.

#include "ai_tool_harness.h"
#include "core/wise_token_store.h"
#include "shell/currency_row.h"
#include "shell/settings/settings_dialog.h"
#include "shell/world_clock_page.h"
#include "widgets/focus_line_edit.h"
#include "widgets/searchable_pickers.h"
#include "widgets/tab_switcher.h"
#include "widgets/title_bar.h"

#include <QCheckBox>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

// In these tables the column holds the settings record itself and not the general ToolCall, so
// this type needs its own declaration.
Q_DECLARE_METATYPE(zorv::UpdateAppSettingsTool)

namespace {

// English, one EUR row, two clocks, and the other settings at their defaults.
const QByteArray START = R"({"settings": {"language": "en"}, "rows": [{"code": "EUR", "amount": "1"}],
    "world_clock": {"city_ids": ["london", "new_york"]}})";

}  // namespace

// The normalisers only read, so their many rows share one window. Every other test changes
// settings and builds its own from START. A request goes through the harness's run, which gives
// notes and a verdict; the tests then look at the window, its pages and its files, or rebuild the
// window to see what was really saved.
class MainWindowAiSettingsTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. The interval of 15 differs from the default of 1, so the
    // row without a value can tell "keeps the current" from "falls back to the default".
    void initTestCase()
    {
        shared_ = std::make_unique<test::AiToolHarness>(
            R"({"settings": {"language": "en", "refresh_interval_minutes": 15}})");
    }
    void cleanupTestCase() { shared_.reset(); }

    // Inputs and results are all strings so that five functions fit one table; the first column
    // picks the function. An empty expected value means that the input is not accepted.
    void normalisers_data()
    {
        QTest::addColumn<QString>("normaliser");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const char* normaliser, const QString& given, const QString& expected) {
            QTest::newRow(name) << QString::fromLatin1(normaliser) << given << expected;
        };
        // 3 is two away from both 1 and 5, and the smaller option wins. In the same way 10 lies
        // midway between 5 and 15, and 45 between 30 and 60.
        row("interval 3 ties down to 1", "interval", u"3"_s, u"1"_s);
        row("interval 7", "interval", u"7"_s, u"5"_s);
        row("interval 10 ties down to 5", "interval", u"10"_s, u"5"_s);
        row("interval 45 ties down to 30", "interval", u"45"_s, u"30"_s);
        // 1440 is 560 away, nearer than the 4320 of the next row, which is an option itself.
        row("interval 2000", "interval", u"2000"_s, u"1440"_s);
        row("interval option kept", "interval", u"4320"_s, u"4320"_s);
        // Zero and negative numbers are not refused; they end at the smallest option.
        row("interval 0", "interval", u"0"_s, u"1"_s);
        row("interval negative", "interval", u"-3"_s, u"1"_s);
        // The largest 32-bit int, which also shows that measuring the distance to the options does
        // not overflow.
        row("interval far beyond", "interval", u"2147483647"_s, u"43200"_s);
        row("interval null keeps the current", "interval", QString(), u"15"_s);
        row("source ECB", "source", u"ECB"_s, u"frankfurter"_s);
        row("source open-er", "source", u"open-er"_s, u"open_er"_s);
        row("source opener", "source", u"opener"_s, u"open_er"_s);
        row("source exchange-rate-api", "source", u"exchange-rate-api"_s, u"open_er"_s);
        row("source open.er.api", "source", u"open.er.api"_s, u"open_er"_s);
        row("source wise", "source", u" Wise "_s, u"wise"_s);
        // An unknown source gives an empty result instead of a default, which lets the caller
        // report it as skipped.
        row("source xe", "source", u"xe"_s, QString());
        row("city New York", "city", u"New York"_s, u"new_york"_s);
        // Hyphens, spaces and letter case are all accepted, so "UTC minus 12" becomes
        // utc_minus_12.
        row("city utc-plus-08", "city", u"utc-plus-08"_s, u"utc_plus_08"_s);
        row("city UTC minus 12", "city", u"UTC minus 12"_s, u"utc_minus_12"_s);
        // Well formed, but no such city is offered: the shape of an id is not enough.
        row("city utc_plus_15", "city", u"utc_plus_15"_s, QString());
        row("city unknown", "city", u"failed town"_s, QString());
        row("tab world_clock", "tab", u"world_clock"_s, u"clock"_s);
        row("tab currency_list", "tab", u"currency_list"_s, u"rate"_s);
        row("tab Rates", "tab", u" Rates "_s, u"rate"_s);
        row("tab 提示词", "tab", u"提示词"_s, u"prompts"_s);
        row("tab prompt_library", "tab", u"prompt_library"_s, u"prompts"_s);
        // The settings window is no tab, so the name is refused although it sounds like one.
        row("tab settings", "tab", u"settings"_s, QString());
        row("currency usd", "currency", u" usd "_s, u"USD"_s);
        row("currency unknown", "currency", u"XYZ"_s, QString());
    }
    void normalisers()
    {
        QFETCH(QString, normaliser);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QString actual;
        if (normaliser == u"interval") {
            // A null string stands for a record that gives no interval, while "0" is a real value.
            // Testing isNull keeps the two apart: the first keeps 15, the second becomes 1.
            const std::optional<int> minutes = given.isNull() ? std::nullopt : std::optional<int>(given.toInt());
            // The only normaliser here that needs a window, because without a value it answers
            // with the current setting.
            actual = QString::number(shared_->w()._normalize_ai_refresh_interval(minutes));
        } else if (normaliser == u"source") {
            actual = MainWindow::_normalize_ai_rate_source(given);
        } else if (normaliser == u"city") {
            actual = MainWindow::_normalize_ai_clock_city_id(given);
        } else if (normaliser == u"tab") {
            actual = MainWindow::_normalize_ai_tab_id(given);
        } else {
            actual = MainWindow::_valid_currency_code(given);
        }
        // Qt compares a null and an empty string as equal, so a rejected value may come back as
        // either.
        QCOMPARE(actual, expected);
    }

    void notes_and_verify_data()
    {
        QTest::addColumn<UpdateAppSettingsTool>("record");
        QTest::addColumn<bool>("refuse");  // the login entry and the hotkey grab are refused
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        // Taking the record type as a parameter lets the rows be written as bare braces that name
        // only the fields asked for. The defaults describe a verified run without refusals.
        const auto row = [](const char* name, const UpdateAppSettingsTool& record, const QStringList& notes,
                             bool verified = true, const QString& error = {}, bool refuse = false) {
            QTest::newRow(name) << record << refuse << notes << verified << error;
        };

        // A changed request is explained first, then the value in effect is noted. The next row
        // asks for an option and gets only the second note.
        row("interval snapped", {.refresh_interval_minutes = 7},
            {u"Normalized refresh interval: 7 -> 5"_s, u"Updated setting: refresh_interval_minutes = 5"_s});
        row("interval already an option", {.refresh_interval_minutes = 60},
            {u"Updated setting: refresh_interval_minutes = 60"_s});
        // This setting is noted even when it does not change, unlike those gathered in the
        // "everything already in effect" row.
        row("stay on top as it already is", {.stay_on_top = true}, {u"Updated setting: stay_on_top = True"_s});
        row("stay on top off", {.stay_on_top = false}, {u"Updated setting: stay_on_top = False"_s});
        // 12 is cut to 8. Unlike the interval there is no note on the adjustment, and verify
        // accepts the clamped value.
        row("decimal places clamped without a note", {.decimal_places = 12},
            {u"Updated setting: decimal_places = 8"_s});
        // A skipped value is explained in the notes and does not fail the run: verified stays true
        // and the error empty.
        row("wise without a token", {.rate_source = u"wise"_s},
            {u"Skipped setting rate_source to wise: Wise token is not configured."_s});
        row("source by another name", {.rate_source = u"ECB"_s}, {u"Updated setting: rate_source = frankfurter"_s});
        row("unknown source", {.rate_source = u"xe"_s}, {u"Skipped setting rate_source: unsupported value xe"_s});
        row("language", {.language = u"fr"_s}, {u"Updated setting: language = fr"_s});
        row("unknown language", {.language = u"klingon"_s}, {u"Skipped setting language: unsupported value klingon"_s});
        row("settlement currency", {.settlement_currency = u"eur"_s},
            {u"Updated setting: settlement_currency = EUR"_s});
        row("unknown settlement currency", {.settlement_currency = u"ABC"_s},
            {u"Skipped setting settlement_currency: unsupported value ABC"_s});
        row("close to tray off", {.minimize_to_tray_on_close = false},
            {u"Updated setting: minimize_to_tray_on_close = False"_s});
        row("launch at login", {.launch_on_startup = true}, {u"Updated setting: launch_on_startup = True"_s});
        // The same request as above with the system refusing. The setting did not take, so no
        // update is noted, and verify names the field.
        row("refused login entry", {.launch_on_startup = true}, {u"No app setting changed."_s}, false,
            u"launch_on_startup did not update"_s, true);
        // The hotkey text is trimmed and put into its standard spelling, and the switch is noted
        // before the key.
        row("hotkey on", {.toggle_hotkey_enabled = true, .toggle_hotkey = u" ctrl+shift+f8 "_s},
            {u"Updated setting: toggle_hotkey_enabled = True"_s, u"Updated setting: toggle_hotkey = Ctrl+Shift+F8"_s});
        row("refused hotkey", {.toggle_hotkey_enabled = true}, {u"No app setting changed."_s}, false,
            u"toggle_hotkey_enabled did not update"_s, true);
        row("12-hour clocks", {.world_clock_use_12h = true}, {u"Updated setting: world_clock_use_12h = True"_s});
        row("clear the token", {.clear_wise_token = true}, {u"Updated setting: cleared saved Wise token."_s});
        row("clear the token not asked", {.clear_wise_token = false}, {u"No app setting changed."_s});
        row("unknown currency row", {.add_currency = u"XYZ"_s}, {u"Skipped add_currency: unsupported value XYZ"_s});
        // "eur" is first brought to EUR, which START already shows. Finding it there counts as
        // done and not as a failure.
        row("existing currency row", {.add_currency = u"eur"_s}, {u"Currency row already exists: EUR"_s});
        row("clock city", {.add_clock_city = u"tokyo"_s}, {u"Added clock city: Tokyo"_s});
        row("utc clock city", {.add_clock_city = u"utc-plus-08"_s}, {u"Added clock city: UTC+08"_s});
        row("clock city already shown", {.add_clock_city = u"New York"_s}, {u"Clock city already exists: New York"_s});
        // An echoed value holding "failed" is no failure of the run.
        row("unsupported city named failed", {.add_clock_city = u"failed town"_s},
            {u"Skipped add_clock_city: unsupported value failed town"_s});
        row("remove a clock city", {.remove_clock_city = u"new_york"_s}, {u"Removed clock city: New York"_s});
        // A city that is not shown was not removed: the executor fails the run on the note.
        row("remove a city not shown", {.remove_clock_city = u"tokyo"_s}, {u"Clock city not found: tokyo"_s}, false,
            u"Clock city not found: tokyo"_s);
        // An id that names no city is only skipped, while the supported but absent tokyo above
        // fails the run.
        row("unsupported city to remove", {.remove_clock_city = u"atlantis"_s},
            {u"Skipped remove_clock_city: unsupported value atlantis"_s});
        row("active tab", {.active_tab = u"world_clock"_s}, {u"Updated setting: active_tab = clock"_s});
        // The window starts on the rate tab and "rates" is another name for it, so nothing
        // changes.
        row("active tab already", {.active_tab = u"rates"_s}, {u"No app setting changed."_s});
        row("unsupported tab", {.active_tab = u"settings"_s}, {u"Skipped active_tab: unsupported value settings"_s});
        // The request contradicts itself. Visibility is applied first, so dashboard can no longer
        // be opened and the window goes to clock; the note tells where it ended, and verify
        // reports the unmet wish.
        row("hidden requested tab", {.title_tab_visibility = {{u"dashboard"_s, false}}, .active_tab = u"dashboard"_s},
            {u"Updated setting: title_tabs = {'order': ['clock', 'rate', 'dashboard', 'prompts'], 'visibility': "
             "{'clock': True, 'rate': True, 'dashboard': False, 'prompts': True}}"_s,
                u"Updated setting: active_tab = clock"_s},
            false, u"active_tab did not update"_s);
        // One tab has to stay visible, here rate. Verify names only that tab, since the other
        // three were hidden as asked.
        row("hiding all four tabs",
            {.title_tab_visibility
                = {{u"clock"_s, false}, {u"rate"_s, false}, {u"dashboard"_s, false}, {u"prompts"_s, false}}},
            {u"Updated setting: title_tabs = {'order': ['clock', 'rate', 'dashboard', 'prompts'], 'visibility': "
             "{'clock': False, 'rate': True, 'dashboard': False, 'prompts': False}}"_s},
            false, u"title_tab_visibility did not update: rate"_s);
        // "x" is dropped and "prompt" is the same tab as "prompts", so one name is left. The tabs
        // not mentioned follow in their earlier order.
        row("tab order", {.title_tab_order = {u"prompts"_s, u"x"_s, u"prompt"_s}},
            {u"Updated setting: title_tabs = {'order': ['prompts', 'clock', 'rate', 'dashboard'], 'visibility': "
             "{'clock': True, 'rate': True, 'dashboard': True, 'prompts': True}}"_s});
        row("tab order of unknown names only", {.title_tab_order = {u"x"_s, u"y"_s}}, {u"No app setting changed."_s});
        // The unknown "nope" is ignored without a note. The note shows the full set of switches,
        // so those not asked for are seen to be unchanged.
        row("dashboard switches", {.dashboard_visibility = {{u"timeline"_s, false}, {u"nope"_s, false}}},
            {u"Updated setting: dashboard_visibility = {'mini_rate': True, 'server_monitor': True, 'timeline': False, "
             "'finance_group': True, 'cost': True, 'income': True, 'debt': True, 'ai_assistant': True}"_s});
        // Each value repeats what START or the defaults already give, so a changed default breaks
        // this row. stay_on_top is left out because it is noted in any case.
        row("everything already in effect",
            {.launch_on_startup = false,
                .minimize_to_tray_on_close = true,
                .language = u"en"_s,
                .refresh_interval_minutes = 1,
                .rate_source = u"open_er"_s,
                .decimal_places = 1,
                .settlement_currency = u"USD"_s,
                .toggle_hotkey_enabled = false,
                .toggle_hotkey = u"F8"_s,
                .world_clock_use_12h = false,
                .title_tab_visibility = {{u"clock"_s, true}},
                .title_tab_order = {u"clock"_s},
                .active_tab = u"rate"_s,
                .dashboard_visibility = {{u"cost"_s, true}}},
            {u"No app setting changed."_s});
        row("nothing asked", {}, {u"No app setting changed."_s});
        // The notes come in the order in which the settings are handled, and a skipped value does
        // not stop those after it.
        row("skips beside changes",
            {.language = u"xx"_s, .decimal_places = 3, .add_currency = u"ZZZ"_s, .active_tab = u"dashboard"_s},
            {u"Skipped setting language: unsupported value xx"_s, u"Updated setting: decimal_places = 3"_s,
                u"Skipped add_currency: unsupported value ZZZ"_s, u"Updated setting: active_tab = dashboard"_s});
    }
    void notes_and_verify()
    {
        QFETCH(UpdateAppSettingsTool, record);
        QFETCH(bool, refuse);
        QFETCH(QStringList, notes);
        QFETCH(bool, verified);
        QFETCH(QString, error);
        // A new window for each row: the expected notes depend on what START has in effect.
        test::AiToolHarness h(START);
        // Both refusals have to be set before the run, as the login entry and the hotkey are
        // requested while the record is applied.
        h.login->refuse = refuse;
        h.hotkey->refuse_all = refuse;
        const ToolExecutionResult result = h.run(record);
        QCOMPARE(result.notes, notes);
        QCOMPARE(result.verified, verified);
        QCOMPARE(result.error, error);
    }

    void a_request_changes_the_window_and_its_state_file()
    {
        // "use 12-hour clocks, add Tokyo and hide the prompts tab"
        test::AiToolHarness h(START);
        MainWindow& w = h.w();
        // Starting the window may already have written its state, so only the difference is
        // judged.
        const int writes = w.state_write_count();
        // "prompt" is one of the loose names for the prompts tab; the note and the saved state use
        // the id "prompts".
        const ToolExecutionResult result = h.run(UpdateAppSettingsTool {
            .world_clock_use_12h = true, .add_clock_city = u"tokyo"_s, .title_tab_visibility = {{u"prompt"_s, false}}});
        QVERIFY2(result.verified, qPrintable(result.error));
        QCOMPARE(result.notes,
            QStringList({u"Updated setting: world_clock_use_12h = True"_s,
                u"Updated setting: title_tabs = {'order': ['clock', 'rate', 'dashboard', 'prompts'], 'visibility': "
                "{'clock': True, 'rate': True, 'dashboard': True, 'prompts': False}}"_s,
                u"Added clock city: Tokyo"_s}));
        QCOMPARE(w.title_bar->tab_switch->tabs(), QStringList({u"clock"_s, u"rate"_s, u"dashboard"_s}));
        QCOMPARE(w._clock_page->city_ids(), QStringList({u"london"_s, u"new_york"_s, u"tokyo"_s}));
        QVERIFY(w._clock_page->use_12h());
        // The settings application writes once, the city joins the same batch.
        QVERIFY(w.state_write_count() - writes <= 2);

        // Builds the window again, so the checks below see only what was saved. It is fetched
        // through h.w() again because w was bound to the earlier window.
        h.rebuild();
        QVERIFY(h.w()._clock_page->use_12h());
        QCOMPARE(h.w()._clock_page->city_ids(), QStringList({u"london"_s, u"new_york"_s, u"tokyo"_s}));
        QCOMPARE(h.w().title_tab_config().visibility.value(u"prompts"_s), false);
    }

    void a_currency_row_is_added_once_without_taking_focus()
    {
        test::AiToolHarness h(START);
        MainWindow& w = h.w();
        // Remembered before the run: the row the user is working in must stay active when another
        // one is added.
        CurrencyRow* active = w.active_row;
        ToolExecutionResult result = h.run(UpdateAppSettingsTool {.add_currency = u"usd"_s});
        QVERIFY(result.verified);
        QCOMPARE(result.notes, QStringList {u"Added currency row: USD"_s});
        QCOMPARE(w.rows.size(), 2);
        QCOMPARE(w.rows.last()->code(), u"USD"_s);
        // A row added by the assistant starts at zero.
        QCOMPARE(w.rows.last()->amount_edit->text(), u"0"_s);
        QCOMPARE(w.active_row, active);

        // The first request said "usd" and this one "USD"; both mean the same row, so the count
        // stays at two.
        result = h.run(UpdateAppSettingsTool {.add_currency = u"USD"_s});
        QVERIFY(result.verified);
        QCOMPARE(result.notes, QStringList {u"Currency row already exists: USD"_s});
        QCOMPARE(w.rows.size(), 2);

        h.rebuild();
        QCOMPARE(h.w().rows.size(), 2);
    }

    // One record reaches three places: the rate manager, the dashboard page and the files. The
    // settlement currency is kept in both dashboard.json and the state file, and the two have to
    // agree.
    void switches_reach_the_dashboard_file_and_the_source_the_rate_manager()
    {
        test::AiToolHarness h(START);
        MainWindow& w = h.w();
        const ToolExecutionResult result = h.run(UpdateAppSettingsTool {.rate_source = u"frankfurter"_s,
            .settlement_currency = u"JPY"_s,
            .dashboard_visibility = {{u"cost"_s, false}}});
        QVERIFY2(result.verified, qPrintable(result.error));
        QCOMPARE(w.rate_manager->rate_source_id(), u"frankfurter"_s);
        QCOMPARE(w._dashboard_page->get_settlement_currency(), u"JPY"_s);
        const std::optional<Json> dashboard = parse_json(test::read_file(h.fixture.data().file(u"dashboard.json"_s)));
        // The parser gives an empty optional for text it cannot read, so this comes before the
        // first dereference.
        QVERIFY(dashboard);
        QVERIFY((*dashboard)["dashboard_visibility"]["cost"] == Json(false));
        QVERIFY((*dashboard)["settlement_currency"] == Json("JPY"));
        const Json state = h.fixture.read_state();
        QVERIFY(state["settings"]["rate_source"] == Json("frankfurter"));
        QVERIFY(state["settings"]["settlement_currency"] == Json("JPY"));
    }

    void an_open_settings_dialog_follows_and_keeps_the_change()
    {
        test::AiToolHarness h(START);
        MainWindow& w = h.w();
        // Opened before the run, so that its controls hold the old values and have to be updated
        // by the change.
        w.show_settings();
        SettingsDialog* dialog = w.settings_dialog;
        QVERIFY(dialog);
        const ToolExecutionResult result
            = h.run(UpdateAppSettingsTool {.decimal_places = 4, .add_clock_city = u"tokyo"_s});
        QVERIFY(result.verified);
        QCOMPARE(dialog->decimal_places_combo->currentData().toInt(), 4);
        QVERIFY(dialog->clock_city_ids().contains(u"tokyo"_s));
        // The dialog's next autosave carries the assistant's change along.
        dialog->close_to_tray_checkbox->toggle();
        QCOMPARE(w.settings.decimal_places, 4);
        QCOMPARE(w.settings.minimize_to_tray_on_close, false);
    }

    void the_wise_source_follows_the_token()
    {
        test::AiToolHarness h(START);
        // Verified on its own, since without a stored token the next request would be skipped for
        // a reason this step does not test.
        QVERIFY(save_wise_bearer_token(u"secret-token"_s));
        ToolExecutionResult result = h.run(UpdateAppSettingsTool {.rate_source = u"wise"_s});
        QVERIFY(result.verified);
        QCOMPARE(result.notes, QStringList {u"Updated setting: rate_source = wise"_s});

        // A token the same record deletes is no token for the source.
        h.run(UpdateAppSettingsTool {.rate_source = u"open_er"_s});
        // The note on the source comes before the one on the token, yet the source is already
        // refused: the coming deletion is taken into account when the source is judged.
        result = h.run(UpdateAppSettingsTool {.rate_source = u"wise"_s, .clear_wise_token = true});
        QVERIFY(result.verified);
        QCOMPARE(result.notes,
            QStringList({u"Skipped setting rate_source to wise: Wise token is not configured."_s,
                u"Updated setting: cleared saved Wise token."_s}));
        QVERIFY(!has_saved_wise_token());
        QCOMPARE(h.w().settings.rate_source, u"open_er"_s);

        // Not naming a source adds no Wise note, whatever the current source.
        result = h.run(UpdateAppSettingsTool {.decimal_places = 2});
        QCOMPARE(result.notes, QStringList {u"Updated setting: decimal_places = 2"_s});
    }

    // A list with one name is first completed to a full order, and that order is compared with the
    // current one. The first run moves rate to the front and the second finds it there, so no
    // update is noted.
    void unchanged_title_tabs_are_no_change()
    {
        test::AiToolHarness h(START);
        const ToolExecutionResult result = h.run(UpdateAppSettingsTool {.title_tab_order = {u"rate"_s}});
        QCOMPARE(result.notes.size(), 1);
        QVERIFY(result.notes.first().startsWith(u"Updated setting: title_tabs = {'order': ['rate', 'clock'"_s));
        const ToolExecutionResult again = h.run(UpdateAppSettingsTool {.title_tab_order = {u"rate"_s}});
        QCOMPARE(again.notes, QStringList {u"No app setting changed."_s});
    }

private:
    // Exists only between initTestCase and cleanupTestCase. Tests that change settings must not
    // use it, since the normaliser rows count on its interval of 15.
    std::unique_ptr<test::AiToolHarness> shared_;
};

// Defines a main of its own, so this test is built as a separate program from the one for the
// prompts.
QTEST_MAIN(MainWindowAiSettingsTest)
#include "test_main_window_ai_settings.moc"
