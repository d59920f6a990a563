// The settings dialog's frame and values: tab selection, loading without
// saving, the save payload with its checks, the status line, option labels,
// the hotkey field, the AI tab's Save, and retranslation.

#include "core/world_clock.h"
#include "fake_compositor.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_title_tab_row.h"
#include "test_env.h"
#include "widgets/reorderable_container.h"
#include "widgets/searchable_pickers.h"

#include <QCheckBox>
#include <QImage>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace zorv;
using namespace Qt::StringLiterals;

// Makes AccountState known to Qt's meta-type system, so that the account_panel data can carry it
// as a column of its own.
Q_DECLARE_METATYPE(zorv::AccountState)

namespace {

// An AI editor that does what it is told and remembers how it was built.
class FakeAiEditor final : public AiSettingsEditor
{
public:
    // Keeps the settings and the language it was given, so a test can see what the dialog handed
    // over. The parent goes to the base class, and the tests never delete an editor themselves.
    FakeAiEditor(const Json& settings, const QString& language, bool accept, QWidget* parent)
        : AiSettingsEditor(parent)
        , settings(settings)
        , language(language)
        , accept(accept)
    { }
    // Counts the call before answering, so a refused attempt is counted too. The answer was copied
    // when the editor was made: changing AiFakes::accept later affects only editors made after
    // that.
    bool apply_changes() override
    {
        ++apply_calls;
        return accept;
    }
    // Gives back the public field as it is now. A test imitates a user's edit by writing into that
    // field.
    Json selected_settings() const override { return settings; }

    Json settings;
    QString language;
    bool accept;
    int apply_calls = 0;
};

// The two callbacks for the AI tab with their results preset. Both capture this object, so it has
// to be declared before the dialog that uses them and outlive it.
struct AiFakes
{
    bool accept = true;
    bool saver_result = true;
    QList<FakeAiEditor*> editors;  // every editor made, the latest last
    QList<Json> saved;

    // Must run before the dialog is built, since the callbacks travel in the constructor's
    // arguments.
    void install(SettingsDialogArgs& args)
    {
        args.ai_settings_editor_factory = [this](const Json& settings, const QString& lang, QWidget* parent) {
            auto* editor = new FakeAiEditor(settings, lang, accept, parent);
            editors << editor;
            return editor;
        };
        // Records the settings before it answers, so a save that is told to fail still leaves an
        // entry in the list.
        args.ai_settings_saver = [this](const Json& settings) {
            saved << settings;
            return saver_result;
        };
    }
};

// Collects what the dialog sends.
struct Recorder
{
    // Attached after the dialog is built, so signals sent during construction are not seen here.
    // The receivers run directly inside the emit, so a test can read the lists right after
    // changing a control, without waiting.
    explicit Recorder(SettingsDialog& dialog)
    {
        QObject::connect(&dialog, &SettingsDialog::save_requested, [this](const SettingsPayload& p) { payloads << p; });
        QObject::connect(&dialog, &SettingsDialog::dashboard_visibility_changed,
            [this](const QMap<QString, bool>& v) { previews << v; });
        QObject::connect(&dialog, &SettingsDialog::language_changed,
            [this](const QString& code) { events << u"language:"_s + code; });
        QObject::connect(
            &dialog, &SettingsDialog::save_requested, [this](const SettingsPayload&) { events << u"save"_s; });
    }
    QList<SettingsPayload> payloads;
    QList<QMap<QString, bool>> previews;
    // Holds only language changes and saves, in the order they arrived. Previews and settlement
    // changes do not appear in it.
    QStringList events;
};

// A small catalog of three currencies with USD already added. The other values are the defaults of
// SettingsDialogArgs, and a test changes only what it is about.
SettingsDialogArgs english_args()
{
    SettingsDialogArgs args;
    args.language_code = u"en"_s;
    args.catalog = {{u"EUR"_s, u"Euro"_s}, {u"JPY"_s, u"Japanese Yen"_s}, {u"USD"_s, u"US Dollar"_s}};
    args.added_codes = {u"USD"_s};
    return args;
}

// Looks a choice up by its code and not by its label, so it works the same in any language. A code
// that is not offered gives a negative index, which pick() turns into a failure.
int index_of(const SearchableOptionPicker* picker, const QString& code)
{
    return picker->findData(code);
}

// Chooses an option through the same index change for any of the pickers. A failed check returns
// from this helper only: the choice stays as it was and the test body goes on, already marked as
// failed.
void pick(SearchableOptionPicker* picker, const QString& code)
{
    const int index = index_of(picker, code);
    QVERIFY2(index >= 0, qPrintable(code));
    picker->setCurrentIndex(index);
}

// The rows come in the order of the title tab list, so first() and last() speak about position. A
// widget of another class would come out as null.
QList<SettingsTitleTabRow*> title_rows(const SettingsDialog& dialog)
{
    QList<SettingsTitleTabRow*> rows;
    for (QWidget* widget : dialog.title_tabs_list->rows())
        rows << qobject_cast<SettingsTitleTabRow*>(widget);
    return rows;
}

// Returns the whole style sheet, not just a colour. The comparisons with RED and GREEN hold only
// if the label carries exactly that text, and an empty string means that no colour was set.
QString label_color(const QLabel* label)
{
    return label->styleSheet();
}

// Compared letter by letter with the labels' style sheets, so the spacing and the semicolon count
// as well.
const QString RED = u"color: #ff8d8d;"_s;
const QString GREEN = u"color: #7be495;"_s;

}  // namespace

// The usual pattern is to build a dialog from english_args(), attach a Recorder, change one
// control and compare what was sent. Many of the dialogs are never shown, because the values,
// texts and signals can be checked without that. The AI tab gets AiFakes here, so the order of its
// steps can be tested apart from the real panel.
class SettingsDialogTest final : public QObject
{
    Q_OBJECT

private slots:
    // ---- Tabs ------------------------------------------------------------------------

    void set_active_tab_data()
    {
        // The column is a QVariant because a tab can be chosen by number or by name, and the test
        // has to call a different overload for each.
        QTest::addColumn<QVariant>("tab");
        QTest::addColumn<int>("expected");
        QTest::newRow("index 3") << QVariant(3) << 3;
        QTest::newRow("Prompt") << QVariant(u"Prompt"_s) << 3;
        // A name is matched without regard to case or surrounding blanks, and both "Prompt" and
        // "prompts" lead to tab 3.
        QTest::newRow("blank-padded prompts") << QVariant(u" prompts "_s) << 3;
        QTest::newRow("ai") << QVariant(u"ai"_s) << 5;
        QTest::newRow("ACCOUNT") << QVariant(u"ACCOUNT"_s) << 6;
        // The tabs are numbered 0 to 6, so 7 and -1 are just outside the range. An ignored request
        // leaves the dialog on tab 1, where the test put it.
        QTest::newRow("index 7 ignored") << QVariant(7) << 1;
        QTest::newRow("index -1 ignored") << QVariant(-1) << 1;
        QTest::newRow("unknown name ignored") << QVariant(u"x"_s) << 1;
    }

