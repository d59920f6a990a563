// The version list of the prompt library page's editor: rendering the
// blocks, saving what they report, adding, copying and deleting versions,
// the active version and the small navigator over the list.

#include "compat/text_util.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_text_edit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// Version ids are looked up within one prompt, so the prompt id goes in front to keep equal ids of
// two prompts apart: prompt "p7" with version "v2" gives "p7:v2".
QString collapse_key(const QString& prompt_id, const QString& version_id)
{
    return prompt_id + u':' + version_id;
}

// The result points into the prompt's own list and holds only as long as that list is neither
// changed nor destroyed. Null means that no version has this id.
const PromptVersion* find_version(const PromptItem& prompt, const QString& version_id)
{
    for (const PromptVersion& version : prompt.versions) {
        if (version.id == version_id) {
            return &version;
        }
    }
    return nullptr;
}

}  // namespace

// Each button takes 26 pixels and the frame 10 more, capped at 150: 3 buttons give 88, 5 give 140,
// and 6 would give 166 but get 150. Zero buttons count as one.
int PromptLibraryPage::version_nav_height(int buttons)
{
    const int n = std::max(1, buttons);
    return std::min(150, std::max(32, n * 26 + 10));
}

// Rebuilds the whole list from the given prompt: one block and one navigator button per version,
// then the add button and a stretch. Text still being typed is not saved here, so callers flush
// pending edits first, as _add_version does.
void PromptLibraryPage::_render_versions(const std::optional<PromptItem>& prompt)
{
    // The maps hold plain pointers to the widgets of the previous render, so layouts, maps and
    // order are emptied together before anything looks a block up again.
    _clear_layout(versions_layout);
    _clear_layout(version_nav_layout);
    _version_blocks.clear();
    _version_nav_buttons.clear();
    _version_order.clear();
    // After a render the navigator stays hidden until the list is scrolled again.
    _version_nav_scroll_triggered = false;
    if (!prompt) {
        // No prompt, no versions to add to: the button leaves the editor
        // (it was never in the layout on a page that opens empty).
        add_version_button->setParent(nullptr);
        versions_layout->addStretch(1);
        version_nav->hide();
        return;
    }
    const QList<PromptVersion>& versions = prompt->versions;
    // An active id left over from another prompt or from a deleted version falls back to the first
    // version. With an empty list the id stays as it was.
    if (!find_version(*prompt, _active_version_id) && !versions.isEmpty()) {
        _active_version_id = versions.first().id;
    }
    const QString query = search_input->text();
    for (const PromptVersion& version : versions) {
        VersionBlock::Options options;
        options.lang = _lang;
        // The collapsed state lives in the page, not in the block, so it survives the rebuilding
        // of the blocks.
        options.collapsed = _collapsed_version_keys.contains(collapse_key(prompt->id, version.id));
        options.editor_font_size = _editor_font_size;
        options.editor_line_spacing = _editor_line_spacing;
        options.file_picker = dialogs_.open_files;
        auto* block = new VersionBlock(version, options, versions_content);
        connect(block, &VersionBlock::activated, this, &PromptLibraryPage::_set_active_version);
        connect(block, &VersionBlock::label_changed, this, &PromptLibraryPage::_rename_version);
        connect(block, &VersionBlock::text_changed, this, &PromptLibraryPage::_save_version_text);
        connect(block, &VersionBlock::menu_requested, this, &PromptLibraryPage::_show_version_menu);
        connect(block, &VersionBlock::collapsed_changed, this, &PromptLibraryPage::_on_version_collapsed_changed);
        connect(block, &VersionBlock::copy_requested, this, &PromptLibraryPage::_copy_to_clipboard);
        connect(block, &VersionBlock::images_added, this, &PromptLibraryPage::_add_version_images);
        connect(block, &VersionBlock::image_deleted, this, &PromptLibraryPage::_delete_version_image);
        connect(block, &VersionBlock::image_preview_requested, this, &PromptLibraryPage::_show_full_image_preview);
        connect(block, &VersionBlock::image_preview_left, this, &PromptLibraryPage::_hide_full_image_preview);
        block->set_search_query(query);
        _version_blocks.insert(version.id, block);
        // The map gives quick access by id, while _version_order keeps the order from top to
        // bottom that _update_active_version_from_scroll depends on.
        _version_order.append(version.id);
        versions_layout->addWidget(block);

        auto* button = new QPushButton(_version_display_label(version), version_nav);
        button->setObjectName(u"PromptVersionNavButton"_s);
        button->setFixedHeight(22);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("active", false);
        // The click handler outlives this loop, so it captures its own copy of the id and not the
        // loop's reference.
        const QString id = version.id;
        connect(button, &QPushButton::clicked, this, [this, id] { _scroll_to_version(id); });
        _version_nav_buttons.insert(version.id, button);
        version_nav_layout->addWidget(button);
    }
    // Qt hides a widget when its parent changes, hence the explicit show() once the button is back
    // in the layout.
    add_version_button->setParent(versions_content);
    versions_layout->addWidget(add_version_button);
    add_version_button->show();
    versions_layout->addStretch(1);
    _apply_active_version_styles();
    version_nav->hide();
    _layout_version_nav_later();
}

