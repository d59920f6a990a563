#pragma once

// The timeline's words in the seven interface languages (the timeline, its
// event dialog and the dashboard's date field speak all seven; the rest of
// the dashboard only Chinese and English).

#include <QString>

namespace zorv {

// The text of `key` in `lang`: that language's table (English for a code
// without one), else the English text, else the key itself.
QString _timeline_text(const QString& lang, const QString& key);

}  // namespace zorv
