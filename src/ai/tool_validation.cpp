/*
 * Checks a list of tool records against a context of known plans, currencies and defaults, and
 * returns the records that may go on together with notes on what was changed or refused.
 * validate_tool_calls cleans each record's texts, then sends it by type to a Validator method,
 * which returns a corrected copy or nothing. The surviving records then pass through the checks
 * for repeated adds and for conflicting changes. One Validator serves the whole list, so its notes
 * gather in the order of the records. New records get defaults for absent values, while in plan
 * updates an empty or unset value mostly stays so and means no change.
 */
#include "ai/tool_validation.h"

#include "ai/tool_text_rules.h"
#include "ai/tool_validation_batch.h"
#include "compat/decimal.h"
#include "compat/money_amount.h"
#include "compat/number_text.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/plan_vocabulary.h"

#include <QDate>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

namespace zorv {

namespace {

const QStringList PLAN_CATEGORIES = {QStringLiteral("cost"), QStringLiteral("income"), QStringLiteral("debt")};

// Keeps a note readable when the old value was empty: "- -> cost" and not " -> cost".
QString old_or_dash(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("-") : value;
}

// NaN and both infinities become 0, so a rate that is no number counts as none.
double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Meant for new records, which need some category: " Income " gives "income", while an empty or
// unknown value gives "cost". update() does not use it, since there the fallback would overwrite
// the plan's own category.
QString category_rule(const QString& value)
{
    const QString text = trim_unicode(value).toLower();
    return PLAN_CATEGORIES.contains(text) ? text : QStringLiteral("cost");
}

// Works as category_rule does, with "once" as the fallback. Both new plans and server billing
// cycles go through it.
QString billing_rule(const QString& value)
{
    const QString text = trim_unicode(value).toLower();
    return TOOL_BILLING_KEYS.contains(text) ? text : QStringLiteral("once");
}

QString today_text()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// Holds the rules for one run of validation. Each record method takes its record by value, so
// edits never reach the caller's list, and returns the corrected record or nullopt for a refused
// one. A refusal leaves a note, so nothing is dropped silently.
class Validator
{
public:
    explicit Validator(const ToolValidationContext& context)
        : ctx_(context)
    { }

    // Shared by all the methods and handed on to the checks over the whole list after the last
    // record.
    QStringList notes;

    QString currency(const QString& value) const { return normalize_tool_currency(value, ctx_.rate_codes); }

    // A callback in the context replaces the built-in keys when one is set.
    QStringList tag_keys(const QString& category) const
    {
        return ctx_.tag_keys ? ctx_.tag_keys(category) : _tag_keys_for_category(category);
    }

    // Maps a tag to one of the category's keys, trying the exact key, then one that differs only
    // in case, then the catch-all key, then the last key. With the keys "Food" and "其他", "food"
    // becomes "Food" and "xyz" becomes "其他". An empty tag takes the same path and so normally gets
    // the catch-all key.
    QString tag_rule(const QString& category, const QString& tag) const
    {
        const QString trimmed = trim_unicode(tag);
        const QStringList keys = tag_keys(category);
        // Without keys there is nothing to match, and keys.last() below needs a list that is not
        // empty.
        if (keys.isEmpty())
            return trimmed;
        if (keys.contains(trimmed))
            return trimmed;
        const QString folded = case_fold(trimmed);
        for (const QString& key : keys) {
            if (case_fold(key) == folded)
                return key;
        }
        if (keys.contains(QStringLiteral("其他")))
            return QStringLiteral("其他");
        return keys.last();
    }

    // Picks the day of the month for a new plan. A given day above zero wins, cut to 31, so 45
    // gives 31. With no day, or 0 or less, the day of the start date is used: 2025-03-17 gives 17.
    // The context's today and then the system clock are the last resorts.
    int day_rule(std::optional<int> day, const QString& start_date) const
    {
        if (day && *day > 0)
            return std::min(*day, 31);
        if (auto date = parse_iso_date(trim_unicode(start_date)))
            return date->day();
        if (auto date = parse_iso_date(ctx_.today))
            return date->day();
        return QDate::currentDate().day();
    }

    // Notes that the whole record is refused and returns nothing.
    std::nullopt_t skip(const QString& kind, const QString& label, const QString& reason)
    {
        // The arg call with several arguments fills all the places in one pass, so a label that
        // itself contains "%1" is not expanded again. Returning nullopt_t lets a method with any
        // optional result write "return skip(...)"; the methods that return bool ignore it.
        notes << QStringLiteral("AI validator skipped %1 '%2': %3").arg(kind, label, reason);
        return std::nullopt;
    }

