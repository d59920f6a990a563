// The mini rate card: live conversion from the active row, what leaves rows
// unchanged, the rows it builds and the currency dialog.

#include "dashboard/mini_rate_card.h"
#include "widgets/focus_line_edit.h"
#include "widgets/searchable_pickers.h"
#include "widgets/ui_texts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace zorv;

namespace {

// Reads the literal as UTF-8, which the Chinese texts below need.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// USD 1.1 and JPY 165 per EUR; CNY 7.8.
ExchangeSnapshot snapshot()
{
    // Amounts go through the euro: 10 USD is 10 / 1.1 * 165 = 1,500 JPY and 10 / 1.1 * 7.8 = 70.91
    // CNY. These results return in most of the tests below. GBP, AED and XAU have no rate here on
    // purpose.
    ExchangeSnapshot s;
    s.eur_rates.set(u("EUR"), 1.0);
    s.eur_rates.set(u("USD"), 1.1);
    s.eur_rates.set(u("JPY"), 165.0);
    s.eur_rates.set(u("CNY"), 7.8);
    return s;
}

// The texts in the order of the rows, exactly as displayed, so grouping commas and decimals are
// compared too.
QStringList amounts_of(const MiniRateCard& card)
{
    QStringList texts;
    for (const MiniRow* row : card.rows())
        texts << row->amount_text();
    return texts;
}

QStringList codes_of(const MiniRateCard& card)
{
    QStringList codes;
    for (const MiniRow* row : card.rows())
        codes << row->code();
    return codes;
}

// The user replaces a row's text by pasting (or clears it).
void type_into(MiniRow* row, const QString& text)
{
    // Focus comes first, because it makes the row the base of the conversion. Selecting everything
    // then lets the paste replace the old text rather than add to it.
    FocusLineEdit* edit = row->amount_edit();
    edit->setFocus();
    edit->selectAll();
    // There is nothing to paste for an empty text, so a key press deletes the selection instead.
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
        return;
    }
    // A paste arrives as one edit. Typed key by key, "1a" or "1e400" would first convert the valid
    // "1" and change the other rows, which would spoil the tests of input that converts nothing.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
}

// A shown card with USD and JPY, rates and two decimals. It is on screen because the tests move
// the keyboard focus between its fields.
struct Card
{
    Card()
    {
        card.set_currencies({u("USD"), u("JPY")}, {});
        card.set_snapshot(snapshot());
        card.set_decimal_places(2);
        card.resize(300, 200);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
    }
    // Looks the row up on each call, since set_currencies can change which rows there are. A
    // pointer kept across such a call should not be relied on.
    MiniRow* row(int i) const { return card.rows().at(i); }
    MiniRateCard card;
};

}  // namespace

class MiniRateCardTest : public QObject
{
    Q_OBJECT

private slots:
    // USD is the base in each case, at 150 JPY to the dollar. The decimals are held between 1 and
    // 8, so 0 acts as 1 and 9 as 8.
    void conversion_data()
    {
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("jpy");
        QTest::newRow("2 places") << 2 << u("10") << u("1,500.00");
        QTest::newRow("1 place") << 1 << u("10") << u("1,500.0");
        QTest::newRow("commas read as thousands") << 2 << u("1,000") << u("150,000.00");
        QTest::newRow("0 places show one") << 0 << u("10") << u("1,500.0");
        QTest::newRow("9 places show 8") << 9 << u("10") << u("1,500.00000000");
        QTest::newRow("surrounding blanks") << 2 << u(" 10 ") << u("1,500.00");
    }

    void conversion()
    {
        QFETCH(int, places);
        QFETCH(QString, typed);
        QFETCH(QString, jpy);
        Card c;
        c.card.set_decimal_places(places);
        type_into(c.row(0), typed);
        // Only the other row is rewritten. The typed text stays as it was entered, with its commas
        // or blanks, so that the field does not change under the user's cursor.
        QCOMPARE(c.row(1)->amount_text(), jpy);
        QCOMPARE(c.row(0)->amount_text(), typed);
        QCOMPARE(c.card.active_row(), c.row(0));
    }

