/*
 * Exercises drag and drop reordering without a real pointer drag, which would block in the
 * system's drag loop. Each container takes a runner that stands in for running the drag; a card's
 * drag_requested starts it, and the runner sends hand-made enter, move and drop events carrying
 * the drag's own MIME data. The tests then compare the order, the number of order_changed signals,
 * the graphics effects and the layout positions. A runner has to be set before the signal is
 * emitted, and glide animations must finish before positions are read.
 */
#include "compat/json_text.h"
#include "widgets/reorder_kit.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;

namespace {

// The caller picks the property that holds the id, so one class serves containers that look for
// widget_id and lists that look for sort_key. Giving it the wrong property makes a card without a
// usable id.
class Card final : public QFrame
{
    Q_OBJECT
public:
    Card(const char* property, const QString& id, QWidget* parent = nullptr)
        : QFrame(parent)
    {
        setProperty(property, id);
        setFixedHeight(40);
    }
signals:
    void drag_requested();
};

// It has a valid widget_id, so a refusal can only be due to the missing drag_requested signal. It
// needs no Q_OBJECT as it declares no signals.
class NoSignal final : public QFrame
{
public:
    NoSignal() { setProperty("widget_id", "x"); }
};

// One scripted drag event. The height is in the coordinates of its target, so the same y means
// another place when the target is a child widget instead of the container.
struct Step
{
    enum Kind { Enter, Move, Drop } kind;
    QWidget* target;  // null: the container
    int y;
};

// Plays one drag event as Qt delivers it: a drag enters the target first,
// and moves and drops reach only a target that accepted the enter.
bool send_drag_event(Step::Kind kind, QWidget* target, int y, const QMimeData* mime)
{
    const QPoint pos(10, y);
    QDragEnterEvent enter(pos, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    // The event starts out refused, so an accepted result can only come from the target's own
    // handling.
    enter.ignore();
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the exchange here, so for a move or a drop false means either that the
    // enter was refused or that the later event was.
    if (!enter.isAccepted() || kind == Step::Enter)
        return enter.isAccepted();
    if (kind == Step::Drop) {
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

// Lets the glide animations of the last live move finish, as time passes
// between two pointer moves.
void settle(LiveReorderWidget* w)
{
    // The wait is bounded at 100 rounds of 10 ms, about a second, so an animation that never ends
    // makes a later check fail instead of hanging the run. qWait keeps the event loop going, which
    // the animations need to advance.
    for (int i = 0; i < 100 && w->running_animation_count() > 0; ++i)
        QTest::qWait(10);
}

// Builds a runner that plays the steps in order. The container must be a LiveReorderWidget, since
// it is cast to one without a check. The optional callback runs once, before the first step.
LiveReorderWidget::DragRunner script(QWidget* container, QList<Step> steps, std::function<void()> during = {})
{
    // Captured by value, because the runner is called long after the arguments of script() are
    // gone.
    return [=](QDrag& drag) {
        if (during)
            during();
        for (const Step& s : steps) {
            send_drag_event(s.kind, s.target ? s.target : container, s.y, drag.mimeData());
            // Without this pause the next height would be judged while widgets are still gliding
            // between their places.
            settle(static_cast<LiveReorderWidget*>(container));
        }
        // The result is a move even when the steps hold no drop, so a cancelled drag is told apart
        // only by the missing drop event.
        return Qt::MoveAction;
    };
}

// Adds three cards with the ids a, b and c through the given member function, so containers with
// differently named add methods share the setup. The container is shown, but a caller that depends
// on positions still has to wait until it is exposed.
template <typename Container> QList<Card*> fill(Container& c, const char* property, void (Container::*add)(QWidget*))
{
    QList<Card*> cards;
    for (const char* id : {"a", "b", "c"}) {
        cards << new Card(property, QString::fromLatin1(id));
        (c.*add)(cards.last());
    }
    c.resize(300, 400);
    c.show();
    return cards;
}

}  // namespace

class ReorderKitTest final : public QObject
{
    Q_OBJECT
private slots:
    void preview_dims_and_restores_the_earlier_effect()
    {
        QFrame widget;
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(18);
        shadow->setOffset(0, 4);
        shadow->setColor(QColor(0, 0, 0, 90));
        widget.setGraphicsEffect(shadow);
        QPointer<QGraphicsEffect> original(shadow);

        set_drag_preview_state(&widget, true);
        // The cast gives null for any other kind of effect, so it also proves that the shadow was
        // replaced.
        auto* dim = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
        QVERIFY(dim);
        QCOMPARE(dim->opacity(), 0.28);
        QVERIFY(is_drag_preview_active(&widget));
        set_drag_preview_state(&widget, true);  // already dimmed: nothing
        QCOMPARE(widget.graphicsEffect(), dim);

        // The guard turns null when the effect is deleted, which shows that ending the preview
        // leaves no dimming effect behind.
        QPointer<QGraphicsEffect> dim_guard(dim);
        set_drag_preview_state(&widget, false);
        QVERIFY(!dim_guard);
        // A widget deletes its old effect when given a new one, so the shadow is compared by its
        // values, not by its address.
        auto* back = qobject_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
        QVERIFY(back);
        QCOMPARE(back->blurRadius(), 18.0);
        QCOMPARE(back->offset(), QPointF(0, 4));
        QCOMPARE(back->color(), QColor(0, 0, 0, 90));
        QVERIFY(!is_drag_preview_active(&widget));
        set_drag_preview_state(&widget, false);  // not dimmed: nothing
        QCOMPARE(widget.graphicsEffect(), back);

        // A widget that had no effect must end up with none, not with a leftover opacity effect at
        // full strength.
        QFrame plain;
        set_drag_preview_state(&plain, true);
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(plain.graphicsEffect()));
        set_drag_preview_state(&plain, false);
        QCOMPARE(plain.graphicsEffect(), nullptr);
    }

    void grip_needs_the_start_drag_distance()
    {
        DragHandle grip;
        QCOMPARE(grip.text(), QStringLiteral("⠿"));
        QCOMPARE(grip.toolTip(), QStringLiteral("拖拽排序"));
        QCOMPARE(grip.cursor().shape(), Qt::SizeAllCursor);
        grip.resize(18, 20);
        grip.show();
        QSignalSpy spy(&grip, &DragHandle::drag_requested);
        // The distance is a platform setting, so both moves are derived from it. With a distance
        // of 10, the press at (1, 1) and the first move to (1, 10) are 9 apart and start nothing;
        // the second move to (1, 11) is 10 apart and does.
        const int d = QApplication::startDragDistance();
        QTest::mousePress(&grip, Qt::LeftButton, {}, QPoint(1, 1));
        // A move event names no button that caused it, but lists the left one as held; the grip
        // sees a drag only while it is down.
        QMouseEvent near(QEvent::MouseMove, QPointF(1, d), grip.mapToGlobal(QPointF(1, d)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&grip, &near);
        QCOMPARE(spy.count(), 0);
        QMouseEvent far(QEvent::MouseMove, QPointF(1, 1 + d), grip.mapToGlobal(QPointF(1, 1 + d)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&grip, &far);
        QCOMPARE(spy.count(), 1);
    }

    void cards_need_a_signal_and_an_id()
    {
        CardContainer container;
        NoSignal no_signal;
        QVERIFY_THROWS_EXCEPTION(TypeError, container.add_card(&no_signal));
        // This card has the signal but keeps its id under the wrong property, so only the id check
        // can refuse it.
        Card no_id("sort_key", "a");
        try {
            container.add_card(&no_id);
            QFAIL("no error");
        } catch (const TypeError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("card 需要 widget_id 属性"));
        }
        // Both refusals must leave the container as it was, with no half-added card.
        QVERIFY(container.cards().isEmpty());
    }

    void card_drag_announces_once_per_changed_drag_data()
    {
        QTest::addColumn<QList<int>>("heights");  // moves, then a drop at the last one (-1: no drop)
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("emissions");
        QTest::newRow("past the second, dropped there") << QList<int> {75, 75} << QStringList {"b", "a", "c"} << 1;
        QTest::newRow("past the third") << QList<int> {125, 125} << QStringList {"b", "c", "a"} << 1;
        QTest::newRow("below the last") << QList<int> {900, 900} << QStringList {"b", "c", "a"} << 1;
        // The card moves to second place and returns, so the final order equals the starting one
        // and nothing is announced.
        QTest::newRow("away and back") << QList<int> {75, 5, 5} << QStringList {"a", "b", "c"} << 0;
        // Leaving without a drop does not undo the live moves: the order reached so far stays and
        // is announced.
        QTest::newRow("cancelled after moving") << QList<int> {75, -1} << QStringList {"b", "a", "c"} << 1;
        QTest::newRow("not moved") << QList<int> {10, 10} << QStringList {"a", "b", "c"} << 0;
    }
    void card_drag_announces_once_per_changed_drag()
    {
        QFETCH(QList<int>, heights);
        QFETCH(QStringList, order);
        QFETCH(int, emissions);
        CardContainer container;
        const QList<Card*> cards = fill(container, "widget_id", &CardContainer::add_card);
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // The heights {75, 5, 5} become an enter at 75, moves at 75 and 5, and a drop at 5. The
        // heights {75, -1} become an enter and a move at 75 with no drop.
        QList<Step> steps {{Step::Enter, nullptr, heights.first()}};
        for (int i = 0; i + 1 < heights.size(); ++i)
            steps << Step {Step::Move, nullptr, heights[i]};
        if (heights.last() >= 0)
            steps << Step {Step::Drop, nullptr, heights.last()};
        container.set_drag_runner(script(&container, steps));
        QSignalSpy spy(&container, &CardContainer::order_changed);
        // The whole drag runs inside this emit, so the results can be read on the next line
        // without waiting.
        emit cards[0]->drag_requested();
        QCOMPARE(spy.count(), emissions);
        if (emissions)
            QCOMPARE(spy.first().first().toStringList(), order);
        QCOMPARE(container.card_ids(), order);
        // The drag state and the dimming must be gone after every ending, cancelled drags
        // included.
        QCOMPARE(container.dragged_widget(), nullptr);
        QCOMPARE(cards[0]->graphicsEffect(), nullptr);
    }

    void foreign_card_drop_is_refused()
    {
        CardContainer container;
        fill(container, "widget_id", &CardContainer::add_card);
        QMimeData mime;
        mime.setData(DASHBOARD_CARD_MIME, "a");
        // The MIME type alone decides the enter. The payload names a card that exists here, yet
        // the drop is refused because this container started no drag.
        QVERIFY(send_drag_event(Step::Enter, &container, 10, &mime));
        QVERIFY(!send_drag_event(Step::Drop, &container, 10, &mime));  // no drag of its own runs
        QMimeData other;
        other.setData("text/plain", "a");
        QVERIFY(!send_drag_event(Step::Enter, &container, 10, &other));
    }

    void dragged_card_is_dimmed_during_the_drag_and_keeps_its_shadow()
    {
        CardContainer container;
        const QList<Card*> cards = fill(container, "widget_id", &CardContainer::add_card);
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setBlurRadius(12);
        cards[1]->setGraphicsEffect(shadow);
        // The value stays at -1 if no dimming effect is found during the drag, which then fails
        // the comparison with 0.28.
        qreal opacity_during = -1;
        QByteArray payload;
        QPoint hot_spot;
        // The state of the card is recorded here and checked later, because it exists only while
        // the runner is active. Capturing by reference is fine since the runner is called only
        // within this test.
        container.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            payload = drag.mimeData()->data(DASHBOARD_CARD_MIME);
            if (auto* dim = qobject_cast<QGraphicsOpacityEffect*>(cards[1]->graphicsEffect()))
                opacity_during = dim->opacity();
            hot_spot = drag.hotSpot();
            // Nothing is moved or dropped, so the effect has to be restored even when the drag
            // comes to nothing.
            return Qt::IgnoreAction;
        });
        emit cards[1]->drag_requested();
        QCOMPARE(payload, QByteArray("b"));
        QCOMPARE(hot_spot, QPoint(20, 20));
        QCOMPARE(opacity_during, 0.28);
        auto* back = qobject_cast<QGraphicsDropShadowEffect*>(cards[1]->graphicsEffect());
        QVERIFY(back);
        QCOMPARE(back->blurRadius(), 12.0);
    }

    void sortable_widgets_need_a_sort_key()
    {
        ReorderableList list(DASHBOARD_ITEM_MIME, "g1", 3);
        Card no_key("widget_id", "a");
        try {
            list.add_sortable_widget(&no_key);
            QFAIL("no error");
        } catch (const TypeError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("sortable widget requires sort_key"));
        }
        // Without drag_requested a widget can still be a drop target.
        auto* plain = new QFrame;
        // A number is stored on purpose: the key is read back as the text 7.
        plain->setProperty("sort_key", 7);
        list.add_sortable_widget(plain);
        QCOMPARE(list.sort_keys(), QStringList {"7"});
    }

