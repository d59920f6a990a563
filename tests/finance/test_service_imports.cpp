// FinanceService: statement import batches and their commit, row review,
// history, undo, the monthly summary and manual snapshots.

#include "finance/importers/importer_base.h"
#include "service_test_util.h"

#include <QtTest>

using namespace zorv;
using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Decodes the literal as UTF-8, which matters for the Chinese counterparties and descriptions
// compared below.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// ZORV_TEST_DATA_DIR has to be a string literal set by the build, because it is joined to the
// slash at compile time.
QString data_file(const char* name)
{
    return QStringLiteral(ZORV_TEST_DATA_DIR "/") + QString::fromUtf8(name);
}

// Builds an expense row that a commit can accept. The row id, batch id, index, status and raw hash
// are left alone, so tests that need them set them afterwards. Two rows made with the same
// external id share their source as well and therefore count as duplicates of each other.
ImportRow row_of(const QString& external_id, const QString& amount, const QString& date = QStringLiteral("2025-03-02"))
{
    ImportRow row;
    row.external_source = QStringLiteral("wechat_csv");
    row.external_id = external_id;
    row.amount = amount;
    row.currency = QStringLiteral("CNY");
    row.direction = QStringLiteral("expense");
    row.date = date;
    row.counterparty = QStringLiteral("Shop");
    return row;
}

// Returns int so that QCOMPARE can take a plain literal on the other side, since QCOMPARE wants
// both sides to have the same type.
int count_status(const std::vector<ImportRow>& rows, const char* status)
{
    int n = 0;
    for (const ImportRow& row : rows) {
        n += row.status == QLatin1String(status) ? 1 : 0;
    }
    return n;
}

}  // namespace

// QtTest runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table from which the slot of the same name fetches one row per run. Each test builds its own
// ServiceFixture, so no ledger state passes from one test to the next.
class TestServiceImports : public QObject
{
    Q_OBJECT

private slots:
    void wechat_sample_batch_and_commit();
    void alipay_sample_batch_and_commit();
    void repeated_import_is_all_duplicate();
    void external_id_lookups_use_their_index();
    void batch_refusals();
    void duplicate_set_back_to_approved_fails_whole_commit();
    void commit_rejects_unusable_rows_data();
    void commit_rejects_unusable_rows();
    void commit_row_outcomes_data();
    void commit_row_outcomes();
    void commit_follows_row_order();
    void raw_hash_duplicate_warning();
    void commit_replay_and_conflict();
    void update_import_row();
    void review_import_row();
    void commit_detail();
    void undo_import_commit();
    void summary_per_currency();
    void summary_sums_every_row();
    void large_import_restores_connection_settings();
    void manual_backup();
};

