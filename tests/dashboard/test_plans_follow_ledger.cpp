// The dashboard page following ledger changes it did not make: through the
// commit log it rereads only the plans that changed, and what it then shows
// and writes is what a full reread of the ledger gives.

#include "dashboard_test_cards.h"
#include "finance/finance_backup.h"
#include "finance/finance_db.h"
#include "finance/finance_repository.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

using namespace zorv;
using namespace zorv::test;

namespace {

// The result is unwrapped at once, so the text has to be valid JSON. The rows below pass it as the
// patch for update_plan.
Json js(const char* text)
{
    return parse_json(std::string_view(text)).value();
}

// A ledger file in a temporary directory, a page on it and a second connection to the same file.
// The report callback keeps a pointer to this object, so a fixture has to stay where it was built.
struct Fixture
{
    Fixture()
    {
        // The directory has to exist before open() places the ledger file in it.
        QDir().mkpath(data.data_dir());
        service = open();
        // Ids and names sort differently: by name the plans run p1, p2, p4, p3, since Delta comes
        // before Gamma. Reversed below, the user's order is p3, p4, p2, p1.
        for (const auto& [id, name] : {std::pair {"p1", "Alpha"}, {"p2", "Beta"}, {"p3", "Gamma"}, {"p4", "Delta"}})
            add_plan(*service, QString::fromLatin1(id), QString::fromLatin1(name));
        // Pending snapshots are finished first. The backup then holds four plans at amount 10, the
        // state that the "backup restored" row goes back to.
        service->wait_for_snapshots();
        backup = service->create_backup(QStringLiteral("before the page")).id;

        DashboardPageOptions options;
        options.cards = test_card_factories();
        // Messages are collected instead of shown, so a test can demand that there were none.
        options.report = [this](QWidget*, const QString&, const QString& message) { reports << message; };
        page = std::make_unique<DashboardPage>(
            nullptr, service.get(), QStringLiteral("en"), DashboardCallbacks {}, options);
        // The user's order is not the ledger's (by name).
        QList<SubscriptionItem> items = plans()->items;
        std::reverse(items.begin(), items.end());
        // Goes through the card as a user's change would, so the page takes over this order before
        // a test begins.
        plans()->change(items);
        other = open();
    }
    ~Fixture()
    {
        // The page works on a raw pointer to `service` and has to go first. Both connections then
        // finish their snapshots while the directory still exists.
        page.reset();
        if (other)
            other->wait_for_snapshots();
        service->wait_for_snapshots();
    }

    // Each call opens a connection of its own, but all of them share one ledger file and one
    // backup directory.
    std::unique_ptr<finance::FinanceService> open() const
    {
        return std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(ledger_path()), data.file(QStringLiteral("finance_backups")));
    }
    QString ledger_path() const { return data.file(QStringLiteral("finance.db")); }

    // Every plan starts at amount 10, which is why one edit() on the card has to give 11.
    static QString add_plan(finance::FinanceService& ledger, const QString& id, const QString& name)
    {
        finance::PlanInput input;
        input.plan_id = id;
        input.name = name;
        input.category = QStringLiteral("cost");
        input.billing_type = QStringLiteral("monthly");
        input.amount = QStringLiteral("10");
        input.currency = QStringLiteral("USD");
        input.start_date = QStringLiteral("2025-01-01");
        return ledger.create_plan(input).first.id;
    }
    // Makes one account and then `n` transactions on it, so n = 70 means 71 create calls. No plan
    // is touched.
    void add_transaction(finance::FinanceService& ledger, int n = 1) const
    {
        const QString account
            = ledger.create_account(QStringLiteral("Cash"), QStringLiteral("cash"), QStringLiteral("USD")).first.id;
        for (int i = 0; i < n; ++i) {
            finance::TransactionInput input;
            input.direction = QStringLiteral("expense");
            input.amount = QStringLiteral("3.50");
            input.currency = QStringLiteral("USD");
            input.account_id = account;
            input.description = QStringLiteral("Lunch %1").arg(i);
            ledger.create_transaction(input);
        }
    }
    // SQL of its own on the file: a program that keeps no commit log.
    void raw_sql(const char* sql) const
    {
        finance::FinanceDB db(ledger_path());
        finance::execute_sql(db.conn(), sql);
    }

