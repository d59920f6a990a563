/*
 * Checks how free-form user text in Chinese or English becomes structured tool calls. The first
 * groups call local extractors directly with a fixed date and a default currency, comparing parsed
 * amounts, currencies, cycles and whole JSON envelopes. The later groups run
 * extract_structured_tools, which tries local extraction before it asks a model; a ScriptedModel
 * plays back replies in the order they were queued and records each request. Those tests follow
 * the model path: first reply, a retry if it brought no tools, then a judge that decides whether a
 * final retry is made. Each test builds its own model, environment and history, so the tests need
 * no order among themselves.
 */
#include "ai/tool_extraction.h"
#include "ai/tool_parsing.h"
#include "scripted_model.h"

#include <QtTest>

using namespace zorv;
using zorv::test::ScriptedModel;

namespace {

// A fixed date keeps the expected envelopes stable. Extractors that take a date get it as an
// argument, and it reappears as start_date "2026-03-14" and day_of_month 14.
const QDate TODAY(2026, 3, 14);

// Renders the whole tool on one line, so a single string comparison covers the fields, their order
// and the number format, such as 22.0 rather than 22.
QString dict_line(const ToolCall& tool)
{
    return to_qstring(dump_json(tool_to_dict(tool), JsonStyle::Line));
}

// Takes a flat list of alternating role and text: four strings give two messages, and an empty
// list gives an empty history.
ChatHistory chat(const QStringList& roles_and_texts)
{
    ChatHistory history;
    // Testing i + 1 keeps the second index in range, so a trailing role without a text is dropped.
    for (qsizetype i = 0; i + 1 < roles_and_texts.size(); i += 2)
        history.append({roles_and_texts.at(i), roles_and_texts.at(i + 1)});
    return history;
}

// Builds an environment with no events or servers and a clock fixed at noon on TODAY. The contract
// texts are short markers that echo their arguments, so a test can compare a complete system
// prompt and see which contract, language and retry stage was chosen.
ChatEnvironment env_with(const QString& settlement)
{
    ChatEnvironment env;
    // The currency is captured by value because the callback runs after this function has returned
    // and its reference parameter may be gone.
    env.data.settlement_currency = [settlement] { return settlement; };
    env.data.schedule_events = [] { return QList<ScheduleEvent> {}; };
    env.data.servers = [] { return QList<ServerRecord> {}; };
    env.data.now = [] { return QDateTime(TODAY, QTime(12, 0)); };
    env.contracts.structured = [](const QString& lang) { return QStringLiteral("STRUCTURED(%1)").arg(lang); };
    env.contracts.retry = [](const QString& lang, bool final_retry) {
        // The marker tells the two retry stages apart: RETRY(zh,first) for the retry after the
        // first reply, RETRY(en,final) for the one the judge asks for.
        return QStringLiteral("RETRY(%1,%2)").arg(lang, final_retry ? "final" : "first");
    };
    return env;
}

// Has prose in front of the JSON and a different message inside it, so first_reply_with_tools can
// show which of the two reaches the user.
const QString ADD_REPLY = QStringLiteral(
    R"(Noted. {"message": "ok", "tools": [{"tool": "add", "name": "Gym", "amount": 30, "billing_type": "monthly"}]})");

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once for each row and reads
// the columns with QFETCH. Column names and types must therefore match between the two.
class TestToolExtraction : public QObject
{
    Q_OBJECT

private slots:
    void amount_text_data();
    void amount_text();
    void currency_words();
    void server_cycles_data();
    void server_cycles();
    void mini_rate_requests();
    void server_requests_data();
    void server_requests();
    void server_follow_ups();
    void receivables_data();
    void receivables();
    void receivable_raw_text();
    void finance_entries_data();
    void finance_entries();
    void judge_replies_data();
    void judge_replies();
    void local_results_need_no_model();
    void first_reply_with_tools();
    void retry_replaces_first_reply();
    void malformed_judge_skips_final_retry();
    void judge_text_false_asks_for_final_retry();
    void judge_failure_is_absorbed();
    void model_failure_reaches_caller();
};

// Rows cover separators, unit suffixes and refusals. A currency goes with each text because the
// meaning of a suffix can depend on it.
void TestToolExtraction::amount_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("currency");
    QTest::addColumn<double>("expected");  // -1 for refused

