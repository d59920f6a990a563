// The finance detail dialog's monthly history: the twelve months by a fixed
// clock, the per-currency table with its net in CNY, and the curve's CNY
// totals and axis.

#include "dashboard/history_chart.h"

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTextDocumentFragment>
#include <memory>

using namespace zorv;

namespace {

// One month's row of the table as plain text, in the column order of the table, so that a test can
// compare whole cells without knowing the markup.
struct MonthRow
{
    QString month, cost, debt, income, net;
    bool framed = false;
};

// Finds the row frames by object name and returns them in the order of the widget tree, which the
// tests index from the oldest month (0) to the current one (11). A frame without exactly five
// cells gives an empty list, so a changed column layout cannot pass as shifted values.
QList<MonthRow> table_rows(const QWidget* content)
{
    QList<MonthRow> rows;
    for (const QFrame* frame : content->findChildren<QFrame*>(QStringLiteral("HistoryMonthRow"))) {
        const QList<QLabel*> cells = frame->findChildren<QLabel*>(QStringLiteral("HistoryCell"));
        if (cells.size() != 5)
            return {};
        MonthRow row;
        // An entry keeps its code and amount on one line (a no-break space).
        auto plain = [](const QLabel* cell) { return cell->text().replace(QChar(0x00A0), QLatin1Char(' ')); };
        row.month = cells[0]->text();
        row.cost = plain(cells[1]);
        row.debt = plain(cells[2]);
        row.income = plain(cells[3]);
        // The net cell holds markup for its colour, so the tags are stripped before texts are
        // compared. net_colours reads the raw text instead, because there the colour is what
        // counts.
        row.net = QTextDocumentFragment::fromHtml(cells[4]->text()).toPlainText();
        // The frame of the current month is known only by this piece of its style sheet, so the
        // literal must follow any change of that background colour.
        row.framed = frame->styleSheet().contains(QLatin1String("background: #222"));
        rows << row;
    }
    return rows;
}

// Builds an item from plain literals. Only the name is read as UTF-8; the other texts are read as
// Latin-1 and must stay within it.
SubscriptionItem plan(const char* name, const char* category, const char* billing, double amount, const char* currency,
    const char* start, const char* end = "")
{
    SubscriptionItem item
        = SubscriptionItem::create(QString::fromUtf8(name), QString::fromLatin1(category), QString::fromLatin1(billing),
            amount, QString::fromLatin1(currency), QString::fromLatin1(start), QString::fromLatin1(end), 1);
    return item;
}

// Rates are units per euro, with EUR itself at 1. An amount therefore reaches CNY by dividing by
// its own rate and multiplying by that of CNY: with USD 1.1 and CNY 8, 20 USD is 20 / 1.1 * 8 =
// 145.45 CNY. A currency not listed here has no rate at all, which several tests rely on.
ExchangeSnapshot rates(std::initializer_list<std::pair<const char*, double>> entries)
{
    ExchangeSnapshot snapshot;
    snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
    for (const auto& [code, rate] : entries)
        snapshot.eur_rates.set(QString::fromLatin1(code), rate);
    return snapshot;
}

// The fixed "today" of most tests. The twelve months then run from April 2025 (index 0) to March
// 2026 (index 11), whatever the real date is.
const QDate MARCH_2026(2026, 3, 10);

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the table of
// cases for the slot of the same name without that ending. The names of such a pair must stay in
// step.
class HistoryChartTest : public QObject
{
    Q_OBJECT

private slots:
    // January as the current month makes the window cross a year boundary: eleven months back from
    // 2026-01 is 2025-02.
    void months_end_with_the_current_one()
    {
        // The builder gets no parent here, so the unique_ptr owns the widget tree. Pointers found
        // inside it are valid only while the content lives.
        const std::unique_ptr<QWidget> content(
            _build_history_content_widget({}, QStringLiteral("en"), rates({{"CNY", 8.0}}), QDate(2026, 1, 20)));
        const QList<MonthRow> rows = table_rows(content.get());
        QCOMPARE(rows.size(), 12);
        QCOMPARE(rows.first().month, QStringLiteral("2025-02"));
        QCOMPARE(rows.last().month, QStringLiteral("2026-01 ●"));
        // Stops before index 11, because the current month alone carries the dot and the frame.
        for (int i = 0; i < 11; ++i) {
            QVERIFY2(!rows[i].month.contains(QStringLiteral("●")), qPrintable(rows[i].month));
            QVERIFY(!rows[i].framed);
        }
        QVERIFY(rows.last().framed);

        const auto* chart = content->findChild<HistoryChartWidget*>();
        QVERIFY(chart);
        // The curve's labels leave out the dot that the table shows, and in Chinese they shorten
        // to the month number.
        QCOMPARE(chart->labels().first(), QStringLiteral("2025-02"));
        QCOMPARE(chart->labels().last(), QStringLiteral("2026-01"));
        const std::unique_ptr<QWidget> zh(
            _build_history_content_widget({}, QStringLiteral("zh"), rates({{"CNY", 8.0}}), QDate(2026, 1, 20)));
        QCOMPARE(zh->findChild<HistoryChartWidget*>()->labels().first(), QStringLiteral("02"));
    }

