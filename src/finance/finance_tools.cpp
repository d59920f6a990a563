/*
 * Turns loosely typed JSON requests into calls on the finance service and its records back into
 * JSON replies. A dispatcher trims the operation's name and picks a handler, which reads its
 * arguments through the _normalize functions, calls the service and builds an object. Handlers
 * share no state but the service that the adapter owns, so a write is seen by later calls only
 * through that service. Bad requests are raised as FinanceToolError with an HTTP-like code, 400 or
 * 404, while some commit checks raise LedgerValueError instead. The build functions choose the
 * data folder and create it before the database is opened in it.
 */
#include "finance_tools.h"

#include "compat/number_text.h"
#include "compat/text_util.h"
#include "compat/unicode_text.h"
#include "core/dashboard_core/json_values.h"
#include "core/data_folder.h"
#include "finance/finance_audit.h"
#include "finance/importers/importer_base.h"
#include "finance/plan_bridge.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace zorv::finance {

namespace {

// The members of a request object, less those whose value is null: a null
// value counts as absent, so the operation's default applies.
Json without_null_members(const Json& payload)
{
    // A payload that is no object gives an empty object, so a handler that needs an argument fails
    // with its own "required" error. Only the top level is filtered: nulls inside a nested object
    // stay, and update_plan drops those of "updates" itself.
    Json args = Json::object();
    if (payload.is_object()) {
        for (auto it = payload.begin(); it != payload.end(); ++it) {
            if (!it.value().is_null()) {
                args[it.key()] = it.value();
            }
        }
    }
    return args;
}

// Whether UTF-8 text holds white space only, read as far as its first other
// character. Anything that is not well-formed UTF-8 counts as a character.
bool is_blank_utf8(std::string_view text)
{
    // The index moves by whole characters, not bytes. The check for length 0 must come first: it
    // ends the loop on malformed text, where adding the length would never advance. Empty text
    // runs no step and counts as blank.
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = utf8_char_at(text, i);
        if (c.length == 0 || !is_unicode_space(c.code)) {
            return false;
        }
        i += c.length;
    }
    return true;
}

// Looks up an argument without copying it, which matters for a statement's text. The reference
// points into args, so args must outlive it and keep that member. A missing key, or args that is
// no object, gives null, so callers need a single test for "not given".
const Json& member(const Json& args, const char* key)
{
    // Static because it is returned by reference: a local null would be gone by the time the
    // caller looks at it.
    static const Json absent;
    if (!args.is_object()) {
        return absent;
    }
    const auto it = args.find(key);
    return it == args.end() ? absent : *it;
}

