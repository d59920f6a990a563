// The plan editor's "Category" row: one page of tag buttons per plan type,
// of which the chosen type's page shows, and the two tools that add a tag
// to a type's list or (in edit mode) delete one. Changed lists go to the
// saver the page hands over, at once; without one they last only as long
// as the form.

#include "dashboard_icons.h"
#include "plan_editor.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

namespace {

constexpr int DELETE_BUTTON_WIDTH = 22;
// Used for both tool buttons. Two of them plus the 4 pixels of spacing set in build_tag_area()
// make 26 + 4 + 26 = 56, the header's TAG_TOOLS_HEIGHT, so these numbers change together.
constexpr int TOOL_BUTTON_SIZE = 26;
constexpr int TOOL_ICON_SIZE = 13;

constexpr char DELETE_BUTTON_STYLE[]
    = "QPushButton#CategoryDeleteButton { background: transparent; color: #ef4444; border: none; "
      "font-size: 18px; font-weight: 900; padding: 0px; }"
      "QPushButton#CategoryDeleteButton:hover { color: #ff6b6b; background: rgba(239, 68, 68, 0.10); "
      "border-radius: 6px; }";

// The inverse of plan_category_index() for 0 to 2. The index is not checked, so callers stay
// within PLAN_CATEGORIES.
QString category_at(int index)
{
    return QLatin1String(PLAN_CATEGORIES[std::size_t(index)]);
}

// Trimmed, non-empty and each once, first occurrence kept.
QStringList cleaned(const QStringList& keys)
{
    QStringList result;
    for (const QString& key : keys) {
        const QString trimmed = key.trimmed();
        // Duplicates are compared after trimming and with case: " a ", "a", "" and "A" give "a"
        // and "A".
        if (!trimmed.isEmpty() && !result.contains(trimmed))
            result << trimmed;
    }
    return result;
}

// Division rounded up: 4 keys give (4 + 3) / 4 = 1 row, 5 keys give 8 / 4 = 2, and 0 keys give 0.
int rows_for(qsizetype keys)
{
    return int((keys + AddSubscriptionDialog::TAG_COLUMNS - 1) / AddSubscriptionDialog::TAG_COLUMNS);
}

// The gaps lie between rows only: 2 rows take 2 * 28 + 1 * 4 = 60 pixels. For 0 rows the result
// would be -4, which is why callers raise the row count to at least 1.
int grid_height(int rows)
{
    return rows * AddSubscriptionDialog::TAG_ROW_HEIGHT + (rows - 1) * AddSubscriptionDialog::TAG_SPACING;
}

}  // namespace

// Returns the lists without touching tag_lists_; storing them is up to the caller. The page's
// provider wins over the built-in keys when there is one.
TagCategories AddSubscriptionDialog::_load_tag_categories() const
{
    TagCategories lists;
    if (provider_) {
        lists = provider_();
    } else {
        lists.cost = _tag_keys_for_category(QStringLiteral("cost"));
        lists.income = _tag_keys_for_category(QStringLiteral("income"));
        lists.debt = _tag_keys_for_category(QStringLiteral("debt"));
    }
    // Each list clean and never empty.
    for (QStringList* list : {&lists.cost, &lists.income, &lists.debt}) {
        *list = cleaned(*list);
    }
    // The defaults are applied after the cleaning, so that a list holding only blanks counts as
    // empty too. Each category falls back separately, and the other two keep what was loaded.
    const TagCategories defaults = _default_tag_categories();
    if (lists.cost.isEmpty())
        lists.cost = defaults.cost;
    if (lists.income.isEmpty())
        lists.income = defaults.income;
    if (lists.debt.isEmpty())
        lists.debt = defaults.debt;
    return lists;
}

void AddSubscriptionDialog::_save_tag_categories()
{
    // Only through the page's saver, which keeps its store and the file as
    // one: writing the file here would be overwritten by the page's next save.
    if (saver_)
        saver_(tag_lists_.to_json());
}

// The result always has at least one key, so each page gets a button that can be checked. The
// fallback keys are only returned, not written into tag_lists_.
QStringList AddSubscriptionDialog::_tag_keys(const QString& category) const
{
    QStringList keys = tag_lists_.value(category);
    if (keys.isEmpty())
        keys = _tag_keys_for_category(category);
    if (keys.isEmpty())
        keys << QStringLiteral("其他");
    return keys;
}

