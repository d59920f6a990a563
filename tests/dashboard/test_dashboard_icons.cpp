// The painted tool-button icons, measured on the painted image.

#include "dashboard/dashboard_icons.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <cmath>

using namespace zorv;

namespace {

// Converts to a format with plain 8-bit alpha. The measurements below read only that alpha, so the
// colour does not matter to them.
QImage icon_image(const QString& kind, int size)
{
    return _dashboard_icon_pixmap(kind, QColor(QStringLiteral("#ffffff")), size)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The alpha of an antialiased pixel tells how much of it the shape covers, from 0 to 1. Sums of it
// therefore measure widths and areas finer than whole pixels.
double coverage(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) / 255.0;
}

// The painted area in square pixels.
double painted_area(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += coverage(image, x, y);
    return sum;
}

double row_coverage(const QImage& image, int y)
{
    double sum = 0;
    for (int x = 0; x < image.width(); ++x)
        sum += coverage(image, x, y);
    return sum;
}

// First and last column holding any paint.
std::pair<int, int> painted_columns(const QImage& image)
{
    // Both stay -1 when the image holds no paint.
    int first = -1;
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The threshold ignores the faintest traces: an alpha of 5 of 255 is still below it, 6
            // is above.
            if (coverage(image, x, y) > 0.02) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

}  // namespace

// The tests look at two levels: the geometry from dashboard_icon_shape(), compared value by value,
// and the painted pixmap, measured with small tolerances for antialiasing.
class DashboardIconsTest final : public QObject
{
    Q_OBJECT
private slots:
    void pen_width_data();
    void pen_width();
    void plus_on_the_image();
    void list_on_the_image();
    void unknown_kind_is_a_centred_circle();
    void every_kind_paints_inside_its_square_data();
    void every_kind_paints_inside_its_square();
    void icon_button();
};

void DashboardIconsTest::pen_width_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<double>("width");
    // The pen is a tenth of the side but never thinner than 1.5: 12 and 14 would give 1.2 and 1.4
    // and are raised, while 16 gives 1.6.
    QTest::newRow("12") << 12 << 1.5;
    QTest::newRow("14") << 14 << 1.5;
    QTest::newRow("16") << 16 << 1.6;
    QTest::newRow("20") << 20 << 2.0;
}

void DashboardIconsTest::pen_width()
{
    QFETCH(int, size);
    QFETCH(double, width);
    QCOMPARE(dashboard_icon_shape(QStringLiteral("plus"), size).pen_width, width);
}

void DashboardIconsTest::plus_on_the_image()
{
    const DashboardIconShape shape = dashboard_icon_shape(QStringLiteral("plus"), 16);
    // The arms run from 0.24 to 0.76 of the side, 3.84 to 12.16 at 16 px, and cross at the centre.
    QCOMPARE(shape.strokes, (QList<QLineF> {QLineF(8, 3.84, 8, 12.16), QLineF(3.84, 8, 12.16, 8)}));
    const QImage image = icon_image(QStringLiteral("plus"), 16);
    QCOMPARE(image.size(), QSize(16, 16));
    // A row through the vertical arm only: one pen width of paint.
    QVERIFY2(std::abs(row_coverage(image, 5) - 1.6) < 0.15, QByteArray::number(row_coverage(image, 5)));
    // Two 8.32 px arms with round caps of the 1.6 px pen, crossing once.
    const double expected = 2 * (8.32 * 1.6 + M_PI * 0.8 * 0.8) - 1.6 * 1.6;
    // The crossing square is covered by both arms and so subtracted once. In numbers: 2 * (13.31 +
    // 2.01) - 2.56, about 28.1 square pixels.
    QVERIFY2(std::abs(painted_area(image) - expected) < 0.6, QByteArray::number(painted_area(image)));
    // Half a pen beyond the arm's ends gives 3.04 to 12.96, which lies in columns 3 to 12.
    QCOMPARE(painted_columns(image), std::make_pair(3, 12));
}

