// FinanceService: the write sequence, accounts, transactions and plans.

#include "finance/service/value_rules.h"
#include "service_test_util.h"

#include <QFile>
#include <QtTest>

using namespace zorv;
using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Decodes as UTF-8, so the Chinese names and messages and the dash in commit descriptions compare
// correctly as QString.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A create that the ledger refuses with `message` writes nothing, and an
// update of a stored plan that sets `key` to `value` beside a new name is
// refused the same way and leaves the plan as it was.
void expect_plan_refusals(
    ServiceFixture& f, const PlanInput& input, const QString& key, const QString& value, const QString& message)
{
    // The create is tried first because the two zero counts below need an empty ledger. The caller
    // must therefore hand in a fixture that has written nothing yet.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_plan(input)), message);
    QCOMPARE(f.count("SELECT COUNT(*) FROM plans"), 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), 0);

    // This valid plan becomes the target of the bad update. The commit count is taken after it,
    // since creating it adds a commit of its own.
    const Plan plan = f.svc().create_plan(f.plan(u("p"))).first;
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    Json updates = Json::object();
    // The new name is valid on its own. If the update applied fields one by one and saved before
    // meeting the bad value, the plan would come back as "renamed".
    updates["name"] = "renamed";
    // The key is used as the JSON field name, so callers must pass the exact name that update_plan
    // knows. An unknown key would be ignored and no refusal would follow.
    updates[key.toStdString()] = value.toStdString();
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().update_plan(plan.id, updates)), message);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);
    // The plan is fetched again through the service, because the refused update returned no plan
    // to inspect.
    const Plan after = *f.svc().get_plan(plan.id);
    QCOMPARE(after.name, u("p"));
    QCOMPARE(after.amount, plan.amount);
}

}  // namespace

// Qt Test runs each private slot as a test and calls a slot with the suffix _data first to fill
// the rows for the test of the same name. Tests that touch the ledger build their own
// ServiceFixture, so they share no state and may run in any order. Refusal tests follow one
// pattern: count rows or commits, make the bad call, compare the message and show that the counts
// did not move. Accepted writes are checked through the returned pair of entity and commit, and
// often through the audit events too.
class TestService : public QObject
{
    Q_OBJECT

private slots:
    void decimal_rule_data();
    void decimal_rule();
    void decimal_rule_for_json_numbers();

    void create_account();
    void transaction_hash_and_description();
    void transaction_defaults();
    void transaction_refusals_data();
    void transaction_refusals();
    void external_id_repeated_rolls_back();
    void void_transaction();
    void void_all_posted();

    void plan_clamps_data();
    void plan_clamps();
    void plan_refusals();
    void plan_date_refusals_data();
    void plan_date_refusals();
    void plan_amount_rule_data();
    void plan_amount_rule();
    void settled_time_accepted();
    void update_keeps_a_stored_date_and_amount();
    void plan_id_and_repeated_id();
    void update_plan();
    void update_plan_refusals();
    void delete_plan();

    void idempotent_replay();
    void key_of_deleted_plan_files_under_old_commit();
    void key_conflicts_data();
    void key_conflicts();
    void failed_snapshot_is_swallowed();
};

// Each row pairs an amount as typed with the text the decimal rule stores. The written scale
// survives, so 12.50 does not become 12.5, while blanks and a plus sign are dropped.
void TestService::decimal_rule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::newRow("scale kept") << u("12.50") << u("12.50");
    QTest::newRow("one decimal") << u("100.0") << u("100.0");
    QTest::newRow("blanks around") << u("  7  ") << u("7");
    QTest::newRow("plus sign") << u("+5") << u("5");
    QTest::newRow("leading point") << u(".5") << u("0.5");
    // The exponent form is kept in normalised spelling and not expanded to 1000, as that would
    // claim digits that were not written.
    QTest::newRow("exponent") << u("1e3") << u("1E+3");
    // Small values switch to exponent form: seven places after the point give 1E-7, while the JSON
    // test below still gets 0.00001 for five places.
    QTest::newRow("small") << u("0.0000001") << u("1E-7");
    QTest::newRow("negative") << u("-3.20") << u("-3.20");
    QTest::newRow("thousands separator") << u("1,000") << QString();
    QTest::newRow("word") << u("abc") << QString();
    QTest::newRow("infinity") << u("Infinity") << QString();
    QTest::newRow("nan") << u("NaN") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestService::decimal_rule()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    ServiceFixture f;
    if (stored.isEmpty()) {
        // The refused text goes through create_plan and not the bare rule, so the row also proves
        // that the service applies the rule before it opens a commit.
        QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_plan(f.plan(u("p"), text))),
            QStringLiteral("amount must be a valid decimal, got '%1'").arg(text));
        QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), 0);
    } else {
        // The rule itself is checked for every accepted row, including -3.20. It judges only
        // whether the text is a decimal; the sign is left to the caller's own checks.
        QCOMPARE(validate_decimal(u("amount"), text), stored);
        // A plan stores the written form; its amount may not be negative.
        if (!stored.startsWith(u'-')) {
            QCOMPARE(f.svc().create_plan(f.plan(u("p"), text)).first.amount, stored);
        }
    }
}

