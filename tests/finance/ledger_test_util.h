/*
 * Builds a working ledger on a real SQLite file and gives tests short ways to fill it. Ledger
 * makes the database, then the repository on it, then the commit, undo and backup services on the
 * repository. A commit helper opens a SQL transaction, begins a ledger commit, changes the rows,
 * records what changed, sets the row count and only then commits. FakeSources makes times and ids
 * predictable; the callbacks it hands to a Ledger point back into it, so it has to outlive that
 * Ledger.
 */
#pragma once

// A small ledger fixture for the finance tests: a fresh finance.db in a
// temporary folder, a settable clock and counting ids, and helpers that write
// through the commit model the way the business service does.

#include "finance/finance_backup.h"
#include "finance/finance_commit.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"
#include "finance/finance_undo.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

namespace zorv::finance::test {

// A clock that stands still unless moved, and ids "<n as 8 hex digits>-0000-4000-8000-000000000000".
struct FakeSources
{
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9));
    int next_id = 0;
    int step_seconds = 0;  // how far the clock moves after each reading

    // Both callbacks capture this, so the object must neither move nor die while a ledger uses
    // them. Declare it before the Ledger, which is then destroyed first.
    LedgerSources sources()
    {
        return LedgerSources {[this] {
                                  // The reading is taken before the clock moves: with step_seconds
                                  // at 1 the first call gives 14:05:09 and the second 14:05:10. At
                                  // 0 the readings are equal.
                                  const QDateTime t = now;
                                  now = now.addSecs(step_seconds);
                                  return t;
                              },
            [this] {
                // The counter grows before it is used, so the first id starts with 00000001 and
                // the tenth with 0000000a.
                return QStringLiteral("%1-0000-4000-8000-000000000000").arg(++next_id, 8, 16, QLatin1Char('0'));
            }};
    }
};

// Members are destroyed in reverse order: the services go before the repository, the repository
// before the database, and the folder last, when nothing holds the file open any more.
struct Ledger
{
    QTemporaryDir dir;
    QString db_path;
    std::unique_ptr<FinanceDB> db;
    std::unique_ptr<FinanceRepository> repo;
    std::unique_ptr<CommitService> commits;
    std::unique_ptr<UndoService> undo;
    std::unique_ptr<BackupService> backups;

    // Without sources the repository gets the default ones, so only a test that compares times or
    // needs them spaced has to bring a FakeSources.
    explicit Ledger(std::optional<LedgerSources> sources = std::nullopt)
    {
        db_path = QDir(dir.path()).filePath(QStringLiteral("finance.db"));
        db = std::make_unique<FinanceDB>(db_path);
        repo = std::make_unique<FinanceRepository>(*db, sources ? *sources : default_ledger_sources());
        commits = std::make_unique<CommitService>(*repo);
        undo = std::make_unique<UndoService>(*repo, *commits);
        backups = std::make_unique<BackupService>(
            *repo, db_path, QDir(dir.path()).filePath(QStringLiteral("finance_backups")));
    }

    sqlite3* conn() const { return db->conn(); }

    // A query that yields no row gives -1, which COUNT(*) cannot return, so it is not mistaken for
    // a count of zero.
    long long count(const char* sql) const
    {
        Statement s(conn(), sql);
        return s.step() ? s.integer(0) : -1;
    }
};

// Leaves the timestamps unset; the repository stamps them on insertion.
inline Plan make_plan(const QString& id, const QString& name)
{
    Plan p;
    p.id = id;
    p.name = name;
    p.category = QStringLiteral("cost");
    p.billing_type = QStringLiteral("monthly");
    p.amount = QStringLiteral("12.50");
    p.currency = QStringLiteral("CNY");
    p.start_date = QStringLiteral("2025-03-01");
    return p;
}

// The account id is plain text here; no account row is created for it.
inline Transaction make_transaction(const QString& id, const QString& date, const QString& status = "posted")
{
    Transaction t;
    t.id = id;
    t.direction = QStringLiteral("expense");
    t.amount = QStringLiteral("10");
    t.currency = QStringLiteral("CNY");
    t.date = date;
    t.account_id = QStringLiteral("acc-1");
    t.status = status;
    return t;
}

