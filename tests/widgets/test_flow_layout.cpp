/*
 * Checks a layout that places its items from left to right and starts a new line when the next one
 * does not fit. Boxes with a fixed size hint make each position something to work out by hand, and
 * heightForWidth() has to agree with what setGeometry() then does. The host is shown before
 * anything is measured, because the layout item of a hidden widget reports a size of zero and
 * ignores setGeometry().
 */
#include "widgets/flow_layout.h"

#include <QTest>
#include <QWidget>

using namespace zorv;

namespace {

class Box final : public QWidget
{
public:
    Box(QSize hint, QWidget* parent)
        : QWidget(parent)
        , hint_(hint)
    { }
    QSize sizeHint() const override { return hint_; }
    // Equal to the preferred size, so the layout's minimum can be worked out from the same
    // numbers.
    QSize minimumSizeHint() const override { return hint_; }

private:
    QSize hint_;
};

}  // namespace

class FlowLayoutTest final : public QObject
{
    Q_OBJECT
private slots:
    void wraps_into_lines_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        // Two boxes need 100 + 8 + 100 = 208 and three need 316, so 300 holds two. Two lines are
        // 30 + 8 + 30 = 68 high.
        QTest::newRow("two per line") << 300 << QList<QPoint> {{0, 0}, {108, 0}, {0, 38}} << 68;
        QTest::newRow("exactly two") << 208 << QList<QPoint> {{0, 0}, {108, 0}, {0, 38}} << 68;
        // At 207 the second box no longer fits, and three lines take 3 * 30 + 2 * 8 = 106.
        QTest::newRow("one short of two") << 207 << QList<QPoint> {{0, 0}, {0, 38}, {0, 76}} << 106;
        // Narrower than a single box: each still gets a line, keeps its full width of 100 and
        // sticks out, and no empty line comes before the first.
        QTest::newRow("each alone") << 50 << QList<QPoint> {{0, 0}, {0, 38}, {0, 76}} << 106;
        QTest::newRow("all on one") << 400 << QList<QPoint> {{0, 0}, {108, 0}, {216, 0}} << 30;
    }
    void wraps_into_lines()
    {
        QFETCH(int, width);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QWidget host;
        auto* layout = new FlowLayout(&host, 8, 8);
        layout->setContentsMargins(0, 0, 0, 0);
        QList<QWidget*> boxes;
        for (int i = 0; i < 3; ++i) {
            boxes << new Box(QSize(100, 30), &host);
            layout->addWidget(boxes.last());
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(layout->hasHeightForWidth());
        QCOMPARE(layout->heightForWidth(width), height);
        layout->setGeometry(QRect(0, 0, width, 200));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(boxes[i]->geometry(), QRect(positions[i], QSize(100, 30)));
    }

    void margins_items_and_sizes()
    {
        QWidget host;
        auto* layout = new FlowLayout(&host);
        QCOMPARE(layout->horizontal_spacing(), 6);
        QCOMPARE(layout->vertical_spacing(), 6);
        layout->setContentsMargins(5, 7, 5, 9);
        layout->addWidget(new Box(QSize(60, 20), &host));
        layout->addWidget(new Box(QSize(40, 35), &host));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(layout->count(), 2);
        // An index outside the range must give null and not fail: Qt's own loops over a layout go
        // on until itemAt() returns null.
        QCOMPARE(layout->itemAt(2), nullptr);
        QCOMPARE(layout->itemAt(-1), nullptr);
        QCOMPARE(layout->takeAt(5), nullptr);
        // Width and height come from different boxes, the widest (60) and the tallest (35), plus
        // the margins 5 + 5 and 7 + 9.
        QCOMPARE(layout->minimumSize(), QSize(60 + 10, 35 + 16));
        QCOMPARE(layout->sizeHint(), layout->minimumSize());
        QCOMPARE(layout->expandingDirections(), Qt::Orientations());
        // 5 + 60 + 6 + 40 = 111 fits in 120 - 10; both on one line of 35.
        QCOMPARE(layout->heightForWidth(120), 7 + 35 + 9);
        // takeAt() hands the item to the caller, who must delete it. The box itself survives and
        // still belongs to `host`.
        delete layout->takeAt(0);
        QCOMPARE(layout->count(), 1);
    }

    void zero_height_items_never_wrap()
    {
        QWidget host;
        auto* layout = new FlowLayout(&host, 8, 8);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* a = new Box(QSize(100, 0), &host);
        auto* b = new Box(QSize(100, 0), &host);
        layout->addWidget(a);
        layout->addWidget(b);
        host.resize(300, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // At width 50 the second box would normally wrap, as in the "each alone" row. A line with
        // no height yet does not break, so the box stays on it at 100 + 8 = 108.
        layout->setGeometry(QRect(0, 0, 50, 100));
        QCOMPARE(b->geometry().topLeft(), QPoint(108, 0));
    }
};

QTEST_MAIN(FlowLayoutTest)
#include "test_flow_layout.moc"
