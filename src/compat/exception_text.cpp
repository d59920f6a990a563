/*
 * Replaces NULs first, then drops leading U+FEFFs; only the emptiness test trims, so returned text
 * keeps its outer white space.
 */
#include "compat/exception_text.h"

#include "compat/text_util.h"

namespace zorv {

QString exception_safe_text(QString text, const QString& fallback)
{
    text.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    qsizetype begin = 0;
    while (begin < text.size() && text[begin] == QChar(0xFEFF))
        ++begin;
    text.remove(0, begin);
    return trim_unicode(text).isEmpty() ? fallback : text;
}

}  // namespace zorv
