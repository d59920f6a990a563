/*
 * Shows one prompt of the list as a title, a line of details, a star button and an optional
 * thumbnail, with the title editable in place. The constructor builds the fixed widgets and
 * reset() fills them, so one row can be reused for another prompt; thumbnail label and title
 * editor are made when first needed. A thumbnail that is not yet cached stays pending until the
 * image cache reports its path. Clicks on the star and finished title edits leave through
 * callbacks that receive the row's copy of the prompt. The star lies outside the layout and is
 * moved by hand after changes of size or thumbnail.
 */
#include "prompts/prompt_row.h"

#include "prompts/highlighted_line.h"
#include "prompts/prompt_image_cache.h"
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
#include <utility>

namespace zorv {

using namespace Qt::StringLiterals;

PromptRow::PromptRow(const PromptItem& prompt, const Options& options, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"PromptRow"_s);
    setAttribute(Qt::WA_Hover);
    setProperty("hovered", false);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(10, 6, 8, 6);
    layout_->setSpacing(10);

    text_column_ = new QVBoxLayout();
    text_column_->setContentsMargins(0, 0, 0, 0);
    text_column_->setSpacing(3);
    // The row's width is the list's; a long line is cut, never widening the row.
    title_label = new HighlightedLine(this);
    title_label->setObjectName(u"PromptSummaryTitle"_s);
    meta_label = new HighlightedLine(this);
    meta_label->setObjectName(u"PromptSummaryMeta"_s);
    // Equal stretches above and below keep the two lines centred vertically. They also count as
    // layout items, which matters for the index used in ensure_title_editor().
    text_column_->addStretch(1);
    text_column_->addWidget(title_label);
    text_column_->addWidget(meta_label);
    text_column_->addStretch(1);
    layout_->addLayout(text_column_, 1);

    favorite_button = new QToolButton(this);
    favorite_button->setObjectName(u"PromptRowFavoriteButton"_s);
    connect(favorite_button, &QToolButton::clicked, this, [this] {
        if (favorite_callback_) {
            favorite_callback_(prompt_);
        }
    });
    // The cache reports every image to every row. A row reacts only while it waits for that path;
    // once its picture is known, the pending path is empty.
    connect(PromptImageCache::instance(), &PromptImageCache::ready, this, [this](const QString& path) {
        if (!thumbnail_path_.isEmpty() && path == thumbnail_path_) {
            request_thumbnail();
        }
    });
    reset(prompt, options);
}

// Gives the row new contents while keeping its widgets. A title edit in progress is dropped
// without calling the callback.
void PromptRow::reset(const PromptItem& prompt, const Options& options)
{
    prompt_ = prompt;
    favorite_callback_ = options.favorite_callback;
    title_edit_callback_ = options.title_edit_callback;
    if (editing_title_) {
        // Must be cleared before the editor is hidden: hiding takes the focus away, which can end
        // in finish_title_edit(). With the flag still set, the old text would be reported for the
        // new prompt.
        editing_title_ = false;
        title_editor->hide();
        title_label->show();
    }
    set_hovered(false);
    title_label->set_line(options.title, options.query);
    meta_label->set_line(options.meta, options.query);
    // The star is set up again only if its state or the language changed.
    if (star_shown_ != std::pair(options.favorite, options.lang)) {
        star_shown_ = std::pair(options.favorite, options.lang);
        _setup_favorite_button(favorite_button, options.favorite, options.lang, STAR_SIZE, STAR_ICON_SIZE);
    }
    // A picture passed in directly wins over a path. Both paths are cleared, so no late cache
    // signal replaces it and a later reset with a path looks that image up.
    if (!options.pixmap.isNull()) {
        thumbnail_path_.clear();
        thumbnail_shows_.clear();
        set_thumbnail(options.pixmap);
    } else if (!thumbnail || options.thumbnail_path.isEmpty() || options.thumbnail_path != thumbnail_shows_) {
        // The thumbnail of the same image stays; any other is looked up.
        remove_thumbnail();
        // thumbnail_path_ is what the row still waits for, thumbnail_shows_ what it was last asked
        // to show. The second one stays after loading and lets a reset with the same path keep the
        // label.
        thumbnail_path_ = options.thumbnail_path;
        thumbnail_shows_ = options.thumbnail_path;
        request_thumbnail();
    }
    set_preview_font_size(options.preview_font_size);
    // Deferred until the layout has placed the row's new contents.
    QTimer::singleShot(0, this, &PromptRow::_position_favorite_button);
}

void PromptRow::request_thumbnail()
{
    if (thumbnail_path_.isEmpty()) {
        return;
    }
    // An empty result means that the image is not available yet: the path stays pending and the
    // cache's ready signal leads back here. A null pixmap is a final answer, which set_thumbnail()
    // ignores.
    const auto pixmap = PromptImageCache::instance()->lookup(
        thumbnail_path_, QSize(THUMB_SIZE, THUMB_SIZE), ImageFit::Square, devicePixelRatioF());
    if (pixmap) {
        thumbnail_path_.clear();  // known now: shown, or nothing to show
        set_thumbnail(*pixmap);
    }
}

