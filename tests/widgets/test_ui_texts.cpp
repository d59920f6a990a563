/*
 * Checks the interface texts: which languages exist, that their tables agree with the English one,
 * how a lookup falls back, and how numeric options become labels. Qt Test runs each private slot
 * as a test; a slot ending in _data first builds the rows, and its partner without the suffix runs
 * once per row, reading the columns with QFETCH under the names given to addColumn. The slots
 * share no state, so each can be run alone. A failed check leaves the current function at once, so
 * later checks in it are not reached for that row.
 */
#include "widgets/ui_texts.h"

#include <QRegularExpression>
#include <QTest>

using namespace zorv;

namespace {

// Collects the names between braces, so "Current version: {current}\nLatest version: {latest}"
// gives "current", "latest". Repeats are kept, so a text using a name twice differs from one using
// it once. Only lower-case letters match: a name with a digit, capital or underscore would go
// unnoticed.
QStringList placeholders(const QString& text)
{
    QStringList names;
    static const QRegularExpression re(QStringLiteral("\\{([a-z]+)\\}"));
    auto it = re.globalMatch(text);
    while (it.hasNext())
        names << it.next().captured(1);
    // Translations may put the same placeholders in another word order; sorting makes the
    // comparison ignore that.
    names.sort();
    return names;
}

}  // namespace

class UiTextsTest final : public QObject
{
    Q_OBJECT
private slots:
    void languages_in_picker_order()
    {
        QStringList codes;
        for (const auto& [code, name] : LANGUAGES())
            codes << code;
        // List comparison counts order as well as content, so a new or moved language has to be
        // entered here too.
        QCOMPARE(codes, (QStringList {"en", "zh", "es", "de", "fr", "ja", "ko"}));
        QCOMPARE(LANGUAGES().at(1).second, QStringLiteral("中文"));
        QVERIFY(is_valid_language("ko"));
        QVERIFY(!is_valid_language("pt"));
        // Codes are matched with their case: "en" is in the list, "EN" is refused.
        QVERIFY(!is_valid_language("EN"));
    }

    void every_language_holds_every_key_data()
    {
        QTest::addColumn<QString>("lang");
        // One row per language, named by its code, so a failure report shows which language is at
        // fault and the others still run.
        for (const auto& [code, name] : LANGUAGES())
            QTest::newRow(qPrintable(code)) << code;
    }
    void every_language_holds_every_key()
    {
        QFETCH(QString, lang);
        // The exact counts are deliberate tripwires: adding or removing a key means changing the
        // number here, and the totals for the whole table further down.
        QCOMPARE(translation_keys().size(), 153);
        QCOMPARE(wise_ui_text_keys().size(), 18);
        QCOMPARE(hotkey_ui_text_keys().size(), 11);
        const struct
        {
            const TextTables& tables;
            const QStringList& keys;
        } sets[] = {{TRANSLATIONS(), translation_keys()}, {WISE_UI_TEXT(), wise_ui_text_keys()},
            {HOTKEY_UI_TEXT(), hotkey_ui_text_keys()}};
        for (const auto& set : sets) {
            // Checked before the table is fetched, so a missing language fails here and not as a
            // missing key.
            QVERIFY(set.tables.contains(lang));
            const TextTable& table = set.tables[lang];
            const TextTable& english = set.tables["en"];
            for (const QString& key : set.keys) {
                QVERIFY2(table.contains(key), qPrintable(lang + ": missing " + key));
                // Trimming makes a text of nothing but spaces count as empty.
                QVERIFY2(!table.value(key).trimmed().isEmpty(), qPrintable(lang + ": empty " + key));
                // Placeholders are filled by name, so every language keeps English's.
                QCOMPARE(placeholders(table.value(key)), placeholders(english.value(key)));
            }
        }
        // prompt_tab is the one key outside translation_keys(): Chinese and English hold it, which
        // makes 153 + 1 = 154 entries, and the other languages stay at 153. The exact size also
        // catches a stray key that the loop above, which only walks the known keys, would not see.
        const bool has_prompt_tab = lang == "zh" || lang == "en";
        QCOMPARE(TRANSLATIONS()[lang].contains("prompt_tab"), has_prompt_tab);
        QCOMPARE(TRANSLATIONS()[lang].size(), has_prompt_tab ? 154 : 153);
        QCOMPARE(TRANSLATIONS()[lang].value("app_title"), QStringLiteral("ZORV"));
    }

