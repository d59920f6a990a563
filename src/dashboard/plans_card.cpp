/*
 * Builds the card of costs, incomes and debts and keeps it in step with the plan list. Setters
 * store their input in members; those that alter sections call _rebuild(), which waits while a
 * drag runs and then enters rebuild_now(). That sorts the plans into groups by index, reuses spare
 * sections by state key, hands the rows to fill_rows() and finishes with the sums. The same list
 * of amounts due feeds both group headers and totals, so they agree. Country and ping updates skip
 * the rebuild and reach live rows through server_rows_. Replaced widgets go through discard(), not
 * straight to deletion.
 */
#include "plans_card.h"

#include "collapsible_section.h"
#include "compat/text_util.h"
#include "core/dashboard_core/country_resolver.h"
#include "dashboard_icons.h"
#include "plan_rows.h"
#include "widgets/app_dialog.h"
#include "widgets/numeric_font.h"
#include "widgets/panel_pair.h"
#include "widgets/reorder_kit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

namespace {

// The size is passed explicitly, so the bytes behind SERVER_TAG need no terminating null.
const QString SERVER_TAG_TEXT = QString::fromUtf8(SERVER_TAG.data(), qsizetype(SERVER_TAG.size()));

// The selectors match the object names set in build() and build_column(). The title colours also
// depend on the "category" property, so renaming a category or an object name there silently drops
// its style here.
QString card_style_sheet()
{
    return plan_rows_style_sheet()
        + QStringLiteral("QLabel#PlansHeaderSummary { color: #9aa0a6; font-size: 13px; }"
                         "QLabel#PlansColumnTitle { font-size: 11px; font-weight: 700; }"
                         "QLabel#PlansColumnTitle[category=\"cost\"] { color: #e06060; }"
                         "QLabel#PlansColumnTitle[category=\"income\"] { color: #4ade80; }"
                         "QLabel#PlansColumnTitle[category=\"debt\"] { color: #f59e0b; }"
                         "QLabel#PlansMonthlyTotal { color: #666666; font-size: 11px; padding-top: 2px; }"
                         "QLabel#PlansDailyLine { color: #4a7a5a; font-size: 11px; padding-bottom: 2px; }"
                         "QFrame#PlansSeparator { background: #2a2a2a; border: none; }");
}

// Only the thickness is fixed, at one pixel; the length is left to the layout or the PanelPair
// that holds the line.
QFrame* separator(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("PlansSeparator"));
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

// The detail button's tooltip, the one text of the card in seven languages.
QString detail_tooltip(const QString& lang)
{
    // Static, so the map is built once, on the first call. A language without an entry gets
    // "Details".
    static const QMap<QString, QString> labels = {{QStringLiteral("zh"), QStringLiteral("明细")},
        {QStringLiteral("en"), QStringLiteral("Details")}, {QStringLiteral("es"), QStringLiteral("Detalles")},
        {QStringLiteral("de"), QStringLiteral("Details")}, {QStringLiteral("fr"), QStringLiteral("Détails")},
        {QStringLiteral("ja"), QStringLiteral("詳細")}, {QStringLiteral("ko"), QStringLiteral("상세")}};
    return labels.value(lang, QStringLiteral("Details"));
}

}  // namespace

// rows_per_pass is not set here, so it keeps the default of 25 from the struct. The clock is a
// function and not a stored time, so a card left open past midnight sees the new date the next
// time it asks.
PlansCardServices default_plans_card_services()
{
    PlansCardServices services;
    services.now = [] { return QDateTime::currentDateTime(); };
    services.lookup = dashboard_country_lookup();
    services.run_editor = [](AddSubscriptionDialog& editor) { return editor.exec() == QDialog::Accepted; };
    services.run_menu = [](QMenu& menu, const QPoint& pos) { return menu.exec(pos); };
    services.confirm = [](QWidget* parent, const QString& title, const QString& message, const QString& accept_text,
                           const QString& cancel_text) {
        return app_confirm(parent, title, message, accept_text, cancel_text, true);
    };
    services.editor = default_plan_editor_services();
    return services;
}

CostIncomeCard::CostIncomeCard(QWidget* parent)
    : CostIncomeCard(default_plans_card_services(), parent)
{ }

