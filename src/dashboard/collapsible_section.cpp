/*
 * Shows a foldable group of dashboard rows under either a coloured tag header or a plain text
 * button. A click on either ends in set_expanded(), which updates the header, runs a pending row
 * filler and then has show_rows() reveal or hide the list. The filler puts off making rows until
 * the section opens, so it must run before the list is measured. The constructor settles the
 * header mode, and a null header_ marks the button mode from then on. The running animation is
 * held in animation_, and show_rows() stops it before starting another.
 */
#include "collapsible_section.h"

#include "core/dashboard_core/plan_vocabulary.h"
#include "widgets/numeric_font.h"
#include "widgets/reorder_kit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace zorv {

namespace {

constexpr char GROUP_NAME_COLOR[] = "#e0dcd8";
constexpr char GROUP_AMOUNT_COLOR[] = "#a8a8a0";
constexpr char UNCOLORED_TAG[] = "#6b7280";

// The dot of a tag: its colour, grey for a tag without one.
QString dot_color(const QString& tag_key)
{
    const QString color = tag_color(tag_key);
    return color.isEmpty() ? QString::fromLatin1(UNCOLORED_TAG) : color;
}

}  // namespace

// ---- CollapsibleHeaderRow ----------------------------------------------------------

CollapsibleHeaderRow::CollapsibleHeaderRow(QWidget* parent)
    : QFrame(parent)
{ }

// The right button only asks for the menu and leaves the drag state alone. A left press clears
// dragged_, which the matching release reads.
void CollapsibleHeaderRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit menu_requested(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        press_pos_ = event->position().toPoint();
        dragged_ = false;
    }
    QFrame::mousePressEvent(event);
}

void CollapsibleHeaderRow::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - press_pos_).manhattanLength() >= QApplication::startDragDistance()) {
        // Set before the signal, so that the release ending this gesture is not taken for a click,
        // however long the receiver keeps control.
        dragged_ = true;
        emit drag_requested();
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void CollapsibleHeaderRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !dragged_)
        emit header_clicked();
    QFrame::mouseReleaseEvent(event);
}

// ---- CollapsibleSection -------------------------------------------------------------

CollapsibleSection::CollapsibleSection(const QString& title, QWidget* parent, const std::optional<QString>& tag_key,
    const QString& summary, const QString& lang, const QString& state_key)
    : QWidget(parent)
    , title_(title)
    , tag_key_(tag_key.value_or(QString()))
    , state_key_(state_key)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // The test is on the optional, not its text: an empty tag key still builds a header, and only
    // nullopt builds the button. tag_key_ is empty in both cases, so later code asks header_
    // instead.
    if (tag_key) {
        header_ = new CollapsibleHeaderRow(this);
        header_->setObjectName(QStringLiteral("SubRow"));
        header_->setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(4);

        title_label_ = new QLabel(header_);
        title_label_->setTextFormat(Qt::RichText);
        show_rich_title();
        title_label_->setStyleSheet(
            QStringLiteral("font-size: 14px; color: %1; font-weight: 700;").arg(QLatin1String(GROUP_NAME_COLOR)));
        title_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

        summary_label_ = new QLabel(summary, header_);
        summary_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        summary_label_->setStyleSheet(
            QStringLiteral("font-size: 13px; color: %1;").arg(QLatin1String(GROUP_AMOUNT_COLOR)));
        apply_numeric_font(summary_label_, 13, QFont::DemiBold);

        period_label_ = new QLabel(lang == u"zh" ? QStringLiteral("/月") : QStringLiteral("/mo"), header_);
        period_label_->setStyleSheet(QStringLiteral("font-size: 11px; color: #555;"));

        // Mouse events pass through the labels to the header row, which then sees the whole
        // gesture in its own coordinates.
        for (QLabel* label : {title_label_, summary_label_, period_label_}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
            row->addWidget(label, label == title_label_ ? 1 : 0);
        }
        connect(header_, &CollapsibleHeaderRow::header_clicked, this, [this] { set_expanded(!expanded_, true, true); });
        connect(header_, &CollapsibleHeaderRow::drag_requested, this, &CollapsibleSection::drag_requested);
        connect(header_, &CollapsibleHeaderRow::menu_requested, this,
            [this](const QPoint& pos) { emit category_menu_requested(tag_key_, pos); });
        layout->addWidget(header_);
        restyle_header();
    } else {
        toggle_ = new QPushButton(QStringLiteral("▶ ") + title, this);
        toggle_->setCheckable(true);
        toggle_->setChecked(false);
        toggle_->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; border: none; color: #777; font-size: 11px; font-weight: 600; "
            "text-align: left; padding: 4px 0px; }"
            "QPushButton:hover { color: #999; }"
            "QPushButton:checked { color: #888; }"));
        connect(toggle_, &QPushButton::toggled, this, [this](bool checked) { set_expanded(checked, true, true); });
        layout->addWidget(toggle_);
    }

    list_ = new ReorderableList(QString::fromLatin1(DASHBOARD_ITEM_MIME), group_key(), 3, this);
    list_->hide();
    connect(list_, &ReorderableList::order_changed, this, &CollapsibleSection::items_reordered);
    layout->addWidget(list_);
}

