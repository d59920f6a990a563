// FinanceService: statement import batches, history, undo, the monthly
// summary and snapshots.

#include "compat/decimal.h"
#include "compat/text_util.h"
#include "finance/importers/importer_base.h"
#include "finance_service.h"
#include "import_statements.h"
#include "summary_query.h"
#include "value_rules.h"

#include <QDate>
#include <QHash>
#include <algorithm>

namespace zorv::finance {

namespace {

QString quoted(const char* format, const QString& value)
{
    // The value goes in through a single arg() call, so a "%1" inside the user's own text is
    // printed as it stands and is not substituted again.
    return QString::fromUtf8(format).arg(value);
}

// Being [[noreturn]], it lets callers dereference an optional straight after an "if missing,
// refuse" test.
[[noreturn]] void refuse(const QString& message)
{
    throw LedgerValueError(message.toStdString());
}

// A statement import writes every page of the row and transaction indexes;
// with SQLite's small default page cache a large one keeps spilling and
// re-reading them (about a quarter of a 100,000-line import). The cache is
// raised to 128 MiB for the one bulk write and then put back.
class BulkWriteCache final
{
public:
    // The destructor puts the old size back, so the guard has to be declared before the
    // transaction it serves. It then outlives that transaction and the restore happens after
    // COMMIT or ROLLBACK.
    BulkWriteCache(sqlite3* conn, std::size_t rows)
        : conn_(conn)
    {
        // A batch of 999 rows keeps the connection's own cache setting, and the destructor then
        // has nothing to restore.
        if (rows < 1000) {
            return;
        }
        Statement read(conn_, "PRAGMA cache_size");
        if (read.step()) {
            previous_ = read.integer(0);
            // SQLite reads a negative cache_size as KiB and a positive one as pages: -131072 is
            // 131072 / 1024 = 128 MiB. The value saved in previous_ may have either sign and is
            // written back unchanged, so its unit is kept.
            execute_sql(conn_, "PRAGMA cache_size=-131072");
            active_ = true;
        }
    }
    ~BulkWriteCache()
    {
        if (!active_) {
            return;
        }
        // An exception leaving a destructor would end the process, possibly while another one is
        // already unwinding through this scope.
        try {
            execute_sql(conn_, QStringLiteral("PRAGMA cache_size=%1").arg(previous_).toUtf8().constData());
        } catch (...) {
            // Only a tuning of this connection; the data is not affected.
        }
    }
    BulkWriteCache(const BulkWriteCache&) = delete;
    BulkWriteCache& operator=(const BulkWriteCache&) = delete;

private:
    sqlite3* conn_;
    long long previous_ = 0;
    bool active_ = false;
};

// New ids for the records of one bulk write, handed out in ascending order.
// Each id is as random as any other; taking them in key order makes the
// inserts into the id indexes walk along each index once instead of landing
// on a random page every time.
class SortedIds final
{
public:
    SortedIds(const FinanceRepository& repo, std::size_t count)
        : repo_(repo)
    {
        ids_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            ids_.push_back(repo.new_id());
        }
        std::sort(ids_.begin(), ids_.end());
    }
    // Each id is moved out once and next_ steps past it, so none is handed out twice. If more are
    // asked for than were prepared, a fresh one is made; it is still usable as an id but no longer
    // follows the ascending order.
    QString next() { return next_ < ids_.size() ? std::move(ids_[next_++]) : repo_.new_id(); }

private:
    const FinanceRepository& repo_;
    std::vector<QString> ids_;
    std::size_t next_ = 0;
};

}  // namespace

