// The instant info popup: where it goes, its fades, and that it never takes focus.

#include "dashboard/instant_info_popup.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace zorv;

// Lets Qt Test carry this type through addColumn and QFETCH. It has to stand at global scope,
// before the first use of the type in a test table.
Q_DECLARE_METATYPE(std::optional<QRect>)

class InstantInfoPopupTest final : public QObject
{
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void beside_the_anchor();
    void blank_text_hides_at_once();
    void fades_out_then_hides();
    void show_during_fade_out_restarts_from_zero();
    void never_takes_focus_or_clicks();
};

// The owner point matters only when the box is too wide for the area; the other cases pass it
// merely to fill the column.
void InstantInfoPopupTest::placement_data()
{
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<std::optional<QRect>>("available");
    QTest::addColumn<QPoint>("owner");
    QTest::addColumn<QPoint>("placed");
    // QRect counts its last pixel as inside, so right() is left + width - 1. The expected
    // positions below build on 999 and 799, not on 1000 and 800.
    const std::optional<QRect> screen = QRect(0, 0, 1000, 800);  // right 999, bottom 799
    QTest::newRow("fits") << QPoint(100, 100) << QSize(200, 50) << screen << QPoint(0, 0) << QPoint(100, 100);
    // The box would end at 1100, so it moves left to 999 - 8 - 200 = 791.
    QTest::newRow("pulled left to end 8 px inside")
        << QPoint(900, 100) << QSize(200, 50) << screen << QPoint(0, 0) << QPoint(791, 100);
    // Pulling the box left gives 299 - 8 - 290 = 1, which is nearer than 8 px to the left edge, so
    // the owner's x of 40 is used. The owner's y of 300 plays no part, and y stays with the
    // anchor.
    QTest::newRow("too wide: at the owner's right end")
        << QPoint(250, 100) << QSize(290, 50) << std::optional<QRect>(QRect(0, 0, 300, 800)) << QPoint(40, 300)
        << QPoint(40, 100);
    QTest::newRow("owner's end never nearer than 8 px to the left")
        << QPoint(250, 100) << QSize(290, 50) << std::optional<QRect>(QRect(0, 0, 300, 800)) << QPoint(2, 0)
        << QPoint(8, 100);
    QTest::newRow("top kept 8 px below the area's top")
        << QPoint(100, 2) << QSize(200, 50) << std::optional<QRect>(QRect(0, 30, 1000, 770)) << QPoint()
        << QPoint(100, 38);
    // 799 - 8 - 50 = 741.
    QTest::newRow("bottom kept 8 px above the area's bottom")
        << QPoint(100, 780) << QSize(200, 50) << screen << QPoint() << QPoint(100, 741);
    // The two vertical rules conflict here. The bottom one gives 799 - 8 - 900 = -109 and is kept,
    // although the top then lies above the area.
    QTest::newRow("too tall: the bottom rule wins")
        << QPoint(100, 100) << QSize(200, 900) << screen << QPoint() << QPoint(100, -109);
    // Without an area there is nothing to keep the box inside, so even a negative coordinate
    // passes through.
    QTest::newRow("no screen: the anchor point")
        << QPoint(5000, -20) << QSize(200, 50) << std::optional<QRect>() << QPoint() << QPoint(5000, -20);
}

void InstantInfoPopupTest::placement()
{
    QFETCH(QPoint, anchor);
    QFETCH(QSize, box);
    QFETCH(std::optional<QRect>, available);
    QFETCH(QPoint, owner);
    QTEST(_info_popup_position(anchor, box, available, owner), "placed");
}

