/*
 * Matches assistant tools and server records to plans, then edits the plan list or returns merged
 * copies. The lookups trim names and targets and return an index, or -1, which a caller must test
 * before use. Removal and upsert of a server plan go through the same lookup, so they agree on
 * which plan belongs to a target. For an assistant update, a lookup picks the plan and the merge
 * builds a new value from it, leaving the list untouched until the caller stores the result.
 * Server matching ignores case, while the name match of an update does not.
 */
#include "finance_action_rules.h"

#include "compat/text_util.h"
#include "core/dashboard_core/server_targets.h"

#include <algorithm>

namespace zorv {

namespace {

QString server_tag()
{
    return QString::fromUtf8(SERVER_TAG.data(), qsizetype(SERVER_TAG.size()));
}

bool same_ignoring_case(const QString& a, const QString& b)
{
    return case_fold(a) == case_fold(b);
}

// Amounts count as equal when they print alike, which hides binary noise: 0.1 + 0.2 and 0.3 both
// give 0.300000.
QString six_decimals(double value)
{
    return QString::number(value, 'f', 6);
}

// The tool's trimmed text, or the plan's when the tool leaves it empty.
QString given_or(const QString& given, const QString& kept)
{
    const QString text = trim_unicode(given);
    return text.isEmpty() ? kept : text;
}

// A category without tags borrows the cost list, so the result is empty only when that one is
// empty too.
QStringList tags_of(const TagCategories& lists, const QString& category)
{
    QStringList tags = lists.value(category);
    return tags.isEmpty() ? lists.cost : tags;
}

}  // namespace

// ---- Servers --------------------------------------------------------------------------------

int _find_server_record_index(
    const QList<ServerRecord>& servers, const QString& target, const QString& name, const QString& provider)
{
    const QString wanted = trim_unicode(target);
    // A blank target would match a record whose own target is blank, so it skips this pass.
    if (!wanted.isEmpty()) {
        for (qsizetype i = 0; i < servers.size(); ++i) {
            if (same_ignoring_case(trim_unicode(servers[i].target), wanted))
                return int(i);
        }
    }
    const QString wanted_name = trim_unicode(name);
    const QString wanted_provider = trim_unicode(provider);
    if (wanted_name.isEmpty() || wanted_provider.isEmpty())
        return -1;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (same_ignoring_case(trim_unicode(servers[i].display_name()), wanted_name)
            && same_ignoring_case(trim_unicode(servers[i].provider), wanted_provider))
            return int(i);
    }
    return -1;
}

// The tag is normalised against the lists before the comparison, so lookup, removal and upsert
// agree on a plan only when given the same lists.
bool is_server_plan(const SubscriptionItem& plan, const TagCategories& lists)
{
    return plan.category == u"cost" && normalize_subscription_tag_with(plan, lists) == server_tag();
}

int _find_server_subscription_index(
    const QList<SubscriptionItem>& plans, const QString& target, const TagCategories& lists)
{
    const QString wanted = trim_unicode(target);
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        if (is_server_plan(plans[i], lists) && same_ignoring_case(trim_unicode(plans[i].name), wanted))
            return int(i);
    }
    return -1;
}

bool _remove_server_subscription(QList<SubscriptionItem>& plans, const QString& target, const TagCategories& lists)
{
    const int index = _find_server_subscription_index(plans, target, lists);
    if (index < 0)
        return false;
    plans.removeAt(index);
    return true;
}

// For target "web1", display name "Shop" and note "backup" this gives "Shop · backup"; with the
// note "Shop" it gives just "Shop". The comparisons respect case, so a display name "Web1" is kept
// as different.
QString _server_subscription_notes(const ServerRecord& record)
{
    const QString target = trim_unicode(record.target);
    QStringList parts;
    const QString display = trim_unicode(record.display_name());
    const QString provider = trim_unicode(record.provider);
    if (!display.isEmpty() && display != target)
        parts << display;
    else if (!provider.isEmpty() && provider != target)
        parts << provider;
    const QString note = trim_unicode(record.note);
    if (!note.isEmpty() && !parts.contains(note))
        parts << note;
    return parts.join(QStringLiteral(" · "));
}

