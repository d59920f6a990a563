// The top metrics grid: places by id and visibility, the drop rule, drags.

#include "dashboard/top_metrics_card.h"
#include "dashboard_test_cards.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Row, column and column span of a card in the grid; (-1, -1, 0) when it is not there.
struct Place
{
    int row = -1;
    int column = -1;
    int span = 0;
    // QCOMPARE and QTEST compare places with this operator.
    bool operator==(const Place&) const = default;
};

}  // namespace

namespace QTest {
// Lets a failed comparison print the place, such as "1,0 span 2", instead of only saying that the
// values differ. QTest frees the text with delete[], so it has to come from qstrdup().
template <> char* toString(const Place& p)
{
    return qstrdup(
        QByteArray::number(p.row) + "," + QByteArray::number(p.column) + " span " + QByteArray::number(p.span));
}
}  // namespace QTest

namespace {

// Asks the layout itself where the card is. An empty place has no card and a hidden card is not in
// the layout; both end as the default Place, which the data rows write as Place {}.
Place place_of(const TopMetricsCard& grid, const QString& id)
{
    QWidget* card = grid.card(id);
    const int index = card ? grid.grid()->indexOf(card) : -1;
    if (index < 0)
        return {};
    int row, column, rows, columns;
    grid.grid()->getItemPosition(index, &row, &column, &rows, &columns);
    return {row, column, columns};
}

struct Grid
{
    explicit Grid(bool with_mini = true)
    {
        if (with_mini)
            card.set_card(mini = new TestMiniRateCard(nullptr));
        card.set_card(server = new TestServerMonitorCard(nullptr));
        card.set_card(timeline = new TestTimelineCard(nullptr));
        for (QWidget* w : std::initializer_list<QWidget*> {mini, server, timeline}) {
            // Equal fixed heights keep the two rows apart at known sizes: 100 + 100 px fit into
            // the 220 px that lay_out() gives the grid.
            if (w)
                w->setFixedHeight(100);
        }
    }
    // Shown at a fixed size so every card has its geometry.
    void lay_out()
    {
        card.resize(400, 220);
        card.show();
        // Qt would otherwise lay out later, from the event loop. Activating now makes the
        // geometries valid before a test takes a card's centre from them.
        card.grid()->activate();
    }
    // Sends a whole drop at pos, in the grid's own coordinates, and returns whether it was
    // accepted. The events only point to mime, which lives until this call returns.
    bool drop(const QByteArray& format, const QByteArray& payload, const QPoint& pos)
    {
        // As the pointer would: the enter makes the card the drop's target.
        QMimeData mime;
        mime.setData(QString::fromLatin1(format), payload);
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&card, &enter);
        QDropEvent event(QPointF(pos), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&card, &event);
        return event.isAccepted();
    }

    TopMetricsCard card;
    TestMiniRateCard* mini = nullptr;
    TestServerMonitorCard* server = nullptr;
    TestTimelineCard* timeline = nullptr;
};

// Ids for the order and for drags. The visibility map has keys of its own: "server_monitor" goes
// with SERVER and "timeline" with TIMELINE, while "mini_rate" serves as both.
const QString MINI = QStringLiteral("mini_rate");
const QString SERVER = QStringLiteral("server_status");
const QString TIMELINE = QStringLiteral("timeline_schedule");

}  // namespace

// QTest calls the private slots one by one and runs a test once for each row of the slot with the
// same name and _data. Each run builds its own Grid, so orders and flags do not carry over.
class TopMetricsCardTest final : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void empty_place_is_left_out();
    void order_without_ids_keeps_current();
    void refuses_foreign_cards();
    void drop_index_rule_data();
    void drop_index_rule();
    void drops_data();
    void drops();
    void drag_carries_the_card_id();
};

