/*
 * Collects model ids from JSON lists and single texts into an ordered list without repeats.
 * Reading an item gives a view, either into the JSON or into a text the list keeps in a deque. The
 * adding methods ask contains() first and then call insert(), which puts the same view into the
 * order vector and into a hash table with linear probing. Ids are not removed one by one, so a
 * probe may stop at the first free slot.
 */
#include "assistant/model_id_list.h"

#include "compat/text_util.h"

#include <functional>

namespace zorv {

namespace {

bool plain_ascii_edge(unsigned char c)
{
    return c > 0x20 && c < 0x7f;
}

}  // namespace

// The view lasts only while both `value` and `storage` stay unchanged: reusing `storage` for the
// next item overwrites the text behind an earlier view.
std::string_view read_setting_text(const Json& value, std::string& storage)
{
    switch (value.type()) {
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // Ids are nearly always plain ASCII: the Unicode trim only runs when
        // an end of the text could be white space.
        if (text.empty()
            || (plain_ascii_edge(static_cast<unsigned char>(text.front()))
                && plain_ascii_edge(static_cast<unsigned char>(text.back()))))
            return text;
        storage = trim_unicode(QString::fromStdString(text)).toStdString();
        return storage;
    }
    case Json::value_t::number_integer:
        storage = std::to_string(value.get<std::int64_t>());
        return storage;
    case Json::value_t::number_unsigned:
        storage = std::to_string(value.get<std::uint64_t>());
        return storage;
    case Json::value_t::number_float:
        storage = real_to_text(value.get<double>());
        return storage;
    default:
        return {};
    }
}

void ModelIdList::add_items(const Json& list)
{
    if (!list.is_array())
        return;
    ids_.reserve(ids_.size() + list.size());
    std::string storage;
    for (const Json& item : list) {
        storage.clear();
        const std::string_view id = read_setting_text(item, storage);
        if (id.empty() || contains(id))
            continue;
        // The view points into `storage`, which the next round clears, so the text moves into the
        // deque first. A deque keeps its elements in place when it grows at the end; in a vector,
        // short strings would move and leave the views dangling.
        if (id.data() == storage.data())
            insert(owned_.emplace_back(std::move(storage)), false);
        else
            insert(id, false);
    }
}

void ModelIdList::add(std::string_view id)
{
    if (!id.empty() && !contains(id))
        insert(owned_.emplace_back(id), false);
}

void ModelIdList::add(const QString& id)
{
    add(std::string_view(id.toStdString()));
}

void ModelIdList::prepend_if_missing(std::string_view id)
{
    if (!id.empty() && !contains(id))
        insert(owned_.emplace_back(id), true);
}

bool ModelIdList::contains(std::string_view id) const
{
    // Without this test the mask of an empty table would wrap around to the largest size_t.
    if (slots_.empty())
        return false;
    const size_t mask = slots_.size() - 1;
    // The loop ends because insert() keeps at least half of the slots free.
    for (size_t slot = std::hash<std::string_view>()(id) & mask;; slot = (slot + 1) & mask) {
        if (slots_[slot].empty())
            return false;
        if (slots_[slot] == id)
            return true;
    }
}

void ModelIdList::insert(std::string_view id, bool at_front)
{
    // Counts the id about to be added: with 16 slots the ninth gives (8 + 1) * 2 = 18 > 16, so the
    // table doubles to 32.
    if ((ids_.size() + 1) * 2 > slots_.size())
        grow();
    const size_t mask = slots_.size() - 1;
    size_t slot = std::hash<std::string_view>()(id) & mask;
    while (!slots_[slot].empty())
        slot = (slot + 1) & mask;
    slots_[slot] = id;
    // Slots hold the texts, not positions in ids_, so shifting the order leaves the table valid.
    if (at_front)
        ids_.insert(ids_.begin(), id);
    else
        ids_.push_back(id);
}

void ModelIdList::grow()
{
    // The capacity stays a power of two, which lets `hash & mask` stand in for a modulo.
    size_t capacity = slots_.empty() ? 16 : slots_.size() * 2;
    while (capacity < (ids_.size() + 1) * 2)
        capacity *= 2;
    // An id's slot depends on the mask, so the old table is dropped and refilled from ids_.
    slots_.assign(capacity, std::string_view());
    const size_t mask = capacity - 1;
    for (const std::string_view id : ids_) {
        size_t slot = std::hash<std::string_view>()(id) & mask;
        while (!slots_[slot].empty())
            slot = (slot + 1) & mask;
        slots_[slot] = id;
    }
}

Json ModelIdList::to_json() const
{
    Json list = Json::array();
    auto& items = list.get_ref<Json::array_t&>();
    items.reserve(ids_.size());
    for (const std::string_view id : ids_)
        items.emplace_back(std::string(id));
    return list;
}

QStringList ModelIdList::to_qt() const
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(ids_.size()));
    for (const std::string_view id : ids_)
        out << QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    return out;
}

bool ModelIdList::same_as(const Json& list) const
{
    if (!list.is_array() || list.size() != ids_.size())
        return false;
    for (size_t i = 0; i < ids_.size(); ++i) {
        const Json& item = list[i];
        // Compares the raw text: an item such as " a" or the number 5 differs from the cleaned id
        // "a" or "5".
        if (!item.is_string() || item.get_ref<const std::string&>() != ids_[i])
            return false;
    }
    return true;
}

}  // namespace zorv
