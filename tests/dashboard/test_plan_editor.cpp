// The plan editor: its rows by type, the End rule, what Save stores and
// what it refuses, the prefill of an edited plan, and the tag area with its
// editing tools.

#include "dashboard/iso_date_picker.h"
#include "dashboard/plan_editor.h"
#include "plans_test_util.h"
#include "test_env.h"
#include "widgets/searchable_pickers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// Answers the editor's questions in place of the user.
struct EditorScript
{
    // A fixed day keeps the default dates of new plans independent of the day the tests run.
    QDateTime now = clock_at("2024-04-10");
    // The second value tells whether the input was accepted; false stands for a cancelled
    // question.
    std::pair<QString, bool> typed {QString(), false};
    QStringList messages;
    // One entry for each call of the saver, holding the complete map of lists that was passed to
    // it.
    QList<Json> saved;
    // To start with other lists, a test changes these before make(). The saver only records and
    // does not write back here.
    TagCategories lists = _default_tag_categories();

    // The functions capture this object, so the script must outlive its editors. The tests declare
    // it first, which destroys it last.
    PlanEditorServices services()
    {
        PlanEditorServices s;
        s.now = [this] { return now; };
        s.text_input = [this](QWidget*, const QString&, const QString&, const QString&, const QString&,
                           const QString&) { return typed; };
        s.message = [this](QWidget*, const QString&, const QString& message, const QString&) { messages << message; };
        return s;
    }

    std::unique_ptr<AddSubscriptionDialog> make(const QString& lang = QStringLiteral("en"),
        const std::optional<SubscriptionItem>& item = std::nullopt, bool with_saver = true,
        const QString& currency = QStringLiteral("USD"))
    {
        // Without with_saver this stays an empty function, which the editor must cope with.
        AddSubscriptionDialog::TagListSaver saver;
        if (with_saver)
            saver = [this](const Json& map) { saved << map; };
        return std::make_unique<AddSubscriptionDialog>(
            lang, item, [this] { return lists; }, saver, currency, nullptr, services());
    }
};

bool shown(const AddSubscriptionDialog& editor, const QWidget* field)
{
    // Most tests never show the dialog, and isVisible() would then be false for every field.
    // isHidden() tells only whether the row itself was hidden.
    return !editor.row_of(field)->isHidden();
}

// Fills the form and saves; the saved plan, or nothing when the form stayed open.
std::optional<SubscriptionItem> save(AddSubscriptionDialog& editor, const QString& name = QStringLiteral("Plan"))
{
    // The name field is overwritten on every call, so a test that cares about the name has to pass
    // it in.
    editor.name_edit()->setText(name);
    editor._on_save();
    // result() alone would not do, as the item is a separate member; a refused save leaves the
    // dialog unaccepted and gives nullopt.
    return editor.result() == QDialog::Accepted ? editor.result_item : std::nullopt;
}

void choose_type(AddSubscriptionDialog& editor, int index)
{
    // Index 0 is cost, 1 income and 2 debt. A click takes the same path as the user's choice.
    editor.type_button(index)->click();
}

QStringList tag_keys(const AddSubscriptionDialog& editor, const QString& category)
{
    QStringList keys;
    // The key is read from the property, because the text on the button is translated: 生活 shows as
    // Living in English.
    for (QPushButton* button : editor.tag_buttons(category))
        keys << button->property("tag_key").toString();
    return keys;
}

}  // namespace

// The tests drive a real dialog through its widgets, with EditorScript answering its questions and
// recording messages and saved lists. Most follow one pattern: make an editor, fill some fields,
// call save() and compare the returned plan.
class PlanEditorTest final : public QObject
{
    Q_OBJECT

private slots:
    // ---- The form
    void rows_by_type_data();
    void rows_by_type();
    void titles_and_placeholders_data();
    void titles_and_placeholders();
    void debt_schedule_end();
    void instalments_that_count_as_one_data();
    void instalments_that_count_as_one();
    void amounts_and_rates_data();
    void amounts_and_rates();
    void refused_amounts_data();
    void refused_amounts();
    void refused_dates_data();
    void refused_dates();
    void income_starts_on_its_settlement_date();
    void cancelled_plans_keep_their_end_date();
    void prefill_of_an_edited_plan();
    void currencies_data();
    void currencies();
    void return_saves_and_empty_name_keeps_the_form_open();
    // ---- Tags
    void tag_area_height_data();
    void tag_area_height();
    void adding_tags();
    void deleting_tags();
    void labels_and_edit_mode();
    void lists_are_saved_only_through_the_saver();
};