    // The reason a plan date is refused, or empty: a date as the ledger
    // stores it is empty or a real YYYY-MM-DD date (a settled time may also
    // be a date and time, YYYY-MM-DDTHH:MM:SS). Anything else ("2025-02-30",
    // "tomorrow") was meant as some date that is not known: the record is
    // refused rather than written with another.
    static QString date_fault(const char* field, const QString& date)
    {
        const bool time_allowed = std::string_view(field) == "settled_at";
        if (date.isEmpty() || parse_iso_date(date) || (time_allowed && parse_iso_date_time_date(date)))
            return {};
        // The refused text can be of any length, so only its first 80 code points go into the
        // note.
        return QStringLiteral("invalid %1 %2").arg(QLatin1String(field), cut_code_points(date, 80));
    }

    // The trimmed date, or nothing after noting the refusal.
    std::optional<QString> plan_date(const QString& kind, const QString& label, const char* field, const QString& value)
    {
        const QString date = trim_unicode(value);
        if (const QString fault = date_fault(field, date); !fault.isEmpty())
            return skip(kind, label, fault);
        return date;
    }

    // The record's four plan dates trimmed, or false after noting every one
    // of them that is no date.
    template <class PlanTool> bool plan_dates(PlanTool& t, const QString& label)
    {
        QStringList faults;
        // The pairs hold pointers to the record's fields, so trimming through them changes the
        // record itself. The later comparisons and the returned record rely on these trimmed
        // values.
        for (auto [field, value] : {std::pair {"start_date", &t.start_date}, std::pair {"end_date", &t.end_date},
                 std::pair {"settled_at", &t.settled_at},
                 std::pair {"expected_settlement_date", &t.expected_settlement_date}}) {
            *value = trim_unicode(*value);
            if (const QString fault = date_fault(field, *value); !fault.isEmpty())
                faults << fault;
        }
        // The faults are collected first, so a record with two bad dates gets one note that names
        // both.
        if (faults.isEmpty())
            return true;
        skip(t.kind, label, faults.join(QStringLiteral(", ")));
        return false;
    }

    // A plan ends on or after the day it starts; both are YYYY-MM-DD or empty.
    bool ends_before_start(const QString& kind, const QString& label, const QString& start, const QString& end)
    {
        // ISO dates sort as text in the order of time, so comparing strings is enough:
        // "2025-02-28" is less than "2025-03-01". Cutting to ten characters leaves out a time of
        // day. The same day for both passes, and a missing date on either side means there is
        // nothing to compare.
        if (start.isEmpty() || end.isEmpty() || end.left(10) >= start.left(10))
            return false;
        skip(kind, label, QStringLiteral("end_date %1 is before start_date %2").arg(end, start));
        return true;
    }

    // The record's currency: the known code, the default one for none, or
    // nothing after noting the refusal of a code that is no currency (a
    // record is never written in a currency it was not meant in).
    // Invisible characters around or inside the code do not count.
    std::optional<QString> record_currency(
        const QString& kind, const QString& label, const QString& value, bool default_for_none)
    {
        const QString visible = without_invisible(value);
        // An empty string and nullopt differ here: the empty string tells update() that no
        // currency was given, nullopt that the record is refused.
        if (visible.isEmpty())
            return default_for_none ? ctx_.default_currency : QString();
        const QString code = currency(visible);
        // The currency field is not among the texts with_clean_texts cleans, so the raw value is
        // put on one line here before it is quoted in the note.
        if (code.isEmpty())
            return skip(
                kind, label, QStringLiteral("unknown currency '%1'").arg(cut_code_points(single_line_text(value), 40)));
        return code;
    }

    // A name the plan editor could not hold is refused.
    bool name_too_long(const QString& kind, const QString& name)
    {
        // size() counts UTF-16 units, so a character outside the basic plane counts as two.
        if (name.size() <= PLAN_NAME_MAX_LENGTH)
            return false;
        // The name serves as the label here, so it is cut to 40 code points to keep a name of over
        // 32767 units out of the note.
        skip(kind, cut_code_points(name, 40) + QStringLiteral("..."),
            QStringLiteral("name is longer than %1 characters").arg(PLAN_NAME_MAX_LENGTH));
        return true;
    }

