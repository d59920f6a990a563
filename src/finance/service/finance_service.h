#pragma once

// The single business entry point of the ledger: accounts, transactions,
// plans, statement imports, history, undo, the monthly summary and snapshots.
// Every write runs one sequence: replay of an idempotency key, validation,
// one SQL transaction with the entity changes, one commit record and its audit
// events, then a request for an automatic snapshot, which is taken on a
// thread of its own and whose failure is swallowed.

#include "compat/json_text.h"
#include "finance/finance_backup.h"
#include "finance/finance_commit.h"
#include "finance/finance_db.h"
#include "finance/finance_models.h"
#include "finance/finance_repository.h"
#include "finance/finance_undo.h"
#include "finance/snapshot_worker.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorv::finance {

// An idempotency key that names a commit this write cannot be filed under:
// one of another operation, one that has been undone, or an import of
// another batch.
class IdempotencyConflictError : public LedgerValueError
{
public:
    using LedgerValueError::LedgerValueError;
};

// The arguments of create_transaction; the ones after account_id are named.
struct TransactionInput
{
    QString direction;
    QString amount;
    QString currency;
    QString date;  // YYYY-MM-DD; empty means today
    QString account_id;
    QString to_account_id;
    QString counterparty;
    QString description;
    QString category;
    QString tag;
    QString status = QStringLiteral("posted");
    QString source = QStringLiteral("manual");
    QString notes;
    QString external_id;
    QString import_batch_id;
    QString idempotency_key;
};

// The arguments of create_plan; the ones after start_date are named.
struct PlanInput
{
    QString name;
    QString category;
    QString billing_type;
    QString amount;
    QString currency;
    QString start_date;  // empty means today
    QString end_date;
    long long day_of_month = 1;
    QString notes;
    QString tag;
    QString tax_rate = QStringLiteral("0");
    long long installment_months = 1;
    QString interest_rate = QStringLiteral("0");
    QString settled_at;
    QString expected_settlement_date;
    QString idempotency_key;
    QString plan_id;  // empty: a new id
};

// Review changes of one import row; an absent member leaves the field as is.
struct ImportRowReview
{
    std::optional<QString> category;
    std::optional<QString> tag;
    std::optional<QString> status;
    std::optional<QString> notes;
    std::optional<QString> ai_confidence;
    std::optional<QString> ai_reason;
    std::optional<QString> ai_question;
    std::optional<QString> amount;
    std::optional<QString> currency;
    std::optional<QString> direction;
    std::optional<QString> counterparty;
    std::optional<QString> description;
    std::optional<QString> date;
};

class FinanceService final
{
public:
    // Works on `db`, which must stay open while the service lives. Snapshots go
    // to `backup_dir` (empty: "backups" beside the ledger file), created now.
    explicit FinanceService(FinanceDB& db, const QString& backup_dir = {});
    // The same, owning the database.
    explicit FinanceService(std::unique_ptr<FinanceDB> db, const QString& backup_dir = {});
    ~FinanceService();
    FinanceService(const FinanceService&) = delete;
    FinanceService& operator=(const FinanceService&) = delete;

    // Waits for the automatic snapshot under way (bounded, see
    // SnapshotWorker::finish), then closes the database connection; the
    // service is not usable afterwards.
    void close();

    FinanceDB& db() const { return db_; }
    FinanceRepository& repository() { return repo_; }
    BackupService& backups() { return backup_; }
    SnapshotWorker& snapshots() { return snapshots_; }
    // Waits until the automatic snapshots asked for so far are taken and
    // filed (at most `timeout_ms`); false on time-out.
    bool wait_for_snapshots(int timeout_ms = 60000) { return snapshots_.wait(timeout_ms); }

    // ---- accounts ----
    std::pair<Account, LedgerCommit> create_account(const QString& name, const QString& account_type,
        const QString& currency, const QString& initial_balance = QStringLiteral("0"), const QString& notes = {},
        const QString& idempotency_key = {});
    std::vector<Account> list_accounts(bool active_only = true) const;
    std::optional<Account> get_account(const QString& account_id) const;

