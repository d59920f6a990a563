// The AI settings panel: its rows and editor, names, validation, restore and
// delete, the result it hands the dialog, and its model lists and connection
// test against a fake provider on 127.0.0.1.

#include "assistant/ai_chat_settings.h"
#include "assistant/ai_settings_panel.h"
#include "assistant/assistant_worker.h"
#include "fake_chat_provider.h"
#include "fake_http_server.h"
#include "test_env.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <memory>

using namespace zorv;
using namespace Qt::StringLiterals;
using zorv::test::FakeChatProvider;
using zorv::test::FakeHttpServer;
using zorv::test::FakeResponse;

namespace {

// For fixtures written in the test source: value() is taken without a check, so the literal has to
// be valid JSON. Wrongly shaped settings still have to parse, since the panel receives a Json and
// not text.
Json js(const char* text)
{
    return parse_json(std::string_view(text)).value();
}

// A null, number, list or object reads as an empty string here. A comparison with QString()
// therefore passes for empty text and for a value that is no string, and cannot tell the two
// apart.
QString str(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QStringList strings(const Json& list)
{
    QStringList out;
    for (const Json& item : list)
        out << str(item);
    return out;
}

// Gives the names in the order the user sees them: OpenRouter at 0, the eight presets at 1 to 8,
// then the user's own rows from 9 on.
QStringList choice_texts(const AISettingsPanel& panel)
{
    QStringList out;
    for (int i = 0; i < panel._active_provider_combo->count(); ++i)
        out << panel._active_provider_combo->itemText(i);
    return out;
}

// Builds a user row with just these four fields. It has no "protocol", "action" or "models", so
// tests that depend on one of those add it to the returned object before passing it on.
Json own_row(const QString& name, const QString& base_url = {}, const QString& key = {}, const QString& model = {})
{
    Json row = Json::object();
    row["name"] = name.toStdString();
    row["base_url"] = base_url.toStdString();
    row["api_key"] = key.toStdString();
    row["model"] = model.toStdString();
    return row;
}

// Stores `active` exactly as given: the name for a user row, "openrouter" for the built-in one.
// The presets are not listed, because the panel adds them itself. In a result they come first,
// which puts own[0] at custom_providers[8] and at panel row 9.
Json settings_with(const QList<Json>& own, const QString& active)
{
    Json settings = Json::object();
    settings["active_provider"] = active.toStdString();
    settings["custom_providers"] = Json::array();
    for (const Json& row : own)
        settings["custom_providers"].push_back(row);
    return settings;
}

// The provider entry named `name` in a result, or null.
Json entry_named(const Json& settings, const QString& name)
{
    // Names are compared exactly, case included, and the first match wins. A test that misspells a
    // name gets null back, whose fields then fail the comparison that follows.
    for (const Json& entry : settings["custom_providers"]) {
        if (str(entry["name"]) == name)
            return entry;
    }
    return Json();
}

int row_named(const AISettingsPanel& panel, const QString& name)
{
    for (int i = 0; i < panel.row_count(); ++i) {
        if (str(panel.row(i)["name"]) == name)
            return i;
    }
    return -1;
}

// Types into a line edit as the user would (each key a textEdited).
void type(QLineEdit* edit, const QString& text)
{
    QTest::keyClicks(edit, text);
}

// Backspace over the selection empties the field in one edit and emits textEdited.
// QLineEdit::clear() would emit textChanged alone, which code listening for user edits does not
// see.
void clear_by_user(QLineEdit* edit)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
}

// The field passes through the empty text and through each prefix of the new one, so whatever the
// panel does per keystroke runs for all of those too. Replacing "Edit me" by "Work" shows it "",
// "W", "Wo", "Wor" and "Work".
void replace_by_user(QLineEdit* edit, const QString& text)
{
    clear_by_user(edit);
    type(edit, text);
}

// Returns the whole style sheet of the status label. It is compared as text with color(), so a
// change in spacing or an added property in the panel's style breaks these checks even when the
// colour stays the same.
QString status_color(const AISettingsPanel& panel)
{
    return panel._test_status->styleSheet();
}

QString color(const char* value)
{
    return u"color: "_s + QLatin1String(value) + u";"_s;
}

// A fake provider on 127.0.0.1 and the user row "Local" pointing at it.
struct LocalProvider
{
    LocalProvider()
        : fake(server, {u"m1"_s})
    { }

    // Adds a trailing slash to the address, so the tests built on row() also cover a base URL that
    // ends in one. The preset override test passes the address without it.
    QString base() const { return fake.base_url() + u"/"_s; }
    Json row(const QString& key = u"k-test"_s, const QString& model = u"m1"_s) const
    {
        return own_row(u"Local"_s, base(), key, model);
    }
    // Makes "Local" the active row, so the panel opens with it in the editor at index 9. Passing
    // an empty key or model gives the incomplete variant that some tests start from.
    Json settings(const QString& key = u"k-test"_s, const QString& model = u"m1"_s) const
    {
        return settings_with({row(key, model)}, u"Local"_s);
    }
    // Sets the answer for the list route and has to run before the panel asks. A delay keeps the
    // request in flight long enough for a test to switch rows, delete the row or destroy the panel
    // before the answer arrives.
    void serve_models(const QByteArray& body, int status = 200, int delay_ms = 0)
    {
        server.route("GET", u"/v1/models"_s, FakeResponse::json(body, status).delayed(delay_ms));
    }
    // The cast makes the type match the int literals in the tests, as QCOMPARE does not accept two
    // different integer types.
    int list_requests() const { return static_cast<int>(fake.model_list_requests().size()); }

