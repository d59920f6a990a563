/*
 * Renders the same cards under Qt's own drop shadow and under CardShadowEffect and measures how
 * far the pixels differ. One test paints several cards on an opaque surface and also counts blurs;
 * a data-driven one paints a single card on a transparent surface, where the shadow's own alpha
 * can be read. The blur counter runs on for the whole process, so it is compared with a value
 * taken beforehand. The last test checks that the effect and its settings come back after a drag
 * preview.
 */
#include "widgets/card_shadow.h"
#include "widgets/reorder_kit.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <QVBoxLayout>

using namespace zorv;

namespace {

// A rounded card like the converter's rows; `window` cuts a see-through hole in it.
class Card final : public QWidget
{
public:
    explicit Card(QWidget* parent = nullptr, bool window = false)
        : QWidget(parent)
        , window_(window)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset keeps the antialiased edge inside the widget: a 300 x 60 card is filled over
        // 297.6 x 57.6.
        path.addRoundedRect(QRectF(rect()).adjusted(1.2, 1.2, -1.2, -1.2), 14, 14);
        // A path fills odd-even by default, so an ellipse inside the rounded rectangle becomes a
        // hole. On the 300 x 80 card it is 100 wide and 40 high, and a shadow built from the
        // card's outline alone would not match there.
        if (window_)
            path.addEllipse(QRectF(rect()).adjusted(width() / 3.0, height() / 4.0, -width() / 3.0, -height() / 4.0));
        painter.fillPath(path, QColor(0x22, 0x22, 0x22));
        painter.fillRect(QRect(20, 20, 40, 12), QColor(0xd0, 0xd0, 0xcc));
    }

private:
    bool window_;
};

// Both kinds of effect get the same values here, since CardShadowEffect is used through the base
// class. The drag test at the end compares against these same numbers, so change them together.
void set_up(QGraphicsDropShadowEffect* effect)
{
    effect->setBlurRadius(18);
    effect->setOffset(0, 4);
    effect->setColor(QColor(0, 0, 0, 70));
}

// A light surface with `cards` equal cards, each under a shadow made by `make`.
QImage paint(int cards, const std::function<QGraphicsDropShadowEffect*()>& make)
{
    QWidget surface;
    surface.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x9a, 0x9a, 0x9a));
    surface.setPalette(palette);
    auto* layout = new QVBoxLayout(&surface);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(12);
    // Each card needs its own effect: an effect serves one widget, which takes ownership of it.
    // That is why `make` is a factory and not a single effect.
    for (int i = 0; i < cards; ++i) {
        auto* card = new Card(&surface);
        card->setFixedSize(300, 60);
        QGraphicsDropShadowEffect* effect = make();
        set_up(effect);
        card->setGraphicsEffect(effect);
        layout->addWidget(card);
    }
    // 360 is the card's 300 plus two margins of 30. In height, 60 covers the margins and 72 is a
    // card plus its spacing, so three cards give 276.
    surface.resize(360, 60 + cards * 72);
    return surface.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The largest value catches a single bad pixel, the mean a slight drift spread over the whole
// picture.
struct Difference
{
    int largest = 0;
    double mean = 0;
};

