/*
 * Carries plan edits from the dashboard into the ledger and turns ledger plans back into dashboard
 * items. A sync loads the stored plans it needs once, deletes the removed ones, then compares each
 * item with its stored plan and skips, updates or creates it through FinanceService. Doubles
 * become decimal text by one shared route for updates and creates, while the comparison works on
 * decimal values, so a difference in notation alone causes no commit.
 */
#include "plan_bridge.h"

#include "compat/decimal.h"
#include "compat/json_text.h"
#include "finance/service/finance_service.h"
#include "finance/service/value_rules.h"

#include <QHash>
#include <algorithm>

namespace zorv::finance {

namespace {

// Counts distinct ids, removed and listed together: 32 are looked up singly, 33 load the whole
// plan list.
constexpr qsizetype FEW_PLANS = 32;

double decimal_to_double(const QString& text)
{
    const std::optional<Decimal> value = Decimal::parse(text);
    return value ? value->to_double() : 0.0;
}

// The field name is handed to validate_decimal with the text, so each of the three wrappers below
// passes its own.
QString item_decimal(const char* field, double value)
{
    return validate_decimal(QString::fromLatin1(field), QString::fromStdString(real_to_text(value)));
}

// Text that is not a decimal, or a double that Decimal cannot hold, never matches, so such a plan
// counts as changed.
bool same_decimal(const QString& stored, double value)
{
    const std::optional<Decimal> left = Decimal::parse(stored);
    const std::optional<Decimal> right = Decimal::from_double(value);
    return left && right && *left == *right;
}

// Sends every editable field, not just the changed ones. The keys must be those
// _apply_plan_updates knows, since it ignores others without an error.
Json update_map(const SubscriptionItem& item)
{
    Json updates = Json::object();
    updates["name"] = to_std(item.name);
    updates["category"] = to_std(item.category);
    updates["billing_type"] = to_std(item.billing_type);
    updates["amount"] = to_std(_item_amount_str(item.amount));
    updates["currency"] = to_std(item.currency);
    updates["start_date"] = to_std(item.start_date);
    updates["end_date"] = to_std(item.end_date);
    updates["day_of_month"] = item.day_of_month;
    updates["notes"] = to_std(item.notes);
    updates["tag"] = to_std(item.tag);
    updates["tax_rate"] = to_std(_item_tax_str(item.tax_rate));
    updates["installment_months"] = item.installment_months;
    updates["interest_rate"] = to_std(_item_interest_str(item.interest_rate));
    updates["settled_at"] = to_std(item.settled_at);
    updates["expected_settlement_date"] = to_std(item.expected_settlement_date);
    // The item has no active flag of its own; it is derived from is_cancelled(), as in
    // _plan_matches_item.
    updates["is_active"] = !item.is_cancelled();
    return updates;
}

}  // namespace

SubscriptionItem subscription_item_from_plan(const Plan& plan, const QDate& today)
{
    SubscriptionItem item;
    item.id = plan.id;
    item.name = plan.name;
    item.category = plan.category;
    item.billing_type = plan.billing_type;
    item.amount = decimal_to_double(plan.amount);
    item.currency = plan.currency;
    item.start_date = plan.start_date;
    item.end_date = plan.end_date;
    // An item shows that it has ended through its end date, so an inactive plan without one would
    // lose that state. An end date already stored is kept.
    if (!plan.is_active && item.end_date.isEmpty()) {
        item.end_date = today.toString(QStringLiteral("yyyy-MM-dd"));
    }
    item.day_of_month = plan.day_of_month;
    item.notes = plan.notes;
    item.tag = plan.tag;
    item.tax_rate = decimal_to_double(plan.tax_rate);
    item.installment_months = plan.installment_months;
    item.interest_rate = decimal_to_double(plan.interest_rate);
    item.settled_at = plan.settled_at;
    item.expected_settlement_date = plan.expected_settlement_date;
    return item;
}

QString _item_amount_str(double value)
{
    return item_decimal("amount", value);
}

QString _item_tax_str(double value)
{
    return item_decimal("tax_rate", value);
}

QString _item_interest_str(double value)
{
    return item_decimal("interest_rate", value);
}

// Must cover the same fields as update_map: one missing here would let an edit to it be skipped as
// unchanged. The clamps repeat those of the service; without them an item with day 35, stored as
// 31, would be updated on every sync.
bool _plan_matches_item(const Plan& plan, const SubscriptionItem& item)
{
    return plan.name == item.name && plan.category == item.category && plan.billing_type == item.billing_type
        && same_decimal(plan.amount, item.amount) && plan.currency == item.currency
        && plan.start_date == item.start_date && plan.end_date == item.end_date
        && plan.day_of_month == clamp_whole(item.day_of_month, 1, 31) && plan.notes == item.notes
        && plan.tag == item.tag && same_decimal(plan.tax_rate, item.tax_rate)
        && same_decimal(plan.interest_rate, item.interest_rate)
        && plan.installment_months == clamp_whole(item.installment_months, 1, 1'000'000'000)
        && plan.settled_at == item.settled_at && plan.expected_settlement_date == item.expected_settlement_date
        && plan.is_active == !item.is_cancelled();
}

QStringList sync_plans_to_service(
    FinanceService& service, const QList<SubscriptionItem>& items, const QSet<QString>& removed_ids)
{
    QSet<QString> item_ids;
    for (const SubscriptionItem& item : items) {
        item_ids.insert(item.id);
    }
    // A few plans are looked up one by one, in the ledger's order; reading
    // every plan would cost more than the writes.
    std::vector<Plan> stored;
    // The union removes duplicates, so an id that is both removed and listed is looked up once.
    const QSet<QString> named = removed_ids + item_ids;
    if (named.size() <= FEW_PLANS) {
        for (const QString& id : named) {
            if (std::optional<Plan> plan = service.get_plan(id)) {
                stored.push_back(std::move(*plan));
            }
        }
        // A QSet has no fixed order. Sorting by UTF-8 name and then id keeps the deletes below,
        // and so their commits, in a repeatable order.
        std::sort(stored.begin(), stored.end(), [](const Plan& a, const Plan& b) {
            const QByteArray left = a.name.toUtf8();
            const QByteArray right = b.name.toUtf8();
            return left != right ? left < right : a.id < b.id;
        });
    } else {
        // Inactive plans are needed too; one left out would look missing and be created again
        // under its existing id.
        stored = service.list_plans(false);
    }
    QHash<QString, Plan> plans;
    for (const Plan& plan : stored) {
        plans.insert(plan.id, plan);
    }

    QStringList lines;
    for (const Plan& plan : stored) {
        // An id that is also among the items is kept and handled as an update below.
        if (removed_ids.contains(plan.id) && !item_ids.contains(plan.id)) {
            const LedgerCommit commit = service.delete_plan(plan.id);
            lines.append(QStringLiteral("delete_plan commit_id=") + commit.id);
        }
    }
    for (const SubscriptionItem& item : items) {
        const auto found = plans.constFind(item.id);
        if (found != plans.constEnd()) {
            // An unchanged item writes nothing, so it adds neither a commit nor a line to the
            // result.
            if (_plan_matches_item(*found, item)) {
                continue;
            }
            const auto result = service.update_plan(item.id, update_map(item));
            lines.append(QStringLiteral("update_plan commit_id=") + result.second.id);
            continue;
        }
        PlanInput input;
        input.name = item.name;
        input.category = item.category;
        input.billing_type = item.billing_type;
        input.amount = _item_amount_str(item.amount);
        input.currency = item.currency;
        input.start_date = item.start_date;
        input.end_date = item.end_date;
        input.day_of_month = item.day_of_month;
        input.notes = item.notes;
        input.tag = item.tag;
        input.tax_rate = _item_tax_str(item.tax_rate);
        input.installment_months = item.installment_months;
        input.interest_rate = _item_interest_str(item.interest_rate);
        input.settled_at = item.settled_at;
        input.expected_settlement_date = item.expected_settlement_date;
        // The ledger plan takes the item's id, which is how the next sync finds it again.
        input.plan_id = item.id;
        const auto result = service.create_plan(input);
        lines.append(QStringLiteral("create_plan commit_id=") + result.second.id);
    }
    return lines;
}

QString ensure_default_account(FinanceService& service)
{
    const std::vector<Account> active = service.list_accounts(true);
    if (!active.empty()) {
        return active.front().id;
    }
    const auto created
        = service.create_account(QString::fromUtf8("默认 CNY"), QStringLiteral("cash"), QStringLiteral("CNY"));
    return created.first.id;
}

}  // namespace zorv::finance
