#include "card_shadow.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

namespace zorv {

namespace {

struct ShadowKey
{
    QSize size;
    qreal radius;
    QPointF offset;
    QRgb color;
    bool operator==(const ShadowKey&) const = default;
};

size_t qHash(const ShadowKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.size.width(), key.size.height(), key.radius, key.offset.x(), key.offset.y(), key.color);
}

constexpr int MAX_CACHED_SHADOWS = 16;

QHash<ShadowKey, QImage>& shadow_cache()
{
    static QHash<ShadowKey, QImage> cache;
    return cache;
}

int blurs = 0;

// The shadow alone, as the drop shadow effect draws it beneath `source`:
// the source is drawn through a plain drop shadow effect whose offset is
// moved far down (by an even amount, so the blur samples the same pixel
// pairs), and the shadow is cut out where the source cannot reach it.
QImage blur_shadow(const QPixmap& source, qreal radius, const QPointF& offset, const QColor& color)
{
    const int shift = ((source.height() + int(radius) * 2 + int(std::abs(offset.y())) + 8) / 2) * 2;
    QGraphicsScene scene;
    auto* item = scene.addPixmap(source);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(radius);
    effect->setOffset(offset + QPointF(0, shift));
    effect->setColor(color);
    item->setGraphicsEffect(effect);
    // The whole stretch from the source down to the shadow: the scene draws
    // only items whose own rectangle meets what it renders.
    const QRectF whole(0, 0, source.width(), shift + source.height());
    QImage canvas(whole.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    scene.render(&painter, whole, whole);
    painter.end();
    const QImage shadow = canvas.copy(QRect(QPoint(0, shift), source.size()));
    ++blurs;
    return shadow;
}

}  // namespace

int CardShadowEffect::blur_count()
{
    return blurs;
}

void CardShadowEffect::draw(QPainter* painter)
{
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    // Plain moves only, at one device pixel per unit; anything else is drawn the usual way.
    const QTransform world = painter->worldTransform();
    const QPaintDevice* device = painter->device();
    const QRectF source_rect = sourceBoundingRect(Qt::DeviceCoordinates);
    if (world.type() > QTransform::TxTranslate || !device || device->devicePixelRatio() != 1.0
        || source_rect != QRectF(source_rect.toAlignedRect())) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    const QRect padded = boundingRectFor(source_rect).toAlignedRect();
    const ShadowKey key {padded.size(), blurRadius(), offset(), color().rgba()};
    QHash<ShadowKey, QImage>& cache = shadow_cache();
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        QPoint at;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
        if (source.isNull() || source.size() != padded.size() || source.devicePixelRatio() != 1.0) {
            QGraphicsDropShadowEffect::draw(painter);
            return;
        }
        if (cache.size() >= MAX_CACHED_SHADOWS)
            cache.clear();
        found = cache.insert(key, blur_shadow(source, blurRadius(), offset(), color()));
    }
    painter->setWorldTransform(QTransform());
    painter->drawImage(padded.topLeft(), *found);
    painter->setWorldTransform(world);
    drawSource(painter);
}

}  // namespace zorv
