// The settings taking effect in a real main window: opening the dialog,
// its autosave applied and reported, launch at login through a real
// autostart entry in a folder of the test's own, the hotkey through a
// recording grab, and the hotkey's show/hide toggle.

#include "core/wise_token_store.h"
#include "dashboard/dashboard_page.h"
#include "fake_hotkey_backend.h"
#include "fake_launch_at_login.h"
#include "platform/launch_at_login.h"
#include "shell/clock_row.h"
#include "shell/currency_row.h"
#include "shell/global_hotkey.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell/world_clock_page.h"
#include "shell_test_util.h"
#include "widgets/focus_line_edit.h"
#include "widgets/searchable_pickers.h"
#include "widgets/status_line_label.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

// Prints the actual JSON when the comparison fails. The first argument is expanded twice, so a
// call such as read_state() runs twice; pass nothing that has side effects.
#define JSON_EQ(actual, expected) QVERIFY2((actual) == (expected), (actual).dump().c_str())

namespace {

// What the recording backend is expected to hold. Both share the second number, the key; only the
// first changes when Ctrl+Shift is added.
constexpr platform::HotkeyCombination F8 {0, 119};
constexpr platform::HotkeyCombination CTRL_SHIFT_F8 {6, 119};
// The space in the folder name is deliberate test data: the autostart entry has to put the path in
// quotes, and a path without a space would not show that.
const QString EXE = u"/opt/zorv apps/zorv"_s;

// Everything one window needs, in folders of its own. The member order matters: config must exist
// before config_env takes its path, and the window, declared after the options, the hotkey backend
// and the fixture, is destroyed before them. The lambdas in the options hold this object's
// address, so it must not be copied or moved.
struct Harness
{
    // The state is written before rebuild(), because the window reads it while it is constructed.
    // With an empty state no file is written and the window comes up in Chinese, which is why
    // tests that compare English texts pass ENGLISH.
    explicit Harness(const QByteArray& state = {}, bool tray = false)
        : config_env("XDG_CONFIG_HOME", config.path().toUtf8())
    {
        if (!state.isEmpty())
            fixture.write_state(state);
        options.tray_available = tray;
        // Does nothing, so quit_app() can be tested without ending the test process.
        options.quit = [] {};
        options.hotkey_backend = hotkey;
        options.launch_at_login = std::make_shared<platform::XdgAutostart>(EXE);
        // Notices (a state file that cannot be written) are recorded, not shown.
        options.show_message
            = [this](QWidget*, const QString&, const QString& message, const QString&) { messages << message; };
        rebuild();
    }
    // A new start of the window on the same folders.
    void rebuild()
    {
        // The old window goes first; assigning alone would construct the new one while the old one
        // still holds its resources. References from w() and dialog pointers taken earlier are
        // dangling afterwards.
        window.reset();
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
    }
    MainWindow& w() { return *window; }
    SettingsDialog* open(const QString& tab = {})
    {
        window->show_settings(tab);
        SettingsDialog* dialog = window->settings_dialog;
        // A fixed clock makes the success status predictable: it reads "Autosaved 12:34:56" in
        // English. Tests that compare the status therefore get their dialog here rather than from
        // show_settings().
        dialog->current_time = [] { return QDateTime(QDate(2026, 3, 5), QTime(12, 34, 56)); };
        return dialog;
    }
    QString entry_path() const { return config.filePath(u"autostart/ZORV.desktop"_s); }
    // Something in the way of the autostart folder: every change is refused.
    void block_autostart() const { QVERIFY(test::write_file(config.filePath(u"autostart"_s), "in the way")); }
    // A folder where the state file belongs: every write of it fails.
    void block_state_file() const
    {
        // The file has to go first, since mkpath cannot make a folder where a file of that name
        // stands. To make the state writable again a test removes the folder.
        QFile::remove(fixture.state_path());
        QVERIFY(QDir().mkpath(fixture.state_path()));
    }
    Json read_dashboard() const
    {
        // Text that does not parse gives a null Json, so the comparison in the test fails with a
        // readable value instead of this helper throwing.
        const std::optional<Json> json = parse_json(test::read_file(fixture.data().file(u"dashboard.json"_s)));
        return json ? *json : Json();
    }
    QString status(SettingsDialog* dialog) const { return dialog->autosave_status_label->text(); }
    bool status_is_error(SettingsDialog* dialog) const
    {
        // The label carries no separate error flag, so the red of its style sheet is what tells a
        // failure from a success.
        return dialog->autosave_status_label->styleSheet().contains(u"#ff8d8d"_s);
    }