    // Each case describes the cells of the last row, March 2026. The plans start in January 2025,
    // so they are all running in that month.
    void table_cells_data()
    {
        QTest::addColumn<QList<SubscriptionItem>>("items");
        QTest::addColumn<bool>("with_rates");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("income");
        QTest::addColumn<QString>("net");

        // The USD plan comes first in the input but second in the cell, which proves the sorting
        // by code. The net is -(1,500 + 145.45), shown as -1,645.
        QTest::newRow("two currencies, by code") << QList<SubscriptionItem> {
            plan("VPS", "cost", "monthly", 20, "USD", "2025-01-01"),
            plan("Rent", "cost", "monthly", 1500, "CNY", "2025-01-01"),
        } << true << QStringLiteral("CNY 1,500 | USD 20.0")
                                                 << QStringLiteral("—") << QStringLiteral("CNY -1,645");
        // Rounding happens on the finished net, not on its parts: 1,234.4 USD is 8,977.45 CNY,
        // less 99.9 gives 8,877.55 and so 8,878. Adding up the rounded cell texts would not give a
        // reliable result.
        QTest::newRow("99.9 keeps a decimal, 1,234.4 none") << QList<SubscriptionItem> {
            plan("Small", "cost", "monthly", 99.9, "CNY", "2025-01-01"),
            plan("Pay", "income", "monthly", 1234.4, "USD", "2025-01-01"),
        } << true << QStringLiteral("CNY 99.9")
                                                           << QStringLiteral("USD 1,234")
                                                           << QStringLiteral("CNY 8,878");
        // A currency without a rate is left out of the net but still listed in its own cell, so
        // the net here is the income alone.
        QTest::newRow("no rate for a currency, net still shown") << QList<SubscriptionItem> {
            plan("Pay", "income", "monthly", 100, "CNY", "2025-01-01"),
            plan("Odd", "cost", "monthly", 50, "XAU", "2025-01-01"),
        } << true << QStringLiteral("XAU 50.0")
                                                                 << QStringLiteral("CNY 100")
                                                                 << QStringLiteral("CNY 100");
        // When something was left out and the rest adds up to 0, the cell shows a dash: "CNY 0"
        // would claim a balance that is not known. The next case is the counterpart, where nothing
        // was left out and 0 is a real result.
        QTest::newRow("incomplete net of exactly 0") << QList<SubscriptionItem> {
            plan("Odd", "cost", "monthly", 50, "XAU", "2025-01-01"),
        } << true << QStringLiteral("XAU 50.0")
                                                     << QStringLiteral("—") << QStringLiteral("—");
        QTest::newRow("complete net of 0") << QList<SubscriptionItem> {} << true << QStringLiteral("—")
                                           << QStringLiteral("—") << QStringLiteral("CNY 0");
        // The sums per currency need no conversion and stay. The net does not appear even though
        // the only plan is already in CNY.
        QTest::newRow("without rates the sums stay, the net goes") << QList<SubscriptionItem> {
            plan("Rent", "cost", "monthly", 1500, "CNY", "2025-01-01"),
        } << false << QStringLiteral("CNY 1,500")
                                                                   << QStringLiteral("—") << QStringLiteral("—");
    }

    void table_cells()
    {
        QFETCH(QList<SubscriptionItem>, items);
        QFETCH(bool, with_rates);
        // 1 EUR = 8 CNY = 1.1 USD.
        const std::optional<ExchangeSnapshot> snapshot
            = with_rates ? std::optional(rates({{"CNY", 8.0}, {"USD", 1.1}})) : std::nullopt;
        const std::unique_ptr<QWidget> content(
            _build_history_content_widget(items, QStringLiteral("en"), snapshot, MARCH_2026));
        // Takes a copy of the last row, as the list it comes from is a temporary.
        const MonthRow row = table_rows(content.get()).last();
        QTEST(row.cost, "cost");
        QTEST(row.income, "income");
        QTEST(row.net, "net");
    }