// JSON values reach the same rule without first being text. A floating 10.0 keeps its decimal
// place, an integer 12 gains none, and 1e-05 is written out in plain digits.
void TestService::decimal_rule_for_json_numbers()
{
    QCOMPARE(validate_decimal(u("amount"), Json(12.5)), u("12.5"));
    QCOMPARE(validate_decimal(u("amount"), Json(10.0)), u("10.0"));
    QCOMPARE(validate_decimal(u("amount"), Json(12)), u("12"));
    QCOMPARE(validate_decimal(u("amount"), Json(1e-05)), u("0.00001"));
    // A JSON null is reported as empty text. The field name passed in is what opens the message,
    // so tax_rate appears here and not amount.
    QCOMPARE(
        ZORV_ERROR_TEXT(validate_decimal(u("tax_rate"), Json(nullptr))), u("tax_rate must be a valid decimal, got ''"));
    // NaN is a legal double, so a JSON number is no proof of a usable amount and has to pass the
    // same check for finite values as text does.
    QCOMPARE(ZORV_ERROR_TEXT(validate_decimal(u("amount"), Json(std::nan("")))),
        u("amount must be a valid decimal, got 'NaN'"));
}

void TestService::create_account()
{
    ServiceFixture f;
    // The name has blanks around it and the currency is in lower case, so the comparisons below
    // can tell cleaned fields from ones stored as passed.
    const auto [account, commit] = f.svc().create_account(u("  Cash box "), u("cash"), u("usd"), u("100.00"), u("n"));
    QCOMPARE(account.name, u("Cash box"));
    QCOMPARE(account.currency, u("USD"));
    QCOMPARE(account.balance, u("100.00"));
    QVERIFY(account.is_active);
    // The expected stamp is a literal, which works only because the fixture's time does not follow
    // the real clock. Defaults for missing dates elsewhere in these tests rest on the same day.
    QCOMPARE(account.created_at, u("2025-03-01T14:05:09"));
    QCOMPARE(commit.operation, u("create_account"));
    // The commit text uses the name as passed, not the trimmed one: the separator blank plus the
    // two leading blanks give three before "Cash".
    QCOMPARE(commit.description, u("Create account:   Cash box "));
    QCOMPARE(commit.affected_rows, 1);
    // One committed write leaves one snapshot, and the count starts from zero in a new fixture.
    QCOMPARE(f.snapshots(), 1);
    const auto events = f.svc().repository().list_audit_events_for_commit(commit.id);
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].action, u("create"));
    QCOMPARE(events[0].entity_type, u("account"));

    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_account(u("x"), u("piggy"), u("CNY"))), u("Invalid account_type 'piggy'"));
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_account(u("x"), u("cash"), u("CNY"), u("1,0"))),
        u("initial_balance must be a valid decimal, got '1,0'"));
    // Only the first account exists, so neither the bad type nor the bad balance left a row
    // behind.
    QCOMPARE(f.svc().list_accounts().size(), std::size_t(1));
}

void TestService::transaction_hash_and_description()
{
    ServiceFixture f;
    const QString wallet = f.account();
    TransactionInput input = f.txn(wallet, u("expense"), u("12.50"), u("2025-03-01"), u("cny"));
    input.counterparty = u("  Coffee Shop ");
    input.description = u("Coffee");
    const auto [txn, commit] = f.svc().create_transaction(input);
    // The hash is held to a fixed literal, so a change to the values that go into it, their order
    // or their spelling fails here. Update it only when such a change is intended.
    QCOMPARE(txn.raw_hash, u("831051f36fd0d1300774d40096a35a0cf9cb123f7500305b7a3bb5837744cac4"));
    // The text is built from the input as passed, so the currency stays "cny" here while the
    // stored transaction has "CNY".
    QCOMPARE(commit.description, u("expense 12.50 cny — Coffee"));
    QCOMPARE(txn.currency, u("CNY"));
    QCOMPARE(txn.counterparty, u("Coffee Shop"));
    QCOMPARE(txn.status, u("posted"));
    QCOMPARE(txn.source, u("manual"));

    // Without a description the counterparty as passed stands in.
    input.description.clear();
    input.amount = u("3");
    // Three blanks follow the dash: one separator and the two that lead the untrimmed
    // counterparty.
    QCOMPARE(f.svc().create_transaction(input).second.description, u("expense 3 cny —   Coffee Shop "));
}

