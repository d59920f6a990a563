#pragma once

// How values that enter the ledger are read: decimal text, whole numbers,
// truth values and ISO dates, with the ledger's readable messages.

#include "compat/json_text.h"
#include "compat/money_amount.h"
#include "finance/finance_db.h"

#include <QString>

namespace zorv::finance {

// The decimal rule: the text (a JSON number first written in its shortest
// form, 12.5 -> "12.5", 12 -> "12") parsed as a decimal and written back in
// its scientific-string form, keeping the written scale ("12.50", "1E+3",
// "1E-7", " 7 " -> "7"). Throws LedgerValueError "<field> must be a valid
// decimal, got '<value>'" for anything else, the non-finite Infinity and NaN
// included.
QString validate_decimal(const QString& field, const QString& text);
QString validate_decimal(const QString& field, const Json& value);

// An amount: the decimal rule, then the amount rule of compat/money_amount.h.
// Throws LedgerValueError "<field> must be greater than zero" (or "must not
// be negative" where 0 is allowed) or "<field> must be between 1E-8 and
// 1E+26, got '<value>'".
QString validate_amount(const QString& field, const QString& text, ZeroAmount zero);
QString validate_amount(const QString& field, const Json& value, ZeroAmount zero);

// A whole number: a JSON integer, a real cut toward zero, or text holding a
// whole number. Throws LedgerValueError "<field> must be a whole number, got
// '<value>'" otherwise.
long long whole_number(const QString& field, const Json& value);

// A truth value: a boolean, or a whole number (or text holding one) read as
// non-zero. Throws LedgerValueError "<field> must be a boolean, got '<value>'".
bool truth_value(const QString& field, const Json& value);

// Whether `text` is a real calendar date written YYYY-MM-DD.
bool is_iso_date(const QString& text);

// `value` clamped into lo..hi.
long long clamp_whole(long long value, long long lo, long long hi);

}  // namespace zorv::finance