    // An amount the reply wrote as text that is no plain decimal number.
    bool unplain_amount(const ToolCall& tool, const QString& kind, const QString& label)
    {
        // An empty field name means that the record has no such amount.
        const auto [field, text] = unplain_amount_of(tool);
        if (field.isEmpty())
            return false;
        // The specific reason comes first; the general sentence stands in when there is none for
        // this text.
        QString reason = unplain_amount_reason(text, field);
        if (reason.isEmpty())
            reason = QStringLiteral("%1 '%2' is not a plain decimal number").arg(field, cut_code_points(text, 40));
        skip(kind, label, reason);
        return true;
    }

    // Settles the two income dates in place. For an item that is not income both are cleared, with
    // a note only if one was set. Otherwise a settled date outranks an expected one: given settled
    // 2025-01-05 and expected 2025-01-10, only 2025-01-05 stays.
    void income_rule(
        const QString& label, bool is_income_or_unknown, bool clear_for_other, QString& settled, QString& expected)
    {
        settled = trim_unicode(settled);
        expected = trim_unicode(expected);
        if (clear_for_other && !is_income_or_unknown) {
            if (!settled.isEmpty() || !expected.isEmpty())
                notes << QStringLiteral("AI validator cleared income settlement dates for non-income item %1.")
                             .arg(label);
            settled.clear();
            expected.clear();
            return;
        }
        if (!settled.isEmpty() && !expected.isEmpty()) {
            expected.clear();
            notes << QStringLiteral("AI validator kept settled_at and cleared expected_settlement_date for %1.")
                         .arg(label);
        }
    }

    // Completes a new plan or refuses it. The corrected values are held in locals and written to
    // the record at the end, because the notes in between compare them with what was given and
    // quote both.
    std::optional<ToolCall> add(AddSubscriptionTool t)
    {
        t.name = trim_unicode(t.name);
        // Checked first, because the name is the label of every later note.
        if (t.name.isEmpty()) {
            notes << QStringLiteral("AI validator skipped add: missing item name");
            return std::nullopt;
        }
        if (name_too_long(t.kind, t.name) || unplain_amount(t, t.kind, t.name))
            return std::nullopt;
        // Zero is not passed as allowed here, unlike in update() and server().
        if (const AmountFault fault = amount_fault(t.amount); fault != AmountFault::None)
            return skip(t.kind, t.name, amount_fault_text(fault));
        if (!plan_dates(t, t.name))
            return std::nullopt;
        const std::optional<QString> code = record_currency(t.kind, t.name, t.currency, true);
        if (!code)
            return std::nullopt;
        const QString category = category_rule(t.category);
        // The comparison is with the raw text, so a mere change of case or outer blanks is noted
        // as well: "Cost" gives "Cost -> cost".
        if (category != t.category)
            notes << QStringLiteral("AI validator normalized category for %1: %2 -> %3")
                         .arg(t.name, old_or_dash(t.category), category);
        const QString billing = billing_rule(t.billing_type);
        if (billing != t.billing_type)
            notes << QStringLiteral("AI validator normalized billing_type for %1: %2 -> %3")
                         .arg(t.name, old_or_dash(t.billing_type), billing);
        if (*code != t.currency)
            notes << QStringLiteral("AI validator normalized currency for %1: %2 -> %3")
                         .arg(t.name, old_or_dash(t.currency), old_or_dash(*code));
        // Today is filled in before the order of the dates is checked. With today 2025-06-10, no
        // start and an end of 2025-06-01, the plan is therefore refused.
        QString start = t.start_date;
        if (start.isEmpty())
            start = ctx_.today;
        if (ends_before_start(t.kind, t.name, start, t.end_date))
            return std::nullopt;
        // Uses the filled-in start date, so a plan with neither a day nor a start falls on today's
        // day of the month.
        const int day = day_rule(t.day_of_month, start);
        const QString old_tag = trim_unicode(t.tag);
        // The tag is looked up under the corrected category, since that is the one the plan will
        // have.
        const QString tag = tag_rule(category, t.tag);
        if (tag != old_tag)
            notes << QStringLiteral("AI validator normalized tag for %1: %2 -> %3")
                         .arg(t.name, old_or_dash(old_tag), old_or_dash(tag));
        income_rule(t.name, category == u"income", true, t.settled_at, t.expected_settlement_date);

        t.category = category;
        t.billing_type = billing;
        t.currency = *code;
        t.start_date = start;
        t.day_of_month = day;
        t.tag = tag;
        // A plan has at least one installment: 0 and negative counts become 1.
        t.installment_months = std::max(1, t.installment_months);
        t.tax_rate = finite_or_zero(t.tax_rate);
        t.interest_rate = finite_or_zero(t.interest_rate);
        return t;
    }

