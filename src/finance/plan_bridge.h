#pragma once

// The bridge between the dashboard's plan items (amounts as doubles, no
// stored active flag) and the ledger's plans (decimal text, is_active).

#include "core/dashboard_core/subscription_item.h"
#include "finance/finance_models.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zorv::finance {

class FinanceService;

// The dashboard item of a ledger plan: fields copied, decimal texts as the
// nearest doubles (0.0 for text that is not a decimal); an inactive plan
// without an end date ends `today`.
SubscriptionItem subscription_item_from_plan(const Plan& plan, const QDate& today = QDate::currentDate());

// A dashboard double as the ledger's decimal text: its shortest round-trip
// text (5 -> "5.0", 1e-05) through the decimal rule ("5.0", "0.00001").
// Throws LedgerValueError for NaN and infinities.
QString _item_amount_str(double value);
QString _item_tax_str(double value);
QString _item_interest_str(double value);

// Whether the plan holds the item's values; amounts and rates compare by
// decimal value, so "5" equals the item's 5.0, and the day of month and
// instalments as the ledger stores them (clamped).
bool _plan_matches_item(const Plan& plan, const SubscriptionItem& item);

// Makes the ledger's plans equal to the dashboard's items, one commit per
// changed plan: first deletes the plans whose ids are in `removed_ids` (the
// items the dashboard deleted) and not among `items`, then updates or creates
// each item in list order. Plans that are neither in `items` nor removed are
// left alone. Returns one line per change: "delete_plan commit_id=<id>",
// "update_plan commit_id=<id>" or "create_plan commit_id=<id>". The first
// failing write ends the sync with its error; earlier writes stay.
QStringList sync_plans_to_service(
    FinanceService& service, const QList<SubscriptionItem>& items, const QSet<QString>& removed_ids = {});

// The account transactions go to when the caller names none: the first active
// account by name, else a new cash account "默认 CNY" in CNY.
QString ensure_default_account(FinanceService& service);

}  // namespace zorv::finance
