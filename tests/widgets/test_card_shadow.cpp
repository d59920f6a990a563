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

// A rounded card like the converter's rows.
class Card final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1.2, 1.2, -1.2, -1.2), 14, 14);
        painter.fillPath(path, QColor(0x22, 0x22, 0x22));
        painter.fillRect(QRect(20, 20, 40, 12), QColor(0xd0, 0xd0, 0xcc));
    }
};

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
    for (int i = 0; i < cards; ++i) {
        auto* card = new Card(&surface);
        card->setFixedSize(300, 60);
        QGraphicsDropShadowEffect* effect = make();
        set_up(effect);
        card->setGraphicsEffect(effect);
        layout->addWidget(card);
    }
    surface.resize(360, 60 + cards * 72);
    return surface.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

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
        const int before = CardShadowEffect::blur_count();
        const QImage cached = paint(3, [] { return new CardShadowEffect; });
        QCOMPARE(cached.size(), plain.size());
        QVERIFY2(
            largest_difference(plain, cached) <= 2, qPrintable(QString::number(largest_difference(plain, cached))));
        QCOMPARE(CardShadowEffect::blur_count() - before, 1);
        // The same size again comes from the shared shadow.
        paint(1, [] { return new CardShadowEffect; });
        QCOMPARE(CardShadowEffect::blur_count() - before, 1);
    }

    void a_dragged_card_gets_its_shadow_back()
    {
        Card card;
        auto* shadow = new CardShadowEffect;
        set_up(shadow);
        card.setGraphicsEffect(shadow);
        set_drag_preview_state(&card, true);
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(card.graphicsEffect()));
        set_drag_preview_state(&card, false);
        auto* back = qobject_cast<CardShadowEffect*>(card.graphicsEffect());
        QVERIFY(back);
        QCOMPARE(back->blurRadius(), 18.0);
        QCOMPARE(back->offset(), QPointF(0, 4));
        QCOMPARE(back->color(), QColor(0, 0, 0, 70));
    }
};

QTEST_MAIN(CardShadowTest)
#include "test_card_shadow.moc"