    // Finds the plan an update or a cancellation refers to, or null. The id is tried first; if it
    // is empty or matches no plan, the name to match is tried, and the record's own name when that
    // is empty. Names are compared trimmed but with their case, and the first plan with the name
    // wins. The pointer leads into the context's items and is good only as long as they are.
    const SubscriptionItem* target_item(const UpdateSubscriptionTool& t) const
    {
        const QString id = trim_unicode(t.match_id);
        if (!id.isEmpty()) {
            for (const SubscriptionItem& item : ctx_.items) {
                if (item.id == id)
                    return &item;
            }
        }
        QString name = trim_unicode(t.match_name);
        if (name.isEmpty())
            name = trim_unicode(t.name);
        for (const SubscriptionItem& item : ctx_.items) {
            if (trim_unicode(item.name) == name)
                return &item;
        }
        return nullptr;
    }

    // Checks a change to an existing plan. Empty texts and unset numbers stay as they are, so
    // unlike add() this fills in no default category, currency or start date.
    std::optional<ToolCall> update(UpdateSubscriptionTool t)
    {
        // The notes call the plan by the first of these that is not blank, and by the word
        // "update" if none is.
        QString label;
        for (const QString& candidate : {t.match_name, t.name, t.match_id}) {
            label = trim_unicode(candidate);
            if (!label.isEmpty())
                break;
        }
        if (label.isEmpty())
            label = QStringLiteral("update");
        if (name_too_long(t.kind, trim_unicode(t.name)) || unplain_amount(t, t.kind, label))
            return std::nullopt;
        // 0 is a set amount here; NaN never arrives (the parser leaves it unset).
        if (t.amount) {
            if (const AmountFault fault = amount_fault(*t.amount, ZeroAmount::Allowed); fault != AmountFault::None)
                return skip(t.kind, label, amount_fault_text(fault, ZeroAmount::Allowed));
        }
        if (!plan_dates(t, label))
            return std::nullopt;
        // The plan's own dates stand where the update sets none of the two.
        if (!t.start_date.isEmpty() || !t.end_date.isEmpty()) {
            // With only one date in the update, the other comes from the stored plan. If the plan
            // starts on 2025-05-01 and the update sets only an end of 2025-04-30, the update is
            // refused. If no plan is found, the missing date stays empty and the order check
            // passes.
            const SubscriptionItem* item = target_item(t);
            const QString start = t.start_date.isEmpty() && item ? trim_unicode(item->start_date) : t.start_date;
            const QString end = t.end_date.isEmpty() && item ? trim_unicode(item->end_date) : t.end_date;
            if (ends_before_start(t.kind, label, start, end))
                return std::nullopt;
        }
        // With false, an update without a currency yields an empty code and not the default, which
        // would change the plan's currency.
        const std::optional<QString> code = record_currency(t.kind, label, t.currency, false);
        if (!code)
            return std::nullopt;

        QString category = trim_unicode(t.category).toLower();
        // An unknown category is cleared, not turned into "cost", so the rest of the update can
        // still go ahead without moving the plan to another category.
        if (!category.isEmpty() && !PLAN_CATEGORIES.contains(category)) {
            notes << QStringLiteral("AI validator cleared invalid category for %1: %2").arg(label, category);
            category.clear();
        }
        QString billing = trim_unicode(t.billing_type).toLower();
        if (!billing.isEmpty() && !TOOL_BILLING_KEYS.contains(billing)) {
            notes << QStringLiteral("AI validator cleared invalid billing_type for %1: %2").arg(label, billing);
            billing.clear();
        }
        // Compared in upper case, so "usd" to "USD" passes without a note, while "RMB" to "CNY"
        // gets one.
        if (!code->isEmpty() && *code != trim_unicode(t.currency).toUpper())
            notes << QStringLiteral("AI validator normalized currency for %1: %2 -> %3").arg(label, t.currency, *code);

        QString tag = trim_unicode(t.tag);
        // The tag keys depend on the category: the new one if the update sets it, otherwise that
        // of the stored plan. When neither is known, the tag is only trimmed, because there are no
        // keys to hold it to.
        QString effective = category;
        if (effective.isEmpty()) {
            if (const SubscriptionItem* item = target_item(t))
                effective = item->category;
        }
        if (!tag.isEmpty() && !effective.isEmpty()) {
            const QString normalized = tag_rule(effective, tag);
            if (normalized != tag)
                notes << QStringLiteral("AI validator normalized tag for %1: %2 -> %3").arg(label, tag, normalized);
            tag = normalized;
        }
        // A set day is clamped, so 0 becomes 1 and 40 becomes 31. It does not fall back to the
        // start date as in day_rule.
        if (t.day_of_month)
            t.day_of_month = std::clamp(*t.day_of_month, 1, 31);
        if (t.installment_months)
            t.installment_months = std::max(1, *t.installment_months);
        // A rate that is not finite is unset again, where add() would make it 0; a zero would
        // count as a new rate.
        for (std::optional<double>* number : {&t.tax_rate, &t.interest_rate}) {
            if (*number && !std::isfinite(**number))
                number->reset();
        }
        // Only a category set by this update to something other than income clears the dates. With
        // no category given the kind of plan counts as unknown, and the dates are kept.
        income_rule(label, category.isEmpty() || category == u"income", true, t.settled_at, t.expected_settlement_date);

        t.category = category;
        t.billing_type = billing;
        t.currency = *code;
        t.tag = tag;
        return t;
    }