    // The unchecked cast holds because the page was given test_card_factories() for its cards.
    TestPlansCard* plans() const { return static_cast<TestPlansCard*>(page->plans_card()); }
    static QStringList ids_of(const QList<SubscriptionItem>& items)
    {
        QStringList ids;
        for (const SubscriptionItem& item : items)
            ids << item.id;
        return ids;
    }
    // The user raises the amount of `id` on the card; returns the list the card handed over.
    QList<SubscriptionItem> edit(const QString& id)
    {
        QList<SubscriptionItem> items = plans()->items;
        // An id that is not on the card changes no amount, but the list is still handed over.
        for (SubscriptionItem& item : items) {
            if (item.id == id)
                item.amount += 1;
        }
        plans()->change(items);
        // This is the list as given, not as the card holds it afterwards: the page may answer the
        // change by putting other items on the card.
        return items;
    }
    // What a full reread of the ledger shows after the user handed over `given`.
    QList<SubscriptionItem> reread(const QList<SubscriptionItem>& given) const
    {
        QList<SubscriptionItem> ledger;
        for (const finance::Plan& plan : service->list_plans(false))
            ledger << finance::subscription_item_from_plan(plan);
        // Only the order of `given` is used. Amounts and names come from the ledger, so a change
        // that was shown but not written, or written but not shown, makes the comparison fail.
        return order_items_by_saved_ids(ledger, ids_of(given));
    }

    // Declared first and so destroyed last: the directory outlives the connections and the page.
    TempDataDir data;
    std::unique_ptr<finance::FinanceService> service;
    std::unique_ptr<finance::FinanceService> other;  // another connection to the same file
    std::unique_ptr<DashboardPage> page;
    QString backup;
    QStringList reports;
};

using OutsideChange = std::function<void(Fixture&)>;

}  // namespace

// Lets a std::function travel in a test data column. The macro specialises a template of Qt's, so
// it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(OutsideChange)

class PlansFollowLedgerTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows of a slot by the suffix _data. Both tests run the same rows, so
    // `from_log` must hold for a page that is edited as well as for one that is shown again.
    void edit_after_outside_change_data();
    void edit_after_outside_change();
    void shown_after_outside_change_data() { edit_after_outside_change_data(); }
    void shown_after_outside_change();
};

