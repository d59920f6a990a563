/*
 * Checks how ledger commits and their audit events are written and read back. A test begins a
 * commit, records events against its id and then compares the stored rows, either through the
 * repository or with plain SQL. A repeated key must lead back to the first commit, a failure must
 * leave no trace, and an event must hold the exact JSON of the states its action calls for. Tests
 * that compare times or rely on their order use FakeSources, the others the default sources.
 */
#include "ledger_test_util.h"

#include <QTest>

using namespace zorv::finance;
using namespace zorv::finance::test;

class FinanceCommitTest final : public QObject
{
    Q_OBJECT
private slots:
    void begin_by_key_is_idempotent()
    {
        FakeSources clock;
        // With a moving clock a newly written commit would carry a later time, so equal times show
        // that the stored one was returned.
        clock.step_seconds = 7;
        Ledger l(clock.sources());
        const LedgerCommit first = l.commits->begin("create_plan", "Create plan: a", "key-1");
        // The key alone decides. The differing operation and summary are ignored, and the first
        // commit keeps its own.
        const LedgerCommit again = l.commits->begin("update_plan", "something else", "key-1");
        QCOMPARE(again.id, first.id);
        QCOMPARE(again.created_at, first.created_at);
        QCOMPARE(again.operation, QStringLiteral("create_plan"));
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), 1);
    }

    // Equal operation and summary do not make two commits the same; without a key there is nothing
    // to match on.
    void begin_without_key_always_inserts()
    {
        Ledger l;
        const LedgerCommit a = l.commits->begin("create_plan", "same");
        const LedgerCommit b = l.commits->begin("create_plan", "same");
        QVERIFY(a.id != b.id);
        // The length of a UUID in text form: 32 hex digits and 4 hyphens.
        QCOMPARE(a.id.size(), 36);
        QCOMPARE(a.status, QStringLiteral("committed"));
        QCOMPARE(a.affected_rows, 0);
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), 2);
    }

    void finalize_sets_affected_rows()
    {
        Ledger l;
        LedgerCommit c = l.commits->begin("bulk_void_posted");
        l.commits->finalize(c, 42);
        // The count must change both in the caller's record and in the stored row, which the next
        // line reads afresh.
        QCOMPARE(c.affected_rows, 42);
        QCOMPARE(l.repo->get_commit(c.id)->affected_rows, 42);
    }

    void rollback_leaves_nothing()
    {
        Ledger l;
        try {
            // Lives inside the try block so that leaving it by exception destroys the scope, and
            // rolls back, before the counts below are read.
            TransactionScope tx(l.conn());
            LedgerCommit c = l.commits->begin("create_plan", "Create plan: x", "k");
            Plan p = make_plan("p1", "x");
            l.repo->insert_plan(p);
            l.commits->record_create(c, "plan", p.id, p);
            // The first plan, its commit and its event have all gone through by now, so the
            // rollback has real work to undo.
            Plan clash = make_plan("p1", "again");
            l.repo->insert_plan(clash);  // the primary key refuses it
            QFAIL("a repeated plan id was accepted");
        } catch (const IntegrityError&) { }
        // All three tables have to be empty: a commit or event left alone would describe a change
        // that never took place.
        QCOMPARE(l.count("SELECT COUNT(*) FROM ledger_commits"), 0);
        QCOMPARE(l.count("SELECT COUNT(*) FROM audit_events"), 0);
        QCOMPARE(l.count("SELECT COUNT(*) FROM plans"), 0);
        // The key is free again.
        QVERIFY(!l.repo->find_commit_by_idempotency_key("k"));
    }

    void after_json_is_byte_exact()
    {
        FakeSources clock;
        Ledger l(clock.sources());
        // A name outside ASCII shows that the text is stored as plain UTF-8 and not as escape
        // sequences.
        Plan plan = make_plan("p-1", QStringLiteral("房租"));
        // Amounts are text, so the two trailing zeros must survive into the JSON; a number would
        // lose them.
        plan.amount = QStringLiteral("3000.00");
        const LedgerCommit c = commit_create_plan(l, plan);
        const std::vector<AuditEvent> events = l.repo->list_audit_events_for_commit(c.id);
        QCOMPARE(events.size(), std::size_t(1));
        const AuditEvent& e = events.front();
        QCOMPARE(e.entity_type, QStringLiteral("plan"));
        QCOMPARE(e.entity_id, QStringLiteral("p-1"));
        QCOMPARE(e.action, QStringLiteral("create"));
        // Nothing existed before a create, so that side is empty text and not a JSON null.
        QCOMPARE(e.before_json, QString());
        QCOMPARE(e.created_at, QStringLiteral("2025-03-01T14:05:09"));
        const QByteArray expected
            = R"({"id": "p-1", "name": "房租", "category": "cost", "billing_type": "monthly", "amount": "3000.00", )"
              R"("currency": "CNY", "start_date": "2025-03-01", "end_date": "", "day_of_month": 1, "notes": "", )"
              R"("tag": "", "tax_rate": "0", "installment_months": 1, "interest_rate": "0", "settled_at": "", )"
              R"("expected_settlement_date": "", "is_active": true, "created_at": "2025-03-01T14:05:09", )"
              R"("updated_at": "2025-03-01T14:05:09"})";
        QCOMPARE(e.after_json.toUtf8(), expected);
        // Read from the file itself, not only through the record.
        Statement s(l.conn(), "SELECT CAST(after_json AS BLOB) FROM audit_events");
        // The cast has SQLite return the column's bytes as stored. No filter is needed, since this
        // ledger holds a single event.
        QVERIFY(s.step());
        QCOMPARE(s.text(0).toUtf8(), expected);
    }

    // Only an update has both sides. A void keeps just the old state, like a delete, although the
    // row itself stays in the ledger.
    void event_sides_by_action_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("has_before");
        QTest::addColumn<bool>("has_after");
        QTest::newRow("create") << "create" << false << true;
        QTest::newRow("update") << "update" << true << true;
        QTest::newRow("delete") << "delete" << true << false;
        QTest::newRow("void") << "void" << true << false;
    }
    void event_sides_by_action()
    {
        QFETCH(QString, action);
        QFETCH(bool, has_before);
        QFETCH(bool, has_after);
        Ledger l;
        // Never inserted: the record calls store the state they are handed and do not look the
        // entity up.
        const Transaction t = make_transaction("t1", "2025-03-01");
        TransactionScope tx(l.conn());
        const LedgerCommit c = l.commits->begin("create_transaction");
        if (action == "create")
            l.commits->record_create(c, "transaction", t.id, t);
        else if (action == "update")
            l.commits->record_update(c, "transaction", t.id, t, t);  // equal sides are still recorded
        else if (action == "delete")
            l.commits->record_delete(c, "transaction", t.id, t);
        else
            l.commits->record_void(c, "transaction", t.id, t);
        tx.commit();
        const AuditEvent e = l.repo->list_audit_events_for_commit(c.id).front();
        QCOMPARE(e.action, action);
        QCOMPARE(!e.before_json.isEmpty(), has_before);
        QCOMPARE(!e.after_json.isEmpty(), has_after);
        if (has_before && has_after)
            QCOMPARE(e.before_json, e.after_json);
        // Takes whichever side is filled and reads it back into a transaction, so the text is
        // shown to be parseable and not merely present.
        const QString side = has_before ? e.before_json : e.after_json;
        QCOMPARE(transaction_from_json(*parse_stored_state(side)).id, QStringLiteral("t1"));
        QCOMPARE(e.id.size(), 36);
        // The event has an id of its own, apart from that of its commit.
        QVERIFY(e.id != c.id);
    }

    // A bare string is quoted and its inner quotes are escaped, so the column holds valid JSON
    // even for a value that is not a record.
    void non_record_values_become_json_strings()
    {
        QCOMPARE(audit_json_text(CommitService::_serialise(QStringLiteral("plain \"text\""))),
            QStringLiteral("\"plain \\\"text\\\"\""));
    }

    void events_are_listed_oldest_first()
    {
        FakeSources clock;
        clock.step_seconds = 1;
        Ledger l(clock.sources());
        TransactionScope tx(l.conn());
        const LedgerCommit c = l.commits->begin("bulk_void_posted");
        // The ids are deliberately out of order: sorting by entity would give t1, t2, t3, while
        // the order of recording gives t3, t1, t2.
        for (const char* id : {"t3", "t1", "t2"}) {
            const Transaction t = make_transaction(QString::fromLatin1(id), "2025-03-01");
            l.commits->record_void(c, "transaction", t.id, t);
        }
        tx.commit();
        QStringList order;
        for (const AuditEvent& e : l.repo->list_audit_events_for_commit(c.id))
            order << e.entity_id;
        QCOMPARE(order, (QStringList {"t3", "t1", "t2"}));
    }

    void event_needs_its_commit()
    {
        Ledger l;
        // Built by hand and never passed to begin, so no row with this id exists. Recording an
        // event does not create the missing commit; the database refuses it.
        const LedgerCommit ghost {.id = "not-written", .operation = "create_plan"};
        QVERIFY_THROWS_EXCEPTION(IntegrityError, l.commits->record_create(ghost, "plan", "p", make_plan("p", "x")));
    }
};

QTEST_GUILESS_MAIN(FinanceCommitTest)
#include "test_commit.moc"
