/*
 * Shows the form for adding or editing a plan and turns its fields into a SubscriptionItem. The
 * constructor builds every row once, fills the fields from the edited item or from defaults, and
 * then connects the signals. After that the chosen category decides which rows are visible:
 * _on_cat_changed() and the sync methods only show and hide them, so hidden fields keep their
 * contents. _on_save() therefore reads the category again, drops values that do not belong to it,
 * stops at the first unusable field, and otherwise sets result_item and accepts.
 */
#include "plan_editor.h"

#include "compat/json_text.h"
#include "compat/number_text.h"
#include "compat/text_util.h"
#include "iso_date_picker.h"
#include "widgets/app_dialog.h"
#include "widgets/numeric_font.h"
#include "widgets/searchable_pickers.h"
#include "widgets/stay_on_top.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace zorv {

namespace {

constexpr int LABEL_WIDTH = 56;
constexpr int FIELD_HEIGHT = 36;
constexpr int BUTTON_ROW_HEIGHT = 28;
constexpr char LABEL_STYLE[] = "font-size: 12px; color: #d4d4d0;";
constexpr char DOMAIN_PLACEHOLDER[] = "example.com";

// The size is passed along because a string_view need not end in a null byte.
QString utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A real in its shortest form that reads back as the same number, always
// with a fraction or an exponent: 12 -> "12.0".
QString shortest_real(double value)
{
    return QString::fromStdString(real_to_text(value));
}

// A rate without a bare ".0": 10.0 -> "10", 12.5 -> "12.5".
QString rate_text(double value)
{
    QString text = shortest_real(value);
    // Only an exact ".0" ending is cut, so 10.05 keeps all its digits.
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    return text;
}

// A percentage as typed ("15%", " 7 "): 0 for an empty or unreadable text.
double percent_value(const QString& typed)
{
    QString text = typed;
    // The sign goes before the trim: "15 %" first becomes "15 " and then "15". The other order
    // would leave the space in.
    text.remove(QLatin1Char('%'));
    text = trim_unicode(text);
    if (text.isEmpty())
        return 0.0;
    // No range is applied here; _on_save() limits the tax and the interest in different ways.
    return parse_number(QStringView(text)).value_or(0.0);
}

// An instalment count as typed: a whole number, at least 1; anything else 1.
int installment_count(const QString& typed)
{
    const QString text = trim_unicode(typed);
    if (text.isEmpty())
        return 1;
    const std::optional<long long> value = parse_integer(QStringView(text));
    if (!value || *value < 1)
        return 1;
    // The cap comes before the narrowing to int: 3000000000 becomes 2147483647 instead of wrapping
    // to some other number.
    return int(std::min<long long>(*value, INT_MAX));
}

// The end of a schedule of `count` monthly instalments from `start`, or
// nothing when it lies beyond the supported dates.
std::optional<QString> schedule_end(const QDate& start, int count)
{
    try {
        // The schedule ends the day before the next instalment would fall due. Three instalments
        // from 2024-01-15 lead to 2024-04-15, less one day: 2024-04-14.
        const QDate end = _add_months(start, count).addDays(-1);
        if (!end.isValid())
            return std::nullopt;
        return iso_date_text(end);
    } catch (const DateRangeError&) {
        return std::nullopt;
    }
}

std::optional<QDate> picker_date(const IsoDateLinePicker* picker)
{
    if (!picker->is_valid())
        return std::nullopt;
    return parse_iso_date(picker->iso());
}

}  // namespace

// The result serves as type button id and as tag page number. An unknown category gives 0, so
// callers always get an index they can use.
int plan_category_index(const QString& category)
{
    for (int i = 0; i < int(PLAN_CATEGORIES.size()); ++i) {
        if (category == QLatin1String(PLAN_CATEGORIES[i]))
            return i;
    }
    return 0;
}

PlanEditorServices default_plan_editor_services()
{
    PlanEditorServices services;
    services.now = [] { return QDateTime::currentDateTime(); };
    services.text_input = [](QWidget* parent, const QString& title, const QString& message, const QString& text,
                              const QString& accept_text, const QString& cancel_text) {
        return app_text_input(parent, title, message, text, accept_text, cancel_text);
    };
    services.message = [](QWidget* parent, const QString& title, const QString& message, const QString& accept_text) {
        app_message(parent, title, message, accept_text);
    };
    return services;
}

