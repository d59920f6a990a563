// The settings dialog's AI tab with the real provider panel: opened and
// saved through a real main window into dashboard.json, and its refused
// saves through the dashboard page with the page's messages caught.

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_settings_panel.h"
#include "assistant/assistant_worker.h"
#include "dashboard/dashboard_page.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "fake_protector.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell_test_util.h"
#include "test_env.h"
#include "widgets/searchable_pickers.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace zorv;
using namespace Qt::StringLiterals;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;

namespace {

// A value that is null or of another type gives an empty string instead of an exception from
// get(), so a wrong field shows up as a plain QCOMPARE mismatch.
QString str(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// The keys come in the object's own iteration order and are not sorted here. The expected lists
// below are not alphabetical, so comparing with them checks the order of the stored fields as well
// as their names.
QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Parses the file anew on each call, so a test sees what is on disk and not the page's copy in
// memory. Text that does not parse, or an object without ai_chat, gives a null Json.
Json stored_ai_chat(const QString& path)
{
    const std::optional<Json> json = parse_json(test::read_file(path));
    return json && json->contains("ai_chat") ? (*json)["ai_chat"] : Json();
}

// Every file under `folder` that holds `text`.
QStringList files_holding(const QString& folder, const QByteArray& text)
{
    QStringList out;
    // Subdirectories makes the walk go down into nested folders, which is how the run logs under
    // logs/ai_runs are searched too.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (test::read_file(path).contains(text))
            out << path;
    }
    return out;
}

// Gives null when the dialog has no panel or an editor of another type. The dialog builds a new
// panel when its language changes, so call this again after such a change instead of keeping the
// old pointer.
AISettingsPanel* panel_of(const SettingsDialog& dialog)
{
    return dynamic_cast<AISettingsPanel*>(dialog.ai_settings_panel());
}

// The program's main window on a data folder of its own, its dashboard page
// reading dashboard.json without a ledger.
struct WindowHarness
{
    // The state file has to be written before the window is built, because the interface language
    // is taken from it. The language is put between two pieces of JSON text: "de" gives
    // {"settings": {"language": "de"}}.
    explicit WindowHarness(const char* language = "en")
    {
        fixture.write_state(QByteArray(R"({"settings": {"language": ")") + language + R"("}})");
        MainWindowOptions options;
        options.tray_available = false;
        options.quit = [] {};
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
        window->set_finance_service(nullptr);
        page = window->_ensure_dashboard_page();
    }
    // The dialog pointer is read only after show_settings has run. Each call adds one more
    // connection to the counter, and the window keeps the same dialog, so a second call would
    // count one save twice. A test that opens the tab again calls show_settings on the window
    // directly.
    SettingsDialog* open_ai_tab()
    {
        window->show_settings(u"ai"_s);
        QObject::connect(window->settings_dialog, &SettingsDialog::save_requested, [this] { ++saves_sent; });
        return window->settings_dialog;
    }
    QString store() const { return fixture.data().file(u"dashboard.json"_s); }

    // Members are built from top to bottom and destroyed in reverse. The protector and the data
    // folder are therefore in place before the window exists and are still there while it is torn
    // down.
    test::ScopedProtector<test::FakeProtector> protector;
    test::ShellFixture fixture;
    std::unique_ptr<MainWindow> window;
    DashboardPage* page = nullptr;
    int saves_sent = 0;
};

// The dialog over a dashboard page of its own, saved as the main window
// saves it, with the page's messages caught. `blocked`: dashboard.json lies
// under a plain file, so no write of it can succeed.
struct PageHarness
{
    explicit PageHarness(bool blocked)
    {
        QDir().mkpath(data.data_dir());
        DashboardPageOptions options;
        if (blocked) {
            test::write_file(data.file(u"blocker"_s), "not a folder");
            store_path = data.file(u"blocker/dashboard.json"_s);
        } else {
            store_path = data.file(u"dashboard.json"_s);
        }
        options.store_path = store_path;
        // Messages are collected in a list instead of being shown, so a test can count them and
        // read their text. The first string argument is dropped.
        options.report = [this](QWidget*, const QString&, const QString& message) { reports << message; };
        page = std::make_unique<DashboardPage>(nullptr, nullptr, u"en"_s, DashboardCallbacks {}, options);
        page->set_finance_service(nullptr);
    }
    std::unique_ptr<SettingsDialog> dialog()
    {
        SettingsDialogArgs args;
        args.language_code = u"en"_s;
        args.ai_settings = page->get_ai_chat_settings();
        args.ai_settings_editor_factory = ai_settings_panel_factory();
        // The page's settings are read when the save runs, not when the dialog is made, so the
        // edited fields are joined to whatever the page holds by then. The page's true or false
        // goes straight back to the dialog as the result of the AI step.
        args.ai_settings_saver = [this](const Json& edited) {
            return page->_save_ai_chat_settings(with_ai_provider_fields(page->get_ai_chat_settings(), edited));
        };
        auto out = std::make_unique<SettingsDialog>(args);
        // The connection captures this harness, so the dialog must not outlive it. The test
        // declares the dialog after the harness, which destroys it first.
        QObject::connect(out.get(), &SettingsDialog::save_requested, [this] { ++saves_sent; });
        return out;
    }

