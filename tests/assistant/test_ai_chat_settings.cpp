/*
 * Checks how stored AI chat settings are turned into a complete, predictable object. Each test
 * hands raw JSON to the normaliser, or a fragment to one of its parts, and compares the result
 * field by field through small helpers that turn JSON into Qt strings and lists. Results hold the
 * eight presets first, in a fixed order, and the user's own entries after them, so many checks
 * pick providers by position. The last tests also send settings through the dashboard store, to
 * show that API keys are sealed on disk and read back, or come back empty when they were sealed
 * elsewhere.
 */
#include "assistant/ai_chat_settings.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "platform/data_protection.h"
#include "test_env.h"

#include <QDir>
#include <QTest>

using namespace zorv;

namespace {

// Names in preset order. The order matters beyond the name check: later tests use index 5 for
// DeepSeek, 6 for Groq and 8 for the first entry that is not a preset, so adding or moving a
// preset shifts those numbers too.
const QStringList PRESET_NAMES = {QStringLiteral("OpenAI"), QStringLiteral("Anthropic"), QStringLiteral("xAI"),
    QStringLiteral("B.AI"), QStringLiteral("Google Gemini"), QStringLiteral("DeepSeek"), QStringLiteral("Groq"),
    QStringLiteral("Mistral AI")};

// Fixtures are written by hand, so a parse failure is a mistake in the test itself. qFatal ends
// the whole run, which means the dereference below is not reached without a value.
Json parse(const char* text)
{
    const std::optional<Json> value = parse_json(std::string_view(text));
    if (!value)
        qFatal("bad fixture JSON: %s", text);
    return *value;
}

// Keys come out in the object's own iteration order. The lists they are compared with are not
// alphabetical, so those checks cover the order of the fields as well as their presence.
QStringList keys_of(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Items are read as strings with no conversion here, so a list passes only if the normaliser has
// already turned numbers such as 7 into the text "7".
QStringList strings(const Json& list)
{
    QStringList out;
    for (const Json& item : list)
        out << QString::fromStdString(item.get<std::string>());
    return out;
}

// One-line JSON text, so values compare and print readably.
QString js(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

QString str(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Splitting an empty QString gives a list with one empty string, so empty text is handled apart to
// mean an empty list.
QStringList split(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(u'|');
}

// The entry of custom_providers with this provider key.
const Json& entry(const Json& settings, const QString& key)
{
    // The first match wins, and presets stand before own entries. The result refers into settings,
    // so the caller must keep that object alive while using it.
    for (const Json& item : settings["custom_providers"]) {
        if (_provider_entry_key(item) == key)
            return item;
    }
    // Static, because the function returns a reference and a plain local would be gone by then. A
    // lookup that finds nothing yields this null value.
    static const Json none;
    return none;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the test with the same name before the suffix. Columns are fetched by name, so the names in
// addColumn and QFETCH must agree, and each row must give its values in column order and type.
class TestAiChatSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaults_for_anything_but_an_object_data()
    {
        QTest::addColumn<QString>("stored");
        // A null QString, unlike an empty one, marks the row where nothing is stored at all; the
        // test checks isNull to tell it from JSON text.
        QTest::newRow("missing") << QString();
        QTest::newRow("empty object") << QStringLiteral("{}");
        QTest::newRow("a number") << QStringLiteral("5");
        // The object inside the list names groq, yet the expected provider is still openrouter:
        // the normaliser must not look inside a list for settings.
        QTest::newRow("a list") << QStringLiteral("[{\"active_provider\": \"groq\"}]");
        QTest::newRow("null") << QStringLiteral("null");
    }
    void defaults_for_anything_but_an_object()
    {
        QFETCH(QString, stored);
        // The missing row skips the parser and passes a default Json. For the others, the
        // temporary UTF-8 buffer lives until the end of the full expression, and parse returns its
        // result by value, so nothing points at the buffer afterwards.
        const Json raw = stored.isNull() ? Json() : parse(stored.toUtf8().constData());
        const Json settings = _normalize_settings(raw);

        QCOMPARE(keys_of(settings),
            QStringList({"active_provider", "openrouter_model", "openrouter_models", "openrouter_api_key",
                "custom_providers", "sessions", "current_session_id"}));
        QCOMPARE(str(settings["active_provider"]), QStringLiteral("openrouter"));
        QCOMPARE(str(settings["openrouter_model"]), QStringLiteral("stepfun/step-3.5-flash:free"));
        QCOMPARE(strings(settings["openrouter_models"]), QStringList {"stepfun/step-3.5-flash:free"});
        QCOMPARE(str(settings["openrouter_api_key"]), QString());
        QCOMPARE(js(settings["sessions"]), "[]");
        QCOMPARE(str(settings["current_session_id"]), QString());

        const Json& providers = settings["custom_providers"];
        QCOMPARE(providers.size(), size_t(8));
        // Kept in a local list so the preset references taken in the loop stay valid. Model, list,
        // address and protocol are compared with the preset itself, while the names come from
        // PRESET_NAMES, which fixes the order independently.
        const QList<ProviderPreset> presets = PROVIDER_PRESETS();
        for (int i = 0; i < 8; ++i) {
            const Json& item = providers[static_cast<size_t>(i)];
            const ProviderPreset& preset = presets[i];
            QCOMPARE(str(item["name"]), PRESET_NAMES[i]);
            QCOMPARE(keys_of(item),
                QStringList({"provider_id", "builtin", "name", "base_url", "api_key", "model", "protocol", "action",
                    "models", "models_source", "docs_url", "note"}));
            QCOMPARE(str(item["provider_id"]), preset.key);
            QCOMPARE(js(item["builtin"]), "true");
            QCOMPARE(str(item["model"]), preset.default_model);
            QCOMPARE(strings(item["models"]), preset.models);
            QCOMPARE(str(item["base_url"]), preset.base_url);
            QCOMPARE(str(item["protocol"]), preset.protocol);
            QCOMPARE(str(item["api_key"]), QString());
            QCOMPARE(str(item["models_source"]), QString());
        }
        // Literal values as well, since the loop alone would still pass if a preset and its
        // normalised copy changed together.
        QCOMPARE(str(providers[0]["model"]), QStringLiteral("gpt-5.5"));
        QCOMPARE(str(providers[1]["protocol"]), QStringLiteral("anthropic"));
    }

    void preset_addresses_come_from_overrides()
    {
        // Normalised before the variables are set and again afterwards, so an address cached from
        // the first call would fail the later checks. ZORV_BAI_BASE_URL must be unset when the
        // test starts, or the empty default below would not hold.
        const Json defaults = _normalize_settings(Json());
        QCOMPARE(str(entry(defaults, "openai")["base_url"]), QStringLiteral("https://api.openai.com/v1"));
        QCOMPARE(str(entry(defaults, "deepseek")["base_url"]), QStringLiteral("https://api.deepseek.com"));
        // B.AI has no known host: no address until one is given.
        QCOMPARE(str(entry(defaults, "bai")["base_url"]), QString());
        QCOMPARE(str(entry(defaults, "bai")["docs_url"]), QString());

        // The blanks around the value and its closing slash are there to be removed: the expected
        // address has neither.
        test::ScopedEnv groq("ZORV_GROQ_BASE_URL", QByteArray(" http://127.0.0.1:9/openai/v1/ "));
        test::ScopedEnv bai("ZORV_BAI_BASE_URL", QByteArray("https://bai.example/v1"));
        const Json overridden = _normalize_settings(Json());
        QCOMPARE(str(entry(overridden, "groq")["base_url"]), QStringLiteral("http://127.0.0.1:9/openai/v1"));
        QCOMPARE(str(entry(overridden, "bai")["base_url"]), QStringLiteral("https://bai.example/v1"));
        // An address the user saved wins over the override.
        const Json saved = _normalize_settings(
            parse(R"({"custom_providers": [{"provider_id": "groq", "base_url": "https:\/\/mine.example/v1"}]})"));
        // The groq variable is still set at this point, so the result shows the full order: saved
        // address, then override, then the preset's own.
        QCOMPARE(str(entry(saved, "groq")["base_url"]), QStringLiteral("https://mine.example/v1"));
    }

    // Expected lists are written as one string joined by "|", which the test splits again. The
    // rows fix how the selected model and the list are made to agree, so that the selected model
    // is always found in the list.
    void openrouter_model_and_list_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("models");
        QTest::newRow("model in the list keeps its place")
            << R"({"openrouter_model": "A", "openrouter_models": ["B", "A"]})"
            << "A"
            << "B|A";
        // A is not in [B], so it is put in front and gives A, B. In the row above it was already
        // second in the list and was not moved.
        QTest::newRow("model missing from the list goes first")
            << R"({"openrouter_model": "A", "openrouter_models": ["B"]})"
            << "A"
            << "A|B";
        QTest::newRow("blank model selects the first")
            << R"({"openrouter_model": "  ", "openrouter_models": ["B", "C"]})"
            << "B"
            << "B|C";
        // With neither a model nor a list to choose from, both fall back to the default model, so
        // the list does not end up empty.
        QTest::newRow("blank model and empty list") << R"({"openrouter_model": "", "openrouter_models": []})"
                                                    << "stepfun/step-3.5-flash:free"
                                                    << "stepfun/step-3.5-flash:free";
        // " X " is trimmed to X, which makes the second X a repeat, and the empty item is dropped.
        // No model is stored here, so the first item left, X, is selected.
        QTest::newRow("blanks and repeats dropped") << R"({"openrouter_models": [" X ", "X", "", "Y"]})"
                                                    << "X"
                                                    << "X|Y";
        // The text "B" is not taken as a list of one item. It counts as no list, and only the
        // selected model A remains.
        QTest::newRow("a list that is not a list") << R"({"openrouter_model": "A", "openrouter_models": "B"})"
                                                   << "A"
                                                   << "A";
        // Numbers become text, while null and true are dropped: [7, null, true, 2.5] leaves 7 and
        // 2.5. The model 5 is in neither place, so it goes first.
        QTest::newRow("numbers read as their text")
            << R"({"openrouter_model": 5, "openrouter_models": [7, null, true, 2.5]})"
            << "5"
            << "5|7|2.5";
    }
    void openrouter_model_and_list()
    {
        QFETCH(QString, stored);
        QFETCH(QString, model);
        QFETCH(QString, models);
        const Json settings = _normalize_settings(parse(stored.toUtf8().constData()));
        QCOMPARE(str(settings["openrouter_model"]), model);
        QCOMPARE(strings(settings["openrouter_models"]), split(models));
    }

    // The order must be that of first occurrences, however many ids there are, because the list is
    // shown to compare equal item by item.
    void long_lists_keep_first_occurrences()
    {
        // Enough ids to make the list's lookup table grow several times.
        Json models = Json::array();
        QStringList expected;
        // Each pass adds a new id and a padded repeat. Since i / 2 is never above i, the padded
        // one has always been seen: at i = 7 it is " id-3 ", added four passes earlier. So 600
        // items shrink to 300.
        for (int i = 0; i < 300; ++i) {
            models.push_back("id-" + std::to_string(i));
            models.push_back(" id-" + std::to_string(i / 2) + " ");
            expected << QStringLiteral("id-%1").arg(i);
        }
        // The second argument is added after the stored items under the same rules: id-5 is
        // already there, extra is new, and the padded extra is a repeat once trimmed. Just one
        // item is added, at the end.
        const QStringList cleaned = _normalize_model_options(models, QStringList {"id-5", "extra", " extra "});
        QCOMPARE(cleaned, expected + QStringList {"extra"});
    }

    void preset_models_data()
    {
        QTest::addColumn<QString>("stored_entry");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("models");
        // Written out rather than read from the preset, so a change to the OpenAI preset's models
        // or their order has to be made here too.
        const QString builtin = "gpt-5.5|gpt-5.2|gpt-5.2-mini|gpt-4.1|gpt-4o-mini";
        // No model is stored, so the preset's default is selected. It is already in the joined
        // list and therefore stays behind M.
        QTest::newRow("saved list, then the preset's") << R"({"provider_id": "openai", "models": ["M"]})"
                                                       << "gpt-5.5"
                                                       << "M|" + builtin;
        // A list marked as remote replaces the preset's instead of being joined with it. The
        // default model is then missing from [M] and is put in front. The padding around "remote"
        // shows that the marker is trimmed before it is compared.
        QTest::newRow("remote list without the preset's")
            << R"({"provider_id": "openai", "models": ["M"], "models_source": " remote "})"
            << "gpt-5.5"
            << "gpt-5.5|M";
        QTest::newRow("saved model kept in place")
            << R"({"provider_id": "openai", "model": "gpt-4.1", "models": ["M"]})"
            << "gpt-4.1"
            << "M|" + builtin;
        QTest::newRow("own model goes first") << R"({"provider_id": "openai", "model": "o9"})"
                                              << "o9"
                                              << "o9|" + builtin;
    }
    void preset_models()
    {
        QFETCH(QString, stored_entry);
        QFETCH(QString, model);
        QFETCH(QString, models);
        const Json settings
            = _normalize_settings(parse(("{\"custom_providers\": [" + stored_entry + "]}").toUtf8().constData()));
        const Json& openai = entry(settings, "openai");
        QCOMPARE(str(openai["model"]), model);
        QCOMPARE(strings(openai["models"]), split(models));
        // Still eight: the stored entry was merged into its preset and not added as a ninth
        // provider.
        QCOMPARE(settings["custom_providers"].size(), size_t(8));
    }

    void protocol_rule_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("stored_protocol");  // "-" for none
        QTest::addColumn<QString>("protocol");
        // The anthropic preset ignores a stored "openai" but accepts "gateway_action" in a later
        // row. Other presets take whatever non-blank value is stored, so the exception concerns
        // this one pairing only.
        QTest::newRow("anthropic keeps its own against openai") << "anthropic"
                                                                << "openai"
                                                                << "anthropic";
        QTest::newRow("anthropic without one") << "anthropic"
                                               << "-"
                                               << "anthropic";
        QTest::newRow("anthropic takes a gateway") << "anthropic"
                                                   << "gateway_action"
                                                   << "gateway_action";
        QTest::newRow("openai takes anthropic") << "openai"
                                                << "anthropic"
                                                << "anthropic";
        QTest::newRow("openai takes any other value") << "xai"
                                                      << "custom-proto"
                                                      << "custom-proto";
        QTest::newRow("blank keeps the preset's") << "groq"
                                                  << "  "
                                                  << "openai";
    }
    void protocol_rule()
    {
        QFETCH(QString, preset);
        QFETCH(QString, stored_protocol);
        QFETCH(QString, protocol);
        Json item = {{"provider_id", preset.toStdString()}};
        // The field is left out entirely for "-", which keeps a missing protocol distinct from the
        // blank one in the groq row.
        if (stored_protocol != "-")
            item["protocol"] = stored_protocol.toStdString();
        const Json settings = _normalize_settings(Json {{"custom_providers", Json::array({item})}});
        QCOMPARE(str(entry(settings, preset)["protocol"]), protocol);
    }

    void presets_matched_by_name_and_own_entries()
    {
        // Nine stored items. The number, the text and the entry with neither name nor id are
        // dropped. DeepSeek has no id and is matched by name; the first groq is matched by id and
        // fills its preset. The second groq, Mine and the router copy stay as own entries.
        const Json settings = _normalize_settings(parse(R"({"custom_providers": [
            5,
            {"name": "  ", "provider_id": ""},
            {"name": "DeepSeek", "base_url": "https:\/\/ds.example", "api_key": "dk", "model": "m1",
             "models": ["m2"], "protocol": "gateway_action", "docs_url": "x", "note": "y"},
            {"provider_id": "groq", "name": "My Groq", "api_key": "g1"},
            {"provider_id": "groq", "api_key": "g2"},
            {"provider_id": "anything", "name": "Mine", "builtin": true, "protocol": "", "models": ["a", " a ", 3]},
            {"provider_id": "openrouter", "name": "Router copy"},
            "text"
        ]})"));
        const Json& providers = settings["custom_providers"];
        // Eight presets plus three own entries.
        QCOMPARE(providers.size(), size_t(11));

        const Json& deepseek = providers[5];
        QCOMPARE(str(deepseek["provider_id"]), QStringLiteral("deepseek"));
        QCOMPARE(str(deepseek["name"]), QStringLiteral("DeepSeek"));
        QCOMPARE(str(deepseek["base_url"]), QStringLiteral("https://ds.example"));
        QCOMPARE(str(deepseek["api_key"]), QStringLiteral("dk"));
        QCOMPARE(str(deepseek["model"]), QStringLiteral("m1"));
        // The saved m2 comes before the preset's four models, and the selected m1, found in
        // neither, goes ahead of them all.
        QCOMPARE(strings(deepseek["models"]),
            QStringList({"m1", "m2", "deepseek-v4-flash", "deepseek-v4-pro", "deepseek-chat", "deepseek-reasoner"}));
        QCOMPARE(str(deepseek["protocol"]), QStringLiteral("gateway_action"));
        // Address, key, model and protocol are taken from the stored entry, but docs_url and note
        // belong to the preset: the stored "x" and "y" are ignored.
        QCOMPARE(str(deepseek["docs_url"]), PROVIDER_PRESETS()[5].docs_url);
        QCOMPARE(str(deepseek["note"]), QStringLiteral("OpenAI-compatible base_url."));

        const Json& groq = providers[6];
        // The stored name "My Groq" is ignored as well, since a preset keeps its own name. The key
        // g1 shows that the first of the two groq entries claimed the preset.
        QCOMPARE(str(groq["name"]), QStringLiteral("Groq"));
        QCOMPARE(str(groq["api_key"]), QStringLiteral("g1"));

        // Own entries follow in stored order: the second groq, Mine, the router copy.
        QCOMPARE(str(providers[8]["name"]), QStringLiteral("groq"));
        // This entry had no name, so its id became the name and the id itself was cleared. Only
        // presets carry a provider_id in this list.
        QCOMPARE(str(providers[8]["provider_id"]), QString());
        QCOMPARE(js(providers[8]["builtin"]), "false");
        QCOMPARE(str(providers[8]["api_key"]), QStringLiteral("g2"));
        QCOMPARE(str(providers[9]["name"]), QStringLiteral("Mine"));
        // The stored entry claimed builtin true. The flag is set by how the entry was matched, not
        // by what the file says.
        QCOMPARE(js(providers[9]["builtin"]), "false");
        QCOMPARE(str(providers[9]["provider_id"]), QString());
        QCOMPARE(str(providers[9]["protocol"]), QStringLiteral("openai"));
        // "a" and " a " are the same once trimmed, and the number 3 becomes text.
        QCOMPARE(strings(providers[9]["models"]), QStringList({"a", "3"}));
        QCOMPARE(str(providers[10]["name"]), QStringLiteral("Router copy"));
        // An own entry is identified by its name, so the stored id "openrouter" cannot make it
        // pass for the OpenRouter provider.
        QCOMPARE(_provider_entry_key(providers[10]), QStringLiteral("Router copy"));
    }

    // Lists, objects, booleans and null read as blank, and a blank active_provider then falls back
    // to openrouter. Numbers are the exception and keep their text: 12, 5 and 1.5 below.
    void non_text_fields_read_as_empty()
    {
        const Json settings = _normalize_settings(parse(R"({"active_provider": ["groq"],
            "openrouter_api_key": {"k": 1}, "current_session_id": 12,
            "custom_providers": [{"name": "Own", "base_url": 5, "api_key": true, "model": null,
                                  "action": [], "models_source": 1.5, "models": {"a": 1}}]})"));
        QCOMPARE(str(settings["active_provider"]), QStringLiteral("openrouter"));
        QCOMPARE(str(settings["openrouter_api_key"]), QString());
        QCOMPARE(str(settings["current_session_id"]), QStringLiteral("12"));
        const Json& own = settings["custom_providers"][8];
        QCOMPARE(str(own["base_url"]), QStringLiteral("5"));
        QCOMPARE(str(own["api_key"]), QString());
        QCOMPARE(str(own["model"]), QString());
        QCOMPARE(str(own["action"]), QString());
        QCOMPARE(str(own["models_source"]), QStringLiteral("1.5"));
        // An object is not a list of models, so its value 1 must not turn up as a model id.
        QCOMPARE(js(own["models"]), "[]");
    }

    void active_provider_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("active");
        QTest::newRow("trimmed") << " groq "
                                 << "groq";
        QTest::newRow("blank") << "   "
                               << "openrouter";
        // The name is not checked against the known providers, so a choice that matches no entry
        // survives normalising; code that looks up the active provider has to allow for that.
        QTest::newRow("unknown stays") << "nobody"
                                       << "nobody";
    }
    void active_provider()
    {
        QFETCH(QString, stored);
        QFETCH(QString, active);
        const Json settings = _normalize_settings(Json {{"active_provider", stored.toStdString()}});
        QCOMPARE(str(settings["active_provider"]), active);
    }