// Follows a real statement from parser to ledger. Its 27 rows split into 9 repeats and 18 new
// ones, and the same 18 must show up as committed rows, affected rows, audit events and
// transactions.
void TestServiceImports::wechat_sample_batch_and_commit()
{
    ServiceFixture f;
    const QString wallet = f.account();
    ParsedStatement parsed = parse_csv_file(data_file("wechat-statement.csv"));
    const ImportBatch batch = f.svc().create_import_batch(parsed.source, parsed.rows, u("sample"));
    QCOMPARE(batch.status, u("reviewing"));
    QCOMPARE(batch.row_count, 27);
    QCOMPARE(batch.notes, u("sample"));
    QCOMPARE(f.snapshots(), 1);  // the account only: a batch takes none

    std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(rows.size(), std::size_t(27));
    QCOMPARE(rows[0].batch_id, batch.id);
    // Row indexes count from zero, in the order of the parsed rows.
    QCOMPARE(rows[3].row_index, 3);
    QVERIFY(!rows[0].id.isEmpty());
    // The order ids that occur again in the same file.
    QCOMPARE(count_status(rows, "duplicate"), 9);
    QCOMPARE(rows[1].status, u("duplicate"));
    QCOMPARE(rows[1].notes, u("Same external id as row 0 of this batch"));
    QCOMPARE(rows[26].status, u("duplicate"));
    QCOMPARE(rows[0].status, u("pending"));

    // The commit returns a pair: the batch as it stands afterwards, then the ledger commit that
    // created the transactions.
    const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
    QCOMPARE(committed.status, u("committed"));
    QCOMPARE(committed.committed_count, 18);
    QCOMPARE(committed.skipped_count, 9);
    QCOMPARE(committed.commit_id, commit.id);
    QCOMPARE(commit.operation, u("import_batch"));
    QCOMPARE(commit.description, QStringLiteral("Commit import batch %1 (wechat_csv)").arg(batch.id));
    QCOMPARE(commit.affected_rows, 18);
    // One audit event per created transaction; the 9 skipped rows leave none.
    QCOMPARE(f.svc().repository().list_audit_events_for_commit(commit.id).size(), std::size_t(18));
    QCOMPARE(f.snapshots(), 2);

    TransactionFilter all;
    // With no status to filter on, a transaction wrongly stored under another status would still
    // be listed and would break the count or the status check below.
    all.status.clear();
    const std::vector<Transaction> txns = f.svc().list_transactions(all);
    QCOMPARE(txns.size(), std::size_t(18));
    for (const Transaction& txn : txns) {
        QCOMPARE(txn.source, u("wechat_csv"));
        QCOMPARE(txn.status, u("posted"));
        QCOMPARE(txn.account_id, wallet);
        QCOMPARE(txn.import_batch_id, batch.id);
        // Ten characters is the length of yyyy-MM-dd, so a time of day left over from the
        // statement would be caught here.
        QVERIFY(txn.date.size() == 10);
    }
    const std::optional<Transaction> first
        = f.svc().repository().find_transaction_by_external(u("wechat_csv"), u("3985734"));
    QVERIFY(first);
    QCOMPARE(first->counterparty, u("云膳过桥米线(传奇广场店)"));
    QCOMPARE(first->amount, u("28.16"));
    QCOMPARE(first->date, u("2019-09-26"));

    rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(count_status(rows, "committed"), 18);
    // Without an idempotency key a second commit is an error. commit_replay_and_conflict shows the
    // same call with a key returning the first result instead.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().commit_import_batch(batch.id, wallet)),
        QStringLiteral("Batch '%1' is already committed").arg(batch.id));
}

void TestServiceImports::alipay_sample_batch_and_commit()
{
    ServiceFixture f;
    const QString wallet = f.account();
    ParsedStatement parsed = parse_csv_file(data_file("alipay-statement-gbk.csv"));
    const ImportBatch batch = f.svc().create_import_batch(parsed.source, parsed.rows);
    const std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(rows.size(), std::size_t(10));
    // The first of the three stays importable and the two later ones are marked, which leaves 10 -
    // 2 = 8 rows to commit.
    QCOMPARE(count_status(rows, "duplicate"), 2);  // order id "xxxx" three times
    const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
    QCOMPARE(committed.committed_count, 8);
    const std::optional<Transaction> income
        = f.svc().repository().find_transaction_by_external(u("alipay_csv"), u("2xxxxxxxxxxxxxxxxxxxxxxxxx9"));
    QVERIFY(income);
    QCOMPARE(income->direction, u("income"));
    QCOMPARE(income->amount, u("222228.50"));
    QCOMPARE(income->description, u("转账红包 | 转账"));
}

void TestServiceImports::repeated_import_is_all_duplicate()
{
    ServiceFixture f;
    const QString wallet = f.account();
    // The three files go into one ledger in turn, so each is also checked against the transactions
    // left by those before it.
    for (const char* name : {"wechat-statement.csv", "alipay-statement-gbk.csv", "wise-statement.csv"}) {
        ParsedStatement first = parse_csv_file(data_file(name));
        f.svc().commit_import_batch(f.svc().create_import_batch(first.source, first.rows).id, wallet);
        // Parsed afresh, so the second batch owes nothing to the row objects used for the first.
        ParsedStatement again = parse_csv_file(data_file(name));
        const ImportBatch batch = f.svc().create_import_batch(again.source, again.rows);
        const std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
        QCOMPARE(count_status(rows, "duplicate"), static_cast<int>(rows.size()));
        for (const ImportRow& row : rows) {
            // Every row has to name what it duplicates, including those that also repeat an
            // earlier row of their own file.
            QVERIFY(!row.duplicate_of_id.isEmpty());
        }
        // Counted just before the commit, because a commit that creates nothing still records a
        // ledger commit and takes one snapshot.
        const long long snapshots = f.snapshots();
        const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
        QCOMPARE(commit.affected_rows, 0);
        QCOMPARE(committed.committed_count, 0);
        QCOMPARE(committed.skipped_count, static_cast<int>(rows.size()));
        QCOMPARE(f.snapshots(), snapshots + 1);
    }
}

