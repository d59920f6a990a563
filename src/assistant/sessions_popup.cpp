/*
 * Shows the saved chat sessions in a small frameless window and reports which one is opened or
 * deleted. The constructor builds the fixed parts; set_sessions then replaces all rows at once
 * through make_row and remembers the shown ids, so that the next call can fade in only new ones.
 * Clicks change no session data here: they lead to session_selected or session_deleted, and the
 * rows stay until set_sessions runs again. present_from shows the window and then places it near
 * the widget it is given.
 */
#include "assistant/sessions_popup.h"

#include "assistant/ai_texts.h"
#include "compat/text_util.h"
#include "widgets/compositing.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

namespace {

// Puts an opacity effect on the row and returns an animation of it, which the caller fills with
// values and starts. The row owns both, so deleting the row also ends the animation, and its
// finished handler does not run.
QPropertyAnimation* opacity_animation(QWidget* row, int duration_ms)
{
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(1.0);
    row->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", row);
    animation->setDuration(duration_ms);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    return animation;
}

}  // namespace

AISessionsDialog::AISessionsDialog(const QString& lang, QWidget* parent)
    : QDialog(parent)
    , lang_(lang)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Without a translucent window, the 8 px margin and the area outside the shell's rounded
    // corners would be painted as an opaque rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setObjectName(QStringLiteral("AISessionsDialog"));
    resize(WIDTH, HEIGHT);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(0);
    auto* shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("AISessionsShell"));
    // The object name in the selector keeps the border off child widgets: QLabel is a QFrame too,
    // and a plain QFrame rule would frame the labels.
    shell->setStyleSheet(QStringLiteral(
        "QFrame#AISessionsShell { background: #282622; border: 1px solid #403c35; border-radius: 10px; }"));
    outer->addWidget(shell);
    square_without_compositor(this, QColor(0x28, 0x26, 0x22), shell, outer);
    auto* layout = new QVBoxLayout(shell);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* title = new QLabel(_tr(lang_, QStringLiteral("历史会话"), QStringLiteral("Chat History")), shell);
    title->setObjectName(QStringLiteral("AISessionsTitle"));
    title->setStyleSheet(QStringLiteral("QLabel#AISessionsTitle { color: #f5f5f4; font-size: 14px; font-weight: 700; "
                                        "background: transparent; padding: 0 2px 4px 2px; }"));
    layout->addWidget(title);

    scroll_ = new QScrollArea(shell);
    scroll_->setObjectName(QStringLiteral("AISessionsScroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral(
        "QScrollArea#AISessionsScroll { background: transparent; border: none; }"
        "QScrollArea#AISessionsScroll > QWidget > QWidget { background: transparent; }"
        "QScrollBar:vertical { width: 5px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: #4b4740; border-radius: 2px; min-height: 20px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; width: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    list_ = new QWidget(scroll_);
    list_->setObjectName(QStringLiteral("AISessionsList"));
    list_layout_ = new QVBoxLayout(list_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(4);
    scroll_->setWidget(list_);
    layout->addWidget(scroll_, 1);

    empty_label_ = new QLabel(_tr(lang_, QStringLiteral("还没有历史会话"), QStringLiteral("No chat history")), shell);
    empty_label_->setObjectName(QStringLiteral("AISessionsEmpty"));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setStyleSheet(QStringLiteral("QLabel#AISessionsEmpty { color: #8f8a82; font-size: 12px; "
                                               "background: transparent; padding: 30px 0; }"));
    empty_label_->hide();
    layout->addWidget(empty_label_);
}

// Builds one row but neither places nor records it; set_sessions does both. The active flag is
// kept as a property, which the click handler reads back.
QFrame* AISessionsDialog::make_row(const ChatSession& session, bool active)
{
    const QString id = trim_unicode(session.id);
    QString title = trim_unicode(session.title);
    if (title.isEmpty())
        title = new_chat_title(lang_);
    const QString updated = trim_unicode(session.updated_at);

    auto* row = new QFrame(list_);
    row->setObjectName(QStringLiteral("AISessionRow"));
    row->setProperty("session_id", id);
    row->setProperty("active", active);
    // An inactive row has a transparent border instead of none, and the marker below keeps its
    // size when invisible, so the text sits in the same place in active and inactive rows.
    row->setStyleSheet(
        QStringLiteral("QFrame#AISessionRow { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(active ? QStringLiteral("#34312c") : QStringLiteral("#2d2a26"),
                active ? QStringLiteral("#5f584d") : QStringLiteral("transparent")));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 8, 7);
    layout->setSpacing(8);

    auto* marker = new QFrame(row);
    marker->setObjectName(QStringLiteral("AISessionMarker"));
    marker->setFixedSize(3, 30);
    marker->setStyleSheet(QStringLiteral("QFrame#AISessionMarker { background: %1; border: none; border-radius: 1px; }")
                              .arg(active ? QStringLiteral("#fbbf24") : QStringLiteral("transparent")));
    layout->addWidget(marker);

    auto* open = new QPushButton(updated.isEmpty() ? title : title + u'\n' + updated, row);
    open->setObjectName(QStringLiteral("AISessionOpen"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setFocusPolicy(Qt::NoFocus);
    open->setCheckable(true);
    open->setChecked(active);
    open->setMinimumHeight(34);
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    open->setStyleSheet(QStringLiteral(
        "QPushButton#AISessionOpen { background: transparent; border: none; color: #f5f5f4; text-align: left; "
        "padding: 0; font-size: 12px; font-weight: 600; min-height: 34px; }"
        "QPushButton#AISessionOpen:checked { color: #ffffff; }"));
    connect(open, &QPushButton::clicked, this, [this, row, id] {
        // A click never unchecks the row: it only chooses it.
        if (auto* button = row->findChild<QPushButton*>(QStringLiteral("AISessionOpen")))
            button->setChecked(row->property("active").toBool());
        // The signal waits for the animation to finish; the highlight moves only when the list is
        // rebuilt with another current session.
        _animate_select_and_emit(row, id);
    });
    layout->addWidget(open, 1);

    auto* remove = new QPushButton(QStringLiteral("×"), row);
    remove->setObjectName(QStringLiteral("AISessionDelete"));
    remove->setFixedSize(22, 22);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setStyleSheet(QStringLiteral(
        "QPushButton#AISessionDelete { background: transparent; color: #9ca3af; border: none; border-radius: 11px; "
        "font-size: 15px; font-weight: 700; padding: 0; }"
        "QPushButton#AISessionDelete:hover { background: #4b4740; color: #f5f5f4; }"));
    connect(remove, &QPushButton::clicked, this, [this, id] { emit session_deleted(id); });
    layout->addWidget(remove);
    return row;
}

void AISessionsDialog::set_sessions(const QList<ChatSession>& sessions, const QString& current_session_id)
{
    const QSet<QString> previous = shown_ids_;
    for (QFrame* row : std::as_const(rows_)) {
        // This can run inside a row's own click signal, when a receiver of session_deleted sets a
        // new list directly, so the button must survive until the event loop resumes. Hiding the
        // row keeps it from being seen in the meantime.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    faded_in_.clear();
    while (QLayoutItem* item = list_layout_->takeAt(0))
        delete item;  // the rows are deleted later; the stretch here

    empty_label_->setVisible(sessions.isEmpty());
    scroll_->setVisible(!sessions.isEmpty());

    QSet<QString> shown;
    for (const ChatSession& session : sessions) {
        const QString id = trim_unicode(session.id);
        QFrame* row = make_row(session, id == current_session_id);
        list_layout_->addWidget(row);
        rows_.append(row);
        // After a first call with a and b nothing fades; a second call with a, b and c fades only
        // c. Only the ids of the last list are compared, so a session that leaves and returns
        // fades in again. A row without an id never fades.
        if (filled_ && !id.isEmpty() && !previous.contains(id)) {
            faded_in_ << id;
            _animate_row_in(row);
        }
        if (!id.isEmpty())
            shown.insert(id);
    }
    list_layout_->addStretch(1);
    shown_ids_ = shown;
    filled_ = true;
}

void AISessionsDialog::_animate_row_in(QFrame* row)
{
    QPropertyAnimation* animation = opacity_animation(row, 180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // The effect is needed only for the fade; left in place, it would send each repaint of the row
    // through an offscreen image.
    connect(animation, &QPropertyAnimation::finished, row, [row] { row->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AISessionsDialog::_animate_select_and_emit(QFrame* row, const QString& session_id)
{
    QPropertyAnimation* animation = opacity_animation(row, 110);
    animation->setKeyValueAt(0.0, 1.0);
    // Key positions follow the eased progress, so with OutCubic the dip to 0.72 comes about 20 ms
    // into the 110, and the rest is spent returning to full opacity.
    animation->setKeyValueAt(0.45, 0.72);
    animation->setKeyValueAt(1.0, 1.0);
    QPointer<AISessionsDialog> self(this);
    connect(animation, &QPropertyAnimation::finished, this, [self, row, session_id] {
        row->setGraphicsEffect(nullptr);
        if (self)
            emit self->session_selected(session_id);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AISessionsDialog::present_from(QWidget* anchor)
{
    show();
    raise();
    activateWindow();
    QPointer<QWidget> target(anchor);
    // Placement waits for the event loop so that the shown window's frame size can settle; the
    // anchor may be destroyed meanwhile, hence the guarded pointer.
    QTimer::singleShot(0, this, [this, target] {
        if (target)
            _position_near(target);
    });
}

void AISessionsDialog::_position_near(QWidget* anchor)
{
    const QPoint anchor_top_left = anchor->mapToGlobal(QPoint(0, 0));
    QRect area;
    if (QScreen* screen = anchor->screen())
        area = screen->availableGeometry();
    else
        area = QRect(anchor_top_left, anchor->size());
    const int w = frameGeometry().width();
    const int h = frameGeometry().height();
    int x = anchor_top_left.x();
    int y = anchor_top_left.y() - h - 10;
    // With an area of 1920 by 1080 at the origin, a popup of 300 by 400 and an anchor at 1800,
    // 900, x is limited to 1919 - 300 - 12 = 1607 and y stays 900 - 400 - 10 = 490.
    x = std::min(std::max(x, area.left() + 12), area.right() - w - 12);
    // Too little room above: in the same area, an anchor at y 200 and 30 high first gives -210, so
    // the popup goes below it at 200 + 30 + 10 = 240, with the bottom edge as the limit.
    if (y < area.top() + 12)
        y = std::min(anchor_top_left.y() + anchor->height() + 10, area.bottom() - h - 12);
    move(x, y);
}

}  // namespace zorv