CostIncomeCard::CostIncomeCard(PlansCardServices services, QWidget* parent)
    : PlansCardBase(parent)
    , services_(std::move(services))
{
    // Callers may fill in just some of the services; an empty function is replaced here because
    // the card calls these without checking. An empty lookup is left as it is, since that is a
    // valid choice meaning the name and note rules alone.
    if (!services_.now)
        services_.now = [] { return QDateTime::currentDateTime(); };
    const PlansCardServices fallback = default_plans_card_services();
    if (!services_.run_editor)
        services_.run_editor = fallback.run_editor;
    if (!services_.run_menu)
        services_.run_menu = fallback.run_menu;
    if (!services_.confirm)
        services_.confirm = fallback.confirm;
    // One clock for the card, its rows and its editor.
    services_.editor.now = services_.now;
    // These four keys are the whole set: set_section_visibility() changes existing entries and
    // adds none, so a new switch has to be inserted here first.
    for (const char* key : {"finance_group", "cost", "income", "debt"})
        visibility_.insert(QLatin1String(key), true);
    // The widgets must exist before set_translations() writes to them. That call also runs the
    // first rebuild and applies the visibility, so the card is complete, though empty, when the
    // constructor returns. With no translator yet, the titles show their raw keys.
    build();
    set_translations({}, lang_);
}

// ---- Building ------------------------------------------------------------------------

