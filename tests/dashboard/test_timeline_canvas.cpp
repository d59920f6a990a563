/*
 * Tests the zoomable, horizontally scrolled timeline through its date geometry, its mouse and
 * wheel input, the pixels and texts it paints, and the bubble it opens over events. All tests but
 * the last two build a Timeline, drive its canvas with sent events or the scroll bar, and read the
 * outcome from the canvas, a grabbed image or the popup. Positions come in canvas pixels;
 * subtracting the scroll bar's value gives viewport pixels, and both change with the zoom, so the
 * tests compute them anew after a zoom step. The last two call the label placement and tooltip
 * text functions directly, without a window. The popup is reached through one shared accessor, so
 * it has to be hidden between tests.
 */
#include "dashboard/timeline_canvas.h"
#include "dashboard/timeline_texts.h"
#include "dashboard/timeline_tooltip_popup.h"
#include "timeline_test_helpers.h"
#include "widget_fit.h"
#include "widgets/numeric_font.h"

#include <QCursor>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Test data tables store their cells as QVariant, so addColumn and QFETCH need these types known
// to the meta-type system. The declarations stand outside any namespace, ahead of their first use.
// QList<TimelineYearSpan> needs no line of its own, as Qt derives it from the element type.
Q_DECLARE_METATYPE(zorv::ScheduleEvent)
Q_DECLARE_METATYPE(zorv::TimelineYearSpan)

using namespace zorv;
using namespace zorv::test;

namespace {

// Many expected values hang on this date: "In 16 days" for 1 July, "In 601 days" for 2027-02-06,
// and 2025 as "this year" in the tick colours. Moving it means working those rows out again.
const QDateTime NOW(QDate(2025, 6, 15), QTime(12, 0));  // a Sunday
constexpr int VIEWPORT_WIDTH = 900;

// A canvas in a 900 px scroll area on a fixed "today", shown.
struct Timeline
{
    // The area owns the canvas: setWidget takes it over, so the plain pointer below is valid for
    // as long as the area lives and must not be deleted separately.
    std::unique_ptr<QScrollArea> area = std::make_unique<QScrollArea>();
    TimelineCanvas* canvas = nullptr;

