#include "finance_db.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <array>
#include <sqlite3.h>
#include <string_view>
#include <vector>

namespace zorv::finance {

namespace {

// One table of the current layout, described twice: the DDL builds it, and the column list is what
// _check_columns looks for afterwards. The two must name the same columns. A name only in the list
// makes a creation or upgrade fail; one only in the DDL goes unchecked.
struct TableSchema
{
    const char* name;
    const char* ddl;  // the table and its indexes, statements separated by ";"
    std::vector<const char*> columns;
};

const std::array<TableSchema, 10>& schema_tables()
{
    // A new column belongs in the DDL, in the column list and in ADDED_COLUMNS, and needs a higher
    // SCHEMA_VERSION, since files at the current version are not looked at again. The array size
    // must match the number of entries, or run_script would get a null DDL. Amounts and rates are
    // TEXT, which keeps their digits as written. The partial unique indexes leave out empty keys,
    // so many rows may have none while a filled one cannot repeat.
    static const std::array<TableSchema, 10> tables = {{
        {"schema_version", "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);", {"version"}},
        {"accounts",
            "CREATE TABLE IF NOT EXISTS accounts ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " name TEXT NOT NULL,"
            " account_type TEXT NOT NULL,"
            " currency TEXT NOT NULL,"
            " balance TEXT NOT NULL DEFAULT '0',"
            " notes TEXT NOT NULL DEFAULT '',"
            " is_active INTEGER NOT NULL DEFAULT 1,"
            " created_at TEXT NOT NULL,"
            " updated_at TEXT NOT NULL"
            ");",
            {"id", "name", "account_type", "currency", "balance", "notes", "is_active", "created_at", "updated_at"}},
        {"transactions",
            "CREATE TABLE IF NOT EXISTS transactions ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " direction TEXT NOT NULL,"
            " amount TEXT NOT NULL,"
            " currency TEXT NOT NULL,"
            " date TEXT NOT NULL,"
            " account_id TEXT NOT NULL,"
            " to_account_id TEXT NOT NULL DEFAULT '',"
            " counterparty TEXT NOT NULL DEFAULT '',"
            " description TEXT NOT NULL DEFAULT '',"
            " category TEXT NOT NULL DEFAULT '',"
            " tag TEXT NOT NULL DEFAULT '',"
            " status TEXT NOT NULL DEFAULT 'posted',"
            " source TEXT NOT NULL DEFAULT 'manual',"
            " import_batch_id TEXT NOT NULL DEFAULT '',"
            " external_id TEXT NOT NULL DEFAULT '',"
            " raw_hash TEXT NOT NULL DEFAULT '',"
            " notes TEXT NOT NULL DEFAULT '',"
            " created_at TEXT NOT NULL,"
            " updated_at TEXT NOT NULL"
            ");"
            "CREATE INDEX IF NOT EXISTS idx_transactions_date ON transactions(date);"
            "CREATE INDEX IF NOT EXISTS idx_transactions_account ON transactions(account_id);"
            "CREATE INDEX IF NOT EXISTS idx_transactions_status ON transactions(status);"
            "CREATE UNIQUE INDEX IF NOT EXISTS idx_transactions_ext ON transactions(external_id, source)"
            " WHERE external_id != '';",
            {"id", "direction", "amount", "currency", "date", "account_id", "to_account_id", "counterparty",
                "description", "category", "tag", "status", "source", "import_batch_id", "external_id", "raw_hash",
                "notes", "created_at", "updated_at"}},
        {"plans",
            "CREATE TABLE IF NOT EXISTS plans ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " name TEXT NOT NULL,"
            " category TEXT NOT NULL,"
            " billing_type TEXT NOT NULL,"
            " amount TEXT NOT NULL,"
            " currency TEXT NOT NULL,"
            " start_date TEXT NOT NULL,"
            " end_date TEXT NOT NULL DEFAULT '',"
            " day_of_month INTEGER NOT NULL DEFAULT 1,"
            " notes TEXT NOT NULL DEFAULT '',"
            " tag TEXT NOT NULL DEFAULT '',"
            " tax_rate TEXT NOT NULL DEFAULT '0',"
            " installment_months INTEGER NOT NULL DEFAULT 1,"
            " interest_rate TEXT NOT NULL DEFAULT '0',"
            " settled_at TEXT NOT NULL DEFAULT '',"
            " expected_settlement_date TEXT NOT NULL DEFAULT '',"
            " is_active INTEGER NOT NULL DEFAULT 1,"
            " created_at TEXT NOT NULL,"
            " updated_at TEXT NOT NULL"
            ");",
            {"id", "name", "category", "billing_type", "amount", "currency", "start_date", "end_date", "day_of_month",
                "notes", "tag", "tax_rate", "installment_months", "interest_rate", "settled_at",
                "expected_settlement_date", "is_active", "created_at", "updated_at"}},
        {"import_batches",
            "CREATE TABLE IF NOT EXISTS import_batches ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " source TEXT NOT NULL,"
            " status TEXT NOT NULL DEFAULT 'pending',"
            " row_count INTEGER NOT NULL DEFAULT 0,"
            " committed_count INTEGER NOT NULL DEFAULT 0,"
            " skipped_count INTEGER NOT NULL DEFAULT 0,"
            " notes TEXT NOT NULL DEFAULT '',"
            " created_at TEXT NOT NULL,"
            " updated_at TEXT NOT NULL,"
            " commit_id TEXT NOT NULL DEFAULT ''"
            ");",
            {"id", "source", "status", "row_count", "committed_count", "skipped_count", "notes", "created_at",
                "updated_at", "commit_id"}},
        {"import_rows",
            "CREATE TABLE IF NOT EXISTS import_rows ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " batch_id TEXT NOT NULL REFERENCES import_batches(id),"
            " external_source TEXT NOT NULL,"
            " external_id TEXT NOT NULL DEFAULT '',"
            " raw_hash TEXT NOT NULL DEFAULT '',"
            " amount TEXT NOT NULL DEFAULT '',"
            " currency TEXT NOT NULL DEFAULT '',"
            " direction TEXT NOT NULL DEFAULT '',"
            " date TEXT NOT NULL DEFAULT '',"
            " counterparty TEXT NOT NULL DEFAULT '',"
            " description TEXT NOT NULL DEFAULT '',"
            " category TEXT NOT NULL DEFAULT '',"
            " tag TEXT NOT NULL DEFAULT '',"
            " raw_text TEXT NOT NULL DEFAULT '',"
            " status TEXT NOT NULL DEFAULT 'pending',"
            " duplicate_of_id TEXT NOT NULL DEFAULT '',"
            " suggested_account_id TEXT NOT NULL DEFAULT '',"
            " notes TEXT NOT NULL DEFAULT '',"
            " ai_confidence TEXT NOT NULL DEFAULT '',"
            " ai_reason TEXT NOT NULL DEFAULT '',"
            " ai_question TEXT NOT NULL DEFAULT '',"
            " row_index INTEGER NOT NULL DEFAULT 0"
            ");"
            "CREATE INDEX IF NOT EXISTS idx_import_rows_batch ON import_rows(batch_id);"
            "CREATE INDEX IF NOT EXISTS idx_import_rows_hash ON import_rows(raw_hash);",
            {"id", "batch_id", "external_source", "external_id", "raw_hash", "amount", "currency", "direction", "date",
                "counterparty", "description", "category", "tag", "raw_text", "status", "duplicate_of_id",
                "suggested_account_id", "notes", "ai_confidence", "ai_reason", "ai_question", "row_index"}},
        {"plan_matches",
            "CREATE TABLE IF NOT EXISTS plan_matches ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " plan_id TEXT NOT NULL REFERENCES plans(id),"
            " transaction_id TEXT NOT NULL REFERENCES transactions(id),"
            " match_type TEXT NOT NULL DEFAULT 'auto',"
            " notes TEXT NOT NULL DEFAULT '',"
            " created_at TEXT NOT NULL"
            ");",
            {"id", "plan_id", "transaction_id", "match_type", "notes", "created_at"}},
        {"ledger_commits",
            "CREATE TABLE IF NOT EXISTS ledger_commits ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " operation TEXT NOT NULL,"
            " description TEXT NOT NULL DEFAULT '',"
            " affected_rows INTEGER NOT NULL DEFAULT 0,"
            " status TEXT NOT NULL DEFAULT 'committed',"
            " idempotency_key TEXT NOT NULL DEFAULT '',"
            " created_at TEXT NOT NULL,"
            " undone_at TEXT NOT NULL DEFAULT '',"
            " undone_by_commit_id TEXT NOT NULL DEFAULT ''"
            ");"
            "CREATE UNIQUE INDEX IF NOT EXISTS idx_commits_idem ON ledger_commits(idempotency_key)"
            " WHERE idempotency_key != '';",
            {"id", "operation", "description", "affected_rows", "status", "idempotency_key", "created_at", "undone_at",
                "undone_by_commit_id"}},
        {"audit_events",
            "CREATE TABLE IF NOT EXISTS audit_events ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " commit_id TEXT NOT NULL REFERENCES ledger_commits(id),"
            " entity_type TEXT NOT NULL,"
            " entity_id TEXT NOT NULL,"
            " action TEXT NOT NULL,"
            " before_json TEXT NOT NULL DEFAULT '',"
            " after_json TEXT NOT NULL DEFAULT '',"
            " created_at TEXT NOT NULL"
            ");"
            "CREATE INDEX IF NOT EXISTS idx_audit_commit ON audit_events(commit_id);"
            "CREATE INDEX IF NOT EXISTS idx_audit_entity ON audit_events(entity_id);",
            {"id", "commit_id", "entity_type", "entity_id", "action", "before_json", "after_json", "created_at"}},
        {"backup_manifests",
            "CREATE TABLE IF NOT EXISTS backup_manifests ("
            " id TEXT PRIMARY KEY NOT NULL,"
            " backup_path TEXT NOT NULL,"
            " manifest_path TEXT NOT NULL,"
            " sha256 TEXT NOT NULL,"
            " schema_version INTEGER NOT NULL DEFAULT 1,"
            " created_at TEXT NOT NULL,"
            " notes TEXT NOT NULL DEFAULT ''"
            ");",
            {"id", "backup_path", "manifest_path", "sha256", "schema_version", "created_at", "notes"}},
    }};
    return tables;
}

// The columns added by the upgrades, with the version that brought each.
struct AddedColumn
{
    int since_version;
    const char* table;
    const char* column;
    // SQLite adds a NOT NULL column to an existing table only with a non-null default, hence the
    // DEFAULT '' in each statement; rows already there then read as empty text.
    const char* sql;
};

constexpr std::array<AddedColumn, 4> ADDED_COLUMNS = {{
    {2, "import_rows", "ai_confidence", "ALTER TABLE import_rows ADD COLUMN ai_confidence TEXT NOT NULL DEFAULT ''"},
    {2, "import_rows", "ai_reason", "ALTER TABLE import_rows ADD COLUMN ai_reason TEXT NOT NULL DEFAULT ''"},
    {2, "import_rows", "ai_question", "ALTER TABLE import_rows ADD COLUMN ai_question TEXT NOT NULL DEFAULT ''"},
    {3, "plans", "expected_settlement_date",
        "ALTER TABLE plans ADD COLUMN expected_settlement_date TEXT NOT NULL DEFAULT ''"},
}};

// Splits at every semicolon without regard for quotes, so the DDL must have none inside a literal
// or a trigger body. "A;B;" runs "A" (0 to 1), then "B" (2 to 3), and stops at 4, the end. A last
// statement without a semicolon still runs, and blank pieces are skipped.
void run_script(sqlite3* db, std::string_view script)
{
    std::size_t start = 0;
    while (start < script.size()) {
        std::size_t end = script.find(';', start);
        if (end == std::string_view::npos)
            end = script.size();
        std::string statement(script.substr(start, end - start));
        start = end + 1;
        if (statement.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        execute_sql(db, statement.c_str());
    }
}

}  // namespace

// Picks the exception type from the low byte, the primary result code. A unique violation arrives
// as 2067, which is 8 * 256 + 19; masking leaves 19, SQLITE_CONSTRAINT, so it becomes an
// IntegrityError. The message and extended code come from the connection's latest failure, so no
// other SQLite call that could replace them may come in between.
void throw_database_error(sqlite3* db, int code, const std::string& context)
{
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (!context.empty())
        message = context + ": " + message;
    const int extended = db ? sqlite3_extended_errcode(db) : code;
    if ((code & 0xff) == SQLITE_CONSTRAINT)
        throw IntegrityError(message, code & 0xff, extended);
    throw OperationalError(message, code & 0xff, extended);
}

// ---- Statement ----

Statement::Statement(sqlite3* db, const char* sql)
    : db_(db)
{
    if (!db_)
        throw OperationalError("The ledger database is closed", SQLITE_MISUSE, SQLITE_MISUSE);
    const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the statement is released
        // here; finalizing null does nothing.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw_database_error(db_, rc);
    }
}

Statement::~Statement()
{
    sqlite3_finalize(stmt_);
}

// Binds without a second copy: SQLite points into the UTF-8 buffer, which held_ keeps alive until
// this index is bound again or the statement ends. Indexes start at 1, so slot 0 of held_ stays
// unused. A statement that has been stepped must be reset before it takes new values.
Statement& Statement::bind(int index, const QString& value)
{
    QByteArray utf8 = value.toUtf8();
    // On failure SQLite keeps no reference to the buffer.
    const int rc = sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throw_database_error(db_, rc);
    if (held_.size() <= static_cast<std::size_t>(index))
        held_.resize(static_cast<std::size_t>(index) + 1);
    // The buffer bound before (if any) is no longer referenced by SQLite.
    held_[static_cast<std::size_t>(index)] = std::move(utf8);
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the viewed text need
// not outlive it. A view with null data binds SQL NULL, not empty text.
Statement& Statement::bind(int index, std::string_view utf8)
{
    const int rc = sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw_database_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, const char* value)
{
    const int rc = sqlite3_bind_text(stmt_, index, value, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw_database_error(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, long long value)
{
    const int rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
    if (rc != SQLITE_OK)
        throw_database_error(db_, rc);
    return *this;
}

// Returns true while a row is ready and false once the statement is done. Column values belong to
// the current row and are gone after the next step or reset.
bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Keep the statement reusable and report the connection's message.
    sqlite3_reset(stmt_);
    throw_database_error(db_, rc);
}

void Statement::run()
{
    while (step()) { }
}

// Both calls are needed for reuse: a reset alone keeps the old values, so a parameter not bound
// again would carry over from the last run, while a cleared one is NULL. The reset's result is
// ignored because it only repeats an error that step() has already thrown.
void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

QString Statement::text(int column) const
{
    // The text is fetched before its length, because this call may convert the value to UTF-8 and
    // the byte count must be that of the converted text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column));
}

long long Statement::integer(int column) const
{
    return static_cast<long long>(sqlite3_column_int64(stmt_, column));
}

// Ask this before reading the column through text() or integer(): SQLite leaves the type undefined
// once a value has been converted. It also tells a NULL from the 0 that integer() gives for it.
bool Statement::is_null(int column) const
{
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

int Statement::column_count() const
{
    return sqlite3_column_count(stmt_);
}

void execute_sql(sqlite3* db, const char* sql)
{
    if (!db)
        throw OperationalError("The ledger database is closed", SQLITE_MISUSE, SQLITE_MISUSE);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // This copy of the message must be freed by the caller; throw_database_error reads the
        // text from the connection instead.
        sqlite3_free(error);
        throw_database_error(db, rc);
    }
}

// ---- TransactionScope ----

TransactionScope::TransactionScope(sqlite3* db, const char* begin_sql)
    : db_(db)
{
    // If BEGIN fails, the constructor throws and no destructor follows, so a transaction opened by
    // someone else is not rolled back. SQLite refuses a BEGIN inside an open transaction, so
    // scopes cannot be nested on one connection.
    execute_sql(db_, begin_sql);
}

// Rolls back unless commit() succeeded. SQLite may end a transaction by itself after errors such
// as a full disk; autocommit is then on again and a ROLLBACK would only fail. The result is
// ignored, since this may run while an exception is on its way.
TransactionScope::~TransactionScope()
{
    if (open_ && db_ && !sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void TransactionScope::commit()
{
    execute_sql(db_, "COMMIT");
    // Cleared only after COMMIT went through: one refused with SQLITE_BUSY leaves the transaction
    // open, and the destructor then rolls it back.
    open_ = false;
}

bool table_has_column(sqlite3* db, const char* table, const char* column)
{
    // PRAGMA arguments cannot be bound; the pragma table-valued function can.
    Statement stmt(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    stmt.bind(1, table).bind(2, column);
    // A table that does not exist yields no rows and so counts as lacking the column.
    return stmt.step();
}

// ---- FinanceDB ----

sqlite3* FinanceDB::open_connection(const QString& path, bool create)
{
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (create)
        flags |= SQLITE_OPEN_CREATE;
    const QByteArray native = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(native.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // SQLite usually hands out a handle even when opening fails, so it must be closed; its
        // message is copied first because it goes with the handle.
        sqlite3_close_v2(db);
        throw OperationalError("Cannot open the ledger database '" + path.toStdString() + "': " + message, rc, rc);
    }
    // From here on result codes carry detail above the low byte, which is why comparisons with
    // primary codes mask with 0xff.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

void FinanceDB::close_connection(sqlite3* db)
{
    if (db)
        sqlite3_close_v2(db);
}

FinanceDB::FinanceDB(const QString& path)
    : path_(path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw OperationalError("Cannot create the ledger folder '" + folder.toStdString() + "'");
    conn_ = open_connection(path);
    try {
        // Foreign keys are a setting of each connection and cannot be switched inside a
        // transaction, so this comes before the schema work opens one. WAL lets readers carry on
        // beside a writer and is remembered in the file.
        for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA foreign_keys=ON"}) {
            const int rc = sqlite3_exec(conn_, pragma, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                throw_database_error(conn_, rc, "Cannot open the ledger database '" + path.toStdString() + "'");
        }
        _ensure_schema();
    } catch (...) {
        // The destructor does not run for a half-built object, so without this the connection
        // would leak.
        close();
        throw;
    }
}

FinanceDB::~FinanceDB()
{
    close();
}

void FinanceDB::close()
{
    // The null makes a second call harmless, as when the destructor follows an explicit close(),
    // and lets Statement and execute_sql refuse later use with a clear error. If statements are
    // still open, SQLite puts off the real close until the last one is finalized.
    if (conn_) {
        sqlite3_close_v2(conn_);
        conn_ = nullptr;
    }
}

int FinanceDB::schema_version() const
{
    return _get_version();
}

// Gives 0 for a file without the version table and for an empty one. It uses the C interface
// directly because it must examine a failed prepare before deciding whether that is an error;
// Statement would already have thrown.
int FinanceDB::_get_version() const
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(conn_, "SELECT version FROM schema_version LIMIT 1", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(conn_);
        sqlite3_finalize(stmt);
        // Only a missing table means a new (or never stamped) ledger. Every
        // other failure, a lock above all, must not be taken for version 0.
        if ((rc & 0xff) == SQLITE_ERROR && message == "no such table: schema_version")
            return 0;
        throw_database_error(conn_, rc, "Cannot read the ledger's schema version");
    }
    rc = sqlite3_step(stmt);
    int version = 0;
    if (rc == SQLITE_ROW) {
        version = static_cast<int>(sqlite3_column_int64(stmt, 0));
    } else if (rc != SQLITE_DONE) {
        const int code = rc;
        sqlite3_finalize(stmt);
        throw_database_error(conn_, code, "Cannot read the ledger's schema version");
    }
    sqlite3_finalize(stmt);
    return version;
}

// Deleting first keeps the table at one row, which the LIMIT 1 read relies on. Both callers run
// this inside their transaction; otherwise a stop between the two statements would leave no row,
// which reads as version 0.
void FinanceDB::_set_version(int version)
{
    execute_sql(conn_, "DELETE FROM schema_version");
    Statement(conn_, "INSERT INTO schema_version(version) VALUES (?)").bind(1, version).run();
}

void FinanceDB::_ensure_schema()
{
    // The version alone decides: a file at the current one costs a single query, and its columns
    // are not checked.
    const int version = _get_version();
    if (version >= SCHEMA_VERSION)
        return;  // current, or written by a newer program: left as it is
    if (version <= 0)
        _create_all();
    else
        _migrate(version);
}

void FinanceDB::_create_all()
{
    // One transaction: a creation cut short leaves the file as it was.
    TransactionScope tx(conn_, "BEGIN IMMEDIATE");
    // IF NOT EXISTS lets this run over a file that already has tables: they keep their rows and
    // layout, and the columns they lack are left to the next step.
    for (const TableSchema& table : schema_tables())
        run_script(conn_, table.ddl);
    // A ledger that lost its version row may hold tables of an older layout.
    _add_missing_columns();
    _check_columns();
    // Stamped after the column check, so a layout that fails it is rolled back and not marked as
    // current.
    _set_version(SCHEMA_VERSION);
    tx.commit();
}

// With SCHEMA_VERSION at 3, a file at version 1 gets the three import_rows columns in the pass for
// target 2 and the plans column in the pass for target 3. If the second pass fails, the file stays
// at 2 and the next opening starts with target 3.
void FinanceDB::_migrate(int from_version)
{
    // One transaction per upgrade step, each stamping the version it reaches,
    // so an interrupted upgrade resumes where it stopped.
    for (int target = from_version + 1; target <= SCHEMA_VERSION; ++target) {
        // IMMEDIATE takes the write lock at once, so no other connection can add a column between
        // the test below and the ALTER TABLE. If one did so while this waited for the lock, the
        // test sees it and skips the statement.
        TransactionScope tx(conn_, "BEGIN IMMEDIATE");
        for (const AddedColumn& added : ADDED_COLUMNS) {
            if (added.since_version == target && !table_has_column(conn_, added.table, added.column))
                execute_sql(conn_, added.sql);
        }
        if (target == SCHEMA_VERSION) {
            // Tables and indexes an old file never had; existing ones stay untouched.
            for (const TableSchema& table : schema_tables())
                run_script(conn_, table.ddl);
            _check_columns();
        }
        _set_version(target);
        tx.commit();
    }
}

// Goes by the columns present, since its caller has no stored version to go by. An old plans table
// gains expected_settlement_date here, while one just created from the DDL already has it and is
// skipped.
void FinanceDB::_add_missing_columns()
{
    for (const AddedColumn& added : ADDED_COLUMNS) {
        if (!table_has_column(conn_, added.table, added.column))
            execute_sql(conn_, added.sql);
    }
}

// Looks for missing columns only; extra ones, types and defaults are not compared. A table that
// does not exist shows no columns and fails on the first one listed. Both callers hold a
// transaction open, so throwing here also undoes the changes made in it.
void FinanceDB::_check_columns() const
{
    for (const TableSchema& table : schema_tables()) {
        // One look at each table's columns.
        QSet<QString> present;
        Statement stmt(conn_, "SELECT name FROM pragma_table_info(?)");
        stmt.bind(1, table.name);
        while (stmt.step())
            present.insert(stmt.text(0));
        for (const char* column : table.columns) {
            if (!present.contains(QString::fromUtf8(column)))
                throw OperationalError(std::string("The ledger table '") + table.name + "' lacks the column '" + column
                    + "' and cannot be upgraded");
        }
    }
}

}  // namespace zorv::finance
