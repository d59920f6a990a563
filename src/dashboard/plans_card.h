#pragma once

// The dashboard card of the user's plans: costs and debts grouped by tag,
// incomes by whether this period is settled, ended plans in a section of
// their own per column; every group and column summed for this month and
// converted into the settlement currency, and the header's line of this
// month's spending and net income.
//
// The card carries out every change a user makes to a plan (add, edit,
// settle, cancel, resume, delete, reorder) on its own list, rebuilds itself
// and tells the page, which writes the change to the ledger. It never
// writes a file or the ledger itself.

#include "country_lookup.h"
#include "dashboard_cards.h"
#include "plan_editor.h"
#include "plan_figures.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace zorv {

class PanelPair;

class CollapsibleSection;
class ReorderableList;
class SubRow;

// What the card needs from outside; tests replace any of it.
struct PlansCardServices
{
    // The local date and time: "today" of the card, its rows and the
    // editor, and the moment a settlement is stamped with.
    std::function<QDateTime()> now;
    // The country of a server target that its name and note do not tell;
    // empty: those rules alone.
    CountryLookupFunction lookup;
    // Runs the plan editor modally; true when the user saved.
    std::function<bool(AddSubscriptionDialog& editor)> run_editor;
    // Opens a menu at a global position; the chosen action, or null.
    std::function<QAction*(QMenu& menu, const QPoint& global_pos)> run_menu;
    // The delete question; true when the user agreed.
    std::function<bool(QWidget* parent, const QString& title, const QString& message, const QString& accept_text,
        const QString& cancel_text)>
        confirm;
    // What the editor asks (its clock is always the card's).
    PlanEditorServices editor;
    // New rows made in one pass; more come in the passes that follow (0: all at once).
    int rows_per_pass = 25;
};

// The program's: the local clock, the dashboard's country look-ups, modal
// dialogs and menus.
PlansCardServices default_plans_card_services();

// What the row menu offers, as the data of its actions.
namespace plan_action {
inline constexpr char EDIT[] = "edit";
inline constexpr char COPY_IP[] = "copy_ip";
inline constexpr char SETTLE[] = "settle";
inline constexpr char UNSETTLE[] = "unsettle";
inline constexpr char CANCEL[] = "cancel";
inline constexpr char RESUME[] = "resume";
inline constexpr char DELETE[] = "delete";
inline constexpr char ADD_TO_GROUP[] = "add_to_group";
}  // namespace plan_action

class CostIncomeCard final : public PlansCardBase
{
    Q_OBJECT
public:
    explicit CostIncomeCard(PlansCardServices services = default_plans_card_services(), QWidget* parent = nullptr);
    explicit CostIncomeCard(QWidget* parent);

