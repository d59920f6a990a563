/*
 * Checks how a settings request in everyday words becomes a single settings tool, and how the
 * readers for language, rate source, currency, clock city, tab and hotkey act on their own. The
 * _data slots fill tables that the slots of the same name run through row by row. For whole
 * requests, set_fields turns the tool into one line of JSON that is compared as text, so an
 * expected value must match in field order and spacing too. A request that sets nothing yields an
 * empty optional, written as "none" in the table; the single readers return an empty string
 * instead.
 */
#include "ai/app_settings_extraction.h"
#include "ai/tool_parsing.h"

#include <QtTest>

using namespace zorv;

namespace {

// The settings a tool sets, as one line of JSON in field order.
QString set_fields(const ToolCall& call)
{
    Json out = Json::object();
    const Json dict = tool_to_dict(call);
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        const Json& value = it.value();
        // Drops the tool name and whatever is unset: null, an empty string, an empty list or
        // object. False and 0 stay, since {"launch_on_startup": false} is a real request to turn
        // something off. The is_string() test has to come before get<std::string>(), which throws
        // on a value of another type.
        if (it.key() == "tool" || value.is_null() || (value.is_string() && value.get<std::string>().empty())
            || ((value.is_array() || value.is_object()) && value.empty()))
            continue;
        out[it.key()] = value;
    }
    return to_qstring(dump_json(out, JsonStyle::Line));
}

}  // namespace

class TestAppSettingsExtraction : public QObject
{
    Q_OBJECT

private slots:
    void settings_from_requests_data();
    void settings_from_requests();
    void result_texts();
    void readers_data();
    void readers();
    void hotkeys_data();
    void hotkeys();
};

