// The statement importers: decoding, CSV reading, format detection, the four
// formats and the two real-format sample exports.

#include "finance/importers/csv_records.h"
#include "finance/importers/importer_base.h"
#include "finance/importers/statement_decoding.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zorv::finance;

namespace {

// ZORV_TEST_DATA_DIR must be defined by the build as a string literal, because it is joined to "/"
// by literal concatenation inside QStringLiteral; a bare path would not compile.
QString data_file(const char* name)
{
    return QStringLiteral(ZORV_TEST_DATA_DIR "/") + QString::fromUtf8(name);
}

// Reads a literal as UTF-8, so the Chinese text in these tests depends on the compiler keeping the
// literals in UTF-8.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Collects what read_csv_records hands to its callback. The callback gets a mutable reference, so
// the fields are copied into the result and do not depend on what the reader does with its vector
// afterwards.
std::vector<std::vector<QString>> records_of(const QString& text, QChar separator = QLatin1Char(','))
{
    std::vector<std::vector<QString>> out;
    read_csv_records(text, separator, [&out](std::vector<QString>& fields) { out.push_back(fields); });
    return out;
}

// Title lines, a ruler line and the eleven column names of a WeChat export. A test appends its own
// records, whose fields must follow this order: the direction marker is the fifth field, the
// amount the sixth and the transaction id the ninth.
const char* WECHAT_HEAD = "微信支付账单明细,,,\n微信昵称：[测试],,,\n,,,\n"
                          "----------------------微信支付账单明细列表--------------------,,,\n"
                          "交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注\n";

}  // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test of its
// own: it fills the table for the slot of the same name, which then runs once per row. The class
// has no data members, so each test builds or loads its own input.
class TestImporters : public QObject
{
    Q_OBJECT

private slots:
    void decoding_data();
    void decoding();
    void csv_reader_data();
    void csv_reader();
    void raw_text_escapes();
    void statement_dates_data();
    void statement_dates();
    void raw_hash();
    void detection_data();
    void detection();
    void unknown_format_names_the_file();
    void unreadable_file_fails();

    void wechat_sample();
    void alipay_sample_in_gbk();
    void sample_read_twice_gives_same_ids();

    void wechat_markers_data();
    void wechat_markers();
    void wechat_amounts_data();
    void wechat_amounts();
    void wechat_header_after_preamble_and_tabs();
    void wechat_junk_lines_skipped();
    void fallback_ids_follow_content();

    void alipay_rules();

    void stripe_rules();
    void wise_rules();
    void wise_counterparty_data();
    void wise_counterparty();
    void wise_fallback_ids_ignore_the_counterparty_rule();
    void wise_decimal_helper();
    void generic_delimited();
};

// UTF-8 is taken when the bytes are valid as a whole; one stray byte sends the entire text to the
// Chinese encoding, not just the part after it.
void TestImporters::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("utf-8") << QByteArray("\xe4\xb8\xad\xe6\x96\x87,a") << u("中文,a");
    QTest::newRow("utf-8 with bom") << QByteArray("\xef\xbb\xbf\xe4\xb8\xad") << u("中");
    // 0xd6 would open a two-byte UTF-8 sequence, but 0xd0 cannot continue it, so the bytes are
    // read as the pairs d6d0 and cec4.
    QTest::newRow("gbk") << QByteArray("\xd6\xd0\xce\xc4") << u("中文");
    // A lead byte that starts a valid UTF-8 sequence, then a stray byte.
    QTest::newRow("gbk looking like utf-8") << QByteArray("\xe4\xb8\x96\x87") << u("涓枃");
    // The first four bytes form one character outside the basic plane, which takes two QChars in
    // the result; the pair after it shows that decoding stays in step.
    QTest::newRow("gb18030 four-byte") << QByteArray("\x95\x32\x82\x36\xd6\xd0") << u("𠀀中");
    // Each byte that cannot be decoded becomes one replacement character and the readable A
    // survives. The literal is split because A is a hex digit and would otherwise be taken into
    // the \xff escape.
    QTest::newRow("nothing fits") << QByteArray("\xff\xff"
                                                "A")
                                  << u("\uFFFD\uFFFDA");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestImporters::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decode_statement_bytes(bytes), expected);
}