    QTest::newRow("plain") << "100"
                           << "USD" << 100.0;
    QTest::newRow("commas and blanks") << " 1,234.5 "
                                       << "USD" << 1234.5;
    QTest::newRow("k") << "3k"
                       << "USD" << 3000.0;
    // The unit applies to the fraction as well: 1.5 times 1000 gives 1500.
    QTest::newRow("K with fraction") << "1.5K"
                                     << "EUR" << 1500.0;
    // The suffix w stands for ten thousand, so 2w gives 20000. It is accepted here with CNY, and
    // the next row expects the same text to be refused with USD.
    QTest::newRow("w for CNY") << "2w"
                               << "CNY" << 20000.0;
    QTest::newRow("W for USD refused") << "2W"
                                       << "USD" << -1.0;
    QTest::newRow("zero refused") << "0"
                                  << "CNY" << -1.0;
    QTest::newRow("sign refused") << "-5"
                                  << "CNY" << -1.0;
    QTest::newRow("exponent refused") << "1e3"
                                      << "CNY" << -1.0;
    QTest::newRow("two units refused") << "2kw"
                                       << "CNY" << -1.0;
    // Four hundred nines lie beyond the largest double, about 1.8e308, so the text must be refused
    // rather than become infinity.
    QTest::newRow("too large to hold") << QString(400, QLatin1Char('9')) << "CNY" << -1.0;
    // 1 followed by 306 zeros still fits a double, but the k takes it to 1e309, which doesn't.
    // This row fails if the range is checked just before the unit is applied.
    QTest::newRow("too large after unit") << QStringLiteral("1") + QString(306, QLatin1Char('0')) + "k"
                                          << "CNY" << -1.0;
}

void TestToolExtraction::amount_text()
{
    QFETCH(QString, text);
    QFETCH(QString, currency);
    QFETCH(double, expected);
    const std::optional<double> value = _parse_amount_text(text, currency);
    // A negative expectation can serve as the refusal mark because zero and signed texts are
    // refused, so it never collides with an expected amount.
    if (expected < 0) {
        QVERIFY(!value);
    } else {
        // QVERIFY leaves the function on failure, so the dereference below is reached with a value
        // present.
        QVERIFY(value);
        QCOMPARE(*value, expected);
    }
}

// The second argument is the fallback currency. Most cases pass a fallback that differs from the
// expected code, so a match can't come from the fallback by accident.
void TestToolExtraction::currency_words()
{
    QCOMPARE(_currency_from_text(" 刀 ", "CNY"), QStringLiteral("USD"));
    QCOMPARE(_currency_from_text("US$", "CNY"), QStringLiteral("USD"));
    QCOMPARE(_currency_from_text("港元", "USD"), QStringLiteral("HKD"));
    QCOMPARE(_currency_from_text("Euros", "USD"), QStringLiteral("EUR"));
    QCOMPARE(_currency_from_text("块", "USD"), QStringLiteral("CNY"));
    // With no text the fallback is used, trimmed and upper-cased, so " jpy " becomes JPY.
    QCOMPARE(_currency_from_text("", " jpy "), QStringLiteral("JPY"));
    // An unknown word and an empty fallback end at USD.
    QCOMPARE(_currency_from_text("peso", ""), QStringLiteral("USD"));
}

// The hard part is that 年 and 月 occur both in billing periods and in dates, so several rows put a
// date next to a price or a real period.
void TestToolExtraction::server_cycles_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cycle");

    QTest::newRow("yearly chinese") << "一年 22"
                                    << "yearly";
    QTest::newRow("monthly chinese") << "每月 5 刀"
                                     << "monthly";
    QTest::newRow("quarterly") << "quarterly 30"
                               << "quarterly";
    // An amount without a period word counts as a one-time charge.
    QTest::newRow("nothing") << "22"
                             << "once";
    // Both periods are present and the yearly one wins although the monthly one comes first in the
    // text: precedence goes by kind, not by position.
    QTest::newRow("year first wins") << "每月 5 刀 年付"
                                     << "yearly";
    // The 年 in 2025年 belongs to a date. If it counted as a period, the yearly precedence would
    // hide the real 每月.
    QTest::newRow("a year date is no cycle") << "2025年买的，每月 5 刀"
                                             << "monthly";
    // The date holds both 年 and 月, yet 季度 has to decide the cycle.
    QTest::newRow("a full date is no cycle") << "2025年3月5日到期 季度 30"
                                             << "quarterly";
    QTest::newRow("month and day is no cycle") << "3月5日续费 一年 80"
                                               << "yearly";
    QTest::newRow("iso date is no cycle") << "expires 2025-03-05, 88"
                                          << "once";
}

void TestToolExtraction::server_cycles()
{
    QFETCH(QString, text);
    QFETCH(QString, cycle);
    QCOMPARE(_server_cycle_from_text(text), cycle);
}