    // ---- What the page calls
    void set_items(const QList<SubscriptionItem>& items) override;
    QList<SubscriptionItem> get_items() const override { return items_; }
    void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) override;
    void set_settlement_currency(const QString& code) override;
    void set_server_country_cache(const QMap<QString, QString>& cache) override;
    void set_server_ping_cache(const ServerPingCache& cache) override;
    // Only the rows of that server change.
    void set_server_ping_status(
        const QString& target, const ServerPingStatus& status, const ServerPingCache& cache) override;
    void set_group_orders(const QMap<QString, QStringList>& orders) override;
    QMap<QString, QStringList> get_group_orders() const override { return group_orders_; }
    void set_section_states(const QMap<QString, bool>& states) override;
    QMap<QString, bool> get_section_states() const override { return section_states_; }
    void set_tag_category_callbacks(TagListProvider provider, TagListSaver saver) override;
    void set_translations(const Translator& t, const QString& lang) override;
    void set_section_visibility(const QMap<QString, bool>& visibility) override;
    void set_on_items_changed(std::function<void()> callback) override { on_changed_ = std::move(callback); }
    QString language_code() const override { return lang_; }
    std::optional<ExchangeSnapshot> snapshot() const override { return snapshot_; }
    QString settlement_currency() const { return settlement_; }
    QMap<QString, QString> server_country_cache() const { return country_cache_; }

    // The finance card that wraps this one shows the detail button.
    void set_detail_button_visible(bool visible);

    // ---- What the user does (the card's menus and buttons call these)
    void _add_item(const QString& category, const QString& tag = {});
    // A plan just added: its group opens (and stays open) and its row is
    // scrolled into view once the card has made it.
    void _reveal_plan(const QString& plan_id);
    void _edit_item(const QString& plan_id);
    void _copy_target(const QString& plan_id);
    void _set_settled(const QString& plan_id, bool settled);
    void _cancel_item(const QString& plan_id);
    void _resume_item(const QString& plan_id);
    void _delete_item(const QString& plan_id);
    // `key`: the tag of a cost or debt group, "unsettled" or "settled" for income.
    void _on_items_reordered(const QString& category, const QString& key, const QStringList& plan_ids);
    void _on_group_order_changed(const QString& category, const QStringList& tags);
    // The row menu of a plan as it would open (null for an unknown id).
    QMenu* _row_menu(const QString& plan_id);
    void _open_row_menu(const QString& plan_id, const QPoint& global_pos);
    void _open_category_menu(const QString& tag, const QPoint& global_pos);

    // ---- What the card shows
    QLabel* title_label() const { return title_; }
    QLabel* header_summary_label() const { return summary_; }
    QPushButton* detail_button() const { return detail_; }
    QPushButton* add_button(const QString& category) const;
    ReorderableList* group_list(const QString& category) const;
    CollapsibleSection* cancelled_section(const QString& category) const;
    QLabel* total_label(const QString& category) const;
    QLabel* daily_label(const QString& category) const;
    QWidget* column_block(const QString& category) const;
    QWidget* right_block() const { return right_block_; }
    QWidget* column_separator() const { return column_separator_; }
    QWidget* income_debt_separator() const { return income_debt_separator_; }
    // Spending beside income and debt, or above them in a narrow card.
    PanelPair* column_pair() const { return column_pair_; }
    // The sections of a column's group list, in order.
    QList<CollapsibleSection*> sections(const QString& category) const;
    // A section by its state key ("cost:AI", "income:settled", "cancelled:debt").
    CollapsibleSection* section(const QString& state_key) const;
    // The live rows of a server target.
    QList<SubRow*> server_rows(const QString& target) const;
    // How many times the card was rebuilt.
    int rebuild_count() const { return rebuilds_; }
    // Whether rows are still to come in later passes.
    bool rows_pending() const { return !row_tasks_.isEmpty() || !graveyard_.isEmpty(); }

