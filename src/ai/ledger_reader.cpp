#include "ai/read_tool_common.h"

namespace zorv {

std::unique_ptr<LedgerReader> open_finance_ledger_reader(const QString& data_dir)
{
    Q_UNUSED(data_dir);
    throw std::runtime_error("The finance ledger is not available in this build.");
}

}  // namespace zorv
