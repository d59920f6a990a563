// The dashboard shows every card whole, from the window's smallest size to a
// large one, in every interface language: nothing is cut at the right edge,
// no button falls off a card, and a number never shows only in part.

#include "core/constants.h"
#include "dashboard/dashboard_page.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "plans_test_util.h"
#include "test_env.h"
#include "widget_fit.h"
#include "widgets/look.h"
#include "widgets/ui_texts.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

void add_plan(finance::FinanceService& service, const QString& name, const QString& category, const QString& billing,
    const QString& amount, const QString& currency, int months = 1)
{
    finance::PlanInput input;
    input.name = name;
    input.category = category;
    input.billing_type = billing;
    input.amount = amount;
    input.currency = currency;
    input.start_date = QStringLiteral("2026-01-01");
    input.installment_months = months;
    service.create_plan(input);
}

// A page with long names and a wide amount in every card, in the window's style sheet.
struct FilledPage
{
    explicit FilledPage(const QString& lang)
    {
        QDir().mkpath(data.data_dir());
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        write_file(data.file(QStringLiteral("dashboard.json")),
            QStringLiteral(R"({"mini_rate_currencies": ["USD", "CNY", "EUR", "JPY"],
                "mini_rate_amounts": {"USD": "357.50"},
                "servers": [{"id": "s1", "name": "Hetzner Cloud Falkenstein", "provider": "Hetzner",
                    "target": "127.0.0.1", "billing_amount": 4.5, "billing_cycle": "monthly",
                    "currency": "EUR", "monitor_enabled": true}],
                "schedule_events": [{"id": "e1", "date": "%1",
                    "note": "Renew the domain registration for the long-named project", "color": ""}]})")
                .arg(today)
                .toUtf8());
        service = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(data.file(QStringLiteral("finance.db"))),
            data.file(QStringLiteral("finance_backups")));
        add_plan(*service, "Salary from the long company name GmbH", "income", "monthly", "2500.00", "USD");
        add_plan(*service, "Apartment rent", "cost", "monthly", "1200.00", "EUR");
        add_plan(*service, "Car loan", "debt", "monthly", "12000.00", "USD", 24);

        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        window.setObjectName(QStringLiteral("Root"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        DashboardPageOptions options;
        options.report = [](QWidget*, const QString&, const QString&) {};
        page = new DashboardPage(nullptr, service.get(), lang, DashboardCallbacks {}, options);
        layout->addWidget(page);
        page->update_rates(test_rates());
        page->set_translations(make_translator(lang), lang);
    }
    ~FilledPage() { delete page; }

    TempDataDir data;
    std::unique_ptr<finance::FinanceService> service;
    QWidget window;
    DashboardPage* page = nullptr;
};

}  // namespace

class DashboardFitTest final : public QObject
{
    Q_OBJECT
private slots:
    void every_card_fits_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QSize>("size");
        // The page's share of the window at its smallest, a narrow and a large size.
        for (const char* lang : LANGUAGE_CODES) {
            for (const QSize size : {QSize(500, 510), QSize(600, 750), QSize(1600, 950)})
                QTest::addRow("%s_%dx%d", lang, size.width(), size.height()) << QString::fromLatin1(lang) << size;
        }
    }
    void every_card_fits()
    {
        QFETCH(QString, lang);
        QFETCH(QSize, size);
        FilledPage filled(lang);
        filled.window.resize(size);
        filled.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&filled.window));
        QCoreApplication::processEvents();
        auto* scroll = filled.page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QWidget* column = scroll->widget();
        QVERIFY(column);
        // The card column is never wider than what the page shows of it.
        const QStringList overflows = overflowing_widgets(scroll->viewport());
        QVERIFY2(overflows.isEmpty(), qPrintable(overflows.join(QLatin1Char('\n'))));
        QVERIFY2(column->width() <= scroll->viewport()->width(),
            qPrintable(
                QStringLiteral("column %1 > viewport %2").arg(column->width()).arg(scroll->viewport()->width())));
    }

    // A field too narrow for its amount scrolls its leading digits out of
    // view; the mini rate fields always have room for what they hold.
    void mini_rate_amounts_show_whole_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char* lang : LANGUAGE_CODES)
            QTest::newRow(lang) << QString::fromLatin1(lang);
    }
    void mini_rate_amounts_show_whole()
    {
        QFETCH(QString, lang);
        FilledPage filled(lang);
        filled.window.resize(500, 510);
        filled.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&filled.window));
        QCoreApplication::processEvents();
        const QList<QLineEdit*> fields = filled.page->mini_rate_card()->findChildren<QLineEdit*>();
        QVERIFY(!fields.isEmpty());
        for (QLineEdit* field : fields) {
            if (!field->isVisible())
                continue;
            // The leftmost point of the field shows the first character: nothing scrolled out.
            QVERIFY2(field->cursorPositionAt(QPoint(1, field->height() / 2)) == 0,
                qPrintable(
                    QStringLiteral("\"%1\" shows only in part in %2 px").arg(field->text()).arg(field->width())));
        }
    }
};

QTEST_MAIN(DashboardFitTest)
#include "test_dashboard_fit.moc"
