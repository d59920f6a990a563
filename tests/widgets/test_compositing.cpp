// Windows with see-through corners and margins on a desktop that may not
// compose them: opaque in their own colour, with square corners and no
// margin, while no compositor runs, and back when one starts.

#include "fake_compositor.h"
#include "widgets/app_dialog.h"
#include "widgets/compositing.h"
#include "widgets/searchable_pickers.h"

#include <QFrame>
#include <QImage>
#include <QLayout>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// The corner pixel of what the window paints.
QColor corner(QWidget* window)
{
    return window->grab().toImage().pixelColor(0, 0);
}

}  // namespace

class CompositingTest final : public QObject
{
    Q_OBJECT
private slots:
    void the_dialog_is_opaque_without_a_compositor()
    {
        FakeCompositor desktop(true);
        AppDialog dialog(nullptr, {QStringLiteral("Title"), QStringLiteral("Message")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* panel = dialog.findChild<QFrame*>(QStringLiteral("AppDialogPanel"));
        QVERIFY(panel);
        // Composed: the rounded corner lets the desktop through.
        QCOMPARE(corner(&dialog).alpha(), 0);

        desktop.set_running(false);
        desktop.refresh();
        // Square: the panel's outline runs into the very corner, over the window's colour.
        QCOMPARE(corner(&dialog), QColor(0x34, 0x38, 0x3e));
        QCOMPARE(dialog.grab().toImage().pixelColor(dialog.width() - 1, dialog.height() - 1), QColor(0x34, 0x38, 0x3e));
        QCOMPARE(panel->property("zorvSquare").toBool(), true);

        desktop.set_running(true);
        desktop.refresh();
        QCOMPARE(corner(&dialog).alpha(), 0);
        QCOMPARE(panel->property("zorvSquare").toBool(), false);
    }

    // A margin around the panel goes where nothing composes, and comes back.
    void the_shadow_margin_goes_and_returns()
    {
        FakeCompositor desktop(false);
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        window.setAttribute(Qt::WA_TranslucentBackground);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(8, 8, 8, 8);
        auto* panel = new QFrame(&window);
        panel->setObjectName(QStringLiteral("Panel"));
        panel->setStyleSheet(QStringLiteral("QFrame#Panel { background: #282622; border-radius: 10px; }"));
        outer->addWidget(panel);
        square_without_compositor(&window, QColor(0x28, 0x26, 0x22), panel, outer);
        QCOMPARE(outer->contentsMargins(), QMargins());
        window.resize(200, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(corner(&window), QColor(0x28, 0x26, 0x22));
        desktop.set_running(true);
        desktop.refresh();
        QCOMPARE(outer->contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(corner(&window).alpha(), 0);
    }

    // The picker's list pops up in the form of the moment; a compositor
    // that stops while it is open is followed at the next look.
    void a_popup_follows_a_compositor_that_stops()
    {
        FakeCompositor desktop(true);
        FilterListPopup popup;
        popup.resize(240, 200);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QCOMPARE(corner(&popup).alpha(), 0);
        // Shown, it is watched: the desktop is asked again every few seconds.
        QVERIFY(CompositingWatch::instance().polling());
        desktop.set_running(false);
        QTRY_COMPARE_WITH_TIMEOUT(corner(&popup), QColor(0x1f, 0x1f, 0x1f), CompositingWatch::POLL_MS * 3);
        popup.hide();
        QVERIFY(!CompositingWatch::instance().polling());
        // Shown again, it asks at once.
        desktop.set_running(true);
        const int asked = desktop.asked();
        popup.show();
        QVERIFY(desktop.asked() > asked);
        QCOMPARE(corner(&popup).alpha(), 0);
    }
};

QTEST_MAIN(CompositingTest)
#include "test_compositing.moc"
