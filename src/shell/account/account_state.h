#pragma once

// The signed-in account as the program shows it. The empty record is the
// signed-out state.

#include <QString>

namespace zorv {

struct AccountState
{
    QString token;
    QString email;
    QString name;
    QString picture;
    QString last_sync_at;  // local time, "YYYY-MM-DD HH:MM:SS"

    bool logged_in() const { return !token.isEmpty(); }

    friend bool operator==(const AccountState&, const AccountState&) = default;
};

}  // namespace zorv