namespace {

// Trace callback for sqlite3_trace_v2. For SQLITE_TRACE_STMT the third argument is the prepared
// statement, and sqlite3_sql returns its text with the ? placeholders unexpanded. Runs that differ
// only in bound values therefore collapse into one entry of the set.
int record_statement(unsigned, void* context, void* statement, void*)
{
    auto* seen = static_cast<QSet<QString>*>(context);
    seen->insert(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))));
    return 0;
}

}  // namespace

void TestServiceImports::external_id_lookups_use_their_index()
{
    // Every statement an import and the repository run to find a transaction
    // by its external id must search the index, not scan the table: a scan
    // per line makes importing into a large ledger quadratic.
    ServiceFixture f;
    const QString wallet = f.account();
    QSet<QString> seen;
    // The connection keeps the pointer to seen until the trace is removed, so the set must live at
    // least that long.
    sqlite3_trace_v2(f.conn(), SQLITE_TRACE_STMT, record_statement, &seen);
    // The first round looks up an id that is not in the ledger yet and the second finds it there,
    // so statements run on either path are recorded.
    for (int round = 0; round < 2; ++round) {
        const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("w-1"), u("5.00"))});
        f.svc().commit_import_batch(batch.id, wallet);
    }
    QVERIFY(f.svc().repository().find_transaction_by_external(u("wechat_csv"), u("w-1")));
    // The trace has to be off before the loop below. Otherwise the EXPLAIN statements would be
    // inserted into seen while it is being iterated.
    sqlite3_trace_v2(f.conn(), 0, nullptr, nullptr);

    int lookups = 0;
    for (const QString& sql : std::as_const(seen)) {
        // Matches on the exact spelling of the SQL. A lookup written differently, for example with
        // a named parameter, would be skipped here, and the minimum count after the loop keeps the
        // test from passing with nothing checked.
        if (!sql.contains(u("FROM transactions")) || !sql.contains(u("external_id = ?"))) {
            continue;
        }
        ++lookups;
        // EXPLAIN QUERY PLAN reports how SQLite would run the statement without running it, so the
        // placeholders can stay unbound.
        const QByteArray explain = "EXPLAIN QUERY PLAN " + sql.toUtf8();
        Statement plan(f.conn(), explain.constData());
        QStringList details;
        while (plan.step()) {
            // Column 3 of a query plan row is the readable detail, such as the index used or the
            // table scanned.
            details.append(plan.text(3));
        }
        const QString joined = details.join(u(" / "));
        // Both checks are needed: a statement that reads the table twice could use the index for
        // one part and still scan for the other.
        QVERIFY2(joined.contains(u("USING INDEX idx_transactions_ext")), qPrintable(sql + u(": ") + joined));
        QVERIFY2(!joined.contains(u("SCAN transactions")), qPrintable(sql + u(": ") + joined));
    }
    QVERIFY(lookups >= 2);  // the import's and the repository's
}

void TestServiceImports::batch_refusals()
{
    ServiceFixture f;
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_import_batch(u("bank"), {})), u("Invalid source 'bank'"));
    // The source is checked before anything is written, so a refused batch leaves no row behind.
    QCOMPARE(f.count("SELECT COUNT(*) FROM import_batches"), 0);
    // The account exists here, which leaves the unknown batch as the only reason to refuse. The
    // next commit turns this round, with a real batch and an unknown account.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().commit_import_batch(u("nope"), f.account())), u("Import batch 'nope' not found"));
    const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("A"), u("1"))});
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().commit_import_batch(batch.id, u("ghost"))), u("Account 'ghost' not found"));
    // A refused commit leaves the batch in review, so it can be committed later with a valid
    // account.
    QCOMPARE(f.svc().get_import_batch(batch.id)->status, u("reviewing"));
}

