/*
 * Keeps the dashboard's state as one JSON object in memory and moves it to and from disk. Loading
 * lays the file's members over a set of defaults, without checking most value types, so the
 * getters test the type and fall back on each read. Setters clean their input and replace one
 * whole member in memory; nothing reaches the disk until a save. Saving works on a copy that has
 * its chat keys protected and the corrupt-file guard consulted before the write. The small helpers
 * at the top hold the cleaning rules that getters and setters share.
 */
#include "core/dashboard_core/dashboard_data_manager.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/dashboard_core/ai_chat_credentials.h"
#include "core/dashboard_core/country_resolver.h"
#include "core/dashboard_core/json_values.h"
#include "core/dashboard_core/subscription_item.h"
#include "core/data_folder.h"
#include "core/ordered_file_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

// Makes an owning copy that ends in a null character. A string_view promises no terminator, so
// callers that need c_str() go through this.
std::string key(std::string_view name)
{
    return std::string(name);
}

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One shared null value, so that member_of() can return a reference even when there is nothing to
// refer to.
const Json& missing_value()
{
    static const Json missing;
    return missing;
}

// Reads a member without adding it, which operator[] on a mutable object would do. The reference
// points into `object` and is good only while that member stays in place.
const Json& member_of(const Json& object, const char* name)
{
    if (!object.is_object())
        return missing_value();
    const auto it = object.find(name);
    return it == object.end() ? missing_value() : *it;
}

Json string_array(const QStringList& list)
{
    Json array = Json::array();
    for (const QString& text : list)
        array.push_back(text.toStdString());
    return array;
}

// Each element's text trimmed, empty ones and repeats dropped.
QStringList clean_list(const Json& value)
{
    QStringList out;
    if (!value.is_array())
        return out;
    QSet<QString> taken;
    for (const auto& element : value) {
        const QString text = json_trimmed_text(element);
        // The first occurrence keeps its place: the texts " a", "b", "a" give a, b.
        if (!text.isEmpty() && !taken.contains(text)) {
            taken.insert(text);
            out << text;
        }
    }
    return out;
}

// The same rule for lists that come from callers, so a list cleaned when it is set reads back
// unchanged.
QStringList clean_list(const QStringList& values)
{
    QStringList out;
    QSet<QString> taken;
    for (const QString& value : values) {
        const QString text = trim_unicode(value);
        if (!text.isEmpty() && !taken.contains(text)) {
            taken.insert(text);
            out << text;
        }
    }
    return out;
}

// These three ids are also the full set that the card order setter accepts, and the getter's limit
// of three matches their number.
QStringList top_metrics_defaults()
{
    return {QString::fromLatin1(MINI_RATE_WIDGET_ID), QString::fromLatin1(SERVER_STATUS_WIDGET_ID),
        QString::fromLatin1(TIMELINE_SCHEDULE_WIDGET_ID)};
}

QStringList widget_order_defaults()
{
    return {QString::fromLatin1(TOP_METRICS_WIDGET_ID), QString::fromLatin1(SUBSCRIPTION_WIDGET_ID)};
}

QStringList mini_rate_defaults()
{
    QStringList out;
    for (const auto code : DEFAULT_MINI_RATE_CURRENCIES)
        out << qs(code);
    return out;
}

// Names are folded to upper case, so two entries can meet on one code; the later one then replaces
// the earlier. An empty amount is kept, an empty code is not.
QMap<QString, QString> clean_amounts(const QList<QPair<QString, QString>>& entries)
{
    QMap<QString, QString> out;
    for (const auto& [name, value] : entries) {
        const QString code = trim_unicode(name).toUpper();
        if (!code.isEmpty())
            out.insert(code, trim_unicode(value));
    }
    return out;
}

// An entry is dropped when its target is blank or its code does not normalise, so a reader never
// gets a target with an empty country. When two names trim to the same target the later entry
// wins.
QMap<QString, QString> clean_country_cache(const QList<QPair<QString, QString>>& entries)
{
    QMap<QString, QString> out;
    for (const auto& [name, value] : entries) {
        const QString target = trim_unicode(name);
        const QString code = _normalize_country_code(value);
        if (!target.isEmpty() && !code.isEmpty())
            out.insert(target, code);
    }
    return out;
}

