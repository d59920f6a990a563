// The plans card: its sums in the settlement currency, its groups and
// sections, every row action, the countries of server plans, and a change
// carried through the page into the ledger.

#include "dashboard/collapsible_section.h"
#include "dashboard/dashboard_page.h"
#include "dashboard/plan_rows.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "plans_test_util.h"
#include "test_env.h"
#include "widgets/reorder_kit.h"
#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// A card with the built-in tag lists, answering through its script.
struct Card
{
    // The clock is set before the card is built, so the card sees the test's day from its first
    // fill. Tags and language follow before a test hands in items, so the sections start with the
    // right groups and labels.
    explicit Card(const QString& lang = QStringLiteral("en"), const char* today = "2024-04-10")
    {
        script.now = clock_at(today);
        card = std::make_unique<CostIncomeCard>(script.services());
        card->set_tag_category_callbacks([] { return _default_tag_categories(); }, {});
        card->set_translations({}, lang);
        // Counts how often the card reports changed items to its owner. Calls to set_items() made
        // by a test do not count, so the number covers what the card did itself.
        card->set_on_items_changed([this] { ++changes; });
    }
    // The callback above holds this object's address, so a copy would go on counting into the
    // first object.
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

    // With this operator, "card->" reaches the card under test, while "card." reaches the helpers,
    // the script and the change counter.
    CostIncomeCard* operator->() const { return card.get(); }

    // Ids in the order the card stores its items, which may differ from the order in which the
    // sections show them.
    QStringList ids() const
    {
        QStringList result;
        for (const SubscriptionItem& item : card->get_items())
            result << item.id;
        return result;
    }
    SubscriptionItem item(const QString& id) const
    {
        for (const SubscriptionItem& item : card->get_items()) {
            if (item.id == id)
                return item;
        }
        // An unknown id gives a default-built item, so a check of an empty field also passes when
        // the plan is gone.
        return {};
    }
    // The plan ids of a section's rows (its rows made first).
    QStringList rows_of(const QString& state_key) const
    {
        CollapsibleSection* section = card->section(state_key);
        if (!section)
            return {};
        // A closed group has no rows until it opens, so its list would return no keys without this
        // step. As a side effect the section stays open for the rest of the test.
        if (!section->is_expanded())
            section->set_expanded(true, false, false);
        return section->row_list()->sort_keys();
    }
    QList<CollapsibleSection*> sections(const QString& category) const { return card->sections(category); }
    // Keys of the column's sections in the order the card returns them, each as category, colon
    // and tag or state, such as "cost:AI" or "income:settled".
    QStringList section_keys(const QString& category) const
    {
        QStringList keys;
        for (CollapsibleSection* s : card->sections(category))
            keys << s->state_key();
        return keys;
    }

    // Declared before the card, so it is destroyed after it: the card's services answer through
    // this script for as long as the card lives.
    PlansCardScript script;
    std::unique_ptr<CostIncomeCard> card;
    int changes = 0;
};

// The label holds rich text; comparing its plain form keeps the checks free of colours and tags.
QString header_text(const Card& card)
{
    return rich_to_text(card->header_summary_label()->text());
}

QString daily_text(const Card& card, const char* category)
{
    return rich_to_text(card->daily_label(QLatin1String(category))->text());
}

// A monthly server cost whose amount separates the number formats: 1,235 as a whole number,
// 1,234.56 with decimals, and a further pair of figures once converted.
SubscriptionItem vps()
{
    return plan(QStringLiteral("vps"), QStringLiteral("VPS"), "cost", 1234.56, "USD", u("服务器"));
}

// Non-breaking spaces keep the gap around the bar, as rich text folds ordinary blanks in a row
// into one.
const QString BAR = QStringLiteral("\u00a0\u00a0|\u00a0\u00a0");

}  // namespace

// Most slots use the Card helper. Those that set the number of rows per pass or run the whole page
// build their own card, as those choices must be made before it is created.
class PlansCardTest final : public QObject
{
    Q_OBJECT

private slots:
    // ---- Figures
    void figures_in_the_settlement_currency();
    void figures_without_rates();
    void empty_card();
    void monthly_total_forms_data();
    void monthly_total_forms();
    void nothing_due_reads_zero();
    void net_income_counts_this_month_only();
    void settlement_change_recomputes_the_totals_only();
    // ---- Grouping
    void plans_go_to_their_groups_data();
    void plans_go_to_their_groups();
    void saved_group_order_comes_first();
    void default_section_states_data();
    void default_section_states();
    void toggling_a_section_stores_its_state();
    void reorder_swaps_members_in_place();
    void drops_stay_within_their_section();
    void group_drop_reorders_the_column();
    void a_drop_never_deletes_the_list_while_its_drag_runs();
    void rebuilds_keep_the_rows_of_unchanged_plans();
    void many_new_rows_come_in_passes();
    void visibility_data();
    void visibility();
    // ---- Actions
    void row_menu_entries_data();
    void row_menu_entries();
    void cancel_ends_with_the_period_data();
    void cancel_ends_with_the_period();
    void settling_moves_an_income_between_sections();
    void delete_asks_first_data();
    void delete_asks_first();
    void declined_or_cancelled_changes_nothing();
    void add_and_edit_through_the_editor();
    void a_new_plan_opens_its_group_and_shows_data();
    void a_new_plan_opens_its_group_and_shows();
    void category_menu_adds_to_the_group();
    void cancelled_row_buttons_resume_and_delete();
    void copy_ip_goes_to_the_clipboard();
    // ---- Servers
    void server_countries_inferred_then_looked_up();
    void ping_and_country_reach_the_live_rows();
    void one_server_result_reaches_its_rows_alone();
    // ---- Through the page
    void row_actions_reach_the_ledger_through_the_page();
    void groups_sum_in_the_settlement_currency_from_the_first_fill_data();
    void groups_sum_in_the_settlement_currency_from_the_first_fill();
};

// ---- Figures -------------------------------------------------------------------------

void PlansCardTest::figures_in_the_settlement_currency()
{
    Card card;
    // Currency and rates come before the items, because a group's summary is written when the card
    // is rebuilt and does not follow a later change of currency by itself.
    card->set_settlement_currency(QStringLiteral("CNY"));
    card->set_snapshot(test_rates());
    card->set_items({vps()});

    CollapsibleSection* group = card->section(u("cost:服务器"));
    QVERIFY(group);
    // Each place has its own form of the sum. The group rounds 1,234.56 × 7 = 8,641.92 to a whole
    // number and puts the currency last. The column total stays in the plan's own currency, as
    // does the daily figure, while the month's total is converted and keeps two decimals.
    QCOMPARE(group->summary_label()->text(), QStringLiteral("8,642 CNY"));
    QCOMPARE(card->total_label(QStringLiteral("cost"))->text(), QStringLiteral("USD 1,235"));
    QCOMPARE(daily_text(card, "cost"), QStringLiteral("Daily ~ USD 40.56\nTotal: CNY 8,641.92"));
    // With no income plan, net income shows a dash instead of zero.
    QCOMPARE(header_text(card), u("Monthly spending：CNY 8,641.92") + BAR + u("Net income：—"));

    Card zh(QStringLiteral("zh"));
    zh->set_settlement_currency(QStringLiteral("CNY"));
    zh->set_snapshot(test_rates());
    zh->set_items({vps()});
    QCOMPARE(daily_text(zh, "cost"), u("每日约 USD 40.56\n本月总计: CNY 8,641.92"));
    QCOMPARE(header_text(zh), u("本月支出：CNY 8,641.92") + BAR + u("税后收入：—"));
}