// Covers the order, number and duplicates of the codes, the message in both languages, and prompts
// that must not match.
void TestToolExtraction::mini_rate_requests()
{
    // Five codes go in and the first four come back in the order given; the trailing CNY is left
    // out.
    auto five = _extract_local_mini_rate_tool("迷你汇率 USD JPY EUR GBP CNY", "zh");
    QVERIFY(five);
    QCOMPARE(five->tools.size(), 1);
    QCOMPARE(std::get<SetMiniRateCurrenciesTool>(five->tools.front()).currencies,
        (QStringList {"USD", "JPY", "EUR", "GBP"}));
    QCOMPARE(five->message, QStringLiteral("已准备更新迷你汇率币种：USD, JPY, EUR, GBP"));
    // The raw text must be the serialized form of the same message and tools, so local results
    // have the envelope shape that parse_tool_envelope reads.
    QCOMPARE(five->raw_text, serialize_tool_envelope(five->message, five->tools));

    // Codes are matched in any case, so the English word "try" is read as TRY here. The repeated
    // usd is dropped and the order of first appearance is kept.
    auto words = _extract_local_mini_rate_tool("set mini rates to try and usd, usd again", "en");
    QVERIFY(words);
    QCOMPARE(std::get<SetMiniRateCurrenciesTool>(words->tools.front()).currencies, (QStringList {"TRY", "USD"}));
    QCOMPARE(words->message, QStringLiteral("Ready to update mini-rate currencies: TRY, USD"));

    // The code follows Chinese text without a space, so matching can't depend on blanks around it.
    auto glued = _extract_local_mini_rate_tool("迷你汇率改成JPY", "zh");
    QVERIFY(glued);
    QCOMPARE(std::get<SetMiniRateCurrenciesTool>(glued->tools.front()).currencies, QStringList {"JPY"});

    // Naming the card without any codes yields nothing from this extractor. The same prompt still
    // gives one tool through extract_structured_tools in local_results_need_no_model.
    QVERIFY(!_extract_local_mini_rate_tool("hide mini-rate card", "en"));
    // Codes alone aren't enough; the text must also speak of mini rates.
    QVERIFY(!_extract_local_mini_rate_tool("USD JPY", "en"));
}

// Each row gives a prompt, the expected message and the full tool as JSON. The calls use an empty
// history and USD as default currency, so a CNY result must come from the prompt.
void TestToolExtraction::server_requests_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tool");  // empty for no tools, "none" for no result

    // The address is full of numbers, but the amount has to be the 22 after it. No currency is
    // named, so USD comes from the default.
    QTest::newRow("address is never the amount")
        << "服务器 198.51.100.11 一年 22"
        << "已准备添加服务器：198.51.100.11"
        << R"({"name": "198.51.100.11", "provider": "", "target": "198.51.100.11", "billing_amount": 22.0, "billing_cycle": "yearly", "currency": "USD", "note": "", "monitor_enabled": true, "tool": "add_server"})";
    // A recognised provider becomes the server's name, while the message still shows the address.
    QTest::newRow("provider and dollars")
        << "阿里云服务器 203.0.113.41 每月 5 刀"
        << "已准备添加服务器：203.0.113.41"
        << R"({"name": "阿里云", "provider": "阿里云", "target": "203.0.113.41", "billing_amount": 5.0, "billing_cycle": "monthly", "currency": "USD", "note": "", "monitor_enabled": true, "tool": "add_server"})";
    // 2025 belongs to a date and is passed over; 1,200 loses its comma and becomes 1200.0, and 元
    // overrides the USD default.
    QTest::newRow("a year is not the amount")
        << "服务器 db.example.com 2025年续费 每年 1,200 元"
        << "已准备添加服务器：db.example.com"
        << R"({"name": "db.example.com", "provider": "", "target": "db.example.com", "billing_amount": 1200.0, "billing_cycle": "yearly", "currency": "CNY", "note": "", "monitor_enabled": true, "tool": "add_server"})";
    // Unlike a receivable with such a number, the server is still added: the unusable amount falls
    // back to 0.0, while cycle and currency are kept.
    QTest::newRow("a number too large to hold is no amount")
        << QStringLiteral("服务器 198.51.100.11 一年 ") + QString(400, QLatin1Char('9')) + QStringLiteral(" 刀")
        << "已准备添加服务器：198.51.100.11"
        << R"({"name": "198.51.100.11", "provider": "", "target": "198.51.100.11", "billing_amount": 0.0, "billing_cycle": "yearly", "currency": "USD", "note": "", "monitor_enabled": true, "tool": "add_server"})";
    // A result with a message and no tools differs from no result: it puts a question to the user,
    // and server_follow_ups shows the answer being picked up.
    QTest::newRow("no address asks for one") << "帮我加个服务器"
                                             << "请提供服务器 IP 或域名后我再添加。"
                                             << "";
    QTest::newRow("server word alone") << "服务器怎么样"
                                       << ""
                                       << "none";
    // Without a server word or an earlier request, a bare address gives no result.
    QTest::newRow("no server context") << "198.51.100.11"
                                       << ""
                                       << "none";
}

void TestToolExtraction::server_requests()
{
    QFETCH(QString, prompt);
    QFETCH(QString, message);
    QFETCH(QString, tool);

    const auto result = _extract_local_server_tool(prompt, "zh", "USD", {});
    // This is the case where the optional itself is empty; the empty string further down means a
    // result whose tool list is empty.
    if (tool == QLatin1String("none")) {
        QVERIFY(!result);
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->message, message);
    QCOMPARE(result->raw_text, serialize_tool_envelope(result->message, result->tools));
    if (tool.isEmpty()) {
        QVERIFY(result->tools.isEmpty());
        return;
    }
    QCOMPARE(result->tools.size(), 1);
    QCOMPARE(dict_line(result->tools.front()), tool);
}