// Passes a changed search text to the existing blocks without rebuilding them, so focus and typed
// text stay put.
void PromptLibraryPage::_update_version_highlights()
{
    const QString query = search_input->text();
    for (VersionBlock* block : version_blocks()) {
        block->set_search_query(query);
    }
}

// The zero timer runs when control is back in the event loop, after the current changes to the
// list are complete. The content is resized first because the scroll bar's range, which decides
// whether the navigator shows, follows from its height.
void PromptLibraryPage::_layout_version_nav_later()
{
    QTimer::singleShot(0, this, [this] {
        versions_content->adjustSize();
        _position_version_nav();
        _sync_version_nav_visibility();
    });
}

// The common gate for what blocks report. It yields nothing during a flush, without an open
// prompt, or when the id is missing from the blocks or from the stored prompt. Both pointers are
// set or neither is, so callers test only the block.
std::pair<VersionBlock*, const PromptVersion*> PromptLibraryPage::_editable_version(const QString& version_id)
{
    if (_flushing_edits || _editor_prompt_id.isEmpty()) {
        return {nullptr, nullptr};
    }
    VersionBlock* block = _version_blocks.value(version_id);
    const PromptItem* prompt = editor_prompt();
    const PromptVersion* version = prompt ? find_version(*prompt, version_id) : nullptr;
    if (!block || !version) {
        return {nullptr, nullptr};
    }
    return {block, version};
}

// Decides when a reported text is written: during typing through the timer, on leaving edit mode
// at once. The text itself is not stored here; _write_pending_texts reads it again from each dirty
// block.
void PromptLibraryPage::_save_version_text(const QString& version_id, const QString& text)
{
    const auto [block, version] = _editable_version(version_id);
    if (!block) {
        return;
    }
    // The comparison ignores blanks at the ends: with "abc" stored, "abc " counts as unchanged.
    // While the timer runs the block stays dirty, and the pending write clears it.
    if (trim_unicode(text) == version->text) {
        if (!text_save_timer->isActive()) {
            block->mark_text_saved();
        }
    } else if (block->text_edit->is_editing()) {
        // Typing: written at most every TEXT_SAVE_INTERVAL_MS.
        if (!text_save_timer->isActive()) {
            // A running timer is not restarted, so steady typing cannot keep pushing the write
            // back.
            text_save_timer->start();
        }
        return;
    }
    if (!block->text_edit->is_editing()) {
        // The text left edit mode: what it holds is written now.
        _write_pending_texts();
        show_failure_when_idle();
    }
}