private:
    // How long a rebuild waits for a running drag before it looks again.
    static constexpr int DRAG_WAIT_MS = 30;

    struct Column
    {
        QString category;
        QWidget* block = nullptr;
        QLabel* title = nullptr;
        QPushButton* add = nullptr;
        ReorderableList* groups = nullptr;
        CollapsibleSection* cancelled = nullptr;
        QLabel* total = nullptr;
        QLabel* daily = nullptr;
    };
    // The plans of one section, as indexes into the plan list.
    using Members = QList<int>;
    // The plans of one section's rows: the plan list they come from (shared,
    // not copied), their indexes in it, and the tag each plan is grouped
    // under by index (empty for incomes).
    struct PlanRows
    {
        QList<SubscriptionItem> items;
        Members members;
        QStringList tags;
        qsizetype size() const { return members.size(); }
        const SubscriptionItem& plan(qsizetype k) const { return items.at(members.at(k)); }
        QString tag(qsizetype k) const { return tags.value(members.at(k)); }
    };

    void build();
    Column build_column(const QString& category, QWidget* parent);
    Column* column(const QString& category);
    const Column* column(const QString& category) const;
    QDate today() const;
    QString text(const char* zh, const char* en) const;

    // Rebuilds now, or once the drag that is running has ended (a drop
    // must not delete the list it is dropped on while its drag runs).
    void _rebuild();
    void rebuild_now();
    bool drag_running() const;
    void discard(QWidget* widget);
    // The section of a state key: the one shown before, else a new one.
    CollapsibleSection* section_for(const QString& state_key, const QString& title, const std::optional<QString>& tag,
        const QString& summary, ReorderableList* list, bool* had_rows);
    // A row for the plan: the one shown before when it shows the same, else a new one.
    SubRow* row_for(const SubscriptionItem& plan, const QString& tag, const QDate& today, bool pending,
        QMultiHash<QString, SubRow*>& spare);
    // A server row shown again or `made` now: its country, its place among
    // the server rows and its last ping result.
    void track_server_row(SubRow* row, bool made);
    // `group_tags`: the tag each cost and debt plan is grouped under, by plan
    // index; `dues`: what each plan has due this month.
    void build_tag_sections(Column& column, const QStringList& tags, const QHash<QString, Members>& groups,
        const QStringList& group_tags, const QList<double>& dues, const QDate& today);
    void build_income_sections(const Members& unsettled, const Members& settled, const QDate& today);
    void fill_rows(CollapsibleSection* section, const Members& members, const QStringList& group_tags,
        const QDate& today, bool pending, bool now);
    void place_rows(CollapsibleSection* section, const PlanRows& plans, const QDate& today, bool pending);
    void run_row_pass();
    void schedule_row_pass(int delay_ms);
    // Keeps room in the section for `rows` rows while more are to come.
    static void keep_room(CollapsibleSection* section, qsizetype rows, bool more_to_come);
    void fill_cancelled(Column& column, const Members& members);
    void apply_state(CollapsibleSection* section);
    void on_section_toggled(CollapsibleSection* section, bool expanded);
    std::array<CurrencyBucket, 3> month_buckets() const;
    // The same from what each plan has due this month, by plan index.
    std::array<CurrencyBucket, 3> month_buckets(const QList<double>& dues) const;
    // The totals and the header from one reading of this month's buckets.
    void update_sums();
    void update_sums(const std::array<CurrencyBucket, 3>& buckets);
    void _update_totals(const std::array<CurrencyBucket, 3>& buckets);
    void _update_header_net(const std::array<CurrencyBucket, 3>& buckets);
    void _apply_visibility();
    void _lookup_missing_server_countries();
    void _on_server_geo_result(const QString& target, const QString& code);
    void give_country(const QString& target, const QString& code);
    void changed();
    int index_of(const QString& plan_id) const;
    // The state key of the section that shows a plan ("cost:AI", "income:settled").
    QString section_key_of(const SubscriptionItem& item) const;
    void scroll_to_row(const QString& section_key, const QString& plan_id, int tries_left);
    TagCategories tag_lists() const;
    // Calls `action` once the current event is over (rows and sections that
    // ask must not be deleted under their own handlers).
    void later(std::function<void()> action);

    PlansCardServices services_;
    QList<SubscriptionItem> items_;
    QString lang_ = QStringLiteral("zh");
    QString settlement_ = QStringLiteral("USD");
    std::optional<ExchangeSnapshot> snapshot_;
    Translator translator_;
    std::function<void()> on_changed_;
    QMap<QString, QString> country_cache_;
    // What a server plan's name and note tell of its country (often
    // nothing), by name and note: asked again at every rebuild.
    QHash<QString, QString> inferred_countries_;
    ServerPingCache ping_cache_;
    QHash<QString, QList<QPointer<SubRow>>> server_rows_;
    QMap<QString, bool> section_states_;
    QMap<QString, QStringList> group_orders_;
    TagListProvider tag_provider_;
    TagListSaver tag_saver_;
    QMap<QString, bool> visibility_;
    int rebuilds_ = 0;
    // Rows still to be made, section by section.
    struct RowTask
    {
        QPointer<CollapsibleSection> section;
        PlanRows plans;
        qsizetype next = 0;
        QDate today;
        bool pending = false;
        QList<QWidget*> made;  // the rows made so far, in order
        QList<QPointer<QWidget>> old;  // the rows shown before, still to give way
    };
    QList<RowTask> row_tasks_;
    // Widgets no longer shown, waiting to be deleted.
    QList<QPointer<QWidget>> graveyard_;
    bool pass_scheduled_ = false;
    bool rebuilding_ = false;
    // The language the sections were made in.
    QString built_lang_;
    // During a rebuild: the sections on show before, by state key.
    QHash<QString, CollapsibleSection*> spare_sections_;

    bool rebuild_waiting_ = false;
    bool detail_visible_ = false;

    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* detail_ = nullptr;
    std::array<Column, 3> columns_;
    QWidget* right_block_ = nullptr;
    QWidget* column_separator_ = nullptr;
    PanelPair* column_pair_ = nullptr;
    QWidget* income_debt_separator_ = nullptr;
};

}  // namespace zorv
