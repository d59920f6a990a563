#include "core/prompt_library/prompt_search_index.h"

#include "compat/text_util.h"

#include <QFuture>
#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace zorv {

namespace {

// Characters outside ASCII that have no case: general punctuation, the CJK
// scripts and their punctuation, Hangul syllables and the full-width forms
// other than the Latin letters.
bool caseless_above_ascii(char16_t c)
{
    return (c >= 0x2000 && c <= 0x206F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF01 && c <= 0xFF20)
        || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFFEF);
}

void append_folded(std::string& out, QStringView text)
{
    const qsizetype start = out.size();
    out.reserve(start + text.size() * 3);
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            out.push_back(char(c >= u'A' && c <= u'Z' ? c + 32 : c));
        } else if (caseless_above_ascii(c)) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.resize(start);
            out += case_fold(text).toStdString();
            return;
        }
    }
}

// How common a byte is in the texts people keep; the search looks for the
// rarest byte of the needle first. UTF-8 lead bytes of the CJK scripts are
// the most common of all.
int byte_frequency(unsigned char b)
{
    static constexpr char COMMON[] = " etaoinsrhldcumfpgwybvkxjqz";
    if (b >= 0xE0) {
        return 100;
    }
    if (b >= 0x80) {
        return 40;
    }
    if (const char* at = std::strchr(COMMON, char(b)); at && b != 0) {
        return 90 - int(at - COMMON);
    }
    return 0;
}

// Searches with at least this many prompts to read share them out.
constexpr std::size_t PARALLEL_FROM = 2048;

// The threads that read prompts beside the calling one: their own pool, so
// a search never waits behind other background work.
Q_GLOBAL_STATIC(QThreadPool, search_threads)

// Reading the texts is bound by memory more than by the processor; past
// four threads in all there is little to gain.
int search_helper_count()
{
    static const int count = std::clamp(QThread::idealThreadCount() - 1, 0, 3);
    return count;
}

// Where the needle first occurs, or npos.
std::size_t find_piece_bytewise(std::string_view haystack, std::string_view needle)
{
    const std::size_t n = needle.size();
    std::size_t pick = 0;
    for (std::size_t i = 1; i < n; ++i) {
        if (byte_frequency((unsigned char)needle[i]) < byte_frequency((unsigned char)needle[pick])) {
            pick = i;
        }
    }
    const char wanted = needle[pick];
    const char* from = haystack.data() + pick;
    const char* const end = haystack.data() + haystack.size() - (n - pick) + 1;
    while (from < end) {
        const auto* at = static_cast<const char*>(std::memchr(from, wanted, std::size_t(end - from)));
        if (!at) {
            return std::string_view::npos;
        }
        if (std::memcmp(at - pick, needle.data(), n) == 0) {
            return std::size_t(at - pick - haystack.data());
        }
        from = at + 1;
    }
    return std::string_view::npos;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Tests 32 starting places at once for the needle's first and last byte,
// and compares the middle only where both are right: a common first letter
// ("m" of "me") then costs no call per place it occurs.
__attribute__((target("avx2"))) std::size_t find_piece_wide(std::string_view haystack, std::string_view needle)
{
    const std::size_t n = needle.size();
    const char* const text = haystack.data();
    const std::size_t last_start = haystack.size() - n;
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[n - 1]);
    std::size_t i = 0;
    for (; i + 32 <= last_start + 1; i += 32) {
        const __m256i at_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const __m256i at_last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i + n - 1));
        auto mask = std::uint32_t(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(at_first, first), _mm256_cmpeq_epi8(at_last, last))));
        while (mask != 0) {
            const auto offset = std::size_t(__builtin_ctz(mask));
            if (std::memcmp(text + i + offset + 1, needle.data() + 1, n - 2) == 0) {
                return i + offset;
            }
            mask &= mask - 1;
        }
    }
    const std::size_t in_rest = find_piece_bytewise(haystack.substr(i), needle);
    return in_rest == std::string_view::npos ? in_rest : i + in_rest;
}

bool wide_scan_available()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

// Where the needle first occurs, or npos.
std::size_t find_piece(std::string_view haystack, std::string_view needle)
{
    const std::size_t n = needle.size();
    if (n == 0) {
        return 0;
    }
    if (haystack.size() < n) {
        return std::string_view::npos;
    }
    if (n == 1) {
        const void* at = std::memchr(haystack.data(), needle[0], haystack.size());
        return at ? std::size_t(static_cast<const char*>(at) - haystack.data()) : std::string_view::npos;
    }
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (wide_scan_available()) {
        return find_piece_wide(haystack, needle);
    }
#endif
    return find_piece_bytewise(haystack, needle);
}

struct ByteKinds
{
    bool ascii = false;  // an ASCII byte other than a line feed
    bool high = false;  // a byte of a character beyond ASCII
};

