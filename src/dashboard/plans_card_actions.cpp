// What the user does to plans on the card: the row and group menus, the
// plan editor, settling, cancelling, resuming, deleting and reordering, and
// the countries of server plans. Each change of the list ends with a
// rebuild and the page's callback.

#include "collapsible_section.h"
#include "core/dashboard_core/country_resolver.h"
#include "plan_rows.h"
#include "plans_card.h"
#include "widgets/reorder_kit.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QTimer>

namespace zorv {

namespace {

// Converted once from UTF-8 with its explicit length, so that each check of a plan compares two
// QStrings.
const QString SERVER_TAG_TEXT = QString::fromUtf8(SERVER_TAG.data(), qsizetype(SERVER_TAG.size()));

// How many turns of the event loop a new plan's row may take to appear.
constexpr int REVEAL_TRIES = 100;
// Passed to ensureWidgetVisible as the vertical margin: that many pixels stay in view above and
// below the row.
constexpr int REVEAL_MARGIN = 24;

// The category is tested first, so a tag is normalized only for costs. The normalized tag is
// compared, not the raw one, so the answer depends on the lists passed in.
bool is_server_plan(const SubscriptionItem& item, const TagCategories& lists)
{
    return item.category == u"cost" && normalize_subscription_tag_with(item, lists) == SERVER_TAG_TEXT;
}

// The kind travels as the action's data and the menu handlers choose by it, so labels can change
// with the language without touching the handling.
QAction* add_action(QMenu& menu, const QString& label, const char* kind)
{
    QAction* action = menu.addAction(label);
    action->setData(QLatin1String(kind));
    return action;
}

}  // namespace

// ---- The editor ----------------------------------------------------------------------

void CostIncomeCard::_add_item(const QString& category, const QString& tag)
{
    AddSubscriptionDialog editor(lang_, std::nullopt, tag_provider_, tag_saver_, settlement_, this, services_.editor);
    editor.open_on(category, tag);
    // Both must hold: the editor was accepted and it left a plan. Otherwise the list, the rows and
    // the page stay as they were.
    if (!services_.run_editor(editor) || !editor.result_item)
        return;
    // The plan must be in the list before _reveal_plan runs, which finds it by id and then does
    // the rebuild and the callback for this change.
    items_.append(*editor.result_item);
    _reveal_plan(editor.result_item->id);
}

void CostIncomeCard::_reveal_plan(const QString& plan_id)
{
    const int index = index_of(plan_id);
    if (index < 0)
        return;
    const QString key = section_key_of(items_[index]);
    // Opened before the rebuild, the section is made open with its rows.
    if (!section_states_.value(key, false)) {
        section_states_.insert(key, true);
        emit section_states_changed();
    }
    _rebuild();
    changed();
    // Last, because the row can exist only after the rebuild.
    scroll_to_row(key, plan_id, REVEAL_TRIES);
}

// The result has to match the keys that sections and section_states_ are stored under. Cancelled
// is tested first, so a cancelled income gives "cancelled:income" whether or not it was settled;
// an active cost gives "cost:" and its normalized tag.
QString CostIncomeCard::section_key_of(const SubscriptionItem& item) const
{
    if (item.is_cancelled())
        return QStringLiteral("cancelled:") + item.category;
    if (item.category == u"income")
        return item.is_income_settled(today()) ? QStringLiteral("income:settled") : QStringLiteral("income:unsettled");
    return item.category + u':' + normalize_subscription_tag_with(item, tag_lists());
}

// Tries are counted down by one per turn: a start value of 100 gives at most 101 looks, after
// which it gives up silently. The timer is bound to the card, so a pending look ends with it.
void CostIncomeCard::scroll_to_row(const QString& section_key, const QString& plan_id, int tries_left)
{
    // The rows may come in later passes, or after a drag ends: look again
    // on the next turns of the event loop until the row is there.
    QWidget* row = nullptr;
    if (CollapsibleSection* shown = section(section_key)) {
        for (QWidget* widget : shown->row_list()->widgets()) {
            if (auto* sub = qobject_cast<SubRow*>(widget); sub && sub->item_id() == plan_id)
                row = widget;
        }
    }
    if (!row) {
        if (tries_left > 0)
            QTimer::singleShot(0, this,
                [this, section_key, plan_id, tries_left] { scroll_to_row(section_key, plan_id, tries_left - 1); });
        return;
    }
    // A row just added may not have its final position yet. Handling the waiting layout requests
    // first lets the scroll area work with the real geometry.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Climbs from the card's parent to the nearest scroll area whose content holds the row, and
    // stops there, so outer areas are not scrolled.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget() && area->widget()->isAncestorOf(row)) {
            area->ensureWidgetVisible(row, 0, REVEAL_MARGIN);
            return;
        }
    }
}

