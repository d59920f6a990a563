/*
 * Checks the bubble that shows timeline entries above an anchor point: its size from the texts,
 * its place on the screen, its look with and without a compositor, and when it hides. The tests
 * share the one popup that _timeline_tooltip_popup() returns, so its state carries over from test
 * to test and cleanup() hides it in between. measure_size() gives the expected size without
 * showing anything, and show_group() has to give the window that same size. Places are worked out
 * from the real screen's available area, so no screen size is written down here.
 */
#include "dashboard/timeline_tooltip_popup.h"
#include "fake_compositor.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

using namespace zorv;

namespace {

// The date line and the colour are the same in each section, so a difference in measured size
// comes from the title, the detail or the number of sections.
TimelineTooltipSection section(const QString& title, const QString& detail = {})
{
    return {title, QStringLiteral("2025-07-01  ·  In 16 days"), detail, QStringLiteral("#4ade80")};
}

QRect screen_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

}  // namespace

class TimelineTooltipPopupTest final : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this after each test function and each data row, even when a check failed, so a
    // visible bubble does not reach the next one.
    void cleanup() { _timeline_tooltip_popup()->hide_now(); }

    void one_instance_that_takes_no_input()
    {
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();
        QCOMPARE(_timeline_tooltip_popup(), popup);
        QVERIFY(popup->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(popup->windowFlags().testFlag(Qt::ToolTip));
        // Without a parent the bubble is a window of its own, so no widget's edges clip it and no
        // widget's destruction deletes the shared instance.
        QVERIFY(!popup->parentWidget());
    }

    void width_from_the_texts()
    {
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();
        QCOMPARE(popup->measure_size({section("Dentist")}).width(), 268);

        // A long detail wraps inside 340 px of text instead of widening the bubble.
        const QString long_detail = QString("word ").repeated(80);
        const QSize wrapped = popup->measure_size({section("Dentist", long_detail)});
        // 340 px of text and 28 px around it make 368.
        QCOMPARE(wrapped.width(), 368);
        QVERIFY(wrapped.height() > popup->measure_size({section("Dentist", "word")}).height() + 40);

        // A long title is never cut: it widens the bubble past that.
        const QSize wide = popup->measure_size({section(QString("Title ").repeated(30), long_detail)});
        QVERIFY(wide.width() > 368);

        // Two sections are taller than one by more than the second's lines.
        const int one = popup->measure_size({section("A")}).height();
        const int two = popup->measure_size({section("A"), section("B")}).height();
        QVERIFY(two - one > 12 + 20);
    }

    void placement_on_the_screen_data()
    {
        QTest::addColumn<QPoint>("offset");  // of the anchor from the area's top left
        QTest::addColumn<QString>("expect");
        QTest::newRow("near the left edge") << QPoint(10, 400) << "left";
        QTest::newRow("near the right edge") << QPoint(-3, 400) << "right";
        QTest::newRow("near the top") << QPoint(300, 20) << "top";
        QTest::newRow("in the open") << QPoint(300, 400) << "centred";
    }
    void placement_on_the_screen()
    {
        QFETCH(QPoint, offset);
        QFETCH(QString, expect);
        const QRect area = screen_area();
        // A negative x counts from the right edge. QRect::right() is the last pixel inside, hence
        // the + 1: in an area from 0 to 1919 an offset of -3 gives 1917.
        const QPoint anchor(
            offset.x() >= 0 ? area.left() + offset.x() : area.right() + offset.x() + 1, area.top() + offset.y());
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();
        popup->show_group(nullptr, anchor, {section("Dentist")});
        QVERIFY(popup->isVisible());
        const QRect geometry = popup->geometry();
        QCOMPARE(geometry.size(), popup->measure_size({section("Dentist")}));
        if (expect == "left") {
            // Centred on the anchor, a bubble 268 wide would start at 10 - 134 = -124, so it is
            // held 6 px inside the area. The arrow would then sit at 4 but stops 18 px from the
            // side, which puts it at 24, 14 px right of the anchor.
            QCOMPARE(geometry.left(), area.left() + 6);
            QCOMPARE(popup->arrow_x(), 18.0);
            QCOMPARE(geometry.left() + popup->arrow_x(), anchor.x() + 14.0);
        } else if (expect == "right") {
            // The mirror case: the arrow stops 18 px from the right side, at 250 for a width of
            // 268, and so points left of the anchor.
            QCOMPARE(geometry.left(), area.right() - geometry.width() - 6);
            QCOMPARE(popup->arrow_x(), geometry.width() - 18.0);
        } else if (expect == "top") {
            // The anchor is 20 px down and the gap takes 14, so there is no room above it and the
            // top is held at 6.
            QCOMPARE(geometry.top(), area.top() + 6);  // it may cover the dots
            QCOMPARE(geometry.left() + popup->arrow_x(), static_cast<double>(anchor.x()));
        } else {
            QCOMPARE(geometry.left(), anchor.x() - geometry.width() / 2);
            // QRect::bottom() is the last row inside, so the + 1 gives the true edge, 14 px above
            // the anchor.
            QCOMPARE(geometry.bottom() + 1, anchor.y() - 14);
            QCOMPARE(geometry.left() + popup->arrow_x(), static_cast<double>(anchor.x()));
        }
    }

    // Without a compositor the bubble is an opaque box in its own colour:
    // square corners and no see-through strip beside the arrow.
    void opaque_without_a_compositor_data()
    {
        QTest::addColumn<bool>("composited");
        QTest::newRow("composited") << true;
        QTest::newRow("no compositor") << false;
    }
    void opaque_without_a_compositor()
    {
        QFETCH(bool, composited);
        // Set up before show_group(), since the popup was created earlier and must take up the
        // compositing state of this row, not keep an older one.
        test::FakeCompositor desktop(composited);
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();
        popup->show_group(nullptr, screen_area().center(), {section("Dentist", "Bring the card")});
        QCOMPARE(popup->composited(), composited);
        const QImage shown = popup->grab().toImage();
        // The corners show both effects: the upper two lie outside the rounded shape, the lower
        // two in the strip beside the arrow. They are fully transparent with a compositor and
        // fully opaque without one.
        for (const QPoint at : {QPoint(0, 0), QPoint(shown.width() - 1, 0), QPoint(0, shown.height() - 1),
                 QPoint(shown.width() - 1, shown.height() - 1)})
            QCOMPARE(shown.pixelColor(at).alpha(), composited ? 0 : 255);
    }

    void empty_list_hides()
    {
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();
        popup->show_group(nullptr, screen_area().center(), {section("Dentist")});
        QVERIFY(popup->isVisible());
        // The bubble is visible at this point, so an empty list has to take it down and drop the
        // old sections, not just skip the showing.
        popup->show_group(nullptr, screen_area().center(), {});
        QVERIFY(!popup->isVisible());
        QVERIFY(popup->sections().isEmpty());
    }
};

QTEST_MAIN(TimelineTooltipPopupTest)
#include "test_timeline_tooltip_popup.moc"
