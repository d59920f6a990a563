/*
 * Turns JSON of loosely fixed shape into categories, prompts and versions, and writes those
 * records back in one fixed layout. The readers accept several spellings of a key, fill in missing
 * ids, labels and times, and return nothing for an entry that can't be used, so a caller can skip
 * it and go on. Reading a prompt reads its versions with the same resolved time. A prompt leaves
 * the reader with at least one version, and version_list gives the same guarantee to prompts built
 * in other ways.
 */
#include "core/prompt_library/prompt_records.h"

#include "compat/text_util.h"
#include "core/data_folder.h"

#include <QDateTime>
#include <QDir>
#include <QUuid>
#include <cmath>
#include <limits>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// Zero or a negative time means "not given" and takes the system clock. Readers resolve once and
// pass the result down, so a prompt and its versions without times of their own get the same one.
qint64 resolve_now(qint64 now_ms)
{
    return now_ms > 0 ? now_ms : _now_ms();
}

// The pointer leads into `raw` itself: it is valid only while `raw` lives and is not changed. Null
// means the key is absent, whereas a key holding JSON null gives a pointer to that null.
const Json* member(const Json& raw, const char* key)
{
    const auto it = raw.find(key);
    return it == raw.end() ? nullptr : &*it;
}

// A | B: the value of A, or of B when A counts as missing.
const Json* either(const Json& raw, const char* a, const char* b)
{
    const Json* first = member(raw, a);
    if (first && loose_truth(*first)) {
        return first;
    }
    // B is returned even when it counts as missing too, so callers still have to check the value
    // and not just the pointer.
    return member(raw, b);
}

QString clean_member(const Json& raw, const char* key)
{
    const Json* value = member(raw, key);
    return value ? _clean_str(*value) : QString();
}

QString clean_either(const Json& raw, const char* a, const char* b)
{
    const Json* value = either(raw, a, b);
    return value ? _clean_str(*value) : QString();
}

// A whole number from a JSON number (fraction cut) or a text of decimal
// digits; nothing for anything else.
std::optional<qint64> whole_number(const Json& value)
{
    if (value.is_number_integer()) {
        // A uint64 can exceed the signed range; casting such a value would turn it negative, so it
        // is refused.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > std::uint64_t(std::numeric_limits<qint64>::max())) {
                return std::nullopt;
            }
            return qint64(u);
        }
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // The bound lies just below 2^63 (about 9.223e18), since casting a double outside the
        // range of qint64 is undefined. 1712.9 gives 1712; NaN and infinity give nothing.
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18) {
            return std::nullopt;
        }
        return qint64(d);
    }
    if (value.is_string()) {
        const QString text = trim_unicode(json_string(value));
        // Eighteen digits always fit a qint64, so toLongLong below can't overflow. A sign is not a
        // digit: "-5" gives nothing.
        if (text.isEmpty() || text.size() > 18) {
            return std::nullopt;
        }
        for (QChar c : text) {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
        }
        return text.toLongLong();
    }
    return std::nullopt;
}

// The first of the keys holding a whole number other than 0.
std::optional<qint64> whole_member(const Json& raw, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (const Json* value = member(raw, key)) {
            // A 0 is passed over like an unreadable value, and the next key gets its turn:
            // createdAt 0 with created_at 500 gives 500.
            if (const auto n = whole_number(*value); n && *n != 0) {
                return n;
            }
        }
    }
    return std::nullopt;
}

struct Times
{
    qint64 created;
    qint64 updated;
};

// Each time falls back on its own: created to `now`, updated to created. An entry with only
// createdAt 100 gets 100 for both.
Times read_times(const Json& raw, qint64 now)
{
    const qint64 created = whole_member(raw, {"createdAt", "created_at"}).value_or(now);
    const qint64 updated = whole_member(raw, {"updatedAt", "updated_at"}).value_or(created);
    return {created, updated};
}

QString title_from(const QString& text, const QString& text_en, const QString& fallback)
{
    const QString& source = !text.isEmpty() ? text : !text_en.isEmpty() ? text_en : fallback;
    return cut_code_points(source, 40);
}

Json string_array(const QStringList& items)
{
    Json array = Json::array();
    for (const QString& item : items) {
        array.push_back(to_std(item));
    }
    return array;
}

}  // namespace

qint64 _now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The first 12 of the 32 hex digits are kept, giving ids of the form cat_3fa85f645717. In a random
// UUID the fixed version digit comes 13th, so these 12 are all random.
QString _new_id(const QString& prefix)
{
    const QString hex = QUuid::createUuid().toString(QUuid::Id128);
    return prefix + u'_' + hex.left(12).toLower();
}

