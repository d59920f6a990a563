// Categories, prompts, favourites, copying and the search bar of the prompt
// library page.

#include "compat/text_util.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_list_view.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_row.h"
#include "prompts/prompt_title_line_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// These ids stand for views, not stored categories, so their tabs cannot be renamed or deleted and
// a new prompt cannot be filed under them. An item that carries no id yields an empty string and
// counts as one too.
bool is_pseudo_tab(const QString& id)
{
    return id.isEmpty() || id == u"all"_s || id == QLatin1StringView(FAVORITES_CATEGORY_ID);
}

}  // namespace

void PromptLibraryPage::_add_category()
{
    // Runs before the store is changed, as in each method here that writes, because the refresh
    // that follows reloads what the page shows.
    _flush_current_edits();
    const auto [text, accepted] = dialogs_.text_input(this, _pick(_lang, u"添加分类"_s, u"Add category"_s),
        _pick(_lang, u"分类名称"_s, u"Category name"_s), QString(), _pick(_lang, u"添加"_s, u"Add"_s),
        _pick(_lang, u"取消"_s, u"Cancel"_s));
    const QString name = trim_unicode(text);
    if (!accepted || name.isEmpty()) {
        return;
    }
    const QString cut = cut_code_points(name, _MAX_CATEGORY_NAME_LEN);
    std::optional<PromptCategory> category;
    write([&] { category = store_->upsert_category(cut); });
    if (!category) {
        // Refused save: the category is in memory all the same.
        const QString clean = trim_unicode(cut);
        // Cutting can leave a blank at the end ("ab cd" cut to 3 is "ab "), so the name is trimmed
        // again before it is compared with the known ones.
        for (const PromptCategory& known : store_->categories) {
            if (fold_equals(known.name, clean)) {
                category = known;
                break;
            }
        }
    }
    if (category) {
        // Set before the refresh, so that the page comes back with the new category selected.
        _selected_category_id = category->id;
    }
    emit data_changed();
    _refresh_all();
}

void PromptLibraryPage::_on_category_renamed(QListWidgetItem* item)
{
    // While the page refreshes, it fills in the tab texts itself; the flag keeps such changes from
    // being taken for a rename by the user.
    if (_refreshing || !item) {
        return;
    }
    const QString id = item->data(Qt::UserRole).toString();
    if (is_pseudo_tab(id)) {
        return;
    }
    _flush_current_edits();
    bool renamed = false;
    const QString name = cut_code_points(item->text(), _MAX_CATEGORY_NAME_LEN);
    if (!write([&] { renamed = store_->rename_category(id, name); })) {
        renamed = true;  // the new name is in memory
    }
    // Reached with false only when the write went through but the store declined the name. The tab
    // still shows the typed text, so the list is refreshed to undo it.
    if (!renamed) {
        _refresh_category_list();  // the stored name comes back
        return;
    }
    _selected_category_id = id;
    emit data_changed();
    _refresh_category_list();
    _refresh_prompt_list_keeping_editor();
}

void PromptLibraryPage::_show_category_menu(const QPoint& pos)
{
    _flush_current_edits();
    QListWidgetItem* item = category_tabs->itemAt(pos);
    // The last category cannot be deleted: its prompts would have nowhere to move, and _new_prompt
    // relies on there being a first one.
    if (!item || store_->categories.size() <= 1) {
        return;
    }
    // Id and name are copied now, because the menu and the dialog run their own event loops and
    // the item may be gone when they return.
    const QString id = item->data(Qt::UserRole).toString();
    if (is_pseudo_tab(id)) {
        return;
    }
    const QString name = item->text();
    QMenu menu(this);
    QAction* remove = menu.addAction(_pick(_lang, u"删除分类 %1"_s, u"Delete category %1"_s).arg(name));
    // A dismissed menu returns null, which differs from `remove` as well and ends here.
    if (menu.exec(category_tabs->viewport()->mapToGlobal(pos)) != remove) {
        return;
    }
    if (!dialogs_.confirm(this, _pick(_lang, u"确认删除"_s, u"Confirm delete"_s),
            _pick(_lang, u"删除分类「%1」？该分类下的提示词会移动到其它分类。"_s,
                u"Delete category \"%1\"? Prompts inside it will move to another category."_s)
                .arg(name),
            _pick(_lang, u"删除"_s, u"Delete"_s), _pick(_lang, u"取消"_s, u"Cancel"_s), true)) {
        return;
    }
    bool deleted = false;
    if (!write([&] { deleted = store_->delete_category(id); })) {
        // As with a rename, a failed save still counts as done, since the change is already in
        // memory.
        deleted = true;
    }
    if (!deleted) {
        return;
    }
    // The deleted category can no longer be the selected one, so the page falls back to the tab of
    // all prompts.
    _selected_category_id = u"all"_s;
    emit data_changed();
    _refresh_all();
}