// How far the alpha of `a` and `b` (both premultiplied) lie apart, and the largest difference in any channel.
std::pair<Difference, int> compare(const QImage& a, const QImage& b)
{
    // Both pictures must have the same size, as `b` is read at the coordinates of `a`; the caller
    // compares sizes first.
    Difference alpha;
    int channel = 0;
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading lines as QRgb relies on a format with 32 bits per pixel, which the caller's
        // conversion provides. The values stay premultiplied, so the colour of a nearly
        // transparent pixel weighs little: red 220 at alpha 2 is stored as about 2.
        const auto* a_line = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* b_line = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a_line[x];
            const QRgb q = b_line[x];
            const int d = std::abs(qAlpha(p) - qAlpha(q));
            sum += d;
            alpha.largest = std::max(alpha.largest, d);
            // The alpha difference `d` is included, so `channel` is at least as large as
            // `alpha.largest`.
            channel = std::max({channel, d, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    alpha.mean = double(sum) / (qint64(a.width()) * a.height());
    return {alpha, channel};
}

// Unlike compare(), this reads through pixel(), which returns colours that are not premultiplied.
// On the opaque surface of paint() the two forms are the same. The sizes must match here too.
int largest_difference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

}  // namespace

class CardShadowTest final : public QObject
{
    Q_OBJECT
private slots:
    void looks_like_the_plain_drop_shadow_and_blurs_once_per_size()
    {
        const QImage plain = paint(3, [] { return new QGraphicsDropShadowEffect; });
        // Test functions run in the order they are declared, so this one comes first and no 300 x
        // 60 shadow is shared yet. Had an earlier test painted that size with these settings, the
        // difference below could be 0 instead of 1.
        const int before = CardShadowEffect::blur_count();
        const QImage cached = paint(3, [] { return new CardShadowEffect; });
        QCOMPARE(cached.size(), plain.size());
        QVERIFY2(
            largest_difference(plain, cached) <= 2, qPrintable(QString::number(largest_difference(plain, cached))));
        // Three equal cards, each with its own effect object, must cost one blur between them.
        QCOMPARE(CardShadowEffect::blur_count() - before, 1);
        // The same size again comes from the shared shadow.
        paint(1, [] { return new CardShadowEffect; });
        QCOMPARE(CardShadowEffect::blur_count() - before, 1);
    }

    void the_shadow_alone_matches_the_plain_drop_shadow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("window");
        const QColor row_shadow(0, 0, 0, 70);
        QTest::newRow("converter row") << QSize(520, 58) << 18.0 << QPointF(0, 4) << row_shadow << false;
        // The same size again takes the shared shadow.
        QTest::newRow("converter row again") << QSize(520, 58) << 18.0 << QPointF(0, 4) << row_shadow << false;
        QTest::newRow("odd size") << QSize(301, 61) << 18.0 << QPointF(0, 4) << row_shadow << false;
        // The only row with a hole: the shadow has to follow the card's alpha, not just its size.
        QTest::newRow("see-through window") << QSize(300, 80) << 18.0 << QPointF(0, 4) << row_shadow << true;
        QTest::newRow("small radius, not halved") << QSize(120, 40) << 3.0 << QPointF(2, 2) << row_shadow << false;
        // With radius 0 nothing is blurred and the shadow is the card's shape moved by (3, 5).
        QTest::newRow("offset only") << QSize(120, 40) << 0.0 << QPointF(3, 5) << row_shadow << false;
        QTest::newRow("fractional offset, coloured")
            << QSize(200, 50) << 11.0 << QPointF(-2.5, 1.5) << QColor(220, 40, 40, 160) << false;
        // The farthest reach of all rows: radius 40 and an offset of 8 upwards need 48 pixels
        // above the card, within the 70 that the test leaves around it. A row with a larger reach
        // needs wider margins there.
        QTest::newRow("large radius, strong colour")
            << QSize(160, 90) << 40.0 << QPointF(6, -8) << QColor(30, 60, 200, 255) << false;
        // The card is smaller than the blur radius, so the shadow is mostly spill beyond its
        // edges.
        QTest::newRow("tiny card") << QSize(9, 7) << 18.0 << QPointF(0, 4) << row_shadow << false;
    }

    void the_shadow_alone_matches_the_plain_drop_shadow()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, radius);
        QFETCH(QPointF, offset);
        QFETCH(QColor, color);
        QFETCH(bool, window);
        // A card alone on a see-through surface: outside the card the
        // picture's alpha is the shadow's own.
        const auto render = [&](QGraphicsDropShadowEffect* effect) {
            QWidget surface;
            // 140 is the margin of 70 on both sides, which leaves the card exactly `size`.
            surface.resize(size + QSize(140, 140));
            auto* layout = new QVBoxLayout(&surface);
            layout->setContentsMargins(70, 70, 70, 70);
            auto* card = new Card(&surface, window);
            card->setFixedSize(size);
            layout->addWidget(card);
            effect->setBlurRadius(radius);
            effect->setOffset(offset);
            effect->setColor(color);
            // The card owns the effect from here on, and both go with `surface` when the lambda
            // returns, so each call needs a new effect.
            card->setGraphicsEffect(effect);
            // As the program grabs and paints widgets (not through a painter
            // handed to render(), which Qt offsets twice for effects that
            // draw their source directly).
            surface.setAttribute(Qt::WA_TranslucentBackground);
            return surface.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        };
        const QImage plain = render(new QGraphicsDropShadowEffect);
        const QImage cached = render(new CardShadowEffect);
        QCOMPARE(cached.size(), plain.size());
        const auto [alpha, channel] = compare(plain, cached);
        const QByteArray numbers = QByteArray::number(alpha.largest) + " / " + QByteArray::number(alpha.mean) + " / "
            + QByteArray::number(channel);
        // The same steps give the same pixels; the slack is for the raster
        // painter's own rounding, which can differ by processor.
        QVERIFY2(alpha.largest <= 2 && alpha.mean <= 0.05 && channel <= 2, numbers.constData());
    }

    void a_dragged_card_gets_its_shadow_back()
    {
        Card card;
        auto* shadow = new CardShadowEffect;
        set_up(shadow);
        card.setGraphicsEffect(shadow);
        // A widget holds one graphics effect and deletes the old one when another is set, so
        // `shadow` must not be used after this line.
        set_drag_preview_state(&card, true);
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(card.graphicsEffect()));
        set_drag_preview_state(&card, false);
        // The cast gives null for a plain QGraphicsDropShadowEffect, so this also checks that the
        // cached kind came back and not merely some shadow.
        auto* back = qobject_cast<CardShadowEffect*>(card.graphicsEffect());
        QVERIFY(back);
        QCOMPARE(back->blurRadius(), 18.0);
        QCOMPARE(back->offset(), QPointF(0, 4));
        QCOMPARE(back->color(), QColor(0, 0, 0, 70));
    }
};

QTEST_MAIN(CardShadowTest)
#include "test_card_shadow.moc"