CostIncomeCard::Column CostIncomeCard::build_column(const QString& category, QWidget* parent)
{
    // The struct is returned by value and holds plain pointers. The widgets belong to their Qt
    // parents: the block to `parent`, the rest to the block.
    Column c;
    c.category = category;
    c.block = new QWidget(parent);
    c.block->setObjectName(QStringLiteral("PlansColumn"));
    c.block->setProperty("category", category);
    auto* layout = new QVBoxLayout(c.block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    c.title = new QLabel(c.block);
    c.title->setObjectName(QStringLiteral("PlansColumnTitle"));
    c.title->setProperty("category", category);
    title_row->addWidget(c.title);
    title_row->addStretch(1);
    c.add = new QPushButton(c.block);
    c.add->setObjectName(QStringLiteral("InlineRefreshButton"));
    _make_icon_button(c.add, QStringLiteral("plus"), QString(), 20, 12);
    // The category is captured by value because the connection outlives this call and its
    // reference parameter.
    connect(c.add, &QPushButton::clicked, this, [this, category] { _add_item(category); });
    title_row->addWidget(c.add);
    layout->addLayout(title_row);

    c.groups = new ReorderableList(QString::fromLatin1(DASHBOARD_GROUP_MIME), category, 4, c.block);
    // Income has two sections in a fixed order, unsettled before settled, so a dragged order there
    // is not listened to. Cost and debt report theirs to be kept.
    if (category != u"income") {
        connect(c.groups, &ReorderableList::order_changed, this,
            [this, category](const QStringList& order) { _on_group_order_changed(category, order); });
    }
    layout->addWidget(c.groups);

    // The state key is the prefix plus the category, for example "cancelled:debt". The open or
    // closed state is stored under it, and section() finds the section by it.
    c.cancelled = new CollapsibleSection(
        QStringLiteral("Cancelled"), c.block, std::nullopt, {}, lang_, QStringLiteral("cancelled:") + category);
    // The pointer is copied out because `c` is a local that is gone once the column is returned;
    // the lambda must not refer to it.
    CollapsibleSection* cancelled = c.cancelled;
    connect(cancelled, &CollapsibleSection::expanded_changed, this,
        [this, cancelled](bool expanded) { on_section_toggled(cancelled, expanded); });
    layout->addWidget(c.cancelled);

    c.total = new QLabel(QStringLiteral("—"), c.block);
    c.total->setObjectName(QStringLiteral("PlansMonthlyTotal"));
    c.total->setTextFormat(Qt::PlainText);
    apply_numeric_font(c.total, 11);
    layout->addWidget(c.total);
    c.daily = new QLabel(c.block);
    c.daily->setObjectName(QStringLiteral("PlansDailyLine"));
    c.daily->setTextFormat(Qt::RichText);
    apply_numeric_font(c.daily, 11);
    layout->addWidget(c.daily);
    // The cost column stands alone on its side and needs its own stretch to keep its content at
    // the top. Income and debt share the right block, which has one stretch below both.
    if (category == u"cost")
        layout->addStretch(1);
    return c;
}

void CostIncomeCard::build()
{
    setObjectName(QStringLiteral("RowsCard"));
    setStyleSheet(card_style_sheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* grip = new DragHandle(this);
    connect(grip, &DragHandle::drag_requested, this, &DashboardCard::drag_requested);
    header->addWidget(grip);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("SectionTitle"));
    header->addWidget(title_);
    header->addStretch();
    auto* box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    summary_ = new QLabel(QStringLiteral(" "), this);
    summary_->setObjectName(QStringLiteral("PlansHeaderSummary"));
    summary_->setTextFormat(Qt::RichText);
    summary_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summary_->setTextInteractionFlags(Qt::NoTextInteraction);
    // A narrow card wraps the totals onto further lines rather than cut them.
    summary_->setWordWrap(true);
    summary_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    apply_numeric_font(summary_, 11);
    box->addWidget(summary_, 1);
    detail_ = new QPushButton(this);
    detail_->setObjectName(QStringLiteral("InlineRefreshButton"));
    _make_icon_button(detail_, QStringLiteral("list"), detail_tooltip(lang_), 24, 14);
    connect(detail_, &QPushButton::clicked, this, &PlansCardBase::detail_requested);
    // Shown by the finance card that wraps this one.
    detail_->setVisible(false);
    box->addWidget(detail_);
    header->addLayout(box, 1);
    layout->addLayout(header);

    layout->addWidget(separator(Qt::Horizontal, this));

    // The indexes are fixed: 0 is cost, 1 income, 2 debt. set_translations(), _apply_visibility()
    // and rebuild_now() address the columns by these numbers, so the order cannot change here
    // alone.
    columns_[0] = build_column(QStringLiteral("cost"), this);
    column_separator_ = separator(Qt::Vertical, this);
    // Income and debt sit in one widget so that the PanelPair can treat them as a single side and
    // _apply_visibility() can hide them together.
    right_block_ = new QWidget(this);
    auto* right = new QVBoxLayout(right_block_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(6);
    columns_[1] = build_column(QStringLiteral("income"), right_block_);
    right->addWidget(columns_[1].block);
    income_debt_separator_ = separator(Qt::Horizontal, right_block_);
    right->addWidget(income_debt_separator_);
    columns_[2] = build_column(QStringLiteral("debt"), right_block_);
    right->addWidget(columns_[2].block);
    right->addStretch(1);
    // The pair also receives the vertical separator, which makes sense only while the two sides
    // stand next to each other; _apply_visibility() asks is_stacked() for the same reason.
    column_pair_ = new PanelPair(columns_[0].block, right_block_, 8, this, column_separator_);
    layout->addWidget(column_pair_);
}

// ---- Lookups of the widgets ----------------------------------------------------------

CostIncomeCard::Column* CostIncomeCard::column(const QString& category)
{
    for (Column& c : columns_) {
        if (c.category == category)
            return &c;
    }
    // An unknown category gives null, and the accessors below pass that null on to their caller.
    return nullptr;
}

const CostIncomeCard::Column* CostIncomeCard::column(const QString& category) const
{
    for (const Column& c : columns_) {
        if (c.category == category)
            return &c;
    }
    return nullptr;
}

QPushButton* CostIncomeCard::add_button(const QString& category) const
{
    const Column* c = column(category);
    return c ? c->add : nullptr;
}

ReorderableList* CostIncomeCard::group_list(const QString& category) const
{
    const Column* c = column(category);
    return c ? c->groups : nullptr;
}

CollapsibleSection* CostIncomeCard::cancelled_section(const QString& category) const
{
    const Column* c = column(category);
    return c ? c->cancelled : nullptr;
}

QLabel* CostIncomeCard::total_label(const QString& category) const
{
    const Column* c = column(category);
    return c ? c->total : nullptr;
}

QLabel* CostIncomeCard::daily_label(const QString& category) const
{
    const Column* c = column(category);
    return c ? c->daily : nullptr;
}

QWidget* CostIncomeCard::column_block(const QString& category) const
{
    const Column* c = column(category);
    return c ? c->block : nullptr;
}

QList<CollapsibleSection*> CostIncomeCard::sections(const QString& category) const
{
    QList<CollapsibleSection*> result;
    if (const Column* c = column(category)) {
        for (QWidget* widget : c->groups->widgets()) {
            // The list hands out plain widgets, so the cast filters for sections and leaves out
            // anything else.
            if (auto* s = qobject_cast<CollapsibleSection*>(widget))
                result << s;
        }
    }
    return result;
}

CollapsibleSection* CostIncomeCard::section(const QString& state_key) const
{
    for (const Column& c : columns_) {
        // The cancelled section is not part of the column's group list, so sections() does not
        // return it and it is compared separately.
        if (c.cancelled->state_key() == state_key)
            return c.cancelled;
        for (CollapsibleSection* s : sections(c.category)) {
            if (s->state_key() == state_key)
                return s;
        }
    }
    return nullptr;
}

QList<SubRow*> CostIncomeCard::server_rows(const QString& target) const
{
    QList<SubRow*> rows;
    // The entries are guarded pointers: a row deleted since it was listed reads as null and is
    // skipped. An unknown target gives an empty list.
    for (const QPointer<SubRow>& row : server_rows_.value(target)) {
        if (row)
            rows << row.data();
    }
    return rows;
}

// ---- What the page calls -------------------------------------------------------------

void CostIncomeCard::set_items(const QList<SubscriptionItem>& items)
{
    items_ = items;
    _rebuild();
}

void CostIncomeCard::set_snapshot(const std::optional<ExchangeSnapshot>& snapshot)
{
    // A full rebuild is needed because the group headers contain sums converted with this
    // snapshot, not just the totals.
    snapshot_ = snapshot;
    _rebuild();
}

void CostIncomeCard::set_settlement_currency(const QString& code)
{
    // The code is normalized before the comparison, so " eur " and "EUR" count as the same
    // currency and the second call returns early. An empty code means USD.
    QString value = code.trimmed().toUpper();
    if (value.isEmpty())
        value = QStringLiteral("USD");
    if (value == settlement_)
        return;
    settlement_ = value;
    // The group headers keep their currency until the next rebuild.
    update_sums();
}

void CostIncomeCard::set_server_country_cache(const QMap<QString, QString>& cache)
{
    // Keys are trimmed and entries whose target or normalized code is empty are dropped. If two
    // keys become equal by trimming, the one later in the map's key order wins.
    QMap<QString, QString> kept;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const QString target = it.key().trimmed();
        const QString code = _normalize_country_code(it.value());
        if (!target.isEmpty() && !code.isEmpty())
            kept.insert(target, code);
    }
    country_cache_ = kept;
    for (auto it = server_rows_.cbegin(); it != server_rows_.cend(); ++it) {
        // A target that is absent from the new cache yields an empty code, and its rows are given
        // that too, so no row keeps a country the cache no longer has.
        const QString code = country_cache_.value(it.key());
        for (const QPointer<SubRow>& row : it.value()) {
            if (row && row->country_code() != code)
                row->set_server_country(code);
        }
    }
}

void CostIncomeCard::set_server_ping_cache(const ServerPingCache& cache)
{
    ServerPingCache kept;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const QString target = it.key().trimmed();
        if (target.isEmpty())
            continue;
        ServerPingStatus status = it.value();
        // A negative latency overrides the alive flag: alive with -1 ms is stored as not alive,
        // while 0 ms still counts as alive.
        status.is_alive = status.is_alive && status.latency_ms >= 0;
        kept.insert(target, status);
    }
    // The old cache is kept for the comparison below, which could not tell new results from old
    // ones once the member is overwritten. Targets missing from the new cache are not visited, so
    // their rows stay as they are.
    const ServerPingCache previous = std::exchange(ping_cache_, kept);
    for (auto it = ping_cache_.cbegin(); it != ping_cache_.cend(); ++it) {
        const auto rows = server_rows_.constFind(it.key());
        if (rows == server_rows_.cend())
            continue;
        // A row already showing this result is left alone.
        const auto before = previous.constFind(it.key());
        // An unchanged result is still sent to a row whose status text is empty, such as one that
        // has not been given a result yet.
        const bool same = before != previous.cend() && *before == it.value();
        for (const QPointer<SubRow>& row : *rows) {
            if (row && (!same || row->status_text().isEmpty()))
                row->set_server_status(it->is_alive, it->latency_ms, it->detail_text);
        }
    }
}

