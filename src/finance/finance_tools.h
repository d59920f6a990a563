#pragma once

// The finance tool interface: a facade over one FinanceService that takes
// loose JSON request values (trimmed, defaulted, clamped) and returns JSON
// maps. Queries, writes and the CSV import steps are offered one by one and
// through three dispatchers by name. Failures of its own argument checks are
// FinanceToolError with an HTTP-style status; failures of the service and the
// importers pass through unchanged.

#include "compat/json_text.h"
#include "finance/service/finance_service.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <array>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace zorv::finance {

class FinanceToolError : public std::runtime_error
{
public:
    explicit FinanceToolError(const QString& message, int status_code = 400)
        : std::runtime_error(message.toStdString())
        , status_code_(status_code)
    { }
    int status_code() const { return status_code_; }

private:
    int status_code_;
};

inline constexpr std::array<std::string_view, 3> REVIEWABLE_IMPORT_ROW_STATUSES = {"pending", "approved", "rejected"};

// The adapter's data folder: a non-blank argument, else the trimmed
// ZORV_FINANCE_DATA_DIR, else the program's data folder; a leading "~" is the
// home folder.
QString resolve_data_dir(const QString& raw_data_dir = {});

// A FinanceService on finance.db in the resolved folder (created when
// missing), with its snapshots in finance_backups there.
std::unique_ptr<FinanceService> build_finance_service(const QString& data_dir = {});

class FinanceToolAdapter;
// A new adapter with a connection of its own; close it after use.
std::unique_ptr<FinanceToolAdapter> build_adapter(const QString& data_dir = {});

// CSV text written as UTF-8 to a new file readable only by this user (mode
// 0600) under a random name ending in ".csv" in the system's temporary
// folder; the file is removed when the returned object is destroyed.
std::unique_ptr<QTemporaryFile> write_private_temp_csv(const QString& csv_text);
// The same for text that is UTF-8 already.
std::unique_ptr<QTemporaryFile> write_private_temp_csv(QByteArrayView utf8);

class FinanceToolAdapter final
{
public:
    explicit FinanceToolAdapter(std::unique_ptr<FinanceService> service);
    ~FinanceToolAdapter();
    FinanceToolAdapter(const FinanceToolAdapter&) = delete;
    FinanceToolAdapter& operator=(const FinanceToolAdapter&) = delete;

    // Closes the service's database connection.
    void close();
    FinanceService& service() { return *service_; }

    // Every operation reads its arguments from `args`, a JSON object (anything
    // else counts as empty); see the dispatch tables for names and defaults.
    // Queries.
    Json get_finance_summary(const Json& args);
    Json list_accounts(const Json& args);
    Json list_transactions(const Json& args);
    Json list_plans(const Json& args);
    Json list_import_batches(const Json& args);
    Json get_import_batch(const Json& args);
    Json list_commits(const Json& args);
    Json get_commit_detail(const Json& args);
    // Writes.
    Json create_account(const Json& args);
    Json create_transaction(const Json& args);
    Json create_plan(const Json& args);
    Json update_plan(const Json& args);
    Json delete_plan(const Json& args);
    Json undo_commit(const Json& args);
    // Import steps. The create and commit replies hold what get_import_batch
    // gives, less the rows when include_rows is false.
    Json create_import_batch(const Json& args);
    Json review_import_row(const Json& args);
    Json commit_import_batch(const Json& args);

    // By name: "summary", "accounts", "transactions", "plans", "import_batches",
    // "import_batch", "commits", "commit_detail" (else 404 "unknown query").
    Json dispatch_query(const QString& query_name, const Json& params = nullptr);
    // "create_account", "create_transaction", "create_plan", "update_plan",
    // "delete_plan", "undo_commit" (else 400 "unknown action").
    Json dispatch_write(const QString& action, const Json& payload = nullptr);
    // "create_batch"/"create_import_batch", "review_row"/"review_import_row",
    // "commit_batch"/"commit_import_batch" (else 400 "unknown import action").
    Json dispatch_import(const QString& action, const Json& payload = nullptr);

    // The one-line JSON text of a result as UTF-8 (", " and ": ", non-ASCII as is).
    static QByteArray dump_json(const Json& data);

private:
    // {"batch": the batch map} and, when `with_rows`, "rows": its row maps in
    // row order; an unknown batch is a 404.
    Json batch_reply(const QString& batch_id, bool with_rows);

    std::unique_ptr<FinanceService> service_;
};

// ---- request value rules ----

// An absent or null value gives `fallback`; anything else its text, trimmed
// (12 -> "12", 12.5 -> "12.5", 12.0 -> "12.0").
QString _normalize_str(const Json& args, const char* key, const QString& fallback = {});
// A whole number, a real cut toward zero, or text holding a whole number;
// anything else gives `fallback`. Then raised to `min_value` and lowered to
// `max_value` when that is given.
long long _normalize_int(const Json& args, const char* key, long long fallback, long long min_value,
    std::optional<long long> max_value = std::nullopt);
// False for an absent value, false, zero and empty text; true otherwise (the
// text "false" included).
bool _normalize_truth(const Json& args, const char* key);

}  // namespace zorv::finance