// Works for QMap with text keys and values. Map keys are unique, so each can be appended as a new
// member.
template <typename Map> Json string_object(const Map& map)
{
    Json object = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        append_distinct_member(object, it.key().toStdString(), it.value().toStdString());
    return object;
}

// Flattens an object into pairs before cleaning, because cleaning may change names and make two of
// them equal. The caller must have checked that it is an object.
QList<QPair<QString, QString>> text_entries(const Json& object)
{
    QList<QPair<QString, QString>> out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.append({QString::fromStdString(it.key()), json_value_text(it.value())});
    return out;
}

QStringList safe_targets(const QStringList& targets)
{
    QStringList out;
    for (const QString& target : targets) {
        if (is_safe_monitor_target(target))
            out << target;
    }
    return out;
}

// A stable id for a stored record that has none: the same file content
// gives the same id in every instance, so readers agree until it is saved.
QString derived_id(const Json& element, std::size_t index)
{
    // Fixed for good: another namespace would give every record without an id a different one.
    static const QUuid NAMESPACE = QUuid::fromString(QStringLiteral("{6c1b7e7a-3f5d-4f43-9a57-0d2b8a6f1c42}"));
    // The position is part of the seed, so two identical records still get different ids: the
    // first is hashed as "0|" and its JSON text, the second as "1|" and the same text.
    const QByteArray seed
        = QByteArray::number(static_cast<qulonglong>(index)) + '|' + dump_json_bytes(element, JsonStyle::Line);
    return QUuid::createUuidV5(NAMESPACE, seed).toString(QUuid::WithoutBraces).toLower();
}

// The element with "id" in front when it had none.
void give_id(Json& element, std::size_t index)
{
    if (!element.is_object())
        return;
    // An id that is blank after trimming counts as none and is replaced.
    const auto it = element.find("id");
    if (it != element.end() && !json_trimmed_text(*it).isEmpty())
        return;
    Json rebuilt = Json::object();
    // Has to be worked out before the loop below moves the members out of `element`, since the
    // hash covers the whole record.
    rebuilt["id"] = derived_id(element, index).toStdString();
    for (auto m = element.begin(); m != element.end(); ++m) {
        // Leaves out the blank id, which would otherwise appear a second time.
        if (m.key() != "id")
            append_distinct_member(rebuilt, m.key(), std::move(m.value()));
    }
    element = std::move(rebuilt);
}

// Takes the wide type so that a large stored number is limited before it is narrowed to int: 40
// becomes 28 and 0 becomes 1.
int clamp_zoom(long long zoom)
{
    return static_cast<int>(std::clamp<long long>(zoom, TIMELINE_ZOOM_MIN, TIMELINE_ZOOM_MAX));
}

}  // namespace

// The names set here must match DASHBOARD_MEMBERS. load() copies the members found in this object
// first and then those of the file that are not in that list, so a name missing here would be lost
// from the file's data, and one missing there would be appended twice.
Json _dashboard_defaults()
{
    Json data = Json::object();
    data["widget_order"] = string_array(widget_order_defaults());
    data["top_metrics_card_order"] = string_array(top_metrics_defaults());
    Json visibility = Json::object();
    for (const auto name : DASHBOARD_VISIBILITY_KEYS)
        visibility[key(name)] = true;
    data["dashboard_visibility"] = visibility;
    data["mini_rate_currencies"] = string_array(mini_rate_defaults());
    data["mini_rate_amounts"] = Json::object();
    data["mini_rate_active_index"] = 0;
    data["settlement_currency"] = "USD";
    data["servers"] = Json::array();
    data["ping_targets"] = Json::array();
    data["server_country_cache"] = Json::object();
    data["section_states"] = Json::object();
    data["group_orders"] = Json::object();
    data["item_order"] = Json::array();
    data["schedule_events"] = Json::array();
    data["timeline_zoom"] = TIMELINE_ZOOM_DEFAULT;
    data[key(TAG_CATEGORY_DATA_KEY)] = _default_tag_categories().to_json();
    data["ai_chat"] = Json::object();
    return data;
}

DashboardDataManager::DashboardDataManager()
    : DashboardDataManager(QDir(app_data_dir()).filePath(QStringLiteral("dashboard.json")))
{ }

// Starts from the defaults, so the object is usable even when there is no file to load.
DashboardDataManager::DashboardDataManager(const QString& path)
    : path_(path)
    , data_(_dashboard_defaults())
{
    load();
}

