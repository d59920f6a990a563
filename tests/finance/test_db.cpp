/*
 * Checks how FinanceDB opens a ledger file and which rules the opened file then enforces. The
 * upgrade cases build an older, newer, damaged or locked file through a raw SQLite connection,
 * close that connection, open the file with FinanceDB, and inspect the outcome through a second
 * raw connection, so the result is judged from the file itself and not from what the class
 * reports. The later cases write through the repository or plain SQL and expect SQLite's
 * constraints to come back as IntegrityError. Fixture connections are scoped in braces because a
 * handle left open would take part in the locking and journalling being tested.
 */
#include "ledger_test_util.h"
#include "test_env.h"

#include <QFile>
#include <QTest>

using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// A raw connection for building fixtures and looking at files from outside.
struct Raw
{
    // Owned by this object: opened in the constructor and closed in the destructor, so the scope
    // of a Raw decides how long it can hold locks on the file.
    sqlite3* db = nullptr;
    // SQLite creates the file when it is absent, which is how the fixtures start from nothing. The
    // encoded path is a temporary that lives until the call returns, long enough for the open.
    explicit Raw(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
    ~Raw() { sqlite3_close(db); }
    // Runs several statements separated by semicolons in one call, which a single prepared
    // Statement would not do; the schema text below depends on that.
    void exec(const char* sql) const
    {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            // The text belongs to SQLite, so it is copied before sqlite3_free and the copy is what
            // gets reported.
            const QString msg = QString::fromUtf8(err);
            sqlite3_free(err);
            QFAIL(qPrintable(msg));
        }
    }
    // Collects the first column of the result in row order. The list comparisons in the tests are
    // order sensitive, so queries with several rows need an ORDER BY.
    QStringList strings(const char* sql) const
    {
        QStringList out;
        Statement s(db, sql);
        while (s.step())
            out << s.text(0);
        return out;
    }
    // Gives -1 when the query has no row, a value COUNT(*) cannot produce, so a result of 0 means
    // a real zero.
    long long integer(const char* sql) const
    {
        Statement s(db, sql);
        return s.step() ? s.integer(0) : -1;
    }
    QStringList columns(const char* table) const
    {
        QStringList out;
        Statement s(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
        s.bind(1, table);
        while (s.step())
            out << s.text(0);
        return out;
    }
};

// The tables of a version-1 ledger: import rows without the AI review
// columns, plans without the expected settlement date.
const char* const V1_SCHEMA
    = "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "CREATE TABLE accounts (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, account_type TEXT NOT NULL,"
      " currency TEXT NOT NULL, balance TEXT NOT NULL DEFAULT '0', notes TEXT NOT NULL DEFAULT '',"
      " is_active INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
      "CREATE TABLE transactions (id TEXT PRIMARY KEY NOT NULL, direction TEXT NOT NULL, amount TEXT NOT NULL,"
      " currency TEXT NOT NULL, date TEXT NOT NULL, account_id TEXT NOT NULL, to_account_id TEXT NOT NULL DEFAULT '',"
      " counterparty TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '',"
      " tag TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'posted', source TEXT NOT NULL DEFAULT 'manual',"
      " import_batch_id TEXT NOT NULL DEFAULT '', external_id TEXT NOT NULL DEFAULT '', raw_hash TEXT NOT NULL DEFAULT "
      "'',"
      " notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
      "CREATE TABLE plans (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, category TEXT NOT NULL,"
      " billing_type TEXT NOT NULL, amount TEXT NOT NULL, currency TEXT NOT NULL, start_date TEXT NOT NULL,"
      " end_date TEXT NOT NULL DEFAULT '', day_of_month INTEGER NOT NULL DEFAULT 1, notes TEXT NOT NULL DEFAULT '',"
      " tag TEXT NOT NULL DEFAULT '', tax_rate TEXT NOT NULL DEFAULT '0', installment_months INTEGER NOT NULL DEFAULT "
      "1,"
      " interest_rate TEXT NOT NULL DEFAULT '0', settled_at TEXT NOT NULL DEFAULT '', is_active INTEGER NOT NULL "
      "DEFAULT 1,"
      " created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
      "CREATE TABLE import_batches (id TEXT PRIMARY KEY NOT NULL, source TEXT NOT NULL,"
      " status TEXT NOT NULL DEFAULT 'pending', row_count INTEGER NOT NULL DEFAULT 0,"
      " committed_count INTEGER NOT NULL DEFAULT 0, skipped_count INTEGER NOT NULL DEFAULT 0,"
      " notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL, updated_at TEXT NOT NULL,"
      " commit_id TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE import_rows (id TEXT PRIMARY KEY NOT NULL, batch_id TEXT NOT NULL REFERENCES import_batches(id),"
      " external_source TEXT NOT NULL, external_id TEXT NOT NULL DEFAULT '', raw_hash TEXT NOT NULL DEFAULT '',"
      " amount TEXT NOT NULL DEFAULT '', currency TEXT NOT NULL DEFAULT '', direction TEXT NOT NULL DEFAULT '',"
      " date TEXT NOT NULL DEFAULT '', counterparty TEXT NOT NULL DEFAULT '', description TEXT NOT NULL DEFAULT '',"
      " category TEXT NOT NULL DEFAULT '', tag TEXT NOT NULL DEFAULT '', raw_text TEXT NOT NULL DEFAULT '',"
      " status TEXT NOT NULL DEFAULT 'pending', duplicate_of_id TEXT NOT NULL DEFAULT '',"
      " suggested_account_id TEXT NOT NULL DEFAULT '', notes TEXT NOT NULL DEFAULT '', row_index INTEGER NOT NULL "
      "DEFAULT 0);"
      "CREATE TABLE plan_matches (id TEXT PRIMARY KEY NOT NULL, plan_id TEXT NOT NULL REFERENCES plans(id),"
      " transaction_id TEXT NOT NULL REFERENCES transactions(id), match_type TEXT NOT NULL DEFAULT 'auto',"
      " notes TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);"
      "CREATE TABLE ledger_commits (id TEXT PRIMARY KEY NOT NULL, operation TEXT NOT NULL,"
      " description TEXT NOT NULL DEFAULT '', affected_rows INTEGER NOT NULL DEFAULT 0,"
      " status TEXT NOT NULL DEFAULT 'committed', idempotency_key TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL,"
      " undone_at TEXT NOT NULL DEFAULT '', undone_by_commit_id TEXT NOT NULL DEFAULT '');"
      "CREATE TABLE audit_events (id TEXT PRIMARY KEY NOT NULL, commit_id TEXT NOT NULL REFERENCES ledger_commits(id),"
      " entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, action TEXT NOT NULL, before_json TEXT NOT NULL DEFAULT '',"
      " after_json TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL);"
      "CREATE TABLE backup_manifests (id TEXT PRIMARY KEY NOT NULL, backup_path TEXT NOT NULL,"
      " manifest_path TEXT NOT NULL, sha256 TEXT NOT NULL, schema_version INTEGER NOT NULL DEFAULT 1,"
      " created_at TEXT NOT NULL, notes TEXT NOT NULL DEFAULT '');"
      "INSERT INTO import_batches(id, source, created_at, updated_at) VALUES ('b1', 'wise_csv', 't', 't');"
      "INSERT INTO import_rows(id, batch_id, external_source, amount, row_index) VALUES ('r1', 'b1', 'wise_csv', '5', "
      "0);"
      "INSERT INTO plans(id, name, category, billing_type, amount, currency, start_date, created_at, updated_at)"
      " VALUES ('p1', '房租', 'cost', 'monthly', '3000', 'CNY', '2024-01-01', 't', 't');";

// Written in the order that ORDER BY name returns, since the whole list is compared at once. A new
// table has to be inserted at its sorted place and not appended.
const QStringList TABLES = {"accounts", "audit_events", "backup_manifests", "import_batches", "import_rows",
    "ledger_commits", "plan_matches", "plans", "schema_version", "transactions"};
// The names match the LIKE 'idx_%' filter, which leaves out the sqlite_autoindex entries SQLite
// makes for the text primary keys. V1_SCHEMA creates none of these nine, so after an upgrade their
// presence shows that the open added them.
const QStringList INDEXES
    = {"idx_audit_commit", "idx_audit_entity", "idx_commits_idem", "idx_import_rows_batch", "idx_import_rows_hash",
        "idx_transactions_account", "idx_transactions_date", "idx_transactions_ext", "idx_transactions_status"};

// Only builds the path and creates no file. The directory object must outlive every connection to
// that path, as its destructor removes the folder.
QString temp_db(const QTemporaryDir& dir, const char* name = "finance.db")
{
    return QDir(dir.path()).filePath(QString::fromLatin1(name));
}

}  // namespace

// Qt Test runs the private slots as cases and pairs a slot with the one of the same name ending in
// _data, which supplies its rows. The class has no fields, so no case depends on what another left
// behind.
class FinanceDbTest final : public QObject
{
    Q_OBJECT
private slots:
    void new_file_gets_the_full_schema()
    {
        QTemporaryDir dir;
        // QTemporaryDir makes just the outer folder and SQLite does not create folders, so the
        // open can succeed only if FinanceDB makes nested/folder first.
        const QString path = QDir(dir.path()).filePath(QStringLiteral("nested/folder/finance.db"));
        FinanceDB db(path);
        QVERIFY(QFileInfo::exists(path));
        // Opened while db is still open: what this second connection sees has already been
        // committed to the file.
        Raw raw(path);
        QCOMPARE(raw.strings("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"), TABLES);
        QCOMPARE(raw.strings("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
            INDEXES);
        // One row is required as well as the right number: a second row would make the version
        // depend on which one is read.
        QCOMPARE(raw.integer("SELECT COUNT(*) FROM schema_version"), 1);
        QCOMPARE(raw.integer("SELECT version FROM schema_version"), 3);
        QCOMPARE(db.schema_version(), 3);
        // WAL mode is stored in the file, so another connection can see it. The foreign key switch
        // belongs to a connection, which is why that check further down has to go through
        // db.conn().
        QCOMPARE(raw.strings("PRAGMA journal_mode"), QStringList {"wal"});
        // In a fresh file the later columns stand before the final ones, while an upgraded file
        // has them at the end, as ALTER TABLE can only append. Column positions therefore differ
        // between ledgers of the same version, and SQL has to name its columns.
        QCOMPARE(raw.columns("plans").last(), QStringLiteral("updated_at"));
        QCOMPARE(raw.columns("import_rows").last(), QStringLiteral("row_index"));
        // Foreign keys are enforced on the ledger's own connection.
        Statement fk(db.conn(), "PRAGMA foreign_keys");
        QVERIFY(fk.step());
        QCOMPARE(fk.integer(0), 1);
    }

    void column_defaults_fill_missing_values()
    {
        QTemporaryDir dir;
        FinanceDB db(temp_db(dir));
        // The insert leaves out the columns read below, so the values come from the DEFAULT
        // clauses and not from the repository code.
        execute_sql(db.conn(),
            "INSERT INTO plans(id, name, category, billing_type, amount, currency, start_date, created_at,"
            " updated_at) VALUES ('p', 'n', 'cost', 'monthly', '1', 'CNY', '2025-01-01', 't', 't')");
        Statement s(db.conn(),
            "SELECT end_date, day_of_month, tax_rate, installment_months, interest_rate, is_active,"
            " expected_settlement_date FROM plans");
        QVERIFY(s.step());
        // QString compares null and empty as equal, so this line alone would also pass for an SQL
        // NULL read as an empty string.
        QCOMPARE(s.text(0), QString());
        QCOMPARE(s.integer(1), 1);
        QCOMPARE(s.text(2), QStringLiteral("0"));
        QCOMPARE(s.integer(3), 1);
        QCOMPARE(s.text(4), QStringLiteral("0"));
        QCOMPARE(s.integer(5), 1);
        // Separates an empty text from NULL, which the text comparison cannot do.
        QVERIFY(!s.is_null(6));
        // NOT NULL everywhere: a NULL is refused as an integrity error.
        QVERIFY_THROWS_EXCEPTION(IntegrityError,
            execute_sql(db.conn(),
                "INSERT INTO accounts(id, name, account_type, currency,"
                " created_at, updated_at) VALUES ('a', NULL, 'cash', 'CNY',"
                " 't', 't')"));
    }

    void older_versions_are_upgraded_data()
    {
        QTest::addColumn<int>("version");
        // A row per older layout. The number picks both the fixture's columns and the version it
        // is stamped with.
        QTest::newRow("version 1") << 1;
        QTest::newRow("version 2") << 2;
    }
    void older_versions_are_upgraded()
    {
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        {
            // The braces close this connection before FinanceDB opens the file.
            Raw raw(path);
            // Creates the version table without a row; the stamp follows below, once the columns
            // fit the version.
            raw.exec(V1_SCHEMA);
            // Version 2 is version 1 plus the three AI columns. The value 'kept' is planted so
            // that a step which added or reset those columns again would show.
            if (version == 2) {
                raw.exec("ALTER TABLE import_rows ADD COLUMN ai_confidence TEXT NOT NULL DEFAULT '';"
                         "ALTER TABLE import_rows ADD COLUMN ai_reason TEXT NOT NULL DEFAULT '';"
                         "ALTER TABLE import_rows ADD COLUMN ai_question TEXT NOT NULL DEFAULT '';"
                         "UPDATE import_rows SET ai_reason = 'kept';");
            }
            raw.exec(version == 1 ? "INSERT INTO schema_version VALUES (1)" : "INSERT INTO schema_version VALUES (2)");
        }
        {
            // Closed again before the checks, so the upgrade has to be complete in the file and
            // not just in the connection that ran it.
            FinanceDB db(path);
            QCOMPARE(db.schema_version(), 3);
        }
        Raw raw(path);
        // The old stamp must be replaced: adding a row with 3 beside the 1 or 2 would give a count
        // of 2 here.
        QCOMPARE(raw.integer("SELECT COUNT(*) FROM schema_version"), 1);
        QCOMPARE(raw.integer("SELECT version FROM schema_version"), 3);
        const QStringList row_columns = raw.columns("import_rows");
        // Version 1 has 19 columns in import_rows, so after the upgrade there are 22 and mid(19)
        // yields the last three. Their order is checked too, and it must be the same whether they
        // came from the upgrade or from the version 2 fixture.
        QCOMPARE(row_columns.mid(row_columns.size() - 3), (QStringList {"ai_confidence", "ai_reason", "ai_question"}));
        QCOMPARE(raw.columns("plans").last(), QStringLiteral("expected_settlement_date"));
        // Existing rows are kept and read the empty text in the new columns.
        QCOMPARE(raw.strings("SELECT name || '|' || expected_settlement_date FROM plans"), QStringList {"房租|"});
        // In SQL, joining with NULL gives NULL, so the expected "5|||" also proves that the three
        // new columns hold empty text. For version 2 the planted reason has to survive, giving
        // "5||kept|".
        QCOMPARE(raw.strings("SELECT amount || '|' || ai_confidence || '|' || ai_reason || '|' || ai_question"
                             " FROM import_rows"),
            QStringList {version == 1 ? "5|||" : "5||kept|"});
        QCOMPARE(raw.strings("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx_%' ORDER BY name"),
            INDEXES);
    }

    void interrupted_upgrade_resumes()
    {
        // A version-1 file where the first upgrade step already ran but the
        // version was not stamped: the existing columns are skipped.
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        {
            Raw raw(path);
            raw.exec(V1_SCHEMA);
            // SQLite refuses to add a column that exists, so an upgrade that did not look first
            // would fail on ai_confidence at each later open and the ledger could not be used
            // again.
            raw.exec("ALTER TABLE import_rows ADD COLUMN ai_confidence TEXT NOT NULL DEFAULT '';"
                     "INSERT INTO schema_version VALUES (1)");
        }
        FinanceDB db(path);
        QCOMPARE(db.schema_version(), 3);
        // The last of the three AI columns was not in the fixture, so its presence shows that the
        // step went on after skipping the first.
        QVERIFY(table_has_column(db.conn(), "import_rows", "ai_question"));
    }

    // A ledger stamped higher than 3 must open without being upgraded, completed or restamped, or
    // an older program would damage a file whose layout it does not know.
    void newer_version_is_left_untouched()
    {
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        {
            Raw raw(path);
            // The plans table here lacks nearly all the columns this version uses, so an attempt
            // to complete it would be visible in the checks below.
            raw.exec("PRAGMA journal_mode=WAL;"
                     "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                     "INSERT INTO schema_version VALUES (4);"
                     "CREATE TABLE plans (id TEXT PRIMARY KEY NOT NULL, future TEXT NOT NULL);");
        }
        const long long cookie_before = Raw(path).integer("PRAGMA schema_version");
        {
            FinanceDB db(path);
            // The number found in the file is reported as it is, not lowered to 3, so callers can
            // tell that the ledger is newer.
            QCOMPARE(db.schema_version(), 4);
        }
        Raw raw(path);
        QCOMPARE(raw.integer("PRAGMA schema_version"), cookie_before);
        // No type filter here, so an added index would show as well as an added table. The
        // autoindex entry comes from the text primary key of plans.
        QCOMPARE(raw.strings("SELECT name FROM sqlite_master ORDER BY name"),
            (QStringList {"plans", "schema_version", "sqlite_autoindex_plans_1"}));
        QCOMPARE(raw.columns("plans"), (QStringList {"id", "future"}));
        QCOMPARE(raw.integer("SELECT version FROM schema_version"), 4);
    }

    // A version table without a row fits neither a new file nor a stamped one. The open must
    // create what is absent, add the newer columns to the tables that exist, keep their rows and
    // stamp 3 once.
    void empty_version_table_completes_an_existing_ledger()
    {
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        {
            Raw raw(path);
            raw.exec(V1_SCHEMA);
            // Takes one table away so that both repairs are needed: backup_manifests has to be
            // created whole, plans and import_rows have to be widened.
            raw.exec("DROP TABLE backup_manifests");
        }
        FinanceDB db(path);
        QCOMPARE(db.schema_version(), 3);
        Raw raw(path);
        QCOMPARE(raw.strings("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"), TABLES);
        QCOMPARE(raw.integer("SELECT COUNT(*) FROM schema_version"), 1);
        // The plan from the fixture is still there, so the existing table was altered and not
        // replaced by an empty one.
        QCOMPARE(raw.strings("SELECT name FROM plans"), QStringList {"房租"});
        QVERIFY(table_has_column(db.conn(), "plans", "expected_settlement_date"));
        QVERIFY(table_has_column(db.conn(), "import_rows", "ai_reason"));
    }

    void opening_twice_changes_nothing()
    {
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        {
            FinanceDB db(path);
        }
        // Taken after the first open has created the schema and closed, so a change in the counter
        // can come only from the second open.
        const long long cookie = Raw(path).integer("PRAGMA schema_version");
        {
            FinanceDB db(path);
        }
        Raw raw(path);
        // An unchanged counter shows that the second open did not drop and rebuild something that
        // looks the same afterwards.
        QCOMPARE(raw.integer("PRAGMA schema_version"), cookie);
        QCOMPARE(raw.integer("SELECT COUNT(*) FROM schema_version"), 1);
    }

    void unreadable_version_fails_the_open_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QString>("message_part");
        // The table exists and has a row, but its column is called v, so the version query fails
        // when it is prepared.
        QTest::newRow("no version column") << QByteArray("CREATE TABLE schema_version (v INTEGER NOT NULL);"
                                                         "INSERT INTO schema_version VALUES (1);")
                                           << QStringLiteral("no such column");
        // SQLite accepts a view over a table that does not exist and reports the error when the
        // view is used, so the setup succeeds and the version query fails.
        QTest::newRow("view over a missing table")
            << QByteArray("CREATE VIEW schema_version AS SELECT version FROM gone;") << QStringLiteral("gone");
    }
    // A version that cannot be read must stop the open. Taking the error for "no version yet"
    // would create tables in, and stamp, a file of unknown layout.
    void unreadable_version_fails_the_open()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QString, message_part);
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        // The temporary connection closes at the end of this statement, so the open below has the
        // file to itself.
        Raw(path).exec(setup.constData());
        // Caught by hand and not with QVERIFY_THROWS_EXCEPTION because the message is checked: the
        // ledger's own wording first, then SQLite's reason after it.
        try {
            FinanceDB db(path);
            QFAIL("opened a ledger whose version cannot be read");
        } catch (const DatabaseError& e) {
            const QString message = QString::fromUtf8(e.what());
            QVERIFY2(message.startsWith(QStringLiteral("Cannot read the ledger's schema version")), e.what());
            QVERIFY2(message.contains(message_part), e.what());
        }
        // Nothing was created or stamped.
        QCOMPARE(Raw(path).integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'accounts'"), 0);
    }

