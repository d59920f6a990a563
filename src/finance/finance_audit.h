#pragma once

// The JSON forms of the ledger's records: written into audit events (one line,
// fields in declaration order, non-ASCII as is) and read back by the undo and
// the replay of idempotent writes.

#include "compat/json_text.h"
#include "finance_models.h"

#include <QString>
#include <optional>

namespace zorv::finance {

// Every field in declaration order; texts as strings, whole numbers as
// numbers, booleans as true/false.
Json record_to_json(const Account& record);
Json record_to_json(const Transaction& record);
Json record_to_json(const Plan& record);
Json record_to_json(const ImportBatch& record);
Json record_to_json(const ImportRow& record);
Json record_to_json(const PlanMatch& record);
Json record_to_json(const LedgerCommit& record);
Json record_to_json(const AuditEvent& record);
Json record_to_json(const BackupManifest& record);

// The stored text of an entity: the one-line JSON form ("{"id": "…", …}").
QString audit_json_text(const Json& value);
template <class Record> QString audit_json_text_of(const Record& record)
{
    return audit_json_text(record_to_json(record));
}

// The one-line JSON text of a transaction's state, UTF-8: the same text as
// dump_json(record_to_json(txn), JsonStyle::Line), written directly (an
// import writes one per line).
std::string transaction_state_json(const Transaction& txn);

// A stored state read back: nothing when the text is empty, not valid JSON,
// or not an object.
std::optional<Json> parse_stored_state(const QString& text);

// A parsed stored state to a record. Missing (or null) fields take the
// ledger's defaults: a transaction "expense", "0", "CNY", "posted", "manual";
// a plan "cost", "monthly", "0", "CNY", day 1, rates "0", one instalment,
// active; an account "other", "CNY", balance "0", active; other texts empty.
Transaction transaction_from_json(const Json& state);
Plan plan_from_json(const Json& state);
Account account_from_json(const Json& state);

}  // namespace zorv::finance
