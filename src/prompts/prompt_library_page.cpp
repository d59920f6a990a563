/*
 * Runs the prompt page: category tabs and a searchable prompt list on the left, the chosen
 * prompt's title and version blocks on the right. What is typed stays in the widgets, flagged as
 * changed, until _flush_current_edits() writes it to store_; loading the store or picking another
 * row flushes first. Then the lists are refreshed and _sync_editor_state() fills the editor.
 * _selected_prompt_id is the row picked, _editor_prompt_id the prompt whose text the editor holds,
 * and writes go by the latter. _refreshing marks selection changes made in code, which the
 * handlers ignore.
 */
#include "prompts/prompt_library_page.h"

#include "compat/text_util.h"
#include "prompts/prompt_image_cache.h"
#include "prompts/prompt_image_widgets.h"
#include "prompts/prompt_list_view.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_row.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/prompt_title_line_edit.h"
#include "widgets/app_dialog.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

const QString ALL_CATEGORY_ID = u"all"_s;

QString favorites_id()
{
    return QString::fromLatin1(FAVORITES_CATEGORY_ID);
}

// The version a prompt's list line and copy take: "v1", else the first.
const PromptVersion* first_version(const PromptItem& prompt, bool prefer_v1)
{
    if (prompt.versions.isEmpty()) {
        return nullptr;
    }
    if (prefer_v1) {
        for (const PromptVersion& version : prompt.versions) {
            if (version.id == u"v1"_s) {
                return &version;
            }
        }
    }
    return &prompt.versions.first();
}

// Returns the first text that is more than white space, already trimmed: of "  " and " cat " it
// gives "cat". When all are blank the result is empty.
QString first_non_empty(std::initializer_list<QString> texts)
{
    for (const QString& text : texts) {
        const QString clean = trim_unicode(text);
        if (!clean.isEmpty()) {
            return clean;
        }
    }
    return {};
}

}  // namespace

PromptPageDialogs default_prompt_page_dialogs()
{
    PromptPageDialogs dialogs;
    dialogs.confirm = [](QWidget* parent, const QString& title, const QString& message, const QString& accept_text,
                          const QString& cancel_text, bool danger) {
        return app_confirm(parent, title, message, accept_text, cancel_text, danger);
    };
    dialogs.text_input = [](QWidget* parent, const QString& title, const QString& message, const QString& text,
                             const QString& accept_text, const QString& cancel_text) {
        return app_text_input(parent, title, message, text, accept_text, cancel_text);
    };
    dialogs.message = [](QWidget* parent, const QString& title, const QString& message, const QString& accept_text) {
        app_message(parent, title, message, accept_text);
    };
    dialogs.open_files = default_image_file_picker();
    return dialogs;
}

// The sizes are raised to the same minimums that set_display_settings() applies, so the rest of
// the page can use them unchecked.
PromptLibraryPage::PromptLibraryPage(PromptLibraryStore* store, const PromptPageOptions& options, QWidget* parent)
    : QWidget(parent)
    , _lang(options.language_code)
    , _preview_font_size(std::max(PROMPT_PREVIEW_FONT_SIZE_MIN, options.preview_font_size))
    , _title_font_size(std::max(PROMPT_TITLE_FONT_SIZE_MIN, options.title_font_size))
    , _editor_font_size(std::max(PROMPT_EDITOR_FONT_SIZE_MIN, options.editor_font_size))
    , _editor_line_spacing(std::max(PROMPT_EDITOR_LINE_SPACING_MIN, options.editor_line_spacing))
{
    // A store passed in is borrowed. Without one the page makes and owns its own, and store_
    // points to whichever is used.
    if (store) {
        store_ = store;
    } else {
        own_store_ = std::make_unique<PromptLibraryStore>();
        store_ = own_store_.get();
    }
    set_dialogs(options.dialogs);
    setObjectName(u"PromptLibraryPage"_s);
    if (OrderedFileWriter* writer = store_->background_writer()) {
        // A write that ran later on the writer's thread reports here.
        connect(writer, &OrderedFileWriter::written, this,
            [this](bool ok, const QString& error) { note_write_result(ok, error); });
    }

    copy_toast_timer = new QTimer(this);
    copy_toast_timer->setSingleShot(true);
    copy_toast_timer->setInterval(COPY_TOAST_MS);
    preview_hide_timer = new QTimer(this);
    preview_hide_timer->setSingleShot(true);
    preview_hide_timer->setInterval(PREVIEW_HIDE_MS);
    connect(preview_hide_timer, &QTimer::timeout, this, &PromptLibraryPage::_hide_full_image_preview_if_needed);
    text_save_timer = new QTimer(this);
    text_save_timer->setSingleShot(true);
    text_save_timer->setInterval(TEXT_SAVE_INTERVAL_MS);
    connect(text_save_timer, &QTimer::timeout, this, &PromptLibraryPage::_write_pending_texts);
    editor_sync_timer = new QTimer(this);
    editor_sync_timer->setSingleShot(true);
    editor_sync_timer->setInterval(SEARCH_EDITOR_DELAY_MS);
    connect(editor_sync_timer, &QTimer::timeout, this, &PromptLibraryPage::_sync_editor_state);
    search_warm_timer = new QTimer(this);
    // Fires on each turn of the event loop until warm_search_index() returns true. Showing the
    // page starts it and hiding stops it, so a hidden page spends no time on the index.
    search_warm_timer->setInterval(0);
    connect(search_warm_timer, &QTimer::timeout, this, [this] {
        // A few hundred prompts per turn of the event loop: never a noticeable pause.
        if (store_->warm_search_index(300)) {
            search_warm_timer->stop();
        }
    });

    // The order counts: the toast's timer needs the label made here, and set_translations() comes
    // last because it fills the finished widgets with texts and loads the lists. Its flush does
    // nothing yet, as no prompt is in the editor.
    build_widgets();
    connect(copy_toast_timer, &QTimer::timeout, copy_toast, &QWidget::hide);
    setStyleSheet(styleSheet() + QString::fromUtf8(PROMPT_PAGE_STYLESHEET));
    apply_title_font();
    set_translations([](const QString& key) { return key; }, options.language_code);
}