// Each list entry in the second column stands for one record, with its fields joined by "|", so
// the number of entries also checks how many records were found.
void TestImporters::csv_reader_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("flat");  // fields joined by "|", records by "/"
    QTest::newRow("plain") << u("a,b\nc,d") << QStringList {u("a|b"), u("c|d")};
    QTest::newRow("quoted separator") << u("\"a,b\",c") << QStringList {u("a,b|c")};
    QTest::newRow("doubled quote") << u("\"say \"\"hi\"\"\",x") << QStringList {u("say \"hi\"|x")};
    QTest::newRow("line break in quotes") << u("\"one\ntwo\",x\ny,z") << QStringList {u("one\ntwo|x"), u("y|z")};
    // Text between the closing quote and the separator is kept, here a tab. The reader does not
    // trim; the importers do that later, as the first id of the WeChat sample shows.
    QTest::newRow("text after closing quote") << u("\"3985734\"\t,next") << QStringList {u("3985734\t|next")};
    // A quote opens a quoted field only at the start of the field; elsewhere it is an ordinary
    // character.
    QTest::newRow("quote inside unquoted") << u("ab\"c,d") << QStringList {u("ab\"c|d")};
    // Empty lines and lines of blanks give no record, and neither does the line break at the end.
    QTest::newRow("blank lines") << u("a\n\n  \nb\n") << QStringList {u("a"), u("b")};
    // The separator promises another field, so the record has two fields, the second one empty.
    QTest::newRow("trailing separator") << u("a,") << QStringList {u("a|")};
    // An unclosed quote is no error: the rest of the text, line breaks included, becomes that
    // field.
    QTest::newRow("open quote runs to end") << u("\"abc\ndef") << QStringList {u("abc\ndef")};
    // The quotes make the difference from a blank line: this is a record with a single empty
    // field.
    QTest::newRow("empty quoted field is a record") << u("\"\"") << QStringList {u("")};
}

void TestImporters::csv_reader()
{
    QFETCH(QString, text);
    QFETCH(QStringList, flat);
    QStringList got;
    for (const auto& record : records_of(text)) {
        QStringList fields;
        for (const QString& field : record) {
            fields.append(field);
        }
        // A record with one empty field still appends an empty string, so it remains distinct from
        // no record at all.
        got.append(fields.join(QLatin1Char('|')));
    }
    QCOMPARE(got, flat);
}

void TestImporters::raw_text_escapes()
{
    // An unnamed column is left out of names(), and a repeated name appears once, at its first
    // place, although its value comes from the last column of that name.
    const CsvColumns columns(QStringList {u("a"), QString(), u("b"), u("a")});
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(columns.names(), (QStringList {u("a"), u("b")}));
    QCOMPARE(columns.index_of(u("a")), 3);  // the later of two equal names wins
    const std::vector<QString> fields {u("x"), u("y"), u(" it's \\\n\x01x "), u("last")};
    // Values are trimmed first, then the quote, the backslash, the line feed and the control
    // character are escaped, so the text stays on one line. 'a' shows the value at index 3, and
    // "y" of the unnamed column is dropped.
    QCOMPARE(columns.raw_text(fields), u("{'a': 'last', 'b': 'it\\'s \\\\\\n\\x01x'}"));
    const std::vector<QString> short_record {u("only")};
    // 'a' is looked up at index 3, which this record does not reach, so it is empty even though
    // index 0 holds a value. Short records must not cause a read past the end.
    QCOMPARE(columns.raw_text(short_record), u("{'a': '', 'b': ''}"));
}

void TestImporters::statement_dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: not a date
    QTest::newRow("iso date-time") << u("2023-02-12 21:32:14") << u("2023-02-12");
    QTest::newRow("iso with T") << u("2023-02-12T21:32:14Z") << u("2023-02-12");
    QTest::newRow("padded") << u("  2023-02-12   ") << u("2023-02-12");
    // Single-digit months and days are padded, so dates sort and compare correctly as text.
    QTest::newRow("slashes short") << u("2019/9/6 12:45") << u("2019-09-06");
    QTest::newRow("dots") << u("2023.02.12") << u("2023-02-12");
    QTest::newRow("compact") << u("20230212") << u("2023-02-12");
    // When the year comes last, the day is read first: this is 12 February, not 2 December.
    QTest::newRow("wise day first") << u("12-02-2023") << u("2023-02-12");
    QTest::newRow("day first slashes") << u("31/12/2023") << u("2023-12-31");
    // Month first is the fallback, used here because 25 cannot be a month.
    QTest::newRow("only month first fits") << u("02/25/2023") << u("2023-02-25");
    QTest::newRow("dashes trailer") << u("------------------------") << QString();
    // A day that does not exist is refused rather than moved into March.
    QTest::newRow("no such day") << u("2023-02-30") << QString();
    QTest::newRow("words") << u("共143笔记录") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("two parts") << u("2023-02") << QString();
}

void TestImporters::statement_dates()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QString> date = statement_date(text);
    // A missing result is turned into an empty string, which is how the table marks text that is
    // not a date.
    QCOMPARE(date.value_or(QString()), expected);
}

// The fixed digest pins how the five values are joined and hashed. If it changes, hashes computed
// earlier no longer match those of the same rows.
void TestImporters::raw_hash()
{
    QCOMPARE(compute_raw_hash(u("manual"), u("2025-03-01"), u("12.50"), u("CNY"), u("coffee shop")),
        u("831051f36fd0d1300774d40096a35a0cf9cb123f7500305b7a3bb5837744cac4"));
    // The values are used as they are: case and blanks count.
    QVERIFY(compute_raw_hash(u("manual"), u("2025-03-01"), u("12.50"), u("CNY"), u("Coffee shop"))
        != compute_raw_hash(u("manual"), u("2025-03-01"), u("12.50"), u("CNY"), u("coffee shop")));
}

