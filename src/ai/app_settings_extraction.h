#pragma once

// A rule-based reader for requests about the app's own settings, in any of
// the seven interface languages, that gives one update_app_settings tool
// without a model call.

#include "ai/ai_tools.h"
#include "ai/tool_extraction_result.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

namespace zorv {

// A key with its aliases, as the card and tab tables hold them.
struct SettingAliasRow
{
    QString key;
    QStringList aliases;
};
using SettingAliasTable = std::vector<SettingAliasRow>;

const SettingAliasTable& _LANGUAGE_ALIASES();  // the first alias of a row is its two-letter code
const SettingAliasTable& _RATE_SOURCE_ALIASES();
const SettingAliasTable& _DASHBOARD_VISIBILITY_ALIASES();
const SettingAliasTable& _TITLE_TAB_ALIASES();
// For every world-clock city in catalog order: its id, the id with blanks, its names.
const SettingAliasTable& _city_aliases();

std::optional<ToolExtractionResult> _extract_local_app_settings_tool(const QString& prompt, const QString& lang);

QString _language_from_text(const QString& text);
QString _rate_source_from_text(const QString& text);
QString _currency_from_setting_text(const QString& text);
QString _clock_city_from_text(const QString& text);
QString _tab_from_text(const QString& text);
QStringList _tab_order_from_text(const QString& text);
// Every key of the table with an alias in the text, set to what its clause asks
// for; empty unless the text holds a switching verb.
ToolBoolMap _extract_visibility_changes(const QString& text, const SettingAliasTable& table);
// The hotkey written in the text ("Ctrl+Shift+K"), or empty.
QString _hotkey_from_text(const QString& text);

}  // namespace zorv