// Writes the dirty blocks of the open prompt, not just the one that last reported a change. It
// serves both the pause in typing and the end of an edit.
void PromptLibraryPage::_write_pending_texts()
{
    // Stopped before the checks, so an early return leaves no timer running either.
    text_save_timer->stop();
    if (_flushing_edits || _editor_prompt_id.isEmpty()) {
        return;
    }
    const QString id = _editor_prompt_id;
    bool wrote = false;
    for (VersionBlock* block : version_blocks()) {
        if (!block->text_dirty()) {
            continue;
        }
        // Looked up again for each block, because the write for an earlier block may have changed
        // the stored prompt that older pointers refer to.
        const PromptItem* prompt = store_->_find_prompt(id);
        const PromptVersion* version = prompt ? find_version(*prompt, block->version_id) : nullptr;
        if (!version) {
            continue;
        }
        const QString text = block->text_edit->toPlainText();
        // Marked ahead of the comparison, so a text that differs from the stored one only by outer
        // blanks also stops being dirty.
        block->mark_text_saved();
        if (trim_unicode(text) == version->text) {
            continue;
        }
        write([&] { store_->update_prompt_version(id, block->version_id, text, std::nullopt); });
        wrote = true;
        // The time shown is read back from the store after the write, not taken from a clock here.
        if (const PromptItem* updated = store_->_find_prompt(id)) {
            if (const PromptVersion* stored = find_version(*updated, block->version_id)) {
                block->set_updated_at(stored->updated_at);
            }
        }
    }
    // One signal and one list refresh cover all blocks written in this pass; if nothing was
    // written, neither happens.
    if (wrote) {
        emit data_changed();
        _refresh_prompt_list_keeping_editor();
    }
}

// A label that equals the stored one after trimming is marked saved but causes no write, no signal
// and no new update time.
void PromptLibraryPage::_rename_version(const QString& version_id, const QString& label)
{
    const auto [block, version] = _editable_version(version_id);
    if (!block) {
        return;
    }
    block->mark_label_saved();
    if (trim_unicode(label) == version->label) {
        return;
    }
    const QString id = _editor_prompt_id;
    write([&] { store_->rename_prompt_version(id, version_id, label); });
    // The version found before the write is not used again. A fresh lookup supplies the time and
    // the label, so the navigator button shows what the store holds and not what was typed.
    if (const PromptItem* updated = store_->_find_prompt(id)) {
        if (const PromptVersion* stored = find_version(*updated, version_id)) {
            block->set_updated_at(stored->updated_at);
            if (QPushButton* button = _version_nav_buttons.value(version_id)) {
                button->setText(_version_display_label(*stored));
            }
        }
    }
    emit data_changed();
    _refresh_prompt_list_keeping_editor();
    show_failure_when_idle();
}

// Remembers the state for the next render. Folding a block changes the height of the content and
// with it the scroll range, so the navigator is placed and checked again.
void PromptLibraryPage::_on_version_collapsed_changed(const QString& version_id, bool collapsed)
{
    if (_editor_prompt_id.isEmpty()) {
        return;
    }
    const QString key = collapse_key(_editor_prompt_id, version_id);
    if (collapsed) {
        _collapsed_version_keys.insert(key);
    } else {
        _collapsed_version_keys.remove(key);
    }
    _layout_version_nav_later();
}

// Pending edits are flushed first, since the editor is synced to the store afterwards and unsaved
// typing could be lost.
void PromptLibraryPage::_add_version()
{
    _flush_current_edits();
    const PromptItem* prompt = editor_prompt();
    if (!prompt) {
        return;
    }
    const QString id = prompt->id;
    // The count reveals a version that was added in memory although no result came back. With 3
    // before and 4 now, the last entry is the new one; with 3 still there, nothing was added and
    // the method ends.
    const qsizetype before = prompt->versions.size();
    // No label of our own: the library names the version after its new id
    // ("V4" for "v4"), so a label never repeats an earlier version's.
    std::optional<PromptVersion> added;
    write([&] { added = store_->add_prompt_version(id); });
    if (!added) {
        const PromptItem* now = store_->_find_prompt(id);
        if (now && now->versions.size() > before) {
            added = now->versions.last();  // in memory although the save was refused
        }
    }
    if (!added) {
        return;
    }
    // Set before the editor is synced, so that a render finds this id in the list and keeps it
    // instead of falling back to the first version.
    _active_version_id = added->id;
    emit data_changed();
    _selected_prompt_id = id;
    _sync_editor_state();
    const QString new_id = added->id;
    // Scrolling waits for the event loop so that the new block has its place. The block is looked
    // up by id because another render may have replaced it by then.
    QTimer::singleShot(0, this, [this, new_id] {
        _scroll_to_version(new_id);
        if (VersionBlock* block = _version_blocks.value(new_id)) {
            block->text_edit->setFocus(Qt::OtherFocusReason);
            block->text_edit->selectAll();
        }
    });
}