void DashboardDataManager::load()
{
    // A state still being written in the background is read as written.
    OrderedFileWriter::flush_file(path_);
    // Reset before anything can fail: each early return below leaves complete defaults and no
    // remains of an earlier load.
    data_ = _dashboard_defaults();
    const QFileInfo info(path_);
    // A missing file is the normal first start and not a corrupt one, so the guard is not told.
    if (!info.exists() || !info.isFile())
        return;
    const auto bytes = read_whole_file(path_);
    if (!bytes) {
        // The file is there but its bytes could not be had. Marking it keeps the next save from
        // simply replacing content that was never seen.
        corrupt_guard_.mark_corrupt(path_);
        return;
    }
    JsonReadOptions options;
    options.allow_bom = true;
    const auto parsed = parse_json(*bytes, options);
    if (!parsed || !parsed->is_object()) {
        // Keep the unreadable file: it is set aside before the first save.
        corrupt_guard_.mark_corrupt(path_);
        return;
    }
    // The known members in their order, then the others in the file's order.
    Json merged = Json::object();
    // Goes through the defaults and takes the file's value where there is one, whatever its type.
    // A file with only "servers" thus ends up with that list and the defaults for the rest.
    for (auto it = data_.begin(); it != data_.end(); ++it) {
        const auto found = parsed->find(it.key());
        append_distinct_member(merged, it.key(), found != parsed->end() ? *found : it.value());
    }
    // Members this store does not know are carried along, so a load followed by a save does not
    // lose them.
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        if (std::find(DASHBOARD_MEMBERS.begin(), DASHBOARD_MEMBERS.end(), it.key()) == DASHBOARD_MEMBERS.end())
            append_distinct_member(merged, it.key(), it.value());
    }
    // The tag lists are brought into shape already here, so what data() shows and what is saved
    // have the normal form without a call to the getter.
    merged[key(TAG_CATEGORY_DATA_KEY)] = _normalize_tag_categories(merged[key(TAG_CATEGORY_DATA_KEY)]).to_json();
    data_ = std::move(merged);
    // Works on data_, so it has to follow the assignment above.
    give_ids_to_stored_records();
}

// Changes memory only; the ids reach the file with the next save. The position passed on is the
// one in the stored list, the same that the getters use for their own fallback.
void DashboardDataManager::give_ids_to_stored_records()
{
    for (const char* name : {"servers", "schedule_events"}) {
        Json& list = data_[name];
        if (!list.is_array())
            continue;
        for (std::size_t i = 0; i < list.size(); ++i)
            give_id(list[i], i);
    }
}

Json DashboardDataManager::prepare_save()
{
    // All changes are made to this copy. If the guard refuses further down, the exception leaves
    // data_ untouched.
    Json to_write = data_;
    // Keys that an older file held in plain are protected now; one that
    // cannot be protected stays as the file already had it.
    Json& ai_chat = to_write["ai_chat"];
    if (ai_chat.is_object() && has_plain_ai_chat_credentials(ai_chat)) {
        // Protection writes to a separate object, and the original is replaced only on success, so
        // a failure cannot leave the settings half converted.
        Json protected_chat;
        if (protect_ai_chat_credentials(ai_chat, protected_chat))
            ai_chat = std::move(protected_chat);
    }
    // Must come before any write, because the write replaces the file and with it the content that
    // was to be set aside.
    if (!corrupt_guard_.before_save())
        throw DashboardSaveError(
            QStringLiteral("Could not save the dashboard data: the unreadable file %1 could not be "
                           "copied aside, so it was left as it is.")
                .arg(path_)
                .toStdString());
    // Done here and not in save(), so that a caller who writes the returned object itself gets the
    // same effect.
    invalidate_saved_tag_categories();
    return to_write;
}

// Runs the preparation and the write on the calling thread. Both can throw, and the assignment to
// data_ comes after both.
void DashboardDataManager::save()
{
    Json to_write = prepare_save();
    QString error;
    if (!save_file_atomic(path_, dump_json_bytes(to_write, JsonStyle::Pretty), &error))
        throw DashboardSaveError(
            QStringLiteral("Could not save the dashboard data to %1: %2").arg(path_, error).toStdString());
    // Memory takes over what is now on disk, including keys that were protected on the way, so the
    // next save need not convert them again.
    data_ = std::move(to_write);
}