    void chats_are_cleaned()
    {
        // Covers one chat with mixed messages, a non-object to drop, and two chats that share an
        // id once " c2 " is trimmed.
        const Json settings = _normalize_settings(parse(R"({"sessions": [
            {"title": "  ", "updated_at": " 2025-01-02 03:04:05 ", "messages": [
                {"role": "system", "content": "hidden"},
                {"role": " user ", "content": "  hi  "},
                {"role": "assistant", "content": "   "},
                "text",
                {"role": "assistant", "content": "hello"}
            ]},
            "not a chat",
            {"id": " c2 ", "title": "Second", "messages": "none"},
            {"id": "c2", "title": "Repeated id kept"}
        ], "current_session_id": " c2 "})"));
        const Json& sessions = settings["sessions"];
        QCOMPARE(sessions.size(), size_t(3));

        const Json& first = sessions[0];
        QCOMPARE(keys_of(first), QStringList({"id", "title", "updated_at", "messages"}));
        // No id was stored, so one is generated. It differs from run to run, and only its length
        // can be checked: 36 characters, as in a UUID written with hyphens and no braces.
        QCOMPARE(str(first["id"]).size(), 36);
        QCOMPARE(str(first["title"]), QStringLiteral("New Chat"));
        QCOMPARE(str(first["updated_at"]), QStringLiteral("2025-01-02 03:04:05"));
        // Of five items two remain: the system message, the blank reply and the bare text are
        // dropped, and both role and content are trimmed.
        QCOMPARE(
            js(first["messages"]), R"([{"role": "user", "content": "hi"}, {"role": "assistant", "content": "hello"}])");
        QCOMPARE(str(sessions[1]["id"]), QStringLiteral("c2"));
        QCOMPARE(js(sessions[1]["messages"]), "[]");
        // Repeated ids are not merged or renamed, so an id alone may not single out one chat.
        QCOMPARE(str(sessions[2]["id"]), QStringLiteral("c2"));
        QCOMPARE(str(settings["current_session_id"]), QStringLiteral("c2"));

