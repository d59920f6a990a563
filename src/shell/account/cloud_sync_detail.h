#pragma once

// What the upload and the apply of a cloud sync share: the image types a
// payload may carry, and reading a trimmed text member.

#include "compat/json_text.h"

#include <QLatin1StringView>
#include <QString>

namespace zorv::sync_detail {

struct ImageType
{
    QLatin1StringView extension;
    QLatin1StringView mime;
};

// The image type of a file name by its extension (any case), or null.
const ImageType* image_type_of(const QString& name);
// Its MIME type; "application/octet-stream" for any other name.
QString guess_mime(const QString& name);
// The member `key` of `object` as trimmed text; empty when it is missing
// or not a text.
QString trimmed_string(const Json& object, const char* key);

}  // namespace zorv::sync_detail