// Overriding a duplicate by hand does not get it into the ledger twice. The commit is all or
// nothing: the row that collides also takes back the good row ahead of it.
void TestServiceImports::duplicate_set_back_to_approved_fails_whole_commit()
{
    ServiceFixture f;
    const QString wallet = f.account();
    f.svc().commit_import_batch(f.svc().create_import_batch(u("wechat_csv"), {row_of(u("A"), u("1"))}).id, wallet);
    // B comes first on purpose: it is handled before A collides, so its work has to be rolled
    // back.
    const ImportBatch batch
        = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("B"), u("2")), row_of(u("A"), u("1"))});
    std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(rows[1].status, u("duplicate"));
    // Review accepts the status change; the collision with the ledger only surfaces at commit
    // time.
    f.svc().update_import_row(rows[1].id, u("approved"));
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    QVERIFY_THROWS_EXCEPTION(IntegrityError, f.svc().commit_import_batch(batch.id, wallet));
    // The one transaction is the A committed at the start, so B was not kept.
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 1);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);
    QCOMPARE(f.svc().get_import_batch(batch.id)->status, u("reviewing"));
    rows = f.svc().list_import_rows(batch.id);
    // The row statuses are rolled back together with the ledger, so B is still waiting and not
    // marked as committed.
    QCOMPARE(rows[0].status, u("pending"));
}

// The last column is the note the commit writes on the refused row. An absent field gives one
// general message, while a present but unusable value is quoted in its own.
void TestServiceImports::commit_rejects_unusable_rows_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("notes");
    QTest::newRow("missing amount") << QString() << u("2025-03-02") << u("expense") << u("Missing required fields");
    QTest::newRow("missing date") << u("1") << QString() << u("expense") << u("Missing required fields");
    QTest::newRow("missing direction") << u("1") << u("2025-03-02") << QString() << u("Missing required fields");
    QTest::newRow("bad amount") << u("12,5") << u("2025-03-02") << u("expense") << u("Invalid amount '12,5'");
    // Infinity is a form many number parsers accept, so it is listed apart from plain malformed
    // text.
    QTest::newRow("infinite amount") << u("Infinity") << u("2025-03-02") << u("expense")
                                     << u("Invalid amount 'Infinity'");
    QTest::newRow("bad date") << u("1") << u("02/03/2025") << u("expense") << u("Invalid date '02/03/2025'");
    // Ten characters long like a real date, so a check of the length alone would let it through.
    QTest::newRow("dashes") << u("0") << u("----------") << u("expense") << u("Invalid date '----------'");
    QTest::newRow("bad direction") << u("1") << u("2025-03-02") << u("refund") << u("Invalid direction 'refund'");
}

// An unusable row does not stop the batch. It is marked as rejected with a reason and counted as
// skipped, and the good row after it is still committed.
void TestServiceImports::commit_rejects_unusable_rows()
{
    QFETCH(QString, amount);
    QFETCH(QString, date);
    QFETCH(QString, direction);
    QFETCH(QString, notes);
    ServiceFixture f;
    const QString wallet = f.account();
    ImportRow bad = row_of(u("BAD"), amount, date);
    bad.direction = direction;
    // The spaces around the amount are deliberate: the ledger must hold 2.50, trimmed but with its
    // trailing zero kept.
    const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), {bad, row_of(u("GOOD"), u(" 2.50 "))});
    const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
    QCOMPARE(committed.committed_count, 1);
    QCOMPARE(committed.skipped_count, 1);
    const std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(rows[0].status, u("rejected"));
    QCOMPARE(rows[0].notes, notes);
    QCOMPARE(rows[1].status, u("committed"));
    QCOMPARE(f.svc().list_transactions().at(0).amount, u("2.50"));
}

// Pending and approved rows are committed and lose their note. Rows in the other states pass
// through with status and note unchanged.
void TestServiceImports::commit_row_outcomes_data()
{
    QTest::addColumn<QString>("status");  // set by review before the commit
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("notes_after");
    QTest::newRow("pending") << u("pending") << u("committed") << QString();
    QTest::newRow("approved") << u("approved") << u("committed") << QString();
    QTest::newRow("rejected") << u("rejected") << u("rejected") << u("kept");
    QTest::newRow("duplicate") << u("duplicate") << u("duplicate") << u("kept");
    QTest::newRow("duplicate warning") << u("duplicate_warning") << u("duplicate_warning") << u("kept");
    // The status is the same before and after, so the surviving note is what shows that the commit
    // passed this row over.
    QTest::newRow("committed") << u("committed") << u("committed") << u("kept");
}