void PlansFollowLedgerTest::edit_after_outside_change_data()
{
    // A std::function cannot be compared or printed, but the column only needs to carry it to
    // QFETCH, which hands it to the test to run on its own fixture.
    QTest::addColumn<OutsideChange>("outside");
    // Whether the page can tell from the commit log what changed.
    QTest::addColumn<bool>("from_log");

    // The user then edits p2 from a list that may still have p1 at 10. Writing that whole list
    // back would undo the 99.
    QTest::newRow("plan updated by another connection")
        << OutsideChange([](Fixture& f) { f.other->update_plan(QStringLiteral("p1"), js(R"({"amount": "99"})")); })
        << true;
    // Sharing the connection does not make the change the page's own: it did not come through the
    // card, so it has to be followed too.
    QTest::newRow("plan updated through the page's own connection")
        << OutsideChange([](Fixture& f) { f.service->update_plan(QStringLiteral("p3"), js(R"({"amount": "7"})")); })
        << true;
    // Both sides touch p2: the name changes outside, the amount on the card. The test asks for
    // amount 11 in the ledger and for a card that agrees with the ledger on everything else.
    QTest::newRow("the plan the user edits, renamed elsewhere")
        << OutsideChange([](Fixture& f) { f.other->update_plan(QStringLiteral("p2"), js(R"({"name": "Bet"})")); })
        << true;
    // Three orders that differ: created z, a, u; by id a, u, z; by name a, z, u. New plans put in
    // by creation or by id would not match a ledger sorted by name.
    QTest::newRow("plans created") << OutsideChange([](Fixture& f) {
        Fixture::add_plan(*f.other, QStringLiteral("z"), QStringLiteral("Zulu"));
        Fixture::add_plan(*f.other, QStringLiteral("a"), QStringLiteral("Ant"));
        Fixture::add_plan(*f.other, QStringLiteral("u"), QString::fromUtf8("域名"));
    }) << true;
    // Equal names leave the order of x1 and x2 open when sorting by name, and here one full reread
    // is expected.
    QTest::newRow("two new plans of the same name") << OutsideChange([](Fixture& f) {
        Fixture::add_plan(*f.other, QStringLiteral("x1"), QStringLiteral("Twin"));
        Fixture::add_plan(*f.other, QStringLiteral("x2"), QStringLiteral("Twin"));
    }) << false;
    // The list handed over by the edit can still contain p4. It must neither stay on the card nor
    // come back into the ledger.
    QTest::newRow("plan deleted") << OutsideChange([](Fixture& f) { f.other->delete_plan(QStringLiteral("p4")); })
                                  << true;
    QTest::newRow("plan archived") << OutsideChange([](Fixture& f) {
        f.other->update_plan(QStringLiteral("p1"), js(R"({"is_active": false})"));
    }) << true;
    // These commits concern no plan, and the page has to pass over them without a full reread.
    QTest::newRow("transaction and account created")
        << OutsideChange([](Fixture& f) { f.add_transaction(*f.other); }) << true;
    // Six calls over two connections. Plan n is in the log twice and has to end at 12, not at the
    // 10 it was created with.
    QTest::newRow("several commits") << OutsideChange([](Fixture& f) {
        Fixture::add_plan(*f.other, QStringLiteral("n"), QStringLiteral("New"));
        f.other->update_plan(QStringLiteral("n"), js(R"({"amount": "12"})"));
        f.service->update_plan(QStringLiteral("p1"), js(R"({"notes": "x"})"));
        f.other->delete_plan(QStringLiteral("p3"));
        f.add_transaction(*f.other);
    }) << true;
    // The second half of what update_plan returns is the commit, whose id undo_commit takes.
    // Amount 99 is withdrawn again, and a full reread is expected although the log is in use.
    QTest::newRow("commit undone") << OutsideChange([](Fixture& f) {
        const QString commit = f.other->update_plan(QStringLiteral("p1"), js(R"({"amount": "99"})")).second.id;
        f.other->undo_commit(commit);
    }) << false;
    QTest::newRow("backup restored") << OutsideChange([](Fixture& f) {
        f.other->update_plan(QStringLiteral("p1"), js(R"({"amount": "99"})"));
        // No snapshot of `other` may be pending while the restore, on a third connection, puts the
        // older ledger in place.
        f.other->wait_for_snapshots();
        finance::FinanceDB db(f.ledger_path());
        finance::FinanceRepository repo(db);
        finance::BackupService(repo, f.ledger_path(), f.data.file(QStringLiteral("finance_backups")))
            .restore_from_backup(f.backup, f.ledger_path());
    }) << false;
    // The commit log gains nothing here, so reading the log alone would look like no change at
    // all.
    QTest::newRow("plan written without a commit")
        << OutsideChange([](Fixture& f) { f.raw_sql("UPDATE plans SET amount = '5' WHERE id = 'p1'"); }) << false;
    // The log names p3 but not the plan `raw`. Following it would give a correct p3 and miss the
    // inserted plan, so the commit must not hide the other write.
    QTest::newRow("plan inserted without a commit, beside a commit") << OutsideChange([](Fixture& f) {
        f.raw_sql("INSERT INTO plans(id, name, category, billing_type, amount, currency, start_date, created_at,"
                  " updated_at) SELECT 'raw', 'Raw', category, billing_type, amount, currency, start_date,"
                  " created_at, updated_at FROM plans WHERE id = 'p1'");
        f.other->update_plan(QStringLiteral("p3"), js(R"({"amount": "7"})"));
    }) << false;
    QTest::newRow("commit of an entity the page does not know") << OutsideChange([](Fixture& f) {
        f.raw_sql("INSERT INTO ledger_commits(id, operation, created_at) VALUES ('c-raw', 'budget', '2026-01-01');"
                  "INSERT INTO audit_events(id, commit_id, entity_type, entity_id, action, created_at)"
                  " VALUES ('e-raw', 'c-raw', 'budget', 'b1', 'create', '2026-01-01')");
    }) << false;
    // Compare the row with a single transaction, which is followed from the log: the kind of
    // commit is the same, only the number differs.
    QTest::newRow("more commits than the page reads")
        << OutsideChange([](Fixture& f) { f.add_transaction(*f.other, 70); }) << false;
}

