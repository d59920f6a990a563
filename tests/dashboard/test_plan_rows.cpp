// The plans card's rows: amount and period texts, server rows with their
// ping status and flag, the info popup, and the drag and menu gestures.

#include "dashboard/instant_info_popup.h"
#include "dashboard/plan_figures.h"
#include "dashboard/plan_rows.h"
#include "dashboard/server_monitor_card.h"
#include "plans_test_util.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;
using namespace zorv::test;

namespace {

// Fixed day handed to the SubRow constructors, so a row's texts and state do not depend on the day
// the tests run.
const QDate TODAY(2024, 4, 10);

// Delivers the event synchronously, so a signal it raises is already counted when the call
// returns. Qt tells the button that caused an event from the buttons held after it: a press passes
// both, a move passes NoButton with the held button, and a release passes its button with NoButton
// held.
void send_mouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A debt paid in parts: 12,000 CNY over 12 months at 5 percent. The period texts and the row test
// share it, so changing a number here changes the expected texts in both places.
SubscriptionItem instalment_debt()
{
    SubscriptionItem debt = plan(QStringLiteral("d"), QStringLiteral("Laptop"), "debt", 12000, "CNY", u("信用卡"));
    debt.installment_months = 12;
    debt.interest_rate = 5;
    return debt;
}

}  // namespace

// Slots ending in _data fill a table for the slot of the same name without the ending. Qt Test
// then runs that slot once per table row, and QFETCH reads the columns by name and type, so a
// renamed column must be changed in both slots.
class PlanRowsTest final : public QObject
{
    Q_OBJECT

private slots:
    void amount_text_data();
    void amount_text();
    void period_text_data();
    void period_text();
    void instalment_debt_row();
    void name_shown_as_typed_and_escaped_in_the_popup();
    void server_status_data();
    void server_status();
    void server_dot_before_any_result_data();
    void server_dot_before_any_result();
    void popup_follows_the_pointer();
    void drag_and_menu_gestures_data();
    void drag_and_menu_gestures();
    void cancelled_row();
};

void PlanRowsTest::amount_text_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("trailing zero dropped") << 9.90 << QStringLiteral("9.9");
    QTest::newRow("whole below 100") << 10.00 << QStringLiteral("10");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0");
    QTest::newRow("two decimals") << 12.34 << QStringLiteral("12.34");
    // Rounding comes before the form is settled: 99.999 becomes 100.00 at two decimals, and its
    // zeros are dropped like those of 10.00.
    QTest::newRow("rounds up to 100") << 99.999 << QStringLiteral("100");
    QTest::newRow("from 100 grouped, no decimals") << 1234.56 << QStringLiteral("1,235");
    QTest::newRow("negative") << -5.5 << QStringLiteral("-5.5");
    // Rounding -0.001 to two decimals gives a negative zero, which must not show as "-0".
    QTest::newRow("tiny negative") << -0.001 << QStringLiteral("0");
}

void PlanRowsTest::amount_text()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(plan_amount_text(value), text);
}

void PlanRowsTest::period_text_data()
{
    QTest::addColumn<SubscriptionItem>("item");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    const SubscriptionItem monthly = plan(QStringLiteral("c"), QStringLiteral("C"), "cost", 9.9);
    SubscriptionItem income = plan(QStringLiteral("i"), QStringLiteral("I"), "income", 100, "USD", {}, "yearly");
    income.tax_rate = 20;
    SubscriptionItem once_debt = plan(QStringLiteral("o"), QStringLiteral("O"), "debt", 100, "USD", {}, "once");
    once_debt.interest_rate = 2.6;
    // The billing type is free text in the item, so a value outside the known set can reach the
    // formatter. It is expected back unchanged.
    SubscriptionItem odd = monthly;
    odd.billing_type = QStringLiteral("weekly");
    QTest::newRow("cost zh") << monthly << "zh" << u("按月");
    QTest::newRow("cost en") << monthly << "en" << QStringLiteral("Monthly");
    // For a debt with a number of instalments, that number takes the place of the billing name;
    // interest follows after a blank.
    QTest::newRow("instalments zh") << instalment_debt() << "zh" << u("12期 利息5%");
    QTest::newRow("instalments en") << instalment_debt() << "en" << QStringLiteral("12 installments interest 5%");
    // The Chinese cases have their own words for instalments, interest and tax. Korean here, and
    // German for the tax, use the English words, although German does translate the billing name
    // itself.
    QTest::newRow("instalments ko") << instalment_debt() << "ko" << QStringLiteral("12 installments interest 5%");
    QTest::newRow("income tax de") << income << "de" << u("Jährlich tax 20%");
    QTest::newRow("income tax zh") << income << "zh" << u("按年 税20%");
    // A rate is shown as a whole percentage: 2.6 reads as 3%. Without instalments the billing name
    // stays in front of it.
    QTest::newRow("one debt, interest rounded") << once_debt << "en" << QStringLiteral("One-time interest 3%");
    QTest::newRow("unknown billing") << odd << "en" << QStringLiteral("weekly");
    QTest::newRow("unknown language") << monthly << "xx" << QStringLiteral("Monthly");
}