QMap<QString, QString> AddSubscriptionDialog::_selected_tags() const
{
    QMap<QString, QString> selected;
    for (int i = 0; i < int(tag_groups_.size()); ++i) {
        // The groups are null until the first _build_tag_pages(), which itself calls this function
        // when it is given no selection; the result is then an empty map.
        if (!tag_groups_[std::size_t(i)])
            continue;
        if (QAbstractButton* button = tag_groups_[std::size_t(i)]->checkedButton())
            selected.insert(category_at(i), button->property("tag_key").toString());
    }
    return selected;
}

QList<QPushButton*> AddSubscriptionDialog::tag_buttons(const QString& category) const
{
    QList<QPushButton*> buttons;
    // A category that is not known maps to index 0 and yields the cost buttons.
    const int index = plan_category_index(category);
    if (QButtonGroup* group = tag_groups_[std::size_t(index)]) {
        // The cast holds because _build_tag_pages() puts nothing but QPushButtons into these
        // groups.
        for (QAbstractButton* button : group->buttons())
            buttons << static_cast<QPushButton*>(button);
    }
    return buttons;
}

void AddSubscriptionDialog::build_tag_area()
{
    tag_area_ = new QWidget(this);
    tag_area_->setObjectName(QStringLiteral("PlanTagArea"));
    auto* area = new QHBoxLayout(tag_area_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(6);
    tag_pages_ = new QStackedWidget(tag_area_);
    area->addWidget(tag_pages_, 1);

    auto* tools = new QVBoxLayout;
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    add_tag_ = new QPushButton(tag_area_);
    add_tag_->setObjectName(QStringLiteral("InlineRefreshButton"));
    _make_icon_button(
        add_tag_, QStringLiteral("plus"), text("添加分类", "Add category"), TOOL_BUTTON_SIZE, TOOL_ICON_SIZE);
    connect(add_tag_, &QPushButton::clicked, this, &AddSubscriptionDialog::_add_tag_category);
    edit_tags_ = new QPushButton(tag_area_);
    edit_tags_->setObjectName(QStringLiteral("InlineRefreshButton"));
    edit_tags_->setCheckable(true);
    _make_icon_button(
        edit_tags_, QStringLiteral("edit"), text("编辑分类", "Edit categories"), TOOL_BUTTON_SIZE, TOOL_ICON_SIZE);
    // Connected to toggled, not clicked, so a change of the checked state by code would arrive
    // here as well; _set_tag_editing() blocks the signal for that reason.
    connect(edit_tags_, &QPushButton::toggled, this, &AddSubscriptionDialog::_set_tag_editing);
    tools->addWidget(add_tag_);
    tools->addWidget(edit_tags_);
    tools->addStretch(1);
    area->addLayout(tools);

    // The height of 0 is provisional. The row has to exist before the pages are built, because
    // _build_tag_pages() ends by giving tag_row_ its real height.
    tag_row_ = add_row(text("分类", "Category"), tag_area_, 0);
    _build_tag_pages();
}

// Rebuilds all three pages from the current lists. A given selection replaces the live choices as
// a whole, so a category absent from it falls back to its first tag.
void AddSubscriptionDialog::_build_tag_pages(const std::optional<QMap<QString, QString>>& selection)
{
    // The choices to keep; then the old pages go.
    const QMap<QString, QString> remembered = selection ? *selection : _selected_tags();
    // Read before the pages are removed, since removing them changes the current index. It is -1
    // on the first build.
    const int shown = tag_pages_->currentIndex();
    while (tag_pages_->count() > 0) {
        QWidget* page = tag_pages_->widget(0);
        tag_pages_->removeWidget(page);
        // Later: the click that asked for this rebuild may come from a button on it.
        page->hide();
        page->deleteLater();
    }
    // The groups are children of the old pages and the delete buttons sit on them, so both sets of
    // pointers would dangle once the deferred deletion runs.
    tag_groups_ = {};
    delete_buttons_.clear();

    // Pages are added in the order of PLAN_CATEGORIES, so one index serves the page, its group and
    // its category. _current_tag_key() relies on this.
    for (int c = 0; c < int(PLAN_CATEGORIES.size()); ++c) {
        const QString category = category_at(c);
        const QStringList keys = _tag_keys(category);
        // The category's page: a grid of exclusive tag buttons.
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(TAG_SPACING);
        grid->setVerticalSpacing(TAG_SPACING);
        grid->setAlignment(Qt::AlignTop);
        auto* group = new QButtonGroup(page);
        group->setExclusive(true);
        for (int i = 0; i < keys.size(); ++i) {
            // A tag's button and its delete button.
            auto* cell = new QWidget(page);
            auto* cell_layout = new QHBoxLayout(cell);
            cell_layout->setContentsMargins(0, 0, 0, 0);
            cell_layout->setSpacing(2);
            auto* button = new QPushButton(_label_for_tag(keys[i], lang_), cell);
            button->setObjectName(QStringLiteral("TabIconBtn"));
            button->setCheckable(true);
            button->setFixedHeight(TAG_ROW_HEIGHT);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            button->setFocusPolicy(Qt::NoFocus);
            // The label depends on the language, so the key itself travels with the button.
            // Selection, lookup and deletion all compare this property, not the visible text.
            button->setProperty("tag_key", keys[i]);
            group->addButton(button, i);
            cell_layout->addWidget(button, 1);

            auto* remove = new QPushButton(QStringLiteral("×"), cell);
            remove->setObjectName(QStringLiteral("CategoryDeleteButton"));
            remove->setFixedSize(DELETE_BUTTON_WIDTH, TAG_ROW_HEIGHT);
            remove->setFocusPolicy(Qt::NoFocus);
            remove->setToolTip(
                zh_ ? QStringLiteral("删除分类 %1").arg(keys[i]) : QStringLiteral("Delete category %1").arg(keys[i]));
            remove->setStyleSheet(QLatin1String(DELETE_BUTTON_STYLE));
            // A rebuild in the middle of editing has to bring the delete buttons back visible.
            remove->setVisible(tag_editing_);
            // The handler keeps its own copy, as `keys` is gone by the time of a click.
            const QString key = keys[i];
            connect(
                remove, &QPushButton::clicked, this, [this, category, key] { _delete_tag_category(category, key); });
            delete_buttons_ << remove;
            cell_layout->addWidget(remove);
            // Filled row by row: with 4 columns, index 5 lands in row 1, column 1.
            grid->addWidget(cell, i / TAG_COLUMNS, i % TAG_COLUMNS);
        }
        // The page is as tall as its rows.
        const int rows = std::max(1, rows_for(keys.size()));
        for (int r = 0; r < rows; ++r) {
            grid->setRowMinimumHeight(r, TAG_ROW_HEIGHT);
            grid->setRowStretch(r, 0);
        }
        page->setMinimumHeight(grid_height(rows));
        page->setMaximumHeight(grid_height(rows));
        // The remembered tag is checked, else the first one.
        const QString wanted = remembered.value(category);
        QAbstractButton* checked = nullptr;
        for (QAbstractButton* button : group->buttons()) {
            if (!wanted.isEmpty() && button->property("tag_key").toString() == wanted)
                checked = button;
        }
        // Also the case when the remembered tag is no longer in the list.
        if (!checked && !group->buttons().isEmpty())
            checked = group->buttons().first();
        if (checked)
            checked->setChecked(true);
        // buttonClicked comes from user clicks, not from setChecked(). Code that selects a tag
        // therefore has to call _sync_name_placeholder() itself, as adding and deleting do.
        connect(group, &QButtonGroup::buttonClicked, this, [this] { _sync_name_placeholder(); });
        tag_groups_[std::size_t(c)] = group;
        tag_pages_->addWidget(page);
    }
    // On the first build nothing was shown, and the stack already displays the first page added to
    // it.
    if (shown >= 0)
        tag_pages_->setCurrentIndex(std::clamp(shown, 0, tag_pages_->count() - 1));
    _sync_tag_stack_height();
}

// The taller of the tag grid and the tool column: 4 tags need 28 pixels but get 56, while 9 tags
// need 3 * 28 + 2 * 4 = 92.
int AddSubscriptionDialog::_tag_height_for_category(const QString& category) const
{
    const int rows = std::max(1, rows_for(_tag_keys(category).size()));
    return std::max(grid_height(rows), TAG_TOOLS_HEIGHT);
}

void AddSubscriptionDialog::_sync_tag_stack_height()
{
    // The tallest category sets the height for all, so the row does not change size when another
    // plan type is chosen.
    int height = 0;
    for (const char* category : PLAN_CATEGORIES)
        height = std::max(height, _tag_height_for_category(QLatin1String(category)));
    tag_pages_->setFixedHeight(height);
    tag_area_->setFixedHeight(height);
    if (tag_row_)
        tag_row_->setFixedHeight(height);
}

void AddSubscriptionDialog::_select_tag(const QString& category, const QString& tag)
{
    bool known = false;
    for (const char* key : PLAN_CATEGORIES)
        known = known || category == QLatin1String(key);
    // Checked here because plan_category_index() would turn an unknown category into cost and
    // change the selection there.
    if (!known)
        return;
    QButtonGroup* group = tag_groups_[std::size_t(plan_category_index(category))];
    if (!group || group->buttons().isEmpty())
        return;
    for (QAbstractButton* button : group->buttons()) {
        if (button->property("tag_key").toString() == tag) {
            button->setChecked(true);
            return;
        }
    }
    // An empty or unlisted tag selects the first one. The group is exclusive, so checking a button
    // unchecks the previous one.
    group->buttons().first()->setChecked(true);
}

void AddSubscriptionDialog::_set_tag_editing(bool editing)
{
    tag_editing_ = editing;
    for (QPushButton* button : std::as_const(delete_buttons_))
        button->setVisible(editing);
    {
        // When code calls this function, setChecked() would emit toggled and enter it a second
        // time.
        const QSignalBlocker blocker(edit_tags_);
        edit_tags_->setChecked(editing);
    }
    edit_tags_->setToolTip(editing ? text("完成分类编辑", "Done editing") : text("编辑分类", "Edit categories"));
}

void AddSubscriptionDialog::_add_tag_category()
{
    const auto [typed, accepted] = services_.text_input(this, text("添加分类", "Add Category"),
        text("分类名称", "Category name"), QString(), text("添加", "Add"), text("取消", "Cancel"));
    // Cancelled or blank: nothing changes.
    const QString key = typed.trimmed();
    if (!accepted || key.isEmpty())
        return;
    // A new name joins the current category's list and is stored.
    const QString category = _current_category_str();
    // Points into tag_lists_ itself, so the append below changes the list that is saved and that
    // the pages are rebuilt from.
    QStringList* list = category == u"income" ? &tag_lists_.income
        : category == u"debt"                 ? &tag_lists_.debt
                                              : &tag_lists_.cost;
    if (!list->contains(key)) {
        list->append(key);
        _save_tag_categories();
        // Taken from the old buttons before the rebuild, so the other two categories keep their
        // choices while the new tag replaces this one's.
        QMap<QString, QString> selection = _selected_tags();
        selection.insert(category, key);
        _build_tag_pages(selection);
        _set_tag_editing(tag_editing_);
    }
    // The name, new or already listed, is selected.
    _select_tag(category, key);
    _sync_name_placeholder();
}

// Both references point to the copies held by the clicked button's handler. They stay valid
// through the rebuild because the old page is deleted later, not at once.
void AddSubscriptionDialog::_delete_tag_category(const QString& category, const QString& tag)
{
    // Unlike adding, an unknown category gives no list here, so nothing is removed from cost by
    // mistake.
    QStringList* list = category == u"income" ? &tag_lists_.income
        : category == u"debt"                 ? &tag_lists_.debt
        : category == u"cost"                 ? &tag_lists_.cost
                                              : nullptr;
    if (!list || !list->contains(tag))
        return;
    // Each category keeps at least one tag.
    if (list->size() == 1) {
        services_.message(this, text("无法删除", "Cannot Delete"),
            text("每个类型至少保留一个分类。", "Keep at least one category for each type."), text("确定", "OK"));
        return;
    }
    // A selected tag that goes hands its place to the first one left.
    QMap<QString, QString> selection = _selected_tags();
    list->removeAll(tag);
    // With a, b and c listed and b selected, deleting b selects a; deleting c leaves b selected.
    if (selection.value(category) == tag)
        selection.insert(category, list->first());
    _save_tag_categories();
    _build_tag_pages(selection);
    _set_tag_editing(tag_editing_);
    _sync_name_placeholder();
}

// Reads the checked button of the page being shown. Without one, for instance before the pages
// exist, it answers with the last key of the current category, not the first.
QString AddSubscriptionDialog::_current_tag_key() const
{
    const int page = tag_pages_ ? tag_pages_->currentIndex() : -1;
    if (page >= 0 && page < int(tag_groups_.size()) && tag_groups_[std::size_t(page)]) {
        if (QAbstractButton* button = tag_groups_[std::size_t(page)]->checkedButton()) {
            const QString key = button->property("tag_key").toString();
            if (!key.isEmpty())
                return key;
        }
    }
    const QStringList keys = _tag_keys(_current_category_str());
    return keys.isEmpty() ? QStringLiteral("其他") : keys.last();
}

}  // namespace zorv