// ---- The form ------------------------------------------------------------------------

void PlanEditorTest::rows_by_type_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("hidden");
    // Visible and hidden keys together name all nine optional rows in each case, so a row added to
    // the form needs an entry in one of the two lists everywhere.
    QTest::newRow("cost") << 0 << false << QStringList {"cycle", "start", "end"}
                          << QStringList {"tax", "status", "expected", "settled", "installments", "interest"};
    QTest::newRow("income unsettled") << 1 << false << QStringList {"cycle", "tax", "status", "expected"}
                                      << QStringList {"start", "end", "settled", "installments", "interest"};
    QTest::newRow("income settled") << 1 << true << QStringList {"cycle", "tax", "status", "settled"}
                                    << QStringList {"start", "end", "expected", "installments", "interest"};
    // End is hidden for a new debt because it appears only with more than one instalment;
    // debt_schedule_end covers that case.
    QTest::newRow("debt") << 2 << false << QStringList {"start", "installments", "interest"}
                          << QStringList {"cycle", "end", "tax", "status", "expected", "settled"};
}

void PlanEditorTest::rows_by_type()
{
    QFETCH(int, type);
    QFETCH(bool, settled);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, hidden);
    EditorScript script;
    auto editor = script.make();
    // The type comes first, since the status row that the next click uses belongs to income.
    choose_type(*editor, type);
    if (settled)
        editor->status_button(1)->click();
    // One widget stands for its whole row: cycle_button(0) for the cycle choices, status_button(0)
    // for both states.
    const QMap<QString, const QWidget*> fields = {{"cycle", editor->cycle_button(0)}, {"start", editor->start_picker()},
        {"end", editor->end_edit()}, {"tax", editor->tax_edit()}, {"status", editor->status_button(0)},
        {"expected", editor->expected_picker()}, {"settled", editor->settled_picker()},
        {"installments", editor->installments_edit()}, {"interest", editor->interest_edit()}};
    for (const QString& key : visible)
        QVERIFY2(shown(*editor, fields[key]), qPrintable(key));
    for (const QString& key : hidden)
        QVERIFY2(!shown(*editor, fields[key]), qPrintable(key));
    // The settled picker must be disabled whenever it is not in use, also for cost and debt, where
    // its row is hidden.
    QCOMPARE(editor->settled_picker()->isEnabled(), settled);
    QVERIFY(shown(*editor, editor->name_edit()) && shown(*editor, editor->notes_edit()));
    // The tag pages are stacked in the same order as the types, so the type index serves as the
    // page index.
    QCOMPARE(editor->tag_pages()->currentIndex(), type);
}

void PlanEditorTest::titles_and_placeholders_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("placeholder");
    // The selected tag decides the hint in the name field. Card and server tags get their own
    // texts, and tags without one get the general list of examples, as in the last row.
    QTest::newRow("credit card") << "en" << 2 << u("信用卡") << QStringLiteral("Card / last 4 digits");
    QTest::newRow("credit card zh") << "zh" << 2 << u("信用卡") << u("卡名 / 尾号后四位");
    QTest::newRow("huabei") << "en" << 2 << u("花呗") << QStringLiteral("Huabei");
    QTest::newRow("server") << "en" << 0 << u("服务器") << QStringLiteral("Hostname / IP");
    // A language other than zh, here de, falls back to English; the window title in the test
    // follows the same rule.
    QTest::newRow("domain") << "de" << 0 << u("域名") << QStringLiteral("example.com");
    QTest::newRow("other") << "zh" << 1 << u("工资") << u("OpenAI / 租金 / …");
}

void PlanEditorTest::titles_and_placeholders()
{
    QFETCH(QString, lang);
    QFETCH(int, type);
    QFETCH(QString, tag);
    QFETCH(QString, placeholder);
    EditorScript script;
    auto editor = script.make(lang);
    QCOMPARE(editor->windowTitle(), lang == u"zh" ? u("添加订阅") : QStringLiteral("Add Subscription"));
    choose_type(*editor, type);
    // Buttons are found by key, not by label, so the same row works in any language.
    for (QPushButton* button : editor->tag_buttons(QLatin1String(PLAN_CATEGORIES[type]))) {
        if (button->property("tag_key").toString() == tag)
            button->click();
    }
    QCOMPARE(editor->name_edit()->placeholderText(), placeholder);
    // Passing a plan to the constructor is what turns the form into an edit form.
    auto edit = script.make(lang, plan(QStringLiteral("p"), QStringLiteral("P"), "cost", 1));
    QCOMPARE(edit->windowTitle(), lang == u"zh" ? u("修改订阅") : QStringLiteral("Edit Subscription"));
}

