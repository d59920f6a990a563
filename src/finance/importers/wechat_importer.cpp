// WeChat Pay bills: an account preamble, then the detail table whose header
// holds 交易时间 and 收/支; comma- or tab-separated, amounts written "¥1,234.50".

#include "compat/text_util.h"
#include "csv_records.h"
#include "importer_base.h"

namespace zorv::finance {

namespace {

const QString SOURCE = QStringLiteral("wechat_csv");

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Full-width brackets become ASCII ones, so a header written "金额（元）" matches the lookup name
// "金额(元)". Leading byte-order marks go first, so that blanks behind them are at the start when the
// trim runs.
QString norm_key(const QString& name)
{
    QString key = name;
    qsizetype skip = 0;
    while (skip < key.size() && key.at(skip) == QChar(0xFEFF)) {
        ++skip;
    }
    key.remove(0, skip);
    key.replace(QChar(0xFF08), QLatin1Char('('));
    key.replace(QChar(0xFF09), QLatin1Char(')'));
    return trim_unicode(key);
}

// The amount with currency signs, separators and blanks removed: "0" when
// nothing is left, nothing when the rest is not a decimal.
std::optional<QString> money(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Both the half-width and full-width yen sign and comma are dropped, so "¥1,234.50" leaves
        // "1234.50". A minus sign is kept and reaches the decimal parser.
        if (code == 0x00A5 || code == 0xFFE5 || code == u',' || code == 0xFF0C || code == 0x3000
            || is_unicode_space(code)) {
            continue;
        }
        cleaned.append(c);
    }
    if (cleaned.isEmpty()) {
        return QStringLiteral("0");
    }
    return decimal_text(cleaned);
}

// Skipping empty parts avoids stray separators: "A", "" and "C" give "A | C".
QString join_non_empty(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    return kept.join(QLatin1String(" | "));
}

}  // namespace

std::vector<ImportRow> parse_wechat_csv(const QString& source_text)
{
    const QString text = normalize_line_ends(source_text);
    // The lines are views into text, so text must stay alive and unchanged while they, and the
    // offset computed from them, are in use.
    const std::vector<QStringView> lines = split_lines(text);
    // Stays 0 when no line qualifies, so a table without a recognised header line is read with its
    // first line as the header.
    std::size_t header_line = 0;
    const QString time_key = u("交易时间");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QStringView line = lines[i];
        // Both names must be on the same line, and the first such line wins, which steps over
        // preamble lines that mention only one of them.
        if (line.contains(time_key) && (line.contains(u("收/支")) || line.contains(u("收支")))) {
            header_line = i;
            break;
        }
    }
    if (lines.empty()) {
        return {};
    }
    const QStringView header = lines[header_line];
    // The header alone decides the separator. A tie, including a header with neither character,
    // goes to the comma.
    const QChar separator
        = header.count(QLatin1Char('\t')) > header.count(QLatin1Char(',')) ? QLatin1Char('\t') : QLatin1Char(',');
    // The position of the header line within text. Parsing runs on from there over the whole
    // remaining text instead of line by line, so a quoted field may contain line breaks.
    const qsizetype offset = header.data() - text.constData();
    const QStringView body = QStringView(text).mid(offset);

    std::vector<ImportRow> rows;
    CsvColumns columns;
    bool have_header = false;
    int time_col = -1, counterparty_col = -1, product_col = -1, method_col = -1, note_col = -1;
    std::vector<int> marker_cols, amount_cols, id_cols, amount_like_cols;
    FallbackIds fallback(QStringLiteral("wechat"));
    int index = 0;

    read_csv_records(body, separator, [&](std::vector<QString>& fields) {
        if (!have_header) {
            have_header = true;
            QStringList names;
            for (const QString& field : fields) {
                names.append(norm_key(field));
            }
            columns = CsvColumns(names);
            time_col = columns.index_of(time_key);
            // The order is the order of preference, and absent names are stored as -1, which reads
            // as empty. The transaction type is consulted last, when the direction columns hold
            // nothing.
            for (const char* name : {"收/支", "收支", "收支类型", "交易类型"}) {
                marker_cols.push_back(columns.index_of(u(name)));
            }
            for (const char* name : {"金额(元)", "金额(人民币)", "金额", "交易金额", "收/付款金额", "金额(￥)"}) {
                amount_cols.push_back(columns.index_of(u(name)));
            }
            for (const QString& name : columns.names()) {
                // A safety net for amount headers not listed above: a name that contains 金额
                // qualifies unless it also speaks of an order number.
                if (name.contains(u("金额")) && !name.contains(u("单号"))) {
                    amount_like_cols.push_back(columns.index_of(name));
                }
            }
            counterparty_col = columns.first_present({"交易对方", "对方"});
            product_col = columns.index_of(u("商品"));
            method_col = columns.index_of(u("支付方式"));
            note_col = columns.index_of(u("备注"));
            for (const char* name : {"交易单号", "交易订单号", "商户单号"}) {
                id_cols.push_back(columns.index_of(u(name)));
            }
            return;
        }
        const int record_index = index++;
        // The choice is made anew for each record: a column that exists but is empty in this
        // record gives way to the next in the list.
        auto first_value = [&fields](const std::vector<int>& cols) {
            for (int col : cols) {
                QString value = CsvColumns::value(fields, col);
                if (!value.isEmpty()) {
                    return value;
                }
            }
            return QString();
        };
        const QString time = CsvColumns::value(fields, time_col);
        const QString marker = first_value(marker_cols);
        QString amount_text = first_value(amount_cols);
        if (amount_text.isEmpty()) {
            amount_text = first_value(amount_like_cols);
        }
        if (time.isEmpty() && amount_text.isEmpty()) {
            return;
        }
        const std::optional<QString> date = statement_date(time);
        const std::optional<QString> amount = money(amount_text);
        // An empty amount next to a readable time is not dropped here, because money turns it into
        // "0".
        if (!date || !amount) {
            return;  // a trailer or a broken line, not a transaction
        }
        ImportRow row;
        row.external_source = SOURCE;
        row.date = *date;
        row.amount = *amount;
        row.currency = QStringLiteral("CNY");
        // Income is tested first. "不计收支" contains 收支 but not 收入, so it reaches the transfer
        // branch; other markers, including an empty one, count as an expense.
        if (marker.contains(u("收入"))) {
            row.direction = QStringLiteral("income");
        } else if (marker.contains(u("不计")) || marker.contains(u("中性"))) {
            row.direction = QStringLiteral("transfer");
        } else {
            row.direction = QStringLiteral("expense");
        }
        row.counterparty = CsvColumns::value(fields, counterparty_col);
        row.description = join_non_empty({CsvColumns::value(fields, product_col), CsvColumns::value(fields, method_col),
            CsvColumns::value(fields, note_col)});
        const QString id = first_value(id_cols);
        // The empty currency leaves that part out of the id, giving
        // wechat:date:amount:digest:occurrence. The full time goes into the digest, which
        // separates equal payments made at different times of one day.
        row.external_id = id.isEmpty() ? fallback.next(row.date, row.amount, {},
                              {time, row.amount, row.direction, row.counterparty, row.description})
                                       : cut_external_id(id);
        row.raw_text = columns.raw_text(fields);
        row.status = QStringLiteral("pending");
        row.row_index = record_index;
        // Time and transaction number are not part of the hash, so two equal payments to one
        // counterparty on the same day share it; external_id tells them apart.
        row.raw_hash = compute_raw_hash(SOURCE, row.date, row.amount, row.currency, row.counterparty);
        rows.push_back(std::move(row));
    });
    return rows;
}

}  // namespace zorv::finance
