/*
 * Draws a chevron button that turns between 0 degrees (collapsed) and 90 degrees (expanded).
 * set_expanded() either sets the angle directly or lets the animation drive the "angle" property,
 * and a changed angle shows through a repaint. The caller passes the state in; nothing here reacts
 * to clicks.
 */
#include "prompts/collapse_arrow_button.h"

#include "prompts/prompt_page_helpers.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QSvgRenderer>

namespace zorv {

CollapseArrowButton::CollapseArrowButton(bool expanded, QWidget* parent)
    : QPushButton(parent)
    , angle_(expanded ? 90.0 : 0.0)
{
    setObjectName(QStringLiteral("PromptChevronButton"));
    setFixedSize(28, 28);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("收起/展开"));
    // Every version block has a chevron: they share one parsed drawing.
    static QByteArray svg = _prompt_icon_svg(QStringLiteral("chevron-right"), QColor(PROMPT_ICON_COLOR));
    renderer_ = new QSvgRenderer(svg, this);
    animation_ = new QPropertyAnimation(this, "angle", this);
    animation_->setDuration(TURN_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
}

CollapseArrowButton::~CollapseArrowButton() = default;

void CollapseArrowButton::set_angle(qreal value)
{
    angle_ = value;
    update();
}

void CollapseArrowButton::set_expanded(bool expanded, bool animated)
{
    const qreal target = expanded ? 90.0 : 0.0;
    // Stopped even for a direct change, or a running turn would overwrite the new angle.
    animation_->stop();
    if (!animated) {
        set_angle(target);
        return;
    }
    // Starts from the present angle, so a turn reversed at 40 degrees runs from 40 back to 0
    // without a jump.
    animation_->setStartValue(angle_);
    animation_->setEndValue(target);
    animation_->start();
}

void CollapseArrowButton::paintEvent(QPaintEvent* event)
{
    // The base class paints the button first, so the arrow lies on top; with an invalid drawing
    // the plain button remains.
    QPushButton::paintEvent(event);
    if (!renderer_->isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // Moves the origin to the middle so the arrow turns about its own centre. The 16-pixel square
    // from -8 to 8 then leaves 6 pixels on each side of the 28-pixel button.
    painter.translate(centre);
    painter.rotate(angle_);
    renderer_->render(&painter, QRectF(-8, -8, 16, 16));
}

}  // namespace zorv