void TestService::transaction_defaults()
{
    ServiceFixture f;
    const QString wallet = f.account();
    // An empty date makes the service fill in the current day, which the fixture holds at
    // 2025-03-01. The next lines check it both on the returned transaction and on the one read
    // back.
    const auto [txn, commit] = f.svc().create_transaction(f.txn(wallet, u("income"), u("5"), QString()));
    QCOMPARE(txn.date, u("2025-03-01"));
    QCOMPARE(f.svc().get_transaction(txn.id)->date, u("2025-03-01"));
    QCOMPARE(f.svc().list_transactions().size(), std::size_t(1));
}

// Each row names one field to spoil, the bad value and the full message. The quoted value in a
// message is the text as typed, so 1e-300 keeps its small e and is not shown in normalised form.
void TestService::transaction_refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("direction") << u("direction") << u("refund") << u("Invalid direction 'refund'");
    QTest::newRow("status") << u("status") << u("done") << u("Invalid status 'done'");
    QTest::newRow("source") << u("source") << u("bank") << u("Invalid source 'bank'");
    QTest::newRow("amount") << u("amount") << u("12,5") << u("amount must be a valid decimal, got '12,5'");
    QTest::newRow("infinite amount") << u("amount") << u("-inf") << u("amount must be a valid decimal, got '-inf'");
    // The direction carries the sign.
    QTest::newRow("zero amount") << u("amount") << u("0") << u("amount must be greater than zero");
    // Zero has several spellings, so the check must compare the numeric value. A comparison with
    // the text "0" would let 0.00 and -0 through.
    QTest::newRow("zero with scale") << u("amount") << u("0.00") << u("amount must be greater than zero");
    QTest::newRow("minus zero") << u("amount") << u("-0") << u("amount must be greater than zero");
    QTest::newRow("negative amount") << u("amount") << u("-99999") << u("amount must be greater than zero");
    // 1E+309 is a valid decimal but lies beyond the largest double, about 1.8E+308. The range
    // check has to refuse it before any conversion could turn it into infinity.
    QTest::newRow("amount too large") << u("amount") << u("1E+309")
                                      << u("amount must be between 1E-8 and 1E+26, got '1E+309'");
    QTest::newRow("amount too small") << u("amount") << u("1e-300")
                                      << u("amount must be between 1E-8 and 1E+26, got '1e-300'");
    QTest::newRow("slashed date") << u("date") << u("2025/03/01")
                                  << u("date must be an ISO date (YYYY-MM-DD), got '2025/03/01'");
    // The shape is right but February has no 30th day, so a pattern match alone would not be
    // enough.
    QTest::newRow("no such day") << u("date") << u("2025-02-30")
                                 << u("date must be an ISO date (YYYY-MM-DD), got '2025-02-30'");
    // A transaction date is a plain day. Only a plan's settled_at also takes a time.
    QTest::newRow("date-time") << u("date") << u("2025-03-01 10:00")
                               << u("date must be an ISO date (YYYY-MM-DD), got '2025-03-01 10:00'");
    QTest::newRow("unknown account") << u("account_id") << u("nope") << u("Account 'nope' not found");
    QTest::newRow("no account") << u("account_id") << QString() << u("account_id required");
    QTest::newRow("inactive account") << u("account_id") << u("<inactive>") << u("Account '<inactive>' is not active");
}

void TestService::transaction_refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    ServiceFixture f;
    TransactionInput input = f.txn(f.account(), u("expense"), u("1"));
    // The account id exists only at run time, so the row carries a marker that is replaced in both
    // the value and the message. QFETCH gives local copies, which makes them free to change.
    if (value == u("<inactive>")) {
        Account closed = *f.svc().get_account(f.account(u("Old")));
        closed.is_active = false;
        // The account is closed straight through the repository, which changes the row without
        // going through the service's write sequence.
        f.svc().repository().update_account(closed);
        value = closed.id;
        message.replace(u("<inactive>"), closed.id);
    }
    if (field == u("direction")) {
        input.direction = value;
    } else if (field == u("status")) {
        input.status = value;
    } else if (field == u("source")) {
        input.source = value;
    } else if (field == u("amount")) {
        input.amount = value;
    } else if (field == u("date")) {
        input.date = value;
    } else {
        // This last branch takes every field name not matched above, so a new row for another
        // field needs a branch of its own or it will overwrite the account id.
        input.account_id = value;
    }
    // Counted only after the accounts are set up, so that commits made by the setup are not
    // mistaken for one left by the refused transaction.
    const long long commits_before = f.count("SELECT COUNT(*) FROM ledger_commits");
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_transaction(input)), message);
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits_before);
}

