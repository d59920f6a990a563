/*
 * Draws one line of plain text with its search matches marked. set_line() turns text and query
 * into ranges and asks for a repaint; paintEvent() shapes the text when layout_ is empty, keeps
 * the result there and lays the ranges over it as formats. An empty layout_ is the one sign that
 * the text must be shaped again, so a change of text or font has to reset it.
 */
#include "prompts/highlighted_line.h"

#include "prompts/prompt_page_helpers.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace zorv {

HighlightedLine::HighlightedLine(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

HighlightedLine::~HighlightedLine() = default;

void HighlightedLine::set_line(const QString& text, const QString& query)
{
    if (text == text_ && query == query_) {
        return;
    }
    if (text != text_) {
        text_ = text;
        layout_.reset();  // the same text keeps its shaped line; only the marks move
    }
    query_ = query;
    const QList<std::pair<int, int>> marked = _highlight_ranges(text_, query_);
    // A query that gives the same ranges needs no repaint. A missing layout means new text, which
    // repaints even when both range lists are empty.
    if (marked != marked_ || !layout_) {
        marked_ = marked;
        update();
    }
}

QString HighlightedLine::text() const
{
    return _highlight_html(text_, query_);
}

QSize HighlightedLine::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize HighlightedLine::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).height()};
}

void HighlightedLine::changeEvent(QEvent* event)
{
    // The layout keeps the font it was built with, and the size hints are measured from the font
    // as well.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        layout_.reset();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void HighlightedLine::paintEvent(QPaintEvent*)
{
    if (text_.isEmpty()) {
        return;
    }
    if (!layout_) {
        layout_ = std::make_unique<QTextLayout>(text_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout_->setTextOption(option);
        layout_->beginLayout();
        QTextLine line = layout_->createLine();
        if (line.isValid()) {
            line.setLeadingIncluded(true);
            line.setPosition(QPointF(0, 0));
        }
        layout_->endLayout();
    }
    // The marks are drawn over the shaped line, as a selection is.
    QList<QTextLayout::FormatRange> marks;
    marks.reserve(marked_.size());
    for (const auto& [start, length] : std::as_const(marked_)) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = length;
        range.format.setBackground(QColor(QLatin1StringView(HIGHLIGHT_BACKGROUND)));
        range.format.setForeground(QColor(QLatin1StringView(HIGHLIGHT_TEXT)));
        marks.append(range);
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const qreal height = layout_->boundingRect().height();
    // Centres the line: a 16 px line in a 20 px widget starts at y = 2. A line taller than the
    // widget starts at 0, which keeps its top in view.
    layout_->draw(&painter, QPointF(0, std::max<qreal>(0, (this->height() - height) / 2)), marks);
}

}  // namespace zorv
