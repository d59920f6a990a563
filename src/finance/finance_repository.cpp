#include "finance_repository.h"

#include "finance_db.h"

#include <climits>

namespace zorv::finance {

namespace {

#define ACCOUNT_COLUMNS "id, name, account_type, currency, balance, notes, is_active, created_at, updated_at"
#define TRANSACTION_COLUMNS                                                                                            \
    "id, direction, amount, currency, date, account_id, to_account_id, counterparty, description, category, "          \
    "tag, status, source, import_batch_id, external_id, raw_hash, notes, created_at, updated_at"
#define PLAN_COLUMNS                                                                                                   \
    "id, name, category, billing_type, amount, currency, start_date, end_date, day_of_month, notes, tag, "             \
    "tax_rate, installment_months, interest_rate, settled_at, expected_settlement_date, is_active, created_at, "       \
    "updated_at"
#define BATCH_COLUMNS                                                                                                  \
    "id, source, status, row_count, committed_count, skipped_count, notes, created_at, updated_at, commit_id"
#define ROW_COLUMNS                                                                                                    \
    "id, batch_id, external_source, external_id, raw_hash, amount, currency, direction, date, counterparty, "          \
    "description, category, tag, raw_text, status, duplicate_of_id, suggested_account_id, notes, "                     \
    "ai_confidence, ai_reason, ai_question, row_index"
#define COMMIT_COLUMNS                                                                                                 \
    "id, operation, description, affected_rows, status, idempotency_key, created_at, undone_at, undone_by_commit_id"
#define EVENT_COLUMNS "id, commit_id, entity_type, entity_id, action, before_json, after_json, created_at"
#define MANIFEST_COLUMNS "id, backup_path, manifest_path, sha256, schema_version, created_at, notes"

int to_int(long long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

Account read_account(const Statement& s)
{
    Account a;
    a.id = s.text(0);
    a.name = s.text(1);
    a.account_type = s.text(2);
    a.currency = s.text(3);
    a.balance = s.text(4);
    a.notes = s.text(5);
    a.is_active = s.integer(6) != 0;
    a.created_at = s.text(7);
    a.updated_at = s.text(8);
    return a;
}

Transaction read_transaction(const Statement& s)
{
    Transaction t;
    t.id = s.text(0);
    t.direction = s.text(1);
    t.amount = s.text(2);
    t.currency = s.text(3);
    t.date = s.text(4);
    t.account_id = s.text(5);
    t.to_account_id = s.text(6);
    t.counterparty = s.text(7);
    t.description = s.text(8);
    t.category = s.text(9);
    t.tag = s.text(10);
    t.status = s.text(11);
    t.source = s.text(12);
    t.import_batch_id = s.text(13);
    t.external_id = s.text(14);
    t.raw_hash = s.text(15);
    t.notes = s.text(16);
    t.created_at = s.text(17);
    t.updated_at = s.text(18);
    return t;
}

Plan read_plan(const Statement& s)
{
    Plan p;
    p.id = s.text(0);
    p.name = s.text(1);
    p.category = s.text(2);
    p.billing_type = s.text(3);
    p.amount = s.text(4);
    p.currency = s.text(5);
    p.start_date = s.text(6);
    p.end_date = s.text(7);
    p.day_of_month = to_int(s.integer(8));
    p.notes = s.text(9);
    p.tag = s.text(10);
    p.tax_rate = s.text(11);
    p.installment_months = to_int(s.integer(12));
    p.interest_rate = s.text(13);
    p.settled_at = s.text(14);
    p.expected_settlement_date = s.text(15);
    p.is_active = s.integer(16) != 0;
    p.created_at = s.text(17);
    p.updated_at = s.text(18);
    return p;
}

ImportBatch read_batch(const Statement& s)
{
    ImportBatch b;
    b.id = s.text(0);
    b.source = s.text(1);
    b.status = s.text(2);
    b.row_count = to_int(s.integer(3));
    b.committed_count = to_int(s.integer(4));
    b.skipped_count = to_int(s.integer(5));
    b.notes = s.text(6);
    b.created_at = s.text(7);
    b.updated_at = s.text(8);
    b.commit_id = s.text(9);
    return b;
}

ImportRow read_row(const Statement& s)
{
    ImportRow r;
    r.id = s.text(0);
    r.batch_id = s.text(1);
    r.external_source = s.text(2);
    r.external_id = s.text(3);
    r.raw_hash = s.text(4);
    r.amount = s.text(5);
    r.currency = s.text(6);
    r.direction = s.text(7);
    r.date = s.text(8);
    r.counterparty = s.text(9);
    r.description = s.text(10);
    r.category = s.text(11);
    r.tag = s.text(12);
    r.raw_text = s.text(13);
    r.status = s.text(14);
    r.duplicate_of_id = s.text(15);
    r.suggested_account_id = s.text(16);
    r.notes = s.text(17);
    r.ai_confidence = s.text(18);
    r.ai_reason = s.text(19);
    r.ai_question = s.text(20);
    r.row_index = to_int(s.integer(21));
    return r;
}

LedgerCommit read_commit(const Statement& s)
{
    LedgerCommit c;
    c.id = s.text(0);
    c.operation = s.text(1);
    c.description = s.text(2);
    c.affected_rows = to_int(s.integer(3));
    c.status = s.text(4);
    c.idempotency_key = s.text(5);
    c.created_at = s.text(6);
    c.undone_at = s.text(7);
    c.undone_by_commit_id = s.text(8);
    return c;
}

AuditEvent read_event(const Statement& s)
{
    AuditEvent e;
    e.id = s.text(0);
    e.commit_id = s.text(1);
    e.entity_type = s.text(2);
    e.entity_id = s.text(3);
    e.action = s.text(4);
    e.before_json = s.text(5);
    e.after_json = s.text(6);
    e.created_at = s.text(7);
    return e;
}

BackupManifest read_manifest(const Statement& s)
{
    BackupManifest m;
    m.id = s.text(0);
    m.backup_path = s.text(1);
    m.manifest_path = s.text(2);
    m.sha256 = s.text(3);
    m.schema_version = to_int(s.integer(4));
    m.created_at = s.text(5);
    m.notes = s.text(6);
    return m;
}

template <class Record, class Reader> std::optional<Record> read_one(Statement& stmt, Reader reader)
{
    if (stmt.step())
        return reader(stmt);
    return std::nullopt;
}

template <class Record, class Reader> std::vector<Record> read_all(Statement& stmt, Reader reader)
{
    std::vector<Record> out;
    while (stmt.step())
        out.push_back(reader(stmt));
    return out;
}

void stamp_created_updated(QString& created_at, QString& updated_at, const QString& now)
{
    if (created_at.isEmpty())
        created_at = now;
    if (updated_at.isEmpty())
        updated_at = now;
}

// The WHERE clause of the transaction list; values go to `binds` in order.
QString transaction_conditions(const TransactionFilter& f, std::vector<QString>& binds)
{
    QStringList conditions;
    if (!f.status.isEmpty()) {
        conditions << QStringLiteral("status = ?");
        binds.push_back(f.status);
    }
    if (!f.account_id.isEmpty()) {
        conditions << QStringLiteral("(account_id = ? OR to_account_id = ?)");
        binds.push_back(f.account_id);
        binds.push_back(f.account_id);
    }
    if (!f.direction.isEmpty()) {
        conditions << QStringLiteral("direction = ?");
        binds.push_back(f.direction);
    }
    if (!f.month.isEmpty()) {
        conditions << QStringLiteral("date LIKE ?");
        binds.push_back(f.month + QLatin1Char('%'));
    }
    if (!f.keyword.isEmpty()) {
        conditions << QStringLiteral("(description LIKE ? OR counterparty LIKE ? OR notes LIKE ?)");
        const QString pattern = QLatin1Char('%') + f.keyword + QLatin1Char('%');
        binds.push_back(pattern);
        binds.push_back(pattern);
        binds.push_back(pattern);
    }
    if (!f.source.isEmpty()) {
        conditions << QStringLiteral("source = ?");
        binds.push_back(f.source);
    }
    if (conditions.isEmpty())
        return {};
    return QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

}  // namespace

FinanceRepository::FinanceRepository(const FinanceDB& db, LedgerSources sources)
    : conn_(db.conn())
    , sources_(std::move(sources))
{ }

FinanceRepository::FinanceRepository(sqlite3* conn, LedgerSources sources)
    : conn_(conn)
    , sources_(std::move(sources))
{ }

// ---- accounts ----

void FinanceRepository::insert_account(Account& a)
{
    stamp_created_updated(a.created_at, a.updated_at, now_text());
    Statement s(conn_, "INSERT INTO accounts(" ACCOUNT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, a.id).bind(2, a.name).bind(3, a.account_type).bind(4, a.currency).bind(5, a.balance);
    s.bind(6, a.notes).bind(7, a.is_active).bind(8, a.created_at).bind(9, a.updated_at);
    s.run();
}

void FinanceRepository::update_account(Account& a)
{
    a.updated_at = now_text();
    Statement s(conn_,
        "UPDATE accounts SET name = ?, account_type = ?, currency = ?, balance = ?, notes = ?, is_active = ?, "
        "updated_at = ? WHERE id = ?");
    s.bind(1, a.name).bind(2, a.account_type).bind(3, a.currency).bind(4, a.balance).bind(5, a.notes);
    s.bind(6, a.is_active).bind(7, a.updated_at).bind(8, a.id);
    s.run();
}

std::optional<Account> FinanceRepository::get_account(const QString& id) const
{
    Statement s(conn_, "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE id = ?");
    s.bind(1, id);
    return read_one<Account>(s, read_account);
}

std::vector<Account> FinanceRepository::list_accounts(bool active_only) const
{
    Statement s(conn_,
        active_only ? "SELECT " ACCOUNT_COLUMNS " FROM accounts WHERE is_active = 1 ORDER BY name"
                    : "SELECT " ACCOUNT_COLUMNS " FROM accounts ORDER BY name");
    return read_all<Account>(s, read_account);
}

// ---- transactions ----

void FinanceRepository::insert_transaction(Transaction& t)
{
    stamp_created_updated(t.created_at, t.updated_at, now_text());
    Statement s(conn_,
        "INSERT INTO transactions(" TRANSACTION_COLUMNS
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, t.id).bind(2, t.direction).bind(3, t.amount).bind(4, t.currency).bind(5, t.date);
    s.bind(6, t.account_id).bind(7, t.to_account_id).bind(8, t.counterparty).bind(9, t.description);
    s.bind(10, t.category).bind(11, t.tag).bind(12, t.status).bind(13, t.source).bind(14, t.import_batch_id);
    s.bind(15, t.external_id).bind(16, t.raw_hash).bind(17, t.notes).bind(18, t.created_at).bind(19, t.updated_at);
    s.run();
}

void FinanceRepository::update_transaction_status(const QString& id, const QString& status)
{
    Statement s(conn_, "UPDATE transactions SET status = ?, updated_at = ? WHERE id = ?");
    s.bind(1, status).bind(2, now_text()).bind(3, id);
    s.run();
}

void FinanceRepository::update_transaction(Transaction& t)
{
    t.updated_at = now_text();
    Statement s(conn_,
        "UPDATE transactions SET direction = ?, amount = ?, currency = ?, date = ?, account_id = ?, "
        "to_account_id = ?, counterparty = ?, description = ?, category = ?, tag = ?, status = ?, source = ?, "
        "import_batch_id = ?, external_id = ?, raw_hash = ?, notes = ?, updated_at = ? WHERE id = ?");
    s.bind(1, t.direction).bind(2, t.amount).bind(3, t.currency).bind(4, t.date).bind(5, t.account_id);
    s.bind(6, t.to_account_id).bind(7, t.counterparty).bind(8, t.description).bind(9, t.category).bind(10, t.tag);
    s.bind(11, t.status).bind(12, t.source).bind(13, t.import_batch_id).bind(14, t.external_id);
    s.bind(15, t.raw_hash).bind(16, t.notes).bind(17, t.updated_at).bind(18, t.id);
    s.run();
}

std::optional<Transaction> FinanceRepository::get_transaction(const QString& id) const
{
    Statement s(conn_, "SELECT " TRANSACTION_COLUMNS " FROM transactions WHERE id = ?");
    s.bind(1, id);
    return read_one<Transaction>(s, read_transaction);
}

std::vector<Transaction> FinanceRepository::list_transactions(const TransactionFilter& filter) const
{
    std::vector<QString> binds;
    const QString sql = QStringLiteral("SELECT " TRANSACTION_COLUMNS " FROM transactions")
        + transaction_conditions(filter, binds)
        + QStringLiteral(" ORDER BY date DESC, created_at DESC LIMIT ? OFFSET ?");
    const QByteArray utf8 = sql.toUtf8();
    Statement s(conn_, utf8.constData());
    int index = 1;
    for (const QString& value : binds)
        s.bind(index++, value);
    s.bind(index++, filter.limit);
    s.bind(index, filter.offset);
    return read_all<Transaction>(s, read_transaction);
}

long long FinanceRepository::count_transactions(
    const QString& month, const QString& account_id, const QString& status) const
{
    TransactionFilter filter;
    filter.month = month;
    filter.account_id = account_id;
    filter.status = status;
    std::vector<QString> binds;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM transactions") + transaction_conditions(filter, binds);
    const QByteArray utf8 = sql.toUtf8();
    Statement s(conn_, utf8.constData());
    int index = 1;
    for (const QString& value : binds)
        s.bind(index++, value);
    return s.step() ? s.integer(0) : 0;
}

std::optional<Transaction> FinanceRepository::find_transaction_by_external(
    const QString& source, const QString& external_id) const
{
    if (external_id.isEmpty())
        return std::nullopt;
    // The index on (external_id, source) holds only non-empty ids; naming its
    // condition lets SQLite use it instead of reading the whole table.
    Statement s(conn_,
        "SELECT " TRANSACTION_COLUMNS
        " FROM transactions WHERE external_id = ? AND source = ? AND external_id != '' LIMIT 1");
    s.bind(1, external_id).bind(2, source);
    return read_one<Transaction>(s, read_transaction);
}

std::optional<Transaction> FinanceRepository::find_transaction_by_hash(const QString& raw_hash) const
{
    if (raw_hash.isEmpty())
        return std::nullopt;
    Statement s(
        conn_, "SELECT " TRANSACTION_COLUMNS " FROM transactions WHERE raw_hash = ? AND status != 'void' LIMIT 1");
    s.bind(1, raw_hash);
    return read_one<Transaction>(s, read_transaction);
}

void FinanceRepository::delete_transaction(const QString& id)
{
    Statement(conn_, "DELETE FROM transactions WHERE id = ?").bind(1, id).run();
}

// ---- plans ----

void FinanceRepository::insert_plan(Plan& p)
{
    stamp_created_updated(p.created_at, p.updated_at, now_text());
    Statement s(
        conn_, "INSERT INTO plans(" PLAN_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, p.id).bind(2, p.name).bind(3, p.category).bind(4, p.billing_type).bind(5, p.amount);
    s.bind(6, p.currency).bind(7, p.start_date).bind(8, p.end_date).bind(9, p.day_of_month).bind(10, p.notes);
    s.bind(11, p.tag).bind(12, p.tax_rate).bind(13, p.installment_months).bind(14, p.interest_rate);
    s.bind(15, p.settled_at).bind(16, p.expected_settlement_date).bind(17, p.is_active).bind(18, p.created_at);
    s.bind(19, p.updated_at);
    s.run();
}

void FinanceRepository::update_plan(Plan& p)
{
    p.updated_at = now_text();
    Statement s(conn_,
        "UPDATE plans SET name = ?, category = ?, billing_type = ?, amount = ?, currency = ?, start_date = ?, "
        "end_date = ?, day_of_month = ?, notes = ?, tag = ?, tax_rate = ?, installment_months = ?, "
        "interest_rate = ?, settled_at = ?, expected_settlement_date = ?, is_active = ?, updated_at = ? "
        "WHERE id = ?");
    s.bind(1, p.name).bind(2, p.category).bind(3, p.billing_type).bind(4, p.amount).bind(5, p.currency);
    s.bind(6, p.start_date).bind(7, p.end_date).bind(8, p.day_of_month).bind(9, p.notes).bind(10, p.tag);
    s.bind(11, p.tax_rate).bind(12, p.installment_months).bind(13, p.interest_rate).bind(14, p.settled_at);
    s.bind(15, p.expected_settlement_date).bind(16, p.is_active).bind(17, p.updated_at).bind(18, p.id);
    s.run();
}

std::optional<Plan> FinanceRepository::get_plan(const QString& id) const
{
    Statement s(conn_, "SELECT " PLAN_COLUMNS " FROM plans WHERE id = ?");
    s.bind(1, id);
    return read_one<Plan>(s, read_plan);
}

std::vector<Plan> FinanceRepository::list_plans(bool active_only) const
{
    Statement s(conn_,
        active_only ? "SELECT " PLAN_COLUMNS " FROM plans WHERE is_active = 1 ORDER BY name"
                    : "SELECT " PLAN_COLUMNS " FROM plans ORDER BY name");
    return read_all<Plan>(s, read_plan);
}

void FinanceRepository::delete_plan(const QString& id)
{
    Statement(conn_, "DELETE FROM plans WHERE id = ?").bind(1, id).run();
}

// ---- import batches and rows ----

void FinanceRepository::insert_import_batch(ImportBatch& b)
{
    stamp_created_updated(b.created_at, b.updated_at, now_text());
    Statement s(conn_, "INSERT INTO import_batches(" BATCH_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, b.id).bind(2, b.source).bind(3, b.status).bind(4, b.row_count).bind(5, b.committed_count);
    s.bind(6, b.skipped_count).bind(7, b.notes).bind(8, b.created_at).bind(9, b.updated_at).bind(10, b.commit_id);
    s.run();
}

void FinanceRepository::update_import_batch(ImportBatch& b)
{
    b.updated_at = now_text();
    Statement s(conn_,
        "UPDATE import_batches SET status = ?, row_count = ?, committed_count = ?, skipped_count = ?, "
        "notes = ?, updated_at = ?, commit_id = ? WHERE id = ?");
    s.bind(1, b.status).bind(2, b.row_count).bind(3, b.committed_count).bind(4, b.skipped_count).bind(5, b.notes);
    s.bind(6, b.updated_at).bind(7, b.commit_id).bind(8, b.id);
    s.run();
}

std::optional<ImportBatch> FinanceRepository::get_import_batch(const QString& id) const
{
    Statement s(conn_, "SELECT " BATCH_COLUMNS " FROM import_batches WHERE id = ?");
    s.bind(1, id);
    return read_one<ImportBatch>(s, read_batch);
}

std::optional<ImportBatch> FinanceRepository::get_import_batch_by_commit_id(const QString& commit_id) const
{
    if (commit_id.isEmpty())
        return std::nullopt;
    Statement s(conn_, "SELECT " BATCH_COLUMNS " FROM import_batches WHERE commit_id = ? LIMIT 1");
    s.bind(1, commit_id);
    return read_one<ImportBatch>(s, read_batch);
}

std::vector<ImportBatch> FinanceRepository::list_import_batches(long long limit) const
{
    Statement s(conn_, "SELECT " BATCH_COLUMNS " FROM import_batches ORDER BY created_at DESC, rowid DESC LIMIT ?");
    s.bind(1, limit);
    return read_all<ImportBatch>(s, read_batch);
}

void FinanceRepository::insert_import_row(const ImportRow& r)
{
    Statement s(conn_,
        "INSERT INTO import_rows(" ROW_COLUMNS
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, r.id).bind(2, r.batch_id).bind(3, r.external_source).bind(4, r.external_id).bind(5, r.raw_hash);
    s.bind(6, r.amount).bind(7, r.currency).bind(8, r.direction).bind(9, r.date).bind(10, r.counterparty);
    s.bind(11, r.description).bind(12, r.category).bind(13, r.tag).bind(14, r.raw_text).bind(15, r.status);
    s.bind(16, r.duplicate_of_id).bind(17, r.suggested_account_id).bind(18, r.notes).bind(19, r.ai_confidence);
    s.bind(20, r.ai_reason).bind(21, r.ai_question).bind(22, r.row_index);
    s.run();
}

void FinanceRepository::update_import_row_status(const QString& id, const QString& status, const QString& notes)
{
    Statement s(conn_, "UPDATE import_rows SET status = ?, notes = ? WHERE id = ?");
    s.bind(1, status).bind(2, notes).bind(3, id);
    s.run();
}

void FinanceRepository::update_import_row(const ImportRow& r)
{
    Statement s(conn_,
        "UPDATE import_rows SET amount = ?, currency = ?, direction = ?, date = ?, counterparty = ?, "
        "description = ?, category = ?, tag = ?, raw_text = ?, status = ?, duplicate_of_id = ?, "
        "suggested_account_id = ?, notes = ?, ai_confidence = ?, ai_reason = ?, ai_question = ?, "
        "raw_hash = ? WHERE id = ?");
    s.bind(1, r.amount).bind(2, r.currency).bind(3, r.direction).bind(4, r.date).bind(5, r.counterparty);
    s.bind(6, r.description).bind(7, r.category).bind(8, r.tag).bind(9, r.raw_text).bind(10, r.status);
    s.bind(11, r.duplicate_of_id).bind(12, r.suggested_account_id).bind(13, r.notes).bind(14, r.ai_confidence);
    s.bind(15, r.ai_reason).bind(16, r.ai_question).bind(17, r.raw_hash).bind(18, r.id);
    s.run();
}

std::optional<ImportRow> FinanceRepository::get_import_row(const QString& id) const
{
    Statement s(conn_, "SELECT " ROW_COLUMNS " FROM import_rows WHERE id = ?");
    s.bind(1, id);
    return read_one<ImportRow>(s, read_row);
}

std::vector<ImportRow> FinanceRepository::list_import_rows(const QString& batch_id) const
{
    Statement s(conn_, "SELECT " ROW_COLUMNS " FROM import_rows WHERE batch_id = ? ORDER BY row_index ASC, rowid ASC");
    s.bind(1, batch_id);
    return read_all<ImportRow>(s, read_row);
}

// ---- commits and audit events ----

void FinanceRepository::insert_commit(LedgerCommit& c)
{
    if (c.created_at.isEmpty())
        c.created_at = now_text();
    Statement s(conn_, "INSERT INTO ledger_commits(" COMMIT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, c.id).bind(2, c.operation).bind(3, c.description).bind(4, c.affected_rows).bind(5, c.status);
    s.bind(6, c.idempotency_key).bind(7, c.created_at).bind(8, c.undone_at).bind(9, c.undone_by_commit_id);
    s.run();
}

void FinanceRepository::update_commit_status(
    const QString& id, const QString& status, const QString& undone_at, const QString& undone_by)
{
    Statement s(conn_, "UPDATE ledger_commits SET status = ?, undone_at = ?, undone_by_commit_id = ? WHERE id = ?");
    s.bind(1, status).bind(2, undone_at).bind(3, undone_by).bind(4, id);
    s.run();
}

void FinanceRepository::update_commit_affected_rows(const QString& id, int affected_rows)
{
    Statement s(conn_, "UPDATE ledger_commits SET affected_rows=? WHERE id=?");
    s.bind(1, affected_rows).bind(2, id);
    s.run();
}

std::optional<LedgerCommit> FinanceRepository::get_commit(const QString& id) const
{
    Statement s(conn_, "SELECT " COMMIT_COLUMNS " FROM ledger_commits WHERE id = ?");
    s.bind(1, id);
    return read_one<LedgerCommit>(s, read_commit);
}

std::vector<LedgerCommit> FinanceRepository::list_commits(long long limit, long long offset) const
{
    Statement s(
        conn_, "SELECT " COMMIT_COLUMNS " FROM ledger_commits ORDER BY created_at DESC, rowid DESC LIMIT ? OFFSET ?");
    s.bind(1, limit).bind(2, offset);
    return read_all<LedgerCommit>(s, read_commit);
}

std::optional<LedgerCommit> FinanceRepository::find_commit_by_idempotency_key(const QString& key) const
{
    if (key.isEmpty())
        return std::nullopt;
    Statement s(conn_, "SELECT " COMMIT_COLUMNS " FROM ledger_commits WHERE idempotency_key = ? LIMIT 1");
    s.bind(1, key);
    return read_one<LedgerCommit>(s, read_commit);
}

void FinanceRepository::insert_audit_event(AuditEvent& e)
{
    if (e.created_at.isEmpty())
        e.created_at = now_text();
    Statement s(conn_, "INSERT INTO audit_events(" EVENT_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, e.id).bind(2, e.commit_id).bind(3, e.entity_type).bind(4, e.entity_id).bind(5, e.action);
    s.bind(6, e.before_json).bind(7, e.after_json).bind(8, e.created_at);
    s.run();
}

std::vector<AuditEvent> FinanceRepository::list_audit_events_for_commit(const QString& commit_id) const
{
    Statement s(
        conn_, "SELECT " EVENT_COLUMNS " FROM audit_events WHERE commit_id = ? ORDER BY created_at ASC, rowid ASC");
    s.bind(1, commit_id);
    return read_all<AuditEvent>(s, read_event);
}

// ---- backup manifests ----

void FinanceRepository::insert_backup_manifest(BackupManifest& m)
{
    if (m.created_at.isEmpty())
        m.created_at = now_text();
    Statement s(conn_, "INSERT INTO backup_manifests(" MANIFEST_COLUMNS ") VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, m.id).bind(2, m.backup_path).bind(3, m.manifest_path).bind(4, m.sha256).bind(5, m.schema_version);
    s.bind(6, m.created_at).bind(7, m.notes);
    s.run();
}

std::vector<BackupManifest> FinanceRepository::list_backup_manifests(long long limit) const
{
    Statement s(
        conn_, "SELECT " MANIFEST_COLUMNS " FROM backup_manifests ORDER BY created_at DESC, rowid DESC LIMIT ?");
    s.bind(1, limit);
    return read_all<BackupManifest>(s, read_manifest);
}

void FinanceRepository::delete_backup_manifest(const QString& id)
{
    Statement(conn_, "DELETE FROM backup_manifests WHERE id=?").bind(1, id).run();
}

}  // namespace zorv::finance
