// Two panels side by side while both fit at their preferred widths, one
// above the other when narrower, with the divider only side by side.

#include "widgets/panel_pair.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

using namespace zorv;

namespace {

QLabel* panel(int width)
{
    auto* label = new QLabel(QStringLiteral("panel"));
    label->setMinimumWidth(60);
    label->setFixedHeight(40);
    // The preferred width decides; the minimum only bounds the stacked form.
    label->setText(QString(width / label->fontMetrics().horizontalAdvance(QLatin1Char('m')), QLatin1Char('m')));
    return label;
}

}  // namespace

class PanelPairTest final : public QObject
{
    Q_OBJECT
private slots:
    void stacks_when_narrower_than_both_panels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("wide") << 900 << false;
        QTest::newRow("narrow") << 300 << true;
    }
    void stacks_when_narrower_than_both_panels()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* first = panel(250);
        QLabel* second = panel(250);
        auto* divider = new QFrame;
        divider->setFixedWidth(1);
        auto* pair = new PanelPair(first, second, 8, &window, divider);
        layout->addWidget(pair);
        layout->addStretch(1);
        window.resize(width, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QCOMPARE(pair->is_stacked(), stacked);
        QCOMPARE(divider->isVisible(), !stacked);
        // Never wider than the window: the stacked form is the pair's minimum.
        QVERIFY(pair->width() <= window.width());
        if (stacked) {
            QVERIFY(second->geometry().top() >= first->geometry().bottom());
            QCOMPARE(first->width(), pair->width());
        } else {
            QVERIFY(second->geometry().left() > first->geometry().right());
            QCOMPARE(first->geometry().top(), second->geometry().top());
        }
    }

    void a_hidden_panel_leaves_the_other_alone()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QLabel* first = panel(250);
        QLabel* second = panel(250);
        auto* divider = new QFrame;
        auto* pair = new PanelPair(first, second, 8, &window, divider);
        layout->addWidget(pair);
        second->hide();
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY(!pair->is_stacked());
        QVERIFY(!divider->isVisible());
        // Shown again in a window too narrow for both, they stack.
        second->show();
        QCoreApplication::processEvents();
        QTRY_VERIFY(pair->is_stacked());
    }
};

QTEST_MAIN(PanelPairTest)
#include "test_panel_pair.moc"
