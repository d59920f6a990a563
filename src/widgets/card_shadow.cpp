#include "card_shadow.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <array>
#include <vector>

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

// A blurred shadow ready to draw: its visible part, where that part lies in
// the card's padded rectangle, and the pieces of it left to draw where the
// card itself is opaque and would cover the rest.
struct Shadow
{
    QImage image;
    QPoint at;
    QList<QRect> uncovered;
};

constexpr int MAX_CACHED_SHADOWS = 16;

QHash<ShadowKey, Shadow>& shadow_cache()
{
    static QHash<ShadowKey, Shadow> cache;
    return cache;
}

int blurs = 0;

// An 8-bit coverage plane.
struct AlphaPlane
{
    AlphaPlane(int w, int h)
        : width(w)
        , height(h)
        , bits(size_t(w) * size_t(h))
    { }
    uchar* row(int y) { return bits.data() + size_t(y) * size_t(width); }
    const uchar* row(int y) const { return bits.data() + size_t(y) * size_t(width); }

    int width;
    int height;
    std::vector<uchar> bits;
};

// The steps below are those of Qt's own drop shadow, done on the alpha alone
// so that the shadow comes out the same to the pixel: at a radius of 4 or more
// the coverage is halved, blurred at half the radius and scaled back up.

// The alpha of `image` (premultiplied), one line per column; halved, each
// pixel is the average of a 2×2 block, rounded down pair by pair.
AlphaPlane coverage_across(const QImage& image, bool halve)
{
    const int scale = halve ? 2 : 1;
    AlphaPlane across(image.height() / scale, image.width() / scale);
    uchar* out = across.bits.data();
    const size_t stride = size_t(across.width);
    for (int y = 0; y < across.width; ++y) {
        if (halve) {
            const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(2 * y));
            const auto* bottom = reinterpret_cast<const QRgb*>(image.constScanLine(2 * y + 1));
            for (int x = 0; x < across.height; ++x) {
                const int upper = (int(top[2 * x] >> 24) + int(top[2 * x + 1] >> 24)) >> 1;
                const int lower = (int(bottom[2 * x] >> 24) + int(bottom[2 * x + 1] >> 24)) >> 1;
                out[size_t(x) * stride + size_t(y)] = uchar((upper + lower) >> 1);
            }
        } else {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < across.height; ++x)
                out[size_t(x) * stride + size_t(y)] = uchar(line[x] >> 24);
        }
    }
    return across;
}

// Exponential blur in fixed point: along every row forward and back, then
// along every column up and back down. Each line is its own filter, so the
// filters run side by side across the lines.
constexpr int BLUR_ALPHA_BITS = 12;
constexpr int BLUR_VALUE_BITS = 10;

void blur_step(uchar* __restrict line, int* __restrict z, int count, int alpha)
{
    for (int i = 0; i < count; ++i) {
        int v = z[i];
        v += alpha * ((int(line[i]) << BLUR_VALUE_BITS) - (v >> BLUR_ALPHA_BITS));
        z[i] = v;
        line[i] = uchar(v >> (BLUR_VALUE_BITS + BLUR_ALPHA_BITS));
    }
}

// Every column filtered from the first row down and back up, or from the last row up and back down.
void blur_columns(AlphaPlane& plane, int alpha, bool down_first)
{
    std::vector<int> z(static_cast<size_t>(plane.width), 0);
    const int last = plane.height - 1;
    for (int i = 0; i <= last; ++i)
        blur_step(plane.row(down_first ? i : last - i), z.data(), plane.width, alpha);
    for (int i = last - 1; i >= 0; --i)
        blur_step(plane.row(down_first ? i : last - i), z.data(), plane.width, alpha);
}

AlphaPlane transposed(const AlphaPlane& plane)
{
    AlphaPlane out(plane.height, plane.width);
    const size_t stride = size_t(out.width);
    for (int y = 0; y < plane.height; ++y) {
        const uchar* line = plane.row(y);
        uchar* column = out.bits.data() + y;
        for (int x = 0; x < plane.width; ++x)
            column[size_t(x) * stride] = line[x];
    }
    return out;
}