void PlanEditorTest::debt_schedule_end()
{
    EditorScript script;
    auto editor = script.make();
    editor->open_on(QStringLiteral("debt"));
    // The end is Start plus the count in months, less one day. Two months after 2023-12-31 there
    // is no day 31, so the date is held at the leap day 2024-02-29, and one day less gives
    // 2024-02-28.
    editor->start_picker()->line_edit()->setText(QStringLiteral("2023-12-31"));
    editor->installments_edit()->setText(QStringLiteral("2"));
    QVERIFY(shown(*editor, editor->end_edit()));
    QCOMPARE(editor->end_edit()->text(), QStringLiteral("2024-02-28"));
    // A negative rate is not refused but stored as 0.
    editor->interest_edit()->setText(QStringLiteral("-5"));
    const auto saved = save(*editor);
    QVERIFY(saved);
    // Debt has no cycle row; the count alone sets the billing type, and two instalments make it
    // monthly.
    QCOMPARE(saved->billing_type, QStringLiteral("monthly"));
    QCOMPARE(saved->installment_months, 2);
    QCOMPARE(saved->end_date, QStringLiteral("2024-02-28"));
    QCOMPARE(saved->interest_rate, 0.0);
    // The day comes from Start as typed and is not shortened to fit February.
    QCOMPARE(saved->day_of_month, 31);
    // Nothing was clicked, so this is the tag a new debt starts with.
    QCOMPARE(saved->tag, u("信用卡"));
}

// Text that is no whole number of at least one counts as a single payment. 2.5 is not cut to 2,
// and nothing here is refused.
void PlanEditorTest::instalments_that_count_as_one_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("zero") << "0";
    QTest::newRow("a word") << "abc";
    QTest::newRow("a fraction") << "2.5";
    QTest::newRow("empty") << "";
}

void PlanEditorTest::instalments_that_count_as_one()
{
    QFETCH(QString, typed);
    EditorScript script;
    auto editor = script.make();
    editor->open_on(QStringLiteral("debt"));
    editor->installments_edit()->setText(typed);
    // The End row is checked right after typing, as it must follow the text without waiting for a
    // save.
    QVERIFY(!shown(*editor, editor->end_edit()));
    const auto saved = save(*editor);
    QVERIFY(saved);
    // One instalment means a single payment: there is no schedule, so no end date is stored
    // either.
    QCOMPARE(saved->billing_type, QStringLiteral("once"));
    QCOMPARE(saved->installment_months, 1);
    QCOMPARE(saved->end_date, QString());
}

void PlanEditorTest::amounts_and_rates_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("tax");
    QTest::addColumn<double>("saved_amount");
    QTest::addColumn<double>("saved_tax");
    // The comma is only a thousands separator and is dropped, which gives 1234.5.
    QTest::newRow("grouped amount") << 0 << "1,234.50"
                                    << "0" << 1234.5 << 0.0;
    // An empty amount is stored as 0, unlike a word, which refused_amounts shows being turned
    // down.
    QTest::newRow("empty amount") << 0 << ""
                                  << "0" << 0.0 << 0.0;
    QTest::newRow("income tax with a percent sign") << 1 << "10"
                                                    << "15%" << 10.0 << 15.0;
    // The tax field is filled although its row is hidden for cost, and the 15 must not reach the
    // plan.
    QTest::newRow("cost keeps no tax") << 0 << "10"
                                       << "15%" << 10.0 << 0.0;
    // A rate above 100 is held at 100 and unreadable text becomes 0, so the tax field never stops
    // a save.
    QTest::newRow("tax capped") << 1 << "10"
                                << "150" << 10.0 << 100.0;
    QTest::newRow("unreadable tax") << 1 << "10"
                                    << "abc" << 10.0 << 0.0;
}

