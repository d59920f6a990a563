/*
 * Sizes, places and fades a frameless text box next to a widget. Showing lays the text out first,
 * because the resulting size feeds the position, and only then moves the box and starts the
 * fade-in. One animation serves both directions, and hiding_ tells its finished handler which of
 * them has ended, so the flag has to be set or cleared whenever a fade is started or cut short.
 * The shared instance is created on demand and destroyed along with the application object.
 */
#include "instant_info_popup.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

QPoint _info_popup_position(
    const QPoint& anchor_point, const QSize& box, const std::optional<QRect>& available, const QPoint& owner_point)
{
    if (!available)
        return anchor_point;
    const QRect& a = *available;
    // The box is pulled left when it would cross the right limit: with a.right() at 1919 and a 200
    // px box, x is at most 1711.
    int x = std::min(anchor_point.x(), a.right() - box.width() - 8);
    const int y = std::min(std::max(anchor_point.y(), a.top() + 8), a.bottom() - box.height() - 8);
    // Only x comes from the owner point; y keeps the value worked out from the anchor.
    if (x < a.left() + 8)
        x = std::max(a.left() + 8, owner_point.x());
    return QPoint(x, y);
}

InstantInfoPopup::InstantInfoPopup()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput)
{
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("InstantInfoPopup"));
    setStyleSheet(QStringLiteral("QFrame#InstantInfoPopup { background: rgba(18, 18, 18, 245); "
                                 "border: 1px solid rgba(255,255,255,0.08); border-radius: 10px; }"
                                 "QFrame#InstantInfoPopup QLabel { background: transparent; color: #f5f5f4; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(0);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::RichText);
    // Without wrapping, the label's size hint follows the text's own line breaks, which
    // adjustSize() relies on.
    label_->setWordWrap(false);
    layout->addWidget(label_);

    effect_ = new QGraphicsOpacityEffect(this);
    effect_->setOpacity(0.0);
    setGraphicsEffect(effect_);
    animation_ = new QPropertyAnimation(effect_, "opacity", this);
    animation_->setDuration(FADE_MS);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // The signal arrives after a fade-in too, hence the test of the flag.
    connect(animation_, &QPropertyAnimation::finished, this, [this] {
        // Only the end of a fade-out hides the box.
        if (hiding_) {
            hide();
            hiding_ = false;
        }
    });
}

void InstantInfoPopup::show_html(QWidget* owner, QWidget* anchor, const QString& html_text)
{
    const QString text = html_text.trimmed();
    if (text.isEmpty() || !anchor) {
        hide_now();
        return;
    }
    // Cleared before the restart, so a fade-out that was under way can no longer end in hide().
    hiding_ = false;
    animation_->stop();
    label_->setText(text);
    adjustSize();
    const QSize box = size();

    // Starts 12 px right of the anchor and centres vertically: a 60 px anchor and a 40 px box give
    // an offset of 10. A box taller than the anchor would give a negative offset, so its top lines
    // up with the anchor's instead.
    const QPoint anchor_point
        = anchor->mapToGlobal(QPoint(anchor->width() + 12, std::max(0, (anchor->height() - box.height()) / 2)));
    // No screen is found when the point lies outside all of them, for example past the right edge
    // of the last one.
    QScreen* screen = QGuiApplication::screenAt(anchor_point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    std::optional<QRect> available;
    if (screen)
        available = screen->availableGeometry();
    QWidget* owner_widget = owner ? owner : anchor;
    const QPoint owner_point
        = owner_widget->mapToGlobal(QPoint(std::max(0, owner_widget->width() - box.width() - 12), 6));
    move(_info_popup_position(anchor_point, box, available, owner_point));

    show();
    raise();
    // Restarting from zero makes a box that is already visible fade in anew with its new text.
    effect_->setOpacity(0.0);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->start();
}

void InstantInfoPopup::hide_animated()
{
    if (!isVisible())
        return;
    hiding_ = true;
    animation_->stop();
    // Starts from the current opacity, so leaving a row halfway through the fade-in does not make
    // the box flash to full strength first.
    animation_->setStartValue(effect_->opacity());
    animation_->setEndValue(0.0);
    animation_->start();
}

void InstantInfoPopup::hide_now()
{
    animation_->stop();
    hiding_ = false;
    effect_->setOpacity(0.0);
    hide();
}

namespace {

// Becomes null by itself when the box is deleted, so the next request makes a new one.
QPointer<InstantInfoPopup> shared_popup;

void delete_shared_popup()
{
    delete shared_popup.data();
}

}  // namespace

InstantInfoPopup* _subrow_info_popup()
{
    // A parentless top-level window, gone with the application object.
    if (!shared_popup) {
        shared_popup = new InstantInfoPopup;
        // The routine runs while the application object is being destroyed, since a widget must
        // not outlive it. Deleting a null pointer does nothing, so a box that is already gone is
        // no problem.
        qAddPostRoutine(delete_shared_popup);
    }
    return shared_popup;
}

}  // namespace zorv