void PromptLibraryPage::_new_prompt()
{
    _flush_current_edits();
    const bool pseudo = is_pseudo_tab(_selected_category_id);
    // A view tab has no category of its own, so the prompt goes to the first stored one. first()
    // needs a list that is not empty.
    const QString category = pseudo ? store_->categories.first().id : _selected_category_id;
    std::optional<PromptItem> created;
    const qsizetype before = store_->prompts.size();
    write([&] {
        created = store_->upsert_prompt({.category_id = category,
            .title = QString(),
            .text = QString(),
            .favorite = false,
            .allow_empty_title = true});
    });
    // After a failed save `created` is empty although the prompt may have been added. If the count
    // went from 7 to 8, the last prompt is taken as the new one, which holds as long as the store
    // appends.
    if (!created && store_->prompts.size() > before) {
        created = store_->prompts.last();
    }
    if (created) {
        _selected_prompt_id = created->id;
    }
    _active_version_id = u"v1"_s;
    emit data_changed();
    _refresh_all();
    title_edit->setFocus(Qt::OtherFocusReason);
    title_edit->leave_edit_mode();
}

void PromptLibraryPage::_rename_prompt_from_row(const PromptItem& prompt, const QString& title)
{
    _flush_current_edits();
    // The row works on a copy, and its prompt may have left the store since; the id decides.
    if (!store_->_find_prompt(prompt.id)) {
        return;
    }
    write([&] { store_->update_prompt_meta(prompt.id, std::nullopt, title); });
    if (prompt.id == _editor_prompt_id) {
        // The field takes the title as the store holds it, not as it was typed in the row, so both
        // show the same text.
        if (const PromptItem* stored = store_->_find_prompt(prompt.id)) {
            set_title_field(stored->title);
        }
        title_edit->leave_edit_mode();
    }
    emit data_changed();
    // The row that asked is deleted by the rebuild; let it finish first.
    QTimer::singleShot(0, this, &PromptLibraryPage::_refresh_prompt_list_keeping_editor);
}

