/*
 * Serves the interface texts in seven languages. On first use the raw UTF-8 rows are turned into
 * three sets of tables, which live until the program ends and are handed out by reference. A
 * lookup tries the asked language, then English, and at last returns the key itself, which is how
 * tr_or recognises a missing text. Option labels come from a translated key or from small
 * templates with a number filled in, and language codes and title tab ids are checked against
 * fixed lists.
 */
#include "ui_texts.h"

#include "core/constants.h"
#include "ui_text_tables.h"

namespace zorv {
namespace {

using ui_text_tables::LanguageTables;
using ui_text_tables::TextEntry;

struct AllTables
{
    TextTables translations;
    TextTables wise;
    TextTables hotkey;
    // The key lists come from the English rows alone, so a key found only in another language is
    // not listed.
    QStringList translation_keys;
    QStringList wise_keys;
    QStringList hotkey_keys;
};

TextTable to_table(std::span<const TextEntry> entries)
{
    TextTable table;
    table.reserve(qsizetype(entries.size()));
    for (const TextEntry& e : entries)
        table.insert(QString::fromUtf8(e.key), QString::fromUtf8(e.text));
    return table;
}

// Keeps the rows' order, which the callers of the key lists get to see.
QStringList to_keys(std::span<const TextEntry> entries)
{
    QStringList keys;
    for (const TextEntry& e : entries)
        keys << QString::fromUtf8(e.key);
    return keys;
}

const AllTables& all_tables()
{
    // Built inside the first call; the language guarantees one initialisation even when threads
    // race for it. Later calls only return the reference.
    static const AllTables tables = [] {
        AllTables t;
        // A new language needs a row here and one in LANGUAGES() to count as valid. Without rows
        // in the two label template tables its option labels use their fallbacks.
        const QList<QPair<QString, LanguageTables>> languages = {
            {QStringLiteral("zh"), ui_text_tables::tables_zh()},
            {QStringLiteral("en"), ui_text_tables::tables_en()},
            {QStringLiteral("es"), ui_text_tables::tables_es()},
            {QStringLiteral("de"), ui_text_tables::tables_de()},
            {QStringLiteral("fr"), ui_text_tables::tables_fr()},
            {QStringLiteral("ja"), ui_text_tables::tables_ja()},
            {QStringLiteral("ko"), ui_text_tables::tables_ko()},
        };
        for (const auto& [code, lt] : languages) {
            t.translations.insert(code, to_table(lt.translations));
            t.wise.insert(code, to_table(lt.wise));
            t.hotkey.insert(code, to_table(lt.hotkey));
        }
        const LanguageTables en = ui_text_tables::tables_en();
        t.translation_keys = to_keys(en.translations);
        // The text stays in the tables and can still be translated; only the list of keys leaves
        // it out.
        t.translation_keys.removeAll(QStringLiteral("prompt_tab"));
        t.wise_keys = to_keys(en.wise);
        t.hotkey_keys = to_keys(en.hotkey);
        return t;
    }();
    return tables;
}

const TextTable& table_or_english(const TextTables& tables, const QString& lang)
{
    auto it = tables.constFind(lang);
    // An unknown or empty code lands on English. The English table must therefore exist in each
    // set, as the result is dereferenced without another check.
    if (it == tables.constEnd())
        it = tables.constFind(QStringLiteral("en"));
    return *it;
}

QString lookup(const TextTables& tables, const QString& lang, const QString& key)
{
    const TextTable& table = table_or_english(tables, lang);
    auto it = table.constFind(key);
    if (it != table.constEnd())
        return *it;
    // value() returns a copy, which this reference keeps alive to the end of the function, so the
    // iterator into it stays valid.
    const TextTable& english = tables.value(QStringLiteral("en"));
    it = english.constFind(key);
    if (it != english.constEnd())
        return *it;
    return key;
}

}  // namespace

const QList<QPair<QString, QString>>& LANGUAGES()
{
    static const QList<QPair<QString, QString>> languages = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
    };
    return languages;
}

bool is_valid_language(const QString& code)
{
    for (const auto& [c, name] : LANGUAGES()) {
        if (c == code)
            return true;
    }
    return false;
}

QLocale language_locale(const QString& code)
{
    // An unknown code gives the application's default locale. Passed to QLocale by name, it would
    // give the C locale instead.
    if (!is_valid_language(code))
        return QLocale();
    // Chinese is the simplified script of the mainland.
    return code == u"zh" ? QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China) : QLocale(code);
}

const TextTables& TRANSLATIONS()
{
    return all_tables().translations;
}
const TextTables& WISE_UI_TEXT()
{
    return all_tables().wise;
}
const TextTables& HOTKEY_UI_TEXT()
{
    return all_tables().hotkey;
}
const QStringList& translation_keys()
{
    return all_tables().translation_keys;
}
const QStringList& wise_ui_text_keys()
{
    return all_tables().wise_keys;
}
const QStringList& hotkey_ui_text_keys()
{
    return all_tables().hotkey_keys;
}