PromptLibraryPage::~PromptLibraryPage()
{
    // The children go after this object's own part: nothing they report on
    // the way (a text leaving edit mode as it loses the focus) may reach it.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
    PromptImageCache::instance()->disconnect(this);
    // The preview is a window without a parent, so Qt's deletion of children does not reach it.
    delete full_image_preview;
    // The button is deleted here only while it has no parent; otherwise its parent deletes it, and
    // doing both would free it twice.
    if (add_version_button && !add_version_button->parent()) {
        delete add_version_button;
    }
}

// Fills each callback left empty with the default one, so the page can call all four without
// testing them. Giving just message, for instance, keeps the standard confirm, text input and file
// picker.
void PromptLibraryPage::set_dialogs(const PromptPageDialogs& dialogs)
{
    const PromptPageDialogs defaults = default_prompt_page_dialogs();
    dialogs_.confirm = dialogs.confirm ? dialogs.confirm : defaults.confirm;
    dialogs_.text_input = dialogs.text_input ? dialogs.text_input : defaults.text_input;
    dialogs_.message = dialogs.message ? dialogs.message : defaults.message;
    dialogs_.open_files = dialogs.open_files ? dialogs.open_files : defaults.open_files;
}

// Builds and connects the widgets once. Labels and tooltips are left to apply_texts(), which runs
// again whenever the language is set.
void PromptLibraryPage::build_widgets()
{
    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    card = new QFrame(this);
    card->setObjectName(u"RowsCard"_s);
    card->setProperty("mainChrome", u"content"_s);
    page_layout->addWidget(card);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    title_label = new QLabel(card);
    title_label->setObjectName(u"SectionTitle"_s);
    header->addWidget(title_label);
    header->addStretch(1);
    layout->addLayout(header);

    auto* category_row = new QHBoxLayout();
    category_row->setSpacing(6);
    category_tabs = new QListWidget(card);
    category_tabs->setObjectName(u"PromptCategoryTabs"_s);
    category_tabs->setFlow(QListView::LeftToRight);
    category_tabs->setWrapping(false);
    category_tabs->setResizeMode(QListView::Fixed);
    category_tabs->setMovement(QListView::Static);
    category_tabs->setSpacing(6);
    category_tabs->setFixedHeight(38);
    category_tabs->setFocusPolicy(Qt::NoFocus);
    category_tabs->setFrameShape(QFrame::NoFrame);
    category_tabs->setSelectionRectVisible(false);
    category_tabs->viewport()->setAutoFillBackground(false);
    category_tabs->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    category_tabs->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    category_tabs->setContextMenuPolicy(Qt::CustomContextMenu);
    category_tabs->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Filling the tabs in code would raise this signal and the next one too;
    // _refresh_category_list() blocks them for that time, so the handlers see only changes made
    // afterwards.
    connect(category_tabs, &QListWidget::currentItemChanged, this, [this] { _on_category_changed(); });
    connect(category_tabs, &QListWidget::itemChanged, this, &PromptLibraryPage::_on_category_renamed);
    connect(category_tabs, &QWidget::customContextMenuRequested, this, &PromptLibraryPage::_show_category_menu);
    category_row->addWidget(category_tabs, 1);
    add_category_button = new QPushButton(card);
    add_category_button->setObjectName(u"PromptIconButton"_s);
    connect(add_category_button, &QPushButton::clicked, this, &PromptLibraryPage::_add_category);
    category_row->addWidget(add_category_button);
    layout->addLayout(category_row);

    splitter = new QSplitter(Qt::Horizontal, card);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(6);
    splitter->installEventFilter(this);
    layout->addWidget(splitter, 1);

    list_panel = new QFrame(splitter);
    list_panel->setObjectName(u"PromptListPanel"_s);
    list_panel->setMinimumWidth(_LEFT_FLOOR);
    list_panel->setMaximumWidth(500);
    list_panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* list_layout = new QVBoxLayout(list_panel);
    list_layout->setContentsMargins(0, 0, 0, 0);
    list_layout->setSpacing(8);
    prompt_list = new PromptListView(list_panel);
    prompt_list->setObjectName(u"PromptList"_s);
    prompt_list->setSpacing(6);
    prompt_list->setFocusPolicy(Qt::NoFocus);
    prompt_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prompt_list->setContextMenuPolicy(Qt::CustomContextMenu);
    prompt_list->set_row_factory([this](const PromptItem& prompt, QWidget* parent, QWidget* reuse) {
        return _make_prompt_row(prompt, parent, reuse);
    });
    // The connection belongs to the selection model in place now. Giving the view another model
    // with setModel() would bring a new selection model, and this would have to be connected
    // again.
    connect(
        prompt_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            // Refreshing the list moves the current row as well. Without this test each refresh
            // would flush the edits and rebuild the editor under the user's hands.
            if (!_refreshing) {
                _on_prompt_changed(
                    current.isValid() ? current.data(PromptListModel::PromptIdRole).toString() : QString());
            }
        });
    connect(prompt_list, &QWidget::customContextMenuRequested, this, &PromptLibraryPage::_show_prompt_menu);
    list_layout->addWidget(prompt_list, 1);

    search_wrap = new QFrame(list_panel);
    search_wrap->setObjectName(u"PromptSearchWrap"_s);
    search_wrap->setMinimumHeight(0);
    // A maximum height of 0 keeps the search field folded at the start; search_animation works on
    // this same property.
    search_wrap->setMaximumHeight(0);
    auto* search_layout = new QVBoxLayout(search_wrap);
    search_layout->setContentsMargins(0, 0, 0, 0);
    search_input = new QLineEdit(search_wrap);
    search_input->setObjectName(u"PromptSearchInput"_s);
    search_input->setClearButtonEnabled(false);
    connect(search_input, &QLineEdit::textChanged, this, &PromptLibraryPage::_on_search_changed);
    search_layout->addWidget(search_input);
    list_layout->addWidget(search_wrap);
    search_animation = new QPropertyAnimation(search_wrap, "maximumHeight", this);
    search_animation->setDuration(180);
    search_animation->setEasingCurve(QEasingCurve::OutCubic);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    search_toggle = new QPushButton(list_panel);
    search_toggle->setObjectName(u"PromptIconButton"_s);
    search_toggle->setCheckable(true);
    connect(search_toggle, &QPushButton::toggled, this, &PromptLibraryPage::_toggle_search_bar);
    footer->addWidget(search_toggle);
    new_prompt_button = new QPushButton(list_panel);
    new_prompt_button->setObjectName(u"PromptAddPromptButton"_s);
    new_prompt_button->setIcon(_prompt_icon(u"plus"_s, QColor(PROMPT_ICON_COLOR), 18));
    new_prompt_button->setIconSize(QSize(18, 18));
    new_prompt_button->setFocusPolicy(Qt::NoFocus);
    connect(new_prompt_button, &QPushButton::clicked, this, &PromptLibraryPage::_new_prompt);
    footer->addWidget(new_prompt_button, 1);
    list_layout->addLayout(footer);

    editor_panel = new QFrame(splitter);
    editor_panel->setObjectName(u"PromptEditorPanel"_s);
    editor_panel->setMinimumWidth(200);
    editor_panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* editor_layout = new QVBoxLayout(editor_panel);
    editor_layout->setContentsMargins(4, 4, 4, 4);
    editor_layout->setSpacing(4);
    auto* top_row = new QHBoxLayout();
    top_row->setSpacing(8);
    title_edit = new PromptTitleLineEdit(editor_panel);
    title_edit->setObjectName(u"PromptEditorTitle"_s);
    title_edit->setMaxLength(TITLE_MAX_LENGTH);
    // Besides Return, leaving the field raises this signal, so a title is also saved when the user
    // clicks elsewhere.
    connect(title_edit, &QLineEdit::editingFinished, this, &PromptLibraryPage::_save_prompt_meta);
    top_row->addWidget(title_edit, 1);
    delete_prompt_button = new QPushButton(editor_panel);
    delete_prompt_button->setObjectName(u"PromptIconButton"_s);
    // The prompt the editor shows is the one its delete button deletes.
    connect(delete_prompt_button, &QPushButton::clicked, this, [this] { _delete_prompt(_editor_prompt_id); });
    top_row->addWidget(delete_prompt_button);
    editor_layout->addLayout(top_row);

    versions_scroll = new QScrollArea(editor_panel);
    versions_scroll->setObjectName(u"PromptVersionsScroll"_s);
    versions_scroll->setWidgetResizable(true);
    versions_scroll->setFrameShape(QFrame::NoFrame);
    versions_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    versions_content = new QWidget();
    versions_content->setObjectName(u"PromptVersionsContent"_s);
    versions_layout = new QVBoxLayout(versions_content);
    versions_layout->setContentsMargins(0, 0, 0, 0);
    versions_layout->setSpacing(0);
    versions_scroll->setWidget(versions_content);
    QScrollBar* bar = versions_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &PromptLibraryPage::_update_active_version_from_scroll);
    connect(bar, &QScrollBar::rangeChanged, this, &PromptLibraryPage::_sync_version_nav_visibility);
    editor_layout->addWidget(versions_scroll, 1);

    // This frame belongs to the panel but to no layout, so it floats above the versions and
    // _position_version_nav() has to place it after each change of size.
    version_nav = new QFrame(editor_panel);
    version_nav->setObjectName(u"PromptVersionNav"_s);
    version_nav->setFixedWidth(58);
    version_nav_layout = new QVBoxLayout(version_nav);
    version_nav_layout->setContentsMargins(5, 5, 5, 5);
    version_nav_layout->setSpacing(4);
    version_nav->hide();

    add_version_button = new QPushButton(versions_content);
    add_version_button->setObjectName(QString::fromLatin1(ADD_VERSION_BUTTON_NAME));
    add_version_button->setIcon(_prompt_icon(u"plus"_s, QColor(PROMPT_ICON_COLOR), 18));
    add_version_button->setIconSize(QSize(18, 18));
    add_version_button->setFocusPolicy(Qt::NoFocus);
    connect(add_version_button, &QPushButton::clicked, this, &PromptLibraryPage::_add_version);

    splitter->addWidget(list_panel);
    splitter->addWidget(editor_panel);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // Only a first split; _adapt_splitter_to_width() sets the real one as soon as the splitter has
    // a width.
    splitter->setSizes({_LEFT_CAP, 460});

    copy_toast = new QLabel(this);
    copy_toast->setObjectName(u"PromptCopyToast"_s);
    copy_toast->setAlignment(Qt::AlignCenter);
    copy_toast->hide();

    // Made without a parent since it is a window of its own; the destructor deletes it.
    full_image_preview = new PromptFullImagePreview();
}

