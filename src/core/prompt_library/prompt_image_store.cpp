/*
 * Decides whether a picture may enter the prompt library and puts it into the library's image
 * folder. _store_image takes a data: address, a local file or a web address and returns the text a
 * record should keep: the path of a new file, the given path when the file already lies in the
 * folder, or the web address itself. An empty result means the source was refused or could not be
 * stored. Size and content are checked before a target name is chosen, so refused input leaves no
 * file behind.
 */
#include "compat/text_util.h"
#include "core/prompt_library/prompt_library_store.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <array>
#include <unistd.h>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// Image subtypes of data: addresses and the file extension each one gets.
// Anything else is stored as ".png", so an address never chooses a path.
struct ImageType
{
    QLatin1StringView subtype;
    QLatin1StringView extension;
};
constexpr std::array IMAGE_TYPES = std::to_array<ImageType>({
    {"png"_L1, ".png"_L1},
    {"jpeg"_L1, ".jpeg"_L1},
    {"jpg"_L1, ".jpg"_L1},
    {"pjpeg"_L1, ".jpeg"_L1},
    {"gif"_L1, ".gif"_L1},
    {"webp"_L1, ".webp"_L1},
    {"bmp"_L1, ".bmp"_L1},
    {"x-ms-bmp"_L1, ".bmp"_L1},
    {"tiff"_L1, ".tiff"_L1},
    {"x-icon"_L1, ".ico"_L1},
    {"vnd.microsoft.icon"_L1, ".ico"_L1},
    {"svg+xml"_L1, ".svg"_L1},
    {"avif"_L1, ".avif"_L1},
    {"heic"_L1, ".heic"_L1},
});

// Case is ignored, so "SVG+XML" finds ".svg".
QString extension_for_subtype(const QString& subtype)
{
    const QString lower = subtype.toLower();
    for (const ImageType& type : IMAGE_TYPES) {
        if (type.subtype == lower) {
            return QString(type.extension);
        }
    }
    return u".png"_s;
}

// Standard base64 with characters outside the alphabet skipped; a wrong
// padding is a failure.
std::optional<QByteArray> decode_base64_body(QStringView body)
{
    QByteArray data;
    int padding = 0;
    for (QChar c : body) {
        const char16_t u = c.unicode();
        const bool in_alphabet = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
            || u == u'+' || u == u'/';
        if (u == u'=') {
            ++padding;
        } else if (in_alphabet) {
            if (padding > 0) {
                return std::nullopt;  // data after the padding
            }
            data.append(char(u));
        }
    }
    // Characters and padding together must fill groups of four: "QUJD" counts 4 + 0 and "QUI=" 3 +
    // 1, while a bare "QUI" counts 3 and is refused.
    if (padding > 2 || (data.size() + padding) % 4 != 0) {
        return std::nullopt;
    }
    // The loop only counted the padding signs; they go back on so that the strict decoder gets a
    // complete body.
    data.append(QByteArray(padding, '='));
    auto result
        = QByteArray::fromBase64Encoding(data, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return std::move(result.decoded);
}

// Pixels beyond which a picture is judged by its header alone: decoding it
// whole would cost far more memory than checking it is worth.
constexpr qint64 MAX_DECODED_PIXELS = 32 * 1024 * 1024;

bool decodes_as_image(QIODevice* device)
{
    QImageReader reader(device);
    if (!reader.canRead()) {
        return false;
    }
    const QSize size = reader.size();
    // The product is taken in 64 bits so that large sides can't overflow an int. The limit is
    // 33554432 pixels: 8000 x 4000 (32000000) is still decoded, 8000 x 5000 (40000000) passes on
    // its header. A reader that can't tell the size falls through to the full decode.
    if (size.isValid() && qint64(size.width()) * size.height() > MAX_DECODED_PIXELS) {
        return true;
    }
    return !reader.read().isNull();
}

bool bytes_are_image(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodes_as_image(&buffer);
}

bool file_is_image(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && decodes_as_image(&file);
}

}  // namespace

bool is_storable_prompt_image(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() <= MAX_PROMPT_IMAGE_BYTES && file_is_image(path);
}

bool is_prompt_image_bytes(const QByteArray& bytes)
{
    return !bytes.isEmpty() && bytes.size() <= MAX_PROMPT_IMAGE_BYTES && bytes_are_image(bytes);
}

// Tries up to eight names and returns an empty path when all are taken. The name is only looked
// up, not reserved, so callers create the file in a way that refuses an existing one: NewOnly or
// QFile::copy.
QString PromptLibraryStore::new_image_path(const QString& extension) const
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString candidate = QDir(image_dir_).filePath(_new_id(u"img"_s) + extension);
        if (!QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

QString PromptLibraryStore::_store_image(const QString& source)
{
    const QString text = trim_unicode(source);
    if (text.isEmpty()) {
        return {};
    }
    // This can throw, so callers should store an image before they change the record that will
    // name it.
    ensure_image_dir();

    if (text.startsWith(u"data:image/"_s)) {
        const qsizetype comma = text.indexOf(u',');
        if (comma < 0) {
            return {};
        }
        const QString header = text.left(comma);
        // For "data:image/png;base64" the media type is "data:image/png" and the subtype "png".
        const QString media_type = header.section(u';', 0, 0);
        const QString subtype = media_type.mid(media_type.indexOf(u'/') + 1);
        // Base64 takes 4 characters for 3 bytes; twice that leaves room for
        // line breaks and still refuses a body far over the limit undecoded.
        if (text.size() - comma - 1 > MAX_PROMPT_IMAGE_BYTES / 3 * 8) {
            return {};
        }
        const std::optional<QByteArray> body = decode_base64_body(QStringView(text).mid(comma + 1));
        if (!body || body->isEmpty() || body->size() > MAX_PROMPT_IMAGE_BYTES || !bytes_are_image(*body)) {
            return {};
        }
        const QString target = new_image_path(extension_for_subtype(subtype));
        if (target.isEmpty()) {
            return {};
        }
        QFile out(target);
        // The order matters: flush() passes Qt's buffer to the system, and only then can fsync put
        // those bytes on disk. The path is returned after that, so a record doesn't name a picture
        // that is still only in memory.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(*body) != body->size() || !out.flush()
            || ::fsync(out.handle()) != 0) {
            out.close();
            QFile::remove(target);
            return {};
        }
        return target;
    }

    const QFileInfo info(text);
    if (info.isFile()) {
        const QString resolved = info.canonicalFilePath();
        const QString folder = QFileInfo(resolved).absolutePath();
        // Both sides are resolved through symbolic links before they are compared. A picture
        // directly in the image folder keeps its path, so storing the same record again makes no
        // second copy.
        if (!resolved.isEmpty() && folder == QFileInfo(image_dir_).canonicalFilePath()) {
            return text;
        }
        if (info.size() > MAX_PROMPT_IMAGE_BYTES || !file_is_image(text)) {
            return {};
        }
        const QString suffix = info.suffix();
        const QString target = new_image_path(suffix.isEmpty() ? u".png"_s : u"."_s + suffix);
        if (target.isEmpty() || !QFile::copy(text, target)) {
            return {};
        }
        QFile copy(target);
        // The copy takes over the original's times. If it can't be opened for that, the picture is
        // still stored, with the times it got from copying.
        if (copy.open(QIODevice::ReadWrite)) {
            copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
            copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
        }
        return target;
    }

    // A web address is kept as it is and nothing is downloaded. The test is case-sensitive.
    if (text.startsWith(u"http://"_s) || text.startsWith(u"https://"_s)) {
        return text;
    }
    return {};
}

}  // namespace zorv