        QCOMPARE(js(_normalize_chat_sessions(Json("x"))), "[]");
    }

    // Settings are normalised again each time they are saved and reread, so any rule that added or
    // moved something on a second pass would make them drift. For example, A is put before B the
    // first time and must then be found in place. Comparing the text also covers key order.
    void normalising_twice_changes_nothing()
    {
        const Json once = _normalize_settings(parse(R"({"active_provider": "Mine", "openrouter_model": "A",
            "openrouter_models": ["B"], "custom_providers": [{"provider_id": "openai", "models": ["M"]},
            {"name": "Mine", "models": ["x"], "models_source": "remote"}],
            "sessions": [{"id": "s", "messages": [{"role": "user", "content": "q"}]}]})"));
        QCOMPARE(js(_normalize_settings(once)), js(once));
    }

    void openrouter_entry_from_a_key_alone()
    {
        // OpenRouter is not among custom_providers; its entry is built from the openrouter_
        // settings. Raw settings holding only a key are enough: the key is trimmed, and the model
        // and list take their defaults. Unlike the other entries, this one has no models_source.
        // The local name hides the entry helper.
        const Json entry = _openrouter_provider_dict(Json {{"openrouter_api_key", " sk-or-1 "}});
        QCOMPARE(keys_of(entry),
            QStringList({"provider_id", "builtin", "name", "base_url", "api_key", "model", "protocol", "action",
                "models", "docs_url", "note"}));
        QCOMPARE(str(entry["provider_id"]), QStringLiteral("openrouter"));
        QCOMPARE(str(entry["base_url"]), QStringLiteral("https://openrouter.ai/api/v1"));
        QCOMPARE(str(entry["api_key"]), QStringLiteral("sk-or-1"));
        QCOMPARE(str(entry["model"]), QStringLiteral("stepfun/step-3.5-flash:free"));
        QCOMPARE(strings(entry["models"]), QStringList {"stepfun/step-3.5-flash:free"});
        QCOMPARE(str(entry["note"]), QStringLiteral("OpenRouter API, Bearer API Key."));
    }

    // A hand-edited file goes through the store and back: the keys are sealed
    // on disk, the edits read as the settings they mean.
    void hand_edited_settings_round_trip_through_the_store()
    {
        test::TempDataDir dir;
        QDir().mkpath(dir.data_dir());
        const QString path = dir.file(QStringLiteral("dashboard.json"));
        // The three keys are in plain text and cover the separate places a key can live: the
        // OpenRouter field, a preset and an own entry.
        QVERIFY(test::write_file(path, R"({"ai_chat": {
            "active_provider": " groq ",
            "openrouter_api_key": "sk-or-secret-0001",
            "custom_providers": [
                {"provider_id": "groq", "api_key": "gsk-first-secret-42"},
                {"provider_id": "groq", "api_key": "gsk-second-secret-43"},
                5
            ]}})"));

        {
            // The block ends this store before the file is examined, so the checks see what save
            // left on disk and the second store does not overlap with the first.
            DashboardDataManager store(path);
            QVERIFY(store.set_ai_chat_settings(_normalize_settings(store.get_ai_chat_settings())));
            store.save();
        }
        // The raw bytes are searched, not parsed JSON, so a plain key would be noticed wherever in
        // the file it was left. The prefix check shows that sealed values were written, and that
        // the keys were not merely lost.
        const QByteArray written = test::read_file(path);
        QVERIFY(!written.contains("gsk-first-secret-42"));
        QVERIFY(!written.contains("gsk-second-secret-43"));
        QVERIFY(!written.contains("sk-or-secret-0001"));
        QVERIFY(written.contains(platform::protected_prefix().toUtf8()));

        // A new store on the same path has to take its values from the file, so the plain keys
        // below prove that the sealed ones can be opened again.
        DashboardDataManager reread(path);
        const Json settings = _normalize_settings(reread.get_ai_chat_settings());
        QCOMPARE(str(settings["active_provider"]), QStringLiteral("groq"));
        QCOMPARE(str(settings["openrouter_api_key"]), QStringLiteral("sk-or-secret-0001"));
        const Json& providers = settings["custom_providers"];
        // Eight presets and the second groq; the stray 5 is gone.
        QCOMPARE(providers.size(), size_t(9));
        QCOMPARE(str(providers[6]["name"]), QStringLiteral("Groq"));
        QCOMPARE(str(providers[6]["api_key"]), QStringLiteral("gsk-first-secret-42"));
        // This entry was saved under the name groq with no id. It must not be merged into the Groq
        // preset on the second pass, or one of the two keys would be lost.
        QCOMPARE(str(providers[8]["name"]), QStringLiteral("groq"));
        QCOMPARE(js(providers[8]["builtin"]), "false");
        QCOMPARE(str(providers[8]["api_key"]), QStringLiteral("gsk-second-secret-43"));
    }

    void foreign_sealed_key_reads_as_empty()
    {
        test::TempDataDir dir;
        QDir().mkpath(dir.data_dir());
        const QString path = dir.file(QStringLiteral("dashboard.json"));
        // Carries the sealing prefix, but the rest was not produced by this test's platform layer,
        // so it is recognised as sealed and cannot be opened.
        const std::string foreign
            = (platform::protected_prefix() + QStringLiteral("c2VhbGVkIGVsc2V3aGVyZQ==")).toStdString();
        const Json file = {{"ai_chat",
            {{"openrouter_api_key", foreign},
                {"custom_providers", Json::array({Json {{"provider_id", "xai"}, {"api_key", foreign}}})}}}};
        QVERIFY(test::write_file(path, dump_json_bytes(file)));
        DashboardDataManager store(path);
        const Json settings = _normalize_settings(store.get_ai_chat_settings());
        // The sealed text itself must not come through as if it were a key. Both the OpenRouter
        // field and a provider entry are checked, and the rest of the settings still load.
        QCOMPARE(str(settings["openrouter_api_key"]), QString());
        QCOMPARE(str(entry(settings, "xai")["api_key"]), QString());
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc file is
// included below because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same translation unit.
QTEST_GUILESS_MAIN(TestAiChatSettings)
#include "test_ai_chat_settings.moc"
