/*
 * Builds deterministic rows from the loop index, so equal counts give the same field values apart
 * from the ids drawn from the repository. Each batch opens a transaction scope, begins a ledger
 * commit, inserts and records its rows, then finalizes before the scope commits.
 */
#pragma once

// A ledger of statement-like transactions for the benchmarks: `count` rows
// written in commits of 1,000, as an import writes them.

#include "finance/finance_commit.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"

#include <QLatin1Char>
#include <QString>
#include <algorithm>

namespace zorv::finance::bench {

inline void fill_transactions(FinanceRepository& repo, CommitService& commits, int count)
{
    constexpr int BATCH = 1000;
    // A count of 2500 gives batches of 1000, 1000 and 500; zero or less writes nothing.
    for (int start = 0; start < count; start += BATCH) {
        TransactionScope tx(repo.conn());
        LedgerCommit commit = commits.begin(QStringLiteral("import_batch"), QStringLiteral("Commit import batch"));
        const int end = std::min(count, start + BATCH);
        for (int i = start; i < end; ++i) {
            Transaction t;
            t.id = repo.new_id();
            t.direction = i % 5 ? QStringLiteral("expense") : QStringLiteral("income");
            // The whole part stays within 10 to 5009: i = 150 gives 560.50.
            t.amount = QString::number(10 + (i * 37) % 5000) + QStringLiteral(".") + QString::number(i % 100);
            t.currency = QStringLiteral("CNY");
            // Days stop at 28, so every month yields a valid date.
            t.date = QStringLiteral("2025-%1-%2")
                         .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                         .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
            t.account_id = QStringLiteral("acc-1");
            t.counterparty = QStringLiteral("商户 %1").arg(i % 300);
            t.description = QStringLiteral("statement line %1").arg(i);
            t.source = QStringLiteral("wechat_csv");
            // Unique within one call; a second call starts again at wx-0.
            t.external_id = QStringLiteral("wx-%1").arg(i);
            t.raw_hash = QString(64, QLatin1Char('a' + i % 6));
            repo.insert_transaction(t);
            commits.record_create(commit, QStringLiteral("transaction"), t.id, t);
        }
        commits.finalize(commit, end - start);
        tx.commit();
    }
}

}  // namespace zorv::finance::bench