// Here the history supplies what the prompt lacks: the price for a bare address, or the address
// for a bare price.
void TestToolExtraction::server_follow_ups()
{
    // A bare address after an add request inherits that request's price.
    const ChatHistory asked
        = chat({"user", "帮我加个服务器 每年 88 美元", "assistant", "请提供服务器 IP 或域名后我再添加。"});
    // The default is CNY but the result must be USD, which shows that the currency came from 美元 in
    // the earlier request along with the 88 and the yearly cycle.
    auto bare = _extract_local_server_tool("192.0.2.4", "en", "CNY", asked);
    QVERIFY(bare);
    const AddServerTool server = std::get<AddServerTool>(bare->tools.front());
    QCOMPARE(server.target, QStringLiteral("192.0.2.4"));
    QCOMPARE(server.billing_amount, 88.0);
    QCOMPARE(server.currency, QStringLiteral("USD"));
    QCOMPARE(server.billing_cycle, QStringLiteral("yearly"));
    QCOMPARE(bare->message, QStringLiteral("Ready to add server: 192.0.2.4"));

    // Without a price in the history the server is added at 0 in the default currency.
    auto unpriced = _extract_local_server_tool("192.0.2.4", "en", "CNY", chat({"user", "add a server"}));
    QVERIFY(unpriced);
    QCOMPARE(std::get<AddServerTool>(unpriced->tools.front()).billing_amount, 0.0);
    QCOMPARE(std::get<AddServerTool>(unpriced->tools.front()).currency, QStringLiteral("CNY"));

    // A billing follow-up takes the last target named in the history.
    auto followup = _extract_local_server_tool(
        "一年 88", "zh", "USD", chat({"user", "server 198.51.100.7", "assistant", "Added server 198.51.100.11."}));
    QVERIFY(followup);
    const AddServerTool billed = std::get<AddServerTool>(followup->tools.front());
    QCOMPARE(billed.target, QStringLiteral("198.51.100.11"));
    QCOMPARE(billed.billing_amount, 88.0);
    QCOMPARE(billed.billing_cycle, QStringLiteral("yearly"));

    // The same billing text without a history has no target, so nothing is extracted.
    QVERIFY(!_extract_local_server_tool("一年 88", "zh", "USD", {}));
}

// The direction of the debt matters most: money owed to the speaker is recorded, money the speaker
// owes is not. Other rows cover name clean-up and where the currency comes from.
void TestToolExtraction::receivables_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("default_currency");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("amount");  // -1 for no result
    QTest::addColumn<QString>("currency");
    QTest::addColumn<QString>("message");

    // No currency is written, so 3k becomes 3000 in the default currency.
    QTest::newRow("k in default currency") << "张三欠我3k"
                                           << "USD"
                                           << "张三" << 3000.0 << "USD"
                                           << "已记录未结算欠款：张三 USD 3000。";
    // 元 settles the currency as CNY despite the USD default, and that in turn allows the w: 2
    // times 10000.
    QTest::newRow("w with yuan") << "张三欠我2w元"
                                 << "USD"
                                 << "张三" << 20000.0 << "CNY"
                                 << "已记录未结算欠款：张三 CNY 20000。";
    // Without 元 the currency falls back to USD, where w is refused, so the whole entry is dropped
    // instead of being recorded as 2.
    QTest::newRow("w without CNY refused") << "张三欠我2w"
                                           << "USD"
                                           << "" << -1.0 << ""
                                           << "";
    // 帮我记录 is part of the request, not of the name, so 张三 alone is kept.
    QTest::newRow("request words removed") << "帮我记录张三欠我100元"
                                           << "USD"
                                           << "张三" << 100.0 << "CNY"
                                           << "已记录未结算欠款：张三 CNY 100。";
    QTest::newRow("still owes") << "李四还欠我 12.5 刀"
                                << "CNY"
                                << "李四" << 12.5 << "USD"
                                << "已记录未结算欠款：李四 USD 12.5。";
    QTest::newRow("borrowed from me") << "王五向我借 500 块"
                                      << "USD"
                                      << "王五" << 500.0 << "CNY"
                                      << "已记录未结算欠款：王五 CNY 500。";
    // In this wording the speaker comes first and the debtor stands after 借给, so the name is taken
    // from the other side of the verb.
    QTest::newRow("I lent") << "我借给李四300元"
                            << "USD"
                            << "李四" << 300.0 << "CNY"
                            << "已记录未结算欠款：李四 CNY 300。";
    // Once the request word is removed no name is left, so a placeholder name is used and the
    // amount is still recorded.
    QTest::newRow("nameless") << "记录欠我100"
                              << "EUR"
                              << "未命名欠款" << 100.0 << "EUR"
                              << "已记录未结算欠款：未命名欠款 EUR 100。";
    QTest::newRow("huge number refused") << QStringLiteral("张三欠我") + QString(400, QLatin1Char('9')) << "USD"
                                         << "" << -1.0 << ""
                                         << "";
    // The speaker is the debtor here, which must not be stored as income.
    QTest::newRow("I owe") << "我欠张三100"
                           << "USD"
                           << "" << -1.0 << ""
                           << "";
}

