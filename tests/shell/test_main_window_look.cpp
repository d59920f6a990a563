// The main window as it is drawn: the lists' surfaces and the rate status
// line, read back from the rendered window.

#include "core/constants.h"
#include "shell/clock_row.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell/world_clock_page.h"
#include "shell_test_util.h"
#include "widget_fit.h"
#include "widgets/status_line_label.h"

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// A shown window in `lang` on `tab`, with the rate sources unreachable.
struct ShownWindow
{
    ShownWindow(const QString& lang, const QString& tab)
    {
        fixture.write_state(QStringLiteral(R"({"settings": {"language": "%1"}, "world_clock": {"active_tab": "%2"}})")
                                .arg(lang, tab)
                                .toUtf8());
        MainWindowOptions options;
        options.tray_available = false;
        window = std::make_unique<MainWindow>(std::nullopt, nullptr, options);
        window->show();
    }
    // What the window shows now, in its own coordinates.
    QImage image() { return window->grab().toImage(); }
    QPoint in_window(const QWidget* widget, QPoint point) const { return widget->mapTo(window.get(), point); }

    test::ShellFixture fixture;
    std::unique_ptr<MainWindow> window;
};

int lightness(const QImage& image, QPoint point)
{
    return QColor(image.pixel(point)).lightness();
}

// The lightest pixel inside `rect` of `image`.
int lightest(const QImage& image, const QRect& rect)
{
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            most = std::max(most, lightness(image, QPoint(x, y)));
    }
    return most;
}

constexpr int DARK = 0x40;  // the card is #1f1f1f; the unstyled palette's window colour is #efefef

}  // namespace

class MainWindowLookTest final : public QObject
{
    Q_OBJECT
private slots:
    // At the window's smallest size and a narrow one the converter, clock
    // and prompts pages show every row whole in every language: long names
    // and hints end in "…", the amount and the time stay in view, and the
    // rate status line (the longest it gets: cached rates, their time and
    // the source link) shows whole or ends in "…" with the whole of it as
    // its tooltip. Painted texts count as well as widgets.
    void pages_fit_the_smallest_window_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QSize>("size");
        for (const char* lang : LANGUAGE_CODES) {
            for (const QString& tab : {u"rate"_s, u"clock"_s, u"prompts"_s}) {
                for (const QSize size : {QSize(500, 560), QSize(600, 800)})
                    QTest::addRow("%s_%s_%dx%d", lang, qPrintable(tab), size.width(), size.height())
                        << QString::fromLatin1(lang) << tab << size;
            }
        }
    }
    void pages_fit_the_smallest_window()
    {
        QFETCH(QString, lang);
        QFETCH(QString, tab);
        QFETCH(QSize, size);
        ShownWindow shown(lang, tab);
        shown.window->_on_rates_updated(test::make_snapshot({{"USD", 1.08}}, u"2026-12-27 18:11:00"_s));
        shown.window->_on_status_changed(u"cache"_s, u"cache"_s);
        QCOMPARE(shown.window->minimumSize(), QSize(500, 560));
        shown.window->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(shown.window->active_tab(), tab);
        QStringList overflows = test::overflowing_widgets(shown.window.get());
        for (QScrollArea* scroll : shown.window->findChildren<QScrollArea*>()) {
            if (scroll->isVisible())
                overflows += test::overflowing_widgets(scroll->viewport());
        }
        QVERIFY2(overflows.isEmpty(), qPrintable(overflows.join(u'\n')));
    }

    void lists_lie_on_the_cards_dark_surface_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("tab");
        for (const QString& lang : {u"en"_s, u"zh"_s}) {
            QTest::addRow("converter %s", qPrintable(lang)) << lang << u"rate"_s;
            QTest::addRow("clocks %s", qPrintable(lang)) << lang << u"clock"_s;
        }
    }
    void lists_lie_on_the_cards_dark_surface()
    {
        QFETCH(QString, lang);
        QFETCH(QString, tab);
        ShownWindow shown(lang, tab);
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        QCOMPARE(shown.window->active_tab(), tab);
        QWidget* page = shown.window->_content_stack->currentWidget();
        auto* scroll = page->findChild<QScrollArea*>(u"RowsScroll"_s);
        QVERIFY(scroll);
        QList<QWidget*> rows;
        if (tab == u"rate")
            rows = {shown.window->rows.at(0), shown.window->rows.at(1)};
        else
            rows = {shown.window->_clock_page->rows().at(0), shown.window->_clock_page->rows().at(1)};
        QTRY_VERIFY(rows[1]->isVisible());
        const QImage image = shown.image();

        // Between the first two rows, and outside the first row's rounded corner.
        const QRect first(shown.in_window(rows[0], QPoint(0, 0)), rows[0]->size());
        const QRect second(shown.in_window(rows[1], QPoint(0, 0)), rows[1]->size());
        QVERIFY(second.top() > first.bottom() + 1);
        for (const QPoint point : {QPoint(first.center().x(), (first.bottom() + second.top()) / 2), first.topLeft()}) {
            QVERIFY(
                QRect(shown.in_window(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size()).contains(point));
            QVERIFY2(lightness(image, point) < DARK, qPrintable(QColor(image.pixel(point)).name()));
        }
    }

    void status_line_is_readable_in_every_state_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("with_snapshot");
        QTest::newRow("error without rates") << u"en"_s << u"error"_s << false;
        QTest::newRow("offline without rates") << u"en"_s << u"offline"_s << false;
        QTest::newRow("updating without rates") << u"en"_s << u"updating"_s << false;
        QTest::newRow("waiting") << u"en"_s << u"waiting"_s << false;
        QTest::newRow("error with rates") << u"en"_s << u"error"_s << true;
        QTest::newRow("updated") << u"en"_s << u"updated"_s << true;
        QTest::newRow("zh error without rates") << u"zh"_s << u"error"_s << false;
        QTest::newRow("zh cache") << u"zh"_s << u"cache"_s << true;
    }
    void status_line_is_readable_in_every_state()
    {
        QFETCH(QString, lang);
        QFETCH(QString, status);
        QFETCH(bool, with_snapshot);
        ShownWindow shown(lang, u"rate"_s);
        QVERIFY(QTest::qWaitForWindowExposed(shown.window.get()));
        if (with_snapshot) {
            ExchangeSnapshot snapshot = test::make_snapshot({{"USD", 1.08}});
            snapshot.source_info_url.clear();  // no link: only the status line's own colour is drawn
            shown.window->_on_rates_updated(snapshot);
        }
        shown.window->_on_status_changed(status, u"error"_s);
        QLabel* label = shown.window->_rate_meta_label;
        QVERIFY(!label->text().contains(u"<a "_s));
        const QImage image = shown.image();
        const QRect area(shown.in_window(label, QPoint(0, 0)), label->size());
        QVERIFY2(lightest(image, area) >= 0x80, qPrintable(label->text()));
    }
};

QTEST_MAIN(MainWindowLookTest)
#include "test_main_window_look.moc"