void TestImporters::detection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("wechat title") << u("微信支付账单明细\n") << u("x.csv") << u("wechat_csv");
    // Without the title, these three column names together are enough.
    QTest::newRow("wechat columns") << u("交易时间,收/支,交易单号\n") << u("x.csv") << u("wechat_csv");
    QTest::newRow("alipay title") << u("支付宝交易明细\n") << u("x.csv") << u("alipay_csv");
    QTest::newRow("alipay columns near 支付宝")
        << u("支付宝账户\n交易时间,交易订单号\n") << u("x.csv") << u("alipay_csv");
    // The columns alone do not decide: 支付宝 must also appear near the start of the text, and 800
    // characters of filler push it out of the part that is searched.
    QTest::newRow("alipay columns, 支付宝 too late")
        << (QString(800, QLatin1Char('x')) + u("支付宝\n交易时间,交易订单号\n")) << u("x.csv") << QString();
    // Column names are matched without regard to case.
    QTest::newRow("stripe column") << u("id,Balance_Transaction_ID,amount\n") << u("x.csv") << u("stripe_csv");
    // The file name, also matched without regard to case, counts only together with an amount
    // column; the next row has the name but no such column and stays unknown.
    QTest::newRow("stripe by name") << u("id,Amount\n") << u("My-Stripe-Report.CSV") << u("stripe_csv");
    QTest::newRow("stripe name without amount") << u("id,total\n") << u("stripe.csv") << QString();
    QTest::newRow("wise domain") << u("Statement from Wise.com\ndate,amount\n") << u("x.csv") << u("wise_csv");
    QTest::newRow("transferwise") << u("TransferWise ID,amount\n") << u("x.csv") << u("wise_csv");
    // The domain too is searched only near the start, so a mention deep in the data does not
    // decide the format.
    QTest::newRow("wise domain too late")
        << (QString(2000, QLatin1Char(' ')) + u("wise.com")) << u("x.csv") << QString();
    QTest::newRow("wise by name") << u("date,amount\n") << u("Wise_statement.csv") << u("wise_csv");
    // Here "wise" is the tail of a longer word, which must not count as the service's name.
    QTest::newRow("name only contains wise") << u("date,amount\n") << u("otherwise.csv") << QString();
    // Both titles are present, so the order of the checks decides: WeChat is tested before Alipay.
    QTest::newRow("wechat before alipay") << u("微信支付账单明细 支付宝交易明细") << u("stripe.csv") << u("wechat_csv");
    QTest::newRow("nothing") << u("a,b\n1,2\n") << u("data.csv") << QString();
}

void TestImporters::detection()
{
    QFETCH(QString, text);
    QFETCH(QString, file_name);
    QFETCH(QString, expected);
    QCOMPARE(detect_csv_format(text, file_name), expected);
}

void TestImporters::unknown_format_names_the_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u("Notes.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("a,b\n1,2\n");
    // Closing flushes the buffered bytes to disk before the parser opens the same path.
    file.close();
    try {
        parse_csv_file(path);
        QFAIL("an unknown format was accepted");
    } catch (const CsvFormatError& error) {
        // The message carries the file name without its folder, which here is a temporary path
        // that differs from run to run.
        QCOMPARE(QString::fromUtf8(error.what()), u("无法识别 CSV 格式: Notes.csv"));
    }
}

void TestImporters::unreadable_file_fails()
{
    // The file name would suggest a known format, but the failure to read comes first and is
    // reported as std::runtime_error or a type derived from it, not as an empty statement.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, parse_csv_file(u("/nonexistent/folder/wechat.csv")));
}

