/*
 * Checks writing and reading of JSON: the text of reals, the two layouts, string escapes, what the
 * parser accepts and how deep it may nest. Most tests are driven by tables of an input and the
 * exact text expected for it. Parsed values are largely judged by writing them out again in one
 * line, so the parse rows depend on the writer being right. A refused text must give no value and
 * a non-empty error.
 */
#include "compat/json_text.h"

#include <QtTest>
#include <cmath>
#include <limits>

using zorv::Json;
using zorv::JsonStyle;

class TestJsonText final : public QObject
{
    Q_OBJECT

private slots:
    void real_text_data();
    void real_text();
    void real_text_round_trips();
    void pretty_and_line_data();
    void pretty_and_line();
    void string_escapes_data();
    void string_escapes();
    void parse_data();
    void parse();
    void parse_keeps_order_and_kinds();
    void depth_cap();
    void json_string_fallback();
    void append_distinct_member_keeps_order();
};

void TestJsonText::real_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    // A whole real keeps its ".0", so it reads back as a real and not as an integer.
    QTest::newRow("one") << 1.0 << "1.0";
    QTest::newRow("sum 0.1+0.2") << 0.1 + 0.2 << "0.30000000000000004";
    // Below 1e-4 the exponent form is used, with at least two exponent digits; 0.0001 itself stays
    // fixed.
    QTest::newRow("1e-05") << 1e-05 << "1e-05";
    QTest::newRow("1e-4 stays fixed") << 0.0001 << "0.0001";
    // The switch to the exponent form comes at 1e16. The next two rows lie just below it and are
    // written out in full.
    QTest::newRow("1e16") << 1e16 << "1e+16";
    QTest::newRow("1e15") << 1e15 << "1000000000000000.0";
    QTest::newRow("below 1e16") << 9999999999999998.0 << "9999999999999998.0";
    QTest::newRow("minus zero") << -0.0 << "-0.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("fraction") << 123456789.125 << "123456789.125";
    QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
    QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("negative tiny") << -1.5e-7 << "-1.5e-07";
    QTest::newRow("1e22") << 1e22 << "1e+22";
    // Sixteen digits are enough to get this double back, so no more are written; 0.1+0.2 above
    // needs seventeen.
    QTest::newRow("third") << 1.0 / 3.0 << "0.3333333333333333";
    // These three words are not standard JSON. The parser reads them back as null, as the rows of
    // parse_data show.
    QTest::newRow("nan") << std::nan("") << "NaN";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "Infinity";
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "-Infinity";
}

void TestJsonText::real_text()
{
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(zorv::real_to_text(value)), expected);
}

void TestJsonText::real_text_round_trips()
{
    // Every written real reads back to the same double.
    const double values[] = {0.1, 2.0 / 3.0, 1e-300, 4.35, 1e100, -7.25e-5, 123.456e10, 2.2250738585072014e-308};
    // The set includes the smallest normal double, 2.2250738585072014e-308, and 123.456e10, which
    // is a whole number and relies on its ".0" to stay a real.
    for (double v : values) {
        const std::string text = zorv::real_to_text(v);
        const auto parsed = zorv::parse_json(text);
        QVERIFY2(parsed && parsed->is_number_float(), text.c_str());
        QCOMPARE(parsed->get<double>(), v);
    }
}

