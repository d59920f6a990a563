#pragma once

// Texts of the assistant window and of the AI settings panel. Each text is
// written where it is used as a Chinese and English pair; `_tr` picks one by
// language code. Spanish, German, French, Japanese and Korean get a small
// table of short texts and two patterns with a variable part; every other
// text shows in English there.

#include <QHash>
#include <QString>

namespace zorv {

// Language code -> English text -> translation, for "es", "de", "fr", "ja"
// and "ko" (the same 27 keys in each).
const QHash<QString, QHash<QString, QString>>& AI_I18N();

// "zh": the Chinese form. "es", "de", "fr", "ja", "ko": the table's
// translation of the whole English form, else the first matching pattern
// ("Custom <digits>", "<provider> connected"), else English. Any other code,
// "en" included: the English form, without patterns.
QString _tr(const QString& lang, const QString& zh, const QString& en);

}  // namespace zorv
