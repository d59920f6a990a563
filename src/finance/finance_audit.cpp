/*
 * Turns ledger records into JSON objects, writes those as one-line text, and rebuilds
 * transactions, plans and accounts from such text. On the way out a record passes through
 * record_to_json and then audit_json_text; transactions also have a direct writer,
 * transaction_state_json, which builds no JSON object. On the way back parse_stored_state yields
 * an object or nothing, and the three *_from_json functions read it through tolerant field readers
 * that put a fallback where a value is missing or unusable. The functions share no state, but the
 * key names tie writers and readers together: a key renamed on one side alone makes the reader
 * fall back silently.
 */
#include "finance_audit.h"

#include <cmath>
#include <limits>

namespace zorv::finance {

namespace {

// A null QString gives the same empty text as an empty one, so an unset field is written as "" and
// not as JSON null. That matters on reading, where null takes the fallback but "" does not.
std::string s(const QString& text)
{
    return text.toStdString();
}

// A text field of a stored state; numbers keep their written form.
QString text_field(const Json& state, const char* key, const QString& fallback = {})
{
    const auto it = state.find(key);
    // The end test has to come first, because the iterator may be dereferenced only when the key
    // was found.
    if (it == state.end() || it->is_null())
        return fallback;
    // Text comes back unchanged, the empty string included: a stored "currency": "" stays empty
    // and does not become the default currency.
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A bare number or boolean is accepted where text is expected: 12 reads as "12" and true as
    // "true".
    if (it->is_number() || it->is_boolean())
        return QString::fromStdString(dump_json(*it, JsonStyle::Line));
    // Arrays and objects have no sensible form as a single field, so they count as missing.
    return fallback;
}

// Accepts whole numbers, fractions, numeric text and booleans, tried in that order; a value that
// cannot be held in an int gives the fallback instead of a clipped number.
int int_field(const Json& state, const char* key, int fallback)
{
    const auto it = state.find(key);
    if (it == state.end() || it->is_null())
        return fallback;
    if (it->is_number_integer()) {
        // Read at 64 bits first so that the range can be tested before narrowing: 3000000000 takes
        // the fallback here, where a direct cast would give some unrelated int.
        const long long v = it->get<long long>();
        if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
            return fallback;
        return static_cast<int>(v);
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // Converting a NaN, an infinity or a double outside the int range to int is undefined
        // behaviour in C++, so these are turned away before the cast.
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<int>::max())
            return fallback;
        // The fraction is dropped towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int>(std::trunc(v));
    }
    if (it->is_string()) {
        bool ok = false;
        // The whole trimmed text must be a decimal int: " 12 " gives 12, while "12.5", "12 days"
        // and "" leave ok false and take the fallback.
        const int v = QString::fromStdString(it->get<std::string>()).trimmed().toInt(&ok);
        return ok ? v : fallback;
    }
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    return fallback;
}

// Numbers count as true when they are not zero. Text is not interpreted, unlike in int_field, so a
// stored "false" or "0" in quotes yields the fallback.
bool bool_field(const Json& state, const char* key, bool fallback)
{
    const auto it = state.find(key);
    if (it == state.end() || it->is_null())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_integer())
        return it->get<long long>() != 0;
    if (it->is_number_float())
        return it->get<double>() != 0.0;
    return fallback;
}

}  // namespace

// Members appear in the output in the order they are first assigned, so these lines fix the layout
// of the stored text. The balance goes out as text, which keeps its digits exactly as the record
// holds them.
Json record_to_json(const Account& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["name"] = s(r.name);
    j["account_type"] = s(r.account_type);
    j["currency"] = s(r.currency);
    j["balance"] = s(r.balance);
    j["notes"] = s(r.notes);
    j["is_active"] = r.is_active;
    j["created_at"] = s(r.created_at);
    j["updated_at"] = s(r.updated_at);
    return j;
}

Json record_to_json(const Transaction& r)
{
    // Filled in place: an import writes one of these per line, and looking up
    // each key before adding it costs more than the rest.
    Json j = Json::object();
    // A reference to the object inside j, so adding to it fills j itself.
    auto& fields = j.get_ref<Json::object_t&>();
    fields.reserve(19);
    // The qualified call reaches the underlying container and skips the map's own search for an
    // existing key. Nothing catches a repeated key here, so each must be added once.
    const auto add
        = [&fields](const char* key, const QString& value) { fields.Container::emplace_back(key, s(value)); };
    // The keys and their order must match those in transaction_state_json, whose text has to equal
    // the dump of this object. A new field belongs in both and in transaction_from_json, or it is
    // lost when a state is read back.
    add("id", r.id);
    add("direction", r.direction);
    add("amount", r.amount);
    add("currency", r.currency);
    add("date", r.date);
    add("account_id", r.account_id);
    add("to_account_id", r.to_account_id);
    add("counterparty", r.counterparty);
    add("description", r.description);
    add("category", r.category);
    add("tag", r.tag);
    add("status", r.status);
    add("source", r.source);
    add("import_batch_id", r.import_batch_id);
    add("external_id", r.external_id);
    add("raw_hash", r.raw_hash);
    add("notes", r.notes);
    add("created_at", r.created_at);
    add("updated_at", r.updated_at);
    return j;
}