// Runs the whole path on a file: reading, decoding, detection and parsing. The expected values
// come from the sample, so editing that file means updating the counts and indexes here.
void TestImporters::wechat_sample()
{
    const ParsedStatement parsed = parse_csv_file(data_file("wechat-statement.csv"));
    QCOMPARE(parsed.source, u("wechat_csv"));
    QCOMPARE(parsed.rows.size(), std::size_t(27));

    const ImportRow& first = parsed.rows.front();
    QCOMPARE(first.external_source, u("wechat_csv"));
    QCOMPARE(first.row_index, 0);
    QCOMPARE(first.date, u("2019-09-26"));
    QCOMPARE(first.direction, u("expense"));
    QCOMPARE(first.amount, u("28.16"));
    QCOMPARE(first.currency, u("CNY"));
    QCOMPARE(first.counterparty, u("云膳过桥米线(传奇广场店)"));
    QCOMPARE(first.description, u("总共消费:28.16 | 中国银行(1234) | /"));
    QCOMPARE(first.external_id, u("3985734"));  // the tab after the quoted id is gone
    QCOMPARE(first.status, u("pending"));
    // The parser leaves both ids empty.
    QVERIFY(first.id.isEmpty() && first.batch_id.isEmpty());
    // The hash is built from the cleaned values stored in the row, so it can be recomputed from
    // the row alone.
    QCOMPARE(first.raw_hash,
        compute_raw_hash(u("wechat_csv"), u("2019-09-26"), u("28.16"), u("CNY"), u("云膳过桥米线(传奇广场店)")));
    QVERIFY(first.raw_text.startsWith(u("{'交易时间': '2019-09-26 12:45:27', '交易类型': '商户消费'")));

    QCOMPARE(parsed.rows[1].direction, u("income"));
    QCOMPARE(parsed.rows[1].amount, u("0.35"));
    QCOMPARE(parsed.rows[5].direction, u("expense"));  // the marker "/"
    QCOMPARE(parsed.rows[19].counterparty, u("打开拼多多，点击底部\"多多视频\""));
    QCOMPARE(parsed.rows[21].external_id, u("100010810122092400064222561891707533"));  // trailing blank gone
    // Amounts are decimal text and keep the digits of the statement: 50.0 becomes neither 50 nor
    // 50.00.
    QCOMPARE(parsed.rows[24].amount, u("50.0"));
    QCOMPARE(parsed.rows[26].external_id, u("4200002168202406076349888061"));
    for (const ImportRow& row : parsed.rows) {
        // Parsing a stored date again must give the same text, which holds only for dates already
        // in the year-month-day form; an unreadable date gives no value and compares unequal.
        QVERIFY2(statement_date(row.date) == row.date, qPrintable(row.date));
        QVERIFY(!row.external_id.contains(QLatin1Char('\t')) && !row.external_id.endsWith(QLatin1Char(' ')));
    }
}

// The sample is stored in GBK, so the Chinese texts below match only if the decoding step chose
// the right encoding before detection ran.
void TestImporters::alipay_sample_in_gbk()
{
    const ParsedStatement parsed = parse_csv_file(data_file("alipay-statement-gbk.csv"));
    QCOMPARE(parsed.source, u("alipay_csv"));
    QCOMPARE(parsed.rows.size(), std::size_t(10));

    const ImportRow& first = parsed.rows.front();
    QCOMPARE(first.date, u("2023-02-12"));
    QCOMPARE(first.direction, u("expense"));
    QCOMPARE(first.amount, u("49.74"));
    QCOMPARE(first.currency, u("CNY"));
    QCOMPARE(first.counterparty, u("xxxxxxxxxxxx"));
    QCOMPARE(first.description, u("亲友代付 | 亲情卡"));
    QCOMPARE(first.external_id, u("202302xxxxxx0011000103xxxxxx"));
    QVERIFY(first.raw_text.contains(u("'交易订单号': '202302xxxxxx0011000103xxxxxx'")));

    QCOMPARE(parsed.rows[2].direction, u("transfer"));  // 不计收支
    QCOMPARE(parsed.rows[3].counterparty, u("蚂蚁财富-蚂蚁（杭州）基金销售有限公司"));
    QCOMPARE(parsed.rows[4].direction, u("income"));
    QCOMPARE(parsed.rows[4].amount, u("222228.50"));
    QCOMPARE(parsed.rows[9].date, u("2023-07-10"));
    QCOMPARE(parsed.rows[9].external_id, u("xxxx"));
    // Rows 5 and 9 share an order id and both are kept. Ids taken from the statement get no
    // counter, unlike the fallback ids made for rows without one.
    QCOMPARE(parsed.rows[5].external_id, u("xxxx"));  // the same order id twice gives the same id
}

// Ids and hashes must depend on the file's content alone; a clock value or random part would make
// a second import look like new rows.
void TestImporters::sample_read_twice_gives_same_ids()
{
    for (const char* name : {"wechat-statement.csv", "alipay-statement-gbk.csv"}) {
        const ParsedStatement a = parse_csv_file(data_file(name));
        const ParsedStatement b = parse_csv_file(data_file(name));
        // On a mismatch this returns from the test, so the loop below cannot index past the end of
        // b.
        QCOMPARE(a.rows.size(), b.rows.size());
        for (std::size_t i = 0; i < a.rows.size(); ++i) {
            QCOMPARE(a.rows[i].external_id, b.rows[i].external_id);
            QCOMPARE(a.rows[i].raw_hash, b.rows[i].raw_hash);
        }
    }
}

// The two neutral markers become transfers, while "/", which names no direction, is treated as an
// expense.
void TestImporters::wechat_markers_data()
{
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("direction");
    QTest::newRow("收入") << u("收入") << u("income");
    QTest::newRow("支出") << u("支出") << u("expense");
    QTest::newRow("不计收支") << u("不计收支") << u("transfer");
    QTest::newRow("中性交易") << u("中性交易") << u("transfer");
    QTest::newRow("slash") << u("/") << u("expense");
}

void TestImporters::wechat_markers()
{
    QFETCH(QString, marker);
    QFETCH(QString, direction);
    // The marker goes into the fifth field of a single record, so the direction can come from
    // nothing else that varies.
    const QString text
        = u(WECHAT_HEAD) + u("2024-01-02 10:00:00,商户消费,店,货,") + marker + u(",¥1.00,零钱,支付成功,T1,M1,/\n");
    const std::vector<ImportRow> rows = parse_wechat_csv(text);
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].direction, direction);
}

