// The dots of the timeline: each drawn as its shape, or copied from a
// sprite while it rests; many at once drawn on other threads in strips.

#include "timeline_canvas.h"

#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zorv {

void TimelineCanvas::draw_dot(
    QPainter& painter, const QColor& color, bool heart, const QPointF& centre, double radius, double proximity)
{
    if (proximity > GLOW_THRESHOLD) {
        QColor glow = color;
        glow.setAlphaF(static_cast<float>(0.25 * proximity));
        painter.setPen(QPen(glow, 3));
    } else {
        painter.setPen(QPen(color.lighter(140), 1));
    }
    painter.setBrush(color);
    if (heart)
        painter.drawPath(_make_heart_path(centre.x(), centre.y(), radius));
    else
        painter.drawEllipse(centre, radius, radius);
}

const QImage& TimelineCanvas::resting_dot_sprite(
    const QColor& color, bool heart, int phase_x, int phase_y, double ratio) const
{
    if (sprite_ratio_ != ratio || dot_sprites_.size() > SPRITE_CACHE_LIMIT) {
        dot_sprites_.clear();
        sprite_ratio_ = ratio;
    }
    const quint64 key
        = (quint64(color.rgba()) << 16) | (quint64(heart) << 10) | (quint64(phase_x) << 5) | quint64(phase_y);
    auto found = dot_sprites_.find(key);
    if (found != dot_sprites_.end())
        return *found;

    const int centre = sprite_centre(ratio);
    QImage image(2 * centre, 2 * centre, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(centre + phase_x / double(SPRITE_PHASES), centre + phase_y / double(SPRITE_PHASES));
        painter.scale(ratio, ratio);
        draw_dot(painter, color, heart, QPointF(0, 0), DOT_R_MIN, 0.0);
    }
    image.setDevicePixelRatio(ratio);
    return *dot_sprites_.insert(key, image);
}

int TimelineCanvas::sprite_centre(double ratio)
{
    // Half the sprite: room for the largest resting dot (a heart with its outline) at any phase.
    return static_cast<int>(std::ceil(8.0 * ratio)) + 1;
}

QList<TimelineCanvas::DotDraw> TimelineCanvas::dot_draws(
    const QList<Dot>& dots, const QList<qsizetype>& order, double ratio) const
{
    // Resting dots (all but those near the pointer) look alike per colour
    // and shape, so each is drawn once into a sprite for every sixteenth of
    // a pixel it may be offset by and then copied: thousands of dots cost
    // no more than a few antialiased ones. Placing by sixteenths moves a dot
    // by at most 1/32 px.
    const int centre = sprite_centre(ratio);
    QList<DotDraw> draws;
    draws.reserve(order.size());
    for (const qsizetype i : order) {
        const Dot& dot = dots[i];
        const Placed& placed = placed_[i];
        // A shape reaches its radius (a heart a tenth more), half its outline
        // and a pixel of smoothing from its centre.
        const double reach = 1.1 * dot.radius + 3.0;
        DotDraw draw {dot.centre, dot.radius, dot.proximity, placed.color, placed.heart, {}, {}, dot.centre.x() - reach,
            dot.centre.x() + reach};
        if (dot.proximity <= 0.0) {
            const double device_x = dot.centre.x() * ratio;
            const double device_y = dot.centre.y() * ratio;
            double pixel_x = std::floor(device_x);
            double pixel_y = std::floor(device_y);
            int phase_x = static_cast<int>(std::lround((device_x - pixel_x) * SPRITE_PHASES));
            int phase_y = static_cast<int>(std::lround((device_y - pixel_y) * SPRITE_PHASES));
            if (phase_x == SPRITE_PHASES) {
                phase_x = 0;
                pixel_x += 1;
            }
            if (phase_y == SPRITE_PHASES) {
                phase_y = 0;
                pixel_y += 1;
            }
            draw.sprite = resting_dot_sprite(placed.color, placed.heart, phase_x, phase_y, ratio);
            draw.sprite_at = QPointF((pixel_x - centre) / ratio, (pixel_y - centre) / ratio);
            draw.left = draw.sprite_at.x();
            draw.right = draw.sprite_at.x() + draw.sprite.width() / ratio;
        }
        draws.append(draw);
    }
    return draws;
}