void TestJsonText::pretty_and_line_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("line");
    // Empty containers stay on one line even in the pretty layout.
    QTest::newRow("empty containers") << R"({"a":[],"b":{}})"
                                      << "{\n  \"a\": [],\n  \"b\": {}\n}"
                                      << R"({"a": [], "b": {}})";
    QTest::newRow("nested") << R"({"c":[1,2.5,"x"],"d":{"x":null,"y":true}})"
                            << "{\n  \"c\": [\n    1,\n    2.5,\n    \"x\"\n  ],\n  \"d\": {\n    \"x\": null,\n"
                               "    \"y\": true\n  }\n}"
                            << R"({"c": [1, 2.5, "x"], "d": {"x": null, "y": true}})";
    // Members come out in the order they were read, not sorted by name.
    QTest::newRow("member order kept") << R"({"z":1,"a":2,"m":3})"
                                       << "{\n  \"z\": 1,\n  \"a\": 2,\n  \"m\": 3\n}"
                                       << R"({"z": 1, "a": 2, "m": 3})";
    // The kind of a number follows its spelling: 1e2 has an exponent, so it is a real and is
    // written as 100.0, while 12 stays an integer.
    QTest::newRow("integer vs real") << "[12,12.0,-3,1e2]"
                                     << "[\n  12,\n  12.0,\n  -3,\n  100.0\n]"
                                     << "[12, 12.0, -3, 100.0]";
    QTest::newRow("scalar") << "false"
                            << "false"
                            << "false";
    QTest::newRow("empty array") << "[]"
                                 << "[]"
                                 << "[]";
    QTest::newRow("non-ASCII as is") << R"({"名":"人民币 €"})"
                                     << "{\n  \"名\": \"人民币 €\"\n}"
                                     << R"({"名": "人民币 €"})";
    // The largest unsigned and the lowest signed 64-bit integers must pass exactly; going through
    // a double would round the first.
    QTest::newRow("big unsigned") << "[18446744073709551615,-9223372036854775808]"
                                  << "[\n  18446744073709551615,\n  -9223372036854775808\n]"
                                  << "[18446744073709551615, -9223372036854775808]";
}

void TestJsonText::pretty_and_line()
{
    QFETCH(QString, input);
    QFETCH(QString, pretty);
    QFETCH(QString, line);
    const auto value = zorv::parse_json(input.toStdString());
    QVERIFY(value);
    QCOMPARE(QString::fromStdString(zorv::dump_json(*value)), pretty);
    QCOMPARE(QString::fromStdString(zorv::dump_json(*value, JsonStyle::Line)), line);
    // The variant returning bytes has to give the same text as the one returning a string.
    QCOMPARE(QString::fromUtf8(zorv::dump_json_bytes(*value, JsonStyle::Line)), line);
}

void TestJsonText::string_escapes_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray(R"("a\"b\\c")");
    QTest::newRow("short escapes") << QByteArray("\b\f\n\r\t") << QByteArray(R"("\b\f\n\r\t")");
    QTest::newRow("other controls") << QByteArray("\x01\x1f", 2) << QByteArray(R"("\u0001\u001f")");
    QTest::newRow("nul") << QByteArray("a\0b", 3) << QByteArray(R"("a\u0000b")");
    QTest::newRow("slash and DEL as is") << QByteArray("/\x7f") << QByteArray("\"/\x7f\"");
    QTest::newRow("emoji as is") << QByteArray("\xF0\x9F\x98\x80") << QByteArray("\"\xF0\x9F\x98\x80\"");
    // The literals are split before "b" because it is a hex digit and would otherwise be read as
    // part of the escape. The byte FF cannot occur in UTF-8 and becomes U+FFFD, which is EF BF BD.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("a\xFF"
                                                          "b")
                                            << QByteArray("\"a\xEF\xBF\xBD"
                                                          "b\"");
    // These are the first two bytes of a three-byte character. Each is replaced separately, so two
    // replacement characters come out; the encoded surrogate below gives three.
    QTest::newRow("truncated sequence") << QByteArray("\xE4\xBA") << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80")
                                       << QByteArray("\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
}

void TestJsonText::string_escapes()
{
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, written);
    // Builds a JSON string holding these bytes; nothing is parsed here.
    const Json value = raw.toStdString();
    const std::string text = zorv::dump_json(value);
    QCOMPARE(QByteArray::fromStdString(text), written);
    // What we write is always readable again.
    QVERIFY(zorv::parse_json(text));
}

