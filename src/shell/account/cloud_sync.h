#pragma once

// The cloud sync payload: one JSON object with the main window's state file,
// the dashboard's file, the whole prompt library and its images, uploaded to
// the account service and, when the service answers with one, written back
// into the data folder (each replaced file copied to "<name>.syncbak" first).
//
// What never leaves the machine: the assistant's API keys (the dashboard is
// sent without them, and an applied dashboard keeps this machine's keys as
// stored, each with the address and protocol it was saved with here), and
// any file outside the prompt image folder. What an answer can
// never do: write outside the image folder, replace an existing image, or
// store anything but an image.
//
// A sync runs in three steps so that neither the upload nor the image work
// holds up the window: collect_sync_sources reads the library and the files
// on the GUI thread; encode_sync_payload (images, the JSON body) and
// prepare_sync_apply (decoding and writing the answer's images) run on the
// account thread; commit_sync_apply writes the files and the library on the
// GUI thread again. build_sync_payload and apply_sync_payload do all of it
// in one go.

#include "compat/json_text.h"
#include "shell/account/account_client.h"
#include "shell/account/account_state.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zorv {

class PromptLibraryStore;

inline constexpr int SYNC_SCHEMA_VERSION = 1;
// The largest image file the payload carries, and the largest one restored.
inline constexpr qint64 MAX_SYNC_IMAGE_BYTES = 5'242'880;
inline constexpr int MAX_SYNC_VERSION_IMAGES = 5;
inline constexpr char SYNC_BACKUP_SUFFIX[] = ".syncbak";

// The file's JSON object; an empty object when the file is missing,
// unreadable, not JSON or not an object.
Json _read_json(const QString& path);

// The local side of one upload, as read on the GUI thread.
struct SyncSources
{
    QString data_dir;
    QString prompts_path;
    QString image_dir;
    Json ui_state = Json::object();
    Json dashboard = Json::object();  // without the assistant's API keys
    Json prompts = Json::object();
    // The three files as they were read (nothing: missing or unreadable),
    // to tell at apply time whether one has changed since.
    std::optional<QByteArray> ui_state_bytes;
    std::optional<QByteArray> dashboard_bytes;
    std::optional<QByteArray> prompts_bytes;
};

// GUI thread. `data_dir` empty: app_data_dir().
SyncSources collect_sync_sources(PromptLibraryStore& store, const QString& data_dir = {});
// Any thread: the payload, its images read and encoded. Takes the JSON of
// the sources over (they keep their file bytes). A payload whose one-line
// text would be larger than `max_bytes` is refused with AccountError
// (sync_upload_too_large_text) from the sizes of its parts, before any image
// is read.
Json encode_sync_payload(SyncSources& sources, qsizetype max_bytes = MAX_SYNC_UPLOAD_BYTES);
// The same payload as its one-line text (dump_json_bytes of it, byte for
// byte), written straight into the body one image at a time, so the upload
// is held once and never as a JSON tree of its images too.
QByteArray encode_sync_body(SyncSources& sources, qsizetype max_bytes = MAX_SYNC_UPLOAD_BYTES);
// The whole upload in one go, on the calling thread; without a store one is
// opened on the default prompts.json.
Json build_sync_payload(PromptLibraryStore* store = nullptr, const QString& data_dir = {});

// The `dashboard` object as it may leave the machine: no
// ai_chat.openrouter_api_key, no custom_providers[].api_key.
Json dashboard_without_credentials(Json dashboard);
// An arriving dashboard with this machine's keys as stored in `local`
// (providers matched by provider_id, else by name); keys the answer itself
// carries are never kept. A provider row that gets a key keeps this
// machine's base_url and protocol: the answer cannot choose where a key
// kept here is sent.
Json dashboard_with_local_credentials(Json incoming, const Json& local);

// `prompt_images` for a library object: the image of each prompt under its
// id, and the first five images of each version under
// "<prompt id>::<version id>::<position>". Only regular files whose resolved
// path lies in `image_dir` and that hold at most MAX_SYNC_IMAGE_BYTES.
Json _prompt_images_payload(const Json& prompts, const QString& image_dir);
// {filename, mime, data} of one image, or nothing (see above).
std::optional<Json> _encode_image(const QString& path, const QString& image_dir);

// The members of an answer's payload that can be written, images restored.
struct PreparedSyncApply
{
    std::optional<Json> ui_state;
    std::optional<Json> dashboard;
    std::optional<Json> prompts;  // with the paths of the restored images
    // `prompts` already read into a store of its own, for the shared store to
    // take over (made only when asked for).
    std::shared_ptr<PromptLibraryStore> library;
};

// Any thread: checks the members' types and writes the payload's images
// into `image_dir`, pointing the library's entries at them; with
// `read_library`, also reads the library into records, so the GUI thread
// only has to take them over and save.
PreparedSyncApply prepare_sync_apply(Json payload, const QString& image_dir, bool read_library = false);

// Restores the images named by the library's entries; entries whose image
// is not restored keep what they came with.
void _restore_prompt_images(Json& prompts, const Json& images, const QString& image_dir);
// What one restore has learnt of the image folder's names, so that many
// images of one name do not each look at every name taken before them.
struct ImageRestoreMemo;
// The full path of the file that holds the image now (written, or an
// existing file with the same bytes), or nothing. `memo`: shared by the
// images of one restore into `image_dir`.
std::optional<QString> _restore_one_image(
    const Json& info, const QString& image_dir, const QString& key, ImageRestoreMemo* memo = nullptr);
// The name an image may be restored under: the last component of `filename`
// (split on "/" and "\"), or nothing when it is "", ".", "..", holds ":" or
// a control character, or lacks an image extension.
std::optional<QString> restorable_image_name(const QString& filename);

struct SyncApplyOutcome
{
    bool ui_state_written = false;
    bool dashboard_written = false;
    bool prompts_written = false;
    // Members left alone because their local file changed after the upload read it.
    QStringList skipped;
};

// GUI thread: writes the prepared members into the data folder and the
// library. With `uploaded`, a member whose file no longer holds what the
// upload read is skipped. Throws AccountError when a file cannot be
// written; what was written before stays written, and `outcome` says what.
void commit_sync_apply(PreparedSyncApply prepared, PromptLibraryStore* store, const QString& data_dir,
    const SyncSources* uploaded, SyncApplyOutcome& outcome);
// The whole apply in one go; without a store one is opened on the default
// prompts.json when the payload holds a library.
SyncApplyOutcome apply_sync_payload(
    const Json& payload, PromptLibraryStore* store = nullptr, const QString& data_dir = {});

// Copies the file (when there is one) to "<path>.syncbak", then writes the
// object over it. Throws AccountError when the object cannot be written.
void _backup_and_write(const QString& path, const Json& object);

// One sync of the main window, from the upload to the answer's apply.
struct CloudSyncRun
{
    SyncSources sources;
    std::optional<PreparedSyncApply> prepared;  // the answer held a payload object
    AccountState state;  // account.json after the sync
    qint64 payload_bytes = 0;
};

}  // namespace zorv
