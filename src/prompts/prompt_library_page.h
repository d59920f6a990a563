#pragma once

// The main window's prompts tab: category tabs along the top, the prompt
// list with its sliding search bar on the left, and on the right an editor
// with the selected prompt's title and its versions (text, images, update
// time). The page keeps no file of its own: every change goes through the
// shared library store, which rewrites prompts.json, and then the page emits
// data_changed.
//
// What the editor shows is bound to the prompt it was rendered for, and only
// the fields the user changed there are written (a stale view never
// overwrites what another writer stored). Version texts typed key by key are
// written at most every 500 ms, and at once when the editor leaves the
// prompt, the text leaves edit mode, the page hides or the program quits.
//
// The category and prompt operations live in prompt_page_operations.cpp,
// the version list in prompt_page_versions.cpp, the images in
// prompt_page_images.cpp and the look in prompt_page_style.cpp.

#include "core/prompt_library/prompt_library_store.h"
#include "prompts/version_block.h"
#include "widgets/ui_texts.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QVBoxLayout;

namespace zorv {

class PromptFullImagePreview;
class PromptListView;
class PromptRow;
class PromptTitleLineEdit;

// The modal questions and the file picker of the page; tests replace them.
struct PromptPageDialogs
{
    std::function<bool(QWidget* parent, const QString& title, const QString& message, const QString& accept_text,
        const QString& cancel_text, bool danger)>
        confirm;
    std::function<std::pair<QString, bool>(QWidget* parent, const QString& title, const QString& message,
        const QString& text, const QString& accept_text, const QString& cancel_text)>
        text_input;
    std::function<void(QWidget* parent, const QString& title, const QString& message, const QString& accept_text)>
        message;
    ImageFilePicker open_files;
};
// The application's themed dialogs and the platform's file dialog.
PromptPageDialogs default_prompt_page_dialogs();

struct PromptPageOptions
{
    QString language_code = QStringLiteral("zh");
    int preview_font_size = 13;
    int title_font_size = 15;
    int editor_font_size = 14;
    int editor_line_spacing = 140;
    PromptPageDialogs dialogs = default_prompt_page_dialogs();
};

// The page's own style sheet, added to the one it inherits.
extern const char PROMPT_PAGE_STYLESHEET[];

class PromptLibraryPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int _LEFT_CAP = 310;
    static constexpr int _LEFT_FLOOR = 200;
    static constexpr double _LEFT_RATIO = 0.45;
    static constexpr int _MAX_CATEGORY_NAME_LEN = 40;
    static constexpr int TITLE_MAX_LENGTH = 36;
    // Version texts typed key by key are written at most this often.
    static constexpr int TEXT_SAVE_INTERVAL_MS = 500;
    static constexpr int COPY_TOAST_MS = 1200;
    static constexpr int PREVIEW_HIDE_MS = 90;
    static constexpr int SEARCH_BAR_HEIGHT = 46;
    // While a search is typed, an editor that has to show another prompt
    // follows this long after the last key (the list follows every key).
    static constexpr int SEARCH_EDITOR_DELAY_MS = 150;

    // Without a store the page opens one of its own on the default prompts.json.
    explicit PromptLibraryPage(
        PromptLibraryStore* store = nullptr, const PromptPageOptions& options = {}, QWidget* parent = nullptr);
    ~PromptLibraryPage() override;

    PromptLibraryStore* store() const { return store_; }
    const QString& language() const { return _lang; }

    // Relabels the page: Chinese when the code starts with "zh" or is empty,
    // English otherwise; rebuilds the page. Writes nothing.
    void set_translations(Translator translator, const QString& lang);
    // Raises the values to at least 11, 10, 100 and 12 (no title size keeps
    // the current one); nothing happens when none of the four changed.
    void set_display_settings(int preview_font_size, int editor_font_size, int editor_line_spacing,
        std::optional<int> title_font_size = std::nullopt);
    std::optional<PromptItem> selected_prompt() const;
    // Writes the editor's pending edits, re-reads prompts.json, rebuilds the page.
    void refresh_from_store();
    // Rebuilds the page from what the library holds now, without reading
    // the file again or writing the editor back: for a caller that has just
    // flushed the editor and replaced the library itself (cloud sync).
    void show_store_contents();
    // Writes what the user changed in the editor and the library does not
    // hold yet (the AI tools call this before they change the library).
    void flush_pending_edits();
    void set_dialogs(const PromptPageDialogs& dialogs);

