/*
 * Gathers the prompt library, the UI state and the dashboard for upload, and writes an answer back
 * over the same three. Collecting keeps the raw bytes of each file, which commit_sync_apply()
 * later compares with the disk to see what changed meanwhile. Applying takes two steps:
 * prepare_sync_apply() splits the answer and restores its images without touching the three files,
 * then commit_sync_apply() drops the parts that changed here, backs up and writes the rest.
 * Provider keys are taken out of the dashboard on the way up and put back from the local file on
 * the way down.
 */
#include "shell/account/cloud_sync.h"

#include "compat/atomic_file.h"
#include "compat/text_util.h"
#include "core/data_folder.h"
#include "core/prompt_library/prompt_library_store.h"
#include "shell/account/account_client.h"
#include "shell/account/account_store.h"
#include "shell/account/cloud_sync_detail.h"
#include "shell/main_window_state.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <array>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

constexpr char DASHBOARD_FILENAME[] = "dashboard.json";
constexpr const char* AI_CHAT = "ai_chat";
constexpr const char* OPENROUTER_KEY = "openrouter_api_key";
constexpr const char* PROVIDERS = "custom_providers";
constexpr const char* PROVIDER_KEY = "api_key";
constexpr const char* PROVIDER_ADDRESS = "base_url";
constexpr const char* PROVIDER_PROTOCOL = "protocol";
// Numbered names tried when both names of a restored image are taken.
constexpr int MAX_FREE_NAME_TRIES = 1000;

using sync_detail::image_type_of;
using sync_detail::ImageType;
using sync_detail::trimmed_string;

// Absent bytes, text that does not parse and JSON that is not an object all give an empty object,
// so callers can look up keys without a check of their own.
Json object_from_bytes(const std::optional<QByteArray>& bytes)
{
    if (!bytes)
        return Json::object();
    std::optional<Json> parsed = parse_json(*bytes);
    if (!parsed || !parsed->is_object())
        return Json::object();
    return std::move(*parsed);
}

// An absent file gives nullopt, which differs from the empty array of an empty file. The
// comparison in commit_sync_apply() relies on that: absent at upload and absent now counts as
// unchanged.
std::optional<QByteArray> read_if_file(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return read_whole_file(path);
}

// ---- Restoring ------------------------------------------------------------------------

std::optional<QByteArray> decode_image_data(const QString& data)
{
    // Four characters of base64 carry three bytes: anything longer cannot be
    // an image of the allowed size, and is not decoded at all.
    if (data.size() > (MAX_SYNC_IMAGE_BYTES + 2) / 3 * 4 + 4)
        return std::nullopt;
    QByteArray ascii = data.toLatin1();
    // Spaces and line breaks go first, because the strict decoding below refuses whatever is
    // outside the base64 alphabet.
    ascii.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // The length check above is only a rough bound, so the decoded size is checked exactly. With a
    // limit of 3 bytes it would let 8 characters through, which can carry 6 bytes.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > MAX_SYNC_IMAGE_BYTES)
        return std::nullopt;
    return std::move(decoded.decoded);
}

// An existing regular file, not a link, that holds exactly `bytes`.
bool holds_same_bytes(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    // The size is compared first, so a file of another length is turned down without being read.
    if (info.isSymLink() || !info.isFile() || info.size() != bytes.size())
        return false;
    const std::optional<QByteArray> existing = read_whole_file(path);
    return existing && *existing == bytes;
}

// The bytes of an existing regular file, not a link, small enough to be an
// image the payload can carry.
std::optional<QByteArray> restorable_file_bytes(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > MAX_SYNC_IMAGE_BYTES)
        return std::nullopt;
    return read_whole_file(path);
}

QByteArray digest_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

