/*
 * Paints a time axis with ticks, labels and event dots, and turns wheel, drag and pointer moves
 * into zoom, scroll position and the bubble of a day's events. The handlers change zoom_,
 * pointer_, dragging_ or the scroll bar and ask for a repaint. paintEvent then derives a Geometry
 * from today's date and the zoom, and hands it to the painting steps. Dates become x in x_for and
 * come back in date_at. set_events prepares placed_, from which place_dots works out positions and
 * sizes both for painting and for the bubble.
 */
#include "timeline_canvas.h"

#include "compat/text_util.h"
#include "core/dashboard_core/subscription_item.h"
#include "schedule_colors.h"
#include "timeline_calendar.h"
#include "timeline_texts.h"
#include "widgets/numeric_font.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorv {

namespace {

// Months on either side of the current one, so the axis covers 24 + 1 + 24 = 49 months.
constexpr int MONTHS_AROUND = 24;
constexpr double AXIS_MARGIN = 28.0;
constexpr double DOT_RISE = 20.0;  // from the baseline to the first dot
// Further events of a day stand 16 px higher, with centres at y 80, 64, 48 and so on.
constexpr double DOT_STACK = 16.0;
// Counted in code points, not UTF-16 units, so a cut cannot split a surrogate pair.
constexpr qsizetype DETAIL_LIMIT = 56;
// Labels reach this far from their day's x (a month name 22 px to each
// side, a dot up to 15 px; the year labels are placed on their own).
constexpr double PAINT_REACH = 48.0;
constexpr double MONTH_LABEL_TOP = 19.0;
constexpr double MONTH_LABEL_HEIGHT = 16.0;
constexpr double TODAY_LABEL_TOP = 27.0;  // below the baseline
constexpr double TODAY_LABEL_HEIGHT = 13.0;

const QString& meta_separator()
{
    static const QString separator = QStringLiteral("  ·  ");
    return separator;
}

// Fills `area` in bands of at most FILL_BAND rows. Qt's raster engine hands
// a fill of more rows to its thread pool and waits for it; on a busy
// machine that wait outlasts the fill itself.
void fill_in_bands(QPainter& painter, const QRectF& area, const QColor& color)
{
    constexpr double FILL_BAND = 64.0;
    // A canvas 176 px high is filled in bands of 64, 64 and 48 rows. The bands do not overlap,
    // which matters for the translucent year band: a row filled twice would come out darker or
    // brighter than its neighbours.
    for (double top = area.top(); top < area.bottom(); top += FILL_BAND)
        painter.fillRect(QRectF(area.left(), top, area.width(), std::min(FILL_BAND, area.bottom() - top)), color);
}

// `festival` must not be null; callers test the lookup's result first.
QColor festival_color(const TimelineFestival* festival)
{
    return QColor(QLatin1String(festival->color));
}

// An event's date: exactly YYYY-MM-DD, or none.
QDate parse_date(const QString& text)
{
    return parse_iso_date(text).value_or(QDate());
}

// Orders by creation, with the id deciding between equal times, so the order does not depend on
// how the list arrived.
bool created_before(const ScheduleEvent& a, const ScheduleEvent& b)
{
    if (a.created_at != b.created_at)
        return a.created_at < b.created_at;
    return a.id < b.id;
}

}  // namespace

// Two mirrored cubic curves run from the bottom tip up to the notch and back down. The control
// points lie 2 * s to the side but the curve reaches 1.5 * s: for r = 10, s is 7.2 and the heart
// extends 10.8 px each way.
QPainterPath _make_heart_path(double cx, double cy, double r)
{
    const double s = 0.72 * r;
    QPainterPath path;
    path.moveTo(cx, cy + 0.95 * s);
    path.cubicTo(cx - 2 * s, cy + 0.25 * s, cx - 2 * s, cy - 1.25 * s, cx, cy - 0.3 * s);
    path.cubicTo(cx + 2 * s, cy - 1.25 * s, cx + 2 * s, cy + 0.25 * s, cx, cy + 0.95 * s);
    path.closeSubpath();
    return path;
}

