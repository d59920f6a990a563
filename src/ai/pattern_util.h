#pragma once

// Regular expressions with Unicode semantics for the engine's text rules:
// \w, \d, \s and \b take their Unicode meanings and case-insensitive matching
// folds Unicode letters.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace zorv::patterns {

QRegularExpression unicode_re(const QString& pattern, bool caseless = false);

// The pattern is found anywhere in the text.
bool found(const QRegularExpression& re, const QString& text);
// The pattern covers the whole text.
bool covers(const QRegularExpression& re, const QString& text);
// The first match (check hasMatch()).
QRegularExpressionMatch first_match(const QRegularExpression& re, const QString& text);

// Case-folded containment of `alias` in `text`. An alias written in Latin
// letters must stand as a word of its own (an "s" or "es" plural may follow),
// so "rate" is not found in "separate" nor "paris" in "comparison"; other
// aliases (CJK and kana) are plain substrings.
bool alias_in(const QString& alias, const QString& text);
// The position in the case-folded text of the first such occurrence, or -1.
qsizetype alias_position(const QString& alias, const QString& folded_text);

}  // namespace zorv::patterns
