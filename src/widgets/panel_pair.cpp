/*
 * Lays two panels out in one box layout and flips its direction when the width no longer holds
 * both. Resizes and layout requests both end in restack_if_needed(), which compares the pair's
 * width with what the panels prefer.
 */
#include "panel_pair.h"

#include <QBoxLayout>
#include <QEvent>
#include <algorithm>

namespace zorv {

int least_width(const QWidget* widget)
{
    // An explicit minimum width takes precedence over the hint, even when it is the smaller one.
    return widget->minimumWidth() > 0 ? widget->minimumWidth() : widget->minimumSizeHint().width();
}

namespace {

int preferred_width(const QWidget* widget)
{
    return std::max(least_width(widget), widget->sizeHint().width());
}

}  // namespace

PanelPair::PanelPair(QWidget* first, QWidget* second, int spacing, QWidget* parent, QWidget* divider)
    : QWidget(parent)
    , first_(first)
    , second_(second)
    , divider_(divider)
{
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(spacing);
    // The pair's own minimum is the stacked one (minimumSizeHint), not the side-by-side sum.
    box_->setSizeConstraint(QLayout::SetNoConstraint);
    first_->setParent(this);
    second_->setParent(this);
    box_->addWidget(first_, 1);
    if (divider_) {
        divider_->setParent(this);
        box_->addWidget(divider_);
    }
    box_->addWidget(second_, 1);
}

QSize PanelPair::minimumSizeHint() const
{
    int width = 0;
    for (const QWidget* panel : {first_, second_}) {
        if (!panel->isHidden())
            width = std::max(width, least_width(panel));
    }
    // The height follows the box's current direction, so it changes when the pair stacks.
    return {width, box_->minimumSize().height()};
}

void PanelPair::restack_if_needed()
{
    const bool both = !first_->isHidden() && !second_->isHidden();
    // The divider brings a second gap with it: panels of 300 and 200, spacing 10 and a divider of
    // 1 need 300 + 200 + 10 + 11 = 521, so the pair stacks at 520.
    const int divider = divider_ ? divider_->sizeHint().width() + box_->spacing() : 0;
    const int side_by_side = preferred_width(first_) + preferred_width(second_) + box_->spacing() + divider;
    const bool stacked = both && width() < side_by_side;
    if (divider_)
        divider_->setVisible(both && !stacked);
    // stacked_ mirrors the box's direction; a layout request that changes nothing ends here.
    if (stacked == stacked_)
        return;
    stacked_ = stacked;
    box_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void PanelPair::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    restack_if_needed();
}

bool PanelPair::event(QEvent* event)
{
    // Panels whose texts or rows changed may now need more or less room.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        restack_if_needed();
    return handled;
}

}  // namespace zorv