    // Checks a server record. The target labels the notes, or the name when there is no target.
    // Billing cycle and currency get the same defaults as a new plan, so an empty cycle becomes
    // "once".
    std::optional<ToolCall> server(AddServerTool t)
    {
        const QString target = trim_unicode(t.target);
        const QString label = target.isEmpty() ? t.name : target;
        if (name_too_long(t.kind, trim_unicode(t.name)) || unplain_amount(t, t.kind, label))
            return std::nullopt;
        // 0 means the server has no billing: the record keeps (or gets) none.
        if (const AmountFault fault = amount_fault(t.billing_amount, ZeroAmount::Allowed); fault != AmountFault::None)
            return skip(t.kind, label, amount_fault_text(fault, ZeroAmount::Allowed, QStringLiteral("billing_amount")));
        const QString cycle = billing_rule(t.billing_cycle);
        if (cycle != t.billing_cycle)
            notes << QStringLiteral("AI validator normalized server billing_cycle for %1: %2 -> %3")
                         .arg(label, old_or_dash(t.billing_cycle), cycle);
        const std::optional<QString> code = record_currency(t.kind, label, t.currency, true);
        if (!code)
            return std::nullopt;
        if (*code != t.currency)
            notes << QStringLiteral("AI validator normalized server currency for %1: %2 -> %3")
                         .arg(label, old_or_dash(t.currency), old_or_dash(*code));
        t.provider = trim_unicode(t.provider);
        t.name = trim_unicode(t.name);
        // A server without a name takes its provider as the name, and its target when the provider
        // is empty too. The provider is trimmed first, so one of blanks alone does not count.
        if (t.name.isEmpty())
            t.name = t.provider.isEmpty() ? target : t.provider;
        t.target = target;
        t.billing_cycle = cycle;
        t.currency = *code;
        return t;
    }

    // This record type serves several kinds; only "cancel" has its end date checked, and the
    // others pass as they came.
    std::optional<ToolCall> cancel(MatchOnlyTool t)
    {
        if (t.kind == u"cancel") {
            QString label = trim_unicode(t.match_name);
            if (label.isEmpty())
                label = trim_unicode(t.match_id);
            const std::optional<QString> end = plan_date(t.kind, old_or_dash(label), "end_date", t.end_date);
            if (!end)
                return std::nullopt;
            // The temporary record only carries the id and the name into target_item. The result
            // points into the context's items, not into the temporary, so it stays good after this
            // statement.
            const SubscriptionItem* item
                = target_item(UpdateSubscriptionTool {.match_id = t.match_id, .match_name = t.match_name});
            // The check needs a known plan. A cancellation that matches none passes here, as does
            // one with an empty end date.
            if (item && ends_before_start(t.kind, old_or_dash(label), trim_unicode(item->start_date), *end))
                return std::nullopt;
            t.end_date = *end;
        }
        return t;
    }

