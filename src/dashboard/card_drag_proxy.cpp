#include "card_drag_proxy.h"

#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTextBrowser>

namespace zorv {

bool is_card_drag_interactive(const QWidget* widget)
{
    if (!widget)
        return false;
    if (widget->property(NO_CARD_DRAG_PROPERTY).toBool())
        return true;
    return qobject_cast<const QPushButton*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || qobject_cast<const QScrollArea*>(widget) || qobject_cast<const QScrollBar*>(widget)
        || qobject_cast<const QSlider*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QTextBrowser*>(widget) || qobject_cast<const QComboBox*>(widget)
        || qobject_cast<const SearchableCurrencyPicker*>(widget);
}

CardDragProxy::CardDragProxy(QWidget* card, std::function<void()> callback)
    : QObject(card)
    , card_(card)
    , callback_(std::move(callback))
{
    if (!card)
        return;
    card->installEventFilter(this);
    for (QWidget* child : card->findChildren<QWidget*>())
        child->installEventFilter(this);
}

namespace {

// Whether the pointer event at `pos` (in `receiver`'s coordinates) belongs to
// an input control: the receiver itself, or the control under the pointer
// inside it (an event that a child left unhandled reaches its parent).
// Only the widgets from there up to the card count: the card itself may well
// stand inside a scroll area.
bool hits_interactive(QWidget* receiver, const QPoint& pos, const QWidget* card)
{
    for (QWidget* w = receiver->childAt(pos); w && w != receiver; w = w->parentWidget()) {
        if (is_card_drag_interactive(w))
            return true;
    }
    for (QWidget* w = receiver; w; w = w->parentWidget()) {
        if (is_card_drag_interactive(w))
            return true;
        if (w == card || w->isWindow())
            break;
    }
    return false;
}

}  // namespace

bool CardDragProxy::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    if (hits_interactive(widget, static_cast<QMouseEvent*>(event)->position().toPoint(), card_))
        return false;
    switch (type) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            start_ = press->globalPosition().toPoint();
            armed_ = true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        if (!armed_ || !(move->buttons() & Qt::LeftButton))
            return false;
        if ((move->globalPosition().toPoint() - start_).manhattanLength() < QApplication::startDragDistance())
            return false;
        armed_ = false;
        // The host's drag runs its own event loop to the end inside this call.
        if (callback_)
            callback_();
        return true;
    }
    case QEvent::MouseButtonRelease:
        armed_ = false;
        return false;
    default:
        return false;
    }
}

}  // namespace zorv