void PlansCardTest::figures_without_rates()
{
    Card card;
    card->set_settlement_currency(QStringLiteral("CNY"));
    card->set_items({vps()});
    // Without rates a foreign amount cannot be converted, so the group shows the currency and a
    // dash, the daily text loses its total line, and the header shows two hyphens. Figures in the
    // plan's own currency need no rate and stay.
    QCOMPARE(card->section(u("cost:服务器"))->summary_label()->text(), u("CNY —"));
    QCOMPARE(card->total_label(QStringLiteral("cost"))->text(), QStringLiteral("USD 1,235"));
    QCOMPARE(daily_text(card, "cost"), QStringLiteral("Daily ~ USD 40.56"));
    QCOMPARE(header_text(card), u("Monthly spending：--") + BAR + u("Net income：—"));

    // A rate of zero counts as missing.
    ExchangeSnapshot zero = test_rates();
    // Zeroes just the rate of the plan's own currency. The group must return to its dash and not
    // show a figure worked out with zero.
    zero.eur_rates.set(QStringLiteral("USD"), 0.0);
    card->set_snapshot(zero);
    QCOMPARE(card->section(u("cost:服务器"))->summary_label()->text(), u("CNY —"));
}

void PlansCardTest::empty_card()
{
    Card card;
    card->set_snapshot(test_rates());
    card->set_items({});
    // Each column must empty fully: a dash for the total, no daily text, no groups, and a hidden
    // section for cancelled plans.
    for (const char* category : {"cost", "income", "debt"}) {
        QCOMPARE(card->total_label(QLatin1String(category))->text(), u("—"));
        QCOMPARE(card->daily_label(QLatin1String(category))->text(), QString());
        QVERIFY(card->cancelled_section(QLatin1String(category))->isHidden());
        QVERIFY(card->sections(QLatin1String(category)).isEmpty());
    }
    QCOMPARE(header_text(card), u("Monthly spending：--") + BAR + u("Net income：—"));
    // The finance card shows the detail button; alone the card keeps it hidden.
    QVERIFY(card->detail_button()->isHidden());
}

void PlansCardTest::monthly_total_forms_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("from 100 without decimals") << 1234.56 << QStringLiteral("USD 1,235");
    QTest::newRow("below 100 with one decimal") << 99.5 << QStringLiteral("USD 99.5");
    // The number of decimals depends on the value before rounding: 99.95 is below 100 and so gets
    // one decimal, then rounds to 100.0. Rounding first would give "100".
    QTest::newRow("one decimal chosen on the unrounded value") << 99.95 << QStringLiteral("USD 100.0");
}

void PlansCardTest::monthly_total_forms()
{
    QFETCH(double, amount);
    QFETCH(QString, expected);
    Card card;
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", amount)});
    QCOMPARE(card->total_label(QStringLiteral("cost"))->text(), expected);

    // Currencies in the order of their codes, two blanks apart.
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", amount),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 5, "CNY")});
    // CNY sorts before USD although its plan comes second in the list. The 5 gets one decimal, as
    // it is below 100.
    QCOMPARE(card->total_label(QStringLiteral("cost"))->text(), QStringLiteral("CNY 5.0  ") + expected);
}

void PlansCardTest::nothing_due_reads_zero()
{
    // A one-time cost of another month: its group has nothing due this month, rates or not.
    Card card;
    // The purchase is dated January while the card's day is 10 April, so nothing falls in the
    // current month.
    card->set_items(
        {plan(QStringLiteral("a"), QStringLiteral("Domain"), "cost", 12, "USD", u("域名"), "once", "2024-01-20")});
    // Zero here, where missing rates give a dash: there is no amount to convert. The column total
    // has no currency to list and so shows a dash.
    QCOMPARE(card->section(u("cost:域名"))->summary_label()->text(), QStringLiteral("0 USD"));
    QCOMPARE(card->total_label(QStringLiteral("cost"))->text(), u("—"));
}

void PlansCardTest::net_income_counts_this_month_only()
{
    // A yearly bonus counts with its monthly share, a one-time income of an
    // earlier month not at all: net income is this month's, as in the column.
    Card card;
    card->set_snapshot(test_rates());
    // Worked sum: the bonus counts 12,000 ÷ 12 = 1,000, the salary 2,000 less 10 percent tax =
    // 1,800, and the sale of May 2023 nothing, which makes 2,800.
    SubscriptionItem bonus
        = plan(QStringLiteral("bonus"), QStringLiteral("Bonus"), "income", 12000, "USD", u("奖金"), "yearly");
    SubscriptionItem sale
        = plan(QStringLiteral("sale"), QStringLiteral("Sale"), "income", 5000, "USD", u("副业"), "once", "2023-05-02");
    SubscriptionItem salary
        = plan(QStringLiteral("salary"), QStringLiteral("Salary"), "income", 2000, "USD", u("工资"));
    salary.tax_rate = 10;
    card->set_items({bonus, sale, salary});
    QCOMPARE(header_text(card), u("Monthly spending：--") + BAR + u("Net income：USD 2,800.00"));
    // The daily figure is taken after tax from the same 2,800 and fits a month of 30.44 days:
    // 2,800 ÷ 30.44 = 91.98.
    QCOMPARE(daily_text(card, "income"), QStringLiteral("Daily ~ USD 91.98\nNet income: USD 2,800.00"));
}

void PlansCardTest::settlement_change_recomputes_the_totals_only()
{
    Card card;
    card->set_snapshot(test_rates());
    card->set_items({vps()});
    const int rebuilds = card->rebuild_count();
    // The code is trimmed and put in capitals before it is stored, so stray blanks or small
    // letters cannot make a second form of the same currency.
    card->set_settlement_currency(QStringLiteral(" eur "));
    QCOMPARE(card->settlement_currency(), QStringLiteral("EUR"));
    QVERIFY(header_text(card).startsWith(u("Monthly spending：EUR 1,122.33")));
    QVERIFY(daily_text(card, "cost").endsWith(QStringLiteral("Total: EUR 1,122.33")));
    // The group header keeps its currency until the next rebuild.
    QCOMPARE(card->section(u("cost:服务器"))->summary_label()->text(), QStringLiteral("1,235 USD"));
    // Changing the currency rewrites the labels above the groups without a rebuild. The counter
    // would expose a rebuild that left the same texts behind.
    QCOMPARE(card->rebuild_count(), rebuilds);
    // Handing in equal rates still rebuilds the card, and that is what moves the group header to
    // the new currency.
    card->set_snapshot(test_rates());
    QCOMPARE(card->section(u("cost:服务器"))->summary_label()->text(), QStringLiteral("1,122 EUR"));
    // An empty code falls back to USD, which leaves the card with a currency to sum in.
    card->set_settlement_currency(QString());
    QCOMPARE(card->settlement_currency(), QStringLiteral("USD"));
}

// ---- Grouping ------------------------------------------------------------------------

void PlansCardTest::plans_go_to_their_groups_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("section");
    // Older tags are mapped to a current group, so 电费 lands under 生活. Tags outside the lists go to
    // a fallback group that differs by column: 其他 for costs, 花呗 for debts.
    QTest::newRow("legacy cost tag") << "cost" << u("电费") << u("cost:生活");
    QTest::newRow("unlisted cost tag") << "cost" << u("游戏") << u("cost:其他");
    QTest::newRow("no tag") << "cost" << QString() << u("cost:其他");
    QTest::newRow("unlisted debt tag") << "debt" << u("房贷") << u("debt:花呗");
    // A category the card does not know still gets a place, in the settled part of the income
    // column, so such a plan stays visible.
    QTest::newRow("unknown category") << "gift" << QString() << u("income:settled");
    QTest::newRow("unsettled income") << "income" << u("工资") << u("income:unsettled");
}

void PlansCardTest::plans_go_to_their_groups()
{
    QFETCH(QString, category);
    QFETCH(QString, tag);
    QFETCH(QString, section);
    Card card;
    SubscriptionItem item = plan(QStringLiteral("p"), QStringLiteral("P"), "cost", 10, "USD", tag);
    // The category is overwritten after building the item, so the table can also hold a category
    // that is not one of the three columns.
    item.category = category;
    card->set_items({item});
    QCOMPARE(card.rows_of(section), QStringList {QStringLiteral("p")});
}

