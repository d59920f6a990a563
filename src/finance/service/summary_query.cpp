/*
 * Adds up posted amounts per currency and direction through an aggregate function that SQLite
 * calls back. The function must be registered on a connection before the query is prepared there,
 * or SQLite does not know its name. Within a group, sum_step adds one value per row to a SumState,
 * and sum_final turns that state into text and frees it.
 */
#include "summary_query.h"

#include "compat/decimal.h"
#include "finance/finance_db.h"

#include <sqlite3.h>

namespace zorv::finance {

namespace {

// Lives in SQLite's zero-filled aggregate memory: all members start false/null.
struct SumState
{
    bool started;
    bool failed;
    Decimal* total;
};

void sum_step(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
    // The context is null when SQLite is out of memory. After a failure the remaining rows of the
    // group are passed over.
    if (!state || argc != 1 || state->failed) {
        return;
    }
    // The text is fetched before its byte count, since this call may convert the value and change
    // its length.
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text) {
        return;
    }
    const std::optional<Decimal> value = Decimal::parse(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    if (!value) {
        return;  // not a decimal: left out of the sum
    }
    try {
        if (!state->started) {
            state->total = new Decimal(*value);
            state->started = true;
        } else {
            *state->total = *state->total + *value;
        }
    } catch (const std::exception&) {
        // A C++ exception must not travel through SQLite's C code, so it is noted here and
        // reported by sum_final.
        state->failed = true;
    }
}

void sum_final(sqlite3_context* context)
{
    // Size 0 asks for the existing state without allocating one; it is null when no row was
    // stepped.
    auto* state = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
    if (state && state->failed) {
        delete state->total;
        sqlite3_result_error(context, "decimal sum out of range", -1);
        return;
    }
    const std::string text = state && state->total ? state->total->to_string() : std::string("0");
    if (state) {
        // SQLite releases the state's memory without running destructors, so the total has to be
        // deleted here.
        delete state->total;
        state->total = nullptr;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, which is gone when this function returns.
    sqlite3_result_text(context, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

void register_summary_functions(sqlite3* conn)
{
    if (!conn) {
        return;
    }
    const int rc = sqlite3_create_function_v2(conn, "zorv_decimal_sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
        nullptr, sum_step, sum_final, nullptr);
    if (rc != SQLITE_OK) {
        throw_database_error(conn, rc, "registering zorv_decimal_sum");
    }
}

std::vector<SummaryGroup> query_month_totals(sqlite3* conn, const QString& month)
{
    // Both uses of ?1 share one bind: "2024-05" is compared with the first 7 characters of the
    // date. COUNT(*) also counts rows whose amount the sum leaves out.
    Statement statement(conn,
        "SELECT currency, direction, zorv_decimal_sum(amount), COUNT(*) FROM transactions "
        "WHERE status = 'posted' AND substr(date, 1, length(?1)) = ?1 "
        "GROUP BY currency, direction ORDER BY currency, direction");
    statement.bind(1, month);
    std::vector<SummaryGroup> groups;
    while (statement.step()) {
        groups.push_back({statement.text(0), statement.text(1), statement.text(2), statement.integer(3)});
    }
    return groups;
}

}  // namespace zorv::finance