void PromptLibraryPage::apply_texts()
{
    const QString& l = _lang;
    title_label->setText(_pick(l, u"提示词"_s, u"Prompts"_s));
    search_input->setPlaceholderText(_pick(l, u"搜索标题、正文或分类"_s, u"Search title, text, or category"_s));
    _setup_icon_button(add_category_button, u"plus"_s, _pick(l, u"添加分类"_s, u"Add category"_s), 30, 18);
    _setup_icon_button(search_toggle, u"search"_s, _pick(l, u"搜索提示词"_s, u"Search prompts"_s), 38, 18);
    const QString new_prompt = _pick(l, u"新增提示词"_s, u"New prompt"_s);
    new_prompt_button->setText(new_prompt);
    new_prompt_button->setToolTip(new_prompt);
    const QString add_version = _pick(l, u"添加版本"_s, u"Add version"_s);
    add_version_button->setText(add_version);
    add_version_button->setToolTip(add_version);
    title_edit->setPlaceholderText(_pick(l, u"标题"_s, u"Title"_s));
    _setup_icon_button(delete_prompt_button, u"trash"_s, _pick(l, u"删除提示词"_s, u"Delete prompt"_s), 30, 17);
}

void PromptLibraryPage::apply_title_font()
{
    QFont font = title_edit->font();
    font.setPointSize(_title_font_size);
    font.setBold(true);
    title_edit->setFont(font);
}