bool name_taken(const QString& path)
{
    // exists() follows links and is false for a link whose target is gone; isSymLink() catches
    // that one, as its name is taken all the same.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Writes `bytes` under `path` only when nothing of that name exists there:
// the file is made whole under a temporary name and then linked into place,
// which fails rather than replace anything.
bool write_new_file(const QString& dir, const QString& path, const QByteArray& bytes)
{
    // The temporary file sits in the target folder because a hard link cannot cross file systems.
    // Its own name is removed when `temp` goes out of scope, and the linked name keeps the
    // content.
    QTemporaryFile temp(QDir(dir).filePath(u".restore-XXXXXX"_s));
    if (!temp.open())
        return false;
    // Synced before the link is made, so the final name does not appear ahead of its content.
    if (temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0)
        return false;
    temp.close();
    const QByteArray from = QFile::encodeName(temp.fileName());
    const QByteArray to = QFile::encodeName(path);
    // False can mean that the name exists by now or that the folder refuses the link; the caller
    // tells the two apart with name_taken().
    return ::link(from.constData(), to.constData()) == 0;
}

// ---- The assistant's keys ---------------------------------------------------------------

void drop_provider_keys(Json& ai_chat)
{
    ai_chat.erase(OPENROUTER_KEY);
    if (auto providers = ai_chat.find(PROVIDERS); providers != ai_chat.end() && providers->is_array()) {
        for (Json& provider : *providers) {
            if (provider.is_object())
                provider.erase(PROVIDER_KEY);
        }
    }
}

// A key goes only where it went from this machine: a row that gets one
// keeps this machine's address and protocol, whatever the answer says.
void keep_local_endpoint(Json& provider, const Json& local)
{
    // A field this machine's row lacks is erased rather than left, since otherwise the address
    // from the answer would stay beside the local key.
    for (const char* field : {PROVIDER_ADDRESS, PROVIDER_PROTOCOL}) {
        if (const auto it = local.find(field); it != local.end())
            provider[field] = *it;
        else
            provider.erase(field);
    }
}

const Json* find_local_provider(const Json& local_providers, const Json& provider)
{
    if (!local_providers.is_array())
        return nullptr;
    // The id is tried against every row before the name is, so a row further down with the same id
    // wins over an earlier one that only shares the name. An id found nowhere still falls back to
    // the name. The result points into `local_providers` and is good only as long as that stays
    // unchanged.
    for (const char* key : {"provider_id", "name"}) {
        const QString wanted = trimmed_string(provider, key);
        if (wanted.isEmpty())
            continue;
        for (const Json& candidate : local_providers) {
            if (candidate.is_object() && trimmed_string(candidate, key) == wanted)
                return &candidate;
        }
    }
    return nullptr;
}

void copy_file_with_times(const QString& from, const QString& to)
{
    // QFile::copy() does not overwrite, so the previous backup has to go first. A failed copy is
    // not reported: the callers go on without a backup.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return;
    const QFileInfo source(from);
    // File times can only be set through an open file. ReadWrite opens it without cutting off what
    // was just copied.
    QFile copy(to);
    if (copy.open(QIODevice::ReadWrite)) {
        copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
        copy.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    }
}

QString dashboard_path(const QString& data_dir)
{
    return QDir(data_dir).filePath(QString::fromLatin1(DASHBOARD_FILENAME));
}

QString state_file_path(const QString& data_dir)
{
    return QDir(data_dir).filePath(QString::fromLatin1(UI_STATE_FILENAME));
}

QString resolve_data_dir(const QString& data_dir)
{
    if (!data_dir.isEmpty())
        return data_dir;
    try {
        return app_data_dir();
    } catch (const std::exception& error) {
        // Turned into AccountError, the type the write steps below throw too, so a caller has one
        // kind of failure to catch.
        throw AccountError(QString::fromUtf8(error.what()));
    }
}

}  // namespace

Json _read_json(const QString& path)
{
    return object_from_bytes(read_if_file(path));
}

// ---- Upload ------------------------------------------------------------------------------

SyncSources collect_sync_sources(PromptLibraryStore& store, const QString& data_dir)
{
    // The library's file as its writer last left it is what goes up.
    if (OrderedFileWriter* writer = store.background_writer())
        writer->flush();
    SyncSources sources;
    sources.data_dir = resolve_data_dir(data_dir);
    sources.prompts_path = store.path();
    sources.image_dir = store.image_dir();
    sources.prompts = store.to_payload();
    // Kept beside the payload as the mark of what the file held at upload; commit_sync_apply()
    // compares it byte for byte.
    sources.prompts_bytes = read_if_file(store.path());
    sources.ui_state_bytes = read_if_file(state_file_path(sources.data_dir));
    // Parsed from the bytes just read rather than from a second read, so the uploaded state and
    // the bytes compared later belong to the same moment.
    sources.ui_state = object_from_bytes(sources.ui_state_bytes);
    // The dashboard's file as its writer last left it.
    OrderedFileWriter::flush_file(dashboard_path(sources.data_dir));
    sources.dashboard_bytes = read_if_file(dashboard_path(sources.data_dir));
    // Only the parsed copy loses its keys. dashboard_bytes stays exactly as read, or the later
    // comparison would find a change every time a key is stored.
    sources.dashboard = dashboard_without_credentials(object_from_bytes(sources.dashboard_bytes));
    return sources;
}