void CostIncomeCard::set_server_ping_status(
    const QString& target, const ServerPingStatus& status, const ServerPingCache&)
{
    // What set_server_ping_cache does for one entry of the cache.
    const QString key = target.trimmed();
    if (key.isEmpty())
        return;
    ServerPingStatus kept = status;
    kept.is_alive = kept.is_alive && kept.latency_ms >= 0;
    const auto before = ping_cache_.constFind(key);
    // This has to be worked out before the insert below, which overwrites the very entry that
    // `before` points to.
    const bool same = before != ping_cache_.cend() && *before == kept;
    ping_cache_.insert(key, kept);
    for (const QPointer<SubRow>& row : server_rows_.value(key)) {
        if (row && (!same || row->status_text().isEmpty()))
            row->set_server_status(kept.is_alive, kept.latency_ms, kept.detail_text);
    }
}

void CostIncomeCard::set_group_orders(const QMap<QString, QStringList>& orders)
{
    group_orders_.clear();
    for (auto it = orders.cbegin(); it != orders.cend(); ++it)
        group_orders_.insert(it.key(), it.value());
    _rebuild();
}

void CostIncomeCard::set_section_states(const QMap<QString, bool>& states)
{
    section_states_ = states;
    _rebuild();
}

void CostIncomeCard::set_tag_category_callbacks(TagListProvider provider, TagListSaver saver)
{
    // Nothing is rebuilt here. tag_lists() asks the provider anew at each rebuild, so new
    // callbacks show their effect at the next one.
    tag_provider_ = std::move(provider);
    tag_saver_ = std::move(saver);
}