    void locked_ledger_is_not_stamped()
    {
        // Another program holds the file locked: the open fails after the
        // busy wait instead of taking the file for a new one.
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        {
            Raw raw(path);
            raw.exec(V1_SCHEMA);
            // Stamped as version 1, so an open that got past the lock would have upgrade work to
            // do, and the checks at the end would show it.
            raw.exec("INSERT INTO schema_version VALUES (1)");
        }
        {
            Raw locker(path);
            // In exclusive locking mode the lock outlasts the transaction and is released when the
            // connection closes, so the enclosing braces matter as much as the ROLLBACK. Setting
            // name to itself makes this a real write without changing data.
            locker.exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE plans SET name = name;");
            // The ledger's busy wait runs out inside this open, so the case takes as long as that
            // timeout.
            try {
                FinanceDB db(path);
                QFAIL("opened a ledger that another program holds locked");
            } catch (const OperationalError& e) {
                QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("locked")), e.what());
            }
            locker.exec("ROLLBACK");
        }
        Raw raw(path);
        // Still 1, and the column of the later upgrade is absent: the failed open changed neither
        // the stamp nor the tables.
        QCOMPARE(raw.integer("SELECT version FROM schema_version"), 1);
        QVERIFY(!raw.columns("plans").contains("expected_settlement_date"));
    }

    void not_a_database_is_refused_and_kept()
    {
        QTemporaryDir dir;
        const QString path = temp_db(dir);
        // 200 copies of 27 bytes make 5400 bytes, well past the 100-byte header SQLite looks at.
        // An empty file would not do, since SQLite takes that for a new database.
        const QByteArray junk = QByteArray("this is not an SQLite file\n").repeated(200);
        QVERIFY(zorv::test::write_file(path, junk));
        try {
            FinanceDB db(path);
            QFAIL("opened a file that is not a database");
        } catch (const DatabaseError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("not a database")), e.what());
        }
        // Compared byte for byte: a refused file must not be truncated or overwritten, as it may
        // be something else the user keeps.
        QCOMPARE(zorv::test::read_file(path), junk);
    }

    void closed_database_refuses_statements()
    {
        QTemporaryDir dir;
        FinanceDB db(temp_db(dir));
        db.close();
        QVERIFY(!db.is_open());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, execute_sql(db.conn(), "SELECT 1"));
        // Building a repository on a closed ledger must not throw, as this line stands outside the
        // checks; the error comes with the first query.
        FinanceRepository repo(db);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, repo.list_plans());
    }

    void reused_statement_keeps_each_bound_text()
    {
        // A statement run many times with texts that are gone by the time it
        // steps: each row must hold the values bound last, of any length.
        QTemporaryDir dir;
        FinanceDB db(temp_db(dir));
        execute_sql(db.conn(), "CREATE TABLE t (a TEXT, b TEXT)");
        // Prepared once and run for each value, so leftovers from the previous round would end up
        // in the next row.
        Statement insert(db.conn(), "INSERT INTO t(a, b) VALUES (?, ?)");
        // Chosen to differ in length and kind: a long text built at run time, one letter, a null
        // QString and a short Chinese text. A buffer kept from the long value would show in the
        // shorter rows after it.
        const QStringList values {QStringLiteral("a much longer first value, 商户 %1").arg(1), QStringLiteral("x"),
            QString(), QStringLiteral("第三")};
        for (int i = 0; i < values.size(); ++i) {
            // SQLite refuses to bind to a statement that has been stepped and not reset, so this
            // has to come first in each round.
            insert.reset();
            // Binding the same parameter twice before the step checks that the later value wins.
            insert.bind(1, QStringLiteral("placeholder that is replaced before the step"));
            // The arguments are temporaries that are gone when run() is called, so the bound text
            // has to be held somewhere else until the step.
            insert.bind(1, QString(values.at(i)));
            insert.bind(2, std::string("row ") + std::to_string(i));
            insert.run();
        }
        Statement read(db.conn(), "SELECT a, b FROM t ORDER BY rowid");
        for (int i = 0; i < values.size(); ++i) {
            QVERIFY(read.step());
            // A null QString must be stored as empty text, because the ledger's columns are NOT
            // NULL and would refuse an SQL NULL.
            QCOMPARE(read.is_null(0), false);
            QCOMPARE(read.text(0), values.at(i).isNull() ? QString("") : values.at(i));
            QCOMPARE(read.text(1), QStringLiteral("row %1").arg(i));
        }
        // Four rows and no more, so no round ran its insert twice.
        QVERIFY(!read.step());
    }

    // The rows describe one rule: a source may use an external id once, and an empty id does not
    // count. The same id from another source is a different entry, and manual entries without an
    // id may repeat.
    void partial_unique_indexes_data()
    {
        QTest::addColumn<QString>("first_ext");
        QTest::addColumn<QString>("first_source");
        QTest::addColumn<QString>("second_ext");
        QTest::addColumn<QString>("second_source");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same id, other source") << "x1"
                                               << "wise_csv"
                                               << "x1"
                                               << "alipay_csv" << true;
        QTest::newRow("same id, same source") << "x1"
                                              << "wise_csv"
                                              << "x1"
                                              << "wise_csv" << false;
        QTest::newRow("both empty, same source") << ""
                                                 << "manual"
                                                 << ""
                                                 << "manual" << true;
        QTest::newRow("other ids") << "x1"
                                   << "wise_csv"
                                   << "x2"
                                   << "wise_csv" << true;
    }
    void partial_unique_indexes()
    {
        QFETCH(QString, first_ext);
        QFETCH(QString, first_source);
        QFETCH(QString, second_ext);
        QFETCH(QString, second_source);
        QFETCH(bool, accepted);
        Ledger l;
        Transaction a = make_transaction("t1", "2025-03-01");
        a.external_id = first_ext;
        a.source = first_source;
        l.repo->insert_transaction(a);
        Transaction b = make_transaction("t2", "2025-03-01");
        b.external_id = second_ext;
        b.source = second_source;
        // Both branches count the rows afterwards. "x1" twice from wise_csv leaves 1, while "x1"
        // from two sources leaves 2.
        if (accepted) {
            l.repo->insert_transaction(b);
            QCOMPARE(l.count("SELECT COUNT(*) FROM transactions"), 2);
        } else {
            QVERIFY_THROWS_EXCEPTION(IntegrityError, l.repo->insert_transaction(b));
            QCOMPARE(l.count("SELECT COUNT(*) FROM transactions"), 1);
        }
    }

    // A key that is set belongs to one commit, so a repeated request cannot be recorded twice.
    // Commits without a key are not limited.
    void idempotency_key_names_one_commit()
    {
        Ledger l;
        LedgerCommit c1 {.id = "c1", .operation = "create_plan"};
        LedgerCommit c2 {.id = "c2", .operation = "create_plan"};
        LedgerCommit c3 {.id = "c3", .operation = "create_plan"};
        c1.idempotency_key = c2.idempotency_key = QStringLiteral("k");
        l.repo->insert_commit(c1);
        QVERIFY_THROWS_EXCEPTION(IntegrityError, l.repo->insert_commit(c2));
        // The refused commit goes in again under the same id, which also shows that the failed
        // insert left no row c2 behind.
        c2.idempotency_key.clear();
        l.repo->insert_commit(c2);
        l.repo->insert_commit(c3);  // empty keys never collide
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), 3);
    }

    void foreign_keys_are_enforced()
    {
        Ledger l;
        Plan plan = make_plan("p1", "rent");
        l.repo->insert_plan(plan);
        Transaction txn = make_transaction("t1", "2025-03-01");
        l.repo->insert_transaction(txn);
        // The match links the plan to the transaction, and this reference is what blocks the
        // deletion below.
        execute_sql(l.conn(),
            "INSERT INTO plan_matches(id, plan_id, transaction_id, created_at)"
            " VALUES ('m1', 'p1', 't1', 't')");
        QVERIFY_THROWS_EXCEPTION(IntegrityError, l.repo->delete_plan("p1"));
        // The refused deletion must leave the plan in place.
        QVERIFY(l.repo->get_plan("p1").has_value());

        // The other direction of the rule: an event for a commit that does not exist is refused,
        // as is an import row for an unknown batch.
        AuditEvent orphan {
            .id = "e1", .commit_id = "no-such-commit", .entity_type = "plan", .entity_id = "p1", .action = "create"};
        QVERIFY_THROWS_EXCEPTION(IntegrityError, l.repo->insert_audit_event(orphan));
        ImportRow row {.id = "r1", .batch_id = "no-such-batch", .external_source = "wise_csv"};
        QVERIFY_THROWS_EXCEPTION(IntegrityError, l.repo->insert_import_row(row));
    }
};

// Provides main with a core application and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(FinanceDbTest)
#include "test_db.moc"