void TestServiceImports::commit_row_outcomes()
{
    QFETCH(QString, status);
    QFETCH(QString, after);
    QFETCH(QString, notes_after);
    ServiceFixture f;
    const QString wallet = f.account();
    const ImportBatch batch = f.svc().create_import_batch(
        u("wechat_csv"), {row_of(u("BEFORE"), u("1")), row_of(u("UNDER-TEST"), u("2")), row_of(u("AFTER"), u("3"))});
    std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
    for (const ImportRow& row : rows) {
        // The row under test sits between two approved ones, so a commit that stopped at it would
        // leave the last row uncommitted. Each row gets a note, to show which notes the commit
        // clears.
        f.svc().update_import_row(row.id, row.row_index == 1 ? status : u("approved"), u("kept"));
    }
    // A row that was already committed ends as committed too but adds no transaction, so the final
    // status alone cannot decide the expected count.
    const bool creates = after == QLatin1String("committed") && status != QLatin1String("committed");
    const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
    QCOMPARE(committed.committed_count, creates ? 3 : 2);
    rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(rows[0].status, u("committed"));
    // A null and an empty QString compare equal, so this holds whichever of the two is read back.
    QCOMPARE(rows[0].notes, QString());
    QCOMPARE(rows[1].status, after);
    QCOMPARE(rows[1].notes, notes_after);
    QCOMPARE(rows[2].status, u("committed"));
    QCOMPARE(f.svc().repository().list_audit_events_for_commit(commit.id).size(), std::size_t(creates ? 3 : 2));
}

void TestServiceImports::commit_follows_row_order()
{
    ServiceFixture f;
    const QString wallet = f.account();
    // Rows stored out of row order (any writer of the table may leave them so).
    const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), {});
    // The batch was created empty and its rows are inserted directly in the order 2, 0, 1, so
    // insertion order and row index disagree. The commit has to follow the index.
    for (const int index : {2, 0, 1}) {
        ImportRow row = row_of(u("E%1").arg(index), u("1"));
        row.id = u("r%1").arg(index);
        row.batch_id = batch.id;
        row.row_index = index;
        row.status = u("pending");
        f.svc().repository().insert_import_row(row);
    }
    const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
    QCOMPARE(committed.committed_count, 3);
    QStringList order;
    // Events are taken in the order the repository lists them. Each points to its transaction
    // through entity_id, and the external id there tells which row it came from.
    for (const AuditEvent& event : f.svc().repository().list_audit_events_for_commit(commit.id)) {
        order << f.svc().get_transaction(event.entity_id)->external_id;
    }
    QCOMPARE(order, QStringList({u("E0"), u("E1"), u("E2")}));
}

// Rows without an external id are compared by raw hash. A match gives only a warning that names
// the existing transaction, not the firm duplicate status that a repeated external id gets.
void TestServiceImports::raw_hash_duplicate_warning()
{
    ServiceFixture f;
    const QString wallet = f.account();
    TransactionInput manual = f.txn(wallet, u("expense"), u("12.50"));
    manual.counterparty = u("Coffee");
    const Transaction existing = f.svc().create_transaction(manual).first;
    ImportRow row = row_of(QString(), u("12.50"));
    // Copying the stored hash guarantees the match; the second row gets a hash that belongs to no
    // transaction and stays pending.
    row.raw_hash = existing.raw_hash;
    ImportRow other = row_of(QString(), u("1"));
    other.raw_hash = u("feed");
    const ImportBatch batch = f.svc().create_import_batch(u("api"), {row, other});
    const std::vector<ImportRow> rows = f.svc().list_import_rows(batch.id);
    QCOMPARE(rows[0].status, u("duplicate_warning"));
    QCOMPARE(rows[0].duplicate_of_id, existing.id);
    QCOMPARE(rows[1].status, u("pending"));
}

// An idempotency key is tied to the batch it was first used for. Repeating the call returns the
// original commit and takes no new snapshot, while using the key for another batch is refused and
// leaves that batch in review.
void TestServiceImports::commit_replay_and_conflict()
{
    ServiceFixture f;
    const QString wallet = f.account();
    const ImportBatch first = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("A"), u("1"))});
    const auto done = f.svc().commit_import_batch(first.id, wallet, u("imp-1"));
    const long long snapshots = f.snapshots();
    const auto replay = f.svc().commit_import_batch(first.id, wallet, u("imp-1"));
    QCOMPARE(replay.second.id, done.second.id);
    QCOMPARE(replay.first.status, u("committed"));
    QCOMPARE(f.snapshots(), snapshots);

    const ImportBatch second = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("B"), u("2"))});
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().commit_import_batch(second.id, wallet, u("imp-1"))),
        QStringLiteral("Idempotency key 'imp-1' already belongs to the import of batch '%1'").arg(first.id));
    QCOMPARE(f.svc().get_import_batch(second.id)->status, u("reviewing"));
}

