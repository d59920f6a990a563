/*
 * Holds the prompt library's categories, prompts and settings in memory and writes them as one
 * JSON file. Loading runs through _load_payload, which drops unusable and repeated entries, and
 * complete_library, which restores what the rest relies on: at least one category, and an existing
 * category for each prompt. Edits change the lists in place and then save(), which writes at once
 * or, after write_in_background(), hands a copy to an OrderedFileWriter. Searches return positions
 * in the prompt list, which hold only until that list changes.
 */
#include "core/prompt_library/prompt_library_store.h"

#include "compat/text_util.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUtf8StringView>
#include <algorithm>
#include <numeric>
#include <vector>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

const QString DEFAULT_CATEGORY_ID = u"default"_s;
const QString DEFAULT_CATEGORY_NAME = u"默认"_s;
const QString UNNAMED_CATEGORY = u"未命名分类"_s;
const QString UNNAMED_PROMPT = u"未命名提示词"_s;

Json settings_to_json(const PromptLibrarySettings& settings)
{
    Json out = Json::object();
    out["visible"] = settings.visible;
    out["sort_mode"] = to_std(settings.sort_mode);
    out["show_favorites_first"] = settings.show_favorites_first;
    return out;
}

// Positions of the categories sorted by their order value, with ties left in list order: orders 2,
// 0, 2 give positions 1, 0, 2.
QList<qsizetype> written_category_order(const QList<PromptCategory>& categories)
{
    QList<qsizetype> order(categories.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&categories](qsizetype a, qsizetype b) { return categories[a].order < categories[b].order; });
    return order;
}

}  // namespace

// An empty path stands for prompt_data_path(). The image folder is prompt_image_dir() whichever
// file is used.
PromptLibraryStore::PromptLibraryStore(const QString& path, Clock clock)
    : path_(path.isEmpty() ? prompt_data_path() : path)
    , image_dir_(prompt_image_dir())
    , clock_(std::move(clock))
{
    load();
}

qint64 PromptLibraryStore::now() const
{
    return clock_ ? clock_() : _now_ms();
}

void PromptLibraryStore::load()
{
    // What was handed to the writer is on disk before the file is read.
    if (writer_) {
        writer_->flush();
    }
    records_changed();
    categories.clear();
    prompts.clear();
    const QFileInfo info(path_);
    if (info.isFile()) {
        const std::optional<QByteArray> bytes = read_whole_file(path_);
        std::optional<Json> payload;
        if (bytes && QUtf8StringView(*bytes).isValidUtf8()) {
            payload = parse_json(*bytes, JsonReadOptions {.allow_bom = true});
        }
        // JSON that parses but is not an object, such as a top-level array, counts as broken too.
        if (payload && payload->is_object()) {
            _load_payload(*payload);
        } else if (bytes) {
            // Keep what the user had: the broken file is copied aside before
            // the next save replaces it.
            corrupt_guard_.mark_corrupt(path_);
        }
    }
    complete_library();
}

void PromptLibraryStore::_load_payload(const Json& payload)
{
    const qint64 at = now();
    if (const auto it = payload.find("categories"); it != payload.end() && it->is_array()) {
        QSet<QString> seen;
        qint64 position = 0;
        for (const Json& entry : *it) {
            // The index counts refused entries as well, so it is the entry's place in the file and
            // not its place in the list built here.
            const qint64 index = position++;
            auto category = _category_from_raw(entry, index, at);
            // The first entry with an id wins; later ones with the same id are dropped. The
            // prompts below follow the same rule.
            if (!category || seen.contains(category->id)) {
                continue;
            }
            seen.insert(category->id);
            categories.append(std::move(*category));
        }
    }
    if (const auto it = payload.find("prompts"); it != payload.end() && it->is_array()) {
        QSet<QString> seen;
        for (const Json& entry : *it) {
            auto prompt = _prompt_from_raw(entry, at);
            if (!prompt || seen.contains(prompt->id)) {
                continue;
            }
            seen.insert(prompt->id);
            prompts.append(std::move(*prompt));
        }
    }
    // A setting that is absent, or a sort_mode that cleans to an empty text, leaves the current
    // value standing. The settings are not reset before a load.
    if (const auto it = payload.find("settings"); it != payload.end() && it->is_object()) {
        const Json& raw = *it;
        if (const auto v = raw.find("visible"); v != raw.end()) {
            settings.visible = loose_truth(*v);
        }
        if (const auto v = raw.find("sort_mode"); v != raw.end()) {
            if (const QString mode = _clean_str(*v); !mode.isEmpty()) {
                settings.sort_mode = mode;
            }
        }
        if (const auto v = raw.find("show_favorites_first"); v != raw.end()) {
            settings.show_favorites_first = loose_truth(*v);
        }
    }
}

