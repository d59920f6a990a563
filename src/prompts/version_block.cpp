/*
 * Builds the block for one prompt version: name, text editor, image bar and time of the last
 * update. User changes leave as signals carrying version_id, and the owner answers through setters
 * such as set_image_paths and mark_text_saved. The image bar and the time are not in the layout;
 * they float over the bottom of the editor and are placed from its geometry. So _sync_text_height
 * first sizes the editor to its text plus room for them, and the event filter places them again
 * when the editor moves or resizes. Folding hides the editor and both overlays, and the height is
 * worked out again on unfolding.
 */
#include "prompts/version_block.h"

#include "core/prompt_library/prompt_library_store.h"
#include "prompts/collapse_arrow_button.h"
#include "prompts/prompt_image_widgets.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_text_edit.h"
#include "widgets/file_dialogs.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// The library's image check decodes the file; a drag asks it on every move,
// so the answer is kept per file state.
bool storable_image(const QString& path)
{
    static QHash<QString, bool> known;
    const QFileInfo info(path);
    // Size and modification time belong to the key, so a file rewritten under the same path is
    // checked again.
    const QString key
        = path + u'|' + QString::number(info.size()) + u'|' + QString::number(info.lastModified().toMSecsSinceEpoch());
    const auto it = known.constFind(key);
    if (it != known.cend()) {
        return *it;
    }
    // A plain bound on memory: past 256 entries the whole cache is dropped and fills again as
    // files are asked for.
    if (known.size() > 256) {
        known.clear();
    }
    const bool ok = is_storable_prompt_image(path);
    known.insert(key, ok);
    return ok;
}

bool acceptable_image(const QString& path)
{
    // The order matters for cost: the decoding check runs only for paths that pass _is_image_file.
    return _is_image_file(path) && storable_image(path);
}

}  // namespace

ImageFilePicker default_image_file_picker()
{
    return [](QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
        return open_file_names(parent, title, folder, filter);
    };
}

// Fills in missing options: without a file picker the default dialog is used, and a version with
// updated_at 0 shows its creation time. Images beyond MAX_PROMPT_VERSION_IMAGES are cut off here,
// so the count of free places does not start below zero.
VersionBlock::VersionBlock(const PromptVersion& version, const Options& options, QWidget* parent)
    : QFrame(parent)
    , version_id(version.id)
    , lang_(options.lang)
    , file_picker_(options.file_picker ? options.file_picker : default_image_file_picker())
    , collapsed_(options.collapsed)
    , updated_at_(version.updated_at != 0 ? version.updated_at : version.created_at)
    , image_paths_(version.image_paths.mid(0, MAX_PROMPT_VERSION_IMAGES))
{
    setObjectName(u"PromptVersionBlock"_s);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setProperty("hovered", false);
    setProperty("active", false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 8, 4, 10);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    name_edit = new QLineEdit(version.label, this);
    name_edit->setObjectName(u"PromptVersionName"_s);
    name_edit->setPlaceholderText(_pick(lang_, u"版本名"_s, u"Version name"_s));
    // Enter reports the name, and so does a focus loss after the user typed.
    connect(name_edit, &QLineEdit::returnPressed, this, [this] { name_return_pressed_ = true; });
    // QLineEdit emits returnPressed before editingFinished, so the flag is already set when this
    // reads it. The exchange clears it, so a later focus loss does not count as Enter.
    connect(name_edit, &QLineEdit::editingFinished, this, [this] {
        const bool entered = std::exchange(name_return_pressed_, false);
        if (!syncing_ && (entered || name_edit->isModified())) {
            emit label_changed(version_id, name_edit->text());
        }
    });
    header->addWidget(name_edit, 1);
    more_button = new QPushButton(this);
    more_button->setObjectName(u"PromptIconButton"_s);
    _setup_icon_button(more_button, u"more"_s, _pick(lang_, u"版本选项"_s, u"Version options"_s), 28, 17);
    connect(more_button, &QPushButton::clicked, this, [this] { emit menu_requested(version_id, more_button); });
    header->addWidget(more_button);
    collapse_button = new CollapseArrowButton(!collapsed_, this);
    connect(collapse_button, &QPushButton::clicked, this, &VersionBlock::toggle_collapsed);
    header->addWidget(collapse_button);
    layout->addLayout(header);

    text_edit = new PromptTextEdit(this);
    text_edit->setObjectName(u"PromptVersionText"_s);
    text_edit->setPlaceholderText(_pick(lang_, u"提示词内容"_s, u"Prompt text"_s));
    // Set before textChanged is connected, so filling in the stored text does not run
    // on_document_changed.
    text_edit->setPlainText(version.text);
    connect(text_edit, &PromptTextEdit::copy_requested, this, &VersionBlock::copy_requested);
    connect(text_edit, &PromptTextEdit::edit_finished, this,
        [this](const QString& text) { emit text_changed(version_id, text); });
    connect(text_edit, &QTextEdit::textChanged, this, &VersionBlock::on_document_changed);
    set_text_style(options.editor_font_size, options.editor_line_spacing);
    layout->addWidget(text_edit);

    // The bar is a child of the block but not added to its layout; _position_image_bar lays it
    // over the editor. The same goes for the time label below.
    image_bar = new QFrame(this);
    image_bar->setObjectName(u"PromptVersionImageBar"_s);
    image_bar->setAcceptDrops(true);
    image_bar_layout = new QHBoxLayout(image_bar);
    image_bar_layout->setContentsMargins(0, 0, 0, 0);
    image_bar_layout->setSpacing(6);

    updated_label = new QLabel(this);
    updated_label->setObjectName(u"PromptVersionUpdatedAt"_s);
    updated_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label lies over the editor, so clicks on it must go through to the text beneath.
    updated_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    updated_label->setText(_format_updated_at(updated_at_, lang_));
    updated_label->adjustSize();

    _rebuild_image_bar();
    text_edit->setVisible(!collapsed_);
    image_bar->setVisible(!collapsed_);
    updated_label->setVisible(false);
    // Wait for the event loop, when the layout has normally given the editor its real width; the
    // text height depends on where lines wrap. With this as context, the call is dropped if the
    // block is destroyed first.
    QTimer::singleShot(0, this, &VersionBlock::_sync_text_height);

    for (QWidget* watched :
        {static_cast<QWidget*>(name_edit), static_cast<QWidget*>(more_button), static_cast<QWidget*>(collapse_button),
            static_cast<QWidget*>(text_edit), text_edit->viewport(), static_cast<QWidget*>(image_bar)}) {
        // Events on the children do not arrive in the block's own handlers, so hovering, focus and
        // drops are watched here. The viewport is listed too because it, not the text edit, lies
        // under the mouse.
        watched->installEventFilter(this);
    }
}