void TestServiceImports::update_import_row()
{
    ServiceFixture f;
    const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("A"), u("1"))});
    const QString row_id = f.svc().list_import_rows(batch.id).at(0).id;
    // The status is checked before the row is looked up: with both wrong, the error is about the
    // status.
    QCOMPARE(
        ZORV_ERROR_TEXT(f.svc().update_import_row(u("missing"), u("done"))), u("Invalid import row status 'done'"));
    QCOMPARE(
        ZORV_ERROR_TEXT(f.svc().update_import_row(u("missing"), u("approved"))), u("Import row 'missing' not found"));
    f.svc().update_import_row(row_id, u("rejected"), u("not mine"));
    QCOMPARE(f.svc().get_import_row(row_id)->notes, u("not mine"));
    // Leaving out the notes clears the earlier ones, so a caller who wants to keep them has to
    // pass them again.
    f.svc().update_import_row(row_id, u("approved"));
    QCOMPARE(f.svc().get_import_row(row_id)->status, u("approved"));
    QCOMPARE(f.svc().get_import_row(row_id)->notes, QString());
}

void TestServiceImports::review_import_row()
{
    ServiceFixture f;
    const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("A"), u("1"))});
    const ImportRow stored = f.svc().list_import_rows(batch.id).at(0);

    ImportRowReview review;
    review.status = u("done");
    // Here the row is looked up first, the reverse of update_import_row: with both wrong, the
    // error is about the missing row.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().review_import_row(u("missing"), review)), u("Import row 'missing' not found"));
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().review_import_row(stored.id, review)), u("Invalid import row status 'done'"));

    // An unusable direction is ignored and the stored one kept, whereas an unusable status is an
    // error. The raw hash stays the same too.
    ImportRowReview direction_only;
    direction_only.direction = u("refund");
    direction_only.tag = QString();
    ImportRow row = f.svc().review_import_row(stored.id, direction_only);
    QCOMPARE(row.direction, u("expense"));
    QCOMPARE(row.raw_hash, stored.raw_hash);

    // Reviewed values are normalised before they are stored. All four are trimmed, the direction
    // becomes lower case, and the currency becomes upper case and is cut to 16 characters, which
    // turns usdt-long-currency-name into USDT-LONG-CURREN.
    ImportRowReview change;
    change.amount = u(" 3.30 ");
    change.currency = u(" usdt-long-currency-name ");
    change.direction = u(" Income ");
    change.date = u(" 2025-03-05 ");
    change.ai_reason = u("looks like salary");
    row = f.svc().review_import_row(stored.id, change);
    QCOMPARE(row.amount, u("3.30"));
    QCOMPARE(row.currency, u("USDT-LONG-CURREN"));
    QCOMPARE(row.direction, u("income"));
    QCOMPARE(row.date, u("2025-03-05"));
    // The hash is recomputed from the normalised values, with the counterparty left from the
    // original row. Without this, later duplicate checks would compare against the old date and
    // amount.
    QCOMPARE(
        row.raw_hash, compute_raw_hash(u("wechat_csv"), u("2025-03-05"), u("3.30"), u("USDT-LONG-CURREN"), u("Shop")));
    // Read back from storage, because the returned row alone would not prove that the changes were
    // saved.
    const ImportRow reread = *f.svc().get_import_row(stored.id);
    QCOMPARE(reread.amount, u("3.30"));
    QCOMPARE(reread.ai_reason, u("looks like salary"));
    QCOMPARE(reread.raw_hash, row.raw_hash);
}

void TestServiceImports::commit_detail()
{
    ServiceFixture f;
    // An unknown commit id gives an empty result here, whereas undo_commit throws for one.
    QVERIFY(f.svc().get_commit_detail(u("nope")).empty());
    const Plan plan = f.svc().create_plan(f.plan(u("VPS"))).first;
    Json updates = Json::object();
    updates["amount"] = "20";
    const LedgerCommit commit = f.svc().update_plan(plan.id, updates).second;
    const Json detail = f.svc().get_commit_detail(commit.id);
    QStringList keys;
    // The expected keys are not in alphabetical order, so this also requires Json to keep keys in
    // the order they were added.
    for (auto it = detail["commit"].begin(); it != detail["commit"].end(); ++it) {
        keys.append(QString::fromStdString(it.key()));
    }
    QCOMPARE(keys,
        (QStringList {u("id"), u("operation"), u("description"), u("affected_rows"), u("status"), u("created_at"),
            u("undone_at")}));
    QCOMPARE(detail["events"].size(), std::size_t(1));
    const Json& event = detail["events"][0];
    QCOMPARE(event["action"].get<std::string>(), std::string("update"));
    // The old amount comes from the fixture's default plan. Before and after are nested objects,
    // not JSON text stored in a string.
    QCOMPARE(event["before"]["amount"].get<std::string>(), std::string("12.50"));
    QCOMPARE(event["after"]["amount"].get<std::string>(), std::string("20"));

    const LedgerCommit deletion = f.svc().delete_plan(plan.id);
    // Nothing remains after a deletion, so the event's after part is empty.
    QVERIFY(f.svc().get_commit_detail(deletion.id)["events"][0]["after"].empty());
}

