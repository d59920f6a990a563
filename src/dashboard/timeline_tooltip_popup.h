#pragma once

// The speech bubble over the timeline: a dark rounded box whose arrow points
// at an event dot and which lists the events of that day, each as a coloured
// title, a meta line and an optional grey detail. It never takes focus or
// the mouse; the canvas decides what it shows and when it hides. One
// instance serves the whole process (GUI thread only).

#include <QList>
#include <QString>
#include <QWidget>

namespace zorv {

struct TimelineTooltipSection
{
    QString title;
    QString meta;
    QString detail;  // may be empty
    QString color;  // hex; empty draws the default blue
    bool operator==(const TimelineTooltipSection&) const = default;
};

class TimelineTooltipPopup final : public QWidget
{
    Q_OBJECT
public:
    TimelineTooltipPopup();

    // Shows the sections with the arrow's tip near `anchor` (global screen
    // coordinates); an empty list hides the bubble. `owner` is the widget
    // asking; it is not kept.
    void show_group(QWidget* owner, const QPoint& anchor, const QList<TimelineTooltipSection>& sections);
    void hide_now();

    const QList<TimelineTooltipSection>& sections() const { return sections_; }
    // Where the arrow's tip stands, from the bubble's left edge.
    double arrow_x() const { return arrow_x_; }
    // Whether it is drawn as a rounded bubble with an arrow (the desktop
    // composes windows) or as a plain opaque box.
    bool composited() const { return composited_; }

    // The bubble's size for these sections.
    QSize measure_size(const QList<TimelineTooltipSection>& sections) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<TimelineTooltipSection> sections_;
    double arrow_x_ = 28.0;
    bool input_passes_through_ = false;
    bool composited_ = true;
};

// The one bubble, made on first call and kept until the process ends.
TimelineTooltipPopup* _timeline_tooltip_popup();

}  // namespace zorv