    // The direction carries the sign: an amount must be above zero, within
    // the ledger's range. Commas count as thousands separators only between
    // groups of three digits, here as in the confirmation rule, and the
    // ledger is handed the plain digits; any other form ("15,5",
    // "1.000,50") is refused with the plain form it may mean. A text that
    // is no number at all is left to the ledger, which names it.
    std::optional<ToolCall> transaction(CreateTransactionTool t)
    {
        QString label = trim_unicode(t.description);
        if (label.isEmpty())
            label = trim_unicode(t.counterparty);
        // The amount is the last resort as a label, so the note still has something to tell the
        // record by.
        if (label.isEmpty())
            label = trim_unicode(t.amount);
        const QString given = trim_unicode(t.amount);
        // A grouped amount such as "1,500" goes on as "1500", with a note because the text
        // changed. The range is checked on this plain form, before it replaces the given one.
        if (const std::optional<QString> plain = plain_amount_text(given)) {
            if (const std::optional<Decimal> value = Decimal::parse(*plain)) {
                if (const AmountFault fault = amount_fault(*value); fault != AmountFault::None)
                    return skip(t.kind, label, amount_fault_text(fault));
            }
            if (*plain != given)
                notes << QStringLiteral("AI validator normalized transaction amount: %1 -> %2").arg(given, *plain);
            t.amount = *plain;
        } else if (is_unplain_amount_text(given)) {
            return skip(t.kind, label, unplain_amount_reason(given));
        }
        const QString date = trim_unicode(t.date);
        // Only a date without a time passes here, unlike settled_at of a plan. An empty one
        // becomes today below.
        if (!date.isEmpty() && !parse_iso_date(date))
            return skip(t.kind, label, QStringLiteral("invalid date %1").arg(cut_code_points(date, 80)));
        const std::optional<QString> code = record_currency(t.kind, label, t.currency, true);
        if (!code)
            return std::nullopt;
        if (*code != t.currency)
            notes << QStringLiteral("AI validator normalized transaction currency: %1 -> %2")
                         .arg(old_or_dash(t.currency), old_or_dash(*code));
        t.currency = *code;
        t.date = date.isEmpty() ? ctx_.today : date;
        return t;
    }

    // Keeps the currencies that are known and drops the others one by one, each with a note, so a
    // single bad code does not cost the whole list.
    std::optional<ToolCall> mini_currencies(SetMiniRateCurrenciesTool t)
    {
        // A list that arrives empty is passed on as it is. One that becomes empty because every
        // code was unknown is refused below, so that a failed request does not turn into an empty
        // list.
        if (t.currencies.isEmpty())
            return t;
        QStringList kept;
        for (const QString& given : t.currencies) {
            const QString code = currency(given);
            if (code.isEmpty()) {
                notes << QStringLiteral("AI validator dropped unknown mini-rate currency: %1")
                             .arg(cut_code_points(trim_unicode(given), 40));
                continue;
            }
            if (code != given)
                notes << QStringLiteral("AI validator normalized mini-rate currency: %1 -> %2").arg(given, code);
            kept << code;
        }
        if (kept.isEmpty()) {
            notes << QStringLiteral("AI validator skipped set_mini_rate_currencies: no known currency");
            return std::nullopt;
        }
        t.currencies = kept;
        return t;
    }

    // An amount the mini rate card can convert: empty (the row is cleared) or
    // a finite number; thousands commas are allowed as the card's own field
    // allows them.
    static bool is_mini_rate_amount(const QString& value)
    {
        QString text = trim_unicode(value);
        if (text.isEmpty())
            return true;
        // Commas go wherever they stand, so "1,234.5" is read as 1234.5. Grouping is not checked
        // as it is for a transaction.
        text.remove(u',');
        const std::optional<double> number = parse_number(text);
        return number && std::isfinite(*number);
    }

    // Works as mini_currencies does, but on pairs: a pair stays only if both its code and its
    // amount hold. An empty map passes, while one left with no valid pair is refused.
    std::optional<ToolCall> mini_amounts(SetMiniRateAmountsTool t)
    {
        if (t.amounts.empty())
            return t;
        ToolTextMap kept;
        for (const auto& [given, amount] : t.amounts) {
            const QString code = currency(given);
            if (code.isEmpty()) {
                notes << QStringLiteral("AI validator dropped mini-rate amount for unknown currency: %1")
                             .arg(cut_code_points(trim_unicode(given), 40));
                continue;
            }
            if (!is_mini_rate_amount(amount)) {
                notes << QStringLiteral("AI validator dropped invalid mini-rate amount for %1: %2")
                             .arg(code, cut_code_points(trim_unicode(amount), 40));
                continue;
            }
            if (code != given)
                notes << QStringLiteral("AI validator normalized mini-rate currency: %1 -> %2").arg(given, code);
            // The amount is stored as written apart from outer blanks, so its commas stay. It goes
            // under the normalized code: an amount given for "RMB" is kept for "CNY".
            tool_map_set(kept, code, trim_unicode(amount));
        }
        if (kept.empty()) {
            notes << QStringLiteral("AI validator skipped set_mini_rate_amounts: no valid amount");
            return std::nullopt;
        }
        t.amounts = kept;
        return t;
    }

