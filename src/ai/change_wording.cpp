#include "ai/change_wording.h"

#include "ai/ai_tools.h"
#include "ai/change_wording_tables.h"
#include "compat/text_util.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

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

// A table entry as it is looked for: case-folded; a Latin entry stands as a
// word (or words) of its own, and one ending in "*" may go on after it.
struct Entry
{
    QString needle;
    bool latin = false;
    bool stem = false;
};

Entry entry_of(const QString& word)
{
    Entry e;
    e.needle = case_fold(word);
    if (e.needle.endsWith(u'*')) {
        e.stem = true;
        e.needle.chop(1);
    }
    e.latin = latin_word(e.needle);
    return e;
}

QList<Entry> entries_of(const QStringList& words)
{
    QList<Entry> out;
    for (const QString& word : words)
        out << entry_of(word);
    return out;
}

// Every occurrence of the entry in the prepared text.
QList<Hit> occurrences(const Entry& entry, const QString& text)
{
    QList<Hit> hits;
    const QString& needle = entry.needle;
    if (needle.isEmpty())
        return hits;
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if (entry.latin) {
            const bool left = at == 0 || !latin_char(text.at(at - 1)) || !latin_char(needle.front());
            const bool right
                = entry.stem || end >= text.size() || !latin_char(text.at(end)) || !latin_char(needle.back());
            if (!left || !right)
                continue;
        }
        hits.append({at, end});
    }
    return hits;
}

// The position of the first occurrence of any entry, or -1.
qsizetype first_position(const QList<Entry>& entries, const QString& text)
{
    qsizetype first = -1;
    for (const Entry& entry : entries) {
        const QList<Hit> hits = occurrences(entry, text);
        if (!hits.isEmpty() && (first < 0 || hits.constFirst().at < first))
            first = hits.constFirst().at;
    }
    return first;
}

bool any_of(const QList<Entry>& entries, const QString& text)
{
    return std::any_of(
        entries.cbegin(), entries.cend(), [&text](const Entry& e) { return !occurrences(e, text).isEmpty(); });
}