// Finds a name for the question: the trimmed title, else the start of version v1, else a general
// phrase. A v1 text of 40 characters without white space gives its first 25 and "...". Other
// versions are not consulted.
QString PromptLibraryPage::_delete_prompt_name(const PromptItem& prompt) const
{
    const QString title = trim_unicode(prompt.title);
    if (!title.isEmpty()) {
        return title;
    }
    for (const PromptVersion& version : prompt.versions) {
        if (version.id == u"v1"_s) {
            const QString text = _single_line(version.text, 28);
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return _pick(_lang, u"这个提示词"_s, u"this prompt"_s);
}

void PromptLibraryPage::_delete_prompt(const QString& prompt_id)
{
    _flush_current_edits();
    // An empty id stands for the selected prompt.
    const PromptItem* found = store_->_find_prompt(prompt_id.isEmpty() ? _selected_prompt_id : prompt_id);
    if (!found) {
        return;
    }
    // A full copy, because `found` points into the store: the dialog runs an event loop, and the
    // deletion then removes the prompt it points to.
    const PromptItem prompt = *found;
    if (!dialogs_.confirm(this, _pick(_lang, u"删除提示词"_s, u"Delete prompt"_s),
            _pick(_lang, u"确认删除「%1」？删除后会同时移除所有版本内容和配图。"_s,
                u"Delete \"%1\"? This also removes all versions and images."_s)
                .arg(_delete_prompt_name(prompt)),
            _pick(_lang, u"删除"_s, u"Delete"_s), _pick(_lang, u"取消"_s, u"Cancel"_s), true)) {
        return;
    }
    write([&] { store_->delete_prompt(prompt.id); });
    _selected_prompt_id.clear();
    _active_version_id = u"v1"_s;
    emit data_changed();
    _refresh_all();
}

void PromptLibraryPage::_toggle_prompt_favorite(const PromptItem& prompt)
{
    _flush_current_edits();
    const PromptItem* current = store_->_find_prompt(prompt.id);
    if (!current) {
        return;
    }
    // The stored flag, not the row's copy: a row is not rebuilt when only its
    // star changes, so its copy is stale after the first click.
    const bool favorite = !current->is_favorite;
    write([&] { store_->update_prompt_meta(prompt.id, std::nullopt, std::nullopt, favorite); });
    // Read again after the write, so the star shows the flag the store holds, whatever became of
    // the save.
    const PromptItem* updated = store_->_find_prompt(prompt.id);
    if (!updated) {
        return;
    }
    const PromptItem copy = *updated;
    // On the favourites tab a prompt without its star no longer belongs in the list, so one
    // changed star is not enough and the whole page is refreshed.
    if (_selected_category_id == QLatin1StringView(FAVORITES_CATEGORY_ID) && !copy.is_favorite) {
        _selected_prompt_id.clear();
        emit data_changed();
        // The row whose star was clicked goes with the rebuild; after its click.
        QTimer::singleShot(0, this, &PromptLibraryPage::_refresh_all);
        return;
    }
    const int row = prompt_list->prompt_model()->row_of(copy.id);
    // Rows far from the view have no widget, and an unlisted prompt has row -1. Neither needs an
    // update here, as a row gets its prompt from the library when its widget is made.
    if (PromptRow* widget = row >= 0 ? prompt_row(row) : nullptr) {
        widget->set_favorite(copy.is_favorite, _lang);
    }
    emit data_changed();
}

void PromptLibraryPage::_show_prompt_menu(const QPoint& pos)
{
    _flush_current_edits();
    const QModelIndex index = prompt_list->indexAt(pos);
    if (!index.isValid()) {
        return;
    }
    // Only the id is kept while the menu is open. The prompt is looked up after it closes, since
    // the store may change in between and a pointer would then be invalid.
    const QString id = index.data(PromptListModel::PromptIdRole).toString();
    QMenu menu(this);
    QAction* copy = menu.addAction(_pick(_lang, u"复制提示词"_s, u"Copy prompt"_s));
    QAction* favorite = menu.addAction(_pick(_lang, u"添加到收藏夹"_s, u"Add to favorites"_s));
    QAction* remove = menu.addAction(_pick(_lang, u"删除提示词"_s, u"Delete prompt"_s));
    QAction* chosen = menu.exec(prompt_list->viewport()->mapToGlobal(pos));
    const PromptItem* found = store_->_find_prompt(id);
    if (!chosen || !found) {
        return;
    }
    const PromptItem prompt = *found;
    if (chosen == copy) {
        _copy_prompt_text(prompt);
    } else if (chosen == favorite) {
        // This entry only adds: a prompt that is a favourite already is left alone, with no write
        // and no signal.
        if (prompt.is_favorite) {
            return;
        }
        write([&] { store_->update_prompt_meta(prompt.id, std::nullopt, std::nullopt, true); });
        if (store_->_find_prompt(prompt.id)) {
            const int row = prompt_list->prompt_model()->row_of(prompt.id);
            if (PromptRow* widget = row >= 0 ? prompt_row(row) : nullptr) {
                widget->set_favorite(true, _lang);
            }
        }
        emit data_changed();
    } else if (chosen == remove) {
        _delete_prompt(prompt.id);
    }
}

void PromptLibraryPage::_copy_prompt_text(const PromptItem& prompt)
{
    QString text;
    const PromptVersion* v1 = nullptr;
    for (const PromptVersion& version : prompt.versions) {
        if (version.id == u"v1"_s) {
            v1 = &version;
            break;
        }
    }
    if (!v1 && !prompt.versions.isEmpty()) {
        v1 = &prompt.versions.first();
    }
    // The first text that is not empty wins: v1, then the first version, then the prompt's own two
    // texts. If v1 is empty and the first version holds "abc", "abc" is copied. Without a v1 the
    // first two candidates are the same.
    for (const QString& candidate : {v1 ? v1->text : QString(),
             prompt.versions.isEmpty() ? QString() : prompt.versions.first().text, prompt.text, prompt.text_en}) {
        if (!candidate.isEmpty()) {
            text = candidate;
            break;
        }
    }
    _copy_to_clipboard(text);
}

void PromptLibraryPage::_copy_to_clipboard(const QString& text)
{
    // With nothing to copy, the clipboard keeps its contents and no toast claims otherwise.
    if (text.isEmpty()) {
        return;
    }
    QApplication::clipboard()->setText(text);
    _show_copy_toast();
}

void PromptLibraryPage::_show_copy_toast()
{
    copy_toast->setText(u"已复制"_s);
    // The size must follow the new text before the toast is placed, because centring uses its
    // width and height.
    copy_toast->adjustSize();
    _position_copy_toast();
    copy_toast->show();
    copy_toast->raise();
    // Starting a running timer begins its delay anew, so a second copy keeps the toast up for the
    // full time.
    copy_toast_timer->start();
}

void PromptLibraryPage::_position_copy_toast()
{
    if (!copy_toast) {
        return;
    }
    // A page 400 wide puts a toast 100 wide at x 150. On a page smaller than the toast the offset
    // would be negative, so it is held at the left or top edge.
    copy_toast->move(
        std::max(0, (width() - copy_toast->width()) / 2), std::max(0, (height() - copy_toast->height()) / 2));
}

void PromptLibraryPage::_on_search_changed(const QString& text)
{
    Q_UNUSED(text);
    // Taken before the flush and the list refresh, either of which may change what is selected;
    // the comparison below needs the state from before.
    const QString previous_editor = _editor_prompt_id;
    _flush_current_edits();
    _set_search_expanded(true, true);
    _refresh_prompt_list();
    // The same prompt stays in the editor: only its marks change, so what
    // is being read keeps its place.
    if (!previous_editor.isEmpty() && previous_editor == _selected_prompt_id) {
        // An earlier key may have started the timer for another prompt. The selection is back on
        // the one being edited, so that reload is no longer wanted.
        editor_sync_timer->stop();
        if (const PromptItem* prompt = editor_prompt()) {
            title_edit->set_display_html(_highlight_html(prompt->title, search_input->text()));
        }
        _update_version_highlights();
        return;
    }
    // Another prompt: the editor follows when the typing pauses, so the
    // list keeps up with every key.
    editor_sync_timer->start();
}

void PromptLibraryPage::_toggle_search_bar(bool on)
{
    if (!on) {
        // The text has to go first, because _set_search_expanded keeps the bar open while there is
        // any. Clearing may also pass through _on_search_changed, which opens the bar, so the
        // closing call comes last.
        if (!search_input->text().isEmpty()) {
            search_input->clear();
        }
        _set_search_expanded(false, true);
        return;
    }
    _set_search_expanded(true, true);
    search_input->setFocus(Qt::OtherFocusReason);
}

void PromptLibraryPage::_set_search_expanded(bool expanded, bool animated)
{
    // A request to close is overruled while a search is typed in; blanks alone do not hold the bar
    // open.
    const bool open = expanded || !trim_unicode(search_input->text()).isEmpty();
    _search_expanded = open;
    {
        // The button only mirrors the state here. Its signal is blocked so that checking it does
        // not set off another toggle.
        const QSignalBlocker blocker(search_toggle);
        search_toggle->setChecked(open);
    }
    const int target = open ? SEARCH_BAR_HEIGHT : 0;
    // An animation already heading for this height is left to finish; otherwise each key typed
    // during the opening would start it over.
    if (search_animation->state() == QAbstractAnimation::Running && search_animation->endValue().toInt() == target) {
        return;
    }
    if (search_animation->state() != QAbstractAnimation::Running && search_wrap->maximumHeight() == target) {
        return;
    }
    search_animation->stop();
    if (animated) {
        // Starts from the height reached so far, so reversing halfway carries on from there
        // without a jump.
        search_animation->setStartValue(search_wrap->maximumHeight());
        search_animation->setEndValue(target);
        search_animation->start();
    } else {
        search_wrap->setMaximumHeight(target);
    }
}

}  // namespace zorv