void TestImporters::wechat_amounts_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("expected");  // empty: the record is skipped
    // The inner quotes belong to the CSV text: without them the comma would split the amount and
    // shift the fields after it.
    QTest::newRow("grouped") << u("\"¥1,234.50\"") << u("1234.50");
    // A full-width comma is no separator, so this amount needs no quotes; it is still removed as a
    // grouping sign.
    QTest::newRow("full-width sign and comma") << u("￥1，234.5") << u("1234.5");
    // Nothing is left once the sign is removed, and that counts as zero, not as a bad amount: the
    // row is kept.
    QTest::newRow("sign alone") << u("¥") << u("0");
    // The minus stays because the marker, not the sign, gives the direction here. The Stripe and
    // Wise importers do the opposite: the sign sets the direction and the amount is stored without
    // it.
    QTest::newRow("kept sign") << u("-¥3.20") << u("-3.20");
    // The value is 1000, but the decimal text keeps its exponent, so code reading amounts must
    // accept this form.
    QTest::newRow("exponent") << u("1e3") << u("1E+3");
    QTest::newRow("not a number") << u("abc") << QString();
    // Infinity and NaN are refused although many number parsers accept them; they would spoil any
    // sum they enter.
    QTest::newRow("infinity") << u("Infinity") << QString();
    QTest::newRow("nan") << u("NaN") << QString();
}

void TestImporters::wechat_amounts()
{
    QFETCH(QString, amount);
    QFETCH(QString, expected);
    const QString text
        = u(WECHAT_HEAD) + u("2024-01-02 10:00:00,商户消费,店,货,支出,") + amount + u(",零钱,支付成功,T1,M1,/\n");
    const std::vector<ImportRow> rows = parse_wechat_csv(text);
    if (expected.isEmpty()) {
        QCOMPARE(rows.size(), std::size_t(0));
    } else {
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].amount, expected);
    }
}

// The header is searched for below the title lines, and the separator is found from the text:
// these records use tabs and CRLF line ends.
void TestImporters::wechat_header_after_preamble_and_tabs()
{
    const QString text
        = u("微信支付账单明细\r\n微信昵称：[x]\r\n起始时间：[2024-01-01]\r\n\r\n"
            "交易时间\t交易类型\t交易对方\t商品\t收/支\t金额(元)\t支付方式\t当前状态\t交易单号\t商户单号\t备注\r\n"
            "2024-01-02 10:00:00\t转账\t张三, 李四\t/\t收入\t¥5.00\t零钱\t已收钱\tA1 \t/\t/\r\n"
            "2024-01-03 11:00:00\t转账\t王五\t/\t支出\t¥6.00\t零钱\t已转账\tA2\t/\t/\r\n");
    const std::vector<ImportRow> rows = parse_wechat_csv(text);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].counterparty, u("张三, 李四"));  // a comma inside a tab-separated field
    QCOMPARE(rows[0].external_id, u("A1"));
    // Counting starts at the first record after the header, so the title lines do not shift the
    // index.
    QCOMPARE(rows[0].row_index, 0);
    QCOMPARE(rows[1].date, u("2024-01-03"));
    QCOMPARE(rows[1].row_index, 1);

    // Full-width parentheses in column names are read as ASCII ones.
    const QString fullwidth = u("\xEF\xBB\xBF交易时间,收/支,金额（元）,交易单号\n2024-02-01,支出,¥2.00,B1\n");
    // This statement has just four columns. The missing ones, such as the counterparty, do not
    // stop the row from being read.
    const std::vector<ImportRow> more = parse_wechat_csv(fullwidth);
    QCOMPARE(more.size(), std::size_t(1));
    QCOMPARE(more[0].amount, u("2.00"));
}

// The line of commas is a real record of eleven empty fields, not a blank line, so the importer
// has to reject it. The note has a valid amount, ¥9.00, in the amount column and is dropped
// because its first field is no date.
void TestImporters::wechat_junk_lines_skipped()
{
    const QString text = u(WECHAT_HEAD)
        + u("2024-01-02 10:00:00,商户消费,店,货,支出,¥1.00,零钱,支付成功,T1,M1,/\n"
            ",,,,,,,,,,\n"
            "------------------------,,,,,,,,,,\n"
            "注：本明细仅展示当前账单中的交易,,,,,¥9.00,,,,,\n"
            "2024-01-05 10:00:00,商户消费,店,货,支出,¥2.00,零钱,支付成功,T2,M2,/\n");
    const std::vector<ImportRow> rows = parse_wechat_csv(text);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[1].external_id, u("T2"));
    // T1 is 0, the three skipped records are 1 to 3, so T2 is 4. The index therefore points to the
    // place in the statement, not in the result.
    QCOMPARE(rows[1].row_index, 4);  // the skipped records still count
}