void TestJsonText::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("allow_bom");
    QTest::addColumn<bool>("ok");
    // Left empty in the rows that must be refused, where it is not compared.
    QTest::addColumn<QString>("line");  // the value written back in one line
    QTest::newRow("plain") << QByteArray(R"({"a": 1})") << false << true << R"({"a": 1})";
    QTest::newRow("BOM refused") << QByteArray("\xEF\xBB\xBF{\"a\": 1}") << false << false << "";
    QTest::newRow("BOM allowed") << QByteArray("\xEF\xBB\xBF{\"a\": 1}") << true << true << R"({"a": 1})";
    // NaN and the infinities are accepted as bare words and become null, so the rest of the
    // document is not lost.
    QTest::newRow("NaN as null") << QByteArray(R"({"a": NaN, "b": 2})") << false << true << R"({"a": null, "b": 2})";
    QTest::newRow("infinities as null") << QByteArray("[Infinity,-Infinity, 1]") << false << true << "[null, null, 1]";
    // Inside strings the same words are left alone. The escaped quote does not end the second
    // string, so the Infinity after it is still text.
    QTest::newRow("NaN text in string kept")
        << QByteArray(R"(["NaN", "x\"Infinity"])") << false << true << R"(["NaN", "x\"Infinity"])";
    // The word has to stand on its own: with a letter before it, or after it as in the next row,
    // the text is refused.
    QTest::newRow("NaN glued to word") << QByteArray("[xNaN]") << false << false << "";
    QTest::newRow("NaNa") << QByteArray("[NaNa]") << false << false << "";
    QTest::newRow("empty") << QByteArray("") << false << false << "";
    QTest::newRow("blank") << QByteArray("  \n") << false << false << "";
    QTest::newRow("trailing garbage") << QByteArray("{} x") << false << false << "";
    QTest::newRow("two values") << QByteArray("1 2") << false << false << "";
    QTest::newRow("truncated") << QByteArray(R"({"a": [1, 2)") << false << false << "";
    QTest::newRow("trailing comma") << QByteArray("[1,]") << false << false << "";
    QTest::newRow("single quotes") << QByteArray("{'a': 1}") << false << false << "";
    QTest::newRow("comment") << QByteArray("[1] // note") << false << false << "";
    QTest::newRow("bad UTF-8 in string") << QByteArray("[\"\xFF\"]") << false << false << "";
    // The two escapes form a surrogate pair and become one character of four UTF-8 bytes. A lone
    // half, as in the next row, is refused.
    QTest::newRow("unicode escape") << QByteArray(R"(["\u4eba\ud83d\ude00"])") << false << true
                                    << "[\"人\xF0\x9F\x98\x80\"]";
    QTest::newRow("lone surrogate escape") << QByteArray(R"(["\ud83d"])") << false << false << "";
    QTest::newRow("white space around") << QByteArray(" \t[true]\r\n") << false << true << "[true]";
    // The length of 4 includes the NUL, which is not white space and so counts as garbage after a
    // complete value.
    QTest::newRow("nul byte") << QByteArray("[1]\0", 4) << false << false << "";
    // A repeated name keeps its first place and takes the later value, in
    // small objects and in those large enough to be indexed while read.
    QTest::newRow("repeated name") << QByteArray(R"({"a": 1, "b": 2, "a": 3})") << false << true
                                   << R"({"a": 3, "b": 2})";
    // The later value replaces the earlier one as a whole. Nothing of the first "o" is merged into
    // the second, and the same holds for "k" inside it.
    QTest::newRow("repeated name holding an object")
        << QByteArray(R"({"o": {"k": 1, "k": {"z": 1}}, "p": 0, "o": {"k": [2]}})") << false << true
        << R"({"o": {"k": [2]}, "p": 0})";
    QByteArray large = "{";
    QString large_line = "{";
    for (int i = 0; i < 20; ++i) {
        large += QByteArray(i ? ", " : "") + "\"m" + QByteArray::number(i) + "\": " + QByteArray::number(i);
        // Members m3 and m19 are repeated at the end of the input, so the expected line shows
        // their later values in their original places, between the untouched neighbours.
        const QString value = i == 3 ? "\"x\"" : i == 19 ? "{\"y\": 1}" : QString::number(i);
        large_line += QString(i ? ", " : "") + "\"m" + QString::number(i) + "\": " + value;
    }
    // "n" stands between the two repeats as a new name, so it must be added at the end while the
    // repeats around it add nothing.
    large += R"(, "m3": "x", "n": null, "m19": {"y": 1}})";
    large_line += R"(, "n": null})";
    QTest::newRow("repeated names in a large object") << large << false << true << large_line;
}