    // Builds the area and the canvas and returns once the window is exposed, so a test can send
    // events and grab pictures right away. Without an argument the canvas gets its default zoom.
    explicit Timeline(int zoom = TimelineCanvas::ZOOM_DEFAULT)
    {
        // Without a frame the viewport is as wide as the area, exactly 900 px, and viewport x
        // equals window x. Edge positions in the tests and the window grab in
        // scrolling_repaints_the_year_band count on this.
        area->setFrameShape(QFrame::NoFrame);
        // The canvas sets its own width from the zoom. A resizable widget would be stretched or
        // squeezed by the area instead, and the width checks would fail.
        area->setWidgetResizable(false);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The canvas is 176 px high, which leaves 16 px below it in the area. The vertical bar is
        // switched off so that it cannot take width from the 900 px.
        area->setFixedSize(VIEWPORT_WIDTH, 192);
        canvas = new TimelineCanvas(area.get());
        // Fixes "today" before the canvas is shown, so the today marker, the colours of the
        // current year and the day counts do not depend on the day the test runs.
        canvas->set_clock([] { return NOW; });
        area->setWidget(canvas);
        canvas->set_zoom(zoom);
        area->move(0, 300);  // room above for the bubble
        area->show();
        QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    }
    // Its value is the canvas x at the left edge of the view, and its maximum is the canvas width
    // less 900: 20 at zoom 1, 36,308 at zoom 28.
    QScrollBar* bar() const { return area->horizontalScrollBar(); }
    // Scrolls so that `date` stands in the middle of the viewport.
    void centre_on(const QDate& date)
    {
        // The bar clamps what it is given, so a date near either end of the range, or nearly any
        // date at zoom 1, ends up off the middle. Tests therefore read the bar's value back and do
        // not assume it.
        bar()->setValue(static_cast<int>(canvas->_x_for_date(date)) - VIEWPORT_WIDTH / 2);
    }
    // Renders the whole canvas, the part scrolled out of view included, so pixels are looked up by
    // canvas x. The fixed format lets colours be compared without an alpha channel.
    QImage picture() const { return canvas->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

QColor hex(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. As a Timeline is local to the test function,
// rows share no canvas and may run alone or in any order.
class TimelineCanvasTest final : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row. The popup outlives the
    // Timeline that opened it, so a bubble left open would make the next visibility check start
    // from the wrong state.
    void cleanup() { _timeline_tooltip_popup()->hide_now(); }

    // The expected widths grow by 1,344 px per zoom level from 920 at zoom 1: zoom 5 gives 920 + 4
    // * 1,344 = 6,296. Values outside 1 to 28 are clamped, not refused.
    void width_follows_zoom_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("width");
        QTest::newRow("1") << 1 << 1 << 920;
        QTest::newRow("2") << 2 << 2 << 2264;
        QTest::newRow("5") << 5 << 5 << 6296;
        QTest::newRow("28") << 28 << 28 << 37208;
        QTest::newRow("40 clamps to 28") << 40 << 28 << 37208;
        QTest::newRow("0 clamps to 1") << 0 << 1 << 920;
    }
    // Starts from zoom 10 so that each row is a real change of zoom, up or down.
    void width_follows_zoom()
    {
        QFETCH(int, zoom);
        QFETCH(int, applied);
        QFETCH(int, width);
        Timeline t(10);
        QSignalSpy changed(t.canvas, &TimelineCanvas::zoom_changed);
        const int scroll = t.bar()->value();
        t.canvas->set_zoom(zoom);
        QCOMPARE(t.canvas->zoom(), applied);
        QCOMPARE(t.canvas->width(), width);
        QCOMPARE(t.canvas->minimumWidth(), width);
        QCOMPARE(t.canvas->height(), 176);
        // set_zoom stays silent; the signal reports zooming by the wheel, as wheel_notches shows.
        // A listener that calls set_zoom in answer to the signal thus causes no further emission.
        QCOMPARE(changed.count(), 0);
        // set_zoom leaves the scroll position where it was, apart from the limit of the new range.
        // At zoom 1 that limit is 20, so a larger value drops to 20.
        QCOMPARE(t.bar()->value(), std::min(scroll, t.bar()->maximum()));
    }

    // A notch moves one level at low zoom and two or three higher up, and the way down does not
    // retrace the way up: 16, 18, 20, 22, 25, 28 rising, but 28, 25, 22, 19, 17, 15 falling.
    void wheel_notches_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("up from 1") << 1 << 120
                                   << QList<int> {
                                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 25, 28};
        QTest::newRow("down from 28") << 28 << -120
                                      << QList<int> {25, 22, 19, 17, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
        // A wheel event with a vertical delta of 0 takes the same path as a downward notch, so
        // only a positive delta zooms in.
        QTest::newRow("no vertical delta zooms out")
            << 28 << 0 << QList<int> {25, 22, 19, 17, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
        // 360 is three notches in one event, which is not the same as three events: from 15 it
        // leads to 18, while single notches would go 16, 18, 20. The last step, from 27, is cut
        // off at 28.
        QTest::newRow("a fast flick takes several steps") << 3 << 360 << QList<int> {6, 9, 12, 15, 18, 22, 27, 28};
    }
    void wheel_notches()
    {
        QFETCH(int, from);
        QFETCH(int, delta);
        QFETCH(QList<int>, expected);
        Timeline t(from);
        QSignalSpy changed(t.canvas, &TimelineCanvas::zoom_changed);
        // Three events more than there are steps push against the end of the zoom range. They must
        // still make send_wheel return true, yet add nothing to the list of emitted zooms.
        for (int i = 0; i < expected.size() + 3; ++i) {
            // The middle of the view in canvas pixels. It is worked out inside the loop because
            // the previous notch changed both the width and the scroll position.
            const QPointF pointer(t.bar()->value() + 450.0, 100.0);
            QVERIFY(send_wheel(t.canvas, pointer, delta));
        }
        QList<int> seen;
        for (const QList<QVariant>& emission : changed)
            seen.append(emission.at(0).toInt());
        QCOMPARE(seen, expected);  // nothing more once an end is reached
        QCOMPARE(t.canvas->zoom(), expected.last());
    }

    // The rows zoom in and out with the pointer left of, right of and at the middle of the view,
    // so an anchor fixed to the centre or to an edge would fail.
    void wheel_keeps_the_date_under_the_pointer_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("viewport_x");
        QTest::newRow("in at 10") << 10 << 120 << 300.0;
        QTest::newRow("in at 20") << 20 << 120 << 700.0;
        QTest::newRow("out at 25") << 25 << -120 << 120.0;
        QTest::newRow("out at 8") << 8 << -120 << 450.0;
    }
    void wheel_keeps_the_date_under_the_pointer()
    {
        QFETCH(int, zoom);
        QFETCH(int, delta);
        QFETCH(double, viewport_x);
        Timeline t(zoom);
        // A date well inside the range leaves the bar room on both sides. Near an end the bar
        // would hit its limit and the date could not stay under the pointer.
        t.centre_on(iso("2025-03-10"));
        const QPointF pointer(t.bar()->value() + viewport_x, 90.0);
        const QDate before = t.canvas->_date_from_x(pointer.x());
        send_wheel(t.canvas, pointer, delta);
        QVERIFY(t.canvas->zoom() != zoom);
        // The pointer rests on the screen while the canvas moves beneath it, so its viewport x is
        // unchanged and its canvas x follows the new scroll value. The canvas must update its
        // stored pointer position to match, or the hover would sit on another day.
        const double canvas_x = t.bar()->value() + viewport_x;
        QCOMPARE(t.canvas->_date_from_x(canvas_x), before);
        QCOMPARE(t.canvas->pointer_position()->x(), canvas_x);
    }

    void geometry_of_dates()
    {
        Timeline t(1);
        const auto [start, end] = t.canvas->_range_bounds();
        QCOMPARE(start, iso("2023-06-01"));
        QCOMPARE(end, iso("2027-06-30"));  // 1,490 days later
        // The axis keeps a margin of 28 px at both ends, so at zoom 1 it spans 920 - 56 = 864 px.
        QCOMPARE(t.canvas->_x_for_date(start), 28.0);
        QCOMPARE(t.canvas->_x_for_date(end), 920.0 - 28.0);
        // Dates outside the range are pinned to the ends of the axis and do not run past them.
        // year_labels_at_every_zoom uses this when it asks for 1 January 2023 and 2028.
        QCOMPARE(t.canvas->_x_for_date(iso("2020-01-01")), 28.0);
        QCOMPARE(t.canvas->_x_for_date(iso("2030-01-01")), 892.0);
        // At zoom 1 the axis is 864 px for 1,490 days: a quarter of it is
        // exactly day 372.5 and three quarters day 1,117.5.
        QCOMPARE(t.canvas->_date_from_x(28.0 + 216.0), start.addDays(372));
        // Halves go to the even day: 372.5 gives 372 and 1,117.5 gives 1,118. The next check, 0.1
        // px further on, is day 372.67 and so rounds up to 373.
        QCOMPARE(t.canvas->_date_from_x(28.0 + 648.0), start.addDays(1118));
        QCOMPARE(t.canvas->_date_from_x(28.0 + 216.1), start.addDays(373));
        const QDate someday = iso("2026-02-17");
        t.canvas->set_zoom(12);
        // At zoom 12 a day is about 10.5 px wide, and a date turned into x and back must come out
        // unchanged.
        QCOMPARE(t.canvas->_date_from_x(t.canvas->_x_for_date(someday)), someday);
    }

    void right_press_names_the_day_data()
    {
        // A negative x is no position but a marker: the test then takes the x of 2025-08-29 from
        // the canvas. The other two lie in the margins, before 28 and after 6,296 - 28 = 6,268,
        // and give the first and last day of the range.
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("expected");
        QTest::newRow("left of the axis") << 3.0 << "2023-06-01";
        QTest::newRow("right of the axis") << 6290.0 << "2027-06-30";
        QTest::newRow("on a day") << -1.0 << "2025-08-29";
    }
    void right_press_names_the_day()
    {
        QFETCH(double, x);
        QFETCH(QString, expected);
        Timeline t(5);
        const double at = x >= 0 ? x : t.canvas->_x_for_date(iso("2025-08-29"));
        t.bar()->setValue(static_cast<int>(at) - 450);
        QSignalSpy clicked(t.canvas, &TimelineCanvas::date_right_clicked);
        send_mouse(t.canvas, QEvent::MouseButtonPress, QPointF(at, 120), Qt::RightButton, Qt::RightButton);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), expected);
        // Only the left button pans, so a right press must leave no drag behind.
        QVERIFY(!t.canvas->is_dragging());
    }

