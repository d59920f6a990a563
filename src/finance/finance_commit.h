#pragma once

// The commit record and audit events of every ledger write. The caller opens
// and closes the surrounding SQL transaction; nothing here does.

#include "finance_audit.h"
#include "finance_models.h"

#include <QString>

namespace zorv::finance {

class FinanceRepository;

class CommitService final
{
public:
    explicit CommitService(FinanceRepository& repo);

    FinanceRepository& repository() const { return repo_; }

    QString new_commit_id() const;

    // The commit the caller's writes belong to: the existing commit of a
    // non-empty key that is already on file, else a new committed one.
    LedgerCommit begin(const QString& operation, const QString& description = {}, const QString& idempotency_key = {});
    void finalize(LedgerCommit& commit, int affected_rows);

    // One audit event each, stamped now, under the commit.
    void record_create(
        const LedgerCommit& commit, const QString& entity_type, const QString& entity_id, const Json& after);
    void record_update(const LedgerCommit& commit, const QString& entity_type, const QString& entity_id,
        const Json& before, const Json& after);
    void record_delete(
        const LedgerCommit& commit, const QString& entity_type, const QString& entity_id, const Json& before);
    void record_void(
        const LedgerCommit& commit, const QString& entity_type, const QString& entity_id, const Json& before);

    // Records passed directly.
    template <class Record>
    void record_create(const LedgerCommit& c, const QString& type, const QString& id, const Record& after)
    {
        record_create(c, type, id, _serialise(after));
    }
    template <class Record>
    void record_update(
        const LedgerCommit& c, const QString& type, const QString& id, const Record& before, const Record& after)
    {
        record_update(c, type, id, _serialise(before), _serialise(after));
    }
    template <class Record>
    void record_delete(const LedgerCommit& c, const QString& type, const QString& id, const Record& before)
    {
        record_delete(c, type, id, _serialise(before));
    }
    template <class Record>
    void record_void(const LedgerCommit& c, const QString& type, const QString& id, const Record& before)
    {
        record_void(c, type, id, _serialise(before));
    }

    // The JSON form of an entity; a value that is not a record becomes a
    // JSON string of its text.
    template <class Record> static Json _serialise(const Record& record) { return record_to_json(record); }
    static Json _serialise(const QString& text) { return Json(text.toStdString()); }

private:
    void record_event(const LedgerCommit& commit, const QString& entity_type, const QString& entity_id,
        const char* action, const QString& before_json, const QString& after_json);

    FinanceRepository& repo_;
};

}  // namespace zorv::finance