// The expected text lists the complete set of fields, so a row also fails when a prompt sets
// something it did not ask for.
void TestAppSettingsExtraction::settings_from_requests_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("expected");  // "none" for no result

    QTest::newRow("launch on") << "打开开机自启"
                               << R"({"launch_on_startup": true})";
    QTest::newRow("launch off") << "关闭开机自启"
                                << R"({"launch_on_startup": false})";
    // 不要 belongs to the second clause; read over the whole prompt it would turn the startup
    // setting off as well.
    QTest::newRow("each setting from its own clause") << "打开开机自启，不要置顶"
                                                      << R"({"launch_on_startup": true, "stay_on_top": false})";
    QTest::newRow("clause without verb asks to turn on") << "开机自启，不要置顶"
                                                         << R"({"launch_on_startup": true, "stay_on_top": false})";
    QTest::newRow("english clauses joined by and")
        << "enable launch on startup and hide the tray icon"
        << R"({"launch_on_startup": true, "minimize_to_tray_on_close": false})";
    // 关闭 here says when something happens (on closing the window) and is not the verb of the
    // setting, so the result is true.
    QTest::newRow("minimise to tray despite 关闭") << "关闭窗口时最小化到托盘"
                                                   << R"({"minimize_to_tray_on_close": true})";
    QTest::newRow("quit on close") << "关闭时退出，不要托盘"
                                   << R"({"minimize_to_tray_on_close": false})";
    // 汇率 is both the subject of the decimals and the name of a tab, so the active tab is set along
    // with them.
    QTest::newRow("language, decimals and active tab")
        << "把语言切到 English，汇率小数 4 位"
        << R"({"language": "en", "decimal_places": 4, "active_tab": "rate"})";
    // "French" contains the letters "en", so a language code must not be matched inside a word.
    QTest::newRow("french is not english") << "set language to French"
                                           << R"({"language": "fr"})";
    // Both "languages" and "japanese" contain "es", the code for Spanish.
    QTest::newRow("japanese is not spanish") << "change the languages to japanese"
                                             << R"({"language": "ja"})";
    QTest::newRow("code on its own") << "language: de"
                                     << R"({"language": "de"})";
    QTest::newRow("hide server monitor card") << "隐藏服务器监控卡片"
                                              << R"({"dashboard_visibility": {"server_monitor": false}})";
    QTest::newRow("hide mini-rate card") << "hide mini-rate card"
                                         << R"({"dashboard_visibility": {"mini_rate": false}})";
    // 隐藏 carries over to 收入, which has neither a verb nor the word 卡片 of its own, until 显示 starts
    // a new clause. The cards come out in a fixed order and not in that of the prompt: cost
    // precedes income.
    QTest::newRow("list keeps the clause verb")
        << "隐藏日程卡片、收入，显示支出卡片"
        << R"({"dashboard_visibility": {"timeline": false, "cost": true, "income": false}})";
    QTest::newRow("refresh interval words first") << "刷新间隔改成 15 分钟"
                                                  << R"({"refresh_interval_minutes": 15})";
    QTest::newRow("minutes then refresh") << "每 30 分钟刷新一次"
                                          << R"({"refresh_interval_minutes": 30})";
    // A number with too many digits is refused whole; taking its first few digits would set an
    // interval nobody asked for.
    QTest::newRow("refresh number not cut") << "refresh every 123456 minutes"
                                            << "none";
    // 10 is above the limit of eight and must not be shortened to 1 or 0.
    QTest::newRow("decimals beyond eight not cut") << "小数 10 位"
                                                   << "none";
    QTest::newRow("full-width digits") << "刷新间隔改成１５分钟"
                                       << R"({"refresh_interval_minutes": 15})";
    // 隐藏 holds for both tabs in the list. The tab that is shown also becomes the active one, while
    // the hidden ones do not.
    QTest::newRow("title tabs listed after one verb")
        << "标题栏隐藏时钟、汇率，显示提示词"
        << R"({"title_tab_visibility": {"clock": false, "rate": false, "prompts": true}, "active_tab": "prompts"})";
    // The tab is taken from what follows 打开. 时钟 in the other clause must not replace it, although
    // the tab reader on its own prefers clock when several tabs are named.
    QTest::newRow("switch to the tab named after the verb") << "打开汇率页面，隐藏时钟卡片"
                                                            << R"({"active_tab": "rate"})";
    QTest::newRow("12 hour") << "12小时制"
                             << R"({"world_clock_use_12h": true})";
    // With both forms in the prompt, 24h wins and the value is false.
    QTest::newRow("12h and 24h") << "世界时 12h 还是 24h 小时制"
                                 << R"({"world_clock_use_12h": false})";
    QTest::newRow("hotkey with blanks") << "设置快捷键 Ctrl + Shift + K"
                                        << R"({"toggle_hotkey_enabled": true, "toggle_hotkey": "Ctrl+Shift+K"})";
    QTest::newRow("hotkey off") << "关闭快捷键"
                                << R"({"toggle_hotkey_enabled": false})";
    // The article "a" is a single letter too; reading it as the key would hide F8.
    QTest::newRow("hotkey F8, not the article") << "set a hotkey F8"
                                                << R"({"toggle_hotkey_enabled": true, "toggle_hotkey": "F8"})";
    // "wise" names a token and a rate source at once. Deleting the token must not also select that
    // source.
    QTest::newRow("delete wise token keeps the rate source") << "删除 wise token"
                                                             << R"({"clear_wise_token": true})";
    QTest::newRow("token and source named apart") << "remove the wise token and set rate source to frankfurter"
                                                  << R"({"rate_source": "frankfurter", "clear_wise_token": true})";
    QTest::newRow("rate source ECB") << "switch rate source to ECB"
                                     << R"({"rate_source": "frankfurter"})";
    QTest::newRow("source named without alias") << "数据源用 opener 设置"
                                                << R"({"rate_source": "open_er"})";
    QTest::newRow("settlement by chinese name") << "结算货币改为欧元"
                                                << R"({"settlement_currency": "EUR"})";
    // JPY follows 成 with no blank between them, so a word boundary that counts Chinese characters
    // as letters would miss the code.
    QTest::newRow("settlement code glued to text") << "结算货币改成JPY"
                                                   << R"({"settlement_currency": "JPY"})";
    QTest::newRow("add currency row") << "add currency row CHF"
                                      << R"({"add_currency": "CHF"})";
    QTest::newRow("add clock city by name") << "世界时添加东京"
                                            << R"({"add_clock_city": "tokyo"})";
    // The id spells out the sign and pads the hour to two digits: +8 gives utc_plus_08, and -5
    // below gives utc_minus_05.
    QTest::newRow("add utc clock") << "时钟添加 UTC+8"
                                   << R"({"add_clock_city": "utc_plus_08"})";
    QTest::newRow("remove utc clock") << "时钟删除 UTC-5"
                                      << R"({"remove_clock_city": "utc_minus_05"})";
    QTest::newRow("no clock west of utc-12") << "时钟添加 UTC-13"
                                             << "none";
    // 关闭 turns the startup setting off but must not turn the adding of Tokyo into a removal.
    QTest::newRow("city verb from its own clause") << "世界时添加东京，关闭开机自启"
                                                   << R"({"launch_on_startup": false, "add_clock_city": "tokyo"})";
    // A switch named without a verb counts as "on", but a clock needs one: adding and removing are
    // separate fields, and nothing here chooses between them.
    QTest::newRow("clock without verb") << "时钟 UTC+8"
                                        << "none";
    QTest::newRow("title tab order") << "标题栏顺序：仪表盘、汇率、时钟"
                                     << R"({"title_tab_order": ["dashboard", "rate", "clock"]})";
    // A single tab says nothing about order, so no list is set.
    QTest::newRow("title tab order of one tab") << "标题栏顺序：仪表盘"
                                                << "none";
    QTest::newRow("title tab hidden") << "标题栏隐藏提示词"
                                      << R"({"title_tab_visibility": {"prompts": false}})";
    QTest::newRow("settings context only") << "打开设置"
                                           << "none";
    QTest::newRow("no settings context") << "帮我记一笔午饭 30 元"
                                         << "none";
    // "ping" begins with "pin", so matching inside words would find a setting here.
    QTest::newRow("ping is not pin") << "show ping targets card"
                                     << "none";
    QTest::newRow("empty") << "   "
                           << "none";
}

