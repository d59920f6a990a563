#pragma once

// The program's start-up sequence: the application object, the single
// instance, the launch language, the data folder, the legacy migration and
// the ledger, then the main window and the event loop. Bad data never stops
// the start: a migration or ledger that fails is reported in a dialog and the
// window opens without the ledger.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zorv {

namespace finance {
class FinanceDB;
class FinanceService;
}  // namespace finance

class MainWindow;

inline constexpr char LEDGER_FILENAME[] = "finance.db";
inline constexpr char LEDGER_BACKUP_DIRNAME[] = "finance_backups";

// The ledger the user interface works on, kept for the life of the process.
struct LedgerHandles
{
    std::unique_ptr<finance::FinanceDB> db;
    std::unique_ptr<finance::FinanceService> service;
    QString migration_error;  // not empty: the legacy plans could not be moved this time
    QString open_error;  // not empty: the ledger could not be opened (service is null)
    int migrated = 0;

    LedgerHandles();
    ~LedgerHandles();
    LedgerHandles(LedgerHandles&&) noexcept;
    LedgerHandles& operator=(LedgerHandles&&) noexcept;
};

// Opens finance.db in `data_dir`, moves a legacy plan list from
// dashboard.json into it, then makes its service with the backup folder
// finance_backups. Never throws; every failure lands in the result, and no
// file is deleted.
LedgerHandles open_ledger(const QString& data_dir);

// The readable report of the ledger problems of `ledger` in `lang`, or
// empty when there were none.
QString startup_problem_title(const QString& lang);
QString startup_problem_message(const LedgerHandles& ledger, const QString& lang);

struct StartupHooks
{
    // Runs once the main window has started (shown, rates requested).
    std::function<void(MainWindow&)> window_started;
};

// The whole sequence; `args` are the arguments after the program name.
// Returns the process exit status: 0 after a hand-over to the running
// instance or a normal quit, 1 when the single-instance channel or the data
// folder cannot be set up, 2 for a bad --lang.
int run_app(const QStringList& args, const StartupHooks& hooks = {});

}  // namespace zorv