void TopMetricsCardTest::layout_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<Place>("mini");
    QTest::addColumn<Place>("server");
    QTest::addColumn<Place>("timeline");
    QTest::newRow("default") << QStringList() << QStringList() << Place {0, 0, 1} << Place {0, 1, 1} << Place {1, 0, 2};
    // The missing mini rate is added at the end, giving timeline, server, mini. The timeline still
    // takes row 1, so its rank does not count here and the other two fill row 0 in their order.
    QTest::newRow("timeline and monitor first")
        << QStringList {TIMELINE, SERVER} << QStringList() << Place {0, 1, 1} << Place {0, 0, 1} << Place {1, 0, 2};
    // The unknown id is dropped, the blanks are trimmed and the second server id is ignored; the
    // missing ids then follow, giving server, mini, timeline.
    QTest::newRow("unknown and repeated ids") << QStringList {u("x"), u(" server_status "), SERVER} << QStringList()
                                              << Place {0, 1, 1} << Place {0, 0, 1} << Place {1, 0, 2};
    // The server moves up to column 0, and with one card left in row 0 the timeline spans one
    // column instead of two.
    QTest::newRow("mini rate hidden") << QStringList() << QStringList {u("mini_rate")} << Place {} << Place {0, 0, 1}
                                      << Place {1, 0, 1};
    // The timeline stays in row 1 even when row 0 is empty.
    QTest::newRow("only the timeline") << QStringList() << QStringList {u("mini_rate"), u("server_monitor")} << Place {}
                                       << Place {} << Place {1, 0, 1};
    QTest::newRow("timeline hidden") << QStringList {TIMELINE, SERVER} << QStringList {u("timeline")} << Place {0, 1, 1}
                                     << Place {0, 0, 1} << Place {};
}

void TopMetricsCardTest::layout()
{
    QFETCH(QStringList, order);
    QFETCH(QStringList, hidden);
    Grid g;
    QSignalSpy changed(&g.card, &TopMetricsCard::cards_order_changed);
    g.card.set_cards_order(order);
    QMap<QString, bool> visibility;
    // Only hidden cards get an entry; the others rely on being visible by default.
    for (const QString& key : hidden)
        visibility.insert(key, false);
    g.card.set_card_visibility(visibility);
    QTEST(place_of(g.card, MINI), "mini");
    QTEST(place_of(g.card, SERVER), "server");
    QTEST(place_of(g.card, TIMELINE), "timeline");
    // Orders set from code are not announced. The signal is for changes made by a drop, so a
    // caller that restores a stored order does not hear it back.
    QCOMPARE(changed.size(), 0);
    // The order keeps all three ids, whatever was hidden, left out or repeated.
    QCOMPARE(g.card.cards_order().size(), 3);
    QCOMPARE(g.card.grid()->horizontalSpacing(), 10);
    QCOMPARE(g.card.grid()->columnStretch(1), 1);
}

void TopMetricsCardTest::empty_place_is_left_out()
{
    Grid g(false);
    QCOMPARE(place_of(g.card, SERVER), (Place {0, 0, 1}));
    QCOMPARE(place_of(g.card, TIMELINE), (Place {1, 0, 1}));
    // The empty place keeps its id in the order.
    QCOMPARE(g.card.cards_order(), TopMetricsCard::card_ids());
}

void TopMetricsCardTest::order_without_ids_keeps_current()
{
    Grid g;
    // Completed to server, mini, timeline. The empty list that follows must keep this; a reset to
    // the default would put the mini rate first again.
    g.card.set_cards_order({SERVER});
    g.card.set_cards_order({});
    QCOMPARE(g.card.cards_order(), (QStringList {SERVER, MINI, TIMELINE}));
    g.card.set_card_visibility({{u("timeline"), false}});
    g.card.set_card_visibility({{u("mini_rate"), false}});  // a missing key keeps its flag
    QCOMPARE(g.card.card_visibility().value(u("timeline")), false);
}

void TopMetricsCardTest::refuses_foreign_cards()
{
    Grid g;
    TestPlansCard plans(nullptr);
    QVERIFY(!g.card.set_card(&plans));
    QVERIFY(!g.card.set_card(nullptr));
    // A refused card is not adopted: plans lives on the stack and must stay without a parent.
    QCOMPARE(plans.parentWidget(), nullptr);
}

void TopMetricsCardTest::drop_index_rule_data()
{
    // Indices count places in the order mini 0, server 1, timeline 2. A card dragged towards the
    // end leaves a gap before its target, so one is taken off: mini onto the timeline gives 2 - 1
    // = 1, while server onto mini needs no correction and gives 0.
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("onto");  // a card's centre, or "below" all cards
    QTest::addColumn<bool>("mini_hidden");
    QTest::addColumn<int>("index");
    QTest::newRow("right card onto the left one") << SERVER << MINI << false << 0;
    QTest::newRow("left card onto the right one: one less past itself") << MINI << SERVER << false << 0;
    QTest::newRow("left card onto the timeline") << MINI << TIMELINE << false << 1;
    QTest::newRow("below all cards: clamped to 2") << MINI << u("below") << false << 2;
    QTest::newRow("card onto itself") << SERVER << SERVER << false << 1;
    QTest::newRow("hidden card still counts") << SERVER << u("top") << true << 0;
}