// Without an item the dialog adds a plan; with one it edits that plan and keeps its id. The
// default currency is trimmed and put in capitals, so " eur " becomes "EUR", to match the form
// select_currency() looks for.
AddSubscriptionDialog::AddSubscriptionDialog(const QString& lang, const std::optional<SubscriptionItem>& item,
    TagListProvider provider, TagListSaver saver, const QString& default_currency, QWidget* parent,
    PlanEditorServices services)
    : QDialog(parent)
    , lang_(lang)
    , zh_(lang == u"zh")
    , edited_(item)
    , default_currency_(default_currency.trimmed().toUpper())
    , provider_(std::move(provider))
    , saver_(std::move(saver))
    , services_(std::move(services))
{
    if (default_currency_.isEmpty())
        default_currency_ = QStringLiteral("USD");
    // Each service is filled in by itself, so a caller may replace just one of them. This has to
    // come before build_form(), whose date fields already ask for today's date.
    const PlanEditorServices fallback = default_plan_editor_services();
    if (!services_.now)
        services_.now = fallback.now;
    if (!services_.text_input)
        services_.text_input = fallback.text_input;
    if (!services_.message)
        services_.message = fallback.message;
    _inherit_stay_on_top_from_parent(this, parent);

    // The lists must be loaded before prefill(), which matches the item's tag against them.
    tag_lists_ = _load_tag_categories();
    build_form();

    if (edited_) {
        prefill(*edited_);
    } else {
        tax_->setText(QStringLiteral("0"));
        installments_->setText(QStringLiteral("1"));
        interest_->setText(QStringLiteral("0"));
        // A default currency the picker does not list is ignored here and leaves the picker's
        // selection alone. Only an edited plan may add its own currency to the list.
        select_currency(default_currency_, false);
        _on_cat_changed(0);
    }

    _sync_name_placeholder();
    // The signals are connected after the fields are filled, so filling them does not run the sync
    // methods halfway through; the two calls at the end settle the rows once. idClicked comes from
    // clicks and not from setChecked(), which is why code that checks a type button must call
    // _on_cat_changed() itself.
    connect(cycle_group_, &QButtonGroup::idClicked, this, [this](int) { _sync_end_field(); });
    connect(start_, &IsoDateLinePicker::date_changed, this, &AddSubscriptionDialog::_sync_end_field);
    connect(installments_, &QLineEdit::textChanged, this, &AddSubscriptionDialog::_sync_end_field);
    connect(status_group_, &QButtonGroup::idClicked, this, [this](int) { _sync_settlement_date_field(); });
    connect(type_group_, &QButtonGroup::idClicked, this, &AddSubscriptionDialog::_on_cat_changed);
    _sync_settlement_date_field();
    _sync_end_field();
}

QString AddSubscriptionDialog::text(const char* zh, const char* en) const
{
    return QString::fromUtf8(zh_ ? zh : en);
}

QDate AddSubscriptionDialog::today() const
{
    // The clock is read on each call, so a dialog left open past midnight works with the new day.
    return services_.now().date();
}

// ---- Building ------------------------------------------------------------------------

QWidget* AddSubscriptionDialog::add_row(const QString& label, QWidget* field, int height)
{
    auto* fields = new QHBoxLayout;
    fields->setContentsMargins(0, 0, 0, 0);
    fields->addWidget(field, 1);
    return add_row(label, fields, height, field);
}

// The row is filed under `key_field`, and row_of() finds it by that widget alone. A row with
// several fields has one key, such as amount_ for amount and currency, so caption and fields are
// shown or hidden together. A height of 0 leaves the height to the layout.
QWidget* AddSubscriptionDialog::add_row(const QString& label, QHBoxLayout* fields, int height, QWidget* key_field)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* caption = new QLabel(label, row);
    captions_ << caption;
    caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    caption->setStyleSheet(QLatin1String(LABEL_STYLE));
    layout->addWidget(caption);
    layout->addLayout(fields, 1);
    if (height > 0)
        row->setFixedHeight(height);
    // The cast relies on build_form() having installed a QVBoxLayout first. Rows appear on screen
    // in the order they are added.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(row);
    rows_.insert(key_field, row);
    return row;
}