void PlanEditorTest::amounts_and_rates()
{
    QFETCH(int, type);
    QFETCH(QString, amount);
    QFETCH(QString, tax);
    QFETCH(double, saved_amount);
    QFETCH(double, saved_tax);
    EditorScript script;
    auto editor = script.make();
    choose_type(*editor, type);
    editor->amount_edit()->setText(amount);
    editor->tax_edit()->setText(tax);
    const auto saved = save(*editor);
    QVERIFY(saved);
    QCOMPARE(saved->amount, saved_amount);
    QCOMPARE(saved->tax_rate, saved_tax);
    QCOMPARE(saved->installment_months, 1);
    // A new plan gets an id while saving, as the form has no field for one.
    QVERIFY(!saved->id.isEmpty());
}

void PlanEditorTest::refused_amounts_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("message");
    QTest::newRow("a word") << "en"
                            << "abc" << QStringLiteral("Please enter a valid amount.");
    // Number parsers often accept inf and nan, so both need a refusal of their own; neither can be
    // added up with other amounts.
    QTest::newRow("infinity") << "en"
                              << "inf" << QStringLiteral("Please enter a valid amount.");
    // The largest double is about 1.8e308, so 1e400 overflows and must not be stored as infinity.
    QTest::newRow("too large") << "en"
                               << "1e400" << QStringLiteral("Please enter a valid amount.");
    QTest::newRow("not a number zh") << "zh"
                                     << "nan" << u("请输入有效金额。");
}

void PlanEditorTest::refused_amounts()
{
    QFETCH(QString, lang);
    QFETCH(QString, amount);
    QFETCH(QString, message);
    EditorScript script;
    auto editor = script.make(lang);
    editor->amount_edit()->setText(amount);
    QVERIFY(!save(*editor));
    // The result has to stay empty after a refusal, because a caller could take any item there as
    // a plan to store.
    QVERIFY(!editor->result_item);
    // Comparing the whole list also proves that the message came exactly once.
    QCOMPARE(script.messages, QStringList {message});
}

void PlanEditorTest::refused_dates_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("settled");
    QTest::addColumn<QString>("message");
    // The message names the field by its label. For income only the picker that belongs to the
    // current status is checked.
    QTest::newRow("cost start") << "en" << 0 << false << QStringLiteral("Start is not a valid date (YYYY-MM-DD).");
    QTest::newRow("debt start zh") << "zh" << 2 << false << u("「开始」不是有效的日期（YYYY-MM-DD）。");
    QTest::newRow("expected") << "en" << 1 << false << QStringLiteral("Expected is not a valid date (YYYY-MM-DD).");
    QTest::newRow("settled") << "en" << 1 << true << QStringLiteral("Settled is not a valid date (YYYY-MM-DD).");
}

void PlanEditorTest::refused_dates()
{
    QFETCH(QString, lang);
    QFETCH(int, type);
    QFETCH(bool, settled);
    QFETCH(QString, message);
    EditorScript script;
    auto editor = script.make(lang);
    choose_type(*editor, type);
    if (settled)
        editor->status_button(1)->click();
    // The bad date goes into the picker that the type and status use: start for cost and debt,
    // settled or expected for income.
    IsoDateLinePicker* field = type != 1 ? editor->start_picker()
        : settled                        ? editor->settled_picker()
                                         : editor->expected_picker();
    // The shape is right but February 2024 has 29 days, so this tests the calendar and not just
    // the format. The corrected date below is the last valid one.
    field->line_edit()->setText(QStringLiteral("2024-02-30"));
    QVERIFY(!save(*editor));
    QCOMPARE(script.messages, QStringList {message});
    // A date field that is not in use does not matter.
    script.messages.clear();
    field->line_edit()->setText(QStringLiteral("2024-02-29"));
    // Income does not use Start, so garbage there must not block the save. For the other types the
    // valid date is simply written again.
    editor->start_picker()->line_edit()->setText(type == 1 ? QStringLiteral("garbage") : QStringLiteral("2024-02-29"));
    // The same form is saved a second time, which shows that a refusal leaves it usable.
    QVERIFY(save(*editor));
    QVERIFY(script.messages.isEmpty());
}