    void list_payload_decoding_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same list key") << QByteArray(R"({"list": "cost", "key": "k1"})") << true;
        // A key may be a JSON number as well as a string; an empty or absent key is refused.
        QTest::newRow("numeric key") << QByteArray(R"({"list": "cost", "key": 12})") << true;
        // The list name ties a payload to one list, so a drag with the right type and a good key
        // is still refused elsewhere.
        QTest::newRow("another section") << QByteArray(R"({"list": "income", "key": "k1"})") << false;
        QTest::newRow("missing list") << QByteArray(R"({"key": "k1"})") << false;
        QTest::newRow("empty key") << QByteArray(R"({"list": "cost", "key": ""})") << false;
        QTest::newRow("no key") << QByteArray(R"({"list": "cost"})") << false;
        QTest::newRow("not JSON") << QByteArray("cost/k1") << false;
        QTest::newRow("not an object") << QByteArray(R"(["cost", "k1"])") << false;
    }
    void list_payload_decoding()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        ReorderableList list(DASHBOARD_GROUP_MIME, "cost");
        const QList<Card*> widgets = fill(list, "sort_key", &ReorderableList::add_sortable_widget);
        QMimeData mime;
        mime.setData(DASHBOARD_GROUP_MIME, data);
        // The verdict is asked for directly and then again through the events, so the two cannot
        // drift apart unnoticed.
        QCOMPARE(list._accepts_mime(&mime), accepted);
        QCOMPARE(send_drag_event(Step::Enter, &list, 10, &mime), accepted);
        QCOMPARE(send_drag_event(Step::Move, widgets[1], 10, &mime), accepted);  // through the event filter
        // The drop is accepted on its payload although no drag of this list is running. No widget
        // is being dragged, so the order stays as it was.
        QCOMPARE(send_drag_event(Step::Drop, &list, 10, &mime), accepted);
        QCOMPARE(list.sort_keys(), (QStringList {"a", "b", "c"}));
        QMimeData wrong_type;
        // The same bytes under another MIME type are refused, even where the payload itself is
        // valid.
        wrong_type.setData(DASHBOARD_ITEM_MIME, data);
        QVERIFY(!list._accepts_mime(&wrong_type));
    }

    void list_drag_moves_live_through_its_widgets()
    {
        ReorderableList list(DASHBOARD_ITEM_MIME, "group-a", 3);
        const QList<Card*> items = fill(list, "sort_key", &ReorderableList::add_sortable_widget);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QByteArray payload;
        QPoint hot_spot;
        int animations_during = 0;
        // Items are 40 high with 3 apart: the third's middle is at 2 * 43 + 19 = 105.
        list.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            payload = drag.mimeData()->data(DASHBOARD_ITEM_MIME);
            hot_spot = drag.hotSpot();
            // The sum of 106 is just past the third middle at 105, so item a goes behind c. Taken
            // without mapping, 20 would lie within a's own place and move nothing.
            send_drag_event(Step::Move, items[2], 20, drag.mimeData());  // 86 + 20 in list coordinates
            // Counted right after the move, while the glides are still under way. The shared
            // script() would have let them finish first.
            animations_during = list.running_animation_count();
            send_drag_event(Step::Drop, items[2], 20, drag.mimeData());
            return Qt::MoveAction;
        });
        QSignalSpy spy(&list, &ReorderableList::order_changed);
        emit items[0]->drag_requested();
        // Both sides are parsed, so the order of the members and the spacing in the payload do not
        // matter.
        QVERIFY(*parse_json(payload) == *parse_json(QByteArray(R"({"list": "group-a", "key": "a"})")));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toStringList(), (QStringList {"b", "c", "a"}));
        QVERIFY(animations_during > 0);
        QCOMPARE(hot_spot, QPoint(16, 16));
        // Positions are read only after the glides end, since a widget in motion is not yet at its
        // layout place.
        QTRY_COMPARE(list.running_animation_count(), 0);
        QVERIFY(items[1]->y() < items[2]->y());
        QVERIFY(items[2]->y() < items[0]->y());
        // A finished glide must land exactly on the place the layout assigns, or the widget would
        // jump at the next layout pass.
        QCOMPARE(items[1]->geometry(), list.layout()->itemAt(0)->geometry());
    }

    void item_from_another_group_changes_nothing()
    {
        // Both lists use the same MIME type and the same item keys, so only the group name can
        // tell their drags apart.
        ReorderableList a(DASHBOARD_ITEM_MIME, "g1", 3);
        ReorderableList b(DASHBOARD_ITEM_MIME, "g2", 3);
        const QList<Card*> in_a = fill(a, "sort_key", &ReorderableList::add_sortable_widget);
        fill(b, "sort_key", &ReorderableList::add_sortable_widget);
        bool refused = false;
        a.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            // The drop is tried only if the move was refused, and refused becomes true only if
            // both were.
            refused = !send_drag_event(Step::Move, &b, 120, drag.mimeData())
                && !send_drag_event(Step::Drop, &b, 120, drag.mimeData());
            return Qt::IgnoreAction;
        });
        QSignalSpy spy_a(&a, &ReorderableList::order_changed);
        QSignalSpy spy_b(&b, &ReorderableList::order_changed);
        emit in_a[0]->drag_requested();
        QVERIFY(refused);
        QCOMPARE(spy_a.count() + spy_b.count(), 0);
        QCOMPARE(b.sort_keys(), (QStringList {"a", "b", "c"}));
    }

    void clear_widgets_leaves_nothing_behind()
    {
        ReorderableList list(DASHBOARD_ITEM_MIME, "g");
        const QList<Card*> old_items = fill(list, "sort_key", &ReorderableList::add_sortable_widget);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        list.set_drag_runner([&](QDrag& drag) -> Qt::DropAction {
            send_drag_event(Step::Move, &list, 120, drag.mimeData());
            // The list is emptied in the middle of a drag, after a live move has started glides.
            // The dragged card itself is among those removed, so the end of the drag must not rely
            // on it.
            list.clear_widgets();
            return Qt::IgnoreAction;
        });
        // The guards are taken before the drag, as the plain pointers in old_items dangle once the
        // cards are deleted.
        QList<QPointer<Card>> guards(old_items.begin(), old_items.end());
        emit old_items[0]->drag_requested();
        // Read without waiting: clearing has to stop the glides itself, not leave them to run out.
        QCOMPARE(list.running_animation_count(), 0);
        QVERIFY(list.widgets().isEmpty());
        auto* fresh = new Card("sort_key", "z");
        list.add_sortable_widget(fresh);
        // Deferred deletions normally wait for the event loop, so they are carried out here. The
        // fresh card was added before this and must survive it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto& g : guards)
            QVERIFY(!g);
        QCOMPARE(list.widgets(), QList<QWidget*> {fresh});
    }

    // Letters name the widgets; a letter not shown before is a new widget.
    void replaced_widgets_keep_their_place_data()
    {
        // Each row gives the letters shown first and those wanted afterwards, covering additions,
        // removals, moves and empty lists on either side.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("appended") << "abc"
                                  << "abcde";
        QTest::newRow("one replaced in the middle") << "abcde"
                                                    << "abxde";
        QTest::newRow("first to the end") << "abcde"
                                          << "bcdea";
        QTest::newRow("last to the front") << "abcde"
                                           << "eabcd";
        QTest::newRow("some left out") << "abcde"
                                       << "ace";
        QTest::newRow("reversed") << "abcde"
                                  << "edcba";
        QTest::newRow("all new") << "abc"
                                 << "xyz";
        QTest::newRow("emptied") << "abc"
                                 << "";
        QTest::newRow("filled") << ""
                                << "ab";
    }

    void replaced_widgets_keep_their_place()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        ReorderableList list(DASHBOARD_ITEM_MIME, "g", 3);
        QHash<QChar, Card*> cards;
        QList<QWidget*> shown;
        for (const QChar letter : before) {
            cards.insert(letter, new Card("sort_key", letter));
            shown << cards.value(letter);
        }
        list.add_sortable_widgets(shown);
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        QList<QWidget*> wanted;
        for (const QChar letter : after) {
            // A letter seen before keeps its card, so abcde followed by abxde creates one new card
            // for x and passes the other four again.
            if (!cards.contains(letter))
                cards.insert(letter, new Card("sort_key", letter));
            wanted << cards.value(letter);
        }
        const QList<QWidget*> gone = list.replace_widgets(wanted);
        // The widgets left out are expected in their earlier order: for abcde followed by ace they
        // are b and d.
        QList<QWidget*> left_out;
        for (QWidget* widget : std::as_const(shown)) {
            if (!wanted.contains(widget))
                left_out << widget;
        }
        QCOMPARE(gone, left_out);
        QCOMPARE(list.widgets(), wanted);
        QCOMPARE(list.sort_keys().join(QString()), after);
        // Laid out in that order at once, each shown, one below the other.
        QCOMPARE(list.layout()->count(), wanted.size());
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            QCOMPARE(list.layout()->itemAt(int(i))->widget(), wanted[i]);
            // The geometry is compared without waiting, so the replacement may not leave widgets
            // gliding or waiting for a later layout pass.
            QCOMPARE(wanted[i]->geometry(), list.layout()->itemAt(int(i))->geometry());
            // One step down is the height of 40 plus the spacing of 3.
            if (i > 0)
                QVERIFY(wanted[i]->y() >= wanted[i - 1]->y() + 43);
            QVERIFY(wanted[i]->isVisible());
        }
        // Every widget shown drags once, whether it stayed or joined; one
        // that went drags no more.
        int drags = 0;
        // The runner only counts. A widget connected twice would raise the count twice, and one
        // never connected not at all.
        list.set_drag_runner([&](QDrag&) {
            ++drags;
            return Qt::IgnoreAction;
        });
        for (QWidget* widget : std::as_const(wanted))
            emit static_cast<Card*>(widget)->drag_requested();
        QCOMPARE(drags, wanted.size());
        for (QWidget* widget : std::as_const(gone))
            emit static_cast<Card*>(widget)->drag_requested();
        QCOMPARE(drags, wanted.size());
        // Widgets that were replaced are handed back alive and are no longer the list's to delete,
        // so the test deletes them.
        qDeleteAll(gone);
    }

    void taken_widgets_can_be_placed_again()
    {
        ReorderableList list(DASHBOARD_ITEM_MIME, "g");
        const QList<Card*> items = fill(list, "sort_key", &ReorderableList::add_sortable_widget);
        const QList<QWidget*> taken = list.take_widgets();
        QCOMPARE(taken, (QList<QWidget*>(items.begin(), items.end())));
        QVERIFY(list.widgets().isEmpty());
        QCOMPARE(list.layout()->count(), 0);
        // If taking the widgets had scheduled their deletion, they would be destroyed here and
        // adding them again would use dead pointers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Placed again in another order, in one go: each drags once, as before.
        list.add_sortable_widgets({items[2], items[0], items[1]});
        QCOMPARE(list.sort_keys(), (QStringList {"c", "a", "b"}));
        int drags = 0;
        list.set_drag_runner([&](QDrag&) {
            ++drags;
            return Qt::IgnoreAction;
        });
        emit items[0]->drag_requested();
        // A second connection made on adding the widget again would give 2.
        QCOMPARE(drags, 1);
        try {
            Card card("sort_key", "d");
            QFrame plain;
            // The first widget is valid and the second lacks a sort_key, so the batch has to be
            // checked as a whole before any of it is added.
            list.add_sortable_widgets({&card, &plain});
            QFAIL("no error");
        } catch (const TypeError&) {
            QCOMPARE(list.widgets().size(), 3);  // nothing of a refused batch is taken
        }
    }
};

QTEST_MAIN(ReorderKitTest)
#include "test_reorder_kit.moc"
