#pragma once

// The folded search texts of the prompt library, kept between searches so a
// search that is typed key by key folds each prompt once instead of on every
// key. An entry holds shared copies of the texts it was folded from; while
// the prompt still holds those very buffers (an edit of any of them gives the
// prompt a new one) the entry is current, and a prompt whose texts were read
// again with the same content (a reload) keeps its folded text too.

#include "core/prompt_library/prompt_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace zorv {

// Folds a text the way the library's search does (full case folding) and
// gives it as UTF-8. ASCII and the scripts without case are folded without
// asking ICU, which is what makes folding a whole library cheap.
std::string fold_for_search(QStringView text);

class PromptSearchIndex final
{
public:
    // Whether the prompt's texts (title, text, English text, version texts)
    // contain `needle` (folded, UTF-8, without a line feed) as one piece.
    bool texts_contain(const PromptItem& prompt, std::string_view needle);

    // Starts a new search; `needle` as for texts_contain. A search whose
    // needle contains the previous one tests only the prompts that matched
    // it (or that changed since).
    void begin_search(const std::string& needle);

    // Folds up to `budget` prompts whose entries are missing or out of date;
    // true when every prompt has a current entry.
    bool warm(const QList<PromptItem>& prompts, int budget);

    void clear();
    qsizetype size() const { return entries_.size(); }

private:
    struct Entry
    {
        QStringList sources;  // shared copies of the texts folded
        std::string folded;  // the texts folded, one line each
        quint64 tested_in = 0;  // the search that last tested the entry
        bool matched = false;  // its answer then
    };

    static QStringList sources_of(const PromptItem& prompt);
    static const QString& source_at(const PromptItem& prompt, qsizetype index);
    static bool shares_all(const Entry& entry, const PromptItem& prompt);
    Entry& current_entry(const PromptItem& prompt);
    void prune(const QList<PromptItem>& prompts);

    QHash<QString, Entry> entries_;
    quint64 search_ = 0;
    std::string needle_;
    std::string previous_needle_;
};

}  // namespace zorv
