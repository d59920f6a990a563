/*
 * Drives the tab switcher on its own and inside the title bar, checking sizes, hit areas and
 * signals. The switcher reports a clicked tab and leaves its highlight alone until its owner calls
 * set_active_tab; the bar passes that report on along with its own button requests. The later
 * cases put the bar into a window, where the layout decides how much of the update label and title
 * fits, and where dragging the bar moves the window. Expected label widths are measured with the
 * button's own font, so they follow the font in use.
 */
#include "widgets/app_icon.h"
#include "widgets/look.h"
#include "widgets/tab_switcher.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace zorv;

class TitleBarTest final : public QObject
{
    Q_OBJECT
private slots:
    // Widths follow from 44 per button, 2 between buttons and 3 at each end: four tabs give 4 × 44
    // + 3 × 2 + 2 × 3 = 188, two give 96 and one gives 50.
    void switcher_sizes_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("hidden");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("active_tab");
        QTest::addColumn<QSize>("size");
        QTest::newRow("four") << QStringList {"clock", "rate", "dashboard", "prompts"} << ""
                              << "rate" << QStringList {"clock", "rate", "dashboard", "prompts"} << "rate"
                              << QSize(188, 36);
        QTest::newRow("all hidden") << QStringList {"clock", "rate", "dashboard", "prompts"}
                                    << "clock,rate,dashboard,prompts"
                                    << "clock" << QStringList {"rate"} << "rate" << QSize(50, 36);
        // weather is not a known tab and drops out, and tabs the order leaves out are not added.
        // With rate gone, the first tab left becomes the active one.
        QTest::newRow("active missing from order")
            << QStringList {"prompts", "clock", "weather"} << ""
            << "rate" << QStringList {"prompts", "clock"} << "prompts" << QSize(96, 36);
        QTest::newRow("hidden active") << QStringList {"clock", "rate", "dashboard"} << "dashboard"
                                       << "dashboard" << QStringList {"clock", "rate"} << "clock" << QSize(96, 36);
    }
    void switcher_sizes()
    {
        QFETCH(QStringList, order);
        QFETCH(QString, hidden);
        QFETCH(QString, active);
        QFETCH(QStringList, tabs);
        QFETCH(QString, active_tab);
        QFETCH(QSize, size);
        AnimatedTabSwitcher switcher;
        QCOMPARE(switcher.size(), QSize(188, 36));
        QCOMPARE(switcher.active_tab(), QStringLiteral("rate"));
        QMap<QString, bool> visibility;
        // Only hidden tabs get an entry, so a tab missing from the map counts as visible.
        // SkipEmptyParts keeps an empty hidden text from adding an entry with an empty name.
        for (const QString& tab : hidden.split(',', Qt::SkipEmptyParts))
            visibility[tab] = false;
        switcher.set_tabs(order, visibility, active);
        QCOMPARE(switcher.tabs(), tabs);
        QCOMPARE(switcher.active_tab(), active_tab);
        QCOMPARE(switcher.size(), size);
        // Equal minimum and maximum keep a layout from stretching or squeezing the switcher, so
        // both have to follow when the tabs change.
        QCOMPARE(switcher.minimumSize(), size);
        QCOMPARE(switcher.maximumSize(), size);
    }

    // Button i starts at 3 + 46 × i and is 44 wide; its height runs from y 3 up to but not
    // including 33. The first button therefore ends at 47 and the second starts at 49, which
    // leaves 47.5 in the gap, and the last one covers 141 to 185.
    void hit_tests_exclude_padding_and_gaps_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("index");
        QTest::newRow("first button") << QPointF(3, 3) << 0;
        QTest::newRow("first button end") << QPointF(46.9, 32.9) << 0;
        QTest::newRow("gap") << QPointF(47.5, 15) << -1;
        QTest::newRow("second button") << QPointF(49, 15) << 1;
        QTest::newRow("left padding") << QPointF(2, 15) << -1;
        QTest::newRow("top padding") << QPointF(20, 2.5) << -1;
        QTest::newRow("bottom padding") << QPointF(20, 33) << -1;
        QTest::newRow("last button") << QPointF(184.5, 20) << 3;
        QTest::newRow("right padding") << QPointF(185.5, 20) << -1;
    }
    void hit_tests_exclude_padding_and_gaps()
    {
        QFETCH(QPointF, point);
        QFETCH(int, index);
        AnimatedTabSwitcher switcher;
        QCOMPARE(switcher.hit_test(point), index);
        QCOMPARE(AnimatedTabSwitcher::button_left(2), 95.0);
    }

    // Clicking only reports a tab, even the one already active, and right clicks are ignored. The
    // highlight stays on rate until set_active_tab is called, so an owner that forgets the call
    // leaves it behind.
    void clicks_emit_the_tab_and_the_owner_moves_the_highlight()
    {
        AnimatedTabSwitcher switcher;
        switcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&switcher));
        QSignalSpy spy(&switcher, &AnimatedTabSwitcher::tab_changed);
        QTest::mouseClick(&switcher, Qt::LeftButton, {}, QPoint(47, 15));  // the gap
        QCOMPARE(spy.count(), 0);
        QTest::mouseClick(&switcher, Qt::LeftButton, {}, QPoint(60, 15));  // rate, already active
        QTest::mouseClick(&switcher, Qt::LeftButton, {}, QPoint(110, 15));
        QTest::mouseClick(&switcher, Qt::RightButton, {}, QPoint(160, 15));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[0][0].toString(), QStringLiteral("rate"));
        QCOMPARE(spy[1][0].toString(), QStringLiteral("dashboard"));
        QCOMPARE(switcher.active_tab(), QStringLiteral("rate"));

        // The index changes at once while the indicator slides there over time; its position
        // equals the index only when the slide is done.
        switcher.set_active_tab("prompts");
        QCOMPARE(switcher.active_index(), 3);
        QVERIFY(switcher.is_sliding());
        QTRY_VERIFY(!switcher.is_sliding());
        QCOMPARE(switcher.indicator_position(), 3.0);
        switcher.set_active_tab("unknown");
        QCOMPARE(switcher.active_index(), 0);
    }

    void hover_follows_the_pointer_with_tooltips()
    {
        AnimatedTabSwitcher switcher;
        switcher.set_tooltips("World Clock", "Rates", "Dashboard");
        QCOMPARE(switcher.tooltip_for("prompts"), QStringLiteral("Prompts"));
        switcher.show();
        QVERIFY(QTest::qWaitForWindowExposed(&switcher));
        QTest::mouseMove(&switcher, QPoint(60, 15));  // the active tab
        QTRY_COMPARE(switcher.hover_index(), 1);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Rates"));
        QTest::mouseMove(&switcher, QPoint(47, 15));
        QTRY_COMPARE(switcher.hover_index(), -1);
        QEvent leave(QEvent::Leave);
        QTest::mouseMove(&switcher, QPoint(20, 15));
        QTRY_COMPARE(switcher.hover_index(), 0);
        // Leaving is sent as an event, which is handled before sendEvent returns, so a plain
        // comparison is enough here where the pointer moves need QTRY. The move to the first tab
        // before it makes sure there is a hover to clear.
        QApplication::sendEvent(&switcher, &leave);
        QCOMPARE(switcher.hover_index(), -1);
    }

    void pin_and_buttons()
    {
        TitleBar bar;
        QSignalSpy pin(&bar, &TitleBar::stay_on_top_toggled);
        // Setting the state from code must not look like a user's click, or an owner listening to
        // the signal would be called back for its own change. Signals must be live again
        // afterwards.
        bar.set_stay_on_top(true);
        QVERIFY(bar.pin_button->isChecked());
        QCOMPARE(pin.count(), 0);
        QVERIFY(!bar.pin_button->signalsBlocked());
        bar.pin_button->click();
        QCOMPARE(pin.count(), 1);
        QCOMPARE(pin[0][0].toBool(), false);
        bar.pin_button->click();
        QCOMPARE(pin[1][0].toBool(), true);

        const struct
        {
            QPushButton* button;
            void (TitleBar::*signal)();
            const char* object_name;
        } buttons[] = {
            {bar.settings_button, &TitleBar::settings_requested, "ToolButton"},
            {bar.min_button, &TitleBar::minimize_requested, "TitleButton"},
            {bar.max_button, &TitleBar::maximize_requested, "TitleButton"},
            {bar.close_button, &TitleBar::close_requested, "CloseButton"},
            {bar.update_button, &TitleBar::update_requested, "UpdateToolButton"},
        };
        for (const auto& b : buttons) {
            QSignalSpy spy(&bar, b.signal);
            b.button->click();
            QCOMPARE(spy.count(), 1);
            QCOMPARE(b.button->objectName(), QString::fromLatin1(b.object_name));
            QCOMPARE(b.button->iconSize(), QSize(18, 18));
            QVERIFY(!b.button->icon().isNull());
        }
        QSignalSpy tabs(&bar, &TitleBar::tab_changed);
        // Emitted on the switcher directly, so this tests the forwarding alone and not the hit
        // test.
        emit bar.tab_switch->tab_changed("clock");
        QCOMPARE(tabs.count(), 1);
        QCOMPARE(bar.objectName(), QStringLiteral("TitleBar"));
        QCOMPARE(bar.title_label->objectName(), QStringLiteral("WindowTitle"));
    }

    // The button is 30 wide without a label and at most 148 with one. busy shows it even when
    // available is false, as in the progress rows.
    void update_button_width_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("width");  // -1: the label's width plus 42
        QTest::newRow("hidden at rest") << false << "Update to new version" << false << false << 30;
        QTest::newRow("available without label") << true << "" << false << true << 30;
        QTest::newRow("available") << true << "Update" << false << true << -1;
        QTest::newRow("busy") << false << "Downloading 42%" << true << true << -1;
        QTest::newRow("busy, Chinese") << false << QString::fromUtf8("下载中 100%") << true << true << -1;
        QTest::newRow("very long label") << true << QString("Update to the newest version now").repeated(3) << false
                                         << true << 148;
        QTest::newRow("very long progress label")
            << true << QString("Downloading the newest version now ").repeated(3) + "42%" << true << true << 148;
    }
    void update_button_width()
    {
        QFETCH(bool, available);
        QFETCH(QString, label);
        QFETCH(bool, busy);
        QFETCH(bool, visible);
        QFETCH(int, width);
        TitleBar bar;
        // isVisible() is true only while the parent is shown too, so the bar has to be on the
        // screen before the state is set.
        bar.show();
        QVERIFY(bar.update_button->isHidden());
        bar.set_update_state(available, label, busy);
        QCOMPARE(bar.update_button->isVisible(), visible);
        // -1 is worked out here: a label 60 wide gives 102, while one 200 wide would give 242 and
        // is held to 148.
        if (width < 0)
            width = std::clamp(QFontMetrics(bar.update_button->font()).horizontalAdvance(label) + 42, 30, 148);
        QCOMPARE(bar.update_button->width(), width);
        // At the 148 limit, 148 - 42 = 106 is left for the text. Progress is cut at its start so
        // the percentage at the end stays readable; other labels are cut at their end.
        const QString shown_text = width < 148
            ? label
            : QFontMetrics(bar.update_button->font()).elidedText(label, busy ? Qt::ElideLeft : Qt::ElideRight, 106);
        QCOMPARE(bar.update_button->text(), visible ? shown_text : QString());
        QCOMPARE(bar.update_label(), visible ? label : QString());
        if (width == 148)
            QVERIFY(busy ? shown_text.startsWith(QChar(0x2026)) && shown_text.endsWith(label.right(3))
                         : shown_text.endsWith(QChar(0x2026)));
        bar.set_update_available(false);
        QVERIFY(!bar.update_button->isVisible());
        QCOMPARE(bar.update_button->width(), 30);
    }

    // In a window at its narrowest the update button gives up its label, then
    // the title gives way, so nothing in the bar overlaps or leaves it; what
    // the button no longer shows is its tooltip.
    void update_button_fits_a_narrow_window_data()
    {
        QTest::addColumn<int>("window_width");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("busy");
        const QList<QPair<const char*, QString>> labels = {
            {"zh", QString::fromUtf8("更新到新版本")},
            {"en", QStringLiteral("Update to new version")},
            {"de", QStringLiteral("Auf neue Version aktualisieren")},
            {"fr", QString::fromUtf8("Passer à la nouvelle version")},
            {"ja", QString::fromUtf8("新しいバージョンに更新")},
            {"progress", QString::fromUtf8("下载中 100%")},
        };
        for (const int width : {500, 560, 600, 800}) {
            for (const auto& [name, label] : labels) {
                QTest::addRow("%d, %s", width, name) << width << label << (qstrcmp(name, "progress") == 0);
            }
        }
    }
    void update_button_fits_a_narrow_window()
    {
        QFETCH(int, window_width);
        QFETCH(QString, label);
        QFETCH(bool, busy);
        QWidget window;
        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        window.setMinimumWidth(window_width);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new TitleBar(&window);
        bar->title_label->setText("ZORV");
        bar->set_icon(load_app_icon());
        layout->addWidget(bar);
        window.resize(window_width, bar->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        bar->set_update_state(!busy, label, busy);
        // Layout changes are posted as events; without running them the geometry read below could
        // be the old one.
        QApplication::processEvents();
        // A bar that needed more room would push the window wider than its minimum, and the later
        // checks would then pass at the wrong width.
        QCOMPARE(bar->width(), window_width);

        QList<QWidget*> shown;
        // Only direct children share the bar's coordinates; geometry() of deeper ones is relative
        // to other parents.
        for (QWidget* child : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible())
                continue;
            QVERIFY2(bar->rect().contains(child->geometry()), qPrintable(child->objectName()));
            for (QWidget* other : shown)
                QVERIFY2(!other->geometry().intersects(child->geometry()),
                    qPrintable(other->objectName() + " overlaps " + child->objectName()));
            shown << child;
        }
        QVERIFY(bar->update_button->isVisible());
        const QString text = bar->update_button->text();
        const QFontMetrics metrics(bar->update_button->font());
        QVERIFY(metrics.horizontalAdvance(text) + 42 <= bar->update_button->width() || text.isEmpty());
        // The tooltip holds the label exactly when the button shows less than all of it, whether
        // shortened or down to its icon.
        if (text == label) {
            QVERIFY(bar->update_button->toolTip().isEmpty());
        } else {
            QCOMPARE(bar->update_button->toolTip(), label);
            QVERIFY(text.isEmpty() || text.contains(QChar(0x2026)));
        }
        // Wide enough for the whole label, the title shows too.
        if (window_width >= 800)
            QVERIFY(bar->title_label->isVisible());

        // At 500 too the title has to come back once the update button has gone.
        bar->set_update_available(false);
        QApplication::processEvents();
        QVERIFY(bar->title_label->isVisible());
        QVERIFY(bar->update_button->toolTip().isEmpty());
    }

    void dragging_the_bar_keeps_the_window_on_screen()
    {
        QWidget window(nullptr, Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new TitleBar(&window);
        layout->addWidget(bar);
        layout->addStretch(1);
        window.resize(420, 300);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        window.move(area.topLeft() + QPoint(100, 100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint grab(200, 10);  // free space of the bar
        QTest::mousePress(bar, Qt::LeftButton, {}, grab);
        QVERIFY(bar->is_dragging());
        // Far beyond the corner of the screen, so the window has to stop at the area's corner. The
        // event carries local and global positions that belong together, as the bar may use
        // either.
        const QPoint far_left = bar->mapToGlobal(grab) + QPoint(-5000, -5000);
        QMouseEvent move(QEvent::MouseMove, bar->mapFromGlobal(QPointF(far_left)), QPointF(far_left), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        QCOMPARE(window.pos(), area.topLeft());
        QTest::mouseRelease(bar, Qt::LeftButton, {}, grab);
        QVERIFY(!bar->is_dragging());

        QSignalSpy maximize(bar, &TitleBar::maximize_requested);
        QTest::mouseDClick(bar, Qt::LeftButton, {}, grab);
        QCOMPARE(maximize.count(), 1);
    }

    // Saves a picture beside the program for people to look at; it is not compared with a stored
    // one, so a change in looks does not fail here.
    void screenshot()
    {
        QWidget window;
        window.setObjectName("Root");
        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* bar = new TitleBar(&window);
        bar->setProperty("mainChrome", "title");
        bar->title_label->setText("ZORV");
        bar->set_icon(load_app_icon());
        bar->set_stay_on_top(true);
        bar->set_update_state(true, "Update to new version");
        layout->addWidget(bar);
        window.resize(640, bar->sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // x 110 lies in the third button, which covers 95 to 139. The hover is sent and checked at
        // once, then the slide is waited out so the picture is taken at rest.
        QMouseEvent hover(QEvent::MouseMove, QPointF(110, 15), bar->tab_switch->mapToGlobal(QPointF(110, 15)),
            Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(bar->tab_switch, &hover);
        QCOMPARE(bar->tab_switch->hover_index(), 2);
        QTRY_VERIFY(!bar->tab_switch->is_sliding());
        const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(dir);
        QVERIFY(window.grab().save(dir + "/title_bar.png"));
    }
};

QTEST_MAIN(TitleBarTest)
#include "test_title_bar.moc"
