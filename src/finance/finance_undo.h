#pragma once

// Compensating undo: one earlier commit is reversed by a new "undo_commit"
// commit that replays the inverse of its audit events, newest first.

#include "finance_audit.h"
#include "finance_models.h"

#include <QString>
#include <stdexcept>

namespace zorv::finance {

class CommitService;
class FinanceRepository;

// A refused undo, with the readable reason.
class UndoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class UndoService final
{
public:
    UndoService(FinanceRepository& repo, CommitService& commits);

    // Reverses the commit in one SQL transaction and returns the undo
    // commit. Throws UndoError when refused (nothing changes) and the
    // database's error when a statement fails (everything rolls back). Must be
    // called with no transaction open.
    LedgerCommit undo_commit(const QString& commit_id);

    // The inverse of one event under the undo commit: 1 when it changed an
    // entity, else 0.
    int _replay_inverse(const LedgerCommit& undo, const AuditEvent& event);

    static Transaction _dict_to_transaction(const Json& state) { return transaction_from_json(state); }
    static Plan _dict_to_plan(const Json& state) { return plan_from_json(state); }
    static Account _dict_to_account(const Json& state) { return account_from_json(state); }

private:
    int _undo_create(const LedgerCommit& undo, const AuditEvent& event);
    int _undo_void(const LedgerCommit& undo, const AuditEvent& event);
    int _undo_delete(const LedgerCommit& undo, const AuditEvent& event);
    int _undo_update(const LedgerCommit& undo, const AuditEvent& event);

    FinanceRepository& repo_;
    CommitService& commits_;
};

}  // namespace zorv::finance