void PlanRowsTest::period_text()
{
    QFETCH(SubscriptionItem, item);
    QFETCH(QString, lang);
    QFETCH(QString, text);
    QCOMPARE(plan_period_text(item, lang), text);
}

void PlanRowsTest::instalment_debt_row()
{
    // The monthly share of the total with interest: 12,000 × 1.05 ÷ 12.
    SubRow zh(instalment_debt(), u("信用卡"), QStringLiteral("zh"), TODAY);
    QCOMPARE(zh.amount_text(), QStringLiteral("CNY 1,050"));
    // The row puts a slash before what plan_period_text returns, so that amount and period read as
    // one phrase, as in "CNY 1,050/12期 利息5%".
    QCOMPARE(zh.period_text(), u("/12期 利息5%"));
    SubRow en(instalment_debt(), u("信用卡"), QStringLiteral("en"), TODAY);
    QCOMPARE(en.period_text(), QStringLiteral("/12 installments interest 5%"));
    // Outside the server tag the dot takes the colour of the tag handed to the constructor, and
    // the row has neither server state nor flag.
    QCOMPARE(en.dot_color(), QColor(tag_color(u("信用卡"))));
    QVERIFY(!en.is_server());
    QVERIFY(en.flag().isNull());

    SubRow cost(plan(QStringLiteral("c"), QStringLiteral("C"), "cost", 9.90), u("其他"), QStringLiteral("zh"), TODAY);
    QCOMPARE(cost.amount_text(), QStringLiteral("USD 9.9"));
    QCOMPARE(cost.period_text(), u("/按月"));
    QCOMPARE(cost.item_id(), QStringLiteral("c"));
    // The plan id can also be read as a property, without knowing the row's type. It must equal
    // item_id(), or a reordered list would report keys that match no plan.
    QCOMPARE(cost.property("sort_key").toString(), QStringLiteral("c"));
}

void PlanRowsTest::name_shown_as_typed_and_escaped_in_the_popup()
{
    // Each character of this name has a meaning in markup, so a name treated as HTML anywhere
    // would come out changed. The label must show it as typed, while the popup, which is HTML,
    // needs it escaped.
    SubscriptionItem item = plan(QStringLiteral("x"), QStringLiteral("&<>"), "cost", 1);
    item.notes = QStringLiteral(" <b>&</b>\nsecond ");
    SubRow row(item, u("其他"), QStringLiteral("en"), TODAY);
    QCOMPARE(row.name_text(), QStringLiteral("&<>"));
    // Notes lose the blanks at both ends, their markup is escaped, and the line break becomes a br
    // tag. Escaping has to come before that last step, or the tag itself would be escaped too.
    QCOMPARE(row.popup_html(), QStringLiteral("&lt;b&gt;&amp;&lt;/b&gt;<br>second"));

    SubRow server(plan(QStringLiteral("s"), QStringLiteral("a<b>&"), "cost", 1, "USD", u("服务器")), u("服务器"),
        QStringLiteral("en"), TODAY);
    QCOMPARE(server.name_text(), QStringLiteral("a<b>&"));
    server.set_server_status(true, 3, {});
    QVERIFY(!server.popup_html().contains(QStringLiteral("a<b>")));

    CancelledSubRow cancelled(item, QStringLiteral("en"));
    // QLabel guesses the format of its text by default, so plain text must be set explicitly for a
    // name that looks like markup.
    QCOMPARE(cancelled.name_label()->textFormat(), Qt::PlainText);
    QCOMPARE(cancelled.name_label()->text(), QStringLiteral("&<>"));
}