// With no transaction id column, the id is built from the date, the amount, a part that follows
// the content, and a counter of equal rows so far in the file.
void TestImporters::fallback_ids_follow_content()
{
    const QString head = u("交易时间,收/支,金额(元),交易对方,商品\n");
    const QString a = u("2024-03-01 09:00:00,支出,¥5.00,便利店,水\n");
    const QString b = u("2024-03-02 09:00:00,支出,¥7.00,面包店,面包\n");
    const std::vector<ImportRow> first = parse_wechat_csv(head + a + b + a);
    QCOMPARE(first.size(), std::size_t(3));
    QVERIFY(first[0].external_id.startsWith(u("wechat:2024-03-01:5.00:")));
    QVERIFY(first[0].external_id.endsWith(u(":1")));
    QVERIFY(first[2].external_id.endsWith(u(":2")));  // the same content again in one file
    QVERIFY(first[0].external_id != first[2].external_id);

    // An overlapping statement that starts later gives the same ids.
    const std::vector<ImportRow> second = parse_wechat_csv(head + b + a);
    // In the first file the rows a, b, a get counters 1, 1, 2; in the second b, a get 1, 1. The
    // counter must follow equal content and not the position, or overlapping statements would
    // import the same payment twice.
    QCOMPARE(second[0].external_id, first[1].external_id);
    QCOMPARE(second[1].external_id, first[0].external_id);
}

// This export pads names and values with blanks and ends each line with a separator, which adds an
// unnamed column. Names must be trimmed before lookup, and ids lose both the tab and the blank.
// The ruler and the export time at the end are dropped, leaving five rows.
void TestImporters::alipay_rules()
{
    const QString text = u("支付宝交易记录明细查询\n"
                           "交易时间 ,交易分类 ,交易对方 ,商品说明 ,收/支 ,金额 ,交易订单号 ,\n"
                           "2024-01-02 10:00:00 ,退款 ,店 ,退款-货 ,不计收支 ,16.03 ,O1\t ,\n"
                           "2024-01-03 10:00:00 , ,店 ,货 ,支出 ,\"1,000.00\" ,O2\t ,\n"
                           "2024-01-04 10:00:00 ,收款 ,人 ,钱 ,收入 ,¥ 8.00 , ,\n"
                           "2024-01-04 10:00:00 ,收款 ,人 ,钱 ,收入 ,¥ 8.00 , ,\n"
                           "2024-01-05 10:00:00 ,其他 ,人 ,钱 ,, 1.00 ,O5 ,\n"
                           "------------------------------------------------------------------------------------ ,\n"
                           "导出时间：[2024-02-01 10:00:00] ,\n");
    const std::vector<ImportRow> rows = parse_alipay_csv(text);
    QCOMPARE(rows.size(), std::size_t(5));
    QCOMPARE(rows[0].direction, u("transfer"));
    QCOMPARE(rows[0].description, u("退款 | 退款-货"));
    QCOMPARE(rows[0].external_id, u("O1"));
    QCOMPARE(rows[1].amount, u("1000.00"));
    // The category is blank, so it is left out together with its " | ".
    QCOMPARE(rows[1].description, u("货"));
    QCOMPARE(rows[2].direction, u("income"));
    QCOMPARE(rows[2].amount, u("8.00"));
    QVERIFY(rows[2].external_id.startsWith(u("alipay:2024-01-04:8.00:")));
    QVERIFY(rows[2].external_id.endsWith(u(":1")));
    // Two identical payments without an order id are both kept, told apart by the counter alone.
    QVERIFY(rows[3].external_id.endsWith(u(":2")));
    QCOMPARE(rows[4].direction, u("expense"));  // no marker
}