// Stages the rows for review and posts nothing to the ledger. It opens its own transaction instead
// of using run_write, so there is no commit record, audit event or snapshot request here; those
// come with commit_import_batch. The batch and its rows are stored together or not at all.
ImportBatch FinanceService::create_import_batch(
    const QString& source, std::vector<ImportRow> rows, const QString& notes)
{
    if (!is_one_of(TRANSACTION_SOURCES, source)) {
        refuse(quoted("Invalid source '%1'", source));
    }
    ImportBatch batch;
    batch.id = repo_.new_id();
    batch.source = source;
    batch.status = QStringLiteral("reviewing");
    batch.row_count = static_cast<int>(rows.size());
    batch.notes = notes;
    batch.created_at = repo_.now_text();
    batch.updated_at = batch.created_at;

    BulkWriteCache cache(db_.conn(), rows.size());
    TransactionScope transaction(db_.conn());
    repo_.insert_import_batch(batch);
    ImportStatements statements(db_.conn());
    // Counted before the loop fills in any id, so the number matches the calls to next() below.
    // Rows that arrive with an id keep it.
    SortedIds row_ids(repo_, static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const ImportRow& row) {
        return row.id.isEmpty();
    })));
    // The first row of the batch that carries each (source, external id).
    QHash<QString, int> first_in_batch;
    first_in_batch.reserve(static_cast<qsizetype>(rows.size()));
    int index = 0;
    for (ImportRow& row : rows) {
        if (row.id.isEmpty()) {
            row.id = row_ids.next();
        }
        row.batch_id = batch.id;
        row.row_index = index;
        // Whatever status or duplicate link the caller supplied is discarded; both are worked out
        // afresh against the ledger.
        row.status = QStringLiteral("pending");
        row.duplicate_of_id.clear();
        // An external id takes precedence over the hash. A row that has one is not compared by
        // hash, even when the external id turns out to be new.
        if (!row.external_id.isEmpty()) {
            const QString existing = statements.transaction_by_external(row.external_source, row.external_id);
            if (!existing.isEmpty()) {
                row.status = QStringLiteral("duplicate");
                row.duplicate_of_id = existing;
            } else {
                // The separator keeps different pairs apart: without it, source "ab" with id "c"
                // and source "a" with id "bc" would give the same key.
                const QString key = row.external_source + QChar(0x1f) + row.external_id;
                const auto earlier = first_in_batch.constFind(key);
                if (earlier != first_in_batch.constEnd()) {
                    row.status = QStringLiteral("duplicate");
                    // The earlier row is not a transaction yet, so duplicate_of_id stays empty and
                    // the note, which replaces any existing one, carries the reference. If rows 0
                    // and 3 share a key, row 3 is the duplicate and its note names row 0; a
                    // further repeat also points to row 0.
                    row.notes = QStringLiteral("Same external id as row %1 of this batch").arg(*earlier);
                } else {
                    first_in_batch.insert(key, index);
                }
            }
        } else if (!row.raw_hash.isEmpty()) {
            // The hash is compared with stored transactions only. Two rows of this batch with
            // equal hashes and no external id both stay pending, as two equal payments on one day
            // can be genuine.
            const QString existing = statements.transaction_by_hash(row.raw_hash);
            if (!existing.isEmpty()) {
                // A matching hash is weaker evidence than a matching external id, hence the
                // separate status. The commit skips both kinds unless a review has set the row to
                // approved.
                row.status = QStringLiteral("duplicate_warning");
                row.duplicate_of_id = existing;
            }
        }
        statements.insert_import_row(row);
        ++index;
    }
    transaction.commit();
    return batch;
}