    int preview_font_size() const { return _preview_font_size; }
    int title_font_size() const { return _title_font_size; }
    int editor_font_size() const { return _editor_font_size; }
    int editor_line_spacing() const { return _editor_line_spacing; }
    const QString& selected_category_id() const { return _selected_category_id; }
    const QString& selected_prompt_id() const { return _selected_prompt_id; }
    // The prompt the editor shows and writes to (empty: none).
    const QString& editor_prompt_id() const { return _editor_prompt_id; }
    const QString& active_version_id() const { return _active_version_id; }
    const QSet<QString>& collapsed_version_keys() const { return _collapsed_version_keys; }
    bool search_expanded() const { return _search_expanded; }
    bool version_nav_scroll_triggered() const { return _version_nav_scroll_triggered; }
    VersionBlock* version_block(const QString& version_id) const { return _version_blocks.value(version_id); }
    QList<VersionBlock*> version_blocks() const;
    QPushButton* version_nav_button(const QString& version_id) const { return _version_nav_buttons.value(version_id); }
    PromptRow* prompt_row(int row) const;
    // The ids of the listed prompts, in list order.
    QStringList listed_prompt_ids() const;

    // ---- Widgets (object names as in the style sheet)
    QFrame* card = nullptr;
    QLabel* title_label = nullptr;
    QListWidget* category_tabs = nullptr;
    QPushButton* add_category_button = nullptr;
    QSplitter* splitter = nullptr;
    QFrame* list_panel = nullptr;
    PromptListView* prompt_list = nullptr;
    QFrame* search_wrap = nullptr;
    QLineEdit* search_input = nullptr;
    QPushButton* search_toggle = nullptr;
    QPushButton* new_prompt_button = nullptr;
    QFrame* editor_panel = nullptr;
    PromptTitleLineEdit* title_edit = nullptr;
    QPushButton* delete_prompt_button = nullptr;
    QScrollArea* versions_scroll = nullptr;
    QWidget* versions_content = nullptr;
    QVBoxLayout* versions_layout = nullptr;
    QFrame* version_nav = nullptr;
    QVBoxLayout* version_nav_layout = nullptr;
    QPushButton* add_version_button = nullptr;
    QLabel* copy_toast = nullptr;
    PromptFullImagePreview* full_image_preview = nullptr;
    QTimer* copy_toast_timer = nullptr;
    QTimer* preview_hide_timer = nullptr;
    QTimer* text_save_timer = nullptr;
    QTimer* search_warm_timer = nullptr;  // folds the library's search texts in idle time
    QTimer* editor_sync_timer = nullptr;  // the editor following a typed search
    QPropertyAnimation* search_animation = nullptr;

    // ---- The page itself
    void _refresh_all();
    void _refresh_category_list();
    void _refresh_prompt_list();
    // After a save: the edited prompt stays in the editor even when the list
    // no longer shows it (a search that stopped matching it).
    void _refresh_prompt_list_keeping_editor();
    void _sync_editor_state();
    // True when it wrote anything.
    bool _flush_current_edits();
    void _save_prompt_meta();
    void _adapt_splitter_to_width();
    // The list pane's width for a splitter `width` wide: 45 %, within 200..310.
    static int _left_width_for(int width);
    void _on_category_changed();
    void _on_prompt_changed(const QString& prompt_id);
    void _select_prompt_row(const QString& prompt_id);
    static QString _prompt_summary(const PromptItem& prompt);
    static QString _prompt_meta(const PromptItem& prompt);
    // A row for the list, or `reuse` showing the prompt.
    PromptRow* _make_prompt_row(const PromptItem& prompt, QWidget* parent, QWidget* reuse = nullptr);