// The reference points into data_ and must not be held across a setter or load(). A member that is
// absent comes back as null.
const Json& DashboardDataManager::member(std::string_view name) const
{
    return member_of(data_, key(name).c_str());
}

// Replaces the old value as a whole, so setters must pass the complete list or object.
void DashboardDataManager::set_member(std::string_view name, Json value)
{
    data_[key(name)] = std::move(value);
}

QStringList DashboardDataManager::get_widget_order() const
{
    const Json& value = member("widget_order");
    if (!value.is_array())
        return widget_order_defaults();
    const QStringList order = clean_list(value);
    // An array with nothing usable in it counts as no order at all, so the dashboard always has
    // its widgets.
    return order.isEmpty() ? widget_order_defaults() : order;
}

// Only blanks are dropped here; repeats are stored and then removed by the getter. An empty order
// is stored as such and reads back as the defaults.
void DashboardDataManager::set_widget_order(const QStringList& order)
{
    QStringList out;
    for (const QString& id : order) {
        const QString text = trim_unicode(id);
        if (!text.isEmpty())
            out << text;
    }
    set_member("widget_order", string_array(out));
}

QStringList DashboardDataManager::get_top_metrics_card_order() const
{
    const Json& value = member("top_metrics_card_order");
    if (!value.is_array())
        return top_metrics_defaults();
    QStringList order = clean_list(value);
    // Cards the stored order does not mention follow in their default order: a stored
    // "timeline_schedule" alone gives timeline_schedule, mini_rate, server_status.
    for (const QString& id : top_metrics_defaults()) {
        if (!order.contains(id))
            order << id;
    }
    return order.mid(0, 3);
}

// Unknown ids are dropped and absent ones added, so what is stored is always an arrangement of the
// three default cards.
void DashboardDataManager::set_top_metrics_card_order(const QStringList& order)
{
    const QStringList defaults = top_metrics_defaults();
    QStringList out;
    for (const QString& id : clean_list(order)) {
        if (defaults.contains(id))
            out << id;
    }
    for (const QString& id : defaults) {
        if (!out.contains(id))
            out << id;
    }
    set_member("top_metrics_card_order", string_array(out));
}

QMap<QString, bool> DashboardDataManager::get_dashboard_visibility() const
{
    const Json& value = member("dashboard_visibility");
    QMap<QString, bool> out;
    for (const auto name : DASHBOARD_VISIBILITY_KEYS) {
        const Json& stored = member_of(value, key(name).c_str());
        // The explicit test for the key tells an absent switch, which is on, from one stored as
        // null, which goes through loose_truth(). If the member is not an object, every switch is
        // on.
        out.insert(qs(name), value.is_object() && value.contains(key(name)) ? loose_truth(stored) : true);
    }
    return out;
}

// Writes the full set of switches in their fixed order. One that is absent from the map is stored
// as on, and names outside the list are ignored.
void DashboardDataManager::set_dashboard_visibility(const QMap<QString, bool>& visibility)
{
    Json out = Json::object();
    for (const auto name : DASHBOARD_VISIBILITY_KEYS)
        out[key(name)] = visibility.value(qs(name), true);
    set_member("dashboard_visibility", std::move(out));
}

QStringList DashboardDataManager::get_mini_rate_currencies() const
{
    const Json& value = member("mini_rate_currencies");
    if (!value.is_array())
        return mini_rate_defaults();
    // The first four distinct codes.
    QStringList out;
    for (const auto& element : value) {
        // Upper case comes before the comparison, so "usd" and "USD" count as one code.
        const QString code = json_trimmed_text(element).toUpper();
        if (!code.isEmpty() && !out.contains(code))
            out << code;
        if (out.size() == 4)
            break;
    }
    return out.isEmpty() ? mini_rate_defaults() : out;
}

void DashboardDataManager::set_mini_rate_currencies(const QStringList& codes)
{
    QStringList out;
    for (const QString& code : codes) {
        const QString text = trim_unicode(code).toUpper();
        if (!text.isEmpty())
            out << text;
    }
    set_member("mini_rate_currencies", string_array(out.mid(0, 4)));
}

QMap<QString, QString> DashboardDataManager::get_mini_rate_amounts() const
{
    const Json& value = member("mini_rate_amounts");
    if (!value.is_object())
        return {};
    return clean_amounts(text_entries(value));
}

