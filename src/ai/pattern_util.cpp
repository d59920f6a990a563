/*
 * Builds regular expressions with one set of options and finds word aliases in text. Aliases are
 * compared in case-folded form: alias_in folds the text, then leaves the search to alias_position,
 * which folds just the alias. A caller that tests many aliases can fold the text once and call
 * alias_position itself.
 */
#include "ai/pattern_util.h"

#include "compat/text_util.h"

namespace zorv::patterns {

QRegularExpression unicode_re(const QString& pattern, bool caseless)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseless)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

bool found(const QRegularExpression& re, const QString& text)
{
    return re.match(text).hasMatch();
}

bool covers(const QRegularExpression& re, const QString& text)
{
    // Checking the length of the first match would not do: in "1.2.3.4.a.test" an alternation can
    // stop after the numbers, while the anchored pattern makes the engine try the next
    // alternative. The options are carried over so that case and Unicode rules stay the same.
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
    return anchored.match(text).hasMatch();
}

QRegularExpressionMatch first_match(const QRegularExpression& re, const QString& text)
{
    return re.match(text);
}

namespace {

bool is_latin_letter(QChar c)
{
    if (c.isLetter() && c.unicode() < 0x0250)
        return true;
    // ASCII digits count as part of a word, so "vps" is not found in "vps2".
    return c.isDigit() && c.unicode() < 0x80;
}

bool has_latin_letters(const QString& alias)
{
    for (QChar c : alias) {
        if (c.isLetter() && c.unicode() < 0x0250)
            return true;
    }
    return false;
}

}  // namespace

qsizetype alias_position(const QString& alias, const QString& folded_text)
{
    const QString needle = case_fold(alias);
    if (needle.isEmpty())
        return -1;
    const bool latin = has_latin_letters(needle);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = folded_text.indexOf(needle, from);
        if (at < 0)
            return -1;
        if (!latin)
            return at;
        // In "separate rates" the alias "rate" is first met at 4 and refused because of the "a"
        // before it, then met at 9, where the plural rule accepts the "s". Only a Latin letter or
        // digit on both sides of an edge blocks it, so "usd" is found in "查usd汇率".
        const bool left_ok = at == 0 || !is_latin_letter(folded_text.at(at - 1)) || !is_latin_letter(needle.front());
        qsizetype end = at + needle.size();
        bool right_ok
            = end >= folded_text.size() || !is_latin_letter(folded_text.at(end)) || !is_latin_letter(needle.back());
        if (!right_ok) {
            // A plural ending: "clocks", "currencies" stay whole words.
            for (const QString& plural : {QStringLiteral("s"), QStringLiteral("es")}) {
                if (folded_text.mid(end, plural.size()) == plural
                    && (end + plural.size() >= folded_text.size()
                        || !is_latin_letter(folded_text.at(end + plural.size())))) {
                    right_ok = true;
                    break;
                }
            }
        }
        if (left_ok && right_ok)
            return at;
        from = at + 1;
    }
}

bool alias_in(const QString& alias, const QString& text)
{
    return alias_position(alias, case_fold(text)) >= 0;
}

}  // namespace zorv::patterns
