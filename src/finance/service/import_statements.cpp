/*
 * Runs the database work of an import through prepared statements: looking up transactions that
 * already exist, storing and updating staged rows, and writing transactions with their audit
 * events. The constructor compiles the SQL, and each instance method then resets its statement,
 * binds values by position and runs it. Reading a batch back stands apart: it is static, prepares
 * its own statement and sorts the rows. No method here begins or commits a database transaction,
 * so grouping the writes is up to the caller.
 */
#include "import_statements.h"

#include <algorithm>

namespace zorv::finance {

// The n-th ? of each statement is bind number n in the method that runs it. A new column therefore
// needs a change in the column list, the ? marks and the binds together; a swapped pair would
// store values under the wrong column.
ImportStatements::ImportStatements(sqlite3* conn)
    // "external_id != ''" is the condition of the index on (external_id,
    // source): without it SQLite reads the whole table for every line.
    : by_external_(
        conn, "SELECT id FROM transactions WHERE external_id = ? AND source = ? AND external_id != '' LIMIT 1")
    , by_hash_(conn, "SELECT id FROM transactions WHERE raw_hash = ? AND status != 'void' LIMIT 1")
    , insert_row_(conn,
          "INSERT INTO import_rows(id, batch_id, external_source, external_id, raw_hash, amount, currency, "
          "direction, date, counterparty, description, category, tag, raw_text, status, duplicate_of_id, "
          "suggested_account_id, notes, ai_confidence, ai_reason, ai_question, row_index) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
    , row_status_(conn, "UPDATE import_rows SET status = ?, notes = ? WHERE id = ?")
    , batch_committed_(conn,
          "UPDATE import_rows SET status = 'committed', notes = '' WHERE batch_id = ? "
          "AND status IN ('pending', 'approved')")
    , insert_transaction_(conn,
          "INSERT INTO transactions(id, direction, amount, currency, date, account_id, to_account_id, "
          "counterparty, description, category, tag, status, source, import_batch_id, external_id, "
          "raw_hash, notes, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
    , insert_event_(conn,
          "INSERT INTO audit_events(id, commit_id, entity_type, entity_id, action, before_json, after_json, "
          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
{ }

// The SQL takes the external id first and the source second, the reverse of the parameters here.
// An empty external id finds nothing, whatever the source, and no match gives an empty string.
QString ImportStatements::transaction_by_external(const QString& source, const QString& external_id)
{
    // SQLite refuses new bindings on a statement that is in the middle of a run, so the reset
    // comes before the binds.
    by_external_.reset();
    by_external_.bind(1, external_id).bind(2, source);
    const QString id = by_external_.step() ? by_external_.text(0) : QString();
    // With a row found, the statement has not run to its end and would keep its read open. The id
    // is taken out first, because a reset ends the life of the column text.
    by_external_.reset();
    return id;
}

// Unlike the lookup by external id, this one passes over void transactions, so a voided entry does
// not count as a match for its hash.
QString ImportStatements::transaction_by_hash(const QString& raw_hash)
{
    by_hash_.reset();
    by_hash_.bind(1, raw_hash);
    const QString id = by_hash_.step() ? by_hash_.text(0) : QString();
    by_hash_.reset();
    return id;
}

void ImportStatements::insert_import_row(const ImportRow& r)
{
    Statement& s = insert_row_;
    s.reset();
    s.bind(1, r.id).bind(2, r.batch_id).bind(3, r.external_source).bind(4, r.external_id).bind(5, r.raw_hash);
    s.bind(6, r.amount).bind(7, r.currency).bind(8, r.direction).bind(9, r.date).bind(10, r.counterparty);
    s.bind(11, r.description).bind(12, r.category).bind(13, r.tag).bind(14, r.raw_text).bind(15, r.status);
    s.bind(16, r.duplicate_of_id).bind(17, r.suggested_account_id).bind(18, r.notes).bind(19, r.ai_confidence);
    s.bind(20, r.ai_reason).bind(21, r.ai_question).bind(22, r.row_index);
    s.run();
}

// The notes are overwritten each time: a call that leaves them out clears what the row held.
void ImportStatements::update_import_row_status(const QString& row_id, const QString& status, const QString& notes)
{
    row_status_.reset();
    row_status_.bind(1, status).bind(2, notes).bind(3, row_id);
    row_status_.run();
}

// Rows with another status keep both status and notes. A second call for the same batch finds none
// of the rows it has already changed.
void ImportStatements::mark_batch_rows_committed(const QString& batch_id)
{
    batch_committed_.reset();
    batch_committed_.bind(1, batch_id);
    batch_committed_.run();
}

void ImportStatements::insert_transaction(const Transaction& t)
{
    Statement& s = insert_transaction_;
    s.reset();
    s.bind(1, t.id).bind(2, t.direction).bind(3, t.amount).bind(4, t.currency).bind(5, t.date);
    s.bind(6, t.account_id).bind(7, t.to_account_id).bind(8, t.counterparty).bind(9, t.description);
    s.bind(10, t.category).bind(11, t.tag).bind(12, t.status).bind(13, t.source).bind(14, t.import_batch_id);
    s.bind(15, t.external_id).bind(16, t.raw_hash).bind(17, t.notes).bind(18, t.created_at).bind(19, t.updated_at);
    s.run();
}

// Shares its statement with the other overload; only parameter 7 differs, which comes from the
// argument instead of the event.
void ImportStatements::insert_audit_event(const AuditEvent& e, std::string_view after_json)
{
    Statement& s = insert_event_;
    s.reset();
    s.bind(1, e.id).bind(2, e.commit_id).bind(3, e.entity_type).bind(4, e.entity_id).bind(5, e.action);
    s.bind(6, e.before_json).bind(7, after_json).bind(8, e.created_at);
    s.run();
}

// Columns are read by their place in this SELECT, counted from 0, while binds count from 1. The
// order differs from that of the insert, so the two lists cannot be matched by number.
std::vector<ImportRow> ImportStatements::rows_to_commit(sqlite3* conn, const QString& batch_id)
{
    Statement s(conn,
        "SELECT id, status, notes, external_source, external_id, raw_hash, amount, currency, direction, date, "
        "counterparty, description, category, tag, row_index FROM import_rows WHERE batch_id = ? "
        "ORDER BY rowid ASC");
    s.bind(1, batch_id);
    std::vector<ImportRow> rows;
    while (s.step()) {
        ImportRow& r = rows.emplace_back();
        r.id = s.text(0);
        r.status = s.text(1);
        r.notes = s.text(2);
        r.external_source = s.text(3);
        r.external_id = s.text(4);
        r.raw_hash = s.text(5);
        r.amount = s.text(6);
        r.currency = s.text(7);
        r.direction = s.text(8);
        r.date = s.text(9);
        r.counterparty = s.text(10);
        r.description = s.text(11);
        r.category = s.text(12);
        r.tag = s.text(13);
        // Not selected, since the WHERE clause already fixes it.
        r.batch_id = batch_id;
        r.row_index = static_cast<int>(s.integer(14));
    }
    // The batch index holds a batch's rows in rowid order already; a stable
    // sort on the row index then gives "ORDER BY row_index, rowid" without
    // SQLite sorting every full row in a temporary tree. A batch staged here
    // is in row order already and is not moved at all.
    const auto by_index = [](const ImportRow& a, const ImportRow& b) { return a.row_index < b.row_index; };
    if (!std::is_sorted(rows.begin(), rows.end(), by_index)) {
        // Stability keeps rows with an equal index in rowid order: indexes 2, 0, 0 at rowids 1, 2,
        // 3 come out as rowids 2, 3, 1.
        std::stable_sort(rows.begin(), rows.end(), by_index);
    }
    return rows;
}

void ImportStatements::insert_audit_event(const AuditEvent& e)
{
    Statement& s = insert_event_;
    s.reset();
    s.bind(1, e.id).bind(2, e.commit_id).bind(3, e.entity_type).bind(4, e.entity_id).bind(5, e.action);
    s.bind(6, e.before_json).bind(7, e.after_json).bind(8, e.created_at);
    s.run();
}

}  // namespace zorv::finance