// Shows the menu and waits until it closes. Edits are flushed beforehand, so copying and the
// delete question work with the text as last typed.
void PromptLibraryPage::_show_version_menu(const QString& version_id, QPushButton* button)
{
    _flush_current_edits();
    const PromptItem* found = editor_prompt();
    if (!found) {
        return;
    }
    // exec() below runs its own event loop, in which the store can change. Prompt and version are
    // therefore copied rather than kept as pointers into the store.
    const PromptItem prompt = *found;
    const PromptVersion* match = find_version(prompt, version_id);
    // An id that is no longer found falls back to the first version; the prompt must hold at least
    // one.
    const PromptVersion version = match ? *match : prompt.versions.first();
    const QString label = _version_display_label(version);

    QMenu menu(this);
    menu.setObjectName(u"PromptVersionMenu"_s);
    menu.addAction(_pick(_lang, u"复制%1"_s, u"Copy %1"_s).arg(label), this,
        [this, text = version.text] { _copy_to_clipboard(text); });
    bool delete_chosen = false;
    // The version "v1" gets no delete entry. _confirm_delete_version relies on this when it makes
    // "v1" active after a deletion.
    if (version.id != u"v1"_s) {
        menu.addSeparator();
        // A plain action cannot have its own colours in the style sheet, so a button sits inside
        // the menu. Clicking it does not close the menu by itself, which is why the handler does
        // so.
        auto* action = new QWidgetAction(&menu);
        auto* entry = new QPushButton(_pick(_lang, u"删除%1"_s, u"Delete %1"_s).arg(label));
        entry->setObjectName(u"PromptVersionDeleteEntry"_s);
        entry->setFlat(true);
        entry->setStyleSheet(u"QPushButton { color: #ff6b6b; background: transparent; border: none;"
                             " text-align: left; padding: 7px 22px; }"
                             " QPushButton:hover { background: #332222; }"_s);
        // Only a flag is set here, and the question is asked once exec() has returned and the menu
        // is gone. Capturing the locals by reference works because exec() blocks while they exist.
        connect(entry, &QPushButton::clicked, &menu, [&menu, &delete_chosen] {
            delete_chosen = true;
            menu.close();
        });
        action->setDefaultWidget(entry);
        menu.addAction(action);
    }
    // The menu opens under the button, or at the page's lower left corner when no button is given.
    const QPoint at = button ? button->mapToGlobal(button->rect().bottomLeft()) : mapToGlobal(rect().bottomLeft());
    menu.exec(at);
    if (delete_chosen) {
        _confirm_delete_version(prompt, version);
    }
}

// Both arguments must stay valid while the dialog is open and through the flush; the menu passes
// its own copies for that reason.
void PromptLibraryPage::_confirm_delete_version(const PromptItem& prompt, const PromptVersion& version)
{
    _flush_current_edits();
    const QString label = _version_display_label(version);
    if (!dialogs_.confirm(this, _pick(_lang, u"确认删除"_s, u"Confirm delete"_s),
            _pick(_lang, u"确认删除提示词版本 %1 以及附带的内容和配图？"_s,
                u"Delete prompt version %1, including its text and images?"_s)
                .arg(label),
            _pick(_lang, u"删除"_s, u"Delete"_s), _pick(_lang, u"取消"_s, u"Cancel"_s), true)) {
        return;
    }
    // Two outcomes count as deleted: the store says so, or the write failed on saving after the
    // version had left memory. If the write succeeds but the store reports false, the page stays
    // as it is.
    bool deleted = false;
    if (!write([&] { deleted = store_->delete_prompt_version(prompt.id, version.id); })) {
        deleted = true;  // gone from memory although the save was refused
    }
    if (!deleted) {
        return;
    }
    _active_version_id = u"v1"_s;
    emit data_changed();
    _sync_editor_state();
    _refresh_prompt_list_keeping_editor();
}