void PlanEditorTest::income_starts_on_its_settlement_date()
{
    EditorScript script;
    auto settled = script.make();
    settled->open_on(QStringLiteral("income"));
    settled->status_button(1)->click();
    settled->settled_picker()->line_edit()->setText(QStringLiteral("2024-04-03"));
    const auto a = save(*settled);
    QVERIFY(a);
    // Start is hidden for income, so the plan takes its start from the settlement date, and the
    // day of the month follows from that: 3.
    QCOMPARE(a->start_date, QStringLiteral("2024-04-03"));
    QCOMPARE(a->settled_at, QStringLiteral("2024-04-03"));
    // Only the date of the current status is stored. The other one is left empty, although its
    // picker exists in the form.
    QCOMPARE(a->expected_settlement_date, QString());
    QCOMPARE(a->day_of_month, 3);

    auto open = script.make();
    open->open_on(QStringLiteral("income"));
    open->expected_picker()->line_edit()->setText(QStringLiteral("2024-04-25"));
    const auto b = save(*open);
    QVERIFY(b);
    // For open income the expected date takes the role that the settled date has above.
    QCOMPARE(b->start_date, QStringLiteral("2024-04-25"));
    QCOMPARE(b->expected_settlement_date, QStringLiteral("2024-04-25"));
    QCOMPARE(b->settled_at, QString());

    // New dates start on the clock's today.
    QCOMPARE(open->start_picker()->iso(), QStringLiteral("2024-04-10"));
}

void PlanEditorTest::cancelled_plans_keep_their_end_date()
{
    EditorScript script;
    SubscriptionItem cost = plan(QStringLiteral("c"), QStringLiteral("C"), "cost", 5);
    // On a cost an end date means that the plan was cancelled, and editing must not make it active
    // again.
    cost.end_date = QStringLiteral("2024-05-31");
    auto cancelled_cost = script.make(QStringLiteral("en"), cost);
    QCOMPARE(cancelled_cost->end_edit()->text(), QStringLiteral("2024-05-31"));
    QCOMPARE(save(*cancelled_cost)->end_date, QStringLiteral("2024-05-31"));
    // The id is that of the edited plan, so the page can replace the plan and does not gain a
    // second one.
    QCOMPARE(cancelled_cost->result_item->id, QStringLiteral("c"));

    cost.end_date.clear();
    auto active_cost = script.make(QStringLiteral("en"), cost);
    // An active plan must not pick up an end date just by being opened and saved.
    QCOMPARE(save(*active_cost)->end_date, QString());

    // A debt paid once normally saves no end date, as the instalment tests show. A stored one
    // marks it as cancelled and has to survive.
    SubscriptionItem debt = plan(QStringLiteral("d"), QStringLiteral("D"), "debt", 50, "USD", u("花呗"), "once");
    debt.end_date = QStringLiteral("2024-01-01");
    auto cancelled_debt = script.make(QStringLiteral("en"), debt);
    const auto saved = save(*cancelled_debt);
    QCOMPARE(saved->end_date, QStringLiteral("2024-01-01"));
    // The cancelled state is worked out from the saved plan, so a lost end date would show here
    // too.
    QVERIFY(saved->is_cancelled());
}

void PlanEditorTest::prefill_of_an_edited_plan()
{
    EditorScript script;
    SubscriptionItem rent
        = plan(QStringLiteral("r"), QStringLiteral("Rent"), "cost", 12, "USD", u("房租"), "quarterly");
    rent.notes = QStringLiteral("flat");
    auto editor = script.make(QStringLiteral("en"), rent);
    // The amount keeps one decimal even for a whole number, while the tax rate below is shown as a
    // bare 10.
    QCOMPARE(editor->amount_edit()->text(), QStringLiteral("12.0"));
    // The stored tag 房租 opens as 生活. Saving then stores the new key, so an edit moves the plan
    // over for good.
    QCOMPARE(editor->_current_tag_key(), u("生活"));
    // The second cycle button stands for quarterly, the cycle of this plan.
    QVERIFY(editor->cycle_button(1)->isChecked());
    QCOMPARE(editor->notes_edit()->text(), QStringLiteral("flat"));
    const auto saved = save(*editor, QStringLiteral("Rent"));
    QCOMPARE(saved->tag, u("生活"));
    QCOMPARE(saved->billing_type, QStringLiteral("quarterly"));

    SubscriptionItem salary = plan(QStringLiteral("s"), QStringLiteral("Salary"), "income", 3000, "USD", u("工资"));
    salary.tax_rate = 10.0;
    // The stored value carries a time of day; the picker takes only the date part of it.
    salary.settled_at = QStringLiteral("2024-04-02T09:30:00");
    auto income = script.make(QStringLiteral("en"), salary);
    QCOMPARE(income->tax_edit()->text(), QStringLiteral("10"));
    // No status is passed in: a filled settled_at is enough to select the settled button.
    QVERIFY(income->status_button(1)->isChecked());
    QCOMPARE(income->settled_picker()->iso(), QStringLiteral("2024-04-02"));
    // The plan sets no expected date here, and the picker does not fall back to the clock's
    // 2024-04-10.
    QCOMPARE(income->expected_picker()->iso(), QStringLiteral("2024-01-01"));

    SubscriptionItem debt = plan(QStringLiteral("d"), QStringLiteral("D"), "debt", 100, "USD", u("信用卡"));
    debt.installment_months = 6;
    debt.interest_rate = 12.5;
    // A date long before the schedule makes it plain which source is used. Six months after
    // 2024-01-01 is 2024-07-01, and one day less gives 2024-06-30.
    debt.end_date = QStringLiteral("1999-01-01");
    auto loan = script.make(QStringLiteral("en"), debt);
    QCOMPARE(loan->installments_edit()->text(), QStringLiteral("6"));
    QCOMPARE(loan->interest_edit()->text(), QStringLiteral("12.5"));
    // The schedule's end follows from Start and the count, not the stored date.
    QCOMPARE(loan->end_edit()->text(), QStringLiteral("2024-06-30"));
}