// The sorted positions of every occurrence of any entry.
QList<qsizetype> all_positions(const QList<Entry>& entries, const QString& text)
{
    QList<qsizetype> out;
    for (const Entry& entry : entries) {
        for (const Hit& hit : occurrences(entry, text))
            out << hit.at;
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool noise(QChar c)
{
    return c.isSpace() || c.isPunct() || c.isSymbol();
}

// Where the words of the text begin, past any opening punctuation ("¿", "¡").
qsizetype words_start(const QString& text, qsizetype from = 0)
{
    qsizetype start = from;
    while (start < text.size() && noise(text.at(start)))
        ++start;
    return start;
}

bool opens_with(const QList<Entry>& entries, const QString& text)
{
    const qsizetype start = words_start(text);
    for (const Entry& entry : entries) {
        for (const Hit& hit : occurrences(entry, text)) {
            if (hit.at == start)
                return true;
        }
    }
    return false;
}

// The Latin word that ends right before `at` ("my" in "my record"), with
// only blanks between, and where it starts; empty when there is none.
std::pair<QString, qsizetype> word_before(const QString& text, qsizetype at)
{
    qsizetype end = at;
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && (latin_char(text.at(start - 1)) || text.at(start - 1) == u'\''))
        --start;
    return {text.mid(start, end - start), start};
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

bool is_clause_mark(QChar c)
{
    return QStringView(u",.;:!?\n，。；：！？、").contains(c);
}

// The folded tables, made once.
struct Tables
{
    QList<Entry> question_words = entries_of(QUESTION_WORDS());
    QList<Entry> question_openers = entries_of(QUESTION_OPENERS());
    QList<Entry> request_markers = entries_of(REQUEST_MARKERS());
    QList<Entry> advice_markers = entries_of(ADVICE_MARKERS());
    QList<Entry> proposal_markers = entries_of(PROPOSAL_MARKERS());
    QList<Entry> closing_proposals = entries_of(CLOSING_PROPOSAL_MARKERS());
    QList<Entry> explanations = entries_of(EXPLANATION_MARKERS());
    QList<Entry> clause_negations = entries_of(CLAUSE_NEGATING_WORDS());
    QList<Entry> cjk_negations = entries_of(CJK_NEGATING_WORDS());
    QStringList negating_words = folded(NEGATING_WORDS());
    QStringList gap_words = folded(NEGATION_GAP_WORDS());
    QStringList exceptions = folded(NEGATION_EXCEPTIONS());
    QStringList negating_endings = folded(NEGATING_ENDINGS());
    QStringList blockers = folded(VERB_BLOCKERS());
    QList<std::pair<Entry, int>> verbs = [] {
        QList<std::pair<Entry, int>> out;
        for (const ChangeVerb& verb : CHANGE_VERBS())
            out.append({entry_of(verb.word), verb.actions});
        return out;
    }();
    QList<std::pair<WriteTopic, QList<Entry>>> topics = [] {
        QList<std::pair<WriteTopic, QList<Entry>>> out;
        for (const auto& [topic, words] : TOPIC_WORDS())
            out.append({topic, entries_of(words)});
        return out;
    }();
    // Agreement words and fillers, the longest first, so that "please do"
    // is taken before "please"; and the agreement words alone.
    QStringList agreement_parts = [] {
        QStringList all = folded(AGREEMENTS() + AGREEMENT_FILLERS());
        std::stable_sort(
            all.begin(), all.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return all;
    }();
    QSet<QString> agreements = [] {
        const QStringList all = folded(AGREEMENTS());
        return QSet<QString>(all.cbegin(), all.cend());
    }();
    // The agreement parts by their first character, in the same order.
    QHash<QChar, QStringList> agreement_parts_by_first = [this] {
        QHash<QChar, QStringList> out;
        for (const QString& part : agreement_parts)
            out[part.front()].append(part);
        return out;
    }();

    static QStringList folded(const QStringList& words)
    {
        QStringList out;
        for (const QString& word : words)
            out << case_fold(word);
        return out;
    }
};

const Tables& tables()
{
    static const Tables t;
    return t;
}

// One message as the rules read it, with what they look up more than once
// worked out a single time, so that every rule stays linear in its length.
class Reading
{
public:
    explicit Reading(const QString& text)
        : text_(prepared(text))
    { }

    const QString& text() const { return text_; }

    // [start, end) of the clause holding `at`.
    std::pair<qsizetype, qsizetype> clause_of(qsizetype at) const
    {
        if (!clause_marks_read_) {
            for (qsizetype i = 0; i < text_.size(); ++i) {
                if (is_clause_mark(text_.at(i)))
                    clause_marks_ << i;
            }
            clause_marks_read_ = true;
        }
        const auto next = std::upper_bound(clause_marks_.cbegin(), clause_marks_.cend(), at);
        const qsizetype end = next == clause_marks_.cend() ? text_.size() : *next;
        const qsizetype start = next == clause_marks_.cbegin() ? 0 : *(next - 1) + 1;
        return {start, end};
    }

    bool question() const
    {
        if (!question_)
            question_ = ends_as_question(text_) || any_of(tables().question_words, text_);
        return *question_;
    }

    // Whether the change verb at `hit` is turned round: "don't add", "n'ajoute
    // pas", "nicht … hinzu", "不要添加", "追加しないで".
    bool negated(const Hit& hit) const
    {
        const Tables& t = tables();
        if (has_suffix_after(t.negating_endings, text_, hit.end))
            return true;
        const auto [start, end] = clause_of(hit.at);
        const auto in_clause = [&](const QList<qsizetype>& positions, qsizetype from, qsizetype to) {
            const auto it = std::lower_bound(positions.cbegin(), positions.cend(), from);
            return it != positions.cend() && *it < to;
        };
        if (!clause_negations_)
            clause_negations_ = all_positions(t.clause_negations, text_);
        if (in_clause(*clause_negations_, start, end))
            return true;
        if (!cjk_negations_) {
            QList<qsizetype> kept;
            for (const Entry& entry : t.cjk_negations) {
                for (const Hit& neg : occurrences(entry, text_)) {
                    if (!has_suffix_after(t.exceptions, text_, neg.end))
                        kept << neg.at;
                }
            }
            std::sort(kept.begin(), kept.end());
            cjk_negations_ = kept;
        }
        if (in_clause(*cjk_negations_, start, hit.at))
            return true;
        // Latin words before the verb, a few of no weight between.
        qsizetype at = hit.at;
        for (int words = 0; words < 6; ++words) {
            const auto [word, word_start] = word_before(text_, at);
            if (word.isEmpty())
                return false;
            if (t.negating_words.contains(word))
                return true;
            if (t.exceptions.contains(word) || !t.gap_words.contains(word))
                return false;
            at = word_start;
        }
        return false;
    }

private:
    QString text_;
    mutable QList<qsizetype> clause_marks_;
    mutable bool clause_marks_read_ = false;
    mutable std::optional<bool> question_;
    mutable std::optional<QList<qsizetype>> clause_negations_;
    mutable std::optional<QList<qsizetype>> cjk_negations_;
};

struct VerbHit
{
    Hit hit;
    int actions = 0;
};

// Whether this occurrence of a change verb asks for the change, rather than
// naming a thing ("the last record"), a change done before ("已取消的订阅",
// "追加しました", "我删除了 Netflix 吗？") or one not wanted ("Don't add
// Netflix yet"). A requested message keeps its past forms: "能把 Netflix 删了吗"
// asks for the deletion.
bool live_verb(const Entry& verb, const Reading& reading, const Hit& hit, bool requested)
{
    const QString& text = reading.text();
    if (reading.negated(hit))
        return false;
    if (verb.latin)
        return !tables().blockers.contains(word_before(text, hit.at).first);
    if (has_prefix_before(STATE_PREFIXES(), text, hit.at) || has_suffix_after(STATE_SUFFIXES(), text, hit.end))
        return false;
    if (requested)
        return true;
    const bool past = has_suffix_after(PAST_MARKERS(), text, hit.end) || verb.needle.endsWith(u'了');
    return !(past && reading.question());
}

// Every change verb of the text that asks for a change, in order.
QList<VerbHit> live_verbs(const Reading& reading, bool requested)
{
    QList<VerbHit> out;
    for (const auto& [verb, actions] : tables().verbs) {
        for (const Hit& hit : occurrences(verb, reading.text())) {
            if (live_verb(verb, reading, hit, requested))
                out.append({hit, actions});
        }
    }
    std::sort(out.begin(), out.end(), [](const VerbHit& a, const VerbHit& b) { return a.hit.at < b.hit.at; });
    return out;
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
    for (const Entry& marker : tables().request_markers) {
        if (closing(marker.needle) && !occurrences(marker, text).isEmpty())
            return true;
    }
    return false;
}

// The whole message is an agreement: agreement words and fillers only, at
// least one agreement word among them ("yes, please do", "好的", "はい、お願いします").
// One pass over the message.
bool is_agreement(const QString& text)
{
    const Tables& t = tables();
    const QStringView all(text);
    qsizetype at = 0;
    bool agreed = false;
    while (true) {
        at = words_start(text, at);
        if (at >= text.size())
            return agreed;
        const QStringView rest = all.mid(at);
        const auto candidates = t.agreement_parts_by_first.constFind(rest.front());
        if (candidates == t.agreement_parts_by_first.cend())
            return false;
        bool taken = false;
        for (const QString& part : *candidates) {
            if (!rest.startsWith(part))
                continue;
            if (latin_word(part) && rest.size() > part.size() && latin_char(rest.at(part.size())))
                continue;
            agreed = agreed || t.agreements.contains(part);
            at += part.size();
            taken = true;
            break;
        }
        if (!taken)
            return false;
    }
}

// ---- what a change is about -----------------------------------------------

struct KindRule
{
    const char* kind;
    WriteTopic topic;
    int actions;
};

constexpr int ANY_ACTION = CREATE | MODIFY | REMOVE;

constexpr KindRule KIND_RULES[] = {
    {"add", WriteTopic::Plan, CREATE},
    {"update", WriteTopic::Plan, MODIFY},
    {"cancel", WriteTopic::Plan, REMOVE},
    {"uncancel", WriteTopic::Plan, MODIFY},
    {"delete", WriteTopic::Plan, REMOVE},
    {"settle_income", WriteTopic::Plan, MODIFY},
    {"mark_unsettled", WriteTopic::Plan, MODIFY},
    {"add_server", WriteTopic::Server, CREATE},
    {"set_ping_targets", WriteTopic::Monitor, ANY_ACTION},
    {"add_ping_target", WriteTopic::Monitor, CREATE},
    {"remove_ping_target", WriteTopic::Monitor, REMOVE},
    {"set_mini_rate_currencies", WriteTopic::MiniRate, ANY_ACTION},
    {"set_mini_rate_amounts", WriteTopic::MiniRate, ANY_ACTION},
    {"add_schedule_event", WriteTopic::Schedule, CREATE},
    {"update_schedule_event", WriteTopic::Schedule, MODIFY},
    {"remove_schedule_event", WriteTopic::Schedule, REMOVE},
    {"create_transaction", WriteTopic::Transaction, CREATE},
    {"undo_commit", WriteTopic::History, ANY_ACTION},
    {"update_app_settings", WriteTopic::Settings, ANY_ACTION},
    {"add_prompt", WriteTopic::Prompt, CREATE},
    {"update_prompt", WriteTopic::Prompt, MODIFY},
    {"delete_prompt", WriteTopic::Prompt, REMOVE},
    {"toggle_prompt_favorite", WriteTopic::Prompt, CREATE | MODIFY},
    {"add_prompt_category", WriteTopic::Prompt, CREATE},
    {"delete_prompt_category", WriteTopic::Prompt, REMOVE},
};

using Topics = unsigned;

constexpr Topics bit(WriteTopic topic)
{
    return 1u << static_cast<unsigned>(topic);
}

// Whether the text names any topic itself.
Topics named_topics(const QString& folded)
{
    Topics topics = 0;
    for (const auto& [topic, entries] : tables().topics) {
        if (any_of(entries, folded))
            topics |= bit(topic);
    }
    if (mentions_server_target(folded))
        topics |= bit(WriteTopic::Server) | bit(WriteTopic::Monitor);
    return topics;
}

// The topics named, with the ones they carry along: a server is also a
// monitor target and a plan of its price; a monitor target may be a server;
// money spent may be kept as a plan paid once. Naming none is naming plans
// and ledger entries.
Topics with_carried_topics(Topics topics)
{
    if (topics & bit(WriteTopic::Server))
        topics |= bit(WriteTopic::Monitor) | bit(WriteTopic::Plan);
    if (topics & bit(WriteTopic::Monitor))
        topics |= bit(WriteTopic::Server);
    if (topics & bit(WriteTopic::Transaction))
        topics |= bit(WriteTopic::Plan);
    if (topics == 0)
        topics = bit(WriteTopic::Plan) | bit(WriteTopic::Transaction);
    return topics;
}

QSet<QString> kinds_for(int actions, Topics topics)
{
    QSet<QString> kinds;
    for (const KindRule& rule : KIND_RULES) {
        if ((rule.actions & actions) && (topics & bit(rule.topic)))
            kinds.insert(QString::fromLatin1(rule.kind));
    }
    return kinds;
}

// The reply without the receipt it ends with, in any language.
QString without_receipt(const QString& reply)
{
    QString text = trim_unicode(reply);
    const qsizetype gap = text.lastIndexOf(QStringLiteral("\n\n"));
    const QString last = text.mid(gap < 0 ? 0 : gap + 2);
    for (const QString& lang : INTERFACE_LANGUAGES()) {
        if (last == NOTHING_CHANGED(lang) || last.startsWith(CHANGED_LABEL(lang)))
            return gap < 0 ? QString() : text.left(gap);
    }
    return text;
}

// The sentences of the text as [start, end) ranges: a full stop counts only
// before a blank or at the end ("15.5 USD" is one sentence).
QList<std::pair<qsizetype, qsizetype>> sentences_of(const QString& text)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        bool end = QStringView(u"!?\n。！？").contains(c);
        if (c == u'.')
            end = i + 1 >= text.size() || text.at(i + 1).isSpace();
        if (end) {
            out.append({start, i + 1});
            start = i + 1;
        }
    }
    if (start < text.size())
        out.append({start, text.size()});
    return out;
}

// What the message asks for as change verbs and their position, or nothing
// when it asks no change.
std::optional<QList<VerbHit>> requested_verbs(const Reading& reading)
{
    const QString& text = reading.text();
    if (text.isEmpty())
        return std::nullopt;
    const Tables& t = tables();
    // The user asks to be told what to do or how, not for the change.
    if (any_of(t.advice_markers, text))
        return std::nullopt;
    const qsizetype request = first_position(t.request_markers, text);
    const QList<VerbHit> verbs = live_verbs(reading, request >= 0);
    if (verbs.isEmpty())
        return std::nullopt;
    const qsizetype verb = verbs.constFirst().hit.at;
    // "Can you add …?", "Is it possible to add …?", "帮我记一笔…吗？",
    // "追加してくれますか？": a request phrased as a question.
    if (request >= 0 && (request < verb || has_request_ending(text)))
        return verbs;
    // A question about the data asks no change, whatever verb it names; a
    // question word after the verb belongs to the request ("Add a reminder for
    // when the rent is due").
    if (opens_with(t.question_openers, text))
        return std::nullopt;
    const qsizetype question = first_position(t.question_words, text);
    if (question >= 0 && question < verb)
        return std::nullopt;
    return verbs;
}

}  // namespace