void TestAppSettingsExtraction::settings_from_requests()
{
    QFETCH(QString, prompt);
    QFETCH(QString, expected);

    const std::optional<ToolExtractionResult> result = _extract_local_app_settings_tool(prompt, "en");
    if (expected == QLatin1String("none")) {
        // The message names the fields that were wrongly read. Its own test of result keeps
        // front() from being called on an empty optional.
        QVERIFY2(!result, result ? qPrintable(set_fields(result->tools.front())) : "");
        return;
    }
    // QVERIFY leaves the slot on failure, so the lines below can dereference the result, and
    // front() is reached with exactly one tool.
    QVERIFY(result);
    QCOMPARE(result->tools.size(), 1);
    // set_fields leaves out the tool name, so the record type has to be checked separately.
    QVERIFY(std::holds_alternative<UpdateAppSettingsTool>(result->tools.front()));
    QCOMPARE(set_fields(result->tools.front()), expected);
}

void TestAppSettingsExtraction::result_texts()
{
    const auto zh = _extract_local_app_settings_tool("打开开机自启", "zh");
    QVERIFY(zh);
    QCOMPARE(zh->message, QStringLiteral("已准备调整应用设置。"));
    // raw_text must be the serialized form of the same message and tools, so that both describe
    // one result.
    QCOMPARE(zh->raw_text, serialize_tool_envelope(zh->message, zh->tools));
    // The message follows the language argument and not the language of the prompt; for "ja" it
    // falls back to English.
    const auto en = _extract_local_app_settings_tool("打开开机自启", "ja");
    QCOMPARE(en->message, QStringLiteral("Ready to update app settings."));
    // Parsing the raw text has to give back equal tools, which shows that serializing loses
    // nothing set here.
    const ParsedToolEnvelope back = parse_tool_envelope(en->raw_text);
    QCOMPARE(back.tools, en->tools);
}

