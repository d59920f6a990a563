/*
 * Checks and carries out the changes to accounts, transactions and plans, each recorded as a
 * commit with audit events. A write first looks for an earlier commit with the same idempotency
 * key, then validates its input and builds the new state in memory. Only then does it call
 * run_write with a body that changes the rows, records the events and finalizes the commit.
 * Refused input throws LedgerValueError before that point, and a misused key throws
 * IdempotencyConflictError. Reads go straight to the repository that the commit, undo and backup
 * helpers share.
 */
#include "finance_service.h"

#include "compat/decimal.h"
#include "compat/text_util.h"
#include "core/dashboard_core/json_values.h"
#include "core/dashboard_core/subscription_item.h"
#include "summary_query.h"
#include "value_rules.h"

#include <QCryptographicHash>

namespace zorv::finance {

namespace {

// The format holds one %1 and brings its own quote marks; it is read as UTF-8.
QString quoted(const char* format, const QString& value)
{
    return QString::fromUtf8(format).arg(value);
}

// Being noreturn, it lets callers use an optional right after the check that refuses an empty one.
[[noreturn]] void refuse(const QString& message)
{
    throw LedgerValueError(message.toStdString());
}

// A date argument is empty (none, or today where the operation says so) or a
// real calendar date written YYYY-MM-DD.
void require_iso_date(const char* field, const QString& text)
{
    // Empty text passes, so a caller that needs a date has to fill it in itself, as
    // create_transaction does with today.
    if (!text.isEmpty() && !is_iso_date(text)) {
        refuse(QStringLiteral("%1 must be an ISO date (YYYY-MM-DD), got '%2'").arg(QLatin1String(field), text));
    }
}

// When an income was settled: a date, or the local date and time the
// dashboard writes when the user (or the assistant) marks it settled.
void require_settled_time(const QString& text)
{
    if (!text.isEmpty() && !parse_iso_date_time_date(text)) {
        refuse(
            QStringLiteral("settled_at must be an ISO date or date-time (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS), got '%1'")
                .arg(text));
    }
}

// The four dates of a plan.
void require_plan_dates(const QString& start_date, const QString& end_date, const QString& settled_at,
    const QString& expected_settlement_date)
{
    require_iso_date("start_date", start_date);
    require_iso_date("end_date", end_date);
    require_settled_time(settled_at);
    require_iso_date("expected_settlement_date", expected_settlement_date);
}

// The entity a "create" event of the commit made that still exists: the
// events' after-states are searched in stored order; one that does not parse
// ends the search.
template <class Record, class Lookup>
std::optional<Record> replay_created(
    const FinanceRepository& repo, const LedgerCommit& commit, const char* entity_type, Lookup&& lookup)
{
    // Finds the result of a repeated create call.
    for (const AuditEvent& event : repo.list_audit_events_for_commit(commit.id)) {
        if (event.entity_type != QLatin1String(entity_type) || event.action != QLatin1String("create")
            || event.after_json.isEmpty()) {
            continue;
        }
        const std::optional<Json> after = parse_stored_state(event.after_json);
        if (!after) {
            return std::nullopt;
        }
        const auto id = after->find("id");
        // An after-state without a text id is passed over, unlike one that does not parse.
        if (id == after->end() || !id->is_string()) {
            continue;
        }
        // The lookup reads the entity as it is now, so later edits show in the replayed result.
        // One deleted since is not found and the search goes on; if nothing is found, the caller
        // continues as with a new request.
        if (std::optional<Record> found = lookup(QString::fromStdString(id->get<std::string>()))) {
            return found;
        }
    }
    return std::nullopt;
}

}  // namespace

// Uses a database owned by the caller, which must outlive the service because db_ only refers to
// it.
FinanceService::FinanceService(FinanceDB& db, const QString& backup_dir)
    : db_(db)
    , repo_(db_)
    , commits_(repo_)
    , undo_(repo_, commits_)
    , backup_(repo_, db_.path(), backup_dir)
    , snapshots_(backup_, SCHEMA_VERSION)
{
    register_summary_functions(db_.conn());
}

// Takes over the database. Members are initialized in the order of their declaration, so owned_db_
// has to be declared before db_, which dereferences it, and db_ before the helpers built on it.
FinanceService::FinanceService(std::unique_ptr<FinanceDB> db, const QString& backup_dir)
    : owned_db_(std::move(db))
    , db_(*owned_db_)
    , repo_(db_)
    , commits_(repo_)
    , undo_(repo_, commits_)
    , backup_(repo_, db_.path(), backup_dir)
    , snapshots_(backup_, SCHEMA_VERSION)
{
    register_summary_functions(db_.conn());
}

FinanceService::~FinanceService() = default;

// Snapshots are finished while the database is still open, since the backup works through the
// repository on this connection. The order must not be swapped.
void FinanceService::close()
{
    snapshots_.finish();
    db_.close();
}

// Tells a repeated request from a new one. No key or an unknown key gives nullopt, and the caller
// writes as usual. A known key gives its commit only if the operation is the same and the commit
// still stands.
std::optional<LedgerCommit> FinanceService::key_commit(const QString& idempotency_key, const char* operation) const
{
    if (idempotency_key.isEmpty()) {
        return std::nullopt;
    }
    std::optional<LedgerCommit> commit = repo_.find_commit_by_idempotency_key(idempotency_key);
    if (!commit) {
        return std::nullopt;
    }
    // A key belongs to one operation: one used for create_plan and then sent with delete_plan
    // throws instead of returning an unrelated commit.
    if (commit->operation != QLatin1String(operation)) {
        throw IdempotencyConflictError(QStringLiteral("Idempotency key '%1' already belongs to a '%2' commit")
                                           .arg(idempotency_key, commit->operation)
                                           .toStdString());
    }
    // Replaying an undone commit would report a change that the ledger no longer holds.
    if (commit->status == QLatin1String("undone")) {
        throw IdempotencyConflictError(
            QStringLiteral("Idempotency key '%1' belongs to commit '%2', which has been undone")
                .arg(idempotency_key, commit->id)
                .toStdString());
    }
    return commit;
}

void FinanceService::_auto_backup()
{
    // The write is committed; a missing snapshot does not undo it.
    snapshots_.request();
}

// Refuses an empty id, an unknown account and an inactive one with separate messages; returning
// normally means the account can take a transaction.
void FinanceService::require_active_account(const QString& account_id) const
{
    if (account_id.isEmpty()) {
        refuse(QStringLiteral("account_id required"));
    }
    const std::optional<Account> account = repo_.get_account(account_id);
    if (!account) {
        refuse(quoted("Account '%1' not found", account_id));
    }
    if (!account->is_active) {
        refuse(quoted("Account '%1' is not active", account_id));
    }
}

// ---- accounts ----

std::pair<Account, LedgerCommit> FinanceService::create_account(const QString& name, const QString& account_type,
    const QString& currency, const QString& initial_balance, const QString& notes, const QString& idempotency_key)
{
    // The replay comes before validation and does not compare arguments: a repeated key returns
    // the first account even if the name or balance sent now is different.
    if (const std::optional<LedgerCommit> earlier = key_commit(idempotency_key, "create_account")) {
        if (auto account = replay_created<Account>(
                repo_, *earlier, "account", [this](const QString& id) { return repo_.get_account(id); })) {
            return {*account, *earlier};
        }
    }
    if (!is_one_of(ACCOUNT_TYPES, account_type)) {
        refuse(quoted("Invalid account_type '%1'", account_type));
    }
    Account account;
    // Validated ahead of run_write, so a refused balance leaves no commit behind.
    account.balance = validate_decimal(QStringLiteral("initial_balance"), initial_balance);
    account.id = repo_.new_id();
    account.name = trim_unicode(name);
    account.account_type = account_type;
    account.currency = currency.toUpper();
    account.notes = notes;
    account.is_active = true;
    account.created_at = repo_.now_text();
    // Copied rather than read from the clock again, so a new account has two equal times.
    account.updated_at = account.created_at;
    return run_write(QStringLiteral("create_account"), QStringLiteral("Create account: ") + name, idempotency_key,
        [&](LedgerCommit& commit) {
            // Row, audit event and finalize belong to one run_write body. The number given to
            // finalize is how many entities the commit changed, here one.
            repo_.insert_account(account);
            commits_.record_create(commit, QStringLiteral("account"), account.id, account);
            commits_.finalize(commit, 1);
            return std::make_pair(account, commit);
        });
}

std::vector<Account> FinanceService::list_accounts(bool active_only) const
{
    return repo_.list_accounts(active_only);
}

std::optional<Account> FinanceService::get_account(const QString& account_id) const
{
    return repo_.get_account(account_id);
}

// ---- transactions ----

QString FinanceService::_compute_raw_hash(const QString& source, const QString& date, const QString& amount,
    const QString& currency, const QString& counterparty)
{
    // Currency case and the counterparty's case and outer spaces do not matter: " ACME " and
    // "acme" hash alike. Source, date and amount go in as given, so "5" and "5.0" differ and
    // callers should pass the amount in its normalized form. The call with several arguments fills
    // all places at once, so a "%2" inside a name is not replaced.
    const QString text = QStringLiteral("%1|%2|%3|%4|%5")
                             .arg(source, date, amount, currency.toUpper(), trim_unicode(counterparty).toLower());
    // Gives 64 lowercase hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Looks at the input alone and returns the amount as normalized decimal text, which the caller
// must store and hash instead of the raw input. Whether the account exists and is active is
// checked separately by require_active_account.
QString FinanceService::validate_transaction_arguments(const TransactionInput& input)
{
    if (!is_one_of(TRANSACTION_DIRECTIONS, input.direction)) {
        refuse(quoted("Invalid direction '%1'", input.direction));
    }
    if (!is_one_of(TRANSACTION_STATUSES, input.status)) {
        refuse(quoted("Invalid status '%1'", input.status));
    }
    if (!is_one_of(TRANSACTION_SOURCES, input.source)) {
        refuse(quoted("Invalid source '%1'", input.source));
    }
    // The direction carries the sign; zero, minus zero and negative amounts
    // would turn an expense into an income in every sum.
    const QString amount = validate_amount(QStringLiteral("amount"), input.amount, ZeroAmount::Refused);
    require_iso_date("date", input.date);
    return amount;
}

std::pair<Transaction, LedgerCommit> FinanceService::create_transaction(const TransactionInput& input)
{
    // As for accounts, a key seen before returns its transaction before any argument is checked.
    if (const std::optional<LedgerCommit> earlier = key_commit(input.idempotency_key, "create_transaction")) {
        if (auto txn = replay_created<Transaction>(
                repo_, *earlier, "transaction", [this](const QString& id) { return repo_.get_transaction(id); })) {
            return {*txn, *earlier};
        }
    }
    const QString amount = validate_transaction_arguments(input);
    require_active_account(input.account_id);

    Transaction txn;
    txn.id = repo_.new_id();
    txn.direction = input.direction;
    txn.amount = amount;
    txn.currency = input.currency.toUpper();
    // Filled in before the hash below, so the hash covers the actual day and not an empty date.
    txn.date = input.date.isEmpty() ? repo_.today_text() : input.date;
    txn.account_id = input.account_id;
    txn.to_account_id = input.to_account_id;
    txn.counterparty = trim_unicode(input.counterparty);
    txn.description = trim_unicode(input.description);
    txn.category = input.category;
    txn.tag = input.tag;
    txn.status = input.status;
    txn.source = input.source;
    txn.import_batch_id = input.import_batch_id;
    txn.external_id = input.external_id;
    // Uses the final date and normalized amount, so two spellings of one amount that normalize
    // alike give one hash.
    txn.raw_hash = _compute_raw_hash(input.source, txn.date, amount, input.currency, input.counterparty);
    txn.notes = input.notes;
    txn.created_at = repo_.now_text();
    txn.updated_at = txn.created_at;

    // The commit text names the description, or the counterparty if there is none, as in "expense
    // 5.0 CNY — Lunch".
    const QString what = input.description.isEmpty() ? input.counterparty : input.description;
    const QString description = QStringLiteral("%1 %2 %3 \u2014 %4").arg(input.direction, amount, input.currency, what);
    return run_write(
        QStringLiteral("create_transaction"), description, input.idempotency_key, [&](LedgerCommit& commit) {
            repo_.insert_transaction(txn);
            commits_.record_create(commit, QStringLiteral("transaction"), txn.id, txn);
            commits_.finalize(commit, 1);
            return std::make_pair(txn, commit);
        });
}

std::pair<Transaction, LedgerCommit> FinanceService::void_transaction(
    const QString& txn_id, const QString& idempotency_key)
{
    if (const std::optional<LedgerCommit> earlier = key_commit(idempotency_key, "void_transaction")) {
        // The replay goes by the recorded event, not by `txn_id`: the transaction returned is the
        // one the first call voided, read in its present state.
        for (const AuditEvent& event : repo_.list_audit_events_for_commit(earlier->id)) {
            if (event.entity_type == QLatin1String("transaction") && event.action == QLatin1String("void")) {
                if (std::optional<Transaction> txn = repo_.get_transaction(event.entity_id)) {
                    return {*txn, *earlier};
                }
            }
        }
    }
    std::optional<Transaction> txn = repo_.get_transaction(txn_id);
    if (!txn) {
        refuse(quoted("Transaction '%1' not found", txn_id));
    }
    // The audit event needs the state before the change, including the old status.
    const Transaction before = *txn;
    return run_write(QStringLiteral("void_transaction"), quoted("Void transaction %1", txn_id), idempotency_key,
        [&](LedgerCommit& commit) {
            repo_.update_transaction_status(txn->id, QStringLiteral("void"));
            commits_.record_void(commit, QStringLiteral("transaction"), txn->id, before);
            commits_.finalize(commit, 1);
            // The result is the copy read earlier with its status changed; it is not read again
            // from the database.
            Transaction voided = *txn;
            voided.status = QStringLiteral("void");
            return std::make_pair(voided, commit);
        });
}

// Voids all the transactions it finds under a single commit, with one audit event for each.
std::pair<int, LedgerCommit> FinanceService::void_all_posted_transactions(const QString& idempotency_key)
{
    if (const std::optional<LedgerCommit> earlier = key_commit(idempotency_key, "bulk_void_posted")) {
        int count = 0;
        // A repeated call finds nothing posted any more, so the count comes from the events of the
        // first commit and not from the ledger.
        for (const AuditEvent& event : repo_.list_audit_events_for_commit(earlier->id)) {
            if (event.entity_type == QLatin1String("transaction") && event.action == QLatin1String("void")) {
                ++count;
            }
        }
        // Without a matching event there is no result to repeat, and the call goes on as a new
        // one.
        if (count > 0) {
            return {count, *earlier};
        }
    }
    TransactionFilter filter;
    filter.status = QStringLiteral("posted");
    // Set explicitly as the upper bound on how many transactions one call reads and voids.
    filter.limit = 500000;
    const std::vector<Transaction> posted = repo_.list_transactions(filter);
    // Nothing to void is an error, so no commit without events is written.
    if (posted.empty()) {
        refuse(QString::fromUtf8("没有已入账流水可作废"));
    }
    const int count = static_cast<int>(posted.size());
    return run_write(QStringLiteral("bulk_void_posted"), QStringLiteral("Void %1 posted transactions").arg(count),
        idempotency_key, [&](LedgerCommit& commit) {
            // `posted` was read before the first status change, so each entry still serves as the
            // before-state of its own event.
            for (const Transaction& txn : posted) {
                repo_.update_transaction_status(txn.id, QStringLiteral("void"));
                commits_.record_void(commit, QStringLiteral("transaction"), txn.id, txn);
            }
            commits_.finalize(commit, count);
            return std::make_pair(count, commit);
        });
}

std::vector<Transaction> FinanceService::list_transactions(const TransactionFilter& filter) const
{
    return repo_.list_transactions(filter);
}

std::optional<Transaction> FinanceService::get_transaction(const QString& txn_id) const
{
    return repo_.get_transaction(txn_id);
}

// ---- plans ----

std::pair<Plan, LedgerCommit> FinanceService::create_plan(const PlanInput& input)
{
    // A repeated key returns the plan made first, as it is now, and ignores the rest of the input.
    if (const std::optional<LedgerCommit> earlier = key_commit(input.idempotency_key, "create_plan")) {
        if (auto plan
            = replay_created<Plan>(repo_, *earlier, "plan", [this](const QString& id) { return repo_.get_plan(id); })) {
            return {*plan, *earlier};
        }
    }
    if (!is_one_of(PLAN_CATEGORIES, input.category)) {
        refuse(quoted("Invalid category '%1'", input.category));
    }
    if (!is_one_of(PLAN_BILLING_TYPES, input.billing_type)) {
        refuse(quoted("Invalid billing_type '%1'", input.billing_type));
    }
    Plan plan;
    // A plan may hold 0: one saved without a price, a server without billing.
    plan.amount = validate_amount(QStringLiteral("amount"), input.amount, ZeroAmount::Allowed);
    // Empty dates pass here; an empty start becomes today below, while an empty end date is stored
    // as empty.
    require_plan_dates(input.start_date, input.end_date, input.settled_at, input.expected_settlement_date);
    plan.tax_rate = validate_decimal(QStringLiteral("tax_rate"), input.tax_rate);
    plan.interest_rate = validate_decimal(QStringLiteral("interest_rate"), input.interest_rate);
    // A caller may choose the id, as the dashboard sync does to keep item and plan linked. An id
    // of spaces alone counts as none and gets a new one.
    const QString given_id = trim_unicode(input.plan_id);
    plan.id = given_id.isEmpty() ? repo_.new_id() : given_id;
    plan.name = trim_unicode(input.name);
    plan.category = input.category;
    plan.billing_type = input.billing_type;
    plan.currency = input.currency.toUpper();
    plan.start_date = input.start_date.isEmpty() ? repo_.today_text() : input.start_date;
    plan.end_date = input.end_date;
    // Out-of-range days are moved to the nearest limit rather than refused: 0 becomes 1 and 35
    // becomes 31.
    plan.day_of_month = static_cast<int>(clamp_whole(input.day_of_month, 1, 31));
    plan.notes = input.notes;
    plan.tag = input.tag;
    // At least one month, so an input of 0 is stored as 1.
    plan.installment_months = static_cast<int>(clamp_whole(input.installment_months, 1, 1'000'000'000));
    plan.settled_at = input.settled_at;
    plan.expected_settlement_date = input.expected_settlement_date;
    // A new plan starts active; PlanInput is not consulted for it.
    plan.is_active = true;
    plan.created_at = repo_.now_text();
    plan.updated_at = plan.created_at;
    return run_write(QStringLiteral("create_plan"), QStringLiteral("Create plan: ") + input.name, input.idempotency_key,
        [&](LedgerCommit& commit) {
            repo_.insert_plan(plan);
            commits_.record_create(commit, QStringLiteral("plan"), plan.id, plan);
            commits_.finalize(commit, 1);
            return std::make_pair(plan, commit);
        });
}

namespace {

// A plan date given to an update: the stored value again, empty, or a real
// YYYY-MM-DD date. A date stored before these checks stays accepted as it
// is, so a full-field update of such a plan still goes through.
QString changed_date(const std::string& key, const QString& stored, const Json& value)
{
    // Compared as text with the stored value, so a stored "2023-02-30" may be sent back unchanged,
    // while changing it to "2024-02-30" is refused.
    const QString text = json_value_text(value);
    if (text != stored) {
        // Only this field may carry a time of day.
        if (key == "settled_at")
            require_settled_time(text);
        else
            require_iso_date(key.c_str(), text);
    }
    return text;
}

// The 16 fields an update may change, applied to `plan`; other keys are ignored.
void _apply_plan_updates(Plan& plan, const Json& updates)
{
    // Anything but an object changes no field, though update_plan still goes on to write its
    // commit.
    if (!updates.is_object()) {
        return;
    }
    // A bad value throws partway, after earlier keys were applied. That does no harm to the ledger
    // because `plan` is the caller's copy and is not stored yet.
    for (auto it = updates.begin(); it != updates.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        const QString field = QString::fromStdString(key);
        if (key == "amount") {
            // An amount stored before these checks stays accepted as it is,
            // so a full-field update of such a plan still goes through.
            const QString amount = validate_decimal(field, value);
            plan.amount = amount == plan.amount ? amount : validate_amount(field, value, ZeroAmount::Allowed);
        } else if (key == "tax_rate") {
            plan.tax_rate = validate_decimal(field, value);
        } else if (key == "interest_rate") {
            plan.interest_rate = validate_decimal(field, value);
        } else if (key == "day_of_month") {
            // Two steps: whole_number deals with the JSON value, then the result is clamped as in
            // create_plan, so 45 becomes 31.
            plan.day_of_month = static_cast<int>(clamp_whole(whole_number(field, value), 1, 31));
        } else if (key == "installment_months") {
            plan.installment_months = static_cast<int>(clamp_whole(whole_number(field, value), 1, 1'000'000'000));
        } else if (key == "category") {
            const QString text = json_value_text(value);
            // An unknown category leaves the stored one in place, where create_plan would refuse
            // it; billing_type below works the same way.
            if (is_one_of(PLAN_CATEGORIES, text)) {
                plan.category = text;
            }
        } else if (key == "billing_type") {
            const QString text = json_value_text(value);
            if (is_one_of(PLAN_BILLING_TYPES, text)) {
                plan.billing_type = text;
            }
        } else if (key == "is_active") {
            // create_plan stores true, so a plan is switched off or on again through this key.
            plan.is_active = truth_value(field, value);
        } else if (key == "name") {
            plan.name = json_value_text(value);
        } else if (key == "currency") {
            plan.currency = json_value_text(value);
        } else if (key == "start_date") {
            plan.start_date = changed_date(key, plan.start_date, value);
        } else if (key == "end_date") {
            plan.end_date = changed_date(key, plan.end_date, value);
        } else if (key == "notes") {
            plan.notes = json_value_text(value);
        } else if (key == "tag") {
            plan.tag = json_value_text(value);
        } else if (key == "settled_at") {
            plan.settled_at = changed_date(key, plan.settled_at, value);
        } else if (key == "expected_settlement_date") {
            plan.expected_settlement_date = changed_date(key, plan.expected_settlement_date, value);
        }
    }
}

}  // namespace

std::pair<Plan, LedgerCommit> FinanceService::update_plan(
    const QString& plan_id, const Json& updates, const QString& idempotency_key)
{
    if (const std::optional<LedgerCommit> earlier = key_commit(idempotency_key, "update_plan")) {
        for (const AuditEvent& event : repo_.list_audit_events_for_commit(earlier->id)) {
            // Returns the plan of the first update event that has an after-state and whose plan
            // still exists. It is read afresh, so it can include later updates.
            if (event.entity_type == QLatin1String("plan") && event.action == QLatin1String("update")
                && !event.after_json.isEmpty()) {
                if (std::optional<Plan> plan = repo_.get_plan(event.entity_id)) {
                    return {*plan, *earlier};
                }
            }
        }
    }
    std::optional<Plan> plan = repo_.get_plan(plan_id);
    if (!plan) {
        refuse(quoted("Plan '%1' not found", plan_id));
    }
    // Has to be copied before the updates are applied, or both states in the audit event would be
    // the same.
    const Plan before = *plan;
    _apply_plan_updates(*plan, updates);
    // The commit text uses the name after the update, so a rename is listed under the new name.
    return run_write(QStringLiteral("update_plan"), QStringLiteral("Update plan: ") + plan->name, idempotency_key,
        [&](LedgerCommit& commit) {
            repo_.update_plan(*plan);
            // The id comes from the stored plan; an "id" key in the updates is ignored and cannot
            // redirect the write.
            commits_.record_update(commit, QStringLiteral("plan"), plan->id, before, *plan);
            commits_.finalize(commit, 1);
            return std::make_pair(*plan, commit);
        });
}

LedgerCommit FinanceService::delete_plan(const QString& plan_id, const QString& idempotency_key)
{
    // The earlier commit counts as the answer only while its plan is still gone. If that plan
    // exists again, the call carries on and deletes the plan named by `plan_id`.
    if (const std::optional<LedgerCommit> earlier = key_commit(idempotency_key, "delete_plan")) {
        for (const AuditEvent& event : repo_.list_audit_events_for_commit(earlier->id)) {
            if (event.entity_type == QLatin1String("plan") && event.action == QLatin1String("delete")
                && !repo_.get_plan(event.entity_id)) {
                return *earlier;
            }
        }
    }
    const std::optional<Plan> plan = repo_.get_plan(plan_id);
    if (!plan) {
        refuse(quoted("Plan '%1' not found", plan_id));
    }
    return run_write(QStringLiteral("delete_plan"), QStringLiteral("Delete plan: ") + plan->name, idempotency_key,
        [&](LedgerCommit& commit) {
            // `*plan` is a full copy read beforehand, so the event keeps every field of the plan
            // after its row is gone.
            commits_.record_delete(commit, QStringLiteral("plan"), plan->id, *plan);
            repo_.delete_plan(plan->id);
            commits_.finalize(commit, 1);
            // No plan is left to return, so the result is the commit alone, unlike in the other
            // plan writes.
            return commit;
        });
}

std::vector<Plan> FinanceService::list_plans(bool active_only) const
{
    return repo_.list_plans(active_only);
}

// An unknown id gives an empty optional here, while update_plan and delete_plan turn the same case
// into an error.
std::optional<Plan> FinanceService::get_plan(const QString& plan_id) const
{
    return repo_.get_plan(plan_id);
}

}  // namespace zorv::finance
