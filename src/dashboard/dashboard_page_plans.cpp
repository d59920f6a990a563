// The dashboard page's plans: reading them from the ledger in the saved
// order, turning each change of the plans card into ledger commits, and the
// tag lists the plan editor edits.

#include "core/dashboard_core/json_values.h"
#include "dashboard_page.h"
#include "finance/finance_db.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"

#include <QSet>
#include <algorithm>

namespace zorv {

namespace {

QStringList ids_of(const QList<SubscriptionItem>& items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const SubscriptionItem& item : items)
        ids << item.id;
    return ids;
}

}  // namespace

QList<SubscriptionItem> order_items_by_saved_ids(const QList<SubscriptionItem>& items, const QStringList& saved_ids)
{
    QStringList saved;
    for (const QString& id : saved_ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            saved << trimmed;
    }
    if (saved.isEmpty() || items.size() <= 1)
        return items;
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < items.size(); ++i)
        position.insert(items[i].id, i);
    QList<SubscriptionItem> ordered;
    ordered.reserve(items.size());
    QSet<qsizetype> taken;
    for (const QString& id : std::as_const(saved)) {
        const auto found = position.constFind(id);
        if (found == position.cend() || taken.contains(*found))
            continue;
        taken.insert(*found);
        ordered << items[*found];
    }
    if (ordered.size() == items.size())
        return ordered;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!taken.contains(i))
            ordered << items[i];
    }
    return ordered;
}

QList<SubscriptionItem> DashboardPage::plan_items() const
{
    return plans_ ? plans_->get_items() : items_;
}

QString DashboardPage::plans_language() const
{
    return plans_ ? plans_->language_code() : language_code_;
}

QList<SubscriptionItem> DashboardPage::_ledger_plan_items(finance::FinanceService& service)
{
    // An inactive plan without an end date shows as ended today.
    QList<SubscriptionItem> items;
    for (const finance::Plan& plan : service.list_plans(false))
        items << finance::subscription_item_from_plan(plan);
    return items;
}

QList<SubscriptionItem> DashboardPage::_read_ledger_items(bool* ok)
{
    if (ok)
        *ok = true;
    QList<SubscriptionItem> items;
    if (!finance_service_)
        return items;
    try {
        items = _ledger_plan_items(*finance_service_);
    } catch (const std::exception& error) {
        if (ok)
            *ok = false;
        report(text("计划无法从账本读取：%1", "The plans could not be read from the ledger: %1")
                   .arg(QString::fromUtf8(error.what())));
        items.clear();
    }
    return items;
}

void DashboardPage::_remember_plans(
    const QList<SubscriptionItem>& items, const std::optional<LedgerVersion>& version, const QSet<QString>* only)
{
    items_ = items;
    if (only) {
        for (const QString& id : *only)
            known_plans_.remove(id);
        for (const SubscriptionItem& item : items) {
            if (only->contains(item.id))
                known_plans_.insert(item.id, item);
        }
    } else {
        known_plans_.clear();
        for (const SubscriptionItem& item : items)
            known_plans_.insert(item.id, item);
    }
    ledger_version_ = version ? *version : ledger_version(finance_service_);
}

finance::PlanChanges DashboardPage::_plan_changes(
    const LedgerVersion& from, const LedgerVersion& to, bool need_commit) const
{
    // A restore or a schema change: anything may differ.
    if (!finance_service_ || from.schema_version < 0 || from.schema_version != to.schema_version)
        return {};
    if (need_commit && from.newest_commit == to.newest_commit)
        return {};
    return finance::plan_changes_between(finance_service_->db().conn(), from.newest_commit, to.newest_commit);
}

