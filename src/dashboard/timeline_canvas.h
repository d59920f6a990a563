#pragma once

// The painted timeline inside the schedule card's scroll area: one axis over
// the 24 months before and after the current month, with year labels, month
// and day ticks, the current year highlighted, festival days in their
// colours, a marker for today and the events as coloured dots stacked above
// their day. Under the pointer it draws a hover line with a label, grows the
// nearby dots and shows the bubble of the nearest day. The wheel zooms
// around the pointer, a left drag pans, a right click names the day.

#include "core/dashboard_core/server_records.h"
#include "timeline_tooltip_popup.h"
#include "timeline_year_labels.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace zorv {

// The heart an event in the schedule pink is drawn as, centred on (cx, cy)
// and about r wide on each side.
QPainterPath _make_heart_path(double cx, double cy, double r);

// The bubble sections of one day's events on `day_events`' date: title,
// meta line (date, lunar date, festival, countdown), detail and colour.
QList<TimelineTooltipSection> _tooltip_sections_for_items(
    const QList<ScheduleEvent>& day_events, const QString& lang, const QDate& today);

class TimelineCanvas final : public QWidget
{
    Q_OBJECT
public:
    static constexpr double MAG_RADIUS = 90.0;  // beyond it the pointer does not grow a dot
    static constexpr double DOT_R_MIN = 4.5;
    static constexpr double DOT_R_MAX = 11.0;
    static constexpr int ZOOM_MIN = 1;
    static constexpr int ZOOM_MAX = 28;
    static constexpr int ZOOM_DEFAULT = 5;
    static constexpr int CANVAS_HEIGHT = 176;
    static constexpr double AXIS_LEFT = 28.0;
    static constexpr double BASELINE = 100.0;

    using Clock = std::function<QDateTime()>;

    // One event's dot as the last paint placed it.
    struct Dot
    {
        qsizetype event_index = -1;  // in events()
        QPointF centre;
        double proximity = 0.0;  // 0 far away .. 1 with the pointer on the centre
        double radius = DOT_R_MIN;
        QRectF hit_area;
    };

    // Moves `scroll_area`'s horizontal bar when zooming and panning.
    explicit TimelineCanvas(QScrollArea* scroll_area, QWidget* parent = nullptr);

    void set_events(const QList<ScheduleEvent>& events);
    const QList<ScheduleEvent>& events() const { return events_; }
    // Clamped to 1..28; sets the width and repaints. Emits nothing and does not scroll.
    void set_zoom(int zoom);
    int zoom() const { return zoom_; }
    void set_translations(const QString& lang);
    QString language() const { return lang_; }
    // Where "now" comes from (the local clock unless a test sets one).
    void set_clock(Clock clock);
    QDate today() const;

    // Pixels per month and canvas width at a zoom.
    static double pixels_per_month(int zoom);
    static int width_for_zoom(int zoom);

    // The first and last day of the 49 months around today's month.
    std::pair<QDate, QDate> _range_bounds() const;
    // A date's x; dates beyond the range land on the nearer end of the axis.
    double _x_for_date(const QDate& date) const;
    // The day at x, rounded to the nearest day (halves to even).
    QDate _date_from_x(double x) const;

    // The dots as painting places them, in event order; events whose date
    // does not parse have none.
    QList<Dot> dots() const;
    // The hover label's lines for a day: ISO date, weekday, lunar date (or
    // its fallback) and, on a festival day, the festival.
    QStringList _hover_label_lines(const QDate& date) const;

    // The year labels as painting places them: within the part of the
    // canvas the scroll area shows.
    QList<TimelineYearLabel> year_labels() const;