void PromptLibraryPage::set_translations(Translator translator, const QString& lang)
{
    _translator = std::move(translator);
    _lang = lang.isEmpty() ? u"zh"_s : lang;
    // The editor is built again below; what the user typed is written first.
    _flush_current_edits();
    apply_texts();
    _refresh_all();
}

void PromptLibraryPage::set_display_settings(
    int preview_font_size, int editor_font_size, int editor_line_spacing, std::optional<int> title_font_size)
{
    const int preview = std::max(PROMPT_PREVIEW_FONT_SIZE_MIN, preview_font_size);
    const int editor = std::max(PROMPT_EDITOR_FONT_SIZE_MIN, editor_font_size);
    const int spacing = std::max(PROMPT_EDITOR_LINE_SPACING_MIN, editor_line_spacing);
    // A caller that gives no title size keeps the present one.
    const int title = title_font_size ? std::max(PROMPT_TITLE_FONT_SIZE_MIN, *title_font_size) : _title_font_size;
    // Equal settings end here, which saves building all the rows again. The comparison uses the
    // raised values, so a size below the minimum counts as the minimum.
    if (preview == _preview_font_size && editor == _editor_font_size && spacing == _editor_line_spacing
        && title == _title_font_size) {
        return;
    }
    _preview_font_size = preview;
    _editor_font_size = editor;
    _editor_line_spacing = spacing;
    _title_font_size = title;
    apply_title_font();
    // The row height follows the preview font: size 12 gives 68, raised to 72, and size 16 gives
    // 88. _refresh_prompt_list() uses the same formula, and the two must stay alike or rows would
    // change height at the next refresh.
    prompt_list->prompt_model()->set_row_height(std::max(72, _preview_font_size * 5 + 8));
    prompt_list->rebuild_rows();
    // The version blocks are restyled where they are rather than rendered again, so the editor
    // keeps its widgets and what is being typed in them.
    for (VersionBlock* block : version_blocks()) {
        block->set_text_style(_editor_font_size, _editor_line_spacing);
    }
}

// Gives a copy of the prompt, which stays valid while the store changes. The result is empty when
// nothing is selected and also when the selected id is no longer in the store.
std::optional<PromptItem> PromptLibraryPage::selected_prompt() const
{
    if (_selected_prompt_id.isEmpty()) {
        return std::nullopt;
    }
    if (const PromptItem* prompt = store_->_find_prompt(_selected_prompt_id)) {
        return *prompt;
    }
    return std::nullopt;
}

// Looks the prompt up by the editor's id, which can differ from the selected one while a switch is
// under way. The pointer leads into the store, so fetch it again after a write instead of keeping
// it.
PromptItem* PromptLibraryPage::editor_prompt() const
{
    return _editor_prompt_id.isEmpty() ? nullptr : store_->_find_prompt(_editor_prompt_id);
}