void PlansFollowLedgerTest::edit_after_outside_change()
{
    QFETCH(OutsideChange, outside);
    QFETCH(bool, from_log);
    Fixture f;
    // Counted after the fixture is built, so that reads made while setting up the page do not
    // matter.
    const int full_reads = f.page->full_plan_reads();
    outside(f);

    const QList<SubscriptionItem> given = f.edit(QStringLiteral("p2"));
    // Exactly one full read where the log is not enough, and none where it is. A needless reread
    // fails the test just as a missing one does.
    QCOMPARE(f.page->full_plan_reads(), full_reads + (from_log ? 0 : 1));
    QVERIFY2(f.reports.isEmpty(), qPrintable(f.reports.join(QLatin1Char('\n'))));
    // The card, the page and the stored order show what a full reread shows.
    const QList<SubscriptionItem> shown = f.plans()->items;
    QCOMPARE(shown, f.reread(given));
    QCOMPARE(f.page->plan_items(), shown);
    QCOMPARE(f.page->item_order(), Fixture::ids_of(shown));
    // Read from the ledger, not from the card: 10 from add_plan plus 1 from edit(). No row changes
    // the amount of p2, so 11 holds for all of them.
    QCOMPARE(finance::subscription_item_from_plan(*f.service->get_plan(QStringLiteral("p2"))).amount, 11.0);

    // The next edit starts from there: one commit, nothing reread, nothing
    // outside overwritten.
    const qsizetype commits = qsizetype(f.service->list_commits(100000).size());
    // The limit of 100000 lies far above what a row creates, so the size is the length of the
    // whole log. A second commit would mean that plans the user did not touch were written as
    // well.
    const int reads = f.page->full_plan_reads();
    const QList<SubscriptionItem> next = f.edit(shown.last().id);
    QCOMPARE(qsizetype(f.service->list_commits(100000).size()), commits + 1);
    QCOMPARE(f.page->full_plan_reads(), reads);
    QCOMPARE(f.plans()->items, f.reread(next));
}

void PlansFollowLedgerTest::shown_after_outside_change()
{
    QFETCH(OutsideChange, outside);
    QFETCH(bool, from_log);
    Fixture f;
    // Hidden while the ledger changes, so that it is show() that has to catch up, with no edit
    // from the user.
    f.page->hide();
    const int full_reads = f.page->full_plan_reads();
    outside(f);

    // Taken before show(), which may replace the items. Only its order is needed, to place the
    // plans of the reread.
    const QList<SubscriptionItem> before = f.plans()->items;
    f.page->show();
    QCOMPARE(f.page->full_plan_reads(), full_reads + (from_log ? 0 : 1));
    QCOMPARE(f.plans()->items, f.reread(before));
    QCOMPARE(f.page->plan_items(), f.plans()->items);
}

QTEST_MAIN(PlansFollowLedgerTest)
#include "test_plans_follow_ledger.moc"
