#include "core/prompt_library/prompt_search_index.h"

#include "compat/text_util.h"

#include <cstring>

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

bool contains_piece(std::string_view haystack, std::string_view needle)
{
    const std::size_t n = needle.size();
    if (n == 0) {
        return true;
    }
    if (haystack.size() < n) {
        return false;
    }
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
            return false;
        }
        if (std::memcmp(at - pick, needle.data(), n) == 0) {
            return true;
        }
        from = at + 1;
    }
    return false;
}

}  // namespace

std::string fold_for_search(QStringView text)
{
    std::string out;
    append_folded(out, text);
    return out;
}

QStringList PromptSearchIndex::sources_of(const PromptItem& prompt)
{
    QStringList sources;
    sources.reserve(3 + prompt.versions.size());
    sources << prompt.title << prompt.text << prompt.text_en;
    for (const PromptVersion& version : prompt.versions) {
        sources << version.text;
    }
    return sources;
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

PromptSearchIndex::Entry& PromptSearchIndex::current_entry(const PromptItem& prompt)
{
    Entry& entry = entries_[prompt.id];
    if (!entry.folded.empty() && shares_all(entry, prompt)) {
        return entry;
    }
    // The same texts read again (a reload): keep the folded text and share
    // the new buffers from now on.
    bool same = !entry.folded.empty() && entry.sources.size() == 3 + prompt.versions.size();
    for (qsizetype i = 0; same && i < entry.sources.size(); ++i) {
        same = entry.sources[i] == source_at(prompt, i);
    }
    entry.sources = sources_of(prompt);
    if (same) {
        return entry;
    }
    entry.folded.clear();
    for (qsizetype i = 0; i < entry.sources.size(); ++i) {
        const QString& text = entry.sources[i];
        // The prompt's text is normally its first version's text; one copy is enough.
        if (text.isEmpty() || (i == 1 && !prompt.versions.isEmpty() && text == prompt.versions[0].text)) {
            continue;
        }
        append_folded(entry.folded, text);
        entry.folded.push_back('\n');
    }
    if (entry.folded.empty()) {
        entry.folded.push_back('\n');  // an entry is never empty once made
    }
    entry.tested_in = 0;
    return entry;
}

void PromptSearchIndex::begin_search(const std::string& needle)
{
    previous_needle_ = needle_;
    needle_ = needle;
    ++search_;
}

bool PromptSearchIndex::texts_contain(const PromptItem& prompt, std::string_view needle)
{
    Entry& entry = current_entry(prompt);
    // Narrowing: an entry that failed the previous needle cannot hold a
    // longer needle that contains it.
    const bool narrowed = entry.tested_in == search_ - 1 && !entry.matched && !previous_needle_.empty()
        && needle == needle_ && std::string_view(needle_).find(previous_needle_) != std::string_view::npos;
    const bool matched = narrowed ? false : contains_piece(entry.folded, needle);
    if (needle == needle_) {
        entry.tested_in = search_;
        entry.matched = matched;
    }
    return matched;
}

bool PromptSearchIndex::warm(const QList<PromptItem>& prompts, int budget)
{
    if (entries_.size() > prompts.size() * 2 + 64) {
        prune(prompts);
    }
    for (const PromptItem& prompt : prompts) {
        const auto it = entries_.constFind(prompt.id);
        if (it != entries_.cend() && !it->folded.empty() && shares_all(*it, prompt)) {
            continue;
        }
        if (budget-- <= 0) {
            return false;
        }
        current_entry(prompt);
    }
    return true;
}

void PromptSearchIndex::prune(const QList<PromptItem>& prompts)
{
    QHash<QString, Entry> kept;
    kept.reserve(prompts.size());
    for (const PromptItem& prompt : prompts) {
        if (auto it = entries_.find(prompt.id); it != entries_.end()) {
            kept.insert(prompt.id, std::move(*it));
        }
    }
    entries_ = std::move(kept);
}

void PromptSearchIndex::clear()
{
    entries_.clear();
    needle_.clear();
    previous_needle_.clear();
}

}  // namespace zorv
