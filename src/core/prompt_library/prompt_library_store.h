#pragma once

// The prompt library in memory and on disk: prompts.json and the image folder
// prompt_images. Every change is written through at once; there is no undo.
// GUI thread only for the shared instance; a reader on another thread builds
// a store of its own.

#include "compat/atomic_file.h"
#include "core/ordered_file_writer.h"
#include "core/prompt_library/prompt_records.h"
#include "core/prompt_library/prompt_search_index.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zorv {

// The library file or its image folder could not be written.
class PromptLibraryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Kept in the file and handed back; nothing in the store interprets them.
struct PromptLibrarySettings
{
    bool visible = true;
    QString sort_mode = QStringLiteral("updated_desc");
    bool show_favorites_first = true;
};

// Arguments of upsert_prompt, by name.
struct PromptUpsert
{
    QString prompt_id {};
    QString category_id {};
    QString title {};
    QString text {};
    QString text_en {};
    QString image_source {};
    std::optional<bool> favorite {};
    bool allow_empty_title = false;
};

// The largest image file or decoded data address the library copies in.
inline constexpr qint64 MAX_PROMPT_IMAGE_BYTES = 5 * 1024 * 1024;

// Whether the library would copy the file at `path` in as an image: a file
// of at most MAX_PROMPT_IMAGE_BYTES that decodes as one. Whoever offers files
// to the library (a file dialog, a drop) asks this first, so a file the
// library refuses never stays behind as an outside path.
bool is_storable_prompt_image(const QString& path);
// The same check for bytes in memory (at most MAX_PROMPT_IMAGE_BYTES, decode
// as an image). Safe on any thread.
bool is_prompt_image_bytes(const QByteArray& bytes);

class PromptLibraryStore final
{
public:
    using Clock = std::function<qint64()>;

    // Opens the library at `path` (default prompt_data_path()) and loads it.
    explicit PromptLibraryStore(const QString& path = {}, Clock clock = {});

    const QString& path() const { return path_; }
    const QString& image_dir() const { return image_dir_; }

    // Callers read these directly; a caller that changes a record calls
    // save() (or records_changed() when it does not save). A reference into
    // the records is taken anew after a save: the writer shares the records
    // it wrote, and a change through an older reference would not be seen.
    QList<PromptCategory> categories;
    QList<PromptItem> prompts;
    PromptLibrarySettings settings;

    // Re-reads the file. Never fails: a missing or unreadable file gives the
    // default category; a file that does not parse is set aside before the
    // first save overwrites it.
    void load();
    // Writes the whole library atomically. Throws PromptLibraryError; the file
    // stays as it was then. Writing in the background, it hands a copy of
    // the library to the writer and returns: only a folder that cannot be
    // made or a broken file that cannot be set aside throw here, a refused
    // write is reported through background_writer()'s `written`.
    void save();
    // From now on every save is written on a worker thread of its own, in
    // order, the newest library last. For the GUI thread's shared store.
    void write_in_background();
    OrderedFileWriter* background_writer() const { return writer_.get(); }
    // The broken file found by the last load, to be set aside.
    CorruptFileGuard& corrupt_guard() { return corrupt_guard_; }
    // Waits until every save handed to the writer is on disk; throws
    // PromptLibraryError when the last write failed. Nothing to wait for
    // without background writes.
    void flush_writes();
    // The records were changed in place: searches look at them afresh.
    void records_changed() { ++revision_; }
    // The whole library in the layout of prompts.json (also the cloud-sync form).
    Json to_payload();
    // The text of prompts.json for the library as it is: the same as the
    // payload written pretty, built from each prompt's text as last written
    // so that a save after one change writes out only that prompt anew.
    QByteArray library_bytes();
    // Replaces the library with an object of that layout, then saves and
    // waits for the write (throws PromptLibraryError when it failed).
    void replace_from_payload(const Json& payload);
    // The same in memory only: the file stays as it is until save(). A
    // store of its own on another thread can read a large library this way
    // for the shared one to take over.
    void load_from_payload(const Json& payload);

    QString category_name(const QString& category_id) const;
    PromptCategory upsert_category(const QString& name, const QString& category_id = {});
    bool rename_category(const QString& category_id, const QString& name);
    bool delete_category(const QString& category_id);

