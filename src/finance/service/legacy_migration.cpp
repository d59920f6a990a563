/*
 * Turns the entries of a JSON list into plans, inserts them in one database transaction and then
 * removes the list from the file. The field helpers read one key each, use a fallback when it is
 * missing and throw when its value cannot be used, which leaves the loop before the commit. The
 * file is rewritten only after the commit, so a failure between the two leaves the entries in both
 * places; the lookup by id then keeps the next run from inserting them twice.
 */
#include "legacy_migration.h"

#include "compat/atomic_file.h"
#include "compat/decimal.h"
#include "compat/json_text.h"
#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/dashboard_core/json_values.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace zorv::finance {

namespace {

// Being noreturn, it lets the field helpers end on a call to it without returning a value. Both
// texts go into one arg call, so a "%2" inside an entry's id is not taken for a placeholder.
[[noreturn]] void cannot_migrate(const QString& entry_id, const QString& reason)
{
    throw MigrationError(QStringLiteral("Cannot migrate legacy plan '%1': %2").arg(entry_id, reason).toStdString());
}

// A text field: a string as found, a number as its text; null, booleans and
// structured values cannot be written as text.
QString text_field(const Json& entry, const char* key, const QString& fallback, const QString& entry_id)
{
    // Only a missing key gives the fallback. A key that is present with null goes on to the
    // refusal at the end.
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return fallback;
    }
    if (it->is_string() || it->is_number()) {
        if (it->is_number_float() && !std::isfinite(it->get<double>())) {
            cannot_migrate(entry_id, QStringLiteral("%1 is not a finite number").arg(QLatin1String(key)));
        }
        return json_value_text(*it);
    }
    cannot_migrate(entry_id,
        QStringLiteral("%1 must be text, got %2")
            .arg(QLatin1String(key), QString::fromStdString(dump_json(*it, JsonStyle::Line))));
}

bool is_non_finite_word(const QString& text)
{
    // The anchors demand that the whole trimmed text is such a word: " -Infinity " and "sNaN12"
    // match, "info" does not.
    static const QRegularExpression pattern(
        QStringLiteral("^[+-]?(inf|infinity|s?nan[0-9]*)$"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text.trimmed()).hasMatch();
}

// A decimal field: its text (a number in its shortest form) in the decimal's
// canonical form; text that does not parse is kept as written, but the
// non-finite Infinity and NaN are refused.
QString decimal_field(const Json& entry, const char* key, const QString& fallback, const QString& entry_id)
{
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return fallback;
    }
    // Checked here although text_field checks the type too, so that the message asks for a number
    // and not for text.
    if (!it->is_string() && !it->is_number()) {
        cannot_migrate(entry_id,
            QStringLiteral("%1 must be a number, got %2")
                .arg(QLatin1String(key), QString::fromStdString(dump_json(*it, JsonStyle::Line))));
    }
    // The key is known to exist at this point, so the fallback cannot come back from this call.
    const QString text = text_field(entry, key, fallback, entry_id);
    if (const std::optional<Decimal> value = Decimal::parse(text)) {
        return value->to_qstring();
    }
    if (is_non_finite_word(text)) {
        cannot_migrate(entry_id, QStringLiteral("%1 is not a finite number: '%2'").arg(QLatin1String(key), text));
    }
    // So "12.50" stays "12.50", "abc" is passed on as "abc", and "NaN" has been refused above.
    return text;
}

// Reads an integer, a real cut toward zero, or text holding an integer: 3.7 gives 3, -3.7 gives -3
// and "5" gives 5. Other types, such as true or null, leave the value unset and end in the one
// refusal below.
int whole_field(const Json& entry, const char* key, int fallback, const QString& entry_id)
{
    const auto it = entry.find(key);
    if (it == entry.end()) {
        return fallback;
    }
    std::optional<long long> value;
    if (it->is_number_integer()) {
        // A large unsigned number must not reach the signed read: 18446744073709551615 would turn
        // into -1 and pass the range check. Left unset, it is refused.
        if (!it->is_number_unsigned() || it->get<unsigned long long>() <= 0x7fffffffULL) {
            value = it->get<long long>();
        }
    } else if (it->is_number_float()) {
        const double number = it->get<double>();
        if (std::isfinite(number)) {
            value = static_cast<long long>(std::trunc(number));
        }
    } else if (it->is_string()) {
        value = parse_integer(QString::fromStdString(it->get<std::string>()));
    }
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        cannot_migrate(entry_id,
            QStringLiteral("%1 must be a whole number, got %2")
                .arg(QLatin1String(key), QString::fromStdString(dump_json(*it, JsonStyle::Line))));
    }
    return static_cast<int>(*value);
}