QList<TimelineTooltipSection> _tooltip_sections_for_items(
    const QList<ScheduleEvent>& day_events, const QString& lang, const QDate& today)
{
    // The caller's list stays as it is; the sorting happens on a copy.
    QList<ScheduleEvent> ordered = day_events;
    std::stable_sort(ordered.begin(), ordered.end(), created_before);
    QList<TimelineTooltipSection> sections;
    for (const ScheduleEvent& event : ordered) {
        const QDate date = parse_date(event.date);
        const std::optional<FestivalInfo> festival = _festival_info(date, lang);

        TimelineTooltipSection section;
        section.title = _localized_schedule_note(event.note, lang);
        if (section.title.isEmpty())
            section.title = _timeline_text(lang, QStringLiteral("untitled_event"));

        // The festival is named once, among the day's facts, and not at all
        // when the event's own title already names it.
        const QString festival_name = festival && festival->name != section.title ? festival->name : QString();
        // Empty parts are left out before joining, so a day without a lunar text or festival shows
        // no doubled separators.
        QStringList meta;
        for (const QString& part :
            {event.date, _lunar_date_text(date, lang), festival_name, _countdown_text(date, lang, today)}) {
            if (!part.isEmpty())
                meta.append(part);
        }
        section.meta = meta.join(meta_separator());

        // Trimmed before measuring, so blanks at the ends do not use up the limit. A detail of 56
        // code points stays whole; one of 57 is cut to 56, trimmed again so no blank precedes the
        // dots, and gets "...".
        QString detail = trim_unicode(event.detail);
        if (code_point_length(detail) > DETAIL_LIMIT)
            detail = trim_unicode(cut_code_points(detail, DETAIL_LIMIT)) + QStringLiteral("...");
        section.detail = detail;

        // The event's own colour wins, then the festival's, then the default. A colour made of
        // blanks counts as none.
        if (!trim_unicode(event.color).isEmpty())
            section.color = schedule_color_or_default(event.color);
        else if (festival)
            section.color = festival->color;
        else
            section.color = QString::fromLatin1(SCHEDULE_DEFAULT_COLOR);
        sections.append(section);
    }
    return sections;
}

TimelineCanvas::TimelineCanvas(QScrollArea* scroll_area, QWidget* parent)
    : QWidget(parent)
    , scroll_area_(scroll_area)
    , year_font_(numeric_font(8, QFont::Bold))
    , month_font_(numeric_font(9))
    , today_font_(numeric_font(8))
    , hover_date_font_(numeric_font(9, QFont::Medium))
    , hover_line_font_(numeric_font(8))
{
    setObjectName(QStringLiteral("TimelineCanvas"));
    // The card's drag gesture leaves the canvas alone: dragging here pans.
    setProperty("_no_card_drag", true);
    // Without tracking, Qt sends move events only while a button is held, and the hover line, dot
    // growth and bubble would not follow a plain pointer move.
    setMouseTracking(true);
    // Every paint covers its whole strip, so nothing beneath needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(CANVAS_HEIGHT);
    setCursor(Qt::OpenHandCursor);
    // apply_zoom keeps a height above CANVAS_HEIGHT, so the size a new widget starts with has to
    // be replaced first; a parentless one starts taller than the canvas and would stay so.
    resize(width_for_zoom(zoom_), CANVAS_HEIGHT);
    apply_zoom(ZOOM_DEFAULT);
    if (scroll_area_)
        connect(
            scroll_area_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TimelineCanvas::update_edge_labels);
}

// placed_ holds indices into events_, so both are replaced together. Events without a valid date
// stay in events_ but get no entry in placed_, which means positions in the two lists can differ.
void TimelineCanvas::set_events(const QList<ScheduleEvent>& events)
{
    events_ = events;
    placed_.clear();
    QHash<QString, int> per_day;
    for (qsizetype i = 0; i < events_.size(); ++i) {
        const QDate date = parse_date(events_[i].date);
        if (!date.isValid())
            continue;
        // The counter is read before it is raised: three events on one day get stack 0, 1 and 2 in
        // list order.
        placed_.append({i, date, per_day[events_[i].date]++, QColor(schedule_color_or_default(events_[i].color)),
            is_schedule_pink(events_[i].color)});
    }
    update();
}

void TimelineCanvas::set_zoom(int zoom)
{
    apply_zoom(std::clamp(zoom, ZOOM_MIN, ZOOM_MAX));
    update();
}

