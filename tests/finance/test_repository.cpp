/*
 * Exercises the ledger repository directly, with no service above it: records go in through its
 * insert and update calls and are read back through its lookups and lists. Each test, and each row
 * of the filter table, opens its own Ledger, so ids such as "t1" or "p1" can be reused freely. The
 * filter and count tests share one set of six transactions and compare ids or totals with it, so
 * changing that set means working through their expected values again. Inserts and updates may
 * write timestamps back into the record they are given, which is why the tests pass named
 * variables.
 */
#include "ledger_test_util.h"

#include <QTest>

using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Takes an explicit creation time because transactions on the same day are listed by it. The same
// text is used for both timestamps.
Transaction txn(const char* id, const char* date, const char* status, const char* direction, const char* account,
    const char* created_at)
{
    Transaction t = make_transaction(QString::fromLatin1(id), QString::fromLatin1(date), QString::fromLatin1(status));
    t.direction = QString::fromLatin1(direction);
    t.account_id = QString::fromLatin1(account);
    t.created_at = t.updated_at = QString::fromLatin1(created_at);
    return t;
}

// Six transactions covering every filter of the list.
void fill_transactions(FinanceRepository& repo)
{
    std::vector<Transaction> all;
    all.push_back(txn("t1", "2025-10-05", "posted", "expense", "acc-1", "2025-10-05T10:00:00"));
    // Holds a real percent sign, while t3 has "50" in its notes and t5 has "500" in its
    // description. The keyword test needs all three to tell a wildcard from a literal percent.
    all.back().description = QStringLiteral("coffee 50% off");
    // Same date as t1 but created two hours later, so their order in a list shows how ties are
    // broken.
    all.push_back(txn("t2", "2025-10-05", "posted", "expense", "acc-1", "2025-10-05T12:00:00"));
    all.back().description = QStringLiteral("lunch");
    all.push_back(txn("t3", "2025-01-20", "posted", "transfer", "acc-2", "2025-01-20T09:00:00"));
    // The account appears here only as the receiving side, so a filter on acc-1 that ignored this
    // column would miss t3.
    all.back().to_account_id = QStringLiteral("acc-1");
    all.back().notes = QStringLiteral("paid 50 back");
    all.back().source = QStringLiteral("ai");
    all.push_back(txn("t4", "2025-11-01", "pending", "income", "acc-2", "2025-11-01T09:00:00"));
    all.back().description = QStringLiteral("salary");
    all.back().source = QStringLiteral("api");
    // The newest date belongs to a void transaction; it leads a list of every status and is absent
    // from the default list.
    all.push_back(txn("t5", "2025-12-31", "void", "expense", "acc-3", "2025-12-31T09:00:00"));
    all.back().description = QStringLiteral("refund 500");
    all.push_back(txn("t6", "2024-01-10", "posted", "expense", "acc-3", "2024-01-10T09:00:00"));
    // The only text that matches the shop keyword, which shows that the search covers the
    // counterparty too.
    all.back().counterparty = QStringLiteral("Shop_A");
    for (Transaction& t : all)
        repo.insert_transaction(t);
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
QStringList ids_of(const std::vector<Transaction>& list)
{
    QStringList out;
    for (const Transaction& t : list)
        out << t.id;
    return out;
}

}  // namespace