    void set_active_tab()
    {
        QFETCH(QVariant, tab);
        QFETCH(int, expected);
        SettingsDialog dialog(english_args());
        // Starts on a tab that is neither the first one nor the target of a valid row, so a result
        // of 1 can only mean that the request was ignored.
        dialog.set_active_tab(1);
        // The type stored in the variant picks the overload: a number goes in as an index,
        // anything else as a name.
        if (tab.typeId() == QMetaType::Int)
            dialog.set_active_tab(tab.toInt());
        else
            dialog.set_active_tab(tab.toString());
        QCOMPARE(dialog.active_tab(), expected);
        // Exactly one button may be on. The "active" property is checked apart from the checked
        // state, as the two are separate values that have to agree.
        for (int i = 0; i < dialog.settings_tab_buttons.size(); ++i) {
            QCOMPARE(dialog.settings_tab_buttons[i]->isChecked(), i == expected);
            QCOMPARE(dialog.settings_tab_buttons[i]->property("active").toBool(), i == expected);
        }
    }

    void selector_buttons()
    {
        SettingsDialogArgs args = english_args();
        // Gives one tab a very long title and another a single letter, to reach both ends of the
        // width rule. The other keys get their normal English text.
        args.translator = [](const QString& key) {
            if (key == u"currency_list")
                return u"A very long title for the currencies tab of the settings"_s;
            if (key == u"world_clock")
                return u"W"_s;
            return translate(u"en"_s, key);
        };
        SettingsDialog dialog(args);
        QCOMPARE(dialog.settings_tab_buttons.size(), 7);
        QPushButton* account = dialog.settings_tab_buttons[SettingsDialog::AccountTab];
        // The account tab is an icon button of fixed width without text, so its title is to be
        // found only in the tool tip.
        QCOMPARE(account->width(), 44);
        QVERIFY(account->text().isEmpty());
        QVERIFY(!account->icon().isNull());
        QCOMPARE(account->toolTip(), SettingsDialog::account_tab_title());
        // The long title must get a button at least 172 wide, while the one-letter title gets the
        // smallest width of 72.
        QVERIFY(dialog.settings_tab_buttons[SettingsDialog::RateTab]->minimumWidth() >= 172);
        QCOMPARE(dialog.settings_tab_buttons[SettingsDialog::ClockTab]->minimumWidth(), 72);
        QCOMPARE(dialog.settings_tab_buttons[SettingsDialog::GeneralTab]->text(), u"General"_s);
    }

    void hidden_tab_is_left_out()
    {
        SettingsDialog dialog(english_args());
        // The AI tab is opened first, so that hiding it takes away the active tab and the dialog
        // has to move to General.
        dialog.set_active_tab(u"ai"_s);
        dialog.set_tab_available(SettingsDialog::AiTab, false);
        QCOMPARE(dialog.active_tab(), int(SettingsDialog::GeneralTab));
        // isHidden() is asked because the dialog is never shown. isVisible() would be false for
        // any child here and would prove nothing.
        QVERIFY(dialog.settings_tab_buttons[SettingsDialog::AiTab]->isHidden());
        // A tab that is left out cannot be reached by its name either, so the dialog stays on
        // General.
        dialog.set_active_tab(u"ai"_s);
        QCOMPARE(dialog.active_tab(), int(SettingsDialog::GeneralTab));
        dialog.set_update_buttons_available(false);
        QVERIFY(dialog.check_update_button->isHidden());
        QVERIFY(dialog.install_update_button->isHidden());
    }

