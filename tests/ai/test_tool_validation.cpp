/*
 * Checks validate_tool_calls, which takes the tool calls parsed from a model's reply and returns
 * the ones that may be carried out plus notes on what it changed or refused. The main table hands
 * it ready-made calls and compares notes and surviving records, then validates the output again to
 * show that the result is stable. A second table starts one step earlier, from JSON text, so that
 * parsing and validation are tested together on amounts. The remaining tests cover plan dates
 * against stored plans, the currency rule by itself, and how the validation context finds its
 * defaults. Most tests use a context with a fixed day and currency, while those that read saved
 * settings work in a temporary data directory.
 */
#include "ai/tool_parsing.h"
#include "ai/tool_validation.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "test_env.h"

#include <QTest>
#include <limits>

using namespace zorv;

// Lets ToolCalls travel through the QVariant-based test table, which addColumn and QFETCH need.
// The macro has to stand at global scope and before the first use of the type, so it cannot move
// into the namespace below.
Q_DECLARE_METATYPE(zorv::ToolCalls)

namespace {

// Builds the context with nothing left to the clock or to saved settings: today is 2026-03-15 and
// the fallback currency is USD. The expected values in the tables rely on both, for instance
// day_of_month 15 for an add without a start date. Without items no stored plan can be found, so
// updates are judged only by what they carry.
ToolValidationContext context(QList<SubscriptionItem> items = {})
{
    ToolValidationContextArgs args;
    args.lang = "en";
    args.today = QString("2026-03-15");
    args.default_currency = QString("USD");
    args.items = std::move(items);
    args.rate_codes = {"XAU"};
    args.tag_keys = [](const QString& category) { return _default_tag_categories().value(category); };
    return build_tool_validation_context(args);
}

// Makes a stored plan with just the members that matching and tag checks need. start_date stays
// unset, so a test on date order has to fill it in itself.
SubscriptionItem item(const QString& id, const QString& name, const QString& category)
{
    SubscriptionItem sub;
    sub.id = id;
    sub.name = name;
    sub.category = category;
    return sub;
}

// Gives an add that passes validation unchanged and without notes, so a row that alters one member
// sees only the effect of that member. Changing a value here to one that needs normalising would
// add a note to many rows at once.
AddSubscriptionTool add(const QString& name, double amount = 10.0)
{
    return AddSubscriptionTool {.name = name,
        .category = "cost",
        .billing_type = "monthly",
        .amount = amount,
        .currency = "USD",
        .start_date = "2026-01-02",
        .tag = "软件"};
}

// The name is always A, so records from this helper differ only by currency. Two that end up with
// the same currency therefore count as duplicates of each other.
AddSubscriptionTool add_in(const QString& currency)
{
    AddSubscriptionTool t = add("A");
    t.currency = currency;
    return t;
}

// Puts a whole record on one line for failure messages, so that a mismatch shows the other members
// too.
QString line(const Json& json)
{
    return QString::fromStdString(dump_json(json, JsonStyle::Line));
}

}  // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without that ending, and
// runs the latter once per row. Renaming one of a pair without the other leaves the test without
// its table.
class TestToolValidation : public QObject
{
    Q_OBJECT

private slots:
    // In each row, expected lists just the members the row is about, and members left out are not
    // compared with it. The notes are different: they are the complete list in order, so any extra
    // or missing note fails the row. with_items adds the stored plans Salary (i1, income) and Gym
    // (c1, cost).
    void validation_data()
    {
        // QFETCH looks columns up by these names and checks the type, so the strings and types
        // here must match those in validation().
        QTest::addColumn<ToolCalls>("tools");
        QTest::addColumn<QString>("expected");  // a list of member sets, one per tool left
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("with_items");

        // Follows one record through the defaults. The missing start date becomes today,
        // 2026-03-15, and the day of month 15 comes from it; 0 instalments become 1. Only
        // category, billing type, currency and tag are reported, so trimming the name and filling
        // in date, day and instalments must stay silent.
        QTest::newRow("add is normalised")
            << ToolCalls {AddSubscriptionTool {.name = " Gym ",
                   .category = "Expense",
                   .billing_type = "Monthly",
                   .amount = 30,
                   .currency = "rmb",
                   .tag = "software",
                   .installment_months = 0}}
            << R"([{"name": "Gym", "category": "cost", "billing_type": "monthly", "currency": "CNY", "start_date": "2026-03-15", "day_of_month": 15, "tag": "其他", "installment_months": 1}])"
            << QStringList {"AI validator normalized category for Gym: Expense -> cost",
                   "AI validator normalized billing_type for Gym: Monthly -> monthly",
                   "AI validator normalized currency for Gym: rmb -> CNY",
                   "AI validator normalized tag for Gym: software -> 其他"}
            << false;
        // With no day given, the day comes from the start date: 2025-07-04 gives 4. The tag ai
        // matches the key AI regardless of case, so it takes that spelling instead of falling back
        // to 其他 as an unknown tag does.
        QTest::newRow("day from start date, tag by case folding")
            << ToolCalls {AddSubscriptionTool {.name = "Claude",
                   .category = "cost",
                   .billing_type = "yearly",
                   .amount = 200,
                   .currency = "USD",
                   .start_date = "2025-07-04",
                   .tag = "ai"}}
            << R"([{"day_of_month": 4, "tag": "AI", "start_date": "2025-07-04"}])"
            << QStringList {"AI validator normalized tag for Claude: ai -> AI"} << false;
        // A given day wins over the one a start date would supply, but is limited to 31, so 45
        // becomes 31. This is done without a note.
        QTest::newRow("day above 31 is 31") << ToolCalls {AddSubscriptionTool {.name = "R",
            .category = "cost",
            .billing_type = "once",
            .amount = 1,
            .currency = "USD",
            .day_of_month = 45,
            .tag = "其他"}} << R"([{"day_of_month": 31}])"
                                            << QStringList {} << false;
        // An add needs a price above zero. An update may set 0, as a later row shows, so the two
        // kinds cannot share one check.
        QTest::newRow("zero amount dropped")
            << ToolCalls {add("Free", 0)} << "[]"
            << QStringList {"AI validator skipped add 'Free': amount must be greater than zero"} << false;
        // NaN compares false with every number, so a check of the form amount <= 0 would let it
        // through. The row expects it to be refused with the same message as zero.
        QTest::newRow("NaN amount dropped")
            << ToolCalls {add("Odd", std::numeric_limits<double>::quiet_NaN())} << "[]"
            << QStringList {"AI validator skipped add 'Odd': amount must be greater than zero"} << false;
        // Infinity is above zero, so it passes the first check and has to be caught by the range
        // check, which is why the message differs from the one for NaN.
        QTest::newRow("infinite amount dropped")
            << ToolCalls {add("Big", std::numeric_limits<double>::infinity())} << "[]"
            << QStringList {"AI validator skipped add 'Big': amount must be between 1E-8 and 1E+26"} << false;
        // Fixes the edges of the range: 1e-8 is still accepted while 1e26 is already refused, so
        // the lower bound is inclusive and the upper one is not. The note says "between" for both
        // ends.
        QTest::newRow("add amounts beyond the ledger's range")
            << ToolCalls {add("Huge", 1e300), add("Tiny", 1e-300), add("Limit", 1e26), add("Cent", 0.01),
                   add("Satoshi", 1e-8)}
            << R"([{"name": "Cent"}, {"name": "Satoshi"}])"
            << QStringList {"AI validator skipped add 'Huge': amount must be between 1E-8 and 1E+26",
                   "AI validator skipped add 'Tiny': amount must be between 1E-8 and 1E+26",
                   "AI validator skipped add 'Limit': amount must be between 1E-8 and 1E+26"}
            << false;
        // Zero is a real value for an update and stays in the record as 0.0. The lower bound
        // applies to amounts other than zero, so 1e-300 is refused although it is closer to 0 than
        // the smallest accepted amount. Negative values have their own message here, unlike in an
        // add.
        QTest::newRow("update amounts: 0 is set, a negative or huge one refused")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "A", .amount = -5.0},
                   UpdateSubscriptionTool {.match_name = "B", .amount = 1e300},
                   UpdateSubscriptionTool {.match_name = "C", .amount = 0.0},
                   UpdateSubscriptionTool {.match_name = "D", .amount = std::numeric_limits<double>::infinity()},
                   UpdateSubscriptionTool {.match_name = "E", .amount = 1e-300},
                   UpdateSubscriptionTool {.match_name = "F", .amount = 500000.0}}
            << R"([{"match_name": "C", "amount": 0.0}, {"match_name": "F", "amount": 500000.0}])"
            << QStringList {"AI validator skipped update 'A': amount must not be negative",
                   "AI validator skipped update 'B': amount must be between 1E-8 and 1E+26",
                   "AI validator skipped update 'D': amount must be between 1E-8 and 1E+26",
                   "AI validator skipped update 'E': amount must be between 1E-8 and 1E+26"}
            << false;
        // A server may have price 0, so only negative and out-of-range prices refuse it. These
        // records have no name, and the notes identify them by target.
        QTest::newRow("server prices: 0 is no billing, a negative one refused")
            << ToolCalls {AddServerTool {
                              .target = "1.2.3.4", .billing_amount = -5, .billing_cycle = "yearly", .currency = "USD"},
                   AddServerTool {
                       .target = "1.2.3.5", .billing_amount = 1e300, .billing_cycle = "yearly", .currency = "USD"},
                   AddServerTool {
                       .target = "1.2.3.6", .billing_amount = 0, .billing_cycle = "yearly", .currency = "USD"}}
            << R"([{"target": "1.2.3.6", "billing_amount": 0.0}])"
            << QStringList {"AI validator skipped add_server '1.2.3.4': billing_amount must not be negative",
                   "AI validator skipped add_server '1.2.3.5': billing_amount must be between 1E-8 and 1E+26"}
            << false;
        // The name is trimmed before it is checked, so three spaces count as missing. With no name
        // to quote, the note has no label after the word add.
        QTest::newRow("blank name dropped")
            << ToolCalls {add("   ")} << "[]" << QStringList {"AI validator skipped add: missing item name"} << false;
        // An empty tag is filled according to the category: a debt gets 花呗, not the 其他 that the
        // cost rows above fall back to. In the note a dash stands for the empty old value.
        QTest::newRow("debt without tag takes the last key")
            << ToolCalls {AddSubscriptionTool {
                   .name = "Card", .category = "debt", .billing_type = "monthly", .amount = 5, .currency = "USD"}}
            << R"([{"tag": "花呗"}])" << QStringList {"AI validator normalized tag for Card: - -> 花呗"} << false;
        // Settlement dates belong to income, so a cost loses them but the record itself is kept.
        // One note covers both members, even though just settled_at was filled in.
        QTest::newRow("income dates cleared for a cost")
            << ToolCalls {AddSubscriptionTool {.name = "Rent",
                   .category = "cost",
                   .billing_type = "monthly",
                   .amount = 5,
                   .currency = "USD",
                   .tag = "生活",
                   .settled_at = "2026-01-01"}}
            << R"([{"settled_at": "", "expected_settlement_date": ""}])"
            << QStringList {"AI validator cleared income settlement dates for non-income item Rent."} << false;
        // Income that has been settled no longer has an expected date, so when both are given
        // settled_at wins and the other is emptied. This holds even though the expected date is
        // the later of the two.
        QTest::newRow("settled income keeps settled_at")
            << ToolCalls {AddSubscriptionTool {.name = "Pay",
                   .category = "income",
                   .billing_type = "once",
                   .amount = 5,
                   .currency = "USD",
                   .tag = "工资",
                   .settled_at = "2026-01-01",
                   .expected_settlement_date = "2026-02-01"}}
            << R"([{"settled_at": "2026-01-01", "expected_settlement_date": ""}])"
            << QStringList {"AI validator kept settled_at and cleared expected_settlement_date for Pay."} << false;
        // A code that is no known currency refuses the record: it is never
        // written in another currency than it was meant in.
        QTest::newRow("currency four letters") << ToolCalls {[] {
            auto t = add("A");
            t.currency = "USDT";
            return t;
        }()} << "[]" << QStringList {"AI validator skipped add 'A': unknown currency 'USDT'"}
                                               << false;
        // The name has exactly three characters, so a check on length alone would accept it.
        QTest::newRow("currency in Chinese") << ToolCalls {[] {
            auto t = add("A");
            t.currency = "人民币";
            return t;
        }()} << "[]" << QStringList {"AI validator skipped add 'A': unknown currency '人民币'"}
                                             << false;
        // Three Latin letters have the form of a code, but the code must also be known, so ABC is
        // refused.
        QTest::newRow("currency not in any catalog") << ToolCalls {[] {
            auto t = add("A");
            t.currency = "ABC";
            return t;
        }()} << "[]" << QStringList {"AI validator skipped add 'A': unknown currency 'ABC'"}
                                                     << false;
        // XAU is accepted because context() passes it in rate_codes. A code listed there needs no
        // normalising, hence no note.
        QTest::newRow("currency from the rate catalog") << ToolCalls {[] {
            auto t = add("A");
            t.currency = "XAU";
            return t;
        }()} << R"([{"currency": "XAU"}])" << QStringList {}
                                                        << false;
        // An update with an unusable category or billing type loses that member and goes on, with
        // the empty string standing for no change. The note shows food in lower case, so the value
        // is folded before it is looked up. The currency stays empty too: unlike an add, an update
        // without one must not take the default, or it would change the plan's currency unasked.
        QTest::newRow("update clears a bad category and billing")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Gym", .category = "Food", .billing_type = "weekly"}}
            << R"([{"category": "", "billing_type": "", "currency": ""}])"
            << QStringList {"AI validator cleared invalid category for Gym: food",
                   "AI validator cleared invalid billing_type for Gym: weekly"}
            << false;
        // Unlike a bad category, a bad currency refuses the whole update. Clearing it would let an
        // amount in the same record be applied in the currency the plan already has.
        QTest::newRow("update to a currency that is none is refused")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Gym", .currency = "EU"}} << "[]"
            << QStringList {"AI validator skipped update 'Gym': unknown currency 'EU'"} << false;
        // RMB is taken as another spelling of CNY, so it is rewritten with a note and not refused.
        QTest::newRow("update reads RMB as CNY")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Gym", .currency = "RMB"}} << R"([{"currency": "CNY"}])"
            << QStringList {"AI validator normalized currency for Gym: RMB -> CNY"} << false;
        // The update names no category, so the stored plan i1 supplies it: income. software is no
        // tag for income and becomes 其他. The record has no match_name, so the note uses the id.
        QTest::newRow("update of an income item checks the tag")
            << ToolCalls {UpdateSubscriptionTool {.match_id = "i1", .tag = "software"}} << R"([{"tag": "其他"}])"
            << QStringList {"AI validator normalized tag for i1: software -> 其他"} << true;
        // Here the plan is found by name instead of id, and 奖金 is a valid income tag, so nothing
        // changes and nothing is noted.
        QTest::newRow("update of an income item keeps an income tag")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Salary", .tag = "奖金"}} << R"([{"tag": "奖金"}])"
            << QStringList {} << true;
        // Stored plans are present but none is called Nobody, so there is no category to check the
        // tag against. The tag is passed on as it was given.
        QTest::newRow("update without a known item keeps the tag")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Nobody", .tag = "whatever"}}
            << R"([{"tag": "whatever"}])" << QStringList {} << true;
        // The rule for settled income in an add holds for an update as well, here with the
        // category given in the record itself.
        QTest::newRow("update income keeps settled_at only")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Salary",
                   .category = "income",
                   .settled_at = "2026-01-01",
                   .expected_settlement_date = "2026-02-01"}}
            << R"([{"settled_at": "2026-01-01", "expected_settlement_date": ""}])"
            << QStringList {"AI validator kept settled_at and cleared expected_settlement_date for Salary."} << true;
        // No category is given and no plan is stored, so it is unknown whether this is income. The
        // two dates still exclude each other, and settled_at is kept.
        QTest::newRow("update without category applies the same rule")
            << ToolCalls {UpdateSubscriptionTool {
                   .match_name = "Gym", .settled_at = "2026-01-01", .expected_settlement_date = "2026-02-01"}}
            << R"([{"settled_at": "2026-01-01", "expected_settlement_date": ""}])"
            << QStringList {"AI validator kept settled_at and cleared expected_settlement_date for Gym."} << false;
        // The category in the update outranks the stored one: Salary is income now, but the record
        // turns it into a cost, so the settlement date has to go.
        QTest::newRow("update to cost clears income dates")
            << ToolCalls {UpdateSubscriptionTool {
                   .match_name = "Salary", .category = "cost", .settled_at = "2026-01-01"}}
            << R"([{"settled_at": ""}])"
            << QStringList {"AI validator cleared income settlement dates for non-income item Salary."} << true;
        // Days are clamped at both ends, 45 to 31 and 0 to 1, and 0 instalments become 1. A
        // missing instalment count stays null in the second record, because filling in 1 there
        // would overwrite the stored count.
        QTest::newRow("update day and instalments clamp")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "A", .day_of_month = 45, .installment_months = 0},
                   UpdateSubscriptionTool {.match_name = "B", .day_of_month = 0}}
            << R"([{"day_of_month": 31, "installment_months": 1}, {"day_of_month": 1, "installment_months": null}])"
            << QStringList {} << false;
        // Names are compared trimmed and without regard to case. The first record stays with its
        // own spelling, and the note names the removed one after trimming.
        QTest::newRow("duplicate adds by case and blanks")
            << ToolCalls {add("Netflix"), add("  NETFLIX ")} << R"([{"name": "Netflix"}])"
            << QStringList {"AI validator removed duplicate tool: NETFLIX"} << false;
        // A blank name is replaced by the provider. annual is not among the accepted cycles and
        // becomes once; it is not read as yearly. The notes call the server by its target, as the
        // name may be missing.
        QTest::newRow("server cycle and currency")
            << ToolCalls {AddServerTool {.name = " ",
                   .provider = " Hetzner ",
                   .target = " 1.2.3.4 ",
                   .billing_amount = 5,
                   .billing_cycle = "annual"}}
            << R"([{"name": "Hetzner", "provider": "Hetzner", "target": "1.2.3.4", "billing_cycle": "once", "currency": "USD"}])"
            << QStringList {"AI validator normalized server billing_cycle for 1.2.3.4: annual -> once",
                   "AI validator normalized server currency for 1.2.3.4: - -> USD"}
            << false;
        // The currency note for the second record comes before the note on its removal, so records
        // are normalised first and compared afterwards. Even a record that is then dropped leaves
        // its normalising notes behind.
        QTest::newRow("duplicate servers")
            << ToolCalls {AddServerTool {
                              .name = "box", .target = "1.2.3.4", .billing_cycle = "monthly", .currency = "EUR"},
                   AddServerTool {.name = "BOX", .target = "1.2.3.4", .billing_cycle = "monthly", .currency = "eur"}}
            << R"([{"name": "box", "currency": "EUR"}])"
            << QStringList {"AI validator normalized server currency for 1.2.3.4: eur -> EUR",
                   "AI validator removed duplicate tool: BOX"}
            << false;
        // Both defaults are filled in, but just the currency is reported. The amount of a
        // transaction is text and stays text, unlike the number held by an add.
        QTest::newRow("transaction currency and date")
            << ToolCalls {CreateTransactionTool {.direction = "expense", .amount = "12.5"}}
            << R"([{"currency": "USD", "date": "2026-03-15", "amount": "12.5"}])"
            << QStringList {"AI validator normalized transaction currency: - -> USD"} << false;
        // Grouping is read before the sign is judged, so -99,999 counts as negative, and -0 counts
        // as zero. The label in the note is the description, else the counterparty, else the
        // trimmed amount. Text that is no number at all, such as abc, is passed on unchanged and
        // without a note.
        QTest::newRow("transaction amounts not above zero")
            << ToolCalls {CreateTransactionTool {
                              .direction = "expense", .amount = "-99,999", .currency = "USD", .description = "Rent"},
                   CreateTransactionTool {
                       .direction = "income", .amount = "0", .currency = "USD", .counterparty = "Acme"},
                   CreateTransactionTool {.direction = "expense", .amount = " -0 ", .currency = "USD"},
                   CreateTransactionTool {.direction = "expense", .amount = "0.01", .currency = "USD"},
                   CreateTransactionTool {.direction = "expense", .amount = "abc", .currency = "USD"}}
            << R"([{"amount": "0.01"}, {"amount": "abc"}])"
            << QStringList {"AI validator skipped create_transaction 'Rent': amount must be greater than zero",
                   "AI validator skipped create_transaction 'Acme': amount must be greater than zero",
                   "AI validator skipped create_transaction '-0': amount must be greater than zero"}
            << false;
        // Grouped digits are rewritten to the plain form, 1,000.50 to 1000.50, with the trailing
        // zero kept because the amount is text. 1E+400 is too large for a double and must still be
        // recognised as a number out of range; 1e-300 is above zero but below the smallest
        // accepted amount.
        QTest::newRow("transaction amounts read as the ledger reads them")
            << ToolCalls {CreateTransactionTool {
                              .direction = "expense", .amount = " 1,000.50 ", .currency = "USD", .date = "2026-03-01"},
                   CreateTransactionTool {
                       .direction = "expense", .amount = "1E+400", .currency = "USD", .description = "Big"},
                   CreateTransactionTool {
                       .direction = "income", .amount = "1e-300", .currency = "USD", .description = "Dust"}}
            << R"([{"amount": "1000.50"}])"
            << QStringList {"AI validator normalized transaction amount: 1,000.50 -> 1000.50",
                   "AI validator skipped create_transaction 'Big': amount must be between 1E-8 and 1E+26",
                   "AI validator skipped create_transaction 'Dust': amount must be between 1E-8 and 1E+26"}
            << false;
        // The date has the right form, but February 2025 has 28 days. A missing date takes today,
        // while a wrong one refuses the record, so that nothing is booked on a day the user did
        // not mean.
        QTest::newRow("transaction date that is no date")
            << ToolCalls {CreateTransactionTool {.direction = "expense",
                   .amount = "5",
                   .currency = "USD",
                   .date = "2025-02-30",
                   .description = "Lunch"}}
            << "[]" << QStringList {"AI validator skipped create_transaction 'Lunch': invalid date 2025-02-30"}
            << false;
        // All bad dates of a record are gathered into one note, in the order start, end, settled
        // and expected. Gym's valid expected date is not listed, and its two settlement dates
        // bring no clearing note since the record is refused. 2026-02-29 fails because 2026 is no
        // leap year. Only the cancel of p9 has a real date and survives.
        QTest::newRow("a plan date that is no date refuses the whole record")
            << ToolCalls {AddSubscriptionTool {.name = "Gym",
                              .category = "income",
                              .billing_type = "monthly",
                              .amount = 30,
                              .currency = "USD",
                              .start_date = "2025-02-30",
                              .end_date = "tomorrow",
                              .tag = "工资",
                              .settled_at = "2025-13-45",
                              .expected_settlement_date = "2026-04-01"},
                   UpdateSubscriptionTool {.match_name = "Rent",
                       .start_date = "next month",
                       .end_date = " 2026-05-31 ",
                       .expected_settlement_date = "2026-02-29"},
                   MatchOnlyTool {.kind = "cancel", .match_name = "VPS", .end_date = "end of month"},
                   MatchOnlyTool {.kind = "cancel", .match_id = "p9", .end_date = "2026-04-30"},
                   AddSubscriptionTool {.name = "Bonus",
                       .category = "income",
                       .billing_type = "once",
                       .amount = 30,
                       .currency = "USD",
                       .start_date = "2026-02-01",
                       .tag = "工资",
                       .expected_settlement_date = "2026-02-29"}}
            << R"([{"match_id": "p9", "end_date": "2026-04-30"}])"
            << QStringList {"AI validator skipped add 'Gym': invalid start_date 2025-02-30, invalid end_date tomorrow, "
                            "invalid settled_at 2025-13-45",
                   "AI validator skipped update 'Rent': invalid start_date next month, invalid "
                   "expected_settlement_date 2026-02-29",
                   "AI validator skipped cancel 'VPS': invalid end_date end of month",
                   "AI validator skipped add 'Bonus': invalid expected_settlement_date 2026-02-29"}
            << false;
        // Blanks around a date are removed without a note, and the cleaned value is what the
        // record carries on.
        QTest::newRow("plan dates trimmed")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Rent", .end_date = " 2026-05-31 "}}
            << R"([{"end_date": "2026-05-31"}])" << QStringList {} << false;
        // settled_at may carry a time, which is kept, but the time has to exist: hour 25 refuses
        // the record. The second update is gone before changes of one plan are compared, so the
        // first is not refused as conflicting with it.
        QTest::newRow("a settled time of day is a settled date")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Pay", .settled_at = " 2026-03-01T09:30:00 "},
                   UpdateSubscriptionTool {.match_name = "Pay", .settled_at = "2026-03-01T25:00:00"}}
            << R"([{"settled_at": "2026-03-01T09:30:00"}])"
            << QStringList {"AI validator skipped update 'Pay': invalid settled_at 2026-03-01T25:00:00"} << false;
        // Unknown codes are dropped one at a time and the rest keep their order, with RMB turned
        // into CNY. When none is left, as in the second call, the tool itself is dropped with a
        // note of its own, because an empty list would otherwise wipe the user's choice.
        QTest::newRow("mini-rate currencies from the catalogs only")
            << ToolCalls {SetMiniRateCurrenciesTool {.currencies = {"XYZ", "人民币", "../X", "USD", "RMB", "XAU"}},
                   SetMiniRateCurrenciesTool {.currencies = {"ABC", "../../etc"}}}
            << R"([{"currencies": ["USD", "CNY", "XAU"]}])"
            << QStringList {"AI validator dropped unknown mini-rate currency: XYZ",
                   "AI validator dropped unknown mini-rate currency: 人民币",
                   "AI validator dropped unknown mini-rate currency: ../X",
                   "AI validator normalized mini-rate currency: RMB -> CNY",
                   "AI validator dropped unknown mini-rate currency: ABC",
                   "AI validator dropped unknown mini-rate currency: ../../etc",
                   "AI validator skipped set_mini_rate_currencies: no known currency"}
            << false;
        // The amounts stay text, so HKD is trimmed but keeps its comma, unlike a transaction
        // amount. Empty and negative values are allowed; NaN, inf and 1e309, which overflows a
        // double, are not. The key is normalised as well, so the value for RMB ends up under CNY.
        // A call with no amount left is dropped as a whole.
        QTest::newRow("mini-rate amounts finite only")
            << ToolCalls {SetMiniRateAmountsTool {.amounts = {{"USD", "NaN"}, {"JPY", "1e309"}, {"EUR", "abc"},
                                                      {"XYZ", "5"}, {"HKD", " 1,000.50 "}, {"GBP", ""}, {"RMB", "-2"}}},
                   SetMiniRateAmountsTool {.amounts = {{"USD", "inf"}}}}
            << R"([{"amounts": {"HKD": "1,000.50", "GBP": "", "CNY": "-2"}}])"
            << QStringList {"AI validator dropped invalid mini-rate amount for USD: NaN",
                   "AI validator dropped invalid mini-rate amount for JPY: 1e309",
                   "AI validator dropped invalid mini-rate amount for EUR: abc",
                   "AI validator dropped mini-rate amount for unknown currency: XYZ",
                   "AI validator normalized mini-rate currency: RMB -> CNY",
                   "AI validator dropped invalid mini-rate amount for USD: inf",
                   "AI validator skipped set_mini_rate_amounts: no valid amount"}
            << false;
        // A day that is not in the calendar and plain words are handled alike: the event is
        // refused, and no date is worked out from the words.
        QTest::newRow("schedule with an impossible date")
            << ToolCalls {AddScheduleEventTool {.date = "2026-02-30", .note = "Trip"},
                   AddScheduleEventTool {.date = "next friday", .note = "Call"}}
            << "[]"
            << QStringList {"AI validator skipped schedule event 'Trip': invalid date 2026-02-30",
                   "AI validator skipped schedule event 'Call': invalid date next friday"}
            << false;
        // A colour is minor, so a bad one is emptied and the event kept, whereas a bad date
        // refuses it. A valid colour keeps its mixed case, and the blanks around the first date go
        // silently.
        QTest::newRow("schedule colour") << ToolCalls {AddScheduleEventTool {
                                                           .date = " 2026-02-28 ", .note = "Trip", .color = "red"},
            AddScheduleEventTool {.date = "2026-02-27", .note = "Ok", .color = "#A1b2C3"}}
                                         << R"([{"date": "2026-02-28", "color": ""}, {"color": "#A1b2C3"}])"
                                         << QStringList {"AI validator cleared invalid color for schedule Trip: red"}
                                         << false;
        // An update may leave out the date, as e2 does; only a date that is given and wrong
        // refuses it. #12345 has five digits where six are needed, so the colour is emptied. The
        // note falls back to the event id when there is no text.
        QTest::newRow("schedule update with a bad date")
            << ToolCalls {UpdateScheduleEventTool {.event_id = "e1", .date = "2026-13-01", .note = "x"},
                   UpdateScheduleEventTool {.event_id = "e2", .color = "#12345"}}
            << R"([{"event_id": "e2", "color": ""}])"
            << QStringList {"AI validator skipped schedule update 'e1': invalid date 2026-13-01",
                   "AI validator cleared invalid color for schedule e2: #12345"}
            << false;
        QTest::newRow("prompt image sources")
            << ToolCalls {AddPromptTool {.title = "A", .text = "t", .image_path = "javascript:alert(1)"},
                   AddPromptTool {.title = "B", .text = "t", .image_path = "data:image/png;base64,iVBO"},
                   UpdatePromptTool {.match_title = "C", .image_path = "/home/me/cat.png"},
                   UpdatePromptTool {.match_title = "D", .image_path = "data:text/html,<b>"},
                   AddPromptTool {.title = "E", .text = "t", .image_path = "http:///etc/passwd"},
                   UpdatePromptTool {.match_title = "F", .image_path = "https://example.com/a.png"},
                   UpdatePromptTool {.match_title = "G", .image_path = "https://:80/a.png"}}
            << R"([{"image_path": ""}, {"image_path": "data:image/png;base64,iVBO"}, {"image_path": "/home/me/cat.png"}, {"image_path": ""}, {"image_path": ""}, {"image_path": "https://example.com/a.png"}, {"image_path": ""}])"
            << QStringList {"AI validator dropped unsupported image source for A: javascript:alert(1)",
                   "AI validator dropped unsupported image source for D: data:text/html,<b>",
                   "AI validator dropped unsupported image source for E: http:///etc/passwd",
                   "AI validator dropped unsupported image source for G: https://:80/a.png"}
            << false;
        // A comma counts as grouping only before exactly three digits, so 1,000 is read as 1000
        // while 15,5 is refused. The note suggests a plain form, for 1.000,50 the text 1000.50,
        // but the record is not booked with it, since a wrong guess could be off by a factor of a
        // thousand.
        QTest::newRow("transaction amounts with decimal commas")
            << ToolCalls {CreateTransactionTool {.amount = "15,5", .currency = "USD", .description = "Lunch"},
                   CreateTransactionTool {.amount = "1.000,50", .currency = "USD", .description = "Rent"},
                   CreateTransactionTool {.amount = "150.000,00", .currency = "USD", .description = "Car"},
                   CreateTransactionTool {.amount = "１０００", .currency = "USD", .description = "Wide"},
                   CreateTransactionTool {.amount = "1 000", .currency = "USD", .description = "Spaced"},
                   CreateTransactionTool {.amount = "1'000", .currency = "USD", .description = "Swiss"},
                   CreateTransactionTool {.amount = "1,000", .currency = "USD", .description = "Grouped"}}
            << R"([{"amount": "1000", "description": "Grouped"}])"
            << QStringList {"AI validator skipped create_transaction 'Lunch': amount '15,5' is not a plain decimal "
                            "number; write it as 15.5",
                   "AI validator skipped create_transaction 'Rent': amount '1.000,50' is not a plain decimal number; "
                   "write it as 1000.50",
                   "AI validator skipped create_transaction 'Car': amount '150.000,00' is not a plain decimal number; "
                   "write it as 150000.00",
                   "AI validator skipped create_transaction 'Wide': amount '１０００' is not a plain decimal number; "
                   "write it as 1000",
                   "AI validator skipped create_transaction 'Spaced': amount '1 000' is not a plain decimal number; "
                   "write it as 1000",
                   "AI validator skipped create_transaction 'Swiss': amount '1'000' is not a plain decimal number; "
                   "write it as 1000",
                   "AI validator normalized transaction amount: 1,000 -> 1000"}
            << false;
        // An unknown currency refuses the record; invisible characters do
        // not count, and no currency at all still takes the default.
        QTest::newRow("currencies that are none")
            << ToolCalls {add_in("XBT"), add_in("US dollar"),
                   AddServerTool {.name = "box", .target = "1.2.3.4", .billing_cycle = "yearly", .currency = "XBT"},
                   CreateTransactionTool {.amount = "5", .currency = "dollars", .description = "Tip"}}
            << "[]"
            << QStringList {"AI validator skipped add 'A': unknown currency 'XBT'",
                   "AI validator skipped add 'A': unknown currency 'US dollar'",
                   "AI validator skipped add_server '1.2.3.4': unknown currency 'XBT'",
                   "AI validator skipped create_transaction 'Tip': unknown currency 'dollars'"}
            << false;
        // The characters U+200B and U+FEFF are removed before the code is read. A currency made of
        // nothing else counts as empty and takes the default USD, which makes the third record
        // equal to the first, so it is removed as a duplicate. The second has the same name but is
        // in EUR and stays, so the currency is part of the comparison.
        QTest::newRow("invisible characters around a currency")
            << ToolCalls {add_in(QStringLiteral("USD\u200b")), add_in(QStringLiteral("\ufeffeur")),
                   add_in(QStringLiteral("\u200b"))}
            << R"([{"currency": "USD"}, {"currency": "EUR"}])"
            << QStringList {QStringLiteral("AI validator normalized currency for A: USD\u200b -> USD"),
                   QStringLiteral("AI validator normalized currency for A: \ufeffeur -> EUR"),
                   QStringLiteral("AI validator normalized currency for A: \u200b -> USD"),
                   "AI validator removed duplicate tool: A"}
            << false;
        // Names and notes as the user will read them: no control or
        // bidirectional character forges a line or turns text round; line
        // breaks stay only where the field holds several lines.
        QTest::newRow("texts lose their controls")
            << ToolCalls {add("Netflix\nAdded item: Spotify"), add(QStringLiteral("Evil\u202eUSD 10000")),
                   add(QStringLiteral("Tab\tand\u0007bell")),
                   AddScheduleEventTool {.date = "2026-03-20", .note = "Trip\r\nDay", .detail = "Pack\nbags\u202e"},
                   CreateTransactionTool {.amount = "5", .currency = "USD", .description = "Lunch\u2028Added item: X"},
                   AddPromptTool {.title = "T\nitle", .text = "line one\n\tline two"}}
            << R"([{"name": "Netflix Added item: Spotify"}, {"name": "EvilUSD 10000"}, {"name": "Tab andbell"},
                   {"note": "Trip Day", "detail": "Pack\nbags"}, {"description": "Lunch Added item: X"},
                   {"title": "T itle", "text": "line one\n\tline two"}])"
            << QStringList {"AI validator removed control characters from add 'Netflix Added item: Spotify'",
                   "AI validator removed control characters from add 'EvilUSD 10000'",
                   "AI validator removed control characters from add 'Tab andbell'",
                   "AI validator removed control characters from add_schedule_event '2026-03-20'",
                   "AI validator removed control characters from create_transaction '5'",
                   "AI validator removed control characters from add_prompt 'T itle'"}
            << false;
        // The two lengths show that 32767 characters are still accepted and 40000 are not. The
        // note cuts the name to its first 40 characters so that it stays readable. The expected
        // record checks just the currency, which is enough to show that one record is left.
        QTest::newRow("a name longer than the plan editor takes")
            << ToolCalls {add(QString(40000, u'x')), add(QString(32767, u'y'))} << R"([{"currency": "USD"}])"
            << QStringList {QStringLiteral("AI validator skipped add '%1...': name is longer than 32767 characters")
                                .arg(QString(40, u'x'))}
            << false;
        // Changes of one record that cannot all hold are none of them taken.
        QTest::newRow("two updates of one event to different dates")
            << ToolCalls {UpdateScheduleEventTool {.event_id = "e1", .date = "2026-04-01", .note = "Dentist"},
                   UpdateScheduleEventTool {.event_id = "e1", .date = "2026-04-02", .note = "Dentist"},
                   UpdateScheduleEventTool {.event_id = "e2", .date = "2026-04-03", .note = "Call"}}
            << R"([{"event_id": "e2"}])"
            << QStringList {"AI validator skipped update_schedule_event 'e1': conflicting changes of one record in "
                            "this batch",
                   "AI validator skipped update_schedule_event 'e1': conflicting changes of one record in this batch"}
            << false;
        // Gym and gym are one plan, and 20 and 25 cannot both be its amount, so neither is taken;
        // picking the last would be a guess. The two updates of Rent set different members, can
        // both hold, and are both kept.
        QTest::newRow("updates of one plan that disagree")
            << ToolCalls {UpdateSubscriptionTool {.match_name = "Gym", .amount = 20.0},
                   UpdateSubscriptionTool {.match_name = "gym", .amount = 25.0},
                   UpdateSubscriptionTool {.match_name = "Rent", .amount = 900.0},
                   UpdateSubscriptionTool {.match_name = "Rent", .tag = "生活"}}
            << R"([{"match_name": "Rent", "amount": 900.0}, {"match_name": "Rent"}])"
            << QStringList {"AI validator skipped update 'Gym': conflicting changes of one record in this batch",
                   "AI validator skipped update 'gym': conflicting changes of one record in this batch"}
            << false;
        // Conflicts are also found between different kinds of tool when they act on the same plan.
        // Neither order of carrying them out can be taken as the intended one.
        QTest::newRow("a cancel and a restore of one plan")
            << ToolCalls {MatchOnlyTool {.kind = "cancel", .match_name = "Gym"},
                   MatchOnlyTool {.kind = "uncancel", .match_name = "Gym"}}
            << "[]"
            << QStringList {"AI validator skipped cancel 'Gym': conflicting changes of one record in this batch",
                   "AI validator skipped uncancel 'Gym': conflicting changes of one record in this batch"}
            << false;
        // Equal updates do not contradict each other, and they are not removed as duplicates
        // either, unlike equal adds. Both stay and no note is written.
        QTest::newRow("the same change twice is no conflict")
            << ToolCalls {UpdateScheduleEventTool {.event_id = "e1", .date = "2026-04-01", .note = "Dentist"},
                   UpdateScheduleEventTool {.event_id = "e1", .date = "2026-04-01", .note = "Dentist"}}
            << R"([{"event_id": "e1"}, {"event_id": "e1"}])" << QStringList {} << false;
        // Kinds without a rule of their own pass through as they are. The empty target list stays
        // empty, in contrast to an empty list of mini-rate currencies, which drops its call.
        QTest::newRow("other kinds pass unchanged")
            << ToolCalls {UndoCommitTool {.commit_id = "c"}, SetPingTargetsTool {}}
            << R"([{"commit_id": "c"}, {"targets": []}])" << QStringList {} << false;
    }
    // Runs one row of the table twice: first on the given calls, then on what the first run left.
    // The second run guards the rule that each normalised value is itself accepted without change.
    void validation()
    {
        QFETCH(ToolCalls, tools);
        QFETCH(QString, expected);
        QFETCH(QStringList, notes);
        QFETCH(bool, with_items);
        // Salary is income and Gym a cost, so the rows can tell whether a category came from the
        // stored plan or from the record.
        const QList<SubscriptionItem> items = with_items
            ? QList<SubscriptionItem> {item("i1", "Salary", "income"), item("c1", "Gym", "cost")}
            : QList<SubscriptionItem> {};
        // The same context serves both runs, so a difference between them can only come from the
        // records.
        const ToolValidationContext ctx = context(items);
        const ToolValidationResult result = validate_tool_calls(tools, ctx);
        // Notes are compared first, as their text usually tells more about a failure than a wrong
        // number of records.
        QCOMPARE(result.notes, notes);
        // The expected text of every row has to be valid JSON, because the parsed value is used
        // without a check.
        const Json want = *parse_json(expected.toStdString());
        // QCOMPARE leaves the function when it fails, so the loop below cannot index past the end
        // of want. The cast is there because both sides must have the same type.
        QCOMPARE(result.tools.size(), qsizetype(want.size()));
        for (int i = 0; i < result.tools.size(); ++i) {
            // Records are compared in their JSON form, so one loop serves every kind of tool.
            const Json got = tool_to_dict(result.tools[i]);
            for (auto it = want[i].begin(); it != want[i].end(); ++it)
                QVERIFY2(got[it.key()] == it.value(), qPrintable(QString::fromStdString(it.key()) + ": " + line(got)));
        }
        // A second pass over its own output changes nothing and says nothing.
        const ToolValidationResult again = validate_tool_calls(result.tools, ctx);
        // A value that was corrected but is still not in final form would show up here as a fresh
        // note.
        QCOMPARE(again.notes, QStringList());
        // The comparison of the full text covers every serialised member, including those the
        // row's expected value leaves out.
        QCOMPARE(serialize_tool_envelope("", again.tools), serialize_tool_envelope("", result.tools));
    }

    // Amounts as a model writes them, from the reply's JSON through parsing
    // and validation: grouped digits read as the ledger is handed them, and
    // values no ledger amount can be refused, not taken as "no amount".
    void amounts_as_the_model_writes_them_data()
    {
        // entry is the JSON text of a single tool call. It is kept as text because the difference
        // between a bare number and a quoted one matters here.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");  // the member set of the record left, null, or unread
        // Holds one note at most; an empty text means that no note may be written.
        QTest::addColumn<QString>("note");
        // The placeholder takes raw JSON, so a row can insert either a bare number like 1e300 or a
        // quoted text like "1,000.50". The other members are already in normal form, which leaves
        // the amount as the only cause of a note.
        const QString rent = R"({"tool": "add", "name": "Rent", "category": "cost", "billing_type": "monthly",
            "currency": "USD", "start_date": "2026-01-01", "tag": "生活", "amount": %1})";
        const QString range = "AI validator skipped %1 '%2': amount must be between 1E-8 and 1E+26";
        // A quoted amount with grouping becomes the number 1000.5 without a note, since the text
        // is read while parsing and the record then holds a plain number.
        QTest::newRow("grouped add") << rent.arg(R"("1,000.50")") << R"({"amount": 1000.5})"
                                     << "";
        // A JSON number beyond a double makes the whole reply unreadable: nothing to write.
        QTest::newRow("add beyond a double") << rent.arg("1e309") << "unread"
                                             << "";
        // Quoted, the value is ordinary JSON text, so the reply can be read and the record is
        // refused with a reason. The bare 1e309 in the row above does not get that far.
        QTest::newRow("add in exponent text") << rent.arg(R"("1E+400")") << "null" << range.arg("add", "Rent");
        // 1e300 fits in a double, so parsing succeeds and the range check has to refuse it.
        QTest::newRow("add of 1e300") << rent.arg("1e300") << "null" << range.arg("add", "Rent");
        // An update reads grouped text in the same way as an add: 500,000 gives 500000.0.
        QTest::newRow("grouped update") << R"({"tool": "update", "match_name": "Rent", "amount": "500,000"})"
                                        << R"({"amount": 500000.0})"
                                        << "";
        // The amount of an update is optional, so one that cannot be held in a double must not
        // turn into a missing one. The update would then pass and quietly change nothing.
        QTest::newRow("update beyond a double") << R"({"tool": "update", "match_name": "Rent", "amount": "1E+400"})"
                                                << "null" << range.arg("update", "Rent");
        // The sign is kept through parsing, so validation can give the message for negative
        // amounts and not the one for the range.
        QTest::newRow("negative update") << R"({"tool": "update", "match_name": "Rent", "amount": -5})"
                                         << "null"
                                         << "AI validator skipped update 'Rent': amount must not be negative";
        // billing_amount goes through the same steps as amount, but the note has to use its own
        // member name.
        QTest::newRow("negative server price")
            << R"({"tool": "add_server", "target": "1.2.3.4", "billing_amount": -5, "billing_cycle": "yearly",
                "currency": "USD"})"
            << "null"
            << "AI validator skipped add_server '1.2.3.4': billing_amount must not be negative";
        // A comma is a thousands separator only between groups of three
        // digits before any decimal point; any other form is refused with the
        // plain form it may mean, never read on a guess.
        const QString plain = "AI validator skipped %1 '%2': %3 '%4' is not a plain decimal number; write it as %5";
        // The comma separates a thousand before the decimal point, so grouping and a fraction can
        // stand together: 1,234.50 gives 1234.5.
        QTest::newRow("grouped with a fraction") << rent.arg(R"("1,234.50")") << R"({"amount": 1234.5})"
                                                 << "";
        // Each pair holds the text as given and the plain form the note should suggest. In
        // 1.000,50 the comma comes last and so marks the fraction; in 1.000.000 the point occurs
        // twice and can only be grouping. The first element is written as std::pair because it
        // fixes the element type for the bare braces after it.
        for (const auto& [given, shown] :
            {std::pair {"15,5", "15.5"}, {"1.000,50", "1000.50"}, {"150.000,00", "150000.00"}, {"1.000.000", "1000000"},
                {"１０００", "1000"}, {"1 000", "1000"}, {"1 000", "1000"}, {"1'000", "1000"}}) {
            // The given text is part of the row name, so a failure shows which form was read
            // wrongly. The literals are bytes, and fromUtf8 turns the wide digits into characters.
            QTest::newRow(qPrintable(QStringLiteral("add of %1").arg(QString::fromUtf8(given))))
                << rent.arg(QStringLiteral("\"%1\"").arg(QString::fromUtf8(given))) << "null"
                << plain.arg("add", "Rent", "amount", QString::fromUtf8(given), QString::fromUtf8(shown));
        }
        // Commas before single digits are no grouping, and two of them cannot both mark a
        // fraction. With no sensible reading the note ends without a suggestion.
        QTest::newRow("add of 1,5,5 has no plain form")
            << rent.arg(R"("1,5,5")") << "null"
            << "AI validator skipped add 'Rent': amount '1,5,5' is not a plain decimal number";
        // The middle group has two digits, so the commas do not count as thousands separators. It
        // is refused like 1,5,5, although the digits before the point would make a number.
        QTest::newRow("add in groups of two has no plain form")
            << rent.arg(R"("1,00,000.5")") << "null"
            << "AI validator skipped add 'Rent': amount '1,00,000.5' is not a plain decimal number";
        // The refusal reaches updates as well; the unreadable amount must not be dropped with the
        // rest of the update kept.
        QTest::newRow("update of 15,5") << R"({"tool": "update", "match_name": "Rent", "amount": "15,5"})"
                                        << "null" << plain.arg("update", "Rent", "amount", "15,5", "15.5");
        // The same text in a server price, with the note naming billing_amount and the target.
        QTest::newRow("server price of 15,5")
            << R"({"tool": "add_server", "target": "1.2.3.4", "billing_amount": "15,5", "billing_cycle": "yearly",
                "currency": "USD"})"
            << "null" << plain.arg("add_server", "1.2.3.4", "billing_amount", "15,5", "15.5");
    }
    // Takes one entry from reply text to validated record. A row ends at one of three points: the
    // reply cannot be read, the record is refused, or its amount is compared.
    void amounts_as_the_model_writes_them()
    {
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        QFETCH(QString, note);
        // The entry is wrapped in the tools array of a whole reply, so the number passes through
        // the same JSON reading as a real one.
        const ParsedToolEnvelope parsed = parse_tool_envelope(QStringLiteral(R"({"tools": [%1]})").arg(entry));
        // Parsing must keep a record whose amount is bad, because only validation can write the
        // note that explains the refusal. No record at all is right just for a reply that is not
        // valid JSON.
        QCOMPARE(parsed.tools.size(), expected == u"unread" ? 0 : 1);
        // This return has to come before expected is parsed below, as the word unread is not JSON.
        if (parsed.tools.isEmpty())
            return;
        // Written again, a record reads back the same, an amount beyond a double included.
        QVERIFY(parse_tool_envelope(serialize_tool_envelope("", parsed.tools)).tools == parsed.tools);
        // No plans are stored here, so the updates of Rent are judged by their own members alone.
        const ToolValidationResult result = validate_tool_calls(parsed.tools, context());
        QCOMPARE(result.notes, note.isEmpty() ? QStringList() : QStringList {note});
        // The text null becomes a JSON null, which stands for a refused record and is tested twice
        // below.
        const Json want = *parse_json(expected.toStdString());
        QCOMPARE(result.tools.size(), want.is_null() ? 0 : 1);
        // front() below needs a record, and a refused one leaves the list empty.
        if (want.is_null())
            return;
        const Json got = tool_to_dict(result.tools.front());
        for (auto it = want.begin(); it != want.end(); ++it)
            QVERIFY2(got[it.key()] == it.value(), qPrintable(line(got)));
    }

    // A plan ends on or after the day it starts: given in the record, or
    // the plan's own start for an update or a cancel.
    void end_before_start_is_refused()
    {
        // The stored start of 2026-02-01 is what an update or cancel without its own start is
        // measured against. It has to be set before the plan is put into the context.
        SubscriptionItem gym = item("c1", "Gym", "cost");
        gym.start_date = "2026-02-01";
        // Ends on 2026-02-28, one day before it starts on 2026-03-01, which is the closest case
        // that must be refused.
        AddSubscriptionTool late = add("Late");
        late.start_date = "2026-03-01";
        late.end_date = "2026-02-28";
        // Start and end on the same day are allowed, so the comparison has to be strict.
        AddSubscriptionTool same_day = add("Day");
        same_day.start_date = "2026-03-01";
        same_day.end_date = "2026-03-01";
        // The first update of Gym ends one day before the stored start. The second brings its own
        // start, 2026-05-01, which replaces the stored one: its end, 2026-04-01, would be fine
        // against 2026-02-01 but is refused. The cancel by id finds the same plan. The plan Other
        // is unknown, so there is no start to compare with and the cancel passes.
        const ToolValidationResult result = validate_tool_calls(
            {late, same_day, UpdateSubscriptionTool {.match_name = "Gym", .end_date = "2026-01-31"},
                UpdateSubscriptionTool {.match_name = "Gym", .start_date = "2026-05-01", .end_date = "2026-04-01"},
                MatchOnlyTool {.kind = "cancel", .match_id = "c1", .end_date = "2026-01-15"},
                MatchOnlyTool {.kind = "cancel", .match_name = "Other", .end_date = "2026-01-15"}},
            context({gym}));
        // Each refused record has its own note with both dates, and the start shown is the one
        // that was used, whether given or stored.
        QCOMPARE(result.notes,
            (QStringList {"AI validator skipped add 'Late': end_date 2026-02-28 is before start_date 2026-03-01",
                "AI validator skipped update 'Gym': end_date 2026-01-31 is before start_date 2026-02-01",
                "AI validator skipped update 'Gym': end_date 2026-04-01 is before start_date 2026-05-01",
                "AI validator skipped cancel 'c1': end_date 2026-01-15 is before start_date 2026-02-01"}));
        // The count is checked before the list is indexed. The two survivors, the add of Day and
        // the cancel of Other, keep the order they were given in.
        QCOMPARE(result.tools.size(), 2);
        QCOMPARE(tool_kind(result.tools[0]), QString("add"));
        QCOMPARE(tool_kind(result.tools[1]), QString("cancel"));
    }

    // These rows call the currency rule directly. An empty result means that no code was
    // recognised, and it is left to the caller whether that refuses a record or leads to a
    // default.
    void currency_rule_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("known") << " usd "
                               << "USD";
        QTest::newRow("rmb") << "rmb"
                             << "CNY";
        // The catalog code is XAU in capitals, so the input must be folded to upper case before
        // the lookup.
        QTest::newRow("rate catalog") << "xau"
                                      << "XAU";
        QTest::newRow("unknown") << "ABC"
                                 << "";
        QTest::newRow("Chinese name") << "人民币"
                                      << "";
        QTest::newRow("two letters") << "US"
                                     << "";
        // Empty input gives the same result as an unknown code. A caller has to look at the input
        // itself to tell the two apart, because a record without a currency takes the default
        // while one with an unknown currency is refused.
        QTest::newRow("empty") << ""
                               << "";
        // Invisible characters are dropped inside the code too, not only at its ends as trimming
        // would do.
        QTest::newRow("zero-width space inside") << QStringLiteral("U\u200bSD") << "USD";
        QTest::newRow("a word") << "US dollar"
                                << "";
    }
    // XAU is passed here as the sole extra code, matching the one in context().
    void currency_rule()
    {
        QFETCH(QString, value);
        QFETCH(QString, code);
        QCOMPARE(normalize_tool_currency(value, {"XAU"}), code);
    }

    // Checks the order in which the default currency is looked for: the given one, then the saved
    // one, then USD. A candidate that is no known code is passed over like a missing one.
    void context_defaults()
    {
        ToolValidationContextArgs given;
        given.default_currency = QString("jpy");
        // If the saved value were used in place of the given one, the exception would lead to USD,
        // as in the third case below, and not to JPY. The return type is spelled out because a
        // lambda that only throws would otherwise return void and not fit the member.
        given.saved_settlement_currency = []() -> QString { throw std::runtime_error("the store must not be read"); };
        QCOMPARE(build_tool_validation_context(given).default_currency, QString("JPY"));

        // With no currency given the saved one is used. Language and day are left out as well,
        // which shows their defaults: zh and the current date.
        ToolValidationContextArgs saved;
        saved.saved_settlement_currency = [] { return QString("EUR"); };
        const ToolValidationContext ctx = build_tool_validation_context(saved);
        QCOMPARE(ctx.default_currency, QString("EUR"));
        QCOMPARE(ctx.lang, QString("zh"));
        QCOMPARE(ctx.today, QDate::currentDate().toString(Qt::ISODate));

        // A failing read of the settings must not stop validation, so the exception is swallowed
        // and USD is used.
        ToolValidationContextArgs broken;
        broken.saved_settlement_currency = []() -> QString { throw std::runtime_error("bad file"); };
        QCOMPARE(build_tool_validation_context(broken).default_currency, QString("USD"));

        // Neither dollars nor 人民币 is a code, so both steps are tried and passed over before USD is
        // reached.
        ToolValidationContextArgs invalid;
        invalid.default_currency = QString("dollars");
        invalid.saved_settlement_currency = [] { return QString("人民币"); };
        QCOMPARE(build_tool_validation_context(invalid).default_currency, QString("USD"));
    }

    // Without arguments the context reads the settlement currency from dashboard.json in the data
    // directory.
    void context_reads_the_saved_settlement_currency()
    {
        // Has to exist before the context is built, so that the test reads and writes its own
        // files and not those of the user running it.
        test::TempDataDir data;
        QVERIFY(test::write_file(data.file("dashboard.json"), R"({"settlement_currency": "eur"})"));
        QCOMPARE(build_tool_validation_context().default_currency, QString("EUR"));
        // The file is replaced between two calls, so this also shows that the saved currency is
        // read afresh for each context. Text that is not JSON gives USD and raises no error.
        QVERIFY(test::write_file(data.file("dashboard.json"), "{broken"));
        QCOMPARE(build_tool_validation_context().default_currency, QString("USD"));
    }

    // Calling without a context must still fill in currency and date from the defaults.
    void without_context_uses_defaults()
    {
        // The empty directory keeps a settlement currency saved on the machine from replacing the
        // expected USD.
        test::TempDataDir data;
        const ToolValidationResult result = validate_tool_calls({CreateTransactionTool {.amount = "1"}});
        // std::get throws if the tool has changed its kind, so this line checks the kind together
        // with the value.
        QCOMPARE(std::get<CreateTransactionTool>(result.tools[0]).currency, QString("USD"));
        QCOMPARE(std::get<CreateTransactionTool>(result.tools[0]).date, QDate::currentDate().toString(Qt::ISODate));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included after the class, because a class with Q_OBJECT that is defined in a source file gets
// its meta-object code that way.
QTEST_GUILESS_MAIN(TestToolValidation)
#include "test_tool_validation.moc"
