#pragma once

// What the ledger's commit log says changed since a given commit: the plans
// its commits touched, or that it cannot tell (then the reader rereads all).

#include <QSet>
#include <QString>

struct sqlite3;

namespace zorv::finance {

// The newest commit on file; row 0 and an empty id when there is none.
struct CommitMark
{
    long long row = 0;
    QString id;
    bool operator==(const CommitMark&) const = default;
};

CommitMark newest_commit(sqlite3* conn);

// How many plans the ledger holds, active or not.
long long plan_count(sqlite3* conn);

struct PlanChanges
{
    // False when the log cannot tell what changed: the reader must reread
    // every plan.
    bool known = false;
    QSet<QString> plan_ids;  // plans created, updated or deleted
    QSet<QString> commit_ids;  // the commits read
};

// The plans the commits after `since` up to `until` touched. Unknown when
// `since` is no longer the commit it was (a restore, another file), when
// there are more than `max_commits` commits or `max_events` audit events,
// a commit is an undo, has no audit events or touches an entity the log
// does not describe, or the log cannot be read.
PlanChanges plan_changes_between(
    sqlite3* conn, const CommitMark& since, const CommitMark& until, int max_commits = 64, int max_events = 1024);

}  // namespace zorv::finance