// Builds the plan without touching the database. An entry with nothing but an id becomes an active
// monthly cost of 0 CNY that starts today, on day 1 of the month, with one installment.
Plan plan_from_entry(const Json& entry, const QString& id, const QString& now, const QString& today)
{
    Plan plan;
    plan.id = id;
    plan.name = text_field(entry, "name", {}, id);
    plan.category = text_field(entry, "category", QStringLiteral("cost"), id);
    plan.billing_type = text_field(entry, "billing_type", QStringLiteral("monthly"), id);
    plan.amount = decimal_field(entry, "amount", QStringLiteral("0"), id);
    plan.currency = text_field(entry, "currency", QStringLiteral("CNY"), id);
    plan.start_date = text_field(entry, "start_date", today, id);
    plan.end_date = text_field(entry, "end_date", {}, id);
    plan.day_of_month = whole_field(entry, "day_of_month", 1, id);
    plan.notes = text_field(entry, "notes", {}, id);
    plan.tag = text_field(entry, "tag", {}, id);
    plan.tax_rate = decimal_field(entry, "tax_rate", QStringLiteral("0"), id);
    plan.installment_months = whole_field(entry, "installment_months", 1, id);
    plan.interest_rate = decimal_field(entry, "interest_rate", QStringLiteral("0"), id);
    plan.settled_at = text_field(entry, "settled_at", {}, id);
    plan.expected_settlement_date = text_field(entry, "expected_settlement_date", {}, id);
    plan.is_active = true;
    plan.created_at = now;
    plan.updated_at = now;
    return plan;
}

// The id of a legacy entry: empty when missing, null or empty.
QString entry_id(const Json& entry)
{
    const auto it = entry.find("id");
    if (it == entry.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string() && !it->is_number()) {
        // There is no usable id to name the entry by, so the JSON text of the bad value takes its
        // place in the message.
        cannot_migrate(QString::fromStdString(dump_json(*it, JsonStyle::Line)), QStringLiteral("id must be text"));
    }
    return json_value_text(*it);
}

}  // namespace

// A file that is missing, unreadable or not a JSON object counts as nothing to move: the result is
// 0 and the file is left as it is.
int migrate_from_dashboard_json(FinanceDB& db, const QString& dashboard_path)
{
    if (!QFile::exists(dashboard_path)) {
        return 0;
    }
    const std::optional<QByteArray> bytes = read_whole_file(dashboard_path);
    if (!bytes) {
        return 0;
    }
    std::optional<Json> document = parse_json(*bytes);
    if (!document || !document->is_object()) {
        return 0;
    }
    const auto list = document->find("subscriptions");
    // Comes before the list check, so a value that counts as false ends quietly instead of raising
    // an error.
    if (list == document->end() || !loose_truth(*list)) {
        return 0;
    }
    if (!list->is_array()) {
        throw MigrationError("Cannot migrate legacy plans: 'subscriptions' is not a list");
    }

    FinanceRepository repo(db);
    // The clock is read once, so the plans of one run share their timestamps and the default start
    // date belongs to the same moment.
    const QDateTime started = repo.now();
    const QString now = ledger_timestamp(started);
    const QString today = started.date().toString(QStringLiteral("yyyy-MM-dd"));
    int inserted = 0;
    {
        TransactionScope transaction(db.conn());
        int position = 0;
        for (const Json& entry : *list) {
            // Counts from 1 and includes skipped entries, so the message gives the entry's place
            // in the list.
            ++position;
            if (!entry.is_object()) {
                throw MigrationError(QStringLiteral("Cannot migrate legacy plans: entry %1 is not an object")
                                         .arg(position)
                                         .toStdString());
            }
            const QString id = entry_id(entry);
            // Also covers repeats within the list: of two entries with the id "a", the second
            // finds the plan just inserted and is skipped. Skipped entries are not counted in the
            // result.
            if (id.isEmpty() || repo.get_plan(id)) {
                continue;
            }
            Plan plan = plan_from_entry(entry, id, now, today);
            repo.insert_plan(plan);
            ++inserted;
        }
        transaction.commit();
    }

    // Must stay after the commit: with the file rewritten first, a failed commit would lose the
    // plans from both places.
    document->erase("subscriptions");
    QString error;
    if (!save_file_atomic(dashboard_path, dump_json_bytes(*document, JsonStyle::Pretty), &error)) {
        throw std::runtime_error("Cannot rewrite " + dashboard_path.toStdString() + ": " + error.toStdString());
    }
    return inserted;
}

int migrate_from_dashboard_json(const QString& data_dir)
{
    // Opened outside the try block, because a constructor that throws leaves no object to close.
    FinanceDB db(QDir(data_dir).filePath(QStringLiteral("finance.db")));
    try {
        const int count = migrate_from_dashboard_json(db, QDir(data_dir).filePath(QStringLiteral("dashboard.json")));
        db.close();
        return count;
    } catch (...) {
        db.close();
        // Rethrows the same exception, so the caller can still tell a MigrationError from other
        // errors.
        throw;
    }
}

}  // namespace zorv::finance