void PlansCardTest::saved_group_order_comes_first()
{
    Card card;
    // The saved order covers two of the three groups used below. Those two come first as saved,
    // although the plans arrive the other way round, and AI, which is not listed, follows them.
    card->set_group_orders({{QStringLiteral("cost"), {u("生活"), u("域名")}}, {QStringLiteral("income"), {u("x")}}});
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", u("域名")),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 1, "USD", u("生活")),
        plan(QStringLiteral("c"), QStringLiteral("C"), "cost", 1, "USD", QStringLiteral("AI"))});
    QCOMPARE(card.section_keys(QStringLiteral("cost")), (QStringList {u("cost:生活"), u("cost:域名"), u("cost:AI")}));
    // The column's list uses bare tags as keys, while the sections add the category. Code that
    // stores an order must use the bare tags.
    QCOMPARE(card->group_list(QStringLiteral("cost"))->sort_keys(), (QStringList {u("生活"), u("域名"), u("AI")}));
    // A list under another key is kept, though it orders nothing.
    QCOMPARE(card->get_group_orders().value(QStringLiteral("income")), QStringList {u("x")});
    // Titles carry the label and the count.
    Card zh(QStringLiteral("zh"));
    zh->set_items({plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 1, "USD", u("生活"))});
    // The label follows the language, 生活 or Living, but the key keeps the tag in both. Stored
    // states and orders thus survive a change of language.
    QCOMPARE(zh->section(u("cost:生活"))->title_label()->text().contains(u("生活 (1)")), true);
    QVERIFY(card->section(u("cost:生活"))->title_label()->text().contains(QStringLiteral("Living (1)")));
}

void PlansCardTest::default_section_states_data()
{
    QTest::addColumn<QString>("stored_key");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("section");
    QTest::addColumn<bool>("expanded");
    // An empty stored key means that no state is handed in, so the default for that kind of
    // section shows.
    QTest::newRow("cost groups start collapsed") << QString() << false << u("cost:AI") << false;
    QTest::newRow("debt groups start expanded") << QString() << false << u("debt:信用卡") << true;
    QTest::newRow("income sections start expanded") << QString() << false << u("income:unsettled") << true;
    QTest::newRow("cancelled sections start expanded") << QString() << false << u("cancelled:cost") << true;
    QTest::newRow("a stored state wins") << u("cost:AI") << true << u("cost:AI") << true;
    QTest::newRow("a stored collapse wins") << u("debt:信用卡") << false << u("debt:信用卡") << false;
}

void PlansCardTest::default_section_states()
{
    QFETCH(QString, stored_key);
    QFETCH(bool, stored);
    QFETCH(QString, section);
    QFETCH(bool, expanded);
    Card card;
    // Handed in before the items, so the sections are built with the stored state already known.
    if (!stored_key.isEmpty())
        card->set_section_states({{stored_key, stored}});
    // A plan that ended before the card's day supplies the cancelled section; its AI tag does not
    // put it in the AI group.
    SubscriptionItem ended = plan(QStringLiteral("e"), QStringLiteral("E"), "cost", 1, "USD", QStringLiteral("AI"));
    ended.end_date = QStringLiteral("2024-03-31");
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", QStringLiteral("AI")),
        plan(QStringLiteral("d"), QStringLiteral("D"), "debt", 1, "USD", u("信用卡")),
        plan(QStringLiteral("i"), QStringLiteral("I"), "income", 1, "USD", u("工资")), ended});
    QVERIFY(card->section(section));
    QCOMPARE(card->section(section)->is_expanded(), expanded);
    // The rows of a closed group are made when it first opens.
    if (!expanded && section.startsWith(u"cost:")) {
        // An empty list with a filler waiting shows that the rows are postponed, which a count of
        // zero alone would not tell from a group that lost its rows.
        QCOMPARE(card->section(section)->count(), 0);
        QVERIFY(card->section(section)->has_row_filler());
    }
}

void PlansCardTest::toggling_a_section_stores_its_state()
{
    Card card;
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", QStringLiteral("AI"))});
    QSignalSpy spy(card.card.get(), &PlansCardBase::section_states_changed);
    // Called with its default arguments, this acts like a click: the state is stored under the
    // section's key and the signal is raised once.
    card->section(u("cost:AI"))->set_expanded(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(card->get_section_states().value(u("cost:AI")), true);
    QCOMPARE(card.rows_of(u("cost:AI")), QStringList {QStringLiteral("a")});
    // A rebuild keeps what the user chose and raises nothing.
    card->set_snapshot(test_rates());
    QCOMPARE(card->section(u("cost:AI"))->is_expanded(), true);
    QCOMPARE(spy.count(), 1);
}

void PlansCardTest::reorder_swaps_members_in_place()
{
    Card card;
    const QString ai = QStringLiteral("AI");
    // The group 生活 holds a and, through its older tag 电费, also b. They sit at places 2 and 5 of
    // the whole list, counted from 0, with plans of other groups between them.
    card->set_items({plan(QStringLiteral("x0"), QStringLiteral("X0"), "cost", 1, "USD", ai),
        plan(QStringLiteral("x1"), QStringLiteral("X1"), "cost", 1, "USD", ai),
        plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", u("生活")),
        plan(QStringLiteral("x3"), QStringLiteral("X3"), "debt", 1, "USD", u("花呗")),
        plan(QStringLiteral("x4"), QStringLiteral("X4"), "cost", 1, "USD", ai),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 1, "USD", u("电费"))});
    // The new order is written into the places the group already has: b goes to 2 and a to 5,
    // while x0, x1, x3 and x4 stay put. Moving the members together would change the order of
    // other groups.
    card->_on_items_reordered(QStringLiteral("cost"), u("生活"), {QStringLiteral("b"), QStringLiteral("a")});
    QCOMPARE(card.ids(),
        (QStringList {QStringLiteral("x0"), QStringLiteral("x1"), QStringLiteral("b"), QStringLiteral("x3"),
            QStringLiteral("x4"), QStringLiteral("a")}));
    QCOMPARE(card.changes, 1);
    QCOMPARE(card.rows_of(u("cost:生活")), (QStringList {QStringLiteral("b"), QStringLiteral("a")}));
    // The same order again, unknown ids and one-member groups change nothing.
    card->_on_items_reordered(QStringLiteral("cost"), u("生活"), {QStringLiteral("b"), QStringLiteral("zz")});
    card->_on_items_reordered(QStringLiteral("debt"), u("花呗"), {QStringLiteral("x3")});
    QCOMPARE(card.changes, 1);
}

void PlansCardTest::drops_stay_within_their_section()
{
    Card card;
    // Opens both groups from the start, so the lists compared below have their rows.
    card->set_section_states({{u("cost:AI"), true}, {u("cost:生活"), true}});
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", QStringLiteral("AI")),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 1, "USD", u("生活")),
        plan(QStringLiteral("d"), QStringLiteral("D"), "debt", 1, "USD", u("花呗"))});
    ReorderableList* ai_rows = card->section(u("cost:AI"))->row_list();
    ReorderableList* living_rows = card->section(u("cost:生活"))->row_list();
    // Builds the data a drag from the given list would carry: the list's own mime type and a small
    // JSON object naming the list and the dragged key. Both come from the source, so the receiving
    // list can tell a foreign drag.
    auto payload = [](const ReorderableList* list, const QString& key) {
        auto* mime = new QMimeData;
        mime->setData(list->mime_type(),
            QStringLiteral("{\"list\": \"%1\", \"key\": \"%2\"}").arg(list->list_key(), key).toUtf8());
        return std::unique_ptr<QMimeData>(mime);
    };
    const auto row_from_ai = payload(ai_rows, QStringLiteral("a"));
    QVERIFY(ai_rows->_accepts_mime(row_from_ai.get()));
    QVERIFY(!living_rows->_accepts_mime(row_from_ai.get()));
    // A cost group dropped on the debt column is refused too.
    const auto cost_group = payload(card->group_list(QStringLiteral("cost")), QStringLiteral("AI"));
    QVERIFY(card->group_list(QStringLiteral("cost"))->_accepts_mime(cost_group.get()));
    QVERIFY(!card->group_list(QStringLiteral("debt"))->_accepts_mime(cost_group.get()));
}

