/*
 * Checks the window chrome on two levels: the geometry functions as plain calls on known numbers,
 * then a real frameless window that gets synthetic mouse events. The functions turn a position
 * into a hit code, and a hit code into the edges and the cursor. The window test swaps the
 * platform backend for one that writes down the requested resizes, so a press can be followed from
 * the mouse event to the edges handed over.
 */
#include "platform/frameless_window.h"
#include "shell/window_chrome.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace zorv;

namespace {

// Records what would have been handed to the window system.
class RecordingBackend final : public platform::FramelessWindowBackend
{
public:
    // The list belongs to the test, because ownership of the backend is handed over and the test
    // reads the results through its own variable.
    explicit RecordingBackend(QList<Qt::Edges>* resizes)
        : resizes_(resizes)
    { }
    bool start_move(QWindow*) override { return true; }
    // Returning true reports the resize as started, though no native resize takes over the mouse,
    // so the test can go on sending events.
    bool start_resize(QWindow*, Qt::Edges edges) override
    {
        resizes_->append(edges);
        return true;
    }

private:
    QList<Qt::Edges>* resizes_;
};

}  // namespace

class WindowChromeTest final : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this slot with hit_test() by the _data suffix and runs that test once for each
    // row.
    void hit_test_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("code");
        // Window 800 x 600, bands 6 px to both sides of each edge.
        QTest::newRow("4 px inside top-left") << QPoint(4, 4) << hit::TOP_LEFT;
        QTest::newRow("corner itself") << QPoint(0, 0) << hit::TOP_LEFT;
        // Both bounds belong to the band: on the left, -6 is the outermost hit and 6 the
        // innermost, while -7 and 7 already count as client.
        QTest::newRow("outside top-left band edge") << QPoint(-6, -6) << hit::TOP_LEFT;
        QTest::newRow("top-right") << QPoint(796, 2) << hit::TOP_RIGHT;
        QTest::newRow("bottom-left") << QPoint(3, 598) << hit::BOTTOM_LEFT;
        QTest::newRow("bottom-right beyond the edge") << QPoint(806, 606) << hit::BOTTOM_RIGHT;
        QTest::newRow("left edge band bound") << QPoint(6, 300) << hit::LEFT;
        QTest::newRow("10 px inside the left edge") << QPoint(10, 300) << hit::CLIENT;
        QTest::newRow("7 px inside the left edge") << QPoint(7, 300) << hit::CLIENT;
        // 800 - 6 = 794 is the first x of the right band, which reaches to 806.
        QTest::newRow("right edge") << QPoint(794, 300) << hit::RIGHT;
        QTest::newRow("top edge") << QPoint(400, 6) << hit::TOP;
        QTest::newRow("bottom edge") << QPoint(400, 595) << hit::BOTTOM;
        QTest::newRow("middle") << QPoint(400, 300) << hit::CLIENT;
        QTest::newRow("far outside") << QPoint(-7, 300) << hit::CLIENT;
    }
    void hit_test()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, code);
        QCOMPARE(window_hit_test(pos, QSize(800, 600)), code);
    }

    void edges_and_cursors_data()
    {
        QTest::addColumn<int>("code");
        // Edges and cursor are held as int, so the columns and comparisons need no support for the
        // Qt enum types.
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor");
        QTest::newRow("left") << hit::LEFT << int(Qt::LeftEdge) << int(Qt::SizeHorCursor);
        QTest::newRow("right") << hit::RIGHT << int(Qt::RightEdge) << int(Qt::SizeHorCursor);
        QTest::newRow("top") << hit::TOP << int(Qt::TopEdge) << int(Qt::SizeVerCursor);
        QTest::newRow("bottom") << hit::BOTTOM << int(Qt::BottomEdge) << int(Qt::SizeVerCursor);
        // Opposite corners share a cursor: SizeFDiagCursor runs from top-left to bottom-right,
        // SizeBDiagCursor from bottom-left to top-right.
        QTest::newRow("top-left") << hit::TOP_LEFT << int(Qt::TopEdge | Qt::LeftEdge) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right") << hit::TOP_RIGHT << int(Qt::TopEdge | Qt::RightEdge) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left") << hit::BOTTOM_LEFT << int(Qt::BottomEdge | Qt::LeftEdge)
                                     << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-right") << hit::BOTTOM_RIGHT << int(Qt::BottomEdge | Qt::RightEdge)
                                      << int(Qt::SizeFDiagCursor);
        QTest::newRow("client") << hit::CLIENT << 0 << int(Qt::ArrowCursor);
    }
    void edges_and_cursors()
    {
        QFETCH(int, code);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        QCOMPARE(int(edges_for_hit_code(code)), edges);
        QCOMPARE(int(cursor_for_hit_code(code)), cursor);
    }

    void rounded_mask_cuts_the_corners()
    {
        const QRegion mask = rounded_window_mask(QSize(200, 100), 10);
        QVERIFY(!mask.contains(QPoint(0, 0)));
        // The last pixel of a 200 x 100 window is (199, 99). The later points (100, 1) and (1, 50)
        // lie near an edge but away from the 10 px corners, so they must stay in the mask.
        QVERIFY(!mask.contains(QPoint(199, 99)));
        QVERIFY(mask.contains(QPoint(100, 50)));
        QVERIFY(mask.contains(QPoint(100, 1)));
        QVERIFY(mask.contains(QPoint(1, 50)));
        // A default QSize is invalid (-1 x -1) and must give an empty region.
        QVERIFY(rounded_window_mask(QSize()).isEmpty());
    }

    void placement()
    {
        // x is 1920 - 800 = 1120 and y is 1040 - 1040 = 0. The next case adds the origin of the
        // area: 100 + 1000 - 800 = 300 and 50 + 700 - 600 = 150.
        QCOMPARE(bottom_right_geometry(QRect(0, 0, 1920, 1040), QSize(800, 1040)), QRect(1120, 0, 800, 1040));
        QCOMPARE(bottom_right_geometry(QRect(100, 50, 1000, 700), QSize(800, 600)), QRect(300, 150, 800, 600));
        QCOMPARE(default_window_height(nullptr), 1104);
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The available height is held between 560 and 1104: 900 stays 900, 500 becomes 560 and
        // 1400 becomes 1104.
        QCOMPARE(default_window_height(screen), std::max(560, std::min(1104, screen->availableGeometry().height())));
    }

    void press_in_a_band_hands_the_resize_to_the_window_system()
    {
        QList<Qt::Edges> resizes;
        platform::set_frameless_window_backend_for_tests(std::make_unique<RecordingBackend>(&resizes));
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.resize(600, 500);
        auto* chrome = new WindowChrome(&window);
        window.show();
        // windowHandle() is null until the native window exists, so the window is shown before its
        // handle is taken.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        chrome->attach();
        QVERIFY(chrome->is_attached());
        QWindow* handle = window.windowHandle();

        // In a 600 x 500 window this is 2 px inside both the right and the bottom edge, so both
        // edges are expected.
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(598, 498));
        QCOMPARE(resizes, (QList<Qt::Edges> {Qt::BottomEdge | Qt::RightEdge}));
        QVERIFY(chrome->in_live_resize_move());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(598, 498));
        QVERIFY(!chrome->in_live_resize_move());

        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(300, 250));  // client area: left to the widgets
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(300, 250));
        QTest::mousePress(handle, Qt::RightButton, {}, QPoint(2, 250));  // only the left button resizes
        QTest::mouseRelease(handle, Qt::RightButton, {}, QPoint(2, 250));
        // Still the one entry from the first press: neither of the two later presses asked for a
        // resize.
        QCOMPARE(resizes.size(), 1);

        // x = 3 is in the left band. The second move checks that the arrow comes back once the
        // pointer leaves the band.
        QTest::mouseMove(handle, QPoint(3, 250));
        QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
        QTest::mouseMove(handle, QPoint(300, 250));
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        platform::set_frameless_window_backend_for_tests(nullptr);
    }
};

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(WindowChromeTest)
#include "test_window_chrome.moc"