// `across` is the coverage one line per column, as coverage_across() gives it;
// the result is the blurred coverage, one line per row.
AlphaPlane exponential_blur(AlphaPlane across, qreal radius)
{
    // Pixels one radius away from a full one keep no more than 2/255 of it.
    const int alpha = radius <= 1e-5 ? (1 << BLUR_ALPHA_BITS) - 1
                                     : qRound((1 << BLUR_ALPHA_BITS) * (1 - std::pow(2.0 / 255.0, 1 / radius)));
    if (across.width == 0 || across.height == 0)
        return transposed(across);
    blur_columns(across, alpha, true);
    AlphaPlane plane = transposed(across);
    blur_columns(plane, alpha, false);
    return plane;
}

// Twice the size with bilinear sampling as the raster painter does it: at
// pixel centres a hair to the upper left (so the far neighbour weighs 63 or
// 191 of 256), rows mixed first, each step rounded down. An odd last row or
// column of `width`×`height` stays empty.
AlphaPlane doubled(const AlphaPlane& half, int width, int height)
{
    AlphaPlane out(width, height);
    const int n = half.width;
    std::vector<int> mixed(static_cast<size_t>(n));
    for (int y = 0; y < 2 * half.height; ++y) {
        // Even rows lie between half rows y/2 - 1 and y/2, odd ones between (y - 1)/2 and (y + 1)/2.
        const int first = std::max((y - 1) >> 1, 0);
        const int second = std::min((y + 1) >> 1, half.height - 1);
        const int far = (y & 1) ? 63 : 191;
        const uchar* upper = half.row(first);
        const uchar* lower = half.row(second);
        for (int x = 0; x < n; ++x)
            mixed[size_t(x)] = (upper[x] * (256 - far) + lower[x] * far) >> 8;
        uchar* line = out.row(y);
        // The outer columns sample their own half column alone.
        line[0] = uchar(mixed[0]);
        for (int x = 0; x + 1 < n; ++x) {
            line[2 * x + 1] = uchar((mixed[size_t(x)] * 193 + mixed[size_t(x) + 1] * 63) >> 8);
            line[2 * x + 2] = uchar((mixed[size_t(x)] * 65 + mixed[size_t(x) + 1] * 191) >> 8);
        }
        line[2 * n - 1] = uchar(mixed[size_t(n) - 1]);
    }
    return out;
}

// `color` scaled by 0..255, rounded as the raster painter does.
inline QRgb scaled(QRgb color, uint alpha)
{
    uint t = (color & 0xff00ff) * alpha;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint u = ((color >> 8) & 0xff00ff) * alpha;
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return u | t;
}

// The largest rectangle in which every pixel of `image` (premultiplied) is fully opaque.
QRect opaque_core(const QImage& image)
{
    const int width = image.width();
    const int height = image.height();
    // Each row's longest opaque run.
    std::vector<std::pair<int, int>> runs(size_t(height), {0, 0});
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        auto& run = runs[size_t(y)];
        int x = 0;
        while (x < width) {
            while (x < width && line[x] < 0xff000000u)
                ++x;
            const int start = x;
            while (x < width && line[x] >= 0xff000000u)
                ++x;
            if (x - start > run.second - run.first)
                run = {start, x};
        }
    }
    QRect best;
    qint64 best_area = 0;
    for (int top = 0; top < height; ++top) {
        int left = runs[size_t(top)].first;
        int right = runs[size_t(top)].second;
        for (int bottom = top; bottom < height && left < right; ++bottom) {
            left = std::max(left, runs[size_t(bottom)].first);
            right = std::min(right, runs[size_t(bottom)].second);
            const qint64 area = qint64(right - left) * (bottom - top + 1);
            if (right > left && area > best_area) {
                best_area = area;
                best = QRect(left, top, right - left, bottom - top + 1);
            }
        }
    }
    return best;
}