void TimelineCanvas::set_translations(const QString& lang)
{
    lang_ = lang;
    update();
}

void TimelineCanvas::set_clock(Clock clock)
{
    clock_ = std::move(clock);
    update();
}

QDate TimelineCanvas::today() const
{
    // The clock is asked on every call, so when the month turns the axis range moves along with
    // the next paint.
    return (clock_ ? clock_() : QDateTime::currentDateTime()).date();
}

double TimelineCanvas::pixels_per_month(int zoom)
{
    // Zoom 1 gives 18 px, zoom 2 gives 46, zoom 5 gives 130 and zoom 28 gives 774. The thresholds
    // in paint_months and paint_days are compared with these values.
    return 18.0 + (zoom - 1) * 28.0;
}

int TimelineCanvas::width_for_zoom(int zoom)
{
    // The 56 px are the two axis margins of 28. The axis itself is 48 month widths long but
    // carries 49 months, so a month comes out slightly narrower than pixels_per_month: at zoom 5
    // the canvas is 6296 px wide and 6240 px of axis average about 127 px a month.
    return static_cast<int>(48.0 * pixels_per_month(zoom)) + 56;
}

// With today at 2024-06-15 the range runs from 2022-06-01 to 2026-06-30 and total is 1490 days.
// The lower limits on total and right keep the divisions in x_for and date_at away from zero.
TimelineCanvas::Geometry TimelineCanvas::geometry() const
{
    Geometry g;
    g.today = today();
    const QDate month_start(g.today.year(), g.today.month(), 1);
    g.start = month_start.addMonths(-MONTHS_AROUND);
    // The first day of the month after the range, less one day, gives the last day whatever the
    // month's length.
    g.end = month_start.addMonths(MONTHS_AROUND + 1).addDays(-1);
    g.total = static_cast<double>(std::max<qint64>(1, g.start.daysTo(g.end)));
    g.left = AXIS_MARGIN;
    g.right = std::max(AXIS_MARGIN + 1.0, width_for_zoom(zoom_) - AXIS_MARGIN);
    return g;
}

double TimelineCanvas::x_for(const Geometry& g, const QDate& date)
{
    // The clamp also applies to events: one dated years before the range has its dot at the left
    // end of the axis instead of off the canvas.
    const double c = std::clamp(static_cast<double>(g.start.daysTo(date)) / g.total, 0.0, 1.0);
    return g.left + (g.right - g.left) * c;
}

QDate TimelineCanvas::date_at(const Geometry& g, double x)
{
    // The inverse of x_for. With 1490 days on an axis from 28 to 6268, x = 3148 gives c = 0.5 and
    // so day 745 after the start. An x in the margins gives the first or last day.
    const double c = std::clamp((x - g.left) / (g.right - g.left), 0.0, 1.0);
    // The default rounding mode rounds halves to the even number.
    return g.start.addDays(static_cast<qint64>(std::nearbyint(g.total * c)));
}

std::pair<QDate, QDate> TimelineCanvas::_range_bounds() const
{
    const Geometry g = geometry();
    return {g.start, g.end};
}

double TimelineCanvas::_x_for_date(const QDate& date) const
{
    return x_for(geometry(), date);
}

QDate TimelineCanvas::_date_from_x(double x) const
{
    return date_at(geometry(), x);
}

QList<TimelineCanvas::Dot> TimelineCanvas::place_dots(const Geometry& g) const
{
    QList<Dot> out;
    out.reserve(placed_.size());
    // While dragging, or with no pointer on the canvas, proximity stays 0 and the dots keep their
    // resting size.
    const bool magnify = pointer_.has_value() && !dragging_;
    for (const Placed& placed : placed_) {
        Dot dot;
        dot.event_index = placed.event_index;
        dot.centre = QPointF(x_for(g, placed.date), BASELINE - DOT_RISE - DOT_STACK * placed.stack);
        if (magnify) {
            const QPointF delta = dot.centre - *pointer_;
            const double distance = std::hypot(delta.x(), delta.y());
            // Falls linearly from 1 at the centre to 0 at 90 px.
            dot.proximity = std::max(0.0, 1.0 - distance / MAG_RADIUS);
        }
        // The square root makes dots grow early as the pointer nears: at 67.5 px proximity is
        // 0.25, its root 0.5 and the radius 4.5 + 6.5 * 0.5 = 7.75.
        dot.radius = DOT_R_MIN + (DOT_R_MAX - DOT_R_MIN) * std::sqrt(dot.proximity);
        // The square to click reaches at least 12 px from the centre, so a resting dot of radius
        // 4.5 is easy to hit; at the full radius of 11 it reaches 15 px.
        const double half = std::max(dot.radius + 4.0, 12.0);
        dot.hit_area = QRectF(dot.centre.x() - half, dot.centre.y() - half, 2 * half, 2 * half);
        out.append(dot);
    }
    return out;
}

