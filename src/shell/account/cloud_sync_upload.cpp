// The upload side of a cloud sync: the payload's images found in the image
// folder, and the payload's text, its size known from the sizes of its parts
// before a single image is read.

#include "compat/atomic_file.h"
#include "compat/text_util.h"
#include "shell/account/cloud_sync.h"
#include "shell/account/cloud_sync_detail.h"

#include <QFileInfo>
#include <unordered_map>
#include <vector>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

using sync_detail::guess_mime;
using sync_detail::trimmed_string;

// The canonical form of the image folder with a final separator, or empty
// when the folder does not exist.
QString canonical_folder(const QString& dir)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return canonical.endsWith(u'/') ? canonical : canonical + u'/';
}

// A local file that lies in the image folder once every link is resolved.
QString resolved_image_file(const QString& text, const QString& folder)
{
    if (folder.isEmpty() || text.isEmpty())
        return {};
    const QFileInfo info(text);
    if (!info.isAbsolute())
        return {};
    const QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty() || !resolved.startsWith(folder))
        return {};
    if (!QFileInfo(resolved).isFile())
        return {};
    return resolved;
}

// One image for the payload, found by its path and size, not read yet.
struct PlannedImage
{
    QString resolved;
    QString name;
    qint64 size = 0;
};

// The length of the base64 text of `bytes` bytes.
qint64 base64_length(qint64 bytes)
{
    return (bytes + 2) / 3 * 4;
}

class ImageEncoder
{
public:
    explicit ImageEncoder(const QString& image_dir)
        : folder_(canonical_folder(image_dir))
    { }

    // The image at `path` when the payload may carry it, from its place and
    // size alone.
    std::optional<PlannedImage> plan(const QString& path) const
    {
        const QString text = trim_unicode(path);
        const QString resolved = resolved_image_file(text, folder_);
        if (resolved.isEmpty())
            return std::nullopt;
        const qint64 size = QFileInfo(resolved).size();
        if (size > MAX_SYNC_IMAGE_BYTES)
            return std::nullopt;
        return PlannedImage {resolved, QFileInfo(text).fileName(), size};
    }

    // {filename, mime, data} of a planned image (the data empty until it is read).
    static Json entry(const PlannedImage& image, std::string data = {})
    {
        Json entry = Json::object();
        entry["filename"] = to_std(image.name);
        entry["mime"] = to_std(guess_mime(image.name));
        entry["data"] = std::move(data);
        return entry;
    }

    // The image's base64 text, read now; nothing when it cannot be read or
    // has grown past the limit meanwhile. An image named twice is read
    // twice: holding each one's text for a second name would double what a
    // sync holds.
    static std::optional<QByteArray> read_base64(const PlannedImage& image)
    {
        const std::optional<QByteArray> bytes = read_whole_file(image.resolved);
        if (!bytes || bytes->size() > MAX_SYNC_IMAGE_BYTES)
            return std::nullopt;
        return bytes->toBase64();
    }

private:
    QString folder_;
};

// The images a library's payload carries, by their keys in payload order:
// the image of each prompt under its id, the first five images of each
// version under "<prompt id>::<version id>::<position>".
std::vector<std::pair<std::string, PlannedImage>> plan_prompt_images(const Json& prompts, const ImageEncoder& encoder)
{
    std::vector<std::pair<std::string, PlannedImage>> planned;
    std::unordered_map<std::string, std::size_t> at;
    const auto add = [&](std::string key, const QString& path) {
        std::optional<PlannedImage> image = encoder.plan(path);
        if (!image)
            return;
        // A key named twice keeps its first place and its last image, as
        // an object member does.
        if (const auto it = at.find(key); it != at.end()) {
            planned[it->second].second = std::move(*image);
            return;
        }
        at.emplace(key, planned.size());
        planned.emplace_back(std::move(key), std::move(*image));
    };
    if (!prompts.is_object())
        return planned;
    const auto list = prompts.find("prompts");
    if (list == prompts.end() || !list->is_array())
        return planned;
    for (const Json& prompt : *list) {
        const QString pid = trimmed_string(prompt, "id");
        if (pid.isEmpty())
            continue;
        if (const QString path = trimmed_string(prompt, "image_path"); !path.isEmpty())
            add(to_std(pid), path);
        const auto versions = prompt.find("versions");
        if (versions == prompt.end() || !versions->is_array())
            continue;
        for (const Json& version : *versions) {
            const QString vid = trimmed_string(version, "id");
            const auto paths = version.is_object() ? version.find("image_paths") : version.end();
            if (vid.isEmpty() || paths == version.end() || !paths->is_array())
                continue;
            const int count = std::min<int>(MAX_SYNC_VERSION_IMAGES, int(paths->size()));
            for (int position = 0; position < count; ++position) {
                const Json& entry = (*paths)[size_t(position)];
                if (entry.is_string())
                    add(to_std(pid + u"::"_s + vid + u"::"_s + QString::number(position)),
                        QString::fromStdString(entry.get<std::string>()));
            }
        }
    }
    return planned;
}

