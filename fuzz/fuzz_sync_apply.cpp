// Fuzz target: the payload of a sync answer (read as the client reads an
// answer) applied to a data folder of its own that holds a state file, a
// dashboard with the assistant's keys, a prompt library and one image, the
// way the main window applies it: the upload's sources read, the payload
// prepared with its library read into records, then the files committed in
// one turn and the library in the next.
// Besides crashes and sanitizer reports it stops when
// - anything outside the data folder is made, changed or removed;
// - the data folder gets anything but the three files, their ".syncbak"
//   copies and plain image files directly in prompt_images, or an image
//   that was there changes;
// - a library entry points at a file of prompt_images that is not there;
// - a member that is refused (no object) or not applied leaves its file
//   other than it was, and an applied one lacks its copy of the old file;
// - a written state file or dashboard is not the payload's object (the
//   dashboard with this machine's keys, none of the answer's);
// - the library applied reads back as another library (a fresh store).

#include "compat/json_text.h"
#include "core/prompt_library/prompt_library_store.h"
#include "fuzz_support.h"
#include "shell/account/account_client.h"
#include "shell/account/cloud_sync.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <utility>

using namespace zorv;

namespace {

const QByteArray UI_STATE = R"({"decimal_places": 2, "rows": [{"code": "EUR"}]})";
const QByteArray DASHBOARD = R"({"ai_chat": {"openrouter_api_key": "sealed-or", "custom_providers": )"
                             R"([{"provider_id": "p1", "name": "A", "api_key": "sealed-1", )"
                             R"("base_url": "https://a.example/v1", "protocol": "openai"}]}, "servers": []})";
const QByteArray PROMPTS = R"({"version": 1, "categories": [{"id": "cat_1", "name": "Work", "order": 0}], )"
                           R"("prompts": [{"id": "prompt_a1", "category_id": "cat_1", "title": "T", "text": "hello", )"
                           R"("image_path": "", "versions": []}]})";
// A PNG of one green pixel.
const QByteArray KEPT_IMAGE
    = QByteArray::fromHex("89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de000000"
                          "0c49444154789c6360686000000104008170f6c7a50000000049454e44ae426082");
const QString KEPT_NAME = QStringLiteral("kept.png");
constexpr qint64 FIXED_NOW_MS = 1'740'000'000'000;

using Tree = QMap<QString, QByteArray>;

// Every file under `dir` (relative names; a folder as "<name>/"), skipping `skip`.
Tree tree_of(const QString& dir, const QString& skip = {})
{
    Tree tree;
    QDirIterator it(
        dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(dir);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = base.relativeFilePath(path);
        if (!skip.isEmpty() && (name == skip || name.startsWith(skip + u'/')))
            continue;
        const QFileInfo info(it.fileInfo());
        if (info.isSymLink())
            tree.insert(name, "link:" + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            tree.insert(name + u'/', {});
        else
            tree.insert(name, fuzz::read_file(path));
    }
    return tree;
}

const Json* member_object(const Json& payload, const char* key)
{
    const auto it = payload.find(key);
    return it != payload.end() && it->is_object() ? &*it : nullptr;
}

void check_member(const QString& path, const QByteArray& before, bool written, const Json* expected)
{
    if (!written) {
        fuzz::expect(fuzz::read_file(path) == before, "a member not applied leaves its file as it was");
        fuzz::expect(
            !QFileInfo::exists(path + QString::fromLatin1(SYNC_BACKUP_SUFFIX)), "a member not applied makes no copy");
        return;
    }
    fuzz::expect(fuzz::read_file(path + QString::fromLatin1(SYNC_BACKUP_SUFFIX)) == before,
        "an applied member's old file is copied aside unchanged");
    if (expected) {
        const std::optional<Json> stored = parse_json(fuzz::read_file(path));
        fuzz::expect(stored && *stored == *expected, "an applied file holds the payload's object");
    }
}

// The dashboard as written: the answer's, with this machine's keys only,
// each at the address and protocol it has here.
Json expected_dashboard(const Json& incoming)
{
    Json merged = dashboard_with_local_credentials(incoming, *parse_json(DASHBOARD));
    const Json* providers = nullptr;
    if (merged.is_object() && merged.contains("ai_chat") && merged["ai_chat"].is_object()
        && merged["ai_chat"].contains("custom_providers"))
        providers = &merged["ai_chat"]["custom_providers"];
    if (providers && providers->is_array()) {
        for (const Json& row : *providers) {
            if (!row.is_object() || !row.contains("api_key"))
                continue;
            fuzz::expect(
                row.value("base_url", Json()) == "https://a.example/v1" && row.value("protocol", Json()) == "openai",
                "a key goes only to the address and protocol it was saved with");
        }
    }
    return merged;
}

// Image paths of a library entry that name a file in `image_dir`.
void check_image_paths(const Json& library, const QString& image_dir)
{
    const QString prefix = image_dir + u'/';
    const auto check = [&prefix](const QString& path) {
        if (path.startsWith(prefix))
            fuzz::expect(QFileInfo(path).isFile(), "a restored image path names a file that is there");
    };
    const auto prompts = library.find("prompts");
    if (prompts == library.end() || !prompts->is_array())
        return;
    for (const Json& prompt : *prompts) {
        if (!prompt.is_object())
            continue;
        if (const auto image = prompt.find("image_path"); image != prompt.end() && image->is_string())
            check(QString::fromStdString(image->get<std::string>()));
        const auto versions = prompt.find("versions");
        if (versions == prompt.end() || !versions->is_array())
            continue;
        for (const Json& version : *versions) {
            const auto paths = version.is_object() ? version.find("image_paths") : version.end();
            if (!version.is_object() || paths == version.end() || !paths->is_array())
                continue;
            for (const Json& path : *paths) {
                if (path.is_string())
                    check(QString::fromStdString(path.get<std::string>()));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    folder.clear();
    const QString data_dir = folder.data_dir();
    const QString ui_path = folder.file(QStringLiteral("ui_state.json"));
    const QString dash_path = folder.file(QStringLiteral("dashboard.json"));
    const QString prompts_path = folder.file(QStringLiteral("prompts.json"));
    const QString image_dir = folder.file(QStringLiteral("prompt_images"));
    fuzz::write_file(ui_path, UI_STATE);
    fuzz::write_file(dash_path, DASHBOARD);
    fuzz::write_file(prompts_path, PROMPTS);
    QDir().mkpath(image_dir);
    fuzz::write_file(QDir(image_dir).filePath(KEPT_NAME), KEPT_IMAGE);

    Json payload;
    try {
        payload = account_answer_object(200, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const AccountError&) {
        return 0;
    }

    const QString root = QFileInfo(data_dir).absolutePath();
    const QString data_name = QFileInfo(data_dir).fileName();
    const Tree outside = tree_of(root, data_name);

    PromptLibraryStore store(prompts_path, [] { return FIXED_NOW_MS; });
    fuzz::expect(store.image_dir() == image_dir, "the library's images lie in the data folder");
    const Json library_before = store.to_payload();
    const SyncSources sources = collect_sync_sources(store, data_dir);
    PreparedSyncApply prepared = prepare_sync_apply(payload, store.image_dir(), true);
    SyncApplyOutcome outcome;
    try {
        PreparedSyncApply files;
        files.ui_state = std::exchange(prepared.ui_state, std::nullopt);
        files.dashboard = std::exchange(prepared.dashboard, std::nullopt);
        commit_sync_apply(std::move(files), nullptr, data_dir, &sources, outcome);
        PreparedSyncApply library;
        library.prompts = std::exchange(prepared.prompts, std::nullopt);
        library.library = std::move(prepared.library);
        commit_sync_apply(std::move(library), &store, data_dir, &sources, outcome);
    } catch (const std::exception&) {
        fuzz::fail("a payload is applied to a writable data folder");
    }
    fuzz::expect(outcome.skipped.isEmpty(), "a file unchanged since the upload is applied");

    fuzz::expect(tree_of(root, data_name) == outside, "nothing outside the data folder changes");
    const QString backup = QString::fromLatin1(SYNC_BACKUP_SUFFIX);
    const QStringList allowed {QStringLiteral("ui_state.json"), QStringLiteral("dashboard.json"),
        QStringLiteral("prompts.json"), QStringLiteral("ui_state.json") + backup,
        QStringLiteral("dashboard.json") + backup, QStringLiteral("prompts.json") + backup,
        QStringLiteral("prompt_images/")};
    const Tree inside = tree_of(data_dir);
    for (auto it = inside.cbegin(); it != inside.cend(); ++it) {
        const QString& name = it.key();
        if (allowed.contains(name))
            continue;
        fuzz::expect(name.startsWith(QStringLiteral("prompt_images/")) && !name.mid(14).contains(u'/')
                && !it.value().startsWith("link:"),
            "an image is a plain file directly in prompt_images");
    }
    fuzz::expect(inside.value(QStringLiteral("prompt_images/") + KEPT_NAME) == KEPT_IMAGE,
        "an image that was there stays unchanged");

    check_member(ui_path, UI_STATE, outcome.ui_state_written, member_object(payload, "ui_state"));
    const Json* dashboard = member_object(payload, "dashboard");
    const Json expected = dashboard ? expected_dashboard(*dashboard) : Json();
    check_member(dash_path, DASHBOARD, outcome.dashboard_written, dashboard ? &expected : nullptr);
    check_member(prompts_path, PROMPTS, outcome.prompts_written, nullptr);
    fuzz::expect(
        outcome.ui_state_written == (member_object(payload, "ui_state") != nullptr), "a state file object is applied");
    fuzz::expect(outcome.dashboard_written == (dashboard != nullptr), "a dashboard object is applied");
    fuzz::expect(
        outcome.prompts_written == (member_object(payload, "prompts") != nullptr), "a library object is applied");

    const Json library = store.to_payload();
    if (!outcome.prompts_written)
        fuzz::expect(library == library_before, "a library not applied stays as it was");
    check_image_paths(library, image_dir);
    PromptLibraryStore fresh(prompts_path, [] { return FIXED_NOW_MS; });
    fuzz::expect(fresh.to_payload() == library, "the library applied reads back unchanged");
    fuzz::expect(fuzz::corrupt_copies(prompts_path).isEmpty(), "an applied library is never set aside as broken");
    return 0;
}
