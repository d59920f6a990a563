#pragma once

// The ledger database file: one SQLite connection with fixed settings, the
// schema and its upgrades, and a thin statement wrapper that binds every value.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zorv::finance {

inline constexpr int SCHEMA_VERSION = 3;

// Any failure reported by SQLite, with its readable message.
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(const std::string& message, int code = 0, int extended_code = 0)
        : std::runtime_error(message)
        , code_(code)
        , extended_code_(extended_code)
    { }
    int code() const { return code_; }
    int extended_code() const { return extended_code_; }

private:
    int code_;
    int extended_code_;
};

// A constraint refused the statement (unique key, foreign key, NOT NULL).
class IntegrityError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// Anything else the database could not do (locked, busy, missing table, full disk).
class OperationalError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// Invalid arguments handed to the ledger (unknown values, a missing backup).
class LedgerValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Throws the matching DatabaseError subclass for `code` on `db`.
[[noreturn]] void throw_database_error(sqlite3* db, int code, const std::string& context = {});

// One prepared statement. Values are only ever bound, never pasted into SQL.
class Statement final
{
public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value);
    Statement& bind(int index, std::string_view utf8);
    Statement& bind(int index, long long value);
    Statement& bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
    Statement& bind(int index, bool value) { return bind(index, value ? 1LL : 0LL); }

    // Steps once: true while a row is available, false when done.
    bool step();
    // Steps to the end (for statements without result rows).
    void run();
    void reset();

    QString text(int column) const;
    long long integer(int column) const;
    bool is_null(int column) const;
    int column_count() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    // The UTF-8 form of each bound QString, kept until the parameter is bound
    // again or the statement goes, so SQLite can use it without a copy.
    std::vector<QByteArray> held_;
};

// Runs SQL text without parameters (schema and transaction statements only).
void execute_sql(sqlite3* db, const char* sql);

// Rolls back on destruction unless commit() was called. Issues BEGIN itself.
class TransactionScope final
{
public:
    explicit TransactionScope(sqlite3* db, const char* begin_sql = "BEGIN");
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
    void commit();

private:
    sqlite3* db_;
    bool open_ = true;
};

// The ledger file with its one open connection.
class FinanceDB final
{
public:
    // Creates the file's folder, opens the connection (autocommit, 5 s busy
    // wait, write-ahead log, foreign keys) and brings the schema to
    // SCHEMA_VERSION. Throws DatabaseError when the file cannot be opened, is
    // not a database, the version cannot be read, or an upgrade fails.
    explicit FinanceDB(const QString& path);
    ~FinanceDB();
    FinanceDB(const FinanceDB&) = delete;
    FinanceDB& operator=(const FinanceDB&) = delete;

    sqlite3* conn() const { return conn_; }
    const QString& path() const { return path_; }
    bool is_open() const { return conn_ != nullptr; }
    void close();

    // The version stored in the file (0 when there is none).
    int schema_version() const;

    // Opens a connection with the ledger's settings (used for the snapshot
    // connections as well). Throws DatabaseError.
    static sqlite3* open_connection(const QString& path, bool create = true);
    static void close_connection(sqlite3* db);

private:
    int _get_version() const;
    void _set_version(int version);
    void _ensure_schema();
    void _create_all();
    void _migrate(int from_version);
    void _add_missing_columns();
    void _check_columns() const;

    QString path_;
    sqlite3* conn_ = nullptr;
};

// Whether `table` has a column named `column` (PRAGMA table_info).
bool table_has_column(sqlite3* db, const char* table, const char* column);

}  // namespace zorv::finance
