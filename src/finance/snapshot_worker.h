#pragma once

// The automatic snapshots after ledger writes, taken on a thread of their
// own with connections of their own, so a write returns as soon as its
// commit is on disk. The snapshot's row is filed, and the old automatic
// snapshots pruned, back on the ledger's thread.
//
// Each snapshot begins after the request that asked for it, so it holds
// every write committed before it began. A request made while an earlier
// one has not begun yet shares that snapshot: writes that come faster than
// snapshots get one snapshot for all of them, the next one.

#include "finance_models.h"

#include <QString>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace zorv::finance {

class BackupService;

// How long quitting waits for a snapshot that is under way.
inline constexpr int SNAPSHOT_QUIT_WAIT_MS = 10000;

class SnapshotWorker final
{
public:
    // Snapshots of the ledger `backups` works on, with the note "post_commit"
    // and `schema_version`. The thread starts with the first request.
    SnapshotWorker(BackupService& backups, int schema_version);
    // finish(SNAPSHOT_QUIT_WAIT_MS).
    ~SnapshotWorker();
    SnapshotWorker(const SnapshotWorker&) = delete;
    SnapshotWorker& operator=(const SnapshotWorker&) = delete;

    // The rest is called on the ledger's thread, with no transaction open on
    // its connection.

    // Asks for a snapshot after a committed write. Never throws; a snapshot
    // that cannot be taken is left out (the write stands).
    void request();
    // Files the rows of the snapshots finished so far, then prunes the
    // automatic snapshots. Returns how many rows were filed. Runs by itself
    // through the ledger thread's event loop when a snapshot finishes.
    int collect();
    // Waits until every snapshot asked for has finished (at most
    // `timeout_ms`), then collects. False on time-out.
    bool wait(int timeout_ms);
    // The same without collecting.
    bool wait_idle(int timeout_ms);
    // Takes no more requests; waits as wait() does. A snapshot still under
    // way then is let go: it stops at its next step, removes its files and
    // never gets a row. When the process ends before that, its files keep
    // their temporary names, and the next opening of the ledger removes them.
    void finish(int timeout_ms = SNAPSHOT_QUIT_WAIT_MS);

    // Snapshots that failed (or were let go) since the start.
    int failures() const;
    // Rows the ledger's connection changed while filing snapshots and pruning
    // them: bookkeeping that leaves the ledger's own data as it was.
    long long rows_changed() const { return rows_changed_; }
    // Runs on the snapshot's thread once a snapshot's view of the ledger is
    // fixed, before its copy. Set it before the first request.
    void set_began_hook(std::function<void()> hook);

private:
    struct State;

    BackupService& backups_;
    std::shared_ptr<State> state_;
    std::unique_ptr<QObject> receiver_;  // lives on the ledger's thread
    std::thread thread_;
    bool finished_ = false;
    long long rows_changed_ = 0;
};

}  // namespace zorv::finance