    static bool is_hex_color(const QString& text)
    {
        // Compiled once per thread and then reused. The text must come in trimmed, because "$" in
        // this pattern would also match before a final line break.
        thread_local const QRegularExpression re(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
        return re.match(text).hasMatch();
    }

    // A bad color costs only the color, not the event. Six hex digits are required, so "#1A2b3C"
    // is kept and "#abc" is cleared with a note.
    QString schedule_color(const QString& label, const QString& value)
    {
        const QString color = trim_unicode(value);
        if (color.isEmpty() || is_hex_color(color))
            return color;
        notes << QStringLiteral("AI validator cleared invalid color for schedule %1: %2").arg(label, color);
        return QString();
    }

    std::optional<ToolCall> schedule_add(AddScheduleEventTool t)
    {
        const QString date = trim_unicode(t.date);
        // An event cannot exist without a day, so an empty date is refused here just as a wrong
        // one is, and shows as "-" in the note.
        if (!parse_iso_date(date)) {
            notes << QStringLiteral("AI validator skipped schedule event '%1': invalid date %2")
                         .arg(trim_unicode(t.note), old_or_dash(date));
            return std::nullopt;
        }
        t.date = date;
        t.color = schedule_color(trim_unicode(t.note), t.color);
        return t;
    }

    std::optional<ToolCall> schedule_update(UpdateScheduleEventTool t)
    {
        const QString date = trim_unicode(t.date);
        // An empty date is accepted here, unlike for a new event. A date that is given must still
        // be real, or the whole update is refused.
        if (!date.isEmpty() && !parse_iso_date(date)) {
            notes << QStringLiteral("AI validator skipped schedule update '%1': invalid date %2")
                         .arg(trim_unicode(t.event_id), date);
            return std::nullopt;
        }
        t.date = date;
        t.color = schedule_color(trim_unicode(t.event_id), t.color);
        return t;
    }

    // Shared by new and changed prompts. It never refuses the record: an image source of an
    // unsupported kind is cleared with a note, and the prompt's other fields go on.
    template <class PromptTool> ToolCall prompt_image(PromptTool t, const QString& label)
    {
        if (classify_image_source(t.image_path) == ImageSourceKind::Unsupported) {
            notes << QStringLiteral("AI validator dropped unsupported image source for %1: %2")
                         .arg(old_or_dash(label), cut_code_points(trim_unicode(t.image_path), 80));
            t.image_path.clear();
        }
        return t;
    }

private:
    // A reference, not a copy, so the context must outlive the Validator.
    const ToolValidationContext& ctx_;
};

// The record's label for a note: its first name, title or text.
QString note_label(const ToolCall& tool)
{
    QString label;
    for_each_tool_field(tool, [&label](const QString& name, const auto& value) {
        // Only plain strings can be a label; numbers, flags and optional values are skipped at
        // compile time. The kind is left out because the note already names it.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
            if (label.isEmpty() && name != u"kind")
                label = trim_unicode(value);
        }
    });
    return cut_code_points(label, 80);
}

}  // namespace

// Returns the code in capitals, or an empty string for one that is not known. Blanks and invisible
// characters go first, so " u s d " gives "USD", and "rmb" gives "CNY".
QString normalize_tool_currency(const QString& value, const QSet<QString>& rate_codes)
{
    QString code = without_invisible(value).toUpper();
    if (code == u"RMB")
        code = QStringLiteral("CNY");
    // Exactly three letters from A to Z are required before any lookup, so a longer code fails
    // even if rate_codes holds it.
    if (code.size() != 3 || !std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'A' && c <= u'Z'; }))
        return QString();
    // Either source is enough: the table of currency names or the codes that have a rate.
    if (find_currency_names(code) || rate_codes.contains(code))
        return code;
    return QString();
}

