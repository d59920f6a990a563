/*
 * Exercises a vertical container whose rows can be dragged into a new order. A row's
 * drag_requested starts a drag, and a runner set by the test plays it by sending events to the
 * container or to its rows. Rows record the calls they get about being dragged or marked as a drop
 * target, so the tests can check the notifications as well as the order. Rows move live during the
 * drag, and order_changed is expected once at the end, only if the order differs from the one at
 * the start.
 */
#include "compat/json_text.h"
#include "widgets/reorder_kit.h"
#include "widgets/reorderable_container.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;

namespace {

// A row that logs what the container tells it. Its signal carries the row itself, unlike that of
// PlainRow.
class Row final : public QFrame
{
    Q_OBJECT
public:
    explicit Row(const QString& code)
        : code(code)
    {
        setFixedHeight(40);
    }
    // Q_INVOKABLE makes the method callable by name through the meta-object, so a caller needs no
    // knowledge of this class. Every call is kept, so repeated notifications show up too.
    Q_INVOKABLE void set_drag_active(bool active) { drag_active_calls << active; }
    Q_INVOKABLE void set_drop_target(bool target) { drop_target_calls << target; }

    QString code;
    QList<bool> drag_active_calls;
    QList<bool> drop_target_calls;

signals:
    void drag_requested(QWidget* row);
};

// It has the signal without an argument and none of the notification methods, which shows how
// little a row must offer.
class PlainRow final : public QFrame
{
    Q_OBJECT
public:
    PlainRow() { setFixedHeight(40); }
signals:
    void drag_requested();
};

// There is no value for an enter, because send() begins every event with one.
enum Kind { Move, Drop };

// Plays one drag event as Qt delivers it: a drag enters the target first,
// and moves and drops reach only a target that accepted the enter.
bool send(Kind kind, QWidget* target, int y, const QMimeData* mime)
{
    const QPoint pos(10, y);
    QDragEnterEvent enter(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // Refused at first, so that only the target's handler can accept it.
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    if (kind == Drop) {
        QDropEvent e(QPointF(pos), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        e.ignore();
        QApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
    QDragMoveEvent e(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

void settle(LiveReorderWidget* w)
{
    // Gives up after about a second, so a stuck animation leads to a failed check and not to a
    // hang.
    for (int i = 0; i < 100 && w->running_animation_count() > 0; ++i)
        QTest::qWait(10);
}

// Reads the current order as codes. The cast is unchecked, so it may be used only where all the
// rows are of type Row.
QStringList codes(const ReorderableVBoxContainer& c)
{
    QStringList out;
    for (QWidget* w : c.rows())
        out << static_cast<Row*>(w)->code;
    return out;
}

// A shown container with the first n of four currency codes, so n may be at most 4. The function
// given to the container turns a row into its drag payload, here the code as UTF-8.
struct Fixture
{
    ReorderableVBoxContainer container {
        QString::fromLatin1(CURRENCY_ROW_MIME), [](QWidget* row) { return static_cast<Row*>(row)->code.toUtf8(); }};
    QList<Row*> rows;

    explicit Fixture(int n = 3)
    {
        const QStringList all {"USD", "CNY", "EUR", "JPY"};
        for (int i = 0; i < n; ++i) {
            rows << new Row(all[i]);
            container.add_row_widget(rows.last());
        }
        container.resize(300, 400);
        container.show();
    }
};

}  // namespace

class ReorderableContainerTest final : public QObject
{
    Q_OBJECT
private slots:
    void rows_need_a_drag_signal()
    {
        // The payload function can stay empty, since no drag is started here.
        ReorderableVBoxContainer container("application/x-clock-row", {});
        QFrame plain;
        try {
            container.add_row_widget(&plain);
            QFAIL("no error");
        } catch (const TypeError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("row must expose drag_requested signal"));
        }
        QVERIFY(container.rows().isEmpty());
        auto* row = new PlainRow;
        container.add_row_widget(row);  // a signal without arguments will do
        QCOMPARE(container.rows(), QList<QWidget*> {row});
        QCOMPARE(row->parentWidget(), &container);
        // Adding a row turns on its drops, because the pointer is usually over a row and not over
        // the container itself.
        QVERIFY(row->acceptDrops());
    }

    void a_batch_goes_below_the_rows_in_order()
    {
        Fixture f(1);
        QFrame plain;
        auto* cny = new Row("CNY");
        try {
            // The good row comes first, so adding rows one by one would already have taken it
            // before the bad one was met. It is used again below.
            f.container.add_row_widgets({cny, &plain});
            QFAIL("no error");
        } catch (const TypeError&) { }
        QCOMPARE(codes(f.container), QStringList {"USD"});  // nothing of the bad batch was taken
        auto* eur = new Row("EUR");
        f.container.add_row_widgets({cny, eur});
        QCOMPARE(codes(f.container), (QStringList {"USD", "CNY", "EUR"}));
        QVERIFY(cny->isVisible() && eur->isVisible());
        QCOMPARE(cny->parentWidget(), &f.container);
        // Laid out at once, above the trailing stretch: 40 high, 6 apart.
        QCOMPARE(cny->geometry().top(), 46);
        QCOMPARE(eur->geometry().top(), 92);
        f.container.add_row_widgets({});
        QCOMPARE(f.container.rows().size(), 3);
    }

    void live_moves_and_one_signal_data()
    {
        // Rows are 40 high and 6 apart: middles at 19, 65, 111.
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<int>("drop");  // -1: released outside, no drop
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("emissions");
        QTest::newRow("past the second") << QList<int> {70} << 70 << QStringList {"CNY", "USD", "EUR"} << 1;
        QTest::newRow("past the third") << QList<int> {115} << 115 << QStringList {"CNY", "EUR", "USD"} << 1;
        // Without any moves the drop alone has to put the row in its place.
        QTest::newRow("below the last") << QList<int> {} << 380 << QStringList {"CNY", "EUR", "USD"} << 1;
        // 115 takes the row behind the third, 70 back between the two others and 5 to the front
        // again. The order changes on the way but ends as it began, so no signal is due.
        QTest::newRow("back above the first") << QList<int> {115, 70, 5} << 5 << QStringList {"USD", "CNY", "EUR"} << 0;
        QTest::newRow("released outside") << QList<int> {70} << -1 << QStringList {"CNY", "USD", "EUR"} << 1;
        // Both heights stay above the second row's middle at 65, so the first row keeps its place.
        QTest::newRow("stays") << QList<int> {10, 30} << 30 << QStringList {"USD", "CNY", "EUR"} << 0;
    }
    void live_moves_and_one_signal()
    {
        QFETCH(QList<int>, moves);
        QFETCH(int, drop);
        QFETCH(QStringList, order);
        QFETCH(int, emissions);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.container));
        QByteArray payload;
        QPoint hot_spot;
        QList<QStringList> live;
        f.container.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            payload = drag.mimeData()->data(CURRENCY_ROW_MIME);
            hot_spot = drag.hotSpot();
            for (int y : moves) {
                send(Move, &f.container, y, drag.mimeData());
                // Each height is judged against rows at rest, as the middles listed for the data
                // assume.
                settle(&f.container);
                live << codes(f.container);
            }
            if (drop >= 0)
                send(Drop, &f.container, drop, drag.mimeData());
            return drop >= 0 ? Qt::MoveAction : Qt::IgnoreAction;
        });
        QSignalSpy spy(&f.container, &ReorderableVBoxContainer::order_changed);
        // The drag runs to its end within this emit, so the captured values are ready right after
        // it.
        emit f.rows[0]->drag_requested(f.rows[0]);
        QCOMPARE(payload, QByteArray("USD"));
        QCOMPARE(hot_spot, QPoint(18, 18));
        QCOMPARE(spy.count(), emissions);
        QCOMPARE(codes(f.container), order);
        // The row is told once that the drag began and once that it ended, whether it was dropped
        // or released outside.
        QCOMPARE(f.rows[0]->drag_active_calls, (QList<bool> {true, false}));
        QCOMPARE(f.rows[0]->graphicsEffect(), nullptr);
        QCOMPARE(f.container.dragged_widget(), nullptr);
        // Only the row with three moves gets here. It shows that the order really had changed, so
        // the missing signal is due to the return and not to a drag that did nothing.
        if (moves.size() == 3)
            QCOMPARE(live.first(), (QStringList {"CNY", "EUR", "USD"}));
        QTRY_COMPARE(f.container.running_animation_count(), 0);
        // Three rows at rest lie at 0, 46 and 92.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(f.container.rows()[i]->y(), i * 46);
    }