ByteKinds byte_kinds(std::string_view text)
{
    ByteKinds kinds;
    for (const char c : text) {
        if ((unsigned char)c >= 0x80) {
            kinds.high = true;
        } else if (c != '\n') {
            kinds.ascii = true;
        }
        if (kinds.ascii && kinds.high) {
            break;
        }
    }
    return kinds;
}

// The filter bit of a byte triple.
std::uint32_t triple_bit(unsigned char a, unsigned char b, unsigned char c, std::uint32_t bits)
{
    std::uint32_t h
        = (std::uint32_t(a) * 0x9E3779B1u) ^ (std::uint32_t(b) * 0x85EBCA77u) ^ (std::uint32_t(c) * 0xC2B2AE3Du);
    h ^= h >> 15;
    return h % bits;
}

template <std::size_t N>
void add_bytes_and_pairs(
    std::array<std::uint64_t, 4>& bytes, std::array<std::uint64_t, N>& pairs, std::string_view text)
{
    constexpr std::uint32_t bits = std::uint32_t(N * 64);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = (unsigned char)text[i];
        bytes[b / 64] |= std::uint64_t(1) << (b % 64);
        if (i + 1 < text.size()) {
            const std::uint32_t bit = triple_bit(text[i], text[i + 1], 0, bits);
            pairs[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }
}

// Whether every bit of `wanted` is set in `have`.
template <std::size_t N>
bool holds_all(const std::array<std::uint64_t, N>& have, const std::array<std::uint64_t, N>& wanted)
{
    for (std::size_t i = 0; i < N; ++i) {
        if ((have[i] & wanted[i]) != wanted[i]) {
            return false;
        }
    }
    return true;
}

template <std::size_t N> void add_triples(std::array<std::uint64_t, N>& filter, std::string_view text)
{
    constexpr std::uint32_t bits = std::uint32_t(N * 64);
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        const std::uint32_t bit = triple_bit(text[i], text[i + 1], text[i + 2], bits);
        filter[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
}

}  // namespace

std::string fold_for_search(QStringView text)
{
    std::string out;
    append_folded(out, text);
    return out;
}

const QString& PromptSearchIndex::source_at(const PromptItem& prompt, qsizetype index)
{
    switch (index) {
    case 0:
        return prompt.title;
    case 1:
        return prompt.text;
    case 2:
        return prompt.text_en;
    default:
        return prompt.versions[index - 3].text;
    }
}

bool PromptSearchIndex::shares_all(const Entry& entry, const PromptItem& prompt)
{
    if (entry.sources.size() != 3 + prompt.versions.size()) {
        return false;
    }
    for (qsizetype i = 0; i < entry.sources.size(); ++i) {
        const QString& now = source_at(prompt, i);
        if (entry.sources[i].constData() != now.constData() || entry.sources[i].size() != now.size()) {
            return false;
        }
    }
    return true;
}

bool PromptSearchIndex::is_current(const Entry& entry, const PromptItem& prompt)
{
    return !entry.folded.empty() && entry.id == prompt.id && shares_all(entry, prompt);
}

void PromptSearchIndex::refold(Entry& entry, const PromptItem& prompt)
{
    // The same texts read again (a reload): keep the folded text and share
    // the new buffers from now on.
    bool same = !entry.folded.empty() && entry.id == prompt.id && entry.sources.size() == 3 + prompt.versions.size();
    for (qsizetype i = 0; same && i < entry.sources.size(); ++i) {
        same = entry.sources[i] == source_at(prompt, i);
    }
    entry.id = prompt.id;
    entry.sources.clear();
    entry.sources.reserve(3 + prompt.versions.size());
    for (qsizetype i = 0; i < 3 + prompt.versions.size(); ++i) {
        entry.sources.append(source_at(prompt, i));
    }
    if (same) {
        return;
    }
    // Texts of ASCII bytes only first, then texts with both kinds, then
    // texts without ASCII: a needle is looked for only among the texts that
    // hold both kinds of its bytes, so an English word skips the Chinese
    // texts and a Chinese word the English ones. A needle never holds a line
    // feed, so the order of the lines does not change what matches.
    std::string kinds[3];
    std::string folded_text;
    for (qsizetype i = 0; i < entry.sources.size(); ++i) {
        const QString& text = entry.sources[i];
        // The prompt's text is normally its first version's text; one copy is enough.
        if (text.isEmpty() || (i == 1 && !prompt.versions.isEmpty() && text == prompt.versions[0].text)) {
            continue;
        }
        folded_text.clear();
        append_folded(folded_text, text);
        const ByteKinds found = byte_kinds(folded_text);
        if (found.ascii || found.high) {
            std::string& kind = kinds[found.high ? (found.ascii ? 1 : 2) : 0];
            kind += folded_text;
            kind.push_back('\n');
        }
    }
    entry.folded.clear();
    entry.folded.reserve(kinds[0].size() + kinds[1].size() + kinds[2].size());
    entry.folded += kinds[0];
    entry.high_from = std::uint32_t(entry.folded.size());
    entry.folded += kinds[1];
    entry.ascii_to = std::uint32_t(entry.folded.size());
    entry.folded += kinds[2];
    if (entry.folded.empty()) {
        entry.folded.push_back('\n');  // an entry is never empty once made
    }
    entry.filter.fill(0);
    add_triples(entry.filter, entry.folded);
    entry.bytes.fill(0);
    entry.pairs.fill(0);
    add_bytes_and_pairs(entry.bytes, entry.pairs, entry.folded);
    entry.tested_in = 0;
    ++changes_;
}

void PromptSearchIndex::realign(const QList<PromptItem>& prompts)
{
    QHash<QString, qsizetype> old_positions;
    old_positions.reserve(qsizetype(entries_.size()));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        old_positions.insert(entries_[i].id, qsizetype(i));
    }
    ++changes_;
    std::vector<Entry> aligned(std::size_t(prompts.size()));
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        if (const auto it = old_positions.constFind(prompts[i].id); it != old_positions.cend()) {
            aligned[std::size_t(i)] = std::move(entries_[std::size_t(*it)]);
        }
    }
    entries_ = std::move(aligned);
}