// Beyond the row's own values, each match must be a one-time income entry dated TODAY with the
// same tag and notes. These are the same whatever the wording.
void TestToolExtraction::receivables()
{
    QFETCH(QString, prompt);
    QFETCH(QString, default_currency);
    QFETCH(QString, name);
    QFETCH(double, amount);
    QFETCH(QString, currency);
    QFETCH(QString, message);

    const auto result = _extract_local_receivable_tool(prompt, "zh", default_currency, TODAY);
    if (amount < 0) {
        QVERIFY(!result);
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->message, message);
    const AddSubscriptionTool tool = std::get<AddSubscriptionTool>(result->tools.front());
    QCOMPARE(tool.name, name);
    QCOMPARE(tool.amount, amount);
    QCOMPARE(tool.currency, currency);
    QCOMPARE(tool.category, QStringLiteral("income"));
    QCOMPARE(tool.billing_type, QStringLiteral("once"));
    QCOMPARE(tool.start_date, QStringLiteral("2026-03-14"));
    QCOMPARE(tool.day_of_month, 14);
    QCOMPARE(tool.tag, QStringLiteral("其他"));
    QCOMPARE(tool.notes, QStringLiteral("未结算欠款"));
}

// Pins the complete envelope, including field order and the empty settlement fields that the
// finance entries don't carry. The message shows the amount as 100 while the JSON holds 100.0. Tag
// and notes stay Chinese even though the message is English.
void TestToolExtraction::receivable_raw_text()
{
    const auto result = _extract_local_receivable_tool("张三欠我100元", "en", "USD", TODAY);
    QVERIFY(result);
    QCOMPARE(result->message, QStringLiteral("Recorded unsettled receivable: 张三 CNY 100."));
    QCOMPARE(result->raw_text,
        QStringLiteral(R"({"message": "Recorded unsettled receivable: 张三 CNY 100.", "tools": [{"tool": "add", )"
                       R"("name": "张三", "category": "income", "billing_type": "once", "amount": 100.0, )"
                       R"("currency": "CNY", "start_date": "2026-03-14", "day_of_month": 14, "tag": "其他", )"
                       R"("notes": "未结算欠款", "settled_at": "", "expected_settlement_date": ""}]})"));
    // Parsing the text again must give equal tools, so no field may be lost or changed by
    // serialization.
    QCOMPARE(parse_tool_envelope(result->raw_text).tools, result->tools);
}

// Rows set type, tag, name and amount against each other, with EUR as the default currency. The
// tag values stay Chinese in each language.
void TestToolExtraction::finance_entries_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("raw");  // "none" for no result

    QTest::newRow("lunch")
        << "record lunch 25 usd today"
        << "en"
        << R"({"message": "Recorded expense: Lunch USD 25.", "tools": [{"tool": "add", "name": "Lunch", "category": "cost", "billing_type": "once", "amount": 25.0, "currency": "USD", "start_date": "2026-03-14", "day_of_month": 14, "tag": "生活", "notes": ""}]})";
    // The spending word is enough without a currency, so EUR is filled in. The taxi after the
    // amount isn't used as the name, which falls back to "Expense".
    QTest::newRow("filler only in front")
        << "spent 30 on taxi"
        << "en"
        << R"({"message": "Recorded expense: Expense EUR 30.", "tools": [{"tool": "add", "name": "Expense", "category": "cost", "billing_type": "once", "amount": 30.0, "currency": "EUR", "start_date": "2026-03-14", "day_of_month": 14, "tag": "其他", "notes": ""}]})";
    // There is an amount and a period, but neither a currency nor a spending word, so the text is
    // left alone.
    QTest::newRow("no currency and no spending word") << "salary 5000 monthly"
                                                      << "en"
                                                      << "none";
    // 每月 sets the billing type and also stays in the name, since the name is the text in front of
    // the amount.
    QTest::newRow("monthly income in chinese")
        << "工资 每月 8000 元"
        << "zh"
        << R"({"message": "已记录收入：工资 每月 CNY 8000。", "tools": [{"tool": "add", "name": "工资 每月", "category": "income", "billing_type": "monthly", "amount": 8000.0, "currency": "CNY", "start_date": "2026-03-14", "day_of_month": 14, "tag": "其他", "notes": ""}]})";
    // The amount is 18.5, not 2025, and the year remains part of the name. 花了 and the currency
    // word are removed.
    QTest::newRow("a year in front is no amount")
        << "2025年的咖啡花了 18.5 块"
        << "zh"
        << R"({"message": "已记录支出：2025年的咖啡 CNY 18.5。", "tools": [{"tool": "add", "name": "2025年的咖啡", "category": "cost", "billing_type": "once", "amount": 18.5, "currency": "CNY", "start_date": "2026-03-14", "day_of_month": 14, "tag": "生活", "notes": ""}]})";
    // Before the amount there is just "paid", which is no name, so "Expense" is used as in the
    // taxi row. The tag is nevertheless 生活.
    QTest::newRow("hyphenated name title-cased")
        << "paid 12 eur for take-away dinner"
        << "en"
        << R"({"message": "Recorded expense: Expense EUR 12.", "tools": [{"tool": "add", "name": "Expense", "category": "cost", "billing_type": "once", "amount": 12.0, "currency": "EUR", "start_date": "2026-03-14", "day_of_month": 14, "tag": "生活", "notes": ""}]})";
    // With nothing in front of the amount the name comes from behind it, without the word
    // "expense". Both halves of the hyphenated word are capitalised, and the unlisted language
    // "fr" gets the English message.
    QTest::newRow("name after the amount")
        << "12 eur take-away dinner expense"
        << "fr"
        << R"({"message": "Recorded expense: Take-Away Dinner EUR 12.", "tools": [{"tool": "add", "name": "Take-Away Dinner", "category": "cost", "billing_type": "once", "amount": 12.0, "currency": "EUR", "start_date": "2026-03-14", "day_of_month": 14, "tag": "生活", "notes": ""}]})";
    // An amount with a currency but no finance word is not an entry.
    QTest::newRow("no keyword") << "25 usd"
                                << "en"
                                << "none";
}