Json record_to_json(const Plan& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["name"] = s(r.name);
    j["category"] = s(r.category);
    j["billing_type"] = s(r.billing_type);
    j["amount"] = s(r.amount);
    j["currency"] = s(r.currency);
    j["start_date"] = s(r.start_date);
    j["end_date"] = s(r.end_date);
    // Kept as a number, like installment_months below, while the amount and the rates stay text;
    // plan_from_json reads them back with int_field and text_field accordingly.
    j["day_of_month"] = r.day_of_month;
    j["notes"] = s(r.notes);
    j["tag"] = s(r.tag);
    j["tax_rate"] = s(r.tax_rate);
    j["installment_months"] = r.installment_months;
    j["interest_rate"] = s(r.interest_rate);
    j["settled_at"] = s(r.settled_at);
    j["expected_settlement_date"] = s(r.expected_settlement_date);
    j["is_active"] = r.is_active;
    j["created_at"] = s(r.created_at);
    j["updated_at"] = s(r.updated_at);
    return j;
}

Json record_to_json(const ImportBatch& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["source"] = s(r.source);
    j["status"] = s(r.status);
    j["row_count"] = r.row_count;
    j["committed_count"] = r.committed_count;
    j["skipped_count"] = r.skipped_count;
    j["notes"] = s(r.notes);
    j["created_at"] = s(r.created_at);
    j["updated_at"] = s(r.updated_at);
    j["commit_id"] = s(r.commit_id);
    return j;
}

Json record_to_json(const ImportRow& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["batch_id"] = s(r.batch_id);
    j["external_source"] = s(r.external_source);
    j["external_id"] = s(r.external_id);
    j["raw_hash"] = s(r.raw_hash);
    j["amount"] = s(r.amount);
    j["currency"] = s(r.currency);
    j["direction"] = s(r.direction);
    j["date"] = s(r.date);
    j["counterparty"] = s(r.counterparty);
    j["description"] = s(r.description);
    j["category"] = s(r.category);
    j["tag"] = s(r.tag);
    j["raw_text"] = s(r.raw_text);
    j["status"] = s(r.status);
    j["duplicate_of_id"] = s(r.duplicate_of_id);
    j["suggested_account_id"] = s(r.suggested_account_id);
    j["notes"] = s(r.notes);
    j["ai_confidence"] = s(r.ai_confidence);
    j["ai_reason"] = s(r.ai_reason);
    j["ai_question"] = s(r.ai_question);
    j["row_index"] = r.row_index;
    return j;
}

Json record_to_json(const PlanMatch& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["plan_id"] = s(r.plan_id);
    j["transaction_id"] = s(r.transaction_id);
    j["match_type"] = s(r.match_type);
    j["notes"] = s(r.notes);
    j["created_at"] = s(r.created_at);
    return j;
}

Json record_to_json(const LedgerCommit& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["operation"] = s(r.operation);
    j["description"] = s(r.description);
    j["affected_rows"] = r.affected_rows;
    j["status"] = s(r.status);
    j["idempotency_key"] = s(r.idempotency_key);
    j["created_at"] = s(r.created_at);
    j["undone_at"] = s(r.undone_at);
    j["undone_by_commit_id"] = s(r.undone_by_commit_id);
    return j;
}

Json record_to_json(const AuditEvent& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["commit_id"] = s(r.commit_id);
    j["entity_type"] = s(r.entity_type);
    j["entity_id"] = s(r.entity_id);
    j["action"] = s(r.action);
    // Both states are JSON texts already and are stored as plain strings, not as nested objects.
    // In the output their quotes are escaped once more, and a reader has to parse them a second
    // time to reach the fields.
    j["before_json"] = s(r.before_json);
    j["after_json"] = s(r.after_json);
    j["created_at"] = s(r.created_at);
    return j;
}

Json record_to_json(const BackupManifest& r)
{
    Json j = Json::object();
    j["id"] = s(r.id);
    j["backup_path"] = s(r.backup_path);
    j["manifest_path"] = s(r.manifest_path);
    j["sha256"] = s(r.sha256);
    j["schema_version"] = r.schema_version;
    j["created_at"] = s(r.created_at);
    j["notes"] = s(r.notes);
    return j;
}

namespace {

// Appends `text` as a JSON string the way dump_json writes it. The UTF-8 of
// a QString is always valid (a lone surrogate becomes "?"), and valid
// non-ASCII text is written as it is, so only the ASCII controls, quotes and
// backslashes need escaping.
void append_json_string(std::string& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the stretch not yet copied. Ordinary bytes only move p on, and the stretch is
    // appended in one go when an escape or the end is reached. For a"b the quote flushes a, adds
    // \", and the final append writes b.
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        // Without the unsigned cast, bytes of non-ASCII characters could be negative where char is
        // signed, fall below 0x20 and be escaped as if they were controls.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, static_cast<std::size_t>(p - run));
        // Skips the special byte itself, since the switch writes its replacement.
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0x0f]);
        }
    }
    // Writes what follows the last escape, or the whole text if there was none; for empty text it
    // adds nothing and the result is "".
    out.append(run, static_cast<std::size_t>(end - run));
    out.push_back('"');
}

}  // namespace