// Replaces a leading "~" as a shell would, since Qt's file classes don't. Only "~" alone or "~/"
// counts; a path such as "~name/x" comes back unchanged.
QString expand_home(const QString& path)
{
    if (path == QLatin1String("~")) {
        return QDir::homePath();
    }
    if (path.startsWith(QLatin1String("~/"))) {
        // Dropping only the tilde keeps the slash as separator: "~/ledger" becomes the home path
        // followed by "/ledger".
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

// Picks the record_to_json overload by the element type and keeps the order the service gave. No
// records gives an empty array, never null, so clients can always iterate over the reply.
template <class Record> Json records_json(const std::vector<Record>& records)
{
    Json list = Json::array();
    for (const Record& record : records) {
        list.push_back(record_to_json(record));
    }
    return list;
}

// Whether an import step's reply lists the batch's rows: yes unless the
// caller gives include_rows as a false value (false, 0, empty text). A large
// statement's rows make a reply many times the size of its request.
bool rows_wanted(const Json& args)
{
    const Json& value = member(args, "include_rows");
    return value.is_null() || loose_truth(value);
}

// Reads an argument the operation can't do without. Absent, null, empty and white-space-only
// values are all refused with code 400; what is returned is trimmed and not empty.
QString required(const Json& args, const char* key)
{
    const QString value = _normalize_str(args, key);
    if (value.isEmpty()) {
        throw FinanceToolError(QString::fromLatin1(key) + QStringLiteral(" required"), 400);
    }
    return value;
}

}  // namespace

// ---- value rules ----

QString _normalize_str(const Json& args, const char* key, const QString& fallback)
{
    const Json& value = member(args, key);
    // The fallback stands in only for an absent or null value. Text that is given but blank is
    // trimmed to empty and returned as such, so a caller can pass "" to override a default.
    if (value.is_null()) {
        return fallback;
    }
    return trim_unicode(json_value_text(value));
}

// Reads a whole number from a JSON integer, float or numeric text and brings it into the range
// from min_value to max_value. Values that can't be read, such as true, an array or "abc", give
// the fallback rather than an error. With a range of 1 to 10000, 12.9 becomes 12, 0 becomes 1 and
// "20000" becomes 10000.
long long _normalize_int(
    const Json& args, const char* key, long long fallback, long long min_value, std::optional<long long> max_value)
{
    const Json& value = member(args, key);
    long long result = fallback;
    if (value.is_number_integer()) {
        // An unsigned value above the signed maximum is held at that maximum. Converted directly
        // it would wrap: 18446744073709551615 would turn into -1 and then be raised to min_value
        // instead of lowered to max_value.
        result = value.is_number_unsigned() && value.get<unsigned long long>() > 0x7fffffffffffffffULL
            ? std::numeric_limits<long long>::max()
            : value.get<long long>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // NaN and the infinities keep the fallback, as they have no whole-number counterpart.
        if (std::isfinite(number)) {
            // Converting a double outside the range of long long is undefined behaviour, so the
            // size is tested first. The bound 9.2e18 lies just under the limit of about 9.223e18;
            // anything at or beyond it goes to the nearest end of the range. Truncation is toward
            // zero, so -3.7 becomes -3.
            result = std::fabs(number) < 9.2e18
                ? static_cast<long long>(std::trunc(number))
                : (number < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max());
        }
    } else if (value.is_string()) {
        if (const std::optional<long long> number = parse_integer(QString::fromStdString(value.get<std::string>()))) {
            result = *number;
        }
    }
    // The limits are applied last and to the fallback as well, so the result keeps to the range
    // whichever branch produced it.
    if (result < min_value) {
        result = min_value;
    }
    if (max_value && result > *max_value) {
        result = *max_value;
    }
    return result;
}

bool _normalize_truth(const Json& args, const char* key)
{
    return loose_truth(member(args, key));
}

// ---- building ----

QString resolve_data_dir(const QString& raw_data_dir)
{
    const QString given = trim_unicode(raw_data_dir);
    if (!given.isEmpty()) {
        return expand_home(raw_data_dir);
    }
    // The environment variable is consulted only when the caller names no folder, and the
    // application's own data folder only when both are blank.
    const QString from_env = trim_unicode(qEnvironmentVariable("ZORV_FINANCE_DATA_DIR"));
    if (!from_env.isEmpty()) {
        return expand_home(from_env);
    }
    return app_data_dir();
}

// Opens the ledger in the resolved folder, with the database file and the backup folder side by
// side. The service takes ownership of the database object, so the connection belongs to the
// service and not to the caller.
std::unique_ptr<FinanceService> build_finance_service(const QString& data_dir)
{
    const QString folder = resolve_data_dir(data_dir);
    // The folder must exist before the database file can be created in it. mkpath makes missing
    // parents too and succeeds if the folder is already there, so this is harmless on later
    // starts.
    if (!QDir().mkpath(folder)) {
        throw std::runtime_error("Cannot create the data folder " + folder.toStdString());
    }
    const QDir dir(folder);
    auto db = std::make_unique<FinanceDB>(dir.filePath(QStringLiteral("finance.db")));
    return std::make_unique<FinanceService>(std::move(db), dir.filePath(QStringLiteral("finance_backups")));
}

std::unique_ptr<FinanceToolAdapter> build_adapter(const QString& data_dir)
{
    return std::make_unique<FinanceToolAdapter>(build_finance_service(data_dir));
}

std::unique_ptr<QTemporaryFile> write_private_temp_csv(const QString& csv_text)
{
    // The temporary byte array lives until the end of this statement, so the view onto it stays
    // valid for the whole call.
    return write_private_temp_csv(QByteArrayView(csv_text.toUtf8()));
}

// Puts the text in a uniquely named file that importers can open by path. The caller owns the
// returned object, and the file is removed when that object is destroyed, so it must be kept until
// reading is done.
std::unique_ptr<QTemporaryFile> write_private_temp_csv(QByteArrayView utf8)
{
    auto file
        = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("zorv-import-XXXXXX.csv")));
    file->setAutoRemove(true);
    if (!file->open()) {
        throw std::runtime_error("Cannot create a temporary file: " + file->errorString().toStdString());
    }
    // Access is narrowed to the owner while the file is still empty, before any statement text is
    // written to it.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Flushing is part of the check because written bytes may still sit in Qt's buffer: an error
    // such as a full disk could otherwise appear only at close, and the importer would read a
    // cut-off statement.
    if (file->write(utf8.data(), utf8.size()) != utf8.size() || !file->flush()) {
        throw std::runtime_error("Cannot write a temporary file: " + file->errorString().toStdString());
    }
    // Closing releases the handle so that the importer can open the file by name. It doesn't
    // remove the file; that waits for the object's destruction.
    file->close();
    return file;
}

