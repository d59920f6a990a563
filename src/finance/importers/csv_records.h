#pragma once

// Delimited text as statement exports write it: RFC 4180 quoting (quotes
// around a field, a doubled quote inside one, separators and line breaks
// inside quotes), read leniently where real exports bend the rules.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

namespace zorv::finance {

// Every CR LF pair and every lone CR turned into LF.
QString normalize_line_ends(const QString& text);

// The lines of normalised text (without their LF); a final LF adds no line.
std::vector<QStringView> split_lines(QStringView text);

// Parses records separated by LF. A quoted field ends at its closing quote;
// text that follows the closing quote up to the next separator (an export
// that writes "123"<TAB>) is kept as part of the field. A quote inside an
// unquoted field is an ordinary character, and a quote left open runs to
// the end of the text. Lines that are empty or only white space are not
// records. `on_record` receives the raw fields of each record in order.
void read_csv_records(
    QStringView text, QChar separator, const std::function<void(std::vector<QString>& fields)>& on_record);

// The column names of a header record, normalised by the caller: the position
// of each non-empty name (of two equal names the later position wins) and the
// names in order of first appearance.
class CsvColumns final
{
public:
    CsvColumns() = default;
    explicit CsvColumns(const QStringList& names);
    // The columns of an English header record: names trimmed and lower-cased,
    // byte-order marks at their start removed.
    static CsvColumns from_lowercase_header(const std::vector<QString>& fields);

    bool has(const QString& name) const { return index_.contains(name); }
    // Position of the column, or -1.
    int index_of(const QString& name) const { return index_.value(name, -1); }
    // The first of `names` that is a column ("one column, else another").
    int first_present(std::initializer_list<const char*> names) const;
    const QStringList& names() const { return names_; }

    // The value of column `index` in `fields`, trimmed; empty for -1 or a
    // short record.
    static QString value(const std::vector<QString>& fields, int index);

    // The record's column map written as text: {'name': 'value', ...} in column
    // order, backslash, quote and control characters escaped.
    QString raw_text(const std::vector<QString>& fields) const;

private:
    QHash<QString, int> index_;
    QStringList names_;
    // The field that names_[i] reads (the last column of that name).
    std::vector<int> name_fields_;
};

}  // namespace zorv::finance
