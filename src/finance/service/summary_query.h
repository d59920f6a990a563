#pragma once

// The monthly totals, summed inside SQLite with an exact decimal aggregate so
// no row limit applies and no amount passes through a double.

#include <QString>
#include <vector>

struct sqlite3;

namespace zorv::finance {

// Registers the aggregate zorv_decimal_sum(text) on the connection: the exact
// decimal sum of the values that parse as decimals (others are left out),
// keeping the largest scale of its terms; "0" for no term. Safe to repeat.
void register_summary_functions(sqlite3* conn);

struct SummaryGroup
{
    QString currency;
    QString direction;
    QString total;  // decimal text
    long long count = 0;
};

// Posted transactions whose date starts with `month`, grouped by currency and
// direction, ordered by currency and direction.
std::vector<SummaryGroup> query_month_totals(sqlite3* conn, const QString& month);

}  // namespace zorv::finance
