#pragma once

// Text helpers shared by every layer.

#include "json_text.h"

#include <QString>
#include <QStringView>

namespace zorv {

// True for the full Unicode white-space set (includes U+001C..U+001F,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t c);
// Removes Unicode white space at both ends.
QString trim_unicode(QStringView text);
// The same cut, as a view into `text`.
QStringView trim_unicode_view(QStringView text);

// Full case folding through ICU ("Straße" and "STRASSE" fold alike).
QString case_fold(QStringView text);
bool fold_equals(QStringView a, QStringView b);
bool fold_contains(QStringView haystack, QStringView needle);

// Lengths and cuts counted in code points; a surrogate pair is never split.
qsizetype code_point_length(QStringView text);
QString cut_code_points(QStringView text, qsizetype max_code_points);

// The loose truth of a JSON value: null, false, 0, 0.0, "", [] and {} are
// false, everything else true (the text "false" included).
bool loose_truth(const Json& value);

// Escapes text for HTML (tooltips): & < > " and ' become entities.
QString html_escape(QStringView text);

}  // namespace zorv
