/*
 * Checks what undoing a ledger commit does to the stored records, to the undone commit and to the
 * audit trail. A test builds its own Ledger, makes a commit through the shared helpers or straight
 * through the repo, and passes that commit's id to undo_commit. The undo works from the audit
 * events of the commit, using their stored JSON states to put records back, and is itself a commit
 * with events of its own. Expected values are therefore read from the record, from the undo's
 * commit and events, and from the mark on the original commit.
 */
#include "ledger_test_util.h"

#include <QTest>

using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Gives the text of the UndoError, or a marker that equals none of the expected messages, so an
// undo that wrongly goes through shows up as a plain text mismatch. Other exception types are not
// caught and fail the test directly.
QString refusal(Ledger& l, const QString& commit_id)
{
    try {
        l.undo->undo_commit(commit_id);
    } catch (const UndoError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(not refused)");
}

// Callers index into this list, so the order in which the repo returns the events matters to them.
std::vector<AuditEvent> events_of(Ledger& l, const LedgerCommit& c)
{
    return l.repo->list_audit_events_for_commit(c.id);
}

}  // namespace

class FinanceUndoTest final : public QObject
{
    Q_OBJECT
private slots:
    // The case_name column picks the history that refusals() builds. A %1 in the expected text
    // stands for the target commit's id, which is known only once that history exists.
    void refusals_data()
    {
        QTest::addColumn<QString>("case_name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown commit") << "unknown"
                                        << "Commit 'nope' not found";
        QTest::newRow("already undone") << "undone"
                                        << "Commit '%1' is already undone";
        QTest::newRow("undo of an undo") << "undo"
                                         << "Cannot undo an undo commit";
        QTest::newRow("no audit events") << "empty"
                                         << "No audit events found for commit '%1'";
    }
    void refusals()
    {
        QFETCH(QString, case_name);
        QFETCH(QString, expected);
        Ledger l;
        QString target = QStringLiteral("nope");
        // Both cases need the same history, a creation and its undo. They differ only in the
        // target: "undone" aims at the creation a second time, "undo" at the commit that the first
        // undo made.
        if (case_name == "undone" || case_name == "undo") {
            const LedgerCommit c = commit_create_plan(l, make_plan("p1", "a"));
            const LedgerCommit u = l.undo->undo_commit(c.id);
            target = case_name == "undone" ? c.id : u.id;
        } else if (case_name == "empty") {
            // Nothing is recorded between begin and finalize, so the commit exists but has no
            // audit events to replay.
            LedgerCommit c = l.commits->begin("create_plan", "nothing");
            l.commits->finalize(c, 0);
            target = c.id;
        }
        // Counted after the set-up, since the set-up writes commits too. In the "undone" case
        // there are already two commits, the creation and its undo, and there must still be two
        // after the refusal.
        const long long commits = l.count("SELECT COUNT(*) FROM ledger_commits");
        const long long events = l.count("SELECT COUNT(*) FROM audit_events");
        // The id is filled in only where a %1 is present, because QString::arg on a text without a
        // place marker prints a warning and has no defined result.
        QCOMPARE(refusal(l, target), expected.contains("%1") ? expected.arg(target) : expected);
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), commits);
        QCOMPARE(l.count("SELECT COUNT(*) FROM audit_events"), events);
    }

    void undo_of_a_plan_creation_deletes_it()
    {
        // The ledger keeps reading the time from this object, so moving clock.now later changes
        // the time of the next commit. Declared before the ledger so that it is destroyed after
        // it.
        FakeSources clock;
        Ledger l(clock.sources());
        const LedgerCommit c = commit_create_plan(l, make_plan("p1", QStringLiteral("房租")));
        clock.now = clock.now.addSecs(60);
        const LedgerCommit u = l.undo->undo_commit(c.id);
        QCOMPARE(u.operation, QStringLiteral("undo_commit"));
        QCOMPARE(u.status, QStringLiteral("committed"));
        QCOMPARE(u.affected_rows, 1);
        QCOMPARE(u.description, QStringLiteral("Undo commit %1: Create plan: 房租").arg(c.id));
        QVERIFY(u.idempotency_key.isEmpty());
        QVERIFY(!l.repo->get_plan("p1"));
        const std::vector<AuditEvent> ev = events_of(l, u);
        QCOMPARE(ev.size(), std::size_t(1));
        QCOMPARE(ev[0].action, QStringLiteral("delete"));
        // The deleted plan's full state must be in the undo's own event, as the row itself is gone
        // by now.
        QCOMPARE(plan_from_json(*parse_stored_state(ev[0].before_json)).name, QStringLiteral("房租"));
        // Read again from the repo, because c is a copy taken before the undo. The clock starts at
        // 2025-03-01T14:05:09 and was moved on by 60 seconds, hence 14:06:09 as the time of the
        // undo.
        const LedgerCommit marked = *l.repo->get_commit(c.id);
        QCOMPARE(marked.status, QStringLiteral("undone"));
        QCOMPARE(marked.undone_at, QStringLiteral("2025-03-01T14:06:09"));
        QCOMPARE(marked.undone_by_commit_id, u.id);
        // The row count has to reach the stored commit, not just the object that undo_commit
        // returned.
        QCOMPARE(l.repo->get_commit(u.id)->affected_rows, 1);
    }

    void undo_of_a_transaction_creation_deletes_it()
    {
        Ledger l;
        const LedgerCommit c = commit_create_transaction(l, make_transaction("t1", "2025-03-01"));
        QCOMPARE(l.undo->undo_commit(c.id).affected_rows, 1);
        QVERIFY(!l.repo->get_transaction("t1"));
    }

    // Unlike plans and transactions, an account survives the undo of its creation: the row stays
    // with is_active turned off. The audit event is therefore an "update" with a state on both
    // sides, not a "delete".
    void undo_of_an_account_creation_deactivates_it()
    {
        Ledger l;
        const LedgerCommit c = commit_create_account(l, make_account("a1", QStringLiteral("默认 CNY")));
        const LedgerCommit u = l.undo->undo_commit(c.id);
        QCOMPARE(u.affected_rows, 1);
        const std::optional<Account> a = l.repo->get_account("a1");
        QVERIFY(a);
        QVERIFY(!a->is_active);
        const AuditEvent e = events_of(l, u).front();
        QCOMPARE(e.action, QStringLiteral("update"));
        QVERIFY(account_from_json(*parse_stored_state(e.before_json)).is_active);
        QVERIFY(!account_from_json(*parse_stored_state(e.after_json)).is_active);
    }

    // Two statuses are tried so that an undo which always went back to one fixed status would fail
    // on the other row.
    void undo_of_a_void_restores_the_earlier_status_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("posted") << "posted";
        QTest::newRow("pending") << "pending";
    }
    void undo_of_a_void_restores_the_earlier_status()
    {
        QFETCH(QString, status);
        Ledger l;
        Transaction t = make_transaction("t1", "2025-03-01", status);
        t.description = QStringLiteral("coffee");
        // Inserted straight through the repo, without a commit, so the void below is the first
        // commit in this ledger.
        l.repo->insert_transaction(t);
        const LedgerCommit v = commit_void(l, {"t1"});
        QCOMPARE(l.repo->get_transaction("t1")->status, QStringLiteral("void"));
        const LedgerCommit u = l.undo->undo_commit(v.id);
        QCOMPARE(u.affected_rows, 1);
        const Transaction back = *l.repo->get_transaction("t1");
        QCOMPARE(back.status, status);
        QCOMPARE(back.description, QStringLiteral("coffee"));
        QCOMPARE(back.created_at, t.created_at);
        const AuditEvent e = events_of(l, u).front();
        QCOMPARE(e.action, QStringLiteral("update"));
        QCOMPARE(transaction_from_json(*parse_stored_state(e.before_json)).status, QStringLiteral("void"));
        QCOMPARE(transaction_from_json(*parse_stored_state(e.after_json)).status, status);
    }

    void undo_of_a_bulk_void_restores_all()
    {
        Ledger l;
        QStringList ids;
        for (int i = 0; i < 5; ++i) {
            Transaction t = make_transaction(QStringLiteral("t%1").arg(i), "2025-03-01");
            l.repo->insert_transaction(t);
            ids << t.id;
        }
        const LedgerCommit v = commit_void(l, ids, "bulk_void_posted");
        // count_transactions leaves void ones out: five rows are still stored here, yet the count
        // is 0, and it returns to 5 after the undo.
        QCOMPARE(l.repo->count_transactions(), 0);
        const LedgerCommit u = l.undo->undo_commit(v.id);
        QCOMPARE(u.affected_rows, 5);
        QCOMPARE(l.repo->count_transactions(), 5);
        QCOMPARE(events_of(l, u).size(), std::size_t(5));
    }

    // The clock moves three days before the delete and three more before the undo. Timestamps
    // equal to the original's can then only have come from the stored state, not from the time of
    // the undo.
    void undo_of_a_delete_reinserts_with_old_timestamps()
    {
        FakeSources clock;
        Ledger l(clock.sources());
        commit_create_plan(l, make_plan("p1", "rent"));
        const Plan original = *l.repo->get_plan("p1");
        clock.now = clock.now.addDays(3);
        const LedgerCommit d = commit_delete_plan(l, "p1");
        clock.now = clock.now.addDays(3);
        const LedgerCommit u = l.undo->undo_commit(d.id);
        QCOMPARE(u.affected_rows, 1);
        const Plan back = *l.repo->get_plan("p1");
        QCOMPARE(back.created_at, original.created_at);
        QCOMPARE(back.updated_at, original.updated_at);
        QCOMPARE(back.amount, original.amount);
        QCOMPARE(events_of(l, u).front().action, QStringLiteral("create"));
    }

    void undo_of_a_delete_skips_a_recreated_plan()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "rent"));
        const LedgerCommit d = commit_delete_plan(l, "p1");
        commit_create_plan(l, make_plan("p1", "rent again"));  // the dashboard re-uses item ids
        const LedgerCommit u = l.undo->undo_commit(d.id);
        // The id is taken again, so the undo leaves the newer plan alone and reports 0 rows
        // instead of failing. The delete is still marked as undone.
        QCOMPARE(u.affected_rows, 0);
        QCOMPARE(l.repo->get_plan("p1")->name, QStringLiteral("rent again"));
        QCOMPARE(l.repo->get_commit(d.id)->status, QStringLiteral("undone"));
    }

    void undo_of_an_update_restores_every_field()
    {
        FakeSources clock;
        Ledger l(clock.sources());
        // The optional fields are filled in here, and the update below changes or clears each of
        // them, so a field missing from the restore shows up in the final comparison.
        Plan before = make_plan("p1", "rent");
        before.end_date = QStringLiteral("2026-01-01");
        before.day_of_month = 5;
        before.notes = QStringLiteral("flat");
        before.tag = QStringLiteral("住房");
        before.tax_rate = QStringLiteral("6.5");
        before.installment_months = 3;
        before.interest_rate = QStringLiteral("1.25");
        before.settled_at = QStringLiteral("2025-02-01T00:00:00");
        before.expected_settlement_date = QStringLiteral("2025-04-01");
        commit_create_plan(l, before);
        // Taken back from the repo so that the update and the expected result both start from the
        // plan as stored, timestamps included.
        before = *l.repo->get_plan("p1");

        Plan after = before;
        after.name = QStringLiteral("rent (new)");
        after.category = QStringLiteral("debt");
        after.billing_type = QStringLiteral("yearly");
        after.amount = QStringLiteral("99");
        after.currency = QStringLiteral("USD");
        after.start_date = QStringLiteral("2030-01-01");
        after.end_date.clear();
        after.day_of_month = 30;
        after.notes.clear();
        after.tag.clear();
        after.tax_rate = QStringLiteral("0");
        after.installment_months = 1;
        after.interest_rate = QStringLiteral("0");
        after.settled_at.clear();
        after.expected_settlement_date.clear();
        after.is_active = false;
        clock.now = clock.now.addDays(1);
        const LedgerCommit c = commit_update_plan(l, before, after);
        clock.now = clock.now.addDays(1);
        const LedgerCommit u = l.undo->undo_commit(c.id);
        QCOMPARE(u.affected_rows, 1);

        const Plan back = *l.repo->get_plan("p1");
        zorv::Json expected = record_to_json(before);
        // The one field that does not go back to its old value: undoing an update counts as a
        // change at the time of the undo. Starting on 1 March, one day passes before the update
        // and one more before the undo, which gives 3 March.
        expected["updated_at"] = "2025-03-03T14:05:09";
        QCOMPARE(QString::fromStdString(zorv::dump_json(record_to_json(back), zorv::JsonStyle::Line)),
            QString::fromStdString(zorv::dump_json(expected, zorv::JsonStyle::Line)));
        const AuditEvent e = events_of(l, u).front();
        QCOMPARE(plan_from_json(*parse_stored_state(e.before_json)).name, QStringLiteral("rent (new)"));
        QCOMPARE(plan_from_json(*parse_stored_state(e.after_json)).name, QStringLiteral("rent"));
    }

    // With the plan gone there is no row to put the old values into. The undo does not insert the
    // plan again; it reports 0 rows and still marks the update as undone.
    void undo_of_an_update_of_a_deleted_plan_counts_zero()
    {
        Ledger l;
        commit_create_plan(l, make_plan("p1", "rent"));
        const Plan before = *l.repo->get_plan("p1");
        Plan after = before;
        after.name = QStringLiteral("renamed");
        const LedgerCommit c = commit_update_plan(l, before, after);
        commit_delete_plan(l, "p1");
        const LedgerCommit u = l.undo->undo_commit(c.id);
        QCOMPARE(u.affected_rows, 0);
        QCOMPARE(l.repo->get_commit(c.id)->status, QStringLiteral("undone"));
        QVERIFY(!l.repo->get_plan("p1"));
    }

    // The first four rows hold text that yields no usable state. The last one has well-formed JSON
    // but an action that undo does not know.
    void unreadable_stored_states_count_zero_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("before");
        QTest::newRow("void, empty state") << "void"
                                           << "";
        QTest::newRow("void, broken state") << "void"
                                            << "{\"id\": ";
        QTest::newRow("update, broken state") << "update"
                                              << "[not json";
        QTest::newRow("delete, empty state") << "delete"
                                             << "";
        QTest::newRow("unknown action") << "rename"
                                        << "{}";
    }
    void unreadable_stored_states_count_zero()
    {
        QFETCH(QString, action);
        QFETCH(QString, before);
        Ledger l;
        Transaction t = make_transaction("t1", "2025-03-01", "void");
        l.repo->insert_transaction(t);
        LedgerCommit c = l.commits->begin("void_transaction");
        // Built by hand instead of through the record calls, so that before_json can hold broken
        // text and the action can be an unknown one.
        AuditEvent e {.id = "e1",
            .commit_id = c.id,
            .entity_type = "transaction",
            .entity_id = "t1",
            .action = action,
            .before_json = before};
        l.repo->insert_audit_event(e);
        const LedgerCommit u = l.undo->undo_commit(c.id);
        QCOMPARE(u.affected_rows, 0);
        QCOMPARE(l.repo->get_transaction("t1")->status, QStringLiteral("void"));
    }

    void events_are_replayed_newest_first()
    {
        // Create then update within one commit: replaying newest first
        // restores the update, then deletes the plan.
        Ledger l;
        TransactionScope tx(l.conn());
        LedgerCommit c = l.commits->begin("create_plan");
        Plan p = make_plan("p1", "a");
        l.repo->insert_plan(p);
        l.commits->record_create(c, "plan", p.id, p);
        Plan renamed = p;
        renamed.name = QStringLiteral("b");
        l.repo->update_plan(renamed);
        l.commits->record_update(c, "plan", p.id, p, renamed);
        l.commits->finalize(c, 2);
        tx.commit();
        const LedgerCommit u = l.undo->undo_commit(c.id);
        // Replayed oldest first, the plan would be deleted before its update was undone, and that
        // update would then find no row and count 0, giving 1 instead of 2.
        QCOMPARE(u.affected_rows, 2);
        QVERIFY(!l.repo->get_plan("p1"));
        const std::vector<AuditEvent> ev = events_of(l, u);
        QCOMPARE(ev.size(), std::size_t(2));
        QCOMPARE(ev[0].action, QStringLiteral("update"));
        QCOMPARE(ev[1].action, QStringLiteral("delete"));
        // The name is "a" and not "b", which shows that the update had already been reversed when
        // the plan was deleted.
        QCOMPARE(plan_from_json(*parse_stored_state(ev[1].before_json)).name, QStringLiteral("a"));
    }

    void failing_undo_rolls_back()
    {
        Ledger l;
        const LedgerCommit c = commit_create_plan(l, make_plan("p1", "a"));
        Transaction t = make_transaction("t1", "2025-03-01");
        l.repo->insert_transaction(t);
        // This row refers to the plan, so the foreign key stops the deletion that the undo
        // attempts and the undo fails halfway.
        execute_sql(l.conn(),
            "INSERT INTO plan_matches(id, plan_id, transaction_id, created_at)"
            " VALUES ('m1', 'p1', 't1', 't')");
        QVERIFY_THROWS_EXCEPTION(IntegrityError, l.undo->undo_commit(c.id));
        // The failed undo must leave no trace: the plan stays, its commit keeps the status
        // "committed", and the only commit and event are those of the creation, as the transaction
        // was inserted without a commit.
        QVERIFY(l.repo->get_plan("p1"));
        QCOMPARE(l.repo->get_commit(c.id)->status, QStringLiteral("committed"));
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), 1);
        QCOMPARE(l.count("SELECT COUNT(*) FROM audit_events"), 1);
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(FinanceUndoTest)
#include "test_undo.moc"