// Plans are matched by the record's present target: after a target change the old plan is not
// found, so a new one is appended and the old one stays. False means a blank target or a plan that
// already agrees.
bool _upsert_server_subscription(
    QList<SubscriptionItem>& plans, const ServerRecord& record, const QDate& today, const TagCategories& lists)
{
    const QString target = trim_unicode(record.target);
    if (target.isEmpty())
        return false;
    const QString notes = _server_subscription_notes(record);
    const int index = _find_server_subscription_index(plans, target, lists);
    if (index < 0) {
        plans.append(
            SubscriptionItem::create(target, QStringLiteral("cost"), record.billing_cycle, record.billing_amount,
                record.currency, iso_date_text(today), QString(), today.day(), notes, server_tag(), 0.0, 1, 0.0));
        return true;
    }
    const SubscriptionItem& plan = plans[index];
    // Starts from a default item, not a copy, so a field not set below loses its old value; this
    // is how an end date goes away. A field added to the plan type must be copied here to survive.
    SubscriptionItem replacement;
    replacement.id = plan.id;
    replacement.name = target;
    replacement.category = QStringLiteral("cost");
    replacement.billing_type = record.billing_cycle;
    replacement.amount = record.billing_amount;
    replacement.currency = record.currency;
    replacement.start_date = trim_unicode(plan.start_date).isEmpty() ? iso_date_text(today) : plan.start_date;
    // A stored day of 0 counts as unset. On the 15th, 0 becomes 15, while 40 becomes 31 and -3
    // becomes 1.
    replacement.day_of_month = std::clamp(plan.day_of_month == 0 ? today.day() : plan.day_of_month, 1, 31);
    replacement.notes = notes;
    replacement.tag = server_tag();
    replacement.tax_rate = 0.0;
    replacement.installment_months = 1;
    replacement.interest_rate = 0.0;
    if (replacement == plan)
        return false;
    plans[index] = replacement;
    return true;
}

QString server_note_detail(const ServerRecord& record)
{
    const QString display = record.display_name();
    return display == record.target ? record.target : display + QStringLiteral(" · ") + record.target;
}

QString server_note_summary(const ServerRecord& record)
{
    // One arg call fills all the places, so a "%1" inside a name stays text instead of taking a
    // later value.
    return QStringLiteral("%1 · %2 · %3 %4")
        .arg(server_note_detail(record), record.billing_cycle, record.currency,
            general_number_text(record.billing_amount));
}

// ---- Plans ----------------------------------------------------------------------------------

int _find_ai_target_index(const QList<SubscriptionItem>& plans, const QString& match_id, const QString& match_name)
{
    const QString id = trim_unicode(match_id);
    // An id that matches nothing falls through to the name; one that matches wins even if its plan
    // is cancelled.
    if (!id.isEmpty()) {
        for (qsizetype i = 0; i < plans.size(); ++i) {
            if (plans[i].id == id)
                return int(i);
        }
    }
    const QString name = trim_unicode(match_name);
    if (name.isEmpty())
        return -1;
    // Holds the first cancelled namesake while the scan looks for a live one: a cancelled plan at
    // 0 and an active one at 2 give 2.
    int cancelled = -1;
    for (qsizetype i = 0; i < plans.size(); ++i) {
        if (trim_unicode(plans[i].name) != name)
            continue;
        if (!plans[i].is_cancelled())
            return int(i);
        if (cancelled < 0)
            cancelled = int(i);
    }
    return cancelled;
}

// A rename needs a match name or an id, since otherwise the new name is what gets searched for.
QString ai_match_name(const UpdateSubscriptionTool& tool)
{
    const QString match = trim_unicode(tool.match_name);
    return match.isEmpty() ? trim_unicode(tool.name) : match;
}