void PromptLibraryStore::complete_library()
{
    const qint64 at = now();
    if (categories.isEmpty()) {
        categories.append(PromptCategory {DEFAULT_CATEGORY_ID, DEFAULT_CATEGORY_NAME, 0, at, at});
    }
    renumber_if_zero_order_moves();
    QSet<QString> ids;
    for (const PromptCategory& category : categories) {
        ids.insert(category.id);
    }
    // A prompt whose category is unknown moves to the first category in the list, which need not
    // be the one with the lowest order. The list can't be empty here, because a default category
    // was added above if needed.
    for (PromptItem& prompt : prompts) {
        if (!ids.contains(prompt.category_id)) {
            prompt.category_id = categories.first().id;
        }
        prompt.version_list(at);
    }
}

void PromptLibraryStore::renumber_if_zero_order_moves()
{
    // A written order of 0 reads back as the category's place in the file, so
    // a 0 that is not written first would come back as another number and
    // move its category. Only negative orders, which this program never
    // writes, put one there; such a library takes its places as its orders.
    const QList<qsizetype> order = written_category_order(categories);
    if (order.size() < 2) {
        return;
    }
    // The first place is skipped, since a 0 there reads back as place 0 anyway. With orders -1 and
    // 0 the 0 stands second, so the two become 0 and 1.
    const bool zero_moves = std::any_of(
        order.cbegin() + 1, order.cend(), [this](qsizetype index) { return categories[index].order == 0; });
    if (!zero_moves) {
        return;
    }
    for (qsizetype place = 0; place < order.size(); ++place) {
        categories[order[place]].order = place;
    }
}

void PromptLibraryStore::ensure_image_dir()
{
    // mkpath also succeeds for a folder that already exists, so this can run before each save.
    if (!QDir().mkpath(image_dir_)) {
        throw PromptLibraryError(
            "Could not create the prompt image folder " + to_std(QDir::toNativeSeparators(image_dir_)));
    }
}

// Writes the whole library, whatever was changed. Callers edit the records first, so an exception
// from here leaves their change in memory.
void PromptLibraryStore::save()
{
    records_changed();
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw PromptLibraryError("Could not create the folder " + to_std(QDir::toNativeSeparators(folder)));
    }
    ensure_image_dir();
    LibraryCopy copy = library_copy();
    // This must come before the write is handed over or run, because the write replaces the file.
    // When the guard reports false, the save stops and the unreadable file stays in place.
    if (!corrupt_guard_.before_save()) {
        throw PromptLibraryError("Could not set the unreadable prompt library aside; it was not overwritten: "
            + to_std(QDir::toNativeSeparators(path_)));
    }
    // With a writer, a failed write does not throw here; it comes out in flush_writes(). Without
    // one, the code below does the work on the calling thread and throws at once.
    if (writer_) {
        // The copy shares the records' data; the worker writes it while the
        // records here change on.
        writer_->write([copy = std::move(copy), cache = write_cache_] { return compose_library_bytes(copy, *cache); });
        return;
    }
    const QByteArray bytes = compose_library_bytes(copy, *write_cache_);
    QString error;
    if (!save_file_atomic(path_, bytes, &error)) {
        throw PromptLibraryError("Could not save the prompt library: " + to_std(error));
    }
}

void PromptLibraryStore::write_in_background()
{
    // Repeated calls keep the existing writer, and with it the states it still has to write.
    if (!writer_) {
        writer_ = std::make_unique<OrderedFileWriter>(path_);
    }
}