void TimelineCanvas::draw_dot_list(
    QPainter& painter, const QList<DotDraw>& draws, const QPointF& origin, double x_from, double x_to)
{
    for (const DotDraw& draw : draws) {
        if (draw.right < x_from || draw.left > x_to)
            continue;
        if (!draw.sprite.isNull())
            painter.drawImage(draw.sprite_at - origin, draw.sprite);
        else
            draw_dot(painter, draw.color, draw.heart, draw.centre - origin, draw.radius, draw.proximity);
    }
    painter.setBrush(Qt::NoBrush);
}

QList<int> TimelineCanvas::strip_edges(const QList<DotDraw>& draws, const QRect& area, int strips)
{
    // A dot near the pointer, drawn as a shape of its own size, costs about
    // as much as a few dozen resting dots copied from their sprite, the more
    // the larger it is; a dot whose edge crosses into a strip is drawn there
    // too. They crowd around the pointer, so strips of one width would leave
    // one thread with most of the work: the widths are chosen so that the
    // costliest strip costs the least, found by halving the bound on a
    // strip's cost.
    const int begin = area.left();
    const int end = area.right() + 1;
    // By pixel column from `begin` (the first and last hold all beyond):
    // the weight of the dots whose paint begins there, and of those whose
    // paint ends there, summed from the left.
    const int columns = end - begin + 1;
    QList<double> begins(columns + 1, 0.0);
    QList<double> ends(columns + 1, 0.0);
    const auto column = [begin, columns](double x) {
        return std::clamp(static_cast<int>(std::floor(x)) - begin, 0, columns - 1) + 1;
    };
    for (const DotDraw& draw : draws) {
        const double weight = draw.sprite.isNull() ? (draw.radius + 2.0) * (draw.radius + 2.0) / 2.0 : 1.0;
        begins[column(draw.left)] += weight;
        ends[column(draw.right)] += weight;
    }
    for (int k = 1; k <= columns; ++k) {
        begins[k] += begins[k - 1];
        ends[k] += ends[k - 1];
    }
    // What the strip of pixels from..to (exclusive) costs: every dot but those
    // wholly left or wholly right of it (draw_dot_list skips a dot whose
    // paint ends before `from` or begins after `to`).
    const auto cost = [&](int from, int to) { return begins[to - begin + 1] - ends[from - begin]; };
    // The edges when no strip may cost more than `bound`; empty when that cannot be.
    const auto edges_within = [&](double bound) {
        QList<int> edges = {begin};
        for (int i = 1; i < strips; ++i) {
            int low = edges.last() + 1;  // every strip keeps a pixel
            int high = end - (strips - i);
            if (low > high || cost(edges.last(), low) > bound)
                return QList<int>();
            while (low < high) {
                const int mid = low + (high - low + 1) / 2;
                if (cost(edges.last(), mid) <= bound)
                    low = mid;
                else
                    high = mid - 1;
            }
            edges.append(low);
        }
        if (cost(edges.last(), end) > bound)
            return QList<int>();
        edges.append(end);
        return edges;
    };
    // Halving down to a thousandth of the whole cost is close enough.
    double low = 0.0;
    double high = cost(begin, end);
    const double close = high / 1000.0;
    while (high - low > close) {
        const double mid = (low + high) / 2.0;
        if (edges_within(mid).isEmpty())
            low = mid;
        else
            high = mid;
    }
    return edges_within(high);
}

// The dots of one paint, drawn on other threads while the rest of the
// canvas is painted, when there are many to draw.
struct TimelineCanvas::DotLayers
{
    // The threads never outlive what they draw with.
    ~DotLayers() { done.acquire(started); }

    QList<DotDraw> draws;
    QRect exposed;
    QList<QRect> strips;
    QList<QImage> layers;
    QSemaphore done;
    int started = 0;
    bool threaded = false;
};

void TimelineCanvas::DotLayersDeleter::operator()(DotLayers* layers) const
{
    delete layers;
}