void TopMetricsCardTest::drop_index_rule()
{
    QFETCH(QString, dragged);
    QFETCH(QString, onto);
    QFETCH(bool, mini_hidden);
    QFETCH(int, index);
    Grid g;
    g.lay_out();
    if (mini_hidden) {
        g.card.set_card_visibility({{u("mini_rate"), false}});
        // Hiding a card moves the others, so the layout has to run again before the server's
        // geometry is read below.
        g.card.grid()->activate();
    }
    QPoint pos;
    // The u before the quotes marks a UTF-16 literal here; it is not the helper u() from above.
    if (onto == u"below")
        pos = QPoint(10, g.card.height() + 50);
    else if (onto == u"top")
        pos = QPoint(g.card.card(SERVER)->geometry().center().x(), 1);
    else
        pos = g.card.card(onto)->geometry().center();
    QCOMPARE(g.card.drop_index(dragged, pos), index);
}

void TopMetricsCardTest::drops_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("onto");
    QTest::addColumn<QStringList>("order");  // empty: no signal
    // The server is taken out and put in at index 0, ahead of the mini rate.
    QTest::newRow("swap the top cards") << QByteArray(TOP_METRIC_CARD_MIME) << QByteArray("server_status") << MINI
                                        << QStringList {SERVER, MINI, TIMELINE};
    // Index 1 once the mini rate is out: server and timeline remain, and it goes between them. The
    // blanks in the payload are trimmed.
    QTest::newRow("left onto timeline moves it behind the right one") << QByteArray(
        TOP_METRIC_CARD_MIME) << QByteArray(" mini_rate ") << TIMELINE << QStringList {SERVER, MINI, TIMELINE};
    // The target index is 1 - 1 = 0, where the mini rate already is.
    QTest::newRow("unchanged order emits nothing")
        << QByteArray(TOP_METRIC_CARD_MIME) << QByteArray("mini_rate") << SERVER << QStringList();
    QTest::newRow("unknown id") << QByteArray(TOP_METRIC_CARD_MIME) << QByteArray("subscription") << MINI
                                << QStringList();
    // The payload names a known card, so it is the format alone that makes the grid refuse it.
    QTest::newRow("foreign format") << QByteArray("application/x-dashboard-card") << QByteArray("server_status") << MINI
                                    << QStringList();
}

void TopMetricsCardTest::drops()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, payload);
    QFETCH(QString, onto);
    QFETCH(QStringList, order);
    Grid g;
    g.lay_out();
    QSignalSpy changed(&g.card, &TopMetricsCard::cards_order_changed);
    // The result of drop() is not used; the signal and the stored order tell whether the drop had
    // an effect.
    g.drop(format, payload, g.card.card(onto)->geometry().center());
    if (order.isEmpty()) {
        QCOMPARE(changed.size(), 0);
        QCOMPARE(g.card.cards_order(), TopMetricsCard::card_ids());
    } else {
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toStringList(), order);
        QCOMPARE(g.card.cards_order(), order);
    }
}

void TopMetricsCardTest::drag_carries_the_card_id()
{
    Grid g;
    QByteArray payload;
    QPoint hot_spot;
    // Takes the place of running the drag, which would block in a loop of its own until the mouse
    // button is released. The data is copied out because the drag is only at hand inside the call.
    g.card.set_drag_runner([&](QDrag& drag) {
        payload = drag.mimeData()->data(QString::fromLatin1(TOP_METRIC_CARD_MIME));
        hot_spot = drag.hotSpot();
    });
    // set_card() connected the card's request to the grid, so emitting it stands for the user's
    // gesture on the card.
    emit g.timeline->drag_requested();
    QCOMPARE(payload, QByteArray("timeline_schedule"));
    QCOMPARE(hot_spot, QPoint(20, 20));
}

QTEST_MAIN(TopMetricsCardTest)
#include "test_top_metrics_card.moc"
