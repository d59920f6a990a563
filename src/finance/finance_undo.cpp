/*
 * Reverses a stored commit by writing a new one made of inverse changes. undo_commit checks the
 * target, opens a transaction and passes the audit events, last to first, to _replay_inverse,
 * which picks a handler by action. A handler looks at the entity as it stands now, changes it
 * through the repository and records that change under the new commit through the CommitService,
 * so the undo has an audit trail of its own. Events that can't be inverted count as 0 instead of
 * stopping the rest.
 */
#include "finance_undo.h"

#include "finance_commit.h"
#include "finance_db.h"
#include "finance_repository.h"

namespace zorv::finance {

namespace {

// Compared with the entity type stored in audit events and written into new ones, so a changed
// text would no longer match events already stored.
const QString ACCOUNT = QStringLiteral("account");
const QString TRANSACTION = QStringLiteral("transaction");
const QString PLAN = QStringLiteral("plan");

std::string quoted(const QString& text)
{
    return "'" + text.toStdString() + "'";
}

// Puts the entity that is `now` back to `restored` (its stored earlier state),
// keeping its id and creation time, and records the change under the undo
// commit: 1, or 0 when the entity is gone.
template <typename Record, typename Update>
int restore_entity(CommitService& commits, const LedgerCommit& undo, const QString& entity_type,
    const std::optional<Record>& now, Record restored, Update update)
{
    if (!now)
        return 0;
    // The stored state may lack an id, so the live entity supplies it; the row written and the id
    // recorded below then agree.
    restored.id = now->id;
    restored.created_at = now->created_at;
    // The update takes the record by reference and runs first, so anything it sets there is part
    // of the after state recorded next.
    update(restored);
    commits.record_update(undo, entity_type, now->id, *now, restored);
    return 1;
}

}  // namespace

UndoService::UndoService(FinanceRepository& repo, CommitService& commits)
    : repo_(repo)
    , commits_(commits)
{ }

LedgerCommit UndoService::undo_commit(const QString& commit_id)
{
    const std::optional<LedgerCommit> target = repo_.get_commit(commit_id);
    if (!target)
        throw UndoError("Commit " + quoted(commit_id) + " not found");
    if (target->status == QLatin1String("undone"))
        throw UndoError("Commit " + quoted(commit_id) + " is already undone");
    if (target->operation == QLatin1String("undo_commit"))
        throw UndoError("Cannot undo an undo commit");
    const std::vector<AuditEvent> events = repo_.list_audit_events_for_commit(commit_id);
    if (events.empty())
        throw UndoError("No audit events found for commit " + quoted(commit_id));

    // Opened only after the refusals above, so a refused undo has written nothing. Leaving the
    // scope by an exception before tx.commit() drops the new commit and the replayed changes
    // together.
    TransactionScope tx(repo_.conn());
    LedgerCommit undo = commits_.begin(
        QStringLiteral("undo_commit"), QStringLiteral("Undo commit %1: %2").arg(commit_id, target->description));
    int total = 0;
    // Order matters when one entity was changed twice. For an amount that went 10, 20, 30 the
    // stored earlier states are 10 and 20; replayed backwards they give 20 and then 10, while
    // forwards the amount would end at 20.
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        total += _replay_inverse(undo, *it);
    // The total counts events that changed something, not events read: three events with one
    // entity gone give 2.
    commits_.finalize(undo, total);
    // The target becomes "undone" even with a total of 0, and the status check above then refuses
    // a second undo of it.
    repo_.update_commit_status(commit_id, QStringLiteral("undone"), repo_.now_text(), undo.id);
    tx.commit();
    return undo;
}

int UndoService::_replay_inverse(const LedgerCommit& undo, const AuditEvent& event)
{
    if (event.action == QLatin1String("create"))
        return _undo_create(undo, event);
    if (event.action == QLatin1String("void"))
        return _undo_void(undo, event);
    if (event.action == QLatin1String("delete"))
        return _undo_delete(undo, event);
    if (event.action == QLatin1String("update"))
        return _undo_update(undo, event);
    return 0;
}

int UndoService::_undo_create(const LedgerCommit& undo, const AuditEvent& event)
{
    // Acts on the entity as it is now, whatever happened to it since.
    const QString& id = event.entity_id;
    if (event.entity_type == TRANSACTION) {
        const std::optional<Transaction> now = repo_.get_transaction(id);
        if (!now)
            return 0;
        // The audit event gets the full present state, including edits made after the creation.
        // The row itself is then removed, not voided.
        commits_.record_delete(undo, TRANSACTION, id, *now);
        repo_.delete_transaction(id);
        return 1;
    }
    if (event.entity_type == PLAN) {
        const std::optional<Plan> now = repo_.get_plan(id);
        if (!now)
            return 0;
        commits_.record_delete(undo, PLAN, id, *now);
        repo_.delete_plan(id);
        return 1;
    }
    if (event.entity_type == ACCOUNT) {
        // Accounts are never deleted; an undone creation deactivates it.
        const std::optional<Account> now = repo_.get_account(id);
        if (!now)
            return 0;
        // A copy is changed so that *now still holds the before state for the audit record.
        Account after = *now;
        after.is_active = false;
        repo_.update_account(after);
        commits_.record_update(undo, ACCOUNT, id, *now, after);
        return 1;
    }
    return 0;
}

int UndoService::_undo_void(const LedgerCommit& undo, const AuditEvent& event)
{
    if (event.entity_type != TRANSACTION)
        return 0;
    const std::optional<Json> before = parse_stored_state(event.before_json);
    if (!before)
        return 0;
    // The state from before the void is written back as a whole, not just its status.
    return restore_entity(commits_, undo, TRANSACTION, repo_.get_transaction(event.entity_id),
        _dict_to_transaction(*before), [this](Transaction& t) { repo_.update_transaction(t); });
}

int UndoService::_undo_delete(const LedgerCommit& undo, const AuditEvent& event)
{
    if (event.entity_type != TRANSACTION && event.entity_type != PLAN)
        return 0;
    const std::optional<Json> before = parse_stored_state(event.before_json);
    if (!before)
        return 0;
    if (event.entity_type == TRANSACTION) {
        Transaction record = _dict_to_transaction(*before);
        // With no id in the stored state the event's id is used, so the record comes back under
        // the id it had.
        if (record.id.isEmpty())
            record.id = event.entity_id;
        // An id in use again is left alone: the present row wins and the event counts as 0.
        if (repo_.get_transaction(record.id))
            return 0;
        repo_.insert_transaction(record);
        commits_.record_create(undo, TRANSACTION, record.id, record);
        return 1;
    }
    Plan record = _dict_to_plan(*before);
    if (record.id.isEmpty())
        record.id = event.entity_id;
    if (repo_.get_plan(record.id))
        return 0;  // created again meanwhile (the dashboard re-uses item ids)
    repo_.insert_plan(record);
    commits_.record_create(undo, PLAN, record.id, record);
    return 1;
}

int UndoService::_undo_update(const LedgerCommit& undo, const AuditEvent& event)
{
    const std::optional<Json> before = parse_stored_state(event.before_json);
    if (!before)
        return 0;
    const QString& id = event.entity_id;
    // The whole earlier state replaces the present one. If this commit changed an amount from 10
    // to 20 and a later commit changed the description, the undo brings back 10 and the old
    // description too.
    if (event.entity_type == TRANSACTION)
        return restore_entity(commits_, undo, TRANSACTION, repo_.get_transaction(id), _dict_to_transaction(*before),
            [this](Transaction& t) { repo_.update_transaction(t); });
    if (event.entity_type == PLAN)
        return restore_entity(commits_, undo, PLAN, repo_.get_plan(id), _dict_to_plan(*before),
            [this](Plan& p) { repo_.update_plan(p); });
    if (event.entity_type == ACCOUNT)
        return restore_entity(commits_, undo, ACCOUNT, repo_.get_account(id), _dict_to_account(*before),
            [this](Account& a) { repo_.update_account(a); });
    return 0;
}

}  // namespace zorv::finance
