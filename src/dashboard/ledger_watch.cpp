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
        finance::Statement data(conn, "PRAGMA data_version");
        if (data.step())
            version.data_version = data.integer(0);
        // Restoring a backup copies the whole file, which moves its schema counter.
        finance::Statement schema(conn, "PRAGMA schema_version");
        if (schema.step())
            version.schema_version = schema.integer(0);
        version.newest_commit = finance::newest_commit(conn);
    } catch (const std::exception&) {
        return {};
    }
    // Filing snapshot rows is bookkeeping: the plans and transactions stay as they were.
    version.own_changes = sqlite3_total_changes64(conn) - service->snapshots().rows_changed();
    return version;
}

}  // namespace zorv
