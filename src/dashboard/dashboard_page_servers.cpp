// The dashboard page's servers: the monitor's targets, the countries of
// servers and server plans, and the last ping results.

#include "core/dashboard_core/country_resolver.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/server_targets.h"
#include "dashboard_page.h"

namespace zorv {

void DashboardPage::_on_targets_changed(const QStringList& targets)
{
    if (!loaded_)
        return;
    _data->set_ping_targets(targets);
    _save_store();
}

void DashboardPage::_refresh_server_targets()
{
    _refresh_server_targets(plan_items());
}

void DashboardPage::_refresh_server_targets(const QList<SubscriptionItem>& items)
{
    if (!loaded_ || !server_monitor_)
        return;
    // The automatic targets: monitored server records, then server plans
    // (cancelled ones too), each once.
    QStringList automatic;
    for (const QStringList& source : {_server_record_targets(servers_), _subscription_server_targets(items)}) {
        for (const QString& target : source) {
            if (!automatic.contains(target))
                automatic << target;
        }
    }
    // Every record's details, monitored or not.
    server_monitor_->set_target_metadata(_server_record_target_metadata(servers_, plans_language()));
    // Then the user's own targets.
    server_monitor_->set_targets(_merge_monitor_targets(automatic, _data->get_ping_targets()));
}

void DashboardPage::_prime_country_cache(const QList<SubscriptionItem>& items)
{
    // The tag lists are read once here, not once per plan.
    const TagCategories lists = _get_tag_categories();
    const QString server_tag = QString::fromUtf8(SERVER_TAG.data(), qsizetype(SERVER_TAG.size()));
    // No network: only what the target or its note tells.
    auto learn = [this](const QString& raw_target, const QString& note) {
        const QString target = raw_target.trimmed();
        if (target.isEmpty() || !country_cache_.value(target).isEmpty())
            return;
        const QString code = _infer_target_country_code(target, note);
        if (!code.isEmpty())
            country_cache_.insert(target, code);
    };
    for (const ServerRecord& record : std::as_const(servers_))
        learn(record.target, record.note);
    for (const SubscriptionItem& item : items) {
        if (item.category == u"cost" && normalize_subscription_tag_with(item, lists) == server_tag)
            learn(item.name, item.notes);
    }
}

void DashboardPage::_hand_country_cache_to_cards()
{
    if (plans_) {
        plans_->set_server_country_cache(country_cache_);
        plans_->set_server_ping_cache(ping_cache_);
    }
    if (server_monitor_)
        server_monitor_->set_country_cache(country_cache_);
}

void DashboardPage::_on_server_country_resolved(const QString& target, const QString& code)
{
    if (!loaded_)
        return;
    const QString key = target.trimmed();
    const QString country = _normalize_country_code(code);
    if (key.isEmpty() || country.isEmpty() || country_cache_.value(key) == country)
        return;
    country_cache_.insert(key, country);
    if (plans_)
        plans_->set_server_country_cache(country_cache_);
    if (server_monitor_)
        server_monitor_->set_country_cache(country_cache_);
    _data->set_server_country_cache(country_cache_);
    _save_store();
}

void DashboardPage::_on_server_ping_status_changed(
    const QString& target, bool is_alive, int latency_ms, const QString& detail_text)
{
    const QString key = target.trimmed();
    if (key.isEmpty())
        return;
    const ServerPingStatus status {is_alive, latency_ms, detail_text};
    ping_cache_.insert(key, status);
    if (plans_)
        plans_->set_server_ping_status(key, status, ping_cache_);
}

}  // namespace zorv
