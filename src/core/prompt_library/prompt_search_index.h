#pragma once

// The folded search texts of the prompt library, kept between searches so a
// search that is typed key by key folds each prompt once instead of on every
// key. An entry holds shared copies of the texts it was folded from; while
// the prompt still holds those very buffers (an edit of any of them gives the
// prompt a new one) the entry is current, and a prompt whose texts were read
// again with the same content (a reload) keeps its folded text too. Each
// entry also keeps a small filter of the byte triples in its text, so most
// prompts that cannot hold a needle are passed over without reading them,
// and its texts grouped by the kinds of bytes they hold, so a needle of
// ASCII only reads none of the texts without ASCII (and the other way round).

#include "core/prompt_library/prompt_records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// Folds a text the way the library's search does (full case folding) and
// gives it as UTF-8. ASCII and the scripts without case are folded without
// asking ICU, which is what makes folding a whole library cheap.
std::string fold_for_search(QStringView text);

class PromptSearchIndex final
{
public:
    // For each of `positions` in `prompts`, whether the prompt's texts
    // (title, text, English text, version texts) contain the current
    // search's needle as one piece; the answers in the same order.
    // `revision` names the state of the records: an entry checked at the
    // same revision is taken as current without looking at the prompt
    // again. Many prompts are read on a few threads at once, each reading
    // its own run of them; the entries are brought up to date on the
    // calling thread first.
    std::vector<char> texts_contain_each(
        const QList<PromptItem>& prompts, const std::vector<qsizetype>& positions, quint64 revision = 0);

    // The newest update time of the prompt's versions (else their creation
    // times), as of the last search that tested that position.
    qint64 latest_update(qsizetype position) const { return entries_[std::size_t(position)].latest; }

    // Starts a new search for `needle` (folded, UTF-8, without a line
    // feed). A search whose
    // needle contains the previous one tests only the prompts that matched
    // it (or that changed since).
    void begin_search(const std::string& needle);

    // Folds up to `budget` prompts whose entries are missing or out of date;
    // true when every prompt has a current entry.
    bool warm(const QList<PromptItem>& prompts, int budget, quint64 revision = 0);

    void clear();
    qsizetype size() const { return qsizetype(entries_.size()); }

private:
    static constexpr int FILTER_WORDS = 64;  // 4096 bits a prompt
    using Filter = std::array<std::uint64_t, FILTER_WORDS>;
    // Needles of one or two bytes have no triple: the bytes a text holds,
    // and a small filter of its byte pairs, pass over it instead.
    using ByteSet = std::array<std::uint64_t, 4>;
    static constexpr int PAIR_WORDS = 16;  // 1024 bits
    using PairFilter = std::array<std::uint64_t, PAIR_WORDS>;

    struct Entry
    {
        quint64 checked_at = 0;  // the records' revision it was last found current at
        quint64 tested_in = 0;  // the search that last tested the entry
        bool matched = false;  // its answer then
        std::uint32_t match_at = 0;  // then, where the needle first occurs in `folded` (or a place before it)
        qint64 latest = 0;  // the newest change of the prompt's versions
        Filter filter {};  // the byte triples of `folded`
        ByteSet bytes {};  // the bytes of `folded`
        PairFilter pairs {};  // its byte pairs
        std::string folded;  // the texts folded, one line each: those of ASCII only, then mixed ones, then the rest
        std::uint32_t high_from = 0;  // where the texts with bytes beyond ASCII begin in `folded`
        std::uint32_t ascii_to = 0;  // where the texts with ASCII bytes end
        QString id;
        QStringList sources;  // shared copies of the texts folded
    };

    static const QString& source_at(const PromptItem& prompt, qsizetype index);
    static bool shares_all(const Entry& entry, const PromptItem& prompt);
    static bool is_current(const Entry& entry, const PromptItem& prompt);
    Entry& current_entry(const QList<PromptItem>& prompts, qsizetype position, quint64 revision);
    void realign(const QList<PromptItem>& prompts);
    void refold(Entry& entry, const PromptItem& prompt);

    // The answers of the last few needles, so a needle typed again (after a
    // Backspace) is answered without reading the texts. Valid while no
    // entry was folded anew or moved: `changes_` counts those.
    struct Answers
    {
        std::string needle;
        quint64 changes = 0;
        std::vector<std::int8_t> matched;  // by position: 1, 0, or -1 when not tested
    };
    static constexpr std::size_t KEPT_ANSWERS = 32;
    Answers& answers_for_search();
    void record_answer(Answers* answers, qsizetype position, bool matched) const;
    // The current search's answers, emptied when an entry changed since they
    // were given; null when there is no current needle.
    Answers* current_answers();
    // The current needle's test on an entry that is current. Touches only
    // that entry and its own answer, so entries can be tested on several
    // threads.
    bool test_entry(Entry& entry, qsizetype position, Answers* answers);

    std::vector<Entry> entries_;  // in the order of the prompts
    quint64 changes_ = 0;
    std::vector<Answers> answers_;  // the newest last
    Answers* search_answers_ = nullptr;  // the current needle's
    quint64 search_ = 0;
    std::string needle_;
    std::string previous_needle_;
    Filter needle_filter_ {};
    ByteSet needle_bytes_ {};
    PairFilter needle_pairs_ {};
    bool needle_ascii_ = false;  // the needle holds ASCII bytes
    bool needle_high_ = false;  // and bytes beyond ASCII
    std::vector<int> needle_words_;  // the filter words the needle's triples touch
};

}  // namespace zorv