    void dots_stack_on_their_day()
    {
        Timeline t(5);
        QList<ScheduleEvent> events;
        for (int i = 0; i < 6; ++i)
            events.append(make_event(QString::number(i), "2025-07-01", "Event"));
        // An event whose date does not parse is skipped. Placed at index 2, it shifts the later
        // events against their dots, which the last check of this test relies on.
        events.insert(2, make_event("bad", "2025-07-01x", "Broken date"));
        events.append(make_event("other", "2025-07-02", "Next day"));
        t.canvas->set_events(events);
        const QList<TimelineCanvas::Dot> dots = t.canvas->dots();
        QCOMPARE(dots.size(), 7);  // the broken date has no dot
        // The first dot of a day is centred at y 80 and each further one 16 px higher, up to y 0
        // for the sixth. The next day starts at 80 again.
        const QList<double> ys = {80, 64, 48, 32, 16, 0, 80};
        for (int i = 0; i < dots.size(); ++i) {
            QCOMPARE(dots[i].centre.y(), ys[i]);
            QCOMPARE(dots[i].radius, TimelineCanvas::DOT_R_MIN);
        }
        QCOMPARE(dots[0].centre.x(), t.canvas->_x_for_date(iso("2025-07-01")));
        // event_index counts in the list passed to set_events, skipped events included: the third
        // dot has index 3, which is the event with id "2". An index into the drawable events alone
        // would open the wrong event.
        QCOMPARE(events[dots[2].event_index].id, QStringLiteral("2"));
    }

    void pointer_grows_dots_data()
    {
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("radius");
        QTest::newRow("on the centre") << 0.0 << 11.0;
        QTest::newRow("at 90 px") << 90.0 << 4.5;
        QTest::newRow("far") << 300.0 << 4.5;
        // Growth follows the square root of the closeness: at half the 90 px reach the radius is
        // 4.5 + 6.5 * 0.707 = 9.1, already 71 percent of the way to 11.
        QTest::newRow("halfway") << 45.0 << 4.5 + 6.5 * std::sqrt(0.5);
    }
    void pointer_grows_dots()
    {
        QFETCH(double, distance);
        QFETCH(double, radius);
        Timeline t(5);
        t.canvas->set_events({make_event("a", "2025-07-01", "Event")});
        t.centre_on(iso("2025-07-01"));
        const QPointF centre = t.canvas->dots().at(0).centre;
        move_to(t.canvas, centre + QPointF(distance, 0));
        QVERIFY(qAbs(t.canvas->dots().at(0).radius - radius) < 1e-9);
    }

