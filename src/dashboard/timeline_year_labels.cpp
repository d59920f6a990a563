#include "timeline_year_labels.h"

#include <algorithm>

namespace zorv {

QList<TimelineYearLabel> _place_year_labels(const QList<TimelineYearSpan>& spans, double view_left, double view_right,
    const std::function<double(int year)>& width_of)
{
    QList<TimelineYearLabel> labels;
    for (const TimelineYearSpan& span : spans) {
        if (span.end <= view_left || span.start >= view_right)
            continue;
        const double width = width_of(span.year);
        // Beside its tick, or at the span's left edge once the tick has
        // scrolled out of view.
        const double left = std::max(span.start, view_left) + YEAR_LABEL_PAD;
        const double right = std::min(span.end, view_right) - YEAR_LABEL_GAP;
        if (left + width > right)
            continue;  // the year shows too little of itself; a neighbour is labelled
        labels.append({span.year, QRectF(left, YEAR_LABEL_TOP, width, YEAR_LABEL_HEIGHT)});
    }
    return labels;
}

}  // namespace zorv
