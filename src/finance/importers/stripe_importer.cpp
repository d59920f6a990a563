// Stripe balance reports: a plain comma-separated table with lower-case
// English column names; signed amounts, very large ones in minor units.

#include "compat/decimal.h"
#include "compat/text_util.h"
#include "csv_records.h"
#include "importer_base.h"

namespace zorv::finance {

namespace {

const QString SOURCE = QStringLiteral("stripe_csv");

}  // namespace

// The first record fixes the column positions, and the later ones are read through them. A column
// the report lacks keeps position -1 and reads as empty text.
std::vector<ImportRow> parse_stripe_csv(const QString& source_text)
{
    const QString text = normalize_line_ends(source_text);
    std::vector<ImportRow> rows;
    CsvColumns columns;
    bool have_header = false;
    int id_col = -1, amount_col = -1, currency_col = -1, created_col = -1, description_col = -1;
    FallbackIds fallback(QStringLiteral("stripe"));
    const Decimal minor_unit_limit = Decimal::from_int(1'000'000'000);
    const Decimal hundred = Decimal::from_int(100);
    int index = 0;

    read_csv_records(text, QLatin1Char(','), [&](std::vector<QString>& fields) {
        if (!have_header) {
            have_header = true;
            columns = CsvColumns::from_lowercase_header(fields);
            id_col = columns.first_present({"balance_transaction_id", "id"});
            amount_col = columns.first_present({"amount", "gross"});
            currency_col = columns.index_of(QStringLiteral("currency"));
            created_col = columns.first_present({"created_utc", "created", "available_on"});
            description_col = columns.first_present({"description", "reporting_category"});
            return;
        }
        // Taken before the checks below, so row_index counts dropped records too.
        const int record_index = index++;
        const QString id = CsvColumns::value(fields, id_col);
        const QString amount_text = CsvColumns::value(fields, amount_col);
        if (amount_text.isEmpty() && id.isEmpty()) {
            return;
        }
        // Thousands separators are removed first: a quoted "1,234.50" is parsed as 1234.50.
        std::optional<Decimal> value = Decimal::parse(QString(amount_text).remove(QLatin1Char(',')));
        if (!value) {
            return;
        }
        // Compared by size without sign, and strictly: 1000000000 stays as it is, while
        // 250000000000 becomes 2500000000.
        if (value->abs() > minor_unit_limit) {
            value = value->divided_by(hundred);
        }
        const QString created = CsvColumns::value(fields, created_col).left(10);
        // A blank date gets the placeholder day and the row is kept; a date that is present but
        // unreadable drops the row. The cut to 10 characters leaves just the date of "2023-02-12
        // 21:32:14".
        std::optional<QString> date
            = created.isEmpty() ? std::optional<QString>(QStringLiteral("1970-01-01")) : statement_date(created);
        if (!date) {
            return;  // not a transaction line
        }
        ImportRow row;
        row.external_source = SOURCE;
        // The sign moves into the direction and the stored amount is unsigned: -12.50 becomes an
        // expense of 12.50. Zero counts as income.
        row.direction = value->is_negative() ? QStringLiteral("expense") : QStringLiteral("income");
        row.amount = value->abs().to_qstring();
        // USD stands in only when the report has no currency column; an empty cell stays empty.
        row.currency = currency_col >= 0 ? CsvColumns::value(fields, currency_col).toUpper() : QStringLiteral("USD");
        row.date = *date;
        row.counterparty = QStringLiteral("Stripe");
        row.description = CsvColumns::value(fields, description_col);
        // The content passed for the digest holds the uncut created text, so equal amounts at
        // different times of one day get different ids. The report's own id is preferred where
        // present.
        row.external_id = id.isEmpty()
            ? fallback.next(row.date, row.amount, row.currency,
                {CsvColumns::value(fields, created_col), row.amount, row.currency, row.direction, row.description})
            : cut_external_id(id);
        row.raw_text = columns.raw_text(fields);
        row.status = QStringLiteral("pending");
        row.row_index = record_index;
        row.raw_hash = compute_raw_hash(SOURCE, row.date, row.amount, row.currency, row.counterparty);
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace zorv::finance
