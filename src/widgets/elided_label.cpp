#include "elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace zorv {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode)
    : ElidedLabel(QString(), parent, mode)
{ }

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(text, parent)
    , mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QRect ElidedLabel::text_rect() const
{
    // Where QLabel itself lays out its text: inside the margin, and beside
    // the indent on the aligned side. A label with a frame and no indent of
    // its own is indented by half an "x".
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    int indent_px = indent();
    if (indent_px < 0 && frameWidth() > 0)
        indent_px = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    if (indent_px > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft)
            area.setLeft(area.left() + indent_px);
        if (align & Qt::AlignRight)
            area.setRight(area.right() - indent_px);
    }
    return area;
}

int ElidedLabel::text_width() const
{
    return std::max(0, text_rect().width());
}

QString ElidedLabel::shown_text() const
{
    return fontMetrics().elidedText(text(), mode_, text_width());
}

bool ElidedLabel::is_elided() const
{
    return shown_text() != text();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis and a character before it; the rest may be cut.
    const QSize full = QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("M…")) + m.left() + m.right() + 2 * margin();
    return {std::min(full.width(), least), full.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    if (!is_elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, text_rect(), (int(alignment()) & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft,
        palette(), isEnabled(), shown_text(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (is_elided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

}  // namespace zorv
