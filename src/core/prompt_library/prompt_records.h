#pragma once

// The records of the prompt library (categories, prompts, numbered versions
// with up to five images), their ids and time stamps, the two paths of the
// library, and the tolerant readers that turn one JSON entry of prompts.json
// (or of a near layout with camelCase keys) into a record.

#include "compat/json_text.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

inline constexpr int PROMPT_LIBRARY_VERSION = 1;
inline constexpr int MAX_PROMPT_VERSION_IMAGES = 5;

struct PromptCategory
{
    QString id;
    QString name;
    qint64 order = 0;
    qint64 created_at = 0;  // milliseconds since the Unix epoch; 0 = not set
    qint64 updated_at = 0;
};

struct PromptVersion
{
    QString id;  // "v1", "v2", ...
    QString label;
    QString text;
    QStringList image_paths;  // at most MAX_PROMPT_VERSION_IMAGES, in display order
    qint64 created_at = 0;
    qint64 updated_at = 0;
};

struct PromptItem
{
    QString id;
    QString category_id;
    QString title;
    QString text;
    QString text_en;
    QString image_path;
    QList<PromptVersion> versions;
    bool is_favorite = false;
    qint64 created_at = 0;
    qint64 updated_at = 0;

    // The versions, never empty: a prompt without versions gets "v1" built
    // from its texts and image, and a version without an id gets "v<position>".
    // Completes the record in place.
    QList<PromptVersion>& version_list(qint64 now_ms = 0);
    // The version with exactly that id, else the first version.
    PromptVersion& version(const QString& version_id = {});
    // The first image of the first version, else image_path.
    QString first_image_path() const;
};

// The current time in whole milliseconds.
qint64 _now_ms();
// "<prefix>_" and the first 12 hex digits of a random UUID.
QString _new_id(const QString& prefix);
// All decimal digits of the text read as one number ("V1.2" -> 12); 0 without
// digits. Saturates instead of overflowing.
qint64 _version_number(const QString& label);
// A JSON value as trimmed text: null -> "", a number -> its decimal text.
QString _clean_str(const Json& value);

// <data folder>/prompts.json and <data folder>/prompt_images (the data folder is
// created on the way).
QString prompt_data_path();
QString prompt_image_dir();

// Readers of one array entry; nothing when the entry is dropped. `now_ms` stands
// in for missing times (0: the current time).
std::optional<PromptCategory> _category_from_raw(const Json& raw, qint64 fallback_order = 0, qint64 now_ms = 0);
std::optional<PromptVersion> _version_from_raw(const Json& raw, qint64 fallback_index = 1, qint64 now_ms = 0);
std::optional<PromptItem> _prompt_from_raw(const Json& raw, qint64 now_ms = 0);

// The objects of prompts.json, members in their written order.
Json to_json(const PromptCategory& category);
Json to_json(const PromptVersion& version);
Json to_json(const PromptItem& prompt);

}  // namespace zorv