void TestToolExtraction::finance_entries()
{
    QFETCH(QString, prompt);
    QFETCH(QString, lang);
    QFETCH(QString, raw);
    const auto result = _extract_local_finance_entry_tool(prompt, lang, "EUR", TODAY);
    if (raw == QLatin1String("none")) {
        // On failure the unexpected envelope is printed; the conditional keeps that text from
        // reading an empty result.
        QVERIFY2(!result, result ? qPrintable(result->raw_text) : "");
        return;
    }
    QVERIFY(result);
    QCOMPARE(result->raw_text, raw);
    QCOMPARE(parse_tool_envelope(result->raw_text).tools, result->tools);
}

// The flag is read by truthiness rather than as a strict boolean, while a reply that isn't a bare
// JSON object means no tool is required.
void TestToolExtraction::judge_replies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("reason");

    // Whitespace around the object is accepted, and the reason is trimmed.
    QTest::newRow("true with reason") << R"( {"requires_tool": true, "reason": "  adds a plan "} )" << true
                                      << "adds a plan";
    QTest::newRow("false") << R"({"requires_tool": false, "reason": "chat"})" << false << "chat";
    // A non-empty string is true whatever it says, so "false" still asks for a tool.
    // judge_text_false_asks_for_final_retry shows the effect on the whole run.
    QTest::newRow("text false counts as required") << R"({"requires_tool": "false"})" << true << "";
    QTest::newRow("zero") << R"({"requires_tool": 0})" << false << "";
    QTest::newRow("empty text") << R"({"requires_tool": ""})" << false << "";
    QTest::newRow("empty list") << R"({"requires_tool": []})" << false << "";
    QTest::newRow("null") << R"({"requires_tool": null})" << false << "";
    QTest::newRow("absent") << R"({"reason": "x"})" << false << "x";
    // A reason that is a number is turned into text instead of being dropped.
    QTest::newRow("number reason") << R"({"requires_tool": 1, "reason": 5})" << true << "5";
    // The judge reader does not look inside code fences, although judge_failure_is_absorbed
    // expects a fenced extractor reply to be understood.
    QTest::newRow("fenced is not read") << "```json\n{\"requires_tool\": true}\n```" << false << "";
    QTest::newRow("surrounding text") << R"(Sure: {"requires_tool": true})" << false << "";
    QTest::newRow("not an object") << "[true]" << false << "";
}

void TestToolExtraction::judge_replies()
{
    QFETCH(QString, reply);
    QFETCH(bool, required);
    QFETCH(QString, reason);
    const ToolJudgement judgement = _read_judge_reply(reply);
    QCOMPARE(judgement.requires_tool, required);
    QCOMPARE(judgement.reason, reason);
}

// Each kind of local request must be settled before the model is used. No replies are queued, and
// the call count at the end proves that the model stayed untouched.
void TestToolExtraction::local_results_need_no_model()
{
    ScriptedModel model;
    for (const QString& prompt : {QStringLiteral("迷你汇率 USD JPY"), QStringLiteral("hide mini-rate card"),
             QStringLiteral("服务器 198.51.100.11 一年 22"), QStringLiteral("张三欠我2w元"),
             QStringLiteral("record lunch 25 usd today")}) {
        const ToolExtractionResult result
            = extract_structured_tools(prompt, "en", {}, {}, model.call(), env_with("CNY"));
        QCOMPARE(result.tools.size(), 1);
    }
    QCOMPARE(model.call_count(), 0);

    // The default currency comes from the dashboard store.
    const ToolExtractionResult owed
        = extract_structured_tools("张三欠我3k", "zh", {}, {}, model.call(), env_with(" jpy "));
    QCOMPARE(std::get<AddSubscriptionTool>(owed.tools.front()).currency, QStringLiteral("JPY"));
    // A currency callback that throws must not stop the extraction: the error is swallowed and the
    // entry is recorded in USD.
    ChatEnvironment broken = env_with("x");
    broken.data.settlement_currency = []() -> QString { throw std::runtime_error("unreadable"); };
    const ToolExtractionResult fallback = extract_structured_tools("张三欠我3k", "zh", {}, {}, model.call(), broken);
    QCOMPARE(std::get<AddSubscriptionTool>(fallback.tools.front()).currency, QStringLiteral("USD"));
}