QSet<QString> proposed_write_kinds(const QString& reply)
{
    const Reading reading(without_receipt(reply));
    const QString& text = reading.text();
    if (text.isEmpty())
        return {};
    const Tables& t = tables();
    const QList<VerbHit> verbs = live_verbs(reading, true);
    if (verbs.isEmpty())
        return {};
    QList<Hit> openers;
    for (const Entry& marker : t.proposal_markers)
        openers += occurrences(marker, text);
    QList<Hit> closers;
    for (const Entry& marker : t.closing_proposals)
        closers += occurrences(marker, text);
    std::optional<Topics> reply_topics;

    QSet<QString> kinds;
    for (const auto& sentence_range : sentences_of(text)) {
        const qsizetype start = sentence_range.first;
        const qsizetype end = sentence_range.second;
        const QString sentence = text.mid(start, end - start);
        // An offer to explain or to show the way proposes no change.
        if (any_of(t.explanations, sentence))
            continue;
        int actions = 0;
        for (const VerbHit& verb : verbs) {
            if (verb.hit.at < start || verb.hit.end > end)
                continue;
            const bool opened = std::any_of(
                openers.cbegin(), openers.cend(), [&](const Hit& m) { return m.at >= start && m.at < verb.hit.at; });
            const bool closed = std::any_of(closers.cbegin(), closers.cend(),
                [&](const Hit& m) { return m.at >= verb.hit.end && m.at <= verb.hit.end + 3 && m.end <= end; });
            if (opened || closed)
                actions |= verb.actions;
        }
        if (actions == 0)
            continue;
        // What the sentence names, else what the reply names ("Netflix is
        // 15.5 USD a month. Shall I add it?").
        Topics topics = named_topics(sentence);
        if (topics == 0) {
            if (!reply_topics)
                reply_topics = named_topics(text);
            topics = *reply_topics;
        }
        kinds += kinds_for(actions, with_carried_topics(topics));
    }
    return kinds;
}

QSet<QString> requested_write_kinds(const QString& prompt, const QString& previous_reply)
{
    const Reading reading(prompt);
    if (reading.text().isEmpty())
        return {};
    if (is_agreement(reading.text()))
        return proposed_write_kinds(previous_reply);
    const std::optional<QList<VerbHit>> verbs = requested_verbs(reading);
    if (!verbs)
        return {};
    int actions = 0;
    for (const VerbHit& verb : *verbs)
        actions |= verb.actions;
    return kinds_for(actions, with_carried_topics(named_topics(reading.text())));
}

bool prompt_requests_change(const QString& prompt, const QString& previous_reply)
{
    const Reading reading(prompt);
    if (reading.text().isEmpty())
        return false;
    if (is_agreement(reading.text()))
        return !proposed_write_kinds(previous_reply).isEmpty();
    return requested_verbs(reading).has_value();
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
