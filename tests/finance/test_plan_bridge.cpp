// The bridge between dashboard plan items and ledger plans.

#include "finance/plan_bridge.h"
#include "service_test_util.h"

#include <QtTest>

using namespace zorv;
using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Decodes the literal as UTF-8, which the Chinese names and tags in these tests need.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A monthly cost item without an end date. Day 5 differs from the ledger's default of 1, so a day
// lost on the way to the plan would show.
SubscriptionItem item(const QString& id, const QString& name, double amount)
{
    SubscriptionItem it;
    it.id = id;
    it.name = name;
    it.category = QStringLiteral("cost");
    it.billing_type = QStringLiteral("monthly");
    it.amount = amount;
    it.currency = QStringLiteral("CNY");
    it.start_date = QStringLiteral("2025-01-01");
    it.day_of_month = 5;
    return it;
}

}  // namespace

// The sync returns one text line per write, and a sync with nothing to do returns an empty list.
// The tests rely on this, and in places also count the rows of ledger_commits to prove that
// nothing was written. Each sync test builds its own ServiceFixture, so plans never carry over
// between them.
class TestPlanBridge : public QObject
{
    Q_OBJECT

private slots:
    void number_to_decimal_text_data();
    void number_to_decimal_text();
    void item_from_plan();
    void sync_creates_and_then_writes_nothing();
    void sync_updates_a_changed_item();
    void amounts_compare_by_value();
    void sync_deletes_only_removed_items();
    void sync_of_few_or_many_items_data();
    void sync_of_few_or_many_items();
    void unclamped_item_fields_do_not_churn();
    void cancelled_and_instalment_items();
    void sync_stops_at_first_failure();
    void default_account();
};

void TestPlanBridge::number_to_decimal_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Whole numbers keep one decimal place, so the ledger receives "5.0" for 5.0 and not "5".
    QTest::newRow("0") << 0.0 << u("0.0");
    QTest::newRow("5") << 5.0 << u("5.0");
    QTest::newRow("12.5") << 12.5 << u("12.5");
    // The sum is not exactly 0.3 as a double; the text keeps all the digits needed to read back
    // the same value.
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << u("0.30000000000000004");
    QTest::newRow("1e-05") << 1e-05 << u("0.00001");
    QTest::newRow("1.5e-05") << 1.5e-05 << u("0.000015");
    // Small values switch to an exponent: 1e-05 above is still written out in full, while 1e-07
    // becomes "1E-7" with a capital E and no zero padding.
    QTest::newRow("1e-07") << 1e-07 << u("1E-7");
    QTest::newRow("1e+16") << 1e16 << u("1E+16");
    QTest::newRow("negative") << -29.9 << u("-29.9");
}

void TestPlanBridge::number_to_decimal_text()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(_item_amount_str(value), text);
}

void TestPlanBridge::item_from_plan()
{
    Plan plan;
    plan.id = u("p1");
    plan.name = u("VPS");
    plan.category = u("debt");
    plan.billing_type = u("monthly");
    plan.amount = u("29.90");
    plan.currency = u("USD");
    plan.start_date = u("2025-01-01");
    plan.day_of_month = 9;
    // Text that is no number must not stop the conversion; the item gets a rate of 0.0 instead.
    plan.tax_rate = u("bad");
    plan.installment_months = 12;
    plan.interest_rate = u("3.5");
    plan.is_active = false;
    // The date is passed in so that the result doesn't depend on the day the test runs. It becomes
    // the end date of a plan that is inactive and has none of its own.
    SubscriptionItem it = subscription_item_from_plan(plan, QDate(2025, 3, 1));
    QCOMPARE(it.id, u("p1"));
    QCOMPARE(it.amount, 29.9);
    QCOMPARE(it.tax_rate, 0.0);
    QCOMPARE(it.interest_rate, 3.5);
    QCOMPARE(it.installment_months, 12);
    QCOMPARE(it.day_of_month, 9);
    QCOMPARE(it.end_date, u("2025-03-01"));  // inactive without an end date
    plan.is_active = true;
    QCOMPARE(subscription_item_from_plan(plan, QDate(2025, 3, 1)).end_date, QString());
}

