#pragma once

// The store of dashboard.json: card order and visibility, the mini rate
// card, the settlement currency, servers and monitor targets, the country
// cache, the finance card's sections and orders, the timeline, the tag lists
// and the assistant's settings. Loaded once when made; every getter and
// setter normalises; only save() writes the file (atomically).

#include "compat/atomic_file.h"
#include "compat/json_text.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/server_records.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <stdexcept>
#include <string_view>

namespace zorv {

// save() could not write the file; the message names the file and the reason.
class DashboardSaveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

inline constexpr char TOP_METRICS_WIDGET_ID[] = "top_metrics";
inline constexpr char SUBSCRIPTION_WIDGET_ID[] = "subscription";
inline constexpr char MINI_RATE_WIDGET_ID[] = "mini_rate";
inline constexpr char SERVER_STATUS_WIDGET_ID[] = "server_status";
inline constexpr char TIMELINE_SCHEDULE_WIDGET_ID[] = "timeline_schedule";

inline constexpr std::array<std::string_view, 4> DEFAULT_MINI_RATE_CURRENCIES = {"USD", "CNY", "EUR", "JPY"};
// The dashboard's visibility switches, in file order.
inline constexpr std::array<std::string_view, 8> DASHBOARD_VISIBILITY_KEYS
    = {"mini_rate", "server_monitor", "timeline", "finance_group", "cost", "income", "debt", "ai_assistant"};
// The members the store knows, in file order.
inline constexpr std::array<std::string_view, 17> DASHBOARD_MEMBERS = {"widget_order", "top_metrics_card_order",
    "dashboard_visibility", "mini_rate_currencies", "mini_rate_amounts", "mini_rate_active_index",
    "settlement_currency", "servers", "ping_targets", "server_country_cache", "section_states", "group_orders",
    "item_order", "schedule_events", "timeline_zoom", "tag_categories", "ai_chat"};

inline constexpr int TIMELINE_ZOOM_MIN = 1;
inline constexpr int TIMELINE_ZOOM_MAX = 28;
inline constexpr int TIMELINE_ZOOM_DEFAULT = 5;

// A fresh object with the 17 members and their defaults.
Json _dashboard_defaults();

class DashboardDataManager final
{
public:
    // dashboard.json in the data folder.
    DashboardDataManager();
    // The store of another file (tests, tools).
    explicit DashboardDataManager(const QString& path);

    const QString& path() const { return path_; }
    // What is held in memory (the file as read, with the setters' changes).
    const Json& data() const { return data_; }

    // Re-reads the file. A file that cannot be read as a JSON object leaves
    // the defaults and is set aside as "<name>.corrupt-<time>" before the
    // next save replaces it. A leading byte-order mark is accepted.
    void load();
    // Writes the whole object, replacing the file in one step. Throws
    // DashboardSaveError; the data in memory stays as it was.
    void save();
    // What save() writes, made ready on the calling thread (keys protected,
    // an unreadable file set aside first); the caller writes it. Throws
    // DashboardSaveError as save() does when the file must stay as it is.
    Json prepare_save();
    // The broken file the last load found, to be set aside.
    CorruptFileGuard& corrupt_guard() { return corrupt_guard_; }

    QStringList get_widget_order() const;
    void set_widget_order(const QStringList& order);
    QStringList get_top_metrics_card_order() const;
    void set_top_metrics_card_order(const QStringList& order);
    QMap<QString, bool> get_dashboard_visibility() const;
    void set_dashboard_visibility(const QMap<QString, bool>& visibility);
    QStringList get_mini_rate_currencies() const;
    void set_mini_rate_currencies(const QStringList& codes);
    QMap<QString, QString> get_mini_rate_amounts() const;
    void set_mini_rate_amounts(const QMap<QString, QString>& amounts);
    void set_mini_rate_active_index(int index);
    QString get_settlement_currency() const;
    void set_settlement_currency(const QString& code);
    QList<ServerRecord> get_servers() const;
    void set_servers(const QList<ServerRecord>& servers);
    // Manual monitor targets; targets that could pass for ping options or
    // hold white space or control characters are dropped.
    QStringList get_ping_targets() const;
    void set_ping_targets(const QStringList& targets);
    QMap<QString, QString> get_server_country_cache() const;
    void set_server_country_cache(const QMap<QString, QString>& cache);
    QMap<QString, bool> get_section_states() const;
    void set_section_states(const QMap<QString, bool>& states);
    QMap<QString, QStringList> get_group_orders() const;
    void set_group_orders(const QMap<QString, QStringList>& orders);
    TagCategories get_tag_categories() const;
    void set_tag_categories(const TagCategories& lists);
    void set_tag_categories(const Json& raw);
    QStringList get_item_order() const;
    void set_item_order(const QStringList& order);
    QList<ScheduleEvent> get_schedule_events() const;
    void set_schedule_events(const QList<ScheduleEvent>& events);
    int get_timeline_zoom() const;
    void set_timeline_zoom(int zoom);
    // The assistant's settings with the API keys in plain.
    Json get_ai_chat_settings() const;
    // Stores a copy with the API keys protected. When a key cannot be
    // protected nothing changes and false is returned (`error` says why).
    bool set_ai_chat_settings(const Json& settings, QString* error = nullptr);

private:
    const Json& member(std::string_view name) const;
    void set_member(std::string_view name, Json value);
    void give_ids_to_stored_records();

    QString path_;
    Json data_;
    CorruptFileGuard corrupt_guard_;
};

}  // namespace zorv
