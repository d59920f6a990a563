// What a rebuild of the plans card fills it with: the rows, made anew
// only where a plan shows something new and otherwise kept, many of them a
// few dozen per turn of the event loop; and this month's sums.

#include "collapsible_section.h"
#include "plan_figures.h"
#include "plan_rows.h"
#include "plans_card.h"
#include "widgets/reorder_kit.h"

#include <QLabel>
#include <QLayout>
#include <QTimer>

namespace zorv {

// ---- Rows ----------------------------------------------------------------------------

SubRow* CostIncomeCard::row_for(const SubscriptionItem& plan, const QString& tag, const QDate& today, bool pending,
    QMultiHash<QString, SubRow*>& spare)
{
    SubRow* row = nullptr;
    for (auto it = spare.find(plan.id); it != spare.end() && it.key() == plan.id; ++it) {
        if ((*it)->shows(plan, tag, lang_, today, pending)) {
            row = *it;
            spare.erase(it);
            break;
        }
    }
    const bool made = !row;
    if (made) {
        row = new SubRow(plan, tag, lang_, today, country_cache_.value(plan.name.trimmed()), pending);
        connect(row, &SubRow::menu_requested, this,
            [this](const QString& id, const QPoint& pos) { later([this, id, pos] { _open_row_menu(id, pos); }); });
    }
    track_server_row(row, made);
    return row;
}

void CostIncomeCard::track_server_row(SubRow* row, bool made)
{
    if (!row->is_server())
        return;
    const QString target = row->plan().name.trimmed();
    if (!made && row->country_code() != country_cache_.value(target))
        row->set_server_country(country_cache_.value(target));
    if (target.isEmpty())
        return;
    server_rows_[target].append(row);
    const auto status = ping_cache_.constFind(target);
    if (status != ping_cache_.cend())
        row->set_server_status(status->is_alive, status->latency_ms, status->detail_text);
}

void CostIncomeCard::fill_rows(CollapsibleSection* section, const Members& members, const QStringList& group_tags,
    const QDate& today, bool pending, bool now)
{
    // The plans as they are now (the rows of a closed section are made when
    // it first opens); the lists are shared, not copied.
    auto fill = [this, section, plans = PlanRows {items_, members, group_tags}, today, pending] {
        place_rows(section, plans, today, pending);
    };
    // A section that showed rows before shows them again at once (mostly the
    // same widgets); a closed one that never opened waits.
    if (now)
        fill();
    else
        section->set_row_filler(fill);
    apply_state(section);
}

void CostIncomeCard::place_rows(CollapsibleSection* section, const PlanRows& plans, const QDate& today, bool pending)
{
    // The rows it shows already serve again where they show the same: most
    // at their own place (a rebuild changes few plans), the others found by id.
    const QList<QWidget*> shown = section->row_list()->widgets();
    const qsizetype count = plans.size();
    QList<SubRow*> in_place(count, nullptr);
    QMultiHash<QString, SubRow*> spare;
    for (qsizetype k = 0; k < shown.size(); ++k) {
        auto* row = static_cast<SubRow*>(shown[k]);
        if (k < count && row->shows(plans.plan(k), plans.tag(k), lang_, today, pending))
            in_place[k] = row;
        else
            spare.insert(row->item_id(), row);
    }
    int fresh = 0;
    for (qsizetype k = 0; k < count; ++k) {
        if (in_place[k])
            continue;
        const SubscriptionItem& plan = plans.plan(k);
        bool kept = false;
        for (auto it = spare.constFind(plan.id); it != spare.cend() && it.key() == plan.id && !kept; ++it)
            kept = (*it)->shows(plan, plans.tag(k), lang_, today, pending);
        fresh += kept ? 0 : 1;
    }
    const int budget = services_.rows_per_pass;
    if (budget <= 0 || fresh <= budget) {
        QList<QWidget*> rows;
        rows.reserve(count);
        for (qsizetype k = 0; k < count; ++k) {
            if (SubRow* row = in_place[k]) {
                track_server_row(row, false);
                rows << row;
            } else {
                rows << row_for(plans.plan(k), plans.tag(k), today, pending, spare);
            }
        }
        if (rows == shown)
            return;
        // Only the rows whose place changed move; the others stay as laid out.
        for (QWidget* row : section->replace_widgets(rows))
            discard(row);
        return;
    }
    // Many new rows (the first fill, every plan changed): they come in
    // passes of a few dozen over all sections, one pass per turn of the
    // event loop, so that no turn holds the window much longer than a frame.
    // The rows shown give way as many at a time as come (taking thousands
    // out of sight at once would hold the window as long).
    RowTask task {section, plans, 0, today, pending, {}, {}};
    for (QWidget* row : shown)
        task.old.append(row);
    row_tasks_.append(task);
    // A section opened by the user gets its first rows at once; a rebuild
    // makes the first pass over all its sections when it ends.
    if (!rebuilding_)
        run_row_pass();
}

void CostIncomeCard::run_row_pass()
{
    if (drag_running()) {
        schedule_row_pass(DRAG_WAIT_MS);
        return;
    }
    const int per_pass = services_.rows_per_pass > 0 ? services_.rows_per_pass : int(graveyard_.size());
    for (int i = 0; i < 2 * per_pass && !graveyard_.isEmpty(); ++i) {
        if (QWidget* widget = graveyard_.takeFirst())
            widget->deleteLater();
    }
    int budget = std::max(1, services_.rows_per_pass);
    while (budget > 0 && !row_tasks_.isEmpty()) {
        RowTask& task = row_tasks_.first();
        if (!task.section) {
            row_tasks_.removeFirst();
            continue;
        }
        const qsizetype to = std::min(task.plans.size(), task.next + budget);
        QMultiHash<QString, SubRow*> none;
        QList<QWidget*> rows;
        rows.reserve(to - task.next);
        for (qsizetype i = task.next; i < to; ++i)
            rows << row_for(task.plans.plan(i), task.plans.tag(i), task.today, task.pending, none);
        const bool done = to >= task.plans.size();
        if (task.old.isEmpty()) {
            task.section->add_widgets(rows);
        } else {
            // The new rows take the places of as many old ones.
            task.made += rows;
            task.old.remove(0, done ? task.old.size() : std::min(task.old.size(), to - task.next));
            QList<QWidget*> shown = task.made;
            for (const QPointer<QWidget>& row : std::as_const(task.old)) {
                if (row)
                    shown << row;
            }
            for (QWidget* row : task.section->replace_widgets(shown))
                discard(row);
        }
        budget -= int(to - task.next);
        task.next = to;
        keep_room(task.section, task.plans.size(), !done);
        if (done)
            row_tasks_.removeFirst();
    }
    if (!row_tasks_.isEmpty() || !graveyard_.isEmpty())
        schedule_row_pass(0);
}

void CostIncomeCard::keep_room(CollapsibleSection* section, qsizetype rows, bool more_to_come)
{
    // Room for all the rows, as tall as those made, while more are to come
    // and the section shows its rows.
    const QList<QWidget*> shown = section->row_list()->widgets();
    if (!more_to_come || !section->is_expanded() || shown.isEmpty() || rows <= shown.size()) {
        section->keep_room(0);
        return;
    }
    const int step = shown.first()->sizeHint().height() + section->row_list()->layout()->spacing();
    section->keep_room(section->sizeHint().height() + int(rows - shown.size()) * step);
}

void CostIncomeCard::schedule_row_pass(int delay_ms)
{
    if (pass_scheduled_)
        return;
    pass_scheduled_ = true;
    QTimer::singleShot(delay_ms, this, [this] {
        pass_scheduled_ = false;
        run_row_pass();
    });
}

// ---- Sums ----------------------------------------------------------------------------

std::array<CurrencyBucket, 3> CostIncomeCard::month_buckets() const
{
    const QDate day = today();
    QList<double> dues(items_.size(), 0.0);
    for (int i = 0; i < items_.size(); ++i) {
        if (!items_.at(i).is_cancelled())
            dues[i] = items_.at(i).amount_for_month(day.year(), day.month());
    }
    return month_buckets(dues);
}

std::array<CurrencyBucket, 3> CostIncomeCard::month_buckets(const QList<double>& dues) const
{
    // Nothing is due in a month a plan does not run in, nor for a cancelled plan.
    std::array<CurrencyBucket, 3> buckets;
    for (int i = 0; i < items_.size(); ++i) {
        if (dues.at(i) == 0.0)
            continue;
        const SubscriptionItem& item = items_.at(i);
        const std::size_t c = item.category == u"cost" ? 0 : item.category == u"debt" ? 2 : 1;
        buckets[c][item.currency] += dues.at(i);
    }
    return buckets;
}

void CostIncomeCard::update_sums()
{
    update_sums(month_buckets());
}

void CostIncomeCard::update_sums(const std::array<CurrencyBucket, 3>& buckets)
{
    _update_totals(buckets);
    _update_header_net(buckets);
}

void CostIncomeCard::_update_totals(const std::array<CurrencyBucket, 3>& buckets)
{
    const std::array<QString, 3> prefixes
        = {text("本月总计", "Total"), text("税后实收", "Net income"), text("本月应还", "Due this month")};
    const std::array<const char*, 3> colors = {COST_COLOR, INCOME_COLOR, DEBT_COLOR};
    for (std::size_t c = 0; c < 3; ++c) {
        columns_[c].total->setText(bucket_total_text(buckets[c]));
        columns_[c].daily->setText(
            daily_line_html(buckets[c], settlement_, snapshot_, prefixes[c], QLatin1String(colors[c]), lang_ == u"zh"));
    }
}

void CostIncomeCard::_update_header_net(const std::array<CurrencyBucket, 3>& buckets)
{
    // Net income is what this month brings in: each income's share of this
    // month, so a yearly bonus or an earlier one-time income does not count
    // in full every month.
    summary_->setText(header_summary_html(buckets[0], buckets[1], settlement_, snapshot_, lang_ == u"zh"));
}

}  // namespace zorv