// The state key comes first here, the tag key first in sort_key(). With state key "cost/food" and
// tag key "food", this gives "cost/food" and sort_key() gives "food". With neither key, both
// follow the title.
QString CollapsibleSection::group_key() const
{
    if (!state_key_.isEmpty())
        return state_key_;
    if (!tag_key_.isEmpty())
        return tag_key_;
    return title_;
}

QString CollapsibleSection::sort_key() const
{
    if (!tag_key_.isEmpty())
        return tag_key_;
    if (!state_key_.isEmpty())
        return state_key_;
    return title_;
}

void CollapsibleSection::restyle_header()
{
    // A new style sheet polishes the header again: only when its look changes.
    if (!header_ || styled_expanded_ == expanded_)
        return;
    styled_expanded_ = expanded_;
    const QString background = expanded_ ? QStringLiteral("#232323") : QStringLiteral("#1a1a1a");
    const QString hover = expanded_ ? QStringLiteral("#2a2a2a") : QStringLiteral("#202020");
    header_->setStyleSheet(QStringLiteral("QFrame#SubRow { background: %1; border-radius: 6px; }"
                                          "QFrame#SubRow:hover { background: %2; }")
                               .arg(background, hover));
}

void CollapsibleSection::update_toggle_text()
{
    if (toggle_)
        toggle_->setText((expanded_ ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title_);
}

void CollapsibleSection::set_expanded(bool expanded, bool animate, bool emit_signal)
{
    const bool changed = expanded != expanded_;
    expanded_ = expanded;
    if (header_) {
        restyle_header();
    } else {
        // Unblocked, setChecked() would fire toggled and re-enter this method with animation and
        // signal forced on.
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(expanded);
        update_toggle_text();
    }
    // std::exchange empties filler_ before the call, so the filler runs once and may itself call
    // clear() or replace_widgets() without destroying the function being run. Running it before
    // show_rows() lets the new rows count in the target height.
    if (expanded && filler_)
        std::exchange(filler_, {})();
    show_rows(expanded, animate);
    if (changed && emit_signal)
        emit expanded_changed(expanded);
}

void CollapsibleSection::show_rich_title()
{
    // The label reads HTML, so the title is escaped. Both values go into one arg() call, which
    // keeps a "%1" inside a title from being replaced.
    title_label_->setText(
        QStringLiteral("<span style=\"color:%1\">●</span> %2").arg(dot_color(tag_key_), title_.toHtmlEscaped()));
}

void CollapsibleSection::set_header_texts(const QString& title, const QString& summary)
{
    if (!header_)
        return;
    if (title != title_) {
        title_ = title;
        show_rich_title();
    }
    if (summary_label_->text() != summary)
        summary_label_->setText(summary);
}

void CollapsibleSection::set_title(const QString& title)
{
    if (header_)
        return;
    title_ = title;
    update_toggle_text();
}

void CollapsibleSection::add_widget(QWidget* widget)
{
    list_->add_sortable_widget(widget);
}

void CollapsibleSection::add_widgets(const QList<QWidget*>& widgets)
{
    list_->add_sortable_widgets(widgets);
}

void CollapsibleSection::clear()
{
    // A pending filler is dropped along with the rows, here and in the three methods below;
    // otherwise the next expansion would add its rows to a list that has since been emptied or
    // refilled.
    filler_ = {};
    list_->clear_widgets();
}

QList<QWidget*> CollapsibleSection::take_widgets()
{
    filler_ = {};
    return list_->take_widgets();
}

QList<QWidget*> CollapsibleSection::release_rows()
{
    filler_ = {};
    return list_->release_widgets();
}

QList<QWidget*> CollapsibleSection::replace_widgets(const QList<QWidget*>& widgets)
{
    filler_ = {};
    return list_->replace_widgets(widgets);
}

void CollapsibleSection::keep_room(int height)
{
    if (minimumHeight() == height)
        return;
    // A positive height can leave spare room under the content, and top alignment keeps the
    // content from spreading into it. Zero removes both.
    layout()->setAlignment(height > 0 ? Qt::AlignTop : Qt::Alignment());
    setMinimumHeight(height);
}

void CollapsibleSection::set_row_filler(std::function<void()> filler)
{
    filler_ = std::move(filler);
    // A closed section keeps the filler for the next expansion; an open one needs its rows now. An
    // empty filler just cancels the pending one.
    if (expanded_ && filler_)
        std::exchange(filler_, {})();
}

int CollapsibleSection::count() const
{
    return int(list_->widgets().size());
}

void CollapsibleSection::stop_animation()
{
    if (animation_) {
        // stop() does not emit finished, so the hiding and lifting done there are skipped and the
        // height limits stay at their last animated value. show_rows() has to set or lift them
        // afterwards.
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
}

void CollapsibleSection::lift_height_limits()
{
    list_->setMinimumHeight(0);
    list_->setMaximumHeight(MAX_HEIGHT);
}

int CollapsibleSection::target_height()
{
    lift_height_limits();
    list_->setUpdatesEnabled(false);
    list_->updateGeometry();
    if (QLayout* layout = list_->layout())
        layout->activate();
    const int height = std::max(1, list_->sizeHint().height());
    list_->setUpdatesEnabled(true);
    return height;
}

void CollapsibleSection::show_rows(bool expand, bool animate)
{
    stop_animation();
    if (!animate) {
        if (expand) {
            lift_height_limits();
            list_->show();
        } else {
            // Hidden first, since lifting the limits on a visible list could let it spring to full
            // height.
            list_->hide();
            lift_height_limits();
        }
        return;
    }
    if (expand) {
        list_->show();
        const int target = target_height();
        list_->setMinimumHeight(0);
        list_->setMaximumHeight(0);
        run_height_animation(0, target, false);
        return;
    }
    if (list_->isHidden())
        return;
    // An opening interrupted at height 40 with a target of 200 closes from 200, while a list
    // stretched to 240 closes from 240.
    const int start = std::max(list_->height(), target_height());
    list_->setMinimumHeight(start);
    list_->setMaximumHeight(start);
    run_height_animation(start, 0, true);
}

void CollapsibleSection::run_height_animation(int from, int to, bool hide_at_end)
{
    auto* group = new QParallelAnimationGroup(this);
    // Moving both limits together fixes the list's height at each step; with one alone the layout
    // could still pick another height.
    for (const char* property : {"minimumHeight", "maximumHeight"}) {
        auto* animation = new QPropertyAnimation(list_, property, group);
        animation->setDuration(ANIMATION_MS);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setEasingCurve(QEasingCurve::OutQuint);
        group->addAnimation(animation);
    }
    connect(group, &QAbstractAnimation::finished, this, [this, group, hide_at_end] {
        // A group that is no longer the current one must not hide the list or lift the limits its
        // successor is driving.
        if (animation_ != group)
            return;
        animation_ = nullptr;
        group->deleteLater();
        if (hide_at_end)
            list_->hide();
        lift_height_limits();
    });
    // Stored before start(), because the finished handler compares it and could run inside start()
    // if the animation ended at once.
    animation_ = group;
    group->start();
}

}  // namespace zorv
