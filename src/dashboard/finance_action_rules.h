#pragma once

// The rules the assistant's plan and server tools follow on the dashboard's
// lists: which plan a tool means, when an add repeats a plan, how an update
// merges into a plan, and how a server record keeps its server plan (a cost
// plan tagged 服务器 named after the server's target). Pure functions over
// the lists they are given; the page applies them to its working copies.

#include "ai/ai_tools.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/server_records.h"
#include "core/dashboard_core/subscription_item.h"

#include <QDate>
#include <QList>
#include <QString>

namespace zorv {

// ---- Servers

// The record whose trimmed target equals `target` ignoring case; failing
// that, and only with both a name and a provider, the one whose display name
// and provider equal them ignoring case. -1 when none.
int _find_server_record_index(
    const QList<ServerRecord>& servers, const QString& target, const QString& name, const QString& provider);
// A cost plan grouped under 服务器 by the given tag lists.
bool is_server_plan(const SubscriptionItem& plan, const TagCategories& lists);
// The first server plan whose trimmed name equals the target ignoring case; -1 when none.
int _find_server_subscription_index(
    const QList<SubscriptionItem>& plans, const QString& target, const TagCategories& lists);
// Removes that plan; true when one was removed.
bool _remove_server_subscription(QList<SubscriptionItem>& plans, const QString& target, const TagCategories& lists);
// The server plan's notes: the display name (else the provider) when it is
// not the target, then the record's note when not already among them, " · " between.
QString _server_subscription_notes(const ServerRecord& record);
// Creates the record's server plan, or makes the existing one carry the
// record's billing (active again, no end date). True when the list changed.
bool _upsert_server_subscription(
    QList<SubscriptionItem>& plans, const ServerRecord& record, const QDate& today, const TagCategories& lists);
// "<target>" when the display name is the target, else "<display name> · <target>".
QString server_note_detail(const ServerRecord& record);
// "<detail> · <cycle> · <currency> <amount>", the amount in the short general form.
QString server_note_summary(const ServerRecord& record);

// ---- Plans

// The plan a tool means: a non-empty trimmed id equal to a plan's id; else
// the first plan whose trimmed name equals the match name exactly and that
// is not cancelled, else the first plan of that name. -1 when none.
int _find_ai_target_index(const QList<SubscriptionItem>& plans, const QString& match_id, const QString& match_name);
// The match name of an update: its match name, else its new name (trimmed).
QString ai_match_name(const UpdateSubscriptionTool& tool);
// Whether a plan that is not cancelled already has the candidate's name
// (trimmed, ignoring case), category, billing type, currency (trimmed, upper
// case), amount to six decimals, trimmed start date and trimmed tag.
bool _has_equivalent_ai_subscription(const QList<SubscriptionItem>& plans, const SubscriptionItem& candidate);
// A new plan (new id) from the fields of a validated add.
SubscriptionItem _build_ai_subscription(const AddSubscriptionTool& tool);
// The plan with what the update gives: a field the update leaves empty or
// unset keeps the plan's value; the tag must be one of the merged
// category's tags (else that list's last); then an income with a settled
// date has no expected date, and a plan of another category neither. The id
// never changes.
SubscriptionItem _merge_ai_subscription(
    const SubscriptionItem& plan, const UpdateSubscriptionTool& tool, const TagCategories& lists);

}  // namespace zorv