// The map arrives sorted, with upper case ahead of lower case. Given USD = 1 and usd = 2, the
// second entry is met later and USD = 2 is stored.
void DashboardDataManager::set_mini_rate_amounts(const QMap<QString, QString>& amounts)
{
    QList<QPair<QString, QString>> entries;
    for (auto it = amounts.cbegin(); it != amounts.cend(); ++it)
        entries.append({it.key(), it.value()});
    set_member("mini_rate_amounts", string_object(clean_amounts(entries)));
}

// Negative values become 0; the index is not compared with the number of currencies.
void DashboardDataManager::set_mini_rate_active_index(int index)
{
    set_member("mini_rate_active_index", std::max(0, index));
}

QString DashboardDataManager::get_settlement_currency() const
{
    const QString code = json_trimmed_text(member("settlement_currency")).toUpper();
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

void DashboardDataManager::set_settlement_currency(const QString& code)
{
    const QString text = trim_unicode(code).toUpper();
    set_member("settlement_currency", (text.isEmpty() ? QStringLiteral("USD") : text).toStdString());
}

// Builds the records anew on each call and repairs them only in the result; the stored JSON stays
// as it is. Elements that are no object or have no target are skipped.
QList<ServerRecord> DashboardDataManager::get_servers() const
{
    const Json& value = member("servers");
    QList<ServerRecord> out;
    if (!value.is_array())
        return out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& element = value[i];
        if (!element.is_object())
            continue;
        ServerRecord record;
        record.target = json_trimmed_text(member_of(element, "target"));
        if (record.target.isEmpty())
            continue;
        const Json& cycle = member_of(element, "billing_cycle");
        // A missing cycle and an unknown one both end up as yearly, so callers get a key that
        // is_billing_key() accepts.
        record.billing_cycle = cycle.is_null() ? QStringLiteral("yearly") : json_trimmed_text(cycle).toLower();
        if (!is_billing_key(record.billing_cycle))
            record.billing_cycle = QStringLiteral("yearly");
        const auto amount = json_number(member_of(element, "billing_amount"));
        // Written as a test for greater than zero, so that NaN, for which the comparison is false,
        // also ends as 0.
        record.billing_amount = amount && *amount > 0 ? *amount : 0.0;
        record.id = json_trimmed_text(member_of(element, "id"));
        // Uses the index in the stored list, not in the result, so skipped elements do not shift
        // the ids of those after them.
        if (record.id.isEmpty())
            record.id = derived_id(element, i);
        record.name = json_trimmed_text(member_of(element, "name"));
        record.provider = json_trimmed_text(member_of(element, "provider"));
        record.note = json_trimmed_text(member_of(element, "note"));
        record.created_at = json_trimmed_text(member_of(element, "created_at"));
        record.currency = json_trimmed_text(member_of(element, "currency")).toUpper();
        if (record.currency.isEmpty())
            record.currency = QStringLiteral("CNY");
        // Looked up with find() and not member_of(), because an absent switch means on while a
        // stored null is judged by loose_truth().
        const auto enabled = element.find("monitor_enabled");
        record.monitor_enabled = enabled == element.end() ? true : loose_truth(*enabled);
        out.append(record);
    }
    return out;
}

// Replaces the whole list. Each object is built from the record's fields alone, so other members
// of a stored server are not carried over.
void DashboardDataManager::set_servers(const QList<ServerRecord>& servers)
{
    Json out = Json::array();
    for (const ServerRecord& record : servers) {
        const QString target = trim_unicode(record.target);
        if (target.isEmpty())
            continue;
        QString id = trim_unicode(record.id);
        // A new record gets a fresh id here. It is not written back to the caller's record, which
        // has to read the list again to learn it.
        if (id.isEmpty())
            id = new_uuid_text();
        QString cycle = trim_unicode(record.billing_cycle).toLower();
        // Only an empty cycle is filled in. Other text is stored in lower case, and get_servers()
        // reads an unknown one as yearly.
        if (cycle.isEmpty())
            cycle = QStringLiteral("yearly");
        QString currency = trim_unicode(record.currency).toUpper();
        if (currency.isEmpty())
            currency = QStringLiteral("CNY");
        // NaN needs a test of its own because it is not less than 0. Positive infinity passes this
        // line and becomes 0 where the amount is stored, since JSON has no such number.
        const double amount
            = (std::isnan(record.billing_amount) || record.billing_amount < 0) ? 0.0 : record.billing_amount;
        Json object = Json::object();
        object["id"] = id.toStdString();
        object["name"] = trim_unicode(record.name).toStdString();
        object["provider"] = trim_unicode(record.provider).toStdString();
        object["target"] = target.toStdString();
        object["billing_amount"] = std::isinf(amount) ? 0.0 : amount;
        object["billing_cycle"] = cycle.toStdString();
        object["currency"] = currency.toStdString();
        object["note"] = trim_unicode(record.note).toStdString();
        object["monitor_enabled"] = record.monitor_enabled;
        object["created_at"] = trim_unicode(record.created_at).toStdString();
        out.push_back(std::move(object));
    }
    set_member("servers", std::move(out));
}