// ---- adapter ----

FinanceToolAdapter::FinanceToolAdapter(std::unique_ptr<FinanceService> service)
    : service_(std::move(service))
{ }

FinanceToolAdapter::~FinanceToolAdapter() = default;

void FinanceToolAdapter::close()
{
    service_->close();
}

QByteArray FinanceToolAdapter::dump_json(const Json& data)
{
    return dump_json_bytes(data, JsonStyle::Line);
}

Json FinanceToolAdapter::get_finance_summary(const Json& args)
{
    Json result = Json::object();
    result["summary"] = service_->get_finance_summary(_normalize_str(args, "month"));
    return result;
}

Json FinanceToolAdapter::list_accounts(const Json& args)
{
    Json result = Json::object();
    result["accounts"] = records_json(service_->list_accounts(_normalize_truth(args, "active_only")));
    return result;
}

// Builds the filter from the arguments, where an empty field adds no condition. Leaving out
// "status" therefore lists posted transactions, while giving "status" as "" lists those of any
// status.
Json FinanceToolAdapter::list_transactions(const Json& args)
{
    TransactionFilter filter;
    filter.status = _normalize_str(args, "status", QStringLiteral("posted"));
    filter.month = _normalize_str(args, "month");
    filter.direction = _normalize_str(args, "direction");
    filter.account_id = _normalize_str(args, "account_id");
    filter.keyword = _normalize_str(args, "keyword");
    filter.source = _normalize_str(args, "source");
    // The minimum of 1 also keeps a negative limit, which the filter takes as "no limit", from
    // reaching the query: -1 asks for one row, not for the whole ledger.
    filter.limit = _normalize_int(args, "limit", 500, 1, 10000);
    filter.offset = _normalize_int(args, "offset", 0, 0);
    Json result = Json::object();
    result["transactions"] = records_json(service_->list_transactions(filter));
    return result;
}

Json FinanceToolAdapter::list_plans(const Json& args)
{
    Json result = Json::object();
    result["plans"] = records_json(service_->list_plans(_normalize_truth(args, "active_only")));
    return result;
}

Json FinanceToolAdapter::list_import_batches(const Json& args)
{
    Json result = Json::object();
    result["batches"] = records_json(service_->list_import_batches(_normalize_int(args, "limit", 50, 1, 1000)));
    return result;
}

Json FinanceToolAdapter::get_import_batch(const Json& args)
{
    return batch_reply(required(args, "batch_id"), true);
}

// Reads the batch from the service by its id, so the create and commit steps that end here report
// what is stored rather than what they sent. Without rows the "rows" member is left out
// altogether, which a client can tell apart from a batch with an empty list.
Json FinanceToolAdapter::batch_reply(const QString& batch_id, bool with_rows)
{
    const std::optional<ImportBatch> batch = service_->get_import_batch(batch_id);
    if (!batch) {
        throw FinanceToolError(QStringLiteral("Import batch '%1' not found").arg(batch_id), 404);
    }
    Json result = Json::object();
    result["batch"] = record_to_json(*batch);
    if (with_rows) {
        result["rows"] = records_json(service_->list_import_rows(batch_id));
    }
    return result;
}

Json FinanceToolAdapter::list_commits(const Json& args)
{
    Json result = Json::object();
    result["commits"] = records_json(
        service_->list_commits(_normalize_int(args, "limit", 50, 1, 1000), _normalize_int(args, "offset", 0, 0)));
    return result;
}

Json FinanceToolAdapter::get_commit_detail(const Json& args)
{
    const QString commit_id = required(args, "commit_id");
    Json detail = service_->get_commit_detail(commit_id);
    // The service reports an unknown commit as an empty result, which is turned into a 404 here so
    // that a client doesn't take it for a commit without details.
    if (detail.empty()) {
        throw FinanceToolError(QStringLiteral("Commit '%1' not found").arg(commit_id), 404);
    }
    return detail;
}

