// The assistant's write tools on a real dashboard page over a real ledger
// and dashboard.json: the notes each tool leaves, what reaches the ledger
// and the file, the verifier's verdict, and the monitor's "Delete server".

#include "dashboard/finance_action_rules.h"
#include "dashboard/finance_ui_tabs.h"
#include "finance_actions_harness.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// The first argument appears twice, so an expression such as p.store()["servers"] may be read
// twice and must not change anything.
#define JSON_EQ(actual, expected) QVERIFY2((actual) == (expected), (actual).dump().c_str())

// Colours stay out of the raw strings below, where moc would read "#" as a directive.
const QString PINK = QStringLiteral("#f472b6");
const QString GREEN = QStringLiteral("#4ade80");

// A bare tool object without a surrounding array, so tests can join several with ", " into one
// batch. The monthly start on 2026-02-01 is what gives cancel_and_delete() its end date of
// 2026-03-31.
const char GYM[] = R"({"tool": "add", "name": "Gym", "category": "cost", "billing_type": "monthly", "amount": 30,
    "currency": "USD", "tag": "生活", "start_date": "2026-02-01"})";
// The cost plan most tests put in the ledger first. Being a cost, it is also the plan
// settle_income has nothing to do for.
const char RENT[] = R"({"tool": "add", "name": "Rent", "category": "cost", "billing_type": "monthly", "amount": 900,
    "currency": "CNY", "tag": "生活", "start_date": "2025-01-01"})";

// The amount is inserted without quotes and so must be a valid JSON number. Anything in extra goes
// before the closing brace and must start with its own comma. All four values are filled in by one
// arg() call, so a "%" in one of them is not taken for a place mark.
QString add_server(const char* name, const char* target, const char* amount, const char* extra = "")
{
    return QStringLiteral(R"({"tool": "add_server", "name": "%1", "target": "%2", "billing_amount": %3,
        "billing_cycle": "yearly", "currency": "USD"%4})")
        .arg(u8(name), u8(target), u8(amount), u8(extra));
}

}  // namespace

// Tests that need a page build their own, so no ledger or file carries over between them. Most go
// through p.run(), which gives the notes, the verdict and the first error of a batch;
// duplicates(), matching() and merge() call the rule functions directly.
class FinanceActionsTest : public QObject
{
    Q_OBJECT

private slots:
    // Each row runs its setup steps first, then one batch of tools, and gives the exact notes,
    // verdict and error expected. The verdict does not simply follow from the notes: some rows
    // skip the work and are still verified, because what the tool asked for is already there.
    void notes_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("tools");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");