QList<TimelineCanvas::Dot> TimelineCanvas::dots() const
{
    return place_dots(geometry());
}

QStringList TimelineCanvas::_hover_label_lines(const QDate& date) const
{
    QStringList lines = {date.toString(Qt::ISODate), _weekday_text(date, lang_)};
    QString lunar = _lunar_date_text(date, lang_);
    if (lunar.isEmpty())
        lunar
            = lang_ == QLatin1String("zh") ? QStringLiteral("农历暂不可用") : QStringLiteral("Lunar date unavailable");
    lines.append(lunar);
    if (const std::optional<FestivalInfo> festival = _festival_info(date, lang_))
        lines.append(festival->name);
    return lines;
}

void TimelineCanvas::apply_zoom(int zoom)
{
    zoom_ = zoom;
    const int w = width_for_zoom(zoom_);
    // The minimum goes first because resize() is bounded by it: on zooming out, the old, larger
    // minimum would hold the canvas at its former width.
    setMinimumWidth(w);
    resize(w, std::max(height(), CANVAS_HEIGHT));
}

void TimelineCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry();
    const QRect exposed = event->rect();
    // Only the exposed strip is drawn; what lies beyond it would be clipped anyway.
    const double x_from = exposed.left() - PAINT_REACH;
    const double x_to = exposed.right() + PAINT_REACH;
    // The dots are drawn meanwhile (on other threads when there are many)
    // and laid over the rest last.
    hit_dots_ = place_dots(g);
    const DotPaint dots = start_dots(painter, hit_dots_, exposed);

    // The background has to cover the whole exposed rectangle, as the widget is marked opaque and
    // Qt clears nothing beneath it.
    fill_in_bands(painter, exposed, QColor(0x17, 0x17, 0x17));

    const int year = g.today.year();
    const double a = x_for(g, QDate(year, 1, 1));
    const double b = x_for(g, QDate(year, 12, 31));
    const double band_left = std::max(g.left, a);
    const double band_right = std::min(g.right, b);
    const bool band = band_right > band_left;
    if (band) {
        // Saved and restored so that the low opacity does not carry over to the axis, ticks and
        // labels.
        painter.save();
        painter.setOpacity(0.055);
        fill_in_bands(painter, QRectF(band_left, 0, band_right - band_left, height()).intersected(exposed),
            QColor(0xfb, 0xbf, 0x24));
        painter.restore();
    }

    painter.setPen(QPen(QColor(0x2b, 0x2b, 0x2b), 2));
    if (a > g.left)
        painter.drawLine(QPointF(g.left, BASELINE), QPointF(std::min(a, g.right), BASELINE));
    if (b < g.right)
        painter.drawLine(QPointF(std::max(b, g.left), BASELINE), QPointF(g.right, BASELINE));
    if (band) {
        painter.setPen(QPen(QColor(0x4a, 0x3e, 0x10), 2));
        painter.drawLine(QPointF(band_left, BASELINE), QPointF(band_right, BASELINE));
    }

    paint_months(painter, g, x_from, x_to);
    paint_years(painter, g);
    paint_days(painter, g, x_from, x_to);
    paint_today(painter, g);
    paint_hover(painter, g);
    finish_dots(painter, *dots);
}

