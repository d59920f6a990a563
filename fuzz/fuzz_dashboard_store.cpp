// Fuzz target: dashboard.json through the dashboard store, on a data folder
// of its own. Each input is the file as a user or another program may have
// left it. Besides crashes and sanitizer reports it stops when
// - a save fails on a writable folder;
// - a broken file is not set aside whole before it is replaced;
// - what the store saved reads back differently (every getter, and the data
//   held in memory), or a second save writes other bytes than the first;
// - the direct reader of the tag lists disagrees with the store.

#include "compat/json_text.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

Json list_json(const QStringList& list)
{
    Json out = Json::array();
    for (const QString& text : list)
        out.push_back(to_std(text));
    return out;
}

template <typename Map> Json map_json(const Map& map)
{
    Json out = Json::array();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.push_back(Json::array({to_std(it.key()), it.value()}));
    return out;
}

Json text_map_json(const QMap<QString, QString>& map)
{
    Json out = Json::array();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.push_back(Json::array({to_std(it.key()), to_std(it.value())}));
    return out;
}

// Everything the store's getters give, as one value that can be compared.
Json observed(const DashboardDataManager& store)
{
    Json out = Json::object();
    out["widget_order"] = list_json(store.get_widget_order());
    out["top_metrics_card_order"] = list_json(store.get_top_metrics_card_order());
    out["dashboard_visibility"] = map_json(store.get_dashboard_visibility());
    out["mini_rate_currencies"] = list_json(store.get_mini_rate_currencies());
    out["mini_rate_amounts"] = text_map_json(store.get_mini_rate_amounts());
    out["settlement_currency"] = to_std(store.get_settlement_currency());
    Json servers = Json::array();
    for (const ServerRecord& s : store.get_servers())
        servers.push_back(
            Json::array({to_std(s.id), to_std(s.name), to_std(s.provider), to_std(s.target), s.billing_amount,
                to_std(s.billing_cycle), to_std(s.currency), to_std(s.note), s.monitor_enabled, to_std(s.created_at)}));
    out["servers"] = std::move(servers);
    out["ping_targets"] = list_json(store.get_ping_targets());
    out["server_country_cache"] = text_map_json(store.get_server_country_cache());
    out["section_states"] = map_json(store.get_section_states());
    Json groups = Json::array();
    const QMap<QString, QStringList> orders = store.get_group_orders();
    for (auto it = orders.cbegin(); it != orders.cend(); ++it)
        groups.push_back(Json::array({to_std(it.key()), list_json(it.value())}));
    out["group_orders"] = std::move(groups);
    out["tag_categories"] = store.get_tag_categories().to_json();
    out["item_order"] = list_json(store.get_item_order());
    Json events = Json::array();
    for (const ScheduleEvent& e : store.get_schedule_events())
        events.push_back(Json::array(
            {to_std(e.id), to_std(e.date), to_std(e.note), to_std(e.created_at), to_std(e.detail), to_std(e.color)}));
    out["schedule_events"] = std::move(events);
    out["timeline_zoom"] = store.get_timeline_zoom();
    out["ai_chat"] = store.get_ai_chat_settings();
    return out;
}

bool is_broken(const QByteArray& bytes)
{
    const std::optional<Json> parsed = parse_json(bytes, JsonReadOptions {.allow_bom = true});
    return !parsed || !parsed->is_object();
}

void save_or_fail(DashboardDataManager& store)
{
    try {
        store.save();
    } catch (const DashboardSaveError&) {
        fuzz::fail("the dashboard store saves into a writable folder");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    folder.clear();
    const QString path = folder.file(QStringLiteral("dashboard.json"));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::write_file(path, input);
    const bool broken = is_broken(input);

    invalidate_saved_tag_categories();
    const TagCategories direct = saved_tag_categories_from(path);

    DashboardDataManager first(path);
    const Json seen = observed(first);
    fuzz::expect(direct == first.get_tag_categories(), "the direct tag reader agrees with the store");
    save_or_fail(first);
    fuzz::expect_set_aside(path, input, broken);
    const QByteArray saved = fuzz::read_file(path);
    fuzz::expect(!is_broken(saved), "the store writes a JSON object");

    DashboardDataManager second(path);
    fuzz::expect(second.data() == first.data(), "the saved data reads back as it was held");
    fuzz::expect(observed(second) == seen, "every getter reads the saved file as it read the original");
    save_or_fail(second);
    fuzz::expect(fuzz::read_file(path) == saved, "a second save writes the same bytes");
    return 0;
}