    // Each plan touches just one of the last two months: the income starts and ends in February,
    // the rent starts in March. That gives one positive and one negative net to tell the colours
    // apart.
    void net_colours()
    {
        const QList<SubscriptionItem> items = {plan("Rent", "cost", "monthly", 10, "CNY", "2026-03-01"),
            plan("Pay", "income", "monthly", 30, "CNY", "2026-02-01", "2026-02-28")};
        const std::unique_ptr<QWidget> content(
            _build_history_content_widget(items, QStringLiteral("en"), rates({{"CNY", 8.0}}), MARCH_2026));
        const QList<QFrame*> frames = content->findChildren<QFrame*>(QStringLiteral("HistoryMonthRow"));
        // Cell 4 is the net. Its text is read with the markup still in it, since table_rows would
        // remove the colour.
        auto net_html
            = [&frames](int i) { return frames[i]->findChildren<QLabel*>(QStringLiteral("HistoryCell"))[4]->text(); };
        QVERIFY2(net_html(10).contains(QLatin1String("#4ade80")), qPrintable(net_html(10)));  // February: +30
        QVERIFY2(net_html(11).contains(QLatin1String("#e06060")), qPrintable(net_html(11)));  // March: -10
    }

    // Two states lead to the same note: no snapshot at all, and a snapshot that lacks the CNY rate
    // the curve is drawn in.
    void missing_rates_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("with_snapshot");
        QTest::addColumn<QString>("note");
        QTest::newRow("no snapshot") << QStringLiteral("en") << false
                                     << QStringLiteral("No curve data (missing rates)");
        QTest::newRow("no CNY") << QStringLiteral("en") << true << QStringLiteral("No curve data (missing rates)");
        QTest::newRow("zh") << QStringLiteral("zh") << false << QString::fromUtf8("暂无曲线数据（缺少汇率）");
    }

    void missing_rates()
    {
        QFETCH(QString, lang);
        QFETCH(bool, with_snapshot);
        const QList<SubscriptionItem> items = {plan("VPS", "cost", "monthly", 20, "USD", "2025-01-01")};
        // USD has a rate here, so the plan could be converted to euros; what is missing is the
        // last step to CNY.
        const std::optional<ExchangeSnapshot> snapshot
            = with_snapshot ? std::optional(rates({{"USD", 1.1}})) : std::nullopt;
        const std::unique_ptr<QWidget> content(_build_history_content_widget(items, lang, snapshot, MARCH_2026));
        // The note takes the place of the chart, so no chart widget may exist, not even an empty
        // one.
        QVERIFY(!content->findChild<HistoryChartWidget*>());
        const auto* note = content->findChild<QLabel*>(QStringLiteral("HistoryMissingRates"));
        QVERIFY(note);
        QTEST(note->text(), "note");
        // The table does not depend on the rates: all twelve rows remain with their sums, and only
        // the net turns into a dash.
        const QList<MonthRow> rows = table_rows(content.get());
        QCOMPARE(rows.size(), 12);
        for (const MonthRow& row : rows) {
            QCOMPARE(row.cost, QStringLiteral("USD 20.0"));
            QCOMPARE(row.net, QStringLiteral("—"));
        }
    }

