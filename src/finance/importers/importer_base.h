#pragma once

// What the four statement importers share: format detection and the entry
// point, the raw hash of a row, statement dates and amounts, fallback ids, and
// a generic delimited-file reader.

#include "finance/finance_db.h"
#include "finance/finance_models.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace zorv::finance {

class CsvColumns;

// A file whose format none of the importers recognises.
class CsvFormatError : public LedgerValueError
{
public:
    using LedgerValueError::LedgerValueError;
};

struct ParsedStatement
{
    QString source;  // "wechat_csv", "alipay_csv", "stripe_csv" or "wise_csv"
    std::vector<ImportRow> rows;
};

// SHA-256 of "{source}|{date}|{amount}|{currency}|{counterparty}" with the five
// values exactly as given, as 64 lower-case hex digits.
QString compute_raw_hash(const QString& source, const QString& date, const QString& amount, const QString& currency,
    const QString& counterparty);

// The statement source that `text` (a file's decoded content) and `file_name`
// (its last path part) point to, or empty text when none does.
QString detect_csv_format(const QString& text, const QString& file_name);

// Reads the file (see statement_decoding.h), recognises its format and parses
// it. Throws CsvFormatError "无法识别 CSV 格式: <file name>" for an unknown
// format and std::runtime_error when the file cannot be read.
ParsedStatement detect_and_parse_csv(const QString& path);
ParsedStatement parse_csv_file(const QString& path);
// The same on text already decoded; `file_name` takes part in detection.
ParsedStatement detect_and_parse_text(const QString& text, const QString& file_name);

std::vector<ImportRow> parse_wechat_csv(const QString& text);
std::vector<ImportRow> parse_alipay_csv(const QString& text);
std::vector<ImportRow> parse_stripe_csv(const QString& text);
std::vector<ImportRow> parse_wise_csv(const QString& text);

// The generic reader: the first line is the header (names trimmed, lower-cased,
// white space removed), values trimmed; `row_mapper` gets each record's column
// map and index and returns a row or nothing to skip it. Returned rows get
// `external_source`, and a raw hash when they have a date and an amount but
// no hash.
using RowMapper = std::function<std::optional<ImportRow>(const QHash<QString, QString>& columns, int index)>;
std::vector<ImportRow> parse_delimited(
    const QString& text, QChar delimiter, const RowMapper& row_mapper, const QString& external_source);

// ---- helpers of the importers ----

// The calendar date at the start of a statement's date or date-time text, as
// YYYY-MM-DD: "2023-02-12 21:32:14", "2023/2/12", "2023.02.12", "20230212" and,
// with the year last, "12-02-2023" or "12/02/2023" (day first unless only the
// month-first reading is a date). Nothing when it does not read as a real date.
std::optional<QString> statement_date(const QString& text);

// An amount text read by the decimal rule (its written scale kept); nothing
// when it does not parse or is not finite.
std::optional<QString> decimal_text(const QString& text);

// Builds the fallback external ids of one file: the row's content plus the
// number of earlier rows of the file with the same content, so one statement
// read twice, or two overlapping statements, give the same ids.
class FallbackIds final
{
public:
    explicit FallbackIds(QString prefix)
        : prefix_(std::move(prefix))
    { }
    // "<prefix>:<date>:<amount>[:<currency>]:<digest of the content>:<occurrence>"
    QString next(const QString& date, const QString& amount, const QString& currency, const QStringList& content);

private:
    QString prefix_;
    QHash<QString, int> seen_;
};

// The external id as stored: cut to its first 512 characters.
QString cut_external_id(const QString& id);

namespace wise {
// A Wise amount as decimal text: trimmed, "," removed; "0" for empty or
// unreadable text.
QString _dec(const QString& text);
}  // namespace wise

}  // namespace zorv::finance
