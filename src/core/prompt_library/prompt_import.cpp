/*
 * Merges the categories and prompts of a JSON file into the library through the store's own
 * upserts. Categories go first, because each prompt is then attached through a map from the file's
 * category ids to the ids the store settled on. Saves are held back during both loops, and one
 * save follows if an entry was taken. A file that is missing, not UTF-8 or not a JSON object gives
 * {0, 0} and changes nothing.
 */
#include "core/prompt_library/prompt_library_store.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QUtf8StringView>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

const QString TOLVANE_FOLDER = u"com.tolvane.app"_s;
const QString TOLVANE_FILE = u"data.json"_s;

QString tolvane_file_in(const QString& root)
{
    // An empty root has to stay an empty path, since QDir would take it for the current folder.
    return root.isEmpty() ? QString() : QDir(root).filePath(TOLVANE_FOLDER + u'/' + TOLVANE_FILE);
}

// Restores the deferred-save flag however the import ends.
class DeferSaves final
{
public:
    explicit DeferSaves(bool& flag)
        : flag_(flag)
        , previous_(flag)
    {
        // The earlier value is kept in previous_, so an object made while saves are already
        // deferred does not switch them back on when it ends.
        flag_ = true;
    }
    ~DeferSaves() { flag_ = previous_; }
    DeferSaves(const DeferSaves&) = delete;
    DeferSaves& operator=(const DeferSaves&) = delete;

private:
    bool& flag_;
    bool previous_;
};

}  // namespace

QString default_tolvane_data_path()
{
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty()) {
        return tolvane_file_in(appdata);
    }
    const QString in_config = tolvane_file_in(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QString in_data = tolvane_file_in(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // The data folder wins only when it alone holds the file. With both or neither present the
    // config path is returned, so the result may name a file that doesn't exist.
    if (!QFileInfo(in_config).isFile() && QFileInfo(in_data).isFile()) {
        return in_data;
    }
    return in_config;
}

std::pair<int, int> PromptLibraryStore::import_tolvane(const QString& source)
{
    const QString file = source.isEmpty() ? default_tolvane_data_path() : source;
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        return {0, 0};
    }
    const std::optional<QByteArray> bytes = read_whole_file(file);
    if (!bytes || !QUtf8StringView(*bytes).isValidUtf8()) {
        return {0, 0};
    }
    const std::optional<Json> payload = parse_json(*bytes, JsonReadOptions {.allow_bom = true});
    if (!payload || !payload->is_object()) {
        return {0, 0};
    }
    const qsizetype categories_before = categories.size();
    const qsizetype prompts_before = prompts.size();
    const qint64 at = now();
    bool changed = false;
    {
        // One write at the end instead of one per imported entry.
        DeferSaves defer(defer_saves_);
        QHash<QString, QString> category_ids;
        if (const auto it = payload->find("categories"); it != payload->end() && it->is_array()) {
            qint64 position = 0;
            for (const Json& entry : *it) {
                const auto category = _category_from_raw(entry, position++, at);
                if (!category) {
                    continue;
                }
                // The store may match by name and keep its own id. If the file's "c9" is called
                // "Work" and the library has "Work" as "cat1", the map sends c9 to cat1 and the
                // prompts follow.
                category_ids.insert(category->id, upsert_category(category->name, category->id).id);
                changed = true;
            }
        }
        if (const auto it = payload->find("prompts"); it != payload->end() && it->is_array()) {
            for (const Json& entry : *it) {
                const auto prompt = _prompt_from_raw(entry, at);
                if (!prompt) {
                    continue;
                }
                // An id the library already has updates that prompt instead of adding a second
                // one. A category id absent from the map is passed on unchanged.
                upsert_prompt(PromptUpsert {
                    .prompt_id = prompt->id,
                    .category_id = category_ids.value(prompt->category_id, prompt->category_id),
                    .title = prompt->title,
                    .text = prompt->text,
                    .text_en = prompt->text_en,
                    .image_source = prompt->image_path,
                    .favorite = prompt->is_favorite,
                });
                changed = true;
            }
        }
    }
    // Only growth is counted: of two prompts taken, one already known, the result is 1. That is
    // why the save below depends on `changed` and not on these counts.
    const int added_categories = int(std::max<qsizetype>(0, categories.size() - categories_before));
    const int added_prompts = int(std::max<qsizetype>(0, prompts.size() - prompts_before));
    if (changed) {
        save();
    }
    return {added_categories, added_prompts};
}

}  // namespace zorv