void TimelineCanvas::paint_months(QPainter& painter, const Geometry& g, double x_from, double x_to) const
{
    const int this_year = g.today.year();
    const bool names = pixels_per_month(zoom_) >= 46.0;
    const QRect view = view_rect();
    const QFontMetricsF month_metrics(month_font_);
    // The range starts on the first of a month, so adding months lands on a first each time.
    for (QDate month = g.start; month <= g.end; month = month.addMonths(1)) {
        const double x = x_for(g, month);
        if (x < x_from || x > x_to)
            continue;
        const bool current = month.year() == this_year;
        // A festival on the first of the month colours both the tick and the name, ahead of the
        // current year's amber.
        const TimelineFestival* festival = timeline_festival_of(month);
        const QColor tick
            = festival ? festival_color(festival) : (current ? QColor(0xc4, 0xa0, 0x30) : QColor(0x3a, 0x3a, 0x3a));
        const QColor label
            = festival ? festival_color(festival) : (current ? QColor(0xfb, 0xbf, 0x24) : QColor(0x60, 0x60, 0x60));
        const bool january = month.month() == 1;

        const double h = january ? 14.0 : 9.0;
        painter.setPen(QPen(tick, january ? 2 : 1));
        painter.drawLine(QPointF(x, BASELINE - h), QPointF(x, BASELINE + h));

        if (names) {
            // A name the view's edge would cut is left out until it shows whole.
            const QString name = _timeline_month_name(month.month(), lang_);
            const double half = month_metrics.horizontalAdvance(name) / 2.0;
            // QRect::right() is the last pixel inside, one less than left + width, hence the +
            // 1.0. The tick is already drawn here, so skipping affects the name alone.
            if (x - half < view.left() || x + half > view.right() + 1.0)
                continue;
            painter.setFont(month_font_);
            painter.setPen(label);
            painter.drawText(QRectF(x - 22, MONTH_LABEL_TOP, 44, MONTH_LABEL_HEIGHT), Qt::AlignCenter, name);
        }
    }
}

// In canvas coordinates: scrolled by 500 in a viewport 400 px wide, the view covers x 500 to 899.
// mapFrom needs the viewport to be an ancestor, so a canvas not placed inside it falls back to its
// full rectangle.
QRect TimelineCanvas::view_rect() const
{
    const QWidget* viewport = scroll_area_ ? scroll_area_->viewport() : nullptr;
    if (!viewport || !viewport->isAncestorOf(this))
        return rect();
    return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size()).intersected(rect());
}

QList<TimelineYearLabel> TimelineCanvas::year_labels() const
{
    const Geometry g = geometry();
    QList<TimelineYearSpan> spans;
    for (int year = g.start.year(); year <= g.end.year(); ++year) {
        // The spans touch without gaps. The first year starts at the range's start and the last
        // ends at the axis end, as neither needs to be a whole year.
        const double start = x_for(g, std::max(QDate(year, 1, 1), g.start));
        const double end = year < g.end.year() ? x_for(g, QDate(year + 1, 1, 1)) : g.right;
        spans.append({year, start, end});
    }
    const QRect view = view_rect();
    const QFontMetricsF metrics(year_font_);
    return _place_year_labels(spans, view.left(), view.right() + 1.0,
        [&metrics](int year) { return std::ceil(metrics.horizontalAdvance(QString::number(year))) + 1.0; });
}

void TimelineCanvas::paint_years(QPainter& painter, const Geometry& g) const
{
    painter.setFont(year_font_);
    for (const TimelineYearLabel& label : year_labels()) {
        const bool current = label.year == g.today.year();
        painter.setPen(current ? QColor(0xfb, 0xbf, 0x24) : QColor(0x50, 0x50, 0x50));
        painter.drawText(label.rect, Qt::AlignLeft | Qt::AlignVCenter, QString::number(label.year));
    }
}

void TimelineCanvas::update_edge_labels()
{
    // These labels keep to the visible span: scrolling moves them against the
    // canvas, so their bands are painted anew wherever they show.
    const QRect view = view_rect();
    // Rows 0 to 35 hold the month names and the band below them starts at row 127 for the today
    // label. Repainting these instead of the whole view keeps scrolling cheap.
    QRegion bands(QRect(view.left(), 0, view.width(), int(std::ceil(MONTH_LABEL_TOP + MONTH_LABEL_HEIGHT)) + 1));
    bands += QRect(view.left(), int(BASELINE + TODAY_LABEL_TOP), view.width(), int(TODAY_LABEL_HEIGHT) + 1);
    update(bands);
}