// The first column picks the function to call, and an empty expected value means that it found
// nothing.
void TestAppSettingsExtraction::readers_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("language needs a switching word") << "language"
                                                     << "english please"
                                                     << "";
    QTest::newRow("language by korean name") << "language"
                                             << "언어 한국어"
                                             << "ko";
    // "ensemble" starts with "en" and the text has a switching word, so this row fails if codes
    // match as prefixes.
    QTest::newRow("language code inside a word only") << "language"
                                                      << "switch to ensemble"
                                                      << "";
    QTest::newRow("source needs a source word") << "source"
                                                << "use frankfurter"
                                                << "";
    QTest::newRow("source by alias") << "source"
                                     << "rate source: exchange rate api"
                                     << "open_er";
    QTest::newRow("source word inside separate word") << "source"
                                                      << "数据源 bcex"
                                                      << "";
    QTest::newRow("currency three letters") << "currency"
                                            << "make it gbp"
                                            << "GBP";
    // A plain English verb that is also a currency code is read as the code. Case does not protect
    // against this, since "gbp" above has to work too.
    QTest::newRow("currency any three-letter word") << "currency"
                                                    << "try it"
                                                    << "TRY";
    // "use" and "the" also have three letters, yet neither may be returned in place of the named
    // currency.
    QTest::newRow("currency by english name") << "currency"
                                              << "use the swiss franc"
                                              << "CHF";
    QTest::newRow("currency name inside a word") << "currency"
                                                 << "europeans"
                                                 << "";
    QTest::newRow("city by id with blanks") << "city"
                                            << "add hong kong clock"
                                            << "hong_kong";
    // "comparison" contains "paris".
    QTest::newRow("city name inside a word") << "city"
                                             << "comparison clock"
                                             << "";
    // UTC+14 is still accepted while UTC+15 below is not, and the Chinese text touching both ends
    // must not hide the offset.
    QTest::newRow("utc glued to chinese") << "city"
                                          << "添加UTC+14时钟"
                                          << "utc_plus_14";
    QTest::newRow("utc offset too large") << "city"
                                          << "UTC+15"
                                          << "";
    // The order of the tab table decides, not the order in the text: dashboard is named first, but
    // clock is returned.
    QTest::newRow("tab first of table") << "tab"
                                        << "open dashboard and clock"
                                        << "clock";
    // "separate" ends in "rate", which must not count as the tab.
    QTest::newRow("tab rate not in separate") << "tab"
                                              << "separate"
                                              << "";
}

void TestAppSettingsExtraction::readers()
{
    QFETCH(QString, reader);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString actual;
    // The names in the reader column have to match this chain; without a match no reader runs and
    // actual stays empty.
    if (reader == "language")
        actual = _language_from_text(text);
    else if (reader == "source")
        actual = _rate_source_from_text(text);
    else if (reader == "currency")
        actual = _currency_from_setting_text(text);
    else if (reader == "city")
        actual = _clock_city_from_text(text);
    else if (reader == "tab")
        actual = _tab_from_text(text);
    QCOMPARE(actual, expected);
}

void TestAppSettingsExtraction::hotkeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The full-width plus is turned into the ASCII one, so the result has a single spelling.
    QTest::newRow("full-width plus") << "快捷键 Ctrl＋Alt＋P"
                                     << "Ctrl+Alt+P";
    QTest::newRow("glued to chinese") << "快捷键改成Alt+F4"
                                      << "Alt+F4";
    QTest::newRow("letters keep their case") << "hotkey ctrl+k"
                                             << "ctrl+k";
    // A letter without a modifier counts as a key in upper case but not in lower case, as the next
    // row shows; otherwise stray letters in a sentence would become hotkeys.
    QTest::newRow("lone upper-case letter") << "快捷键 K"
                                            << "K";
    QTest::newRow("lone lower-case letter") << "快捷键 k"
                                            << "";
    // "window" begins with "win", which must not be read as a modifier or key.
    QTest::newRow("window is not win") << "set the shortcut for the window"
                                       << "";
    // The number is judged whole: F13 gives nothing, and must not be cut to F1.
    QTest::newRow("F13 is no key") << "hotkey F13"
                                   << "";
    // "I" is a lone upper-case letter and would pass by the rule for "K", so the combination
    // further on has to take precedence.
    QTest::newRow("pronoun before a key") << "I want hotkey Shift+F2"
                                          << "Shift+F2";
}

void TestAppSettingsExtraction::hotkeys()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(_hotkey_from_text(text), expected);
}

QTEST_GUILESS_MAIN(TestAppSettingsExtraction)
#include "test_app_settings_extraction.moc"
