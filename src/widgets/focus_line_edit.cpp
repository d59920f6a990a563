/*
 * Focus arms a flag and schedules a select-all; the next left press uses up the flag, and a key
 * press drops it.
 */
#include "focus_line_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace zorv {

FocusLineEdit::FocusLineEdit(QWidget* parent)
    : QLineEdit(parent)
{ }

void FocusLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    emit focused();
    select_all_on_next_press_ = true;
    QPointer<FocusLineEdit> self(this);
    // Delayed to the next turn of the event loop, because the click that brings focus still has
    // its press to handle, which would clear the selection.
    QTimer::singleShot(0, this, [self] {
        if (self && self->hasFocus())
            self->selectAll();
    });
}

void FocusLineEdit::mousePressEvent(QMouseEvent* event)
{
    const bool had_focus = hasFocus();
    const bool all_selected = hasSelectedText() && selectedText() == text();
    QLineEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // After Tab the text is already selected, so the first click keeps the caret that the base
    // class has just placed.
    if (!(had_focus && all_selected) && select_all_on_next_press_)
        selectAll();
    select_all_on_next_press_ = false;
}

void FocusLineEdit::keyPressEvent(QKeyEvent* event)
{
    select_all_on_next_press_ = false;
    QLineEdit::keyPressEvent(event);
}

}  // namespace zorv