void PlanRowsTest::server_status_data()
{
    QTest::addColumn<bool>("alive");
    QTest::addColumn<int>("latency");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("status");
    // The status line joins the country name in the card's language and the ping state. Online
    // needs both an alive flag and a latency that is not negative: -1 reads as offline even when
    // alive, and a latency of 30 is ignored when the server is not alive.
    QTest::newRow("online") << true << 12 << "en" << SERVER_ONLINE_COLOR << QStringLiteral("Japan · 12 ms");
    QTest::newRow("alive without latency")
        << true << -1 << "en" << SERVER_OFFLINE_COLOR << QStringLiteral("Japan · Offline");
    QTest::newRow("alive without latency zh") << true << -1 << "zh" << SERVER_OFFLINE_COLOR << u("日本 · 离线");
    QTest::newRow("offline") << false << 30 << "en" << SERVER_OFFLINE_COLOR << QStringLiteral("Japan · Offline");
}

void PlanRowsTest::server_status()
{
    QFETCH(bool, alive);
    QFETCH(int, latency);
    QFETCH(QString, lang);
    QFETCH(QString, color);
    QFETCH(QString, status);
    SubRow row(plan(QStringLiteral("s"), QStringLiteral("vps"), "cost", 1, "USD", u("服务器")), u("服务器"), lang,
        TODAY, QStringLiteral("JP"));
    QVERIFY(row.is_server());
    // Before a result arrives, a server row that names a host starts green; the ping then decides
    // the colour.
    QCOMPARE(row.dot_color(), QColor(QLatin1String(SERVER_ONLINE_COLOR)));
    QVERIFY(!row.flag().isNull());
    row.set_server_status(alive, latency, {});
    QCOMPARE(row.dot_color(), QColor(color));
    QCOMPARE(row.status_line(), status);
    // Takes what follows the first separator, so "Japan · 12 ms" gives "12 ms". The popup need not
    // hold the whole line, but it must hold the state.
    QVERIFY(row.popup_html().contains(status.section(QStringLiteral(" · "), 1)));
    // Rows of other plans ignore both.
    SubRow other(plan(QStringLiteral("o"), QStringLiteral("o"), "cost", 1), u("其他"), lang, TODAY);
    other.set_server_status(false, -1, {});
    other.set_server_country(QStringLiteral("jp"));
    QCOMPARE(other.status_text(), QString());
    QCOMPARE(other.country_code(), QString());
}

// A server plan whose name is no host is never pinged: its dot shows the
// monitor's grey for no valid address, not green.
void PlanRowsTest::server_dot_before_any_result_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("color");
    QTest::newRow("host") << QStringLiteral("vps-1.example.org") << SERVER_ONLINE_COLOR;
    // Blanks around an address are ignored when deciding whether the name is a host; blanks inside
    // it, as in the next case, rule it out.
    QTest::newRow("address with blanks around") << QStringLiteral(" 203.0.113.7 ") << SERVER_ONLINE_COLOR;
    QTest::newRow("words") << QStringLiteral("My VPS") << SERVER_NO_ADDRESS_COLOR;
    QTest::newRow("an option") << QStringLiteral("-f") << SERVER_NO_ADDRESS_COLOR;
    QTest::newRow("empty") << QString() << SERVER_NO_ADDRESS_COLOR;
}

void PlanRowsTest::server_dot_before_any_result()
{
    QFETCH(QString, name);
    QFETCH(QString, color);
    // Ties the row's grey to the monitor card's idle colour, so changing one constant without the
    // other fails here.
    QCOMPARE(QColor(QLatin1String(SERVER_NO_ADDRESS_COLOR)), QColor(QLatin1String(MONITOR_DOT_IDLE)));
    SubRow row(
        plan(QStringLiteral("s"), name, "cost", 1, "USD", u("服务器")), u("服务器"), QStringLiteral("en"), TODAY);
    QVERIFY(row.is_server());
    QCOMPARE(row.dot_color(), QColor(color));
}