TimelineCanvas::DotPaint TimelineCanvas::start_dots(
    const QPainter& painter, const QList<Dot>& dots, const QRect& exposed) const
{
    DotPaint paint(new DotLayers);
    paint->exposed = exposed;
    // Only the dots that reach into the exposed strip are drawn: zoomed
    // out, most of a crowded day's stack stands above the canvas. The
    // resting dots go first in event order, then those near the pointer by
    // their nearness, the nearest last, on top.
    QList<qsizetype> order;
    QList<qsizetype> near;
    order.reserve(dots.size());
    for (qsizetype i = 0; i < dots.size(); ++i) {
        const QPointF centre = dots[i].centre;
        if (centre.x() < exposed.left() - DOT_REACH || centre.x() > exposed.right() + DOT_REACH
            || centre.y() < exposed.top() - DOT_REACH || centre.y() > exposed.bottom() + DOT_REACH)
            continue;
        (dots[i].proximity > 0.0 ? near : order).append(i);
    }
    std::stable_sort(
        near.begin(), near.end(), [&dots](qsizetype a, qsizetype b) { return dots[a].proximity < dots[b].proximity; });
    const qsizetype magnified = near.size();
    order += near;

    if (!painter.worldTransform().isIdentity()) {
        // Drawn into a transformed painter (never by the widget itself): no
        // sprites, each dot as its shape.
        for (const qsizetype i : std::as_const(order)) {
            const Dot& dot = dots[i];
            paint->draws.append({dot.centre, dot.radius, dot.proximity, placed_[i].color, placed_[i].heart, {}, {},
                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()});
        }
        return paint;
    }
    const double ratio = painter.device()->devicePixelRatioF();
    paint->draws = dot_draws(dots, order, ratio);
    const QRect area = QRect(exposed.left(), 0, exposed.width(), DOT_LAYER_HEIGHT).intersected(exposed);
    if (magnified <= INLINE_MAGNIFIED_DOTS || std::floor(ratio) != ratio || area.isEmpty())
        return paint;

    // Zoomed out, hundreds of dots lie near the pointer, each antialiased
    // with its own size. Qt's raster engine splits every such shape over its
    // global thread pool and waits, unless the painting already runs on one
    // of its threads. So the dots are drawn on those threads, each into a
    // clear layer of one strip, and the layers are laid over the canvas: the
    // same picture as drawing straight on it, in a fraction of the time.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int strips = std::clamp(std::min(pool->maxThreadCount(), area.width() / 96), 1, 4);
    const QList<int> edges = strip_edges(paint->draws, area, strips);
    for (int i = 0; i < strips; ++i) {
        paint->strips.append(QRect(edges[i], area.top(), edges[i + 1] - edges[i], area.height()));
        QImage layer(paint->strips.last().size() * ratio, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        paint->layers.append(layer);
    }
    paint->threaded = true;
    DotLayers* shared = paint.get();
    const auto draw_strip = [shared](int i) {
        QPainter layer_painter(&shared->layers[i]);
        layer_painter.setRenderHint(QPainter::Antialiasing);
        const QRect& strip = shared->strips[i];
        draw_dot_list(layer_painter, shared->draws, QPointF(strip.topLeft()), strip.left(), strip.right() + 1);
    };
    for (int i = 0; i < strips; ++i) {
        if (pool->tryStart([draw_strip, shared, i] {
                draw_strip(i);
                shared->done.release();
            }))
            ++paint->started;
        else
            draw_strip(i);  // every pool thread busy: here, at Qt's pace
    }
    return paint;
}

void TimelineCanvas::finish_dots(QPainter& painter, DotLayers& paint)
{
    if (!paint.threaded) {
        draw_dot_list(painter, paint.draws, QPointF(0, 0), paint.exposed.left(), paint.exposed.right() + 1);
        return;
    }
    paint.done.acquire(std::exchange(paint.started, 0));
    for (qsizetype i = 0; i < paint.strips.size(); ++i)
        painter.drawImage(QPointF(paint.strips[i].topLeft()), paint.layers[i]);
}

}  // namespace zorv