// Turns the reviewed rows of a batch into posted transactions of one account, under a single
// commit record. A row with bad data is rejected and the rest go on, whereas an exception rolls
// back the whole import, including the rejections already written.
std::pair<ImportBatch, LedgerCommit> FinanceService::commit_import_batch(
    const QString& batch_id, const QString& account_id, const QString& idempotency_key)
{
    // The replay test comes before the status test below. A retry with the same key finds its
    // batch already committed, and has to get the first result back instead of a refusal.
    if (const std::optional<LedgerCommit> earlier = key_commit(idempotency_key, "import_batch")) {
        if (std::optional<ImportBatch> done = repo_.get_import_batch_by_commit_id(earlier->id)) {
            if (done->id != batch_id) {
                throw IdempotencyConflictError(
                    QStringLiteral("Idempotency key '%1' already belongs to the import of batch '%2'")
                        .arg(idempotency_key, done->id)
                        .toStdString());
            }
            // Only a batch that is still committed counts as a replay; otherwise the call goes on
            // to the ordinary checks.
            if (done->status == QLatin1String("committed")) {
                return {*done, *earlier};
            }
        }
    }
    std::optional<ImportBatch> batch = repo_.get_import_batch(batch_id);
    if (!batch) {
        refuse(quoted("Import batch '%1' not found", batch_id));
    }
    if (batch->status == QLatin1String("committed")) {
        refuse(quoted("Batch '%1' is already committed", batch_id));
    }
    require_active_account(account_id);
    // The rows themselves are read later, inside the transaction, so the stored count serves as
    // the size estimate. Clamping at zero matters because a negative int cast to size_t would
    // become a huge number.
    BulkWriteCache cache(db_.conn(), static_cast<std::size_t>(std::max(0, batch->row_count)));
    const QString description = QStringLiteral("Commit import batch %1 (%2)").arg(batch_id, batch->source);

    return run_write(QStringLiteral("import_batch"), description, idempotency_key, [&](LedgerCommit& commit) {
        // Read under the write's lock, so that the rows still pending or
        // approved at the end are exactly the ones committed here.
        std::vector<ImportRow> rows = ImportStatements::rows_to_commit(db_.conn(), batch_id);
        ImportStatements statements(db_.conn());
        // One id per row read is an upper limit, since skipped rows use none; the unused ones are
        // dropped.
        SortedIds transaction_ids(repo_, rows.size());
        SortedIds event_ids(repo_, rows.size());
        int committed = 0;
        int skipped = 0;
        const QString now = repo_.now_text();
        for (ImportRow& row : rows) {
            const QString& status = row.status;
            if (status == QLatin1String("rejected") || status == QLatin1String("duplicate")
                || status == QLatin1String("duplicate_warning")) {
                ++skipped;
                continue;
            }
            // A row in some other state, such as one already committed, is left alone and enters
            // neither count, so committed plus skipped can be less than row_count.
            if (status != QLatin1String("pending") && status != QLatin1String("approved")) {
                continue;
            }
            if (row.amount.isEmpty() || row.date.isEmpty() || row.direction.isEmpty()) {
                statements.update_import_row_status(
                    row.id, QStringLiteral("rejected"), QStringLiteral("Missing required fields"));
                ++skipped;
                continue;
            }
            // Reviews and imports may store amount and date as free text, so this is where their
            // form is checked. The first failing test supplies the note saved with the rejected
            // row, and an empty problem means the row can be posted.
            const std::optional<Decimal> amount = Decimal::parse(row.amount);
            QString problem;
            if (!amount) {
                problem = quoted("Invalid amount '%1'", row.amount);
            } else if (!is_iso_date(row.date)) {
                problem = quoted("Invalid date '%1'", row.date);
            } else if (!is_one_of(TRANSACTION_DIRECTIONS, row.direction)) {
                problem = quoted("Invalid direction '%1'", row.direction);
            }
            if (!problem.isEmpty()) {
                statements.update_import_row_status(row.id, QStringLiteral("rejected"), problem);
                ++skipped;
                continue;
            }
            Transaction txn;
            txn.id = transaction_ids.next();
            txn.direction = row.direction;
            // Stored from the parsed decimal and not from the row's text, so the ledger holds the
            // normalised form.
            txn.amount = amount->to_qstring();
            // The same default is used when review_import_row recomputes a hash; the two have to
            // agree, or the hash would describe another currency than the one posted.
            txn.currency = row.currency.isEmpty() ? QStringLiteral("CNY") : row.currency;
            txn.date = row.date;
            txn.account_id = account_id;
            txn.counterparty = row.counterparty;
            txn.description = row.description;
            txn.category = row.category;
            txn.tag = row.tag;
            txn.status = QStringLiteral("posted");
            txn.source = row.external_source;
            txn.import_batch_id = batch_id;
            txn.external_id = row.external_id;
            txn.raw_hash = row.raw_hash;
            txn.notes = row.notes;
            txn.created_at = now;
            txn.updated_at = now;
            statements.insert_transaction(txn);
            AuditEvent event;
            event.id = event_ids.next();
            event.commit_id = commit.id;
            event.entity_type = QStringLiteral("transaction");
            event.entity_id = txn.id;
            event.action = QStringLiteral("create");
            event.created_at = now;
            // Only the state after the insert is passed on, because a created transaction has no
            // earlier one.
            statements.insert_audit_event(event, transaction_state_json(txn));
            ++committed;
        }
        // One statement for the committed rows instead of a lookup per row.
        statements.mark_batch_rows_committed(batch_id);
        batch->status = QStringLiteral("committed");
        batch->committed_count = committed;
        batch->skipped_count = skipped;
        // This link is what the replay branch at the top follows from an idempotency key's commit
        // back to its batch.
        batch->commit_id = commit.id;
        repo_.update_import_batch(*batch);
        // The commit is given the number of posted transactions, not of rows handled. With ten
        // rows read, two of them duplicates and one with a bad date, committed is 7 and skipped is
        // 3.
        commits_.finalize(commit, committed);
        return std::make_pair(*batch, commit);
    });
}

