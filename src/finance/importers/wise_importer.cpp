// Wise account statements: a plain comma-separated table with English column
// names, signed amounts and dates written DD-MM-YYYY.

#include "compat/decimal.h"
#include "compat/text_util.h"
#include "csv_records.h"
#include "importer_base.h"

namespace zorv::finance {

namespace {

// Goes into every row and into its raw_hash, so a different value here would make the same
// statement line hash differently on the next import.
const QString SOURCE = QStringLiteral("wise_csv");

}  // namespace

namespace wise {

// Commas are dropped as thousands separators, so "1,234.50" reaches decimal_text as "1234.50".
// Blank text and text decimal_text rejects both come back as "0", which a caller cannot tell from
// a real zero.
QString _dec(const QString& text)
{
    const QString cleaned = trim_unicode(text).remove(QLatin1Char(','));
    if (cleaned.isEmpty()) {
        return QStringLiteral("0");
    }
    return decimal_text(cleaned).value_or(QStringLiteral("0"));
}

}  // namespace wise

std::vector<ImportRow> parse_wise_csv(const QString& source_text)
{
    const QString text = normalize_line_ends(source_text);
    std::vector<ImportRow> rows;
    CsvColumns columns;
    bool have_header = false;
    int date_col = -1, amount_col = -1, currency_col = -1, description_col = -1, listed_name_col = -1,
        reference_col = -1;
    std::vector<int> name_cols;
    FallbackIds fallback(QStringLiteral("wise"));
    int index = 0;

    // The first record only fills the column positions captured by reference; each later record
    // gives at most one row.
    read_csv_records(text, QLatin1Char(','), [&](std::vector<QString>& fields) {
        if (!have_header) {
            have_header = true;
            columns = CsvColumns::from_lowercase_header(fields);
            date_col = columns.first_present({"date", "completed date", "completed on"});
            amount_col = columns.first_present({"amount", "payment amount"});
            currency_col = columns.first_present({"currency", "payment currency"});
            description_col = columns.first_present({"description", "merchant", "reference"});
            // A payment received fills the payer, one sent only the payee.
            for (const char* name : {"payer name", "payee name", "recipient"}) {
                // The order of this list, not of the columns in the header, decides which name is
                // tried first.
                if (columns.has(QString::fromLatin1(name))) {
                    name_cols.push_back(columns.index_of(QString::fromLatin1(name)));
                }
            }
            listed_name_col = name_cols.empty() ? -1 : name_cols.front();
            reference_col = columns.first_present({"reference number", "id"});
            return;
        }
        // Counted before the checks below, so row_index is the record's place in the statement and
        // not in `rows`: if record 1 is skipped, its neighbours keep 0 and 2.
        const int record_index = index++;
        const QString date_text = CsvColumns::value(fields, date_col);
        const QString amount_text = CsvColumns::value(fields, amount_col);
        if (date_text.isEmpty() && amount_text.isEmpty()) {
            return;
        }
        const std::optional<Decimal> value = Decimal::parse(QString(amount_text).remove(QLatin1Char(',')));
        // Only the ten characters of DD-MM-YYYY are read; a time after them is ignored.
        const std::optional<QString> date = statement_date(date_text.left(10));
        if (!value || !date) {
            return;  // not a transaction line
        }
        ImportRow row;
        row.external_source = SOURCE;
        // The sign moves into the direction and the amount is stored without it: "-1,250.00"
        // becomes an expense of 1250, and zero counts as income.
        row.direction = value->is_negative() ? QStringLiteral("expense") : QStringLiteral("income");
        row.amount = value->abs().to_qstring();
        QString currency = CsvColumns::value(fields, currency_col).toUpper();
        row.currency = currency.isEmpty() ? QStringLiteral("USD") : currency;
        row.date = *date;
        row.description = CsvColumns::value(fields, description_col);
        // Stops at the first filled name; if all are blank the counterparty stays empty.
        for (const int col : name_cols) {
            row.counterparty = CsvColumns::value(fields, col);
            if (!row.counterparty.isEmpty()) {
                break;
            }
        }
        // Fallback ids were first made with the first name column's value
        // only; they keep that value, so statements imported before still
        // come out as duplicates.
        const QString reference = CsvColumns::value(fields, reference_col);
        // The bank's own reference wins. `fallback` is advanced only for rows without one, and it
        // gets the date as written in the statement beside the parsed one.
        row.external_id = reference.isEmpty() ? fallback.next(row.date, row.amount, row.currency,
                              {date_text, row.amount, row.currency, row.direction,
                                  CsvColumns::value(fields, listed_name_col), row.description})
                                              : cut_external_id(reference);
        row.raw_text = columns.raw_text(fields);
        row.status = QStringLiteral("pending");
        row.row_index = record_index;
        // Hashes the counterparty chosen above, which can differ from the first name column used
        // for the fallback id.
        row.raw_hash = compute_raw_hash(SOURCE, row.date, row.amount, row.currency, row.counterparty);
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace zorv::finance