// Undoing an import is a ledger commit of its own, with a snapshot and a count of the transactions
// it touched. A refused undo takes no snapshot.
void TestServiceImports::undo_import_commit()
{
    ServiceFixture f;
    const QString wallet = f.account();
    const ImportBatch batch
        = f.svc().create_import_batch(u("wechat_csv"), {row_of(u("A"), u("1")), row_of(u("B"), u("2"))});
    const LedgerCommit commit = f.svc().commit_import_batch(batch.id, wallet).second;
    const long long snapshots = f.snapshots();
    const LedgerCommit undo = f.svc().undo_commit(commit.id);
    QCOMPARE(undo.affected_rows, 2);
    QVERIFY(undo.description.startsWith(u("Undo commit ")));
    // Counted on the table itself, which shows that the transactions are removed and not merely
    // marked.
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 0);
    QCOMPARE(f.svc().get_commit(commit.id)->status, u("undone"));
    QCOMPARE(f.snapshots(), snapshots + 1);
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().undo_commit(commit.id)),
        QStringLiteral("Commit '%1' is already undone").arg(commit.id));
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().undo_commit(u("ghost"))), u("Commit 'ghost' not found"));
    QCOMPARE(f.snapshots(), snapshots + 1);
}

void TestServiceImports::summary_per_currency()
{
    ServiceFixture f;
    // A month without transactions yields zeros and an empty currency map, not an error.
    Json empty = f.svc().get_finance_summary(u("2024-01"));
    QCOMPARE(QString::fromStdString(dump_json(empty, JsonStyle::Line)),
        u("{\"month\": \"2024-01\", \"income\": \"0\", \"expense\": \"0\", \"net\": \"0\", "
          "\"transaction_count\": 0, \"by_currency\": {}}"));

    const QString wallet = f.account();
    // Five of these entries count: one in USD and four in CNY. CNY expenses are 3 + 12.50 + 0.5 =
    // 16.00, with the longest fraction deciding the digits shown. The transfer is counted but adds
    // to neither income nor expense. The pending, April and voided entries are left out.
    f.svc().create_transaction(f.txn(wallet, u("income"), u("10"), u("2025-03-02"), u("USD")));
    f.svc().create_transaction(f.txn(wallet, u("expense"), u("3"), u("2025-03-03"), u("CNY")));
    f.svc().create_transaction(f.txn(wallet, u("expense"), u("12.50"), u("2025-03-04"), u("CNY")));
    f.svc().create_transaction(f.txn(wallet, u("expense"), u("0.5"), u("2025-03-05"), u("CNY")));
    f.svc().create_transaction(f.txn(wallet, u("transfer"), u("100"), u("2025-03-05"), u("CNY")));
    TransactionInput pending = f.txn(wallet, u("income"), u("99"), u("2025-03-06"));
    pending.status = u("pending");
    f.svc().create_transaction(pending);
    f.svc().create_transaction(f.txn(wallet, u("income"), u("7"), u("2025-04-01"), u("CNY")));
    const Transaction voided = f.svc().create_transaction(f.txn(wallet, u("income"), u("5"), u("2025-03-07"))).first;
    f.svc().void_transaction(voided.id);

    const Json summary = f.svc().get_finance_summary();  // the current month, 2025-03
    // The top-level figures add amounts across currencies without conversion: 10 USD less 16.00
    // CNY gives -6.00. Only by_currency keeps them apart.
    QCOMPARE(QString::fromStdString(dump_json(summary, JsonStyle::Line)),
        u("{\"month\": \"2025-03\", \"income\": \"10\", \"expense\": \"16.00\", \"net\": \"-6.00\", "
          "\"transaction_count\": 5, \"by_currency\": {"
          "\"CNY\": {\"income\": \"0\", \"expense\": \"16.00\", \"net\": \"-16.00\", \"transaction_count\": 4}, "
          "\"USD\": {\"income\": \"10\", \"expense\": \"0\", \"net\": \"10\", \"transaction_count\": 1}}}"));
}