void TestService::external_id_repeated_rolls_back()
{
    ServiceFixture f;
    TransactionInput input = f.txn(f.account(), u("expense"), u("1"));
    input.external_id = u("EXT-1");
    f.svc().create_transaction(input);
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    // The duplicate is caught by a constraint while the write is under way, not by an earlier
    // value check. The counts after it show that the commit row was rolled back together with the
    // transaction.
    QVERIFY_THROWS_EXCEPTION(IntegrityError, f.svc().create_transaction(input));
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 1);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);
    input.source = u("api");  // another source may carry the same id
    f.svc().create_transaction(input);
    // The external id is unique within a source, so EXT-1 from "manual" and EXT-1 from "api" are
    // two transactions.
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 2);
}

void TestService::void_transaction()
{
    ServiceFixture f;
    const auto created = f.svc().create_transaction(f.txn(f.account(), u("expense"), u("4.00")));
    const auto [voided, commit] = f.svc().void_transaction(created.first.id, u("void-1"));
    QCOMPARE(voided.status, u("void"));
    QCOMPARE(commit.description, u("Void transaction ") + created.first.id);
    QCOMPARE(f.svc().get_transaction(created.first.id)->status, u("void"));
    const auto events = f.svc().repository().list_audit_events_for_commit(commit.id);
    QCOMPARE(events.size(), std::size_t(1));
    QCOMPARE(events[0].action, u("void"));
    // The event keeps the state from before the change. The match is on raw text, so the blank
    // after the colon matters and a more compact JSON layout would fail here.
    QVERIFY(events[0].before_json.contains(u("\"status\": \"posted\"")));

    const long long snapshots = f.snapshots();
    // The same key leads back to the first commit, although the transaction is already void by
    // now. No second snapshot is taken, because a replay writes nothing.
    const auto again = f.svc().void_transaction(created.first.id, u("void-1"));
    QCOMPARE(again.second.id, commit.id);
    QCOMPARE(f.snapshots(), snapshots);

    QCOMPARE(ZORV_ERROR_TEXT(f.svc().void_transaction(u("missing"))), u("Transaction 'missing' not found"));
}

void TestService::void_all_posted()
{
    ServiceFixture f;
    // This must come before any transaction is created: with nothing posted the call is refused,
    // so no empty commit is recorded.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().void_all_posted_transactions()), u("没有已入账流水可作废"));
    const QString wallet = f.account();
    f.svc().create_transaction(f.txn(wallet, u("expense"), u("1"), u("2025-01-05")));
    f.svc().create_transaction(f.txn(wallet, u("income"), u("2"), u("2025-02-05")));
    TransactionInput pending = f.txn(wallet, u("expense"), u("3"));
    // A pending transaction sits beside the posted ones to show that the bulk call selects by
    // status. It must not be counted and must keep its status.
    pending.status = u("pending");
    f.svc().create_transaction(pending);
    const auto [count, commit] = f.svc().void_all_posted_transactions();
    QCOMPARE(count, 2);
    QCOMPARE(commit.operation, u("bulk_void_posted"));
    QCOMPARE(commit.description, u("Void 2 posted transactions"));
    // The whole batch is one commit, with affected_rows giving the number of transactions and one
    // audit event filed for each.
    QCOMPARE(commit.affected_rows, 2);
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions WHERE status = 'pending'"), 1);
    const auto events = f.svc().repository().list_audit_events_for_commit(commit.id);
    QCOMPARE(events.size(), std::size_t(2));
    QVERIFY(events[0].before_json.contains(u("2025-02-05")));  // newest first
}

// Numbers out of range are pulled to the nearest limit and not refused. The day is held within 1
// to 31, so 45 becomes 31 and -3 becomes 1; the months are raised to at least 1.
void TestService::plan_clamps_data()
{
    QTest::addColumn<int>("day_in");
    QTest::addColumn<int>("months_in");
    QTest::addColumn<int>("day_stored");
    QTest::addColumn<int>("months_stored");
    QTest::newRow("zero") << 0 << 0 << 1 << 1;
    QTest::newRow("too large") << 45 << 12 << 31 << 12;
    QTest::newRow("negative") << -3 << -2 << 1 << 1;
    QTest::newRow("in range") << 15 << 3 << 15 << 3;
}

void TestService::plan_clamps()
{
    QFETCH(int, day_in);
    QFETCH(int, months_in);
    QFETCH(int, day_stored);
    QFETCH(int, months_stored);
    ServiceFixture f;
    PlanInput input = f.plan(u("p"));
    input.day_of_month = day_in;
    input.installment_months = months_in;
    const Plan plan = f.svc().create_plan(input).first;
    QCOMPARE(plan.day_of_month, day_stored);
    QCOMPARE(plan.installment_months, months_stored);
    QCOMPARE(f.svc().get_plan(plan.id)->day_of_month, day_stored);

    Json updates = Json::object();
    updates["day_of_month"] = day_in;
    // The months go in as text and the day as a JSON number, so the update path has to read whole
    // numbers from both forms before it clamps them.
    updates["installment_months"] = std::to_string(months_in);
    const Plan updated = f.svc().update_plan(plan.id, updates).first;
    QCOMPARE(updated.day_of_month, day_stored);
    QCOMPARE(updated.installment_months, months_stored);
}