void PromptLibraryStore::flush_writes()
{
    // Does nothing without a writer, since save() has then already written the file or thrown.
    if (writer_ && !writer_->flush()) {
        throw PromptLibraryError("Could not save the prompt library: " + to_std(writer_->last_error()));
    }
}

// The two upserts save through here, so that a batch such as an import can hold its writes back.
// The other edits call save() directly and write whatever the flag says.
void PromptLibraryStore::save_unless_deferred()
{
    if (!defer_saves_) {
        save();
    }
}

Json PromptLibraryStore::to_payload()
{
    return library_payload(library_copy());
}

PromptLibraryStore::LibraryCopy PromptLibraryStore::library_copy()
{
    const qint64 at = now();
    // Run on the records and not on the copy, so whatever version_list changes stays in them.
    // Changes made only in the copy would be made anew at each save, and same_record would not
    // recognise the prompt.
    for (PromptItem& prompt : prompts) {
        prompt.version_list(at);
    }
    // The lists and strings are Qt's implicitly shared types, so no text is copied here. A later
    // edit detaches the record and leaves this copy as it was.
    return LibraryCopy {categories, prompts, settings, at};
}

QByteArray PromptLibraryStore::library_bytes()
{
    // The cache is the writer's while it writes.
    if (writer_) {
        // Only the waiting matters here, not the result: the bytes below come from the records and
        // not from the file.
        writer_->flush();
    }
    return compose_library_bytes(library_copy(), *write_cache_);
}