// Returns the blocks in the order of _version_order. An id without a block is skipped, so
// positions in the result need not match positions in that list.
QList<VersionBlock*> PromptLibraryPage::version_blocks() const
{
    QList<VersionBlock*> blocks;
    for (const QString& id : _version_order) {
        if (VersionBlock* block = _version_blocks.value(id)) {
            blocks.append(block);
        }
    }
    return blocks;
}

// Null when the view has no widget for the row, so callers have to test the result.
PromptRow* PromptLibraryPage::prompt_row(int row) const
{
    return qobject_cast<PromptRow*>(prompt_list->row_widget(row));
}

QStringList PromptLibraryPage::listed_prompt_ids() const
{
    return prompt_list->prompt_model()->ids();
}

void PromptLibraryPage::refresh_from_store()
{
    // Flushing comes before load(), because afterwards the typed text would be compared with and
    // written over freshly loaded data, or lost when the editor is filled again.
    _flush_current_edits();
    store_->load();
    _refresh_all();
    if (isVisible()) {
        search_warm_timer->start();
    }
}

// Shows what the store holds at this moment. Unlike refresh_from_store() it neither flushes nor
// loads, so a caller must see to unsaved typing beforehand.
void PromptLibraryPage::show_store_contents()
{
    _refresh_all();
    if (isVisible()) {
        search_warm_timer->start();
    }
}

void PromptLibraryPage::flush_pending_edits()
{
    // The list is refreshed only after a write, since titles and previews may have changed; the
    // editor itself is left alone.
    if (_flush_current_edits()) {
        _refresh_prompt_list_keeping_editor();
    }
}

// ---- Writing --------------------------------------------------------------------------

bool PromptLibraryPage::write(const std::function<void()>& operation)
{
    // Runs one store operation and turns an exception into false and a noted failure. With a
    // background writer, true says only that the operation did not throw: the result of the file
    // write arrives later through the writer's signal.
    QString error;
    try {
        operation();
        // Written in the background, the outcome comes from the writer.
        if (!store_->background_writer()) {
            note_write_result(true, {});
        }
        return true;
    } catch (const PromptLibraryError& e) {
        error = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    note_write_result(false, error);
    return false;
}

// Reports a run of failures once. The first failure opens the run and queues the message, those
// after it stay silent, and a success closes the run. Failure, failure, success, failure therefore
// opens two runs, not three.
void PromptLibraryPage::note_write_result(bool ok, const QString& error)
{
    if (ok) {
        failure_run_ = false;
        return;
    }
    if (!failure_run_) {
        failure_run_ = true;
        pending_failure_ = error;
        // The message is shown from the event loop, after the failing write and its callers have
        // returned, so no dialog opens in the middle of a flush.
        QTimer::singleShot(0, this, &PromptLibraryPage::show_failure_when_idle);
    }
}

bool PromptLibraryPage::editing_under_way() const
{
    // A title field that is not read-only is in edit mode, whether or not anything was typed.
    if (!title_edit->isReadOnly()) {
        return true;
    }
    for (VersionBlock* block : version_blocks()) {
        if (block->text_edit->is_editing()) {
            return true;
        }
    }
    return false;
}

void PromptLibraryPage::show_failure_when_idle()
{
    // Several calls can be under way, from the timers and from _save_prompt_meta(). The one that
    // shows the message empties it, and the others end here.
    if (pending_failure_.isEmpty()) {
        return;
    }
    if (editing_under_way()) {
        // Typing is not interrupted: the message waits until editing ends.
        QTimer::singleShot(400, this, &PromptLibraryPage::show_failure_when_idle);
        return;
    }
    // The text is taken out before the dialog opens, because a dialog that runs its own event loop
    // could let a waiting timer show the same message again.
    const QString message = std::exchange(pending_failure_, QString());
    dialogs_.message(this, _pick(_lang, u"保存失败"_s, u"Could not save"_s), message, _pick(_lang, u"确定"_s, u"OK"_s));
}

// ---- Lists ------------------------------------------------------------------------------

void PromptLibraryPage::_refresh_all()
{
    // Each step needs the one before: the tabs settle which category is selected, the list filters
    // by it and settles which prompt is selected, and the editor then shows that prompt.
    _refresh_category_list();
    _refresh_prompt_list();
    _sync_editor_state();
}

void PromptLibraryPage::_refresh_category_list()
{
    const QSignalBlocker blocker(category_tabs);
    // The former value is put back at the end rather than false, so a refresh called inside
    // another does not lift the outer one's guard. _refresh_prompt_list() and _select_prompt_row()
    // nest in this way.
    const bool was_refreshing = std::exchange(_refreshing, true);
    category_tabs->clear();
    // Applies the style sheet first, so that the widths below are measured with the font the tabs
    // are drawn in.
    category_tabs->ensurePolished();
    const QFontMetrics metrics(category_tabs->font());
    // Beyond the padding and border the item style keeps a text margin on
    // both sides; without it a short name would be elided ("W...").
    const int text_margins
        = 2 * (category_tabs->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, category_tabs) + 1);
    const auto add_tab = [&](const QString& text, const QString& id, bool editable) {
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, id);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (editable) {
            flags |= Qt::ItemIsEditable;
        }
        item->setFlags(flags);
        // With text margins of 6, a name 40 px wide gets 40 + 30 + 6 = 76 px; one of 10 px would
        // get 46 and is raised to 52.
        item->setSizeHint(QSize(std::max(52, metrics.horizontalAdvance(text) + 30 + text_margins), 32));
        category_tabs->addItem(item);
    };
    add_tab(_pick(_lang, u"★ 收藏"_s, u"★ Favorites"_s), favorites_id(), false);
    add_tab(_pick(_lang, u"全部"_s, u"All"_s), ALL_CATEGORY_ID, false);
    QList<PromptCategory> sorted = store_->categories;
    // Sorting a copy leaves the store's list as it is, and the stable sort keeps categories with
    // an equal order in their stored sequence.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const PromptCategory& a, const PromptCategory& b) { return a.order < b.order; });
    for (const PromptCategory& category : std::as_const(sorted)) {
        add_tab(cut_code_points(category.name, _MAX_CATEGORY_NAME_LEN), category.id, true);
    }
    QListWidgetItem* selected = nullptr;
    for (int i = 0; i < category_tabs->count(); ++i) {
        if (category_tabs->item(i)->data(Qt::UserRole).toString() == _selected_category_id) {
            selected = category_tabs->item(i);
        }
    }
    // The selected category may have been deleted. Item 0 is the favorites tab, so item 1, which
    // shows all prompts, takes over; it is added without condition and so is there even with no
    // categories.
    if (!selected) {
        selected = category_tabs->item(1);
        _selected_category_id = ALL_CATEGORY_ID;
    }
    category_tabs->setCurrentItem(selected);
    _refreshing = was_refreshing;
}