// The input is rebuilt before each case, so exactly one field is wrong and the message cannot come
// from the case before.
void TestService::plan_refusals()
{
    ServiceFixture f;
    PlanInput input = f.plan(u("p"));
    input.category = u("savings");
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_plan(input)), u("Invalid category 'savings'"));
    input = f.plan(u("p"));
    input.billing_type = u("weekly");
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_plan(input)), u("Invalid billing_type 'weekly'"));
    input = f.plan(u("p"));
    input.tax_rate = u("x");
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_plan(input)), u("tax_rate must be a valid decimal, got 'x'"));
    input = f.plan(u("p"));
    input.interest_rate = u("NaN");
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().create_plan(input)), u("interest_rate must be a valid decimal, got 'NaN'"));
    QCOMPARE(f.count("SELECT COUNT(*) FROM plans"), 0);
    // Refused input ends before the snapshot step, so the backup folder gains no file.
    QCOMPARE(f.snapshots(), 0);
}

// These rows cover both values that look like dates but name no real day or month and text that
// has another shape altogether.
void TestService::plan_date_refusals_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("start, no such day") << u("start_date") << u("2025-02-30");
    QTest::newRow("start, no such month") << u("start_date") << u("2025-13-45");
    QTest::newRow("end, a word") << u("end_date") << u("tomorrow");
    QTest::newRow("end, slashes") << u("end_date") << u("2025/03/31");
    QTest::newRow("settled, no such day") << u("settled_at") << u("2025-02-30T10:00:00");
    QTest::newRow("settled, a word") << u("settled_at") << u("yesterday");
    QTest::newRow("expected, no such day") << u("expected_settlement_date") << u("2025-04-31");
}

void TestService::plan_date_refusals()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    // The accepted forms differ by field, and so does the message: settled_at may carry a time,
    // the other three are plain days.
    const QString message = field
        + (field == u("settled_at") ? u(" must be an ISO date or date-time (YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS), got '")
                                    : u(" must be an ISO date (YYYY-MM-DD), got '"))
        + value + u("'");
    ServiceFixture f;
    PlanInput input = f.plan(u("p"));
    if (field == u("start_date")) {
        input.start_date = value;
    } else if (field == u("end_date")) {
        input.end_date = value;
    } else if (field == u("settled_at")) {
        input.settled_at = value;
    } else {
        input.expected_settlement_date = value;
    }
    // The field name doubles as the update key, which lets the helper try the same bad value on a
    // stored plan.
    expect_plan_refusals(f, input, field, value, message);
}

// A plan's amount is zero or lies from 1E-8 up to, but not including, 1E+26. Zero is allowed here
// although a transaction refuses it. 0.00000001 equals the lower limit and passes; 0.000000009 is
// 9E-9 and fails.
void TestService::plan_amount_rule_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");  // empty: stored as the decimal rule writes it
    const QString range = u("amount must be between 1E-8 and 1E+26, got '%1'");
    QTest::newRow("negative") << u("-5") << u("amount must not be negative");
    QTest::newRow("minus a cent") << u("-0.01") << u("amount must not be negative");
    QTest::newRow("zero, a plan without a price") << u("0") << QString();
    QTest::newRow("smallest") << u("0.00000001") << QString();
    QTest::newRow("below the smallest") << u("0.000000009") << range.arg(u("0.000000009"));
    QTest::newRow("tiny") << u("1e-300") << range.arg(u("1e-300"));
    // This is just under the upper limit. A double cannot tell it from 1E+26, so comparing as
    // floating point would refuse a valid amount.
    QTest::newRow("largest") << u("99999999999999999999999999.99") << QString();
    QTest::newRow("the limit") << u("1E+26") << range.arg(u("1E+26"));
    QTest::newRow("beyond a double") << u("1E+309") << range.arg(u("1E+309"));
    QTest::newRow("thousands separator") << u("1,000.50") << u("amount must be a valid decimal, got '1,000.50'");
}

void TestService::plan_amount_rule()
{
    QFETCH(QString, amount);
    QFETCH(QString, message);
    ServiceFixture f;
    PlanInput input = f.plan(u("p"));
    input.amount = amount;
    if (!message.isEmpty()) {
        expect_plan_refusals(f, input, u("amount"), amount, message);
        // Rows with a message end here, as the helper has already covered both create and update.
        return;
    }
    // The expectation comes from the rule itself, because the stored text may differ from the
    // typed one: 0.00000001 is kept in exponent form.
    QCOMPARE(f.svc().create_plan(input).first.amount, validate_decimal(u("amount"), amount));
    // The update is tried on a second plan that still has the fixture's own amount, so the new
    // value is a real change and not a repeat.
    const Plan plan = f.svc().create_plan(f.plan(u("q"))).first;
    Json updates = Json::object();
    updates["amount"] = amount.toStdString();
    QCOMPARE(f.svc().update_plan(plan.id, updates).first.amount, validate_decimal(u("amount"), amount));
}