    std::optional<QPointF> pointer_position() const { return pointer_; }
    bool is_dragging() const { return dragging_; }

signals:
    void date_right_clicked(const QString& iso_date);
    void zoom_changed(int zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // An event whose date parses, with its place in its day's stack.
    struct Placed
    {
        qsizetype event_index;
        QDate date;
        int stack;
        QColor color;
        bool heart;
    };
    struct Geometry
    {
        QDate today;
        QDate start;
        QDate end;
        double total = 1.0;
        double left = AXIS_LEFT;
        double right = AXIS_LEFT + 1.0;
    };

    Geometry geometry() const;
    static double x_for(const Geometry& g, const QDate& date);
    static QDate date_at(const Geometry& g, double x);
    QList<Dot> place_dots(const Geometry& g) const;
    void apply_zoom(int zoom);
    void update_tooltip_popup();
    void end_drag();

    void paint_months(QPainter& painter, const Geometry& g, double x_from, double x_to) const;
    void paint_days(QPainter& painter, const Geometry& g, double x_from, double x_to) const;
    void paint_years(QPainter& painter, const Geometry& g) const;
    // The part of the canvas the scroll area shows (all of it without one).
    QRect view_rect() const;
    // Repaints what keeps to the view's edges as it scrolls: the year and
    // month labels and the today label.
    void update_edge_labels();
    void paint_today(QPainter& painter, const Geometry& g) const;
    void paint_hover(QPainter& painter, const Geometry& g) const;
    struct DotLayers;
    struct DotLayersDeleter
    {
        void operator()(DotLayers* layers) const;
    };
    using DotPaint = std::unique_ptr<DotLayers, DotLayersDeleter>;
    // Gets the dots that reach into the exposed strip ready to draw, and on
    // other threads starts drawing them when there are many; then lays them
    // over what was painted meanwhile.
    DotPaint start_dots(const QPainter& painter, const QList<Dot>& dots, const QRect& exposed) const;
    static void finish_dots(QPainter& painter, DotLayers& paint);
    // One dot ready to draw: a resting one as a sprite copy, others as shapes.
    struct DotDraw
    {
        QPointF centre;
        double radius;
        double proximity;
        QColor color;
        bool heart;
        QImage sprite;
        QPointF sprite_at;
        // Where on the canvas the dot's paint begins and ends, its smoothed edge included.
        double left = 0.0;
        double right = 0.0;
    };
    QList<DotDraw> dot_draws(const QList<Dot>& dots, const QList<qsizetype>& order, double ratio) const;
    // Where the strips of a threaded dot paint begin and end: each about as
    // costly to draw as the others.
    static QList<int> strip_edges(const QList<DotDraw>& draws, const QRect& area, int strips);
    // Draws the dots that reach into x_from..x_to, with `origin` as the painter's (0, 0).
    static void draw_dot_list(
        QPainter& painter, const QList<DotDraw>& draws, const QPointF& origin, double x_from, double x_to);
    static void draw_dot(
        QPainter& painter, const QColor& color, bool heart, const QPointF& centre, double radius, double proximity);
    const QImage& resting_dot_sprite(const QColor& color, bool heart, int phase_x, int phase_y, double ratio) const;
    static int sprite_centre(double ratio);

    QScrollArea* scroll_area_;
    QList<ScheduleEvent> events_;
    QList<Placed> placed_;
    int zoom_ = ZOOM_DEFAULT;
    QString lang_ = QStringLiteral("zh");
    Clock clock_;
    QList<Dot> hit_dots_;  // of the last paint
    bool dragging_ = false;
    double drag_start_x_ = 0.0;
    int drag_start_scroll_ = 0;
    std::optional<QPointF> pointer_;

    static constexpr int SPRITE_PHASES = 16;
    static constexpr qsizetype SPRITE_CACHE_LIMIT = 4096;
    static constexpr qsizetype INLINE_MAGNIFIED_DOTS = 24;
    static constexpr double DOT_REACH = 16.0;  // a dot's largest half-width, glow included
    static constexpr double GLOW_THRESHOLD = 0.05;  // nearer than this, a dot glows
    static constexpr int DOT_LAYER_HEIGHT = 96;  // rows the dots can reach (the lowest stands at y 80)
    mutable QHash<quint64, QImage> dot_sprites_;
    mutable double sprite_ratio_ = 0.0;

    QFont year_font_;
    QFont month_font_;
    QFont today_font_;
    QFont hover_date_font_;
    QFont hover_line_font_;
};

}  // namespace zorv