// The sign gives the direction and the stored amount has none. Of the seven records, the one with
// amount abc and the empty one are dropped.
void TestImporters::stripe_rules()
{
    const QString text = u("id,Amount,Currency,Created_UTC,Description\n"
                           "txn_1,-25.00,usd,2024-01-02 03:04:05,Refund\n"
                           "txn_2,150000000000,usd,2024-01-03 00:00:00,Payout\n"
                           "txn_3,abc,usd,2024-01-04,Broken\n"
                           ",\"1,200.50\",eur,2024-01-05,Charge\n"
                           ",,,,\n"
                           "txn_6,0,,,Zero\n"
                           "txn_7,-1000000000.50,usd,2024-01-06,Large debit\n");
    const std::vector<ImportRow> rows = parse_stripe_csv(text);
    QCOMPARE(rows.size(), std::size_t(5));
    QCOMPARE(rows[0].direction, u("expense"));
    QCOMPARE(rows[0].amount, u("25.00"));
    QCOMPARE(rows[0].currency, u("USD"));
    QCOMPARE(rows[0].counterparty, u("Stripe"));
    QCOMPARE(rows[0].external_source, u("stripe_csv"));
    QCOMPARE(rows[0].description, u("Refund"));
    QCOMPARE(rows[1].direction, u("income"));
    // Very large numbers are taken as minor units and divided by 100: 150000000000 becomes
    // 1500000000. In this data 1200.50 is left as it is.
    QCOMPARE(rows[1].amount, u("1500000000"));  // minor units
    QCOMPARE(rows[2].row_index, 3);  // the unparsable record still counted
    QCOMPARE(rows[2].amount, u("1200.50"));
    QCOMPARE(rows[2].currency, u("EUR"));
    // The record has no id, so one is built from its content; here the currency is part of it.
    QVERIFY(rows[2].external_id.startsWith(u("stripe:2024-01-05:1200.50:EUR:")));
    // Zero counts as income.
    QCOMPARE(rows[3].direction, u("income"));
    // A missing date does not drop the row, unlike in the Wise importer; it gets this fixed date
    // instead.
    QCOMPARE(rows[3].date, u("1970-01-01"));
    QCOMPARE(rows[3].currency, QString());  // an empty currency value stays empty
    // The size is judged without the sign: -1000000000.50 is scaled as well, and the division
    // keeps every digit.
    QCOMPARE(rows[4].amount, u("10000000.005"));
    QCOMPARE(rows[4].direction, u("expense"));

    const std::vector<ImportRow> no_currency = parse_stripe_csv(u("balance_transaction_id,gross\ntxn_1,5\n"));
    QCOMPARE(no_currency.size(), std::size_t(1));
    // The default currency applies when the column is absent, not when its value is empty as in
    // the record above.
    QCOMPARE(no_currency[0].currency, u("USD"));
}

// A record needs both a readable date and a readable amount, so the last three are dropped.
void TestImporters::wise_rules()
{
    const QString text = u("Date,Amount,Currency,Description,Payee Name\n"
                           "12-02-2024,-10.50,eur,Card payment,Shop\n"
                           "13-02-2024,\"2,000\",,Salary,\n"
                           "32-13-2024,5,EUR,Bad date,\n"
                           ",,,,\n"
                           "14-02-2024,x,EUR,Bad amount,\n");
    const std::vector<ImportRow> rows = parse_wise_csv(text);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].date, u("2024-02-12"));
    QCOMPARE(rows[0].direction, u("expense"));
    QCOMPARE(rows[0].amount, u("10.50"));
    QCOMPARE(rows[0].currency, u("EUR"));
    QCOMPARE(rows[0].counterparty, u("Shop"));
    // The id holds the amount without its sign, as it is stored in the row.
    QVERIFY(rows[0].external_id.startsWith(u("wise:2024-02-12:10.50:EUR:")));
    QCOMPARE(rows[1].amount, u("2000"));
    // An empty currency falls back to USD here, whereas the Stripe importer keeps it empty.
    QCOMPARE(rows[1].currency, u("USD"));
    QCOMPARE(rows[1].direction, u("income"));

    const std::vector<ImportRow> again = parse_wise_csv(text);
    QCOMPARE(again[0].external_id, rows[0].external_id);

    // An id column replaces the built id, and its value is trimmed.
    const std::vector<ImportRow> with_ids
        = parse_wise_csv(u("ID,Date,Amount,Currency\nTRANSFER-1 ,2024-02-12,1,GBP\n"));
    QCOMPARE(with_ids.size(), std::size_t(1));
    QCOMPARE(with_ids[0].external_id, u("TRANSFER-1"));
}

void TestImporters::wise_counterparty_data()
{
    // A received payment fills the payer, a sent one only the payee, a card
    // payment neither (its shop is in Merchant and in the description).
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("counterparty");
    QTest::addColumn<QString>("description");
    QFile file(data_file("wise-statement.csv"));
    // On failure this returns before any row is added, so the missing sample is reported here.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString statement = QString::fromUtf8(file.readAll());
    QTest::newRow("export: card payment") << statement << 0 << u("expense") << QString()
                                          << u("Card transaction of 18.90 EUR issued by Baeckerei Example, Berlin");
    QTest::newRow("export: sent transfer")
        << statement << 1 << u("expense") << u("Anna Schmidt") << u("Sent money to Anna Schmidt");
    QTest::newRow("export: received payment") << statement << 2 << u("income") << u("Example GmbH")
                                              << u("Received money from Example GmbH with reference Invoice 42");

    const QString both = u("Date,Amount,Currency,Description,Payer Name,Payee Name\n");
    QTest::newRow("payer wins when both are filled")
        << both + u("01-02-2024,5,EUR,x,Payer Co,Payee Co\n") << 0 << u("income") << u("Payer Co") << u("x");
    // Names made of blanks count as empty, so the result is an empty counterparty and not a blank.
    QTest::newRow("blank payee on a sent payment")
        << both + u("01-02-2024,-5,EUR,x, , \n") << 0 << u("expense") << QString() << u("x");
    QTest::newRow("payee column only") << u("Date,Amount,Payee Name\n01-02-2024,-5,Shop\n") << 0 << u("expense")
                                       << u("Shop") << QString();
    QTest::newRow("payer column only, sent payment")
        << u("Date,Amount,Payer Name\n01-02-2024,-5,\n") << 0 << u("expense") << QString() << QString();
    // The recipient column is the last resort, used once payer and payee are both blank.
    QTest::newRow("recipient after two blank names")
        << u("Date,Amount,Payer Name,Payee Name,Recipient\n01-02-2024,-5,,,Bob\n") << 0 << u("expense") << u("Bob")
        << QString();
    // The merchant is not taken as the counterparty; with no description column it becomes the
    // description.
    QTest::newRow("no name column") << u("Date,Amount,Merchant\n01-02-2024,-5,Kiosk\n") << 0 << u("expense")
                                    << QString() << u("Kiosk");
}