QStringList DashboardDataManager::get_ping_targets() const
{
    return safe_targets(clean_list(member("ping_targets")));
}

void DashboardDataManager::set_ping_targets(const QStringList& targets)
{
    set_member("ping_targets", string_array(safe_targets(clean_list(targets))));
}

QMap<QString, QString> DashboardDataManager::get_server_country_cache() const
{
    const Json& value = member("server_country_cache");
    if (!value.is_object())
        return {};
    return clean_country_cache(text_entries(value));
}

void DashboardDataManager::set_server_country_cache(const QMap<QString, QString>& cache)
{
    QList<QPair<QString, QString>> entries;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        entries.append({it.key(), it.value()});
    // Uses the getter's cleaning too, so an entry that could not be read back is not stored.
    set_member("server_country_cache", string_object(clean_country_cache(entries)));
}

// Section names are free here: every key of the object is returned, with no list of known ones and
// no trimming.
QMap<QString, bool> DashboardDataManager::get_section_states() const
{
    const Json& value = member("section_states");
    QMap<QString, bool> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it)
        out.insert(QString::fromStdString(it.key()), loose_truth(it.value()));
    return out;
}

void DashboardDataManager::set_section_states(const QMap<QString, bool>& states)
{
    Json out = Json::object();
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        append_distinct_member(out, it.key().toStdString(), it.value());
    set_member("section_states", std::move(out));
}

QMap<QString, QStringList> DashboardDataManager::get_group_orders() const
{
    const Json& value = member("group_orders");
    QMap<QString, QStringList> out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_array())
            continue;
        const QStringList list = clean_list(it.value());
        // A group whose list is empty after cleaning is left out, here and in the setter, so a
        // caller never meets a group with an empty order.
        if (!list.isEmpty())
            out.insert(QString::fromStdString(it.key()), list);
    }
    return out;
}

void DashboardDataManager::set_group_orders(const QMap<QString, QStringList>& orders)
{
    Json out = Json::object();
    for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
        const QStringList list = clean_list(it.value());
        if (!list.isEmpty())
            append_distinct_member(out, it.key().toStdString(), string_array(list));
    }
    set_member("group_orders", std::move(out));
}

TagCategories DashboardDataManager::get_tag_categories() const
{
    return _normalize_tag_categories(member(TAG_CATEGORY_DATA_KEY));
}

// Goes through the JSON overload, so typed lists get the same normalisation as raw ones.
void DashboardDataManager::set_tag_categories(const TagCategories& lists)
{
    set_tag_categories(lists.to_json());
}

void DashboardDataManager::set_tag_categories(const Json& raw)
{
    set_member(TAG_CATEGORY_DATA_KEY, _normalize_tag_categories(raw).to_json());
}

QStringList DashboardDataManager::get_item_order() const
{
    return clean_list(member("item_order"));
}

void DashboardDataManager::set_item_order(const QStringList& order)
{
    set_member("item_order", string_array(clean_list(order)));
}

QList<ScheduleEvent> DashboardDataManager::get_schedule_events() const
{
    const Json& value = member("schedule_events");
    QList<ScheduleEvent> out;
    if (!value.is_array())
        return out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& element = value[i];
        if (!element.is_object())
            continue;
        ScheduleEvent event;
        event.date = json_trimmed_text(member_of(element, "date"));
        event.note = json_trimmed_text(member_of(element, "note"));
        // An event needs a note and a date that parses. Others are missing from the result but
        // stay in the stored list until it is set again.
        if (event.note.isEmpty() || !parse_iso_date(event.date))
            continue;
        event.id = json_trimmed_text(member_of(element, "id"));
        if (event.id.isEmpty())
            event.id = derived_id(element, i);
        event.created_at = json_trimmed_text(member_of(element, "created_at"));
        event.detail = json_trimmed_text(member_of(element, "detail"));
        event.color = json_trimmed_text(member_of(element, "color"));
        out.append(event);
    }
    // Dates are compared as text, which for zero-padded ISO dates is the order of time: 2024-02-09
    // comes before 2024-02-10. The creation text and then the id settle ties, so the order does
    // not depend on how the events were stored.
    std::stable_sort(out.begin(), out.end(), [](const ScheduleEvent& a, const ScheduleEvent& b) {
        if (a.date != b.date)
            return a.date < b.date;
        if (a.created_at != b.created_at)
            return a.created_at < b.created_at;
        return a.id < b.id;
    });
    return out;
}

