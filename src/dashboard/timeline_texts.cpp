#include "timeline_texts.h"

#include <QHash>

namespace zorv {

namespace {

using TextTable = QHash<QString, QString>;

struct LanguageTexts
{
    const char* code;
    const char* pick_date;
    const char* pick_date_tip;  // ends in the ellipsis character U+2026
};

constexpr LanguageTexts TEXTS[] = {
    {"zh", "选择日期", "选择日期…"},
    {"en", "Pick date", "Pick date…"},
    {"es", "Elegir fecha", "Elegir fecha…"},
    {"de", "Datum wählen", "Datum wählen…"},
    {"fr", "Choisir une date", "Choisir une date…"},
    {"ja", "日付を選択", "日付を選択…"},
    {"ko", "날짜 선택", "날짜 선택…"},
};

const QHash<QString, TextTable>& timeline_tables()
{
    static const QHash<QString, TextTable> tables = [] {
        QHash<QString, TextTable> out;
        for (const LanguageTexts& row : TEXTS) {
            TextTable& table = out[QString::fromLatin1(row.code)];
            table.insert(QStringLiteral("pick_date"), QString::fromUtf8(row.pick_date));
            table.insert(QStringLiteral("pick_date_tip"), QString::fromUtf8(row.pick_date_tip));
        }
        return out;
    }();
    return tables;
}

}  // namespace

QString _timeline_text(const QString& lang, const QString& key)
{
    const QHash<QString, TextTable>& tables = timeline_tables();
    const TextTable& english = tables[QStringLiteral("en")];
    const auto language = tables.constFind(lang);
    const TextTable& table = language != tables.cend() ? *language : english;
    if (const auto found = table.constFind(key); found != table.cend())
        return *found;
    return english.value(key, key);
}

}  // namespace zorv