void DashboardIconsTest::list_on_the_image()
{
    const DashboardIconShape shape = dashboard_icon_shape(QStringLiteral("list"), 14);
    QCOMPARE(shape.pen_width, 1.5);
    QCOMPARE(shape.circles.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // The three rows lie at 4.76, 7 and 9.24. The circle and the stroke with the same index
        // share one row, so their order in the shape matters.
        const double y = QList<double> {0.34, 0.5, 0.66}[i] * 14;
        QCOMPARE(shape.circles[i], QRectF(3.64, y - 0.8, 1.6, 1.6));
        QCOMPARE(shape.strokes[i], QLineF(5.32, y, 10.36, y));
    }
    const QImage image = icon_image(QStringLiteral("list"), 14);
    // Bullets from 3.64 less half the pen; lines to 10.36 plus the round cap.
    QCOMPARE(painted_columns(image), std::make_pair(2, 11));
    QVERIFY(coverage(image, 4, 4) > 0.5);  // a bullet is a dot, not a ring
    // The paint reaches from about 3.2 down to 10.8, so rows 1 and 12 have to be fully clear.
    QCOMPARE(coverage(image, 8, 1), 0.0);
    QCOMPARE(coverage(image, 8, 12), 0.0);
}

void DashboardIconsTest::unknown_kind_is_a_centred_circle()
{
    const DashboardIconShape shape = dashboard_icon_shape(QStringLiteral("sparkle"), 16);
    QVERIFY(shape.strokes.isEmpty());
    // The fallback circle spans the middle half of the side: it starts at 16 / 4 and is 8 wide.
    QCOMPARE(shape.circles, (QList<QRectF> {QRectF(4, 4, 8, 8)}));
    const QImage image = icon_image(QStringLiteral("sparkle"), 16);
    double sum = 0, cx = 0, cy = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const double a = coverage(image, x, y);
            sum += a;
            // Half a pixel is added to weigh each pixel at its centre; otherwise a centred circle
            // would average 7.5 instead of 8.
            cx += a * (x + 0.5);
            cy += a * (y + 0.5);
        }
    QVERIFY(std::abs(cx / sum - 8.0) < 0.05);
    QVERIFY(std::abs(cy / sum - 8.0) < 0.05);
    // The radius of 4 plus half the 1.6 pen reaches from 3.2 to 12.8.
    QCOMPARE(painted_columns(image), std::make_pair(3, 12));
    QCOMPARE(coverage(image, 7, 7), 0.0);  // an outline, hollow
}

void DashboardIconsTest::every_kind_paints_inside_its_square_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"plus", "close", "edit", "trash", "list"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void DashboardIconsTest::every_kind_paints_inside_its_square()
{
    QFETCH(QString, kind);
    for (const int size : {12, 13, 14}) {
        const QImage image = icon_image(kind, size);
        QVERIFY(painted_area(image) > 1.0);
        // Nothing touches the edge: the strokes stay within 0.22..0.78 of the side.
        const auto [first, last] = painted_columns(image);
        // At 12 px the widest strokes run from 2.64 to 9.36. Half the 1.5 pen takes them to 1.89
        // and 10.11, so columns 1 and 10 are the outermost allowed.
        QVERIFY(first >= 1 && last <= size - 2);
    }
}

void DashboardIconsTest::icon_button()
{
    QPushButton button(QStringLiteral("text"));
    _make_icon_button(&button, QStringLiteral("trash"), QStringLiteral("Delete"), 22, 12);
    QVERIFY(button.text().isEmpty());
    QCOMPARE(button.size(), QSize(22, 22));
    // Equal limits fix the size, so a layout can neither stretch nor squeeze the button.
    QCOMPARE(button.minimumSize(), button.maximumSize());
    QCOMPARE(button.iconSize(), QSize(12, 12));
    QCOMPARE(button.toolTip(), QStringLiteral("Delete"));
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    QVERIFY(!button.icon().isNull());
    QPushButton defaults;
    // Without sizes the button is 24 px with a 14 px icon.
    _make_icon_button(&defaults, QStringLiteral("plus"), QString());
    QCOMPARE(defaults.size(), QSize(24, 24));
    QCOMPARE(defaults.iconSize(), QSize(14, 14));
}

QTEST_MAIN(DashboardIconsTest)
#include "test_dashboard_icons.moc"
