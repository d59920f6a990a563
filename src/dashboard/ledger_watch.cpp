#include "ledger_watch.h"

#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "finance/snapshot_worker.h"

#include <sqlite3.h>

namespace zorv {

LedgerVersion ledger_version(finance::FinanceService* service)
{
    if (!service || !service->db().is_open())
        return {};
    sqlite3* conn = service->db().conn();
    LedgerVersion version;
    try {
        finance::Statement statement(conn, "PRAGMA data_version");
        if (statement.step())
            version.data_version = statement.integer(0);
    } catch (const std::exception&) {
        return {};
    }
    // Filing snapshot rows is bookkeeping: the plans and transactions stay as they were.
    version.own_changes = sqlite3_total_changes64(conn) - service->snapshots().rows_changed();
    return version;
}

}  // namespace zorv
