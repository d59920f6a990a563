// Pictures of the settings dialog's AI tab in Chinese, English and German:
// the fresh tab, a provider whose model list was loaded with its filtered
// completion popup open, and a failed connection test, against a fake
// provider on 127.0.0.1. Run under Xvfb with ZORV_SHOT_DIR set to keep the
// PNGs; without it the test still builds and draws each picture.

#include "assistant/ai_settings_panel.h"
#include "assistant/assistant_worker.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "shell/settings/settings_dialog.h"
#include "test_env.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;
using zorv::test::FakeResponse;

namespace {

// The saver says yes to anything and keeps nothing, so no store is needed. The editor is the real
// panel, made by the program's own factory.
SettingsDialogArgs ai_args(const QString& lang, const Json& settings)
{
    SettingsDialogArgs args;
    args.language_code = lang;
    args.ai_settings = settings;
    args.ai_settings_editor_factory = ai_settings_panel_factory();
    args.ai_settings_saver = [](const Json&) { return true; };
    return args;
}

// The dialog with `popup` (when shown) drawn over it where it stands.
QPixmap picture_of(SettingsDialog& dialog, QWidget* popup)
{
    QPixmap picture = dialog.grab();
    if (popup && popup->isVisible()) {
        QPainter painter(&picture);
        painter.drawPixmap(dialog.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
    }
    return picture;
}

// The picture is checked for content even when no folder is set. A failed QVERIFY leaves only this
// helper: the test is marked as failed, but its body goes on.
void keep(const QPixmap& picture, const QString& name)
{
    QVERIFY(!picture.isNull());
    const QString dir = qEnvironmentVariable("ZORV_SHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(picture.save(QDir(dir).filePath(name + u".png"_s)));
    }
}

// Returns the result instead of checking it here, so that the caller's QVERIFY can end the test.
// The short wait after exposure lets pending layout and paint events run before the picture is
// taken.
bool show_ai_tab(SettingsDialog& dialog)
{
    dialog.resize(560, 860);
    dialog.set_active_tab(SettingsDialog::AiTab);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    QTest::qWait(50);
    return true;
}

AISettingsPanel* panel_of(const SettingsDialog& dialog)
{
    return dynamic_cast<AISettingsPanel*>(dialog.ai_settings_panel());
}

// The name "Local" stands both in the entry and in active_provider, which is what makes this entry
// the chosen one. The base URL gets a trailing slash, so the requests in these tests also cover an
// address written that way.
Json local_settings(const FakeChatProvider& fake)
{
    Json local = Json::object();
    local["name"] = "Local";
    local["base_url"] = (fake.base_url() + u"/"_s).toStdString();
    local["api_key"] = "k-test";
    local["model"] = "m1";
    return Json {{"active_provider", "Local"}, {"custom_providers", Json::array({local})}};
}

}  // namespace

// Each language is one data row, and each row opens three dialogs in turn. Each dialog lives in
// its own block and is gone before the next one is made.
class TestSettingsAiTabShots final : public QObject
{
    Q_OBJECT

private slots:
    // Waits after each row for the model loading and the connection test to end their workers.
    void cleanup()
    {
        QVERIFY(QTest::qWaitFor([] { return AssistantWorker::live_count() == 0; }, 20000));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char* lang : {"zh", "en", "de"})
            QTest::newRow(lang) << QString::fromLatin1(lang);
    }

    void pictures()
    {
        QFETCH(QString, lang);
        test::TempDataDir data;

        // The fresh tab.
        {
            SettingsDialog dialog(ai_args(lang, Json::object()));
            QVERIFY(show_ai_tab(dialog));
            QVERIFY(panel_of(dialog));
            keep(picture_of(dialog, nullptr), lang + u"_ai_fresh"_s);
        }

        FakeHttpServer server;
        FakeChatProvider fake(server, {u"m1"_s});
        QStringList ids;
        // Five families with four endings each give 20 ids. Twelve of them start with "gpt" (3 x
        // 4), so the typed text leaves out the claude and llama ones.
        for (const char* family : {"gpt-5.5", "gpt-5.2", "gpt-4.1", "claude-sonnet-4-6", "llama-3.3-70b"}) {
            for (const char* variant : {"", "-mini", "-preview", "-latest"})
                ids << QString::fromLatin1(family) + QString::fromLatin1(variant);
        }
        fake.set_models(ids);

        // A loaded model list, filtered by what was typed.
        {
            SettingsDialog dialog(ai_args(lang, local_settings(fake)));
            QVERIFY(show_ai_tab(dialog));
            AISettingsPanel* panel = panel_of(dialog);
            panel->_refresh_models_button->click();
            QVERIFY(QTest::qWaitFor([&] { return !panel->models_loading(); }, 20000));
            QLineEdit* model = panel->_custom_model->lineEdit();
            model->setFocus();
            // Selects the stored model "m1" so that the typed text replaces it. Otherwise the
            // letters would be added to it and would match nothing in the list.
            model->selectAll();
            QTest::keyClicks(model, u"gpt"_s);
            QWidget* popup = panel->_model_completer->popup();
            QVERIFY(QTest::qWaitFor([&] { return popup->isVisible(); }, 5000));
            QTest::qWait(50);
            keep(picture_of(dialog, popup), lang + u"_ai_models_loaded"_s);
        }

        // A refused connection test.
        {
            // Set before the click that sends the request. The message inside the JSON body is
            // what the status line must show, after the cross.
            fake.fail(401, R"({"error": {"message": "Incorrect API key provided"}})");
            SettingsDialog dialog(ai_args(lang, local_settings(fake)));
            QVERIFY(show_ai_tab(dialog));
            AISettingsPanel* panel = panel_of(dialog);
            panel->_test_button->click();
            QVERIFY(QTest::qWaitFor([&] { return !panel->test_running(); }, 20000));
            QCOMPARE(panel->_test_status->text(), u"✕ Incorrect API key provided"_s);
            QTest::qWait(50);
            keep(picture_of(dialog, nullptr), lang + u"_ai_test_failed"_s);
        }
    }
};

QTEST_MAIN(TestSettingsAiTabShots)
#include "test_settings_ai_tab_shots.moc"