void TimelineCanvas::paint_days(QPainter& painter, const Geometry& g, double x_from, double x_to) const
{
    // Zoom 4 gives 102 px a month and zoom 5 gives 130, so day ticks appear from zoom 5 on.
    if (pixels_per_month(zoom_) < 120.0)
        return;
    const int this_year = g.today.year();
    const double span = g.right - g.left;
    const qint64 last = static_cast<qint64>(g.total);
    // Turns the strip's edges back into day numbers, so the loop visits the days near the strip
    // and not the whole range. Rounding goes outwards: at 1490 days over 6240 px, x from 1000 to
    // 1500 gives days 232 to 352.
    const qint64 first_day
        = std::clamp<qint64>(static_cast<qint64>(std::floor((x_from - g.left) / span * g.total)), 0, last);
    const qint64 last_day
        = std::clamp<qint64>(static_cast<qint64>(std::ceil((x_to - g.left) / span * g.total)), 0, last);
    const QColor current_tick(0x5c, 0x4c, 0x16);
    const QColor other_tick(0x30, 0x30, 0x30);
    for (qint64 n = first_day; n <= last_day; ++n) {
        const QDate day = g.start.addDays(n);
        // paint_months has already drawn the taller tick for the first of the month.
        if (day.day() == 1)
            continue;
        const double x = x_for(g, day);
        const TimelineFestival* festival = timeline_festival_of(day);
        const double h = festival ? 8.0 : (day.dayOfWeek() == Qt::Monday ? 6.0 : 3.5);
        const QColor color
            = festival ? festival_color(festival) : (day.year() == this_year ? current_tick : other_tick);
        painter.setPen(QPen(color, 1));
        painter.drawLine(QPointF(x, BASELINE - h), QPointF(x, BASELINE + h));
    }
}

void TimelineCanvas::paint_today(QPainter& painter, const Geometry& g) const
{
    const double t = x_for(g, g.today);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(QPointF(t, BASELINE - 32), QPointF(t, BASELINE + 18));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPointF triangle[] = {{t - 5, BASELINE + 18}, {t + 5, BASELINE + 18}, {t, BASELINE + 26}};
    painter.drawPolygon(triangle, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setFont(today_font_);
    painter.setPen(QColor(0xa3, 0xa3, 0xa3));
    // As wide as the word needs ("Aujourd'hui"), centred under the marker.
    const QString word = _timeline_text(lang_, QStringLiteral("today"));
    // The width is at least 44 px and grows with the translated word.
    const double width = std::max(44.0, std::ceil(QFontMetricsF(today_font_).horizontalAdvance(word)) + 4.0);
    double left = t - width / 2;
    // While the marker shows, its word stays whole inside the view.
    const QRect view = view_rect();
    // A marker 10 px inside the left edge with a 44 px label would start the word 12 px outside;
    // the clamp moves it to the edge. The width test also keeps the clamp's lower bound from
    // exceeding its upper one.
    if (t >= view.left() && t <= view.right() + 1.0 && view.width() >= width)
        left = std::clamp(left, double(view.left()), view.right() + 1.0 - width);
    painter.drawText(QRectF(left, BASELINE + TODAY_LABEL_TOP, width, TODAY_LABEL_HEIGHT), Qt::AlignCenter, word);
}

void TimelineCanvas::paint_hover(QPainter& painter, const Geometry& g) const
{
    if (!pointer_ || dragging_)
        return;
    // The line follows the pointer exactly while the label names the nearest day. In the margins
    // both stop at the axis end.
    const double hx = std::clamp(pointer_->x(), g.left, g.right);
    const QDate date = date_at(g, hx);
    const TimelineFestival* festival = timeline_festival_of(date);

    painter.setPen(QPen(QColor(255, 255, 255, 88), 1, Qt::DashLine));
    painter.drawLine(QPointF(hx, 26), QPointF(hx, height() - 34));

    const QStringList lines = _hover_label_lines(date);
    const QFontMetricsF first_metrics(hover_date_font_);
    const QFontMetricsF line_metrics(hover_line_font_);
    const double h1 = first_metrics.height();
    const double h2 = line_metrics.height();
    const int e = lines.size() > 3 ? 1 : 0;
    double text_width = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        text_width = std::max(text_width, (i == 0 ? first_metrics : line_metrics).horizontalAdvance(lines[i]));
    const double label_width = text_width + 20;
    // The rows start at 4, then 2 px apart, and 8 px remain below the last one with or without a
    // festival. For h1 = 14 and h2 = 12 the box is 54 px high, or 68 with the festival row.
    const double label_height = h1 + (2 + e) * h2 + 16 + 2 * e;
    double left = std::max(6.0, std::min(hx - label_width / 2, width_for_zoom(zoom_) - label_width - 6));
    // Where the view has room for it, the label stays whole inside the view.
    const QRect view = view_rect();
    const double least = view.left() + 6.0;
    const double most = view.right() + 1.0 - label_width - 6;
    // std::clamp needs its bounds in order; in a view too narrow for the label they would be
    // reversed, so the label keeps its place within the canvas.
    if (most >= least)
        left = std::clamp(left, least, most);
    const double top = height() - label_height - 6;

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(24, 24, 27, 235));
    painter.drawRoundedRect(QRectF(left, top, label_width, label_height), 8, 8);
    painter.setBrush(Qt::NoBrush);

    const double inner_left = left + 10;
    const double inner_width = label_width - 20;
    painter.setFont(hover_date_font_);
    painter.setPen(QColor(0xe5, 0xe7, 0xeb));
    painter.drawText(QRectF(inner_left, top + 4, inner_width, h1), Qt::AlignCenter, lines[0]);
    painter.setFont(hover_line_font_);
    painter.setPen(QColor(0xcb, 0xd5, 0xe1));
    painter.drawText(QRectF(inner_left, top + 6 + h1, inner_width, h2), Qt::AlignCenter, lines[1]);
    painter.setPen(QColor(0x94, 0xa3, 0xb8));
    painter.drawText(QRectF(inner_left, top + 8 + h1 + h2, inner_width, h2), Qt::AlignCenter, lines[2]);
    if (e && festival) {
        painter.setPen(festival_color(festival));
        painter.drawText(QRectF(inner_left, top + 10 + h1 + 2 * h2, inner_width, h2), Qt::AlignCenter, lines[3]);
    }
}