void PromptRow::set_favorite(bool favorite, const QString& lang)
{
    // Recorded here as well, so the next reset() compares with the star actually shown.
    star_shown_ = std::pair(favorite, lang);
    _setup_favorite_button(favorite_button, favorite, lang, STAR_SIZE, STAR_ICON_SIZE);
    _position_favorite_button();
}

// The detail line is 2 pixels smaller than the title, with lower limits of 11 and 10: size 14
// gives 14 and 12, size 10 gives 11 and 10. The size is kept for a title editor created later.
void PromptRow::set_preview_font_size(int size)
{
    preview_font_size_ = size;
    const int title_size = std::max(11, size);
    const int meta_size = std::max(10, title_size - 2);
    // Fonts set on the widgets themselves (the page's sheet gives the
    // colours): a sheet per widget would cost each row far more to build.
    QFont title_font = title_label->font();
    title_font.setPixelSize(title_size);
    title_font.setWeight(QFont::DemiBold);
    if (title_label->font() != title_font) {
        title_label->setFont(title_font);
    }
    if (title_editor && title_editor->font() != title_font) {
        title_editor->setFont(title_font);
    }
    QFont meta_font = meta_label->font();
    meta_font.setPixelSize(meta_size);
    if (meta_label->font() != meta_font) {
        meta_label->setFont(meta_font);
    }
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
        // Mouse events pass through to the row, so a double click on the picture also starts the
        // title edit.
        thumbnail->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(thumbnail);
        // A child created under a parent that is already visible stays hidden until shown; in a
        // hidden row it appears along with the row.
        if (isVisible()) {
            thumbnail->show();
        }
    }
    thumbnail->setPixmap(pixmap);
    // Lays the row out at once, because the star's position is computed from the thumbnail's
    // geometry on the next line.
    layout_->activate();
    _position_favorite_button();
}

void PromptRow::remove_thumbnail()
{
    if (!thumbnail) {
        return;
    }
    layout_->removeWidget(thumbnail);
    delete thumbnail;
    thumbnail = nullptr;
    layout_->activate();
}

// Centres the star on the thumbnail's lower right corner. With a thumbnail 40 wide at x 300 and a
// star 20 wide, x is 330, and a row 348 wide then limits it to 328. Without a thumbnail it sits
// near the row's own corner.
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
    // The inner max keeps the upper bound from going negative in a row smaller than the star;
    // std::clamp requires a lower bound no greater than the upper one.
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

// Returns early when nothing changes, as polishing is costly and reset() calls this each time. The
// polish makes the sheet's [hovered="true"] rule take effect.
void PromptRow::set_hovered(bool hovered)
{
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    // Away from the pointer the row's background and border are clear: the
    // style paints them only under it.
    setAttribute(Qt::WA_StyledBackground, hovered);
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
        // Accepted so that the double click does not travel on to the list.
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PromptRow::ensure_title_editor()
{
    if (title_editor) {
        return;
    }
    title_editor = new QLineEdit(this);
    title_editor->setObjectName(u"PromptRowTitleEditor"_s);
    title_editor->hide();
    // Index 2 lies between title and details: the stretch is 0, the title 1. The editor thus
    // appears where the hidden title was.
    text_column_->insertWidget(2, title_editor);
    // Enter ends the edit, and so does a focus loss after the user typed;
    // leaving without typing keeps the editor open.
    connect(title_editor, &QLineEdit::returnPressed, this, [this] { return_pressed_ = true; });
    connect(title_editor, &QLineEdit::editingFinished, this, [this] {
        // QLineEdit emits returnPressed before editingFinished, so the flag is already set when
        // Enter was the cause. Reading it also clears it, and the next loss of focus is judged by
        // isModified() alone.
        if (std::exchange(return_pressed_, false) || title_editor->isModified()) {
            finish_title_edit();
        }
    });
    set_preview_font_size(preview_font_size_);
}

void PromptRow::_start_title_edit()
{
    if (editing_title_) {
        return;
    }
    ensure_title_editor();
    editing_title_ = true;
    // setText() resets the modified mark, so a focus loss before any typing does not end the edit.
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
    // Cleared before hiding, since the lost focus can signal editingFinished and enter this method
    // again; the second call then returns at once and the callback runs only once.
    editing_title_ = false;
    title_editor->hide();
    title_label->show();
    if (title_edit_callback_) {
        // The callback may rebuild the list, which deletes this row later.
        const TitleEditCallback callback = title_edit_callback_;
        // Copied like the callback, because a reset() of this row during the call would replace
        // both members. The text is passed on as typed, even if it is unchanged or empty.
        const PromptItem prompt = prompt_;
        callback(prompt, title_editor->text());
    }
}

}  // namespace zorv
