// Reading the three rate sources' reply bodies.

#include "core/rate_parsing.h"

#include <QTest>

using namespace zorv;

namespace {

// Stands in for the current day wherever a reply gives no usable date. It differs from the dates
// written in the bodies, so a row expecting 2026-12-21 proves that the fallback was taken.
const QDate TODAY(2026, 12, 21);

// {"EUR": 1.0, "USD": 1.2} -> the rate map in that order.
RateMap rates_from(const QByteArray& json_text)
{
    // Insertion order counts, because the expected text is compared in map order. JSON that does
    // not parse yields an empty map, which then fails against a reply that always holds at least
    // EUR.
    RateMap out;
    const auto parsed = parse_json(json_text);
    if (!parsed)
        return out;
    for (const auto& [code, value] : parsed->items())
        out.set(to_qstring(code), value.get<double>());
    return out;
}

// Flattening the map to one string lets a single comparison check codes, values and order
// together, and a failure prints both maps in full.
QString describe(const RateMap& rates)
{
    // Both values go into one arg() call, so a percent sign inside a code is not taken for a
    // placeholder.
    QStringList parts;
    for (const auto& [code, rate] : rates)
        parts << QStringLiteral("%1=%2").arg(code, QString::fromStdString(real_to_text(rate)));
    return parts.join(QLatin1Char(' '));
}

}  // namespace