void PlansCardTest::group_drop_reorders_the_column()
{
    Card card;
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", u("域名")),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 1, "USD", QStringLiteral("AI"))});
    // Called directly with the order a drop would report. The card must store it under the
    // category, show the column in that order and report one change.
    card->_on_group_order_changed(QStringLiteral("cost"), {QStringLiteral("AI"), u("域名")});
    QCOMPARE(card->get_group_orders().value(QStringLiteral("cost")), (QStringList {QStringLiteral("AI"), u("域名")}));
    QCOMPARE(card.section_keys(QStringLiteral("cost")), (QStringList {u("cost:AI"), u("cost:域名")}));
    QCOMPARE(card.changes, 1);
    // Reported again as the drag ends: stored again, the page told again.
    card->_on_group_order_changed(QStringLiteral("cost"), {QStringLiteral("AI"), u("域名")});
    QCOMPARE(card.changes, 2);
}

void PlansCardTest::a_drop_never_deletes_the_list_while_its_drag_runs()
{
    // Rates arriving during a drag, or the drop itself, rebuild the card;
    // the list whose drag is running must outlive it.
    Card card;
    card->set_section_states({{u("cost:AI"), true}});
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", QStringLiteral("AI")),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 1, "USD", QStringLiteral("AI"))});
    ReorderableList* rows = card->section(u("cost:AI"))->row_list();
    // Turns null when the list is deleted, which makes the check below possible without touching
    // freed memory.
    QPointer<ReorderableList> guard(rows);
    // Start value that shows whether the runner was called at all. Afterwards -2 means that the
    // list died during the drag, and 0 or more is the number of rebuilds made while it ran.
    int rebuilds_during = -1;
    // Takes the place of the blocking drag loop: what happens inside this function happens while
    // the drag runs. Both calls below would rebuild the card at any other time.
    rows->set_drag_runner([&](QDrag&) -> Qt::DropAction {
        const int before = card->rebuild_count();
        card->set_snapshot(test_rates());
        card->_on_items_reordered(
            QStringLiteral("cost"), QStringLiteral("AI"), {QStringLiteral("b"), QStringLiteral("a")});
        // Carries out postponed deletions now. Without this, a list already marked with
        // deleteLater() would still look alive at the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rebuilds_during = guard ? card->rebuild_count() - before : -2;
        return Qt::MoveAction;
    });
    // Starts the drag as a row does; the runner has finished by the time this returns.
    emit static_cast<SubRow*>(rows->widgets().first())->drag_requested();
    QCOMPARE(rebuilds_during, 0);
    // The new order is reported during the drag although its display waits. The rebuild that shows
    // it runs later from the event loop, hence the wait on the next check.
    QCOMPARE(card.changes, 1);
    QTRY_VERIFY(card.rows_of(u("cost:AI")) == (QStringList {QStringLiteral("b"), QStringLiteral("a")}));
}

void PlansCardTest::rebuilds_keep_the_rows_of_unchanged_plans()
{
    Card card;
    // Rows show the monthly part of the total: 120 gives 10, 240 gives 20, 300 gives 25 and 12
    // gives 1. These add up in the group sum further down.
    auto instalments = [](const char* id, double total) {
        SubscriptionItem item
            = plan(QLatin1String(id), QString::fromLatin1(id).toUpper(), "debt", total, "USD", u("花呗"));
        item.installment_months = 12;
        return item;
    };
    SubscriptionItem a = instalments("a", 120);
    SubscriptionItem b = instalments("b", 240);
    card->set_items({a, b});
    CollapsibleSection* section = card->section(u("debt:花呗"));
    // Guarded pointers to the two rows show both whether a rebuild kept the same widget and
    // whether a replaced one was really deleted.
    QPointer<QWidget> row_a = section->row_list()->widgets().at(0);
    QPointer<QWidget> row_b = section->row_list()->widgets().at(1);
    // New rates change no row.
    card->set_snapshot(test_rates());
    // Comparing pointers and not texts: an equal-looking new section would lose things tied to the
    // widget, such as the pointer hovering over it.
    QCOMPARE(card->section(u("debt:花呗")), section);
    QCOMPARE(section->row_list()->widgets(), (QList<QWidget*> {row_a.data(), row_b.data()}));
    // An edited plan gets a row that shows the edit; the other row stays.
    b.amount = 300;
    SubscriptionItem c = instalments("c", 12);
    card->set_items({a, b, c});
    const QList<QWidget*> rows = card->section(u("debt:花呗"))->row_list()->widgets();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0), row_a.data());
    // The edited plan has a new row with 300 ÷ 12 = 25, while the row of plan a is still the same
    // widget.
    QCOMPARE(static_cast<SubRow*>(rows.at(1))->amount_text(), QStringLiteral("USD 25"));
    QVERIFY(card->section(u("debt:花呗"))->title_label()->text().contains(QStringLiteral("(3)")));
    // 10 + 25 + 1: the sum takes in the edited plan and the new one, although one of the three
    // rows was reused.
    QCOMPARE(card->section(u("debt:花呗"))->summary_label()->text(), QStringLiteral("36 USD"));
    // The replaced row is deleted through the event loop, so pending deletions are run before
    // checking that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(!row_b);
    // Another language makes every row anew.
    card->set_translations({}, QStringLiteral("zh"));
    QCOMPARE(
        static_cast<SubRow*>(card->section(u("debt:花呗"))->row_list()->widgets().at(0))->period_text(), u("/12期"));
}

void PlansCardTest::many_new_rows_come_in_passes()
{
    // Each pass makes a few rows; a rebuild between passes leaves no stale ones.
    PlansCardScript script;
    PlansCardServices services = script.services();
    // Set before the card is built, as the services are handed to its constructor. With five plans
    // and two rows per pass, filling takes three passes.
    services.rows_per_pass = 2;
    CostIncomeCard card(services);
    card.set_tag_category_callbacks([] { return _default_tag_categories(); }, {});
    QList<SubscriptionItem> items;
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        items << plan(QStringLiteral("i%1").arg(i), QStringLiteral("I%1").arg(i), "income", 1, "USD", u("工资"));
        ids << items.last().id;
    }
    card.set_items(items);
    // The first pass runs inside set_items(), so two rows exist at once; the rest wait for the
    // event loop. Income sections start open, so no click is needed.
    QCOMPARE(card.section(QStringLiteral("income:unsettled"))->count(), 2);
    QVERIFY(card.rows_pending());
    // Changes the order while three rows are still to come. The final keys must be i4, i1, i2, i3,
    // i0, with no row left over or doubled from the pass made for the old order.
    std::swap(items[0], items[4]);
    card.set_items(items);
    std::swap(ids[0], ids[4]);
    QTRY_VERIFY(!card.rows_pending());
    QCOMPARE(card.section(QStringLiteral("income:unsettled"))->row_list()->sort_keys(), ids);

    // A closed group opened by the user fills the same way.
    QList<SubscriptionItem> costs;
    for (int i = 0; i < 5; ++i)
        costs << plan(
            QStringLiteral("c%1").arg(i), QStringLiteral("C%1").arg(i), "cost", 1, "USD", QStringLiteral("AI"));
    card.set_items(costs);
    CollapsibleSection* group = card.section(u("cost:AI"));
    QCOMPARE(group->count(), 0);
    group->set_expanded(true);
    // Opening the group runs its first pass at once, so the user does not face an empty group; the
    // other three rows follow.
    QCOMPARE(group->count(), 2);
    QTRY_COMPARE(group->count(), 5);
}

void PlansCardTest::visibility_data()
{
    QTest::addColumn<QStringList>("off");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    // "right" is the block that holds income and debt. A separator shows only with something on
    // both sides: "vsep" needs costs and the right block, "hsep" needs income and debt.
    QTest::newRow("all") << QStringList() << QStringList {"cost", "right", "income", "debt", "vsep", "hsep"}
                         << QStringList();
    QTest::newRow("no cost") << QStringList {"cost"} << QStringList {"right", "income", "debt", "hsep"}
                             << QStringList {"cost", "vsep"};
    QTest::newRow("no income") << QStringList {"income"} << QStringList {"cost", "right", "debt", "vsep"}
                               << QStringList {"income", "hsep"};
    // With both of its columns off, the right block hides too, or it would leave an empty area
    // beside the costs.
    QTest::newRow("income and debt off") << QStringList {"income", "debt"} << QStringList {"cost"}
                                         << QStringList {"right", "income", "debt", "vsep", "hsep"};
    QTest::newRow("group off") << QStringList {"finance_group"} << QStringList()
                               << QStringList {"cost", "right", "income", "debt", "vsep", "hsep"};
}

