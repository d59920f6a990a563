#pragma once

// Moves the plan items that older versions kept in dashboard.json under
// "subscriptions" into the ledger's plans, then rewrites the file without
// that key. Runs at every start; once the key is gone it only opens the
// ledger (creating or upgrading its schema) and closes it.

#include <QString>
#include <stdexcept>

namespace zorv::finance {

class FinanceDB;

// A legacy entry that cannot be written. Nothing was inserted and
// dashboard.json still holds its list; the program can start without it and
// the next start tries again.
class MigrationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Opens finance.db in `data_dir`, moves the list of `data_dir`/dashboard.json
// and closes the database in every case. Returns the number of plans inserted.
// Throws MigrationError for an entry that cannot be written, the database's
// error when the ledger cannot be opened or written, and std::runtime_error
// when dashboard.json cannot be rewritten after the plans were inserted (the
// next run skips them and rewrites the file).
int migrate_from_dashboard_json(const QString& data_dir);

// The same on an open ledger (no transaction open) and the given file path.
int migrate_from_dashboard_json(FinanceDB& db, const QString& dashboard_path);

}  // namespace zorv::finance