// A first reply that contains tools ends the run after one call. The test also fixes what the
// request carries: limits, system prompt, trimmed history and trimmed user text.
void TestToolExtraction::first_reply_with_tools()
{
    ScriptedModel model;
    model.reply(QStringLiteral("  ") + ADD_REPLY + QStringLiteral("  "));
    // Roles and texts carry extra blanks so that the later comparisons with h2 and h9 also prove
    // trimming.
    ChatHistory history;
    for (int i = 0; i < 12; ++i)
        history.append(
            {i % 2 ? QStringLiteral("assistant") : QStringLiteral(" user "), QStringLiteral(" h%1 ").arg(i)});
    // The last two entries are made unusable. The window of ten is cut first and filtered
    // afterwards: h2 to h11 loses two and leaves eight. Filtering first would let h0 and h1 in.
    history[11] = {QStringLiteral("assistant"), QStringLiteral("   ")};
    history[10] = {QStringLiteral("system"), QStringLiteral("dropped")};
    const ToolExtractionResult result
        = extract_structured_tools("  gym membership  ", "en", {}, history, model.call(), env_with("USD"));

    QCOMPARE(model.call_count(), 1);
    const auto request = model.requests().front();
    // Each stage has its own limits: 700 tokens and 60 seconds here, 400 and 45 for a retry, 120
    // and 30 for the judge.
    QCOMPARE(request.max_tokens, std::optional<int>(700));
    QCOMPARE(request.timeout_seconds, 60);
    QCOMPARE(request.messages.front().role, QStringLiteral("system"));
    QCOMPARE(request.messages.front().content,
        QStringLiteral("Work in concise English.\nYou are the structured tool extractor of the ZORV desktop "
                       "assistant.\nSTRUCTURED(en)\nCurrent plan items:\n(none)\nCurrent schedule events:\n(none)\n"
                       "Current servers:\n(none)"));
    // Last 10 history messages: h2..h11 without the system and the blank one.
    QCOMPARE(request.messages.size(), 1 + 8 + 1);
    QCOMPARE(request.messages.at(1), user_message("h2"));
    QCOMPARE(request.messages.at(8), assistant_message("h9"));
    QCOMPARE(request.messages.back(), user_message("gym membership"));

    // The prose before the JSON wins over the "ok" inside it.
    QCOMPARE(result.message, QStringLiteral("Noted."));
    QCOMPARE(result.tools.size(), 1);
    QCOMPARE(std::get<AddSubscriptionTool>(result.tools.front()).name, QStringLiteral("Gym"));
    // The raw text keeps the prose and the JSON as sent and loses just the outer blanks.
    QCOMPARE(result.raw_text, ADD_REPLY);
}

// A first reply without tools triggers a retry. As the retry brings a tool, its message, tools and
// raw text replace the first result, and no judge is called.
void TestToolExtraction::retry_replaces_first_reply()
{
    ScriptedModel model;
    model.reply(QStringLiteral("I could not find anything."));
    model.reply(QStringLiteral(R"({"message": "Added gym", "tools": [{"tool": "add", "name": "Gym", "amount": 30}]})"));
    // Eight messages go in; the retry keeps the last six, so its history starts at u2. That is
    // fewer than the ten allowed for the first request.
    const ChatHistory history = chat({"user", "u1", "assistant", "a1", "user", "u2", "assistant", "a2", "user", "u3",
        "assistant", "a3", "user", "u4", "assistant", "a4"});
    const ToolExtractionResult result
        = extract_structured_tools("gym membership", "zh", {}, history, model.call(), env_with("USD"));

    QCOMPARE(model.call_count(), 2);
    const auto retry = model.requests().at(1);
    QCOMPARE(retry.max_tokens, std::optional<int>(400));
    QCOMPARE(retry.timeout_seconds, 45);
    QCOMPARE(retry.messages.front().content, QStringLiteral("请严格输出 JSON，不要解释。\nRETRY(zh,first)"));
    QCOMPARE(retry.messages.size(), 1 + 6 + 1);
    QCOMPARE(retry.messages.at(1), user_message("u2"));
    // The retry sees the user's text together with the failed output, so the model has its own
    // earlier answer to correct.
    QCOMPARE(retry.messages.back().content,
        QStringLiteral("Latest user input:\ngym membership\n\nPrevious extractor output:\nI could not find "
                       "anything."));
    QCOMPARE(result.message, QStringLiteral("Added gym"));
    QCOMPARE(result.tools.size(), 1);
    QVERIFY(result.raw_text.startsWith(QStringLiteral(R"({"message": "Added gym")")));
}