std::vector<ImportBatch> FinanceService::list_import_batches(long long limit) const
{
    return repo_.list_import_batches(limit);
}

std::optional<ImportBatch> FinanceService::get_import_batch(const QString& batch_id) const
{
    return repo_.get_import_batch(batch_id);
}

std::optional<ImportRow> FinanceService::get_import_row(const QString& row_id) const
{
    return repo_.get_import_row(row_id);
}

std::vector<ImportRow> FinanceService::list_import_rows(const QString& batch_id) const
{
    return repo_.list_import_rows(batch_id);
}

// Changes the review state only, outside run_write, so it leaves no commit record to undo. The
// notes are passed on even when empty.
void FinanceService::update_import_row(const QString& row_id, const QString& status, const QString& notes)
{
    if (!is_one_of(IMPORT_ROW_STATUSES, status)) {
        refuse(quoted("Invalid import row status '%1'", status));
    }
    if (!repo_.get_import_row(row_id)) {
        refuse(quoted("Import row '%1' not found", row_id));
    }
    repo_.update_import_row_status(row_id, status, notes);
}

// Applies the members that are present and stores the row in one update. Category, tag, notes,
// counterparty, description and the ai_ fields can be cleared with an empty string, while a blank
// amount, currency, direction or date is ignored. Amount and date are not checked for form here;
// commit_import_batch rejects the row if they cannot be used.
ImportRow FinanceService::review_import_row(const QString& row_id, const ImportRowReview& review)
{
    std::optional<ImportRow> row = repo_.get_import_row(row_id);
    if (!row) {
        refuse(quoted("Import row '%1' not found", row_id));
    }
    // Compared exactly as given, without trimming or lower-casing, and before any field is
    // touched.
    if (review.status && !is_one_of(IMPORT_ROW_STATUSES, *review.status)) {
        refuse(quoted("Invalid import row status '%1'", *review.status));
    }
    // Set when a field that feeds the fingerprint is supplied, even with an equal value. Direction
    // and description are not part of the hash and leave it alone.
    bool hash_changed = false;
    if (review.category) {
        row->category = *review.category;
    }
    if (review.tag) {
        row->tag = *review.tag;
    }
    if (review.status) {
        row->status = *review.status;
    }
    if (review.notes) {
        row->notes = *review.notes;
    }
    if (review.ai_confidence) {
        row->ai_confidence = *review.ai_confidence;
    }
    if (review.ai_reason) {
        row->ai_reason = *review.ai_reason;
    }
    if (review.ai_question) {
        row->ai_question = *review.ai_question;
    }
    if (review.amount && !trim_unicode(*review.amount).isEmpty()) {
        row->amount = trim_unicode(*review.amount);
        hash_changed = true;
    }
    if (review.currency && !trim_unicode(*review.currency).isEmpty()) {
        // Trimmed and upper-cased before the cut, so " usd " becomes "USD" and outer spaces do not
        // use up the 16 code points.
        row->currency = cut_code_points(trim_unicode(*review.currency).toUpper(), 16);
        hash_changed = true;
    }
    if (review.direction && !trim_unicode(*review.direction).isEmpty()) {
        const QString direction = trim_unicode(*review.direction).toLower();
        // An unknown direction leaves the stored one in place, unlike an unknown status, which is
        // refused.
        if (is_one_of(TRANSACTION_DIRECTIONS, direction)) {
            row->direction = direction;
        }
    }
    if (review.counterparty) {
        row->counterparty = *review.counterparty;
        hash_changed = true;
    }
    if (review.description) {
        row->description = *review.description;
    }
    if (review.date && !trim_unicode(*review.date).isEmpty()) {
        row->date = cut_code_points(trim_unicode(*review.date), 32);
        hash_changed = true;
    }
    // Without a date the previous hash is kept. The default currency goes into the hash only; the
    // row's own currency field stays empty.
    if (hash_changed && !row->date.isEmpty()) {
        const QString currency = row->currency.isEmpty() ? QStringLiteral("CNY") : row->currency;
        row->raw_hash = compute_raw_hash(row->external_source, row->date, row->amount, currency, row->counterparty);
    }
    repo_.update_import_row(*row);
    return *row;
}

// ---- history and undo ----

std::vector<LedgerCommit> FinanceService::list_commits(long long limit, long long offset) const
{
    return repo_.list_commits(limit, offset);
}

std::optional<LedgerCommit> FinanceService::get_commit(const QString& commit_id) const
{
    return repo_.get_commit(commit_id);
}

