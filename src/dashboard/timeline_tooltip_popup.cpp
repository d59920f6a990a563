/*
 * Draws the bubble over the timeline as a frameless window that takes neither focus nor pointer
 * input. show_group stores the sections, measures them, places the window above the anchor and
 * works out where the arrow goes; paintEvent then draws from that stored state. Measuring and
 * painting use the same fonts and take the sections in the same order, so a layout change in one
 * has to be carried to the other. Whether windows are composited decides between a rounded shape
 * with an arrow and a plain box.
 */
#include "timeline_tooltip_popup.h"

#include "schedule_colors.h"
#include "widgets/compositing.h"
#include "widgets/numeric_font.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <QtMath>
#include <algorithm>

namespace zorv {

namespace {

constexpr double ARROW_HEIGHT = 10.0;
constexpr char BUBBLE_COLOR[] = "#1e1e1e";
constexpr char BUBBLE_OUTLINE[] = "#3a3a3a";
constexpr double CORNER_RADIUS = 10.0;
constexpr int MIN_CONTENT_WIDTH = 240;
constexpr int MAX_DETAIL_WIDTH = 340;
// paintEvent leaves 12 on each side, so the text gets 4 pixels more than the width it was measured
// for and does not wrap into more lines than were counted.
constexpr int SIDE_PADDING = 28;  // 12 on each side plus the outline
constexpr int SCREEN_MARGIN = 6;

QFont title_font()
{
    QFont font;
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(12);
    font.setBold(true);
    return font;
}

QFont meta_font()
{
    return numeric_font(11, QFont::DemiBold);
}

QFont detail_font()
{
    return numeric_font(10);
}

// The height of 100000 is just ample room: the width alone decides the wrapping, and the height
// returned is the text's own.
int wrapped_height(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
}

}  // namespace

TimelineTooltipPopup::TimelineTooltipPopup()
    : QWidget(
        nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
{
    setObjectName(QStringLiteral("TimelineTooltipPopup"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Without a compositor the bubble is a plain box: no rounded corners, no arrow.
    follow_compositing(
        this, QColor(QLatin1String(BUBBLE_COLOR)), [this](bool composited) { composited_ = composited; });
}

QSize TimelineTooltipPopup::measure_size(const QList<TimelineTooltipSection>& sections) const
{
    const QFont title = title_font();
    const QFont meta = meta_font();
    const QFont detail = detail_font();
    const QFontMetrics title_metrics(title);
    const QFontMetrics meta_metrics(meta);
    const QFontMetrics detail_metrics(detail);

    // Titles and meta lines are never cut and may widen the bubble beyond
    // the detail's limit; a long detail wraps instead.
    int content = MIN_CONTENT_WIDTH;
    for (const TimelineTooltipSection& section : sections) {
        content = std::max(
            {content, title_metrics.horizontalAdvance(section.title), meta_metrics.horizontalAdvance(section.meta)});
        if (!section.detail.isEmpty())
            content = std::max(content, std::min(MAX_DETAIL_WIDTH, detail_metrics.horizontalAdvance(section.detail)));
    }

    // Adds up the heights in drawing order: 12 at the top, the blocks with their gaps, 12 between
    // two sections, then 12 and the arrow's strip at the bottom. One section without a detail
    // takes its title height + 4, its meta height + 6 and 34 around them, so 44 more than the two
    // texts.
    int height = 12;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const TimelineTooltipSection& section = sections[i];
        height += title_metrics.height() + 4;
        height += wrapped_height(meta, section.meta, content) + 6;
        if (!section.detail.isEmpty())
            height += wrapped_height(detail, section.detail, content) + 6;
        if (i + 1 < sections.size())
            height += 12;
    }
    height += 12 + static_cast<int>(ARROW_HEIGHT);
    return {content + SIDE_PADDING, height};
}

void TimelineTooltipPopup::show_group(
    QWidget* /*owner*/, const QPoint& anchor, const QList<TimelineTooltipSection>& sections)
{
    sections_ = sections;
    if (sections_.isEmpty()) {
        hide();
        return;
    }
    const QSize size = measure_size(sections_);
    const int w = size.width();
    const int h = size.height();

    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);

    // The left limit wins on a screen narrower than the bubble; the bottom
    // is not limited, so near the top the bubble may cover the dots.
    int x = anchor.x() - w / 2;
    // On an area 1920 wide starting at 0, a bubble 268 wide anchored at x 1900 would start at
    // 1766; right() is 1919, so the limit moves it to 1919 - 268 - 6 = 1645.
    x = std::min(x, area.right() - w - SCREEN_MARGIN);
    x = std::max(x, area.left() + SCREEN_MARGIN);
    const int y = std::max(anchor.y() - h - 14, area.top() + SCREEN_MARGIN);
    // The arrow follows the anchor when the bubble was shifted, but keeps 18 from either side: its
    // half width of 7 and the corner radius of 10 then fit, and its base stays on the straight
    // part of the bottom edge. In the case above, 1900 - 1645 = 255 is cut to 250.
    arrow_x_ = std::clamp(static_cast<double>(anchor.x() - x), 18.0, static_cast<double>(w - 18));

    setGeometry(x, y, w, h);
    show();
    // windowHandle() is null until the native window exists, so this has to follow show(); the
    // member limits it to one time.
    if (!input_passes_through_ && windowHandle()) {
        // Qt 6.4's X11 backend gives a window made with this flag no empty
        // input shape until the flag changes; setting it again once the
        // window exists lets the pointer through to the timeline beneath.
        windowHandle()->setFlag(Qt::WindowTransparentForInput, false);
        windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
        input_passes_through_ = true;
    }
    raise();
    // A bubble already on screen may keep its size and place, so the repaint with the new sections
    // is asked for explicitly.
    update();
}

// Only hides: sections() goes on returning the last sections shown.
void TimelineTooltipPopup::hide_now()
{
    hide();
}

void TimelineTooltipPopup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source mode overwrites the pixels, alpha included. Painting transparent in the usual mode
    // would change nothing and leave the previous picture in place.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const double w = width();
    const double h = height();
    painter.setPen(QPen(QColor(QLatin1String(BUBBLE_OUTLINE)), 1));
    painter.setBrush(QColor(QLatin1String(BUBBLE_COLOR)));
    if (composited_) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(0, 0, w, h - ARROW_HEIGHT), CORNER_RADIUS, CORNER_RADIUS);
        QPainterPath arrow;
        arrow.moveTo(arrow_x_ - 7, h - ARROW_HEIGHT);
        arrow.lineTo(arrow_x_ + 7, h - ARROW_HEIGHT);
        arrow.lineTo(arrow_x_, h - 1);
        arrow.closeSubpath();
        painter.drawPath(outline.united(arrow));
    } else {
        painter.setRenderHint(QPainter::Antialiasing, false);
        // One pixel less each way keeps the right and bottom lines of the frame inside the window.
        painter.drawRect(QRectF(0, 0, w - 1, h - 1));
        painter.setRenderHint(QPainter::Antialiasing);
    }

    const QFont title = title_font();
    const QFont meta = meta_font();
    const QFont detail = detail_font();
    const int text_width = width() - 24;
    int y = 10;
    for (qsizetype i = 0; i < sections_.size(); ++i) {
        const TimelineTooltipSection& section = sections_[i];
        // Text only: a title or detail is never read as markup.
        const QColor title_color(schedule_color_or_default(section.color));
        painter.setFont(title);
        painter.setPen(title_color);
        painter.drawText(QRect(12, y, text_width, 20), Qt::AlignLeft | Qt::AlignVCenter, section.title);
        y += 24;

        painter.setFont(meta);
        painter.setPen(QColor(QStringLiteral("#e5e7eb")));
        // boundingRect measures with the painter's current font, so the font has to be set before
        // it.
        const QRect meta_rect = painter.boundingRect(QRect(12, y, text_width, 100000), Qt::TextWordWrap, section.meta);
        painter.drawText(QRect(12, y, text_width, meta_rect.height()), Qt::TextWordWrap, section.meta);
        y += meta_rect.height() + 6;

        if (!section.detail.isEmpty()) {
            painter.setFont(detail);
            painter.setPen(QColor(QStringLiteral("#9ca3af")));
            const QRect detail_rect
                = painter.boundingRect(QRect(12, y, text_width, 100000), Qt::TextWordWrap, section.detail);
            painter.drawText(QRect(12, y, text_width, detail_rect.height()), Qt::TextWordWrap, section.detail);
            y += detail_rect.height() + 6;
        }

        // The separator stands between sections, so the last has none; its 12 matches the gap in
        // measure_size.
        if (i + 1 < sections_.size()) {
            painter.setPen(QPen(QColor(QStringLiteral("#303030")), 1));
            painter.drawLine(QPointF(12, y + 2), QPointF(w - 12, y + 2));
            y += 12;
        }
    }
}

TimelineTooltipPopup* _timeline_tooltip_popup()
{
    // Never destroyed: it lives until the process ends, like a tooltip.
    static TimelineTooltipPopup* popup = new TimelineTooltipPopup();
    return popup;
}

}  // namespace zorv