    PromptItem upsert_prompt(const PromptUpsert& args);
    bool delete_prompt(const QString& prompt_id);
    bool toggle_favorite(const QString& prompt_id);
    std::optional<PromptItem> update_prompt_meta(const QString& prompt_id,
        const std::optional<QString>& category_id = std::nullopt, const std::optional<QString>& title = std::nullopt,
        std::optional<bool> favorite = std::nullopt);
    std::optional<PromptItem> update_prompt_version(const QString& prompt_id, const QString& version_id,
        const std::optional<QString>& text, const std::optional<QStringList>& image_sources);
    std::optional<PromptVersion> add_prompt_version(const QString& prompt_id, const QString& label = {});
    bool rename_prompt_version(const QString& prompt_id, const QString& version_id, const QString& label);
    bool delete_prompt_version(const QString& prompt_id, const QString& version_id);

    // Prompts whose title, texts, category name or version texts contain the
    // trimmed query under full case folding, newest-edited first (stable).
    // Folded texts are kept between searches, so typing a search key by key
    // folds each prompt once.
    QList<PromptItem> search(const QString& query = {}, const QString& category_id = QStringLiteral("all"),
        bool favorites_only = false) const;
    // The same search as positions in `prompts`, for a caller that shows a
    // few of many results and copies only those.
    QList<qsizetype> search_positions(const QString& query = {}, const QString& category_id = QStringLiteral("all"),
        bool favorites_only = false) const;
    // Folds the search texts of up to `budget` prompts ahead of the next
    // search; true when all are folded. For idle time.
    bool warm_search_index(int budget);
    // The id of each prompt, by position: one list for each state of the
    // records, shared with whoever keeps it (a list of search results).
    QStringList prompt_ids() const;

    // Imports the other prompt manager's data.json (default
    // default_tolvane_data_path()); returns (categories added, prompts added).
    std::pair<int, int> import_tolvane(const QString& source = {});

    // The stored path of an image source: a file already in image_dir as it
    // is, a copy of another local image file, a decoded data:image/ address,
    // a web address as it is; empty when nothing could be stored. Throws
    // PromptLibraryError only when image_dir cannot be made.
    QString _store_image(const QString& source);
    PromptItem* _find_prompt(const QString& prompt_id);
    static qint64 _prompt_versions_latest_updated_at(const PromptItem& prompt);

private:
    // The library as one save writes it: the records share their data with
    // the store's until either side changes them.
    struct LibraryCopy
    {
        QList<PromptCategory> categories;
        QList<PromptItem> prompts;
        PromptLibrarySettings settings;
        qint64 at = 0;
    };
    // Each prompt as last written and its text at the depth it has in the file.
    struct WrittenPrompt
    {
        PromptItem source;
        QByteArray text;
    };
    using WriteCache = QHash<QString, WrittenPrompt>;

    qint64 now() const;
    void _load_payload(const Json& payload);
    // The records as the file holds them (every prompt with its versions).
    LibraryCopy library_copy();
    static Json library_payload(const LibraryCopy& copy);
    // The text of prompts.json for `copy`; a prompt unchanged since the last
    // call takes its text from `cache` (the cache then holds this call's).
    static QByteArray compose_library_bytes(const LibraryCopy& copy, WriteCache& cache);
    void complete_library();
    void renumber_if_zero_order_moves();
    void save_unless_deferred();
    void ensure_image_dir();
    QString new_image_path(const QString& extension) const;

    QString path_;
    QString image_dir_;
    Clock clock_;
    CorruptFileGuard corrupt_guard_;
    bool defer_saves_ = false;
    mutable PromptSearchIndex search_index_;
    // Used by one thread at a time: the writer's worker once writes go there.
    std::shared_ptr<WriteCache> write_cache_ = std::make_shared<WriteCache>();
    quint64 revision_ = 1;  // moves with every change of the records
    mutable QStringList prompt_ids_;
    mutable quint64 prompt_ids_revision_ = 0;
    qsizetype find_hint_ = -1;  // where _find_prompt found its last prompt
    // Last, so it goes first: the writes handed over end before the rest.
    std::unique_ptr<OrderedFileWriter> writer_;
};

// The other prompt manager's data file: com.tolvane.app/data.json under
// $APPDATA when set; else under the XDG config home, or the XDG data home when
// only that one holds it. Empty when none can be named.
QString default_tolvane_data_path();

}  // namespace zorv
