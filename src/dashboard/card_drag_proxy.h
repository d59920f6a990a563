#pragma once

// Lets the user pick a dashboard card up by pressing anywhere on it that is
// not an input control and dragging. The proxy only recognises the gesture
// and calls back; the card then asks its host for the drag.

#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

namespace zorv {

// A widget with this dynamic property set to true keeps its own mouse
// gestures (the timeline canvas pans on drag).
inline constexpr char NO_CARD_DRAG_PROPERTY[] = "_no_card_drag";

// Buttons, text fields, scroll areas and bars, sliders, text views, combo
// boxes, currency pickers, and widgets marked with NO_CARD_DRAG_PROPERTY.
bool is_card_drag_interactive(const QWidget* widget);

class CardDragProxy final : public QObject
{
    Q_OBJECT
public:
    // Watches the card and every widget inside it at this moment; widgets
    // made later reach it through their watched ancestors. Lives as long as
    // the card (its parent).
    CardDragProxy(QWidget* card, std::function<void()> callback);

    bool is_armed() const { return armed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* card_;
    std::function<void()> callback_;
    QPoint start_;
    bool armed_ = false;
};

}  // namespace zorv