void CostIncomeCard::set_translations(const Translator& t, const QString& lang)
{
    // The language is stored before any text is set, because text() and the sections read lang_.
    // An empty code becomes "zh"; text() gives Chinese for "zh" and English for any other code.
    translator_ = t;
    lang_ = lang.isEmpty() ? QStringLiteral("zh") : lang;
    auto tr = [this](const char* key) {
        const QString k = QLatin1String(key);
        return translator_ ? translator_(k) : k;
    };
    title_->setText(tr("dashboard_subscription"));
    columns_[0].title->setText(tr("dashboard_cost"));
    columns_[1].title->setText(tr("dashboard_income"));
    columns_[2].title->setText(tr("dashboard_debt"));
    detail_->setToolTip(detail_tooltip(lang_));
    columns_[0].add->setToolTip(text("添加支出", "Add spending"));
    columns_[1].add->setToolTip(text("添加收入", "Add income"));
    columns_[2].add->setToolTip(text("添加欠债", "Add debt"));
    // The zero is a placeholder: fill_cancelled() writes the real count in the rebuild that
    // follows, which comes later if a drag is running.
    for (Column& c : columns_)
        c.cancelled->set_title(text("已取消", "Cancelled") + QStringLiteral(" (0)"));
    _rebuild();
    _apply_visibility();
}

void CostIncomeCard::set_section_visibility(const QMap<QString, bool>& visibility)
{
    // The loop runs over the card's own keys, so unknown keys in the argument are ignored and keys
    // it leaves out keep their present value.
    for (auto it = visibility_.begin(); it != visibility_.end(); ++it) {
        if (visibility.contains(it.key()))
            it.value() = visibility.value(it.key());
    }
    _apply_visibility();
}

void CostIncomeCard::set_detail_button_visible(bool visible)
{
    detail_visible_ = visible;
    detail_->setVisible(visible);
}

void CostIncomeCard::_apply_visibility()
{
    // "finance_group" is the master switch over the three columns. With the group and income on
    // but cost and debt off, the right block and the income column show, and both separators are
    // hidden because each needs something visible on either side.
    const bool group = visibility_.value(QStringLiteral("finance_group"), true);
    const bool cost = group && visibility_.value(QStringLiteral("cost"), true);
    const bool income = group && visibility_.value(QStringLiteral("income"), true);
    const bool debt = group && visibility_.value(QStringLiteral("debt"), true);
    // A card without a parent would become a window of its own when shown.
    if (!group)
        hide();
    else if (parentWidget())
        show();
    columns_[0].block->setVisible(cost);
    right_block_->setVisible(income || debt);
    columns_[1].block->setVisible(income);
    columns_[2].block->setVisible(debt);
    // In a stacked pair the columns lie above each other, where a vertical line would separate
    // nothing.
    column_separator_->setVisible(cost && (income || debt) && !column_pair_->is_stacked());
    income_debt_separator_->setVisible(income && debt);
}

// ---- Helpers -------------------------------------------------------------------------

QDate CostIncomeCard::today() const
{
    return services_.now().date();
}

QString CostIncomeCard::text(const char* zh, const char* en) const
{
    return QString::fromUtf8(lang_ == u"zh" ? zh : en);
}

TagCategories CostIncomeCard::tag_lists() const
{
    // Without a provider the saved categories are used, so grouping works before the page has set
    // its callbacks.
    return tag_provider_ ? tag_provider_() : _saved_tag_categories();
}

int CostIncomeCard::index_of(const QString& plan_id) const
{
    // Callers look plans up by id each time, because an index is valid only until the list
    // changes. The result is -1 when no plan has the id.
    for (int i = 0; i < items_.size(); ++i) {
        if (items_.at(i).id == plan_id)
            return i;
    }
    return -1;
}

void CostIncomeCard::later(std::function<void()> action)
{
    // A zero timer runs the action from the event loop, after the handler that asked has returned.
    // The card is the timer's context object, so the action is dropped if the card is destroyed
    // first.
    QTimer::singleShot(0, this, std::move(action));
}

void CostIncomeCard::changed()
{
    if (on_changed_)
        on_changed_();
}