void PlanEditorTest::currencies_data()
{
    QTest::addColumn<QString>("item_currency");
    QTest::addColumn<QString>("default_currency");
    QTest::addColumn<QString>("shown");
    // An empty item currency stands for a new plan, which takes the default currency if the picker
    // lists it.
    QTest::newRow("a new plan in the settlement currency") << QString() << "JPY"
                                                           << "JPY";
    // An unlisted default cannot be selected, so a new plan gets USD. An edited plan differs: its
    // own unlisted currency is kept, as in the last row.
    QTest::newRow("a new plan with an unlisted default stays on USD") << QString() << "XAU"
                                                                      << "USD";
    QTest::newRow("an edited plan keeps its currency") << "EUR"
                                                       << "CNY"
                                                       << "EUR";
    QTest::newRow("an edited plan keeps an unlisted currency") << "XAU"
                                                               << "CNY"
                                                               << "XAU";
}

void PlanEditorTest::currencies()
{
    QFETCH(QString, item_currency);
    QFETCH(QString, default_currency);
    // Inside this function the name hides the helper shown().
    QFETCH(QString, shown);
    EditorScript script;
    std::optional<SubscriptionItem> item;
    if (!item_currency.isEmpty()) {
        item = plan(QStringLiteral("p"), QStringLiteral("P"), "cost", 7);
        item->currency = item_currency;
    }
    auto editor = script.make(QStringLiteral("en"), item, true, default_currency);
    // The code is read from the item's data, since the visible text may hold more than the code.
    QCOMPARE(editor->currency_picker()->currentData().toString(), shown);
    // Saving without touching the picker must not change the currency.
    QCOMPARE(save(*editor)->currency, shown);
}

void PlanEditorTest::return_saves_and_empty_name_keeps_the_form_open()
{
    EditorScript script;
    auto editor = script.make();
    editor->show();
    // Focus is checked below, and a widget reports focus only in the active window, so the dialog
    // has to be shown and active first.
    QApplication::setActiveWindow(editor.get());
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    editor->notes_edit()->setFocus();
    // Return must save from any line edit, not just from the name; here it starts in the notes.
    QTest::keyClick(editor->notes_edit(), Qt::Key_Return);
    QVERIFY(editor->isVisible());
    QVERIFY(!editor->result_item);
    // An empty name is handled by moving the focus there and not by a message, so the list of
    // messages stays empty.
    QVERIFY(editor->name_edit()->hasFocus());
    QVERIFY(script.messages.isEmpty());

    // The blanks around the name are removed before it is stored.
    editor->name_edit()->setText(QStringLiteral("  Netflix "));
    QTest::keyClick(editor->name_edit(), Qt::Key_Return);
    QVERIFY(editor->result_item);
    QCOMPARE(editor->result_item->name, QStringLiteral("Netflix"));
    QCOMPARE(editor->result(), int(QDialog::Accepted));

    // Escape cancels.
    auto other = script.make();
    other->show();
    // Escape goes to the dialog itself and must leave no result behind.
    QTest::keyClick(other.get(), Qt::Key_Escape);
    QCOMPARE(other->result(), int(QDialog::Rejected));
    QVERIFY(!other->result_item);
}