void CostIncomeCard::_edit_item(const QString& plan_id)
{
    const int index = index_of(plan_id);
    if (index < 0)
        return;
    AddSubscriptionDialog editor(lang_, items_[index], tag_provider_, tag_saver_, settlement_, this, services_.editor);
    if (!services_.run_editor(editor) || !editor.result_item)
        return;
    // The list may have changed while the editor was open.
    const int now_at = index_of(plan_id);
    // The index from before the editor may now point at another plan or past the end, so only the
    // fresh one is used. If the plan has gone meanwhile, the edit is dropped.
    if (now_at < 0)
        return;
    items_[now_at] = *editor.result_item;
    _rebuild();
    changed();
}

// ---- Row actions ---------------------------------------------------------------------

void CostIncomeCard::_copy_target(const QString& plan_id)
{
    const int index = index_of(plan_id);
    if (index < 0)
        return;
    // For a server plan the name is the address, which is why the "Copy IP" action leads here.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(items_.at(index).name.trimmed());
}

void CostIncomeCard::_set_settled(const QString& plan_id, bool settled)
{
    const int index = index_of(plan_id);
    if (index < 0 || items_[index].category != u"income")
        return;
    // A reference into the list, so the change is made in place; it must not be used after
    // anything that alters the list.
    SubscriptionItem& item = items_[index];
    if (settled)
        item.settled_at = services_.now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    else
        item.mark_income_unsettled();
    _rebuild();
    changed();
}

void CostIncomeCard::_cancel_item(const QString& plan_id)
{
    const int index = index_of(plan_id);
    // A debt on an instalment schedule ends with its schedule.
    if (index < 0 || !items_[index].cancel(today()))
        return;
    _rebuild();
    changed();
}

void CostIncomeCard::_resume_item(const QString& plan_id)
{
    const int index = index_of(plan_id);
    if (index < 0 || !items_[index].resume())
        return;
    _rebuild();
    changed();
}

void CostIncomeCard::_delete_item(const QString& plan_id)
{
    const int index = index_of(plan_id);
    if (index < 0)
        return;
    // A copy, as the plan may move or vanish while the question is open; for the same reason its
    // index is looked up again after the answer.
    const QString name = items_.at(index).name;
    const QString message = lang_ == u"zh" ? QStringLiteral("确定删除记录「%1」吗？").arg(name)
                                           : QStringLiteral("Delete record \"%1\"?").arg(name);
    if (!services_.confirm(
            this, text("确认删除", "Confirm delete"), message, text("删除", "Delete"), text("取消", "Cancel")))
        return;
    const int now_at = index_of(plan_id);
    if (now_at < 0)
        return;
    items_.removeAt(now_at);
    _rebuild();
    changed();
}

// ---- Menus ---------------------------------------------------------------------------