void PlansCardTest::visibility()
{
    QFETCH(QStringList, off);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    // A window that was not shown counts as hidden, whereas a child does not unless it was hidden
    // itself. The parent thus makes isHidden() tell what the flags did, without showing anything.
    QWidget parent;
    Card card;
    card->setParent(&parent);
    QMap<QString, bool> flags;
    for (const QString& key : off)
        flags.insert(key, false);
    card->set_section_visibility(flags);
    const QMap<QString, QWidget*> parts = {{"cost", card->column_block("cost")}, {"right", card->right_block()},
        {"income", card->column_block("income")}, {"debt", card->column_block("debt")},
        {"vsep", card->column_separator()}, {"hsep", card->income_debt_separator()}};
    for (const QString& part : shown)
        QVERIFY2(!parts[part]->isHidden(), qPrintable(part));
    // With the whole group off, the card hides and its parts may keep their own flags, so either
    // one counts as hidden.
    for (const QString& part : hidden)
        QVERIFY2(parts[part]->isHidden() || card->isHidden(), qPrintable(part));
    QCOMPARE(card->isHidden(), off.contains("finance_group"));
    // Keys the map lacks keep their flags.
    card->set_section_visibility({{QStringLiteral("unrelated"), false}});
    QCOMPARE(card->isHidden(), off.contains("finance_group"));
    // Takes the card back from the parent, which leaves the helper's unique_ptr as its one owner.
    card->setParent(nullptr);
}

// ---- Actions -------------------------------------------------------------------------

void PlansCardTest::row_menu_entries_data()
{
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QStringList>("entries");
    // The items in this table share the id "p", which the test uses to open the menu. What differs
    // is category, tag, settlement and end date, and these choose the entries.
    SubscriptionItem ended = plan(QStringLiteral("p"), QStringLiteral("P"), "cost", 1);
    ended.end_date = QStringLiteral("2024-03-31");
    SubscriptionItem settled = plan(QStringLiteral("p"), QStringLiteral("P"), "income", 1, "USD", u("工资"));
    settled.settled_at = QStringLiteral("2024-04-02T09:00:00");
    SubscriptionItem schedule = plan(QStringLiteral("p"), QStringLiteral("P"), "debt", 1200, "USD", u("信用卡"));
    schedule.installment_months = 12;
    // A debt paid in parts has an end date of its own. Without the number of instalments, such a
    // date would mark the plan as ended.
    schedule.end_date = QStringLiteral("2024-12-31");
    QTest::newRow("cost") << plan(QStringLiteral("p"), QStringLiteral("P"), "cost", 1)
                          << QStringList {"edit", "cancel", "delete"};
    QTest::newRow("server plan") << plan(QStringLiteral("p"), QStringLiteral("1.2.3.4"), "cost", 1, "USD", u("服务器"))
                                 << QStringList {"edit", "copy_ip", "cancel", "delete"};
    QTest::newRow("unsettled income") << plan(QStringLiteral("p"), QStringLiteral("P"), "income", 1, "USD", u("工资"))
                                      << QStringList {"edit", "settle", "cancel", "delete"};
    QTest::newRow("settled income") << settled << QStringList {"edit", "unsettle", "cancel", "delete"};
    QTest::newRow("cancelled") << ended << QStringList {"edit", "resume", "delete"};
    // Its end date is its schedule: nothing to cancel or resume.
    QTest::newRow("debt on a schedule") << schedule << QStringList {"edit", "delete"};
}

void PlansCardTest::row_menu_entries()
{
    QFETCH(SubscriptionItem, item);
    QFETCH(QStringList, entries);
    Card card;
    card->set_items({item});
    // The script answers the menu: it notes the entries offered and returns its choice. None is
    // set here, so opening the menu must not change anything.
    card->_open_row_menu(QStringLiteral("p"), {});
    QCOMPARE(card.script.menu_entries, entries);
    QCOMPARE(card.changes, 0);
    // An unknown id opens nothing.
    card.script.menu_entries.clear();
    card->_open_row_menu(QStringLiteral("gone"), {});
    QVERIFY(card.script.menu_entries.isEmpty());
}

void PlansCardTest::cancel_ends_with_the_period_data()
{
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // Each step starts from the date before it, so a shortened day stays short: 31 January, 29
    // February, 29 March, 29 April. On 10 April the running period ends the day before the next
    // step, on 28 April. Counting from 31 January each time would give 29 April.
    QTest::newRow("steps clamp in a leap year") << "2024-04-10"
                                                << "2024-01-31"
                                                << "2024-04-28";
    // The card's day is itself the start of a period, and that period counts as running: 15 March
    // to 14 April, not the one that ended on 14 March.
    QTest::newRow("mid-month start") << "2024-03-15"
                                     << "2024-01-15"
                                     << "2024-04-14";
}

void PlansCardTest::cancel_ends_with_the_period()
{
    QFETCH(QString, today);
    QFETCH(QString, start);
    QFETCH(QString, end);
    // The converted text lives until the end of this statement, which is long enough because the
    // constructor reads the day at once.
    Card card(QStringLiteral("en"), qPrintable(today));
    SubscriptionItem item = plan(QStringLiteral("p"), QStringLiteral("P"), "cost", 10);
    item.start_date = start;
    card->set_items({item});
    card.script.menu_choice = QStringLiteral("cancel");
    card->_open_row_menu(QStringLiteral("p"), {});
    QCOMPARE(card.item(QStringLiteral("p")).end_date, end);
    QCOMPARE(card.changes, 1);
    CollapsibleSection* cancelled = card->cancelled_section(QStringLiteral("cost"));
    // A cancelled plan leaves its group for the column's cancelled section. It was the only cost
    // plan, so no group may remain.
    QVERIFY(!cancelled->isHidden());
    QVERIFY(cancelled->toggle_button()->text().endsWith(QStringLiteral("Cancelled (1)")));
    QCOMPARE(cancelled->row_list()->sort_keys(), QStringList {QStringLiteral("p")});
    auto* row = static_cast<CancelledSubRow*>(cancelled->row_list()->widgets().first());
    QCOMPARE(row->end_label()->text(), end);
    QVERIFY(card->sections(QStringLiteral("cost")).isEmpty());
}

void PlansCardTest::settling_moves_an_income_between_sections()
{
    Card card;
    card->set_items({plan(
        QStringLiteral("s"), QStringLiteral("Salary"), "income", 3000, "USD", u("工资"), "monthly", "2024-01-05")});
    QCOMPARE(card.rows_of(QStringLiteral("income:unsettled")), QStringList {QStringLiteral("s")});
    auto* row = static_cast<SubRow*>(card->section(QStringLiteral("income:unsettled"))->row_list()->widgets().first());
    // The pending state can be read both from the method and as a property on the widget, and the
    // two must agree.
    QVERIFY(row->is_pending());
    QCOMPARE(row->property("pending").toBool(), true);

    card.script.menu_choice = QStringLiteral("settle");
    card->_open_row_menu(QStringLiteral("s"), {});
    // The stamp comes from the script's clock, which stands at noon of the card's day, and not
    // from the machine's time.
    QCOMPARE(card.item(QStringLiteral("s")).settled_at, QStringLiteral("2024-04-10T12:00:00"));
    QCOMPARE(card.section_keys(QStringLiteral("income")), QStringList {QStringLiteral("income:settled")});
    QVERIFY(card->section(QStringLiteral("income:settled"))
                ->toggle_button()
                ->text()
                .endsWith(QStringLiteral("Settled (1)")));
    // Fetched again, because settling put the plan in another section with another row; the
    // earlier pointer must not be used after that.
    row = static_cast<SubRow*>(card->section(QStringLiteral("income:settled"))->row_list()->widgets().first());
    QVERIFY(!row->is_pending());

    card.script.menu_choice = QStringLiteral("unsettle");
    card->_open_row_menu(QStringLiteral("s"), {});
    // Undoing it empties the stamp, which is all that tells a settled income from an open one, so
    // the plan returns to the first section.
    QCOMPARE(card.item(QStringLiteral("s")).settled_at, QString());
    QCOMPARE(card.section_keys(QStringLiteral("income")), QStringList {QStringLiteral("income:unsettled")});
    QCOMPARE(card.changes, 2);
}

