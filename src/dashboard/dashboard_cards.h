#pragma once

// What the dashboard page asks of each of its cards. Every card derives from
// the base of its place here and so brings the signals the page listens to
// and the operations it calls; the page wires them all itself. A place
// whose card does not exist yet simply stays empty (see card_slots.h).

#include "compat/json_text.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/server_records.h"
#include "core/dashboard_core/server_targets.h"
#include "core/dashboard_core/subscription_item.h"
#include "core/exchange_service.h"
#include "widgets/ui_texts.h"

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zorv {

// The last ping result of a monitor target; never stored.
struct ServerPingStatus
{
    bool is_alive = false;
    int latency_ms = -1;  // -1: nothing measured
    QString detail_text;
    bool operator==(const ServerPingStatus&) const = default;
};
using ServerPingCache = QMap<QString, ServerPingStatus>;

// A card of the dashboard: known by its id in the orders the page stores,
// and able to ask its host for a drag.
class DashboardCard : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString widget_id READ widget_id CONSTANT)
public:
    DashboardCard(const QString& widget_id, QWidget* parent);
    QString widget_id() const { return widget_id_; }

signals:
    void drag_requested();

private:
    QString widget_id_;
};

// "mini_rate": up to four currencies converted live.
class MiniRateCardBase : public DashboardCard
{
    Q_OBJECT
public:
    explicit MiniRateCardBase(QWidget* parent);

    virtual void set_currencies(const QStringList& currencies, const QMap<QString, QString>& amounts) = 0;
    virtual void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) = 0;
    virtual void set_decimal_places(int places) = 0;
    virtual void set_translations(const Translator& t, const QString& lang) = 0;
    // Code -> the amount text of each row, as the field holds it.
    virtual QMap<QString, QString> get_amounts() const = 0;
    virtual int get_active_index() const = 0;

signals:
    // The user confirmed a new list of currencies.
    void currencies_changed(const QStringList& codes);
};

// "server_status": the server monitor.
class ServerMonitorCardBase : public DashboardCard
{
    Q_OBJECT
public:
    explicit ServerMonitorCardBase(QWidget* parent);

    virtual void set_translations(const Translator& t, const QString& lang) = 0;
    virtual void set_country_cache(const QMap<QString, QString>& cache) = 0;
    virtual void set_target_metadata(const QMap<QString, ServerTargetMetadata>& metadata) = 0;
    // Pings the targets at once.
    virtual void set_targets(const QList<MonitorTarget>& targets) = 0;
    virtual QStringList get_manual_targets() const = 0;

signals:
    void targets_changed(const QStringList& manual_targets);
    void country_code_resolved(const QString& target, const QString& code);
    void ping_status_changed(const QString& target, bool is_alive, int latency_ms, const QString& detail_text);
    void server_remove_requested(const QString& target);
};

// "timeline_schedule": the timeline and the next 30 days.
class TimelineCardBase : public DashboardCard
{
    Q_OBJECT
public:
    explicit TimelineCardBase(QWidget* parent);

    virtual void set_translations(const QString& lang) = 0;
    virtual QList<ScheduleEvent> get_events() const = 0;
    // Emits nothing.
    virtual void set_events(const QList<ScheduleEvent>& events) = 0;
    virtual int get_zoom() const = 0;
    // Clamped to the canvas's range; emits nothing.
    virtual void set_zoom(int zoom) = 0;

    // Replaces the first event with the same id, or adds it; then set_events
    // and events_changed. The dialogs and the assistant change events this way.
    void add_or_update_event(const ScheduleEvent& event);
    // Removes every event with that id (none is fine); then set_events and
    // events_changed, also when nothing was removed.
    void remove_event(const QString& event_id);

signals:
    void events_changed();
    void zoom_changed(int zoom);
};

// "subscription" (inside the finance card, or in its place until that
// card exists): the cost, income and debt plans.
class PlansCardBase : public DashboardCard
{
    Q_OBJECT
public:
    using TagListProvider = std::function<TagCategories()>;
    using TagListSaver = std::function<void(const Json& lists)>;

    explicit PlansCardBase(QWidget* parent);

    virtual void set_items(const QList<SubscriptionItem>& items) = 0;
    virtual QList<SubscriptionItem> get_items() const = 0;
    virtual void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) = 0;
    virtual void set_settlement_currency(const QString& code) = 0;
    virtual void set_server_country_cache(const QMap<QString, QString>& cache) = 0;
    virtual void set_server_ping_cache(const ServerPingCache& cache) = 0;
    // One server's new result; `cache` holds every server's, this one's
    // included. A card that can show one result alone does so; by default
    // the whole cache is handed in again.
    virtual void set_server_ping_status(
        const QString& target, const ServerPingStatus& status, const ServerPingCache& cache)
    {
        Q_UNUSED(target)
        Q_UNUSED(status)
        set_server_ping_cache(cache);
    }
    virtual void set_group_orders(const QMap<QString, QStringList>& orders) = 0;
    virtual QMap<QString, QStringList> get_group_orders() const = 0;
    virtual void set_section_states(const QMap<QString, bool>& states) = 0;
    virtual QMap<QString, bool> get_section_states() const = 0;
    virtual void set_tag_category_callbacks(TagListProvider provider, TagListSaver saver) = 0;
    virtual void set_translations(const Translator& t, const QString& lang) = 0;
    // Reads finance_group, cost, income and debt.
    virtual void set_section_visibility(const QMap<QString, bool>& visibility) = 0;
    // Called after every change of the plan list or of an order.
    virtual void set_on_items_changed(std::function<void()> callback) = 0;
    virtual QString language_code() const = 0;
    virtual std::optional<ExchangeSnapshot> snapshot() const = 0;

signals:
    void detail_requested();
    void country_code_resolved(const QString& target, const QString& code);
    void section_states_changed();
};

// "subscription": the frame around the plans card that opens the finance
// detail dialog.
class FinanceCardBase : public DashboardCard
{
    Q_OBJECT
public:
    explicit FinanceCardBase(QWidget* parent);

    virtual void set_finance_lang(const QString& lang) = 0;
    // Refreshes an open detail dialog.
    virtual void refresh_all() = 0;

signals:
    void finance_changed();
};

}  // namespace zorv
