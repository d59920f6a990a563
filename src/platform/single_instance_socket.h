#pragma once

// Where this user's single-instance channel lives, and the ownership checks
// around it. A Unix local socket named without a folder would sit in the
// shared temporary folder, where another user could take the name first or
// have it removed; so the socket goes into the user's own runtime folder
// ($XDG_RUNTIME_DIR, which only this user may enter) and, without one, into
// the temporary folder with the user id in its name. A leftover socket is
// removed only when it is a socket owned by this user.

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

}  // namespace zorv::platform