void TimelineCanvas::update_tooltip_popup()
{
    TimelineTooltipPopup* popup = _timeline_tooltip_popup();
    if (!pointer_ || dragging_) {
        popup->hide_now();
        return;
    }
    // Computed afresh instead of taken from hit_dots_, which still reflects the pointer position
    // at the last paint.
    const QList<Dot> all = dots();
    const Dot* nearest = nullptr;
    for (const Dot& dot : all) {
        if (!nearest || dot.proximity > nearest->proximity)
            nearest = &dot;
    }
    // At 85.5 px or more from the nearest dot, proximity is at most 0.05 and the bubble hides.
    // With no placed events, nearest stays null.
    if (!nearest || nearest->proximity <= GLOW_THRESHOLD) {
        popup->hide_now();
        return;
    }
    // Comparing the text is enough to find the day's events, because a dot exists only for a date
    // in the one accepted format.
    const QString day = events_[nearest->event_index].date;
    QList<ScheduleEvent> day_events;
    double top = nearest->centre.y();
    for (const Dot& dot : all) {
        if (events_[dot.event_index].date != day)
            continue;
        day_events.append(events_[dot.event_index]);
        top = std::min(top, dot.centre.y());
    }
    // The bubble points 2 px above the centre of the day's topmost dot, whichever dot of the stack
    // is nearest: with three events at y 80, 64 and 48 the anchor is y 46.
    const QPoint anchor = mapToGlobal(QPoint(qRound(nearest->centre.x()), qRound(top - 2)));
    popup->show_group(this, anchor, _tooltip_sections_for_items(day_events, lang_, today()));
}

