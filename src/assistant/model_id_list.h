#pragma once

// The model-id lists of the assistant's settings, built without copying ids
// more than once: long fetched lists (thousands of ids per provider) are
// cleaned on every read of the settings. Ids keep their first position;
// blank ids and repeats (exact comparison) are skipped.
//
// The list refers to the texts it reads: a JSON list passed to add_items()
// must stay alive and unchanged while the ModelIdList is used.

#include "compat/json_text.h"

#include <QStringList>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// How a setting's text is read: a string trimmed (Unicode white space), a
// number as its text, anything else empty. A view into `value` when no trim
// is needed, else into `storage`.
std::string_view read_setting_text(const Json& value, std::string& storage);

class ModelIdList
{
public:
    ModelIdList() = default;
    ModelIdList(const ModelIdList&) = delete;
    ModelIdList& operator=(const ModelIdList&) = delete;

    // Every item of `list` read as text (nothing when it is not a list).
    void add_items(const Json& list);
    // One id, already trimmed; the list keeps its own copy.
    void add(std::string_view id);
    void add(const QString& id);
    // Puts `id` first unless it is blank or already in the list.
    void prepend_if_missing(std::string_view id);

    bool contains(std::string_view id) const;
    bool empty() const { return ids_.empty(); }
    size_t size() const { return ids_.size(); }
    std::string_view front() const { return ids_.front(); }
    const std::vector<std::string_view>& ids() const { return ids_; }

    Json to_json() const;
    QStringList to_qt() const;
    // Whether `list` is a JSON list of exactly these texts in this order.
    bool same_as(const Json& list) const;

private:
    void insert(std::string_view id, bool at_front);
    void grow();

    std::vector<std::string_view> ids_;
    std::vector<std::string_view> slots_;  // open addressing; an empty view is a free slot
    std::deque<std::string> owned_;  // texts that are not views into a read list
};

}  // namespace zorv