// The row's title line. A prompt without a title is named by its text: with a blank title and a
// first version "Draw a cat", the row reads "Draw a cat". The prompt's own text fields come last,
// for one whose first version is blank or absent.
QString PromptLibraryPage::_prompt_summary(const PromptItem& prompt)
{
    const PromptVersion* first = first_version(prompt, false);
    return _single_line(
        first_non_empty({prompt.title, first ? first->text : QString(), prompt.text, prompt.text_en}), 36);
}

// The row's preview line. It leaves the title out and prefers the version with id v1 to the first
// in the list, which matters once v1 no longer stands first.
QString PromptLibraryPage::_prompt_meta(const PromptItem& prompt)
{
    const PromptVersion* v1 = first_version(prompt, true);
    const PromptVersion* first = first_version(prompt, false);
    return _single_line(
        first_non_empty({v1 ? v1->text : QString(), first ? first->text : QString(), prompt.text, prompt.text_en}), 42);
}

// Builds the row for one prompt, or refills a used row widget handed in by the view. All that a
// row shows is gathered in the options, so a refilled row takes the same values as a new one.
PromptRow* PromptLibraryPage::_make_prompt_row(const PromptItem& prompt, QWidget* parent, QWidget* reuse)
{
    const QString query = search_input->text();
    PromptRow::Options options;
    options.title = _prompt_summary(prompt);
    options.meta = _prompt_meta(prompt);
    options.query = query;
    options.favorite = prompt.is_favorite;
    options.lang = _lang;
    options.preview_font_size = _preview_font_size;
    options.favorite_callback = [this](const PromptItem& item) { _toggle_prompt_favorite(item); };
    options.title_edit_callback
        = [this](const PromptItem& item, const QString& title) { _rename_prompt_from_row(item, title); };
    // Decoded off the GUI thread; the thumbnail joins the row when it is there.
    options.thumbnail_path = prompt.first_image_path();
    // The cast gives null both for no widget and for one of another class, and either leads to a
    // new row.
    PromptRow* row = qobject_cast<PromptRow*>(reuse);
    if (row) {
        row->reset(prompt, options);
    } else {
        row = new PromptRow(prompt, options, parent);
    }
    // The button is placed once the event loop runs again and once more after 50 ms, by when the
    // row's layout has had time to settle. The row is the timers' context, so a row deleted
    // meanwhile gets no call.
    QTimer::singleShot(0, row, &PromptRow::_position_favorite_button);
    QTimer::singleShot(50, row, &PromptRow::_position_favorite_button);
    return row;
}

void PromptLibraryPage::_refresh_prompt_list()
{
    // Favorites is a tab but not a category a prompt belongs to, so it is searched as all
    // categories with the favorites flag set.
    const bool favorites = _selected_category_id == favorites_id();
    const QString category = favorites ? ALL_CATEGORY_ID : _selected_category_id;
    const bool was_refreshing = std::exchange(_refreshing, true);
    PromptListModel* model = prompt_list->prompt_model();
    model->set_row_height(std::max(72, _preview_font_size * 5 + 8));
    model->set_results(
        &store_->prompts, store_->prompt_ids(), store_->search_positions(search_input->text(), category, favorites));
    // The selected prompt stays selected if it is still listed, otherwise the first row takes
    // over, and an empty list leaves an empty id. The editor is not touched here, so a caller that
    // may have changed the selection follows with _sync_editor_state().
    int row = model->row_of(_selected_prompt_id);
    if (row < 0 && model->rowCount() > 0) {
        row = 0;
    }
    _selected_prompt_id = row >= 0 ? model->id_at(row) : QString();
    _select_prompt_row(_selected_prompt_id);
    _refreshing = was_refreshing;
}