    void takes_stay_on_top_from_its_window()
    {
        // The window is declared before the dialog that has it as parent. The dialog is then
        // destroyed first, so the parent never tries to delete an object that lives on the stack.
        QMainWindow on_top;
        on_top.setWindowFlags(on_top.windowFlags() | Qt::WindowStaysOnTopHint);
        SettingsDialog above(english_args(), &on_top);
        QVERIFY(above.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(above.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(above.isModal());

        // The other direction: under an ordinary window the dialog does not put itself on top of
        // other programs.
        QMainWindow plain;
        SettingsDialog normal(english_args(), &plain);
        QVERIFY(!normal.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    // ---- Loading values ------------------------------------------------------------------

    void construction_clamps_and_sends_nothing()
    {
        SettingsDialogArgs args = english_args();
        // A number outside its range moves to the nearest end: 12 decimal places become 8, a
        // preview size of 2 becomes 11, a title size of 99 becomes 28 and an editor size of 9
        // becomes 10.
        args.decimal_places = 12;
        // The code is trimmed and put in capitals before it is looked up, so " eur " finds EUR.
        args.settlement_currency = u" eur "_s;
        args.prompt_preview_font_size = 2;
        args.prompt_title_font_size = 99;
        args.prompt_editor_font_size = 9;
        args.prompt_editor_line_spacing = 115;
        // Not one of the offered intervals, so the picker shows 1. The unknown rate source falls
        // back to open_er in the same way.
        args.refresh_interval_minutes = 7;
        args.rate_source_id = u"nope"_s;
        // The unknown key is passed over without harm. A part that the map does not name, such as
        // mini_rate, stays visible.
        args.dashboard_visibility = {{u"timeline"_s, false}, {u"unknown"_s, false}};
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        QCOMPARE(dialog.decimal_places_combo->current_code(), u"8"_s);
        QCOMPARE(dialog.settlement_currency_combo->current_code(), u"EUR"_s);
        QCOMPARE(dialog.prompt_preview_font_combo->current_code(), u"11"_s);
        QCOMPARE(dialog.prompt_title_font_combo->current_code(), u"28"_s);
        QCOMPARE(dialog.prompt_editor_font_combo->current_code(), u"10"_s);
        // A clamped value that is no option falls back to the first one.
        QCOMPARE(dialog.prompt_editor_line_spacing_combo->current_code(), u"110"_s);
        QCOMPARE(dialog.refresh_interval_combo->current_code(), u"1"_s);
        QCOMPARE(dialog.rate_source_combo->current_code(), u"open_er"_s);
        QVERIFY(!dialog.dashboard_checkbox(u"timeline"_s)->isChecked());
        QVERIFY(dialog.dashboard_checkbox(u"mini_rate"_s)->isChecked());
        // No cities were given, so the dialog starts with the default list.
        QCOMPARE(dialog.clock_city_ids(), default_city_id_list());
        // A payload sent while building would have left "Autosaved" here.
        QVERIFY(dialog.autosave_status_label->text().isEmpty());
        // The install button is off until the dialog is told that an update is available.
        QVERIFY(!dialog.install_update_button->isEnabled());
        QCOMPARE(dialog.current_payload().settlement_currency, u"EUR"_s);
        // The recorder came too late for the construction itself, which the empty status line
        // covers. This check shows that reading current_payload() sends nothing.
        QVERIFY(recorder.payloads.isEmpty());
    }

    // Loads values that differ from the ones the dialog was built with. The setters change the
    // same controls as a user would, so the saves have to be held back while they run and must
    // work again afterwards.
    void set_settings_values_loads_without_saving()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        SettingsValues values;
        values.launch_on_startup = true;
        values.minimize_to_tray = false;
        values.language_code = u"en"_s;
        values.refresh_interval_minutes = 60;
        values.rate_source_id = u"frankfurter"_s;
        values.decimal_places = 4;
        values.settlement_currency = u"jpy"_s;
        values.prompt_preview_font_size = 20;
        values.prompt_title_font_size = 21;
        values.prompt_editor_font_size = 22;
        values.prompt_editor_line_spacing = 200;
        values.hotkey_enabled = true;
        values.hotkey_text = u"Ctrl+Alt+K"_s;
        values.dashboard_visibility = QMap<QString, bool> {{u"server_monitor"_s, false}};
        // Names only two of the four title tabs and hides one of them, to see how a short stored
        // order is completed.
        values.title_tab_config = Json::parse(R"({"order": ["prompts", "clock"], "visibility": {"clock": false}})");
        dialog.set_settings_values(values);

        QVERIFY(recorder.payloads.isEmpty());
        // Loading does send one preview of the dashboard parts, but no save.
        QCOMPARE(recorder.previews.size(), 1);
        QVERIFY(dialog.startup_checkbox->isChecked());
        QVERIFY(!dialog.close_to_tray_checkbox->isChecked());
        QCOMPARE(dialog.refresh_interval_combo->current_code(), u"60"_s);
        QCOMPARE(dialog.rate_source_combo->current_code(), u"frankfurter"_s);
        QCOMPARE(dialog.decimal_places_combo->current_code(), u"4"_s);
        QCOMPARE(dialog.settlement_currency_combo->current_code(), u"JPY"_s);
        QCOMPARE(dialog.prompt_editor_line_spacing_combo->current_code(), u"200"_s);
        QVERIFY(dialog.hotkey_enable_checkbox->isChecked());
        QCOMPARE(dialog._current_hotkey_text(), u"Ctrl+Alt+K"_s);
        QVERIFY(!dialog.dashboard_checkbox(u"server_monitor"_s)->isChecked());
        // The stored tabs keep their places at the front, and the ones not named follow: prompts
        // and clock, then rate and dashboard.
        QCOMPARE(dialog._title_tab_config_payload().order,
            (QStringList {u"prompts"_s, u"clock"_s, u"rate"_s, u"dashboard"_s}));

        // After loading, a change saves again.
        dialog.clock_12h_checkbox->toggle();
        QCOMPARE(recorder.payloads.size(), 1);
    }

    // The city list and the 12-hour box have a setter of their own. It ticks the same box that
    // saves when a user toggles it, so it has to hold the save back too.
    void world_clock_values_load_without_saving()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        dialog.set_world_clock_values({u"tokyo"_s}, true);
        QVERIFY(dialog.clock_12h_checkbox->isChecked());
        QCOMPARE(dialog.clock_city_ids(), QStringList {u"tokyo"_s});
        QVERIFY(recorder.payloads.isEmpty());
    }

    // ---- The payload ----------------------------------------------------------------------

    void payload_holds_every_value_in_place()
    {
        SettingsDialogArgs args = english_args();
        args.launch_on_startup = true;
        args.minimize_to_tray = false;
        args.refresh_interval_minutes = 1440;
        args.rate_source_id = u"frankfurter"_s;
        args.decimal_places = 3;
        args.settlement_currency = u"EUR"_s;
        args.hotkey_enabled = true;
        args.hotkey_text = u"Ctrl+Shift+F8"_s;
        args.prompt_preview_font_size = 12;
        args.prompt_title_font_size = 16;
        args.prompt_editor_font_size = 18;
        args.prompt_editor_line_spacing = 150;
        args.dashboard_visibility = {{u"debt"_s, false}};
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        // One change sends the whole set of values, not only the one that changed. The box used to
        // start the save is itself checked as use_12h.
        dialog.clock_12h_checkbox->setChecked(true);

        QCOMPARE(recorder.payloads.size(), 1);
        const SettingsPayload& p = recorder.payloads.first();
        QCOMPARE(p.launch_on_startup, true);
        QCOMPARE(p.minimize_to_tray, false);
        QCOMPARE(p.language_code, u"en"_s);
        QCOMPARE(p.refresh_interval_minutes, 1440);
        QCOMPARE(p.rate_source_id, u"frankfurter"_s);
        QCOMPARE(p.decimal_places, 3);
        QCOMPARE(p.settlement_currency, u"EUR"_s);
        QCOMPARE(p.use_12h, true);
        QCOMPARE(p.wise_token_text, QString());
        QCOMPARE(p.clear_wise_token, false);
        QCOMPARE(p.hotkey_enabled, true);
        QCOMPARE(p.hotkey_text, u"Ctrl+Shift+F8"_s);
        // Only one part was given in the arguments, but the payload names all eight, so a receiver
        // does not have to fill in defaults.
        QCOMPARE(p.dashboard_visibility.size(), 8);
        // The fallback is the opposite of the expected value, so a key that is not in the map
        // fails the check too. The next line does the same, with the fallback false that value()
        // uses by itself.
        QCOMPARE(p.dashboard_visibility.value(u"debt"_s, true), false);
        QCOMPARE(p.dashboard_visibility.value(u"cost"_s), true);
        // Without a stored configuration the payload carries the same result as normalizing
        // nothing: the default order and visibility.
        QCOMPARE(p.title_tab_config, _normalize_title_tab_config());
        QCOMPARE(p.prompt_preview_font_size, 12);
        QCOMPARE(p.prompt_title_font_size, 16);
        QCOMPARE(p.prompt_editor_font_size, 18);
        QCOMPARE(p.prompt_editor_line_spacing, 150);
    }

    // Each name matches one branch of the test below. A name without a branch would change
    // nothing, and its row would fail with no payload.
    void every_setting_control_saves_once_data()
    {
        QTest::addColumn<QString>("control");
        for (const char* control :
            {"startup", "tray", "hotkey box", "12h", "interval", "decimals", "preview font", "title font",
                "editor font", "line spacing", "settlement", "rate source", "language", "mini_rate", "title tab box"})
            QTest::newRow(control) << QString::fromLatin1(control);
    }

    // Asks for exactly one save per change. None would mean that a control is not connected, and
    // two that it saves along two paths, for example once for itself and once through a preview.
    // The picks choose values that differ from the starting ones.
    void every_setting_control_saves_once()
    {
        QFETCH(QString, control);
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        if (control == u"startup")
            dialog.startup_checkbox->toggle();
        else if (control == u"tray")
            dialog.close_to_tray_checkbox->toggle();
        else if (control == u"hotkey box")
            dialog.hotkey_enable_checkbox->toggle();
        else if (control == u"12h")
            dialog.clock_12h_checkbox->toggle();
        else if (control == u"interval")
            pick(dialog.refresh_interval_combo, u"30"_s);
        else if (control == u"decimals")
            pick(dialog.decimal_places_combo, u"5"_s);
        else if (control == u"preview font")
            pick(dialog.prompt_preview_font_combo, u"20"_s);
        else if (control == u"title font")
            pick(dialog.prompt_title_font_combo, u"20"_s);
        else if (control == u"editor font")
            pick(dialog.prompt_editor_font_combo, u"20"_s);
        else if (control == u"line spacing")
            pick(dialog.prompt_editor_line_spacing_combo, u"200"_s);
        else if (control == u"settlement")
            pick(dialog.settlement_currency_combo, u"JPY"_s);
        else if (control == u"rate source")
            pick(dialog.rate_source_combo, u"frankfurter"_s);
        else if (control == u"language")
            pick(dialog.language_combo, u"de"_s);
        else if (control == u"mini_rate")
            dialog.dashboard_checkbox(u"mini_rate"_s)->toggle();
        else if (control == u"title tab box")
            title_rows(dialog).first()->visible_checkbox->toggle();
        QCOMPARE(recorder.payloads.size(), 1);
    }

    void previews_come_before_the_save()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        QStringList settlement;
        // The check runs inside the signal, at the moment the preview goes out. A later look at
        // the lists could not tell which of the two came first.
        connect(&dialog, &SettingsDialog::settlement_currency_changed, this, [&](const QString& code) {
            settlement << code;
            QVERIFY(recorder.payloads.isEmpty());
        });
        pick(dialog.settlement_currency_combo, u"JPY"_s);
        QCOMPARE(settlement, QStringList {u"JPY"_s});
        QCOMPARE(recorder.payloads.size(), 1);

        pick(dialog.language_combo, u"fr"_s);
        // The first event is the save of the settlement currency picked above, so mid(1) skips it.
        // The list reads save, language:fr, save.
        QCOMPARE(recorder.events.mid(1), (QStringList {u"language:fr"_s, u"save"_s}));
        QCOMPARE(recorder.payloads.last().language_code, u"fr"_s);
    }

    void hotkey_payload_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("hotkey");  // sent text, else the hint's key
        // An enabled hotkey is sent in the program's own spelling, with Meta as Win and Del as
        // Delete. A disabled one is sent just as it was typed, without a check, so an unfinished
        // hotkey does not block the other settings.
        QTest::newRow("Meta+K on is Win+K") << true << u"Meta+K"_s << true << u"Win+K"_s;
        QTest::newRow("Meta+K off is sent raw") << false << u"Meta+K"_s << true << u"Meta+K"_s;
        QTest::newRow("Del on is Delete") << true << u"Del"_s << true << u"Delete"_s;
        QTest::newRow("empty off is sent") << false << QString() << true << QString();
        QTest::newRow("four keys off is sent") << false << u"Ctrl+Alt+Shift+K"_s << true << u"Ctrl+Alt+Shift+K"_s;
        // Enabled, the text has to name a key, and four keys are too many. The last column then
        // holds the key of the hint text, since no hotkey is sent.
        QTest::newRow("empty on is refused") << true << QString() << false << u"empty"_s;
        QTest::newRow("four keys on is refused") << true << u"Ctrl+Alt+Shift+K"_s << false << u"invalid"_s;
    }

