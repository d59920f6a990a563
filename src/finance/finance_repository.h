#pragma once

// Every SQL statement that reads or writes the ledger's records. No business
// rule lives here, and no transaction is begun, committed or rolled back: the
// callers bracket their writes themselves on the same connection.

#include "finance_models.h"

#include <QString>
#include <optional>
#include <vector>

struct sqlite3;

namespace zorv::finance {

class FinanceDB;

// Filters of the transaction list; an empty value adds no condition.
struct TransactionFilter
{
    QString status = QStringLiteral("posted");
    QString account_id;  // either side of a transfer
    QString direction;
    QString month;  // a prefix of the date ("2025-03")
    QString keyword;  // substring of description, counterparty or notes (SQLite LIKE rules)
    QString source;
    long long limit = 500;  // negative: no limit
    long long offset = 0;
};

class FinanceRepository final
{
public:
    explicit FinanceRepository(const FinanceDB& db, LedgerSources sources = default_ledger_sources());
    explicit FinanceRepository(sqlite3* conn, LedgerSources sources = default_ledger_sources());

    sqlite3* conn() const { return conn_; }

    // The clock and id source shared by every service on this repository.
    const LedgerSources& sources() const { return sources_; }
    void set_sources(LedgerSources sources) { sources_ = std::move(sources); }
    QDateTime now() const { return sources_.now(); }
    QString now_text() const { return ledger_timestamp(sources_.now()); }
    QString today_text() const { return sources_.now().date().toString(QStringLiteral("yyyy-MM-dd")); }
    QString new_id() const { return sources_.new_id(); }

    // Accounts.
    void insert_account(Account& account);
    void update_account(Account& account);
    std::optional<Account> get_account(const QString& id) const;
    std::vector<Account> list_accounts(bool active_only = true) const;

    // Transactions.
    void insert_transaction(Transaction& txn);
    void update_transaction_status(const QString& id, const QString& status);
    // Writes every field but id and created_at back (used by undo); stamps updated_at.
    void update_transaction(Transaction& txn);
    std::optional<Transaction> get_transaction(const QString& id) const;
    std::vector<Transaction> list_transactions(const TransactionFilter& filter = {}) const;
    long long count_transactions(const QString& month = {}, const QString& account_id = {},
        const QString& status = QStringLiteral("posted")) const;
    std::optional<Transaction> find_transaction_by_external(const QString& source, const QString& external_id) const;
    std::optional<Transaction> find_transaction_by_hash(const QString& raw_hash) const;
    void delete_transaction(const QString& id);

    // Plans.
    void insert_plan(Plan& plan);
    void update_plan(Plan& plan);
    std::optional<Plan> get_plan(const QString& id) const;
    std::vector<Plan> list_plans(bool active_only = false) const;
    void delete_plan(const QString& id);

    // Import batches and rows.
    void insert_import_batch(ImportBatch& batch);
    void update_import_batch(ImportBatch& batch);
    std::optional<ImportBatch> get_import_batch(const QString& id) const;
    std::optional<ImportBatch> get_import_batch_by_commit_id(const QString& commit_id) const;
    std::vector<ImportBatch> list_import_batches(long long limit = 50) const;
    void insert_import_row(const ImportRow& row);
    void update_import_row_status(const QString& id, const QString& status, const QString& notes = {});
    void update_import_row(const ImportRow& row);
    std::optional<ImportRow> get_import_row(const QString& id) const;
    std::vector<ImportRow> list_import_rows(const QString& batch_id) const;

    // Commits and audit events.
    void insert_commit(LedgerCommit& commit);
    void update_commit_status(
        const QString& id, const QString& status, const QString& undone_at = {}, const QString& undone_by = {});
    void update_commit_affected_rows(const QString& id, int affected_rows);
    std::optional<LedgerCommit> get_commit(const QString& id) const;
    std::vector<LedgerCommit> list_commits(long long limit = 50, long long offset = 0) const;
    std::optional<LedgerCommit> find_commit_by_idempotency_key(const QString& key) const;
    void insert_audit_event(AuditEvent& event);
    std::vector<AuditEvent> list_audit_events_for_commit(const QString& commit_id) const;

    // Backup manifests.
    void insert_backup_manifest(BackupManifest& manifest);
    std::vector<BackupManifest> list_backup_manifests(long long limit = 20) const;
    void delete_backup_manifest(const QString& id);

private:
    sqlite3* conn_;
    LedgerSources sources_;
};

}  // namespace zorv::finance