// ---- Tags ----------------------------------------------------------------------------

void PlanEditorTest::tag_area_height_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("height");
    // Heights step by 32: one row of tags takes 28, two take 60, three take 92. The eight built-in
    // cost keys fill two rows of four, so a ninth opens a third.
    QTest::newRow("built-in lists") << QString() << 60;
    QTest::newRow("a ninth cost key") << "cost" << 92;
    QTest::newRow("a ninth income key") << "income" << 92;
}

void PlanEditorTest::tag_area_height()
{
    QFETCH(QString, category);
    QFETCH(int, height);
    EditorScript script;
    if (category == u"cost")
        script.lists.cost << QStringLiteral("Nine");
    // Income starts with five keys, so four more are needed to reach nine.
    if (category == u"income")
        script.lists.income << QStringLiteral("6") << QStringLiteral("7") << QStringLiteral("8") << QStringLiteral("9");
    auto editor = script.make();
    for (int type = 0; type < 3; ++type) {
        choose_type(*editor, type);
        // The area is as tall as the largest of the three pages whichever type is chosen, so the
        // form does not change its size when the type changes.
        QCOMPARE(editor->tag_area()->height(), height);
        QCOMPARE(editor->row_of(editor->tag_area())->height(), height);
    }
    QCOMPARE(editor->tag_buttons(QStringLiteral("debt")).size(), 2);
    // Each page is limited to the height its own rows need: cost grows only if cost got the ninth
    // key, and the two debt keys stay at one row of 28.
    QCOMPARE(editor->tag_pages()->widget(0)->maximumHeight(), category == u"cost" ? 92 : 60);
    QCOMPARE(editor->tag_pages()->widget(2)->maximumHeight(), 28);
}

void PlanEditorTest::adding_tags()
{
    EditorScript script;
    auto editor = script.make();
    // One already listed is only selected.
    script.typed = {u(" 域名 "), true};
    // The typed text is trimmed before the comparison, so the blanks around it do not create a
    // second 域名. As no list changes, the saver is not called.
    editor->_add_tag_category();
    QVERIFY(script.saved.isEmpty());
    QCOMPARE(editor->_current_tag_key(), u("域名"));
    // Selecting through this path has to update the hint in the name field just as a click does.
    QCOMPARE(editor->name_edit()->placeholderText(), QStringLiteral("example.com"));
    // Blank or cancelled: nothing.
    script.typed = {QStringLiteral("   "), true};
    // Blank text with an accepted question and real text with a cancelled one are both ignored.
    editor->_add_tag_category();
    script.typed = {QStringLiteral("Travel"), false};
    editor->_add_tag_category();
    QVERIFY(script.saved.isEmpty());
    // A new one is appended, saved at once and selected; the area grows.
    editor->edit_tags_button()->click();
    script.typed = {QStringLiteral("Travel"), true};
    editor->_add_tag_category();
    QCOMPARE(script.saved.size(), 1);
    // The saver gets the complete map, not just the change: Travel is last in cost, and income
    // still has its five keys.
    QCOMPARE(script.saved.first()["cost"].back().get<std::string>(), std::string("Travel"));
    QCOMPARE(script.saved.first()["income"].size(), std::size_t(5));
    QCOMPARE(editor->_current_tag_key(), QStringLiteral("Travel"));
    QCOMPARE(tag_keys(*editor, QStringLiteral("cost")).size(), 9);
    QCOMPARE(editor->tag_area()->height(), 92);
    // Edit mode was switched on before the tag was added. It must survive the change of the
    // buttons, and the delete button of the new tag has to be visible like the others.
    QVERIFY(editor->is_tag_editing());
    for (QPushButton* button : editor->tag_delete_buttons())
        QVERIFY(!button->isHidden());
    const auto saved = save(*editor);
    // The new tag is already selected, so saving the plan needs no further click.
    QCOMPARE(saved->tag, QStringLiteral("Travel"));
}