// ---- Rebuild -------------------------------------------------------------------------

bool CostIncomeCard::drag_running() const
{
    // A drag can start in three places: a whole group in a column's list, a row among the
    // cancelled plans, or a row inside a group's section. All must be idle before the widgets may
    // be replaced.
    for (const Column& c : columns_) {
        if (c.groups->dragged_widget() || c.cancelled->row_list()->dragged_widget())
            return true;
        for (QWidget* widget : c.groups->widgets()) {
            auto* s = qobject_cast<CollapsibleSection*>(widget);
            if (s && s->row_list()->dragged_widget())
                return true;
        }
    }
    return false;
}

void CostIncomeCard::_rebuild()
{
    if (drag_running()) {
        // However many requests arrive during a drag, one timer is pending at a time. Nothing is
        // lost, since the setters have already stored their data and the late rebuild reads the
        // latest. If the drag still runs after DRAG_WAIT_MS, _rebuild() arms the timer again.
        if (!rebuild_waiting_) {
            rebuild_waiting_ = true;
            QTimer::singleShot(DRAG_WAIT_MS, this, [this] {
                rebuild_waiting_ = false;
                _rebuild();
            });
        }
        return;
    }
    rebuild_now();
}

void CostIncomeCard::rebuild_now()
{
    ++rebuilds_;
    rebuilding_ = true;
    // Rows still to come belong to the sections of the last rebuild.
    for (const RowTask& task : std::as_const(row_tasks_)) {
        if (task.section)
            task.section->keep_room(0);
    }
    row_tasks_.clear();
    // The sections and rows on show wait to be shown again (a rebuild
    // that changes little makes few widgets); what is not needed goes at the end.
    server_rows_.clear();
    // A section receives its language when it is constructed, so after a change of language the
    // old ones are discarded instead of being kept as spares.
    const bool same_language = built_lang_ == lang_;
    built_lang_ = lang_;
    // The sections stay in their lists meanwhile: a list emptied for a
    // moment would have the layouts above it shrink every row to nothing and
    // grow it back.
    for (Column& c : columns_) {
        for (QWidget* widget : c.groups->widgets()) {
            // The cast is unchecked and relies on the group lists holding nothing but sections,
            // which is what the two build functions put there.
            auto* section = static_cast<CollapsibleSection*>(widget);
            if (!same_language) {
                discard(section);
                continue;
            }
            spare_sections_.insert(section->state_key(), section);
        }
        // Cancelled rows are not reused. The list must be emptied here, because fill_cancelled()
        // appends and would otherwise show each plan twice.
        c.cancelled->clear();
    }
    // The groups: cost and debt by tag, income settled or not, the cancelled by kind.
    const TagCategories lists = tag_lists();
    // Thousands of plans share a few tags: each tag is read once.
    std::array<QHash<QString, QString>, 2> tags_read;
    // The cache is keyed by the raw tag and split in two, slot 0 for cost and 1 for debt, as the
    // same text can resolve differently against each tag list. It holds only while the normalized
    // tag depends on nothing else in the plan.
    auto group_tag = [&lists, &tags_read](const SubscriptionItem& item, bool cost) {
        QHash<QString, QString>& read = tags_read[cost ? 0 : 1];
        auto found = read.constFind(item.tag);
        if (found == read.cend())
            found = read.insert(item.tag, normalize_subscription_tag_with(item, lists));
        return *found;
    };
    QHash<QString, Members> cost_groups;
    QHash<QString, Members> debt_groups;
    // Sized like the plan list so that it can be read by plan index; entries of incomes and
    // cancelled plans stay empty.
    QStringList group_tags(items_.size());
    Members unsettled;
    Members settled;
    std::array<Members, 3> cancelled;
    // Today decides which incomes are settled; what each plan has due this
    // month is read once for the group headers and the totals.
    const QDate day = today();
    // Also indexed by plan. Cancelled plans leave the loop before their entry is set, so they stay
    // at 0.0.
    QList<double> dues(items_.size(), 0.0);
    for (int i = 0; i < items_.size(); ++i) {
        const SubscriptionItem& item = items_.at(i);
        const bool cost = item.category == u"cost";
        const bool debt = item.category == u"debt";
        // Checked first, so a cancelled plan appears in no tag or settlement group. The slots
        // follow the column order: cost goes to 0, debt to 2, and any other category to 1, the
        // income column.
        if (item.is_cancelled()) {
            cancelled[cost ? 0 : debt ? 2 : 1] << i;
            continue;
        }
        dues[i] = item.amount_for_month(day.year(), day.month());
        // A cost plan at index 4 whose tag resolves to "AI" sets group_tags[4] to "AI" and appends
        // 4 to cost_groups["AI"]. Since the loop runs upwards, the members of each group keep the
        // order of the plan list.
        if (cost || debt) {
            const QString tag = group_tag(item, cost);
            group_tags[i] = tag;
            (cost ? cost_groups : debt_groups)[tag] << i;
        } else if (item.is_income_settled(day)) {
            settled << i;
        } else {
            unsettled << i;
        }
    }
    // The sections of each column.
    build_tag_sections(columns_[0], lists.cost, cost_groups, group_tags, dues, day);
    build_tag_sections(columns_[2], lists.debt, debt_groups, group_tags, dues, day);
    build_income_sections(unsettled, settled, day);
    // The cancelled plans at the foot of each column; sections not reused go.
    for (int c = 0; c < 3; ++c)
        fill_cancelled(columns_[std::size_t(c)], cancelled[std::size_t(c)]);
    // section_for() takes each section it reuses out of this hash, so what is left belongs to
    // groups that no longer have plans.
    for (CollapsibleSection* section : std::as_const(spare_sections_))
        discard(section);
    spare_sections_.clear();
    rebuilding_ = false;
    // The first pass of the rows still to come, at once.
    if (!row_tasks_.isEmpty())
        run_row_pass();
    // Server countries still unknown, the totals and the header.
    _lookup_missing_server_countries();
    // The amounts read in the loop above are passed on, so the totals and the group headers rest
    // on the same day and the same reading.
    update_sums(month_buckets(dues));
}