inline Account make_account(const QString& id, const QString& name)
{
    Account a;
    a.id = id;
    a.name = name;
    a.account_type = QStringLiteral("cash");
    a.currency = QStringLiteral("CNY");
    return a;
}

// Writes through the commit model in one SQL transaction, like the service.
inline LedgerCommit commit_create_plan(Ledger& l, Plan plan, const QString& key = {})
{
    // If a later step throws, the scope ends without commit() and takes the ledger commit, the row
    // and the event back together.
    TransactionScope tx(l.conn());
    LedgerCommit c = l.commits->begin(QStringLiteral("create_plan"), QStringLiteral("Create plan: ") + plan.name, key);
    // Must come before record_create: the insertion fills the timestamps of this plan, and the
    // audit event has to hold the row as stored.
    l.repo->insert_plan(plan);
    l.commits->record_create(c, QStringLiteral("plan"), plan.id, plan);
    l.commits->finalize(c, 1);
    tx.commit();
    return c;
}

// The caller supplies the old state; it is recorded as given and not compared with the stored row.
inline LedgerCommit commit_update_plan(Ledger& l, const Plan& before, Plan after)
{
    TransactionScope tx(l.conn());
    LedgerCommit c = l.commits->begin(QStringLiteral("update_plan"), QStringLiteral("Update plan: ") + after.name);
    l.repo->update_plan(after);
    l.commits->record_update(c, QStringLiteral("plan"), after.id, before, after);
    l.commits->finalize(c, 1);
    tx.commit();
    return c;
}

inline LedgerCommit commit_delete_plan(Ledger& l, const QString& id)
{
    // Read while the row still exists, since the event needs the full old state. The result is
    // dereferenced unchecked, so the id must be present.
    const Plan stored = *l.repo->get_plan(id);
    TransactionScope tx(l.conn());
    LedgerCommit c = l.commits->begin(QStringLiteral("delete_plan"), QStringLiteral("Delete plan: ") + stored.name);
    l.commits->record_delete(c, QStringLiteral("plan"), id, stored);
    l.repo->delete_plan(id);
    l.commits->finalize(c, 1);
    tx.commit();
    return c;
}

inline LedgerCommit commit_create_transaction(Ledger& l, Transaction txn)
{
    TransactionScope tx(l.conn());
    LedgerCommit c = l.commits->begin(QStringLiteral("create_transaction"), QStringLiteral("expense"));
    l.repo->insert_transaction(txn);
    l.commits->record_create(c, QStringLiteral("transaction"), txn.id, txn);
    l.commits->finalize(c, 1);
    tx.commit();
    return c;
}

inline LedgerCommit commit_create_account(Ledger& l, Account account)
{
    TransactionScope tx(l.conn());
    LedgerCommit c
        = l.commits->begin(QStringLiteral("create_account"), QStringLiteral("Create account: ") + account.name);
    l.repo->insert_account(account);
    l.commits->record_create(c, QStringLiteral("account"), account.id, account);
    l.commits->finalize(c, 1);
    tx.commit();
    return c;
}

// Voids the given transactions under one commit (one void event each).
inline LedgerCommit commit_void(Ledger& l, const QStringList& ids, const QString& operation = "void_transaction")
{
    TransactionScope tx(l.conn());
    LedgerCommit c = l.commits->begin(operation, QStringLiteral("Void"));
    for (const QString& id : ids) {
        // Read before the status changes, so the event keeps the old status, such as posted. Each
        // id must exist.
        const Transaction before = *l.repo->get_transaction(id);
        l.repo->update_transaction_status(id, QStringLiteral("void"));
        l.commits->record_void(c, QStringLiteral("transaction"), id, before);
    }
    // Two ids give one commit with two events and a row count of 2; an empty list still writes a
    // commit, with a count of 0.
    l.commits->finalize(c, static_cast<int>(ids.size()));
    tx.commit();
    return c;
}

}  // namespace zorv::finance::test
