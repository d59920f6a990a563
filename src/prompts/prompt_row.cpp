#include "prompts/prompt_row.h"

#include "prompts/prompt_page_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

using namespace Qt::StringLiterals;

PromptRow::PromptRow(const PromptItem& prompt, const Options& options, QWidget* parent)
    : QWidget(parent)
    , prompt_(prompt)
    , favorite_callback_(options.favorite_callback)
    , title_edit_callback_(options.title_edit_callback)
{
    setObjectName(u"PromptRow"_s);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_StyledBackground);
    setProperty("hovered", false);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(10, 6, 8, 6);
    layout_->setSpacing(10);

    auto* text_column = new QVBoxLayout();
    text_column->setContentsMargins(0, 0, 0, 0);
    text_column->setSpacing(3);
    title_label = new QLabel(options.title_text, this);
    title_label->setObjectName(u"PromptSummaryTitle"_s);
    title_label->setTextFormat(Qt::RichText);
    title_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The row's width is the list's; a long line is cut, never widening the row.
    title_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_editor = new QLineEdit(prompt_.title, this);
    title_editor->setObjectName(u"PromptRowTitleEditor"_s);
    title_editor->hide();
    connect(title_editor, &QLineEdit::editingFinished, this, &PromptRow::finish_title_edit);
    meta_label = new QLabel(options.meta_text, this);
    meta_label->setObjectName(u"PromptSummaryMeta"_s);
    meta_label->setTextFormat(Qt::RichText);
    meta_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    meta_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_column->addStretch(1);
    text_column->addWidget(title_label);
    text_column->addWidget(title_editor);
    text_column->addWidget(meta_label);
    text_column->addStretch(1);
    layout_->addLayout(text_column, 1);

    favorite_button = new QToolButton(this);
    favorite_button->setObjectName(u"PromptRowFavoriteButton"_s);
    _setup_favorite_button(favorite_button, options.favorite, options.lang, STAR_SIZE, STAR_ICON_SIZE);
    connect(favorite_button, &QToolButton::clicked, this, [this] {
        if (favorite_callback_) {
            favorite_callback_(prompt_);
        }
    });

    set_thumbnail(options.pixmap);
    set_preview_font_size(options.preview_font_size);
    QTimer::singleShot(0, this, &PromptRow::_position_favorite_button);
}

void PromptRow::set_favorite(bool favorite, const QString& lang)
{
    _setup_favorite_button(favorite_button, favorite, lang, STAR_SIZE, STAR_ICON_SIZE);
    _position_favorite_button();
}

void PromptRow::set_preview_font_size(int size)
{
    const int title_size = std::max(11, size);
    const int meta_size = std::max(10, title_size - 2);
    title_label->setStyleSheet(u"color: #f2f0ea; font-weight: 600; font-size: %1px;"_s.arg(title_size));
    title_editor->setStyleSheet(
        u"color: #ffffff; background: #1e1f23; border: 1px solid #4ade80; border-radius: 6px; padding: 3px 6px;"
        " font-weight: 600; font-size: %1px; min-height: 22px;"_s.arg(title_size));
    meta_label->setStyleSheet(u"color: #8c8c8c; font-size: %1px;"_s.arg(meta_size));
}

void PromptRow::set_thumbnail(const QPixmap& pixmap)
{
    if (pixmap.isNull()) {
        return;
    }
    if (!thumbnail) {
        thumbnail = new QLabel(this);
        thumbnail->setObjectName(u"PromptThumb"_s);
        thumbnail->setFixedSize(THUMB_SIZE, THUMB_SIZE);
        thumbnail->setAlignment(Qt::AlignCenter);
        thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(thumbnail);
        if (isVisible()) {
            thumbnail->show();
        }
    }
    thumbnail->setPixmap(pixmap);
    layout_->activate();
    _position_favorite_button();
}

void PromptRow::_position_favorite_button()
{
    if (!favorite_button) {
        return;
    }
    const int w = favorite_button->width();
    const int h = favorite_button->height();
    int x = 0;
    int y = 0;
    if (thumbnail) {
        const QRect thumb = thumbnail->geometry();
        x = thumb.left() + thumb.width() - w / 2;
        y = thumb.top() + thumb.height() - h / 2;
    } else {
        x = width() - w / 2 - 4;
        y = height() - h / 2 - 8;
    }
    x = std::clamp(x, 0, std::max(0, width() - w));
    y = std::clamp(y, 0, std::max(0, height() - h));
    favorite_button->move(x, y);
    favorite_button->raise();
}

void PromptRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _position_favorite_button();
}

void PromptRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _position_favorite_button();
}

void PromptRow::set_hovered(bool hovered)
{
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    setProperty("hovered", hovered);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void PromptRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    set_hovered(true);
}

void PromptRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    set_hovered(false);
}

void PromptRow::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        _start_title_edit();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PromptRow::_start_title_edit()
{
    if (editing_title_) {
        return;
    }
    editing_title_ = true;
    title_editor->setText(prompt_.title);
    title_label->hide();
    title_editor->show();
    title_editor->setFocus(Qt::MouseFocusReason);
    title_editor->selectAll();
}

void PromptRow::finish_title_edit()
{
    if (!editing_title_) {
        return;
    }
    editing_title_ = false;
    title_editor->hide();
    title_label->show();
    if (title_edit_callback_) {
        // The callback may rebuild the list, which deletes this row later.
        const TitleEditCallback callback = title_edit_callback_;
        callback(prompt_, title_editor->text());
    }
}

}  // namespace zorv
