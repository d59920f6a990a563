// The finance card around the plans card and its detail dialog: one dialog
// while open, a new one after closing, the chart built anew at every show,
// language change and refresh, the texts in Chinese and English; and the
// program's finance card on a page, whose dialog shows the page's plans.

#include "dashboard/finance_ui_tabs.h"
#include "dashboard/history_chart.h"
#include "dashboard/plans_card.h"
#include "dashboard_test_cards.h"
#include "finance/finance_db.h"
#include "finance/plan_bridge.h"
#include "finance/service/finance_service.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zorv;
using namespace zorv::test;

namespace {

// Fixture that puts a finance card around a test plans card and counts chart builds. The factory
// captures this, so a Card has to stay where it was constructed.
struct Card
{
    explicit Card(bool with_factory = true, bool zh = true)
    {
        plans = new TestPlansCard(&host);
        FinanceChartFactory factory;
        if (with_factory) {
            factory = [this] {
                ++builds;
                // The label carries the build number, so a test can tell from the shown text which
                // build is on screen, not just how many were made.
                return new QLabel(QStringLiteral("chart %1").arg(builds));
            };
        }
        // Without with_factory the card receives an empty factory, which leads to the dialog's own
        // placeholder label.
        card = new FinanceDashboardTabs(nullptr, plans, factory, zh, &host);
    }
    ~Card()
    {
        // The plans card is a child of the finance card by now and goes with it. Deferred
        // deletions are then flushed by hand, so no leftover widget reaches the next test.
        delete card;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Empty both when no dialog is open and when the content is not a label, so compare it with a
    // full text rather than testing for emptiness.
    QString shown_text() const
    {
        const auto* label
            = card->detail_dialog() ? qobject_cast<QLabel*>(card->detail_dialog()->chart_content()) : nullptr;
        return label ? label->text() : QString();
    }

    QWidget host;
    TestPlansCard* plans = nullptr;
    FinanceDashboardTabs* card = nullptr;
    int builds = 0;
};

}  // namespace

class FinanceUiTabsTest : public QObject
{
    Q_OBJECT

private slots:
    void frame_holds_the_plans_card_and_relays_its_drags()
    {
        Card c;
        QCOMPARE(c.card->widget_id(), QStringLiteral("subscription"));
        QCOMPARE(c.plans->parentWidget(), c.card);
        QSignalSpy drags(c.card, &DashboardCard::drag_requested);
        // The signal is sent from the inner card and counted on the outer one; a count of exactly
        // 1 also rules out a doubled connection.
        emit c.plans->drag_requested();
        QCOMPARE(drags.count(), 1);
    }

    void one_dialog_while_open_a_new_one_after_closing()
    {
        Card c;
        QVERIFY(!c.card->detail_dialog());
        emit c.plans->detail_requested();
        FinanceDetailDialog* first = c.card->detail_dialog();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // Not modal, so the dashboard stays usable and the request can be sent again while the
        // dialog is open.
        QVERIFY(!first->isModal());
        // The constructor's chart is still current at the first show.
        QCOMPARE(c.builds, 1);
        QCOMPARE(c.shown_text(), QStringLiteral("chart 1"));

        emit c.plans->detail_requested();
        QCOMPARE(c.card->detail_dialog(), first);
        QCOMPARE(c.builds, 1);  // still open: brought to the front, not rebuilt

        // A QPointer turns null when its object is destroyed, which the raw pointer first cannot
        // show. The card forgets the dialog right at close(), while the object is only required to
        // be gone once deferred deletions have run.
        QPointer<FinanceDetailDialog> closed = first;
        first->close();
        QVERIFY(!c.card->detail_dialog());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closed);

        emit c.plans->detail_requested();
        QVERIFY(c.card->detail_dialog());
        // The counter belongs to the fixture and not to the dialog: build 1 went to the closed
        // dialog, build 2 to this one.
        QCOMPARE(c.builds, 2);
    }

    // The count moves by one per trigger: opening gives 1, refresh_all 2, the language change 3
    // and the second show 4. The plan edit between them leaves it unchanged.
    void refreshes_rebuild_the_chart()
    {
        Card c;
        c.card->refresh_all();  // no dialog: nothing is built
        c.card->set_finance_lang(QStringLiteral("en"));
        QCOMPARE(c.builds, 0);

        c.card->_open_detail_dialog();
        QCOMPARE(c.builds, 1);
        // A plan edit in the card does not reach the open dialog by itself.
        c.plans->change({SubscriptionItem::create(QStringLiteral("Rent"), QStringLiteral("cost"),
            QStringLiteral("monthly"), 10, QStringLiteral("CNY"), QStringLiteral("2026-01-01"), QString())});
        QCOMPARE(c.builds, 1);
        c.card->refresh_all();
        QCOMPARE(c.builds, 2);
        QCOMPARE(c.shown_text(), QStringLiteral("chart 2"));
        c.card->set_finance_lang(QStringLiteral("zh"));
        QCOMPARE(c.builds, 3);
        // Unlike close(), hide() leaves the dialog with the card, so the same dialog is shown
        // again and the fourth build comes from the show alone.
        c.card->detail_dialog()->hide();
        c.card->detail_dialog()->show();
        QCOMPARE(c.builds, 4);
        // The old content goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Four builds made four labels. After the flush one may remain, so replaced content does
        // not pile up inside a dialog that stays open.
        QCOMPARE(c.card->detail_dialog()->findChildren<QLabel*>().size(), 1);
    }