Json build_sync_payload(PromptLibraryStore* store, const QString& data_dir)
{
    // Holds the store made when the caller gives none; it has to outlive the collecting below,
    // which works through the plain pointer.
    std::unique_ptr<PromptLibraryStore> own;
    if (!store) {
        own = std::make_unique<PromptLibraryStore>();
        store = own.get();
    }
    SyncSources sources = collect_sync_sources(*store, data_dir);
    return encode_sync_payload(sources);
}

Json dashboard_without_credentials(Json dashboard)
{
    if (dashboard.is_object()) {
        if (auto ai_chat = dashboard.find(AI_CHAT); ai_chat != dashboard.end() && ai_chat->is_object())
            drop_provider_keys(*ai_chat);
    }
    return dashboard;
}

// Keys in the answer are dropped and this machine's put in their place. If the answer has a row p1
// with address B and key X, and the local row p1 has address A and key K, the result is p1 with A
// and K. Rows that exist only locally are not added: the answer decides which providers there are.
Json dashboard_with_local_credentials(Json incoming, const Json& local)
{
    if (!incoming.is_object())
        return incoming;
    auto ai_chat = incoming.find(AI_CHAT);
    // Done before the local side is looked at, so the answer's keys go even when this machine has
    // none to put in their place.
    if (ai_chat != incoming.end() && ai_chat->is_object())
        drop_provider_keys(*ai_chat);
    const Json* local_chat = nullptr;
    if (local.is_object()) {
        if (const auto it = local.find(AI_CHAT); it != local.end() && it->is_object())
            local_chat = &*it;
    }
    if (!local_chat)
        return incoming;
    if (const auto key = local_chat->find(OPENROUTER_KEY); key != local_chat->end() && key->is_string()) {
        // An answer without the assistant's section gets one, so that the local key is not lost
        // when the file is overwritten. The iterator is looked up again because it still stands
        // for "not found".
        if (ai_chat == incoming.end()) {
            incoming[AI_CHAT] = Json::object();
            ai_chat = incoming.find(AI_CHAT);
        }
        if (ai_chat->is_object())
            (*ai_chat)[OPENROUTER_KEY] = *key;
    }
    if (ai_chat == incoming.end() || !ai_chat->is_object())
        return incoming;
    const auto local_providers = local_chat->find(PROVIDERS);
    auto providers = ai_chat->find(PROVIDERS);
    if (local_providers == local_chat->end() || providers == ai_chat->end() || !providers->is_array())
        return incoming;
    for (Json& provider : *providers) {
        if (!provider.is_object())
            continue;
        const Json* match = find_local_provider(*local_providers, provider);
        if (!match)
            continue;
        const auto key = match->find(PROVIDER_KEY);
        // An empty key counts as none, and the row then keeps the address and protocol from the
        // answer.
        if (key == match->end() || !key->is_string() || key->get_ref<const std::string&>().empty())
            continue;
        provider[PROVIDER_KEY] = *key;
        keep_local_endpoint(provider, *match);
    }
    return incoming;
}

// ---- Apply -------------------------------------------------------------------------------

struct ImageRestoreMemo
{
    // For one list of names: the first one not yet seen taken, and the
    // first name seen holding each content.
    struct Names
    {
        // An index into the list of candidate names that only moves forward, so many images of one
        // name do not check the same taken names again and again.
        qsizetype next = 0;
        QHash<QByteArray, QString> by_digest;
    };
    QHash<QString, Names> lists;  // by the first name and the key's tag
};