    // The order of the members matters: they are built top to bottom and destroyed in reverse. The
    // constructor hands `server` to `fake`, so the server has to be declared first.
    test::TempDataDir data;
    FakeHttpServer server;
    FakeChatProvider fake;
};

// Runs the event loop until neither job is active, and returns false after 20 seconds. The timer
// that delays a fetch after typing is not looked at: while it is still counting down this returns
// true at once. Tests that type a key therefore wait for the request to arrive before calling it.
bool wait_idle(const AISettingsPanel& panel)
{
    return QTest::qWaitFor([&] { return !panel.models_loading() && !panel.test_running(); }, 20000);
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Each test builds its own panel, and a fake server where it needs one, so they can
// run alone or in another order.
class TestAiSettingsPanel final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, failed ones included.
    // live_count() is static, so a leftover job would be counted by the next test, for example
    // where exactly two are expected.
    void cleanup()
    {
        // Every job a test started has ended before the next one begins.
        QVERIFY(QTest::qWaitFor([] { return AssistantWorker::live_count() == 0; }, 20000));
    }

    // ---- Rows, editor and texts

    void fresh_panel_shows_openrouter_and_the_presets()
    {
        // Empty settings stand for a first start. They give nine rows with OpenRouter chosen, its
        // default model filled in and no key.
        AISettingsPanel panel(Json::object(), u"en"_s);
        QCOMPARE(choice_texts(panel),
            QStringList({u"OpenRouter"_s, u"OpenAI"_s, u"Anthropic"_s, u"xAI"_s, u"B.AI"_s, u"Google Gemini"_s,
                u"DeepSeek"_s, u"Groq"_s, u"Mistral AI"_s}));
        // The panel has two indexes: the row the assistant will use and the row shown in the
        // editor. They start out equal, and the tests that add or delete a row check that both
        // move together.
        QCOMPARE(panel.active_index(), 0);
        QCOMPARE(panel.editing_index(), 0);
        QCOMPARE(panel._custom_model->currentText(), QString::fromLatin1(DEFAULT_OPENROUTER_MODEL));
        QCOMPARE(panel._custom_name->text(), u"OpenRouter"_s);
        QVERIFY(panel._custom_name->isReadOnly());
        // Delete is for user rows and Restore for built-in ones, so on OpenRouter the first is off
        // and the second on. The connection test is off because there is no key yet.
        QVERIFY(!panel._delete_button->isEnabled());
        QVERIFY(panel._restore_button->isEnabled());
        QVERIFY(!panel._test_button->isEnabled());
        QCOMPARE(panel._custom_api_key->echoMode(), QLineEdit::Password);
        // The action field is open for the gateway protocol, which is entry 2 of the protocol
        // list. OpenRouter starts with another protocol, so the field is closed.
        QVERIFY(!panel._custom_action->isEnabled());
        QCOMPARE(panel._custom_hint->text(), QString::fromLatin1(OPENROUTER_NOTE));
        QVERIFY(panel._test_status->text().isEmpty());
        QVERIFY(panel._error_label->isHidden());
        QCOMPARE(panel.model_suggestions(), QStringList({QString::fromLatin1(DEFAULT_OPENROUTER_MODEL)}));
    }

    void bad_input_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("shown");  // the active row's name
        QTest::addColumn<QString>("saved_active");
        // The texts are valid JSON of the wrong shape, as a damaged settings file could hold. An
        // active provider that cannot be resolved falls back to OpenRouter instead of leaving the
        // panel without a choice.
        QTest::newRow("null") << "null"
                              << "OpenRouter"
                              << "openrouter";
        QTest::newRow("a list") << "[1, 2]"
                                << "OpenRouter"
                                << "openrouter";
        QTest::newRow("wrong types")
            << R"({"active_provider": 5, "custom_providers": "x", "openrouter_models": {"a": 1}})"
            << "OpenRouter"
            << "openrouter";
        QTest::newRow("unknown provider") << R"({"active_provider": "nobody"})"
                                          << "OpenRouter"
                                          << "openrouter";
        // The active provider may be stored by its display name. The row is still found, and the
        // result then writes its key, "google_gemini", in place of the name.
        QTest::newRow("display name of a preset") << R"({"active_provider": "Google Gemini"})"
                                                  << "Google Gemini"
                                                  << "google_gemini";
        // The list also holds a number and an object without a name. Neither may stop the panel
        // from loading the good row beside them or from keeping it active.
        QTest::newRow("own row by name")
            << R"({"active_provider": "Mine", "custom_providers": [{"name": "Mine"}, 7, {"base_url": "x"}]})"
            << "Mine"
            << "Mine";
    }
    void bad_input()
    {
        QFETCH(QString, settings);
        QFETCH(QString, shown);
        QFETCH(QString, saved_active);
        AISettingsPanel panel(parse_json(settings.toUtf8()).value(), u"en"_s);
        QCOMPARE(panel._active_provider_combo->currentText(), shown);
        QCOMPARE(panel._custom_name->text(), shown);
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["active_provider"]), saved_active);
        // The result lists all eight presets even when the input had no usable list, and user rows
        // come on top of those. A lower bound is enough here because the cases differ in how many
        // user rows they bring.
        QVERIFY(result["custom_providers"].size() >= 8);
    }

    // The unknown value is replaced in the result as well as on screen. Saving the panel once
    // therefore writes "openai" over it, even if the user changed nothing.
    void unknown_protocol_shows_openai_compatible()
    {
        Json row = own_row(u"Odd"_s, u"https://o.example/v1"_s, u"k"_s, u"m"_s);
        row["protocol"] = "carrier-pigeon";
        AISettingsPanel panel(settings_with({row}, u"Odd"_s), u"en"_s);
        QCOMPARE(panel._custom_protocol->currentText(), u"OpenAI Compatible"_s);
        QCOMPARE(str(entry_named(panel.selected_settings(), u"Odd"_s)["protocol"]), u"openai"_s);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("test");
        QTest::addColumn<QString>("add");
        QTest::addColumn<QString>("name_label");
        QTest::addColumn<QString>("gateway");
        QTest::newRow("zh") << "zh"
                            << "测试连接"
                            << "新增"
                            << "名称"
                            << "网关 Action";
        QTest::newRow("en") << "en"
                            << "Test Connection"
                            << "Add"
                            << "Name"
                            << "Gateway Action";
        // Translation falls back text by text and not for the whole panel. German has its own
        // words for the test button and the gateway, while "Add" stays English.
        QTest::newRow("de") << "de"
                            << "Verbindung testen"
                            << "Add"
                            << "Name"
                            << "Gateway-Aktion";
        QTest::newRow("ja") << "ja"
                            << "接続テスト"
                            << "Add"
                            << "名前"
                            << "ゲートウェイAction";
    }
    void texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, test);
        QFETCH(QString, add);
        QFETCH(QString, name_label);
        QFETCH(QString, gateway);
        AISettingsPanel panel(Json::object(), lang);
        QCOMPARE(panel._test_button->text(), test);
        QCOMPARE(panel._add_button->text(), add);
        QCOMPARE(panel._name_label->text(), name_label);
        // The protocol list has a fixed order: 0 is OpenAI compatible, 1 is Anthropic and 2 is the
        // gateway. Other tests choose entries by these numbers, so a new protocol put in between
        // would make them pick the wrong one.
        QCOMPARE(panel._custom_protocol->itemText(1), u"Anthropic Messages"_s);
        QCOMPARE(panel._custom_protocol->itemText(2), gateway);
    }

    void add_names_the_row_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        // Two user rows exist before the click, so the new one is the third and gets the number 3.
        QTest::newRow("en") << "en"
                            << "Custom 3";
        QTest::newRow("zh") << "zh"
                            << "自定义 3";
        QTest::newRow("de") << "de"
                            << "Benutzerdefiniert 3";
        QTest::newRow("fr") << "fr"
                            << "Personnalisé 3";
    }
    void add_names_the_row()
    {
        QFETCH(QString, lang);
        QFETCH(QString, name);
        LocalProvider local;
        AISettingsPanel panel(settings_with({local.row(), own_row(u"Second"_s)}, u"Local"_s), lang);
        // "Local" has an address, key and model, so the button is on here. Its being off after the
        // click shows that it follows the new, empty row.
        QVERIFY(panel._test_button->isEnabled());
        panel._add_button->click();
        // One OpenRouter row, eight presets, two user rows and the added one make 12. The new row
        // goes to the end, which is index 11, and becomes both the active and the edited one.
        QCOMPARE(panel.row_count(), 12);
        QCOMPARE(panel.active_index(), 11);
        QCOMPARE(panel.editing_index(), 11);
        QCOMPARE(panel._active_provider_combo->currentText(), name);
        QCOMPARE(panel._custom_name->text(), name);
        QVERIFY(!panel._custom_name->isReadOnly());
        QVERIFY(panel._delete_button->isEnabled());
        QVERIFY(!panel._restore_button->isEnabled());
        QVERIFY(!panel._test_button->isEnabled());
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["active_provider"]), name);
        const Json added = entry_named(result, name);
        QCOMPARE(str(added["protocol"]), u"openai"_s);
        QVERIFY(added["builtin"] == Json(false));
        // A user row carries no documentation link. The field has to be absent and not just empty,
        // which is why contains() is used here instead of str().
        QVERIFY(!added.contains("docs_url"));
    }

    void names_are_unique_when_written_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a preset's name") << "OpenAI"
                                         << "OpenAI (2)";
        // Names are compared without regard to case, against built-in names and against user rows
        // alike. The typed spelling is kept and only the number is added.
        QTest::newRow("openrouter in capitals") << "OPENROUTER"
                                                << "OPENROUTER (2)";
        QTest::newRow("a preset's key") << "deepseek"
                                        << "deepseek (2)";
        QTest::newRow("a preset's name in another case") << "mistral ai"
                                                         << "mistral ai (2)";
        // The settings below already hold "Taken" and "Taken (2)", so 3 is the first number left.
        QTest::newRow("the next free number") << "Taken"
                                              << "Taken (3)";
        QTest::newRow("another own row ignoring case") << "local"
                                                       << "local (2)";
        // Outer spaces are cut off before the name is stored, so they are no way around the check
        // for repeats.
        QTest::newRow("padded") << "  Mine  "
                                << "Mine";
        QTest::newRow("a free name") << "Work"
                                     << "Work";
    }
    void names_are_unique_when_written()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        LocalProvider local;
        // Four user rows follow the eight presets, so "Edit me" is custom_providers[11] in the
        // result and row 12 in the panel, where OpenRouter takes index 0. The checks on entries 0
        // and 8 show that the rename left its neighbours alone.
        const Json settings = settings_with(
            {local.row(), own_row(u"Taken"_s), own_row(u"Taken (2)"_s), own_row(u"Edit me"_s)}, u"Edit me"_s);
        AISettingsPanel panel(settings, u"en"_s);
        const int index = panel.editing_index();
        QCOMPARE(panel._custom_name->text(), u"Edit me"_s);
        // The name goes to the row while it is being typed, without waiting for the field to lose
        // focus. The number is worked out for the text as it stands, so the final name must not
        // carry a number left over from a shorter prefix.
        replace_by_user(panel._custom_name, typed);
        // The edited row stays the active one under its new name.
        QCOMPARE(panel.active_index(), index);
        QCOMPARE(panel._active_provider_combo->currentText(), stored);
        QCOMPARE(str(panel.row(index)["name"]), stored);
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["active_provider"]), stored);
        QCOMPARE(str(result["custom_providers"][11]["name"]), stored);
        QCOMPARE(str(result["custom_providers"][0]["name"]), u"OpenAI"_s);
        QCOMPARE(str(result["custom_providers"][8]["name"]), u"Local"_s);
        // Leaving the field shows the name the row has.
        emit panel._custom_name->editingFinished();
        // The signal is emitted by hand because the panel is not shown and has no focus to lose.
        // Until then the field keeps the typed text, so that a number does not appear in the
        // middle of typing.
        QCOMPARE(panel._custom_name->text(), stored);
        QVERIFY(panel.apply_changes() == false);  // the row has no address, key or model
        QCOMPARE(str(panel.selected_settings()["active_provider"]), stored);
    }

    void emptied_name_keeps_the_last_one()
    {
        AISettingsPanel panel(settings_with({own_row(u"Mine"_s)}, u"Mine"_s), u"en"_s);
        // The selection is removed in one keystroke, so the last name that was not empty is the
        // full "Mine". Deleting letter by letter would leave the row with a shorter name.
        clear_by_user(panel._custom_name);
        QCOMPARE(panel._active_provider_combo->currentText(), u"Mine"_s);
        QCOMPARE(str(panel.selected_settings()["active_provider"]), u"Mine"_s);
        emit panel._custom_name->editingFinished();
        QCOMPARE(panel._custom_name->text(), u"Mine"_s);
    }

    void stored_duplicates_get_numbers_once()
    {
        // Later repeats are renumbered, earlier names stay, and the stored
        // active provider keeps naming the row the assistant used.
        const Json settings = settings_with({own_row(u"Dup"_s, u"https://one.example"_s), own_row(u"DUP"_s),
                                                own_row(u"Dup (2)"_s), own_row(u"openai"_s)},
            u"Dup"_s);
        AISettingsPanel panel(settings, u"en"_s);
        // Ignoring case, the second row repeats the first and needs a number. "Dup (2)" is held by
        // the row after it, so it becomes "DUP (3)", and that later row stays as it is. "openai"
        // clashes with the preset and becomes "openai (2)". mid(9) skips the built-in rows.
        QCOMPARE(choice_texts(panel).mid(9), QStringList({u"Dup"_s, u"DUP (3)"_s, u"Dup (2)"_s, u"openai (2)"_s}));
        QCOMPARE(panel.active_index(), 9);
        QCOMPARE(panel._custom_base_url->text(), u"https://one.example"_s);
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["active_provider"]), u"Dup"_s);
        QCOMPARE(str(result["custom_providers"][0]["name"]), u"OpenAI"_s);
        QCOMPARE(str(result["custom_providers"][11]["name"]), u"openai (2)"_s);
    }

    void builtin_row_keeps_its_name()
    {
        AISettingsPanel panel(js(R"({"active_provider": "anthropic"})"), u"en"_s);
        QVERIFY(panel._custom_name->isReadOnly());
        panel._custom_name->setText(u"Claude"_s);  // only code can write a read-only field
        // setText() emits textChanged but not textEdited, so the signal is sent by hand to reach
        // the panel's handler for user edits. The handler has to refuse the name by itself,
        // without relying on the field being read-only.
        emit panel._custom_name->textEdited(u"Claude"_s);
        QCOMPARE(str(entry_named(panel.selected_settings(), u"Anthropic"_s)["provider_id"]), u"anthropic"_s);
        QCOMPARE(panel._active_provider_combo->currentText(), u"Anthropic"_s);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("nothing") << "en"
                                 << "openai"
                                 << ""
                                 << ""
                                 << ""
                                 << "Please fill in: API URL / API Key / Model";
        // The missing fields are named in one message, joined by " / ", so the user sees
        // everything at once and not one field per attempt.
        QTest::newRow("nothing zh") << "zh"
                                    << "openai"
                                    << ""
                                    << ""
                                    << ""
                                    << "请补全：API URL / API Key / Model";
        // German has no text of its own for this message and gets the English one. Only the key is
        // missing here, so only the key is named.
        QTest::newRow("german reads English") << "de"
                                              << "openai"
                                              << "https://x.example"
                                              << ""
                                              << "m"
                                              << "Please fill in: API Key";
        // The gateway protocol needs an action besides the address, key and model. The other
        // protocols save without one, as the complete case below shows.
        QTest::newRow("gateway without action") << "en"
                                                << "gateway_action"
                                                << "https://g.example/gw"
                                                << "k"
                                                << "m"
                                                << "Please fill in: Action";
        QTest::newRow("complete") << "en"
                                  << "anthropic"
                                  << "https://a.example/v1"
                                  << "k"
                                  << "m"
                                  << "";
    }
    void validation()
    {
        QFETCH(QString, lang);
        QFETCH(QString, protocol);
        QFETCH(QString, base_url);
        QFETCH(QString, key);
        QFETCH(QString, model);
        QFETCH(QString, message);
        Json row = own_row(u"Mine"_s, base_url, key, model);
        row["protocol"] = protocol.toStdString();
        AISettingsPanel panel(settings_with({row}, u"Mine"_s), lang);
        // Taken before the attempt and compared after it: checking the fields must not change the
        // settings, whether they are accepted or refused.
        const Json before = panel.selected_settings();
        QCOMPARE(panel.apply_changes(), message.isEmpty());
        QCOMPARE(panel._error_label->text(), message.isEmpty() ? QString() : message);
        QCOMPARE(panel._error_label->isHidden(), message.isEmpty());
        QVERIFY(panel.selected_settings() == before);
        if (!message.isEmpty()) {
            // Any edit hides the message again.
            type(panel._custom_base_url, u"x"_s);
            QVERIFY(panel._error_label->isHidden());
        }
    }

    // OpenRouter is the default, so a user without a key must still be able to close the dialog
    // with a valid result. Fetching the list and testing the connection do ask for the key.
    void openrouter_needs_no_key_to_save()
    {
        AISettingsPanel panel(Json::object(), u"en"_s);
        QVERIFY(panel.apply_changes());
        QVERIFY(panel._error_label->isHidden());
    }

    // Just the active row is checked when saving. The unfinished "Empty" row is kept as it is and
    // must not block a user who works with another provider.
    void other_rows_are_not_validated()
    {
        AISettingsPanel panel(settings_with({own_row(u"Empty"_s)}, u"openrouter"_s), u"en"_s);
        QVERIFY(panel.apply_changes());
    }

    void restore_preset_keeps_the_key_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("status");
        QTest::newRow("en") << "en"
                            << "Preset restored. API key kept.";
        QTest::newRow("zh") << "zh"
                            << "已恢复官方预设，API Key 已保留";
        QTest::newRow("es reads English") << "es"
                                          << "Preset restored. API key kept.";
    }
    void restore_preset_keeps_the_key()
    {
        QFETCH(QString, lang);
        QFETCH(QString, status);
        AISettingsPanel panel(js(R"({"active_provider": "anthropic"})"), lang);
        // The preset list does not contain OpenRouter, so Anthropic is entry 1 here but row 2 in
        // the panel.
        const ProviderPreset anthropic = PROVIDER_PRESETS()[1];
        replace_by_user(panel._custom_base_url, u"https://elsewhere.example/v1"_s);
        // The spaces are cut off, so the field reads "ant-key" after the restore. The key is the
        // one value the user cannot get back from the preset, which is why it has to survive.
        type(panel._custom_api_key, u" ant-key "_s);
        panel._custom_model->lineEdit()->selectAll();
        QTest::keyClicks(panel._custom_model->lineEdit(), u"my-model"_s);
        // Entry 0 is the OpenAI compatible protocol. The check below makes sure that the change
        // reached the row, since otherwise the restore would have nothing to undo.
        panel._custom_protocol->setCurrentIndex(0);
        QCOMPARE(str(entry_named(panel.selected_settings(), u"Anthropic"_s)["protocol"]), u"openai"_s);

        panel._restore_button->click();
        QCOMPARE(panel.active_index(), 2);
        QCOMPARE(panel._custom_base_url->text(), anthropic.base_url);
        QCOMPARE(panel._custom_api_key->text(), u"ant-key"_s);
        QCOMPARE(panel._custom_model->currentText(), anthropic.default_model);
        QCOMPARE(panel._custom_protocol->currentData().toString(), u"anthropic"_s);
        QCOMPARE(panel.model_suggestions(), anthropic.models);
        QCOMPARE(panel._test_status->text(), status);
        QCOMPARE(status_color(panel), color(AI_STATUS_SUCCESS));
        const Json entry = entry_named(panel.selected_settings(), u"Anthropic"_s);
        QCOMPARE(str(entry["api_key"]), u"ant-key"_s);
        // The list goes back to the preset's as well, so the typed "my-model" leaves no trace in
        // it.
        QCOMPARE(strings(entry["models"]), anthropic.models);
        QCOMPARE(str(entry["protocol"]), u"anthropic"_s);
        QCOMPARE(str(entry["models_source"]), QString());
    }

    void restore_openrouter_keeps_the_key()
    {
        // OpenRouter keeps its settings in top-level fields and not in custom_providers, so its
        // restore is checked on those. The stored list of two is replaced by the default model
        // alone.
        AISettingsPanel panel(js(R"({"openrouter_api_key": "sk-or", "openrouter_model": "a/b",
                                    "openrouter_models": ["a/b", "c/d"]})"),
            u"en"_s);
        panel._restore_button->click();
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["openrouter_api_key"]), u"sk-or"_s);
        QCOMPARE(str(result["openrouter_model"]), QString::fromLatin1(DEFAULT_OPENROUTER_MODEL));
        QCOMPARE(strings(result["openrouter_models"]), QStringList({QString::fromLatin1(DEFAULT_OPENROUTER_MODEL)}));
    }

    void delete_makes_openrouter_active()
    {
        LocalProvider local;
        AISettingsPanel panel(
            settings_with({local.row(), own_row(u"Gone"_s, u"https://g.example"_s)}, u"Gone"_s), u"en"_s);
        // Taken before the key is typed, so the comparison further down also shows that the
        // discarded text did not end up in another row.
        const Json before = panel.selected_settings();
        QVERIFY(panel._delete_button->isEnabled());
        type(panel._custom_api_key, u"typed-but-discarded"_s);
        panel._delete_button->click();
        // One OpenRouter row, eight presets and two user rows made 11, and "Gone" was the last of
        // them. The choice falls back to OpenRouter and not to the neighbouring "Local".
        QCOMPARE(panel.row_count(), 10);
        QCOMPARE(panel.active_index(), 0);
        QCOMPARE(panel.editing_index(), 0);
        QCOMPARE(panel._custom_name->text(), u"OpenRouter"_s);
        QVERIFY(!panel._delete_button->isEnabled());
        const Json after = panel.selected_settings();
        QCOMPARE(str(after["active_provider"]), u"openrouter"_s);
        QCOMPARE(after["custom_providers"].size(), size_t(9));
        // The eight presets and "Local" have to come through the deletion field by field
        // unchanged. A late write of the editor's contents into the wrong row would show up here.
        for (size_t i = 0; i < 9; ++i)
            QVERIFY(after["custom_providers"][i] == before["custom_providers"][i]);
        // A built-in row is never removed, even when asked directly.
        panel._delete_custom_provider();
        // The active row is OpenRouter by now and its delete button is off. The direct call above
        // goes past the button, so the function itself has to refuse.
        QCOMPARE(panel.row_count(), 10);
    }

    void openrouter_address_protocol_and_action_are_not_kept()
    {
        AISettingsPanel panel(js(R"({"openrouter_api_key": "sk-or"})"), u"en"_s);
        const Json before = panel.selected_settings();
        // The editor accepts these changes while OpenRouter is shown, but they end there. Without
        // this rule the OpenRouter key would be sent to whatever address stands in the field.
        replace_by_user(panel._custom_base_url, u"https://evil.example/v1"_s);
        panel._custom_protocol->setCurrentIndex(2);
        QVERIFY(panel._custom_action->isEnabled());
        type(panel._custom_action, u"Act"_s);
        QVERIFY(panel.selected_settings() == before);
        // Requests still go to OpenRouter's own address.
        const ProviderConfig config = panel._current_provider_config();
        QCOMPARE(config.base_url, OPENROUTER_API_URL());
        QCOMPARE(config.protocol, u"openai"_s);
    }

    void own_key_never_goes_to_openrouter()
    {
        // The stored active name fits both the built-in row and the user's own. The built-in one
        // wins, the user row becomes "openrouter (2)", and its key stays with it instead of
        // filling OpenRouter's empty one.
        AISettingsPanel panel(
            settings_with({own_row(u"openrouter"_s, u"https://x.example"_s, u"own-key"_s)}, u"openrouter"_s), u"en"_s);
        QCOMPARE(panel.active_index(), 0);
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["openrouter_api_key"]), QString());
        QCOMPARE(str(result["custom_providers"][8]["name"]), u"openrouter (2)"_s);
        QCOMPARE(str(result["custom_providers"][8]["api_key"]), u"own-key"_s);
    }

    void result_lists_end_or_begin_with_the_model()
    {
        Json mine = own_row(u"Mine"_s, u"https://m.example"_s, u"k"_s, u"picked"_s);
        // Entries are trimmed, and blanks and repeats are dropped, so this list becomes a, b. The
        // chosen "picked" is missing from it and is added.
        mine["models"] = Json::array({" a ", "b", "a", ""});
        Json settings = settings_with({mine}, u"Mine"_s);
        settings["openrouter_model"] = "z/last";
        settings["openrouter_models"] = Json::array({"x/one", "z/last"});
        AISettingsPanel panel(settings, u"en"_s);
        // The suggestions put the chosen model first: picked, a, b. The saved list of a user row
        // puts a missing model last: a, b, picked. OpenRouter's saved list moves the chosen model
        // to the front, turning x/one, z/last into z/last, x/one.
        QCOMPARE(panel.model_suggestions(), QStringList({u"picked"_s, u"a"_s, u"b"_s}));
        const Json result = panel.selected_settings();
        QCOMPARE(strings(entry_named(result, u"Mine"_s)["models"]), QStringList({u"a"_s, u"b"_s, u"picked"_s}));
        QCOMPARE(strings(result["openrouter_models"]), QStringList({u"z/last"_s, u"x/one"_s}));
    }

    void chats_come_from_construction_and_keys_are_trimmed()
    {
        // The panel shows no chats, but they pass through it into the result. Dropping them would
        // lose the history when the result is stored as a whole.
        Json settings = js(R"({"sessions": [{"id": "s1", "title": "T", "messages": []}], "current_session_id": "s1"})");
        AISettingsPanel panel(settings, u"en"_s);
        type(panel._custom_api_key, u"  sk-pasted  "_s);
        const Json result = panel.selected_settings();
        QCOMPARE(str(result["openrouter_api_key"]), u"sk-pasted"_s);
        QCOMPARE(str(result["current_session_id"]), u"s1"_s);
        QCOMPARE(str(result["sessions"][0]["id"]), u"s1"_s);
    }

    void key_visibility_stays_across_rows()
    {
        AISettingsPanel panel(Json::object(), u"en"_s);
        QVERIFY(!panel.key_visible());
        panel._key_toggle_button->click();
        QVERIFY(panel.key_visible());
        QCOMPARE(panel._custom_api_key->echoMode(), QLineEdit::Normal);
        // Whether the key is readable is a state of the panel and not of a row, so it has to hold
        // when another provider's key is loaded into the field.
        panel.choose_row(3);
        QCOMPARE(panel._custom_api_key->echoMode(), QLineEdit::Normal);
        panel._key_toggle_button->click();
        QCOMPARE(panel._custom_api_key->echoMode(), QLineEdit::Password);
    }

    void switching_rows_keeps_each_rows_edits()
    {
        AISettingsPanel panel(Json::object(), u"en"_s);
        panel.choose_row(1);
        type(panel._custom_api_key, u"openai-key"_s);
        // Moving from OpenAI at row 1 to DeepSeek at row 6 has to store the typed key in its row
        // before the editor is filled anew. The empty key field shows that it did not spill over
        // into DeepSeek.
        panel.choose_row(6);
        QCOMPARE(panel._custom_name->text(), u"DeepSeek"_s);
        QVERIFY(panel._custom_api_key->text().isEmpty());
        panel.choose_row(1);
        QCOMPARE(panel._custom_api_key->text(), u"openai-key"_s);
        QCOMPARE(str(panel.selected_settings()["active_provider"]), u"openai"_s);
    }

    void wheel_over_a_combo_scrolls_the_page()
    {
        QScrollArea area;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* panel = new AISettingsPanel(Json::object(), u"en"_s);
        layout->addWidget(panel);
        // The extra 2000 pixels make the content far taller than the 300 pixel window. Without
        // them the scroll bar would have no range and could not show that the wheel event arrived.
        // The scroll area owns the content and with it the panel, so nothing is deleted by hand.
        layout->addSpacing(2000);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(500, 300);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        for (QComboBox* combo : {static_cast<QComboBox*>(panel->_active_provider_combo),
                 static_cast<QComboBox*>(panel->_custom_protocol)}) {
            // Read again for each combo, because the bar has already moved after the first one. A
            // combo that took the wheel for itself would change its entry and leave the bar where
            // it is.
            const int before = bar->value();
            const int index = combo->currentIndex();
            const QPoint at = combo->rect().center();
            // An angle of -120 is one notch towards the user, which scrolls down and would pick
            // the next entry in an ordinary combo box.
            QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            // As the window system delivers it (sendEvent would make it a
            // synthetic event, which never goes on to the parents).
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            qApp->notify(combo, &wheel);
            QCOMPARE(combo->currentIndex(), index);
            QVERIFY(bar->value() > before);
        }
    }

    void saving_keeps_what_only_the_store_has()
    {
        // What the assistant stored after the panel was built, and keys the
        // panel does not know, stay; the provider fields are the panel's.
        const Json stored = js(R"({"future": 1, "sessions": [{"id": "new"}], "current_session_id": "new",
                                   "openrouter_api_key": "old", "active_provider": "openai"})");
        AISettingsPanel panel(js(R"({"sessions": [{"id": "old"}], "current_session_id": "old"})"), u"en"_s);
        type(panel._custom_api_key, u"sk-new"_s);
        const Json merged = with_ai_provider_fields(stored, panel.selected_settings());
        QStringList keys;
        for (auto it = merged.begin(); it != merged.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The order of the fields is checked too: the provider fields first, then the chats, then
        // what the panel does not know. A Json type that sorts its keys would fail here.
        QCOMPARE(keys,
            QStringList({u"active_provider"_s, u"openrouter_model"_s, u"openrouter_models"_s, u"openrouter_api_key"_s,
                u"custom_providers"_s, u"sessions"_s, u"current_session_id"_s, u"future"_s}));
        QCOMPARE(str(merged["active_provider"]), u"openrouter"_s);
        QCOMPARE(str(merged["openrouter_api_key"]), u"sk-new"_s);
        // Both sides have chats, and the stored ones win. The panel's copy dates from when it was
        // built, so writing it back would undo what the assistant saved while the dialog was open.
        QCOMPARE(str(merged["sessions"][0]["id"]), u"new"_s);
        QCOMPARE(str(merged["current_session_id"]), u"new"_s);
        QVERIFY(merged["future"] == Json(1));
        // Nothing stored yet: the panel's own chats go along.
        QCOMPARE(str(with_ai_provider_fields(Json(), panel.selected_settings())["current_session_id"]), u"old"_s);
    }

    // ---- Model lists

    void key_typed_fetches_the_list_once()
    {
        LocalProvider local;
        AISettingsPanel panel(local.settings(QString()), u"en"_s);
        // The row has an address and a model, so the key is the missing piece. Typing it starts a
        // wait of 700 ms instead of a request per letter, and the six keystrokes of both calls
        // lead to one fetch with the full "k-test".
        type(panel._custom_api_key, u"k-te"_s);
        QVERIFY(panel._auto_model_refresh_timer->isActive());
        QCOMPARE(panel._auto_model_refresh_timer->interval(), 700);
        type(panel._custom_api_key, u"st"_s);
        QCOMPARE(local.list_requests(), 0);
        QTRY_COMPARE(local.list_requests(), 1);
        QVERIFY(wait_idle(panel));
        QCOMPARE(local.fake.model_list_requests()[0].header("Authorization"), QByteArray("Bearer k-test"));
        // Longer than the 700 ms delay, so a second fetch that was still scheduled would have
        // reached the server before the next count.
        QTest::qWait(900);
        QCOMPARE(local.list_requests(), 1);
        // Emptying the field starts no fetch of its own.
        clear_by_user(panel._custom_api_key);
        QVERIFY(!panel._auto_model_refresh_timer->isActive());
        QTest::qWait(900);
        QCOMPARE(local.list_requests(), 1);
    }

    void loaded_list_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("status");
        QTest::newRow("en") << "en"
                            << "Loaded 3 models. Type to filter.";
        QTest::newRow("zh") << "zh"
                            << "已加载 3 个模型，输入即可筛选";
        QTest::newRow("ko reads English") << "ko"
                                          << "Loaded 3 models. Type to filter.";
    }
    void loaded_list()
    {
        QFETCH(QString, lang);
        QFETCH(QString, status);
        LocalProvider local;
        // The repeated "b" counts once, and an entry without an id is read from its name with
        // "models/" removed. That leaves b, a and c, the 3 in the status text.
        local.serve_models(R"({"data": [{"id": "b"}, {"id": "a"}, {"id": "b"}, {"name": "models/c"}]})");
        AISettingsPanel panel(local.settings(), lang);
        panel._refresh_models_button->click();
        // The loading state is set within the click itself, before any answer can arrive. The
        // disabled button and the info colour can therefore be checked without waiting.
        QVERIFY(panel.models_loading());
        QVERIFY(!panel._refresh_models_button->isEnabled());
        QCOMPARE(status_color(panel), color(AI_STATUS_INFO));
        QVERIFY(wait_idle(panel));
        QVERIFY(panel._refresh_models_button->isEnabled());
        QCOMPARE(panel._test_status->text(), status);
        QCOMPARE(status_color(panel), color(AI_STATUS_SUCCESS));
        // The model in use, "m1", is not in the answer. It stays chosen and goes to the front of
        // the suggestions, but it is not part of the count of 3.
        QCOMPARE(panel.model_suggestions(), QStringList({u"m1"_s, u"b"_s, u"a"_s, u"c"_s}));
        QCOMPARE(panel._custom_model->currentText(), u"m1"_s);
        const Json entry = entry_named(panel.selected_settings(), u"Local"_s);
        QCOMPARE(strings(entry["models"]), QStringList({u"m1"_s, u"b"_s, u"a"_s, u"c"_s}));
        QCOMPARE(str(entry["models_source"]), QString());
    }

    void list_failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("colour");
        // A 200 answer without a "data" list is an error, while a well-formed but empty list is a
        // warning. Entries with a blank id are dropped first, so a list made of nothing else
        // counts as empty.
        QTest::newRow("malformed") << 200 << QByteArray(R"({"object": "list"})") << "Invalid model list response"
                                   << AI_STATUS_ERROR;
        QTest::newRow("empty") << 200 << QByteArray(R"({"data": []})") << "No models returned" << AI_STATUS_WARNING;
        QTest::newRow("blank ids only") << 200 << QByteArray(R"({"data": [{"id": " "}]})") << "No models returned"
                                        << AI_STATUS_WARNING;
        QTest::newRow("refused") << 401 << QByteArray(R"({"error": {"message": "bad key"}})") << "bad key"
                                 << AI_STATUS_ERROR;
        // A provider may repeat the key in its error text. It is replaced before the text reaches
        // the label, where it could end up on a screenshot.
        QTest::newRow("key in the answer")
            << 401 << QByteArray(R"({"error": {"message": "key k-test-secret-0001 is revoked"}})")
            << "key [REDACTED] is revoked" << AI_STATUS_ERROR;
    }
    void list_failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        QFETCH(QString, colour);
        LocalProvider local;
        local.serve_models(body, status);
        AISettingsPanel panel(local.settings(u"k-test-secret-0001"_s), u"en"_s);
        // A failed fetch must leave the row's model and list as they were, so that a passing
        // network error does not cost the user the earlier list.
        const Json before = panel.selected_settings();
        panel._reload_current_provider_models();
        QVERIFY(wait_idle(panel));
        QCOMPARE(panel._test_status->text(), shown);
        QCOMPARE(status_color(panel), color(colour.toLatin1().constData()));
        QVERIFY(!panel._test_status->text().contains(u"k-test-secret"_s));
        QVERIFY(panel.selected_settings() == before);
    }

    void missing_values_block_the_reload_data()
    {
        QTest::addColumn<QString>("settings");  // the active row given by "active_provider"
        QTest::addColumn<QString>("shown");
        QTest::newRow("openrouter without key") << R"({})"
                                                << "OpenRouter API Key is missing.";
        // The key is given, so just the address and the model are named. Both the list fetch and
        // the connection test report the same gaps, which is why one expected text serves for both
        // calls.
        QTest::newRow("own row without address")
            << R"({"active_provider": "Mine", "custom_providers": [{"name": "Mine", "api_key": "k"}]})"
            << "Missing API URL / Model.";
        QTest::newRow("gateway without action")
            << R"({"active_provider": "G", "custom_providers": [{"name": "G", "base_url": "http:\/\/127.0.0.1:9\/gw",
                  "api_key": "k", "model": "m", "protocol": "gateway_action"}]})"
            << "Missing Action.";
    }
    void missing_values_block_the_reload()
    {
        QFETCH(QString, settings);
        QFETCH(QString, shown);
        AISettingsPanel panel(parse_json(settings.toUtf8()).value(), u"en"_s);
        // The values are checked before a job is created: the status is set at once and no worker
        // exists at the end. Nothing is sent to the address in the gateway case.
        panel._refresh_models_button->click();
        QVERIFY(!panel.models_loading());
        QCOMPARE(panel._test_status->text(), shown);
        QCOMPARE(status_color(panel), color(AI_STATUS_ERROR));
        // Called directly because the button is off while values are missing. The function has to
        // make the check itself.
        panel._test_connection();
        QVERIFY(!panel.test_running());
        QCOMPARE(panel._test_status->text(), shown);
        QCOMPARE(AssistantWorker::live_count(), 0);
    }

    void list_goes_to_the_row_that_was_asked()
    {
        LocalProvider local;
        // The 400 ms leave time to ask a second time and to switch to OpenRouter while the answer
        // is still on its way.
        local.serve_models(R"({"data": [{"id": "late-1"}, {"id": "late-2"}]})", 200, 400);
        AISettingsPanel panel(local.settings(u"k-test"_s, QString()), u"en"_s);
        // Kept because the active index changes with the switch to OpenRouter. The answer belongs
        // to the row that was asked, whichever row the editor shows by then.
        const int local_row = panel.active_index();
        panel._reload_current_provider_models();
        QVERIFY(panel.models_loading());
        // A second click while the list loads is ignored.
        panel._reload_current_provider_models();
        panel.choose_row(0);
        const QStringList openrouter = panel.model_suggestions();
        QVERIFY(wait_idle(panel));
        QCOMPARE(local.list_requests(), 1);
        // OpenRouter is on screen when the list arrives. Its suggestions must be the same as
        // before, or models of one provider would be offered for another.
        QCOMPARE(panel.model_suggestions(), openrouter);
        QCOMPARE(panel._custom_name->text(), u"OpenRouter"_s);
        // The row had no model: it takes the first id, and shows it when loaded.
        const Json row = panel.row(local_row);
        QCOMPARE(str(row["model"]), u"late-1"_s);
        QCOMPARE(strings(row["models"]), QStringList({u"late-1"_s, u"late-2"_s}));
        panel.choose_row(local_row);
        QCOMPARE(panel._custom_model->currentText(), u"late-1"_s);
        // The address and key were there from the start. The model taken from the late list
        // completes the row, so the connection test becomes available.
        QVERIFY(panel._test_button->isEnabled());
    }

    void list_for_a_deleted_row_changes_nothing()
    {
        LocalProvider local;
        local.serve_models(R"({"data": [{"id": "x"}]})", 200, 300);
        AISettingsPanel panel(local.settings(), u"en"_s);
        panel._reload_current_provider_models();
        panel._delete_button->click();
        // Taken after the deletion while the request is still running. When the list arrives its
        // row is gone, and it must not be written to OpenRouter, which is now shown, or to a row
        // that took over the index.
        const Json before = panel.selected_settings();
        QVERIFY(wait_idle(panel));
        QVERIFY(panel.selected_settings() == before);
        // The status still reports the finished fetch. The text has no singular form, so one model
        // reads "1 models".
        QCOMPARE(panel._test_status->text(), u"Loaded 1 models. Type to filter."_s);
    }

    void preset_list_and_test_through_its_override()
    {
        LocalProvider local;
        // Neither id is the preset's default model, so the suggestions show both sources: the
        // chosen default first, then the two ids in the order the server sent them.
        local.fake.set_models(
            {u"deepseek-chat"_s, u"deepseek-reasoner"_s}, FakeChatProvider::ModelListShape::Data, u"/v1/models"_s);
        // Points the DeepSeek preset at the fake server for the length of this test. It has to be
        // set before the panel starts a request, or the typed key would go to the real service.
        test::ScopedEnv env("ZORV_DEEPSEEK_BASE_URL", local.fake.base_url().toUtf8());
        AISettingsPanel panel(js(R"({"active_provider": "deepseek"})"), u"en"_s);
        QVERIFY(!panel._test_button->isEnabled());
        type(panel._custom_api_key, u"ds-key"_s);
        QVERIFY(panel._test_button->isEnabled());
        // Waits for the fetch that the typing scheduled. wait_idle() alone would return at once,
        // as no job runs until the delay is over.
        QTRY_COMPARE(local.list_requests(), 1);
        QVERIFY(wait_idle(panel));
        QCOMPARE(panel.model_suggestions().mid(0, 3),
            QStringList({u"deepseek-v4-flash"_s, u"deepseek-chat"_s, u"deepseek-reasoner"_s}));
        local.fake.reply(u"OK"_s);
        panel._test_button->click();
        QVERIFY(wait_idle(panel));
        QCOMPARE(panel._test_status->text(), u"✓ DeepSeek connected"_s);
        QCOMPARE(local.fake.chat_requests().size(), 1);
        QCOMPARE(local.fake.chat_requests()[0].header("Authorization"), QByteArray("Bearer ds-key"));
    }

    void completion_filters_by_contained_text()
    {
        Json mine = own_row(u"Mine"_s, u"https://m.example"_s, u"k"_s, u"first"_s);
        Json ids = Json::array();
        for (int i = 0; i < 40; ++i)
            ids.push_back(QStringLiteral("vendor/GPT-%1").arg(i).toStdString());
        ids.push_back("other/claude");
        mine["models"] = ids;
        AISettingsPanel panel(settings_with({mine}, u"Mine"_s), u"en"_s);
        panel.resize(480, 640);
        panel.show();
        // The completer shows its list in a popup, and the check on its visibility needs a real
        // window on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel._custom_model->maxVisibleItems(), 16);
        QCOMPARE(panel._model_completer->maxVisibleItems(), 16);
        // 40 GPT entries, "other/claude" and the row's own "first", which was not in the list,
        // make 42.
        QCOMPARE(panel._custom_model->count(), 42);
        QLineEdit* edit = panel._custom_model->lineEdit();
        edit->selectAll();
        // Matching ignores case and looks anywhere in the id, so "gpt-3" finds "vendor/GPT-3" and
        // the ten from GPT-30 to GPT-39. A match on the beginning would find nothing, as all of
        // them start with "vendor/".
        QTest::keyClicks(edit, u"gpt-3"_s);
        QCOMPARE(panel._model_completer->completionPrefix(), u"gpt-3"_s);
        QVERIFY(panel._model_completer->popup()->isVisible());
        QStringList matches;
        // A completer gives out one match at a time, so each row is made the current one and then
        // read.
        for (int i = 0; i < panel._model_completer->completionCount(); ++i) {
            panel._model_completer->setCurrentRow(i);
            matches << panel._model_completer->currentCompletion();
        }
        QCOMPARE(matches,
            QStringList({u"vendor/GPT-3"_s, u"vendor/GPT-30"_s, u"vendor/GPT-31"_s, u"vendor/GPT-32"_s,
                u"vendor/GPT-33"_s, u"vendor/GPT-34"_s, u"vendor/GPT-35"_s, u"vendor/GPT-36"_s, u"vendor/GPT-37"_s,
                u"vendor/GPT-38"_s, u"vendor/GPT-39"_s}));
        // The typed text is the row's model; it is never added to the list.
        QCOMPARE(str(panel.row(panel.active_index())["model"]), u"gpt-3"_s);
        QCOMPARE(panel._custom_model->count(), 42);
        // The saved list differs from the one on screen: the typed model is added at its end, so
        // the stored row contains the model it uses.
        QCOMPARE(str(entry_named(panel.selected_settings(), u"Mine"_s)["models"].back()), u"gpt-3"_s);
    }

    // ---- Connection test

    void connection_test_data()
    {
        QTest::addColumn<int>("status");  // 0: a reply
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("colour");
        QTest::newRow("connected") << 0 << QByteArray("fine") << "✓ Local connected" << AI_STATUS_SUCCESS;
        // A reply without text still proves that the address, key and model were accepted, so it
        // counts as connected.
        QTest::newRow("empty reply still connects") << 0 << QByteArray() << "✓ Local connected" << AI_STATUS_SUCCESS;
        QTest::newRow("refused") << 401 << QByteArray(R"({"error": {"message": "bad key"}})") << "✕ bad key"
                                 << AI_STATUS_ERROR;
        // With no body there is no message to pass on, and a general text takes its place. The
        // user must not be left with a bare cross.
        QTest::newRow("empty error body") << 500 << QByteArray() << "✕ Unknown error" << AI_STATUS_ERROR;
    }
    void connection_test()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        QFETCH(QString, colour);
        LocalProvider local;
        // Status 0 stands for a normal chat answer with `body` as the assistant's text. Both
        // branches wait 300 ms, so the state during the test can be checked before the answer
        // changes it.
        if (status == 0)
            local.fake.respond(FakeResponse::json(
                dump_json_bytes(Json {{"choices",
                    Json::array({Json {{"message", Json {{"role", "assistant"}, {"content", body.toStdString()}}}}})}}))
                                   .delayed(300));
        else
            local.fake.respond(FakeResponse::json(body, status).delayed(300));
        AISettingsPanel panel(local.settings(), u"en"_s);
        QVERIFY(panel._test_button->isEnabled());
        panel._test_button->click();
        QVERIFY(panel.test_running());
        QCOMPARE(panel._test_button->text(), u"Testing…"_s);
        QVERIFY(!panel._test_button->isEnabled());
        QCOMPARE(panel._test_status->text(), u"Connecting…"_s);
        QCOMPARE(status_color(panel), color(AI_STATUS_INFO));
        // A second click while it runs starts nothing.
        panel._test_connection();
        QVERIFY(wait_idle(panel));
        // The second call above came while the first was running. One request shows that it was
        // ignored and not put in a queue.
        QCOMPARE(local.fake.chat_requests().size(), 1);
        QCOMPARE(panel._test_status->text(), shown);
        QCOMPARE(status_color(panel), color(colour.toLatin1().constData()));
        // The label and the button return to their first state after a failure as well as after a
        // success, so the user can correct a field and try again.
        QCOMPARE(panel._test_button->text(), u"Test Connection"_s);
        QVERIFY(panel._test_button->isEnabled());
    }

    void german_test_reports_in_german()
    {
        LocalProvider local;
        local.fake.reply(u"ok"_s);
        AISettingsPanel panel(local.settings(), u"de"_s);
        QCOMPARE(panel._test_button->text(), u"Verbindung testen"_s);
        panel._test_button->click();
        // German has its own texts for the running and the finished test, although other messages
        // of the panel fall back to English. The button has to return to the German label and not
        // to the English one.
        QCOMPARE(panel._test_button->text(), u"Wird getestet…"_s);
        QVERIFY(wait_idle(panel));
        QCOMPARE(panel._test_status->text(), u"✓ Local verbunden"_s);
        QCOMPARE(panel._test_button->text(), u"Verbindung testen"_s);
    }

    void test_button_follows_the_fields_data()
    {
        QTest::addColumn<QString>("field");  // the one emptied
        QTest::addColumn<QString>("protocol");
        QTest::newRow("address") << "base_url"
                                 << "openai";
        QTest::newRow("key") << "api_key"
                             << "openai";
        QTest::newRow("model") << "model"
                               << "openai";
        QTest::newRow("gateway action") << "action"
                                        << "gateway_action";
    }
    void test_button_follows_the_fields()
    {
        QFETCH(QString, field);
        QFETCH(QString, protocol);
        Json row = own_row(u"Mine"_s, u"https://m.example/v1"_s, u"k"_s, u"m"_s);
        row["protocol"] = protocol.toStdString();
        row["action"] = "Act";
        // Empties the field under test after all of them were filled, so it is the single gap. The
        // order matters, since setting "action" later would fill the gap of the gateway case
        // again.
        row[field.toStdString()] = "";
        AISettingsPanel panel(settings_with({row}, u"Mine"_s), u"en"_s);
        QVERIFY(!panel._test_button->isEnabled());
        // The model is edited through the line edit inside its combo box, so typing there has to
        // update the button just as the plain fields do.
        QLineEdit* edit = field == u"base_url" ? panel._custom_base_url
            : field == u"api_key"              ? panel._custom_api_key
            : field == u"model"                ? panel._custom_model->lineEdit()
                                               : panel._custom_action;
        // One letter is enough, even for the address: the button asks whether a field is filled
        // and not whether its value makes sense.
        type(edit, u"x"_s);
        QVERIFY(panel._test_button->isEnabled());
        clear_by_user(edit);
        QVERIFY(!panel._test_button->isEnabled());
    }

    void replaced_panel_drops_late_results()
    {
        LocalProvider local;
        local.serve_models(R"({"data": [{"id": "x"}]})", 200, 300);
        local.fake.respond(FakeResponse::json(R"({"error": {"message": "late"}})", 401).delayed(300));
        // Held by pointer so that the panel can be destroyed in the middle of the test while the
        // server keeps running to answer both requests.
        auto panel = std::make_unique<AISettingsPanel>(local.settings(), u"en"_s);
        panel->_reload_current_provider_models();
        panel->_test_connection();
        // The list fetch and the connection test do not block each other, so two jobs are alive.
        // Each block applies to a second call of the same kind.
        QCOMPARE(AssistantWorker::live_count(), 2);
        panel.reset();
        // Both jobs run to their end and go; nothing reaches the gone panel.
        QVERIFY(QTest::qWaitFor([] { return AssistantWorker::live_count() == 0; }, 20000));
        // Both requests reached the server, so there were late answers to drop. Without these
        // counts the test would also pass if the jobs had ended before sending anything.
        QCOMPARE(local.list_requests(), 1);
        QCOMPARE(local.fake.chat_requests().size(), 1);
    }
};

// Creates the QApplication that widgets need and runs the test class. The class with Q_OBJECT
// stands in a .cpp file, so the generated moc code has to be included at the end, where the class
// is already defined.
QTEST_MAIN(TestAiSettingsPanel)
#include "test_ai_settings_panel.moc"
