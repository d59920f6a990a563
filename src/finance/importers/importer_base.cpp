/*
 * Recognises which payment statement a text holds, hands it to that format's parser, and supplies
 * the date, hash and id helpers that rows are built with. Control runs from a path through
 * decoding and detection to one parser, and the rows come back paired with the source name that
 * selected it. parse_delimited is a separate route, for tables whose columns the caller interprets
 * through a row mapper. FallbackIds alone keeps state between calls, so its results depend on the
 * order of the rows.
 */
#include "importer_base.h"

#include "compat/decimal.h"
#include "compat/text_util.h"
#include "csv_records.h"
#include "finance/finance_digest.h"
#include "statement_decoding.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFileInfo>

namespace zorv::finance {

// The values are hashed as text, not as numbers or dates, so "1.5" and "1.50" give different
// hashes. Changing the field order or the separator changes the hash of rows already imported.
QString compute_raw_hash(const QString& source, const QString& date, const QString& amount, const QString& currency,
    const QString& counterparty)
{
    // Once per line of a statement: one text, one conversion, and the
    // ledger's own digest (the same SHA-256, on the processor's instructions).
    const QString fields = source + QLatin1Char('|') + date + QLatin1Char('|') + amount + QLatin1Char('|') + currency
        + QLatin1Char('|') + counterparty;
    const QByteArray text = fields.toUtf8();
    Sha256 hash;
    hash.update(text.constData(), static_cast<std::size_t>(text.size()));
    return hash.finish_hex();
}

// The checks run from first to last and the first match wins: a text with the WeChat column names
// stays WeChat even if it also mentions another service. Content is matched anywhere in the text
// unless a check limits it to the start.
QString detect_csv_format(const QString& text, const QString& file_name)
{
    const QString name = file_name.toLower();
    auto has = [&text](const char* needle) { return text.contains(QString::fromUtf8(needle)); };

    if (has("微信支付账单明细") || (has("交易时间") && has("收/支") && has("交易单号"))) {
        return QStringLiteral("wechat_csv");
    }
    // The service name has to stand within the first 800 characters here, so a mention further
    // down, such as a counterparty in some row, does not decide the format.
    if (has("支付宝交易明细")
        || (has("交易时间") && has("交易订单号") && text.left(800).contains(QString::fromUtf8("支付宝")))) {
        return QStringLiteral("alipay_csv");
    }
    const QString lower = text.toLower();
    // The column name alone is enough; "amount" is too common a word and counts only together with
    // the file name.
    if (lower.contains(QLatin1String("balance_transaction_id"))
        || (name.contains(QLatin1String("stripe")) && lower.contains(QLatin1String("amount")))) {
        return QStringLiteral("stripe_csv");
    }
    const QString head = lower.left(2000);
    if (head.contains(QLatin1String("transferwise")) || head.contains(QLatin1String("wise.com"))
        || name.startsWith(QLatin1String("wise"))) {
        return QStringLiteral("wise_csv");
    }
    return {};
}

ParsedStatement detect_and_parse_text(const QString& text, const QString& file_name)
{
    const QString source = detect_csv_format(text, file_name);
    if (source == QLatin1String("wechat_csv")) {
        return {source, parse_wechat_csv(text)};
    }
    if (source == QLatin1String("alipay_csv")) {
        return {source, parse_alipay_csv(text)};
    }
    if (source == QLatin1String("stripe_csv")) {
        return {source, parse_stripe_csv(text)};
    }
    if (source == QLatin1String("wise_csv")) {
        return {source, parse_wise_csv(text)};
    }
    throw CsvFormatError(QStringLiteral("无法识别 CSV 格式: %1").arg(file_name).toStdString());
}

ParsedStatement detect_and_parse_csv(const QString& path)
{
    const QString text = _read_text(path);
    // Only the last path part takes part in detection, so a folder called "stripe" has no
    // influence.
    return detect_and_parse_text(text, QFileInfo(path).fileName());
}

ParsedStatement parse_csv_file(const QString& path)
{
    return detect_and_parse_csv(path);
}

std::vector<ImportRow> parse_delimited(
    const QString& text, QChar delimiter, const RowMapper& row_mapper, const QString& external_source)
{
    QString body = normalize_line_ends(text);
    qsizetype skip = 0;
    // A mark left in front of a quoted first name would make its opening quote an ordinary
    // character inside an unquoted field.
    while (skip < body.size() && body.at(skip) == QChar(0xFEFF)) {
        ++skip;
    }
    std::vector<ImportRow> rows;
    bool have_header = false;
    QStringList names;
    int index = 0;
    read_csv_records(QStringView(body).mid(skip), delimiter, [&](std::vector<QString>& fields) {
        if (!have_header) {
            have_header = true;
            for (const QString& field : fields) {
                QString name;
                // Blanks inside a name go as well, so " Trade Date " is looked up as "tradedate".
                for (const QChar c : trim_unicode(field).toLower()) {
                    if (!is_unicode_space(c.unicode())) {
                        name.append(c);
                    }
                }
                names.append(name);
            }
            return;
        }
        QHash<QString, QString> columns;
        for (int i = 0; i < names.size(); ++i) {
            if (names.at(i).isEmpty()) {
                continue;
            }
            // A short record still gets an entry for each named column, with an empty value. Of
            // two equal names the later column overwrites the earlier.
            columns.insert(names.at(i), CsvColumns::value(fields, i));
        }
        std::optional<ImportRow> row = row_mapper(columns, index);
        // Counted before the mapper's answer is looked at, so skipped records use up an index and
        // the numbers keep matching positions in the file.
        ++index;
        if (!row) {
            return;
        }
        row->external_source = external_source;
        // A hash set by the mapper is kept. external_source has to be a parameter of the hash, so
        // rows from different sources differ even when their other values agree.
        if (row->raw_hash.isEmpty() && !row->date.isEmpty() && !row->amount.isEmpty()) {
            row->raw_hash = compute_raw_hash(external_source, row->date, row->amount, row->currency, row->counterparty);
        }
        rows.push_back(std::move(*row));
    });
    return rows;
}

namespace {

// Digits only, 1..max_digits of them.
std::optional<int> read_number(QStringView part, int max_digits)
{
    // The callers' limit of at most 8 digits keeps the value at or below 99999999, which fits an
    // int.
    if (part.isEmpty() || part.size() > max_digits) {
        return std::nullopt;
    }
    int value = 0;
    for (const QChar c : part) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

std::optional<QString> iso_text(int year, int month, int day)
{
    // QDate also accepts negative and five-digit years; the range keeps the result at exactly four
    // year digits.
    if (year < 1 || year > 9999) {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace

std::optional<QString> statement_date(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    // The date part ends at a blank or at the T of an ISO date-time.
    qsizetype end = 0;
    while (end < trimmed.size()) {
        const QChar c = trimmed.at(end);
        if (is_unicode_space(c.unicode()) || c == QLatin1Char('T')) {
            break;
        }
        ++end;
    }
    const QStringView date = QStringView(trimmed).left(end);
    if (date.isEmpty()) {
        return std::nullopt;
    }
    // Eight characters need not be eight digits: "2023/2/1" fails read_number and goes on to the
    // separator search. "20230212" splits into 20230212 / 10000 = 2023, 202302 % 100 = 2 and
    // 20230212 % 100 = 12.
    if (date.size() == 8) {
        if (auto whole = read_number(date, 8)) {
            return iso_text(*whole / 10000, (*whole / 100) % 100, *whole % 100);
        }
    }
    QChar separator;
    // The first separator found is the only one used for splitting, so a mixed form such as
    // "2023-02/12" yields two parts and is refused.
    for (const QChar c : date) {
        if (c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char('.')) {
            separator = c;
            break;
        }
    }
    if (separator.isNull()) {
        return std::nullopt;
    }
    const QList<QStringView> parts = date.split(separator);
    if (parts.size() != 3) {
        return std::nullopt;
    }
    // The part with four characters is taken as the year, which is how "2023-2-12" and "12-2-2023"
    // are told apart.
    if (parts[0].size() == 4) {
        const auto year = read_number(parts[0], 4);
        const auto month = read_number(parts[1], 2);
        const auto day = read_number(parts[2], 2);
        if (!year || !month || !day) {
            return std::nullopt;
        }
        return iso_text(*year, *month, *day);
    }
    if (parts[2].size() == 4) {
        const auto first = read_number(parts[0], 2);
        const auto second = read_number(parts[1], 2);
        const auto year = read_number(parts[2], 4);
        if (!first || !second || !year) {
            return std::nullopt;
        }
        // "12/02/2023" gives 2023-02-12. "02/13/2023" has no month 13, so iso_text refuses it and
        // the swapped reading gives 2023-02-13.
        if (auto day_first = iso_text(*year, *second, *first)) {
            return day_first;
        }
        return iso_text(*year, *first, *second);
    }
    return std::nullopt;
}

std::optional<QString> decimal_text(const QString& text)
{
    const std::optional<Decimal> value = Decimal::parse(text);
    if (!value) {
        return std::nullopt;
    }
    return value->to_qstring();
}

QString FallbackIds::next(
    const QString& date, const QString& amount, const QString& currency, const QStringList& content)
{
    QByteArray key;
    for (const QString& part : content) {
        // The closing separator keeps the part boundaries in the digest: {"ab", "c"} and {"a",
        // "bc"} would otherwise give the same key.
        key.append(part.toUtf8()).append('\x1f');
    }
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(12));
    const QString base = currency.isEmpty()
        ? QStringLiteral("%1:%2:%3:%4").arg(prefix_, date, amount, digest)
        : QStringLiteral("%1:%2:%3:%4:%5").arg(prefix_, date, amount, currency, digest);
    // A new key starts at 0, so the first row gets 1 and an identical second row gets 2. Use one
    // object per file and call it in row order, or the same statement read again gets other ids.
    const int occurrence = ++seen_[base];
    return cut_external_id(QStringLiteral("%1:%2").arg(base).arg(occurrence));
}

QString cut_external_id(const QString& id)
{
    return cut_code_points(id, 512);
}

}  // namespace zorv::finance