// Amounts are handed on as text, here and in the other create operations, so a JSON number and a
// quoted one take the same path. No name is demanded at this level: a missing one reaches the
// service as empty text.
Json FinanceToolAdapter::create_account(const Json& args)
{
    const auto [account, commit] = service_->create_account(_normalize_str(args, "name"),
        _normalize_str(args, "account_type", QStringLiteral("cash")),
        _normalize_str(args, "currency", QStringLiteral("CNY")),
        _normalize_str(args, "initial_balance", QStringLiteral("0")), _normalize_str(args, "notes"),
        _normalize_str(args, "idempotency_key"));
    Json result = Json::object();
    result["commit_id"] = to_std(commit.id);
    result["account"] = record_to_json(account);
    return result;
}

Json FinanceToolAdapter::create_transaction(const Json& args)
{
    TransactionInput input;
    input.direction = _normalize_str(args, "direction", QStringLiteral("expense"));
    input.amount = _normalize_str(args, "amount", QStringLiteral("0"));
    input.currency = _normalize_str(args, "currency", QStringLiteral("CNY"));
    input.date = _normalize_str(args, "date");
    input.account_id = _normalize_str(args, "account_id");
    input.to_account_id = _normalize_str(args, "to_account_id");
    input.counterparty = _normalize_str(args, "counterparty");
    input.description = _normalize_str(args, "description");
    input.category = _normalize_str(args, "category");
    input.tag = _normalize_str(args, "tag");
    input.status = _normalize_str(args, "status", QStringLiteral("posted"));
    input.source = _normalize_str(args, "source", QStringLiteral("api"));
    input.notes = _normalize_str(args, "notes");
    input.external_id = _normalize_str(args, "external_id");
    input.import_batch_id = _normalize_str(args, "import_batch_id");
    input.idempotency_key = _normalize_str(args, "idempotency_key");
    // Bad arguments are refused before a default account is made for them.
    FinanceService::validate_transaction_arguments(input);
    // An omitted account means the default one, which ensure_default_account supplies by id before
    // the transaction is created. A transaction that names its account never triggers this.
    if (input.account_id.isEmpty()) {
        input.account_id = ensure_default_account(*service_);
    }
    const auto [txn, commit] = service_->create_transaction(input);
    Json result = Json::object();
    result["commit_id"] = to_std(commit.id);
    result["transaction"] = record_to_json(txn);
    return result;
}

Json FinanceToolAdapter::create_plan(const Json& args)
{
    PlanInput input;
    input.name = _normalize_str(args, "name");
    input.category = _normalize_str(args, "category", QStringLiteral("cost"));
    input.billing_type = _normalize_str(args, "billing_type", QStringLiteral("monthly"));
    input.amount = _normalize_str(args, "amount", QStringLiteral("0"));
    input.currency = _normalize_str(args, "currency", QStringLiteral("CNY"));
    input.start_date = _normalize_str(args, "start_date");
    input.end_date = _normalize_str(args, "end_date");
    // Out-of-range days are moved to the nearest end instead of being refused: 0 becomes 1 and 45
    // becomes 31.
    input.day_of_month = _normalize_int(args, "day_of_month", 1, 1, 31);
    input.notes = _normalize_str(args, "notes");
    input.tag = _normalize_str(args, "tag");
    input.tax_rate = _normalize_str(args, "tax_rate", QStringLiteral("0"));
    // At least one month, with no upper limit at this level: 0 or a negative count becomes 1.
    input.installment_months = _normalize_int(args, "installment_months", 1, 1);
    input.interest_rate = _normalize_str(args, "interest_rate", QStringLiteral("0"));
    input.settled_at = _normalize_str(args, "settled_at");
    input.plan_id = _normalize_str(args, "plan_id");
    input.idempotency_key = _normalize_str(args, "idempotency_key");
    const auto [plan, commit] = service_->create_plan(input);
    Json result = Json::object();
    result["commit_id"] = to_std(commit.id);
    result["plan"] = record_to_json(plan);
    return result;
}

// Expects the changed fields under "updates"; dispatch_write brings flat requests into that shape
// first. Field names and values are passed on as given, without the trimming that other arguments
// get.
Json FinanceToolAdapter::update_plan(const Json& args)
{
    const QString plan_id = required(args, "plan_id");
    Json updates = Json::object();
    const Json& given = member(args, "updates");
    if (given.is_object()) {
        for (auto it = given.begin(); it != given.end(); ++it) {
            // A null means "leave this field alone", not "clear it"; clearing a text field takes
            // an empty string.
            if (!it.value().is_null()) {
                updates[it.key()] = it.value();
            }
        }
    }
    // Tested after the nulls are dropped, so {"notes": null} is refused like a request without
    // updates, and no commit is made for a change that changes nothing.
    if (updates.empty()) {
        throw FinanceToolError(QStringLiteral("updates required"), 400);
    }
    const auto [plan, commit] = service_->update_plan(plan_id, updates, _normalize_str(args, "idempotency_key"));
    Json result = Json::object();
    result["commit_id"] = to_std(commit.id);
    result["plan"] = record_to_json(plan);
    return result;
}