namespace {

// The payload without its prompts (an empty array stands for them).
Json payload_head(const QList<PromptCategory>& categories, const PromptLibrarySettings& settings, qint64 at)
{
    Json category_array = Json::array();
    for (const qsizetype index : written_category_order(categories)) {
        category_array.push_back(to_json(categories[index]));
    }
    Json out = Json::object();
    out["version"] = PROMPT_LIBRARY_VERSION;
    out["categories"] = std::move(category_array);
    out["prompts"] = Json::array();
    out["settings"] = settings_to_json(settings);
    out["updated_at"] = at;
    return out;
}

// Compares addresses, not characters. Equal texts in different buffers count as different, which
// only costs writing that prompt's text again. A match can be relied on because the cache holds
// its own copy of the record: the old buffer stays alive and shared, so an edit has to move to a
// new one and the old address can't be reused.
bool same_buffer(const QString& a, const QString& b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The same record as before: every text and the version list are the very
// buffers it had (a change of any of them gives it new ones).
bool same_record(const PromptItem& a, const PromptItem& b)
{
    return same_buffer(a.id, b.id) && same_buffer(a.category_id, b.category_id) && same_buffer(a.title, b.title)
        && same_buffer(a.text, b.text) && same_buffer(a.text_en, b.text_en) && same_buffer(a.image_path, b.image_path)
        && a.versions.constData() == b.versions.constData() && a.versions.size() == b.versions.size()
        && a.is_favorite == b.is_favorite && a.created_at == b.created_at && a.updated_at == b.updated_at;
}

}  // namespace

// The plain way to build the whole document, used by to_payload() and as the fallback of
// compose_library_bytes.
Json PromptLibraryStore::library_payload(const LibraryCopy& copy)
{
    Json out = payload_head(copy.categories, copy.settings, copy.at);
    Json prompt_array = Json::array();
    for (const PromptItem& prompt : copy.prompts) {
        prompt_array.push_back(to_json(prompt));
    }
    out["prompts"] = std::move(prompt_array);
    return out;
}

// Builds the file's text while reusing the text of each prompt that is unchanged since the last
// call. The rest of the document is dumped with a short string where the prompts belong, and the
// prompt array, put together by hand in the same pretty layout, is then spliced in at that place.
// The cache is read and replaced without a lock, so only one call may use it at a time;
// library_bytes() waits for the writer for this reason.
QByteArray PromptLibraryStore::compose_library_bytes(const LibraryCopy& copy, WriteCache& cache)
{
    // Everything but the prompts, with a stand-in for their array.
    static const std::string STAND_IN = "@@prompts@@";
    Json head = payload_head(copy.categories, copy.settings, copy.at);
    head["prompts"] = STAND_IN;
    const std::string outline = dump_json(head, JsonStyle::Pretty);
    // A raw line break never stands inside a written string: this is the one place.
    const std::string marker = "\n  \"prompts\": \"" + STAND_IN + "\"";
    const std::size_t place = outline.find(marker);
    // If the dump doesn't have the expected layout, the library is written the plain way and the
    // cache is left as it was.
    if (place == std::string::npos) {
        return dump_json_bytes(library_payload(copy), JsonStyle::Pretty);
    }

    // Collects only the prompts of this copy, so the texts of deleted prompts fall out when it
    // replaces the old cache.
    WriteCache written;
    written.reserve(copy.prompts.size());
    QByteArray array;
    if (copy.prompts.isEmpty()) {
        array = "[]";
    } else {
        // An estimate of 4096 bytes for each cached prompt, to save regrowing. It is no limit: a
        // longer text just makes the array grow.
        array.reserve(qsizetype(outline.size()) + qsizetype(cache.size()) * 4096);
        array += "[";
        bool first = true;
        for (const PromptItem& prompt : copy.prompts) {
            auto it = cache.find(prompt.id);
            if (it == cache.end() || !same_record(it->source, prompt)) {
                // The prompt at depth 2: its own pretty text, every line indented by four.
                QByteArray text = dump_json_bytes(to_json(prompt), JsonStyle::Pretty);
                // Only layout breaks are touched, because JSON writes a line feed inside a string
                // as an escape.
                text.replace('\n', "\n    ");
                it = cache.insert(prompt.id, WrittenPrompt {prompt, std::move(text)});
            }
            array += first ? "\n    " : ",\n    ";
            first = false;
            array += it->text;
            written.insert(prompt.id, *it);
        }
        array += "\n  ]";
    }
    cache = std::move(written);
    QByteArray bytes;
    bytes.reserve(qsizetype(outline.size()) + array.size());
    const std::size_t value_at = place + marker.size() - STAND_IN.size() - 2;
    bytes.append(outline.data(), qsizetype(value_at));
    bytes += array;
    const std::size_t rest = place + marker.size();
    bytes.append(outline.data() + rest, qsizetype(outline.size() - rest));
    return bytes;
}

// Waits for the write to end, so a failure is thrown from here with a background writer too. The
// records in memory have been replaced by then.
void PromptLibraryStore::replace_from_payload(const Json& payload)
{
    load_from_payload(payload);
    save();
    flush_writes();
}

void PromptLibraryStore::load_from_payload(const Json& payload)
{
    records_changed();
    categories.clear();
    prompts.clear();
    // Anything but an object leaves the lists empty, and complete_library then adds the default
    // category.
    if (payload.is_object()) {
        _load_payload(payload);
    }
    complete_library();
}

QString PromptLibraryStore::category_name(const QString& category_id) const
{
    for (const PromptCategory& category : categories) {
        if (category.id == category_id) {
            return category.name;
        }
    }
    // An unknown id gives an empty name; the joined search relies on this when it adds the
    // category's name to a prompt's texts.
    return {};
}

PromptCategory PromptLibraryStore::upsert_category(const QString& name, const QString& category_id)
{
    QString clean = trim_unicode(name);
    if (clean.isEmpty()) {
        clean = UNNAMED_CATEGORY;
    }
    const qint64 at = now();
    for (PromptCategory& category : categories) {
        // The first category that matches by id or by name is taken. A match by name keeps its own
        // id, so callers must go on with the returned id and not the one they passed.
        if ((!category_id.isEmpty() && category.id == category_id) || fold_equals(category.name, clean)) {
            category.name = clean;
            category.updated_at = at;
            const PromptCategory result = category;
            save_unless_deferred();
            return result;
        }
    }
    PromptCategory category {category_id.isEmpty() ? _new_id(u"cat"_s) : category_id, clean, categories.size(), at, at};
    categories.append(category);
    save_unless_deferred();
    return category;
}

bool PromptLibraryStore::rename_category(const QString& category_id, const QString& name)
{
    const QString id = trim_unicode(category_id);
    const QString clean = trim_unicode(name);
    // An empty name is refused here, while upsert_category puts a default name in its place.
    if (id.isEmpty() || clean.isEmpty()) {
        return false;
    }
    for (PromptCategory& category : categories) {
        if (category.id == id) {
            category.name = clean;
            category.updated_at = now();
            save();
            return true;
        }
    }
    return false;
}

bool PromptLibraryStore::delete_category(const QString& category_id)
{
    // The last category can't be deleted, because the prompts need one to belong to.
    if (categories.size() <= 1) {
        return false;
    }
    const QString id = trim_unicode(category_id);
    const auto fallback = std::find_if(
        categories.cbegin(), categories.cend(), [&](const PromptCategory& category) { return category.id != id; });
    if (fallback == categories.cend()) {
        return false;
    }
    // Copied out before the removal, which shifts the elements and leaves the iterator invalid.
    const QString fallback_id = fallback->id;
    const qsizetype removed = categories.removeIf([&](const PromptCategory& category) { return category.id == id; });
    if (removed == 0) {
        return false;
    }
    const qint64 at = now();
    // The prompts of a deleted category are kept: they move to the first remaining category and
    // count as updated.
    for (PromptItem& prompt : prompts) {
        if (prompt.category_id == id) {
            prompt.category_id = fallback_id;
            prompt.updated_at = at;
        }
    }
    save();
    return true;
}

// Updates the prompt that args.prompt_id names, or adds a new one with that id, or with a fresh id
// when it is empty. The category and the image are settled before the prompt is touched, because
// both steps can throw and the prompt must then be unchanged.
PromptItem PromptLibraryStore::upsert_prompt(const PromptUpsert& args)
{
    const qint64 at = now();
    QString category_id = trim_unicode(args.category_id);
    if (category_id.isEmpty()) {
        category_id = categories.isEmpty() ? DEFAULT_CATEGORY_ID : categories.first().id;
    }
    // Given "Travel" where no category has that id, the prompt lands in the category named Travel
    // if there is one, and otherwise in a new one. Unless saves are deferred, this step writes the
    // library once by itself.
    if (std::none_of(categories.cbegin(), categories.cend(),
            [&](const PromptCategory& category) { return category.id == category_id; })) {
        // An id that names no category is taken as the name of one.
        category_id = upsert_category(category_id).id;
    }
    const QString stored_image = args.image_source.isEmpty() ? QString() : _store_image(args.image_source);
    const QString title = trim_unicode(args.title);
    const QString text = trim_unicode(args.text);
    const QString text_en = trim_unicode(args.text_en);

    for (PromptItem& prompt : prompts) {
        if (prompt.id != args.prompt_id) {
            continue;
        }
        prompt.category_id = category_id;
        // An empty title never clears an existing one. Only a prompt that has no title yet gets
        // one made from the first 40 code points of its text. The two texts below are replaced
        // even by empty ones.
        if (!title.isEmpty()) {
            prompt.title = title;
        } else if (prompt.title.isEmpty()) {
            prompt.title = text.isEmpty() ? UNNAMED_PROMPT : cut_code_points(text, 40);
        }
        prompt.text = text;
        prompt.text_en = text_en;
        // No image given and an image that could not be stored look the same here: the prompt
        // keeps the picture it had.
        if (!stored_image.isEmpty()) {
            prompt.image_path = stored_image;
        }
        // Version v1 mirrors the prompt's own text and picture, so both are changed together. When
        // the main text is empty, v1 takes text_en.
        PromptVersion& first = prompt.version(u"v1"_s);
        first.text = !text.isEmpty() ? text : text_en;
        if (!stored_image.isEmpty()) {
            first.image_paths = {stored_image};
        }
        first.updated_at = at;
        // An unset favorite leaves the flag alone; a new prompt starts with false.
        if (args.favorite) {
            prompt.is_favorite = *args.favorite;
        }
        prompt.updated_at = at;
        const PromptItem result = prompt;
        save_unless_deferred();
        return result;
    }

    PromptItem prompt;
    prompt.id = args.prompt_id.isEmpty() ? _new_id(u"prompt"_s) : args.prompt_id;
    prompt.category_id = category_id;
    // With allow_empty_title an empty title is kept. Otherwise it is cut from the text, then from
    // text_en, and the default name serves when both are empty.
    if (args.allow_empty_title || !title.isEmpty()) {
        prompt.title = title;
    } else {
        prompt.title = cut_code_points(!text.isEmpty() ? text : !text_en.isEmpty() ? text_en : UNNAMED_PROMPT, 40);
    }
    prompt.text = text;
    prompt.text_en = text_en;
    prompt.image_path = stored_image;
    PromptVersion first;
    first.id = u"v1"_s;
    first.label = u"V1"_s;
    first.text = !text.isEmpty() ? text : text_en;
    if (!stored_image.isEmpty()) {
        first.image_paths = {stored_image};
    }
    first.created_at = at;
    first.updated_at = at;
    prompt.versions = {first};
    prompt.is_favorite = args.favorite.value_or(false);
    prompt.created_at = at;
    prompt.updated_at = at;
    prompts.append(prompt);
    save_unless_deferred();
    return prompt;
}

bool PromptLibraryStore::delete_prompt(const QString& prompt_id)
{
    const QString id = trim_unicode(prompt_id);
    // Only the record is removed; its picture files stay in the image folder.
    if (prompts.removeIf([&](const PromptItem& prompt) { return prompt.id == id; }) == 0) {
        return false;
    }
    save();
    return true;
}

// Returns the new state, so false means either "no longer a favourite" or "no such prompt". The id
// is compared as given, without trimming.
bool PromptLibraryStore::toggle_favorite(const QString& prompt_id)
{
    for (PromptItem& prompt : prompts) {
        if (prompt.id == prompt_id) {
            prompt.is_favorite = !prompt.is_favorite;
            prompt.updated_at = now();
            save();
            return prompt.is_favorite;
        }
    }
    return false;
}

// The remembered position is used only after its id has been checked, so a hint made stale by a
// deletion costs a scan and never gives the wrong prompt. Reading through as_const keeps the scan
// from detaching a list that a background write still shares. The returned pointer holds only
// until prompts is next changed or copied.
PromptItem* PromptLibraryStore::_find_prompt(const QString& prompt_id)
{
    const QString id = trim_unicode(prompt_id);
    // The prompt asked for last (the one being edited) first, without a scan.
    if (find_hint_ >= 0 && find_hint_ < prompts.size() && std::as_const(prompts)[find_hint_].id == id) {
        return &prompts[find_hint_];
    }
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        if (std::as_const(prompts)[i].id == id) {
            find_hint_ = i;
            return &prompts[i];
        }
    }
    return nullptr;
}