// Joins all digits of the label into one number, whatever stands between them: "V12" gives 12,
// "V1.2" also 12, and a label without digits 0.
qint64 _version_number(const QString& label)
{
    // With n at most this limit, n * 10 + 9 still fits a qint64. Past it n is pinned to a tenth of
    // the maximum, which is itself above the limit, so further digits leave it there.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 10 - 10;
    qint64 n = 0;
    bool any = false;
    for (QChar c : label) {
        // Decimal digits of any script count, as in the labels users type.
        const int digit = c.digitValue();
        // digitValue alone is not enough: a superscript two has the digit value 2 but is no
        // decimal digit.
        if (digit < 0 || !c.isDigit()) {
            continue;
        }
        any = true;
        n = n > limit ? std::numeric_limits<qint64>::max() / 10 : n * 10 + digit;
    }
    return any ? n : 0;
}

// Gives text for any JSON value, so a hand-edited file with a number as id or title still loads:
// null becomes empty, 7 becomes "7", and an array or object its JSON on one line.
QString _clean_str(const Json& value)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_string()) {
        return trim_unicode(json_string(value));
    }
    if (value.is_number_float()) {
        return to_qstring(real_to_text(value.get<double>()));
    }
    return trim_unicode(to_qstring(dump_json(value, JsonStyle::Line)));
}

QString prompt_data_path()
{
    return QDir(app_data_dir()).filePath(u"prompts.json"_s);
}

QString prompt_image_dir()
{
    return QDir(app_data_dir()).filePath(u"prompt_images"_s);
}

// Makes sure the list is not empty and that each version has an id, changing the prompt itself
// where needed. A prompt without versions gets a V1 built from its own text, or text_en when that
// is empty, and its image.
QList<PromptVersion>& PromptItem::version_list(qint64 now_ms)
{
    if (versions.isEmpty()) {
        PromptVersion first;
        first.id = u"v1"_s;
        first.label = u"V1"_s;
        first.text = !text.isEmpty() ? text : text_en;
        if (!image_path.isEmpty()) {
            first.image_paths = {image_path};
        }
        // The prompt's own times come before the clock, so filling in V1 doesn't make an old
        // prompt look newly edited.
        const qint64 when = updated_at != 0 ? updated_at : created_at != 0 ? created_at : resolve_now(now_ms);
        first.created_at = when;
        first.updated_at = when;
        versions.append(first);
    }
    // Read without detaching: a list shared with a copy (the file writer's
    // or a caller's) stays shared unless a version really needs an id.
    for (qsizetype i = 0; i < versions.size(); ++i) {
        if (std::as_const(versions)[i].id.isEmpty()) {
            versions[i].id = u"v"_s + QString::number(i + 1);
        }
    }
    return versions;
}

// An unknown id gives the first version, not an error; a caller that must tell the two apart
// compares the id of the result. version_list guarantees that first() has something to return. The
// reference holds only until the version list changes.
PromptVersion& PromptItem::version(const QString& version_id)
{
    QList<PromptVersion>& list = version_list();
    for (PromptVersion& v : list) {
        if (v.id == version_id) {
            return v;
        }
    }
    return list.first();
}

// Looks at the first version only, then at the prompt's own image; an image held just by a later
// version is not found. Being const, it adds no V1.
QString PromptItem::first_image_path() const
{
    if (!versions.isEmpty() && !versions.first().image_paths.isEmpty()) {
        return versions.first().image_paths.first();
    }
    return image_path;
}

std::optional<PromptCategory> _category_from_raw(const Json& raw, qint64 fallback_order, qint64 now_ms)
{
    if (!raw.is_object()) {
        return std::nullopt;
    }
    PromptCategory category;
    category.name = clean_member(raw, "name");
    if (category.name.isEmpty()) {
        return std::nullopt;
    }
    const Times times = read_times(raw, resolve_now(now_ms));
    category.created_at = times.created;
    category.updated_at = times.updated;
    category.id = clean_member(raw, "id");
    if (category.id.isEmpty()) {
        category.id = _new_id(u"cat"_s);
    }
    // An order of 0 reads as missing here, so a category saved with 0 comes back with
    // fallback_order.
    category.order = whole_member(raw, {"order"}).value_or(fallback_order);
    return category;
}