    void drops_arriving_on_rows_are_mapped()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.container));
        bool consumed = false;
        f.container.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            // Taken as a height in the container, 30 would leave the first row where it is, so the
            // new order proves that the position was mapped.
            consumed = send(Move, f.rows[2], 30, drag.mimeData());  // 92 + 30 = 122: below every middle
            send(Drop, f.rows[2], 30, drag.mimeData());
            return Qt::MoveAction;
        });
        QSignalSpy spy(&f.container, &ReorderableVBoxContainer::order_changed);
        emit f.rows[0]->drag_requested(f.rows[0]);
        QVERIFY(consumed);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(codes(f.container), (QStringList {"CNY", "EUR", "USD"}));
    }

    void foreign_drags_are_refused()
    {
        Fixture f;
        QMimeData other;
        // The type belongs to another kind of row, so the enter is already refused, over the
        // container and over a row alike.
        other.setData(CLOCK_ROW_MIME, "tokyo");
        QVERIFY(!send(Move, &f.container, 70, &other));
        QVERIFY(!send(Move, f.rows[1], 10, &other));
        QMimeData same;
        // The type is right, but the code belongs to none of the rows, and no drag was started
        // here.
        same.setData(CURRENCY_ROW_MIME, "GBP");
        QVERIFY(!send(Drop, &f.container, 70, &same));  // no drag of this container runs
        QVERIFY(send(Drop, f.rows[1], 10, &same));  // a row takes it and nothing changes
        QCOMPARE(codes(f.container), (QStringList {"USD", "CNY", "EUR"}));
    }

    void one_row_never_reorders()
    {
        Fixture f(1);
        f.container.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            // The height is far below the single row, where a longer list would move it to the
            // end.
            send(Move, &f.container, 300, drag.mimeData());
            send(Drop, &f.container, 300, drag.mimeData());
            return Qt::MoveAction;
        });
        QSignalSpy spy(&f.container, &ReorderableVBoxContainer::order_changed);
        emit f.rows[0]->drag_requested(f.rows[0]);
        QCOMPARE(spy.count(), 0);
    }

    void drop_target_marks_one_row()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.container));
        // The marking is driven directly from inside the runner, since it needs a drag in
        // progress.
        f.container.set_drag_runner([&](QDrag&) {
            f.container._update_drop_target(70);  // would land on EUR's place
            f.container._update_drop_target(70);  // already marked: nothing
            f.container._update_drop_target(5);  // the dragged row itself: clears
            f.container._update_drop_target(115);
            return Qt::IgnoreAction;
        });
        emit f.rows[0]->drag_requested(f.rows[0]);
        // The calls are true for the first 70, none for the repeat, false at 5, true again at 115,
        // and a last false when the drag ends.
        QCOMPARE(f.rows[2]->drop_target_calls, (QList<bool> {true, false, true, false}));
        QCOMPARE(f.container.drop_target(), nullptr);
        f.container._update_drop_target(70);  // no drag: nothing is marked
        QCOMPARE(f.container.drop_target(), nullptr);
    }

    void drag_keeps_a_rows_shadow()
    {
        Fixture f;
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(14);
        f.rows[1]->setGraphicsEffect(shadow);
        // The drag ends at once without a move, so only dimming and restoring can have touched the
        // effect.
        f.container.set_drag_runner([](QDrag&) { return Qt::IgnoreAction; });
        emit f.rows[1]->drag_requested(f.rows[1]);
        auto* back = qobject_cast<QGraphicsDropShadowEffect*>(f.rows[1]->graphicsEffect());
        QVERIFY(back);
        // The radius is compared because the effect found now need not be the object that was set.
        QCOMPARE(back->blurRadius(), 14.0);
    }

    void remove_row_detaches()
    {
        Fixture f;
        Row* removed = f.rows[1];
        f.container.remove_row_widget(removed);
        QCOMPARE(codes(f.container), (QStringList {"USD", "EUR"}));
        // A removed row has no parent any more, so it belongs to the caller, which deletes it
        // below.
        QCOMPARE(removed->parentWidget(), nullptr);
        QVERIFY(!removed->acceptDrops());
        QSignalSpy spy(&f.container, &ReorderableVBoxContainer::order_changed);
        emit removed->drag_requested(removed);  // no longer wired
        QCOMPARE(spy.count(), 0);
        delete removed;

        Row stranger("GBP");
        // Removing a row that was never added must leave the container and that row alone.
        f.container.remove_row_widget(&stranger);
        QCOMPARE(codes(f.container), (QStringList {"USD", "EUR"}));
        QCOMPARE(stranger.parentWidget(), nullptr);
    }
};

QTEST_MAIN(ReorderableContainerTest)
#include "test_reorderable_container.moc"
