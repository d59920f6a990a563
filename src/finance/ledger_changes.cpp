#include "ledger_changes.h"

#include "finance_db.h"

namespace zorv::finance {

CommitMark newest_commit(sqlite3* conn)
{
    // Commits are never deleted, so the newest one has the highest row.
    Statement statement(conn, "SELECT rowid, id FROM ledger_commits ORDER BY rowid DESC LIMIT 1");
    CommitMark mark;
    if (statement.step()) {
        mark.row = statement.integer(0);
        mark.id = statement.text(1);
    }
    return mark;
}

long long plan_count(sqlite3* conn)
{
    Statement statement(conn, "SELECT count(*) FROM plans");
    return statement.step() ? statement.integer(0) : 0;
}

PlanChanges plan_changes_between(
    sqlite3* conn, const CommitMark& since, const CommitMark& until, int max_commits, int max_events)
{
    PlanChanges changes;
    if (until.row < since.row)
        return changes;
    try {
        if (since.row > 0) {
            Statement still(conn, "SELECT id FROM ledger_commits WHERE rowid = ?");
            still.bind(1, since.row);
            if (!still.step() || still.text(0) != since.id)
                return changes;
        }
        // Each commit with its audit events (one row with empty event columns
        // for a commit without any); the limits stop a long log early.
        Statement log(conn,
            "SELECT c.id, c.operation, e.entity_type, e.entity_id"
            " FROM (SELECT id, operation FROM ledger_commits"
            "       WHERE rowid > ? AND rowid <= ? ORDER BY rowid LIMIT ?) AS c"
            " LEFT JOIN audit_events AS e ON e.commit_id = c.id"
            " LIMIT ?");
        log.bind(1, since.row).bind(2, until.row).bind(3, max_commits + 1).bind(4, max_events + 1);
        int rows = 0;
        while (log.step()) {
            if (++rows > max_events)
                return {};
            const QString commit_id = log.text(0);
            changes.commit_ids.insert(commit_id);
            if (changes.commit_ids.size() > max_commits)
                return {};
            // An undo acts on whatever the entities hold by then.
            if (log.text(1) == QLatin1String("undo_commit") || log.is_null(2))
                return {};
            const QString type = log.text(2);
            if (type == QLatin1String("plan"))
                changes.plan_ids.insert(log.text(3));
            else if (type != QLatin1String("transaction") && type != QLatin1String("account"))
                return {};
        }
        // The newest commit must be among those read, or the log moved meanwhile.
        if (until.row > since.row && !changes.commit_ids.contains(until.id))
            return {};
    } catch (const DatabaseError&) {
        return {};
    }
    changes.known = true;
    return changes;
}

}  // namespace zorv::finance