std::optional<PromptVersion> _version_from_raw(const Json& raw, qint64 fallback_index, qint64 now_ms)
{
    if (!raw.is_object()) {
        return std::nullopt;
    }
    PromptVersion version;
    const QString position = QString::number(fallback_index);
    // A label that is present but empty stays empty; only an absent key gets "V" and the position.
    // The id differs: an empty one is replaced too.
    version.label = raw.contains("label") ? clean_member(raw, "label") : u"V"_s + position;
    version.id = clean_member(raw, "id");
    if (version.id.isEmpty()) {
        version.id = u"v"_s + position;
    }
    version.text = clean_either(raw, "text", "content");
    const Json* images = either(raw, "image_paths", "images");
    if (images && images->is_array()) {
        for (const Json& entry : *images) {
            const QString path = _clean_str(entry);
            if (path.isEmpty()) {
                continue;
            }
            version.image_paths.append(path);
            // Blank entries were skipped before this count, so they don't use up the limit. Images
            // past it are dropped.
            if (version.image_paths.size() == MAX_PROMPT_VERSION_IMAGES) {
                break;
            }
        }
    } else if (const QString single = clean_either(raw, "image_path", "image"); !single.isEmpty()) {
        version.image_paths.append(single);
    }
    const Times times = read_times(raw, resolve_now(now_ms));
    version.created_at = times.created;
    version.updated_at = times.updated;
    return version;
}

std::optional<PromptItem> _prompt_from_raw(const Json& raw, qint64 now_ms)
{
    if (!raw.is_object()) {
        return std::nullopt;
    }
    const qint64 now = resolve_now(now_ms);
    PromptItem prompt;
    prompt.text = clean_member(raw, "text");
    prompt.text_en = clean_either(raw, "textEn", "text_en");
    // An empty title in the data is kept as it is. Only a missing key derives one from the first
    // 40 code points of the text.
    prompt.title
        = raw.contains("title") ? clean_member(raw, "title") : title_from(prompt.text, prompt.text_en, u"Untitled"_s);
    const Json* versions = member(raw, "versions");
    const bool has_version_array = versions && versions->is_array();
    // A version array is enough to keep a prompt, even an empty one: {"versions": []} loads as
    // "Untitled" with an empty V1.
    if (prompt.text.isEmpty() && prompt.text_en.isEmpty() && !has_version_array) {
        return std::nullopt;
    }
    const Times times = read_times(raw, now);
    prompt.created_at = times.created;
    prompt.updated_at = times.updated;
    if (has_version_array) {
        qint64 position = 0;
        for (const Json& entry : *versions) {
            // Counted before the entry is read, so unusable entries take up a number as well: if
            // the first of two is not an object, the second defaults to v2 and V2.
            ++position;
            if (auto version = _version_from_raw(entry, position, now)) {
                prompt.versions.append(std::move(*version));
            }
        }
    }
    const QString single_image = clean_either(raw, "image", "image_path");
    if (prompt.versions.isEmpty()) {
        PromptVersion first;
        first.id = u"v1"_s;
        first.label = u"V1"_s;
        first.text = !prompt.text.isEmpty() ? prompt.text : prompt.text_en;
        if (!single_image.isEmpty()) {
            first.image_paths.append(single_image);
        }
        first.created_at = prompt.created_at;
        first.updated_at = prompt.updated_at;
        prompt.versions.append(first);
    }
    prompt.id = clean_member(raw, "id");
    if (prompt.id.isEmpty()) {
        prompt.id = _new_id(u"prompt"_s);
    }
    prompt.category_id = clean_either(raw, "categoryId", "category_id");
    // Kept even when the versions came from the array and the image went into none of them.
    prompt.image_path = single_image;
    const Json* favorite = either(raw, "isFavorite", "is_favorite");
    prompt.is_favorite = favorite && loose_truth(*favorite);
    return prompt;
}

Json to_json(const PromptCategory& category)
{
    Json out = Json::object();
    out["id"] = to_std(category.id);
    out["name"] = to_std(category.name);
    out["order"] = category.order;
    out["created_at"] = category.created_at;
    out["updated_at"] = category.updated_at;
    return out;
}

Json to_json(const PromptVersion& version)
{
    Json out = Json::object();
    out["id"] = to_std(version.id);
    out["label"] = to_std(version.label);
    out["text"] = to_std(version.text);
    out["image_paths"] = string_array(version.image_paths);
    out["created_at"] = version.created_at;
    out["updated_at"] = version.updated_at;
    return out;
}

// Writes the versions as they stand and fills in nothing: a caller that needs V1 in the output
// calls version_list first. Keys go out in the underscore spelling only, which the reader accepts
// as its second choice.
Json to_json(const PromptItem& prompt)
{
    Json versions = Json::array();
    for (const PromptVersion& version : prompt.versions) {
        versions.push_back(to_json(version));
    }
    Json out = Json::object();
    out["id"] = to_std(prompt.id);
    out["category_id"] = to_std(prompt.category_id);
    out["title"] = to_std(prompt.title);
    out["text"] = to_std(prompt.text);
    out["text_en"] = to_std(prompt.text_en);
    out["image_path"] = to_std(prompt.image_path);
    out["versions"] = std::move(versions);
    out["is_favorite"] = prompt.is_favorite;
    out["created_at"] = prompt.created_at;
    out["updated_at"] = prompt.updated_at;
    return out;
}

}  // namespace zorv