void TestPlanBridge::sync_creates_and_then_writes_nothing()
{
    ServiceFixture f;
    QList<SubscriptionItem> items {item(u("a"), u("Domain"), 5.0), item(u("b"), u("VPS"), 29.9)};
    items[1].tag = u("服务器");
    const QStringList lines = sync_plans_to_service(f.svc(), items);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(u("create_plan commit_id=")));
    const Plan domain = *f.svc().get_plan(u("a"));
    // The amount travels from double to text, so 5.0 is stored as "5.0"; the tax rate follows the
    // same rule.
    QCOMPARE(domain.amount, u("5.0"));
    QCOMPARE(domain.tax_rate, u("0.0"));
    QCOMPARE(domain.day_of_month, 5);
    QCOMPARE(f.svc().get_plan(u("b"))->tag, u("服务器"));

    // Taken before the second sync, so that an unchanged count proves the sync made no commit at
    // all, not merely that it reported none.
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    QCOMPARE(sync_plans_to_service(f.svc(), items), QStringList());
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);

    // Items loaded back from the ledger match as well.
    QList<SubscriptionItem> loaded;
    for (const Plan& plan : f.svc().list_plans()) {
        // Goes from decimal text to double and back again, for instance "29.9" to 29.9 to "29.9".
        // If any field changed on this path, each load and save would write needless updates.
        loaded.append(subscription_item_from_plan(plan));
    }
    QCOMPARE(sync_plans_to_service(f.svc(), loaded), QStringList());
}

void TestPlanBridge::sync_updates_a_changed_item()
{
    ServiceFixture f;
    QList<SubscriptionItem> items {item(u("a"), u("Domain"), 5.0)};
    sync_plans_to_service(f.svc(), items);
    // Two fields of one item change, yet a single update is expected: the sync writes once per
    // plan, not once per field.
    items[0].notes = u("renew early");
    items[0].amount = 6.0;
    const QStringList lines = sync_plans_to_service(f.svc(), items);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith(u("update_plan commit_id=")));
    const Plan plan = *f.svc().get_plan(u("a"));
    QCOMPARE(plan.notes, u("renew early"));
    QCOMPARE(plan.amount, u("6.0"));
}

void TestPlanBridge::amounts_compare_by_value()
{
    ServiceFixture f;
    // Stored as "5" with a tax rate of "0.00", while the item gives "5.0" and "0.0". The texts
    // differ but the values are equal, so no update may follow and the stored "5" stays as it was.
    PlanInput input = f.plan(u("Domain"), u("5"));
    input.plan_id = u("a");
    input.start_date = u("2025-01-01");
    input.day_of_month = 5;
    input.tax_rate = u("0.00");
    f.svc().create_plan(input);
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    QCOMPARE(sync_plans_to_service(f.svc(), {item(u("a"), u("Domain"), 5.0)}), QStringList());
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);
    QCOMPARE(f.svc().get_plan(u("a"))->amount, u("5"));
}

void TestPlanBridge::sync_deletes_only_removed_items()
{
    ServiceFixture f;
    sync_plans_to_service(f.svc(), {item(u("a"), u("A"), 1.0), item(u("b"), u("B"), 2.0)});
    PlanInput other = f.plan(u("made elsewhere"));
    other.plan_id = u("c");
    f.svc().create_plan(other);

    // The dashboard removed "b"; "c" is not in its list but was not removed by it.
    const QStringList lines = sync_plans_to_service(f.svc(), {item(u("a"), u("A"), 1.0)}, {u("b")});
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].startsWith(u("delete_plan commit_id=")));
    QVERIFY(!f.svc().get_plan(u("b")));
    QVERIFY(f.svc().get_plan(u("c")));
    QVERIFY(f.svc().get_plan(u("a")));

    // A removed id that is back in the list is kept.
    QCOMPARE(sync_plans_to_service(f.svc(), {item(u("a"), u("A"), 1.0)}, {u("a")}), QStringList());
}

void TestPlanBridge::sync_of_few_or_many_items_data()
{
    // A few items are looked up one by one, many through one read of all plans.
    QTest::addColumn<int>("count");
    // Both sizes must give the same lines and the same ledger, since the way plans are looked up
    // must not show in the result.
    QTest::newRow("few") << 3;
    QTest::newRow("many") << 40;
}

void TestPlanBridge::sync_of_few_or_many_items()
{
    QFETCH(int, count);
    ServiceFixture f;
    QList<SubscriptionItem> items;
    for (int i = 0; i < count; ++i)
        items << item(QStringLiteral("p%1").arg(i), QStringLiteral("Plan %1").arg(i), 1.0 + i);
    QCOMPARE(sync_plans_to_service(f.svc(), items).size(), count);

    // One changed, one removed, one new, and a removed id the ledger never had.
    items[1].amount = 99.0;
    // Removes p0 after p1 was changed, so items[0] is now p1 with the amount 99.0. The later
    // checks on items[0] depend on this shift.
    const SubscriptionItem gone = items.takeFirst();
    items << item(u("new"), u("New"), 7.0);
    const QStringList lines = sync_plans_to_service(f.svc(), items, {gone.id, u("unknown")});
    // Delete, update and create give three lines; the unknown id gives none and raises no error.
    // Deletions come first, then the items in list order.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(u("delete_plan commit_id=")));
    QVERIFY(lines[1].startsWith(u("update_plan commit_id=")));
    QVERIFY(lines[2].startsWith(u("create_plan commit_id=")));
    QVERIFY(!f.svc().get_plan(gone.id));
    QCOMPARE(f.svc().get_plan(items[0].id)->amount, u("99.0"));
    QVERIFY(f.svc().get_plan(u("new")));
    // One plan removed and one added leave the count where it began. Passing false includes
    // inactive plans, so a plan that was only deactivated would be noticed.
    QCOMPARE(qsizetype(f.svc().list_plans(false).size()), items.size());
    QCOMPARE(sync_plans_to_service(f.svc(), items), QStringList());
}