void TestImporters::wise_counterparty()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(QString, direction);
    QFETCH(QString, counterparty);
    QFETCH(QString, description);
    // Most of the short tables carry no sign of their origin in the text, so the file name passed
    // here is what leads detection to the Wise importer.
    const ParsedStatement parsed = detect_and_parse_text(text, u("wise-statement.csv"));
    QCOMPARE(parsed.source, u("wise_csv"));
    QVERIFY(row < static_cast<int>(parsed.rows.size()));
    const ImportRow& got = parsed.rows[static_cast<std::size_t>(row)];
    QCOMPARE(got.direction, direction);
    QCOMPARE(got.counterparty, counterparty);
    QCOMPARE(got.description, description);
    // The hash includes the chosen counterparty, so it follows the rule tested here, while the
    // fallback ids must not.
    QCOMPARE(got.raw_hash, compute_raw_hash(u("wise_csv"), got.date, got.amount, got.currency, counterparty));
}

void TestImporters::wise_fallback_ids_ignore_the_counterparty_rule()
{
    // The export has no "reference number" or "id" column, so its rows get
    // fallback ids. Statements imported before the payee name was read gave
    // these ids; they must stay the same so a second import finds them.
    const ParsedStatement parsed = parse_csv_file(data_file("wise-statement.csv"));
    QCOMPARE(parsed.source, u("wise_csv"));
    QStringList ids;
    for (const ImportRow& row : parsed.rows) {
        ids.append(row.external_id);
    }
    // Before the final counter stand twelve hex digits derived from the content. If the payee name
    // entered them, the row for the sent transfer would get a new id.
    QCOMPARE(ids,
        (QStringList {u("wise:2024-02-05:18.90:EUR:90a73ef22b08:1"), u("wise:2024-02-03:251.12:EUR:87dbee088be8:1"),
            u("wise:2024-02-01:1500.00:EUR:f8f1b7ec416e:1")}));
    // Shows that the name really was read for this row while its id stayed the same.
    QCOMPARE(parsed.rows[1].counterparty, u("Anna Schmidt"));
}

// Unlike parse_wise_csv, which drops a record with a bad amount, this helper turns unreadable text
// into "0", so its result cannot tell a bad value from a real zero.
void TestImporters::wise_decimal_helper()
{
    QCOMPARE(wise::_dec(u(" 1,234.50 ")), u("1234.50"));
    QCOMPARE(wise::_dec(QString()), u("0"));
    QCOMPARE(wise::_dec(u("abc")), u("0"));
    QCOMPARE(wise::_dec(u("inf")), u("0"));
}

// The caller supplies the rule for a row and parse_delimited does the rest: it splits the text,
// passes each record as a map from column name to value, and fills in the source and hash of the
// rows returned.
void TestImporters::generic_delimited()
{
    const QString text = u("\xEF\xBB\xBF Booking Date ;Amount;Who\n2024-01-02; 3.50 ;Ann\n2024-01-03;;Bob\n");
    QList<QStringList> seen;
    const std::vector<ImportRow> rows = parse_delimited(
        text, QLatin1Char(';'),
        [&seen](const QHash<QString, QString>& columns, int index) -> std::optional<ImportRow> {
            // Column names arrive in lower case with their blanks removed, so " Booking Date " is
            // looked up as "bookingdate". An unknown name would silently give an empty string.
            seen.append({columns.value(u("bookingdate")), columns.value(u("amount")), QString::number(index)});
            if (columns.value(u("who")) == u("Bob")) {
                // Returning no value drops the record.
                return std::nullopt;
            }
            ImportRow row;
            row.date = columns.value(u("bookingdate"));
            row.amount = columns.value(u("amount"));
            row.currency = u("CNY");
            row.counterparty = columns.value(u("who"));
            return row;
        },
        u("api"));
    // Both records reach the callback, Bob's empty amount included; just one becomes a row.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0], (QStringList {u("2024-01-02"), u("3.50"), u("0")}));
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].external_source, u("api"));
    // The callback set neither field; both come from the source name passed as the last argument
    // and the values of the returned row.
    QCOMPARE(rows[0].raw_hash, compute_raw_hash(u("api"), u("2024-01-02"), u("3.50"), u("CNY"), u("Ann")));
}

// Starts a core application without a GUI, so the tests need no display. The .moc include after it
// is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestImporters)
#include "test_importers.moc"
