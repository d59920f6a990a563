#pragma once

// Where this user's single-instance channel lives, and the ownership checks
// around it. A Unix local socket named without a folder would sit in the
// shared temporary folder, where another user could take the name first or
// have it removed; so the socket goes into the user's own runtime folder
// ($XDG_RUNTIME_DIR, which only this user may enter) and, without one, into
// the temporary folder with the user id in its name. A leftover socket is
// removed only when it is a socket owned by this user.
//
// Launches started at the same moment take turns through a lock file beside
// the socket: each holds it from its first connection attempt until it
// listens or has handed over, so exactly one of them ends up listening.

#include <QString>

namespace zorv::platform {

// The full path of the local socket for `base_name` ("ZORV.SingleInstance"):
// <$XDG_RUNTIME_DIR>/<base_name> when that variable names an existing
// absolute folder owned by this user, else <temp>/<base_name>-<uid>.
QString single_instance_socket_path(const QString& base_name);

// Whether `path` exists and belongs to the current user (lstat, links not followed).
bool is_owned_by_current_user(const QString& path);

// Removes a leftover socket at `path` when it is a socket owned by this
// user. True when nothing is left at the path afterwards; false when
// something else (another user's socket, a plain file) is there.
bool remove_stale_socket(const QString& path);

// The lock file of the socket at `socket_path`: the same path with ".lock".
QString single_instance_lock_path(const QString& socket_path);

// An exclusive lock on a file of this user, held until release() or
// destruction. It is an flock(2) lock, which the system drops when the
// process ends, so a launch that was killed while holding it never blocks
// the next one. The file itself stays (removing it would let two launches
// lock two different files).
class ExclusiveFileLock final
{
public:
    enum class State {
        Locked,
        TimedOut,  // another process held it for the whole wait
        Refused,  // no plain file of this user can be opened there (a link, a folder, another user's file)
        Unsupported,  // the file system has no such locks
    };

    // Creates the file (mode 0600) when missing and waits up to `timeout_ms` for the lock.
    ExclusiveFileLock(const QString& path, int timeout_ms);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    // The outcome of the attempt (it stays Locked after release()).
    State state() const { return state_; }
    bool is_locked() const { return fd_ >= 0; }
    // Why the lock was not taken, in readable English; empty when it was.
    QString error_text() const { return error_text_; }
    void release();

private:
    int fd_ = -1;
    State state_ = State::Refused;
    QString error_text_;
};

}  // namespace zorv::platform