std::optional<bool> DashboardPage::_follow_ledger(
    QList<SubscriptionItem>& items, const LedgerVersion& since, QSet<QString> touched, bool need_commit)
{
    // The version first: whatever commits after it is read next time.
    const LedgerVersion now = ledger_version(finance_service_);
    const finance::PlanChanges changes = _plan_changes(since, now, need_commit);
    if (!changes.known)
        return std::nullopt;
    touched.unite(changes.plan_ids);

    QHash<QString, std::optional<SubscriptionItem>> reread;
    try {
        for (const QString& id : std::as_const(touched)) {
            const std::optional<finance::Plan> plan = finance_service_->get_plan(id);
            reread.insert(id, plan ? std::optional(finance::subscription_item_from_plan(*plan)) : std::nullopt);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }

    QList<SubscriptionItem> followed;
    followed.reserve(items.size() + touched.size());
    QSet<QString> present;
    bool differs = false;
    for (const SubscriptionItem& item : std::as_const(items)) {
        if (present.contains(item.id))
            return std::nullopt;
        present.insert(item.id);
        const auto found = reread.constFind(item.id);
        if (found == reread.cend()) {
            followed << item;
        } else if (*found) {
            differs = differs || !(**found == item);
            followed << **found;
        } else {
            differs = true;
        }
    }
    // New plans go after the rest in the ledger's order, by name as SQLite
    // compares it (the bytes of UTF-8); two of the same name have no order
    // the page could know.
    QList<std::pair<QByteArray, SubscriptionItem>> added;
    for (auto it = reread.cbegin(); it != reread.cend(); ++it) {
        if (*it && !present.contains(it.key()))
            added.append({(*it)->name.toUtf8(), **it});
    }
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < added.size(); ++i) {
        if (i > 0 && added[i].first == added[i - 1].first)
            return std::nullopt;
        followed << added[i].second;
        differs = true;
    }
    // A plan written without a commit would show here.
    try {
        if (finance::plan_count(finance_service_->db().conn()) != followed.size())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    items = std::move(followed);
    _remember_plans(items, now, &touched);
    return differs;
}

void DashboardPage::_load_plans(const QStringList& order)
{
    ++full_plan_reads_;
    const QList<SubscriptionItem> items = order_items_by_saved_ids(_read_ledger_items(), order);
    _remember_plans(items);
    if (plans_)
        plans_->set_items(items);
}

void DashboardPage::reload_plans_from_ledger()
{
    if (!loaded_)
        return;
    _load_plans(ids_of(plan_items()));
    const QList<SubscriptionItem> items = plan_items();
    _prime_country_cache(items);
    _hand_country_cache_to_cards();
    _refresh_server_targets(items);
}

void DashboardPage::_reload_plans_if_ledger_moved()
{
    if (!loaded_ || !finance_service_)
        return;
    const LedgerVersion now = ledger_version(finance_service_);
    if (now == ledger_version_)
        return;
    // Only the plans that the commits since the last look touched are reread.
    QList<SubscriptionItem> items = plan_items();
    const std::optional<bool> differs = _follow_ledger(items, ledger_version_, {}, true);
    if (!differs) {
        reload_plans_from_ledger();
        return;
    }
    if (!*differs)
        return;
    if (plans_)
        plans_->set_items(items);
    _prime_country_cache(items);
    _hand_country_cache_to_cards();
    _refresh_server_targets(items);
}

void DashboardPage::_on_subs_changed()
{
    if (loaded_)
        _run_plan_change(plan_items());
}

void DashboardPage::_run_plan_change(const QList<SubscriptionItem>& items)
{
    if (!finance_service_) {
        // Without a ledger no plan change is kept: the card shows the plans as they were.
        report(text("财务账本未打开，计划的更改没有保存。",
            "The finance ledger is not open, so the plan change was not saved."));
        if (plans_)
            plans_->set_items(items_);
        return;
    }
    const QString error = _commit_plan_change(items);
    if (!error.isEmpty()) {
        report(text("计划的更改未能写入账本：%1\n已从账本重新载入计划。",
            "The plan change could not be written to the ledger: %1\nThe plans were reloaded from the ledger.")
                   .arg(error));
    }
}

void DashboardPage::_hand_plans_to_card(const QList<SubscriptionItem>& items)
{
    // Without a plans card the page keeps its list once the change is written.
    if (plans_)
        plans_->set_items(items);
}

QString DashboardPage::_commit_plan_change(const QList<SubscriptionItem>& given)
{
    // Without a ledger the card goes back to the plans as they were.
    QList<SubscriptionItem> items = given;
    if (!finance_service_) {
        if (plans_)
            plans_->set_items(items_);
        return QStringLiteral("The finance ledger is not open.");
    }

    // Only what the page itself changed goes to the ledger: the items that
    // differ from the plans as last read, and the ones it removed. A plan
    // that appeared in the ledger meanwhile (an undo, another program) is
    // neither deleted nor overwritten.
    QList<SubscriptionItem> changed;
    QSet<QString> present;
    for (const SubscriptionItem& item : std::as_const(items)) {
        present.insert(item.id);
        const auto known = known_plans_.constFind(item.id);
        if (known == known_plans_.cend() || !(*known == item))
            changed << item;
    }
    QSet<QString> removed;
    for (auto it = known_plans_.cbegin(); it != known_plans_.cend(); ++it) {
        if (!present.contains(it.key()))
            removed.insert(it.key());
    }
    const LedgerVersion before = ledger_version(finance_service_);
    const bool changed_elsewhere = before != ledger_version_;
    // What changed behind the page's back, from the commit log.
    finance::PlanChanges outside;
    if (changed_elsewhere)
        outside = _plan_changes(ledger_version_, before, true);
    QString error;
    if (!changed.isEmpty() || !removed.isEmpty()) {
        try {
            finance::sync_plans_to_service(*finance_service_, changed, removed);
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
            if (error.isEmpty())
                error = QStringLiteral("unknown error");
        }
    }
    QSet<QString> written = removed;
    for (const SubscriptionItem& item : std::as_const(changed))
        written.insert(item.id);
    std::optional<bool> followed;
    if (error.isEmpty() && outside.known) {
        // The plans of the outside commits and the ones the page wrote or
        // removed are reread; the card gets them only if they differ.
        followed = _follow_ledger(items, before, outside.plan_ids + written);
        if (followed && *followed)
            _hand_plans_to_card(items);
    }
    if (!followed && (!error.isEmpty() || changed_elsewhere)) {
        // What the ledger holds now, in the order the user just had.
        _load_plans(ids_of(items));
        items = plan_items();
    } else if (!followed) {
        _remember_plans(items, std::nullopt, &written);
    }

    // The order of the plans.
    item_order_ = ids_of(items);
    _data->set_item_order(item_order_);
    // The group orders, as the card holds them.
    if (plans_)
        group_orders_ = plans_->get_group_orders();
    _data->set_group_orders(group_orders_);
    // The server countries known for the plans.
    _prime_country_cache(items);
    _hand_country_cache_to_cards();
    _data->set_server_country_cache(country_cache_);
    // One write of the store for all of the above.
    _save_store();
    // The monitor follows the server plans.
    _refresh_server_targets(items);
    return error;
}

TagCategories DashboardPage::_get_tag_categories() const
{
    return _data ? _data->get_tag_categories() : _default_tag_categories();
}

void DashboardPage::_save_tag_categories(const Json& lists)
{
    if (!loaded_)
        return;
    // Lists of texts only, trimmed, without empty entries.
    Json normalized = Json::object();
    if (lists.is_object()) {
        for (auto it = lists.begin(); it != lists.end(); ++it) {
            if (!it->is_array())
                continue;
            Json entries = Json::array();
            for (const Json& entry : *it) {
                const QString tag = json_trimmed_text(entry);
                if (!tag.isEmpty())
                    entries.push_back(to_std(tag));
            }
            normalized[it.key()] = std::move(entries);
        }
    }
    // Stored, then read back as the store keeps them.
    _data->set_tag_categories(normalized);
    const TagCategories stored = _data->get_tag_categories();
    // The group orders keep only the tags still listed.
    QMap<QString, QStringList> orders = plans_ ? plans_->get_group_orders() : group_orders_;
    for (auto it = orders.begin(); it != orders.end(); ++it) {
        if (!is_category_key(it.key()))
            continue;
        const QStringList listed = stored.value(it.key());
        QStringList kept;
        for (const QString& tag : std::as_const(it.value())) {
            if (listed.contains(tag))
                kept << tag;
        }
        it.value() = kept;
    }
    // The group orders go to the store and the card.
    group_orders_ = orders;
    _data->set_group_orders(orders);
    _save_store();
    if (plans_)
        plans_->set_group_orders(orders);
}

}  // namespace zorv