    // ---- Categories and prompts (prompt_page_operations.cpp)
    void _add_category();
    void _on_category_renamed(QListWidgetItem* item);
    void _show_category_menu(const QPoint& pos);
    void _new_prompt();
    void _rename_prompt_from_row(const PromptItem& prompt, const QString& title);
    void _delete_prompt(const QString& prompt_id = {});
    void _toggle_prompt_favorite(const PromptItem& prompt);
    void _show_prompt_menu(const QPoint& pos);
    void _copy_prompt_text(const PromptItem& prompt);
    void _copy_to_clipboard(const QString& text);
    void _show_copy_toast();
    void _position_copy_toast();
    void _on_search_changed(const QString& text);
    void _toggle_search_bar(bool on);
    void _set_search_expanded(bool expanded, bool animated);
    QString _delete_prompt_name(const PromptItem& prompt) const;

    // ---- Versions (prompt_page_versions.cpp)
    void _render_versions(const std::optional<PromptItem>& prompt);
    void _update_version_highlights();
    // The block and stored version of `version_id` in the open editor; both
    // null while edits are flushed, with no prompt open, or when either is
    // missing.
    std::pair<VersionBlock*, const PromptVersion*> _editable_version(const QString& version_id);
    void _save_version_text(const QString& version_id, const QString& text);
    void _write_pending_texts();
    void _rename_version(const QString& version_id, const QString& label);
    void _on_version_collapsed_changed(const QString& version_id, bool collapsed);
    void _add_version();
    void _show_version_menu(const QString& version_id, QPushButton* button);
    void _confirm_delete_version(const PromptItem& prompt, const PromptVersion& version);
    void _scroll_to_version(const QString& version_id);
    void _set_active_version(const QString& version_id);
    void _apply_active_version_styles();
    void _update_active_version_from_scroll();
    void _position_version_nav();
    void _sync_version_nav_visibility();
    void _layout_version_nav_later();
    static int version_nav_height(int buttons);

    // ---- Images (prompt_page_images.cpp)
    // Stores `images` as the version's pictures and shows what was stored.
    void _write_version_images(const QString& prompt_id, const QString& version_id, const QStringList& images);
    void _add_version_images(const QString& version_id, const QStringList& paths);
    void _delete_version_image(const QString& version_id, int image_index);
    void _show_full_image_preview(const QString& path, QWidget* anchor);
    void _hide_full_image_preview();
    void _hide_full_image_preview_if_needed();

signals:
    // After every change the page writes to the library.
    void data_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_widgets();
    void apply_texts();
    void apply_title_font();
    // Runs one write of the library. A refused save keeps the change in
    // memory and is reported once per run of failures, when no editing is
    // under way; false when it was refused.
    bool write(const std::function<void()>& operation);
    // One write's outcome, whether it ran at once or later on the writer's thread.
    void note_write_result(bool ok, const QString& error);
    void show_failure_when_idle();
    bool editing_under_way() const;
    // The editor's prompt as the library holds it now (null: gone).
    PromptItem* editor_prompt() const;
    void set_title_field(const QString& title);

    std::unique_ptr<PromptLibraryStore> own_store_;
    PromptLibraryStore* store_ = nullptr;
    PromptPageDialogs dialogs_;

    QString _lang;
    int _preview_font_size = 13;
    int _title_font_size = 15;
    int _editor_font_size = 14;
    int _editor_line_spacing = 140;
    QString _selected_category_id = QStringLiteral("all");
    QString _selected_prompt_id;
    QString _editor_prompt_id;
    QString _active_version_id = QStringLiteral("v1");
    QMap<QString, VersionBlock*> _version_blocks;
    QMap<QString, QPushButton*> _version_nav_buttons;
    QStringList _version_order;
    QSet<QString> _collapsed_version_keys;
    bool _flushing_edits = false;
    bool _version_nav_scroll_triggered = false;
    bool _search_expanded = false;
    bool _refreshing = false;
    Translator _translator;

    bool failure_run_ = false;  // the last write was refused
    QString pending_failure_;  // the message still to show
};

}  // namespace zorv
