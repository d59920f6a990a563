/*
 * Paints a row of icon tabs with a highlight that slides to the active one, and reports clicks on
 * them. A click only emits tab_changed; the active tab moves when set_active_tab or set_tabs is
 * called. Both the active and the hovered tab are held as indexes into the visible tabs, so they
 * must be brought up to date whenever that list changes. Painting and hit testing take their
 * positions from button_left, which keeps what is drawn and what is clickable aligned.
 */
#include "tab_switcher.h"

#include "shell_helpers.h"
#include "ui_texts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace zorv {
namespace {

QString icon_name_of(const QString& tab)
{
    if (tab == QLatin1String("clock"))
        return QStringLiteral("clock");
    if (tab == QLatin1String("rate"))
        return QStringLiteral("money");
    if (tab == QLatin1String("dashboard"))
        return QStringLiteral("dashboard");
    // Any id not matched above ends here, "prompts" among them.
    return QStringLiteral("prompt");
}

}  // namespace

AnimatedTabSwitcher::AnimatedTabSwitcher(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSwitcher"));
    tabs_ = default_title_tabs();
    for (const QString& tab : std::as_const(tabs_)) {
        const QString name = icon_name_of(tab);
        // The three tints of each tab are loaded once for all default tabs, so hiding or
        // reordering tabs later needs no new icons.
        icons_.insert(tab,
            {_load_lucide_icon(ICON_SIZE, QColor(0x60, 0x65, 0x70), name),
                _load_lucide_icon(ICON_SIZE, QColor(0xdd, 0xe1, 0xe8), name),
                _load_lucide_icon(ICON_SIZE, QColor(0x9a, 0xa0, 0xab), name)});
    }
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(ANIMATION_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step stores a fractional tab index, which paintEvent turns into a place between two
    // buttons.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        indicator_pos_ = value.toReal();
        update();
    });
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // show nothing.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    update_fixed_size();
}

void AnimatedTabSwitcher::update_fixed_size()
{
    const int n = std::max(1, int(tabs_.size()));
    setFixedSize(PADDING + n * BUTTON_WIDTH + (n - 1) * GAP + PADDING, PADDING + BUTTON_HEIGHT + PADDING);
}

// Keeps known, visible tabs in the given order, each once; a tab without a visibility entry counts
// as shown. For clock, rate, dashboard with rate hidden and active, the result is clock, dashboard
// with clock active.
void AnimatedTabSwitcher::set_tabs(
    const QStringList& order, const QMap<QString, bool>& visibility, const QString& active_tab)
{
    QStringList tabs;
    for (const QString& tab : order) {
        if (is_title_tab_id(tab) && visibility.value(tab, true) && !tabs.contains(tab))
            tabs << tab;
    }
    // The list must never be empty, since first() is called on it below.
    if (tabs.isEmpty())
        tabs << QStringLiteral("rate");
    tabs_ = tabs;
    if (hover_index_ >= tabs_.size())
        hover_index_ = -1;
    update_fixed_size();
    set_active_tab(tabs_.contains(active_tab) ? active_tab : tabs_.first());
    update();
}

// Selects the first tab when the id is not in the list. It does not emit tab_changed, so a handler
// of that signal can call it without a loop.
void AnimatedTabSwitcher::set_active_tab(const QString& tab)
{
    const qsizetype index = tabs_.indexOf(tab);
    active_index_ = index < 0 ? 0 : int(index);
    animation_->stop();
    // Starts from where the highlight is now, not from the previous tab. If it is at 0.4 on its
    // way to 1 and tab 2 is chosen, it runs from 0.4 to 2 without a jump.
    animation_->setStartValue(indicator_pos_);
    animation_->setEndValue(qreal(active_index_));
    animation_->start();
    update();
}