void TestService::settled_time_accepted()
{
    // The dashboard marks an income settled with the local date and time.
    ServiceFixture f;
    PlanInput input = f.plan(u("pay"));
    input.category = u("income");
    input.settled_at = u("2025-03-01T10:00:00");
    const Plan plan = f.svc().create_plan(input).first;
    QCOMPARE(f.svc().get_plan(plan.id)->settled_at, u("2025-03-01T10:00:00"));
    Json updates = Json::object();
    updates["settled_at"] = "2026-03-01T09:30:00";
    f.svc().update_plan(plan.id, updates);
    QCOMPARE(f.svc().get_plan(plan.id)->settled_at, u("2026-03-01T09:30:00"));
    updates["settled_at"] = "2026-03-02";
    f.svc().update_plan(plan.id, updates);
    // A plain day is stored as it is, with no time added, and replaces the earlier date-time
    // completely.
    QCOMPARE(f.svc().get_plan(plan.id)->settled_at, u("2026-03-02"));
}

void TestService::update_keeps_a_stored_date_and_amount()
{
    // A plan written before dates and amounts were checked still takes a
    // full-field update that repeats its date and its amount, an empty date
    // still clears one, and a new amount meets the rule.
    ServiceFixture f;
    Plan plan = f.svc().create_plan(f.plan(u("old"))).first;
    plan.end_date = u("someday");
    plan.amount = u("-5");
    // Writing through the repository skips the service's checks, which is how these two invalid
    // values get into the store at all.
    f.svc().repository().update_plan(plan);
    Json updates = Json::object();
    updates["amount"] = "-5";
    updates["end_date"] = "someday";
    updates["settled_at"] = "";
    // A value equal to the stored one is not checked again, so -5 and "someday" pass. Without
    // this, a form that sends every field could not save such a plan.
    QCOMPARE(f.svc().update_plan(plan.id, updates).first.amount, u("-5"));
    updates["amount"] = "-6";
    // A different amount loses that exemption: -6 is new, so it is refused even though the stored
    // amount is negative too.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().update_plan(plan.id, updates)), u("amount must not be negative"));
    updates["amount"] = "20";
    // The end date is still "someday" in this update, which shows that the exemption is decided
    // for each field: the new amount is checked while the repeated date passes.
    const Plan updated = f.svc().update_plan(plan.id, updates).first;
    QCOMPARE(updated.amount, u("20"));
    QCOMPARE(updated.end_date, u("someday"));
    updates["end_date"] = "";
    QCOMPARE(f.svc().update_plan(plan.id, updates).first.end_date, QString());
}

void TestService::plan_id_and_repeated_id()
{
    ServiceFixture f;
    PlanInput input = f.plan(u(" 域名 "));
    input.plan_id = u("  item-1 ");
    input.currency = u("usd");
    input.start_date.clear();
    // On create the id, name and currency are cleaned and the empty start date becomes the
    // fixture's day, while the commit text again keeps the name as passed.
    const auto [plan, commit] = f.svc().create_plan(input);
    QCOMPARE(plan.id, u("item-1"));
    QCOMPARE(plan.name, u("域名"));
    QCOMPARE(plan.currency, u("USD"));
    QCOMPARE(plan.start_date, u("2025-03-01"));
    QCOMPARE(plan.tax_rate, u("0"));
    QCOMPARE(commit.description, u("Create plan:  域名 "));
    const auto events = f.svc().repository().list_audit_events_for_commit(commit.id);
    // The audit JSON holds the characters themselves and not escape sequences, so a writer that
    // emits only ASCII would break this match.
    QVERIFY(events[0].after_json.contains(u("\"name\": \"域名\"")));

    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    // The input has the same plan id but no idempotency key, so this is a collision and not a
    // replay. The unchanged commit count shows the rollback.
    QVERIFY_THROWS_EXCEPTION(IntegrityError, f.svc().create_plan(input));
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);
}