    void left_press_on_a_dot_does_not_drag()
    {
        Timeline t(5);
        t.canvas->set_events({make_event("a", "2025-07-01", "Event")});
        t.centre_on(iso("2025-07-01"));
        t.canvas->repaint();
        const QPointF centre = t.canvas->dots().at(0).centre;
        // The press lands about 7 px from the centre, outside the resting radius of 4.5, and still
        // counts as a press on the dot.
        send_mouse(t.canvas, QEvent::MouseButtonPress, centre + QPointF(5, 5), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!t.canvas->is_dragging());
        send_mouse(t.canvas, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);

        // Between dots a press starts a pan, and moving drags the view along.
        const int scroll = t.bar()->value();
        const QPointF elsewhere = centre + QPointF(60, 40);
        send_mouse(t.canvas, QEvent::MouseButtonPress, elsewhere, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(t.canvas->is_dragging());
        // A move event names no button that caused it but carries the held ones, hence NoButton
        // followed by LeftButton. Pulling 120 px to the left raises the scroll value by 120, so
        // the picture follows the hand.
        send_mouse(t.canvas, QEvent::MouseMove, elsewhere + QPointF(-120, 0), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(t.bar()->value(), scroll + 120);
        // While panning there is no hover position, so dots do not grow and no bubble is looked up
        // under a moving view.
        QVERIFY(!t.canvas->pointer_position());
        send_mouse(t.canvas, QEvent::MouseButtonRelease, elsewhere, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!t.canvas->is_dragging());
    }

    // The festival colour wins over the year: 1 October is red in any of the three years tried and
    // 1 May is orange in 2024. Ordinary months are gold in the current year and grey in another.
    void month_ticks_in_festival_colours_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QColor>("tick");
        QTest::newRow("1 October this year") << iso("2025-10-01") << hex("#f87171");
        QTest::newRow("1 October next year") << iso("2026-10-01") << hex("#f87171");
        QTest::newRow("1 October before") << iso("2023-10-01") << hex("#f87171");
        QTest::newRow("1 May") << iso("2024-05-01") << hex("#fb923c");
        QTest::newRow("an ordinary month this year") << iso("2025-09-01") << hex("#c4a030");
        QTest::newRow("an ordinary month another year") << iso("2024-09-01") << hex("#3a3a3a");
    }
    void month_ticks_in_festival_colours()
    {
        QFETCH(QDate, date);
        QFETCH(QColor, tick);
        Timeline t(1);
        const QImage image = t.picture();
        const double x = t.canvas->_x_for_date(date);
        // Ticks rise from y 100, so row 94 is 6 px up. A day is only 0.58 px wide at zoom 1, which
        // puts 1 September some 17 px left of the red tick of 1 October.
        QVERIFY(column_shows(image, x, 100 - 6, tick));
        if (tick != hex("#f87171"))
            QVERIFY(!column_shows(image, x, 100 - 6, hex("#f87171")));
    }

    void month_names_from_zoom_two()
    {
        Timeline t(1);
        const QColor background(0x17, 0x17, 0x17);
        const QDate october = iso("2026-10-01");
        double x = t.canvas->_x_for_date(october);
        const QImage at_one = t.picture();
        // The names stand in the band from y 19 to 34, centred on their tick. At zoom 1 October's
        // red must be missing around its tick and the grey of ordinary names across the whole
        // band.
        QVERIFY(!area_shows(at_one, QRect(static_cast<int>(x) - 22, 19, 44, 16), hex("#f87171"), background));
        QVERIFY(!area_shows(at_one, QRect(0, 19, at_one.width(), 16), hex("#606060"), background));

        t.canvas->set_zoom(2);
        // A name that the edge of the view would cut is not painted, so October has to be well
        // inside the view even though the picture covers the whole canvas.
        t.centre_on(october);
        x = t.canvas->_x_for_date(october);
        const QImage at_two = t.picture();
        QVERIFY(area_shows(at_two, QRect(static_cast<int>(x) - 22, 19, 44, 16), hex("#f87171"), background));
    }

    // The rise tells the tick lengths apart. A plain day is drawn at 3 px but no longer at 5, a
    // Monday still at 5, a festival still at 7. Below zoom 5 there are no day ticks.
    void day_ticks_from_zoom_five_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("rise");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("zoom 4, plain day") << 4 << iso("2025-06-25") << 3 << hex("#5c4c16") << false;
        QTest::newRow("zoom 5, plain day") << 5 << iso("2025-06-25") << 3 << hex("#5c4c16") << true;
        QTest::newRow("zoom 5, plain day is short") << 5 << iso("2025-06-25") << 5 << hex("#5c4c16") << false;
        QTest::newRow("zoom 5, Monday is longer") << 5 << iso("2025-06-23") << 5 << hex("#5c4c16") << true;
        QTest::newRow("zoom 5, another year") << 5 << iso("2026-06-24") << 3 << hex("#303030") << true;
        QTest::newRow("zoom 5, Qixi the longest") << 5 << iso("2025-08-29") << 7 << hex("#60a5fa") << true;
        QTest::newRow("zoom 28, Halloween") << 28 << iso("2025-10-31") << 7 << hex("#fb923c") << true;
    }
    void day_ticks_from_zoom_five()
    {
        QFETCH(int, zoom);
        QFETCH(QDate, date);
        QFETCH(int, rise);
        QFETCH(QColor, color);
        QFETCH(bool, drawn);
        Timeline t(zoom);
        t.centre_on(date);
        const double x = t.canvas->_x_for_date(date);
        // Grabs only 60 px around the date, since the canvas is 37,208 px wide at zoom 28. The
        // tick is then looked up relative to the strip: an x of 1,000.4 becomes 30.4.
        const QImage image = t.canvas->grab(QRect(static_cast<int>(x) - 30, 0, 60, 176))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(column_shows(image, x - (static_cast<int>(x) - 30), 100 - rise, color), drawn);
    }

