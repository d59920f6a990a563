/*
 * Remembers where a left press landed and emits drag_requested for each left-button move that is
 * far enough from that point.
 */
#include "drag_handle_button.h"

#include <QApplication>
#include <QMouseEvent>

namespace zorv {

DragHandleButton::DragHandleButton(QWidget* parent)
    : QPushButton(QStringLiteral("≡"), parent)
{
    // The style sheet's HandleButton rules find the button by this name.
    setObjectName(QStringLiteral("HandleButton"));
    setCursor(Qt::SizeAllCursor);
}

void DragHandleButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press_pos_ = event->position().toPoint();
    QPushButton::mousePressEvent(event);
}

void DragHandleButton::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        // Horizontal and vertical distance add up: 6 right and 5 down count as 11, enough where
        // the start distance is 10.
        if ((event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance())
            emit drag_requested();
    }
    QPushButton::mouseMoveEvent(event);
}

}  // namespace zorv
