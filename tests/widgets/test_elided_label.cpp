// Labels that may be narrower than their text end it in "…" and show the
// whole text as tooltip; check boxes wrap their text and take clicks on
// every line of it.

#include "widgets/elided_label.h"
#include "widgets/wrapping_check_box.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace zorv;

class ElidedLabelTest final : public QObject
{
    Q_OBJECT
private slots:
    void cuts_with_an_ellipsis_and_tells_the_whole_text_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("elided");
        QTest::newRow("room enough") << 600 << false;
        QTest::newRow("too narrow") << 90 << true;
    }
    void cuts_with_an_ellipsis_and_tells_the_whole_text()
    {
        QFETCH(int, width);
        QFETCH(bool, elided);
        const QString text = QStringLiteral("Hetzner Cloud Falkenstein FSN1");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new ElidedLabel(text, &window);
        layout->addWidget(label);
        window.resize(width, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(label->is_elided(), elided);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->shown_text().endsWith(QChar(0x2026)), elided);
        // The window may be narrower than the text: the label lets it.
        QVERIFY(label->minimumSizeHint().width() < label->fontMetrics().horizontalAdvance(text));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(label, &help);
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), elided ? text : QString());
        QToolTip::hideText();
    }

    void a_wrapped_check_box_grows_and_toggles_on_every_line()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* box = new WrappingCheckBox(&window);
        box->setText(QStringLiteral("Réduire dans la zone de notification à la fermeture de la fenêtre"));
        layout->addWidget(box);
        layout->addStretch(1);
        window.resize(180, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY(box->width() <= window.width());
        QVERIFY(box->height() >= 2 * box->fontMetrics().height());
        // A click on the last line of the text ticks the box.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() - 3));
        QVERIFY(box->isChecked());
    }
};

QTEST_MAIN(ElidedLabelTest)
#include "test_elided_label.moc"
