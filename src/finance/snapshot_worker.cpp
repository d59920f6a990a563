#include "snapshot_worker.h"

#include "finance_backup.h"
#include "finance_repository.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace zorv::finance {

// Shared by the ledger's side and the thread, so a thread that is let go at
// quit still finds it after the worker is gone.
struct SnapshotWorker::State
{
    QString db_path;
    QString backup_dir;
    int schema_version = SCHEMA_VERSION;
    std::function<void()> began;

    std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;  // asked for, not begun
    bool running = false;
    bool stopping = false;
    std::atomic<bool> cancelled {false};
    int failures = 0;
    std::vector<BackupManifest> finished;  // files written, rows not filed yet
    std::function<void()> deliver;  // tells the ledger's thread; empty once let go

    void run();
    bool idle() const { return !pending && !running; }
};

namespace {

void remove_snapshot_files(const BackupManifest& manifest)
{
    QFile::remove(manifest.backup_path);
    QFile::remove(manifest.manifest_path);
}

}  // namespace

void SnapshotWorker::State::run()
{
    const QString note = QString::fromLatin1(AUTO_BACKUP_NOTE);
    // The ledger's clock and ids belong to its thread; this one reads the
    // system's own.
    const LedgerSources sources = default_ledger_sources();
    for (;;) {
        std::function<void()> began_hook;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return pending || stopping; });
            if (!pending || cancelled)
                return;
            pending = false;
            running = true;
            began_hook = began;
        }
        std::optional<BackupManifest> made;
        try {
            made = BackupService::write_snapshot_files(
                db_path, backup_dir, note, schema_version, sources, SnapshotControl {&cancelled, began_hook});
        } catch (const std::exception&) {
            // The writes stand without this snapshot; the next write asks again.
        }
        std::lock_guard lock(mutex);
        running = false;
        if (made && cancelled) {
            remove_snapshot_files(*made);
            made.reset();
        }
        if (made) {
            finished.push_back(*made);
            if (deliver)
                deliver();
        } else {
            ++failures;
        }
        changed.notify_all();
        if (cancelled)
            return;
    }
}

SnapshotWorker::SnapshotWorker(BackupService& backups, int schema_version)
    : backups_(backups)
    , state_(std::make_shared<State>())
{
    state_->db_path = backups.db_path();
    state_->backup_dir = backups.backup_dir();
    state_->schema_version = schema_version;
}

SnapshotWorker::~SnapshotWorker()
{
    finish();
}

void SnapshotWorker::set_began_hook(std::function<void()> hook)
{
    std::lock_guard lock(state_->mutex);
    state_->began = std::move(hook);
}

int SnapshotWorker::failures() const
{
    std::lock_guard lock(state_->mutex);
    return state_->failures;
}

void SnapshotWorker::request()
{
    try {
        collect();
        if (!receiver_) {
            // Finished snapshots are filed through the event loop of the
            // thread that asks for them, the ledger's.
            receiver_ = std::make_unique<QObject>();
            QObject* receiver = receiver_.get();
            std::lock_guard lock(state_->mutex);
            state_->deliver = [receiver, this] {
                QMetaObject::invokeMethod(
                    receiver, [this] { collect(); }, Qt::QueuedConnection);
            };
        }
        {
            std::lock_guard lock(state_->mutex);
            if (state_->stopping)
                return;
            state_->pending = true;
        }
        if (!thread_.joinable())
            thread_ = std::thread([state = state_] { state->run(); });
        state_->changed.notify_all();
    } catch (const std::exception&) {
        // No thread: the write stands without its snapshot.
        std::lock_guard lock(state_->mutex);
        state_->pending = false;
        ++state_->failures;
    }
}

int SnapshotWorker::collect()
{
    std::vector<BackupManifest> done;
    {
        std::lock_guard lock(state_->mutex);
        done.swap(state_->finished);
    }
    if (done.empty())
        return 0;
    sqlite3* conn = backups_.repository().conn();
    if (!conn)
        return 0;  // the ledger is closed: the files stay without rows
    if (!sqlite3_get_autocommit(conn)) {
        // A write is open on the ledger: its own request files these later.
        std::lock_guard lock(state_->mutex);
        state_->finished.insert(state_->finished.begin(), done.begin(), done.end());
        return 0;
    }
    const sqlite3_int64 changes_before = sqlite3_total_changes64(conn);
    int filed = 0;
    for (BackupManifest& manifest : done) {
        try {
            backups_.record_manifest(manifest);
            ++filed;
        } catch (const std::exception&) {
            // The files stay without a row, as after any failed snapshot.
        }
    }
    backups_.prune_automatic_backups();
    rows_changed_ += sqlite3_total_changes64(conn) - changes_before;
    return filed;
}

bool SnapshotWorker::wait_idle(int timeout_ms)
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return state_->idle(); });
}

bool SnapshotWorker::wait(int timeout_ms)
{
    const bool idle = wait_idle(timeout_ms);
    collect();
    return idle;
}

void SnapshotWorker::finish(int timeout_ms)
{
    if (finished_)
        return;
    finished_ = true;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    const bool idle = wait(timeout_ms);
    {
        std::lock_guard lock(state_->mutex);
        state_->deliver = nullptr;
        if (!idle)
            state_->cancelled = true;
    }
    if (thread_.joinable()) {
        if (idle)
            thread_.join();
        else
            thread_.detach();
    }
    receiver_.reset();
}

}  // namespace zorv::finance