// End date, day, notes and rates are not compared, so a candidate that differs just there still
// counts as a repeat.
bool _has_equivalent_ai_subscription(const QList<SubscriptionItem>& plans, const SubscriptionItem& candidate)
{
    const QString name = case_fold(trim_unicode(candidate.name));
    const QString currency = trim_unicode(candidate.currency).toUpper();
    const QString amount = six_decimals(candidate.amount);
    const QString start = trim_unicode(candidate.start_date);
    const QString tag = trim_unicode(candidate.tag);
    return std::any_of(plans.cbegin(), plans.cend(), [&](const SubscriptionItem& plan) {
        return !plan.is_cancelled() && case_fold(trim_unicode(plan.name)) == name && plan.category == candidate.category
            && plan.billing_type == candidate.billing_type && trim_unicode(plan.currency).toUpper() == currency
            && six_decimals(plan.amount) == amount && trim_unicode(plan.start_date) == start
            && trim_unicode(plan.tag) == tag;
    });
}

SubscriptionItem _build_ai_subscription(const AddSubscriptionTool& tool)
{
    return SubscriptionItem::create(trim_unicode(tool.name), tool.category, tool.billing_type, tool.amount,
        tool.currency, tool.start_date, tool.end_date, tool.day_of_month, tool.notes, tool.tag, tool.tax_rate,
        tool.installment_months, tool.interest_rate, tool.settled_at, tool.expected_settlement_date);
}

// The category is settled first, because the tag list and the settlement dates depend on it.
SubscriptionItem _merge_ai_subscription(
    const SubscriptionItem& plan, const UpdateSubscriptionTool& tool, const TagCategories& lists)
{
    SubscriptionItem merged = plan;
    merged.name = given_or(tool.name, plan.name);
    const QString category = trim_unicode(tool.category).toLower();
    if (is_category_key(category))
        merged.category = category;
    const QString billing = trim_unicode(tool.billing_type).toLower();
    if (is_billing_key(billing))
        merged.billing_type = billing;
    // The amount is optional, so a given 0 is stored; the day and the installment count below
    // treat 0 as not given.
    if (tool.amount)
        merged.amount = *tool.amount;
    const QString currency = trim_unicode(tool.currency).toUpper();
    if (!currency.isEmpty())
        merged.currency = currency;
    merged.start_date = given_or(tool.start_date, plan.start_date);
    if (tool.day_of_month && *tool.day_of_month != 0)
        merged.day_of_month = *tool.day_of_month;
    merged.day_of_month = std::clamp(merged.day_of_month, 1, 31);

    merged.tag = given_or(tool.tag, plan.tag);
    const QStringList tags = tags_of(lists, merged.category);
    // Also catches a change of category alone: tag "rent" moved to a list of "salary" and "other"
    // becomes "other". With no tags to choose from, the tag stays.
    if (!tags.contains(merged.tag) && !tags.isEmpty())
        merged.tag = tags.last();

    if (tool.tax_rate)
        merged.tax_rate = *tool.tax_rate;
    if (tool.interest_rate)
        merged.interest_rate = *tool.interest_rate;
    if (tool.installment_months && *tool.installment_months != 0)
        merged.installment_months = *tool.installment_months;
    merged.installment_months = std::max(1, merged.installment_months);

    // An update names what it changes: these texts are kept when left empty
    // (only uncancel and mark_unsettled clear them).
    merged.end_date = given_or(tool.end_date, plan.end_date);
    merged.notes = given_or(tool.notes, plan.notes);
    merged.settled_at = given_or(tool.settled_at, plan.settled_at);
    merged.expected_settlement_date = given_or(tool.expected_settlement_date, plan.expected_settlement_date);

    if (merged.category == u"income") {
        // A settled date wins, even over an expected date given by the same update.
        if (!merged.settled_at.isEmpty())
            merged.expected_settlement_date.clear();
    } else {
        merged.settled_at.clear();
        merged.expected_settlement_date.clear();
    }
    return merged;
}

}  // namespace zorv