void TestPlanBridge::unclamped_item_fields_do_not_churn()
{
    ServiceFixture f;
    SubscriptionItem odd = item(u("a"), u("A"), 1.0);
    // The ledger stores 1 for this 0. The sync has to compare with the adjusted value: comparing 0
    // with 1 would write an update on every run.
    odd.day_of_month = 0;  // the ledger keeps 1..31
    odd.installment_months = 0;
    sync_plans_to_service(f.svc(), {odd});
    QCOMPARE(f.svc().get_plan(u("a"))->day_of_month, 1);
    QCOMPARE(sync_plans_to_service(f.svc(), {odd}), QStringList());
}

void TestPlanBridge::cancelled_and_instalment_items()
{
    ServiceFixture f;
    SubscriptionItem cancelled = item(u("a"), u("A"), 1.0);
    cancelled.end_date = u("2025-02-28");
    SubscriptionItem debt = item(u("d"), u("Loan"), 1200.0);
    debt.category = u("debt");
    debt.installment_months = 12;
    // An end date alone doesn't cancel a plan: this debt with 12 instalments stays active, while
    // the cost item above becomes inactive.
    debt.end_date = u("2025-12-31");
    QStringList lines = sync_plans_to_service(f.svc(), {cancelled, debt});
    QCOMPARE(lines.size(), 2);
    // Creation starts active; the next sync marks the cancelled plan inactive.
    lines = sync_plans_to_service(f.svc(), {cancelled, debt});
    QCOMPARE(lines.size(), 1);
    QVERIFY(!f.svc().get_plan(u("a"))->is_active);
    QVERIFY(f.svc().get_plan(u("d"))->is_active);
    // The third sync writes nothing, so the state settles after two passes: two creations, then
    // one update.
    QCOMPARE(sync_plans_to_service(f.svc(), {cancelled, debt}), QStringList());
}

void TestPlanBridge::sync_stops_at_first_failure()
{
    ServiceFixture f;
    SubscriptionItem bad = item(u("b"), u("B"), 1.0);
    bad.category = u("savings");
    SubscriptionItem nan_amount = item(u("n"), u("N"), std::nan(""));
    // The invalid item stands between two valid ones. The plan for "a" is already stored and
    // remains, while "c" is never reached, so a failed sync keeps its earlier writes.
    QCOMPARE(
        ZORV_ERROR_TEXT(sync_plans_to_service(f.svc(), {item(u("a"), u("A"), 1.0), bad, item(u("c"), u("C"), 1.0)})),
        u("Invalid category 'savings'"));
    QVERIFY(f.svc().get_plan(u("a")));
    QVERIFY(!f.svc().get_plan(u("c")));
    // NaN passes through the number formatting as "NaN" and is refused when the ledger validates
    // the amount, before any plan is stored.
    QCOMPARE(
        ZORV_ERROR_TEXT(sync_plans_to_service(f.svc(), {nan_amount})), u("amount must be a valid decimal, got 'NaN'"));
    QVERIFY(!f.svc().get_plan(u("n")));
}

void TestPlanBridge::default_account()
{
    ServiceFixture f;
    const QString id = ensure_default_account(f.svc());
    const Account account = *f.svc().get_account(id);
    QCOMPARE(account.name, u("默认 CNY"));
    QCOMPARE(account.account_type, u("cash"));
    QCOMPARE(account.currency, u("CNY"));
    QCOMPARE(account.balance, u("0"));
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    // A second call finds the account made by the first and returns its id without a new commit,
    // so it can be called repeatedly.
    QCOMPARE(ensure_default_account(f.svc()), id);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);

    Account closed = account;
    closed.is_active = false;
    // Closes the account directly in the repository. An inactive account must not be reused, so
    // the next call has to create another one with a new id.
    f.svc().repository().update_account(closed);
    const QString fresh = ensure_default_account(f.svc());
    QVERIFY(fresh != id);
}

QTEST_GUILESS_MAIN(TestPlanBridge)
#include "test_plan_bridge.moc"