    void hotkey_payload()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        QFETCH(QString, hotkey);
        SettingsDialogArgs args = english_args();
        args.hotkey_enabled = enabled;
        args.hotkey_text = typed;
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        // The result of the call tells whether the payload went out, and it has to agree with what
        // the recorder saw.
        QCOMPARE(dialog._emit_save_payload(), sent);
        if (sent) {
            QCOMPARE(recorder.payloads.size(), 1);
            QCOMPARE(recorder.payloads.first().hotkey_text, hotkey);
            // The checks below are for the refused rows only.
            return;
        }
        // A refused hotkey holds back the whole payload. The reason is shown in red twice: beside
        // the field and on the status line.
        QVERIFY(recorder.payloads.isEmpty());
        QCOMPARE(dialog.hotkey_hint->text(), hotkey_text(u"en"_s, hotkey));
        QCOMPARE(label_color(dialog.hotkey_hint), RED);
        QCOMPARE(dialog.autosave_status_label->text(), u"Autosave failed: invalid or conflicting hotkey"_s);
        QCOMPARE(label_color(dialog.autosave_status_label), RED);
    }

    void finance_group_off_hides_its_parts_in_the_payload()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        dialog.dashboard_checkbox(u"finance_group"_s)->setChecked(false);
        // The preview, the save, then the dependency's second preview.
        QCOMPARE(recorder.previews.size(), 2);
        QCOMPARE(recorder.payloads.size(), 1);
        // The three parts count as hidden in the payload and the preview, but their boxes keep
        // their ticks and are only disabled. The user's own choice is not lost while the group is
        // off.
        for (const char* key : {"cost", "income", "debt"}) {
            QCOMPARE(recorder.payloads.first().dashboard_visibility.value(QString::fromLatin1(key)), false);
            QCOMPARE(recorder.previews.last().value(QString::fromLatin1(key)), false);
            QCheckBox* box = dialog.dashboard_checkbox(QString::fromLatin1(key));
            QVERIFY(box->isChecked());
            QVERIFY(!box->isEnabled());
        }
        // With the group on again the kept ticks take effect at once, so income is sent as visible
        // without being touched.
        dialog.dashboard_checkbox(u"finance_group"_s)->setChecked(true);
        QCOMPARE(recorder.payloads.last().dashboard_visibility.value(u"income"_s), true);
        QVERIFY(dialog.dashboard_checkbox(u"income"_s)->isEnabled());
    }

    void interval_code_that_is_no_number_sends_one()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        // Replaces the options with a single one whose code is not a number, so it becomes the
        // current choice. This sends nothing by itself: the one payload comes from the call that
        // follows.
        dialog.refresh_interval_combo->set_options({{u"soon"_s, u"soon"_s, QPixmap(), {}}});
        dialog._trigger_autosave();
        QCOMPARE(recorder.payloads.size(), 1);
        // The interval is sent as a number, and a code that cannot be read as one is sent as 1
        // minute.
        QCOMPARE(recorder.payloads.first().refresh_interval_minutes, 1);
    }

    void all_title_tabs_hidden_shows_rates()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        const QList<SettingsTitleTabRow*> rows = title_rows(dialog);
        // Unticks the rows one after the other, the rate row included. The dialog does not allow a
        // title bar without tabs, so the rate tab comes back on.
        for (SettingsTitleTabRow* row : rows)
            row->visible_checkbox->setChecked(false);
        const SettingsPayload& last = recorder.payloads.last();
        QCOMPARE(last.title_tab_config.visibility.value(u"rate"_s), true);
        QCOMPARE(last.title_tab_config.visibility.value(u"clock"_s), false);
        // The boxes have to show the same as the payload, or the user would see a setting that
        // differs from the stored one.
        for (SettingsTitleTabRow* row : rows)
            QCOMPARE(row->visible_checkbox->isChecked(), row->tab_id() == u"rate");
    }

    void three_stored_title_tabs_give_four()
    {
        SettingsDialogArgs args = english_args();
        // The order lacks one of the four known tabs, and the visibility is empty.
        args.title_tab_config = Json::parse(R"({"order": ["dashboard", "rate", "clock"], "visibility": {}})");
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        QCOMPARE(title_rows(dialog).size(), 4);
        // The tab that was not stored is added at the end, so the user's own order is left as it
        // was. The payload then carries all four.
        QCOMPARE(title_rows(dialog).last()->tab_id(), u"prompts"_s);
        dialog._trigger_autosave();
        QCOMPARE(recorder.payloads.first().title_tab_config.order,
            (QStringList {u"dashboard"_s, u"rate"_s, u"clock"_s, u"prompts"_s}));
    }

    void title_tab_reorder_saves()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        // The signal is sent by hand in place of dragging a row, since the test is about what
        // follows a new order and not about the drag itself.
        emit dialog.title_tabs_list->order_changed();
        QCOMPARE(recorder.payloads.size(), 1);
    }

    void wise_source_needs_a_token_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("from_env");
        QTest::addColumn<bool>("sent");
        // Either a stored token or one from the environment is enough. The save is refused only
        // when both are absent.
        QTest::newRow("no token") << false << false << false;
        QTest::newRow("environment only") << false << true << true;
        QTest::newRow("stored only") << true << false << true;
    }

    void wise_source_needs_a_token()
    {
        QFETCH(bool, saved);
        QFETCH(bool, from_env);
        QFETCH(bool, sent);
        SettingsDialogArgs args = english_args();
        args.wise_token_saved = saved;
        args.wise_token_from_env = from_env;
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        // The pick is the only step needed: choosing a source tries to save at once.
        pick(dialog.rate_source_combo, u"wise"_s);
        QCOMPARE(recorder.payloads.size(), sent ? 1 : 0);
        if (sent)
            return;
        QCOMPARE(dialog.wise_token_hint->text(), translate(u"en"_s, u"wise_token_required_hint"_s));
        QCOMPARE(dialog.wise_token_hint->styleSheet(), RED);
        QCOMPARE(dialog.autosave_status_label->text(), u"Autosave failed: Wise source requires a saved token"_s);
        QCOMPARE(label_color(dialog.autosave_status_label), RED);
        // The source stays chosen; switching away and back clears the message.
        QCOMPARE(dialog.rate_source_combo->current_code(), u"wise"_s);
        pick(dialog.rate_source_combo, u"open_er"_s);
        QCOMPARE(recorder.payloads.size(), 1);
        QVERIFY(dialog.wise_token_hint->isHidden());
        // With its signals blocked, the picker changes without starting another save, which would
        // put the message about the required token back. Calling the handler by hand then shows
        // the ordinary hint for the field.
        dialog.rate_source_combo->blockSignals(true);
        pick(dialog.rate_source_combo, u"wise"_s);
        dialog.rate_source_combo->blockSignals(false);
        dialog._on_rate_source_changed();
        QCOMPARE(dialog.wise_token_hint->text(), wise_text(u"en"_s, u"edit_hint"_s));
    }

    // The receiver runs inside the save signal and may set a status of its own, such as a failed
    // write. The dialog must not cover it with its success text when the signal returns.
    void receiver_status_is_kept()
    {
        SettingsDialog dialog(english_args());
        connect(&dialog, &SettingsDialog::save_requested, &dialog,
            [&dialog] { dialog.set_autosave_status(false, u"could not write"_s); });
        dialog.clock_12h_checkbox->toggle();
        QCOMPARE(dialog.autosave_status_label->text(), u"could not write"_s);
        QCOMPARE(label_color(dialog.autosave_status_label), RED);
    }

    // ---- Save and the AI tab ---------------------------------------------------------------

    void save_runs_the_ai_step_data()
    {
        QTest::addColumn<bool>("panel_accepts");
        // The saver is set to succeed in the second row, so the refusal can only come from the
        // panel.
        QTest::addColumn<bool>("saver_succeeds");
        QTest::newRow("accepted") << true << true;
        QTest::newRow("panel refuses") << false << true;
        QTest::newRow("saver fails") << true << false;
    }

    // Save works in a fixed order: the panel applies its edits, the saver stores them, and only
    // then are the other settings sent and the dialog closed. A refusal at either of the first two
    // steps ends it there, with the dialog open on the AI tab.
    void save_runs_the_ai_step()
    {
        QFETCH(bool, panel_accepts);
        QFETCH(bool, saver_succeeds);
        AiFakes fakes;
        fakes.accept = panel_accepts;
        fakes.saver_result = saver_succeeds;
        SettingsDialogArgs args = english_args();
        args.ai_settings = Json::parse(R"({"active_provider": "openrouter", "sessions": [1]})");
        fakes.install(args);
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        dialog.show();
        QCOMPARE(fakes.editors.size(), 1);
        // Compared before the edit below, to show that the editor gets the settings whole,
        // including entries that are no provider fields.
        QVERIFY(fakes.editors.first()->settings == args.ai_settings);
        // Imitates the user's edit. The saver has to receive this value, not the one the dialog
        // was opened with.
        fakes.editors.first()->settings["active_provider"] = "custom";

        dialog.save_button->click();
        QCOMPARE(fakes.editors.first()->apply_calls, 1);
        const bool stored = panel_accepts && saver_succeeds;
        QCOMPARE(recorder.payloads.size(), stored ? 1 : 0);
        // Only a save that got through closes the dialog.
        QCOMPARE(dialog.isVisible(), !stored);
        // The dialog opens on General. A stored save leaves it there, while a refused one moves to
        // the tab where the cause can be seen.
        QCOMPARE(dialog.active_tab(), stored ? int(SettingsDialog::GeneralTab) : int(SettingsDialog::AiTab));
        // When the panel refuses, the saver is not called at all.
        QCOMPARE(fakes.saved.size(), panel_accepts ? 1 : 0);
        if (panel_accepts)
            QCOMPARE(QString::fromStdString(fakes.saved.first().value("active_provider", "")), u"custom"_s);
    }

    // A change on another tab saves by itself, but unfinished edits of the AI tab wait for the
    // Save button. Neither the panel nor the saver may be called here.
    void autosave_leaves_the_ai_tab_alone()
    {
        AiFakes fakes;
        SettingsDialogArgs args = english_args();
        fakes.install(args);
        SettingsDialog dialog(args);
        dialog.clock_12h_checkbox->toggle();
        QCOMPARE(fakes.editors.first()->apply_calls, 0);
        QVERIFY(fakes.saved.isEmpty());
    }

    // Without a factory in the arguments there is no AI panel. Save then skips that step, sends
    // the other settings and closes as usual.
    void save_without_an_ai_panel_sends_the_rest()
    {
        SettingsDialog dialog(english_args());
        Recorder recorder(dialog);
        dialog.show();
        QVERIFY(dialog.ai_settings_panel() == nullptr);
        dialog.save_button->click();
        QCOMPARE(recorder.payloads.size(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void language_change_keeps_ai_edits()
    {
        AiFakes fakes;
        SettingsDialogArgs args = english_args();
        args.ai_settings = Json::parse(R"({"active_provider": "openrouter"})");
        fakes.install(args);
        SettingsDialog dialog(args);
        // An edit that was never saved. It has to travel to the new editor when the old one is
        // replaced.
        fakes.editors.first()->settings["openrouter_model"] = "edited";
        pick(dialog.language_combo, u"de"_s);
        // The editor is not retranslated in place. The factory is called a second time, with the
        // new language and the settings read from the old editor.
        QCOMPARE(fakes.editors.size(), 2);
        FakeAiEditor* rebuilt = fakes.editors.last();
        QCOMPARE(rebuilt->language, u"de"_s);
        QCOMPARE(QString::fromStdString(rebuilt->settings.value("openrouter_model", "")), u"edited"_s);
        QCOMPARE(dialog.ai_settings_panel(), rebuilt);

        // The main window's later reload starts from what is stored.
        dialog.set_ai_settings(Json::parse(R"({"active_provider": "stored"})"));
        QCOMPARE(QString::fromStdString(fakes.editors.last()->settings.value("active_provider", "")), u"stored"_s);
        // A null value reaches the editor as an empty object, so an editor can look up fields
        // without checking for null first.
        dialog.set_ai_settings(Json());
        QVERIFY(fakes.editors.last()->settings == Json::object());
    }

    // ---- Status line ---------------------------------------------------------------------------

    void status_line_timing()
    {
        SettingsDialog dialog(english_args());
        // The clock is replaced to get a fixed text. Minutes and seconds below ten keep their
        // leading zero: 14:03:07.
        dialog.current_time = [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 3, 7)); };
        dialog.clock_12h_checkbox->toggle();
        QCOMPARE(dialog.autosave_status_label->text(), u"Autosaved 14:03:07"_s);
        QCOMPARE(label_color(dialog.autosave_status_label), GREEN);
        QVERIFY(dialog._autosave_clear_timer->isActive());
        QCOMPARE(dialog._autosave_clear_timer->interval(), 2000);

        // Lets part of the 2000 ms pass, so about 1400 ms are left. The second success has to
        // start the time again, which is why more than 1700 ms must remain after it. A timer that
        // simply ran on could not pass that check.
        QTest::qWait(600);
        dialog.set_autosave_status(true, u"Autosaved"_s);
        QVERIFY(dialog._autosave_clear_timer->remainingTime() > 1700);
        // The text is removed by the timer alone, with a generous limit for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.autosave_status_label->text().isEmpty(), 4000);

        // A failure also stops the timer that a success would have started, so the message stays
        // until something replaces it.
        dialog.set_autosave_status(false, u"Autosave failed"_s);
        QCOMPARE(label_color(dialog.autosave_status_label), RED);
        QVERIFY(!dialog._autosave_clear_timer->isActive());
        // Gives the event loop a moment in which a leftover timer could still fire.
        QTest::qWait(50);
        QCOMPARE(dialog.autosave_status_label->text(), u"Autosave failed"_s);
    }

    void status_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh saved") << u"zh"_s << u"saved"_s << QString() << u"自动保存成功"_s;
        QTest::newRow("de saved") << u"de"_s << u"saved"_s << QString() << u"Automatisch gespeichert"_s;
        // The detail goes in brackets after the message, with full-width ones in Japanese and
        // Chinese and plain ones in English.
        QTest::newRow("ja hotkey detail")
            << u"ja"_s << u"hotkey_failed"_s << u"F8"_s
            << u"自動保存に失敗しました：ショートカットが無効か、ほかと重なっています（F8）"_s;
        QTest::newRow("fr wise")
            << u"fr"_s << u"wise_required"_s << QString()
            << u"Échec de l'enregistrement automatique : la source Wise exige un jeton enregistré"_s;
        QTest::newRow("zh hotkey detail")
            << u"zh"_s << u"hotkey_failed"_s << u"F8"_s << u"自动保存失败：快捷键无效或冲突（F8）"_s;
        QTest::newRow("en hotkey detail")
            << u"en"_s << u"hotkey_failed"_s << u"F8"_s << u"Autosave failed: invalid or conflicting hotkey (F8)"_s;
        QTest::newRow("zh wise") << u"zh"_s << u"wise_required"_s << QString()
                                 << u"自动保存失败：Wise 数据源需要先保存 API Token"_s;
        QTest::newRow("en startup") << u"en"_s << u"startup_failed"_s << QString()
                                    << u"Autosave failed: could not update startup setting"_s;
        // A key without a text of its own shows the detail alone. With no detail either, the
        // general failure text is used, as in the last row.
        QTest::newRow("other with detail") << u"en"_s << u"x"_s << u"disk full"_s << u"disk full"_s;
        QTest::newRow("zh other") << u"zh"_s << u"x"_s << QString() << u"自动保存失败"_s;
    }

    void status_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        SettingsDialogArgs args = english_args();
        args.language_code = lang;
        SettingsDialog dialog(args);
        // Asks for the text directly, without causing the failure, so each pair of language and
        // key can be checked by itself.
        QCOMPARE(dialog._autosave_text(key, detail), text);
    }

    // ---- Option labels and the hotkey field -----------------------------------------------------

    void option_labels()
    {
        SettingsDialogArgs args = english_args();
        args.language_code = u"de"_s;
        SettingsDialog dialog(args);
        QCOMPARE(dialog.refresh_interval_combo->label_of(u"15"_s), u"15 Min."_s);
        // The full day, 1440 minutes, has a label of its own in hours. The shorter interval above
        // is written as its number with the German abbreviation for minutes.
        QCOMPARE(dialog.refresh_interval_combo->label_of(u"1440"_s), translate(u"de"_s, u"interval_24h"_s));
        QCOMPARE(dialog.decimal_places_combo->label_of(u"3"_s), u"3 Nachkommastellen"_s);
        QCOMPARE(dialog.prompt_preview_font_combo->label_of(u"13"_s), u"13px"_s);
        QCOMPARE(dialog.prompt_editor_line_spacing_combo->label_of(u"140"_s), u"140%"_s);
        QCOMPARE(dialog.language_combo->label_of(u"zh"_s), u"中文"_s);
        QCOMPARE(dialog.rate_source_combo->label_of(u"wise"_s), translate(u"de"_s, u"rate_source_wise"_s));
        QCOMPARE(dialog.prompt_title->text(), u"Prompt-Einstellungen"_s);
        QCOMPARE(dialog.prompt_preview_font_label->text(), u"Schriftgröße der Vorschau"_s);
    }

    void currency_pickers()
    {
        SettingsDialog dialog(english_args());
        // A currency that is already in use stays in the list and is marked in its label, with the
        // mark in the dialog's language.
        QCOMPARE(dialog.currency_combo->label_of(u"USD"_s), u"USD US Dollar（Added）"_s);
        QCOMPARE(dialog.currency_combo->label_of(u"EUR"_s), u"EUR Euro"_s);
        QStringList codes;
        for (const PickerOption& option : dialog.settlement_currency_combo->options())
            codes << option.code;
        // The settlement picker has its own list of 35 codes and does not depend on the
        // three-entry catalog given to this dialog.
        QCOMPARE(codes.size(), 35);
        QCOMPARE(codes.first(), u"USD"_s);
        // USD stands first out of order. It is taken off before the rest is compared with a sorted
        // copy.
        QStringList rest = codes.mid(1);
        QStringList sorted = rest;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(rest, sorted);
        QVERIFY(dialog.settlement_currency_combo->options().first().has_icon());

        // Adding sends the picked code, also one already added.
        QSignalSpy added(&dialog, &SettingsDialog::add_currency_requested);
        pick(dialog.currency_combo, u"USD"_s);
        dialog.add_button->click();
        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().first().toString(), u"USD"_s);

        // A catalog that drops the current code falls back to its first.
        pick(dialog.currency_combo, u"JPY"_s);
        // The current choice JPY is not in the new catalog, so the picker moves to CHF, the first
        // entry.
        dialog.set_catalog({{u"CHF"_s, u"Swiss Franc"_s}, {u"EUR"_s, u"Euro"_s}}, {});
        QCOMPARE(dialog.currency_combo->current_code(), u"CHF"_s);
        // The count is still the one from the button: a choice that moves by itself must not ask
        // to add a currency.
        QCOMPARE(added.size(), 1);
    }

    void hotkey_hints_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<bool>("red");
        // With the hotkey off the typed text is not judged at all, so the hint only says that it
        // is disabled.
        QTest::newRow("off") << false << u"F8"_s << u"Hotkey disabled."_s << false;
        // An empty field is no error here and gets the general help without colour. It turns red
        // only when a save is tried with it, as hotkey_payload checks.
        QTest::newRow("empty") << true << QString()
                               << u"Supports 1 key or a 2-3 key combo. It toggles between tray and window."_s << false;
        QTest::newRow("Meta+K") << true << u"Meta+K"_s << u"Current hotkey: Win+K"_s << false;
        QTest::newRow("Del") << true << u"Del"_s << u"Current hotkey: Delete"_s << false;
        QTest::newRow("four keys") << true << u"Ctrl+Alt+Shift+K"_s
                                   << u"Invalid hotkey. Use 1 key or a 2-3 key combination."_s << true;
    }

    void hotkey_hints()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, typed);
        QFETCH(QString, hint);
        QFETCH(bool, red);
        SettingsDialogArgs args = english_args();
        args.hotkey_enabled = enabled;
        args.hotkey_text = typed;
        SettingsDialog dialog(args);
        // The field keeps the text as typed, such as Meta+K, even where the hint shows the
        // program's own spelling, Win+K.
        QCOMPARE(dialog._current_hotkey_text(), typed);
        QCOMPARE(dialog.hotkey_hint->text(), hint);
        QCOMPARE(label_color(dialog.hotkey_hint), red ? RED : QString());
        QCOMPARE(dialog.hotkey_edit->isEnabled(), enabled);
    }

    void hotkey_field_keeps_one_chord()
    {
        SettingsDialogArgs args = english_args();
        args.hotkey_enabled = true;
        SettingsDialog dialog(args);
        Recorder recorder(dialog);
        dialog.show();
        // The window has to be on screen before the field can take the focus and the key events.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy finished(dialog.hotkey_edit, &QKeySequenceEdit::editingFinished);
        dialog.hotkey_edit->setFocus();
        QTest::keyClick(dialog.hotkey_edit, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
        // Checked right after the key press, without waiting. A plain QKeySequenceEdit waits for
        // further chords before it finishes, so this shows that the field closes after the first
        // one.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog._current_hotkey_text(), u"Ctrl+Shift+K"_s);
        QCOMPARE(recorder.payloads.size(), 1);
        QCOMPARE(recorder.payloads.first().hotkey_text, u"Ctrl+Shift+K"_s);
        QCOMPARE(dialog.hotkey_hint->text(), u"Current hotkey: Ctrl+Shift+K"_s);

        // A second key starts over instead of making a two-chord sequence.
        QTest::keyClick(dialog.hotkey_edit, Qt::Key_F8);
        // The count is that of chords, not of keys: Ctrl+Shift+K is one chord, and so is F8.
        // Without the restart the field would hold two.
        QCOMPARE(dialog.hotkey_edit->keySequence().count(), 1);
        QCOMPARE(dialog._current_hotkey_text(), u"F8"_s);
        QCOMPARE(recorder.payloads.last().hotkey_text, u"F8"_s);
    }

    // ---- Texts and panels -------------------------------------------------------------------------

    void switching_to_japanese_retranslates()
    {
        SettingsDialog dialog(english_args());
        // Set before the language changes, so that the note about the network is already on show
        // and has to be translated too.
        dialog.set_offline(true);
        pick(dialog.language_combo, u"ja"_s);
        QCOMPARE(dialog.language_code(), u"ja"_s);
        const QString ja = u"ja"_s;
        QCOMPARE(dialog.title_label->text(), translate(ja, u"settings"_s));
        QCOMPARE(dialog.windowTitle(), translate(ja, u"settings"_s));
        QCOMPARE(dialog.startup_checkbox->text(), translate(ja, u"startup"_s));
        QCOMPARE(dialog.add_button->text(), translate(ja, u"add_button"_s));
        QCOMPARE(dialog.dashboard_checkbox(u"debt"_s)->text(), translate(ja, u"dashboard_debt"_s));
        QCOMPARE(dialog.hotkey_title->text(), hotkey_text(ja, u"title"_s));
        QCOMPARE(dialog.settings_tab_buttons[SettingsDialog::GeneralTab]->text(), translate(ja, u"general_settings"_s));
        // Guards the comparisons above: if the Japanese texts merely fell back to English, those
        // would still pass.
        QVERIFY(dialog.startup_checkbox->text() != translate(u"en"_s, u"startup"_s));
        // The prompts and account tabs follow too.
        QCOMPARE(dialog.prompt_title->text(), u"プロンプトの設定"_s);
        QCOMPARE(dialog.settings_tab_buttons[SettingsDialog::PromptsTab]->text(), u"プロンプト"_s);
        QCOMPARE(dialog.account_logout_button->text(), u"サインアウト"_s);
        QCOMPARE(dialog.title_tabs_title->text(), u"顶部页面"_s);
        QVERIFY(dialog.title_tabs_hint->isHidden());
        const QList<SettingsTitleTabRow*> rows = title_rows(dialog);
        QCOMPARE(rows.last()->label->text(), u"Prompts"_s);
        QCOMPARE(rows.first()->label->text(), translate(ja, u"world_clock"_s));
        QCOMPARE(dialog.network_label->text(), u"● "_s + translate(ja, u"network_offline"_s));

        pick(dialog.language_combo, u"zh"_s);
        QCOMPARE(dialog.network_label->text(), u"● 网络不可用，显示缓存数据"_s);
        QCOMPARE(rows.size(), 4);
        // The rows are asked for again after the second change and not taken from the earlier
        // list, which may belong to the previous language.
        QCOMPARE(title_rows(dialog).last()->label->text(), u"提示词"_s);
        QCOMPARE(dialog.prompt_title->text(), u"提示词设置"_s);
    }

    // Without a compositor the dialog is opaque: no see-through margin
    // around its card, and the card's corners square.
    void opaque_without_a_compositor()
    {
        // Put in place before the dialog is built, so that the dialog starts in the state without
        // a compositor.
        test::FakeCompositor desktop(false);
        SettingsDialog dialog(english_args());
        dialog.resize(dialog.minimumSize());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins());
        // The corner pixel shows the difference. Without a compositor the card reaches the corner
        // and is opaque there. With one, the corner belongs to the margin of 12 and is fully
        // see-through.
        QCOMPARE(dialog.grab().toImage().pixelColor(0, 0).alpha(), 255);
        // The change happens while the dialog is open. It has to follow the desktop's state during
        // its life and not only read it once at the start.
        desktop.set_running(true);
        desktop.refresh();
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins(12, 12, 12, 12));
        QCOMPARE(dialog.grab().toImage().pixelColor(0, 0).alpha(), 0);
    }

    // The note is hidden at first, appears with its text when the network is gone and is hidden
    // again afterwards. isHidden() works here although the dialog itself is never shown.
    void offline_note()
    {
        SettingsDialog dialog(english_args());
        QVERIFY(dialog.network_label->isHidden());
        dialog.set_offline(true);
        QVERIFY(!dialog.network_label->isHidden());
        QCOMPARE(dialog.network_label->text(), u"● No network, showing cached data"_s);
        dialog.set_offline(false);
        QVERIFY(dialog.network_label->isHidden());
    }

    void account_panel_data()
    {
        QTest::addColumn<AccountState>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("sync");
        // The signed-in line prefers the name, then the e-mail address, then a dash. The first
        // field alone is enough to count as signed in, as the third state shows.
        const AccountState ann {u"t"_s, u"ann@example.org"_s, u"Ann"_s, {}, {}};
        const AccountState mail {u"t"_s, u"ann@example.org"_s, {}, {}, u"2026-03-05 14:07:00"_s};
        const AccountState bare {u"t"_s, {}, {}, {}, {}};
        QTest::newRow("name") << ann << QString() << u"Signed in: Ann"_s << u"Sync: Not synced"_s;
        QTest::newRow("e-mail only") << mail << QString() << u"Signed in: ann@example.org"_s
                                     << u"Sync: 2026-03-05 14:07:00"_s;
        QTest::newRow("neither") << bare << QString() << u"Signed in: -"_s << u"Sync: Not synced"_s;
        // A running status is shown in place of the time of the last sync, even when such a time
        // is known.
        QTest::newRow("status wins") << mail << u"Syncing…"_s << u"Signed in: ann@example.org"_s << u"Sync: Syncing…"_s;
        QTest::newRow("signed out") << AccountState() << QString() << u"Not signed in"_s << u"Sync: Not synced"_s;
        // Names and status texts come from outside the dialog, so tags in them must appear as
        // typed. That is why the format of both labels is checked to be plain text.
        const AccountState markup {u"t"_s, {}, u"<b>Ann</b>"_s, {}, {}};
        QTest::newRow("markup stays text")
            << markup << u"<i>x</i>"_s << u"Signed in: <b>Ann</b>"_s << u"Sync: <i>x</i>"_s;
    }

    void account_panel()
    {
        QFETCH(AccountState, state);
        QFETCH(QString, status);
        QFETCH(QString, who);
        QFETCH(QString, sync);
        SettingsDialog dialog(english_args());
        dialog.set_account_state(state, status);
        QCOMPARE(dialog.account_status_label->text(), who);
        QCOMPARE(dialog.account_sync_label->text(), sync);
        QCOMPARE(dialog.account_status_label->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.account_sync_label->textFormat(), Qt::PlainText);
        // Signing out, refreshing and syncing make sense only with an account. Signing in and the
        // logs stay open to the user in either state.
        const bool in = state.logged_in();
        QCOMPARE(dialog.account_login_button->text(), in ? u"Switch Google account"_s : u"Google sign in"_s);
        QVERIFY(dialog.account_login_button->isEnabled());
        QCOMPARE(dialog.account_logout_button->isEnabled(), in);
        QCOMPARE(dialog.account_refresh_button->isEnabled(), in);
        QCOMPARE(dialog.account_sync_button->isEnabled(), in);
        QVERIFY(dialog.account_logs_button->isEnabled());

        // An empty status gives the line back to the time of the last sync, or to "Not synced"
        // when there is none.
        dialog.set_account_sync_status(QString());
        QCOMPARE(dialog.account_sync_label->text(),
            state.last_sync_at.isEmpty() ? u"Sync: Not synced"_s : u"Sync: "_s + state.last_sync_at);
    }

    void buttons_send_their_requests()
    {
        SettingsDialog dialog(english_args());
        // Signed in and with an update available, because a click on a disabled button does
        // nothing and the account and install buttons would otherwise be off.
        dialog.set_account_state({u"t"_s, {}, u"Ann"_s, {}, {}});
        dialog.set_update_available(true);
        const QList<QPair<QPushButton*, void (SettingsDialog::*)()>> buttons = {
            {dialog.check_update_button, &SettingsDialog::update_check_requested},
            {dialog.install_update_button, &SettingsDialog::install_update_requested},
            {dialog.account_login_button, &SettingsDialog::account_login_requested},
            {dialog.account_logout_button, &SettingsDialog::account_logout_requested},
            {dialog.account_refresh_button, &SettingsDialog::account_refresh_requested},
            {dialog.account_sync_button, &SettingsDialog::account_sync_requested},
            {dialog.account_logs_button, &SettingsDialog::ai_logs_open_requested},
        };
        // Each button gets a new spy on its own signal, so the count starts at zero and a click
        // that sends its signal twice is noticed.
        for (const auto& [button, signal] : buttons) {
            QSignalSpy spy(&dialog, signal);
            button->click();
            QCOMPARE(spy.size(), 1);
        }
    }

    void update_buttons()
    {
        SettingsDialog dialog(english_args());
        // While a check is running, the button cannot start a second one and its tool tip says
        // why. Ending the check brings the ordinary tip back.
        dialog.set_update_checking(true);
        QVERIFY(!dialog.check_update_button->isEnabled());
        QCOMPARE(dialog.check_update_button->toolTip(), u"Checking for updates…"_s);
        dialog.set_update_checking(false);
        QCOMPARE(dialog.check_update_button->toolTip(), u"Check for updates"_s);
        dialog.set_update_available(true);
        QVERIFY(dialog.install_update_button->isEnabled());
        QCOMPARE(dialog.install_update_button->toolTip(), u"Install update"_s);
        QVERIFY(dialog.about_link->text().contains(u"About us (official website)"_s));
        QCOMPARE(dialog.about_app_version->text(), u"ZORV 2.1.7"_s);
    }

    // A language change fills the pickers again with translated labels. The choices must survive
    // because they are found again by code, not by label or position.
    void relabelling_keeps_choices_but_the_city()
    {
        SettingsDialogArgs args = english_args();
        args.clock_city_ids = {u"tokyo"_s};
        SettingsDialog dialog(args);
        // The picks differ from the defaults, so a picker that fell back to its default while
        // being refilled would be noticed.
        pick(dialog.refresh_interval_combo, u"60"_s);
        pick(dialog.decimal_places_combo, u"3"_s);
        pick(dialog.prompt_preview_font_combo, u"19"_s);
        pick(dialog.prompt_title_font_combo, u"20"_s);
        pick(dialog.prompt_editor_font_combo, u"21"_s);
        pick(dialog.prompt_editor_line_spacing_combo, u"190"_s);
        pick(dialog.settlement_currency_combo, u"EUR"_s);
        pick(dialog.rate_source_combo, u"frankfurter"_s);
        pick(dialog.currency_combo, u"JPY"_s);
        pick(dialog.clock_city_combo, u"london"_s);

        pick(dialog.language_combo, u"zh"_s);
        QCOMPARE(dialog.refresh_interval_combo->current_code(), u"60"_s);
        QCOMPARE(dialog.decimal_places_combo->current_code(), u"3"_s);
        // The label is checked as well, to show that the options were really rebuilt in Chinese
        // and not just left alone.
        QCOMPARE(dialog.decimal_places_combo->label_of(u"3"_s), u"3 位小数"_s);
        QCOMPARE(dialog.prompt_preview_font_combo->current_code(), u"19"_s);
        QCOMPARE(dialog.prompt_title_font_combo->current_code(), u"20"_s);
        QCOMPARE(dialog.prompt_editor_font_combo->current_code(), u"21"_s);
        QCOMPARE(dialog.prompt_editor_line_spacing_combo->current_code(), u"190"_s);
        QCOMPARE(dialog.settlement_currency_combo->current_code(), u"EUR"_s);
        QCOMPARE(dialog.rate_source_combo->current_code(), u"frankfurter"_s);
        QCOMPARE(dialog.currency_combo->current_code(), u"JPY"_s);
        QCOMPARE(dialog.currency_combo->label_of(u"USD"_s), u"USD US Dollar（已添加）"_s);
        // The city picker is the exception: it goes back to its first option. Ruling out London
        // first makes sure that the next check does not pass merely because London heads the list.
        QVERIFY(dialog.clock_city_combo->current_code() != u"london"_s);
        QCOMPARE(dialog.clock_city_combo->current_code(), dialog.clock_city_combo->options().first().code);
    }
};

// The tests need a QApplication for their widgets, which this macro creates before it runs the
// slots of the class.
QTEST_MAIN(SettingsDialogTest)
#include "test_settings_dialog.moc"