    void curve_totals_in_cny()
    {
        // One plan for each way an amount reaches the curve: once, yearly, monthly without a rate,
        // a debt that starts within the window, and an income that runs through all of it.
        const QList<SubscriptionItem> items = {
            plan("Laptop", "cost", "once", 880, "USD", "2025-12-05"),
            plan("Domain", "cost", "yearly", 1200, "CNY", "2025-06-01"),
            plan("Odd", "cost", "monthly", 50, "XAU", "2025-01-01"),
            plan("Card", "debt", "monthly", 80, "CNY", "2026-02-01"),
            plan("Pay", "income", "monthly", 1000, "CNY", "2025-01-01"),
        };
        const std::unique_ptr<QWidget> content(_build_history_content_widget(
            items, QStringLiteral("en"), rates({{"CNY", 8.0}, {"USD", 1.1}}), MARCH_2026));
        const auto* chart = content->findChild<HistoryChartWidget*>();
        QVERIFY(chart);
        // April 2025 .. March 2026: the yearly plan a twelfth from June on, the
        // one-time cost only in December (880 USD = 6,400 CNY), XAU never.
        const QList<double> cost = chart->cost_values();
        QCOMPARE(cost.size(), 12);
        // QCOMPARE allows doubles a small relative error, which covers the rounding of a
        // conversion. Against 0 it leaves no room, so a month without cost must be exactly 0.
        QCOMPARE(cost[0], 0.0);  // April
        // 1,200 a year is spread as 1,200 / 12 = 100 a month, beginning with the start month,
        // rather than charged at once in June.
        QCOMPARE(cost[2], 100.0);  // June
        QCOMPARE(cost[8], 100.0 + 6400.0);  // December
        QCOMPARE(cost[9], 100.0);  // January
        // Debt is a series of its own. The card starts in February 2026, so January (9) is still
        // 0, and its 80 does not appear in the cost values either.
        QCOMPARE(chart->debt_values()[9], 0.0);
        QCOMPARE(chart->debt_values()[10], 80.0);
        QCOMPARE(chart->income_values()[0], 1000.0);
        // The table keeps the XAU plan and the one-time cost in its month only.
        const QList<MonthRow> rows = table_rows(content.get());
        QCOMPARE(rows[7].cost, QStringLiteral("CNY 100 | XAU 50.0"));  // November
        // Amounts from 100 up show no decimals and smaller ones show one, hence "USD 880" beside
        // "XAU 50.0".
        QCOMPARE(rows[8].cost, QStringLiteral("CNY 100 | USD 880 | XAU 50.0"));  // December
    }

    // Five labels from the top of the axis down to 0, in equal steps: a peak of 8,000 gives steps
    // of 2,000. With only zeros the labels fit a range of 0 to 1, whose quarters 0.75, 0.5 and
    // 0.25 show as 1, 0 and 0 in whole numbers.
    void axis_labels_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("all zero") << 0.0
                                  << QStringList {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
                                         QStringLiteral("0"), QStringLiteral("0")};
        QTest::newRow("thousands") << 8000.0
                                   << QStringList {QStringLiteral("8,000"), QStringLiteral("6,000"),
                                          QStringLiteral("4,000"), QStringLiteral("2,000"), QStringLiteral("0")};
    }

    void axis_labels()
    {
        QFETCH(double, top);
        QList<double> values(12, 0.0);
        // The peak sits in the middle of one series, so the axis has to look through the values
        // instead of taking the first or last.
        values[5] = top;
        HistoryChartWidget chart(QStringList(12, QStringLiteral("x")), values, QList<double>(12, 0.0),
            QList<double>(12, 0.0), QStringLiteral("en"));
        QTEST(chart.value_label_texts(), "labels");
        QCOMPARE(chart.minimumHeight(), HistoryChartWidget::MINIMUM_HEIGHT);
        // It paints without data as well as with it.
        chart.resize(600, 360);
        // grab() runs the paint code without showing a window. The second chart has no labels and
        // no values, so painting must not index a point or divide by their count unchecked.
        QVERIFY(!chart.grab().isNull());
        HistoryChartWidget empty({}, {}, {}, {}, QStringLiteral("zh"));
        empty.resize(300, 360);
        QVERIFY(!empty.grab().isNull());
    }

    // German has no texts of its own here and gets the English ones.
    void texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("first_title");
        QTest::newRow("zh") << QStringLiteral("zh") << QString::fromUtf8("最近 12 个月 支出 / 收入 曲线")
                            << QString::fromUtf8("月份");
        QTest::newRow("de") << QStringLiteral("de") << QStringLiteral("Last 12 months Cost / Income Curve")
                            << QStringLiteral("Month");
    }

    void texts()
    {
        QFETCH(QString, lang);
        // With neither items nor rates, the heading and the table must still be built.
        const std::unique_ptr<QWidget> content(_build_history_content_widget({}, lang, std::nullopt, MARCH_2026));
        const auto* heading = content->findChild<QLabel*>(QStringLiteral("SectionTitle"));
        QVERIFY(heading);
        QTEST(heading->text(), "heading");
        const auto* table = content->findChild<QWidget*>(QStringLiteral("HistoryMonthTable"));
        QVERIFY(table);
        // Only direct children count, so labels nested deeper in the table cannot be taken for the
        // first column title.
        QTEST(table->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).first()->text(), "first_title");
    }
};

QTEST_MAIN(HistoryChartTest)
#include "test_history_chart.moc"