QList<QPushButton*> AddSubscriptionDialog::add_choice_buttons(
    const QStringList& labels, QButtonGroup* group, QHBoxLayout* layout)
{
    QList<QPushButton*> buttons;
    layout->setSpacing(4);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i], this);
        button->setObjectName(QStringLiteral("TabIconBtn"));
        button->setCheckable(true);
        button->setFixedHeight(BUTTON_ROW_HEIGHT);
        button->setFocusPolicy(Qt::NoFocus);
        // The id is the position in the label list. Category, cycle and status are all read back
        // through these ids, so reordering labels changes what a button means.
        group->addButton(button, i);
        layout->addWidget(button, 1);
        buttons << button;
    }
    // An exclusive group starts with nothing checked, and its checkedId() would be -1. The label
    // list must not be empty, as first() needs an element.
    buttons.first()->setChecked(true);
    return buttons;
}

void AddSubscriptionDialog::build_form()
{
    // The window style sheet (inherited from the main window) styles the
    // fields and buttons; the form adds its own background.
    setObjectName(QStringLiteral("PlanEditorDialog"));
    setStyleSheet(QStringLiteral("QDialog#PlanEditorDialog { background: #1f1f1f; }"));
    setWindowTitle(edited_ ? text("修改订阅", "Edit Subscription") : text("添加订阅", "Add Subscription"));
    setMinimumWidth(420);
    // The layout has to exist before the first add_row(), which appends to it.
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(16, 16, 16, 16);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("PlanName"));
    add_row(text("名称", "Name"), name_, FIELD_HEIGHT);

    type_group_ = new QButtonGroup(this);
    type_group_->setExclusive(true);
    auto* types = new QHBoxLayout;
    QStringList type_labels;
    for (const LabelRow& row : CAT_LABELS)
        type_labels << row.label(lang_);
    // The button ids index PLAN_CATEGORIES later, so CAT_LABELS must list its rows in the same
    // order.
    add_choice_buttons(type_labels, type_group_, types);
    add_row(text("类型", "Type"), types, BUTTON_ROW_HEIGHT, type_group_->button(0));

    build_tag_area();

    cycle_group_ = new QButtonGroup(this);
    cycle_group_->setExclusive(true);
    auto* cycles = new QHBoxLayout;
    QStringList cycle_labels;
    for (const LabelRow& row : BILLING_LABELS)
        cycle_labels << row.label(lang_);
    // The same holds for BILLING_LABELS and BILLING_KEYS: the checked position picks the key that
    // is saved.
    add_choice_buttons(cycle_labels, cycle_group_, cycles);
    add_row(text("周期", "Cycle"), cycles, BUTTON_ROW_HEIGHT, cycle_group_->button(0));

    amount_ = new QLineEdit(this);
    amount_->setObjectName(QStringLiteral("PlanAmount"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    apply_numeric_font(amount_, 12, QFont::DemiBold);
    currency_ = new SearchableCurrencyPicker(true, this);
    auto* money = new QHBoxLayout;
    money->setContentsMargins(0, 0, 0, 0);
    money->setSpacing(8);
    money->addWidget(amount_, 1);
    money->addWidget(currency_, 1);
    // The caption has two lines, so the row takes its natural height instead of a fixed one.
    add_row(text("金额\n货币", "Amount\nCurrency"), money, 0, amount_);

    start_ = new IsoDateLinePicker(this, zh_, lang_);
    start_->set_iso(iso_date_text(today()));
    add_row(text("开始", "Start"), start_, FIELD_HEIGHT);

    end_ = new QLineEdit(this);
    end_->setObjectName(QStringLiteral("PlanEnd"));
    // This field is for display only. _sync_end_field() fills it, and _on_save() works out the end
    // date again without reading it.
    end_->setReadOnly(true);
    end_->setPlaceholderText(text("自动计算", "Auto calculated"));
    apply_numeric_font(end_, 12);
    add_row(text("结束", "End"), end_, FIELD_HEIGHT);

    tax_ = new QLineEdit(QStringLiteral("0"), this);
    tax_->setObjectName(QStringLiteral("PlanTax"));
    tax_->setPlaceholderText(QStringLiteral("0"));
    tax_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    apply_numeric_font(tax_, 12);
    auto* percent = new QLabel(QStringLiteral("%"), this);
    percent->setFixedWidth(20);
    percent->setAlignment(Qt::AlignCenter);
    percent->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 700; color: #d4d4d0;"));
    auto* tax_fields = new QHBoxLayout;
    tax_fields->setContentsMargins(0, 0, 0, 0);
    tax_fields->setSpacing(8);
    tax_fields->addWidget(tax_, 1);
    tax_fields->addWidget(percent);
    add_row(text("税率", "Tax"), tax_fields, FIELD_HEIGHT, tax_);

    status_group_ = new QButtonGroup(this);
    status_group_->setExclusive(true);
    auto* statuses = new QHBoxLayout;
    // Settled must stay the second label, because settled_checked() tests for id 1.
    add_choice_buttons({text("未结算", "Unsettled"), text("已结算", "Settled")}, status_group_, statuses);
    add_row(text("结算", "Status"), statuses, BUTTON_ROW_HEIGHT, status_group_->button(0));

    // Expected and settled dates have a picker each, so switching the status back and forth loses
    // neither.
    expected_ = new IsoDateLinePicker(this, zh_, lang_);
    expected_->set_iso(iso_date_text(today()));
    add_row(text("预计结算", "Expected"), expected_, FIELD_HEIGHT);
    settled_ = new IsoDateLinePicker(this, zh_, lang_);
    settled_->set_iso(iso_date_text(today()));
    add_row(text("结算日", "Settled"), settled_, FIELD_HEIGHT);

    installments_ = new QLineEdit(QStringLiteral("1"), this);
    installments_->setObjectName(QStringLiteral("PlanInstallments"));
    installments_->setPlaceholderText(QStringLiteral("1"));
    installments_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    apply_numeric_font(installments_, 12);
    add_row(text("分期", "Installments"), installments_, FIELD_HEIGHT);

    interest_ = new QLineEdit(QStringLiteral("0"), this);
    interest_->setObjectName(QStringLiteral("PlanInterest"));
    interest_->setPlaceholderText(QStringLiteral("0"));
    interest_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    apply_numeric_font(interest_, 12);
    add_row(text("利息%", "Interest %"), interest_, FIELD_HEIGHT);

    notes_ = new QLineEdit(this);
    notes_->setObjectName(QStringLiteral("PlanNotes"));
    notes_->setPlaceholderText(text("备注…", "Notes…"));
    add_row(text("备注", "Notes"), notes_, FIELD_HEIGHT);

    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(text("取消", "Cancel"), this);
    cancel_->setObjectName(QStringLiteral("DialogButton"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = new QPushButton(text("保存", "Save"), this);
    save_->setObjectName(QStringLiteral("DialogPrimaryButton"));
    save_->setDefault(true);
    save_->setAutoDefault(true);
    connect(save_, &QPushButton::clicked, this, &AddSubscriptionDialog::_on_save);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // One label column, 56 px or as wide as the longest label needs
    // ("Installments" does not fit in 56 px).
    int width = LABEL_WIDTH;
    // This needs two passes: the widest caption is known only after all have been measured. If one
    // needs 80 px, all of them get 80, so the fields line up. Captions added after this point
    // would be left out.
    for (QLabel* caption : std::as_const(captions_))
        width = std::max(width, caption->sizeHint().width());
    for (QLabel* caption : std::as_const(captions_))
        caption->setFixedWidth(width);
}

void AddSubscriptionDialog::select_currency(const QString& code, bool keep_unlisted)
{
    // Codes are compared trimmed and in capitals. An empty code leaves the current selection as it
    // is.
    const QString wanted = code.trimmed().toUpper();
    if (wanted.isEmpty())
        return;
    const int index = currency_->findData(wanted);
    if (index >= 0) {
        currency_->setCurrentIndex(index);
        return;
    }
    if (!keep_unlisted)
        return;
    // A plan in a currency the picker does not list keeps it: it joins the
    // options rather than turning into the first one on saving.
    QList<PickerOption> options = currency_->options();
    options.append({wanted, wanted, QPixmap()});
    currency_->set_options(options, wanted);
}

void AddSubscriptionDialog::prefill(const SubscriptionItem& item)
{
    name_->setText(item.name);
    const int type = plan_category_index(item.category);
    // The button is checked before the call because _on_cat_changed() takes the tag page from its
    // argument but the category from the checked button. The two must agree.
    type_group_->button(type)->setChecked(true);
    _on_cat_changed(type);

    // The tag the card groups the plan under; the form's own list decides.
    const QString category = _current_category_str();
    // A tag the form does not offer falls back to the last one in the category's list, or to "其他"
    // when that list is empty, so there is always a tag to select.
    QString tag = normalize_subscription_tag_with(item, tag_lists_);
    const QStringList keys = _tag_keys(category);
    if (!keys.contains(tag))
        tag = keys.isEmpty() ? QStringLiteral("其他") : keys.last();
    _select_tag(category, tag);

    // A billing type that matches none of the keys is shown as the first cycle, and saving then
    // stores that one.
    int cycle = 0;
    for (int i = 0; i < int(BILLING_KEYS.size()); ++i) {
        if (item.billing_type == utf8(BILLING_KEYS[i]))
            cycle = i;
    }
    cycle_group_->button(cycle)->setChecked(true);
    // The amount appears at full precision, 12 as "12.0", so saving without a change does not
    // round it.
    amount_->setText(shortest_real(item.amount));
    start_->set_iso(item.start_date);
    end_->setText(item.end_date);
    notes_->setText(item.notes);
    tax_->setText(rate_text(item.tax_rate));
    const bool income = item.category == u"income";
    // Only an income can be settled; other categories start on the first status button, whatever
    // the item holds.
    const bool settled = income && item.is_income_settled(today());
    status_group_->button(settled ? 1 : 0)->setChecked(true);
    if (income) {
        // An income without an expected date shows its start date instead, so the picker has a
        // date to begin with.
        const QString expected
            = item.expected_settlement_date.isEmpty() ? item.start_date : item.expected_settlement_date;
        expected_->set_iso(expected);
        // Only the first ten characters are the date: "2024-05-01T09:30:00" gives "2024-05-01". An
        // unsettled income starts this picker on the expected date, a likely value if the user
        // marks it as settled.
        if (!item.settled_at.isEmpty())
            settled_->set_iso(item.settled_at.left(10));
        else
            settled_->set_iso(expected_->iso());
    }
    // A stored count below 1 is shown as 1, the same lower limit that installment_count() applies
    // on saving.
    installments_->setText(QString::number(std::max(1, item.installment_months)));
    interest_->setText(rate_text(item.interest_rate));
    select_currency(item.currency, true);
}

// ---- Rules ---------------------------------------------------------------------------

QPushButton* AddSubscriptionDialog::type_button(int index) const
{
    return qobject_cast<QPushButton*>(type_group_->button(index));
}

QPushButton* AddSubscriptionDialog::cycle_button(int index) const
{
    return qobject_cast<QPushButton*>(cycle_group_->button(index));
}

QPushButton* AddSubscriptionDialog::status_button(int index) const
{
    return qobject_cast<QPushButton*>(status_group_->button(index));
}

QWidget* AddSubscriptionDialog::row_of(const QWidget* field) const
{
    // Null for a widget that is not a row's key, currency_ for one. The callers here use the
    // result unchecked, so they may pass key fields only.
    return rows_.value(field, nullptr);
}

int AddSubscriptionDialog::checked_cycle() const
{
    const int id = cycle_group_->checkedId();
    // The value indexes BILLING_KEYS, so -1 for "none checked" must not get through.
    return id < 0 ? 0 : id;
}

bool AddSubscriptionDialog::settled_checked() const
{
    // The choice survives a change of category, so this can be true for a cost or a debt; callers
    // must test for income as well.
    return status_group_->checkedId() == 1;
}

QString AddSubscriptionDialog::_current_category_str() const
{
    const int id = type_group_->checkedId();
    return QLatin1String(PLAN_CATEGORIES[id < 0 ? 0 : std::size_t(id)]);
}

void AddSubscriptionDialog::open_on(const QString& category, const QString& tag)
{
    const int index = plan_category_index(category);
    // setChecked() sends no idClicked, so the category change is applied by hand. The tag comes
    // afterwards because it needs its page in place, and the placeholder is set once more because
    // it depends on the tag.
    type_group_->button(index)->setChecked(true);
    _on_cat_changed(index);
    if (!tag.isEmpty()) {
        _select_tag(_current_category_str(), tag);
        _sync_name_placeholder();
    }
}

void AddSubscriptionDialog::_on_cat_changed(int index)
{
    // The inner max keeps the upper bound from dropping below 0 when there are no pages, which
    // std::clamp does not allow. An index of -1 lands on page 0.
    const int page = std::clamp(index, 0, std::max(0, tag_pages_->count() - 1));
    tag_pages_->setCurrentIndex(page);
    _sync_tag_stack_height();
    // Each page with tags gets a selection on its first visit. A tag chosen earlier stays when the
    // user comes back to the page.
    if (QButtonGroup* group = tag_groups_[std::size_t(page)]; group && !group->checkedButton()) {
        if (!group->buttons().isEmpty())
            group->buttons().first()->setChecked(true);
    }
    const QString category = _current_category_str();
    const bool cost = category == u"cost";
    const bool income = category == u"income";
    const bool debt = category == u"debt";
    // Debts have no cycle row: _on_save() derives their billing from the number of instalments.
    row_of(cycle_group_->button(0))->setVisible(!debt);
    row_of(start_)->setVisible(cost || debt);
    row_of(tax_)->setVisible(income);
    row_of(status_group_->button(0))->setVisible(income);
    row_of(installments_)->setVisible(debt);
    row_of(interest_)->setVisible(debt);
    // These follow the lines above because they settle the date and end rows from the status,
    // cycle and instalment fields as well as the category.
    _sync_settlement_date_field();
    _sync_end_field();
    _sync_name_placeholder();
}

void AddSubscriptionDialog::_sync_settlement_date_field()
{
    const bool income = _current_category_str() == u"income";
    const bool settled = settled_checked();
    // Exactly one of the three date rows is visible: start for costs and debts, expected for an
    // open income, settled for a settled one. _on_save() picks its date field by the same rule,
    // and the two must be changed together.
    row_of(start_)->setVisible(!income);
    row_of(expected_)->setVisible(income && !settled);
    row_of(settled_)->setVisible(income && settled);
    settled_->setEnabled(income && settled);
}

void AddSubscriptionDialog::_sync_end_field()
{
    const QString category = _current_category_str();
    QWidget* row = row_of(end_);
    if (category == u"income") {
        row->setVisible(false);
        end_->clear();
        return;
    }
    if (category == u"debt") {
        const int count = installment_count(installments_->text());
        // A debt paid at once has no schedule, so there is no end date to show.
        if (count <= 1) {
            row->setVisible(false);
            end_->clear();
            return;
        }
        const std::optional<QDate> start = picker_date(start_);
        // With an unreadable start date or an end beyond the supported dates the field is left
        // blank, but its row stays and shows the placeholder. _on_save() refuses both cases with a
        // message.
        end_->setText(start ? schedule_end(*start, count).value_or(QString()) : QString());
        row->setVisible(true);
        return;
    }
    if (checked_cycle() == 3) {
        row->setVisible(false);
        end_->clear();
        return;
    }
    // A cost shows the end date it would keep: that of a cancelled plan being edited.
    end_->setText(edited_ && edited_->is_cancelled() ? edited_->end_date : QString());
    row->setVisible(true);
}

// Tags are compared by key, not by translated label, so the Chinese literals also match when the
// form is in English. A debt with another tag keeps the general example.
void AddSubscriptionDialog::_sync_name_placeholder()
{
    const QString category = _current_category_str();
    const QString tag = _current_tag_key();
    QString placeholder = text("OpenAI / 租金 / …", "OpenAI / Rent / …");
    if (category == u"debt") {
        if (tag == u"信用卡")
            placeholder = text("卡名 / 尾号后四位", "Card / last 4 digits");
        else if (tag == u"花呗")
            placeholder = text("花呗", "Huabei");
    } else if (tag == u"域名") {
        placeholder = QString::fromLatin1(DOMAIN_PLACEHOLDER);
    } else if (tag == utf8(SERVER_TAG)) {
        placeholder = text("服务器主机名 / IP", "Hostname / IP");
    }
    name_->setPlaceholderText(placeholder);
}

void AddSubscriptionDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries KeypadModifier, which is masked out so that both Enter keys
    // save. With Ctrl, Shift or Alt held, the key goes on to QDialog.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        _on_save();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---- Saving --------------------------------------------------------------------------

void AddSubscriptionDialog::refuse(const QString& message, QWidget* focus)
{
    services_.message(this, text("无法保存", "Cannot Save"), message, text("确定", "OK"));
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void AddSubscriptionDialog::_on_save()
{
    // A name is required.
    const QString name = trim_unicode(name_->text());
    // The name has been trimmed, so one made of spaces alone counts as missing too.
    if (name.isEmpty()) {
        name_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The kind and the billing cycle.
    const bool was_cancelled = edited_ && edited_->is_cancelled();
    const QString category = _current_category_str();
    const bool income = category == u"income";
    const bool debt = category == u"debt";
    QString billing = utf8(BILLING_KEYS[std::size_t(checked_cycle())]);

    // An amount that is no finite number is refused, never stored as 0.
    QString amount_text = amount_->text();
    // Commas are taken as thousands separators: "1,234.50" is read as 1234.5. A comma is never a
    // decimal sign, so "12,5" is read as 125.
    amount_text.remove(QLatin1Char(','));
    amount_text = trim_unicode(amount_text);
    double amount = 0.0;
    // A blank amount passes and is saved as 0; only text that does not parse is refused.
    if (!amount_text.isEmpty()) {
        const std::optional<double> parsed = parse_number(QStringView(amount_text));
        if (!parsed) {
            refuse(text("请输入有效金额。", "Please enter a valid amount."), amount_);
            return;
        }
        amount = *parsed;
    }
    // The currency, USD when none is chosen.
    const QVariant code = currency_->currentData();
    const QString currency = code.isValid() && !code.toString().isEmpty() ? code.toString() : QStringLiteral("USD");

    // The date field in use must hold a date.
    IsoDateLinePicker* date_field = start_;
    QString date_label = text("开始", "Start");
    // The field checked is the one whose row is visible, so the message and the focus never point
    // to a hidden picker.
    if (income && settled_checked()) {
        date_field = settled_;
        date_label = text("结算日", "Settled");
    } else if (income) {
        date_field = expected_;
        date_label = text("预计结算", "Expected");
    }
    const std::optional<QDate> start = picker_date(date_field);
    if (!start) {
        refuse(zh_ ? QStringLiteral("「%1」不是有效的日期（YYYY-MM-DD）。").arg(date_label)
                   : QStringLiteral("%1 is not a valid date (YYYY-MM-DD).").arg(date_label),
            date_field->line_edit());
        return;
    }
    // Written from the parsed date, so the stored text has one form. For an income this is the
    // settlement or expected date, which then also serves as the plan's start and gives its
    // billing day.
    const QString start_date = iso_date_text(*start);

    // Notes, tag, tax, installments and interest as typed.
    const QString notes = trim_unicode(notes_->text());
    const QString tag = _current_tag_key();
    // "150%" is saved as 100 and "-5" as 0. Interest has a lower limit only.
    double tax = std::clamp(percent_value(tax_->text()), 0.0, 100.0);
    int installments = installment_count(installments_->text());
    double interest = std::max(0.0, percent_value(interest_->text()));

    // Debts bill monthly until their last installment, or once; a cancelled plan keeps its end date.
    QString end_date;
    if (debt) {
        billing = installments > 1 ? QStringLiteral("monthly") : QStringLiteral("once");
        // Six instalments from 2024-03-10 are billed "monthly" and end on 2024-09-09. This
        // computed date also replaces the old end date of a cancelled plan.
        if (installments > 1) {
            const std::optional<QString> end = schedule_end(*start, installments);
            if (!end) {
                refuse(text("分期的结束日期超出了可用的日期范围。", "The installments end beyond the supported dates."),
                    installments_);
                return;
            }
            end_date = *end;
        } else if (was_cancelled) {
            // A cancelled one-time debt stays cancelled.
            end_date = edited_->end_date;
        }
    } else {
        // The hidden fields may still hold numbers typed while the form was set to debt, so they
        // are reset here and not saved with another category.
        installments = 1;
        interest = 0.0;
        if (was_cancelled)
            end_date = edited_->end_date;
    }
    // Income plans keep their tax; the rest have none.
    if (!income)
        tax = 0.0;
    // An income's date is its settlement date once settled, else the date expected.
    QString settled_at;
    QString expected;
    // At most one of the two dates is filled. Marking a settled income as unsettled therefore
    // clears its settlement date on saving.
    if (income && settled_checked())
        settled_at = start_date;
    else if (income)
        expected = start_date;

    // The plan, under its old id when edited.
    SubscriptionItem result = SubscriptionItem::create(name, category, billing, amount, currency, start_date, end_date,
        start->day(), notes, tag, tax, installments, interest, settled_at, expected);
    if (edited_)
        result.id = edited_->id;
    // The result must be in place before accept(), which closes the dialog and lets the caller
    // read it. The early returns above and a cancel leave result_item as it was.
    result_item = result;
    accept();
}

}  // namespace zorv
