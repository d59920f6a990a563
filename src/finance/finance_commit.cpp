/*
 * Files each ledger write as a commit record with audit events under it, all stored through the
 * repository. A caller takes a commit from begin, reports each changed entity through a record
 * call and passes the row count to finalize. The record calls differ in the action word and in
 * which side, before or after, carries JSON; they meet in one private method.
 */
#include "finance_commit.h"

#include "finance_repository.h"

namespace zorv::finance {

CommitService::CommitService(FinanceRepository& repo)
    : repo_(repo)
{ }

QString CommitService::new_commit_id() const
{
    return repo_.new_id();
}

// A repeated non-empty key returns the stored commit and inserts nothing, so the operation and
// description given with the repeat are dropped. An empty key skips the lookup and starts a new
// commit on each call.
LedgerCommit CommitService::begin(const QString& operation, const QString& description, const QString& idempotency_key)
{
    if (!idempotency_key.isEmpty()) {
        if (std::optional<LedgerCommit> existing = repo_.find_commit_by_idempotency_key(idempotency_key))
            return *existing;
    }
    LedgerCommit commit;
    commit.id = new_commit_id();
    commit.operation = operation;
    commit.description = description;
    commit.affected_rows = 0;
    commit.status = QStringLiteral("committed");
    commit.idempotency_key = idempotency_key;
    commit.created_at = repo_.now_text();
    // The row must exist before any event is recorded: audit_events.commit_id refers to
    // ledger_commits, and with foreign keys on SQLite refuses an event without its commit.
    repo_.insert_commit(commit);
    return commit;
}

void CommitService::finalize(LedgerCommit& commit, int affected_rows)
{
    // Caller's copy and stored row change together; a new commit holds 0 until then.
    commit.affected_rows = affected_rows;
    repo_.update_commit_affected_rows(commit.id, affected_rows);
}

void CommitService::record_event(const LedgerCommit& commit, const QString& entity_type, const QString& entity_id,
    const char* action, const QString& before_json, const QString& after_json)
{
    AuditEvent event;
    event.id = repo_.new_id();
    event.commit_id = commit.id;
    event.entity_type = entity_type;
    event.entity_id = entity_id;
    event.action = QString::fromLatin1(action);
    event.before_json = before_json;
    event.after_json = after_json;
    event.created_at = repo_.now_text();
    repo_.insert_audit_event(event);
}

void CommitService::record_create(
    const LedgerCommit& commit, const QString& entity_type, const QString& entity_id, const Json& after)
{
    record_event(commit, entity_type, entity_id, "create", {}, audit_json_text(after));
}

void CommitService::record_update(const LedgerCommit& commit, const QString& entity_type, const QString& entity_id,
    const Json& before, const Json& after)
{
    record_event(commit, entity_type, entity_id, "update", audit_json_text(before), audit_json_text(after));
}

void CommitService::record_delete(
    const LedgerCommit& commit, const QString& entity_type, const QString& entity_id, const Json& before)
{
    record_event(commit, entity_type, entity_id, "delete", audit_json_text(before), {});
}

void CommitService::record_void(
    const LedgerCommit& commit, const QString& entity_type, const QString& entity_id, const Json& before)
{
    record_event(commit, entity_type, entity_id, "void", audit_json_text(before), {});
}

}  // namespace zorv::finance
