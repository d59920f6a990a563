// The column of rows held in blocks: wherever the rows come and go, they
// stand where one box layout of the same spacing would put them, the rows
// left out are out of sight, and a block that serves again shows none of
// the rows it held before.

#include "widgets/row_blocks.h"

#include <QFrame>
#include <QPointer>
#include <QTest>
#include <algorithm>

using namespace zorv;

namespace {

constexpr int ROW_HEIGHT = 20;
constexpr int SPACING = 3;

enum class Change { Appended, RemovedInside, InsertedInside, AllReplaced, Reversed, EmptiedThenFilled };

struct Column
{
    Column()
        : blocks(SPACING)
    {
        blocks.resize(300, 100);
        blocks.show();
    }
    // A new row, made where the next row appended would go.
    QFrame* make()
    {
        auto* row = new QFrame(blocks.parent_for_next_row());
        row->setFixedHeight(ROW_HEIGHT);
        made << row;
        return row;
    }
    QList<QFrame*> make(int count)
    {
        QList<QFrame*> rows;
        for (int i = 0; i < count; ++i)
            rows << make();
        return rows;
    }
    void show(const QList<QFrame*>& rows)
    {
        blocks.set_rows(QList<QWidget*>(rows.cbegin(), rows.cend()));
        // The column is given its height by what holds it, as a card's layout does.
        blocks.resize(300, std::max(1, blocks.sizeHint().height()));
        QCoreApplication::sendPostedEvents();
        shown = rows;
    }

    RowBlocks blocks;
    QList<QPointer<QFrame>> made;
    QList<QFrame*> shown;
};

}  // namespace

class RowBlocksTest final : public QObject
{
    Q_OBJECT

private slots:
    void rows_stand_as_one_layout_would_place_them_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("appended a few at a time") << int(Change::Appended);
        QTest::newRow("one removed inside") << int(Change::RemovedInside);
        QTest::newRow("one inserted inside") << int(Change::InsertedInside);
        QTest::newRow("all replaced") << int(Change::AllReplaced);
        QTest::newRow("reversed") << int(Change::Reversed);
        QTest::newRow("emptied, then filled anew") << int(Change::EmptiedThenFilled);
    }

    void rows_stand_as_one_layout_would_place_them()
    {
        QFETCH(int, change);
        Column c;
        // A hundred rows over several blocks, made eight at a time.
        QList<QFrame*> rows;
        while (rows.size() < 100) {
            rows += c.make(8);
            c.show(rows);
        }
        switch (Change(change)) {
        case Change::Appended:
            break;
        case Change::RemovedInside:
            rows.removeAt(40);
            c.show(rows);
            break;
        case Change::InsertedInside:
            rows.insert(50, c.make());
            c.show(rows);
            break;
        case Change::AllReplaced:
            rows = c.make(70);
            c.show(rows);
            break;
        case Change::Reversed:
            std::reverse(rows.begin(), rows.end());
            c.show(rows);
            break;
        case Change::EmptiedThenFilled:
            c.show({});
            rows = c.make(45);
            c.show(rows);
            break;
        }
        const int n = int(rows.size());
        QCOMPARE(c.blocks.sizeHint().height(), n * (ROW_HEIGHT + SPACING) - SPACING);
        for (int i = 0; i < n; ++i) {
            QVERIFY2(rows[i]->isVisible(), qPrintable(QStringLiteral("row %1").arg(i)));
            QCOMPARE(rows[i]->mapTo(&c.blocks, QPoint(0, 0)), QPoint(0, i * (ROW_HEIGHT + SPACING)));
            QCOMPARE(rows[i]->width(), c.blocks.width());
        }
        for (const QPointer<QFrame>& row : std::as_const(c.made)) {
            if (row && !rows.contains(row.data()))
                QVERIFY(!row->isVisible());
        }
    }

    void room_is_kept_for_rows_to_come()
    {
        Column c;
        c.show(c.make(8));
        c.blocks.reserve_rows(50);
        QCOMPARE(c.blocks.minimumHeight(), 50 * (ROW_HEIGHT + SPACING) - SPACING);
        // The rows made so far keep their height and place in the room kept.
        c.blocks.resize(300, c.blocks.minimumHeight());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(c.shown.last()->height(), ROW_HEIGHT);
        QCOMPARE(c.shown.last()->mapTo(&c.blocks, QPoint(0, 0)).y(), 7 * (ROW_HEIGHT + SPACING));
        c.blocks.reserve_rows(0);
        QCOMPARE(c.blocks.minimumHeight(), 0);
    }
};

QTEST_MAIN(RowBlocksTest)
#include "test_row_blocks.moc"
