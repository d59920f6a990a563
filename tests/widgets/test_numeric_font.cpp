/*
 * Checks that the numeric font keeps digits equally wide, so that changing numbers do not shift,
 * and that the helper puts this font on a widget. The font is tried at several sizes and weights
 * and measured with floating point metrics, which show differences that whole pixels would hide.
 */
#include "widgets/numeric_font.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QTest>

using namespace zorv;

class NumericFontTest final : public QObject
{
    Q_OBJECT
private slots:
    void digits_have_equal_advances_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("11 normal") << 11 << int(QFont::Normal);
        QTest::newRow("22 medium") << 22 << int(QFont::Medium);
        QTest::newRow("15 bold") << 15 << int(QFont::Bold);
    }
    void digits_have_equal_advances()
    {
        QFETCH(int, size);
        QFETCH(int, weight);
        const QFont font = numeric_font(size, QFont::Weight(weight));
        QCOMPARE(font.pointSize(), size);
        QCOMPARE(int(font.weight()), weight);
        const QString family = QFontInfo(font).family();
        // QFontInfo names the font really found on the machine; the request alone would match even
        // if Qt had substituted another family.
        QVERIFY2(NUMERIC_FONT_FAMILIES().contains(family), qPrintable("resolved to " + family));
        const QFontMetricsF metrics(font);
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        // Without this, a font that measures every digit as zero would pass the loop below.
        QVERIFY(zero > 0);
        for (char d = '1'; d <= '9'; ++d)
            QCOMPARE(metrics.horizontalAdvance(QLatin1Char(d)), zero);
    }

    void apply_sets_the_widget_font()
    {
        QLabel label("12:30");
        apply_numeric_font(&label, 22, QFont::Medium);
        QCOMPARE(label.font().pointSize(), 22);
        QCOMPARE(label.font().families(), NUMERIC_FONT_FAMILIES());
        // A null widget has to be tolerated; the check is simply that the call returns.
        apply_numeric_font(nullptr, 10);
    }
};

QTEST_MAIN(NumericFontTest)
#include "test_numeric_font.moc"