void PromptLibraryPage::_refresh_prompt_list_keeping_editor()
{
    // With nothing in the editor, or its prompt gone from the store, there is nothing to keep and
    // the plain refresh picks a row.
    if (_editor_prompt_id.isEmpty() || !editor_prompt()) {
        _refresh_prompt_list();
        return;
    }
    const bool favorites = _selected_category_id == favorites_id();
    const QString category = favorites ? ALL_CATEGORY_ID : _selected_category_id;
    const bool was_refreshing = std::exchange(_refreshing, true);
    PromptListModel* model = prompt_list->prompt_model();
    model->set_results(
        &store_->prompts, store_->prompt_ids(), store_->search_positions(search_input->text(), category, favorites));
    // The edited prompt stays selected (and in the editor) even when the
    // list no longer shows it, until the user picks another.
    _selected_prompt_id = _editor_prompt_id;
    _select_prompt_row(_selected_prompt_id);
    _refreshing = was_refreshing;
}

void PromptLibraryPage::_select_prompt_row(const QString& prompt_id)
{
    const bool was_refreshing = std::exchange(_refreshing, true);
    QItemSelectionModel* selection = prompt_list->selectionModel();
    // A prompt the search has filtered out has no row, and the selection is cleared. The id itself
    // is not changed here, which lets _refresh_prompt_list_keeping_editor() hold on to a prompt
    // that is not listed.
    const int row = prompt_id.isEmpty() ? -1 : prompt_list->prompt_model()->row_of(prompt_id);
    if (row >= 0) {
        const QModelIndex index = prompt_list->prompt_model()->index(row);
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        selection->clear();
    }
    _refreshing = was_refreshing;
}

// ---- Editor -----------------------------------------------------------------------------

void PromptLibraryPage::set_title_field(const QString& title)
{
    const QSignalBlocker blocker(title_edit);
    title_edit->setText(title);
    // The modified flag decides whether _save_prompt_meta() and _flush_current_edits() write the
    // title, so text put in by code must not leave it set.
    title_edit->setModified(false);
    // The marked title is display only; saving reads the field's plain text.
    title_edit->set_display_html(_highlight_html(title, search_input->text()));
}

void PromptLibraryPage::_sync_editor_state()
{
    // A delayed sync still waiting would only repeat this one.
    editor_sync_timer->stop();
    // The blocks about to be replaced report nothing more: a text leaving
    // edit mode as its block goes must not reach the prompt shown next.
    for (VersionBlock* block : version_blocks()) {
        block->disconnect(this);
    }
    const std::optional<PromptItem> prompt = selected_prompt();
    title_edit->setEnabled(prompt.has_value());
    add_version_button->setEnabled(prompt.has_value());
    delete_prompt_button->setEnabled(prompt.has_value());
    if (!prompt) {
        // An empty id also turns off saving: _save_prompt_meta() and _flush_current_edits() both
        // return at once on it.
        _editor_prompt_id.clear();
        const QSignalBlocker blocker(title_edit);
        title_edit->clear();
        title_edit->setModified(false);
        title_edit->clear_display_html();
        _render_versions(std::nullopt);
        return;
    }
    // From here on, edits are written to this prompt. Those made to the former one must be flushed
    // before this method is called, as _on_prompt_changed() does; later they would be gone or go
    // to the wrong prompt.
    _editor_prompt_id = prompt->id;
    set_title_field(prompt->title);
    title_edit->leave_edit_mode();
    _render_versions(prompt);
}

void PromptLibraryPage::_on_category_changed()
{
    if (_refreshing) {
        return;
    }
    // Written before the list is searched, so the new results already take the latest title and
    // text into account.
    _flush_current_edits();
    QListWidgetItem* item = category_tabs->currentItem();
    _selected_category_id = item ? item->data(Qt::UserRole).toString() : ALL_CATEGORY_ID;
    if (_selected_category_id.isEmpty()) {
        _selected_category_id = ALL_CATEGORY_ID;
    }
    _refresh_prompt_list();
    _sync_editor_state();
}

void PromptLibraryPage::_on_prompt_changed(const QString& prompt_id)
{
    // The flush still writes to the former prompt, because _editor_prompt_id changes only in
    // _sync_editor_state() below.
    _flush_current_edits();
    _selected_prompt_id = prompt_id;
    // Each newly picked prompt starts at v1, since the former prompt's active version means
    // nothing here.
    _active_version_id = u"v1"_s;
    _sync_editor_state();
}

void PromptLibraryPage::_save_prompt_meta()
{
    // A flush under way writes the title itself, so a signal raised during it must not start a
    // second write.
    if (_flushing_edits || _editor_prompt_id.isEmpty()) {
        return;
    }
    if (!title_edit->isModified()) {
        // Nothing typed: a title longer than the field stays as stored.
        title_edit->leave_edit_mode();
        return;
    }
    const QString id = _editor_prompt_id;
    const QString typed = cut_code_points(title_edit->text(), TITLE_MAX_LENGTH);
    write([&] { store_->update_prompt_meta(id, std::nullopt, typed); });
    // The field takes the title as the store now has it, which need not equal what was typed, for
    // instance when the write failed.
    if (const PromptItem* prompt = editor_prompt()) {
        set_title_field(prompt->title);
    }
    title_edit->leave_edit_mode();
    emit data_changed();
    _refresh_prompt_list_keeping_editor();
    // Editing the title has just ended, so a waiting message can appear now instead of at the next
    // 400 ms retry; it still waits if a version's text is being edited.
    show_failure_when_idle();
}