    void pink_events_are_hearts_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("heart");
        QTest::newRow("pink") << "#f472b6" << true;
        QTest::newRow("pink in capitals") << "#F472B6" << true;
        QTest::newRow("blue") << "#60a5fa" << false;
    }
    void pink_events_are_hearts()
    {
        QFETCH(QString, color);
        QFETCH(bool, heart);
        Timeline t(5);
        t.canvas->set_events({make_event("a", "2025-07-01", "Event", "2025-01-01T08:00:00", color)});
        t.centre_on(iso("2025-07-01"));
        const QPointF centre = t.canvas->dots().at(0).centre;
        move_to(t.canvas, centre);  // full size: 11 px
        const QImage image = t.picture();
        const QColor fill(color);
        // Taken from the same row 40 px away, clear of the 11 px dot, so that the blend check
        // compares against what is really painted behind it.
        const QColor background = image.pixelColor(static_cast<int>(centre.x()) + 40, static_cast<int>(centre.y()));
        // The heart's notch leaves the top middle open; a disc fills it.
        QCOMPARE(
            is_blend_of(image.pixelColor(qRound(centre.x()), qRound(centre.y()) - 6), fill, background, 0.6), !heart);
        // This spot, 2 px below the centre, is filled in both shapes. It shows that an open notch
        // means a heart and not a dot that was never drawn.
        QVERIFY(is_blend_of(image.pixelColor(qRound(centre.x()), qRound(centre.y()) + 2), fill, background, 0.9));
    }

    void broken_colours_draw_blue()
    {
        Timeline t(5);
        // The text begins with a valid colour name, but the string as a whole is no colour. It
        // must not be used in part; the dot falls back to the default blue.
        t.canvas->set_events(
            {make_event("a", "2025-07-01", "Event", "2025-01-01T08:00:00", "red; background: url(x)")});
        t.centre_on(iso("2025-07-01"));
        const QPointF centre = t.canvas->dots().at(0).centre;
        const QImage image = t.picture();
        const QColor background = image.pixelColor(static_cast<int>(centre.x()) + 40, static_cast<int>(centre.y()));
        QVERIFY(is_blend_of(image.pixelColor(qRound(centre.x()), qRound(centre.y())), hex("#60a5fa"), background, 0.9));
    }

    // The lines come in a fixed order: date, weekday, lunar date, then the festival if there is
    // one. Outside Chinese the lunar line says it is unavailable, in English for German too.
    // Without the conversion the Mid-Autumn line disappears as well, as that festival's date
    // depends on it.
    void hover_label_lines_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("lunar");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("en") << "en" << iso("2025-06-18") << true
                            << QStringList {"2025-06-18", "Wed", "Lunar date unavailable"};
        QTest::newRow("de festival") << "de" << iso("2025-12-25") << true
                                     << QStringList {"2025-12-25", "Do", "Lunar date unavailable", "Weihnachten"};
        QTest::newRow("zh") << "zh" << iso("2025-10-06") << true
                            << QStringList {"2025-10-06", QString::fromUtf8("周一"), QString::fromUtf8("农历 八月十五"),
                                   QString::fromUtf8("中秋节")};
        QTest::newRow("zh without the conversion")
            << "zh" << iso("2025-10-06") << false
            << QStringList {"2025-10-06", QString::fromUtf8("周一"), QString::fromUtf8("农历暂不可用")};
    }
    void hover_label_lines()
    {
        QFETCH(QString, lang);
        QFETCH(QDate, date);
        QFETCH(bool, lunar);
        QFETCH(QStringList, expected);
        Timeline t(5);
        t.canvas->set_translations(lang);
        // Created only for rows that ask for it, and held by the optional until the function ends,
        // so that it exists while the label lines are computed.
        std::optional<WithoutLunarCalendar> off;
        if (!lunar)
            off.emplace();
        QCOMPARE(t.canvas->_hover_label_lines(date), expected);
    }

    // 20 July stands 19 days * 4.19 px = 80 px from 1 July, inside the 90 px reach of the pointer.
    // The bubble must still list one day only, the nearest.
    void bubble_lists_the_nearest_day()
    {
        Timeline t(5);
        t.canvas->set_translations("en");
        t.canvas->set_events({
            make_event("b", "2025-07-01", "Second", "2025-02-01T08:00:00", "#4ade80"),
            make_event("a", "2025-07-01", "First", "2025-01-01T08:00:00"),
            make_event("c", "2025-07-20", "Other day"),
        });
        t.centre_on(iso("2025-07-01"));
        const QList<TimelineCanvas::Dot> dots = t.canvas->dots();
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();

        move_to(t.canvas, dots[1].centre + QPointF(2, 0));
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->sections().size(), 2);
        // "First" comes second in the list passed in but has the earlier timestamp, January
        // against February, and leads the bubble.
        QCOMPARE(popup->sections()[0].title, QStringLiteral("First"));
        QCOMPARE(popup->sections()[0].meta, QStringLiteral("2025-07-01  ·  In 16 days"));
        QCOMPARE(popup->sections()[0].color, QStringLiteral("#60a5fa"));
        QCOMPARE(popup->sections()[1].color, QStringLiteral("#4ade80"));
        // The arrow points at the nearest dot, from above the day's highest one (64 px).
        const QPoint anchor = t.canvas->mapToGlobal(QPoint(qRound(dots[1].centre.x()), qRound(dots[1].centre.y()) - 2));
        // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge.
        // The gap of 14 px is measured from the anchor, which lies 2 px above the dot's centre.
        QCOMPARE(popup->geometry().bottom() + 1, anchor.y() - 14);
        QCOMPARE(popup->x() + popup->arrow_x(), static_cast<double>(anchor.x()));

        // With closeness taken as 1 - distance / 90, the nearest dot has 1 - 86 / 90 = 0.044. That
        // is still within reach for growing, but too little to open the bubble.
        move_to(t.canvas, dots[1].centre + QPointF(-86, 0));  // every proximity below 0.05
        QVERIFY(!popup->isVisible());

        move_to(t.canvas, dots[2].centre);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->sections().size(), 1);
        QCOMPARE(popup->sections()[0].title, QStringLiteral("Other day"));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(t.canvas, &leave);
        QVERIFY(!popup->isVisible());
        QVERIFY(!t.canvas->pointer_position());
    }

    void bubble_over_the_pointer_keeps_the_hover()
    {
        // Near the top of the screen the bubble opens over the pointer; Qt
        // then reports a leave although the pointer is still on the canvas.
        Timeline t(5);
        t.area->move(0, 0);
        // The long detail makes the bubble large enough to cover a pointer 30 px below the dot
        // once the window has no room above it.
        t.canvas->set_events({make_event("a", "2025-07-01", "Event", {}, {}, QString("word ").repeated(20))});
        t.centre_on(iso("2025-07-01"));
        const QPointF near = t.canvas->dots().at(0).centre + QPointF(0, 30);
        const QPoint global = t.canvas->mapToGlobal(near.toPoint());
        // Sent mouse events do not move the real cursor. The canvas has to learn from the cursor's
        // position whether a leave is genuine, so the cursor is put where the sent move claims to
        // be.
        QCursor::setPos(global);
        move_to(t.canvas, near);
        TimelineTooltipPopup* popup = _timeline_tooltip_popup();
        QVERIFY(popup->isVisible());
        QVERIFY(popup->geometry().contains(global));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(t.canvas, &leave);
        QVERIFY(t.canvas->pointer_position());
        QVERIFY(popup->isVisible());

        // A real leave still ends the hover.
        QCursor::setPos(t.canvas->mapToGlobal(QPoint(0, 0)) + QPoint(0, 400));
        QApplication::sendEvent(t.canvas, &leave);
        QVERIFY(!t.canvas->pointer_position());
        QVERIFY(!popup->isVisible());
    }

    // Year labels zoomed out, in between and zoomed in, at the range's ends
    // and with a January tick just inside either edge of the view: never two
    // over each other, never cut by the view, each within its own year, and
    // always at least one year of the view labelled.
    void year_labels_at_every_zoom_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("place");  // "start", "end", "a third", "2026 enters", "2026 leaves", "mid-year"
        for (const int zoom : {1, 9, 28}) {
            for (const char* place : {"start", "end", "a third", "2026 enters", "2026 leaves", "mid-year"})
                QTest::addRow("zoom %d, %s", zoom, place) << zoom << QString::fromLatin1(place);
        }
    }
    void year_labels_at_every_zoom()
    {
        QFETCH(int, zoom);
        QFETCH(QString, place);
        Timeline t(zoom);
        // The x of the 2026 tick in whole pixels, as the scroll bar takes integers. The two places
        // named after 2026 are set relative to it.
        const int january = static_cast<int>(t.canvas->_x_for_date(iso("2026-01-01")));
        if (place == "start")
            t.bar()->setValue(0);
        else if (place == "end")
            t.bar()->setValue(t.bar()->maximum());
        else if (place == "a third")
            t.bar()->setValue(t.bar()->maximum() / 3);
        else if (place == "2026 enters")
            t.bar()->setValue(january - VIEWPORT_WIDTH + 12);  // the tick 12 px inside the right edge
        else if (place == "2026 leaves")
            t.bar()->setValue(january - 8);  // the tick 8 px inside the left edge
        else
            t.centre_on(iso("2026-07-01"));
        // Read back because the bar may have clamped the request: at zoom 1 it reaches only 20, so
        // most places there fall together at the right end.
        const int left = t.bar()->value();
        const int right = left + VIEWPORT_WIDTH;
        const QList<TimelineYearLabel> labels = t.canvas->year_labels();
        QVERIFY(!labels.isEmpty());
        for (qsizetype i = 0; i < labels.size(); ++i) {
            const TimelineYearLabel& label = labels[i];
            QVERIFY2(label.rect.left() >= left && label.rect.right() <= right,
                qPrintable(QStringLiteral("%1 at %2..%3 in a view of %4..%5")
                               .arg(label.year)
                               .arg(label.rect.left())
                               .arg(label.rect.right())
                               .arg(left)
                               .arg(right)));
            // Within its year: after its January tick, before the next one.
            QVERIFY(label.rect.left() >= t.canvas->_x_for_date(QDate(label.year, 1, 1)));
            // For 2027 the next January lies outside the range and is pinned to the end of the
            // axis, so this also keeps the last label off the right margin.
            QVERIFY(label.rect.right() <= t.canvas->_x_for_date(QDate(label.year + 1, 1, 1)));
            if (i > 0)
                QVERIFY(labels[i - 1].rect.right() < label.rect.left());
            // Room for the whole text.
            QVERIFY(label.rect.width()
                >= QFontMetricsF(numeric_font(8, QFont::Bold)).horizontalAdvance(QString::number(label.year)));
        }
        // A view within one year shows that year.
        const QDate first = t.canvas->_date_from_x(left);
        // When both edges of the view fall in one year, no January tick is in sight, and the label
        // has to come from the year that began further left.
        if (first.year() == t.canvas->_date_from_x(right).year())
            QCOMPARE(labels.first().year, first.year());
        // Where 2026 has just begun at the left edge, 2025 has no room left and 2026 is named.
        if (place == "2026 leaves" && left == january - 8)
            QCOMPARE(labels.first().year, 2026);
    }

    // Scrolling paints the band of year and month names again: a label that
    // keeps to the view's edge is not left behind, moved with the pixels Qt
    // scrolls, where the view used to begin.
    void scrolling_repaints_the_year_band()
    {
        // At zoom 28 a year is about 9,100 px long, so the view around 1 July lies wholly inside
        // 2026. Its single label sticks to the left edge, the case where scrolled pixels and a
        // fresh paint can differ.
        Timeline t(28);
        t.centre_on(iso("2026-07-01"));
        QTest::qWait(50);
        for (const int step : {10, 25, -40}) {
            t.bar()->setValue(t.bar()->value() + step);
            // Lets the event loop deliver the scroll and its paint events, so that the window's
            // contents are up to date before they are read.
            QTest::qWait(50);
            QCOMPARE(t.canvas->year_labels().size(), 1);
            // What the window shows (its backing store) is what a fresh paint gives.
            const QRect band(0, 0, VIEWPORT_WIDTH, 36);  // the year and month names
            const QImage shown = t.area->screen()
                                     ->grabWindow(t.area->winId())
                                     .toImage()
                                     .copy(band)
                                     .convertToFormat(QImage::Format_RGB32);
            // grab() paints the viewport anew, whereas grabWindow above reads what is already
            // there. Both are brought to one format, as the images are compared pixel by pixel.
            const QImage fresh = t.area->viewport()->grab(band).toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY2(shown == fresh, qPrintable(QStringLiteral("after a step of %1 px").arg(step)));
        }
    }

    // Every text the canvas paints shows whole in the view: a month name the
    // edge would cut is left out, and the today word and the hover label keep
    // inside it, in a language with long words too.
    void texts_stay_whole_in_the_view_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("place");  // what stands near an edge
        QTest::addColumn<int>("hover");      // the pointer's distance from the left edge, or -1 for none
        for (const char* lang : {"fr", "ja"}) {
            for (const int zoom : {2, 9, 28}) {
                for (const char* place : {"month at left", "month at right", "today at left", "today at right"})
                    QTest::addRow("%s, zoom %d, %s", lang, zoom, place) << QString::fromLatin1(lang) << zoom
                                                                     << QString::fromLatin1(place) << -1;
            }
            QTest::addRow("%s, hover at the left edge", lang) << QString::fromLatin1(lang) << 9
                                                              << QStringLiteral("month at left") << 3;
            QTest::addRow("%s, hover at the right edge", lang)
                << QString::fromLatin1(lang) << 9 << QStringLiteral("month at right") << VIEWPORT_WIDTH - 3;
        }
    }
    void texts_stay_whole_in_the_view()
    {
        QFETCH(QString, lang);
        QFETCH(int, zoom);
        QFETCH(QString, place);
        QFETCH(int, hover);
        Timeline t(zoom);
        t.canvas->set_translations(lang);
        // The month and today marks are placed 3 or 4 px inside an edge, where a text centred on
        // its mark would be cut.
        const int month = static_cast<int>(t.canvas->_x_for_date(iso("2025-09-01")));
        const int today = static_cast<int>(t.canvas->_x_for_date(NOW.date()));
        if (place == "month at left")
            t.bar()->setValue(month - 4);
        else if (place == "month at right")
            t.bar()->setValue(month - VIEWPORT_WIDTH + 4);
        else if (place == "today at left")
            t.bar()->setValue(today - 3);
        else
            t.bar()->setValue(today - VIEWPORT_WIDTH + 3);
        const int left = t.bar()->value();
        if (hover >= 0)
            move_to(t.canvas, QPointF(left + hover, 90));
        const QString word = _timeline_text(lang, QStringLiteral("today"));
        bool today_shown = false;
        for (const PaintedText& painted : painted_texts(t.canvas)) {
            if (painted.box.right() < left || painted.box.left() > left + VIEWPORT_WIDTH)
                continue;  // wholly outside the view: it does not show at all
            today_shown = today_shown || painted.text == word;
            // The 1.5 px of slack allows for measured text boxes reaching slightly past the drawn
            // position.
            QVERIFY2(painted.box.left() >= left - 1.5 && painted.box.right() <= left + VIEWPORT_WIDTH + 1.5,
                qPrintable(QStringLiteral("\"%1\" at %2..%3 in a view of %4..%5")
                               .arg(painted.text)
                               .arg(painted.box.left())
                               .arg(painted.box.right())
                               .arg(left)
                               .arg(left + VIEWPORT_WIDTH)));
        }
        // Without this the loop would also pass if the today word were simply left out, which is
        // allowed for month names but not for it.
        if (place.startsWith(u"today"))
            QVERIFY(today_shown);  // the marker shows, so does its word
    }

    void place_year_labels_data()
    {
        QTest::addColumn<QList<TimelineYearSpan>>("spans");
        QTest::addColumn<double>("view_left");
        QTest::addColumn<double>("view_right");
        QTest::addColumn<QList<int>>("years");
        QTest::addColumn<QList<double>>("lefts");
        // Spans are year, left and right in canvas pixels. The first is only 12 px long, too short
        // for a label of 30 px.
        const QList<TimelineYearSpan> decade = {{2023, 28, 40}, {2024, 40, 256}, {2025, 256, 472}, {2026, 472, 700}};
        // A label starts 3 px after its tick, so 2024 at 40 is placed at 43.
        QTest::newRow("a short first year gives way")
            << decade << 0.0 << 700.0 << QList<int> {2024, 2025, 2026} << QList<double> {43, 259, 475};
        // When the year began before the view, the view's edge takes the place of the tick: 300 +
        // 3 = 303.
        QTest::newRow("the first year of the view stays at its edge")
            << decade << 300.0 << 700.0 << QList<int> {2025, 2026} << QList<double> {303, 475};
        // 2025 would run from 443 to 473, past the next tick at 472, and is dropped.
        QTest::newRow("no room before the next tick")
            << decade << 440.0 << 700.0 << QList<int> {2026} << QList<double> {475};
        // 2026 would run from 475 to 505, beyond the view's right edge at 490, so it is left out
        // until there is room.
        QTest::newRow("a tick near the right edge waits")
            << decade << 0.0 << 490.0 << QList<int> {2024, 2025} << QList<double> {43, 259};
        QTest::newRow("inside one year") << decade << 280.0 << 400.0 << QList<int> {2025} << QList<double> {283};
    }
    void place_year_labels()
    {
        QFETCH(QList<TimelineYearSpan>, spans);
        QFETCH(double, view_left);
        QFETCH(double, view_right);
        QFETCH(QList<int>, years);
        QFETCH(QList<double>, lefts);
        // The width of a label is passed in as a function. A constant 30 px keeps the expected
        // positions independent of the fonts installed.
        const QList<TimelineYearLabel> labels
            = _place_year_labels(spans, view_left, view_right, [](int) { return 30.0; });
        QList<int> got_years;
        QList<double> got_lefts;
        for (const TimelineYearLabel& label : labels) {
            got_years << label.year;
            got_lefts << label.rect.left();
        }
        QCOMPARE(got_years, years);
        QCOMPARE(got_lefts, lefts);
    }

    void bubble_sections_data()
    {
        QTest::addColumn<ScheduleEvent>("event");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("color");
        const QString dot = QStringLiteral("  ·  ");
        // An event without a colour of its own takes the festival's, and the blanks around the
        // detail are trimmed. The lunar date is part of the facts in Chinese only.
        QTest::newRow("zh festival with detail")
            << make_event("a", "2025-10-06", QString::fromUtf8("截止日期"), {}, {}, "  bring cake  ") << "zh"
            << QString::fromUtf8("截止日期")
            << QString::fromUtf8("2025-10-06") + dot + QString::fromUtf8("农历 八月十五") + dot
                + QString::fromUtf8("中秋节") + dot + QString::fromUtf8("还有 113 天")
            << "bring cake"
            << "#f5f5f4";
        // The title is trimmed and then recognised as a preset, which is shown in the chosen
        // language. A valid colour is passed on as written, capitals included.
        QTest::newRow("en deadline, past, coloured")
            << make_event("a", "2025-06-10", QString::fromUtf8(" 截止日期 "), {}, "#A78BFA") << "en"
            << "Deadline"
            << "2025-06-10" + dot + "5 days ago"
            << ""
            << "#A78BFA";
        // Details are cut after 56 characters and get three dots, so 60 become 59. An empty title
        // is replaced by a placeholder, and one day uses the singular.
        QTest::newRow("untitled, long detail cut")
            << make_event("a", "2025-06-16", "", {}, {}, QString(60, u'x')) << "de"
            << "Unbenannter Termin"
            << "2025-06-16" + dot + "In 1 Tag" << QString(56, u'x') + "..."
            << "#60a5fa";
        // The first 56 characters are 52 letters and 4 blanks. The blanks are dropped before the
        // dots are added, so none stand between text and dots.
        QTest::newRow("festival name and a cut before blanks")
            << make_event("a", "2025-12-25", "Party", {}, "not a colour", QString(52, u'y') + "      zzzz") << "en"
            << "Party"
            << "2025-12-25" + dot + "Christmas" + dot + "In 193 days" << QString(52, u'y') + "..."
            << "#60a5fa";
        // The festival is named once in the bubble: not again in the detail,
        // and not in the facts when the title is the festival.
        QTest::newRow("festival as the title")
            << make_event("a", "2027-02-06", QString::fromUtf8("Spring Festival"), {}, {}, "dumplings") << "en"
            << "Spring Festival"
            << "2027-02-06" + dot + "In 601 days"
            << "dumplings"
            << "#f87171";
        // Here the title differs from the festival, so its name joins the facts, in German. The
        // empty detail stays empty and is not filled with the festival.
        QTest::newRow("festival without detail")
            << make_event("a", "2027-02-06", "Family dinner", {}, {}, {}) << "de"
            << "Family dinner"
            << "2027-02-06" + dot + QString::fromUtf8("Frühlingsfest") + dot + "In 601 Tagen"
            << ""
            << "#f87171";
    }
    void bubble_sections()
    {
        QFETCH(ScheduleEvent, event);
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, meta);
        QFETCH(QString, detail);
        QFETCH(QString, color);
        // Today is passed in, so the day counts rest on NOW without a canvas or its clock.
        const QList<TimelineTooltipSection> sections = _tooltip_sections_for_items({event}, lang, NOW.date());
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections[0].title, title);
        QCOMPARE(sections[0].meta, meta);
        QCOMPARE(sections[0].detail, detail);
        QCOMPARE(sections[0].color, color);
    }
};

QTEST_MAIN(TimelineCanvasTest)
#include "test_timeline_canvas.moc"
