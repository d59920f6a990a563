/*
 * Lays out the bar's widgets, passes their signals on as its own and moves the window on a left
 * drag. Most of the logic sizes the update button: set_update_state stores the label and busy
 * flag, and fit_update_button derives the text, tooltip, width and the title's visibility from
 * them and the free width. That runs again on each resize, so it starts from the stored label, not
 * from the shortened text on the button. When the window system does not take over a drag,
 * drag_offset_ holds the grab point until a release.
 */
#include "title_bar.h"

#include "shell_helpers.h"
#include "tab_switcher.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QWindow>
#include <algorithm>
#include <limits>

namespace zorv {
namespace {

const QColor BUTTON_ICON_COLOR(0xc4, 0xc4, 0xc4);
const QColor UPDATE_ICON_COLOR(0x86, 0xef, 0xac);

QPushButton* make_button(QWidget* parent, const QString& icon, const QColor& color, const QString& object_name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(object_name);
    button->setIcon(_load_lucide_icon(18, color, icon));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(30, 30);
    // A click on the bar leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

TitleBar::TitleBar(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("TitleBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 6, 6);
    layout->setSpacing(6);

    icon_label = new QLabel(this);
    icon_label->setFixedSize(18, 18);
    title_label = new QLabel(this);
    title_label->setObjectName(QStringLiteral("WindowTitle"));
    tab_switch = new AnimatedTabSwitcher(this);
    connect(tab_switch, &AnimatedTabSwitcher::tab_changed, this, &TitleBar::tab_changed);

    update_button
        = make_button(this, QStringLiteral("download"), UPDATE_ICON_COLOR, QStringLiteral("UpdateToolButton"));
    update_button->hide();
    settings_button = make_button(this, QStringLiteral("gear"), BUTTON_ICON_COLOR, QStringLiteral("ToolButton"));
    pin_button = make_button(this, QStringLiteral("pin"), BUTTON_ICON_COLOR, QStringLiteral("ToolButton"));
    pin_button->setCheckable(true);
    min_button = make_button(this, QStringLiteral("min"), BUTTON_ICON_COLOR, QStringLiteral("TitleButton"));
    max_button = make_button(this, QStringLiteral("max"), BUTTON_ICON_COLOR, QStringLiteral("TitleButton"));
    close_button = make_button(this, QStringLiteral("close"), BUTTON_ICON_COLOR, QStringLiteral("CloseButton"));

    connect(update_button, &QPushButton::clicked, this, &TitleBar::update_requested);
    connect(settings_button, &QPushButton::clicked, this, &TitleBar::settings_requested);
    // toggled also fires when code changes the check state, which is why set_stay_on_top blocks
    // the button's signals.
    connect(pin_button, &QPushButton::toggled, this, &TitleBar::stay_on_top_toggled);
    connect(min_button, &QPushButton::clicked, this, &TitleBar::minimize_requested);
    connect(max_button, &QPushButton::clicked, this, &TitleBar::maximize_requested);
    connect(close_button, &QPushButton::clicked, this, &TitleBar::close_requested);

    layout->addWidget(icon_label);
    layout->addWidget(title_label);
    layout->addWidget(tab_switch);
    // The spacer takes the slack and keeps the buttons at the right edge. It can shrink to
    // nothing, so in room_for_update_button it costs only a gap.
    layout->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(update_button);
    layout->addWidget(pin_button);
    layout->addWidget(settings_button);
    layout->addWidget(min_button);
    layout->addWidget(max_button);
    layout->addWidget(close_button);
}

void TitleBar::set_active_tab(const QString& tab)
{
    tab_switch->set_active_tab(tab);
}

void TitleBar::set_icon(const QIcon& icon)
{
    // Passing the label's pixel ratio gets a pixmap with enough pixels for a scaled display. It is
    // read now, so a later change of ratio needs a new call.
    icon_label->setPixmap(icon.pixmap(QSize(16, 16), icon_label->devicePixelRatioF()));
}

void TitleBar::set_stay_on_top(bool enabled)
{
    const bool was_blocked = pin_button->blockSignals(true);
    pin_button->setChecked(enabled);
    // Puts back the earlier state instead of plain false, so a caller's own block stays in force.
    pin_button->blockSignals(was_blocked);
}

void TitleBar::set_update_state(bool available, const QString& label, bool busy)
{
    const bool shown = available || busy;
    update_button->setVisible(shown);
    update_label_ = shown ? label : QString();
    update_busy_ = busy;
    if (shown)
        update_button->setIcon(_load_lucide_icon(18, UPDATE_ICON_COLOR, QStringLiteral("download")));
    // Comes last because it reads the visibility, label and busy flag set above.
    fit_update_button();
}

// The width the bar leaves the update button: the bar's width less its
// margins, the gaps and every other item it shows. A bar that is a window of
// its own grows to what it holds, so it sets no bound.
int TitleBar::room_for_update_button(bool with_title) const
{
    if (isWindow())
        return std::numeric_limits<int>::max();
    const QMargins margins = layout()->contentsMargins();
    int room = width() - margins.left() - margins.right();
    int items = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        QLayoutItem* item = layout()->itemAt(i);
        QWidget* widget = item->widget();
        // The title is counted by the argument, not by its visibility, because fit_update_button
        // changes that visibility from this very result.
        if (widget == title_label) {
            if (!with_title)
                continue;
        } else if (widget && widget->isHidden() && widget != update_button) {
            continue;
        }
        // The update button counts for its gap, but its width is left out since that is what is
        // being worked out.
        ++items;
        if (widget != update_button)
            room -= item->minimumSize().width();
    }
    // With all ten items shown, nine gaps of 6 take 54 pixels. Leaving out the title frees its
    // minimum width and one gap. The result can be negative in a very narrow bar.
    return room - std::max(0, items - 1) * layout()->spacing();
}

void TitleBar::fit_update_button()
{
    // isHidden is false for a button that was shown while the bar itself is not yet on screen, so
    // the label is fitted before the window appears; isVisible would be false there.
    if (update_button->isHidden()) {
        update_button->setText(QString());
        update_button->setToolTip(QString());
        update_button->setFixedSize(30, 30);
        title_label->setVisible(true);
        return;
    }
    const QString& label = update_label_;
    const QFontMetrics metrics(update_button->font());
    // The 42 is the width kept for everything but the text. The same number is taken off again
    // below when the label is shortened, so the two must change together.
    const int wanted = label.isEmpty() ? 30 : metrics.horizontalAdvance(label) + 42;
    // The title gives way only once the button is down to its icon.
    int room = room_for_update_button(true);
    const bool with_title = room >= 30;
    if (!with_title)
        room = room_for_update_button(false);
    title_label->setVisible(with_title);
    // A wanted width of 200 becomes 120 with room for 120, and 148 with room for 500. With room
    // for only 10 it stays at 30, the width of the bare icon.
    const int width = std::clamp(std::min(wanted, room), 30, 148);
    // A label wider than the button is shortened with "…" instead of being
    // cut off mid-letter; a progress label keeps its end, where the number is.
    // Less room than a few letters shows the icon alone.
    QString text = label;
    if (wanted > width) {
        text = metrics.elidedText(label, update_busy_ ? Qt::ElideLeft : Qt::ElideRight, width - 42);
        // At width 30 the text would have -12 pixels, so it is cleared here.
        if (width - 42 < metrics.horizontalAdvance(QStringLiteral("M…M")))
            text.clear();
    }
    update_button->setText(text);
    // An empty label equals the empty text, so a button without a label gets no tooltip.
    update_button->setToolTip(text == label ? QString() : label);
    update_button->setFixedSize(width, 30);
}

void TitleBar::set_update_available(bool available)
{
    // This also drops a label and busy flag set earlier.
    set_update_state(available, QString(), false);
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // If the system takes the move, drag_offset_ stays empty, so mouseMoveEvent leaves the
        // window alone and is_dragging stays false.
        QWidget* win = window();
        QWindow* handle = win->windowHandle();
        // Let the window manager move the window where it can; it keeps the
        // window on screen itself. Elsewhere move it by hand.
        if (!(handle && !win->isMaximized() && handle->startSystemMove()))
            drag_offset_ = event->globalPosition().toPoint() - win->frameGeometry().topLeft();
    }
    QFrame::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    QWidget* win = window();
    if (drag_offset_ && !win->isMaximized()) {
        // Pressed at (500, 110) with the frame at (400, 100), the offset is (100, 10). A cursor at
        // (520, 130) then proposes (420, 120), which is clamped before the move.
        const QPoint proposed = event->globalPosition().toPoint() - *drag_offset_;
        win->move(clamp_window_top_left_for_move(win, proposed));
    }
    QFrame::mouseMoveEvent(event);
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends the drag, not just the left one.
    drag_offset_.reset();
    QFrame::mouseReleaseEvent(event);
}

void TitleBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fit_update_button();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit maximize_requested();
    QFrame::mouseDoubleClickEvent(event);
}

}  // namespace zorv
