/*
 * Checks how chat settings held as JSON become provider configurations: which provider a key
 * selects, what a missing part does to the reason text, which models reach the menu, and how a
 * fetched model list is merged back. The tests build their settings with parse or with_own, pass
 * them to the functions under test and compare the returned values. A function ending in _data
 * fills the rows for the test of the same name without that ending. The merge tests read their
 * result through entry, which hands back a reference into the settings.
 */
#include "assistant/ai_chat_settings.h"
#include "assistant/provider_config.h"

#include <QTest>

using namespace zorv;

namespace {

// A fixture that does not parse ends the whole run through qFatal, since the error is then in the
// test itself.
Json parse(const char* text)
{
    const std::optional<Json> value = parse_json(std::string_view(text));
    if (!value)
        qFatal("bad fixture JSON: %s", text);
    return *value;
}

// Keeps order and repeats, so comparing the result also checks that duplicates were dropped.
QStringList strings(const Json& list)
{
    QStringList out;
    for (const Json& item : list)
        out << QString::fromStdString(item.get<std::string>());
    return out;
}

QString str(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

QStringList split(const QString& text)
{
    // QString::split turns empty text into a list with one empty string, so that case is handled
    // apart: "" means no items, while "b|a" gives b and a.
    return text.isEmpty() ? QStringList() : text.split(u'|');
}

// The result refers into settings, so the caller must keep that object alive or use the entry
// within the same expression. The first entry with a matching key wins.
const Json& entry(const Json& settings, const QString& key)
{
    for (const Json& item : settings["custom_providers"]) {
        if (_provider_entry_key(item) == key)
            return item;
    }
    // Static, because a reference is returned and an ordinary local object would be gone by then.
    static const Json none;
    return none;
}

// Settings with one own provider; `fields` is the rest of its JSON object.
Json with_own(const QString& fields)
{
    // The comma after the name means that fields must hold at least one member, or the text is not
    // valid JSON. Passing "models": [] gives one entry with the name Own and an empty list. The
    // temporary UTF-8 buffer lives until parse has returned.
    return parse(("{\"custom_providers\": [{\"name\": \"Own\", " + fields + "}]}").toUtf8().constData());
}

// Joining key, name and model into one line lets a single list comparison check content, order and
// the absence of extra entries.
QStringList menu_lines(const QList<ModelMenuEntry>& entries)
{
    QStringList lines;
    for (const ModelMenuEntry& entry : entries)
        lines << entry.provider_key + u'/' + entry.provider_name + u'/' + entry.model;
    return lines;
}

}  // namespace

class TestProviderConfig : public QObject
{
    Q_OBJECT

private slots:
    void resolution_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("ready");
        // Two blanks count as no choice, so OpenRouter is selected with its default model. Its
        // missing key has a sentence of its own instead of the shared "Missing ..." wording.
        QTest::newRow("blank active is OpenRouter") << R"({"active_provider": "  "})"
                                                    << "openrouter"
                                                    << "OpenRouter"
                                                    << "stepfun/step-3.5-flash:free"
                                                    << "OpenRouter API Key is missing." << false;
        QTest::newRow("OpenRouter with a key") << R"({"openrouter_api_key": "sk-or", "openrouter_model": "m/x"})"
                                               << "openrouter"
                                               << "OpenRouter"
                                               << "m/x"
                                               << "" << true;
        QTest::newRow("a preset without a key") << R"({"active_provider": "deepseek"})"
                                                << "deepseek"
                                                << "DeepSeek"
                                                << "deepseek-v4-flash"
                                                << "Missing API Key." << false;
        // The active value is the display name while the entry is stored under the id openai. The
        // result carries the id as its key, and the model comes from the preset because the entry
        // has none.
        QTest::newRow("a preset by display name")
            << R"({"active_provider": "OpenAI", "custom_providers": [{"provider_id": "openai", "api_key": "k"}]})"
            << "openai"
            << "OpenAI"
            << "gpt-5.5"
            << "" << true;
        // Missing parts are joined by " / ". The absent action is not reported, as this entry does
        // not use the gateway_action protocol.
        QTest::newRow("an own entry without address and key")
            << R"({"active_provider": "Own", "custom_providers": [{"name": "Own", "model": "m"}]})"
            << "Own"
            << "Own"
            << "m"
            << "Missing API URL / API Key." << false;
        // With gateway_action, an address, a key and a model are not enough. The \/ in the text is
        // a JSON escape for a plain slash and is gone after parsing.
        QTest::newRow("a gateway without its action")
            << R"({"active_provider": "Gw", "custom_providers": [{"name": "Gw", "base_url": "https:\/\/g.example",
                  "api_key": "k", "model": "m", "protocol": "gateway_action"}]})"
            << "Gw"
            << "Gw"
            << "m"
            << "Missing Action." << false;
        QTest::newRow("nothing at all missing four")
            << R"({"active_provider": "Gw", "custom_providers": [{"name": "Gw", "protocol": "gateway_action"}]})"
            << "Gw"
            << "Gw"
            << ""
            << "Missing API URL / API Key / Model / Action." << false;
        // An unknown key is echoed as key and name; it is not replaced by OpenRouter as a blank
        // one is.
        QTest::newRow("an unknown key") << R"({"active_provider": "nobody"})"
                                        << "nobody"
                                        << "nobody"
                                        << ""
                                        << "Provider not found." << false;
        // This preset supplies a name and a model but no address, so a key alone does not make it
        // ready.
        QTest::newRow("B.AI has no address") << R"({"active_provider": "bai", "custom_providers": [
                                                 {"provider_id": "bai", "api_key": "k"}]})"
                                             << "bai"
                                             << "B.AI"
                                             << "gpt-5.4-nano"
                                             << "Missing API URL." << false;
        // The second entry has no address or key, so ready would be false if it were the one
        // taken.
        QTest::newRow("first of two same names wins") << R"({"active_provider": "Dup", "custom_providers": [
                  {"name": "Dup", "model": "first", "base_url": "https:\/\/a.example", "api_key": "k"},
                  {"name": "Dup", "model": "second"}]})"
                                                      << "Dup"
                                                      << "Dup"
                                                      << "first"
                                                      << "" << true;
    }
    void resolution()
    {
        QFETCH(QString, settings);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, model);
        QFETCH(QString, reason);
        QFETCH(bool, ready);
        const ProviderConfig config = resolve_provider_config(parse(settings.toUtf8().constData()));
        QCOMPARE(config.key, key);
        QCOMPARE(config.name, name);
        QCOMPARE(config.model, model);
        QCOMPARE(config.reason, reason);
        QCOMPARE(config.ready(), ready);
    }

    void resolved_fields_and_label()
    {
        const Json settings = with_own(
            R"("base_url": "  https:\/\/own.example/v1/  ", "api_key": " k1 ", "model": "m1", "protocol": "anthropic",
               "action": "a")");
        // The explicit key selects the provider, since these settings name no active one, and its
        // outer blanks are ignored. Address and key are trimmed too, but the trailing slash of the
        // address stays, so code that builds request addresses has to cope with it.
        const ProviderConfig own = resolve_provider_config(settings, QStringLiteral(" Own "));
        QCOMPARE(own.base_url, QStringLiteral("https://own.example/v1/"));
        QCOMPARE(own.api_key, QStringLiteral("k1"));
        QCOMPARE(own.protocol, QStringLiteral("anthropic"));
        QCOMPARE(own.action, QStringLiteral("a"));
        QCOMPARE(own.label(), QStringLiteral("Own: m1"));

        // Empty settings still give an address and a protocol. OpenRouter's address is the chat
        // endpoint itself and not a base path.
        const ProviderConfig openrouter = resolve_provider_config(Json::object());
        QCOMPARE(openrouter.base_url, QStringLiteral("https://openrouter.ai/api/v1/chat/completions"));
        QCOMPARE(openrouter.protocol, QStringLiteral("openai"));

        // Without a model the label is the bare name, with no colon left over.
        const ProviderConfig modelless = resolve_provider_config(with_own(R"("base_url": "https:\/\/x")"), "Own");
        QCOMPARE(modelless.label(), QStringLiteral("Own"));
    }

    void menu_entries()
    {
        // The repeated a is dropped after cur. xAI loses its blank model, and as its list is
        // marked remote, only the stored ids appear. NoKey lacks a key, Gw an action and Empty a
        // model, so none of them shows up. The current model leads for OpenRouter and xAI, while
        // for Own the unlisted o3 follows o1 and o2.
        const Json settings = parse(R"({
            "openrouter_api_key": "sk-or", "openrouter_model": "cur", "openrouter_models": ["a", "b", "a"],
            "custom_providers": [
                {"provider_id": "xai", "api_key": "k", "model": "grok-x", "models": ["grok-y", ""],
                 "models_source": "remote"},
                {"name": "NoKey", "base_url": "https:\/\/n.example", "model": "m"},
                {"name": "Gw", "base_url": "https:\/\/g.example", "api_key": "k", "protocol": "gateway_action",
                 "model": "m"},
                {"name": "Empty", "base_url": "https:\/\/e.example", "api_key": "k"},
                {"name": "Own", "base_url": "https:\/\/o.example", "api_key": "k", "model": "o3", "models": ["o1", "o2"]}
            ]})");
        QCOMPARE(menu_lines(configured_model_menu_entries(settings)),
            QStringList({"openrouter/OpenRouter/cur", "openrouter/OpenRouter/a", "openrouter/OpenRouter/b",
                "xai/xAI/grok-x", "xai/xAI/grok-y", "Own/Own/o1", "Own/Own/o2", "Own/Own/o3"}));

        // Without OpenRouter's key, OpenRouter offers nothing.
        QVERIFY(configured_model_menu_entries(Json::object()).isEmpty());
    }

    void refreshable_providers()
    {
        // A refresh needs an address, a key and, for a gateway, an action, but no model: GwReady
        // has none and is still listed. NoAddress and Gw drop out, and so does OpenRouter, which
        // has no key here.
        const Json settings = parse(R"({
            "custom_providers": [
                {"provider_id": "groq", "api_key": "k", "model": ""},
                {"name": "NoAddress", "api_key": "k"},
                {"name": "Gw", "base_url": "https:\/\/g.example", "api_key": "k", "protocol": "gateway_action"},
                {"name": "GwReady", "base_url": "https:\/\/g.example", "api_key": "k", "protocol": "gateway_action",
                 "action": "Chat"}
            ]})");
        QStringList keys;
        for (const ProviderConfig& config : _refreshable_provider_configs(settings))
            keys << config.key;
        QCOMPARE(keys, QStringList({"groq", "GwReady"}));

        QStringList with_openrouter;
        for (const ProviderConfig& config : _refreshable_provider_configs(Json {{"openrouter_api_key", "sk"}}))
            with_openrouter << config.key;
        QCOMPARE(with_openrouter, QStringList {"openrouter"});
    }

    void merge_into_an_entry_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("fetched");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("models");
        QTest::addColumn<QString>("source");
        // The fetched list replaces the stored one: x is gone, the current b moves to the front,
        // and the second a is dropped, which leaves b, a.
        QTest::newRow("current model first, repeats dropped") << R"("model": "b", "models": ["x"])"
                                                              << "a|b|a" << true << "b"
                                                              << "b|a"
                                                              << "remote";
        // Splitting at the bar gives two blank ids. Nothing usable is left, so the stored list
        // survives and the entry is not marked remote.
        QTest::newRow("only blanks change nothing") << R"("model": "b", "models": ["x"])"
                                                    << " |  " << false << "b"
                                                    << "x"
                                                    << "";
        // Once b is trimmed and moved to the front, the fetched ids equal the stored list, and the
        // source already matches, so changed stays false.
        QTest::newRow("the same list, already remote")
            << R"("model": "b", "models": ["b", "a"], "models_source": "remote")"
            << "a| b " << false << "b"
            << "b|a"
            << "remote";
        QTest::newRow("no model takes the first id") << R"("models": [])"
                                                     << "p|q" << true << "p"
                                                     << "p|q"
                                                     << "remote";
    }
    void merge_into_an_entry()
    {
        QFETCH(QString, fields);
        QFETCH(QString, fetched);
        QFETCH(bool, changed);
        QFETCH(QString, model);
        QFETCH(QString, models);
        QFETCH(QString, source);
        const auto [settings, did_change] = _merge_refreshed_provider_models(with_own(fields), "Own", split(fetched));
        QCOMPARE(did_change, changed);
        const Json& own = entry(settings, "Own");
        QCOMPARE(str(own["model"]), model);
        QCOMPARE(strings(own["models"]), split(models));
        QCOMPARE(str(own["models_source"]), source);
    }

    void first_merge_into_a_preset_marks_it_remote()
    {
        const Json stored = parse(R"({"custom_providers": [{"provider_id": "mistral", "api_key": "k",
            "model": "mistral-large-latest", "models": ["mistral-large-latest", "mistral-small-latest"]}]})");
        // The ids equal the stored ones, so the changed flag can come only from models_source
        // becoming remote.
        const auto [settings, changed] = _merge_refreshed_provider_models(
            stored, "mistral", {QStringLiteral("mistral-large-latest"), QStringLiteral("mistral-small-latest")});
        QVERIFY(changed);
        // The merge below fetches only mistral-small-latest, yet with the current model put in
        // front the list is the stored one again.
        QCOMPARE(str(entry(settings, "mistral")["models_source"]), QStringLiteral("remote"));
        // A second merge of the same list changes nothing.
        QVERIFY(
            !_merge_refreshed_provider_models(settings, "mistral", {QStringLiteral("mistral-small-latest")}).second);
        // The built-in list is no longer added back.
        const Json merged = _merge_refreshed_provider_models(settings, "mistral", {QStringLiteral("codestral")}).first;
        // codestral replaces mistral-small-latest, and the current model stays in front although
        // it was not fetched. Normalizing once more shows that this step leaves a remote list
        // alone.
        QCOMPARE(strings(entry(_normalize_settings(merged), "mistral")["models"]),
            QStringList({"mistral-large-latest", "codestral"}));
    }

    void merge_into_openrouter_and_unknown_keys()
    {
        const Json stored = parse(R"({"openrouter_model": "cur", "openrouter_models": ["cur", "old"]})");
        const auto [settings, changed] = _merge_refreshed_provider_models(stored, "openrouter", {"new", "cur", "new"});
        QVERIFY(changed);
        // cur leads as the selected model, new appears once, and old is dropped because it was not
        // fetched.
        QCOMPARE(strings(settings["openrouter_models"]), QStringList({"cur", "new"}));
        // Fetching new alone gives cur, new again: the selected model is kept even when the
        // provider does not list it.
        QVERIFY(!_merge_refreshed_provider_models(settings, "openrouter", {"new"}).second);

        // An unknown key changes no entry, but the returned settings are still normalized, so they
        // are compared with the normalized form and not with stored.
        const auto [unknown, unknown_changed] = _merge_refreshed_provider_models(stored, "nobody", {"x"});
        QVERIFY(!unknown_changed);
        QVERIFY(unknown == _normalize_settings(stored));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProviderConfig)
#include "test_provider_config.moc"