// More than ten thousand rows, so a summary that read only a limited page of transactions would
// come out short: 10050 times 1.10 is 11055.00.
void TestServiceImports::summary_sums_every_row()
{
    ServiceFixture f;
    {
        // One database transaction around all the inserts avoids a separate commit for each. The
        // inner block ends it before the summary is read.
        TransactionScope transaction(f.conn());
        for (int i = 0; i < 10050; ++i) {
            Transaction txn;
            txn.id = QStringLiteral("t-%1").arg(i);
            txn.direction = QStringLiteral("income");
            txn.amount = QStringLiteral("1.10");
            txn.currency = QStringLiteral("EUR");
            // Days run from 01 to 28 and start over, so every date exists in May. The padding to
            // two digits keeps the yyyy-MM-dd form.
            txn.date = QStringLiteral("2025-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            txn.account_id = QStringLiteral("a");
            f.svc().repository().insert_transaction(txn);
        }
        Transaction junk;
        junk.id = QStringLiteral("junk");
        junk.direction = QStringLiteral("income");
        // Inserting through the repository stores this text as it is, which puts an amount into
        // the ledger that cannot be summed.
        junk.amount = QStringLiteral("n/a");
        junk.currency = QStringLiteral("EUR");
        junk.date = QStringLiteral("2025-05-02");
        junk.account_id = QStringLiteral("a");
        f.svc().repository().insert_transaction(junk);
        transaction.commit();
    }
    const Json summary = f.svc().get_finance_summary(u("2025-05"));
    QCOMPARE(summary["income"].get<std::string>(), std::string("11055.00"));
    QCOMPARE(summary["transaction_count"].get<long long>(), 10051LL);  // the unreadable amount counts, unsummed
    QCOMPARE(summary["by_currency"]["EUR"]["income"].get<std::string>(), std::string("11055.00"));
}

// The cache size is a setting of the connection, so a value changed for a large import and not put
// back would stay in force for all later work on it. It is checked after creating the batch and
// again after the commit.
void TestServiceImports::large_import_restores_connection_settings()
{
    ServiceFixture f;
    const QString wallet = f.account();
    const long long cache_before = f.count("PRAGMA cache_size");
    std::vector<ImportRow> rows;
    for (int i = 0; i < 1500; ++i) {
        // Ids repeat after 1400 rows, so rows 1400 to 1499 reuse L-0 to L-99 and make 100
        // duplicates. Their amounts differ, for example 1400.25 against 0.25, so the external id
        // alone decides.
        rows.push_back(row_of(QStringLiteral("L-%1").arg(i % 1400), QStringLiteral("%1.25").arg(i)));
    }
    const ImportBatch batch = f.svc().create_import_batch(u("wechat_csv"), rows);
    QCOMPARE(f.count("PRAGMA cache_size"), cache_before);
    const auto [committed, commit] = f.svc().commit_import_batch(batch.id, wallet);
    QCOMPARE(committed.committed_count, 1400);
    QCOMPARE(committed.skipped_count, 100);
    // Limited to events of import commits, so those of other operations, such as opening the
    // account, cannot affect the number.
    QCOMPARE(f.count("SELECT COUNT(*) FROM audit_events WHERE commit_id IN (SELECT id FROM ledger_commits "
                     "WHERE operation = 'import_batch')"),
        1400);
    QCOMPARE(f.count("PRAGMA cache_size"), cache_before);
}

void TestServiceImports::manual_backup()
{
    ServiceFixture f;
    // No account is opened first, because that takes a snapshot of its own, as the first test
    // shows.
    const BackupManifest manifest = f.svc().create_backup(u("before cleanup"));
    QCOMPARE(manifest.notes, u("before cleanup"));
    // This number has to be raised together with the schema version.
    QCOMPARE(manifest.schema_version, 3);
    QVERIFY(QFile::exists(manifest.backup_path));
    QCOMPARE(f.svc().list_backups().size(), std::size_t(1));
}

// Supplies a main that runs the slots under a QCoreApplication, so no display is needed. The moc
// include after it is required because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestServiceImports)
#include "test_service_imports.moc"