void AnimatedTabSwitcher::set_tooltips(
    const QString& clock, const QString& rate, const QString& dashboard, const QString& prompts)
{
    tooltips_.insert(QStringLiteral("clock"), clock);
    tooltips_.insert(QStringLiteral("rate"), rate);
    tooltips_.insert(QStringLiteral("dashboard"), dashboard);
    tooltips_.insert(QStringLiteral("prompts"), prompts);
}

QString AnimatedTabSwitcher::active_tab() const
{
    return active_index_ >= 0 && active_index_ < tabs_.size() ? tabs_[active_index_] : QString();
}

bool AnimatedTabSwitcher::is_sliding() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

// Takes a fractional index for the sliding highlight: 0.5 lies halfway between the first two
// buttons.
qreal AnimatedTabSwitcher::button_left(qreal index)
{
    return PADDING + index * (BUTTON_WIDTH + GAP);
}

// The left and top edges belong to a button, the right and bottom ones do not. Padding and the
// gaps between buttons give -1.
int AnimatedTabSwitcher::hit_test(const QPointF& point) const
{
    if (point.y() < PADDING || point.y() >= PADDING + BUTTON_HEIGHT)
        return -1;
    for (int i = 0; i < tabs_.size(); ++i) {
        const qreal left = button_left(i);
        if (point.x() >= left && point.x() < left + BUTTON_WIDTH)
            return i;
    }
    return -1;
}

void AnimatedTabSwitcher::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(QPen(QColor(0x2b, 0x2d, 0x31), 1));
    p.setBrush(QColor(0x11, 0x12, 0x14));
    // The half-pixel inset puts the one-pixel outline on pixel centres, so its straight sides stay
    // sharp with antialiasing.
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), 11, 11);

    if (hover_index_ >= 0 && hover_index_ < tabs_.size() && hover_index_ != active_index_) {
        p.setPen(QPen(QColor(0x2d, 0x30, 0x36), 1));
        p.setBrush(QColor(0x1b, 0x1d, 0x21));
        p.drawRoundedRect(QRectF(button_left(hover_index_), PADDING, BUTTON_WIDTH, BUTTON_HEIGHT), 8, 8);
    }

    // Drawn after the hover background and before the icons, so the highlight covers the first
    // while sliding and never hides an icon.
    p.setPen(QPen(QColor(0x5c, 0x60, 0x68), 1));
    p.setBrush(QColor(0x3a, 0x3d, 0x43));
    p.drawRoundedRect(QRectF(button_left(indicator_pos_), PADDING, BUTTON_WIDTH, BUTTON_HEIGHT), 8, 8);

    for (int i = 0; i < tabs_.size(); ++i) {
        const TabIcons icons = icons_.value(tabs_[i]);
        // The active icon changes tint at once, while the highlight may still be on its way.
        const QIcon& icon = i == active_index_ ? icons.on : (i == hover_index_ ? icons.hover : icons.off);
        const int left = int(std::floor(button_left(i) + BUTTON_WIDTH / 2.0 - ICON_SIZE / 2.0));
        icon.paint(&p, QRect(left, 9, ICON_SIZE, ICON_SIZE));
    }
}

void AnimatedTabSwitcher::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const int index = hit_test(event->position());
        if (index >= 0)
            emit tab_changed(tabs_[index]);
    }
    // Accepted even when no tab was hit, so the press does not go on to the parent widget.
    event->accept();
}

void AnimatedTabSwitcher::mouseMoveEvent(QMouseEvent* event)
{
    const int index = hit_test(event->position());
    // Acts only when the pointer enters another button or a gap, so moving within one button
    // neither repaints nor shows the tooltip again.
    if (index != hover_index_) {
        hover_index_ = index;
        const QString tip = index >= 0 ? tooltips_.value(tabs_[index]) : QString();
        if (!tip.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), tip, this);
        else
            QToolTip::hideText();
        update();
    }
    event->accept();
}

void AnimatedTabSwitcher::leaveEvent(QEvent* event)
{
    if (hover_index_ != -1) {
        hover_index_ = -1;
        update();
    }
    QWidget::leaveEvent(event);
}

}  // namespace zorv
