/*
 * Adds to the plain text editor a send key, a measured content height and focus signals, and
 * paints the round button beside it. The editor only emits signals and leaves sending and borders
 * to whoever connects them. The button keeps its fill colour in a member that follows the enabled
 * state, and the paint code reads only that member.
 */
#include "assistant/composer_widgets.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <cmath>

namespace zorv {

ComposerEdit::ComposerEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{ }

int ComposerEdit::content_height() const
{
    const QTextDocument* doc = document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // The margin counts twice, for top and bottom. The sum is rounded up at the end, so 52.2 gives
    // 53 and the last line is not clipped.
    qreal height = 2 * doc->documentMargin();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        height += layout->blockBoundingRect(block).height();
    return static_cast<int>(std::ceil(height));
}

void ComposerEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(event->modifiers() & Qt::ShiftModifier)) {
        // Returning before the base class keeps the line break out of the text, so the receiver of
        // the signal reads the message as typed.
        event->accept();
        emit submit_requested();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerEdit::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    emit focus_in();
}

void ComposerEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    emit focus_out();
}

SendButton::SendButton(QWidget* parent)
    : QPushButton(parent)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    sync_fill();
}

void SendButton::sync_fill()
{
    fill_ = isEnabled() ? QColor(0xff, 0xff, 0xff) : QColor(0x3a, 0x3a, 0x3a);
}

void SendButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The fill is cached, so it has to be recomputed here before the repaint, or the old colour
    // would stay.
    if (event->type() == QEvent::EnabledChange) {
        sync_fill();
        update();
    }
}

void SendButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawEllipse(circle);

    // In the 30 px button the inner rectangle is 28 px wide from 1, so the centre is 1 + 14 = 15.
    // The shaft runs from (15, 20) up to (15, 11), and the two arms start at (11, 15) and (19,
    // 15).
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int cx = inner.left() + inner.width() / 2;
    const int cy = inner.top() + inner.height() / 2;
    QPen pen(QColor(0x0d, 0x0d, 0x0d));
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(cx, cy + 5), QPointF(cx, cy - 4));
    painter.drawLine(QPointF(cx - 4, cy), QPointF(cx, cy - 4));
    painter.drawLine(QPointF(cx + 4, cy), QPointF(cx, cy - 4));
}

}  // namespace zorv