// Neither reply has tools, so the judge is asked. Its answer isn't JSON and counts as "no tool
// required", which ends the run after three calls.
void TestToolExtraction::malformed_judge_skips_final_retry()
{
    ScriptedModel model;
    model.reply(QStringLiteral("这个我没法记录。"));
    model.reply(QStringLiteral(R"({"message": "nothing", "tools": []})"));
    model.reply(QStringLiteral("requires_tool: yes"));
    const ToolExtractionResult result
        = extract_structured_tools("今天天气", "zh", {}, {}, model.call(), env_with("USD"));
    QCOMPARE(model.call_count(), 3);
    const auto judge = model.requests().at(2);
    QCOMPARE(judge.max_tokens, std::optional<int>(120));
    QCOMPARE(judge.timeout_seconds, 30);
    QVERIFY(judge.messages.front().content.contains(QStringLiteral("requires_tool")));
    // The judge is shown the first reply, not the retry's.
    QCOMPARE(judge.messages.back().content,
        QStringLiteral("Latest user input:\n今天天气\n\nPrevious extractor output:\n这个我没法记录。"));
    // The result also goes back to the first reply; the retry's "nothing" is discarded because it
    // brought no tools.
    QCOMPARE(result.message, QStringLiteral("这个我没法记录。"));
    QVERIFY(result.tools.isEmpty());
    QCOMPARE(result.raw_text, QStringLiteral("这个我没法记录。"));
}

// The longest path, with four calls: first reply, blank retry, a judge that demands a tool, and
// the final retry whose tool is returned.
void TestToolExtraction::judge_text_false_asks_for_final_retry()
{
    ScriptedModel model;
    model.reply(QStringLiteral(R"({"message": "", "tools": []})"));
    // A blank retry counts as a reply without tools and must not end the run.
    model.reply(QString());
    model.reply(QStringLiteral(R"({"requires_tool": "false", "reason": " add a schedule "})"));
    model.reply(QStringLiteral(
        R"({"message": "ok", "tools": [{"tool": "add_schedule_event", "date": "2026-03-15", "note": "上班"}]})"));
    const ToolExtractionResult result
        = extract_structured_tools("明天上班", "en", {}, {}, model.call(), env_with("USD"));
    QCOMPARE(model.call_count(), 4);
    const auto last = model.requests().at(3);
    QCOMPARE(last.max_tokens, std::optional<int>(400));
    QCOMPARE(last.timeout_seconds, 45);
    QCOMPARE(last.messages.front().content,
        QStringLiteral("Return strict JSON only, with no explanation.\nRETRY(en,final)"));
    // The final retry adds the judge's trimmed reason between the user's text and the earlier
    // output, which is still that of the first reply.
    QCOMPARE(last.messages.back().content,
        QStringLiteral("Latest user input:\n明天上班\n\nJudge reason:\nadd a schedule\n\nPrevious extractor "
                       "output:\n{\"message\": \"\", \"tools\": []}"));
    QCOMPARE(result.tools.size(), 1);
    QCOMPARE(result.message, QStringLiteral("ok"));
}

// The judge is an optional step, so its failure must not cost the user the answer already at hand.
// The first reply's message is returned, read out of a fenced JSON block.
void TestToolExtraction::judge_failure_is_absorbed()
{
    ScriptedModel model;
    model.reply(QStringLiteral("```json\n{\"message\": \"Need the amount\", \"tools\": []}\n```"));
    model.reply(QStringLiteral("still nothing"));
    model.fail(QStringLiteral("judge timed out"));
    const ToolExtractionResult result = extract_structured_tools("记一下", "en", {}, {}, model.call(), env_with("USD"));
    QCOMPARE(model.call_count(), 3);
    QCOMPARE(result.message, QStringLiteral("Need the amount"));
    QVERIFY(result.tools.isEmpty());
}

// Unlike a judge failure, an error in the first call or the first retry is passed on to the
// caller.
void TestToolExtraction::model_failure_reaches_caller()
{
    ScriptedModel first;
    first.fail(QStringLiteral("HTTP 500"));
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error, extract_structured_tools("hmm", "en", {}, {}, first.call(), env_with("USD")));
    // One call shows that an error isn't answered with a retry; a retry follows a reply without
    // tools.
    QCOMPARE(first.call_count(), 1);

    ScriptedModel retry;
    retry.reply(QStringLiteral("no tools"));
    retry.fail(QStringLiteral("HTTP 502"));
    QVERIFY_THROWS_EXCEPTION(
        std::runtime_error, extract_structured_tools("hmm", "en", {}, {}, retry.call(), env_with("USD")));
    // The retry's error is thrown even though a first reply without tools was already there.
    QCOMPARE(retry.call_count(), 2);

    // Without a model callback, a prompt that no local extractor handles must end in the same
    // exception type.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, extract_structured_tools("hmm", "en", {}, {}, {}, env_with("USD")));
}

// Runs the tests without a GUI application, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(TestToolExtraction)
#include "test_tool_extraction.moc"