        const QString gym = u8(GYM);
        QTest::newRow("added") << QStringList {} << gym << QStringList {u8("Added item: Gym")} << true << QString();
        // Nothing is written the second time, yet the run is verified: the verifier finds the plan
        // that is already in place.
        QTest::newRow("duplicate") << QStringList {gym} << gym << QStringList {u8("Skipped duplicate item: Gym")}
                                   << true << QString();
        // The cancelled Gym has an end date and so does not block a new plan with the same data.
        QTest::newRow("like a cancelled plan") << QStringList {gym, u8(R"({"tool": "cancel", "match_name": "Gym"})")}
                                               << gym << QStringList {u8("Added item: Gym")} << true << QString();
        // The applier refuses these names, but the verifier still looks for the item. The error is
        // therefore the verifier's own text, not the note.
        for (const char* name : {"未命名记录", "Unnamed", "undefined"}) {
            QTest::newRow(name) << QStringList {}
                                << QString(gym).replace(QStringLiteral("\"Gym\""), u8("\"%1\"").arg(u8(name)))
                                << QStringList {u8("Skipped add: missing item name (not a financial item)")} << false
                                << u8("item not found after apply: %1").arg(u8(name));
        }
        // A note counts as an error by its form, not because the word "error" occurs in the item's
        // name.
        QTest::newRow("error in a name is no error")
            << QStringList {} << QString(gym).replace(QStringLiteral("\"Gym\""), u8("\"Error tracker\""))
            << QStringList {u8("Added item: Error tracker")} << true << QString();
        // An applier that had nothing to do wrote nothing: no verified run.
        QTest::newRow("settle a cost") << QStringList {u8(RENT)}
                                       << u8(R"({"tool": "settle_income", "match_name": "Rent"})")
                                       << QStringList {u8("No changes were applied.")} << false
                                       << u8("No changes were applied.");
        // Here the applier's note itself becomes the error text.
        QTest::newRow("target not found") << QStringList {} << u8(R"({"tool": "update", "match_name": "Nope",
            "amount": 5})") << QStringList {u8("Target not found: Nope")}
                                          << false << u8("Target not found: Nope");
        QTest::newRow("unknown commit") << QStringList {} << u8(R"({"tool": "undo_commit", "commit_id": "E"})")
                                        << QStringList {u8("undo failed: Commit 'E' not found")} << false
                                        << u8("undo failed: Commit 'E' not found");
        // An empty list is a valid request that clears the targets, so the run is verified and the
        // note says "empty".
        QTest::newRow("no monitor targets") << QStringList {} << u8(R"({"tool": "set_ping_targets", "targets": []})")
                                            << QStringList {u8("Updated monitor targets: empty")} << true << QString();
        // Blanks around a target are trimmed and the empty entry is dropped, which leaves one
        // target of two.
        QTest::newRow("monitor targets") << QStringList {}
                                         << u8(R"({"tool": "set_ping_targets", "targets": [" 10.0.0.5", ""]})")
                                         << QStringList {u8("Updated monitor targets: 10.0.0.5")} << true << QString();
        // Like the duplicate plan: the second add changes nothing, but the target is there, so the
        // run is verified.
        QTest::newRow("target added twice")
            << QStringList {u8(R"({"tool": "add_ping_target", "target": "10.0.0.5"})")}
            << u8(R"({"tool": "add_ping_target", "target": "10.0.0.5"})")
            << QStringList {u8("Monitor target already exists: 10.0.0.5")} << true << QString();
        QTest::newRow("automatic target not removed")
            << QStringList {add_server("Tokyo", "127.0.0.2", "60")}
            << u8(R"({"tool": "remove_ping_target", "target": "127.0.0.2"})")
            << QStringList {u8("No changes were applied.")} << false << u8("No changes were applied.");
        // The note shows the amount with six significant digits and no trailing zeros: 12.5 stays
        // as it is, while 1000000 turns into 1e+06.
        for (const auto& [amount, shown] : {std::pair {"88", "88"}, {"12.5", "12.5"}, {"1000000", "1e+06"}}) {
            QTest::newRow(qPrintable(u8("server at %1").arg(u8(amount))))
                << QStringList {} << add_server("Tokyo", "127.0.0.2", amount)
                << QStringList {u8("Added server: Tokyo · 127.0.0.2 · yearly · USD %1").arg(u8(shown))} << true
                << QString();
        }
        // With an empty name the target serves as the name, and the note gives it once instead of
        // twice.
        QTest::newRow("server named by its target")
            << QStringList {} << add_server("", "10.0.0.9", "5")
            << QStringList {u8("Added server: 10.0.0.9 · yearly · USD 5")} << true << QString();
        QTest::newRow("server found by name and provider keeps its target")
            << QStringList {add_server("Box", "10.1.1.1", "5", R"(, "provider": "Vultr")")}
            << add_server("Box", "10.2.2.2", "7", R"(, "provider": "Vultr")")
            << QStringList {u8("Updated server: Box · 10.1.1.1 · yearly · USD 7")} << false
            << u8("server not found after apply: 10.2.2.2");
        // The first four codes are kept in the given order and "cny" is upper-cased; GBP and HKD
        // are cut. The verifier accepts the shortened list.
        QTest::newRow("six mini rate codes keep four")
            << QStringList {}
            << u8(R"({"tool": "set_mini_rate_currencies", "currencies": ["USD", "cny", "EUR", "JPY", "GBP", "HKD"]})")
            << QStringList {u8("Updated mini rate currencies: USD, CNY, EUR, JPY")} << true << QString();
        QTest::newRow("mini rate amounts")
            << QStringList {} << u8(R"({"tool": "set_mini_rate_amounts", "amounts": {"usd": " 100 "}})")
            << QStringList {u8("Updated mini rate amounts.")} << true << QString();
        // The blanks around the note are trimmed before it is stored and reported.
        QTest::newRow("schedule") << QStringList {}
                                  << u8(R"({"tool": "add_schedule_event", "date": "2026-03-05", "note": " Dentist "})")
                                  << QStringList {u8("Added schedule: 2026-03-05 · Dentist")} << true << QString();
        QTest::newRow("unknown schedule event")
            << QStringList {} << u8(R"({"tool": "remove_schedule_event", "event_id": "nope"})")
            << QStringList {u8("Schedule event not found: nope")} << false << u8("Schedule event not found: nope");
        // Without a callback from the application the tool leaves a note only. This note does not
        // count as an error, so the run stays verified; the prompt library row below behaves the
        // same way.
        QTest::newRow("no settings applier")
            << QStringList {} << u8(R"({"tool": "update_app_settings", "language": "en"})")
            << QStringList {u8("App settings callback is unavailable.")} << true << QString();
        QTest::newRow("no prompt applier")
            << QStringList {} << u8(R"({"tool": "add_prompt_category", "name": "Work"})")
            << QStringList {u8("Prompt library callback is unavailable.")} << true << QString();
        // A blank amount gets as far as the applier, which refuses it. transactions() shows the
        // other case, where the amount is absent altogether.
        QTest::newRow("transaction without an amount")
            << QStringList {} << u8(R"({"tool": "create_transaction", "amount": " ", "currency": "CNY"})")
            << QStringList {u8("transaction error: amount is required")} << false
            << u8("transaction error: amount is required");
        // Twelve monthly instalments from 10 January to 10 December. The end date belongs to the
        // schedule, so neither cancel nor uncancel may touch it, and both say so by the plan's
        // name.
        const QString phone = u8(R"({"tool": "add", "name": "Phone", "category": "debt", "billing_type": "monthly",
                "amount": 1200, "currency": "CNY", "tag": "信用卡", "start_date": "2026-01-10",
                "end_date": "2026-12-10", "installment_months": 12})");
        QTest::newRow("instalment debt not cancelled")
            << QStringList {phone} << u8(R"({"tool": "cancel", "match_name": "Phone"})")
            << QStringList {u8("Cancel failed: Phone is paid in instalments and ends with its schedule")} << false
            << u8("Cancel failed: Phone is paid in instalments and ends with its schedule");
        QTest::newRow("instalment debt not restored")
            << QStringList {phone} << u8(R"({"tool": "uncancel", "match_name": "Phone"})")
            << QStringList {u8("Restore failed: Phone is paid in instalments and ends with its schedule")} << false
            << u8("Restore failed: Phone is paid in instalments and ends with its schedule");
    }

    // Every setup step runs as its own batch and must be verified, so a broken setup is reported
    // as such and not as a wrong result of the tools under test.
    void notes()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, tools);
        FinanceActionsPage p;
        // as_const keeps the range loop from detaching the shared list.
        for (const QString& step : std::as_const(setup)) {
            const ToolExecutionResult result = p.run(step);
            QVERIFY2(result.verified, qPrintable(result.error + u8(" | ") + result.notes.join(u8(" | "))));
        }
        const ToolExecutionResult result = p.run(tools);
        QVERIFY(result.attempted);
        // QTEST compares with the column of that name in the current row, so notes, verified and
        // error need no QFETCH.
        QTEST(FinanceActionsPage::apply_notes(result), "notes");
        QTEST(result.verified, "verified");
        QTEST(result.error, "error");
        // A failed tool speaks through its notes; the page must not have shown the user a message
        // of its own.
        QVERIFY2(p.reports.isEmpty(), qPrintable(p.reports.join(u8(" | "))));
    }

    // What the notes above stand for, in the ledger and the file.
    void writes_reach_the_ledger_and_the_file()
    {
        FinanceActionsPage p;
        // Five tools run as one batch. The arg() call belongs to the last literal only, so it
        // fills in the colour of the schedule event and leaves the Gym and server texts alone.
        const ToolExecutionResult result = p.run(u8(GYM) + u8(", ") + add_server("Tokyo", "127.0.0.2", "60")
            + u8(R"(, {"tool": "set_mini_rate_currencies", "currencies": ["EUR", "USD"]},
                      {"tool": "add_ping_target", "target": "10.0.0.5"},
                      {"tool": "add_schedule_event", "date": "2026-03-05", "note": "Dentist", "color": "%1"})")
                  .arg(PINK));
        QVERIFY2(result.verified, qPrintable(result.error));
        const std::optional<finance::Plan> gym = p.ledger_plan(u8("Gym"));
        QVERIFY(gym);
        // The ledger keeps plan amounts as text, and the tool's 30 is stored as "30.0".
        QCOMPARE(gym->amount, u8("30.0"));
        QCOMPARE(gym->currency, u8("USD"));
        // A server's plan is named after its target; the server's display name goes into the
        // plan's notes.
        const std::optional<finance::Plan> server = p.ledger_plan(u8("127.0.0.2"));
        QVERIFY(server);
        QCOMPARE(server->tag, u8("服务器"));
        QCOMPARE(server->start_date, u8("2026-03-01"));  // the page's today
        QCOMPARE(server->notes, u8("Tokyo"));
        // Read once, after the whole batch, so the checks below look at one state of the file.
        const Json store = p.store();
        QCOMPARE(store["servers"].size(), std::size_t(1));
        JSON_EQ(store["servers"][0]["target"], Json("127.0.0.2"));
        JSON_EQ(store["ping_targets"], Json::array({"10.0.0.5"}));
        JSON_EQ(store["mini_rate_currencies"], Json::array({"EUR", "USD"}));
        JSON_EQ(store["schedule_events"][0]["note"], Json("Dentist"));
        JSON_EQ(store["schedule_events"][0]["color"], Json(PINK.toStdString()));
        // The cards must show the new state too, not just the file.
        QCOMPARE(p.mini()->currencies(), (QStringList {u8("EUR"), u8("USD")}));
        QCOMPARE(p.timeline()->get_events().size(), 1);
        // The monitor shows the server first, then the user's own target.
        QCOMPARE(p.monitor()->targets(), (QStringList {u8("127.0.0.2"), u8("10.0.0.5")}));
        QVERIFY(p.monitor()->is_auto_target(u8("127.0.0.2")));
    }

    void schedule_updates_and_removals()
    {
        FinanceActionsPage p;
        QVERIFY(p.run(u8(R"({"tool": "add_schedule_event", "date": "2026-03-05", "note": "Dentist",
            "detail": "Bring the card", "color": "%1"})")
                          .arg(GREEN))
                    .verified);
        // The id is made when the event is added, so it is read back here for the update and the
        // removal.
        const ScheduleEvent added = p.timeline()->get_events().first();
        // Only the date and the note are named. The detail and the colour must survive, since a
        // field left out means "keep".
        ToolExecutionResult result = p.run(u8(R"({"tool": "update_schedule_event", "event_id": "%1",
            "date": "2026-03-06", "note": "Dentist at 9"})")
                                               .arg(added.id));
        QCOMPARE(
            FinanceActionsPage::apply_notes(result), QStringList {u8("Updated schedule: 2026-03-06 · Dentist at 9")});
        const ScheduleEvent updated = p.timeline()->get_events().first();
        // The same id and creation time show that the event was changed in place, not removed and
        // added again.
        QCOMPARE(updated.id, added.id);
        QCOMPARE(updated.created_at, added.created_at);
        QCOMPARE(updated.detail, u8("Bring the card"));  // kept: the tool gave none
        QCOMPARE(updated.color, GREEN);
        JSON_EQ(p.store()["schedule_events"][0]["date"], Json("2026-03-06"));
        result = p.run(u8(R"({"tool": "remove_schedule_event", "event_id": "%1"})").arg(added.id));
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Removed schedule: %1").arg(added.id)});
        QVERIFY(p.timeline()->get_events().isEmpty());
        // The last removal leaves an empty array in the file, not an absent key.
        JSON_EQ(p.store()["schedule_events"], Json::array());
    }

    void server_exists_at_amount_zero()
    {
        // A server record without its plan (an older file).
        FinanceActionsPage p(R"({"servers": [{"id": "s1", "name": "Tokyo", "target": "t.example.com",
            "billing_amount": 60, "billing_cycle": "yearly", "currency": "USD"}]})");
        // An empty name and amount 0 carry no information, so they must not overwrite the stored
        // Tokyo and 60.
        const QString again = add_server("", "t.example.com", "0");
        ToolExecutionResult result = p.run(again);
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Server already exists: t.example.com")});
        QVERIFY2(result.verified, qPrintable(result.error));
        QCOMPARE(p.page->servers().first().billing_amount, 60.0);
        QCOMPARE(p.page->servers().first().name, u8("Tokyo"));
        // The plan was absent from the ledger and is made from the server record: 60 a year, not
        // the 0 of the tool.
        std::optional<finance::Plan> plan = p.ledger_plan(u8("t.example.com"));
        QVERIFY(plan);
        QCOMPARE(plan->amount, u8("60.0"));
        QCOMPARE(plan->billing_type, u8("yearly"));

        // Cancelled, then named again: active again, still "already exists".
        QVERIFY(p.run(u8(R"({"tool": "cancel", "match_name": "t.example.com"})")).verified);
        // Being cancelled means having an end date, so the renewed add has to clear it.
        QVERIFY(!p.ledger_plan(u8("t.example.com"))->end_date.isEmpty());
        const qsizetype commits = p.commit_count();
        result = p.run(again);
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Server already exists: t.example.com")});
        plan = p.ledger_plan(u8("t.example.com"));
        QVERIFY(plan->end_date.isEmpty());
        // Clearing the end date is a single change of a plan and so a single commit, although the
        // note is the same as for no change at all.
        QCOMPARE(p.commit_count(), commits + 1);
        // Named a third time nothing differs: no commit.
        QVERIFY(p.run(again).verified);
        QCOMPARE(p.commit_count(), commits + 1);
    }

    // Each row changes one field of a copy of the Gym plan; an empty field name changes nothing.
    // Name case and outer blanks are ignored, while start, tag, billing, currency and category
    // must match.
    void duplicates_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("same") << QString() << QString() << true;
        QTest::newRow("name in other case and blanks") << u8("name") << u8("  gYM ") << true;
        // 30.0000004 rounds to 30.000000 at six decimal places and so equals 30. The next row's
        // 30.000001 differs in the sixth place and counts as another plan.
        QTest::newRow("amount within six places") << u8("amount") << u8("30.0000004") << true;
        QTest::newRow("amount beyond six places") << u8("amount") << u8("30.000001") << false;
        QTest::newRow("other start") << u8("start_date") << u8("2026-02-02") << false;
        QTest::newRow("other tag") << u8("tag") << u8("其他") << false;
        QTest::newRow("other billing") << u8("billing_type") << u8("yearly") << false;
        QTest::newRow("other currency") << u8("currency") << u8("EUR") << false;
        QTest::newRow("other category") << u8("category") << u8("income") << false;
    }

    void duplicates()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, duplicate);
        const SubscriptionItem plan = SubscriptionItem::create(
            u8("Gym"), u8("cost"), u8("monthly"), 30, u8("USD"), u8("2026-02-01"), QString(), 1, QString(), u8("生活"));
        SubscriptionItem candidate = plan;
        // A different id makes sure that the match rests on the plan's data.
        candidate.id = u8("other");
        if (field == u"name")
            candidate.name = value;
        else if (field == u"amount")
            candidate.amount = value.toDouble();
        else if (field == u"start_date")
            candidate.start_date = value;
        else if (field == u"tag")
            candidate.tag = value;
        else if (field == u"billing_type")
            candidate.billing_type = value;
        else if (field == u"currency")
            candidate.currency = value;
        else if (field == u"category")
            candidate.category = value;
        QCOMPARE(_has_equivalent_ai_subscription({plan}, candidate), duplicate);
        // Whatever the row changes, a plan with an end date never counts as the existing twin.
        // This is why a cancelled plan can be added again.
        SubscriptionItem cancelled = plan;
        cancelled.end_date = u8("2026-02-28");
        QVERIFY(!_has_equivalent_ai_subscription({cancelled}, candidate));
    }

    // The expected numbers are positions in the list built in matching(), and -1 means no match.
    // Reordering that list means changing these rows as well.
    void matching_data()
    {
        QTest::addColumn<QString>("match_id");
        QTest::addColumn<QString>("match_name");
        QTest::addColumn<int>("index");
        // The name alone would lead to index 1, but p3 is a known id and decides.
        QTest::newRow("id wins over the name") << u8("p3") << u8("Gym") << 3;
        // p0 comes first and has the same name, but it ended on 2026-01-31; p1 has no end date and
        // is preferred.
        QTest::newRow("active plan before a cancelled one") << QString() << u8("Gym") << 1;
        // Both plans named Old have ended, at index 2 and 4. Position decides, not the later end
        // date.
        QTest::newRow("only cancelled ones: the first") << QString() << u8("Old") << 2;
        QTest::newRow("name is exact") << QString() << u8("gym") << -1;
        // An id of blanks counts as not given, so the trimmed name is used.
        QTest::newRow("blanks trimmed") << u8("  ") << u8(" Gym ") << 1;
        QTest::newRow("unknown id falls back to the name") << u8("nope") << u8("Gym") << 1;
        QTest::newRow("nothing given") << QString() << QString() << -1;
    }

    void matching()
    {
        QFETCH(QString, match_id);
        QFETCH(QString, match_name);
        // Sets an id, a name, an end date and a cost category; an empty end date makes the plan
        // active.
        auto plan = [](const char* id, const char* name, const char* end) {
            SubscriptionItem item;
            item.id = u8(id);
            item.name = u8(name);
            item.category = u8("cost");
            item.end_date = u8(end);
            return item;
        };
        const QList<SubscriptionItem> plans = {plan("p0", "Gym", "2026-01-31"), plan("p1", "Gym", ""),
            plan("p2", "Old", "2025-12-31"), plan("p3", "Other", ""), plan("p4", "Old", "2025-11-30")};
        QTEST(_find_ai_target_index(plans, match_id, match_name), "index");
    }

    // Each row is an update with the fields it names, the one field to look at afterwards and its
    // expected text. The rows separate a field left out, a zero that counts and a zero that is
    // ignored.
    void merge_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // The plan: an income of 1000 EUR, day 15, 3 instalments, tax 10,
        // interest 2, ending 2026-12-31, noted, settled, tag 工资.
        QTest::newRow("amount 0 counts") << u8(R"({"amount": 0})") << u8("amount") << u8("0");
        // Together with the row above: an absent amount keeps 1000, while an explicit 0 replaces
        // it.
        QTest::newRow("amount left out") << u8(R"({"name": "Pay"})") << u8("amount") << u8("1000");
        // There is no day 0, so 0 is treated as not given. A day that is too large is clamped
        // instead: 40 becomes 31.
        QTest::newRow("day 0 keeps") << u8(R"({"day_of_month": 0})") << u8("day_of_month") << u8("15");
        QTest::newRow("day clamped") << u8(R"({"day_of_month": 40})") << u8("day_of_month") << u8("31");
        // As with the day, 0 instalments keep the old 3; only a positive number replaces it.
        QTest::newRow("instalments 0 keep")
            << u8(R"({"installment_months": 0})") << u8("installment_months") << u8("3");
        QTest::newRow("instalments given") << u8(R"({"installment_months": 6})") << u8("installment_months") << u8("6");
        QTest::newRow("tax left out") << u8(R"({"amount": 5})") << u8("tax_rate") << u8("10");
        // A tax rate of 0 is a real rate and replaces the 10, unlike a day or an instalment count
        // of 0.
        QTest::newRow("tax 0 counts") << u8(R"({"tax_rate": 0})") << u8("tax_rate") << u8("0");
        QTest::newRow("interest left out") << u8(R"({"amount": 5})") << u8("interest_rate") << u8("2");
        QTest::newRow("empty name keeps") << u8(R"({"name": " "})") << u8("name") << u8("Salary");
        QTest::newRow("name trimmed") << u8(R"({"name": " Pay "})") << u8("name") << u8("Pay");
        // A category outside the known ones is ignored and the old one kept; the rest of the
        // update is not refused for it. Billing types follow the same rule.
        QTest::newRow("invalid category keeps") << u8(R"({"category": "gift"})") << u8("category") << u8("income");
        QTest::newRow("invalid billing keeps")
            << u8(R"({"billing_type": "weekly"})") << u8("billing_type") << u8("monthly");
        QTest::newRow("currency upper-cased") << u8(R"({"currency": " usd"})") << u8("currency") << u8("USD");
        QTest::newRow("empty currency keeps") << u8(R"({"currency": ""})") << u8("currency") << u8("EUR");
        // The tag is checked against the category the plan has after the merge. 服务器 is no tag for
        // income, so it becomes 其他; in the next row the category changes to cost as well, and the
        // tag is accepted.
        QTest::newRow("tag not of the category") << u8(R"({"tag": "服务器"})") << u8("tag") << u8("其他");
        QTest::newRow("tag of the new category")
            << u8(R"({"category": "cost", "tag": "服务器"})") << u8("tag") << u8("服务器");
        // The old tag 工资 does not belong to debt and none was given, so the plan gets 花呗, not the
        // 其他 used for an unsuitable tag in the update.
        QTest::newRow("old tag after a category change") << u8(R"({"category": "debt"})") << u8("tag") << u8("花呗");
        QTest::newRow("end date kept") << u8(R"({"amount": 5})") << u8("end_date") << u8("2026-12-31");
        QTest::newRow("notes kept") << u8(R"({"amount": 5})") << u8("notes") << u8("from work");
        QTest::newRow("settled kept") << u8(R"({"amount": 5})") << u8("settled_at") << u8("2026-02-15T10:00:00");
        QTest::newRow("new end date") << u8(R"({"end_date": "2027-01-31"})") << u8("end_date") << u8("2027-01-31");
        // The plan is already settled on 2026-02-15, so an expected date has no meaning any more
        // and is emptied even though the update gives one.
        QTest::newRow("expected cleared by the settled date")
            << u8(R"({"expected_settlement_date": "2026-04-01"})") << u8("expected_settlement_date") << QString();
        // Settlement dates exist for income only; changing the category to cost empties them.
        QTest::newRow("settlement dates cleared off income")
            << u8(R"({"category": "cost"})") << u8("settled_at") << QString();
    }

    void merge()
    {
        QFETCH(QString, entry);
        QFETCH(QString, field);
        SubscriptionItem plan = SubscriptionItem::create(u8("Salary"), u8("income"), u8("monthly"), 1000, u8("EUR"),
            u8("2025-01-15"), u8("2026-12-31"), 15, u8("from work"), u8("工资"), 10, 3, 2, u8("2026-02-15T10:00:00"));
        // The opening brace of the entry is replaced by the tool's head, which ends in a comma. An
        // entry must therefore start with "{" and hold at least one field, or the result is no
        // valid JSON.
        const QString tool_json = QString(entry).replace(0, 1, u8(R"({"tool": "update", "match_name": "Salary", )"));
        // The update goes through the real parser, because the merge depends on how an absent
        // field differs from a zero or an empty one.
        const std::optional<ToolCall> tool = _parse_tool_call(parse_json(tool_json.toStdString()).value());
        QVERIFY(tool);
        const SubscriptionItem merged
            = _merge_ai_subscription(plan, std::get<UpdateSubscriptionTool>(*tool), _default_tag_categories());
        QCOMPARE(merged.id, plan.id);
        // All fields are turned into text so that one string column can hold any expected value;
        // 1000.0 reads "1000" here, unlike the ledger's "1000.0".
        const QMap<QString, QString> fields = {
            {u8("name"), merged.name},
            {u8("category"), merged.category},
            {u8("billing_type"), merged.billing_type},
            {u8("amount"), QString::number(merged.amount)},
            {u8("currency"), merged.currency},
            {u8("day_of_month"), QString::number(merged.day_of_month)},
            {u8("installment_months"), QString::number(merged.installment_months)},
            {u8("tax_rate"), QString::number(merged.tax_rate)},
            {u8("interest_rate"), QString::number(merged.interest_rate)},
            {u8("tag"), merged.tag},
            {u8("end_date"), merged.end_date},
            {u8("notes"), merged.notes},
            {u8("settled_at"), merged.settled_at},
            {u8("expected_settlement_date"), merged.expected_settlement_date},
        };
        // value() gives an empty string for an unknown key, which would satisfy the rows that
        // expect an empty date. A misspelt field name must fail here first.
        QVERIFY2(fields.contains(field), qPrintable(field));
        QTEST(fields.value(field), "value");
    }

    // An update naming one field changes that field in the ledger, and a
    // cancelled plan stays cancelled.
    void partial_update_keeps_the_rest()
    {
        FinanceActionsPage p;
        QVERIFY(p.run(u8(R"({"tool": "add", "name": "Pay", "category": "income", "billing_type": "monthly",
            "amount": 1000, "currency": "EUR", "tag": "工资", "start_date": "2025-01-15", "notes": "from work",
            "expected_settlement_date": "2026-03-15", "tax_rate": 10})"))
                    .verified);
        // An explicit end date is used as given, without moving it to the end of a billing period.
        QVERIFY(p.run(u8(R"({"tool": "cancel", "match_name": "Pay", "end_date": "2026-06-30"})")).verified);
        // Pay now has an end date, but it is the only plan of that name, so the update still finds
        // it and must not reopen it.
        const ToolExecutionResult result = p.run(u8(R"({"tool": "update", "match_name": "Pay", "amount": 1200})"));
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Updated item: Pay")});
        const std::optional<finance::Plan> plan = p.ledger_plan(u8("Pay"));
        QVERIFY(plan);
        QCOMPARE(plan->amount, u8("1200.0"));
        QCOMPARE(plan->end_date, u8("2026-06-30"));
        QCOMPARE(plan->notes, u8("from work"));
        QCOMPARE(plan->expected_settlement_date, u8("2026-03-15"));
        QCOMPARE(plan->tax_rate, u8("10.0"));
        // Only uncancel and mark_unsettled clear.
        QVERIFY(p.run(u8(R"({"tool": "uncancel", "match_name": "Pay"})")).verified);
        QVERIFY(p.ledger_plan(u8("Pay"))->end_date.isEmpty());
    }

    // The tool gives no date, so the time comes from the page's fixed clock, 2026-03-01 09:30. The
    // plan on show and the plan in the ledger must carry the same stamp.
    void settling_income_by_the_page_clock()
    {
        FinanceActionsPage p;
        QVERIFY(p.run(u8(R"({"tool": "add", "name": "Pay", "category": "income", "billing_type": "monthly",
            "amount": 1000, "currency": "EUR", "tag": "工资", "start_date": "2025-01-15"})"))
                    .verified);
        ToolExecutionResult result = p.run(u8(R"({"tool": "settle_income", "match_name": "Pay"})"));
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Settled income: Pay")});
        QCOMPARE(p.shown(u8("Pay"))->settled_at, u8("2026-03-01T09:30:00"));
        QCOMPARE(p.ledger_plan(u8("Pay"))->settled_at, u8("2026-03-01T09:30:00"));
        // Undoes the settlement by emptying the stamp; the plan itself stays.
        result = p.run(u8(R"({"tool": "mark_unsettled", "match_name": "Pay"})"));
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Marked income unsettled: Pay")});
        QVERIFY(p.ledger_plan(u8("Pay"))->settled_at.isEmpty());
    }

    void cancel_and_delete()
    {
        FinanceActionsPage p;
        QVERIFY(p.run(u8(GYM)).verified);
        // Without an end date the plan ends with the period holding today (2026-03-01).
        ToolExecutionResult result = p.run(u8(R"({"tool": "cancel", "match_name": "Gym"})"));
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Cancelled item: Gym")});
        // Monthly periods from 2026-02-01 run to 28 February and then from 1 to 31 March. Today is
        // the first day of the second one, so the plan ends on 2026-03-31.
        QCOMPARE(p.ledger_plan(u8("Gym"))->end_date, u8("2026-03-31"));
        // Deleting works on a cancelled plan too, because the search by name falls back to ended
        // plans when no active one matches.
        result = p.run(u8(R"({"tool": "delete", "match_name": "Gym"})"));
        QCOMPARE(FinanceActionsPage::apply_notes(result), QStringList {u8("Deleted item: Gym")});
        QVERIFY(!p.ledger_plan(u8("Gym")));
        QVERIFY(!p.shown(u8("Gym")));
    }

    void one_commit_per_changed_plan()
    {
        FinanceActionsPage p;
        // Water is a copy of Rent under another name, so its amount is already the 900 that the
        // batch sets below.
        QVERIFY(p.run(u8(RENT) + u8(", ") + QString(u8(RENT)).replace(u8("Rent"), u8("Water"))).verified);
        // Taken after the setup, so its own commits are not counted.
        const qsizetype before = p.commit_count();
        // Two adds, a change of Rent, an update that changes nothing and a
        // tool passed over: three plans differ from the ledger.
        const ToolExecutionResult result = p.run(u8(GYM) + u8(R"(,
            {"tool": "add", "name": "Pool", "category": "cost", "billing_type": "yearly", "amount": 200,
             "currency": "EUR", "tag": "生活", "start_date": "2026-01-01"},
            {"tool": "update", "match_name": "Rent", "amount": 950},
            {"tool": "update", "match_name": "Water", "amount": 900},
            {"tool": "settle_income", "match_name": "Rent"})"));
        // The settle_income on a cost does nothing here either, but other tools in the batch did
        // write, so the run is verified.
        QVERIFY2(result.verified, qPrintable(result.error));
        // Water has a note although nothing changed, and the skipped settle has none. Notes follow
        // the tools, while commits follow the differences: Gym, Pool and Rent.
        QCOMPARE(FinanceActionsPage::apply_notes(result),
            (QStringList {
                u8("Added item: Gym"), u8("Added item: Pool"), u8("Updated item: Rent"), u8("Updated item: Water")}));
        QCOMPARE(p.commit_count(), before + 3);
        QCOMPARE(p.ledger_plan(u8("Rent"))->amount, u8("950.0"));
        QVERIFY(p.ledger_plan(u8("Gym")));
        QVERIFY(p.ledger_plan(u8("Pool")));
        // The page's plans are the ledger's.
        QCOMPARE(p.page->plan_items().size(), 4);
    }

    void first_verify_failure_wins()
    {
        FinanceActionsPage p;
        // All three tools fail. Had the notes been checked first, the error could have been
        // "Target not found: Nope".
        const ToolExecutionResult result = p.run(u8(R"(
            {"tool": "add", "name": "Unnamed", "category": "cost", "billing_type": "monthly", "amount": 5,
             "currency": "USD", "tag": "生活"},
            {"tool": "update", "match_name": "Nope", "amount": 5},
            {"tool": "add", "name": "undefined", "category": "cost", "billing_type": "monthly", "amount": 6,
             "currency": "USD", "tag": "生活"})"));
        QVERIFY(!result.verified);
        // The tools are checked before the notes, in order.
        QCOMPARE(result.error, u8("item not found after apply: Unnamed"));
    }

    // The tool asks for 19.99. A stored 19.99009 is 0.00009 away and passes; 19.9901 is 0.0001
    // away and does not, so the difference must stay below 0.0001.
    void add_tolerance_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("ok");
        QTest::newRow("19.99009") << 19.99009 << true;
        QTest::newRow("19.9901") << 19.9901 << false;
    }

    void add_tolerance()
    {
        QFETCH(double, stored);
        FinanceActionsPage p;
        // The plan is put straight on the card, without the ledger or the applier, so the outcome
        // depends on verify() alone.
        p.plans_card()->set_items({SubscriptionItem::create(u8("Music"), u8("cost"), u8("monthly"), stored, u8("USD"),
            u8("2026-01-01"), QString(), 1, QString(), u8("软件"))});
        // The currency is given in lower case and must still match the stored USD. No start date
        // is given, and the plan is found without one.
        const ToolCalls tools = parse_tool_envelope(envelope(u8(R"({"tool": "add", "name": "Music",
            "category": "cost", "billing_type": "monthly", "amount": 19.99, "currency": "usd"})")))
                                    .tools;
        // If the parser dropped the tool, verify() would have nothing to check and the row would
        // prove nothing.
        QCOMPARE(tools.size(), 1);
        // The note is supplied by hand and claims success in both rows; the verifier has to find
        // the difference in the plans themselves.
        const auto [ok, error] = p.tools.verify(tools, {u8("Added item: Music")});
        QTEST(ok, "ok");
        QCOMPARE(error, ok ? QString() : u8("item not found after apply: Music"));
    }

    // The batch's plan changes reach the ledger before its undo, and after
    // the undo the page goes on from the ledger: a later change never
    // brings an undone plan back.
    void undo_sees_the_batch_and_is_kept()
    {
        FinanceActionsPage p;
        QVERIFY(p.run(u8(RENT)).verified);
        QVERIFY(p.run(u8(GYM)).verified);
        // The newest commit comes first in the list, so Gym has to be added after Rent for this to
        // be its id.
        const QString gym_commit = p.service->list_commits(1).front().id;

        // The order is the point: a plan change before the undo, the undo of Gym, then another
        // change of Rent. The last one must start from the ledger after the undo, or writing the
        // page's older plans would bring Gym back.
        ToolExecutionResult result = p.run(u8(R"({"tool": "update", "match_name": "Rent", "amount": 950},
            {"tool": "undo_commit", "commit_id": "%1"},
            {"tool": "update", "match_name": "Rent", "notes": "flat"})")
                                               .arg(gym_commit));
        QVERIFY2(result.verified, qPrintable(result.error));
        const QStringList notes = FinanceActionsPage::apply_notes(result);
        QCOMPARE(notes.size(), 3);
        QCOMPARE(notes[0], u8("Updated item: Rent"));
        // The new commit's id differs in each run, so only the fixed start of the note is
        // compared.
        QVERIFY2(notes[1].startsWith(u8("undo_commit new_commit_id=")), qPrintable(notes[1]));
        QCOMPARE(notes[2], u8("Updated item: Rent"));
        QVERIFY(!p.ledger_plan(u8("Gym")));
        QVERIFY(!p.shown(u8("Gym")));
        // Both changes of Rent survive: the amount from before the undo and the notes from after
        // it.
        QCOMPARE(p.ledger_plan(u8("Rent"))->amount, u8("950.0"));
        QCOMPARE(p.ledger_plan(u8("Rent"))->notes, u8("flat"));

        // The user's own next plan change keeps the undo.
        QList<SubscriptionItem> items = p.page->plan_items();
        // With Gym undone, Rent is the only plan left and therefore the first.
        items.first().amount = 990;
        p.user_changes(items);
        QVERIFY(!p.ledger_plan(u8("Gym")));
        QCOMPARE(p.ledger_plan(u8("Rent"))->amount, u8("990.0"));
    }

    void transactions()
    {
        FinanceActionsPage p;
        // Direction, date and account are left out, so the checks below cover what is filled in:
        // an expense, dated today, on an account made for the currency.
        ToolExecutionResult result = p.run(u8(R"({"tool": "create_transaction", "amount": "12.50",
            "currency": "CNY", "description": " Lunch ", "counterparty": "Cafe"})"));
        QVERIFY2(result.verified, qPrintable(result.error));
        const QStringList notes = FinanceActionsPage::apply_notes(result);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].startsWith(u8("create_transaction commit_id=")), qPrintable(notes[0]));
        const std::vector<finance::Transaction> transactions = p.service->list_transactions();
        QCOMPARE(transactions.size(), std::size_t(1));
        // The amount is passed as text and keeps its trailing zero: "12.50", where a plan's number
        // would be written as "12.5".
        QCOMPARE(transactions[0].amount, u8("12.50"));
        QCOMPARE(transactions[0].direction, u8("expense"));
        QCOMPARE(transactions[0].date, u8("2026-03-01"));  // the page's today
        QCOMPARE(transactions[0].description, u8("Lunch"));
        QCOMPARE(transactions[0].source, u8("ai"));
        const std::vector<finance::Account> accounts = p.service->list_accounts();
        QCOMPARE(accounts.size(), std::size_t(1));
        QCOMPARE(accounts[0].name, u8("默认 CNY"));
        // The account did not exist before; it was created for this posting and the transaction
        // refers to it.
        QCOMPARE(transactions[0].account_id, accounts[0].id);

        // No amount at all: the validator drops the tool; a blank one gets the
        // applier's note. Neither posts anything.
        result = p.run(u8(R"({"tool": "create_transaction", "currency": "CNY"})"));
        QVERIFY(!result.verified);
        // Three tools in one batch: a blank amount, one that is not a number, and a plan. The two
        // refusals must not stop the plan from being added.
        result = p.run(u8(R"({"tool": "create_transaction", "amount": "", "currency": "CNY"},
            {"tool": "create_transaction", "amount": "abc", "currency": "CNY"}, )")
            + u8(GYM));
        const QStringList failed = FinanceActionsPage::apply_notes(result);
        QCOMPARE(failed.size(), 3);
        QCOMPARE(failed[0], u8("transaction error: amount is required"));
        // Only the prefix is fixed here; the rest is the message of whatever refused "abc".
        QVERIFY2(failed[1].startsWith(u8("transaction error: ")), qPrintable(failed[1]));
        QCOMPARE(failed[2], u8("Added item: Gym"));  // the batch went on
        // With two failures in the batch, the error is that of the first.
        QCOMPARE(result.error, u8("transaction error: amount is required"));
        // Still the one lunch from the start: neither refused tool has posted anything.
        QCOMPARE(p.service->list_transactions().size(), std::size_t(1));
    }

    void a_tool_that_throws_leaves_a_note()
    {
        DashboardCallbacks callbacks;
        // The callbacks go to the page's constructor, so the throwing one has to be in place
        // before the page is built.
        callbacks.apply_app_settings_action
            = [](const UpdateAppSettingsTool&) -> QStringList { throw std::runtime_error("settings are locked"); };
        FinanceActionsPage p({}, callbacks);
        const ToolExecutionResult result
            = p.run(u8(R"({"tool": "update_app_settings", "language": "en"}, )") + u8(GYM));
        // The exception ends its own tool only. It is caught and turned into a note with the
        // tool's name and the exception's text, and the next tool runs.
        QCOMPARE(FinanceActionsPage::apply_notes(result),
            (QStringList {u8("error: update_app_settings: settings are locked"), u8("Added item: Gym")}));
        QCOMPARE(result.error, u8("error: update_app_settings: settings are locked"));
        QVERIFY(p.ledger_plan(u8("Gym")));
    }

    void ledger_write_error_becomes_a_note()
    {
        FinanceActionsPage p;
        // Rent must be in the ledger before the trigger exists, since the trigger refuses every
        // new row in plans.
        QVERIFY(p.run(u8(RENT)).verified);
        // Makes the ledger fail inside a write, with a known message that can be looked for in the
        // note.
        finance::execute_sql(p.service->db().conn(),
            "CREATE TRIGGER no_new_plans BEFORE INSERT ON plans BEGIN SELECT RAISE(ABORT, 'plans are locked'); END");
        // Two plan changes and one change to the dashboard file. They are stored separately, so
        // the failure of the first two must not take the third along.
        const ToolExecutionResult result
            = p.run(u8(GYM) + u8(R"(, {"tool": "update", "match_name": "Rent", "amount": 950},
                              {"tool": "add_ping_target", "target": "10.0.0.5"})"));
        const QStringList notes = FinanceActionsPage::apply_notes(result);
        // One note for each tool and a fourth with the ledger's own message.
        QCOMPARE(notes.size(), 4);
        // The plan changes the ledger did not take say so; the target was written.
        QCOMPARE(notes[0], u8("failed: Added item: Gym (not written)"));
        // Only Gym's insert is refused by the trigger's rule for new plans, but Rent's change was
        // due in the same batch and is reported as not written too.
        QCOMPARE(notes[1], u8("failed: Updated item: Rent (not written)"));
        QCOMPARE(notes[2], u8("Added monitor target: 10.0.0.5"));
        // written_notes() leaves out the failed and error notes, which gives the list of what
        // really took effect.
        QCOMPARE(written_notes(result.notes), QStringList {u8("Added monitor target: 10.0.0.5")});
        QVERIFY2(notes[3].startsWith(u8("error: ledger write: ")) && notes[3].contains(u8("plans are locked")),
            qPrintable(notes[3]));
        QVERIFY(!result.verified);
        // The plans are the ledger's again: Gym never made it; the rest stays.
        QVERIFY(!p.shown(u8("Gym")));
        QVERIFY(p.shown(u8("Rent")));
        JSON_EQ(p.store()["ping_targets"], Json::array({"10.0.0.5"}));
        // The failure is told in the notes and the verdict; the page shows no extra message for
        // it.
        QVERIFY2(p.reports.isEmpty(), qPrintable(p.reports.join(u8(" | "))));
    }

    void dashboard_write_error_becomes_a_note()
    {
        FinanceActionsPage p;
        // The file's folder turns into a file: no save can succeed.
        const QString store = p.data.file(QStringLiteral("dashboard.json"));
        // Shows that saving works before the obstacle is set up, so the later failure comes from
        // the obstacle alone.
        QVERIFY(p.page->save_state());
        QFile::remove(store);
        // dashboard.json itself is now a folder with another folder inside, so it can neither be
        // opened for writing nor replaced by a file.
        QVERIFY(QDir().mkpath(store + u8("/blocked")));
        const ToolExecutionResult result = p.run(u8(R"({"tool": "add_ping_target", "target": "10.0.0.5"})"));
        const QStringList notes = FinanceActionsPage::apply_notes(result);
        QCOMPARE(notes.size(), 2);
        // The note of the tool stays as it was, because the target was added on the page. The
        // failed save is told by a note of its own, and that makes the run unverified.
        QCOMPARE(notes[0], u8("Added monitor target: 10.0.0.5"));
        QVERIFY2(notes[1].startsWith(u8("error: dashboard save: ")), qPrintable(notes[1]));
        QVERIFY(!result.verified);
        QCOMPARE(p.reports.size(), 1);  // the page's own message, once
    }

    void monitor_deletes_a_server_everywhere()
    {
        FinanceActionsPage p;
        // Two servers, so that the checks can tell removing one from removing all.
        QVERIFY(
            p.run(add_server("Tokyo", "127.0.0.2", "60") + u8(", ") + add_server("Osaka", "127.0.0.3", "30")).verified);
        QVERIFY(p.ledger_plan(u8("127.0.0.2")));
        QMenu* menu = p.monitor()->_row_menu(u8("127.0.0.2"));
        // The action is found by its object name, which does not depend on the language; the label
        // is checked separately.
        QAction* remove = menu->findChild<QAction*>(QStringLiteral("remove"));
        QVERIFY(remove);
        QVERIFY(remove->isVisible());
        QCOMPARE(remove->text(), u8("Delete server"));
        remove->trigger();
        // The menu belongs to the caller. It may go only after the trigger, because the action is
        // its child.
        delete menu;

        // The deletion has to reach four places: the ledger, the page's servers, the file and the
        // monitor. The other server stays in each of them.
        QVERIFY(!p.ledger_plan(u8("127.0.0.2")));
        QVERIFY(p.ledger_plan(u8("127.0.0.3")));
        QCOMPARE(p.page->servers().size(), 1);
        QCOMPARE(p.store()["servers"].size(), std::size_t(1));
        JSON_EQ(p.store()["servers"][0]["target"], Json("127.0.0.3"));
        QCOMPARE(p.monitor()->targets(), QStringList {u8("127.0.0.3")});
        // Case and blanks do not matter; an unknown target changes nothing.
        const qsizetype commits = p.commit_count();
        p.page->_remove_server_everywhere(u8("  nothing.example.com "));
        p.page->_remove_server_everywhere(QString());
        // Neither the unknown target nor the empty one may match anything, so the ledger gets no
        // commit.
        QCOMPARE(p.commit_count(), commits);
        // Sends the monitor's signal without a menu. This checks the connection to the page, and
        // the blanks around the target must be trimmed before the comparison.
        emit p.monitor()->server_remove_requested(u8(" 127.0.0.3 "));
        QVERIFY(p.page->servers().isEmpty());
        QVERIFY(!p.ledger_plan(u8("127.0.0.3")));
    }

    void an_applied_batch_refreshes_the_detail_dialog()
    {
        FinanceActionsPage p;
        auto* card = qobject_cast<FinanceDashboardTabs*>(p.page->finance_card());
        QVERIFY(card);
        // The dialog must already be open, since the test is about refreshing what it shows.
        card->_open_detail_dialog();
        // A QPointer turns null if the old content is deleted, so the comparison after the batch
        // never uses a dangling address.
        QPointer<QWidget> before = card->detail_dialog()->chart_content();
        QVERIFY(p.run(u8(RENT)).verified);
        // A refresh builds a new content widget, so a different pointer is the proof that it
        // happened.
        QVERIFY(card->detail_dialog()->chart_content() != before.data());
        // A batch with nothing to note leaves the dialog alone.
        before = card->detail_dialog()->chart_content();
        // With no tools there are no notes and no refresh, so the content must be the very same
        // widget.
        p.tools.apply({});
        QCOMPARE(card->detail_dialog()->chart_content(), before.data());
    }

    void apply_on_its_own_validates()
    {
        FinanceActionsPage p;
        // Straight from the parser: no currency, an unknown tag, a repeated add.
        const ToolCalls tools = parse_tool_envelope(envelope(u8(R"(
            {"tool": "add", "name": "Gym", "category": "cost", "billing_type": "monthly", "amount": 30, "tag": "x"},
            {"tool": "add", "name": "Gym", "category": "cost", "billing_type": "monthly", "amount": 30, "tag": "x"})")))
                                    .tools;
        // Calls apply() directly, without the steps of p.run() before it, so the clean-up of the
        // tools has to happen inside apply() itself.
        const QStringList notes = p.tools.apply(tools);
        QVERIFY(notes.contains(u8("Added item: Gym")));
        // The second add is removed before anything is applied. That is why this is a validator's
        // note and not the "Skipped duplicate item" of the applier.
        QVERIFY(notes.contains(u8("AI validator removed duplicate tool: Gym")));
        const std::optional<finance::Plan> gym = p.ledger_plan(u8("Gym"));
        QVERIFY(gym);
        QCOMPARE(gym->currency, u8("USD"));  // the page's settlement currency
        // "x" is no known tag, so the plan gets 其他, as in a merge with an unsuitable tag.
        QCOMPARE(gym->tag, u8("其他"));
        QCOMPARE(p.service->list_plans(false).size(), std::size_t(1));
    }
};

// Supplies main() with the application object the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(FinanceActionsTest)
#include "test_finance_actions.moc"