void PlanEditorTest::deleting_tags()
{
    EditorScript script;
    auto editor = script.make();
    choose_type(*editor, 1);
    editor->_select_tag(QStringLiteral("income"), u("其他"));
    // This selects a tag on a page that is not showing, since each type remembers its own choice.
    editor->_select_tag(QStringLiteral("cost"), QStringLiteral("AI"));
    editor->_delete_tag_category(QStringLiteral("income"), u("其他"));
    // Deleting the selected key moves the selection to the first one left in that list, and the
    // choice made for cost is not touched.
    QCOMPARE(editor->_current_tag_key(), u("工资"));
    QCOMPARE(editor->_selected_tags().value(QStringLiteral("cost")), QStringLiteral("AI"));
    QCOMPARE(script.saved.size(), 1);
    // The remaining keys keep their order.
    QCOMPARE(tag_keys(*editor, QStringLiteral("income")), (QStringList {u("工资"), u("奖金"), u("副业"), u("投资")}));
    // Not listed: nothing.
    editor->_delete_tag_category(QStringLiteral("income"), QStringLiteral("nope"));
    // Still one save: an unknown key must not cause a write.
    QCOMPARE(script.saved.size(), 1);
    // A list keeps its last key.
    editor->_delete_tag_category(QStringLiteral("debt"), u("信用卡"));
    // The debt list has two keys. The first deletion above is allowed, this one would empty the
    // list and is refused with a message.
    editor->_delete_tag_category(QStringLiteral("debt"), u("花呗"));
    // Two saves in all, one for income and one for debt; the refused deletion adds none.
    QCOMPARE(script.saved.size(), 2);
    QCOMPARE(script.messages, QStringList {QStringLiteral("Keep at least one category for each type.")});
    QCOMPARE(tag_keys(*editor, QStringLiteral("debt")), QStringList {u("花呗")});

    // A separate script gives the second editor an empty message list, so the Chinese text can be
    // compared as the only entry.
    EditorScript zh;
    auto zh_editor = zh.make(QStringLiteral("zh"));
    zh_editor->_delete_tag_category(QStringLiteral("debt"), u("信用卡"));
    zh_editor->_delete_tag_category(QStringLiteral("debt"), u("花呗"));
    QCOMPARE(zh.messages, QStringList {u("每个类型至少保留一个分类。")});
}

void PlanEditorTest::labels_and_edit_mode()
{
    EditorScript script;
    auto editor = script.make();
    QPushButton* living = nullptr;
    for (QPushButton* button : editor->tag_buttons(QStringLiteral("cost"))) {
        if (button->property("tag_key").toString() == u"生活")
            living = button;
    }
    // The pointer is used in the next check, so the test has to stop here if the key is gone.
    QVERIFY(living);
    QCOMPARE(living->text(), QStringLiteral("Living"));
    // Every tag has its own delete button: eight for cost, five for income and two for debt.
    QVERIFY(editor->tag_delete_buttons().size() == 15);
    QStringList tips;
    for (QPushButton* button : editor->tag_delete_buttons()) {
        tips << button->toolTip();
        // Delete buttons exist from the start and are only hidden until edit mode shows them.
        QVERIFY(button->isHidden());
    }
    // The tip names the stored key and not the translated label Living.
    QVERIFY(tips.contains(u("Delete category 生活")));
    QCOMPARE(editor->edit_tags_button()->toolTip(), QStringLiteral("Edit categories"));
    editor->edit_tags_button()->click();
    // The tip tells what the next click will do, so it changes together with the mode.
    QCOMPARE(editor->edit_tags_button()->toolTip(), QStringLiteral("Done editing"));
    for (QPushButton* button : editor->tag_delete_buttons())
        QVERIFY(!button->isHidden());
    editor->edit_tags_button()->click();
    QVERIFY(!editor->is_tag_editing());
}

void PlanEditorTest::lists_are_saved_only_through_the_saver()
{
    // Without the page's saver the lists last as long as the form: nothing
    // is written behind the page's store.
    TempDataDir data;
    EditorScript script;
    // The last argument leaves the saver empty.
    auto editor = script.make(QStringLiteral("en"), std::nullopt, false);
    script.typed = {QStringLiteral("Travel"), true};
    editor->_add_tag_category();
    // Adding and deleting both work on the form's own copy of the lists, and deleting an
    // unselected key leaves Travel selected.
    editor->_delete_tag_category(QStringLiteral("cost"), QStringLiteral("AI"));
    QCOMPARE(editor->_current_tag_key(), QStringLiteral("Travel"));
    // The file is looked for in the temporary data directory, so the check does not depend on the
    // user's own data.
    QVERIFY(!QFile::exists(data.file(QStringLiteral("dashboard.json"))));
}

// Widgets need a full QApplication, so the test takes the macro that creates one.
QTEST_MAIN(PlanEditorTest)
#include "test_plan_editor.moc"
