// The settings dialog's AI tab with the real provider panel, saved through
// the dashboard page into dashboard.json, as the main window hands them in.

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_settings_panel.h"
#include "assistant/assistant_worker.h"
#include "dashboard/dashboard_page.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "fake_protector.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "shell/settings/settings_ai_tab.h"
#include "shell/settings/settings_dialog.h"
#include "test_env.h"
#include "widgets/searchable_pickers.h"

#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <memory>

using namespace zorv;
using namespace Qt::StringLiterals;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;

namespace {

QString str(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Stands in for the assistant window: it stores chats through the page's
// saver, as the real one does, and counts provider refreshes.
class RecordingAssistant final : public AssistantWindowBase
{
public:
    explicit RecordingAssistant(const AssistantWindowContext& context)
        : AssistantWindowBase(context.parent)
        , context(context)
    { }
    void open_animated() override { emit visibility_changed(true); }
    void close_animated() override { emit visibility_changed(false); }
    void _refresh_provider() override { ++provider_refreshes; }

    AssistantWindowContext context;
    int provider_refreshes = 0;
};

struct Harness
{
    // `blocked`: dashboard.json lies under a plain file, so no write of it
    // can succeed.
    explicit Harness(bool blocked = false)
    {
        QDir().mkpath(data.data_dir());
        if (blocked) {
            test::write_file(data.file(u"blocker"_s), "not a folder");
            store_path = data.file(u"blocker/dashboard.json"_s);
        }
        ledger = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(data.file(u"finance.db"_s)), data.file(u"finance_backups"_s));
        DashboardPageOptions options;
        options.store_path = store_path;
        options.assistant = [this](const AssistantWindowContext& context) {
            assistant = new RecordingAssistant(context);
            return assistant;
        };
        options.report = [this](QWidget*, const QString&, const QString& message) { reports << message; };
        page = std::make_unique<DashboardPage>(nullptr, ledger.get(), u"en"_s, DashboardCallbacks {}, options);
        QVERIFY(page->is_loaded());
        page->_toggle_ai_assistant();
    }

    std::unique_ptr<SettingsDialog> dialog(const QString& lang = u"en"_s)
    {
        SettingsDialogArgs args;
        args.language_code = lang;
        attach_ai_settings_tab(args, page.get());
        auto out = std::make_unique<SettingsDialog>(args);
        QObject::connect(out.get(), &SettingsDialog::save_requested, [this] { ++saves_sent; });
        return out;
    }
    static AISettingsPanel* panel(const SettingsDialog& dialog)
    {
        return dynamic_cast<AISettingsPanel*>(dialog.ai_settings_panel());
    }
    QString store() const { return store_path.isEmpty() ? data.file(u"dashboard.json"_s) : store_path; }
    Json stored_ai_chat() const
    {
        const std::optional<Json> json = parse_json(test::read_file(store()));
        return json && json->contains("ai_chat") ? (*json)["ai_chat"] : Json();
    }
    // Every file of the data folder that holds `text`.
    QStringList files_holding(const QByteArray& text) const
    {
        QStringList out;
        QDirIterator it(data.data_dir(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (test::read_file(path).contains(text))
                out << path;
        }
        return out;
    }

    test::ScopedProtector<test::FakeProtector> protector;
    test::TempDataDir data;
    QString store_path;
    std::unique_ptr<finance::FinanceService> ledger;
    std::unique_ptr<DashboardPage> page;
    RecordingAssistant* assistant = nullptr;
    QStringList reports;
    int saves_sent = 0;
};

}  // namespace

class SettingsAiTabTest final : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        QVERIFY(QTest::qWaitFor([] { return AssistantWorker::live_count() == 0; }, 20000));
    }

    void save_stores_sealed_keys_and_keeps_later_chats()
    {
        Harness h;
        QVERIFY(h.assistant);
        FakeHttpServer server;
        FakeChatProvider fake(server, {u"x/y"_s}, u"/api/v1"_s);
        test::ScopedEnv env("ZORV_OPENROUTER_BASE_URL", fake.base_url().toUtf8());
        auto dialog = h.dialog();
        AISettingsPanel* panel = Harness::panel(*dialog);
        QVERIFY(panel);
        QCOMPARE(panel->row_count(), 9);
        QCOMPARE(panel->_active_provider_combo->currentText(), u"OpenRouter"_s);

        // The user types a key and tests it (the run log gets its lines).
        QTest::keyClicks(panel->_custom_api_key, u"sk-or-test-0001"_s);
        fake.reply(u"pong"_s);
        panel->_test_button->click();
        QVERIFY(QTest::qWaitFor([&] { return !panel->test_running(); }, 20000));
        QCOMPARE(panel->_test_status->text(), u"✓ OpenRouter connected"_s);

        // Meanwhile the assistant stores a new chat.
        Json chats = h.page->get_ai_chat_settings();
        chats["sessions"] = Json::array({Json {{"id", "s-late"}, {"title", "Later"}, {"updated_at", ""},
            {"messages", Json::array({Json {{"role", "user"}, {"content", "hi"}}})}}});
        chats["current_session_id"] = "s-late";
        QVERIFY(h.assistant->context.settings_saver(chats));
        const int refreshes = h.assistant->provider_refreshes;

        dialog->show();
        QVERIFY(dialog->_emit_save_payload(true));
        QCOMPARE(h.saves_sent, 1);
        QCOMPARE(h.assistant->provider_refreshes, refreshes + 1);

        const Json stored = h.stored_ai_chat();
        QCOMPARE(keys_of(stored),
            QStringList({u"active_provider"_s, u"openrouter_model"_s, u"openrouter_models"_s, u"openrouter_api_key"_s,
                u"custom_providers"_s, u"sessions"_s, u"current_session_id"_s}));
        QCOMPARE(str(stored["active_provider"]), u"openrouter"_s);
        QCOMPARE(str(stored["openrouter_model"]), QString::fromLatin1(DEFAULT_OPENROUTER_MODEL));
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
        QVERIFY(QDir(h.data.data_dir() + u"/logs/ai_runs"_s).exists());
        QCOMPARE(h.files_holding("sk-or-test-0001"), QStringList());
        QCOMPARE(h.files_holding("test-0001"), QStringList());
    }

    void own_provider_saved_active_by_its_name()
    {
        Harness h;
        auto dialog = h.dialog(u"de"_s);
        AISettingsPanel* panel = Harness::panel(*dialog);
        panel->_add_button->click();
        QCOMPARE(panel->_custom_name->text(), u"Benutzerdefiniert 1"_s);
        QTest::keyClicks(panel->_custom_base_url, u"https://llm.example/v1"_s);
        QTest::keyClicks(panel->_custom_api_key, u"own-key"_s);
        QTest::keyClicks(panel->_custom_model->lineEdit(), u"own-model"_s);
        QVERIFY(dialog->_emit_save_payload(true));
        const Json stored = h.stored_ai_chat();
        QCOMPARE(str(stored["active_provider"]), u"Benutzerdefiniert 1"_s);
        const Json own = stored["custom_providers"][8];
        QCOMPARE(str(own["name"]), u"Benutzerdefiniert 1"_s);
        QCOMPARE(str(own["model"]), u"own-model"_s);
        QVERIFY(!str(own["api_key"]).contains(u"own-key"_s));
        QCOMPARE(str(h.page->get_ai_chat_settings()["custom_providers"][8]["api_key"]), u"own-key"_s);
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
        Harness h(!sealing_fails);
        std::optional<test::ScopedProtector<test::FailingProtector>> failing;
        if (sealing_fails)
            failing.emplace();
        const QByteArray before = test::read_file(h.store());
        auto dialog = h.dialog();
        dialog->set_active_tab(0);
        AISettingsPanel* panel = Harness::panel(*dialog);
        QTest::keyClicks(panel->_custom_api_key, u"sk-refused"_s);
        QVERIFY(!dialog->_emit_save_payload(true));
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::AiTab));
        QCOMPARE(dialog->result(), 0);
        QCOMPARE(h.saves_sent, 0);
        QCOMPARE(h.reports.size(), 1);
        QVERIFY2(h.reports[0].startsWith(
                     sealing_fails ? u"The AI settings were not saved"_s : u"The dashboard data could not be saved"_s),
            qPrintable(h.reports[0]));
        QCOMPARE(test::read_file(h.store()), before);
        QVERIFY(!test::read_file(h.store()).contains("sk-refused"));
    }

    void incomplete_provider_stays_on_the_ai_tab()
    {
        Harness h;
        auto dialog = h.dialog();
        dialog->set_active_tab(0);
        AISettingsPanel* panel = Harness::panel(*dialog);
        panel->_add_button->click();
        const QByteArray before = test::read_file(h.store());
        QVERIFY(!dialog->_emit_save_payload(true));
        QCOMPARE(dialog->active_tab(), int(SettingsDialog::AiTab));
        QCOMPARE(panel->_error_label->text(), u"Please fill in: API URL / API Key / Model"_s);
        QCOMPARE(h.saves_sent, 0);
        QCOMPARE(test::read_file(h.store()), before);
    }

    void language_change_keeps_unsaved_edits()
    {
        Harness h;
        auto dialog = h.dialog();
        AISettingsPanel* panel = Harness::panel(*dialog);
        panel->choose_row(2);
        QTest::keyClicks(panel->_custom_api_key, u"ant-key"_s);
        dialog->language_combo->setCurrentIndex(dialog->language_combo->findData(u"zh"_s));
        AISettingsPanel* rebuilt = Harness::panel(*dialog);
        QVERIFY(rebuilt && rebuilt != panel);
        QCOMPARE(rebuilt->language(), u"zh"_s);
        QCOMPARE(rebuilt->_active_provider_combo->currentText(), u"Anthropic"_s);
        QCOMPARE(rebuilt->_custom_api_key->text(), u"ant-key"_s);
        QCOMPARE(rebuilt->_test_button->text(), u"测试连接"_s);
        // Showing the dialog again starts from what is stored.
        dialog->set_ai_settings(h.page->get_ai_chat_settings());
        QCOMPARE(Harness::panel(*dialog)->_active_provider_combo->currentText(), u"OpenRouter"_s);
    }
};

QTEST_MAIN(SettingsAiTabTest)
#include "test_settings_ai_tab.moc"