void TestJsonText::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, allow_bom);
    QFETCH(bool, ok);
    QFETCH(QString, line);
    zorv::JsonReadOptions options;
    options.allow_bom = allow_bom;
    // Must stay empty on success and be filled on failure, so callers can show it whenever no
    // value comes back.
    std::string error;
    const auto value = zorv::parse_json(text, options, &error);
    QCOMPARE(value.has_value(), ok);
    if (ok) {
        QVERIFY(error.empty());
        QCOMPARE(QString::fromStdString(zorv::dump_json(*value, JsonStyle::Line)), line);
    } else {
        QVERIFY(!error.empty());
    }
}

void TestJsonText::parse_keeps_order_and_kinds()
{
    const auto value = zorv::parse_json(std::string_view(R"({"b": 1, "a": 1.0, "c": -2})"));
    QVERIFY(value);
    // Walks the members by position, since a lookup by name would not reveal a changed order.
    auto it = value->begin();
    QCOMPARE(QString::fromStdString(it.key()), "b");
    QVERIFY(it.value().is_number_integer());
    ++it;
    QCOMPARE(QString::fromStdString(it.key()), "a");
    // 1.0 must stay a real although its value is whole; its neighbours 1 and -2 are integers.
    QVERIFY(it.value().is_number_float());
    ++it;
    QVERIFY(it.value().is_number_integer());
}

void TestJsonText::depth_cap()
{
    zorv::JsonReadOptions options;
    // The limit counts open brackets, not the scalar inside: four around the 1 are accepted, and a
    // fifth is refused.
    options.max_depth = 4;
    QVERIFY(zorv::parse_json(std::string_view("[[[[1]]]]"), options));
    std::string error;
    QVERIFY(!zorv::parse_json(std::string_view("[[[[[1]]]]]"), options, &error));
    QVERIFY(!error.empty());
    // Brackets inside strings do not count.
    QVERIFY(zorv::parse_json(std::string_view(R"([[[["[[[[[["]]]])"), options));

    // A hostile file with a million brackets is refused without exhausting the stack.
    const std::string deep(1'000'000, '[');
    // No options are passed, so the default limit has to stop this one.
    QVERIFY(!zorv::parse_json(deep));
    QVERIFY(!zorv::parse_json(std::string(1'000'000, '{')));
}

void TestJsonText::json_string_fallback()
{
    QCOMPARE(zorv::json_string(Json("人民币")), QString("人民币"));
    // A number is not turned into text: 12 gives the fallback "none", not "12". Without a fallback
    // the result is an empty string, as the next line shows for null.
    QCOMPARE(zorv::json_string(Json(12), "none"), QString("none"));
    QCOMPARE(zorv::json_string(Json(nullptr)), QString());
}

void TestJsonText::append_distinct_member_keeps_order()
{
    Json object;  // null becomes an object
    zorv::append_distinct_member(object, "b", 1);
    zorv::append_distinct_member(object, "a", Json::array({2}));
    // Members stay in the order of the calls, with "b" before "a".
    QCOMPARE(QString::fromStdString(zorv::dump_json(object, JsonStyle::Line)), QString(R"({"b": 1, "a": [2]})"));
    QCOMPARE(object["a"][0].get<int>(), 2);  // found again by name
    // Only null turns into an object by itself; on an array the call throws instead of changing
    // its kind.
    Json list = Json::array();
    QVERIFY_THROWS_EXCEPTION(Json::type_error, zorv::append_distinct_member(list, "x", 1));
}

QTEST_APPLESS_MAIN(TestJsonText)
#include "test_json_text.moc"