PromptSearchIndex::Entry& PromptSearchIndex::current_entry(
    const QList<PromptItem>& prompts, qsizetype position, quint64 revision)
{
    const PromptItem& prompt = prompts[position];
    if (std::size_t(position) == entries_.size()) {
        entries_.emplace_back();  // a prompt appended
    } else if (std::size_t(position) > entries_.size()
        || (!entries_[std::size_t(position)].id.isEmpty() && entries_[std::size_t(position)].id != prompt.id)) {
        realign(prompts);  // prompts were added or removed before this one: once, for all of them
    }
    Entry& entry = entries_[std::size_t(position)];
    // Checked at this revision: nothing changed since (every change of the
    // records moves the revision), so the prompt need not be read again.
    if (revision != 0 && entry.checked_at == revision) {
        return entry;
    }
    if (!is_current(entry, prompt)) {
        refold(entry, prompt);
    }
    entry.latest = 0;
    for (const PromptVersion& version : prompt.versions) {
        entry.latest = std::max(entry.latest, version.updated_at != 0 ? version.updated_at : version.created_at);
    }
    entry.checked_at = revision;
    return entry;
}

void PromptSearchIndex::begin_search(const std::string& needle)
{
    previous_needle_ = needle_;
    needle_ = needle;
    needle_filter_.fill(0);
    add_triples(needle_filter_, needle_);
    needle_bytes_.fill(0);
    needle_pairs_.fill(0);
    add_bytes_and_pairs(needle_bytes_, needle_pairs_, needle_);
    const ByteKinds kinds = byte_kinds(needle_);
    needle_ascii_ = kinds.ascii;
    needle_high_ = kinds.high;
    needle_words_.clear();
    for (int i = 0; i < FILTER_WORDS; ++i) {
        if (needle_filter_[std::size_t(i)] != 0) {
            needle_words_.push_back(i);
        }
    }
    ++search_;
    search_answers_ = needle_.empty() ? nullptr : &answers_for_search();
}

void PromptSearchIndex::record_answer(Answers* answers, qsizetype position, bool matched) const
{
    if (!answers) {
        return;
    }
    if (answers->matched.size() < entries_.size()) {
        answers->matched.resize(entries_.size(), -1);
    }
    answers->matched[std::size_t(position)] = matched ? 1 : 0;
}

PromptSearchIndex::Answers& PromptSearchIndex::answers_for_search()
{
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
        if (it->needle == needle_) {
            Answers kept = std::move(*it);
            answers_.erase(it);
            if (kept.changes != changes_) {
                kept.matched.clear();
                kept.changes = changes_;
            }
            answers_.push_back(std::move(kept));
            return answers_.back();
        }
    }
    if (answers_.size() >= KEPT_ANSWERS) {
        answers_.erase(answers_.begin());
    }
    answers_.push_back(Answers {needle_, changes_, {}});
    return answers_.back();
}

PromptSearchIndex::Answers* PromptSearchIndex::current_answers()
{
    Answers* answers = search_answers_;
    if (answers && answers->changes != changes_) {
        // An entry was folded anew or moved since these answers were given.
        answers->matched.clear();
        answers->changes = changes_;
    }
    return answers;
}