std::string transaction_state_json(const Transaction& r)
{
    std::string out;
    // A starting size to spare reallocations, not a limit; longer states simply grow the string.
    out.reserve(640);
    bool first = true;
    const auto add = [&](const char* key, const QString& value) {
        // The first member opens the object and later ones bring their own separator, so no
        // trailing comma has to be removed. Keys are copied without escaping and must therefore
        // hold no quotes, backslashes or controls.
        out += first ? "{\"" : ", \"";
        first = false;
        out += key;
        out += "\": ";
        append_json_string(out, value);
    };
    add("id", r.id);
    add("direction", r.direction);
    add("amount", r.amount);
    add("currency", r.currency);
    add("date", r.date);
    add("account_id", r.account_id);
    add("to_account_id", r.to_account_id);
    add("counterparty", r.counterparty);
    add("description", r.description);
    add("category", r.category);
    add("tag", r.tag);
    add("status", r.status);
    add("source", r.source);
    add("import_batch_id", r.import_batch_id);
    add("external_id", r.external_id);
    add("raw_hash", r.raw_hash);
    add("notes", r.notes);
    add("created_at", r.created_at);
    add("updated_at", r.updated_at);
    out.push_back('}');
    return out;
}

QString audit_json_text(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

// Blank text, broken JSON and valid JSON of another kind, such as null or [1], all give the same
// empty result, so a caller cannot tell these cases apart.
std::optional<Json> parse_stored_state(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    std::optional<Json> parsed = parse_json(text.toUtf8());
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

Transaction transaction_from_json(const Json& j)
{
    Transaction t;
    t.id = text_field(j, "id");
    // The fallback applies to a missing or null key only; a state written by this code holds all
    // these keys, so even its empty texts come back as they were.
    t.direction = text_field(j, "direction", QStringLiteral("expense"));
    t.amount = text_field(j, "amount", QStringLiteral("0"));
    t.currency = text_field(j, "currency", QStringLiteral("CNY"));
    t.date = text_field(j, "date");
    t.account_id = text_field(j, "account_id");
    t.to_account_id = text_field(j, "to_account_id");
    t.counterparty = text_field(j, "counterparty");
    t.description = text_field(j, "description");
    t.category = text_field(j, "category");
    t.tag = text_field(j, "tag");
    t.status = text_field(j, "status", QStringLiteral("posted"));
    t.source = text_field(j, "source", QStringLiteral("manual"));
    t.import_batch_id = text_field(j, "import_batch_id");
    t.external_id = text_field(j, "external_id");
    t.raw_hash = text_field(j, "raw_hash");
    t.notes = text_field(j, "notes");
    t.created_at = text_field(j, "created_at");
    t.updated_at = text_field(j, "updated_at");
    return t;
}

Plan plan_from_json(const Json& j)
{
    Plan p;
    p.id = text_field(j, "id");
    p.name = text_field(j, "name");
    p.category = text_field(j, "category", QStringLiteral("cost"));
    p.billing_type = text_field(j, "billing_type", QStringLiteral("monthly"));
    p.amount = text_field(j, "amount", QStringLiteral("0"));
    p.currency = text_field(j, "currency", QStringLiteral("CNY"));
    p.start_date = text_field(j, "start_date");
    p.end_date = text_field(j, "end_date");
    // Only the fit into an int is checked, not whether the number is a possible day of a month.
    p.day_of_month = int_field(j, "day_of_month", 1);
    p.notes = text_field(j, "notes");
    p.tag = text_field(j, "tag");
    p.tax_rate = text_field(j, "tax_rate", QStringLiteral("0"));
    p.installment_months = int_field(j, "installment_months", 1);
    p.interest_rate = text_field(j, "interest_rate", QStringLiteral("0"));
    p.settled_at = text_field(j, "settled_at");
    p.expected_settlement_date = text_field(j, "expected_settlement_date");
    p.is_active = bool_field(j, "is_active", true);
    p.created_at = text_field(j, "created_at");
    p.updated_at = text_field(j, "updated_at");
    return p;
}

Account account_from_json(const Json& j)
{
    Account a;
    a.id = text_field(j, "id");
    a.name = text_field(j, "name");
    a.account_type = text_field(j, "account_type", QStringLiteral("other"));
    a.currency = text_field(j, "currency", QStringLiteral("CNY"));
    a.balance = text_field(j, "balance", QStringLiteral("0"));
    a.notes = text_field(j, "notes");
    // A state without this flag gives an active account, and a stored 0 is read as inactive.
    a.is_active = bool_field(j, "is_active", true);
    a.created_at = text_field(j, "created_at");
    a.updated_at = text_field(j, "updated_at");
    return a;
}

}  // namespace zorv::finance