// Qt Test runs each private slot as a test and calls a slot once per row of its matching _data
// slot. Accepted and refused replies have separate tables because their checks differ: one
// compares rates and date, the other expects RateParseError.
class RateParsingTest final : public QObject
{
    Q_OBJECT

private slots:
    void parses_replies_data()
    {
        // Column names and types must match the QFETCH lines in parses_replies, and each row
        // streams its values in this column order.
        QTest::addColumn<QString>("source_id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("rates");  // expected, as a JSON object in order
        QTest::addColumn<QString>("date");

        // Open-access source.
        QTest::newRow("open_er rfc 2822 date")
            << "open_er"
            << QByteArray(R"({"result": "success", "time_last_update_utc": "Tue, 06 Aug 2024 00:02:31 +0000",
                             "time_last_update_unix": 1722902551, "rates": {"USD": 1.0923, "JPY": 161.5}})")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.0923, "JPY": 161.5})") << "2024-08-06";
        // 23:30 at offset -0200 is 01:30 UTC on the next day, hence 7 August rather than the 6th
        // written in the text.
        QTest::newRow("open_er date read in UTC")
            << "open_er"
            << QByteArray(R"({"result": "success", "time_last_update_utc": "Tue, 06 Aug 2024 23:30:00 -0200",
                             "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2024-08-07";
        // 1722902551 is 00:02:31 UTC on 6 August 2024, so the number alone can supply the day.
        QTest::newRow("open_er unix time when the text does not read")
            << "open_er" << QByteArray(R"({"result": "success", "time_last_update_utc": "soon",
                             "time_last_update_unix": 1722902551, "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2024-08-06";
        QTest::newRow("open_er next update when last is missing")
            << "open_er" << QByteArray(R"({"result": "success", "time_last_update_utc": null,
                             "time_next_update_utc": "Wed, 07 Aug 2024 00:02:31 +0000", "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2024-08-07";
        // A rate written as text still counts when it reads as a number: "1.5" becomes 1.5.
        QTest::newRow("open_er without date")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"USD": "1.5"}})")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.5})") << "2026-12-21";
        // With the text cut short and no unix time beside it, nothing is left but the day passed
        // in.
        QTest::newRow("open_er unreadable date")
            << "open_er" << QByteArray(R"({"result": "success", "time_last_update_utc": "Tue, 06 Au", "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2026-12-21";
        // 23:00 at -1400 on the last day of 9999 is 13:00 UTC on 1 January 10000. That result is
        // given up and the unix time used instead.
        QTest::newRow("open_er time past the calendar's end in UTC")
            << "open_er"
            << QByteArray(R"({"result": "success", "time_last_update_utc": "Fri, 31 Dec 9999 23:00:00 -1400",
                             "time_last_update_unix": 1722902551, "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2024-08-06";
        // 01:00 at +1400 is 11:00 UTC on the day before 1 January 0001. This body has no unix
        // time, so the date falls through to TODAY.
        QTest::newRow("open_er time before the calendar's start in UTC")
            << "open_er"
            << QByteArray(R"({"result": "success", "time_last_update_utc": "Mon, 01 Jan 0001 01:00:00 +1400",
                             "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2026-12-21";
        // Codes are upper-cased, so "usd" and "USD" share one entry. The first sighting fixes its
        // place ahead of GBP, the last one its value, 1.2.
        QTest::newRow("later USD replaces usd in its place")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"usd": 1.1, "GBP": 0.85, "USD": 1.2}})")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.2, "GBP": 0.85})") << "2026-12-21";
        QTest::newRow("source's own EUR replaces 1.0 and stays first")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"USD": 1.1, "EUR": 2.0}})")
            << QByteArray(R"({"EUR": 2.0, "USD": 1.1})") << "2026-12-21";
        // A zero for EUR is dropped like the others, which leaves the preset 1.0 standing.
        QTest::newRow("zero and negative rates dropped")
            << "open_er"
            << QByteArray(R"({"result": "success", "rates": {"USD": 0, "JPY": -5, "EUR": 0.0, "GBP": "0.85"}})")
            << QByteArray(R"({"EUR": 1.0, "GBP": 0.85})") << "2026-12-21";

        QTest::newRow("member without a name left out")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"": 2.0, "USD": 1.1}})")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.1})") << "2026-12-21";

        // Frankfurter.
        QTest::newRow("frankfurter")
            << "frankfurter"
            << QByteArray(R"({"amount": 1.0, "base": "EUR", "date": "2024-08-06", "rates": {"USD": 1.09}})")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.09})") << "2024-08-06";
        // Missing rates are accepted here, whereas open_er refuses a reply without them.
        QTest::newRow("frankfurter without rates") << "frankfurter" << QByteArray(R"({"date": "2024-08-06"})")
                                                   << QByteArray(R"({"EUR": 1.0})") << "2024-08-06";
        QTest::newRow("frankfurter long date cut")
            << "frankfurter" << QByteArray(R"({"date": "2024-08-06T16:00:00Z", "rates": {}})")
            << QByteArray(R"({"EUR": 1.0})") << "2024-08-06";
        // Seven characters are too few for a day, so the text is discarded rather than passed on.
        QTest::newRow("frankfurter short date") << "frankfurter" << QByteArray(R"({"date": "2024-08", "rates": {}})")
                                                << QByteArray(R"({"EUR": 1.0})") << "2026-12-21";
        // Ten characters, not ten UTF-16 units: an emoji is not cut in half.
        QTest::newRow("frankfurter date cut after a character beyond the first plane")
            << "frankfurter" << QByteArray("{\"date\": \"2024-08-0\xF0\x9F\x98\x80 later\"}")
            << QByteArray(R"({"EUR": 1.0})") << QString::fromUtf8("2024-08-0\xF0\x9F\x98\x80");
        // Eight ASCII characters and one emoji make nine characters but ten UTF-16 units. Counting
        // units would let this text through as a full date.
        QTest::newRow("wise date of nine characters, one beyond the first plane")
            << "wise" << QByteArray("[{\"target\": \"USD\", \"rate\": 1.1, \"time\": \"2024-08-\xF0\x9F\x98\x80\"}]")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.1})") << "2026-12-21";
        // The value "1.5" would be readable, so it is the empty name alone that drops the member.
        QTest::newRow("frankfurter member without a name left out")
            << "frankfurter" << QByteArray(R"({"date": "2024-08-06", "rates": {"": "1.5"}})")
            << QByteArray(R"({"EUR": 1.0})") << "2024-08-06";
        QTest::newRow("frankfurter member named only by invisible characters left out")
            << "frankfurter"
            << QByteArray(R"({"base":"EUR","date":"2024-08-05","rates":{"USD":1.09,"\uFEFF":"8.8","\u200B ":2}})")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.09})") << "2024-08-05";
        QTest::newRow("frankfurter date not text")
            << "frankfurter" << QByteArray(R"({"date": 20240806})") << QByteArray(R"({"EUR": 1.0})") << "2026-12-21";

        // Wise.
        QTest::newRow("wise skips what it cannot use")
            << "wise"
            << QByteArray(R"([{"rate": 1.09, "source": "EUR", "target": "USD", "time": "2024-08-06T10:00:00+0000"},
                             "junk", {"source": "EUR", "rate": 1.0}, {"target": null, "rate": 2},
                             {"target": "", "rate": 2}, {"target": "\uFEFF", "rate": 2}, {"target": "GBP", "rate": "0.85"},
                             {"target": "JPY", "rate": null}, {"target": "SEK", "rate": true},
                             {"target": "chf", "rate": 0.95}, {"target": "NOK", "rate": 0}])")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.09, "CHF": 0.95})") << "2024-08-06";
        // The number 7 is passed over, and the next element sets the date although its rate "x" is
        // unusable. Date and rates are thus picked independently.
        QTest::newRow("wise date from the first object element")
            << "wise" << QByteArray(R"([7, {"target": "GBP", "rate": "x", "time": "2024-01-02T00:00:00+0000"},
                             {"target": "USD", "rate": 1.1, "time": "2024-08-06T00:00:00+0000"}])")
            << QByteArray(R"({"EUR": 1.0, "USD": 1.1})") << "2024-01-02";
        // An empty array is a valid reply with no rates, not an error.
        QTest::newRow("wise empty array")
            << "wise" << QByteArray("[]") << QByteArray(R"({"EUR": 1.0})") << "2026-12-21";
    }
    void parses_replies()
    {
        QFETCH(QString, source_id);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, rates);
        QFETCH(QString, date);
        // The body has to parse before the source's reader sees it. QVERIFY leaves the slot on
        // failure, so the empty optional is never dereferenced below.
        const auto payload = parse_json(body);
        QVERIFY(payload);
        const ParsedRates parsed = _parse_rates_json(source_id, *payload, TODAY);
        QCOMPARE(describe(parsed.rates), describe(rates_from(rates)));
        // The date is compared as text because the reader can return ten characters that form no
        // calendar day, as the emoji row shows.
        QCOMPARE(parsed.date, date);
    }

    void refuses_replies_data()
    {
        QTest::addColumn<QString>("source_id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");  // empty: any message

        QTest::newRow("open_er not success")
            << "open_er" << QByteArray(R"({"result": "error", "rates": {"USD": 1}})") << "open_er: not success";
        // A missing result is treated like a wrong one and gives the same message.
        QTest::newRow("open_er result missing")
            << "open_er" << QByteArray(R"({"rates": {}})") << "open_er: not success";
        QTest::newRow("open_er not an object") << "open_er" << QByteArray("[]") << "";
        QTest::newRow("open_er without rates") << "open_er" << QByteArray(R"({"result": "success"})") << "";
        QTest::newRow("open_er rates not an object")
            << "open_er" << QByteArray(R"({"result": "success", "rates": [1]})") << "";
        // One unreadable rate refuses the whole reply, while a zero or negative one merely drops
        // its own entry.
        QTest::newRow("open_er text rate that is no number")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"USD": "abc"}})") << "";
        // The same null in a wise element just skips that element.
        QTest::newRow("open_er null rate")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"USD": null}})") << "";
        // 1e999 exceeds the largest double, about 1.8e308, so the text cannot give a finite rate.
        QTest::newRow("open_er infinite text rate")
            << "open_er" << QByteArray(R"({"result": "success", "rates": {"USD": "1e999"}})") << "";
        QTest::newRow("frankfurter not an object") << "frankfurter" << QByteArray(R"("rates")") << "";
        QTest::newRow("frankfurter rates not an object") << "frankfurter" << QByteArray(R"({"rates": 5})") << "";
        QTest::newRow("frankfurter boolean rate") << "frankfurter" << QByteArray(R"({"rates": {"USD": true}})") << "";
        // The fields are those of a wise element, but without the surrounding array the reply is
        // refused.
        QTest::newRow("wise object") << "wise" << QByteArray(R"({"rate": 1.1, "target": "USD"})")
                                     << "wise: expected JSON array";
        QTest::newRow("unknown source") << "X" << QByteArray("{}") << "unknown source_id: X";
        // Ids are matched case-sensitively, and the message repeats the id as it was given.
        QTest::newRow("source id is exact")
            << "Open_ER" << QByteArray(R"({"result": "success", "rates": {}})") << "unknown source_id: Open_ER";
    }
    void refuses_replies()
    {
        QFETCH(QString, source_id);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const auto payload = parse_json(body);
        QVERIFY(payload);
        // Only RateParseError counts as a refusal. An exception of another type is not caught here
        // and fails the test, and a normal return reaches QFAIL.
        try {
            _parse_rates_json(source_id, *payload, TODAY);
            QFAIL("the reply was accepted");
        } catch (const RateParseError& error) {
            // Rows with an empty message check just the exception type, leaving its wording free
            // to change.
            if (!message.isEmpty())
                QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void rate_map_keeps_first_place()
    {
        RateMap map;
        map.set("EUR", 1.0);
        map.set("USD", 1.1);
        map.set("EUR", 3.0);
        // Setting EUR again changes its value to 3.0 but does not move it behind USD.
        QCOMPARE(map.codes(), QList<QString>({"EUR", "USD"}));
        QCOMPARE(map.rate("EUR"), std::optional<double>(3.0));
        // Lookup does not fold case, so a caller must ask with the code as stored.
        QCOMPARE(map.rate("usd"), std::optional<double>());
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(RateParsingTest)
#include "test_rate_parsing.moc"