void PlansCardTest::delete_asks_first_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("question");
    // The script joins title, question and both button texts with bars, so one comparison covers
    // the whole dialog in each language.
    QTest::newRow("en") << "en" << QStringLiteral("Confirm delete|Delete record \"X\"?|Delete|Cancel");
    QTest::newRow("zh") << "zh" << u("确认删除|确定删除记录「X」吗？|删除|取消");
}

void PlansCardTest::delete_asks_first()
{
    QFETCH(QString, lang);
    QFETCH(QString, question);
    Card card(lang);
    card->set_items({plan(QStringLiteral("x"), QStringLiteral("X"), "cost", 1),
        plan(QStringLiteral("y"), QStringLiteral("Y"), "cost", 1)});
    card.script.menu_choice = QStringLiteral("delete");
    card->_open_row_menu(QStringLiteral("x"), {});
    // Checks that the question was asked exactly once. The script agrees by default, so the
    // deletion goes through and only the plan named in the question is removed.
    QCOMPARE(card.script.confirmations, QStringList {question});
    QCOMPARE(card.ids(), QStringList {QStringLiteral("y")});
    QCOMPARE(card.changes, 1);
}

void PlansCardTest::declined_or_cancelled_changes_nothing()
{
    Card card;
    const QList<SubscriptionItem> items = {plan(QStringLiteral("x"), QStringLiteral("X"), "cost", 1)};
    card->set_items(items);
    const int rebuilds = card->rebuild_count();
    // Refuses the deletion. No editor function is set either, so the edit and the add that follow
    // end as if their dialogs were cancelled.
    card.script.confirm_answer = false;
    card->_delete_item(QStringLiteral("x"));
    card->_edit_item(QStringLiteral("x"));
    card->_add_item(QStringLiteral("income"));
    // An empty choice means that the menu was closed without picking an entry.
    card.script.menu_choice.clear();
    card->_open_row_menu(QStringLiteral("x"), {});
    QCOMPARE(card.script.editors, 2);
    QCOMPARE(card->get_items(), items);
    QCOMPARE(card.changes, 0);
    // Even a rebuild with the same content would be wrong here: an action that was called off must
    // leave the widgets alone.
    QCOMPARE(card->rebuild_count(), rebuilds);
}

void PlansCardTest::add_and_edit_through_the_editor()
{
    Card card;
    card->set_settlement_currency(QStringLiteral("JPY"));
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1),
        plan(QStringLiteral("b"), QStringLiteral("B"), "cost", 2)});
    QString category;
    QString currency;
    // Runs on the real dialog in place of the user: it first reads what the card filled in, then
    // enters the rest and saves. The returned result tells whether the dialog accepted the input.
    card.script.editor = [&](AddSubscriptionDialog& editor) {
        category = editor._current_category_str();
        currency = editor.currency_picker()->currentData().toString();
        editor.name_edit()->setText(QStringLiteral("Debt"));
        editor.amount_edit()->setText(QStringLiteral("300"));
        editor._on_save();
        return editor.result() == QDialog::Accepted;
    };
    card->add_button(QStringLiteral("debt"))->click();
    QCOMPARE(category, QStringLiteral("debt"));
    // A new plan starts with the settlement currency, so the card must hand its own setting to the
    // dialog.
    QCOMPARE(currency, QStringLiteral("JPY"));
    QCOMPARE(card->get_items().size(), 3);
    // New plans go to the end of the whole list, where the order within the other groups stays as
    // it was.
    QCOMPARE(card->get_items().last().name, QStringLiteral("Debt"));
    QCOMPARE(card->get_items().last().category, QStringLiteral("debt"));
    QCOMPARE(card.changes, 1);

    // Editing keeps the id and the place.
    card.script.editor = [](AddSubscriptionDialog& editor) {
        editor.name_edit()->setText(QStringLiteral("A2"));
        editor._on_save();
        return true;
    };
    card.script.menu_choice = QStringLiteral("edit");
    card->_open_row_menu(QStringLiteral("a"), {});
    QCOMPARE(card.ids().first(), QStringLiteral("a"));
    QCOMPARE(card->get_items().first().name, QStringLiteral("A2"));
    QCOMPARE(card.changes, 2);
}

// A plan added in the editor to a closed group far down the page: the group
// opens and stays open, and the new row is scrolled into view, also when
// the rows come in passes.
void PlansCardTest::a_new_plan_opens_its_group_and_shows_data()
{
    QTest::addColumn<int>("rows_per_pass");
    // Zero makes all rows at once; two spreads them over passes, so the new row may not exist yet
    // when the card wants to scroll to it.
    QTest::newRow("rows at once") << 0;
    QTest::newRow("rows in passes") << 2;
}

void PlansCardTest::a_new_plan_opens_its_group_and_shows()
{
    QFETCH(int, rows_per_pass);
    PlansCardScript script;
    PlansCardServices services = script.services();
    services.rows_per_pass = rows_per_pass;
    QScrollArea area;
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the card, so there is no unique_ptr here. The script is
    // declared before the area and thus outlives both.
    auto* card = new CostIncomeCard(services);
    area.setWidget(card);
    card->set_tag_category_callbacks([] { return _default_tag_categories(); }, {});
    card->set_translations({}, QStringLiteral("en"));
    QList<SubscriptionItem> items;
    // Fourteen rows in an open group are far taller than the 260 pixels of the window, which
    // pushes the closed group 生活 out of view.
    for (int i = 0; i < 14; ++i)
        items << plan(QStringLiteral("ai%1").arg(i), QStringLiteral("Model %1").arg(i), "cost", 1, "USD", u("AI"));
    items << plan(QStringLiteral("rent"), QStringLiteral("Rent"), "cost", 1, "USD", u("生活"));
    card->set_section_states({{u("cost:AI"), true}});
    card->set_items(items);
    area.resize(420, 260);
    area.show();
    // Positions are dependable only once the window is shown and laid out. Waiting for the
    // remaining passes as well means that later movement comes from the new plan.
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QTRY_VERIFY(!card->rows_pending());
    CollapsibleSection* group = card->section(u("cost:生活"));
    QVERIFY(group);
    QVERIFY(!group->is_expanded());

    script.editor = [](AddSubscriptionDialog& editor) {
        editor.name_edit()->setText(QStringLiteral("Gym"));
        editor.amount_edit()->setText(QStringLiteral("30"));
        editor._on_save();
        return editor.result() == QDialog::Accepted;
    };
    card->_add_item(QStringLiteral("cost"), u("生活"));
    const SubscriptionItem added = card->get_items().last();
    QCOMPARE(added.name, QStringLiteral("Gym"));
    // Looked up again, because adding the plan rebuilds the card and the earlier pointer may
    // belong to a section that was replaced.
    group = card->section(u("cost:生活"));
    QVERIFY(group && group->is_expanded());
    // The opening is stored like a click by the user, so the next rebuild does not close the group
    // over the new row.
    QCOMPARE(card->get_section_states().value(u("cost:生活")), true);
    // The row shows inside the scrolled view.
    SubRow* row = nullptr;
    // Searches again on each try, since the row for the new plan may be made in a later pass. It
    // is found by id, as names need not be unique.
    QTRY_VERIFY((row = [&]() -> SubRow* {
        for (QWidget* widget : group->row_list()->widgets()) {
            auto* sub = qobject_cast<SubRow*>(widget);
            if (sub && sub->item_id() == added.id)
                return sub;
        }
        return nullptr;
    }()));
    QTRY_VERIFY(area.verticalScrollBar()->value() > 0);
    // Maps the row into the coordinates of the visible part. The whole rectangle must lie inside,
    // so a row cut off at the edge fails; the message then gives its position.
    const QRect shown(row->mapTo(area.viewport(), QPoint(0, 0)), row->size());
    QVERIFY2(area.viewport()->rect().contains(shown),
        qPrintable(QStringLiteral("row at %1,%2 in a view of %3")
                       .arg(shown.top())
                       .arg(shown.bottom())
                       .arg(area.viewport()->height())));
}