// Gives the bare file name, or nullopt when it may not be used. Both kinds of slash cut, so
// "a/b\c.png" becomes "c.png", while "C:x.png" is refused for its colon. A name that is nothing
// but an extension, such as ".png", is refused too, as no stem would be left to number.
std::optional<QString> restorable_image_name(const QString& filename)
{
    const qsizetype cut = std::max(filename.lastIndexOf(u'/'), filename.lastIndexOf(u'\\'));
    const QString name = cut >= 0 ? filename.mid(cut + 1) : filename;
    if (name.isEmpty() || name == u"." || name == u"..")
        return std::nullopt;
    for (const QChar c : name) {
        if (c == u':' || c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    const ImageType* type = image_type_of(name);
    if (!type || name.size() == type->extension.size())
        return std::nullopt;
    return name;
}

// Gives the path of a file holding the image, whether newly written or already there, or nullopt
// when nothing usable came. The name is checked first, then the data is decoded and must pass as
// an image, and only then is the folder looked at. `key` names the image when the answer gives no
// file name, and tells apart images that share one.
std::optional<QString> _restore_one_image(
    const Json& info, const QString& image_dir, const QString& key, ImageRestoreMemo* memo)
{
    const QString data = trimmed_string(info, "data");
    if (data.isEmpty())
        return std::nullopt;
    const QString given = trimmed_string(info, "filename");
    const std::optional<QString> name = restorable_image_name(given.isEmpty() ? key + u".png"_s : given);
    if (!name)
        return std::nullopt;
    const std::optional<QByteArray> bytes = decode_image_data(data);
    if (!bytes || !is_prompt_image_bytes(*bytes))
        return std::nullopt;

    const ImageType* type = image_type_of(*name);
    // Cut from the name itself rather than taken from the type, so the extension keeps its
    // spelling. `type` cannot be null here, as restorable_image_name() refuses names without one.
    const QString extension = name->right(type->extension.size());
    const QString stem = name->left(name->size() - extension.size());
    const QString tag = key.left(8);
    // For "cat.png" and the key "a1b2c3d4e5" the names are cat.png, cat_a1b2c3d4.png,
    // cat_a1b2c3d4_2.png and so on up to cat_a1b2c3d4_999.png.
    QStringList candidates {*name, stem + u'_' + tag + extension};
    for (int n = 2; n < MAX_FREE_NAME_TRIES; ++n)
        candidates << stem + u'_' + tag + u'_' + QString::number(n) + extension;

    // The names before `seen.next` are taken; each content found among them
    // is known by its first name. The answer is the one a look at every name
    // in turn gives: the first holding these bytes, else the first free.
    ImageRestoreMemo own;
    // The line break keeps name and tag apart without doubt, since a name with a control character
    // was refused above. Without a memo the local one serves this call alone, and the search
    // starts from the first name.
    ImageRestoreMemo::Names& seen = (memo ? *memo : own).lists[*name + u'\n' + tag];
    const QByteArray digest = digest_of(*bytes);
    const auto known = [&seen](const QString& path, const QByteArray& content_digest) {
        // The first name found for a content stays; a later file with the same bytes does not
        // replace it.
        if (!seen.by_digest.contains(content_digest))
            seen.by_digest.insert(content_digest, path);
    };
    if (const auto it = seen.by_digest.constFind(digest); it != seen.by_digest.constEnd()) {
        // The memo is only a hint, as the file may have changed since. It is compared again, and
        // on a difference the search below goes on.
        if (holds_same_bytes(*it, *bytes))
            return *it;
    }
    const QDir dir(image_dir);
    for (qsizetype i = seen.next; i < candidates.size(); ++i) {
        const QString& candidate = candidates.at(i);
        // A key is outside data: a name made from it must pass the same rules.
        if (restorable_image_name(candidate) != candidate) {
            // With a tag such as "a/b" the candidate "cat_a/b.png" comes back as "b.png"; the two
            // differ, so the name is passed over for good.
            seen.next = i + 1;
            continue;
        }
        const QString path = dir.filePath(candidate);
        if (!name_taken(path)) {
            if (write_new_file(image_dir, path, *bytes)) {
                seen.next = i + 1;
                known(path, digest);
                return path;
            }
            // Someone made the name meanwhile, or the folder refuses: the
            // next name, unless it is the folder.
            if (!name_taken(path))
                return std::nullopt;
        }
        seen.next = i + 1;
        // A link, a folder or a file too large gives nullopt: its name counts as taken, but its
        // content is not remembered.
        if (const std::optional<QByteArray> existing = restorable_file_bytes(path)) {
            if (*existing == *bytes) {
                known(path, digest);
                return path;
            }
            // Remembered although it is not the image wanted now, so a later image with these
            // bytes finds the file without another search.
            known(path, digest_of(*existing));
        }
    }
    return std::nullopt;
}

// Rewrites image paths inside `prompts` to the files restored here. An image that is absent or
// refused leaves its path as the answer had it and does not stop the others.
void _restore_prompt_images(Json& prompts, const Json& images, const QString& image_dir)
{
    if (!images.is_object() || !prompts.is_object())
        return;
    const auto list = prompts.find("prompts");
    if (list == prompts.end() || !list->is_array())
        return;
    if (image_dir.isEmpty() || !QDir().mkpath(image_dir))
        return;
    ImageRestoreMemo memo;
    const auto image_info = [&images](const QString& key) -> const Json* {
        const auto it = images.find(to_std(key));
        return it != images.end() && it->is_object() ? &*it : nullptr;
    };
    for (Json& prompt : *list) {
        if (!prompt.is_object())
            continue;
        const QString pid = trimmed_string(prompt, "id");
        if (!pid.isEmpty()) {
            if (const Json* info = image_info(pid)) {
                if (const std::optional<QString> path = _restore_one_image(*info, image_dir, pid, &memo))
                    prompt["image_path"] = to_std(*path);
            }
        }
        const auto versions = prompt.find("versions");
        if (versions == prompt.end() || !versions->is_array())
            continue;
        for (Json& version : *versions) {
            if (!version.is_object())
                continue;
            const QString vid = trimmed_string(version, "id");
            const auto paths = version.find("image_paths");
            if (vid.isEmpty() || paths == version.end() || !paths->is_array())
                continue;
            // Positions past the limit are not looked up, and their paths stay as they came.
            const int count = std::min<int>(MAX_SYNC_VERSION_IMAGES, int(paths->size()));
            for (int position = 0; position < count; ++position) {
                const QString number = QString::number(position);
                const Json* info = image_info(pid + u"::"_s + vid + u"::"_s + number);
                if (!info)
                    continue;
                // Two spellings of one identity: the payload lists the image as "p1::v2::0", while
                // the file name is built from "p1_v2_0", because a colon is not allowed in a
                // restored name.
                const QString key = pid + u'_' + vid + u'_' + number;
                if (const std::optional<QString> path = _restore_one_image(*info, image_dir, key, &memo))
                    (*paths)[size_t(position)] = to_std(*path);
            }
        }
    }
}

// A part that is absent or not an object stays unset, and commit_sync_apply() then leaves its file
// alone. The parts are moved out of `payload`, which this function owns.
PreparedSyncApply prepare_sync_apply(Json payload, const QString& image_dir, bool read_library)
{
    PreparedSyncApply prepared;
    if (!payload.is_object())
        return prepared;
    if (auto it = payload.find("ui_state"); it != payload.end() && it->is_object())
        prepared.ui_state = std::move(*it);
    if (auto it = payload.find("dashboard"); it != payload.end() && it->is_object())
        prepared.dashboard = std::move(*it);
    if (auto it = payload.find("prompts"); it != payload.end() && it->is_object()) {
        Json prompts = std::move(*it);
        // Images come before the library is read, so that the library below is loaded with the
        // local paths already in place.
        if (const auto images = payload.find("prompt_images"); images != payload.end())
            _restore_prompt_images(prompts, *images, image_dir);
        if (read_library) {
            // A store of its own on a file that is not there: it reads nothing and writes nothing.
            const QString nowhere = QDir(QDir::tempPath()).filePath(u"zorv-sync-%1.json"_s.arg(_new_id(u"lib"_s)));
            prepared.library = std::make_shared<PromptLibraryStore>(nowhere);
            prepared.library->load_from_payload(prompts);
        }
        prepared.prompts = std::move(prompts);
    }
    return prepared;
}

void _backup_and_write(const QString& path, const Json& object)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw AccountError(u"Cannot create the folder %1."_s.arg(QDir::toNativeSeparators(info.absolutePath())));
    // There is one backup per file, and each apply replaces the one before. The file's times are
    // carried over with it.
    if (info.isFile())
        copy_file_with_times(path, path + QString::fromLatin1(SYNC_BACKUP_SUFFIX));
    QString error;
    if (!save_file_atomic(path, dump_json_bytes(object), &error))
        throw AccountError(error);
}

// `outcome` is filled in step by step through the reference, so when a later part throws the
// caller still sees what was written before it. A null `uploaded` means there is nothing to
// compare with, and no part is skipped.
void commit_sync_apply(PreparedSyncApply prepared, PromptLibraryStore* store, const QString& data_dir_in,
    const SyncSources* uploaded, SyncApplyOutcome& outcome)
{
    const QString data_dir = resolve_data_dir(data_dir_in);
    const QString ui_path = state_file_path(data_dir);
    const QString dash_path = dashboard_path(data_dir);
    std::unique_ptr<PromptLibraryStore> own;
    if (prepared.prompts && !store) {
        own = std::make_unique<PromptLibraryStore>();
        store = own.get();
    }
    // Writes still waiting have to land first: the comparison below would otherwise miss them, and
    // they could overwrite what is written here.
    if (store && store->background_writer())
        store->background_writer()->flush();
    OrderedFileWriter::flush_file(dash_path);
    // Whatever changed here after the upload read it is newer than the
    // answer: it stays, and goes up with the next sync.
    const auto changed = [uploaded](const QString& path, std::optional<QByteArray> SyncSources::*as_read) {
        // Both sides are optional, so a file that appeared or vanished since the upload counts as
        // changed as well.
        return uploaded && read_if_file(path) != uploaded->*as_read;
    };
    if (prepared.ui_state && changed(ui_path, &SyncSources::ui_state_bytes)) {
        prepared.ui_state.reset();
        outcome.skipped << u"ui_state"_s;
    }
    if (prepared.dashboard && changed(dash_path, &SyncSources::dashboard_bytes)) {
        prepared.dashboard.reset();
        outcome.skipped << u"dashboard"_s;
    }
    // All three comparisons come before the first write, so the skipped list is complete even if a
    // write fails. `store` is set whenever there are prompts, by the caller or by the block above.
    if (prepared.prompts && changed(store->path(), &SyncSources::prompts_bytes)) {
        prepared.prompts.reset();
        outcome.skipped << u"prompts"_s;
    }

    if (prepared.ui_state) {
        _backup_and_write(ui_path, *prepared.ui_state);
        outcome.ui_state_written = true;
    }
    if (prepared.dashboard) {
        // The keys come from the file as it is now, read after the flush above, rather than from
        // the copy made at upload.
        const Json merged = dashboard_with_local_credentials(std::move(*prepared.dashboard), _read_json(dash_path));
        _backup_and_write(dash_path, merged);
        outcome.dashboard_written = true;
    }
    if (prepared.prompts) {
        if (QFileInfo(store->path()).isFile())
            copy_file_with_times(store->path(), store->path() + QString::fromLatin1(SYNC_BACKUP_SUFFIX));
        // Copies to go back to: the store's members are replaced before the save that may throw.
        const QList<PromptCategory> categories = store->categories;
        const QList<PromptItem> prompts = store->prompts;
        const PromptLibrarySettings library_settings = store->settings;
        try {
            // A library read in the preparing step only has to be moved in here; without one the
            // store takes the payload itself.
            if (prepared.library) {
                store->categories = std::move(prepared.library->categories);
                store->prompts = std::move(prepared.library->prompts);
                store->settings = prepared.library->settings;
                store->save();
                // Flushed inside the try, so that an exception from the write also leads to the
                // rollback below.
                store->flush_writes();
            } else {
                store->replace_from_payload(*prepared.prompts);
            }
        } catch (const std::exception& error) {
            // The file stays as it was; so does the library in memory.
            store->categories = categories;
            store->prompts = prompts;
            store->settings = library_settings;
            throw AccountError(QString::fromUtf8(error.what()));
        }
        outcome.prompts_written = true;
    }
}

// Runs both steps in one call on a copy of `payload`. Nothing is compared with an earlier upload,
// so the parts that came replace the local ones even if those changed meanwhile.
SyncApplyOutcome apply_sync_payload(const Json& payload, PromptLibraryStore* store, const QString& data_dir)
{
    SyncApplyOutcome outcome;
    if (!payload.is_object())
        return outcome;
    std::unique_ptr<PromptLibraryStore> own;
    // contains() comes first because operator[] on a const object may not be used with an absent
    // key.
    const bool has_library = payload.contains("prompts") && payload["prompts"].is_object();
    if (has_library && !store) {
        own = std::make_unique<PromptLibraryStore>();
        store = own.get();
    }
    // With no store the image folder is empty, which does no harm: that happens only without a
    // library, and then no images are restored.
    PreparedSyncApply prepared = prepare_sync_apply(payload, store ? store->image_dir() : QString());
    commit_sync_apply(std::move(prepared), store, data_dir, nullptr, outcome);
    return outcome;
}

}  // namespace zorv
