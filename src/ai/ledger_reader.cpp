#include "ai/read_tool_common.h"
#include "finance/finance_tools.h"

namespace zorv {

namespace {

// The finance tool interface's adapter, one connection per reader.
class FinanceLedgerReader final : public LedgerReader
{
public:
    explicit FinanceLedgerReader(std::unique_ptr<finance::FinanceToolAdapter> adapter)
        : adapter_(std::move(adapter))
    { }

    Json dispatch_query(const QString& query_name, const Json& params) override
    {
        try {
            return adapter_->dispatch_query(query_name, params);
        } catch (const finance::FinanceToolError& error) {
            throw LedgerQueryError(QString::fromUtf8(error.what()), error.status_code());
        }
    }
    Json list_all_plans() override { return adapter_->list_plans(Json {{"active_only", false}}); }
    Json list_all_transactions(int limit) override
    {
        return adapter_->list_transactions(Json {{"status", ""}, {"limit", limit}});
    }
    Json list_commits(int limit) override { return adapter_->list_commits(Json {{"limit", limit}}); }
    void close() override { adapter_->close(); }

private:
    std::unique_ptr<finance::FinanceToolAdapter> adapter_;
};

}  // namespace

std::unique_ptr<LedgerReader> open_finance_ledger_reader(const QString& data_dir)
{
    // The folder is never left empty here: an empty one would let
    // ZORV_FINANCE_DATA_DIR point the assistant at another ledger.
    if (data_dir.trimmed().isEmpty())
        throw std::runtime_error("The finance ledger needs the application's data folder.");
    return std::make_unique<FinanceLedgerReader>(finance::build_adapter(data_dir));
}

}  // namespace zorv