// The shadow Qt's drop shadow effect draws beneath `source` (the card's
// padded pixmap).
Shadow make_shadow(const QPixmap& source, qreal radius, const QPointF& offset, const QColor& color)
{
    // The card's coverage moved by the offset, placed as the painter places it.
    QImage moved(source.size(), QImage::Format_ARGB32_Premultiplied);
    moved.fill(Qt::transparent);
    {
        QPainter painter(&moved);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(offset, source);
    }
    const bool halve = radius >= 4 && moved.width() >= 2 && moved.height() >= 2;
    AlphaPlane coverage = exponential_blur(coverage_across(moved, halve), halve ? radius / 2 : radius);
    if (halve)
        coverage = doubled(coverage, moved.width(), moved.height());

    std::array<QRgb, 256> tint;
    const QRgb premultiplied = color.rgba64().premultiplied().toArgb32();
    for (uint a = 0; a < 256; ++a)
        tint[a] = scaled(premultiplied, a);
    // Only the part with any colour in it is kept: where the coverage
    // reaches the least value that the tint does not round to nothing.
    int least = 1;
    while (least < 256 && tint[size_t(least)] == 0)
        ++least;
    int left = coverage.width, right = -1, top = coverage.height, bottom = -1;
    for (int y = 0; y < coverage.height; ++y) {
        const uchar* line = coverage.row(y);
        int first = 0;
        while (first < coverage.width && line[first] < least)
            ++first;
        if (first == coverage.width)
            continue;
        int last = coverage.width - 1;
        while (line[last] < least)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    Shadow shadow;
    if (right < 0)
        return shadow;
    shadow.at = QPoint(left, top);
    shadow.image = QImage(right - left + 1, bottom - top + 1, QImage::Format_ARGB32_Premultiplied);
    const int kept_width = shadow.image.width();
    for (int y = 0; y < shadow.image.height(); ++y) {
        const uchar* in = coverage.row(top + y) + left;
        auto* out = reinterpret_cast<QRgb*>(shadow.image.scanLine(y));
        for (int x = 0; x < kept_width; ++x)
            out[x] = tint[in[x]];
    }

    const QRect whole(QPoint(0, 0), shadow.image.size());
    const QRect core
        = opaque_core(source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)).translated(-shadow.at);
    const QRegion uncovered = QRegion(whole).subtracted(core);
    shadow.uncovered = QList<QRect>(uncovered.begin(), uncovered.end());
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
    // Plain moves only, at one device pixel per unit, drawn opaquely; anything else is drawn the usual way.
    const QTransform world = painter->worldTransform();
    const QPaintDevice* device = painter->device();
    const QRectF source_rect = sourceBoundingRect(Qt::DeviceCoordinates);
    if (world.type() > QTransform::TxTranslate || !device || device->devicePixelRatio() != 1.0
        || source_rect != QRectF(source_rect.toAlignedRect()) || painter->opacity() < 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    const QRect padded = boundingRectFor(source_rect).toAlignedRect();
    const ShadowKey key {source_rect.size().toSize(), blurRadius(), offset(), color().rgba()};
    QHash<ShadowKey, Shadow>& cache = shadow_cache();
    auto found = cache.constFind(key);
    if (found == cache.constEnd()) {
        QPoint at;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
        if (source.isNull() || source.size() != padded.size() || at != padded.topLeft()
            || source.devicePixelRatio() != 1.0) {
            QGraphicsDropShadowEffect::draw(painter);
            return;
        }
        if (cache.size() >= MAX_CACHED_SHADOWS)
            cache.clear();
        found = cache.insert(key, make_shadow(source, blurRadius(), offset(), color()));
        ++blurs;
    }
    if (!found->image.isNull()) {
        const QPoint origin = padded.topLeft() + found->at;
        painter->setWorldTransform(QTransform());
        // Where the card is opaque it hides the shadow, so that part is left out.
        for (const QRect& part : found->uncovered)
            painter->drawImage(origin + part.topLeft(), found->image, part);
        painter->setWorldTransform(world);
    }
    drawSource(painter);
}

}  // namespace zorv
