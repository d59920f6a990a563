/*
 * Splits statement text into records and lets importers read their fields by column name. Text
 * goes through normalize_line_ends first, because the line splitter and the record reader know
 * only LF as a line end. read_csv_records then calls back once per record; the caller builds a
 * CsvColumns from the header record and uses its indexes on the later ones. A missing column or a
 * short record gives empty text, not an error.
 */
#include "csv_records.h"

#include "compat/text_util.h"

namespace zorv::finance {

QString normalize_line_ends(const QString& text)
{
    if (!text.contains(QLatin1Char('\r'))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            out.append(QLatin1Char('\n'));
            // A CR LF pair gives one LF and a lone CR gives one too: "a\r\nb\rc" becomes
            // "a\nb\nc". This also applies inside quoted fields.
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) {
                ++i;
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

// The views point into the caller's text, which must outlive them. Empty lines are kept, but a
// final LF adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<QStringView> split_lines(QStringView text)
{
    std::vector<QStringView> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0) {
            end = text.size();
        }
        lines.push_back(text.mid(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

bool only_white_space(QStringView text)
{
    for (const QChar c : text) {
        if (!is_unicode_space(c.unicode())) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The field vector is reused and cleared for each record, so the callback may move values out of
// it but must not keep a reference to it.
void read_csv_records(
    QStringView text, QChar separator, const std::function<void(std::vector<QString>& fields)>& on_record)
{
    const QChar quote = QLatin1Char('"');
    const QChar newline = QLatin1Char('\n');
    const qsizetype size = text.size();
    std::vector<QString> fields;
    QString field;
    qsizetype pos = 0;
    while (pos < size) {
        // One record from `pos`.
        bool record_had_quote = false;
        fields.clear();
        bool end_of_record = false;
        while (!end_of_record) {
            field.clear();
            // A quote opens a quoted field only as its very first character; in ab"c, or after a
            // blank, it is ordinary text.
            if (pos < size && text.at(pos) == quote) {
                record_had_quote = true;
                ++pos;
                while (pos < size) {
                    // The text up to the next quote in one piece.
                    qsizetype next = text.indexOf(quote, pos);
                    // A quote that is never closed takes the rest of the text, separators and line
                    // ends included, into this field.
                    if (next < 0) {
                        next = size;
                    }
                    field.append(text.mid(pos, next - pos));
                    pos = next;
                    if (pos >= size) {
                        break;
                    }
                    // A doubled quote stands for one and the field goes on: "a""b" appends a, then
                    // a quote, then b.
                    if (pos + 1 < size && text.at(pos + 1) == quote) {
                        field.append(quote);
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                // Anything after the closing quote belongs to the field.
                const qsizetype rest = pos;
                // For "ab"cd the field becomes abcd, and a quote in this tail is kept as it is.
                while (pos < size && text.at(pos) != separator && text.at(pos) != newline) {
                    ++pos;
                }
                field.append(text.mid(rest, pos - rest));
            } else {
                const qsizetype start = pos;
                while (pos < size && text.at(pos) != separator && text.at(pos) != newline) {
                    ++pos;
                }
                field = text.mid(start, pos - start).toString();
            }
            fields.push_back(field);
            if (pos >= size) {
                end_of_record = true;
            } else if (text.at(pos) == separator) {
                ++pos;
                // Text that ends right after a separator still has a last, empty field: "a," gives
                // "a" and "".
                if (pos >= size) {
                    fields.emplace_back();
                    end_of_record = true;
                }
            } else {
                ++pos;  // the LF
                end_of_record = true;
            }
        }
        // Only an unquoted line counts as blank. A line holding just "" is passed on as one empty
        // field, and a lone separator as two.
        if (!record_had_quote && fields.size() == 1 && only_white_space(fields.front())) {
            continue;  // a blank line
        }
        on_record(fields);
    }
}

CsvColumns CsvColumns::from_lowercase_header(const std::vector<QString>& fields)
{
    QStringList names;
    for (const QString& field : fields) {
        QString name = trim_unicode(field).toLower();
        // A byte order mark left at the start of the text would stick to the first name and keep
        // it from being found.
        while (name.startsWith(QChar(0xFEFF))) {
            name.remove(0, 1);
        }
        names.append(name);
    }
    return CsvColumns(names);
}

// For a repeated name the first place in the order and the last column win: the header a,b,a gives
// the names a, b with columns 2 and 1. Empty names are skipped but still use up their index, so
// later columns stay aligned.
CsvColumns::CsvColumns(const QStringList& names)
{
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names.at(i);
        if (name.isEmpty()) {
            continue;
        }
        if (!index_.contains(name)) {
            names_.append(name);
        }
        index_.insert(name, i);
    }
    // Filled only after the loop, because a later duplicate may still move a name to another
    // column.
    name_fields_.reserve(static_cast<std::size_t>(names_.size()));
    for (const QString& name : std::as_const(names_)) {
        name_fields_.push_back(index_.value(name));
    }
}

int CsvColumns::first_present(std::initializer_list<const char*> names) const
{
    // The order of the arguments decides, not the order of the columns.
    for (const char* name : names) {
        const int index = index_of(QString::fromUtf8(name));
        if (index >= 0) {
            return index;
        }
    }
    return -1;
}

QString CsvColumns::value(const std::vector<QString>& fields, int index)
{
    // Covers both the -1 of a missing column and a record shorter than the header.
    if (index < 0 || static_cast<std::size_t>(index) >= fields.size()) {
        return {};
    }
    return trim_unicode(fields[static_cast<std::size_t>(index)]);
}

namespace {

// Writes the text in single quotes with backslash escapes: it's becomes 'it\'s'. Characters from
// 0x80 up are copied unchanged.
void append_quoted(QString& out, QStringView text)
{
    out.append(QLatin1Char('\''));
    // Characters that need no escape are copied in runs.
    const QChar* run = text.constData();
    const QChar* const end = run + text.size();
    for (const QChar* p = run; p != end; ++p) {
        const char16_t u = p->unicode();
        if (u >= 0x20 && u != 0x7F && u != u'\\' && u != u'\'') {
            continue;
        }
        out.append(run, p - run);
        run = p + 1;
        if (u == u'\\' || u == u'\'') {
            out.append(QLatin1Char('\\'));
            out.append(*p);
        } else if (u == u'\n') {
            out.append(QLatin1String("\\n"));
        } else if (u == u'\t') {
            out.append(QLatin1String("\\t"));
        } else if (u == u'\r') {
            out.append(QLatin1String("\\r"));
        } else {
            // Other control characters become two hex digits, so 0x07 gives \x07 and 0x7F gives
            // \x7f.
            out.append(QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0')));
        }
    }
    out.append(run, end - run);
    out.append(QLatin1Char('\''));
}

}  // namespace

QString CsvColumns::raw_text(const std::vector<QString>& fields) const
{
    // Once per line of a statement: the values are read trimmed in place and
    // the text is allocated once for the usual case of nothing to escape.
    qsizetype size = 2;
    for (std::size_t i = 0; i < name_fields_.size(); ++i) {
        const auto field = static_cast<std::size_t>(name_fields_[i]);
        // The 8 covers four quotes, ": " and ", "; the 2 at the start covers the braces. Escapes
        // can exceed this estimate, and the string then simply grows.
        size += names_.at(static_cast<qsizetype>(i)).size() + (field < fields.size() ? fields[field].size() : 0) + 8;
    }
    QString out;
    out.reserve(size);
    out.append(QLatin1Char('{'));
    for (std::size_t i = 0; i < name_fields_.size(); ++i) {
        if (i > 0) {
            out.append(QLatin1String(", "));
        }
        append_quoted(out, names_.at(static_cast<qsizetype>(i)));
        out.append(QLatin1String(": "));
        const auto field = static_cast<std::size_t>(name_fields_[i]);
        // A field the record lacks is written as empty quotes: under the header a,b the single
        // field 1 gives {'a': '1', 'b': ''}.
        append_quoted(out, field < fields.size() ? trim_unicode_view(fields[field]) : QStringView());
    }
    out.append(QLatin1Char('}'));
    return out;
}

}  // namespace zorv::finance