std::optional<PromptItem> PromptLibraryStore::update_prompt_meta(const QString& prompt_id,
    const std::optional<QString>& category_id, const std::optional<QString>& title, std::optional<bool> favorite)
{
    PromptItem* prompt = _find_prompt(prompt_id);
    if (!prompt) {
        return std::nullopt;
    }
    // An unset argument leaves its field alone. An unknown category is passed over without failing
    // the call, and the other fields are still applied.
    if (category_id) {
        const QString id = trim_unicode(*category_id);
        if (std::any_of(categories.cbegin(), categories.cend(),
                [&](const PromptCategory& category) { return category.id == id; })) {
            prompt->category_id = id;
        }
    }
    if (title) {
        // An empty title is accepted here, whereas upsert_prompt keeps the old one.
        prompt->title = trim_unicode(*title);
    }
    if (favorite) {
        prompt->is_favorite = *favorite;
    }
    prompt->updated_at = now();
    const PromptItem result = *prompt;
    save();
    return result;
}

std::optional<PromptItem> PromptLibraryStore::update_prompt_version(const QString& prompt_id, const QString& version_id,
    const std::optional<QString>& text, const std::optional<QStringList>& image_sources)
{
    PromptItem* prompt = _find_prompt(prompt_id);
    if (!prompt) {
        return std::nullopt;
    }
    // Stored images first: storing can throw, and then nothing has changed.
    std::optional<QStringList> images;
    if (image_sources) {
        images.emplace();
        // Sources beyond MAX_PROMPT_VERSION_IMAGES are dropped, not refused.
        for (const QString& source : image_sources->mid(0, MAX_PROMPT_VERSION_IMAGES)) {
            const QString clean = trim_unicode(source);
            if (clean.isEmpty()) {
                continue;
            }
            const QString stored = _store_image(clean);
            // A source that can't be stored is kept as the text given, so a picture that is
            // missing at the moment does not vanish from the version.
            images->append(stored.isEmpty() ? clean : stored);
        }
    }
    PromptVersion& version = prompt->version(version_id);
    // Changes to v1 are mirrored into the prompt's own fields below; other versions leave those
    // alone.
    const bool is_first = version.id == u"v1"_s;
    if (text) {
        version.text = trim_unicode(*text);
    }
    if (images) {
        version.image_paths = *images;
        if (is_first) {
            // An empty image list is a request to clear: v1 loses its pictures and the prompt its
            // image path. An unset list changes neither.
            prompt->image_path = images->isEmpty() ? QString() : images->first();
        }
    }
    if (is_first && text) {
        prompt->text = version.text;
    }
    const qint64 at = now();
    version.updated_at = at;
    prompt->updated_at = at;
    const PromptItem result = *prompt;
    save();
    return result;
}