void TestService::update_plan()
{
    ServiceFixture f;
    const Plan plan = f.svc().create_plan(f.plan(u("VPS"))).first;

    Json updates = Json::object();
    updates["name"] = "VPS 2";
    // Update is more lenient than create here: create_plan refuses "savings" with an error, while
    // update_plan leaves the old category and applies the other fields.
    updates["category"] = "savings";  // outside the list: skipped
    updates["amount"] = 9;
    // Create turns the currency into upper case but update does not, so the stored value becomes
    // "usd".
    updates["currency"] = "usd";  // set as passed
    updates["is_active"] = "0";
    updates["unknown"] = "ignored";
    const auto [updated, commit] = f.svc().update_plan(plan.id, updates);
    QCOMPARE(updated.name, u("VPS 2"));
    QCOMPARE(updated.category, u("cost"));
    QCOMPARE(updated.amount, u("9"));
    QCOMPARE(updated.currency, u("usd"));
    QVERIFY(!updated.is_active);
    QCOMPARE(commit.description, u("Update plan: VPS 2"));
    const auto events = f.svc().repository().list_audit_events_for_commit(commit.id);
    QCOMPARE(events.size(), std::size_t(1));
    // The closing quote is part of the match, so "VPS 2" could not satisfy it and the event must
    // really hold the old name.
    QVERIFY(events[0].before_json.contains(u("\"name\": \"VPS\"")));
    QVERIFY(events[0].after_json.contains(u("\"name\": \"VPS 2\"")));

    // Only unknown keys: still a commit and a snapshot; only updated_at moves.
    const long long snapshots = f.snapshots();
    Json nothing = Json::object();
    nothing["colour"] = "red";
    const Plan same = f.svc().update_plan(plan.id, nothing).first;
    QCOMPARE(same.name, u("VPS 2"));
    // This needs the fixture's time to differ between the two updates, so a clock frozen at one
    // instant would fail here.
    QVERIFY(same.updated_at != updated.updated_at);
    QCOMPARE(f.snapshots(), snapshots + 1);
}

// Each object holds one bad value for a different kind of field: decimal, boolean and whole
// number. Unlike a number out of range, which is clamped, text that is not a number is refused.
void TestService::update_plan_refusals()
{
    ServiceFixture f;
    const Plan plan = f.svc().create_plan(f.plan(u("VPS"))).first;
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    Json bad_amount = Json::object();
    bad_amount["amount"] = "1,5";
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().update_plan(plan.id, bad_amount)), u("amount must be a valid decimal, got '1,5'"));
    Json bad_flag = Json::object();
    bad_flag["is_active"] = "maybe";
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().update_plan(plan.id, bad_flag)), u("is_active must be a boolean, got 'maybe'"));
    Json bad_day = Json::object();
    bad_day["day_of_month"] = "tenth";
    QCOMPARE(
        ZORV_ERROR_TEXT(f.svc().update_plan(plan.id, bad_day)), u("day_of_month must be a whole number, got 'tenth'"));
    // The same bad day is sent to an unknown plan, and the missing plan is what gets reported. The
    // lookup therefore comes before the values are checked.
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().update_plan(u("nope"), bad_day)), u("Plan 'nope' not found"));
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);
    // 12.50 is the amount the fixture gives a plan, so the refused updates left it alone.
    QCOMPARE(f.svc().get_plan(plan.id)->amount, u("12.50"));
}

void TestService::delete_plan()
{
    ServiceFixture f;
    const Plan plan = f.svc().create_plan(f.plan(u("VPS"))).first;
    const LedgerCommit commit = f.svc().delete_plan(plan.id, u("del-1"));
    QCOMPARE(commit.description, u("Delete plan: VPS"));
    QVERIFY(!f.svc().get_plan(plan.id));
    const auto events = f.svc().repository().list_audit_events_for_commit(commit.id);
    QCOMPARE(events[0].action, u("delete"));
    QVERIFY(events[0].before_json.contains(plan.id));
    // The plan is already gone, so the key has to be looked up before the plan. In the other order
    // this call would end in "not found".
    QCOMPARE(f.svc().delete_plan(plan.id, u("del-1")).id, commit.id);  // replay
    QCOMPARE(ZORV_ERROR_TEXT(f.svc().delete_plan(u("gone"))), u("Plan 'gone' not found"));
}

void TestService::idempotent_replay()
{
    ServiceFixture f;
    PlanInput input = f.plan(u("VPS"));
    input.idempotency_key = u("k-1");
    const auto first = f.svc().create_plan(input);
    const long long snapshots = f.snapshots();
    const auto second = f.svc().create_plan(input);
    QCOMPARE(second.first.id, first.first.id);
    QCOMPARE(second.second.id, first.second.id);
    QCOMPARE(second.second.created_at, first.second.created_at);
    QCOMPARE(f.count("SELECT COUNT(*) FROM plans"), 1);
    // An exact count of one holds only because no account has been created yet; the wallet below
    // adds a commit.
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), 1);
    QCOMPARE(f.snapshots(), snapshots);

    const QString wallet = f.account();
    TransactionInput txn = f.txn(wallet, u("expense"), u("1"));
    txn.idempotency_key = u("t-1");
    const auto t1 = f.svc().create_transaction(txn);
    const auto t2 = f.svc().create_transaction(txn);
    QCOMPARE(t2.first.id, t1.first.id);
    QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 1);

    const auto a1 = f.svc().create_account(u("A"), u("cash"), u("CNY"), u("0"), {}, u("a-1"));
    const auto a2 = f.svc().create_account(u("A"), u("cash"), u("CNY"), u("0"), {}, u("a-1"));
    QCOMPARE(a2.first.id, a1.first.id);

    Json updates = Json::object();
    updates["amount"] = "8";
    const auto u1 = f.svc().update_plan(first.first.id, updates, u("u-1"));
    updates["amount"] = "9";
    // The second call asks for 9 under a key already used for 8. The key decides and not the
    // content, so the first commit is returned and the amount stays 8.
    const auto u2 = f.svc().update_plan(first.first.id, updates, u("u-1"));
    QCOMPARE(u2.second.id, u1.second.id);
    QCOMPARE(u2.first.amount, u("8"));
}

