#include "ai/change_wording.h"

#include "ai/change_wording_tables.h"
#include "compat/text_util.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace zorv {

using namespace change_wording;

namespace {

bool latin_char(QChar c)
{
    return (c.isLetter() && c.unicode() < 0x0250) || (c.isDigit() && c.unicode() < 0x80);
}

bool latin_word(const QString& word)
{
    return std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isLetter() && c.unicode() < 0x0250; });
}

// The message as the tables read it: trimmed, case-folded, with typographic
// apostrophes made plain ("d’accord" reads as "d'accord").
QString prepared(const QString& text)
{
    QString folded = case_fold(trim_unicode(text));
    folded.replace(QChar(0x2019), u'\'');
    return folded;
}

struct Hit
{
    qsizetype at = -1;
    qsizetype end = -1;
};

// Every occurrence of a table entry in the prepared text. An entry in Latin
// letters stands as a word (or words) of its own, exactly as written; the
// others (CJK, kana, Hangul, punctuation) are plain substrings.
QList<Hit> occurrences(const QString& entry, const QString& text)
{
    QList<Hit> hits;
    const QString needle = case_fold(entry);
    if (needle.isEmpty())
        return hits;
    const bool latin = latin_word(needle);
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if (latin) {
            const bool left = at == 0 || !latin_char(text.at(at - 1)) || !latin_char(needle.front());
            const bool right = end >= text.size() || !latin_char(text.at(end)) || !latin_char(needle.back());
            if (!left || !right)
                continue;
        }
        hits.append({at, end});
    }
    return hits;
}

// The position of the first occurrence of any entry, or -1.
qsizetype first_position(const QStringList& entries, const QString& text)
{
    qsizetype first = -1;
    for (const QString& entry : entries) {
        const QList<Hit> hits = occurrences(entry, text);
        if (!hits.isEmpty() && (first < 0 || hits.constFirst().at < first))
            first = hits.constFirst().at;
    }
    return first;
}

bool any_of(const QStringList& entries, const QString& text)
{
    return first_position(entries, text) >= 0;
}

bool noise(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

// Where the words of the text begin, past any opening punctuation ("¿", "¡").
qsizetype words_start(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && noise(text.at(start)))
        ++start;
    return start;
}

bool opens_with(const QStringList& entries, const QString& text)
{
    const qsizetype start = words_start(text);
    for (const QString& entry : entries) {
        for (const Hit& hit : occurrences(entry, text)) {
            if (hit.at == start)
                return true;
        }
    }
    return false;
}

// The Latin word that ends right before `at` ("my" in "my record"), if any.
QString word_before(const QString& text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && (latin_char(text.at(start - 1)) || text.at(start - 1) == u'\''))
        --start;
    return text.mid(start, end - start);
}

bool has_prefix_before(const QStringList& prefixes, const QString& text, qsizetype at)
{
    for (const QString& prefix : prefixes) {
        if (at >= prefix.size() && QStringView(text).mid(at - prefix.size(), prefix.size()) == prefix)
            return true;
    }
    return false;
}

bool has_suffix_after(const QStringList& suffixes, const QString& text, qsizetype end)
{
    for (const QString& suffix : suffixes) {
        if (QStringView(text).mid(end).startsWith(suffix))
            return true;
    }
    return false;
}

bool ends_as_question(const QString& text)
{
    const QString bare = trim_unicode(text);
    for (const QString& ending : QUESTION_ENDINGS()) {
        if (bare.endsWith(ending))
            return true;
    }
    return false;
}

// Whether this occurrence of a change verb asks for the change, rather than
// naming a thing ("the last record") or a change done before ("已取消的订阅",
// "追加しました", "我删除了 Netflix 吗？"). A requested message keeps its
// past forms: "能把 Netflix 删了吗" asks for the deletion.
bool live_verb(const QString& verb, const QString& text, const Hit& hit, bool requested)
{
    if (latin_word(verb))
        return !VERB_BLOCKERS().contains(word_before(text, hit.at));
    if (has_prefix_before(STATE_PREFIXES(), text, hit.at) || has_suffix_after(STATE_SUFFIXES(), text, hit.end))
        return false;
    if (requested)
        return true;
    const bool past = has_suffix_after(PAST_MARKERS(), text, hit.end) || verb.endsWith(u'了');
    return !(past && (ends_as_question(text) || any_of(QUESTION_WORDS(), text)));
}

// The position of the first change verb that asks for a change, or -1.
qsizetype first_live_verb(const QString& text, bool requested)
{
    qsizetype first = -1;
    for (const QString& verb : CHANGE_VERBS()) {
        const QString folded = case_fold(verb);
        for (const Hit& hit : occurrences(folded, text)) {
            if (first >= 0 && hit.at >= first)
                break;
            if (live_verb(folded, text, hit, requested)) {
                first = hit.at;
                break;
            }
        }
    }
    return first;
}

// Kana and Hangul request words close the sentence ("追加してください",
// "추가해 줄래?"); the others open it and count only before the verb.
bool has_request_ending(const QString& text)
{
    const auto closing = [](const QString& marker) {
        return std::any_of(marker.cbegin(), marker.cend(), [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x3040 && u <= 0x30FF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF);
        });
    };
    for (const QString& marker : REQUEST_MARKERS()) {
        if (closing(marker) && !occurrences(marker, text).isEmpty())
            return true;
    }
    return false;
}