std::optional<PromptVersion> PromptLibraryStore::add_prompt_version(const QString& prompt_id, const QString& label)
{
    PromptItem* prompt = _find_prompt(prompt_id);
    if (!prompt) {
        return std::nullopt;
    }
    qint64 largest = 0;
    for (const PromptVersion& version : prompt->version_list()) {
        // Labels are counted along with ids, so that the new number is above those in use in
        // either. With v1 and v3 left after v2 was deleted, the largest is 3 and the new version
        // becomes v4.
        largest = std::max({largest, _version_number(version.id), _version_number(version.label)});
    }
    // The largest qint64 is not raised, because adding 1 would overflow.
    const QString number = QString::number(largest == std::numeric_limits<qint64>::max() ? largest : largest + 1);
    const qint64 at = now();
    PromptVersion version;
    version.id = u"v"_s + number;
    version.label = trim_unicode(label);
    if (version.label.isEmpty()) {
        version.label = u"V"_s + number;
    }
    version.created_at = at;
    version.updated_at = at;
    prompt->versions.append(version);
    prompt->updated_at = at;
    save();
    return version;
}

bool PromptLibraryStore::rename_prompt_version(
    const QString& prompt_id, const QString& version_id, const QString& label)
{
    PromptItem* prompt = _find_prompt(prompt_id);
    if (!prompt) {
        return false;
    }
    PromptVersion& version = prompt->version(version_id);
    // An empty label is stored as it is; only add_prompt_version fills in a default.
    version.label = trim_unicode(label);
    const qint64 at = now();
    version.updated_at = at;
    prompt->updated_at = at;
    save();
    return true;
}