void CostIncomeCard::discard(QWidget* widget)
{
    // Out of sight at once, deleted a few dozen per turn of the event loop;
    // a section's rows go before it, out of its list first (a row deleted
    // from a list walks the list), not all with it in one turn.
    widget->hide();
    if (auto* section = qobject_cast<CollapsibleSection*>(widget)) {
        for (QWidget* row : section->release_rows())
            graveyard_.append(row);
    }
    graveyard_.append(widget);
    // Deletion shares its schedule with the making of rows, so a pass is requested even when no
    // new rows are waiting. The graveyard holds guarded pointers, so a widget destroyed earlier by
    // its parent leaves a null entry and not a dangling one.
    schedule_row_pass(0);
}

CollapsibleSection* CostIncomeCard::section_for(const QString& state_key, const QString& title,
    const std::optional<QString>& tag, const QString& summary, ReorderableList* list, bool* had_rows)
{
    // Taking the section out of the spares is what saves it from being discarded at the end of the
    // rebuild. It keeps its connections, so only its texts are refreshed; a section without a tag
    // has no summary to set. `had_rows` tells the caller whether rows were already on show.
    if (CollapsibleSection* spare = spare_sections_.take(state_key)) {
        *had_rows = spare->count() > 0;
        if (tag)
            spare->set_header_texts(title, summary);
        else
            spare->set_title(title);
        return spare;
    }
    *had_rows = false;
    auto* section = new CollapsibleSection(title, list, tag, summary, lang_, state_key);
    connect(section, &CollapsibleSection::expanded_changed, this,
        [this, section](bool expanded) { on_section_toggled(section, expanded); });
    return section;
}

void CostIncomeCard::build_tag_sections(Column& column, const QStringList& tags, const QHash<QString, Members>& groups,
    const QStringList& group_tags, const QList<double>& dues, const QDate& today)
{
    // The saved order comes first, without unknown or repeated tags, then the remaining tags in
    // their listed order. With tags A, B, C and a saved order of C, X, C the result is C, A, B, so
    // a newly added tag appears at the end.
    QStringList order;
    for (const QString& tag : group_orders_.value(column.category)) {
        if (tags.contains(tag) && !order.contains(tag))
            order << tag;
    }
    for (const QString& tag : tags) {
        if (!order.contains(tag))
            order << tag;
    }
    const QString category = column.category;
    QList<QWidget*> made;
    for (const QString& tag : std::as_const(order)) {
        const auto members = groups.constFind(tag);
        // A tag without active plans gets no section at all.
        if (members == groups.cend() || members->isEmpty())
            continue;
        // The tag's section, reused when it was on show.
        QList<DueAmount> due;
        due.reserve(members->size());
        for (int i : *members)
            due.append({dues.at(i), items_.at(i).currency});
        const QString title = _label_for_tag(tag, lang_) + QStringLiteral(" (%1)").arg(members->size());
        bool had_rows = false;
        // This must be read before section_for(), which removes the key from the spares. Read
        // afterwards, a reused section would look new and be connected a second time, so one
        // reorder would be handled twice.
        const bool existed = spare_sections_.contains(category + u':' + tag);
        CollapsibleSection* section = section_for(category + u':' + tag, title, tag,
            group_summary_text(due, settlement_, snapshot_), column.groups, &had_rows);
        // A new section is wired once.
        if (!existed) {
            connect(section, &CollapsibleSection::items_reordered, this,
                [this, category, tag](const QStringList& ids) { _on_items_reordered(category, tag, ids); });
            if (category == u"cost") {
                connect(section, &CollapsibleSection::category_menu_requested, this,
                    [this](const QString& key, const QPoint& pos) {
                        later([this, key, pos] { _open_category_menu(key, pos); });
                    });
            }
        }
        fill_rows(section, *members, group_tags, today, false, had_rows);
        made << section;
    }
    // The sections it no longer shows are discarded with the rebuild.
    column.groups->replace_widgets(made);
}