void InstantInfoPopupTest::beside_the_anchor()
{
    QWidget row;
    auto* layout = new QVBoxLayout(&row);
    auto* tall = new QLabel(QStringLiteral("name"), &row);
    // A fixed height well above that of one line of text makes the anchor the taller of the two,
    // which is the case that centres the box.
    tall->setFixedSize(80, 120);
    layout->addWidget(tall);
    row.move(50, 60);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    InstantInfoPopup popup;
    popup.show_html(&row, tall, QStringLiteral("<b>Details</b>"));
    QVERIFY(popup.isVisible());
    QCOMPARE(popup.label()->text(), QStringLiteral("<b>Details</b>"));
    // A taller anchor centres the box on it; 12 px right of its end.
    const QPoint expected = tall->mapToGlobal(QPoint(tall->width() + 12, (tall->height() - popup.height()) / 2));
    // Compares with the position before any pull to the screen's edges, so the row must stand
    // where the box fits beside it.
    QCOMPARE(popup.pos(), expected);
    // These are the ends of the fade, not its progress, so they can be checked while it is still
    // running.
    QCOMPARE(popup.animation()->startValue().toDouble(), 0.0);
    QCOMPARE(popup.animation()->endValue().toDouble(), 1.0);
    QCOMPARE(popup.animation()->duration(), 90);
    QCOMPARE(popup.objectName(), QStringLiteral("InstantInfoPopup"));
    // Both calls must return the same pointer: there is one shared popup, not a new one for each
    // call.
    QCOMPARE(_subrow_info_popup(), _subrow_info_popup());
}

void InstantInfoPopupTest::blank_text_hides_at_once()
{
    QLabel anchor(QStringLiteral("x"));
    anchor.show();
    InstantInfoPopup popup;
    popup.show_html(&anchor, &anchor, QStringLiteral("hello"));
    QVERIFY(popup.isVisible());
    // Text of blanks alone counts as empty. It skips the fade-out, so the popup is hidden and the
    // opacity is 0 as soon as the call returns.
    popup.show_html(&anchor, &anchor, QStringLiteral("   "));
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.opacity_effect()->opacity(), 0.0);
    QVERIFY(!popup.is_hiding());
}

void InstantInfoPopupTest::fades_out_then_hides()
{
    QLabel anchor(QStringLiteral("x"));
    anchor.show();
    InstantInfoPopup popup;
    popup.hide_animated();  // hidden: nothing happens
    QVERIFY(!popup.is_hiding());
    QCOMPARE(popup.animation()->state(), QAbstractAnimation::Stopped);

    popup.show_html(&anchor, &anchor, QStringLiteral("hello"));
    // Waits in the event loop for the fade-in to end. The same animation serves both directions,
    // so its end may hide the popup only while a fade-out is under way.
    QTRY_COMPARE(popup.animation()->state(), QAbstractAnimation::Stopped);
    QVERIFY(popup.isVisible());  // the end of a fade-in hides nothing
    QCOMPARE(popup.opacity_effect()->opacity(), 1.0);
    popup.hide_animated();
    QVERIFY(popup.is_hiding());
    // The fade-out begins at the opacity reached so far, which is 1 after a complete fade-in.
    QCOMPARE(popup.animation()->startValue().toDouble(), 1.0);
    QTRY_VERIFY(!popup.isVisible());
    QVERIFY(!popup.is_hiding());
}

// A new text during the fade-out must cancel the pending hide. Otherwise the end of the old fade
// would take the new text off the screen.
void InstantInfoPopupTest::show_during_fade_out_restarts_from_zero()
{
    QLabel anchor(QStringLiteral("x"));
    anchor.show();
    InstantInfoPopup popup;
    popup.show_html(&anchor, &anchor, QStringLiteral("first"));
    popup.hide_animated();
    QVERIFY(popup.is_hiding());
    popup.show_html(&anchor, &anchor, QStringLiteral("second"));
    QVERIFY(!popup.is_hiding());
    QCOMPARE(popup.label()->text(), QStringLiteral("second"));
    QCOMPARE(popup.animation()->startValue().toDouble(), 0.0);
    QCOMPARE(popup.animation()->endValue().toDouble(), 1.0);
    // Waits past the end of the fade before checking visibility, since that is the moment at which
    // a leftover hide would strike.
    QTRY_COMPARE(popup.animation()->state(), QAbstractAnimation::Stopped);
    QVERIFY(popup.isVisible());
}

void InstantInfoPopupTest::never_takes_focus_or_clicks()
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    // The window must really be active first, or the later check could not tell whether the popup
    // took that away.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    InstantInfoPopup popup;
    QVERIFY(popup.windowFlags().testFlag(Qt::ToolTip));
    QVERIFY(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(popup.testAttribute(Qt::WA_TransparentForMouseEvents));
    popup.show_html(&window, &window, QStringLiteral("hello"));
    // Lets activation events that are already queued arrive before the active window is read.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeWindow(), &window);
    QVERIFY(!popup.hasFocus());
}

QTEST_MAIN(InstantInfoPopupTest)
#include "test_instant_info_popup.moc"