QString translate(const QString& lang, const QString& key)
{
    return lookup(TRANSLATIONS(), lang, key);
}

Translator make_translator(const QString& lang)
{
    // The code is captured by value, so the translator may outlive the caller's string.
    return [lang](const QString& key) { return translate(lang, key); };
}

QString tr_or(const Translator& translator, const QString& key, const QString& fallback)
{
    // An empty translator yields the key and so the fallback. A text that is identical to its key
    // also counts as missing.
    const QString text = translator ? translator(key) : key;
    return text == key ? fallback : text;
}

QString wise_text(const QString& lang, const QString& key)
{
    return lookup(WISE_UI_TEXT(), lang, key);
}
QString hotkey_text(const QString& lang, const QString& key)
{
    return lookup(HOTKEY_UI_TEXT(), lang, key);
}

const QHash<QString, QString>& INTERVAL_LABEL_TEMPLATES()
{
    static const QHash<QString, QString> templates = {
        {QStringLiteral("zh"), QStringLiteral("{n} 分钟")},
        {QStringLiteral("en"), QStringLiteral("{n} min")},
        {QStringLiteral("es"), QStringLiteral("{n} min")},
        {QStringLiteral("de"), QStringLiteral("{n} Min.")},
        {QStringLiteral("fr"), QStringLiteral("{n} min")},
        {QStringLiteral("ja"), QStringLiteral("{n} 分")},
        {QStringLiteral("ko"), QStringLiteral("{n} 분")},
    };
    return templates;
}

const QHash<QString, QString>& DECIMAL_LABEL_TEMPLATES()
{
    static const QHash<QString, QString> templates = {
        {QStringLiteral("zh"), QStringLiteral("{n} 位小数")},
        {QStringLiteral("en"), QStringLiteral("{n} decimal places")},
        {QStringLiteral("es"), QStringLiteral("{n} decimales")},
        {QStringLiteral("de"), QStringLiteral("{n} Nachkommastellen")},
        {QStringLiteral("fr"), QStringLiteral("{n} décimales")},
        {QStringLiteral("ja"), QStringLiteral("小数点以下 {n} 桁")},
        {QStringLiteral("ko"), QStringLiteral("소수점 {n}자리")},
    };
    return templates;
}

QString interval_option_label(int minutes, const QString& lang, const Translator& translator)
{
    const QString key = refresh_interval_label_key(minutes);
    // A given translator decides the language here; `lang` then matters only for the template
    // below.
    if (!key.isEmpty())
        return translator ? translator(key) : translate(lang, key);
    // For minutes without a key of their own, 7 in "de" gives "7 Min.", and an unknown language
    // gives "7 min".
    QString tmpl = INTERVAL_LABEL_TEMPLATES().value(lang, QStringLiteral("{n} min"));
    return tmpl.replace(QStringLiteral("{n}"), QString::number(minutes));
}

QString interval_option_label(int minutes, const QString& lang)
{
    return interval_option_label(minutes, lang, make_translator(lang));
}

QString decimal_option_label(int places, const QString& lang)
{
    // An unknown language gets the bare number, not the English wording: 3 is "3 Nachkommastellen"
    // in "de" but just "3" for an unlisted code.
    QString tmpl = DECIMAL_LABEL_TEMPLATES().value(lang, QStringLiteral("{n}"));
    return tmpl.replace(QStringLiteral("{n}"), QString::number(places));
}

QString font_size_option_label(int px)
{
    return QString::number(px) + QStringLiteral("px");
}
QString line_spacing_option_label(int percent)
{
    return QString::number(percent) + QStringLiteral("%");
}

QString fill_placeholders(QString text, const QList<QPair<QString, QString>>& values)
{
    // The pairs are applied in order to the text filled so far, so a value may itself bring in a
    // later placeholder: "{a} {b}" with a = "{b}" and then b = "1" becomes "1 1". Placeholders
    // without a pair stay as they are.
    for (const auto& [name, value] : values)
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QStringList default_title_tabs()
{
    // Made anew on each call, so a caller can change its list without touching the defaults.
    QStringList tabs;
    for (const char* tab : DEFAULT_TITLE_TABS)
        tabs << QString::fromLatin1(tab);
    return tabs;
}

bool is_title_tab_id(const QString& tab)
{
    for (const char* id : DEFAULT_TITLE_TABS) {
        // The match is exact, case included, and an empty id is not treated specially.
        if (tab == QLatin1String(id))
            return true;
    }
    return false;
}

}  // namespace zorv