void DashboardDataManager::set_schedule_events(const QList<ScheduleEvent>& events)
{
    Json out = Json::array();
    QSet<QString> written_ids;
    for (const ScheduleEvent& event : events) {
        QString id = trim_unicode(event.id);
        if (id.isEmpty())
            id = new_uuid_text();
        // Only an event that is written holds its id.
        if (written_ids.contains(id))
            continue;
        const QString date = trim_unicode(event.date);
        const QString note = trim_unicode(event.note);
        if (note.isEmpty() || !parse_iso_date(date))
            continue;
        // Noted only after the checks: of two events with the same id where the first has no note,
        // the second is written. If both are valid, the first is kept.
        written_ids.insert(id);
        Json object = Json::object();
        object["id"] = id.toStdString();
        object["date"] = date.toStdString();
        object["note"] = note.toStdString();
        object["created_at"] = trim_unicode(event.created_at).toStdString();
        object["detail"] = trim_unicode(event.detail).toStdString();
        object["color"] = trim_unicode(event.color).toStdString();
        out.push_back(std::move(object));
    }
    set_member("schedule_events", std::move(out));
}

int DashboardDataManager::get_timeline_zoom() const
{
    const Json& value = member("timeline_zoom");
    // Has to come before the signed test, which is true for unsigned numbers too. Comparing as
    // unsigned avoids the cast for huge values: 2^63 would turn negative and give 1, while here it
    // gives 28.
    if (value.is_number_unsigned())
        return value.get<unsigned long long>() > static_cast<unsigned long long>(TIMELINE_ZOOM_MAX)
            ? TIMELINE_ZOOM_MAX
            : clamp_zoom(static_cast<long long>(value.get<unsigned long long>()));
    if (value.is_number_integer())
        return clamp_zoom(value.get<long long>());
    if (value.is_number_float()) {
        // The fraction is cut off, not rounded: 5.9 gives 5, and 0.5 gives 0, which is then raised
        // to 1.
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            return TIMELINE_ZOOM_DEFAULT;
        // Converting a double outside the range of long long is undefined, so large values and the
        // infinities are limited first. 1e300 becomes 1000000 and then 28.
        return clamp_zoom(d > 1e6 ? 1000000LL : (d < -1e6 ? -1000000LL : static_cast<long long>(d)));
    }
    // A number stored as text is accepted, so "12" gives 12. Text that is no integer, like null or
    // a boolean, gives the default.
    if (value.is_string()) {
        const auto parsed = parse_integer(QString::fromStdString(value.get<std::string>()));
        if (parsed)
            return clamp_zoom(*parsed);
    }
    return TIMELINE_ZOOM_DEFAULT;
}

void DashboardDataManager::set_timeline_zoom(int zoom)
{
    set_member("timeline_zoom", clamp_zoom(zoom));
}

// The result is a separate object holding plain keys, while data_ keeps its own form. Changes to
// it count only when they are passed to set_ai_chat_settings().
Json DashboardDataManager::get_ai_chat_settings() const
{
    const Json& value = member("ai_chat");
    if (!value.is_object())
        return Json::object();
    return unprotect_ai_chat_credentials(value);
}

bool DashboardDataManager::set_ai_chat_settings(const Json& settings, QString* error)
{
    // Anything but an object clears the settings and counts as success.
    if (!settings.is_object()) {
        set_member("ai_chat", Json::object());
        return true;
    }
    // Filled apart from data_, so a failure leaves the earlier settings in force.
    Json protected_settings;
    if (!protect_ai_chat_credentials(settings, protected_settings, error))
        return false;
    set_member("ai_chat", std::move(protected_settings));
    return true;
}

}  // namespace zorv