Json FinanceToolAdapter::delete_plan(const Json& args)
{
    const QString plan_id = required(args, "plan_id");
    const LedgerCommit commit = service_->delete_plan(plan_id, _normalize_str(args, "idempotency_key"));
    Json result = Json::object();
    result["commit_id"] = to_std(commit.id);
    result["plan_id"] = to_std(plan_id);
    return result;
}

// Undoing produces a commit of its own. The "commit_id" in the reply is the id of that new commit,
// not the one that was asked to be undone.
Json FinanceToolAdapter::undo_commit(const Json& args)
{
    const QString commit_id = required(args, "commit_id");
    const LedgerCommit undo = service_->undo_commit(commit_id);
    Json result = Json::object();
    result["commit_id"] = to_std(undo.id);
    result["commit"] = record_to_json(undo);
    return result;
}

Json FinanceToolAdapter::create_import_batch(const Json& args)
{
    // A statement's text is megabytes long: a JSON text goes to the file as
    // the UTF-8 it already is, and is looked at only up to its first
    // character that is not white space.
    const Json& csv_value = member(args, "csv_text");
    // The text is used by reference throughout when it is a JSON string. Any other value, such as
    // a number, takes the slower way through its text form, and null ends up empty and is refused.
    const bool is_text = csv_value.is_string();
    if (is_text ? is_blank_utf8(csv_value.get_ref<const std::string&>()) : _normalize_str(args, "csv_text").isEmpty()) {
        throw FinanceToolError(QStringLiteral("csv_text required"), 400);
    }
    // Declared outside the block so that the parsed rows outlive the temporary file. The block
    // ends right after parsing, or when parsing throws, and the file is removed before the ledger
    // is touched.
    ParsedStatement parsed;
    {
        // The untrimmed text goes to the importers; the file goes on every path.
        const std::unique_ptr<QTemporaryFile> file = is_text
            ? write_private_temp_csv(QByteArrayView(csv_value.get_ref<const std::string&>()))
            : write_private_temp_csv(json_value_text(csv_value));
        parsed = parse_csv_file(file->fileName());
    }
    // The rows are moved, not copied, since there can be very many, so parsed.rows must not be
    // used after this. parsed.source is passed without a move because the reply below still needs
    // it.
    const ImportBatch batch
        = service_->create_import_batch(parsed.source, std::move(parsed.rows), _normalize_str(args, "notes"));
    Json result = batch_reply(batch.id, rows_wanted(args));
    result["source"] = to_std(parsed.source);
    return result;
}

Json FinanceToolAdapter::review_import_row(const Json& args)
{
    const QString row_id = required(args, "row_id");
    const QString status = _normalize_str(args, "status");
    // Checked before the service is called, so a refused status leaves the row as it was. An
    // absent status is empty text here and gets the same error.
    if (!is_one_of(REVIEWABLE_IMPORT_ROW_STATUSES, status)) {
        throw FinanceToolError(QStringLiteral("status must be one of: approved, pending, rejected"), 400);
    }
    service_->update_import_row(row_id, status, _normalize_str(args, "notes"));
    Json result = Json::object();
    // The row is read back after the update so the reply shows its stored state. If it can't be
    // found, "row" is an empty object rather than null.
    const std::optional<ImportRow> row = service_->get_import_row(row_id);
    result["row"] = row ? record_to_json(*row) : Json::object();
    return result;
}

// Posts a reviewed batch to an account. When the request names no account, the batch is looked at
// first; with an account given, those checks are skipped and the service alone judges the batch.
Json FinanceToolAdapter::commit_import_batch(const Json& args)
{
    const QString batch_id = required(args, "batch_id");
    QString account_id = _normalize_str(args, "account_id");
    const QString key = _normalize_str(args, "idempotency_key");
    if (account_id.isEmpty()) {
        // Only a batch that can be committed gets a default account made for it.
        const std::optional<ImportBatch> batch = service_->get_import_batch(batch_id);
        if (!batch) {
            throw LedgerValueError(QStringLiteral("Import batch '%1' not found").arg(batch_id).toStdString());
        }
        // An already committed batch is refused here only without an idempotency key. With a key
        // the request may be a repeat of an earlier one, so it goes on and the service decides how
        // to answer it.
        if (batch->status == QLatin1String("committed") && key.isEmpty()) {
            throw LedgerValueError(QStringLiteral("Batch '%1' is already committed").arg(batch_id).toStdString());
        }
        account_id = ensure_default_account(*service_);
    }
    const auto [batch, commit] = service_->commit_import_batch(batch_id, account_id, key);
    Json result = batch_reply(batch.id, rows_wanted(args));
    result["commit_id"] = to_std(commit.id);
    return result;
}