void VersionBlock::repolish()
{
    // A style sheet rule that tests a dynamic property is not applied again when the property
    // changes; unpolish and polish make the style look at "active" and "hovered" anew.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void VersionBlock::set_active(bool active)
{
    active_ = active;
    setProperty("active", active);
    repolish();
}

void VersionBlock::toggle_collapsed()
{
    set_collapsed(!collapsed_, true, true);
}

void VersionBlock::set_collapsed(bool collapsed, bool animated, bool emit_change)
{
    // The state alone is not enough: if the editor's visibility disagrees with collapsed_, the
    // call goes on and brings them together.
    if (collapsed == collapsed_ && text_edit->isHidden() == collapsed) {
        return;
    }
    // End the edit before hiding the editor, so its text is reported through text_changed ahead of
    // collapsed_changed.
    if (collapsed && text_edit->is_editing()) {
        text_edit->leave_edit_mode();
    }
    collapsed_ = collapsed;
    text_edit->setVisible(!collapsed);
    image_bar->setVisible(!collapsed);
    if (collapsed) {
        updated_label->hide();
    }
    collapse_button->set_expanded(!collapsed, animated);
    // Deferred because the editor has only just been shown and may not have its width yet.
    if (!collapsed) {
        QTimer::singleShot(0, this, &VersionBlock::_sync_text_height);
    }
    if (emit_change) {
        emit collapsed_changed(version_id, collapsed);
    }
}

void VersionBlock::set_text_style(int font_size, int line_spacing)
{
    // Restyling makes the editor emit textChanged; syncing_ keeps on_document_changed from acting
    // on it. The local Reset clears the flag on every way out, and the height is synced once at
    // the end instead.
    syncing_ = true;
    struct Reset
    {
        bool& flag;
        ~Reset() { flag = false; }
    } reset {syncing_};
    text_edit->set_text_style(font_size, line_spacing);
    _sync_text_height();
}

void VersionBlock::set_search_query(const QString& query)
{
    text_edit->set_search_query(query);
}

void VersionBlock::set_updated_at(qint64 timestamp_ms)
{
    updated_at_ = timestamp_ms;
    updated_label->setText(_format_updated_at(timestamp_ms, lang_));
    updated_label->adjustSize();
    position_updated_label();
}

bool VersionBlock::label_dirty() const
{
    return name_edit->isModified();
}

// Relies on the document's own modified flag. Typing sets it, mark_text_saved clears it, and
// restyling keeps it as it was, so a new font size does not make the text look unsaved.
bool VersionBlock::text_dirty() const
{
    return text_edit->document()->isModified();
}

void VersionBlock::mark_label_saved()
{
    name_edit->setModified(false);
}

void VersionBlock::mark_text_saved()
{
    text_edit->document()->setModified(false);
}

void VersionBlock::on_document_changed()
{
    if (syncing_) {
        return;
    }
    _sync_text_height();
    // Text is reported at each change while it is edited, and once more through edit_finished at
    // the end. Changes made outside an edit adjust the height but are not reported.
    if (text_edit->is_editing()) {
        emit text_changed(version_id, text_edit->toPlainText());
    }
}

void VersionBlock::_sync_text_height()
{
    if (collapsed_ || !image_bar || !updated_label) {
        return;  // folded, or still being built
    }
    QTextDocument* doc = text_edit->document();
    // Wrap at the visible width so that the document's height fits what is shown; 120 stands in
    // while the viewport is still narrower than that.
    doc->setTextWidth(std::max(120, text_edit->viewport()->width()));
    const QMargins margins = text_edit->contentsMargins();
    const int extra = 2 * text_edit->frameWidth() + margins.top() + margins.bottom() + _image_bar_height() + 36;
    // Even an empty text keeps room for three lines: with a line spacing of 20 px the minimum is 3
    // * 20 + 28 = 88 px.
    const int minimum = 3 * text_edit->fontMetrics().lineSpacing() + 28;
    const int height = std::max(minimum, int(doc->size().height() + extra));
    // Set the height only when it differs. A new height can resize the block, and resizeEvent
    // calls this method again; the test lets that round end.
    if (text_edit->height() != height || text_edit->minimumHeight() != height) {
        text_edit->setFixedHeight(height);
    }
    position_updated_label();
    _position_image_bar();
}

void VersionBlock::position_updated_label()
{
    if (collapsed_ || updated_label->text().isEmpty()) {
        updated_label->hide();
        return;
    }
    updated_label->adjustSize();
    const QRect editor = text_edit->geometry();
    // Right-aligned with 14 px to spare: in a 400 px wide editor a 100 px label starts at 286. In
    // a narrow editor it stays at least 8 px from the left edge. Vertically it ends 8 px above the
    // bottom, or starts 4 px down if there is no room.
    const int x = editor.left() + std::max(8, editor.width() - updated_label->width() - 14);
    const int y = editor.top() + std::max(4, editor.height() - updated_label->height() - 8);
    updated_label->move(x, y);
    updated_label->show();
    updated_label->raise();
}

int VersionBlock::_image_bar_height() const
{
    return collapsed_ ? 0 : IMAGE_BAR_BAND;
}

// Replaces the shown images without emitting a signal, so the owner can call it in answer to
// images_added or image_deleted without starting a loop.
void VersionBlock::set_image_paths(const QStringList& paths)
{
    image_paths_ = paths.mid(0, MAX_PROMPT_VERSION_IMAGES);
    _rebuild_image_bar();
    _sync_text_height();
}

void VersionBlock::_rebuild_image_bar()
{
    _clear_layout(image_bar_layout);
    for (int i = 0; i < image_paths_.size(); ++i) {
        auto* thumb = new PromptVersionImageThumb(i, image_paths_[i], image_bar);
        // The index is the image's place at this rebuild. The block removes nothing itself; the
        // owner has to pass the shortened list to set_image_paths, which numbers the thumbnails
        // anew.
        connect(thumb, &PromptVersionImageThumb::delete_requested, this,
            [this](int index) { emit image_deleted(version_id, index); });
        connect(thumb, &PromptVersionImageThumb::preview_requested, this, &VersionBlock::image_preview_requested);
        connect(thumb, &PromptVersionImageThumb::preview_left, this, &VersionBlock::image_preview_left);
        image_bar_layout->addWidget(thumb);
    }
    image_add_button = new QPushButton(image_bar);
    image_add_button->setObjectName(u"PromptInlineImageAddButton"_s);
    image_add_button->setIcon(_prompt_icon(u"plus"_s, QColor(PROMPT_ICON_COLOR), 11));
    image_add_button->setIconSize(QSize(11, 11));
    image_add_button->setFixedSize(17, 17);
    image_add_button->setFocusPolicy(Qt::NoFocus);
    image_add_button->setToolTip(_pick(lang_, u"添加图片"_s, u"Add image"_s));
    image_add_button->setVisible(image_paths_.size() < MAX_PROMPT_VERSION_IMAGES);
    connect(image_add_button, &QPushButton::clicked, this, &VersionBlock::_open_image_picker);
    image_bar_layout->addWidget(image_add_button);
    // The stretch takes the spare width, so thumbnails and button stay together at the left.
    image_bar_layout->addStretch(1);
    _position_image_bar();
}

void VersionBlock::_position_image_bar()
{
    if (collapsed_) {
        image_bar->hide();
        return;
    }
    const QRect editor = text_edit->geometry();
    // Leave room for the time at the right. With an editor of 400 px and a time of 100 px the
    // limit is 270, so the bar is 256 px wide and runs from 14 to 270, 16 px short of the label.
    // Without a time only the margins count. The width does not go below 120.
    const int right_limit = updated_label->text().isEmpty() ? editor.width() - 16
                                                            : editor.width() - updated_label->sizeHint().width() - 30;
    const int width = std::max(120, std::min(right_limit - 14, editor.width() - 28));
    image_bar->setGeometry(editor.left() + 14, editor.top() + std::max(4, editor.height() - 27 - 8), width, 24);
    image_bar->show();
    image_bar->raise();
}

void VersionBlock::_open_image_picker()
{
    const int free = MAX_PROMPT_VERSION_IMAGES - int(image_paths_.size());
    if (free <= 0) {
        return;
    }
    const QStringList chosen = file_picker_(
        this, _pick(lang_, u"添加图片"_s, u"Add images"_s), QDir::homePath(), QString::fromLatin1(IMAGE_FILTER));
    QStringList kept;
    for (const QString& path : chosen) {
        // The count is tested first, so once the free places are taken no further file is decoded.
        if (kept.size() < free && acceptable_image(path)) {
            kept.append(path);
        }
    }
    // A cancelled dialog, or a choice with no usable image, emits nothing.
    if (!kept.isEmpty()) {
        emit images_added(version_id, kept);
    }
}

// Returns the dropped files that can be stored, in their order and no more than there are free
// places. An empty list means the drag is not accepted; the drag and drop cases of eventFilter
// both go by it, so they agree on what is allowed.
QStringList VersionBlock::_event_image_paths(const QMimeData* data) const
{
    const int free = MAX_PROMPT_VERSION_IMAGES - int(image_paths_.size());
    if (free <= 0 || !data || !data->hasUrls()) {
        return {};
    }
    QStringList kept;
    for (const QUrl& url : data->urls()) {
        if (kept.size() >= free) {
            break;
        }
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        if (acceptable_image(path)) {
            kept.append(path);
        }
    }
    return kept;
}

void VersionBlock::set_hovered(bool hovered)
{
    // Moving between children brings many Enter events; without this test each would polish the
    // style again.
    if (hovered == hovered_) {
        return;
    }
    hovered_ = hovered;
    setProperty("hovered", hovered);
    repolish();
}

bool VersionBlock::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        // The text took its new height: the time and the images follow it.
        if (watched == text_edit) {
            position_updated_label();
            _position_image_bar();
        }
        break;
    case QEvent::Enter:
        set_hovered(true);
        break;
    case QEvent::Leave:
        // Going from the block to a child, or between children, also sends Leave. So the pointer
        // is compared with the whole block once the events have settled, which avoids a flicker of
        // the hover look.
        QTimer::singleShot(0, this, [this] { set_hovered(rect().contains(mapFromGlobal(QCursor::pos()))); });
        break;
    case QEvent::FocusIn:
        // The focus entering the block's name or text makes its version the active one.
        if (watched == name_edit || watched == text_edit) {
            emit activated(version_id);
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == image_bar) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. Moves
            // are answered as well as the entry, since each carries its own acceptance.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!_event_image_paths(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        }
        break;
    case QEvent::Drop:
        if (watched == image_bar) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = _event_image_paths(drop->mimeData());
            if (!paths.isEmpty()) {
                drop->acceptProposedAction();
                // The paths are only reported; the bar shows them once the owner calls
                // set_image_paths.
                emit images_added(version_id, paths);
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void VersionBlock::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A new width wraps the text differently, so the editor's height has to be worked out again.
    _sync_text_height();
}

void VersionBlock::mousePressEvent(QMouseEvent* event)
{
    emit activated(version_id);
    QFrame::mousePressEvent(event);
}

void VersionBlock::focusInEvent(QFocusEvent* event)
{
    emit activated(version_id);
    QFrame::focusInEvent(event);
}

void VersionBlock::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    set_hovered(true);
}

void VersionBlock::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    QTimer::singleShot(0, this, [this] { set_hovered(rect().contains(mapFromGlobal(QCursor::pos()))); });
}

}  // namespace zorv
