// Alipay transaction details: an account preamble, then a comma-separated table
// whose header holds 交易时间 and 交易订单号, names and values padded with blanks.

#include "compat/text_util.h"
#include "csv_records.h"
#include "importer_base.h"

namespace zorv::finance {

namespace {

// Goes into the raw hash as well as the row, so changing it would change the hash of the same
// transaction.
const QString SOURCE = QStringLiteral("alipay_csv");

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Strips the yen sign, thousands commas and white space before parsing, so "¥1,234.50" reaches
// decimal_text as "1234.50". An empty result tells the caller to drop the record.
std::optional<QString> money(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == 0x00A5 || code == u',' || is_unicode_space(code)) {
            continue;
        }
        cleaned.append(c);
    }
    // A blank amount counts as zero, so a record with a valid time but no amount is kept with
    // amount "0".
    if (cleaned.isEmpty()) {
        return QStringLiteral("0");
    }
    return decimal_text(cleaned);
}

}  // namespace

std::vector<ImportRow> parse_alipay_csv(const QString& source_text)
{
    // Must stay alive and unchanged through the whole function, since the lines and the body are
    // views into it.
    const QString text = normalize_line_ends(source_text);
    const std::vector<QStringView> lines = split_lines(text);
    if (lines.empty()) {
        return {};
    }
    // Stays 0 when no line holds both names. The first line then serves as the header, and columns
    // it doesn't name read as empty.
    std::size_t header_line = 0;
    const QString time_key = u("交易时间");
    const QString order_key = u("交易订单号");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(time_key) && lines[i].contains(order_key)) {
            header_line = i;
            break;
        }
    }
    // The pointer difference is the header's character offset in the text. Parsing resumes from
    // there on the unsplit text, because a quoted field may contain line ends that the line list
    // would cut through.
    const qsizetype offset = lines[header_line].data() - text.constData();
    const QStringView body = QStringView(text).mid(offset);

    std::vector<ImportRow> rows;
    CsvColumns columns;
    bool have_header = false;
    // A column left at -1 is missing, and CsvColumns::value gives empty text for it.
    int time_col = -1, marker_col = -1, amount_col = -1, counterparty_col = -1, product_col = -1, id_col = -1,
        category_col = -1;
    FallbackIds fallback(QStringLiteral("alipay"));
    int index = 0;

    read_csv_records(body, QLatin1Char(','), [&](std::vector<QString>& fields) {
        if (!have_header) {
            have_header = true;
            QStringList names;
            for (const QString& field : fields) {
                names.append(trim_unicode(field));
            }
            columns = CsvColumns(names);
            time_col = columns.index_of(time_key);
            marker_col = columns.index_of(u("收/支"));
            // Either heading is accepted; with both present the first one listed wins.
            amount_col = columns.first_present({"金额", "金额（元）"});
            counterparty_col = columns.index_of(u("交易对方"));
            product_col = columns.first_present({"商品说明", "商品名称"});
            id_col = columns.index_of(order_key);
            category_col = columns.index_of(u("交易分类"));
            return;
        }
        // Counted before the checks below, so dropped records leave gaps: if record 1 is a
        // trailer, the rows around it get indexes 0 and 2. Blank lines never arrive here and
        // aren't counted.
        const int record_index = index++;
        const QString time = CsvColumns::value(fields, time_col);
        const QString amount_text = CsvColumns::value(fields, amount_col);
        if (time.isEmpty() && amount_text.isEmpty()) {
            return;
        }
        const std::optional<QString> date = statement_date(time);
        const std::optional<QString> amount = money(amount_text);
        if (!date || !amount) {
            return;  // a trailer line or a broken record, not a transaction
        }
        const QString marker = CsvColumns::value(fields, marker_col);
        ImportRow row;
        row.external_source = SOURCE;
        row.date = *date;
        row.amount = *amount;
        row.currency = QStringLiteral("CNY");
        // The marker is matched by content: "不计收支" holds neither "收入" nor "支出" and so becomes a
        // transfer. An empty or unknown marker falls through to expense.
        if (marker.contains(u("收入"))) {
            row.direction = QStringLiteral("income");
        } else if (marker.contains(u("支出"))) {
            row.direction = QStringLiteral("expense");
        } else if (marker.contains(u("不计"))) {
            row.direction = QStringLiteral("transfer");
        } else {
            row.direction = QStringLiteral("expense");
        }
        row.counterparty = CsvColumns::value(fields, counterparty_col);
        const QString category = CsvColumns::value(fields, category_col);
        const QString product = CsvColumns::value(fields, product_col);
        QStringList description;
        if (!category.isEmpty()) {
            description.append(category);
        }
        if (!product.isEmpty()) {
            description.append(product);
        }
        row.description = description.join(QLatin1String(" | "));
        // The statement's own order number is preferred. Without one, an id is made from the row's
        // values, with the full time text among them.
        const QString id = CsvColumns::value(fields, id_col);
        row.external_id = id.isEmpty() ? fallback.next(row.date, row.amount, {},
                              {time, row.amount, row.direction, row.counterparty, row.description})
                                       : cut_external_id(id);
        row.raw_text = columns.raw_text(fields);
        row.status = QStringLiteral("pending");
        row.row_index = record_index;
        // Order number and description are not part of the hash, so two rows equal in these five
        // values share it.
        row.raw_hash = compute_raw_hash(SOURCE, row.date, row.amount, row.currency, row.counterparty);
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace zorv::finance