    void lookup_falls_back_to_english_then_key_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own table") << "zh"
                                   << "settings"
                                   << "设置";
        // "pt" is not an offered language, so the English text is expected; the empty code in the
        // next row is treated the same way.
        QTest::newRow("unknown language") << "pt"
                                          << "settings"
                                          << "Settings";
        QTest::newRow("empty language") << ""
                                        << "quit"
                                        << "Quit";
        // German is a known language but has no prompt_tab, so the fallback works per key and not
        // just per language.
        QTest::newRow("prompt_tab in German") << "de"
                                              << "prompt_tab"
                                              << "Prompts";
        QTest::newRow("prompt_tab in Chinese") << "zh"
                                               << "prompt_tab"
                                               << "提示词";
        // Found neither in French nor in English, the key itself comes back, never an empty text.
        QTest::newRow("unknown key") << "fr"
                                     << "no_such_key"
                                     << "no_such_key";
        QTest::newRow("open_er label zh") << "zh"
                                          << "rate_source_open_er"
                                          << "open.er-api.com（ExchangeRate-API）";
        QTest::newRow("open_er label en") << "en"
                                          << "rate_source_open_er"
                                          << "open.er-api.com (ExchangeRate-API)";
    }
    void lookup_falls_back_to_english_then_key()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(translate(lang, key), expected);
        // The bound translator must give the same answer as the direct call for every row.
        QCOMPARE(make_translator(lang)(key), expected);
    }

    void lookup_with_default()
    {
        const Translator t = make_translator("ja");
        // A plain lookup would return the key here; tr_or gives the caller's default instead.
        QCOMPARE(tr_or(t, "no_such_key", "fallback"), QStringLiteral("fallback"));
        QCOMPARE(tr_or(t, "settings", "fallback"), QStringLiteral("設定"));
        // A default-constructed Translator yields the default even for a key that the tables hold.
        QCOMPARE(tr_or(Translator(), "settings", "fallback"), QStringLiteral("fallback"));
    }

    void wise_and_hotkey_texts()
    {
        QCOMPARE(wise_text("zh", "test"), QStringLiteral("测试令牌"));
        // The Wise texts fall back to English for an unknown language too.
        QCOMPARE(wise_text("xx", "test"), QStringLiteral("Test Token"));
        // The lookup returns the template with its placeholder still in place; filling it by name
        // is a separate step, checked below.
        QCOMPARE(hotkey_text("en", "saved"), QStringLiteral("Current hotkey: {hotkey}"));
        QCOMPARE(hotkey_text("zh", "conflict"), QStringLiteral("热键注册失败，可能已被其他程序占用：{hotkey}"));
        QCOMPARE(fill_placeholders(hotkey_text("en", "saved"), {{"hotkey", "Ctrl+F8"}}),
            QStringLiteral("Current hotkey: Ctrl+F8"));
        QCOMPARE(translate("en", "update_available_body"),
            QStringLiteral("Current version: {current}\nLatest version: {latest}"));
    }

    void interval_labels_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("60 en") << 60 << "en"
                               << "60 min";
        QTest::newRow("60 de") << 60 << "de"
                               << "60 Min.";
        QTest::newRow("1 zh") << 1 << "zh"
                              << "1 分钟";
        QTest::newRow("5 ko") << 5 << "ko"
                              << "5 분";
        // Larger intervals are worded in bigger units: 360 minutes read as 6 hours and 43200 as 30
        // days (43200 / 1440), while 60 stays "60 min".
        QTest::newRow("360 en key") << 360 << "en"
                                    << "6 hours";
        QTest::newRow("43200 zh key") << 43200 << "zh"
                                      << "30 天";
        QTest::newRow("15 unknown language") << 15 << "xx"
                                             << "15 min";
        QTest::newRow("1440 unknown language") << 1440 << "xx"
                                               << "24 hours";
    }
    void interval_labels()
    {
        QFETCH(int, minutes);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QCOMPARE(interval_option_label(minutes, lang), expected);
    }

    void decimal_labels_data()
    {
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("3 ja") << 3 << "ja"
                              << "小数点以下 3 桁";
        QTest::newRow("8 en") << 8 << "en"
                              << "8 decimal places";
        QTest::newRow("2 zh") << 2 << "zh"
                              << "2 位小数";
        QTest::newRow("1 de") << 1 << "de"
                              << "1 Nachkommastellen";
        // Unlike the interval labels, an unknown language does not borrow the English wording
        // here: the bare number is the label.
        QTest::newRow("no template") << 4 << "xx"
                                     << "4";
    }
    void decimal_labels()
    {
        QFETCH(int, places);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QCOMPARE(decimal_option_label(places, lang), expected);
    }

    void option_lists()
    {
        QCOMPARE(font_size_option_label(13), QStringLiteral("13px"));
        QCOMPARE(line_spacing_option_label(140), QStringLiteral("140%"));
        // Only the ends of the option lists are pinned, so values between them can change without
        // touching this test.
        QCOMPARE(PROMPT_EDITOR_LINE_SPACING_OPTIONS.front(), 110);
        QCOMPARE(PROMPT_EDITOR_LINE_SPACING_OPTIONS.back(), 220);
        QCOMPARE(PROMPT_EDITOR_FONT_SIZE_OPTIONS.back(), 28);
        QCOMPARE(default_title_tabs(), (QStringList {"clock", "rate", "dashboard", "prompts"}));
        QVERIFY(is_title_tab_id("prompts"));
        // An id has to match in full; "prompt" is not accepted for "prompts".
        QVERIFY(!is_title_tab_id("prompt"));
    }

    // The token is sealed in the data folder here, not in a Windows store:
    // the texts that say where it is must say so in every language.
    void token_texts_name_the_data_folder_data()
    {
        QTest::addColumn<QString>("text");
        // The rows carry the finished text, so the test itself needs neither language nor key;
        // both are put in the row's name instead.
        for (const auto& [lang, name] : LANGUAGES()) {
            QTest::addRow("%s save_ok", qPrintable(lang)) << wise_text(lang, QStringLiteral("save_ok"));
            QTest::addRow("%s saved_hint", qPrintable(lang)) << wise_text(lang, QStringLiteral("saved_hint"));
            QTest::addRow("%s wise_token_missing", qPrintable(lang))
                << translate(lang, QStringLiteral("wise_token_missing"));
        }
    }

    void token_texts_name_the_data_folder()
    {
        QFETCH(QString, text);
        QVERIFY2(!text.contains(QStringLiteral("Windows")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("ZORV")), qPrintable(text));
    }
};

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(UiTextsTest)
#include "test_ui_texts.moc"
