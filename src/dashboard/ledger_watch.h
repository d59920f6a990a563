#pragma once

// Telling whether the ledger changed since the page last looked: a change by
// the page's own connection (the assistant's writes go through it too) or a
// commit by any other connection to the file.

#include "finance/ledger_changes.h"

namespace zorv::finance {
class FinanceService;
}

namespace zorv {

struct LedgerVersion
{
    long long data_version = -1;  // moves when another connection commits
    long long own_changes = -1;  // rows changed through this connection
    long long schema_version = -1;  // moves with the schema and when a backup is restored
    finance::CommitMark newest_commit;
    bool operator==(const LedgerVersion&) const = default;
};

// The version now; the default value when there is no open ledger.
LedgerVersion ledger_version(finance::FinanceService* service);

}  // namespace zorv