std::vector<char> PromptSearchIndex::texts_contain_each(
    const QList<PromptItem>& prompts, const std::vector<qsizetype>& positions, quint64 revision)
{
    // Whatever changes the entries themselves (folding, moving) is done
    // here, before any of them is tested.
    for (const qsizetype position : positions) {
        current_entry(prompts, position, revision);
    }
    Answers* answers = current_answers();
    if (answers && answers->matched.size() < entries_.size()) {
        answers->matched.resize(entries_.size(), -1);
    }
    std::vector<char> matched(positions.size(), 0);
    const auto test_run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const qsizetype position = positions[k];
            matched[k] = test_entry(entries_[std::size_t(position)], position, answers) ? 1 : 0;
        }
    };
    // A needle of one byte is answered from the byte sets; a few thousand
    // prompts are read faster than threads are woken.
    const int helpers = needle_.size() < 2 || positions.size() < PARALLEL_FROM ? 0 : search_helper_count();
    if (helpers == 0) {
        test_run(0, positions.size());
        return matched;
    }
    const std::size_t runs = std::size_t(helpers) + 1;
    const std::size_t per_run = (positions.size() + runs - 1) / runs;
    std::vector<QFuture<void>> others;
    for (std::size_t run = 1; run < runs; ++run) {
        const std::size_t begin = std::min(positions.size(), run * per_run);
        const std::size_t end = std::min(positions.size(), begin + per_run);
        others.push_back(QtConcurrent::run(search_threads(), test_run, begin, end));
    }
    test_run(0, std::min(positions.size(), per_run));
    for (QFuture<void>& other : others) {
        other.waitForFinished();
    }
    return matched;
}

bool PromptSearchIndex::test_entry(Entry& entry, qsizetype position, Answers* answers)
{
    if (answers && std::size_t(position) < answers->matched.size() && answers->matched[std::size_t(position)] >= 0) {
        const bool known = answers->matched[std::size_t(position)] == 1;
        entry.tested_in = search_;
        entry.matched = known;
        entry.match_at = 0;
        return known;
    }
    // Narrowing: an entry that failed the previous needle cannot hold a
    // longer needle that contains it.
    if (entry.tested_in == search_ - 1 && !entry.matched && !previous_needle_.empty()
        && std::string_view(needle_).find(previous_needle_) != std::string_view::npos) {
        entry.tested_in = search_;
        record_answer(answers, position, false);
        return false;
    }
    // Typing on: the longer needle starts where the shorter one does, so
    // it cannot occur before the shorter one first did.
    std::size_t from = needle_high_ ? std::min<std::size_t>(entry.high_from, entry.folded.size()) : 0;
    const std::size_t to
        = needle_ascii_ ? std::min<std::size_t>(entry.ascii_to, entry.folded.size()) : entry.folded.size();
    if (entry.tested_in == search_ - 1 && entry.matched && needle_.starts_with(previous_needle_)) {
        from = std::max<std::size_t>(from, std::min<std::size_t>(entry.match_at, entry.folded.size()));
    }
    bool matched = true;
    bool known = false;  // the filters alone gave the answer
    for (const int word : needle_words_) {
        const std::uint64_t wanted = needle_filter_[std::size_t(word)];
        if ((entry.filter[std::size_t(word)] & wanted) != wanted) {
            matched = false;
            break;
        }
    }
    if (matched && needle_.size() < 3) {
        matched = holds_all(entry.bytes, needle_bytes_) && holds_all(entry.pairs, needle_pairs_);
        // One byte: the set of bytes answers exactly.
        known = needle_.size() == 1;
    }
    std::size_t at = 0;
    if (matched && !known) {
        const std::size_t in_rest = from >= to
            ? std::string_view::npos
            : find_piece(std::string_view(entry.folded).substr(from, to - from), needle_);
        matched = in_rest != std::string_view::npos;
        at = from + in_rest;
    }
    entry.tested_in = search_;
    entry.matched = matched;
    entry.match_at = matched ? std::uint32_t(std::min<std::size_t>(at, UINT32_MAX)) : 0;
    record_answer(answers, position, matched);
    return matched;
}

bool PromptSearchIndex::warm(const QList<PromptItem>& prompts, int budget, quint64 revision)
{
    if (entries_.size() != std::size_t(prompts.size())) {
        realign(prompts);
    }
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        Entry& entry = entries_[std::size_t(i)];
        if (entry.id == prompts[i].id
            && ((revision != 0 && entry.checked_at == revision) || is_current(entry, prompts[i]))) {
            entry.checked_at = revision;
            continue;
        }
        if (budget-- <= 0) {
            return false;
        }
        current_entry(prompts, i, revision);
    }
    return true;
}

void PromptSearchIndex::clear()
{
    entries_.clear();
    answers_.clear();
    search_answers_ = nullptr;
    ++changes_;
    needle_.clear();
    previous_needle_.clear();
}

}  // namespace zorv
