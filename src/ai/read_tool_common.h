#pragma once

// What the agent's read-only query tools share: where they find the app's
// data, the ledger reader they open per call, the result shape, the limit and
// counting rules, keyword matching and the country words.

#include "compat/json_text.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zorv {

// A refusal of the ledger's own argument checks (a missing id, an unknown
// query or record), with its HTTP-style status.
class LedgerQueryError : public std::runtime_error
{
public:
    explicit LedgerQueryError(const QString& message, int status_code = 400)
        : std::runtime_error(message.toStdString())
        , status_code_(status_code)
    { }
    int status_code() const { return status_code_; }

private:
    int status_code_;
};

// One connection to the ledger, opened for one tool call and closed before
// the call returns. Results are the finance tool interface's JSON maps.
class LedgerReader
{
public:
    virtual ~LedgerReader() = default;
    // Throws LedgerQueryError for the interface's own refusals.
    virtual Json dispatch_query(const QString& query_name, const Json& params) = 0;
    // {"plans": [...]}, active and inactive.
    virtual Json list_all_plans() = 0;
    // {"transactions": [...]} of every status, at most `limit`.
    virtual Json list_all_transactions(int limit) = 0;
    // {"commits": [...]}, newest first, at most `limit`.
    virtual Json list_commits(int limit) = 0;
    virtual void close() = 0;
};

// Opens the ledger of the given data folder; throws when it cannot be opened.
using OpenLedgerReader = std::function<std::unique_ptr<LedgerReader>(const QString& data_dir)>;

// The ledger of `data_dir` through the finance tool interface. The folder is
// always passed on, so ZORV_FINANCE_DATA_DIR never redirects the assistant.
std::unique_ptr<LedgerReader> open_finance_ledger_reader(const QString& data_dir);

// Where the read tools find the app's data. Worker-thread code passes the
// window's data folder; nothing here is shared between calls.
struct ReadToolEnv
{
    QString data_dir {};  // the program's data folder; app_data_dir() when empty
    OpenLedgerReader open_ledger {};  // open_finance_ledger_reader when empty
};

// The data folder of `env`, created when missing (throws when it cannot be made).
QString read_tool_data_dir(const ReadToolEnv& env);
QString read_tool_file(const ReadToolEnv& env, const QString& name);
std::unique_ptr<LedgerReader> open_ledger(const ReadToolEnv& env);

// Closes the reader however the scope is left.
class LedgerScope
{
public:
    explicit LedgerScope(std::unique_ptr<LedgerReader> reader)
        : reader_(std::move(reader))
    { }
    ~LedgerScope();
    LedgerScope(const LedgerScope&) = delete;
    LedgerScope& operator=(const LedgerScope&) = delete;
    LedgerReader& operator*() const { return *reader_; }
    LedgerReader* operator->() const { return reader_.get(); }

private:
    std::unique_ptr<LedgerReader> reader_;
};

// {source, filters, count 0, items [], computed {}, unknowns []}.
Json read_result(const QString& source, const Json& filters = Json::object());
// The same with `error` (the dispatcher's form of a failed call).
Json read_error_result(const QString& source, const Json& filters, const QString& error);

// A whole number from a number (cut toward zero) or whole-number text, else
// `fallback`; then clamped to 1..maximum.
int limit_rule(const Json& value, int fallback, int maximum);
// The length of the first list among servers, schedule_events, plans,
// transactions, accounts, commits, batches and items; 0 when none.
int count_rule(const Json& result);
// Value of `field` (trimmed text, `fallback_key` when empty) -> number of items, in first-seen order.
Json count_by_key(const Json& items, const char* field, const char* fallback_key = "unknown");

// The case-folded one-line JSON text of the item (field names included).
QString matching_text(const Json& item);
bool keyword_matches(const Json& item, const QString& keyword);
// An empty list matches everything; otherwise any one keyword is enough.
bool keywords_match(const Json& item, const QStringList& keywords);

// Trimmed text of a loose value; empty for null.
QString text_value(const Json& value);
// The member of an object, or null.
const Json& member_of(const Json& object, const char* key);
// "1,234.5" -> 1234.5; 0.0 for anything that is no number.
double number_from_text(const Json& value);

// A JSON object read from a UTF-8 file; nothing when missing, unreadable or no object.
std::optional<Json> read_json_object_file(const QString& path);

// The country a model's filter value names: the names of the US, Japan,
// Singapore, Hong Kong and the UK, or any two-letter code; else empty.
QString country_filter(const QString& value);
// The country a user's text speaks of: a known country name (Latin names
// as whole words), else the first two-letter word that is not a common
// English word ("in", "do", ...); empty when none.
QString country_from_text(const QString& text);

}  // namespace zorv
