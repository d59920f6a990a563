#pragma once

// The shell's fixed interface texts: the seven interface languages, the main
// window's and settings dialog's text tables (TRANSLATIONS, WISE_UI_TEXT,
// HOTKEY_UI_TEXT), the settings' label templates and option lists, and the
// ids of the four title tabs. Nothing here changes at run time.

#include <QHash>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace zorv {

// One language's texts: key -> text.
using TextTable = QHash<QString, QString>;
// Language code -> that language's table.
using TextTables = QMap<QString, TextTable>;

// The interface languages, code -> own name, in picker order
// (en, zh, es, de, fr, ja, ko).
const QList<QPair<QString, QString>>& LANGUAGES();
bool is_valid_language(const QString& code);
// The locale of an interface language (dates and times are written in its
// forms); the system locale for any other code.
QLocale language_locale(const QString& code);

// The main window's and settings dialog's texts. Chinese and English also
// hold "prompt_tab"; the other languages take it from English.
const TextTables& TRANSLATIONS();
// The Wise API token editor's texts.
const TextTables& WISE_UI_TEXT();
// The global-hotkey section's texts ("saved" and "conflict" hold {hotkey}).
const TextTables& HOTKEY_UI_TEXT();

// The keys of each table in table order (TRANSLATIONS without "prompt_tab").
const QStringList& translation_keys();
const QStringList& wise_ui_text_keys();
const QStringList& hotkey_ui_text_keys();

// A text key -> the text in the current interface language.
using Translator = std::function<QString(const QString& key)>;

// The text of `key` in `lang`: that language's table (English when the code
// has none), else the English text, else the key itself.
QString translate(const QString& lang, const QString& key);
// A translator bound to one language.
Translator make_translator(const QString& lang);
// The translator's text, or `fallback` when the translator answers with the key itself.
QString tr_or(const Translator& translator, const QString& key, const QString& fallback);

// The texts of WISE_UI_TEXT / HOTKEY_UI_TEXT in `lang` (English for an
// unknown language, the English text for a key the language lacks).
QString wise_text(const QString& lang, const QString& key);
QString hotkey_text(const QString& lang, const QString& key);

// Label templates with the placeholder {n}.
const QHash<QString, QString>& INTERVAL_LABEL_TEMPLATES();
const QHash<QString, QString>& DECIMAL_LABEL_TEMPLATES();

// The label of a refresh interval: the text of its long-interval key when it
// has one, else the language's template ("{n} min" without one).
QString interval_option_label(int minutes, const QString& lang, const Translator& translator);
QString interval_option_label(int minutes, const QString& lang);
// The label of a number of decimal places: the language's template ("{n}" without one).
QString decimal_option_label(int places, const QString& lang);
// Font sizes and line spacings as the settings list them.
QString font_size_option_label(int px);
QString line_spacing_option_label(int percent);

// Fills named placeholders: {name} -> value for every pair.
QString fill_placeholders(QString text, const QList<QPair<QString, QString>>& values);

// ---- Option lists of the settings (whole numbers, ascending) ----------------

inline constexpr int DECIMAL_PLACES_DEFAULT = 1;
inline constexpr std::array<int, 8> DECIMAL_PLACES_OPTIONS = {1, 2, 3, 4, 5, 6, 7, 8};
inline constexpr std::array<int, 14> PROMPT_PREVIEW_FONT_SIZE_OPTIONS
    = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
inline constexpr std::array<int, 17> PROMPT_TITLE_FONT_SIZE_OPTIONS
    = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
inline constexpr std::array<int, 19> PROMPT_EDITOR_FONT_SIZE_OPTIONS
    = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
inline constexpr std::array<int, 12> PROMPT_EDITOR_LINE_SPACING_OPTIONS
    = {110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220};

// ---- Title tabs ----------------------------------------------------------------

// The four title-tab ids in their default order.
inline constexpr std::array<const char*, 4> DEFAULT_TITLE_TABS = {"clock", "rate", "dashboard", "prompts"};
QStringList default_title_tabs();
bool is_title_tab_id(const QString& tab);

}  // namespace zorv