void PlanRowsTest::popup_follows_the_pointer()
{
    // Both rows use this one popup, so what one row leaves visible can affect the checks on the
    // other.
    InstantInfoPopup* popup = _subrow_info_popup();
    SubscriptionItem noted = plan(QStringLiteral("n"), QStringLiteral("Noted"), "cost", 1);
    noted.notes = QStringLiteral("renews with the card");
    SubRow with_notes(noted, u("其他"), QStringLiteral("en"), TODAY);
    SubRow without(
        plan(QStringLiteral("p"), QStringLiteral("Plain"), "cost", 1), u("其他"), QStringLiteral("en"), TODAY);
    QCOMPARE(without.popup_html(), QString());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&with_notes, &enter);
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->label()->text(), QStringLiteral("renews with the card"));
    // The row's own tooltip stays empty, or Qt would show a second box with the popup.
    QVERIFY(with_notes.toolTip().isEmpty());

    // A row without notes shows nothing; leaving any row hides the popup.
    popup->hide_now();
    QApplication::sendEvent(&without, &enter);
    QVERIFY(!popup->isVisible());
    QApplication::sendEvent(&with_notes, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&without, &leave);
    // Leaving starts the hiding but does not finish it at once, so the final state is waited for.
    // By contrast, hide_now() above takes effect immediately.
    QVERIFY(popup->is_hiding());
    QTRY_VERIFY(!popup->isVisible());
}

void PlanRowsTest::drag_and_menu_gestures_data()
{
    QTest::addColumn<bool>("cancelled_row");
    QTest::newRow("plan row") << false;
    QTest::newRow("cancelled row") << true;
}

void PlanRowsTest::drag_and_menu_gestures()
{
    QFETCH(bool, cancelled_row);
    const SubscriptionItem item = plan(QStringLiteral("id-1"), QStringLiteral("Row"), "cost", 1);
    // Both row types are held through their common base QFrame, which declares neither signal. The
    // spies therefore look the signals up by their text form at run time, and both classes must
    // keep the same signatures.
    std::unique_ptr<QFrame> row;
    if (cancelled_row)
        row = std::make_unique<CancelledSubRow>(item, QStringLiteral("en"));
    else
        row = std::make_unique<SubRow>(item, u("其他"), QStringLiteral("en"), TODAY);
    row->resize(300, 30);
    QSignalSpy drags(row.get(), SIGNAL(drag_requested()));
    QSignalSpy menus(row.get(), SIGNAL(menu_requested(QString, QPoint)));
    // The threshold comes from the application's settings, so the moves are measured against it
    // and not against fixed pixels. With a distance of 10, a move of 9 starts nothing and a move
    // of 10 starts the drag.
    const int distance = QApplication::startDragDistance();
    const QPoint start(40, 10);

    // A short drag starts nothing.
    send_mouse(row.get(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send_mouse(row.get(), QEvent::MouseMove, start + QPoint(distance - 1, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(drags.count(), 0);
    // Far enough, it does.
    send_mouse(row.get(), QEvent::MouseMove, start + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(drags.count(), 1);
    // Ends the left press, so the right-button part starts without a drag in progress.
    send_mouse(row.get(), QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    // A right press asks for the menu and never drags.
    send_mouse(row.get(), QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
    send_mouse(row.get(), QEvent::MouseMove, start + QPoint(3 * distance, 0), Qt::NoButton, Qt::RightButton);
    QCOMPARE(drags.count(), 1);
    QCOMPARE(menus.count(), 1);
    QCOMPARE(menus.first().first().toString(), QStringLiteral("id-1"));
}

void PlanRowsTest::cancelled_row()
{
    SubscriptionItem item = plan(QStringLiteral("c"), QStringLiteral("Old"), "cost", 1);
    // The end date is stored as text and shown unchanged in either language.
    item.end_date = QStringLiteral("2024-02-29");
    CancelledSubRow zh(item, QStringLiteral("zh"));
    QVERIFY(zh.name_label()->font().strikeOut());
    QCOMPARE(zh.end_label()->text(), QStringLiteral("2024-02-29"));
    QCOMPARE(zh.resume_button()->toolTip(), u("重新订阅"));
    QCOMPARE(zh.delete_button()->toolTip(), u("删除记录"));
    CancelledSubRow en(item, QStringLiteral("en"));
    QCOMPARE(en.resume_button()->toolTip(), QStringLiteral("Re-subscribe"));
    QCOMPARE(en.delete_button()->toolTip(), QStringLiteral("Delete record"));
    QSignalSpy resume(&en, &CancelledSubRow::resubscribe_requested);
    QSignalSpy remove(&en, &CancelledSubRow::delete_requested);
    en.resume_button()->click();
    en.delete_button()->click();
    QCOMPARE(resume.first().first().toString(), QStringLiteral("c"));
    QCOMPARE(remove.first().first().toString(), QStringLiteral("c"));
}

// Builds the QApplication that widgets need and runs the slots. The include below brings in the
// meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(PlanRowsTest)
#include "test_plan_rows.moc"