// ---- dispatchers ----

Json FinanceToolAdapter::dispatch_query(const QString& query_name, const Json& params)
{
    const QString name = trim_unicode(query_name);
    // Parameters that are no object are treated as none given. The conditional yields a temporary
    // copy, and binding it to the const reference keeps it alive until the function returns.
    const Json& args = params.is_object() ? params : Json::object();
    if (name == QLatin1String("summary")) {
        return get_finance_summary(args);
    }
    if (name == QLatin1String("accounts")) {
        return list_accounts(args);
    }
    if (name == QLatin1String("transactions")) {
        return list_transactions(args);
    }
    if (name == QLatin1String("plans")) {
        return list_plans(args);
    }
    if (name == QLatin1String("import_batches")) {
        return list_import_batches(args);
    }
    if (name == QLatin1String("import_batch")) {
        return get_import_batch(args);
    }
    if (name == QLatin1String("commits")) {
        return list_commits(args);
    }
    if (name == QLatin1String("commit_detail")) {
        return get_commit_detail(args);
    }
    // Names are matched exactly, case included, after trimming. An unknown query gives 404,
    // whereas the two dispatchers below answer an unknown action with 400.
    throw FinanceToolError(QStringLiteral("unknown query '%1'").arg(name), 404);
}

Json FinanceToolAdapter::dispatch_write(const QString& action_name, const Json& payload)
{
    const QString action = trim_unicode(action_name);
    Json args = without_null_members(payload);
    if (action == QLatin1String("create_account")) {
        return create_account(args);
    }
    if (action == QLatin1String("create_transaction")) {
        return create_transaction(args);
    }
    if (action == QLatin1String("create_plan")) {
        return create_plan(args);
    }
    if (action == QLatin1String("update_plan")) {
        Json request = Json::object();
        // A missing id is copied as null, which update_plan then refuses with "plan_id required",
        // so it needs no check here.
        request["plan_id"] = member(args, "plan_id");
        request["idempotency_key"] = member(args, "idempotency_key");
        const Json& nested = member(args, "updates");
        // Two request shapes are accepted. With an "updates" object only its members count, and
        // other fields beside it are ignored. Otherwise the top-level fields are the changes.
        if (nested.is_object()) {
            request["updates"] = nested;
        } else {
            Json updates = Json::object();
            for (auto it = args.begin(); it != args.end(); ++it) {
                // The envelope's own members must not be taken for plan fields. From {"action":
                // "update_plan", "plan_id": "p1", "amount": "20"} only {"amount": "20"} is left as
                // the update.
                if (it.key() != "action" && it.key() != "plan_id" && it.key() != "idempotency_key") {
                    updates[it.key()] = it.value();
                }
            }
            request["updates"] = std::move(updates);
        }
        return update_plan(request);
    }
    if (action == QLatin1String("delete_plan")) {
        return delete_plan(args);
    }
    if (action == QLatin1String("undo_commit")) {
        return undo_commit(args);
    }
    throw FinanceToolError(QStringLiteral("unknown action '%1'").arg(action), 400);
}

Json FinanceToolAdapter::dispatch_import(const QString& action_name, const Json& payload)
{
    const QString action = trim_unicode(action_name);
    Json args = without_null_members(payload);
    // Each import action answers to a short and a long name, both leading to the same handler, so
    // clients may use either.
    if (action == QLatin1String("create_batch") || action == QLatin1String("create_import_batch")) {
        return create_import_batch(args);
    }
    if (action == QLatin1String("review_row") || action == QLatin1String("review_import_row")) {
        return review_import_row(args);
    }
    if (action == QLatin1String("commit_batch") || action == QLatin1String("commit_import_batch")) {
        return commit_import_batch(args);
    }
    throw FinanceToolError(QStringLiteral("unknown import action '%1'").arg(action), 400);
}

}  // namespace zorv::finance