    // Declared first so that the folder is removed last, after the page that keeps its store in
    // it.
    test::TempDataDir data;
    QString store_path;
    std::unique_ptr<DashboardPage> page;
    QStringList reports;
    int saves_sent = 0;
};

}  // namespace

// Four tests go through WindowHarness and follow an edit from the panel to the file. One measures
// a bare dialog, and one uses PageHarness to make the save fail. A save is judged by several
// traces together: the save_requested count, the bytes of dashboard.json, and the tab or
// visibility of the dialog.
class SettingsAiTabTest final : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, when the objects of the test are already
    // gone. It waits up to 20 seconds for the last worker to end, so that one test's request
    // cannot run on into the next.
    void cleanup()
    {
        QVERIFY(QTest::qWaitFor([] { return AssistantWorker::live_count() == 0; }, 20000));
    }

    void save_stores_sealed_keys_and_keeps_later_chats()
    {
        WindowHarness h;
        FakeHttpServer server;
        FakeChatProvider fake(server, {u"x/y"_s}, u"/api/v1"_s);
        // Set before the tab opens, so that the OpenRouter connection test below reaches the local
        // server.
        test::ScopedEnv env("ZORV_OPENROUTER_BASE_URL", fake.base_url().toUtf8());
        SettingsDialog* dialog = h.open_ai_tab();
        QVERIFY(dialog->is_tab_available(SettingsDialog::AiTab));
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::AiTab));
        AISettingsPanel* panel = panel_of(*dialog);
        QVERIFY(panel);
        // OpenRouter has a row of its own and the eight stored custom_providers entries have one
        // each: 1 + 8 = 9.
        QCOMPARE(panel->row_count(), 9);
        QCOMPARE(panel->_active_provider_combo->currentText(), u"OpenRouter"_s);

        // The user types a key and tests it (the run log gets its lines).
        QTest::keyClicks(panel->_custom_api_key, u"sk-or-test-0001"_s);
        // The answer is prepared before the click, because the click starts the request.
        fake.reply(u"pong"_s);
        panel->_test_button->click();
        QVERIFY(QTest::qWaitFor([&] { return !panel->test_running(); }, 20000));
        QCOMPARE(panel->_test_status->text(), u"✓ OpenRouter connected"_s);

        // Meanwhile the assistant stores a new chat.
        Json chats = h.page->get_ai_chat_settings();
        // This chat is stored after the dialog has taken its copy of the settings. If Save wrote
        // that older copy back whole, the chat would be lost, which the session checks at the end
        // would show.
        chats["sessions"] = Json::array({Json {{"id", "s-late"}, {"title", "Later"}, {"updated_at", ""},
            {"messages", Json::array({Json {{"role", "user"}, {"content", "hi"}}})}}});
        chats["current_session_id"] = "s-late";
        QVERIFY(h.page->_save_ai_chat_settings(chats));

        dialog->save_button->click();
        QCOMPARE(h.saves_sent, 1);
        QVERIFY(!dialog->isVisible());

        const Json stored = stored_ai_chat(h.store());
        QCOMPARE(keys_of(stored),
            QStringList({u"active_provider"_s, u"openrouter_model"_s, u"openrouter_models"_s, u"openrouter_api_key"_s,
                u"custom_providers"_s, u"sessions"_s, u"current_session_id"_s}));
        QCOMPARE(str(stored["active_provider"]), u"openrouter"_s);
        QCOMPARE(str(stored["openrouter_model"]), QString::fromLatin1(DEFAULT_OPENROUTER_MODEL));
        // The file must hold the sealed form with its prefix, while the page, asked further down,
        // gives the typed key back in plain text.
        QVERIFY(str(stored["openrouter_api_key"]).startsWith(platform::protected_prefix()));
        QCOMPARE(stored["custom_providers"].size(), size_t(8));
        for (const Json& entry : stored["custom_providers"]) {
            QCOMPARE(keys_of(entry),
                QStringList({u"provider_id"_s, u"builtin"_s, u"name"_s, u"base_url"_s, u"api_key"_s, u"model"_s,
                    u"protocol"_s, u"action"_s, u"models"_s, u"models_source"_s, u"docs_url"_s, u"note"_s}));
        }
        QCOMPARE(str(stored["current_session_id"]), u"s-late"_s);
        QCOMPARE(str(stored["sessions"][0]["id"]), u"s-late"_s);
        QCOMPARE(str(h.page->get_ai_chat_settings()["openrouter_api_key"]), u"sk-or-test-0001"_s);
        // The key is in no file of the data folder, the run log included.
        QVERIFY(QDir(h.fixture.data().data_dir() + u"/logs/ai_runs"_s).exists());
        // Only the end of the key is searched for, so a shortened form that still shows those
        // characters would be found as well.
        QCOMPARE(files_holding(h.fixture.data().data_dir(), "test-0001"), QStringList());
    }

    // A provider made with the add button is active at once and is stored under its display name,
    // where the built-in one above is stored as "openrouter". The name comes filled in and in the
    // dialog's language.
    void own_provider_saved_active_by_its_name()
    {
        WindowHarness h("de");
        SettingsDialog* dialog = h.open_ai_tab();
        AISettingsPanel* panel = panel_of(*dialog);
        QCOMPARE(panel->language(), u"de"_s);
        panel->_add_button->click();
        QCOMPARE(panel->_custom_name->text(), u"Benutzerdefiniert 1"_s);
        QTest::keyClicks(panel->_custom_base_url, u"https://llm.example/v1"_s);
        QTest::keyClicks(panel->_custom_api_key, u"own-key"_s);
        QTest::keyClicks(panel->_custom_model->lineEdit(), u"own-model"_s);
        // Passing true includes the AI step, as the Save button does. The result tells whether the
        // payload was sent.
        QVERIFY(dialog->_emit_save_payload(true));
        const Json stored = stored_ai_chat(h.store());
        QCOMPARE(str(stored["active_provider"]), u"Benutzerdefiniert 1"_s);
        // The eight built-in entries take the places 0 to 7, so the first provider of the user's
        // own is at 8.
        const Json own = stored["custom_providers"][8];
        QCOMPARE(str(own["name"]), u"Benutzerdefiniert 1"_s);
        QCOMPARE(str(own["model"]), u"own-model"_s);
        QVERIFY(!str(own["api_key"]).contains(u"own-key"_s));
        QCOMPARE(str(h.page->get_ai_chat_settings()["custom_providers"][8]["api_key"]), u"own-key"_s);
    }

    void incomplete_provider_stays_on_the_ai_tab()
    {
        WindowHarness h;
        SettingsDialog* dialog = h.open_ai_tab();
        // Starts on another tab, so that the AI tab being active afterwards shows that the refusal
        // moved the dialog there.
        dialog->set_active_tab(0);
        AISettingsPanel* panel = panel_of(*dialog);
        panel->_add_button->click();
        // Read just before the refused save, so the comparison at the end covers that save alone.
        const QByteArray before = test::read_file(h.store());
        QVERIFY(!dialog->_emit_save_payload(true));
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::AiTab));
        QVERIFY(dialog->isVisible());
        // The message names the fields that are still empty. The name is not among them, since the
        // add button fills it in.
        QCOMPARE(panel->_error_label->text(), u"Please fill in: API URL / API Key / Model"_s);
        QCOMPARE(h.saves_sent, 0);
        QCOMPARE(test::read_file(h.store()), before);
    }

    void language_change_keeps_unsaved_edits_until_shown_again()
    {
        WindowHarness h;
        SettingsDialog* dialog = h.open_ai_tab();
        AISettingsPanel* panel = panel_of(*dialog);
        panel->choose_row(2);
        QTest::keyClicks(panel->_custom_api_key, u"ant-key"_s);
        QCOMPARE(panel->_test_button->text(), u"Test Connection"_s);
        // The change makes the dialog build a new panel from the unsaved edits. The old pointer is
        // not used from here on.
        dialog->language_combo->setCurrentIndex(dialog->language_combo->findData(u"zh"_s));
        // What the user sees: the tab in the new language, the edits still in it.
        AISettingsPanel* rebuilt = panel_of(*dialog);
        QVERIFY(rebuilt);
        QCOMPARE(rebuilt->language(), u"zh"_s);
        QCOMPARE(rebuilt->_active_provider_combo->currentText(), u"Anthropic"_s);
        QCOMPARE(rebuilt->_custom_api_key->text(), u"ant-key"_s);
        QCOMPARE(rebuilt->_test_button->text(), u"测试连接"_s);
        // Opened again, the tab shows what is stored.
        dialog->hide();
        // The window shows the same dialog again but reloads the tab from the store. The edits
        // were never saved, so Anthropic gives way to OpenRouter.
        h.window->show_settings(u"ai"_s);
        QCOMPARE(panel_of(*dialog)->_active_provider_combo->currentText(), u"OpenRouter"_s);
    }

    void panel_fits_the_narrowest_dialog_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char* lang : {"zh", "en", "de", "fr"})
            QTest::newRow(lang) << QString::fromLatin1(lang);
    }
    void panel_fits_the_narrowest_dialog()
    {
        // The AI page has no horizontal scroll bar: whatever is wider than
        // the page is cut off, so the panel must fit the smallest dialog in
        // every language, however long a model id is.
        QFETCH(QString, lang);
        test::TempDataDir data;
        SettingsDialogArgs args;
        args.language_code = lang;
        // One unbroken run of 160 characters, used both as the current model and as the list
        // entry, so a layout that grows with either text would become too wide.
        const std::string long_id(160, 'm');
        args.ai_settings = Json {{"openrouter_model", long_id}, {"openrouter_models", Json::array({long_id})}};
        args.ai_settings_editor_factory = ai_settings_panel_factory();
        SettingsDialog dialog(args);
        dialog.resize(dialog.minimumSize());
        dialog.set_active_tab(SettingsDialog::AiTab);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        AISettingsPanel* panel = panel_of(dialog);
        QScrollArea* page = nullptr;
        // Climbs from the panel through its parents to the first scroll area. Without one the loop
        // ends with page still null, and the check below stops the test before it is used.
        for (QWidget* w = panel; w && !page; w = w->parentWidget())
            page = qobject_cast<QScrollArea*>(w);
        QVERIFY(page);
        QVERIFY2(page->widget()->width() <= page->viewport()->width(),
            qPrintable(u"%1 > %2"_s.arg(page->widget()->width()).arg(page->viewport()->width())));
        for (QPushButton* button : {panel->_test_button, panel->_add_button, panel->_delete_button,
                 panel->_restore_button, panel->_key_toggle_button, panel->_refresh_models_button}) {
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
            // The button is measured in viewport coordinates. QRect::right() is left + width - 1,
            // so in a viewport 90 wide, whose right edge is 89, a button at 10 with width 80 ends
            // at 89 and still fits.
            const QRect in_page(button->mapTo(page->viewport(), QPoint(0, 0)), button->size());
            QVERIFY2(page->viewport()->rect().left() <= in_page.left()
                    && in_page.right() <= page->viewport()->rect().right(),
                qPrintable(button->text()));
        }
    }

    void refused_save_stays_on_the_ai_tab_data()
    {
        QTest::addColumn<bool>("sealing_fails");
        QTest::newRow("key cannot be sealed") << true;
        QTest::newRow("file cannot be written") << false;
    }
    void refused_save_stays_on_the_ai_tab()
    {
        QFETCH(bool, sealing_fails);
        test::ScopedProtector<test::FakeProtector> protector;
        // The store is blocked only in the row where sealing works, so each row has a single cause
        // of failure.
        PageHarness h(!sealing_fails);
        // Held in an optional so that the failing protector is put in place for one row only,
        // after the page is built. It then stays until the end of the test and is removed before
        // the ordinary one beneath it.
        std::optional<test::ScopedProtector<test::FailingProtector>> failing;
        if (sealing_fails)
            failing.emplace();
        const QByteArray before = test::read_file(h.store_path);
        auto dialog = h.dialog();
        dialog->set_active_tab(0);
        AISettingsPanel* panel = panel_of(*dialog);
        QTest::keyClicks(panel->_custom_api_key, u"sk-refused"_s);
        // Cleared so that the count of one below covers this save and nothing reported earlier.
        h.reports.clear();
        QVERIFY(!dialog->_emit_save_payload(true));
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::AiTab));
        // 0 is also the starting value of a QDialog's result. Accepting the dialog would have set
        // it to 1.
        QCOMPARE(dialog->result(), 0);
        QCOMPARE(h.saves_sent, 0);
        QCOMPARE(h.reports.size(), 1);
        // The opening words tell which step refused: the sealing of the key or the writing of the
        // file.
        QVERIFY2(h.reports[0].startsWith(
                     sealing_fails ? u"The AI settings were not saved"_s : u"The dashboard data could not be saved"_s),
            qPrintable(h.reports[0]));
        QCOMPARE(test::read_file(h.store_path), before);
        QVERIFY(!test::read_file(h.store_path).contains("sk-refused"));
    }
};

// Makes a main function with a QApplication, which the widgets need, and runs the private slots as
// tests. The moc file is included after it because the class is declared in a source file.
QTEST_MAIN(SettingsAiTabTest)
#include "test_settings_ai_tab.moc"
