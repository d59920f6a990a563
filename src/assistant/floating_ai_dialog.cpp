/*
 * Makes the assistant a frameless tool window that hides on a press outside it or on Escape. While
 * it is shown it filters the events of the whole application: showing installs the filter, hiding
 * and destruction remove it, and _tracking_clicks keeps that to one installation at a time.
 * Presses and keys pass the filter before their receivers see them, and both ways out lead through
 * _dismiss.
 */
#include "assistant/floating_ai_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zorv {

FloatingAIDialog::FloatingAIDialog(QWidget* parent)
    : AssistantWindowBase(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(false);
}

FloatingAIDialog::~FloatingAIDialog()
{
    stop_tracking();
}

void FloatingAIDialog::stop_tracking()
{
    if (_tracking_clicks && qApp)
        qApp->removeEventFilter(this);
    _tracking_clicks = false;
}

void FloatingAIDialog::showEvent(QShowEvent* event)
{
    AssistantWindowBase::showEvent(event);
    if (!_tracking_clicks && qApp) {
        qApp->installEventFilter(this);
        _tracking_clicks = true;
    }
    emit visibility_changed(true);
}

void FloatingAIDialog::hideEvent(QHideEvent* event)
{
    AssistantWindowBase::hideEvent(event);
    stop_tracking();
    emit visibility_changed(false);
}

QList<QWidget*> FloatingAIDialog::_safe_click_widgets() const
{
    return {const_cast<FloatingAIDialog*>(this)};
}

void FloatingAIDialog::_dismiss()
{
    hide();
}

QRect FloatingAIDialog::screen_rect(const QWidget* widget)
{
    // A top-level window's frame geometry is already in screen coordinates; a child's position has
    // to be mapped.
    if (widget->isWindow())
        return widget->frameGeometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

bool FloatingAIDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress)
        return AssistantWindowBase::eventFilter(watched, event);
    if (!isVisible())
        return false;
    QWidget* popup = QApplication::activePopupWidget();
    // With another popup open, such as a menu, the press or key is meant for that one.
    if (popup && popup != this)
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != this)
        return false;

    if (type == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPointF global = press->globalPosition();
        // An application filter meets one press several times, once for each object it is
        // delivered to. Equal time and position mark the repeats, so a press is judged once.
        if (handled_a_press_ && press->timestamp() == last_press_timestamp_ && global == last_press_position_)
            return false;
        handled_a_press_ = true;
        last_press_timestamp_ = press->timestamp();
        last_press_position_ = global;
        const QPoint point = global.toPoint();
        for (const QWidget* widget : _safe_click_widgets()) {
            if (widget && widget->isVisible() && screen_rect(widget).contains(point))
                return false;
        }
        _dismiss();
        return false;  // the press still reaches what was pressed
    }

    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape)
        return false;
    _dismiss();
    // Escape is consumed here, so the focused widget does not act on it too.
    return true;
}

}  // namespace zorv