    void without_a_factory_data()
    {
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh") << true << QString::fromUtf8("暂无图表数据");
        QTest::newRow("en") << false << QStringLiteral("No chart data");
    }

    // With no factory the dialog fills its content with a label of its own, in the language the
    // card was constructed with.
    void without_a_factory()
    {
        QFETCH(bool, zh);
        Card c(false, zh);
        c.card->_open_detail_dialog();
        const auto* label = qobject_cast<QLabel*>(c.card->detail_dialog()->chart_content());
        QVERIFY(label);
        QTEST(label->text(), "text");
        QCOMPARE(label->objectName(), QStringLiteral("FinanceNoChartLabel"));
    }

    // Only "zh" selects Chinese. Other codes, the empty one included, fall to English, so a
    // language without its own texts still gets readable ones.
    void language_codes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << QStringLiteral("zh") << true << QString::fromUtf8("明细");
        for (const char* code : {"en", "es", "de", "fr", "ja", "ko"})
            QTest::newRow(code) << QString::fromLatin1(code) << false << QStringLiteral("Details");
        QTest::newRow("empty") << QString() << false << QStringLiteral("Details");
    }

    void language_codes()
    {
        QFETCH(QString, code);
        QFETCH(bool, zh);
        // The card starts in the opposite language, so each row forces a real switch; starting in
        // the expected one would pass even if set_finance_lang did nothing. The dialog is opened
        // first to prove that an open one is updated.
        Card c(false, !zh);
        c.card->_open_detail_dialog();
        c.card->set_finance_lang(code);
        QCOMPARE(c.card->is_zh(), zh);
        QCOMPARE(c.card->detail_dialog()->is_zh(), zh);
        QTEST(c.card->detail_dialog()->windowTitle(), "title");
        QCOMPARE(c.shown_text(), zh ? QString::fromUtf8("暂无图表数据") : QStringLiteral("No chart data"));
        // A dialog opened later takes the language too.
        c.card->detail_dialog()->close();
        c.card->_open_detail_dialog();
        QTEST(c.card->detail_dialog()->windowTitle(), "title");
    }

    // The first dialog relies on the default arguments, which mean Chinese and no factory. The
    // minimum is below the opening size, so the user can still shrink the window from 960 x 640.
    void dialog_geometry()
    {
        FinanceDetailDialog zh_dialog(nullptr);
        QCOMPARE(zh_dialog.windowTitle(), QString::fromUtf8("明细"));
        QCOMPARE(zh_dialog.size(), QSize(960, 640));
        QCOMPARE(zh_dialog.minimumSize(), QSize(760, 480));
        FinanceDetailDialog en_dialog(nullptr, {}, false);
        QCOMPARE(en_dialog.windowTitle(), QStringLiteral("Details"));
    }

    void program_plans_card_shows_its_detail_button_inside()
    {
        auto detail_button = [](const QWidget* card) -> QPushButton* {
            // Several buttons may share this object name, so the tooltip decides. It is the
            // Chinese text, so the search works only while the cards are in Chinese.
            for (QPushButton* button : card->findChildren<QPushButton*>(QStringLiteral("InlineRefreshButton"))) {
                if (button->toolTip() == QString::fromUtf8("明细"))
                    return button;
            }
            return nullptr;
        };
        QWidget host;
        PlansCardServices services;
        // Accepts the lookup but never calls back, so no country result arrives during the test.
        services.lookup = [](const QString&, const QString&, QObject*, CountryLookupCallback) { return true; };
        // Two plans cards built alike: one stays alone as the control, the other is handed to the
        // finance factory. Any difference in the button therefore comes from the wrapping.
        auto* alone = new CostIncomeCard(services, &host);
        auto* wrapped = new CostIncomeCard(services, &host);
        TempDataDir data;
        DashboardPageOptions options;
        options.cards = test_card_factories(false);
        options.store_path = data.file(QStringLiteral("dashboard.json"));
        options.report = [](QWidget*, const QString&, const QString&) {};
        DashboardPage page(nullptr, nullptr, QStringLiteral("zh"), {}, options);
        FinanceCardBase* card = default_dashboard_card_factories().finance(page, wrapped, &host);
        // Has to come before the visibility checks: isVisible() is false for every child of a
        // hidden window, so the check on the lone card would prove nothing.
        host.show();
        QVERIFY(detail_button(alone));
        QVERIFY(!detail_button(alone)->isVisible());
        QPushButton* button = detail_button(wrapped);
        QVERIFY(button);
        QVERIFY(button->isVisible());
        // A real click covers the whole path from the button through the plans card to the finance
        // card's dialog.
        button->click();
        auto* tabs = qobject_cast<FinanceDashboardTabs*>(card);
        QVERIFY(tabs);
        QVERIFY(tabs->detail_dialog());
        QVERIFY(tabs->detail_dialog()->isVisible());
        // The page is declared after the host and so is destroyed before it. Left to the host, the
        // card would outlive the page it was built with.
        delete card;
    }

    void program_card_shows_the_pages_plans()
    {
        TempDataDir data;
        QDir().mkpath(data.data_dir());
        finance::FinanceService service(std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
            data.file(QStringLiteral("finance_backups")));
        finance::PlanInput rent;
        rent.name = QStringLiteral("Rent");
        rent.category = QStringLiteral("cost");
        rent.billing_type = QStringLiteral("monthly");
        rent.amount = QStringLiteral("1500");
        rent.currency = QStringLiteral("CNY");
        rent.start_date = QStringLiteral("2025-01-01");
        service.create_plan(rent);

        DashboardPageOptions options;
        DashboardCardFactories cards = test_card_factories();
        // Only the finance factory is swapped in. The plans card remains the test one, which is
        // what makes the static_cast to TestPlansCard below valid.
        cards.finance = default_dashboard_card_factories().finance;
        options.cards = cards;
        // Twelve month rows ending at the clock's month put 2026-01 last. The rent began on
        // 2025-01-01 and is monthly, so that row must hold one payment of 1,500.
        options.now = [] { return QDateTime(QDate(2026, 1, 20), QTime(10, 0)); };
        options.report = [](QWidget*, const QString&, const QString& message) { QFAIL(qPrintable(message)); };
        DashboardPage page(nullptr, &service, QStringLiteral("en"), {}, options);
        auto* card = qobject_cast<FinanceDashboardTabs*>(page.finance_card());
        QVERIFY(card);
        QCOMPARE(card->plans_card(), page.plans_card());
        QVERIFY(!card->is_zh());
        auto* plans = static_cast<TestPlansCard*>(page.plans_card());
        plans->lang = QStringLiteral("en");

        emit plans->detail_requested();
        FinanceDetailDialog* dialog = card->detail_dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Details"));
        QWidget* content = dialog->chart_content();
        QVERIFY(content);
        // The page's clock decides the months; no rates: the note, and the sums.
        QVERIFY(content->findChild<QLabel*>(QStringLiteral("HistoryMissingRates")));
        const QList<QFrame*> rows = content->findChildren<QFrame*>(QStringLiteral("HistoryMonthRow"));
        QCOMPARE(rows.size(), 12);
        const QList<QLabel*> last = rows.last()->findChildren<QLabel*>(QStringLiteral("HistoryCell"));
        QCOMPARE(last[0]->text(), QStringLiteral("2026-01 ●"));
        // The gap between currency and amount is a no-break space; an ordinary space in the
        // expected text would not match.
        QCOMPARE(last[1]->text(), QStringLiteral("CNY\u00A01,500"));

        // Rates arrive through the page; the next show has the curve in the card's language.
        ExchangeSnapshot snapshot;
        // Eight yuan per euro. The expected curve value stays 1500, so the rent is drawn in yuan
        // and not as 1500 / 8 = 187.5 euros.
        snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
        snapshot.eur_rates.set(QStringLiteral("CNY"), 8.0);
        page.update_rates(snapshot);
        // Showing again rebuilds the content, so the chart is looked up through chart_content()
        // anew; content and the rows found earlier belong to the replaced widget and must not be
        // used from here on.
        dialog->hide();
        dialog->show();
        const auto* chart = dialog->chart_content()->findChild<HistoryChartWidget*>();
        QVERIFY(chart);
        QCOMPARE(chart->cost_values().last(), 1500.0);
        QCOMPARE(chart->labels().last(), QStringLiteral("2026-01"));

        // The page's language reaches the dialog's title.
        page.set_translations([](const QString& key) { return key; }, QStringLiteral("zh"));
        QCOMPARE(dialog->windowTitle(), QString::fromUtf8("明细"));
    }
};

QTEST_MAIN(FinanceUiTabsTest)
#include "test_finance_ui_tabs.moc"