bool PromptLibraryStore::delete_prompt_version(const QString& prompt_id, const QString& version_id)
{
    PromptItem* prompt = _find_prompt(prompt_id);
    // Version v1 can't be deleted, because the prompt's own text and picture mirror it.
    if (!prompt || version_id == u"v1"_s) {
        return false;
    }
    if (prompt->versions.removeIf([&](const PromptVersion& version) { return version.id == version_id; }) == 0) {
        return false;
    }
    prompt->updated_at = now();
    save();
    return true;
}

qint64 PromptLibraryStore::_prompt_versions_latest_updated_at(const PromptItem& prompt)
{
    qint64 latest = 0;
    for (const PromptVersion& version : prompt.versions) {
        // An updated_at of 0 counts as not set, and created_at stands in for it. A prompt without
        // versions gives 0 and sorts behind those with a later time.
        latest = std::max(latest, version.updated_at != 0 ? version.updated_at : version.created_at);
    }
    return latest;
}

QList<PromptItem> PromptLibraryStore::search(
    const QString& query, const QString& category_id, bool favorites_only) const
{
    const QList<qsizetype> positions = search_positions(query, category_id, favorites_only);
    QList<PromptItem> result;
    result.reserve(positions.size());
    for (const qsizetype position : positions) {
        // Copies the records, so unlike the positions the result stays usable after the library
        // changes.
        result.append(prompts[position]);
    }
    return result;
}

