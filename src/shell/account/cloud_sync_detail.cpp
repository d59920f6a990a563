/*
 * Matches file names against one fixed table of image endings and reads text members from JSON,
 * answering a miss with null, a fallback or an empty string.
 */
#include "shell/account/cloud_sync_detail.h"

#include "compat/text_util.h"

#include <array>

namespace zorv::sync_detail {

using namespace Qt::StringLiterals;

namespace {

// Static storage keeps the pointers that image_type_of hands out into this table valid for the
// whole run.
constexpr std::array IMAGE_TYPES = std::to_array<ImageType>({
    {".png"_L1, "image/png"_L1},
    {".jpg"_L1, "image/jpeg"_L1},
    {".jpeg"_L1, "image/jpeg"_L1},
    {".gif"_L1, "image/gif"_L1},
    {".webp"_L1, "image/webp"_L1},
    {".bmp"_L1, "image/bmp"_L1},
});

}  // namespace

const ImageType* image_type_of(const QString& name)
{
    for (const ImageType& type : IMAGE_TYPES) {
        if (name.endsWith(type.extension, Qt::CaseInsensitive))
            return &type;
    }
    return nullptr;
}

QString guess_mime(const QString& name)
{
    const ImageType* type = image_type_of(name);
    return type ? QString(type->mime) : u"application/octet-stream"_s;
}

QString trimmed_string(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    // Text of blanks alone also comes back empty, so the upload skips a prompt whose id is only
    // spaces.
    return trim_unicode(QString::fromStdString(it->get<std::string>()));
}

}  // namespace zorv::sync_detail