// A replay needs the entity its key once made. When that plan has been deleted, the create runs
// again and makes a plan with a new id, but its audit event is filed under the original commit,
// which then holds two events.
void TestService::key_of_deleted_plan_files_under_old_commit()
{
    ServiceFixture f;
    PlanInput input = f.plan(u("VPS"));
    input.idempotency_key = u("k-1");
    const auto first = f.svc().create_plan(input);
    // The delete is made without a key and has its own commit, so it does not add to the events
    // counted under the first one.
    f.svc().delete_plan(first.first.id);
    const auto again = f.svc().create_plan(input);
    QVERIFY(again.first.id != first.first.id);
    QCOMPARE(again.second.id, first.second.id);
    QCOMPARE(f.svc().repository().list_audit_events_for_commit(first.second.id).size(), std::size_t(2));
}

// The two rows are the ways a known key is refused: it belongs to another kind of operation, or
// its commit has been undone.
void TestService::key_conflicts_data()
{
    QTest::addColumn<bool>("undo_first");
    QTest::newRow("another operation") << false;
    QTest::newRow("undone commit") << true;
}

void TestService::key_conflicts()
{
    QFETCH(bool, undo_first);
    ServiceFixture f;
    PlanInput input = f.plan(u("VPS"));
    input.idempotency_key = u("shared");
    const auto created = f.svc().create_plan(input);
    const long long events_before = f.count("SELECT COUNT(*) FROM audit_events");
    QString message;
    if (undo_first) {
        f.svc().undo_commit(created.second.id);
        // Undoing is treated differently from deleting. After a delete the key may create the plan
        // again; after an undo it stays bound to the undone commit and the create is refused.
        message = ZORV_ERROR_TEXT(f.svc().create_plan(input));
        QCOMPARE(message,
            QStringLiteral("Idempotency key 'shared' belongs to commit '%1', which has been undone")
                .arg(created.second.id));
        QCOMPARE(f.count("SELECT COUNT(*) FROM plans"), 0);
    } else {
        const QString wallet = f.account();
        TransactionInput txn = f.txn(wallet, u("expense"), u("1"));
        txn.idempotency_key = u("shared");
        message = ZORV_ERROR_TEXT(f.svc().create_transaction(txn));
        QCOMPARE(message, u("Idempotency key 'shared' already belongs to a 'create_plan' commit"));
        QCOMPARE(f.count("SELECT COUNT(*) FROM transactions"), 0);
        // The single extra event comes from creating the wallet, so the refused transaction added
        // none to the commit that owns the key.
        QCOMPARE(f.count("SELECT COUNT(*) FROM audit_events"), events_before + 1);  // the account only
        // The message alone does not show the type, and callers may need to tell a key conflict
        // from other refusals, so the exception class is checked separately.
        QVERIFY_THROWS_EXCEPTION(IdempotencyConflictError, f.svc().create_transaction(txn));
    }
}

// A snapshot is a side step of a write. If it fails, the error must not reach the caller or take
// back the plan and commit already written.
void TestService::failed_snapshot_is_swallowed()
{
    ServiceFixture f;
    // A file where the snapshot folder was: every snapshot fails.
    QVERIFY(QDir(f.backup_dir()).removeRecursively());
    // A plain file takes the folder's path, so the folder cannot simply be created again by the
    // next snapshot. Removing the folder alone would not ensure a failure.
    QFile blocker(f.backup_dir());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto [plan, commit] = f.svc().create_plan(f.plan(u("VPS")));
    // Both the plan and its commit are looked up again, since a returned pair alone would not
    // prove that they stayed in the store.
    QVERIFY(f.svc().get_plan(plan.id));
    QVERIFY(f.svc().get_commit(commit.id));
    QCOMPARE(f.snapshots(), 0);
}

// Runs the tests with a core application and no GUI. The moc include after it is needed because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestService)
#include "test_service.moc"