QString saved_dashboard_settlement_currency()
{
    // A failed read gives an empty string, which the context builder treats like no saved
    // currency.
    try {
        return DashboardDataManager().get_settlement_currency();
    } catch (const std::exception&) {
        return QString();
    }
}

// Fills the gaps in the arguments. The default currency is the one passed in, else the saved
// settlement currency, else "USD", and a candidate that is no known code counts as absent.
ToolValidationContext build_tool_validation_context(const ToolValidationContextArgs& args)
{
    ToolValidationContext context;
    QString currency = normalize_tool_currency(args.default_currency.value_or(QString()), args.rate_codes);
    if (currency.isEmpty()) {
        // The saved currency is read only when the passed one is of no use. The caller's own
        // function may throw too, and that must not stop the validation.
        try {
            const QString saved = args.saved_settlement_currency ? args.saved_settlement_currency()
                                                                 : saved_dashboard_settlement_currency();
            currency = normalize_tool_currency(saved, args.rate_codes);
        } catch (const std::exception&) {
            currency.clear();
        }
    }
    context.lang = args.lang.isEmpty() ? QStringLiteral("zh") : args.lang;
    context.today = args.today && !args.today->isEmpty() ? *args.today : today_text();
    context.default_currency = currency.isEmpty() ? QStringLiteral("USD") : currency;
    context.items = args.items;
    context.rate_codes = args.rate_codes;
    context.tag_keys = args.tag_keys;
    return context;
}

ToolValidationResult validate_tool_calls(const ToolCalls& tools, const std::optional<ToolValidationContext>& context)
{
    // A local copy that is declared before the Validator and so outlives it, as the reference
    // inside needs.
    const ToolValidationContext ctx = context ? *context : build_tool_validation_context();
    Validator v(ctx);
    ToolCalls validated;
    for (const ToolCall& given : tools) {
        // A new flag for each record, because with_clean_texts raises it but never lowers it.
        bool unclean = false;
        // Cleaning comes before every rule, so the checks and the notes work on names without
        // control characters. The caller's record is left alone.
        const ToolCall tool = with_clean_texts(given, &unclean);
        if (unclean)
            v.notes << QStringLiteral("AI validator removed control characters from %1 '%2'")
                           .arg(tool_kind(tool), note_label(tool));
        // The branch is chosen at compile time for each record type. A type without rules of its
        // own is returned as cleaned.
        std::optional<ToolCall> result = std::visit(
            [&v](const auto& record) -> std::optional<ToolCall> {
                using T = std::decay_t<decltype(record)>;
                if constexpr (std::is_same_v<T, AddSubscriptionTool>)
                    return v.add(record);
                else if constexpr (std::is_same_v<T, UpdateSubscriptionTool>)
                    return v.update(record);
                else if constexpr (std::is_same_v<T, AddServerTool>)
                    return v.server(record);
                else if constexpr (std::is_same_v<T, CreateTransactionTool>)
                    return v.transaction(record);
                else if constexpr (std::is_same_v<T, MatchOnlyTool>)
                    return v.cancel(record);
                else if constexpr (std::is_same_v<T, SetMiniRateCurrenciesTool>)
                    return v.mini_currencies(record);
                else if constexpr (std::is_same_v<T, SetMiniRateAmountsTool>)
                    return v.mini_amounts(record);
                else if constexpr (std::is_same_v<T, AddScheduleEventTool>)
                    return v.schedule_add(record);
                else if constexpr (std::is_same_v<T, UpdateScheduleEventTool>)
                    return v.schedule_update(record);
                else if constexpr (std::is_same_v<T, AddPromptTool>)
                    return v.prompt_image(record, trim_unicode(record.title));
                else if constexpr (std::is_same_v<T, UpdatePromptTool>)
                    return v.prompt_image(
                        record, trim_unicode(record.match_title.isEmpty() ? record.title : record.match_title));
                else
                    return ToolCall(record);
            },
            tool);
        if (result)
            validated.append(std::move(*result));
    }

    ToolValidationResult out;
    // Runs on the validated records, so it compares normalized values and refused records play no
    // part. Repeated adds are taken out first, and the check for conflicts sees only what is left.
    out.tools = without_conflicting_changes(without_repeated_adds(validated, v.notes), v.notes);
    // Copied last, because both steps above are handed v.notes as well.
    out.notes = v.notes;
    return out;
}

}  // namespace zorv