    // ---- transactions ----
    // The argument checks of create_transaction that need no ledger: direction,
    // status, source, amount (a decimal above zero: "amount must be greater
    // than zero") and date (empty or YYYY-MM-DD). Returns the normalised amount.
    static QString validate_transaction_arguments(const TransactionInput& input);
    std::pair<Transaction, LedgerCommit> create_transaction(const TransactionInput& input);
    std::pair<Transaction, LedgerCommit> void_transaction(const QString& txn_id, const QString& idempotency_key = {});
    std::pair<int, LedgerCommit> void_all_posted_transactions(const QString& idempotency_key = {});
    std::vector<Transaction> list_transactions(const TransactionFilter& filter = {}) const;
    std::optional<Transaction> get_transaction(const QString& txn_id) const;

    // The service's fingerprint of a manual transaction:
    // SHA-256 of "{source}|{date}|{amount}|{CURRENCY}|{counterparty trimmed, lower-cased}".
    static QString _compute_raw_hash(const QString& source, const QString& date, const QString& amount,
        const QString& currency, const QString& counterparty);

    // ---- plans ----
    // Start, end, settled and expected dates are empty or YYYY-MM-DD, else
    // "<field> must be an ISO date (YYYY-MM-DD), got '<value>'".
    std::pair<Plan, LedgerCommit> create_plan(const PlanInput& input);
    // `updates`: a JSON object of field name to value; see the plan fields. A
    // date that differs from the stored one is checked as for create_plan.
    std::pair<Plan, LedgerCommit> update_plan(
        const QString& plan_id, const Json& updates, const QString& idempotency_key = {});
    LedgerCommit delete_plan(const QString& plan_id, const QString& idempotency_key = {});
    std::vector<Plan> list_plans(bool active_only = false) const;
    std::optional<Plan> get_plan(const QString& plan_id) const;

    // ---- statement imports ----
    ImportBatch create_import_batch(const QString& source, std::vector<ImportRow> rows, const QString& notes = {});
    std::pair<ImportBatch, LedgerCommit> commit_import_batch(
        const QString& batch_id, const QString& account_id, const QString& idempotency_key = {});
    std::vector<ImportBatch> list_import_batches(long long limit = 50) const;
    std::optional<ImportBatch> get_import_batch(const QString& batch_id) const;
    std::optional<ImportRow> get_import_row(const QString& row_id) const;
    std::vector<ImportRow> list_import_rows(const QString& batch_id) const;
    void update_import_row(const QString& row_id, const QString& status, const QString& notes = {});
    ImportRow review_import_row(const QString& row_id, const ImportRowReview& review);

    // ---- history and undo ----
    std::vector<LedgerCommit> list_commits(long long limit = 50, long long offset = 0) const;
    std::optional<LedgerCommit> get_commit(const QString& commit_id) const;
    // {"commit": {...}, "events": [...]}, or an empty object for an unknown id.
    Json get_commit_detail(const QString& commit_id) const;
    LedgerCommit undo_commit(const QString& commit_id);

    // ---- summary and snapshots ----
    // {"month", "income", "expense", "net", "transaction_count", "by_currency"}:
    // the posted transactions whose date starts with `month` (empty: the
    // current month). The first five members add every currency together as
    // plain numbers; "by_currency" holds the same totals for each currency.
    Json get_finance_summary(const QString& month = {});
    BackupManifest create_backup(const QString& notes = {});
    std::vector<BackupManifest> list_backups(long long limit = 20) const;

private:
    template <class Body>
    auto run_write(const QString& operation, const QString& description, const QString& idempotency_key, Body&& body);
    // The commit a key names, checked to belong to `operation` and not undone;
    // nothing for an empty or unknown key.
    std::optional<LedgerCommit> key_commit(const QString& idempotency_key, const char* operation) const;
    void _auto_backup();
    void require_active_account(const QString& account_id) const;

    std::unique_ptr<FinanceDB> owned_db_;
    FinanceDB& db_;
    FinanceRepository repo_;
    CommitService commits_;
    UndoService undo_;
    BackupService backup_;
    SnapshotWorker snapshots_;
};

// One write: BEGIN, the commit record, the body's entity writes and events,
// COMMIT (ROLLBACK on any failure, which passes on unchanged), then the
// request for the automatic snapshot.
template <class Body>
auto FinanceService::run_write(
    const QString& operation, const QString& description, const QString& idempotency_key, Body&& body)
{
    TransactionScope transaction(db_.conn());
    LedgerCommit commit = commits_.begin(operation, description, idempotency_key);
    auto result = body(commit);
    transaction.commit();
    _auto_backup();
    return result;
}

}  // namespace zorv::finance