QMenu* CostIncomeCard::_row_menu(const QString& plan_id)
{
    const int index = index_of(plan_id);
    if (index < 0)
        return nullptr;
    const SubscriptionItem& item = items_.at(index);
    auto* menu = new QMenu(this);
    add_action(*menu, text("修改", "Edit"), plan_action::EDIT);
    if (is_server_plan(item, tag_lists()))
        add_action(*menu, text("复制 IP", "Copy IP"), plan_action::COPY_IP);
    const bool cancelled = item.is_cancelled();
    if (item.category == u"income" && !cancelled) {
        if (item.is_income_settled(today()))
            add_action(*menu, text("标为未结算", "Mark unsettled"), plan_action::UNSETTLE);
        else
            add_action(*menu, text("标为已结算", "Mark settled"), plan_action::SETTLE);
    }
    // Cancelled plans can be resumed, others cancelled. A plan that ends with its schedule gets
    // neither entry, in line with _cancel_item.
    if (cancelled)
        add_action(*menu, text("恢复订阅", "Resume Subscription"), plan_action::RESUME);
    else if (!item.uses_schedule_end_date())
        add_action(*menu, text("取消订阅（到期后停扣）", "Cancel at period end"), plan_action::CANCEL);
    add_action(*menu, text("删除记录", "Delete Record"), plan_action::DELETE);
    return menu;
}

void CostIncomeCard::_open_row_menu(const QString& plan_id, const QPoint& global_pos)
{
    QMenu* menu = _row_menu(plan_id);
    if (!menu)
        return;
    QAction* chosen = services_.run_menu(*menu, global_pos);
    // Read before the menu is given up, since the actions belong to it. A menu closed without a
    // choice gives an empty kind, which matches no branch.
    const QString kind = chosen ? chosen->data().toString() : QString();
    menu->deleteLater();
    if (kind == QLatin1String(plan_action::EDIT))
        _edit_item(plan_id);
    else if (kind == QLatin1String(plan_action::COPY_IP))
        _copy_target(plan_id);
    else if (kind == QLatin1String(plan_action::SETTLE))
        _set_settled(plan_id, true);
    else if (kind == QLatin1String(plan_action::UNSETTLE))
        _set_settled(plan_id, false);
    else if (kind == QLatin1String(plan_action::CANCEL))
        _cancel_item(plan_id);
    else if (kind == QLatin1String(plan_action::RESUME))
        _resume_item(plan_id);
    else if (kind == QLatin1String(plan_action::DELETE))
        _delete_item(plan_id);
}

void CostIncomeCard::_open_category_menu(const QString& tag, const QPoint& global_pos)
{
    QMenu menu(this);
    add_action(menu, text("对此分类添加一条支出", "Add expense to this category"), plan_action::ADD_TO_GROUP);
    QAction* chosen = services_.run_menu(menu, global_pos);
    if (chosen && chosen->data().toString() == QLatin1String(plan_action::ADD_TO_GROUP))
        _add_item(QStringLiteral("cost"), tag);
}

// ---- Reorders ------------------------------------------------------------------------

void CostIncomeCard::_on_items_reordered(const QString& category, const QString& key, const QStringList& plan_ids)
{
    // The section's members, in list order.
    const TagCategories lists = tag_lists();
    const QDate day = today();
    const bool income = category == u"income";
    QList<int> positions;
    // Thousands of plans share a few tags: each tag is read once.
    QHash<QString, bool> in_group;
    for (int i = 0; i < items_.size(); ++i) {
        const SubscriptionItem& item = items_.at(i);
        if (item.is_cancelled() || item.category != category)
            continue;
        bool member = false;
        if (income) {
            member = item.is_income_settled(day) ? key == u"settled" : key == u"unsettled";
        } else {
            auto found = in_group.constFind(item.tag);
            if (found == in_group.cend())
                found = in_group.insert(item.tag, normalize_subscription_tag_with(item, lists) == key);
            member = *found;
        }
        if (member)
            positions << i;
    }
    // One member or none: nothing to reorder.
    if (positions.size() <= 1)
        return;
    // The new sequence: the ids in the order given, then the members they did not name.
    QHash<QString, int> position_of;
    // Maps ids back to list positions, for members only, so ids from other sections are not found
    // below and are skipped.
    for (int i : std::as_const(positions))
        position_of.insert(items_.at(i).id, i);
    QList<int> sequence;
    QSet<int> named;
    // Unknown and repeated ids are passed over, so each position enters the sequence once. With
    // members A, B, C at 1, 4, 6 and the ids C, A given, the sequence becomes 6, 1 and then 4 for
    // the unnamed B.
    for (const QString& id : plan_ids) {
        const auto found = position_of.constFind(id);
        if (found == position_of.cend() || named.contains(*found))
            continue;
        named.insert(*found);
        sequence << *found;
    }
    for (int i : std::as_const(positions)) {
        if (!named.contains(i))
            sequence << i;
    }
    // The order is the same as before, so there is no rebuild and no callback.
    if (sequence == positions)
        return;
    // The members take their old places in the new order.
    QList<SubscriptionItem> moved;
    // Copied out first: writing straight into the list would overwrite plans still to be read. In
    // the example above, place 1 gets C, 4 gets A and 6 gets B, while plans of other sections keep
    // their places.
    moved.reserve(sequence.size());
    for (int i : std::as_const(sequence))
        moved << items_.at(i);
    for (int k = 0; k < positions.size(); ++k)
        items_[positions[k]] = moved[k];
    _rebuild();
    changed();
}

