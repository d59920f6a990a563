#pragma once

// Prepared statements kept for the length of one statement import. Preparing
// a statement costs far more than running it, and an import runs the same few
// statements once or twice per line (a 100,000-line statement would spend
// most of its time in SQLite's parser otherwise). The statements mirror the
// repository's: same columns, values bound, no business rule.

#include "finance/finance_db.h"
#include "finance/finance_models.h"

#include <QString>
#include <string_view>
#include <vector>

struct sqlite3;

namespace zorv::finance {

class ImportStatements final
{
public:
    explicit ImportStatements(sqlite3* conn);

    // The id of a transaction of any status with that source and external id.
    QString transaction_by_external(const QString& source, const QString& external_id);
    // The id of a transaction that is not void with that raw hash.
    QString transaction_by_hash(const QString& raw_hash);

    void insert_import_row(const ImportRow& row);
    void update_import_row_status(const QString& row_id, const QString& status, const QString& notes = {});
    // Every row of the batch that is still pending or approved becomes
    // committed, its notes cleared (what the row update does for one row).
    void mark_batch_rows_committed(const QString& batch_id);
    // Every field as given (the caller stamps the timestamps).
    void insert_transaction(const Transaction& txn);
    void insert_audit_event(const AuditEvent& event);
    // The same, with the state after the change given as UTF-8 JSON text
    // (event.after_json is not used).
    void insert_audit_event(const AuditEvent& event, std::string_view after_json);

    // The rows of a batch in row order, with only the fields a batch commit
    // reads: id, status, notes, the external source, id and raw hash, and the
    // transaction's values (amount, currency, direction, date, counterparty,
    // description, category, tag). The raw text and the suggestions are left
    // empty.
    static std::vector<ImportRow> rows_to_commit(sqlite3* conn, const QString& batch_id);

private:
    Statement by_external_;
    Statement by_hash_;
    Statement insert_row_;
    Statement row_status_;
    Statement batch_committed_;
    Statement insert_transaction_;
    Statement insert_event_;
};

}  // namespace zorv::finance