// Reads the planned images into `images` (their entries there already);
// one that cannot be read is left out.
void fill_images(Json& images, const std::vector<std::pair<std::string, PlannedImage>>& planned)
{
    for (const auto& [key, image] : planned) {
        if (const std::optional<QByteArray> data = ImageEncoder::read_base64(image))
            images[key]["data"] = data->toStdString();
        else
            images.erase(key);
    }
}

// The payload without its images' data, which the caller adds.
Json payload_without_image_data(SyncSources& sources, const std::vector<std::pair<std::string, PlannedImage>>& planned)
{
    Json images = Json::object();
    for (const auto& [key, image] : planned)
        images[key] = ImageEncoder::entry(image);
    Json payload = Json::object();
    payload["schema_version"] = SYNC_SCHEMA_VERSION;
    payload["ui_state"] = std::move(sources.ui_state);
    payload["dashboard"] = std::move(sources.dashboard);
    payload["prompts"] = std::move(sources.prompts);
    payload["prompt_images"] = std::move(images);
    sources.ui_state = Json::object();
    sources.dashboard = Json::object();
    sources.prompts = Json::object();
    return payload;
}

}  // namespace

Json encode_sync_payload(SyncSources& sources, qsizetype max_bytes)
{
    const ImageEncoder encoder(sources.image_dir);
    const std::vector<std::pair<std::string, PlannedImage>> planned = plan_prompt_images(sources.prompts, encoder);
    Json payload = payload_without_image_data(sources, planned);
    qint64 size = qint64(dump_json(payload, JsonStyle::Line).size());
    for (const auto& [key, image] : planned)
        size += base64_length(image.size);
    if (size > max_bytes)
        throw AccountError(sync_upload_too_large_text(size, max_bytes));
    fill_images(payload["prompt_images"], planned);
    return payload;
}

QByteArray encode_sync_body(SyncSources& sources, qsizetype max_bytes)
{
    const ImageEncoder encoder(sources.image_dir);
    const std::vector<std::pair<std::string, PlannedImage>> planned = plan_prompt_images(sources.prompts, encoder);
    // The text of everything but the images, and of each image's entry up
    // to its data: the upload's size from its parts, to the byte. One over
    // the limit is refused before a single image is read.
    Json payload = payload_without_image_data(sources, planned);
    std::vector<std::string> entries;
    entries.reserve(planned.size());
    qint64 size = 0;
    for (const auto& [key, image] : planned) {
        // `"key": {"filename": ..., "mime": ..., "data": "` (the entry's
        // last member is its data, written empty as `""}`).
        std::string entry
            = dump_json(Json(key), JsonStyle::Line) + ": " + dump_json(payload["prompt_images"][key], JsonStyle::Line);
        entry.resize(entry.size() - 2);
        size += qint64(entry.size()) + base64_length(image.size) + 2;
        entries.push_back(std::move(entry));
    }
    payload["prompt_images"] = Json::object();
    std::string head = dump_json(payload, JsonStyle::Line);
    payload = Json();
    head.resize(head.size() - 3);  // `{}}`: the empty image object and the payload's end
    size += qint64(head.size()) + 2 + (planned.empty() ? 0 : 2 * (qint64(planned.size()) - 1)) + 1;
    if (size > max_bytes)
        throw AccountError(sync_upload_too_large_text(size, max_bytes));

    // One image at a time, straight into the body.
    QByteArray body;
    body.reserve(qsizetype(size));
    body.append(head.data(), qsizetype(head.size()));
    head = std::string();
    body.append('{');
    bool first = true;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const std::optional<QByteArray> data = ImageEncoder::read_base64(planned[i].second);
        if (!data)
            continue;  // gone or grown meanwhile: left out, as an unreadable image always is
        if (!first)
            body.append(", ");
        first = false;
        body.append(entries[i].data(), qsizetype(entries[i].size()));
        body.append(*data);
        body.append("\"}");
    }
    body.append("}}");
    return body;
}

Json _prompt_images_payload(const Json& prompts, const QString& image_dir)
{
    const ImageEncoder encoder(image_dir);
    const std::vector<std::pair<std::string, PlannedImage>> planned = plan_prompt_images(prompts, encoder);
    Json images = Json::object();
    for (const auto& [key, image] : planned)
        images[key] = ImageEncoder::entry(image);
    fill_images(images, planned);
    return images;
}

std::optional<Json> _encode_image(const QString& path, const QString& image_dir)
{
    const ImageEncoder encoder(image_dir);
    const std::optional<PlannedImage> image = encoder.plan(path);
    if (!image)
        return std::nullopt;
    const std::optional<QByteArray> data = ImageEncoder::read_base64(*image);
    if (!data)
        return std::nullopt;
    return ImageEncoder::entry(*image, data->toStdString());
}

}  // namespace zorv