Json FinanceService::get_commit_detail(const QString& commit_id) const
{
    const std::optional<LedgerCommit> commit = repo_.get_commit(commit_id);
    if (!commit) {
        // An unknown id is told apart by the missing "commit" and "events" members, not by an
        // exception.
        return Json::object();
    }
    Json commit_map = Json::object();
    commit_map["id"] = to_std(commit->id);
    commit_map["operation"] = to_std(commit->operation);
    commit_map["description"] = to_std(commit->description);
    commit_map["affected_rows"] = commit->affected_rows;
    commit_map["status"] = to_std(commit->status);
    commit_map["created_at"] = to_std(commit->created_at);
    commit_map["undone_at"] = to_std(commit->undone_at);
    Json events = Json::array();
    for (const AuditEvent& event : repo_.list_audit_events_for_commit(commit->id)) {
        Json entry = Json::object();
        entry["entity_type"] = to_std(event.entity_type);
        entry["entity_id"] = to_std(event.entity_id);
        entry["action"] = to_std(event.action);
        // When no state can be read, an empty object stands in, so every entry has both members. A
        // create event, for example, shows {} as its "before".
        entry["before"] = parse_stored_state(event.before_json).value_or(Json::object());
        entry["after"] = parse_stored_state(event.after_json).value_or(Json::object());
        events.push_back(std::move(entry));
    }
    Json detail = Json::object();
    detail["commit"] = std::move(commit_map);
    detail["events"] = std::move(events);
    return detail;
}

// The undo does not pass through run_write, so the snapshot is requested here. If undo_ throws,
// that request is not reached.
LedgerCommit FinanceService::undo_commit(const QString& commit_id)
{
    LedgerCommit undo = undo_.undo_commit(commit_id);
    _auto_backup();
    return undo;
}

// ---- summary and snapshots ----

Json FinanceService::get_finance_summary(const QString& month)
{
    const QString prefix = month.isEmpty() ? repo_.now().date().toString(QStringLiteral("yyyy-MM")) : month;
    struct Totals
    {
        Decimal income;
        Decimal expense;
        long long count = 0;
    };
    Totals all;
    std::vector<std::pair<QString, Totals>> per_currency;
    for (const SummaryGroup& group : query_month_totals(db_.conn(), prefix)) {
        // Groups of one currency have to arrive next to each other, since only the last entry is
        // compared. CNY income, CNY expense, USD expense gives two entries; were CNY to come back
        // after USD, it would open a second entry that replaces the first in "by_currency".
        if (per_currency.empty() || per_currency.back().first != group.currency) {
            per_currency.emplace_back(group.currency, Totals {});
        }
        Totals& totals = per_currency.back().second;
        const Decimal sum = Decimal::parse(group.total).value_or(Decimal());
        if (group.direction == QLatin1String("income")) {
            totals.income = totals.income + sum;
            all.income = all.income + sum;
        } else if (group.direction == QLatin1String("expense")) {
            totals.expense = totals.expense + sum;
            all.expense = all.expense + sum;
        }
        // Counted for every group, so transactions that are neither income nor expense raise the
        // count without changing the sums.
        totals.count += group.count;
        all.count += group.count;
    }
    // Shared by the overall and the per-currency figures so that both have the same members. Sums
    // are written as decimal strings to keep them exact, the count as a number: income 100 and
    // expense 30 give a net of 70.
    auto totals_json = [](const Totals& totals, Json& out) {
        out["income"] = totals.income.to_string();
        out["expense"] = totals.expense.to_string();
        out["net"] = (totals.income - totals.expense).to_string();
        out["transaction_count"] = totals.count;
    };
    Json summary = Json::object();
    summary["month"] = to_std(prefix);
    totals_json(all, summary);
    Json by_currency = Json::object();
    for (const auto& [currency, totals] : per_currency) {
        Json entry = Json::object();
        totals_json(totals, entry);
        by_currency[to_std(currency)] = std::move(entry);
    }
    summary["by_currency"] = std::move(by_currency);
    return summary;
}

// Runs on the calling thread and lets a failure reach the caller, unlike the automatic snapshot
// after a write.
BackupManifest FinanceService::create_backup(const QString& notes)
{
    return backup_.create_backup(notes, SCHEMA_VERSION);
}

std::vector<BackupManifest> FinanceService::list_backups(long long limit) const
{
    return backup_.list_backups(limit);
}

}  // namespace zorv::finance