    // The last case parses well but overflows on the way: 1e308 times 150 lies beyond the largest
    // double, about 1.8e308. The result has to be checked for being finite as well as the input.
    void input_that_converts_nothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("a letter") << u("1a");
        QTest::newRow("inf") << u("inf");
        QTest::newRow("nan") << u("nan");
        QTest::newRow("too large for a double") << u("1e400");
        QTest::newRow("converts beyond a double") << u("1e308");
    }

    void input_that_converts_nothing()
    {
        QFETCH(QString, typed);
        Card c;
        // Starts from a real conversion, so that the other row holds a value that can be told from
        // a fresh one. Bad input must leave it standing, neither cleared nor set to 0.
        type_into(c.row(0), u("10"));
        QCOMPARE(c.row(1)->amount_text(), u("1,500.00"));
        type_into(c.row(0), typed);
        QCOMPARE(c.row(0)->amount_text(), typed);
        QCOMPARE(c.row(1)->amount_text(), u("1,500.00"));
    }

    void focus_makes_a_row_the_base()
    {
        Card c;
        // Setting the currencies converts at once from the first row. The 330 given for JPY is
        // therefore replaced by 1,500.00, while the base keeps its "10" as given.
        c.card.set_currencies({u("USD"), u("JPY"), u("CNY")}, {{u("USD"), u("10")}, {u("JPY"), u("330")}});
        QCOMPARE(amounts_of(c.card), (QStringList {u("10"), u("1,500.00"), u("70.91")}));
        c.row(1)->amount_edit()->setFocus();
        // Waits, as the change of focus may reach the card only through the event loop.
        QTRY_COMPARE(c.card.active_row(), c.row(1));
        // 1,500 JPY -> USD and CNY, the former base overwritten too.
        QCOMPARE(amounts_of(c.card), (QStringList {u("10.00"), u("1,500.00"), u("70.91")}));
        // The index follows the focus. The old base is now a converted row, which is why its text
        // went from "10" to "10.00".
        QCOMPARE(c.card.get_active_index(), 1);
        QVERIFY(c.row(1)->is_active());
        QVERIFY(!c.row(0)->is_active());
    }

    void missing_rates_leave_rows_alone()
    {
        Card c;
        // AED has no rate in the snapshot, so its row keeps the 7 while JPY beside it is
        // converted. One missing rate does not stop the others.
        c.card.set_currencies({u("USD"), u("JPY"), u("AED")}, {{u("AED"), u("7")}});
        type_into(c.row(0), u("10"));
        QCOMPARE(amounts_of(c.card), (QStringList {u("10"), u("1,500.00"), u("7")}));

        // Without a rate for the base currency no row changes.
        ExchangeSnapshot no_usd;
        // JPY and AED could be converted into each other, but the base is USD, and without its
        // rate there is no way to the euro.
        no_usd.eur_rates.set(u("JPY"), 165.0);
        no_usd.eur_rates.set(u("AED"), 4.0);
        c.card.set_snapshot(no_usd);
        type_into(c.row(0), u("20"));
        QCOMPARE(amounts_of(c.card), (QStringList {u("20"), u("1,500.00"), u("7")}));

        // Without rates at all nothing changes either.
        c.card.set_snapshot(std::nullopt);
        // The typed text is still accepted without a snapshot; only the conversion is left out.
        type_into(c.row(0), u("30"));
        QCOMPARE(amounts_of(c.card), (QStringList {u("30"), u("1,500.00"), u("7")}));
    }

    // The list is cut to four before blank codes are dropped. In the second case GBP, in fifth
    // place, does not move up, and three rows remain.
    void rows_from_the_currencies_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("six show four") << QStringList {u("USD"), u("CNY"), u("EUR"), u("JPY"), u("GBP"), u("HKD")}
                                       << QStringList {u("USD"), u("CNY"), u("EUR"), u("JPY")};
        QTest::newRow("an empty one among the first four") << QStringList {
            u("USD"), u(" "), u("EUR"), u("JPY"), u("GBP")} << QStringList {u("USD"), u("EUR"), u("JPY")};
        QTest::newRow("none") << QStringList {} << QStringList {};
    }

    void rows_from_the_currencies()
    {
        QFETCH(QStringList, given);
        QFETCH(QStringList, shown);
        // This card gets no snapshot, so the amounts are the given ones, or "1" where none was
        // given, and no conversion covers them up.
        MiniRateCard card;
        card.set_currencies(given, {{u("EUR"), u("2.5")}});
        QCOMPARE(codes_of(card), shown);
        // Without rows there is no active row, so callers must expect a null pointer. The index
        // below still reads 0 then, and does not prove that a row exists.
        QCOMPARE(card.active_row(), shown.isEmpty() ? nullptr : card.rows().first());
        for (const MiniRow* row : card.rows())
            QCOMPARE(row->amount_text(), row->code() == u("EUR") ? u("2.5") : u("1"));
        QCOMPARE(card.get_active_index(), 0);
    }

    // Until set_translations is called the title is empty, but the button already has its Chinese
    // tooltip.
    void starts_with_the_defaults_and_chinese_tooltip()
    {
        MiniRateCard card;
        QCOMPARE(codes_of(card), (QStringList {u("USD"), u("CNY"), u("EUR"), u("JPY")}));
        QCOMPARE(amounts_of(card), (QStringList(4, u("1"))));
        QCOMPARE(card.title_label()->text(), QString());
        QCOMPARE(card.gear_button()->toolTip(), u("配置货币"));
        QVERIFY(!card.rows().first()->flag_label()->pixmap().isNull());
        card.set_translations(make_translator(u("en")), u("en"));
        QCOMPARE(card.title_label()->text(), u("Mini rates"));
        QCOMPARE(card.gear_button()->toolTip(), u("Configure currencies"));
    }

    // Amounts belong to the currency, not to the place of the row: one that stays keeps its text,
    // and a new one starts at "1". GBP stays at "1" in the first case because it has no rate to
    // convert with.
    void configuration_data()
    {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("picked");  // one per picker; empty: cancel
        QTest::addColumn<QStringList>("result");  // empty: nothing emitted
        QTest::addColumn<QStringList>("amounts");
        QTest::newRow("change one") << QStringList {u("USD"), u("JPY"), u("CNY")}
                                    << QStringList {u("USD"), u("GBP"), u("CNY")}
                                    << QStringList {u("USD"), u("GBP"), u("CNY")}
                                    << QStringList {u("10"), u("1"), u("70.91")};
        QTest::newRow("a duplicate drops a row")
            << QStringList {u("USD"), u("JPY"), u("CNY")} << QStringList {u("USD"), u("JPY"), u("USD")}
            << QStringList {u("USD"), u("JPY")} << QStringList {u("10"), u("1,500.00")};
        // USD goes and both picks are JPY, so a single row is left. It keeps its 1,500.00 and
        // becomes the base.
        QTest::newRow("the duplicate keeps its first place")
            << QStringList {u("USD"), u("JPY")} << QStringList {u("JPY"), u("JPY")} << QStringList {u("JPY")}
            << QStringList {u("1,500.00")};
        QTest::newRow("cancel") << QStringList {u("USD"), u("JPY")} << QStringList {} << QStringList {}
                                << QStringList {u("10"), u("1,500.00")};
    }

    void configuration()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, picked);
        QFETCH(QStringList, result);
        QFETCH(QStringList, amounts);
        Card c;
        c.card.set_currencies(shown, {{u("USD"), u("10")}});
        QSignalSpy changed(&c.card, &MiniRateCardBase::currencies_changed);
        // No dialog has -1 pickers, so the comparison below also fails if the runner was never
        // called.
        int pickers = -1;
        // Stands in for running the dialog modally, which would block the test. It works the real
        // buttons and pickers, and its return value tells the card whether to take over the
        // choice.
        c.card.set_dialog_runner([&](CurrencyConfigDialog& dialog) {
            pickers = int(dialog.pickers().size());
            if (picked.isEmpty()) {
                dialog.cancel_button()->click();
                return false;
            }
            for (int i = 0; i < picked.size(); ++i) {
                SearchableCurrencyPicker* picker = dialog.pickers().at(i);
                // Looks the entry up by its code. findData gives -1 for a code that is not listed,
                // which would clear the selection, so the cases must pick listed ones.
                picker->setCurrentIndex(picker->findData(picked.at(i)));
            }
            dialog.ok_button()->click();
            return dialog.result() == QDialog::Accepted;
        });
        c.card._open_config();
        QCOMPARE(pickers, int(shown.size()));
        if (result.isEmpty()) {
            // Cancelling must neither emit the signal nor touch the rows.
            QCOMPARE(changed.size(), 0);
            QCOMPARE(codes_of(c.card), shown);
        } else {
            // One signal for the whole change, carrying the list with duplicates already removed,
            // so a listener gets the same codes as the card shows.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.first().first().toStringList(), result);
            QCOMPARE(codes_of(c.card), result);
            QCOMPARE(c.card.active_row(), c.row(0));
        }
        QCOMPARE(amounts_of(c.card), amounts);
    }

    // Korean has no texts of its own in this dialog and gets the English ones.
    void dialog_texts_and_unlisted_currency_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("zh") << u("zh") << u("配置汇率货币") << u("确定") << u("取消");
        QTest::newRow("en") << u("en") << u("Configure Currencies") << u("OK") << u("Cancel");
        QTest::newRow("ko") << u("ko") << u("Configure Currencies") << u("OK") << u("Cancel");
    }

    void dialog_texts_and_unlisted_currency()
    {
        QFETCH(QString, lang);
        QFETCH(QString, title);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        // The dialog is never shown or run; _confirm alone sets the result and the chosen list.
        CurrencyConfigDialog dialog({u("XAU"), u("JPY")}, lang);
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialog.ok_button()->text(), ok);
        QCOMPARE(dialog.cancel_button()->text(), cancel);
        QCOMPARE(dialog.pickers().size(), 2);
        // A currency the picker does not list opens on USD, and OK keeps USD.
        QCOMPARE(dialog.pickers().at(0)->current_code(), u("USD"));
        // The replacement of the unlisted code stays within its own picker, and the second one
        // keeps its place and value.
        QCOMPARE(dialog.pickers().at(1)->current_code(), u("JPY"));
        dialog._confirm();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosen(), std::optional<QStringList>(QStringList {u("USD"), u("JPY")}));
    }

    // Amounts are handed out as the displayed texts, commas included, and not as numbers: 1,234.5
    // * 150 gives "185,175.00". Code that reads them back must accept the grouping, as the card
    // does for typed text.
    void stored_amounts_are_what_the_fields_hold()
    {
        Card c;
        type_into(c.row(0), u("1,234.5"));
        QCOMPARE(
            c.card.get_amounts(), (QMap<QString, QString> {{u("USD"), u("1,234.5")}, {u("JPY"), u("185,175.00")}}));
    }
};

// Supplies main() with an application object, which must exist before a test creates a widget or
// uses the clipboard.
QTEST_MAIN(MiniRateCardTest)
#include "test_mini_rate_card.moc"
