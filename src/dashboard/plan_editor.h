#pragma once

// The form in which the user adds a plan (a cost, an income or a debt) or
// edits one. The plans card makes one per use and runs it modally; when it
// is accepted, `result_item` holds the finished plan. The form never touches
// the plans, the ledger or the rates. The one thing it writes is the tag
// lists, which its "Category" row lets the user extend and prune; they go
// to the saver the page hands over (plan_editor_tags.cpp).

#include "compat/json_text.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/subscription_item.h"

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace zorv {

class IsoDateLinePicker;
class SearchableCurrencyPicker;

// What the editor asks of the outside; tests answer in place of the user.
struct PlanEditorServices
{
    // The local date and time ("today" of new dates).
    std::function<QDateTime()> now;
    // The name of a new tag: (typed text, accepted).
    std::function<std::pair<QString, bool>(QWidget* parent, const QString& title, const QString& message,
        const QString& text, const QString& accept_text, const QString& cancel_text)>
        text_input;
    // A notice with one button.
    std::function<void(QWidget* parent, const QString& title, const QString& message, const QString& accept_text)>
        message;
};

// The local clock and the themed dialogs.
PlanEditorServices default_plan_editor_services();

class AddSubscriptionDialog final : public QDialog
{
    Q_OBJECT
public:
    using TagListProvider = std::function<TagCategories()>;
    using TagListSaver = std::function<void(const Json& lists)>;

    static constexpr int TAG_COLUMNS = 4;
    static constexpr int TAG_ROW_HEIGHT = 28;
    static constexpr int TAG_SPACING = 4;
    // The two tool buttons beside the tags, one above the other.
    static constexpr int TAG_TOOLS_HEIGHT = 56;

    // `item` given: edit it; else add a new plan. `default_currency` is
    // preselected for a new plan when the picker lists it.
    explicit AddSubscriptionDialog(const QString& lang = QStringLiteral("zh"),
        const std::optional<SubscriptionItem>& item = std::nullopt, TagListProvider provider = {},
        TagListSaver saver = {}, const QString& default_currency = QStringLiteral("USD"), QWidget* parent = nullptr,
        PlanEditorServices services = default_plan_editor_services());

    // Set when Save succeeded.
    std::optional<SubscriptionItem> result_item;

    // Opens an add form on a category ("cost", "income", "debt"; anything
    // else counts as cost) and, when given, a tag of it.
    void open_on(const QString& category, const QString& tag = {});

    // ---- The form
    void _on_cat_changed(int index);
    QString _current_category_str() const;
    void _sync_settlement_date_field();
    void _sync_name_placeholder();
    void _sync_end_field();
    void _on_save();

    // ---- The tag area
    TagCategories _load_tag_categories() const;
    void _save_tag_categories();
    QStringList _tag_keys(const QString& category) const;
    // Category -> its checked tag key (categories without one are absent).
    QMap<QString, QString> _selected_tags() const;
    void _build_tag_pages(const std::optional<QMap<QString, QString>>& selection = std::nullopt);
    int _tag_height_for_category(const QString& category) const;
    void _sync_tag_stack_height();
    void _select_tag(const QString& category, const QString& tag);
    void _set_tag_editing(bool editing);
    void _add_tag_category();
    void _delete_tag_category(const QString& category, const QString& tag);
    QString _current_tag_key() const;
    bool is_tag_editing() const { return tag_editing_; }

    // ---- Widgets, for the card and the tests
    QLineEdit* name_edit() const { return name_; }
    QPushButton* type_button(int index) const;
    QPushButton* cycle_button(int index) const;
    QPushButton* status_button(int index) const;
    QLineEdit* amount_edit() const { return amount_; }
    SearchableCurrencyPicker* currency_picker() const { return currency_; }
    IsoDateLinePicker* start_picker() const { return start_; }
    QLineEdit* end_edit() const { return end_; }
    QLineEdit* tax_edit() const { return tax_; }
    IsoDateLinePicker* expected_picker() const { return expected_; }
    IsoDateLinePicker* settled_picker() const { return settled_; }
    QLineEdit* installments_edit() const { return installments_; }
    QLineEdit* interest_edit() const { return interest_; }
    QLineEdit* notes_edit() const { return notes_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* cancel_button() const { return cancel_; }
    // The row holding a field (its label and its widget), by the field's widget.
    QWidget* row_of(const QWidget* field) const;
    QWidget* tag_area() const { return tag_area_; }
    QStackedWidget* tag_pages() const { return tag_pages_; }
    QPushButton* add_tag_button() const { return add_tag_; }
    QPushButton* edit_tags_button() const { return edit_tags_; }
    // The tag buttons of a category's page, in list order.
    QList<QPushButton*> tag_buttons(const QString& category) const;
    QList<QPushButton*> tag_delete_buttons() const { return delete_buttons_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString text(const char* zh, const char* en) const;
    QDate today() const;
    QWidget* add_row(const QString& label, QWidget* field, int height);
    QWidget* add_row(const QString& label, QHBoxLayout* fields, int height, QWidget* key_field);
    QList<QPushButton*> add_choice_buttons(const QStringList& labels, QButtonGroup* group, QHBoxLayout* layout);
    void build_form();
    void build_tag_area();
    void prefill(const SubscriptionItem& item);
    void select_currency(const QString& code, bool keep_unlisted);
    int checked_cycle() const;
    bool settled_checked() const;
    void refuse(const QString& message, QWidget* focus);

    QString lang_;
    bool zh_ = true;
    std::optional<SubscriptionItem> edited_;
    QString default_currency_;
    TagListProvider provider_;
    TagListSaver saver_;
    PlanEditorServices services_;

    TagCategories tag_lists_;
    bool tag_editing_ = false;

    QButtonGroup* type_group_ = nullptr;
    QButtonGroup* cycle_group_ = nullptr;
    QButtonGroup* status_group_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* amount_ = nullptr;
    SearchableCurrencyPicker* currency_ = nullptr;
    IsoDateLinePicker* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QLineEdit* tax_ = nullptr;
    IsoDateLinePicker* expected_ = nullptr;
    IsoDateLinePicker* settled_ = nullptr;
    QLineEdit* installments_ = nullptr;
    QLineEdit* interest_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QMap<const QWidget*, QWidget*> rows_;
    QList<QLabel*> captions_;

    QWidget* tag_row_ = nullptr;
    QWidget* tag_area_ = nullptr;
    QStackedWidget* tag_pages_ = nullptr;
    std::array<QButtonGroup*, 3> tag_groups_ {};
    QList<QPushButton*> delete_buttons_;
    QPushButton* add_tag_ = nullptr;
    QPushButton* edit_tags_ = nullptr;
};

// The category keys in the order of the type buttons, and the index of one
// (0 for anything that is not a category).
inline constexpr std::array<const char*, 3> PLAN_CATEGORIES = {"cost", "income", "debt"};
int plan_category_index(const QString& category);

}  // namespace zorv