// Brings a block's top edge to the top of the view. The scroll bar limits the value, so a block at
// 900 with a maximum of 700 ends up lower in the view.
void PromptLibraryPage::_scroll_to_version(const QString& version_id)
{
    VersionBlock* block = _version_blocks.value(version_id);
    if (!block) {
        return;
    }
    QScrollBar* bar = versions_scroll->verticalScrollBar();
    // Choosing a version counts as scrolling only if the list is longer than the view; otherwise
    // the navigator has no use.
    if (bar->maximum() > 0) {
        _version_nav_scroll_triggered = true;
    }
    _set_active_version(version_id);
    bar->setValue(block->mapTo(versions_content, QPoint(0, 0)).y());
    _sync_version_nav_visibility();
}

// An id without a block is ignored, so a late signal cannot make a missing version active.
void PromptLibraryPage::_set_active_version(const QString& version_id)
{
    if (!_version_blocks.contains(version_id)) {
        return;
    }
    _active_version_id = version_id;
    _apply_active_version_styles();
}

// Touches only widgets whose state differs, since this also runs while scrolling. A button must be
// polished again after the property changes, or the sheet's [active="true"] rule would not take
// effect.
void PromptLibraryPage::_apply_active_version_styles()
{
    for (const QString& id : std::as_const(_version_order)) {
        const bool active = id == _active_version_id;
        if (VersionBlock* block = _version_blocks.value(id); block && block->is_active() != active) {
            block->set_active(active);
        }
        if (QPushButton* button = _version_nav_buttons.value(id);
            button && button->property("active").toBool() != active) {
            button->setProperty("active", active);
            button->style()->unpolish(button);
            button->style()->polish(button);
            button->update();
        }
    }
}

// The active version is the last block whose top lies no more than 24 pixels below the top of the
// view. With tops at 0, 300 and 640, a scroll value of 280 reaches to 304 and picks the second
// block; 270 reaches only to 294 and keeps the first.
void PromptLibraryPage::_update_active_version_from_scroll()
{
    if (_version_order.isEmpty()) {
        return;
    }
    QScrollBar* bar = versions_scroll->verticalScrollBar();
    const int top = bar->value();
    // Once set, the flag stays on when the list is scrolled back to the top; a new render clears
    // it.
    if (bar->maximum() > 0 && top > 0) {
        _version_nav_scroll_triggered = true;
    }
    QString active = _version_order.first();
    for (const QString& id : std::as_const(_version_order)) {
        VersionBlock* block = _version_blocks.value(id);
        if (!block) {
            continue;
        }
        // The break in the other branch needs the tops to grow along _version_order: after the
        // first block that lies too low, no later one can match.
        if (block->mapTo(versions_content, QPoint(0, 0)).y() <= top + 24) {
            active = id;
        } else {
            break;
        }
    }
    if (active != _active_version_id) {
        _active_version_id = active;
        _apply_active_version_styles();
    }
    _sync_version_nav_visibility();
}

// Floats the navigator over the lower right corner of the scroll area. The area's geometry is used
// directly, so both widgets must share a parent.
void PromptLibraryPage::_position_version_nav()
{
    if (!version_nav || !versions_scroll) {
        return;
    }
    const int height = version_nav_height(int(_version_nav_buttons.size()));
    const QRect area = versions_scroll->geometry();
    const int x = std::max(0, area.right() - 58 - 10);
    // Normally 10 pixels above the lower edge: a bottom of 599 and a height of 88 give 501. In a
    // very short area the limit of 8 pixels below the top wins and the frame may reach past the
    // bottom.
    const int y = std::max(area.top() + 8, area.bottom() - height - 10);
    version_nav->setGeometry(x, y, 58, height);
    version_nav->raise();
}

// Shown only with at least two versions, content longer than the view, and a list that has been
// scrolled since the last render. It is placed anew each time because the area may have changed
// size while it was hidden.
void PromptLibraryPage::_sync_version_nav_visibility()
{
    const bool show = _version_nav_buttons.size() > 1 && versions_scroll->verticalScrollBar()->maximum() > 0
        && _version_nav_scroll_triggered;
    if (show) {
        _position_version_nav();
        version_nav->show();
        version_nav->raise();
    } else {
        version_nav->hide();
    }
}

}  // namespace zorv
