#pragma once

// account.json: the signed-in account, kept in the data folder. The token
// is a bearer credential, so it is only ever written sealed by the data
// protector, in a file that only the user can read (0600). The file is the
// truth: nothing is cached, every load() reads it again.
//
// Reading never fails: a missing file reads as signed out, and so does a
// damaged one (set aside as account.json.corrupt-<time> before the next save
// overwrites it) or one whose token cannot be unsealed here. A token found
// in plain (written by hand or by an old build) is used and sealed at once.

#include "compat/atomic_file.h"
#include "shell/account/account_state.h"

#include <QString>
#include <stdexcept>

namespace zorv {

inline constexpr char ACCOUNT_STATE_FILENAME[] = "account.json";

// Every failure of the account service, the account file or the sync around
// them: what() is the readable text shown to the user.
class AccountError : public std::runtime_error
{
public:
    explicit AccountError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// account.json in the data folder. Throws DataFolderError when the folder
// cannot be made.
QString account_state_path();

class AccountStore final
{
public:
    // `path` empty: account_state_path(), worked out now (a data folder that
    // cannot be made leaves the store without a file: it reads as signed out
    // and refuses every write).
    explicit AccountStore(const QString& path = {});

    const QString& path() const { return path_; }

    AccountState load();
    // Writes the whole file, keys in the order token, email, name, picture,
    // last_sync_at. Throws AccountError when the token cannot be sealed or
    // the file cannot be written; the old file then stays as it was.
    void save(const AccountState& state);
    // Signs out on disk: deletes the file (a missing one is fine). A file
    // that cannot be deleted is emptied in place instead; throws AccountError
    // only when that fails as well.
    void clear();
    // The damaged file the last load found, to be set aside.
    CorruptFileGuard& corrupt_guard() { return guard_; }

private:
    QString path_;
    CorruptFileGuard guard_;
};

}  // namespace zorv