// Filters by favourite and category first, as that needs no text, then matches the query and sorts
// by the latest version change, newest first. A query that is empty after trimming accepts each
// prompt left by the filters.
QList<qsizetype> PromptLibraryStore::search_positions(
    const QString& query, const QString& category_id, bool favorites_only) const
{
    const QString trimmed = trim_unicode(query);
    const bool any_category = category_id.isEmpty() || category_id == u"all"_s;
    // A needle without a line feed can only match inside one of the joined
    // texts, so each is searched on its own; one with a line feed takes the
    // joined form.
    const bool joined = trimmed.contains(u'\n');
    const QString folded_needle = joined ? case_fold(trimmed) : QString();
    const std::string needle = joined ? std::string() : fold_for_search(trimmed);
    QHash<QString, bool> category_hit;
    bool any_category_hit = false;
    if (!needle.empty()) {
        // Each category name is tested once here instead of once per prompt. A prompt whose
        // category name matches is found even when its own texts don't match.
        for (const PromptCategory& category : categories) {
            const bool hit = fold_for_search(category.name).find(needle) != std::string::npos;
            category_hit.insert(category.id, hit);
            any_category_hit = any_category_hit || hit;
        }
        // The needle has to be set before texts_contain_each below, which isn't given one itself.
        search_index_.begin_search(needle);
    }

    std::vector<qsizetype> candidates;
    candidates.reserve(std::size_t(prompts.size()));
    for (qsizetype i = 0; i < prompts.size(); ++i) {
        const PromptItem& prompt = prompts[i];
        if (favorites_only && !prompt.is_favorite) {
            continue;
        }
        if (!any_category && prompt.category_id != category_id) {
            continue;
        }
        candidates.push_back(i);
    }

    std::vector<std::pair<qint64, qsizetype>> found;
    // in_texts runs parallel to candidates, so entry k speaks of the prompt at candidates[k]. An
    // empty query takes the other branch along with the joined form.
    if (!joined && !needle.empty()) {
        // The entry knows the sort key as well: the prompt's versions stay unread.
        const std::vector<char> in_texts = search_index_.texts_contain_each(prompts, candidates, revision_);
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            const qsizetype i = candidates[k];
            if (in_texts[k] || (any_category_hit && category_hit.value(prompts[i].category_id))) {
                found.emplace_back(search_index_.latest_update(i), i);
            }
        }
    } else {
        for (const qsizetype i : candidates) {
            const PromptItem& prompt = prompts[i];
            if (joined) {
                // A match may run across two parts: "end\nstart" finds a title that ends in "end"
                // when the text begins with "start". The order of the parts therefore decides
                // which texts count as neighbours.
                QStringList parts = {prompt.title, prompt.text, prompt.text_en, category_name(prompt.category_id)};
                for (const PromptVersion& version : prompt.versions) {
                    parts.append(version.text);
                }
                if (!case_fold(parts.join(u'\n')).contains(folded_needle)) {
                    continue;
                }
            }
            found.emplace_back(_prompt_versions_latest_updated_at(prompt), i);
        }
    }
    // The sort is stable, so prompts with the same time keep their order in the library.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<qsizetype> result;
    result.reserve(qsizetype(found.size()));
    for (const auto& [latest, index] : found) {
        result.append(index);
    }
    return result;
}

QStringList PromptLibraryStore::prompt_ids() const
{
    // Rebuilt when revision_ has moved on. The size test also catches prompts added or removed
    // without a new revision.
    if (prompt_ids_revision_ != revision_ || prompt_ids_.size() != prompts.size()) {
        // A new list, so a copy handed out before keeps the ids it had.
        QStringList ids;
        ids.reserve(prompts.size());
        for (const PromptItem& prompt : prompts) {
            ids.append(prompt.id);
        }
        prompt_ids_ = std::move(ids);
        prompt_ids_revision_ = revision_;
    }
    return prompt_ids_;
}

bool PromptLibraryStore::warm_search_index(int budget)
{
    // The index gets the same list and revision_ here as in search_positions, so both calls refer
    // to the same state of the records.
    return search_index_.warm(prompts, budget, revision_);
}

}  // namespace zorv