void CostIncomeCard::build_income_sections(const Members& unsettled, const Members& settled, const QDate& today)
{
    Column& column = columns_[1];
    QList<QWidget*> made;
    // The array fixes the order on screen, unsettled above settled. It holds pointers to the
    // caller's lists, so the indexes are not copied.
    const std::array<std::pair<const char*, const Members*>, 2> parts
        = {{{"unsettled", &unsettled}, {"settled", &settled}}};
    for (const auto& [status, members] : parts) {
        if (members->isEmpty())
            continue;
        // True for the unsettled part; it picks the title here and is passed to fill_rows() as
        // `pending` below.
        const bool open = QLatin1String(status) == u"unsettled";
        const QString title = (open ? text("未结算", "Unsettled") : text("已结算", "Settled"))
            + QStringLiteral(" (%1)").arg(members->size());
        const QString key = QLatin1String(status);
        bool had_rows = false;
        // As with the tag sections, this is asked before section_for() takes the key away, so that
        // a reused section is not connected again.
        const bool existed = spare_sections_.contains(QStringLiteral("income:") + key);
        CollapsibleSection* section
            = section_for(QStringLiteral("income:") + key, title, std::nullopt, {}, column.groups, &had_rows);
        if (!existed) {
            connect(section, &CollapsibleSection::items_reordered, this,
                [this, key](const QStringList& ids) { _on_items_reordered(QStringLiteral("income"), key, ids); });
        }
        fill_rows(section, *members, {}, today, open, had_rows);
        made << section;
    }
    column.groups->replace_widgets(made);
}

void CostIncomeCard::fill_cancelled(Column& column, const Members& members)
{
    QList<QWidget*> rows;
    // These rows are made all at once and not in passes. Their requests go through later(),
    // because resuming or deleting a plan rebuilds the card and with it the row that sent the
    // signal.
    for (int i : members) {
        auto* row = new CancelledSubRow(items_.at(i), lang_);
        connect(row, &CancelledSubRow::resubscribe_requested, this,
            [this](const QString& id) { later([this, id] { _resume_item(id); }); });
        connect(row, &CancelledSubRow::delete_requested, this,
            [this](const QString& id) { later([this, id] { _delete_item(id); }); });
        connect(row, &CancelledSubRow::menu_requested, this,
            [this](const QString& id, const QPoint& pos) { later([this, id, pos] { _open_row_menu(id, pos); }); });
        rows << row;
    }
    column.cancelled->add_widgets(rows);
    column.cancelled->set_title(text("已取消", "Cancelled") + QStringLiteral(" (%1)").arg(members.size()));
    // The section exists for the life of the column and is just hidden while no plan is cancelled.
    column.cancelled->setVisible(!members.isEmpty());
    apply_state(column.cancelled);
}

void CostIncomeCard::apply_state(CollapsibleSection* section)
{
    const QString key = section->state_key();
    // A stored state wins. Without one, cost groups start closed and the rest open: "cost:AI" is
    // closed, while "debt:" and "income:" keys are open, and so is "cancelled:cost", since the
    // test looks at the start of the key.
    const bool expanded = section_states_.contains(key) ? section_states_.value(key) : !key.startsWith(u"cost:");
    section->set_expanded(expanded, false, false);
}

void CostIncomeCard::on_section_toggled(CollapsibleSection* section, bool expanded)
{
    // Stored before the signal is emitted, so a listener that calls get_section_states() already
    // sees the new value. The state is kept by key, which lets it outlive the section widget.
    section_states_.insert(section->state_key(), expanded);
    emit section_states_changed();
}

}  // namespace zorv