void PlansCardTest::category_menu_adds_to_the_group()
{
    Card card;
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("A"), "cost", 1, "USD", u("生活"))});
    QString tag;
    // Reads the tag the dialog starts with and cancels, as what matters here is that the group's
    // tag was handed over.
    card.script.editor = [&](AddSubscriptionDialog& editor) {
        tag = editor._current_tag_key();
        return false;
    };
    card.script.menu_choice = QStringLiteral("add_to_group");
    // A right click on the group's header opens the menu once the click is over.
    CollapsibleSection* group = card->section(u("cost:生活"));
    emit group->category_menu_requested(u("生活"), QPoint());
    QTRY_COMPARE(card.script.editors, 1);
    // The entry's text suits the column: for costs it speaks of an expense.
    QCOMPARE(card.script.menu_texts, QStringList {QStringLiteral("Add expense to this category")});
    QCOMPARE(tag, u("生活"));
}

void PlansCardTest::cancelled_row_buttons_resume_and_delete()
{
    Card card;
    // This debt has no instalments, so its end date marks it as cancelled and the row offers to
    // resume it.
    SubscriptionItem ended = plan(QStringLiteral("e"), QStringLiteral("E"), "debt", 5, "USD", u("花呗"));
    ended.end_date = QStringLiteral("2024-01-01");
    card->set_items({ended});
    auto* row
        = static_cast<CancelledSubRow*>(card->cancelled_section(QStringLiteral("debt"))->row_list()->widgets().first());
    row->resume_button()->click();
    // The click is handled once it is over, so the change is waited for. Rebuilding at once would
    // remove the row while its own button is still at work.
    QTRY_COMPARE(card.changes, 1);
    QCOMPARE(card.item(QStringLiteral("e")).end_date, QString());
    QCOMPARE(card.rows_of(u("debt:花呗")), QStringList {QStringLiteral("e")});
    QVERIFY(card->cancelled_section(QStringLiteral("debt"))->isHidden());

    card->_cancel_item(QStringLiteral("e"));
    // The running monthly period ends on 30 April, which becomes the new end date in place of the
    // one removed by resuming.
    QCOMPARE(card.item(QStringLiteral("e")).end_date, QStringLiteral("2024-04-30"));
    // Resuming and cancelling gave the plan a new row, so the button is taken from that one.
    row = static_cast<CancelledSubRow*>(card->cancelled_section(QStringLiteral("debt"))->row_list()->widgets().first());
    row->delete_button()->click();
    // Three changes in all: resumed, cancelled, deleted.
    QTRY_COMPARE(card.changes, 3);
    QVERIFY(card->get_items().isEmpty());
}

void PlansCardTest::copy_ip_goes_to_the_clipboard()
{
    Card card;
    card->set_items({plan(QStringLiteral("s"), QStringLiteral("  203.0.113.7 "), "cost", 5, "USD", u("服务器"))});
    // Emptied first, so text left by something else cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    card.script.menu_choice = QStringLiteral("copy_ip");
    const int rebuilds = card->rebuild_count();
    card->_open_row_menu(QStringLiteral("s"), {});
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.7"));
    // Copying reads the plan without changing it, so the owner must not be told to save and no row
    // needs rebuilding. The copied address has lost the blanks of the name.
    QCOMPARE(card.changes, 0);
    QCOMPARE(card->rebuild_count(), rebuilds);
}

// ---- Servers -------------------------------------------------------------------------

void PlansCardTest::server_countries_inferred_then_looked_up()
{
    Card card;
    QSignalSpy resolved(card.card.get(), &PlansCardBase::country_code_resolved);
    SubscriptionItem ended = plan(QStringLiteral("c"), QStringLiteral("old.example.fr"), "cost", 1, "USD", u("服务器"));
    ended.end_date = QStringLiteral("2024-01-31");
    // Two plans name the same server, one with blanks around it. Trimmed, both give the target
    // vps-1, and this shared key later saves a look-up and updates both rows.
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("vps-1"), "cost", 1, "USD", u("服务器")),
        plan(QStringLiteral("b"), QStringLiteral(" vps-1 "), "cost", 2, "USD", u("服务器")),
        plan(QStringLiteral("n"), QStringLiteral("node.example.de"), "cost", 1, "USD", u("服务器")), ended,
        plan(QStringLiteral("o"), QStringLiteral("other-host"), "cost", 1, "USD", QStringLiteral("AI"))});
    // What names tell needs no look-up, cancelled plans included.
    QCOMPARE(card->server_country_cache().value(QStringLiteral("node.example.de")), QStringLiteral("de"));
    QCOMPARE(card->server_country_cache().value(QStringLiteral("old.example.fr")), QStringLiteral("fr"));
    // One signal for each country read from a name: de for the active plan and fr for the ended
    // one. The look-up for vps-1 has no answer yet.
    QCOMPARE(resolved.count(), 2);
    // One look-up for the shared target; none for a plan that is no server.
    QCOMPARE(card.script.lookups, QStringList {QStringLiteral("vps-1")});

    // Opened before the answer comes, because server_rows() returns rows that exist and a closed
    // group has none.
    card->section(u("cost:服务器"))->set_expanded(true);
    // Delivers the answer to the waiting look-up by hand. The code arrives in capitals and must be
    // stored, shown and reported in small letters.
    card.script.pending_lookups.first()(QStringLiteral("vps-1"), QStringLiteral("JP"));
    QCOMPARE(resolved.count(), 3);
    QCOMPARE(resolved.last(), (QVariantList {QStringLiteral("vps-1"), QStringLiteral("jp")}));
    const QList<SubRow*> rows = card->server_rows(QStringLiteral("vps-1"));
    QCOMPARE(rows.size(), 2);
    for (SubRow* row : rows) {
        QCOMPARE(row->country_code(), QStringLiteral("jp"));
        QVERIFY(!row->flag().isNull());
        // With a country but no ping result, the line holds the country name alone.
        QCOMPARE(row->status_line(), QStringLiteral("Japan"));
    }
    // A look-up that found nothing leaves no trace: the next rebuild asks again.
    card->set_server_country_cache({});
    card.script.lookups.clear();
    card->set_snapshot(test_rates());
    QVERIFY(card.script.lookups.contains(QStringLiteral("vps-1")));
}

void PlansCardTest::ping_and_country_reach_the_live_rows()
{
    Card card;
    // Given before the items, so this result must be picked up as the rows are made and not
    // through an update of existing rows.
    card->set_server_ping_cache({{QStringLiteral("vps-1"), {true, 12, {}}}});
    card->set_section_states({{u("cost:服务器"), true}});
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("vps-1"), "cost", 1, "USD", u("服务器")),
        plan(QStringLiteral("b"), QStringLiteral("vps-2"), "cost", 1, "USD", u("服务器"))});
    SubRow* first = card->server_rows(QStringLiteral("vps-1")).first();
    SubRow* second = card->server_rows(QStringLiteral("vps-2")).first();
    QCOMPARE(first->status_line(), QStringLiteral("12 ms"));
    QCOMPARE(first->dot_color(), QColor(QLatin1String(SERVER_ONLINE_COLOR)));
    // With neither result nor country, the line falls back to a general text. The first row shows
    // just its latency, with no separator, as it has no country either.
    QCOMPARE(second->status_line(), QStringLiteral("Server node"));

    // The key is trimmed to find its rows, and an entry with an empty key matches no server. As in
    // a single row, alive with -1 reads as offline.
    card->set_server_ping_cache({{QStringLiteral(" vps-2 "), {true, -1, {}}}, {QString(), {true, 1, {}}}});
    QCOMPARE(second->status_line(), QStringLiteral("Offline"));
    QCOMPARE(second->dot_color(), QColor(QLatin1String(SERVER_OFFLINE_COLOR)));
    // A target no longer in the cache keeps what its rows show.
    QCOMPARE(first->status_line(), QStringLiteral("12 ms"));

    card->set_server_country_cache(
        {{QStringLiteral("vps-2"), QStringLiteral("SG")}, {QStringLiteral("x"), QStringLiteral("bad!")}});
    QCOMPARE(second->country_code(), QStringLiteral("sg"));
    // The malformed code is dropped when the cache is taken over, so one of the two entries
    // remains, in small letters.
    QCOMPARE(card->server_country_cache().size(), 1);
    // Unlike a ping result, a country missing from the new cache is removed from the rows, flag
    // included.
    card->set_server_country_cache({});
    QCOMPARE(second->country_code(), QString());
    QVERIFY(second->flag().isNull());
}

