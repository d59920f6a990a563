/*
 * Draws an icon from SVG bytes for Qt's icon system. Painting, plain pixmap requests and the
 * scaled-pixmap hook all end in scaledPixmap, which fits the request to the icon's shape, looks in
 * a small cache and renders only on a miss. Modes other than Normal are made from the Normal
 * pixmap by the application style. The bytes are parsed once, by whichever comes first of a null
 * check or a Normal render, and bytes that do not parse give null pixmaps, which are not cached.
 */
#include "tinted_svg_icon.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>

namespace zorv {
namespace {

// Enough for every size and mode one window shows; beyond it the oldest
// rendering goes.
constexpr std::size_t MAX_CACHED_PIXMAPS = 8;

// The look Qt's own engines give an icon in a mode other than Normal
// (greyed when disabled, tinted with the highlight when selected).
QPixmap styled_pixmap(QIcon::Mode mode, const QPixmap& normal)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The cast also gives null for an application object without widgets, which has no style to
    // ask; the Normal pixmap then stands in for the mode.
    if (!app || normal.isNull())
        return normal;
    QStyleOption option;
    option.palette = QGuiApplication::palette();
    QPixmap generated = QApplication::style()->generatedIconPixmap(mode, normal, &option);
    if (generated.isNull())
        return normal;
    // A different ratio would show the styled icon at another logical size than the Normal one.
    if (generated.devicePixelRatio() != normal.devicePixelRatio())
        generated.setDevicePixelRatio(normal.devicePixelRatio());
    return generated;
}

}  // namespace

TintedSvgIconEngine::TintedSvgIconEngine(QByteArray svg, QSize nominal_size)
    : svg_(std::move(svg))
    , nominal_size_(nominal_size)
{ }

// The parsed document cannot be copied with the engine, so a clone starts unparsed and parses its
// own when needed. It takes the cached pixmaps along and can draw those without parsing.
TintedSvgIconEngine::TintedSvgIconEngine(const TintedSvgIconEngine& other)
    : QIconEngine(other)
    , svg_(other.svg_)
    , nominal_size_(other.nominal_size_)
    , cache_(other.cache_)
{ }

TintedSvgIconEngine::~TintedSvgIconEngine() = default;

QSvgRenderer* TintedSvgIconEngine::renderer()
{
    if (!parsed_) {
        // Set before parsing, so bytes that fail are not parsed again on each call.
        parsed_ = true;
        if (!svg_.isEmpty()) {
            renderer_ = std::make_unique<QSvgRenderer>(svg_);
            renderer_->setAspectRatioMode(Qt::KeepAspectRatio);
        }
    }
    return renderer_ && renderer_->isValid() ? renderer_.get() : nullptr;
}

bool TintedSvgIconEngine::isNull()
{
    return renderer() == nullptr;
}

QSize TintedSvgIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    if (size.isEmpty() || nominal_size_.isEmpty())
        return {};
    // The shape is kept: a nominal size of 24x12 asked for at 18x18 gives 18x9.
    return nominal_size_.scaled(size, Qt::KeepAspectRatio);
}

QList<QSize> TintedSvgIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return {nominal_size_};
}

QString TintedSvgIconEngine::key() const
{
    return QStringLiteral("zorv.tinted-svg");
}

QIconEngine* TintedSvgIconEngine::clone() const
{
    return new TintedSvgIconEngine(*this);
}

QPixmap TintedSvgIconEngine::cached(const QSize& device_size, QIcon::Mode mode, qreal scale) const
{
    // The scale is part of the match because a pixmap carries its device pixel ratio: the same
    // pixels at another scale have another logical size.
    for (const CachedPixmap& entry : cache_) {
        if (entry.device_size == device_size && entry.mode == mode && entry.scale == scale)
            return entry.pixmap;
    }
    return {};
}

void TintedSvgIconEngine::remember(const QSize& device_size, QIcon::Mode mode, qreal scale, const QPixmap& pixmap)
{
    // A hit does not move its entry, so the order is that of rendering, not of last use.
    if (cache_.size() >= MAX_CACHED_PIXMAPS)
        cache_.erase(cache_.begin());
    cache_.push_back({device_size, mode, scale, pixmap});
}

QPixmap TintedSvgIconEngine::render_normal(const QSize& device_size, qreal scale)
{
    QSvgRenderer* svg = renderer();
    if (!svg)
        return {};
    QPixmap pixmap(device_size);
    // A new pixmap's contents are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    svg->render(&painter, QRectF(QPointF(0, 0), QSizeF(device_size)));
    painter.end();
    // Set only after painting. Set earlier, it would make the painter work in logical pixels, and
    // a rectangle of device_size would overshoot the pixmap.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

// The pixmap for `size` device pixels, shown at `scale` device pixels per
// logical pixel. Both states look the same.
QPixmap TintedSvgIconEngine::scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale)
{
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(scale > 0))
        scale = 1.0;
    const QSize device_size = actualSize(size, mode, state);
    if (device_size.isEmpty())
        return {};
    QPixmap pixmap = cached(device_size, mode, scale);
    if (!pixmap.isNull())
        return pixmap;
    if (mode == QIcon::Normal) {
        pixmap = render_normal(device_size, scale);
    } else {
        // The inner call asks for Normal, so it goes no deeper. It caches its own result too, so
        // one new disabled size can add two entries.
        pixmap = styled_pixmap(mode, scaledPixmap(size, QIcon::Normal, state, scale));
    }
    if (!pixmap.isNull())
        remember(device_size, mode, scale, pixmap);
    return pixmap;
}

QPixmap TintedSvgIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

void TintedSvgIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    if (!painter || rect.isEmpty())
        return;
    qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    if (!(dpr > 0))
        dpr = 1.0;
    const QPixmap pixmap = scaledPixmap(rect.size() * dpr, mode, state, dpr);
    if (pixmap.isNull())
        return;
    // Centred in `rect` on whole device pixels, so the pixmap is copied, not resampled.
    const auto centred = [dpr](int start, int extent, int device_extent) {
        // With dpr 1.5, start 5, extent 18 and a 27 pixel pixmap, 7.5 is floored to device pixel
        // 7, which is 4.67 in logical units.
        return std::floor(start * dpr + (extent * dpr - device_extent) / 2.0) / dpr;
    };
    painter->drawPixmap(
        QPointF(centred(rect.x(), rect.width(), pixmap.width()), centred(rect.y(), rect.height(), pixmap.height())),
        pixmap);
}

void TintedSvgIconEngine::virtual_hook(int id, void* data)
{
    switch (id) {
    case QIconEngine::ScaledPixmapHook: {
        auto* arg = static_cast<QIconEngine::ScaledPixmapArgument*>(data);
        arg->pixmap = scaledPixmap(arg->size, arg->mode, arg->state, arg->scale);
        break;
    }
    case QIconEngine::IsNullHook:
        *static_cast<bool*>(data) = isNull();
        break;
    default:
        QIconEngine::virtual_hook(id, data);
        break;
    }
}

}  // namespace zorv