    QTemporaryDir config;
    test::ScopedEnv config_env;
    test::ShellFixture fixture;
    std::shared_ptr<test::RecordingHotkeyBackend> hotkey = std::make_shared<test::RecordingHotkeyBackend>();
    MainWindowOptions options;
    std::unique_ptr<MainWindow> window;
    QStringList messages;
};

const QByteArray ENGLISH = R"({"settings": {"language": "en"}})";

QByteArray language_state(const QString& lang)
{
    // The code is put into the JSON without escaping, so only plain language codes may be passed.
    return QByteArray("{\"settings\": {\"language\": \"") + lang.toUtf8() + "\"}}";
}

QByteArray entry_for(const QString& command)
{
    // The whole expected file, compared byte for byte, so a change in the order of its keys or in
    // its last newline fails the tests too. The command is inserted as given; callers add the
    // quotes around a path with a space.
    return "[Desktop Entry]\nType=Application\nName=ZORV\nExec=" + command.toUtf8() + "\nTerminal=false\n";
}

void pick(SearchableOptionPicker* picker, const QString& code)
{
    // Picks by stored code rather than by label, so the same call works in any dialog language.
    // The index change sets off the dialog's own handling, as a user's pick would.
    picker->setCurrentIndex(picker->findData(code));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. The tests build their own Harness, so no setting, autostart entry or
// grabbed hotkey carries over. Most follow one path: a control in the dialog changes, the autosave
// applies it to the window, and the test compares the window, the status line and the files.
class MainWindowSettingsTest final : public QObject
{
    Q_OBJECT

private slots:
    void opens_from_the_title_bar_the_tray_and_the_clock_card()
    {
        Harness h({}, true);
        MainWindow& w = h.w();
        QVERIFY(!w.settings_dialog);
        QVERIFY(!w.title_bar->settings_button->isHidden());
        QTest::mouseClick(w.title_bar->settings_button, Qt::LeftButton);
        // A QPointer turns null if the dialog is deleted, so the later comparisons with
        // w.settings_dialog show that hiding keeps the object alive and that opening again reuses
        // it.
        QPointer<SettingsDialog> dialog = w.settings_dialog;
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->parent(), &w);
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::GeneralTab));
        // All seven tabs can be reached, the prompts tab among them; updates are there.
        QCOMPARE(int(SettingsDialog::TabCount), 7);
        QCOMPARE(dialog->settings_tab_buttons.size(), 7);
        for (int tab = 0; tab < SettingsDialog::TabCount; ++tab) {
            QVERIFY(dialog->is_tab_available(tab));
            QVERIFY(dialog->settings_tab_buttons[tab]->isVisible());
        }
        QVERIFY(!dialog->check_update_button->isHidden());
        w.show_settings(u"prompts"_s);
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::PromptsTab));
        QVERIFY(dialog->prompt_editor_font_combo->isVisible());

        dialog->hide();
        QTest::mouseClick(w._clock_page->add_button, Qt::LeftButton);
        QCOMPARE(w.settings_dialog, dialog);  // made once, then kept
        QVERIFY(dialog->isVisible());
        // The clock card's add button opens the dialog on the clock tab, although it was last left
        // on the prompts tab.
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::ClockTab));

        dialog->hide();
        QVERIFY(w.settings_action);
        w.settings_action->trigger();
        QVERIFY(dialog->isVisible());
        QCOMPARE(w.settings_action->text(), u"设置"_s);

        // A tab nobody knows just opens the dialog where it was.
        dialog->hide();
        w.show_settings(u"nonsense"_s);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::ClockTab));
        // A number given as text is accepted as well as a name: "1" opens the rate tab.
        w.show_settings(u"1"_s);
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::RateTab));
    }

    void only_the_12_hour_box_changed()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open(u"clock"_s);
        // Counted after the dialog is open, so that only the writes caused by the box are
        // measured.
        const int writes = w.state_write_count();
        dialog->clock_12h_checkbox->setChecked(true);
        QVERIFY(w._clock_page->use_12h());
        // The page's own flag is not enough: each row keeps one too, and its label must show AM or
        // PM.
        for (ClockRow* row : w._clock_page->rows()) {
            QVERIFY(row->use_12h());
            QVERIFY(row->ampm_label->text() == u"AM" || row->ampm_label->text() == u"PM");
        }
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
        QVERIFY(!h.status_is_error(dialog));
        QCOMPARE(w.state_write_count(), writes + 1);  // one application, one write
        JSON_EQ(h.fixture.read_state()["world_clock"]["use_12h"], Json(true));
    }

    void a_picked_language_switches_the_window_before_the_autosave()
    {
        Harness h;  // Chinese
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open();
        // Blocked only after the window and dialog are up, so the start itself is not disturbed
        // and the autosave is the first thing to fail.
        h.block_state_file();
        dialog->close_to_tray_checkbox->setChecked(false);
        QCOMPARE(h.status(dialog), u"保存状态文件失败"_s);

        // The state file is still blocked, so this autosave fails as well. Its message must
        // already be in English, which holds only if the language is switched before the status is
        // written.
        pick(dialog->language_combo, u"en"_s);
        QCOMPARE(w.language_code, u"en"_s);
        QCOMPARE(w.section_title->text(), u"Currencies"_s);
        QCOMPARE(dialog->startup_checkbox->text(), translate(u"en"_s, u"startup"_s));
        // The same autosave reports in the language just chosen.
        QCOMPARE(h.status(dialog), u"could not write state file"_s);
        QVERIFY(h.status_is_error(dialog));

        // With the file writable again, the autosave of the next pick stores it.
        QVERIFY(QDir(h.fixture.state_path()).removeRecursively());
        // A third language is picked so that the stored "de" can only come from this autosave and
        // not from the failed one before it.
        pick(dialog->language_combo, u"de"_s);
        QCOMPARE(w.language_code, u"de"_s);
        JSON_EQ(h.fixture.read_state()["settings"]["language"], Json("de"));
        QVERIFY(!h.status_is_error(dialog));
    }

    // Switched in the open dialog, every text of every tab reads as in a
    // dialog opened in that language: the autosave status, the account
    // panel, the prompts tab, the lists' labels and the fields' hints.
    void every_text_of_the_open_dialog_follows_a_switch_data()
    {
        // The third column is the success status in the language switched to, with the harness's
        // fixed time. Over the seven rows each language is once the start and once the target.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("saved");
        QTest::newRow("en to de") << u"en"_s << u"de"_s << u"Automatisch gespeichert 12:34:56"_s;
        QTest::newRow("zh to fr") << u"zh"_s << u"fr"_s << u"Enregistré automatiquement 12:34:56"_s;
        QTest::newRow("de to ja") << u"de"_s << u"ja"_s << u"自動保存しました 12:34:56"_s;
        QTest::newRow("ko to zh") << u"ko"_s << u"zh"_s << u"自动保存成功 12:34:56"_s;
        QTest::newRow("ja to es") << u"ja"_s << u"es"_s << u"Guardado automáticamente 12:34:56"_s;
        QTest::newRow("es to ko") << u"es"_s << u"ko"_s << u"자동 저장됨 12:34:56"_s;
        QTest::newRow("fr to en") << u"fr"_s << u"en"_s << u"Autosaved 12:34:56"_s;
    }
    void every_text_of_the_open_dialog_follows_a_switch()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, saved);
        // Two harnesses live side by side from here on. The second points XDG_CONFIG_HOME at its
        // own folder, so the switch is done and checked before it is made; being destroyed in
        // reverse order, it also gives the variable back first.
        Harness switched(language_state(from));
        SettingsDialog* dialog = switched.open();
        pick(dialog->language_combo, to);
        QCOMPARE(switched.w().language_code, to);
        QCOMPARE(switched.status(dialog), saved);

        Harness fresh(language_state(to));
        SettingsDialog* opened = fresh.open();
        // The fresh dialog has not saved anything yet and shows no status, so the switched one's
        // is cleared, or it would count as a difference.
        dialog->autosave_status_label->clear();
        const QStringList after = test::shown_texts(dialog);
        const QStringList expected = test::shown_texts(opened);
        QStringList differing;
        // Runs to the longer of the two lists. value() gives an empty string past the end, so a
        // text found in only one dialog is listed too: with 3 texts against 4, index 3 compares an
        // empty string with the fourth.
        for (qsizetype i = 0; i < std::max(after.size(), expected.size()); ++i) {
            if (after.value(i) != expected.value(i))
                differing << after.value(i) + u"  <>  "_s + expected.value(i);
        }
        QVERIFY2(differing.isEmpty(), qPrintable(differing.join(u'\n')));
    }

    // The request to the system can fail, and then the setting must keep telling what the system
    // really does: it stays off although the box was ticked. The failure is reported in two
    // places, the window's rate line and the dialog's status.
    void refused_launch_at_login()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        h.block_autostart();
        SettingsDialog* dialog = h.open();
        dialog->startup_checkbox->setChecked(true);
        QVERIFY(!w.settings.launch_on_startup);
        QVERIFY(w.startup_error_pending());
        QCOMPARE(w._rate_meta_label->full_text(), u"Startup failed"_s);
        QCOMPARE(h.status(dialog), u"could not update startup setting"_s);
        QVERIFY(h.status_is_error(dialog));
        // The file standing in the way must be left as it was, not replaced to make room for the
        // folder.
        QCOMPARE(test::read_file(h.config.filePath(u"autostart"_s)), QByteArray("in the way"));
    }

    // Two independent failures in one autosave: both must appear in a single status, joined by a
    // full-width semicolon, with neither hiding the other.
    void refused_launch_at_login_and_state_file_in_chinese()
    {
        Harness h;
        MainWindow& w = h.w();
        h.block_autostart();
        h.block_state_file();
        SettingsDialog* dialog = h.open();
        dialog->startup_checkbox->setChecked(true);
        QCOMPARE(h.status(dialog), u"开机启动设置失败；保存状态文件失败"_s);
        QVERIFY(h.status_is_error(dialog));
        QCOMPARE(w._rate_meta_label->full_text(), u"自启失败"_s);
        QVERIFY(QFileInfo(h.fixture.state_path()).isDir());
    }

    void launch_at_login_writes_and_deletes_the_entry()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        QVERIFY(!w.settings.launch_on_startup);
        SettingsDialog* dialog = h.open();
        dialog->startup_checkbox->setChecked(true);
        QVERIFY(w.settings.launch_on_startup);
        // The Exec path stands in quotes because of the space in EXE.
        QCOMPARE(test::read_file(h.entry_path()), entry_for(u"\"/opt/zorv apps/zorv\""_s));
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
        dialog->startup_checkbox->setChecked(false);
        QVERIFY(!w.settings.launch_on_startup);
        // Switching off removes the entry file itself; it is not kept with a mark that disables
        // it.
        QVERIFY(!QFileInfo::exists(h.entry_path()));
    }

    void launch_at_login_is_read_from_the_system()
    {
        // The file says on; only the entry counts.
        Harness h(R"({"settings": {"launch_on_startup": true}})");
        QVERIFY(!h.w().settings.launch_on_startup);
        // The entry is written by hand, past the window, and its folder does not exist until then.
        // The window reads the system's state when it is constructed, hence the rebuild.
        QVERIFY(QDir().mkpath(QFileInfo(h.entry_path()).path()));
        QVERIFY(test::write_file(h.entry_path(), entry_for(u"\"/opt/zorv apps/zorv\""_s)));
        h.rebuild();
        QVERIFY(h.w().settings.launch_on_startup);
        QVERIFY(h.open()->startup_checkbox->isChecked());
    }

    // An entry that starts another program doesn't count as launch at login for this one, so the
    // box is off. Ticking it overwrites the entry with this program's path.
    void a_foreign_entry_reads_off_and_is_rewritten()
    {
        Harness h(ENGLISH);
        QVERIFY(QDir().mkpath(QFileInfo(h.entry_path()).path()));
        QVERIFY(test::write_file(h.entry_path(), entry_for(u"\"/old/place/zorv\""_s)));
        h.rebuild();  // the start reads this entry
        QVERIFY(!h.w().settings.launch_on_startup);
        SettingsDialog* dialog = h.open();
        QVERIFY(!dialog->startup_checkbox->isChecked());
        dialog->startup_checkbox->setChecked(true);
        QCOMPARE(test::read_file(h.entry_path()), entry_for(u"\"/opt/zorv apps/zorv\""_s));
        QVERIFY(h.w().settings.launch_on_startup);
    }

    void the_system_is_asked_only_for_a_change()
    {
        Harness h(ENGLISH);
        auto login = std::make_shared<test::RecordingLaunchAtLogin>();
        // The options are read when the window is constructed, so the backend is swapped before
        // the rebuild and w is taken after it.
        h.options.launch_at_login = login;
        h.rebuild();
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open();
        dialog->startup_checkbox->setChecked(true);
        dialog->close_to_tray_checkbox->setChecked(false);
        dialog->clock_12h_checkbox->setChecked(true);
        // Three boxes changed and three autosaves ran, but only the first touched launch at login.
        // Asking on each autosave would give three entries here instead of one.
        QCOMPARE(login->requests, QList<bool>({true}));
        QVERIFY(w.settings.launch_on_startup);
        // Refused later: the setting stays on, as the system still starts the program.
        login->refuse = true;
        dialog->startup_checkbox->setChecked(false);
        // The refused request is recorded as well, so the list grows to {true, false} while the
        // setting stays true.
        QCOMPARE(login->requests, QList<bool>({true, false}));
        QVERIFY(w.settings.launch_on_startup);
        QVERIFY(login->enabled);
        QVERIFY(w.startup_error_pending());
        // A later success clears the mark from the rate line.
        login->refuse = false;
        // setChecked signals only when the state changes. Ticking the box first makes sure that
        // unticking it is a real change, which then sends a request that succeeds.
        dialog->startup_checkbox->setChecked(true);
        dialog->startup_checkbox->setChecked(false);
        QVERIFY(!w.startup_error_pending());
        QVERIFY(w._rate_meta_label->full_text() != u"Startup failed"_s);
    }

    void the_hotkey_is_f8_when_first_enabled()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open();
        // The field offers F8 before anything was enabled, so ticking the box alone is enough to
        // take a working combination.
        QCOMPARE(dialog->_current_hotkey_text(), u"F8"_s);
        dialog->hotkey_enable_checkbox->setChecked(true);
        QVERIFY(w.settings.toggle_hotkey_enabled);
        QCOMPARE(w.settings.toggle_hotkey, u"F8"_s);
        QVERIFY(h.hotkey->held == F8);
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
    }

    void a_refused_hotkey_keeps_the_old_one()
    {
        Harness h(R"({"settings": {"language": "en", "toggle_hotkey_enabled": true, "toggle_hotkey": "F8"}})");
        MainWindow& w = h.w();
        // The saved hotkey is taken in start(), not in the constructor, so without this call
        // nothing would be held to fall back on.
        w.start();
        QVERIFY(h.hotkey->held == F8);
        SettingsDialog* dialog = h.open();
        h.hotkey->refused = {CTRL_SHIFT_F8};
        // Typed into the field as a user would; the change is applied by the autosave and no
        // button is pressed.
        QTest::keyClick(dialog->hotkey_edit, Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);

        QCOMPARE(dialog->hotkey_hint->text(), u"Failed to register hotkey, it may already be in use: Ctrl+Shift+F8"_s);
        QVERIFY(dialog->hotkey_hint->styleSheet().contains(u"#ff8d8d"_s));
        QCOMPARE(h.status(dialog), u"Autosave failed: invalid or conflicting hotkey (Ctrl+Shift+F8)"_s);
        QVERIFY(h.status_is_error(dialog));
        QVERIFY(w.settings.toggle_hotkey_enabled);
        QCOMPARE(w.settings.toggle_hotkey, u"F8"_s);
        // The old combination was taken again and still works.
        QVERIFY(h.hotkey->held == F8);
        QVERIFY(w.isVisible());
        h.hotkey->press(1);
        // The harness has no tray by default, so the toggle minimises the window instead of hiding
        // it.
        QVERIFY(w.isMinimized());

        // Off keeps the text typed in the field.
        dialog->hotkey_enable_checkbox->setChecked(false);
        // With the hotkey off no grab is tried, so the combination refused above can be stored:
        // the text becomes Ctrl+Shift+F8 while nothing is held.
        QVERIFY(!w.settings.toggle_hotkey_enabled);
        QCOMPARE(w.settings.toggle_hotkey, u"Ctrl+Shift+F8"_s);
        QVERIFY(!h.hotkey->held);
        JSON_EQ(h.fixture.read_state()["settings"]["toggle_hotkey"], Json("Ctrl+Shift+F8"));
    }

    void a_hotkey_text_that_does_not_parse_is_invalid()
    {
        Harness h(R"({"settings": {"language": "en", "toggle_hotkey_enabled": true, "toggle_hotkey": "F8"}})");
        MainWindow& w = h.w();
        w.start();
        SettingsDialog* dialog = h.open();
        const int grabs = h.hotkey->grabs.size();
        // As the assistant may send it.
        ApplySettingsArgs args = ApplySettingsArgs::from_payload(dialog->current_payload());
        // The arguments start as the dialog's current values, so the hotkey text is the one thing
        // that differs.
        args.hotkey_text = u"Ctrl+Alt+Shift+A"_s;
        w._apply_settings(args);
        QCOMPARE(dialog->hotkey_hint->text(), hotkey_text(u"en"_s, u"invalid"_s));
        QVERIFY(dialog->hotkey_hint->styleSheet().contains(u"#ff8d8d"_s));
        QCOMPARE(h.status(dialog), u"Autosave failed: invalid or conflicting hotkey (Ctrl+Alt+Shift+A)"_s);
        // The text is turned down before the backend is asked, so the number of grabs does not
        // move and F8 was never released. A combination refused by the backend, by contrast, makes
        // the window take the old one again.
        QCOMPARE(h.hotkey->grabs.size(), grabs);
        QVERIFY(h.hotkey->held == F8);
        QCOMPARE(w.settings.toggle_hotkey, u"F8"_s);
    }

    void hotkey_taken_at_start_and_given_back_at_quit()
    {
        Harness h(R"({"settings": {"toggle_hotkey_enabled": true, "toggle_hotkey": "ctrl+shift+f8"}})");
        MainWindow& w = h.w();
        QVERIFY(h.hotkey->grabs.isEmpty());  // nothing before start
        w.start();
        QVERIFY(h.hotkey->held == CTRL_SHIFT_F8);
        // The saved text is in lower case; once parsed it is shown in the standard spelling.
        QCOMPARE(w.hotkey_manager->current_text(), u"Ctrl+Shift+F8"_s);
        w.quit_app();
        // Quitting must release the combination, otherwise it would stay taken while the window
        // object still lives.
        QVERIFY(!h.hotkey->held);
        QVERIFY(!w.hotkey_manager->is_registered());
    }

    void clearing_the_wise_token_with_the_wise_source()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        QVERIFY(save_wise_bearer_token(u"secret-token"_s));
        QVERIFY(has_saved_wise_token());
        ApplySettingsArgs args;
        args.language_code = u"en"_s;
        args.rate_source_id = u"wise"_s;
        args.settlement_currency = u"USD"_s;
        args.hotkey_text = u"F8"_s;
        // Clearing is a flag of its own, so an autosave that says nothing about the token cannot
        // delete it by accident.
        args.clear_wise_token = true;
        w._apply_settings(args);
        QVERIFY(!has_saved_wise_token());
        QVERIFY(!QFileInfo::exists(h.fixture.data().file(QString::fromLatin1(WISE_TOKEN_FILENAME))));
        QCOMPARE(w.settings.rate_source, u"wise"_s);
        // The refresh ran and found no token.
        QCOMPARE(w.status_key(), u"wise_no_token"_s);
        // The rate line holds its text HTML-escaped, so the translation is escaped before the
        // comparison.
        QCOMPARE(w._rate_meta_label->full_text(), translate(u"en"_s, u"wise_token_missing"_s).toHtmlEscaped());
    }

    void an_autosave_keeps_a_typed_token()
    {
        Harness h(R"({"settings": {"language": "en", "rate_source": "wise"}})");
        QVERIFY(save_wise_bearer_token(u"stored-token"_s));
        SettingsDialog* dialog = h.open(u"rate"_s);
        // Replacing the stored token: typed, not yet saved.
        dialog->_enable_wise_token_editing();
        dialog->wise_token_edit->setText(u"typed-token"_s);
        // setText() does not emit textEdited, which Qt reserves for edits by the user, so the
        // signal is sent by hand to look like typing.
        emit dialog->wise_token_edit->textEdited(u"typed-token"_s);
        dialog->close_to_tray_checkbox->setChecked(false);  // another setting autosaves
        QVERIFY(!h.w().settings.minimize_to_tray_on_close);
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
        QCOMPARE(dialog->wise_token_edit->text(), u"typed-token"_s);
        // Still in edit mode: the autosave of another setting must neither take the half-typed
        // token for a finished one nor put the field back to its saved state.
        QVERIFY(dialog->wise_edit_mode());
    }

    void the_wise_panel_answer_refreshes_the_rates()
    {
        Harness h(R"({"settings": {"language": "en", "rate_source": "wise"}})");
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open(u"rate"_s);
        // Saved behind the open dialog's back, so the dialog learns of the token only through
        // _on_wise_token_changed().
        QVERIFY(save_wise_bearer_token(u"secret-token"_s));
        w._on_wise_token_changed();
        QVERIFY(dialog->wise_token_saved());
        QVERIFY(!dialog->wise_edit_mode());
        QCOMPARE(w.status_key(), u"updating"_s);  // a request went out
    }

    void a_currency_added_from_the_dialog()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open(u"rate"_s);
        const int before = w.rows.size();
        pick(dialog->currency_combo, u"ZAR"_s);
        QTest::mouseClick(dialog->add_button, Qt::LeftButton);
        QCOMPARE(w.rows.size(), before + 1);
        CurrencyRow* row = w.rows.last();
        QCOMPARE(row->code(), u"ZAR"_s);
        QCOMPARE(w.active_row, row);
        // The new row is ready for input: it is active, its amount has the focus and the "0" is
        // selected, so the first digit typed replaces it.
        QCOMPARE(w.focusWidget(), row->amount_edit);
        QCOMPARE(row->amount_edit->selectedText(), u"0"_s);
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
        // The dialog marks the new row's currency as added.
        pick(dialog->currency_combo, u"ZAR"_s);
        QVERIFY(dialog->currency_combo->label_of(u"ZAR"_s).contains(translate(u"en"_s, u"added"_s)));
        JSON_EQ(h.fixture.read_state()["rows"].back()["code"], Json("ZAR"));
    }

    void a_currency_added_with_the_state_file_failing()
    {
        Harness h(ENGLISH);
        SettingsDialog* dialog = h.open(u"rate"_s);
        h.block_state_file();
        pick(dialog->currency_combo, u"ZAR"_s);
        QTest::mouseClick(dialog->add_button, Qt::LeftButton);
        QCOMPARE(h.status(dialog), u"自动保存失败：保存状态文件失败"_s);
        QVERIFY(h.status_is_error(dialog));
    }

    void a_city_added_and_removed_from_the_dialog()
    {
        Harness h(R"({"settings": {"language": "en"}, "world_clock": {"city_ids": ["tokyo"]}})");
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open(u"clock"_s);
        pick(dialog->clock_city_combo, u"paris"_s);
        QTest::mouseClick(dialog->clock_add_city_button, Qt::LeftButton);
        // The new city goes behind the existing one, so the order in the list is the order of
        // adding.
        QCOMPARE(w._clock_page->city_ids(), QStringList({u"tokyo"_s, u"paris"_s}));
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
        // A row removed from its own menu leaves the dialog's list too.
        w._clock_page->_remove_clock_row(w._clock_page->rows().first());
        QCOMPARE(dialog->clock_city_ids(), QStringList({u"paris"_s}));
    }

    void the_dialog_follows_the_window()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open(u"rate"_s);
        QVERIFY(dialog->network_label->isHidden());
        // The status handler is called directly, so the test needs no network to go offline and
        // come back.
        w._on_status_changed(u"offline"_s, u"info"_s);
        QVERIFY(!dialog->network_label->isHidden());
        w._on_status_changed(u"updated"_s, u"success"_s);
        QVERIFY(dialog->network_label->isHidden());

        // A row removed in the window frees its currency in the dialog.
        const QString code = w.rows.last()->code();
        pick(dialog->currency_combo, code);
        QVERIFY(dialog->currency_combo->label_of(code).contains(translate(u"en"_s, u"added"_s)));
        // The code was copied beforehand because the row it came from is removed here. The
        // currency is then picked again to compare its label without the "added" mark.
        w._remove_row(w.rows.last());
        pick(dialog->currency_combo, code);
        QVERIFY(!dialog->currency_combo->label_of(code).contains(translate(u"en"_s, u"added"_s)));

        // Opened again, it shows what is in effect, not an unapplied choice.
        dialog->hide();
        // Changed directly in the window's settings, so the dialog knows nothing of it until
        // showing it loads the values again.
        w.settings.decimal_places = 3;
        w.show_settings();
        QCOMPARE(dialog->current_payload().decimal_places, 3);
    }

    void dashboard_switches_preview_then_autosave()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        w.set_finance_service(nullptr);  // the page reads its file without a ledger
        SettingsDialog* dialog = h.open(u"dashboard"_s);
        DashboardPage* page = w._dashboard_page;
        // The previews below act on the live page, so it has to exist and have its data by the
        // time the dialog shows this tab.
        QVERIFY(page && page->is_loaded());
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::DashboardTab));

        // A preview changes the page, not its file.
        const QByteArray before = test::read_file(h.fixture.data().file(u"dashboard.json"_s));
        w._preview_dashboard_visibility_change({{u"timeline"_s, false}});
        // The fallback is true, so a key missing from the map fails the check instead of passing
        // for a hidden section.
        QVERIFY(!page->get_dashboard_visibility().value(u"timeline"_s, true));
        QCOMPARE(test::read_file(h.fixture.data().file(u"dashboard.json"_s)), before);
        // Puts the section back, so the next step starts from the same visibility and only the
        // ticked box makes a difference.
        w._preview_dashboard_visibility_change({{u"timeline"_s, true}});

        // The box: previewed, then stored by the autosave that follows.
        dialog->dashboard_checkbox(u"server_monitor"_s)->setChecked(false);
        QVERIFY(!page->get_dashboard_visibility().value(u"server_monitor"_s, true));
        JSON_EQ(h.read_dashboard()["dashboard_visibility"]["server_monitor"], Json(false));
        QCOMPARE(h.status(dialog), u"Autosaved 12:34:56"_s);
    }

    // The settlement currency is kept twice, in the dashboard's file and in the window's state
    // file, so one pick has to reach both; if only one were written, page and window would
    // disagree after a restart.
    void settlement_currency_and_places_reach_the_dashboard()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        w.set_finance_service(nullptr);
        SettingsDialog* dialog = h.open(u"dashboard"_s);
        DashboardPage* page = w._dashboard_page;
        pick(dialog->settlement_currency_combo, u"EUR"_s);
        QCOMPARE(page->get_settlement_currency(), u"EUR"_s);
        QCOMPARE(w.settings.settlement_currency, u"EUR"_s);
        JSON_EQ(h.read_dashboard()["settlement_currency"], Json("EUR"));
        JSON_EQ(h.fixture.read_state()["settings"]["settlement_currency"], Json("EUR"));
        pick(dialog->decimal_places_combo, u"3"_s);
        QCOMPARE(page->decimal_places(), 3);
        // Opened again, the dialog shows the page's own values.
        dialog->hide();
        w.show_settings();
        QCOMPARE(dialog->current_payload().settlement_currency, u"EUR"_s);
        QVERIFY(!dialog->current_payload().dashboard_visibility.isEmpty());
    }

    void the_ai_tab_stores_only_its_provider_fields()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        w.set_finance_service(nullptr);
        DashboardPage* page = w._ensure_dashboard_page();
        // Stores a chat first, so there is something for the dialog's older copy to overwrite by
        // mistake.
        QVERIFY(page->_save_ai_chat_settings(Json::parse(
            R"({"active_provider": "openrouter", "sessions": [{"id": "s1", "title": "kept"}], "current_session_id": "s1"})")));
        // The tab was opened before the chat above was stored: its copy has none.
        const Json edited = Json::parse(
            R"({"active_provider": "custom_1", "openrouter_model": "m", "custom_providers": [], "sessions": [], "current_session_id": ""})");
        // The save merges instead of replacing: active_provider goes from "openrouter" to
        // "custom_1" and the model is taken over, while the copy's empty sessions and session id
        // are ignored and the chat "kept" survives.
        QVERIFY(w._save_ai_settings_from_dialog(edited));
        const Json stored = page->get_ai_chat_settings();
        JSON_EQ(stored["active_provider"], Json("custom_1"));
        JSON_EQ(stored["openrouter_model"], Json("m"));
        JSON_EQ(stored["sessions"][0]["title"], Json("kept"));
        JSON_EQ(stored["current_session_id"], Json("s1"));
    }

    void bad_values_are_normalised_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected_language");
        QTest::addColumn<int>("places");
        QTest::addColumn<int>("expected_places");
        QTest::addColumn<QString>("settlement");
        QTest::addColumn<QString>("expected_settlement");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected_source");
        QTest::addColumn<int>("font");
        QTest::addColumn<int>("expected_font");
        QTest::newRow("in range") << u"de"_s << u"de"_s << 3 << 3 << u"eur"_s << u"EUR"_s << u"frankfurter"_s
                                  << u"frankfurter"_s << 20 << 20;
        QTest::newRow("below") << u"xx"_s << u"en"_s << 0 << 1 << u"  jpy\u3000"_s << u"JPY"_s << u"ecb"_s
                               << u"open_er"_s << 2 << 11;
        // Above the range they come down to the highest: 12 places become 8 and size 99 becomes
        // 24. Empty texts take the defaults, with USD as the currency.
        QTest::newRow("above") << u""_s << u"en"_s << 12 << 8 << u""_s << u"USD"_s << u""_s << u"open_er"_s << 99 << 24;
    }
    void bad_values_are_normalised()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected_language);
        QFETCH(int, places);
        QFETCH(int, expected_places);
        QFETCH(QString, settlement);
        QFETCH(QString, expected_settlement);
        QFETCH(QString, source);
        QFETCH(QString, expected_source);
        QFETCH(int, font);
        QFETCH(int, expected_font);
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        SettingsDialog* dialog = h.open();
        ApplySettingsArgs args;
        args.language_code = language;
        args.decimal_places = places;
        args.settlement_currency = settlement;
        args.rate_source_id = source;
        args.prompt_preview_font_size = font;
        args.hotkey_text = u"F8"_s;
        args.dashboard_visibility = Json(3);  // not a map: left alone
        args.title_tab_config = Json("nonsense");
        w._apply_settings(args);
        QCOMPARE(w.language_code, expected_language);
        QCOMPARE(w.settings.decimal_places, expected_places);
        QCOMPARE(w.settings.settlement_currency, expected_settlement);
        QCOMPARE(w.settings.rate_source, expected_source);
        QCOMPARE(w.settings.prompt_preview_font_size, expected_font);
        // A config that is not an object counts as none at all, so the result equals the
        // normalised default.
        QCOMPARE(w.title_tab_config(), _normalize_title_tab_config());
        // Correcting a value is not a failure; the autosave still reports success, and the state
        // file gets the corrected values rather than those sent.
        QVERIFY(!h.status_is_error(dialog));
        const Json saved = h.fixture.read_state()["settings"];
        JSON_EQ(saved["decimal_places"], Json(expected_places));
        JSON_EQ(saved["settlement_currency"], Json(to_std(expected_settlement)));
    }

    void title_tabs_follow_the_dialog()
    {
        Harness h(ENGLISH);
        MainWindow& w = h.w();
        ApplySettingsArgs args;
        args.language_code = u"en"_s;
        args.hotkey_text = u"F8"_s;
        args.title_tab_config = Json::parse(R"({"order": ["prompts", "rate"], "visibility": {"rate": false}})");
        w._apply_settings(args);
        const TitleTabConfig tabs = w.title_tab_config();
        // Tabs the config doesn't name are added behind the named ones, so ["prompts", "rate"]
        // grows by "clock" and "dashboard" and no tab can get lost through a short list.
        QCOMPARE(tabs.order, QStringList({u"prompts"_s, u"rate"_s, u"clock"_s, u"dashboard"_s}));
        QVERIFY(!tabs.visibility.value(u"rate"_s));
        QCOMPARE(w.active_tab(), u"prompts"_s);  // the rate tab was hidden under it
    }

    void toggle_from_the_hotkey_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("into the tray") << true;
        QTest::newRow("no tray: minimised") << false;
    }
    void toggle_from_the_hotkey()
    {
        QFETCH(bool, tray);
        // The second argument decides whether there is a tray, and with it where the window goes:
        // hidden with one, minimised without, so that it can still be reached from the taskbar.
        Harness h(R"({"settings": {"toggle_hotkey_enabled": true, "toggle_hotkey": "F8"}})", tray);
        MainWindow& w = h.w();
        w.start();
        QVERIFY(w.isVisible() && !w.isMinimized());
        h.hotkey->press(1);
        if (tray)
            QVERIFY(!w.isVisible());
        else
            QVERIFY(w.isMinimized());
        h.hotkey->lift(2);
        h.hotkey->press(3);
        // The same key brings the window back from either state, so after the second press it must
        // be both visible and not minimised.
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());

        // Held down: the repeats change nothing; the next press toggles again.
        h.hotkey->lift(4);
        // Press 5 sends the window away; 6 and 7 come without a lift in between and so count as
        // the key being held.
        h.hotkey->press(5);
        h.hotkey->press(6);
        h.hotkey->press(7);
        h.hotkey->lift(8);
        QVERIFY(tray ? !w.isVisible() : w.isMinimized());
        // The lift before this press ends the hold, so it counts as a new one and shows the window
        // again.
        h.hotkey->press(9);
        QVERIFY(w.isVisible() && !w.isMinimized());
    }
};

QTEST_MAIN(MainWindowSettingsTest)
#include "test_main_window_settings.moc"
