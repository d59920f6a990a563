// Pictures of the finance detail dialog opened from the program's plans card
// on a dashboard page with a year of plans, with rates and without, in
// Chinese and English. Run under Xvfb with ZORV_SHOT_DIR set to keep the
// PNGs; without it the test still opens and draws each dialog.

#include "dashboard/finance_ui_tabs.h"
#include "dashboard/history_chart.h"
#include "dashboard_test_cards.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "widgets/look.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <string_view>

using namespace zorv;
using namespace zorv::test;

namespace {

// Name and tag are read as UTF-8 because callers pass Chinese text there; the other arguments are
// plain ASCII codes, dates and numbers. The amount stays text all the way into the service.
void add_plan(finance::FinanceService& service, const char* name, const char* category, const char* billing,
    const char* amount, const char* currency, const char* start, const char* tag, const char* end = "")
{
    finance::PlanInput input;
    input.name = QString::fromUtf8(name);
    input.category = QString::fromLatin1(category);
    input.billing_type = QString::fromLatin1(billing);
    input.amount = QString::fromLatin1(amount);
    input.currency = QString::fromLatin1(currency);
    input.start_date = QString::fromLatin1(start);
    input.end_date = QString::fromLatin1(end);
    input.tag = QString::fromUtf8(tag);
    service.create_plan(input);
}

}  // namespace

// Each row builds its own database, page and dialog, checks which content the dialog chose, then
// draws it twice.
class FinanceDetailShotsTest : public QObject
{
    Q_OBJECT

private slots:
    void detail_dialog_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("with_rates");
        // Two languages times two rate states give four rows, zh_rates to en_no_rates; a row name
        // can be passed on the command line to run it alone.
        for (const char* lang : {"zh", "en"}) {
            QTest::addRow("%s_rates", lang) << QString::fromLatin1(lang) << true;
            QTest::addRow("%s_no_rates", lang) << QString::fromLatin1(lang) << false;
        }
    }

    void detail_dialog()
    {
        QFETCH(QString, lang);
        QFETCH(bool, with_rates);
        TempDataDir data;
        QDir().mkpath(data.data_dir());
        finance::FinanceService service(std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
            data.file(QStringLiteral("finance_backups")));
        // The plans mix three categories, three billing types and three currencies. Freelance ends
        // on 2026-01-31, before the fixed clock's month, so the history also holds a plan that has
        // stopped.
        add_plan(service, "房租", "cost", "monthly", "4500", "CNY", "2025-01-01", "生活");
        add_plan(service, "VPS Tokyo", "cost", "monthly", "20", "USD", "2025-06-01", "服务器");
        add_plan(service, "Domain", "cost", "yearly", "96", "USD", "2025-03-15", "域名");
        add_plan(service, "Laptop", "cost", "once", "1899", "USD", "2025-11-20", "其他");
        add_plan(service, "工资", "income", "monthly", "18000", "CNY", "2025-01-01", "工资");
        add_plan(service, "Freelance", "income", "monthly", "800", "EUR", "2025-09-01", "副业", "2026-01-31");
        add_plan(service, "信用卡", "debt", "monthly", "2400", "CNY", "2025-12-01", "信用卡");

        QWidget window;
        window.setObjectName(QStringLiteral("Root"));
        window.setStyleSheet(QString::fromLatin1(WINDOW_STYLESHEET));
        DashboardPageOptions options;
        DashboardCardFactories cards = test_card_factories();
        const DashboardCardFactories program = default_dashboard_card_factories();
        // Plans and finance both come from the program, since the pictures need the real plans
        // card inside the real finance card; the other cards stay test ones.
        cards.plans = program.plans;
        cards.finance = program.finance;
        options.cards = cards;
        // A fixed clock keeps the months in the pictures the same on every run.
        options.now = [] { return QDateTime(QDate(2026, 3, 10), QTime(10, 0)); };
        // QFAIL returns from this lambda only: the failure is recorded, but the test function
        // itself runs on.
        options.report = [](QWidget*, const QString&, const QString& message) { QFAIL(qPrintable(message)); };
        // The window owns the page and is declared after the service, so the page is destroyed
        // while the service it points to still exists.
        auto* page = new DashboardPage(&window, &service, lang, {}, options);
        page->set_translations([](const QString& key) { return key; }, lang);
        if (with_rates) {
            ExchangeSnapshot snapshot;
            // Units per euro, covering every currency the plans use: 20 USD is 20 / 1.08 * 7.82,
            // about 144.81 CNY. They are set before the dialog opens because its chart is built
            // then.
            snapshot.eur_rates.set(QStringLiteral("EUR"), 1.0);
            snapshot.eur_rates.set(QStringLiteral("USD"), 1.08);
            snapshot.eur_rates.set(QStringLiteral("CNY"), 7.82);
            page->update_rates(snapshot);
        }
        window.resize(900, 700);
        window.show();

        auto* card = qobject_cast<FinanceDashboardTabs*>(page->finance_card());
        QVERIFY(card);
        card->_open_detail_dialog();
        FinanceDetailDialog* dialog = card->detail_dialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Gives the event loop time for layout and painting still pending after the window is
        // exposed.
        QTest::qWait(50);
        // The dialog shows either the curve or the missing-rates note, never both. The bool casts
        // give QCOMPARE two operands of one type.
        QCOMPARE(bool(dialog->chart_content()->findChild<HistoryChartWidget*>()), with_rates);
        QCOMPARE(bool(dialog->chart_content()->findChild<QLabel*>(QStringLiteral("HistoryMissingRates"))), !with_rates);
        // The dialog as it opens, then with the table scrolled to this month.
        auto* table = dialog->chart_content()->findChild<QScrollArea*>(QStringLiteral("HistoryTableScroll"));
        QVERIFY(table);
        const QString dir = qEnvironmentVariable("ZORV_SHOT_DIR");
        for (const char* place : {"top", "end"}) {
            // The string_view makes this compare characters; two plain const char pointers would
            // compare addresses.
            if (place == std::string_view("end")) {
                table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
                QTest::qWait(20);
            }
            // grab() renders the dialog into a pixmap, so painting is exercised even when no file
            // is written.
            const QPixmap picture = dialog->grab();
            QVERIFY(!picture.isNull());
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                // For example detail_zh_no_rates_end.png; all three parts are in the name, so no
                // row or scroll position overwrites another.
                const QString name = QStringLiteral("detail_%1_%2_%3.png")
                                         .arg(lang, with_rates ? "rates" : "no_rates", QLatin1String(place));
                QVERIFY(picture.save(QDir(dir).filePath(name)));
            }
        }
        dialog->close();
    }
};

QTEST_MAIN(FinanceDetailShotsTest)
#include "test_finance_detail_shots.moc"