// The page hands in each result as it comes: only that server's rows change,
// and rows made later show it, as after handing in the whole cache.
void PlansCardTest::one_server_result_reaches_its_rows_alone()
{
    Card card;
    card->set_section_states({{u("cost:服务器"), true}});
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("vps-1"), "cost", 1, "USD", u("服务器")),
        plan(QStringLiteral("b"), QStringLiteral("vps-2"), "cost", 1, "USD", u("服务器"))});
    SubRow* first = card->server_rows(QStringLiteral("vps-1")).first();
    SubRow* second = card->server_rows(QStringLiteral("vps-2")).first();
    // The cache passed along with the single results. It says 30 ms throughout, so it disagrees
    // with the second result on purpose.
    const ServerPingCache all = {{QStringLiteral("vps-2"), {true, 30, {}}}};
    card->set_server_ping_status(QStringLiteral(" vps-2 "), {true, 30, {}}, all);
    QCOMPARE(second->status_line(), QStringLiteral("30 ms"));
    QCOMPARE(first->status_line(), QStringLiteral("Server node"));
    // The single result wins over the older entry in the cache passed with it, so the row must
    // turn offline.
    card->set_server_ping_status(QStringLiteral("vps-2"), {true, -1, {}}, all);
    QCOMPARE(second->status_line(), QStringLiteral("Offline"));
    QCOMPARE(second->dot_color(), QColor(QLatin1String(SERVER_OFFLINE_COLOR)));
    // An empty target names no server and must leave both rows as they are.
    card->set_server_ping_status(QString(), {true, 5, {}}, all);
    // A new row of that server shows its latest result.
    card->set_items({plan(QStringLiteral("a"), QStringLiteral("vps-1"), "cost", 1, "USD", u("服务器")),
        plan(QStringLiteral("c"), QStringLiteral("vps-2"), "cost", 2, "USD", u("服务器"))});
    // Plan c is new, so its row is made now. It shows the later offline result, which means the
    // card kept that result and not the 30 ms from the passed cache.
    QCOMPARE(card->server_rows(QStringLiteral("vps-2")).first()->status_line(), QStringLiteral("Offline"));
    QCOMPARE(card->server_rows(QStringLiteral("vps-1")).first()->status_line(), QStringLiteral("Server node"));
}

// ---- Through the page ----------------------------------------------------------------

void PlansCardTest::row_actions_reach_the_ledger_through_the_page()
{
    TempDataDir data;
    // The folder must exist before the database file is opened in it.
    QDir().mkpath(data.data_dir());
    // Declared before the page, which holds a pointer to it, so the service outlives the page.
    finance::FinanceService service(std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
        data.file(QStringLiteral("finance_backups")));
    PlansCardScript script;
    // The service is built without a clock of its own, so the card also runs on the machine's
    // time; a fixed day could differ from the ledger's.
    script.now = QDateTime::currentDateTime();
    DashboardPageOptions options;
    options.store_path = data.file(QStringLiteral("dashboard.json"));
    DashboardCardFactories cards;
    // The page creates its cards through factories, which lets the script's answers reach a card
    // that the page itself builds and places.
    cards.plans = [&script](DashboardPage&, QWidget* parent) { return new CostIncomeCard(script.services(), parent); };
    options.cards = cards;
    QStringList reports;
    // Collects the messages the page would show, so a failed write to the ledger makes the last
    // check fail with its text.
    options.report = [&](QWidget*, const QString&, const QString& message) { reports << message; };
    DashboardPage page(nullptr, &service, QStringLiteral("en"), {}, options);
    auto* card = static_cast<CostIncomeCard*>(page.plans_card());
    QVERIFY(card);
    QCOMPARE(page.finance_place(), card);
    QCOMPARE(card->widget_id(), QStringLiteral("subscription"));

    script.editor = [](AddSubscriptionDialog& editor) {
        editor.name_edit()->setText(QStringLiteral("Rent"));
        editor.amount_edit()->setText(QStringLiteral("1,234.50"));
        editor._on_save();
        return true;
    };
    card->_add_item(QStringLiteral("cost"), u("生活"));
    // Read back from the service and not from the card: the plan must have passed through the page
    // into the ledger. The amount was typed with a thousands comma, which the dialog has to
    // accept.
    QCOMPARE(service.list_plans(false).size(), std::size_t(1));
    const finance::Plan stored = service.list_plans(false).front();
    QCOMPARE(stored.name, QStringLiteral("Rent"));
    QCOMPARE(stored.tag, u("生活"));

    script.menu_choice = QStringLiteral("cancel");
    // The ledger's id is used to open the card's menu, so this works only if both sides know the
    // plan by the same id.
    card->_open_row_menu(stored.id, {});
    // The date depends on the day of the run, so the check is limited to there being one.
    QVERIFY(!service.list_plans(false).front().end_date.isEmpty());
    script.menu_choice = QStringLiteral("delete");
    card->_open_row_menu(stored.id, {});
    QVERIFY(service.list_plans(false).empty());
    QVERIFY(reports.isEmpty());
}

void PlansCardTest::groups_sum_in_the_settlement_currency_from_the_first_fill_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("handed");
    QTest::newRow("stored") << "JPY" << QString();
    // Here the stored currency and the one handed over differ, so the test shows which of them the
    // first fill used.
    QTest::newRow("handed over by the window while the page waited") << "EUR"
                                                                     << "JPY";
}

void PlansCardTest::groups_sum_in_the_settlement_currency_from_the_first_fill()
{
    QFETCH(QString, stored);
    QFETCH(QString, handed);
    TempDataDir data;
    QDir().mkpath(data.data_dir());
    // Written before the page is created, as the page reads its stored settings from this file.
    QVERIFY(write_file(data.file(QStringLiteral("dashboard.json")),
        QStringLiteral(R"({"settlement_currency": "%1"})").arg(stored).toUtf8()));
    finance::FinanceService service(std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
        data.file(QStringLiteral("finance_backups")));
    finance::PlanInput input;
    input.name = QStringLiteral("Rent");
    input.category = QStringLiteral("cost");
    input.billing_type = QStringLiteral("monthly");
    input.amount = QStringLiteral("10");
    input.currency = QStringLiteral("USD");
    input.start_date = QStringLiteral("2024-01-01");
    input.tag = u("生活");
    // The plan is in the ledger before the page gets the service, so it is already there for the
    // first fill.
    service.create_plan(input);
    PlansCardScript script;
    script.now = QDateTime::currentDateTime();
    DashboardPageOptions options;
    options.store_path = data.file(QStringLiteral("dashboard.json"));
    // Lets the page be built with no service. Currency and rates can then arrive while there are
    // no plans to show.
    options.wait_for_ledger = true;
    DashboardCardFactories cards;
    cards.plans = [&script](DashboardPage&, QWidget* parent) { return new CostIncomeCard(script.services(), parent); };
    options.cards = cards;
    DashboardPage page(nullptr, nullptr, QStringLiteral("en"), {}, options);
    if (!handed.isEmpty())
        page.set_settlement_currency(handed);
    // Rates come before the service, so the first fill can convert the USD plan at once instead of
    // showing a dash.
    page.update_rates(test_rates());
    // Connecting the ledger brings in the plans and so fills the card, with everything set earlier
    // already in place.
    page.set_finance_service(&service);
    auto* card = static_cast<CostIncomeCard*>(page.plans_card());
    const QString expected = handed.isEmpty() ? stored : handed;
    QCOMPARE(card->settlement_currency(), expected);
    // A group keeps the currency it was built with, so this text shows what the fill itself used,
    // where settlement_currency() could have been corrected later. A group that lacked rates would
    // end in a dash and fail too.
    QVERIFY(card->section(u("cost:生活"))->summary_label()->text().endsWith(QLatin1Char(' ') + expected));
}

// The clipboard, drags and windows used above need the full QApplication that this macro sets up.
QTEST_MAIN(PlansCardTest)
#include "test_plans_card.moc"