// The whole message is an agreement: agreement words and fillers only, at
// least one agreement word among them ("yes, please do", "好的", "はい、お願いします").
bool is_agreement(const QString& text)
{
    static const QStringList entries = [] {
        QStringList all = AGREEMENTS() + AGREEMENT_FILLERS();
        for (QString& entry : all)
            entry = case_fold(entry);
        // The longest first, so that "please do" is taken before "please".
        std::stable_sort(
            all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return all;
    }();
    static const QStringList agreements = [] {
        QStringList all = AGREEMENTS();
        for (QString& entry : all)
            entry = case_fold(entry);
        return all;
    }();
    QString rest = text;
    bool agreed = false;
    while (true) {
        rest = rest.mid(words_start(rest));
        if (rest.isEmpty())
            return agreed;
        bool taken = false;
        for (const QString& entry : entries) {
            if (!rest.startsWith(entry))
                continue;
            if (latin_word(entry) && rest.size() > entry.size() && latin_char(rest.at(entry.size())))
                continue;
            agreed = agreed || agreements.contains(entry);
            rest = rest.mid(entry.size());
            taken = true;
            break;
        }
        if (!taken)
            return false;
    }
}

// The assistant's turn offers a change: it names one and asks about it
// ("Shall I add Netflix at 15 USD a month?", "要我帮你添加吗？").
bool proposes_change(const QString& previous_reply)
{
    const QString text = prepared(previous_reply);
    if (text.isEmpty() || first_live_verb(text, true) < 0)
        return false;
    return text.contains(u'?') || text.contains(QChar(0xFF1F)) || any_of(PROPOSAL_MARKERS(), text);
}

}  // namespace

bool prompt_requests_change(const QString& prompt, const QString& previous_reply)
{
    const QString text = prepared(prompt);
    if (text.isEmpty())
        return false;
    if (is_agreement(text))
        return proposes_change(previous_reply);
    // The user asks to be told what to do or how, not for the change.
    if (any_of(ADVICE_MARKERS(), text))
        return false;
    const qsizetype request = first_position(REQUEST_MARKERS(), text);
    const qsizetype verb = first_live_verb(text, request >= 0);
    if (verb < 0)
        return false;
    // "Can you add …?", "Is it possible to add …?", "帮我记一笔…吗？",
    // "追加してくれますか？": a request phrased as a question.
    if (request >= 0 && (request < verb || has_request_ending(text)))
        return true;
    // A question about the data asks no change, whatever verb it names; a
    // question word after the verb belongs to the request ("Add a reminder for
    // when the rent is due").
    if (opens_with(QUESTION_OPENERS(), text))
        return false;
    const qsizetype question = first_position(QUESTION_WORDS(), text);
    return question < 0 || question > verb;
}

QString previous_assistant_turn(const ChatHistory& history_before)
{
    if (history_before.isEmpty() || trim_unicode(history_before.constLast().role) != u"assistant")
        return {};
    return history_before.constLast().content;
}

QString nothing_changed_line(const QString& lang)
{
    return NOTHING_CHANGED(lang);
}

QString nothing_changed_because(const QString& reason, const QString& lang)
{
    const QString why = trim_unicode(reason);
    if (why.isEmpty())
        return nothing_changed_line(lang);
    const QString line = nothing_changed_line(lang);
    // A sentence that ends in a full-width stop ("。") takes no blank after it.
    const bool wide = !line.isEmpty() && line.back().unicode() >= 0x3000;
    return line + (wide ? QString() : QStringLiteral(" ")) + REASON_LABEL(lang) + why;
}

namespace {

// All success markers as one pattern over the case-folded reply, so a long
// reply is read once rather than once per marker: the listed markers and the
// CJK, kana and Hangul words anywhere, the Latin words as words of their own
// (an "s" or "es" plural may follow).
const QRegularExpression& claim_pattern()
{
    static const QRegularExpression re = [] {
        QStringList anywhere;
        QStringList words;
        for (const QString& marker : SUCCESS_MARKERS())
            anywhere << QRegularExpression::escape(case_fold(marker));
        for (const QString& word : DONE_WORDS()) {
            const QString folded = case_fold(word);
            (latin_word(folded) ? words : anywhere) << QRegularExpression::escape(folded);
        }
        const QString latin = QStringLiteral("[0-9A-Za-z\\x{00C0}-\\x{024F}]");
        return QRegularExpression(
            QStringLiteral("%1|(?<!%2)(?:%3)(?:es|s)?(?!%2)").arg(anywhere.join(u'|'), latin, words.join(u'|')));
    }();
    return re;
}

// The text without white space and punctuation at either end.
QString bare(const QString& folded)
{
    qsizetype start = 0;
    qsizetype end = folded.size();
    while (start < end && noise(folded.at(start)))
        ++start;
    while (end > start && noise(folded.at(end - 1)))
        --end;
    return folded.mid(start, end - start);
}

}  // namespace

bool reply_claims_success(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    if (trimmed.isEmpty())
        return false;
    const QString folded = case_fold(trimmed);
    return claim_pattern().match(folded).hasMatch() || ACKNOWLEDGEMENTS().contains(bare(folded));
}

}  // namespace zorv
