#pragma once

// Where the timeline's year labels go. Each year's label stands just right
// of its January tick; the year the visible span starts in keeps its label
// at the span's left edge while it scrolls by. A label never leaves the
// visible span and never reaches the next year's tick: one that would is
// not drawn, so labels never overlap and are never clipped, and whatever
// the zoom and scroll position, a year of the span is labelled.

#include <QList>
#include <QRectF>
#include <functional>

namespace zorv {

// One year's stretch of the axis: x of its first day on the canvas (or the
// axis start) to x of the next year's first day (or the axis end).
struct TimelineYearSpan
{
    int year = 0;
    double start = 0.0;
    double end = 0.0;
};

struct TimelineYearLabel
{
    int year = 0;
    QRectF rect;
    bool operator==(const TimelineYearLabel&) const = default;
};

inline constexpr double YEAR_LABEL_TOP = 3.0;
inline constexpr double YEAR_LABEL_HEIGHT = 14.0;
inline constexpr double YEAR_LABEL_PAD = 3.0;  // after the January tick or the span's left edge
inline constexpr double YEAR_LABEL_GAP = 6.0;  // before the next year's tick or the span's right edge

// The labels of the years that show in [view_left, view_right], left to
// right; `width_of` gives the width of a year's text.
QList<TimelineYearLabel> _place_year_labels(const QList<TimelineYearSpan>& spans, double view_left, double view_right,
    const std::function<double(int year)>& width_of);

}  // namespace zorv