void CostIncomeCard::_on_group_order_changed(const QString& category, const QStringList& tags)
{
    QStringList order;
    for (const QString& tag : tags) {
        if (!tag.isEmpty())
            order << tag;
    }
    // Replaces the whole stored order of this category; other categories keep theirs.
    group_orders_.insert(category, order);
    _rebuild();
    changed();
}

// ---- Countries of server plans -------------------------------------------------------

void CostIncomeCard::_lookup_missing_server_countries()
{
    // Tries the cheap sources first: the cache, then the name and note, then the look-up service.
    // With 100 plans, the store of inferred codes is emptied once it holds more than 264 entries.
    const TagCategories lists = tag_lists();
    QSet<QString> handled;
    // Names and notes changed long ago are forgotten now and then.
    if (inferred_countries_.size() > 2 * items_.size() + 64)
        inferred_countries_.clear();
    // Thousands of plans share a few tags: each tag is read once.
    QHash<QString, bool> server_tags;
    for (const SubscriptionItem& item : std::as_const(items_)) {
        if (item.category != u"cost")
            continue;
        const QString target = item.name.trimmed();
        if (target.isEmpty() || handled.contains(target) || country_cache_.contains(target))
            continue;
        auto server = server_tags.constFind(item.tag);
        if (server == server_tags.cend())
            server = server_tags.insert(item.tag, is_server_plan(item, lists));
        if (!*server)
            continue;
        // No network: what the name or the note tells.
        const QString hint_key = target + u'\n' + item.notes;
        // The line break keeps name and note apart in the key. Empty results are stored too, so a
        // plan whose text tells nothing is not parsed again on each pass.
        auto inferred = inferred_countries_.constFind(hint_key);
        if (inferred == inferred_countries_.cend())
            inferred = inferred_countries_.insert(hint_key, _infer_target_country_code(target, item.notes));
        const QString code = *inferred;
        if (!code.isEmpty()) {
            // Also fills country_cache_, so later plans with the same target are skipped in this
            // loop. It comes before the signal, so listeners find the cache and rows up to date.
            give_country(target, code);
            emit country_code_resolved(target, code);
            continue;
        }
        // The look-up, once per target and pass.
        handled.insert(target);
        if (services_.lookup) {
            // The answer may arrive after the card is gone; the guarded pointer is then null and
            // the answer is ignored.
            QPointer<CostIncomeCard> self(this);
            services_.lookup(target, item.notes, this, [self](const QString& found, const QString& result) {
                if (self)
                    self->_on_server_geo_result(found, result);
            });
        }
    }
}

void CostIncomeCard::_on_server_geo_result(const QString& target, const QString& code)
{
    const QString country = _normalize_country_code(code);
    const QString key = target.trimmed();
    // An unusable code is not cached, so a later pass may ask for this target again.
    if (country.isEmpty() || key.isEmpty())
        return;
    give_country(key, country);
    emit country_code_resolved(key, country);
}

void CostIncomeCard::give_country(const QString& target, const QString& code)
{
    // The cache serves rows made later, the loop those already on show. Several plans can share
    // one target, and rows deleted since they were noted read as null.
    country_cache_.insert(target, code);
    for (const QPointer<SubRow>& row : server_rows_.value(target)) {
        if (row)
            row->set_server_country(code);
    }
}

}  // namespace zorv