bool PromptLibraryPage::_flush_current_edits()
{
    if (_flushing_edits || _editor_prompt_id.isEmpty()) {
        return false;
    }
    // This flush covers the texts the timer was waiting to write.
    text_save_timer->stop();
    bool wrote = false;
    {
        // Writing can raise signals that lead back here, and the flag makes such a call return
        // false at once. The local struct clears it however the block is left, even by an
        // exception.
        _flushing_edits = true;
        struct Reset
        {
            bool& flag;
            ~Reset() { flag = false; }
        } reset {_flushing_edits};
        const QString id = _editor_prompt_id;
        if (title_edit->isModified()) {
            const QString cut = cut_code_points(title_edit->text(), TITLE_MAX_LENGTH);
            if (cut != title_edit->text()) {
                const QSignalBlocker blocker(title_edit);
                title_edit->setText(cut);
                title_edit->reveal_leading_text();
            }
            const PromptItem* prompt = store_->_find_prompt(id);
            // Compared after trimming, so "Plan " against a stored "Plan" counts as unchanged and
            // causes no write.
            if (prompt && trim_unicode(cut) != prompt->title) {
                write([&] { store_->update_prompt_meta(id, std::nullopt, cut); });
                wrote = true;
            }
            title_edit->setModified(false);
        }
        for (VersionBlock* block : version_blocks()) {
            if (!block->label_dirty() && !block->text_dirty()) {
                continue;
            }
            // Looked up again for each block, because the write made for the block before may have
            // moved or replaced what an earlier pointer led to. If the prompt is gone, no later
            // block can be saved either.
            const PromptItem* prompt = store_->_find_prompt(id);
            if (!prompt) {
                break;
            }
            const auto it = std::find_if(prompt->versions.cbegin(), prompt->versions.cend(),
                [&](const PromptVersion& version) { return version.id == block->version_id; });
            if (it == prompt->versions.cend()) {
                continue;
            }
            // Copied now, because renaming the version below can change the list that the iterator
            // points into, and the text is compared only after that.
            const QString stored_label = it->label;
            const QString stored_text = it->text;
            if (block->label_dirty()) {
                const QString label = block->name_edit->text();
                if (trim_unicode(label) != stored_label) {
                    write([&] { store_->rename_prompt_version(id, block->version_id, label); });
                    wrote = true;
                }
                // Clears the mark even when trimming left no difference, so the next flush does
                // not look at this label again.
                block->mark_label_saved();
            }
            if (block->text_dirty()) {
                const QString text = block->text_edit->toPlainText();
                if (trim_unicode(text) != stored_text) {
                    write([&] { store_->update_prompt_version(id, block->version_id, text, std::nullopt); });
                    wrote = true;
                    // The write may have given the version a new time, so it is read back from the
                    // store and shown in the block, which is not rendered again.
                    if (const PromptItem* updated = store_->_find_prompt(id)) {
                        for (const PromptVersion& version : updated->versions) {
                            if (version.id == block->version_id) {
                                block->set_updated_at(version.updated_at);
                            }
                        }
                    }
                }
                block->mark_text_saved();
            }
        }
    }
    // Sent once for the whole flush, however many fields were written, and after the guard is off,
    // so a receiver may call back into the page.
    if (wrote) {
        emit data_changed();
    }
    // True means a write was tried, whatever came of it; failures go through note_write_result().
    return wrote;
}

// ---- Layout -----------------------------------------------------------------------------

int PromptLibraryPage::_left_width_for(int width)
{
    // Takes the ratio's share of the width, cut to whole pixels, raises it to the floor and then
    // limits it to the cap.
    return std::min(_LEFT_CAP, std::max(_LEFT_FLOOR, int(width * _LEFT_RATIO)));
}

void PromptLibraryPage::_adapt_splitter_to_width()
{
    const int width = splitter->width();
    // Before its first layout the splitter has no width to divide.
    if (width <= 0) {
        return;
    }
    const int left = _left_width_for(width);
    // The editor gets the rest: 1000 px with a left side of 300 and a handle of 6 leaves 694.
    // Since this runs on each resize, a split dragged by hand lasts until the next one.
    splitter->setSizes({left, std::max(0, width - left - splitter->handleWidth())});
}

bool PromptLibraryPage::eventFilter(QObject* watched, QEvent* event)
{
    // The splitter takes its new width after the page's own resize event.
    if (watched == splitter && event->type() == QEvent::Resize) {
        _adapt_splitter_to_width();
        _position_version_nav();
    }
    // The event is only observed; passing it to the base class lets the splitter handle its own
    // resize as usual.
    return QWidget::eventFilter(watched, event);
}

void PromptLibraryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _adapt_splitter_to_width();
    // The version bar and the toast are in no layout, so they are placed by hand, after the
    // splitter has its new sizes.
    _position_version_nav();
    _position_copy_toast();
}

void PromptLibraryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing resumes the warming; if the index is already complete, the first tick stops the
    // timer again.
    search_warm_timer->start();
}

void PromptLibraryPage::hideEvent(QHideEvent* event)
{
    search_warm_timer->stop();
    QWidget::hideEvent(event);
    // Leaving the tab (or the window going to the tray) writes what was typed.
    flush_pending_edits();
}

}  // namespace zorv
