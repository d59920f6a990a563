/*
 * Builds the row and turns its pointer, drag and drop states into colours. Each state has a
 * progress value between 0 and 1, moved by its own animation; each step stores the value and asks
 * for a repaint, and painting mixes the colours from whatever the values are at that moment. The
 * states run independently, so a row can be hovered, lifted and a drop target at once. The row
 * only reports a drag request with itself as the argument; the drag and drop flags are set from
 * outside.
 */
#include "shell/settings/settings_title_tab_row.h"

#include "widgets/drag_handle_button.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

namespace zorv {
namespace {

const QColor CARD_REST(0x23, 0x23, 0x23);
const QColor CARD_HOVER(0x27, 0x29, 0x2d);
const QColor CARD_LIFT(0x2b, 0x30, 0x2c);
// Nearly transparent, unlike the other fills, so a full drop target lets its shadow and background
// show through.
const QColor CARD_DROP(74, 222, 128, 28);
const QColor BORDER_REST(0x2d, 0x2d, 0x2d);
const QColor BORDER_HOVER(0x37, 0x3b, 0x42);
const QColor BORDER_ACCENT(74, 222, 128, 220);

}  // namespace

SettingsTitleTabRow::SettingsTitleTabRow(const QString& tab_id, const QString& text, bool visible, QWidget* parent)
    : QFrame(parent)
    , tab_id_(tab_id)
{
    setObjectName(QStringLiteral("SettingsTitleTabRow"));
    setMouseTracking(true);
    setMinimumHeight(42);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 10, 6);
    layout->setSpacing(8);

    handle_button = new DragHandleButton(this);
    handle_button->setFixedSize(22, 22);
    connect(handle_button, &DragHandleButton::drag_requested, this, [this] { emit drag_requested(this); });
    layout->addWidget(handle_button);

    visible_checkbox = new QCheckBox(this);
    visible_checkbox->setObjectName(QStringLiteral("SettingsTitleTabCheck"));
    visible_checkbox->setFixedHeight(18);
    visible_checkbox->setChecked(visible);
    layout->addWidget(visible_checkbox);

    label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("SettingsTitleTabLabel"));
    layout->addWidget(label, 1);

    hover_anim_ = make_animation(HOVER_MS, &hover_progress_);
    lift_anim_ = make_animation(LIFT_MS, &lift_progress_);
    drop_anim_ = make_animation(DROP_MS, &drop_progress_);
}

// The pointer must refer to a member of this row: the lambda writes through it on every step. The
// animation is a child of the row, so it does not outlive that member.
QVariantAnimation* SettingsTitleTabRow::make_animation(int duration_ms, qreal* progress)
{
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(duration_ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, progress](const QVariant& value) {
        *progress = value.toReal();
        update();
    });
    return animation;
}

void SettingsTitleTabRow::animate(QVariantAnimation* animation, qreal from, qreal to)
{
    // Restarting from the value reached so far turns a reversal mid-way into
    // a smooth return instead of a jump.
    animation->stop();
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

void SettingsTitleTabRow::set_label(const QString& text)
{
    label->setText(text);
}

void SettingsTitleTabRow::set_drag_active(bool active)
{
    // A repeated call with the same state must not restart the animation, which would stretch it
    // out again.
    if (drag_active_ == active)
        return;
    drag_active_ = active;
    animate(lift_anim_, lift_progress_, active ? 1.0 : 0.0);
}

void SettingsTitleTabRow::set_drop_target(bool active)
{
    if (drop_target_ == active)
        return;
    drop_target_ = active;
    animate(drop_anim_, drop_progress_, active ? 1.0 : 0.0);
}

void SettingsTitleTabRow::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    animate(hover_anim_, hover_progress_, 1.0);
    QFrame::enterEvent(event);
}

void SettingsTitleTabRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    animate(hover_anim_, hover_progress_, 0.0);
    QFrame::leaveEvent(event);
}

QColor SettingsTitleTabRow::_mix_color(const QColor& a, const QColor& b, qreal t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Works the same in both directions: alpha going from 255 to 28 at t 0.5 gives 141.5, which is
    // cut to 141.
    auto mix = [t](int x, int y) { return int(x + (y - x) * t); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

// The order of the layers matters. Hover is the base, a full lift covers 75% of it, and drop comes
// last, so at full progress it replaces the other two.
QColor SettingsTitleTabRow::card_fill() const
{
    QColor fill = _mix_color(CARD_REST, CARD_HOVER, hover_progress_);
    fill = _mix_color(fill, CARD_LIFT, 0.75 * lift_progress_);
    return _mix_color(fill, CARD_DROP, drop_progress_);
}

QColor SettingsTitleTabRow::card_border() const
{
    const QColor border = _mix_color(BORDER_REST, BORDER_HOVER, hover_progress_);
    // The stronger of lift and drop decides, so they do not add up. A full lift alone moves red
    // from 45 towards 74 by 55%, to 60, while a full drop gives the plain accent.
    return _mix_color(border, BORDER_ACCENT, std::max(0.55 * lift_progress_, drop_progress_));
}

void SettingsTitleTabRow::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for half of the 1.15 pen, so the border is not cut off at the
        // widget's edge.
        const QRectF card = QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8);

        painter.setPen(Qt::NoPen);
        // Lifting darkens the shadow from alpha 28 to 82 and moves it from 3 to 6 pixels down. It
        // is drawn first, so the card covers it.
        painter.setBrush(QColor(0, 0, 0, int(28 + 54 * lift_progress_)));
        painter.drawRoundedRect(card.translated(0, 3 + 3 * lift_progress_), 13, 13);

        painter.setPen(QPen(card_border(), 1.15));
        painter.setBrush(card_fill());
        painter.drawRoundedRect(card, 12, 12);
    }
    QFrame::paintEvent(event);
}

}  // namespace zorv