class FinanceRepositoryTest final : public QObject
{
    Q_OBJECT
private slots:
    void records_round_trip()
    {
        Ledger l;
        Account a = make_account("a1", "钱包");
        // The trailing zero must survive, which it would not if the balance were turned into a
        // number on the way. The inactive flag likewise differs from the default.
        a.balance = QStringLiteral("12.50");
        a.is_active = false;
        l.repo->insert_account(a);
        const Account a2 = *l.repo->get_account("a1");
        QCOMPARE(a2.name, a.name);
        QCOMPARE(a2.balance, QStringLiteral("12.50"));
        QVERIFY(!a2.is_active);

        Plan p = make_plan("p1", "房租");
        // These plan values differ from the defaults of 1, so a column that was skipped on writing
        // or reading would not go unnoticed.
        p.day_of_month = 28;
        p.installment_months = 12;
        p.expected_settlement_date = QStringLiteral("2025-06-30");
        l.repo->insert_plan(p);
        const Plan p2 = *l.repo->get_plan("p1");
        QCOMPARE(p2.day_of_month, 28);
        QCOMPARE(p2.installment_months, 12);
        QCOMPARE(p2.expected_settlement_date, p.expected_settlement_date);
        QCOMPARE(p2.amount, QStringLiteral("12.50"));

        // The row count is whatever the caller sets; here it is 2 before a single row exists.
        ImportBatch b {.id = "b1", .source = "wise_csv", .status = "reviewing", .row_count = 2};
        l.repo->insert_import_batch(b);
        ImportRow r {.id = "r1", .batch_id = "b1", .external_source = "wise_csv", .external_id = "ext-1"};
        r.ai_question = QStringLiteral("which account?");
        r.row_index = 1;
        l.repo->insert_import_row(r);
        // Inserted second but expected first: r1 has index 1, while this row keeps the default
        // index. A list in insertion order would fail the check below.
        ImportRow r0 {.id = "r0", .batch_id = "b1", .external_source = "wise_csv", .external_id = "ext-0"};
        l.repo->insert_import_row(r0);
        QCOMPARE(l.repo->get_import_batch("b1")->row_count, 2);
        QCOMPARE(l.repo->get_import_row("r1")->ai_question, r.ai_question);
        const std::vector<ImportRow> rows = l.repo->list_import_rows("b1");
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].id, QStringLiteral("r0"));  // by row_index

        // Lookups of an unknown id return an empty optional rather than raising an error.
        QVERIFY(!l.repo->get_account("missing"));
        QVERIFY(!l.repo->get_plan("missing"));
        QVERIFY(!l.repo->get_transaction("missing"));
        // b1 was stored without a commit id being set, and a search for the empty text must not
        // return it.
        QVERIFY(!l.repo->get_import_batch_by_commit_id(""));
    }

    void timestamps_are_stamped_only_when_empty()
    {
        // Declared before the ledger so that it outlives it. The time is changed further down and
        // the next write follows, so the ledger asks for the current time on each write.
        FakeSources clock;
        Ledger l(clock.sources());
        Plan fresh = make_plan("p1", "a");
        l.repo->insert_plan(fresh);
        // The insert fills the caller's record as well as the stored row, so both agree without
        // reading the row again.
        QCOMPARE(fresh.created_at, QStringLiteral("2025-03-01T14:05:09"));
        QCOMPARE(l.repo->get_plan("p1")->updated_at, QStringLiteral("2025-03-01T14:05:09"));

        Plan old = make_plan("p2", "b");
        // Timestamps that are already set pass through an insert unchanged, even though the clock
        // shows a later time.
        old.created_at = QStringLiteral("2020-01-01T00:00:00");
        old.updated_at = QStringLiteral("2020-01-02T00:00:00");
        l.repo->insert_plan(old);
        QCOMPARE(l.repo->get_plan("p2")->created_at, QStringLiteral("2020-01-01T00:00:00"));
        QCOMPARE(l.repo->get_plan("p2")->updated_at, QStringLiteral("2020-01-02T00:00:00"));

        clock.now = clock.now.addDays(1);
        // Unlike an insert, an update replaces updated_at even when it is filled, here with the
        // time one day later, while created_at stays at 2020-01-01.
        l.repo->update_plan(old);
        QCOMPARE(old.updated_at, QStringLiteral("2025-03-02T14:05:09"));
        const Plan stored = *l.repo->get_plan("p2");
        QCOMPARE(stored.created_at, QStringLiteral("2020-01-01T00:00:00"));
        QCOMPARE(stored.updated_at, QStringLiteral("2025-03-02T14:05:09"));

        ImportRow row {.id = "r1", .batch_id = "b1", .external_source = "wise_csv"};
        ImportBatch batch {.id = "b1", .source = "wise_csv"};
        // Batches are stamped by the same rule as plans; the clock still stands at the later day.
        l.repo->insert_import_batch(batch);
        QCOMPARE(batch.created_at, QStringLiteral("2025-03-02T14:05:09"));
        l.repo->insert_import_row(row);
    }

    void transaction_list_filters_data()
    {
        // The values of each row below are matched to these columns by position: status, account,
        // direction, month, keyword, source, limit, offset and the expected ids. An empty text
        // switches a filter off.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        // Leaves out t4 (pending) and t5 (void). Of the two from 2025-10-05, t2 comes first
        // because it was created at 12:00 and t1 at 10:00.
        QTest::newRow("defaults: posted, newest first") << "posted"
                                                        << ""
                                                        << ""
                                                        << ""
                                                        << ""
                                                        << "" << 500 << 0 << QStringList {"t2", "t1", "t3", "t6"};
        // The empty status lifts the restriction instead of searching for an empty status, so t5
        // and t4 appear at the top by date.
        QTest::newRow("empty status: every status")
            << ""
            << ""
            << ""
            << ""
            << ""
            << "" << 500 << 0 << QStringList {"t5", "t4", "t2", "t1", "t3", "t6"};
        QTest::newRow("status void") << "void"
                                     << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "" << 500 << 0 << QStringList {"t5"};
        QTest::newRow("month") << "posted"
                               << ""
                               << ""
                               << "2025-10"
                               << ""
                               << "" << 500 << 0 << QStringList {"t2", "t1"};
        // The month is compared as a prefix of the date: "2025-1" matches months 10, 11 and 12,
        // but not t3, whose date starts with "2025-01".
        QTest::newRow("month prefix without second digit") << ""
                                                           << ""
                                                           << ""
                                                           << "2025-1"
                                                           << ""
                                                           << "" << 500 << 0 << QStringList {"t5", "t4", "t2", "t1"};
        // The percent sign keeps its LIKE meaning, so everything containing "50" matches: "refund
        // 500" in t5, "50% off" in t1 and the notes "paid 50 back" in t3.
        QTest::newRow("keyword percent is a wildcard") << ""
                                                       << ""
                                                       << ""
                                                       << ""
                                                       << "50%"
                                                       << "" << 500 << 0 << QStringList {"t5", "t1", "t3"};
        // The underscore stands for any one character, including the underscore itself, and LIKE
        // in SQLite ignores case for ASCII letters. So "SHOP_A" finds "Shop_A".
        QTest::newRow("keyword underscore, ASCII case ignored") << "posted"
                                                                << ""
                                                                << ""
                                                                << ""
                                                                << "SHOP_A"
                                                                << "" << 500 << 0 << QStringList {"t6"};
        // The keyword is handled as a value and not as part of the statement, so it matches
        // nothing. The row count at the end of the test confirms that the table is still there
        // with its six rows.
        QTest::newRow("keyword with quotes stays a value") << ""
                                                           << ""
                                                           << ""
                                                           << ""
                                                           << "'; DROP TABLE transactions; --"
                                                           << "" << 500 << 0 << none;
        // t1 and t2 have acc-1 as their own account; t3 belongs to acc-2 and is found through its
        // receiving account.
        QTest::newRow("account on both sides of a transfer") << "posted"
                                                             << "acc-1"
                                                             << ""
                                                             << ""
                                                             << ""
                                                             << "" << 500 << 0 << QStringList {"t2", "t1", "t3"};
        // Without a status restriction the pending t4 joins t3.
        QTest::newRow("account, every status") << ""
                                               << "acc-2"
                                               << ""
                                               << ""
                                               << ""
                                               << "" << 500 << 0 << QStringList {"t4", "t3"};
        QTest::newRow("direction") << ""
                                   << ""
                                   << "transfer"
                                   << ""
                                   << ""
                                   << "" << 500 << 0 << QStringList {"t3"};
        QTest::newRow("source") << ""
                                << ""
                                << ""
                                << ""
                                << ""
                                << "api" << 500 << 0 << QStringList {"t4"};
        // All filters must hold at once. t1 meets every one except the keyword, which leaves t2.
        QTest::newRow("combined") << "posted"
                                  << "acc-1"
                                  << "expense"
                                  << "2025-10"
                                  << "lunch"
                                  << "manual" << 500 << 0 << QStringList {"t2"};
        QTest::newRow("limit") << "posted"
                               << ""
                               << ""
                               << ""
                               << ""
                               << "" << 2 << 0 << QStringList {"t2", "t1"};
        // Counted on the default order t2, t1, t3, t6: skipping one and taking two gives t1 and
        // t3.
        QTest::newRow("offset") << "posted"
                                << ""
                                << ""
                                << ""
                                << ""
                                << "" << 2 << 1 << QStringList {"t1", "t3"};
        // SQLite reads a negative LIMIT as no upper bound, so the value can be passed on as it is.
        QTest::newRow("negative limit: no limit") << "posted"
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "" << -1 << 0 << QStringList {"t2", "t1", "t3", "t6"};
    }
    void transaction_list_filters()
    {
        QFETCH(QString, status);
        QFETCH(QString, account);
        QFETCH(QString, direction);
        QFETCH(QString, month);
        QFETCH(QString, keyword);
        QFETCH(QString, source);
        QFETCH(int, limit);
        QFETCH(int, offset);
        QFETCH(QStringList, expected);
        // A new ledger for each row, so the six transactions can be inserted again under the same
        // ids.
        Ledger l;
        fill_transactions(*l.repo);
        TransactionFilter f;
        f.status = status;
        f.account_id = account;
        f.direction = direction;
        f.month = month;
        f.keyword = keyword;
        f.source = source;
        f.limit = limit;
        f.offset = offset;
        QCOMPARE(ids_of(l.repo->list_transactions(f)), expected);
        // Listing must leave the table untouched, whatever the filter contains.
        QCOMPARE(l.count("SELECT COUNT(*) FROM transactions"), 6);
    }

    void default_list_is_capped_at_500()
    {
        Ledger l;
        // Groups the inserts into one transaction. Otherwise SQLite would commit each of the 510
        // on its own, which is much slower.
        TransactionScope tx(l.conn());
        for (int i = 0; i < 510; ++i) {
            Transaction t = make_transaction(QStringLiteral("t%1").arg(i), QStringLiteral("2025-01-01"));
            l.repo->insert_transaction(t);
        }
        tx.commit();
        // Called without a filter, so the default limit applies: ten of the 510 posted
        // transactions are left out.
        QCOMPARE(l.repo->list_transactions().size(), std::size_t(500));
    }

    void transaction_counts()
    {
        Ledger l;
        fill_transactions(*l.repo);
        // By default only posted transactions count: t1, t2, t3 and t6.
        QCOMPARE(l.repo->count_transactions(), 4);
        QCOMPARE(l.repo->count_transactions("2025-10"), 2);
        // As in the list, both sides of a transfer count, so t3 is added to t1 and t2.
        QCOMPARE(l.repo->count_transactions({}, "acc-1"), 3);
        // The third argument is the status. Passing it empty, instead of leaving it out, counts
        // all six.
        QCOMPARE(l.repo->count_transactions({}, {}, {}), 6);
    }

    void lookups_by_hash_and_external_id()
    {
        Ledger l;
        // Starts as void to show the difference between the lookups: the one by hash skips it, the
        // one by external id still finds it.
        Transaction t = make_transaction("t1", "2025-01-01", "void");
        t.raw_hash = QStringLiteral("abc");
        t.external_id = QStringLiteral("ext");
        t.source = QStringLiteral("wise_csv");
        l.repo->insert_transaction(t);
        QVERIFY(!l.repo->find_transaction_by_hash("abc"));  // void takes no part
        QCOMPARE(l.repo->find_transaction_by_external("wise_csv", "ext")->id, QStringLiteral("t1"));
        // An external id identifies a transaction only together with its source, so the same id
        // under another source finds nothing.
        QVERIFY(!l.repo->find_transaction_by_external("alipay_csv", "ext"));
        // Nothing but the status changes, which is enough for the hash lookup to find the same
        // transaction.
        l.repo->update_transaction_status("t1", "posted");
        QCOMPARE(l.repo->find_transaction_by_hash("abc")->id, QStringLiteral("t1"));
        // An empty hash or external id means that there is none; a lookup with empty text must
        // find nothing rather than some transaction lacking the value.
        QVERIFY(!l.repo->find_transaction_by_hash(""));
        QVERIFY(!l.repo->find_transaction_by_external("wise_csv", ""));
        l.repo->delete_transaction("t1");
        QVERIFY(!l.repo->get_transaction("t1"));
    }

    void updates_of_rows_and_batches()
    {
        Ledger l;
        ImportBatch b {.id = "b1", .source = "wise_csv"};
        l.repo->insert_import_batch(b);
        ImportRow r {.id = "r1", .batch_id = "b1", .external_source = "wise_csv", .external_id = "ext"};
        r.notes = QStringLiteral("old");
        r.row_index = 4;
        l.repo->insert_import_row(r);
        // Called without notes, and the row's "old" is replaced by empty text. A caller that wants
        // to keep the notes has to pass them again.
        l.repo->update_import_row_status("r1", "approved");
        QCOMPARE(l.repo->get_import_row("r1")->status, QStringLiteral("approved"));
        QCOMPARE(l.repo->get_import_row("r1")->notes, QString());

        ImportRow edited = *l.repo->get_import_row("r1");
        edited.amount = QStringLiteral("7.10");
        edited.raw_hash = QStringLiteral("h");
        edited.external_id = QStringLiteral("changed");  // not reviewable
        edited.row_index = 9;  // not reviewable
        // Takes the whole record but stores just the reviewable fields: amount and hash change,
        // while the external id and the row index keep the values from the import.
        l.repo->update_import_row(edited);
        const ImportRow stored = *l.repo->get_import_row("r1");
        QCOMPARE(stored.amount, QStringLiteral("7.10"));
        QCOMPARE(stored.raw_hash, QStringLiteral("h"));
        QCOMPARE(stored.external_id, QStringLiteral("ext"));
        QCOMPARE(stored.row_index, 4);

        b.status = QStringLiteral("committed");
        b.commit_id = QStringLiteral("c1");
        // Set together with the status and commit id, but the update stores only those two; the
        // batch keeps the source it was created with.
        b.source = QStringLiteral("changed");  // stays
        l.repo->update_import_batch(b);
        // The batch can be found by commit id only now that the update has stored one.
        const ImportBatch sb = *l.repo->get_import_batch_by_commit_id("c1");
        QCOMPARE(sb.status, QStringLiteral("committed"));
        QCOMPARE(sb.source, QStringLiteral("wise_csv"));
    }

    void update_of_a_missing_id_changes_nothing()
    {
        Ledger l;
        Plan ghost = make_plan("ghost", "x");
        // An update never falls back to an insert. With no row to match, it ends without an error
        // and both tables stay empty, and the same holds for deleting an unknown plan.
        l.repo->update_plan(ghost);
        Account nobody = make_account("nobody", "x");
        l.repo->update_account(nobody);
        l.repo->delete_plan("ghost");
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 0);
        QCOMPARE(l.count("SELECT COUNT(*) FROM accounts"), 0);
    }

    void lists_by_name_and_time()
    {
        Ledger l;
        // The insertion order differs from byte order and from alphabetical order, so neither
        // could pass as the expected result by accident.
        for (const char* name : {"beta", "Zeta", "alpha"}) {
            Plan p = make_plan(QString::fromLatin1(name), QString::fromLatin1(name));
            l.repo->insert_plan(p);
            Account a = make_account(QString::fromLatin1(name), QString::fromLatin1(name));
            // Compared as a QByteArray, because comparing the plain pointers would not compare the
            // text. Only beta's account is inactive, hence two accounts by default and three when
            // inactive ones are included.
            a.is_active = QByteArray(name) != "beta";
            l.repo->insert_account(a);
        }
        QStringList names;
        for (const Plan& p : l.repo->list_plans())
            names << p.name;
        // Upper-case letters have lower byte values than lower-case ones, so "Zeta" precedes
        // "alpha". Ignoring case would put it last.
        QCOMPARE(names, (QStringList {"Zeta", "alpha", "beta"}));  // byte order
        QCOMPARE(l.repo->list_accounts().size(), std::size_t(2));
        QCOMPARE(l.repo->list_accounts(false).size(), std::size_t(3));

        // Commits newest first; within one second the later insert first.
        for (const char* id : {"c1", "c2", "c3"}) {
            LedgerCommit c {.id = QString::fromLatin1(id), .operation = "create_plan"};
            // c1 is a day older; c2 and c3 share one timestamp, so only their insertion order can
            // separate them.
            c.created_at = QByteArray(id) == "c1" ? QStringLiteral("2025-01-01T00:00:00")
                                                  : QStringLiteral("2025-01-02T00:00:00");
            l.repo->insert_commit(c);
        }
        QStringList commits;
        for (const LedgerCommit& c : l.repo->list_commits())
            commits << c.id;
        QCOMPARE(commits, (QStringList {"c3", "c2", "c1"}));
        // Skips c3 and takes one commit, which is c2 in the order checked above.
        QCOMPARE(l.repo->list_commits(1, 1).front().id, QStringLiteral("c2"));

        // Events oldest first; equal stamps in insertion order.
        for (const char* id : {"e2", "e1", "e3"}) {
            AuditEvent e {.id = QString::fromLatin1(id),
                .commit_id = "c1",
                .entity_type = "plan",
                .entity_id = "p",
                .action = "update"};
            e.created_at = QStringLiteral("2025-01-01T00:00:00");
            l.repo->insert_audit_event(e);
        }
        QStringList events;
        for (const AuditEvent& e : l.repo->list_audit_events_for_commit("c1"))
            events << e.id;
        QCOMPARE(events, (QStringList {"e2", "e1", "e3"}));
        // None of the three commits was given an idempotency key, and an empty key must not match
        // them. Otherwise a request without a key would look like a repeat of an earlier one.
        QVERIFY(l.repo->find_commit_by_idempotency_key("").has_value() == false);
    }
};

QTEST_GUILESS_MAIN(FinanceRepositoryTest)
#include "test_repository.moc"