void TimelineCanvas::wheelEvent(QWheelEvent* event)
{
    // Accepted even at the zoom limits, so the scroll area does not scroll on the same wheel turn.
    event->accept();
    const int delta = event->angleDelta().y();
    // A usual wheel notch is 120 units; smaller touchpad deltas still count as one step. Since a
    // step changes the width relatively less at high zoom, extra steps are added: one notch moves
    // 2 steps from zoom 16 and 3 from zoom 22.
    int steps = std::max(1, std::abs(delta) / 120);
    if (zoom_ >= 16)
        ++steps;
    if (zoom_ >= 22)
        ++steps;
    const int direction = delta > 0 ? 1 : -1;
    const int zoom = std::clamp(zoom_ + direction * steps, ZOOM_MIN, ZOOM_MAX);
    if (zoom == zoom_)
        return;

    const QPointF pointer = event->position();
    // Must be read before apply_zoom, while x still belongs to the old scale.
    const QDate under_pointer = date_at(geometry(), pointer.x());
    QScrollBar* bar = scroll_area_ ? scroll_area_->horizontalScrollBar() : nullptr;
    const int old_scroll = bar ? bar->value() : 0;
    apply_zoom(zoom);
    // Scrolls by as much as the day moved. From zoom 5 to 6 the middle of the axis goes from x
    // 3148 to 3820, so a bar at 3000 goes to 3672. The bar limits the value to its range, so
    // pointer_ is then corrected by the change that really took place, not by the one asked for.
    if (bar)
        bar->setValue(bar->value() + static_cast<int>(x_for(geometry(), under_pointer) - pointer.x()));
    // The pointer stays where it is on the screen; the canvas moved under it.
    if (!dragging_)
        pointer_ = QPointF(pointer.x() + ((bar ? bar->value() : 0) - old_scroll), pointer.y());
    update_tooltip_popup();
    update();
    emit zoom_changed(zoom_);
}

void TimelineCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        emit date_right_clicked(date_at(geometry(), event->position().x()).toString(Qt::ISODate));
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // Tests the positions of the last paint, which are what the user sees. A press on a dot is
        // consumed and starts no pan.
        for (const Dot& dot : std::as_const(hit_dots_)) {
            if (dot.hit_area.contains(event->position())) {
                event->accept();
                return;
            }
        }
        dragging_ = true;
        // Global coordinates, because panning moves the canvas under the pointer and would shift
        // local ones during the drag.
        drag_start_x_ = event->globalPosition().x();
        drag_start_scroll_ = scroll_area_ ? scroll_area_->horizontalScrollBar()->value() : 0;
        setCursor(Qt::ClosedHandCursor);
    }
    QWidget::mousePressEvent(event);
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        if (scroll_area_) {
            // Measured from the drag's start, not from the last event, so truncated fractions do
            // not add up. Moving 50 px to the left from a start value of 3000 gives 3050.
            scroll_area_->horizontalScrollBar()->setValue(
                drag_start_scroll_ - static_cast<int>(event->globalPosition().x() - drag_start_x_));
        }
        // Leaves no hover line after the pan until the next plain move sets the pointer again.
        pointer_.reset();
        _timeline_tooltip_popup()->hide_now();
        update();
        return;
    }
    pointer_ = event->position();
    update_tooltip_popup();
    update();
    QWidget::mouseMoveEvent(event);
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        end_drag();
        // After a press without movement pointer_ is still set, so the bubble can return at once;
        // after a real pan it is empty and the bubble stays hidden.
        update_tooltip_popup();
    }
    QWidget::mouseReleaseEvent(event);
}

void TimelineCanvas::leaveEvent(QEvent* event)
{
    // Near the top of the screen the bubble is pushed down and may open over
    // the pointer. It takes no input, so the pointer is still on the canvas,
    // but Qt reports a leave for the window that appeared under it.
    const TimelineTooltipPopup* popup = _timeline_tooltip_popup();
    const QPoint cursor = QCursor::pos();
    // visibleRegion leaves out parts clipped by the scroll area, so a pointer over a scrolled-away
    // part of the canvas counts as a true leave. During a drag the exception does not apply.
    if (!dragging_ && popup->isVisible() && popup->geometry().contains(cursor)
        && visibleRegion().contains(mapFromGlobal(cursor))) {
        QWidget::leaveEvent(event);
        return;
    }
    end_drag();
    pointer_.reset();
    _timeline_tooltip_popup()->hide_now();
    update();
    QWidget::leaveEvent(event);
}

void TimelineCanvas::end_drag()
{
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
}

}  // namespace zorv
