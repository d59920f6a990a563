/*
 * Drives a complete main window against a state file in a test fixture and checks what it shows
 * and what it saves. Most tests build a Harness, which writes the starting JSON before the window
 * is constructed, then type, call slots or close the window and read the file back. The number of
 * state writes is checked along with the contents, so both a lost save and a superfluous one are
 * noticed. Restart tests open a second window on the same file. Rates are handed in through
 * _on_rates_updated, with amounts converted from the active row into the others.
 */
#include "dashboard/iso_date_picker.h"
#include "shell/clock_row.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell/world_clock_page.h"
#include "shell_test_util.h"
#include "widgets/focus_line_edit.h"
#include "widgets/reorderable_container.h"
#include "widgets/searchable_pickers.h"
#include "widgets/status_line_label.h"
#include "widgets/tab_switcher.h"
#include "widgets/title_bar.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace zorv;
using namespace Qt::StringLiterals;

// Prints the actual JSON when the comparison fails. The first argument appears twice in the
// expansion, so it should have no side effects. Like QVERIFY2 it returns from the enclosing
// function on failure, so inside a helper it would end only that helper.
#define JSON_EQ(actual, expected) QVERIFY2((actual) == (expected), (actual).dump().c_str())

namespace {

// One window with its own fixture. The quit callback captures this, so a Harness has to stay at
// the address where it was built.
struct Harness
{
    explicit Harness(
        const QByteArray& state = {}, std::optional<QString> launch = std::nullopt, std::optional<bool> tray = false)
    {
        // The file has to exist before the window is constructed, because the constructor reads
        // it. An empty state writes no file and so gives a first start.
        if (!state.isEmpty())
            fixture.write_state(state);
        MainWindowOptions options;
        options.tray_available = tray;
        // Quitting is counted instead of ending the application, so a test can go on checking the
        // window afterwards.
        options.quit = [this] { ++quits; };
        window = std::make_unique<MainWindow>(launch, nullptr, options);
    }
    MainWindow& w() { return *window; }
    CurrencyRow* row(int i) { return window->rows.at(i); }
    QString amount(int i) { return window->rows.at(i)->amount_edit->text(); }
    // Replaces the row's text by typing, as the user does.
    void type(int i, const QString& text)
    {
        FocusLineEdit* edit = window->rows.at(i)->amount_edit;
        edit->selectAll();
        // Typing an empty string sends no keys and would leave the selected text in place, so
        // clearing takes a Backspace on the selection.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    // Puts the whole text in at once, as pasting does.
    void paste(int i, const QString& text)
    {
        FocusLineEdit* edit = window->rows.at(i)->amount_edit;
        edit->setText(text);
        // setText does not emit textEdited, which Qt keeps for edits by the user, so the signal is
        // sent by hand to start the conversion.
        emit edit->textEdited(text);
    }

    // Declared before the window, so it is built first and destroyed last: the window has its
    // fixture for its whole life.
    test::ShellFixture fixture;
    std::unique_ptr<MainWindow> window;
    int quits = 0;
};

// USD is active with 1 while the other two start at 0, so a converted amount is easy to tell from
// an untouched one.
const QByteArray THREE_ROWS = R"({"rows": [{"code": "USD", "amount": "1"}, {"code": "JPY", "amount": "0"},
    {"code": "EUR", "amount": "0"}], "active_index": 0})";

// The same three rows with a chosen number of decimals. The JSON is joined from pieces because a
// raw string cannot take in the number.
QByteArray three_rows_with_places(int places)
{
    return QByteArray(R"({"settings": {"decimal_places": )") + QByteArray::number(places)
        + R"(}, "rows": [{"code": "USD", "amount": "1"}, {"code": "JPY", "amount": "0"},
        {"code": "EUR", "amount": "0"}], "active_index": 0})";
}

}  // namespace

class MainWindowTest final : public QObject
{
    Q_OBJECT
private slots:
    // With no state file and no launch language, the window starts in Chinese on the rate tab,
    // with USD as the active row holding 1. The window itself stays hidden until it is shown or
    // started.
    void first_start_defaults()
    {
        Harness h;
        MainWindow& w = h.w();
        QCOMPARE(w.rows.size(), 18);
        QCOMPARE(w.rows.first()->code(), u"USD"_s);
        QCOMPARE(h.amount(0), u"1"_s);
        QCOMPARE(h.amount(1), u"0"_s);
        QCOMPARE(w.active_row, w.rows.first());
        QVERIFY(w.rows.first()->is_active());
        QCOMPARE(w.language_code, u"zh"_s);
        QCOMPARE(w.active_tab(), u"rate"_s);
        QCOMPARE(w._content_stack->currentIndex(), 1);
        QCOMPARE(w._clock_page->city_ids().size(), 57);
        QCOMPARE(w._clock_page->rows().size(), 57);
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!w.isVisible());
        // Construction wrote the file once; it holds no geometry yet.
        QCOMPARE(w.state_write_count(), 1);
        const Json saved = h.fixture.read_state();
        QCOMPARE(saved["rows"].size(), std::size_t(18));
        QVERIFY(!saved.contains("window"));
        JSON_EQ(saved["world_clock"]["active_tab"], Json("rate"));
    }

    // The launch language applies when the file names none. A saved language wins over it: en in
    // the file beats de from the launch.
    void launch_language_and_saved_language()
    {
        {
            Harness h({}, u"de"_s);
            QCOMPARE(h.w().language_code, u"de"_s);
            QCOMPARE(h.w().section_title->text(), translate(u"de"_s, u"currency_list"_s));
        }
        {
            Harness h(R"({"settings": {"language": "en"}})", u"de"_s);
            QCOMPARE(h.w().language_code, u"en"_s);
            QCOMPARE(h.w().section_title->text(), u"Currencies"_s);
        }
    }

    // An index past the end is pulled back to the last row, so 99 with three rows selects row 2.
    // An entry without an amount gets 0, and a code such as XYZ is kept rather than dropped.
    void restores_rows_and_active_index()
    {
        Harness h(R"({"active_index": 99, "rows": [{"code": "JPY"}, {"code": "GBP", "amount": "12"},
            {"code": "XYZ", "amount": "3"}]})");
        MainWindow& w = h.w();
        QCOMPARE(w.rows.size(), 3);
        QCOMPARE(w.rows[0]->code(), u"JPY"_s);
        QCOMPARE(h.amount(0), u"0"_s);
        QCOMPARE(w.rows[2]->code(), u"XYZ"_s);
        QCOMPARE(w.active_row, w.rows[2]);
    }

    // Amounts go through the euro: typed / 1.08 gives euros, and times 162.3 gives yen. For 1 that
    // is 0.9259 and 150.2778, shown as 0.9 and 150.3 with one place or 0.93 and 150.28 with two.
    void conversion_data()
    {
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("jpy");
        QTest::addColumn<QString>("eur");
        QTest::newRow("one place") << 1 << u"1"_s << u"150.3"_s << u"0.9"_s;
        QTest::newRow("two places") << 2 << u"1"_s << u"150.28"_s << u"0.93"_s;
        QTest::newRow("thousands separator") << 2 << u"1,000"_s << u"150,277.78"_s << u"925.93"_s;
        QTest::newRow("exponent") << 2 << u"1e3"_s << u"150,277.78"_s << u"925.93"_s;
        // An empty field and a lone dot count as zero and overwrite the other rows, while a lone
        // minus or letters leave them alone.
        QTest::newRow("cleared field converts zero") << 1 << QString() << u"0.0"_s << u"0.0"_s;
        QTest::newRow("lone dot converts zero") << 1 << u"."_s << u"0.0"_s << u"0.0"_s;
        QTest::newRow("negative") << 1 << u"-2"_s << u"-300.6"_s << u"-1.9"_s;
        QTest::newRow("lone minus converts nothing") << 1 << u"-"_s << u"kept"_s << u"kept"_s;
        QTest::newRow("letters convert nothing") << 1 << u"abc"_s << u"kept"_s << u"kept"_s;
        // 1e308 / 1.08 * 162.3 exceeds the range of a double, so the yen row keeps its text. The
        // euro result, about 9.26e307, still fits; the star leaves that row unchecked.
        QTest::newRow("overflow converts nothing") << 1 << u"1e308"_s << u"kept"_s << u"*"_s;
    }
    void conversion()
    {
        QFETCH(int, places);
        QFETCH(QString, typed);
        QFETCH(QString, jpy);
        QFETCH(QString, eur);
        Harness h(three_rows_with_places(places));
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"JPY", 162.3}}));
        // The marker text goes in after the rates, since the rate update converts by itself and
        // would overwrite it. Whatever still reads "kept" at the end was not touched by the edit.
        h.row(1)->set_amount_text(u"kept"_s);
        h.row(2)->set_amount_text(u"kept"_s);
        h.paste(0, typed);
        QCOMPARE(h.amount(0), typed);  // the typed text itself is never rewritten
        QCOMPARE(h.amount(1), jpy);
        if (eur != u"*"_s)
            QCOMPARE(h.amount(2), eur);
    }

    // A keystroke can change the active row, its text and the converted rows at once, yet all of
    // that has to reach the file as a single write.
    void one_write_per_keystroke()
    {
        Harness h(THREE_ROWS);
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"JPY", 162.3}}));
        // Counted after the rates have arrived, so that writes from construction or the update do
        // not blur the result.
        const int before = h.w().state_write_count();
        h.row(1)->amount_edit->selectAll();
        QTest::keyClicks(h.row(1)->amount_edit, u"5"_s);  // makes JPY active and converts
        QCOMPARE(h.w().active_row, h.row(1));
        QCOMPARE(h.w().state_write_count(), before + 1);
        QTest::keyClicks(h.row(1)->amount_edit, u"x"_s);  // does not parse: still one write
        QCOMPARE(h.w().state_write_count(), before + 2);
        const Json saved = h.fixture.read_state();
        JSON_EQ(saved["active_index"], Json(1));
        // The text is stored as typed, even though "5x" is not a number and converts nothing.
        JSON_EQ(saved["rows"][1]["amount"], Json("5x"));
    }

    void active_row_without_positive_rate_converts_nothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<double>("rate");  // 0: the source does not list it
        QTest::newRow("not listed") << u"XYZ"_s << 0.0;
        // Negative zero compares equal to 0.0 but has its sign bit set. That lets this row put a
        // real zero rate into the snapshot, while plain 0.0 means that no entry is made.
        QTest::newRow("zero rate") << u"XYZ"_s << -0.0;
        // Used as it stands, this rate would turn 3 into 3 / -5 * 162.3 = -97.38 in the yen row.
        QTest::newRow("negative rate") << u"XYZ"_s << -5.0;
    }
    void active_row_without_positive_rate_converts_nothing()
    {
        QFETCH(QString, code);
        QFETCH(double, rate);
        Harness h(R"({"rows": [{"code": "XYZ", "amount": "1"}, {"code": "JPY", "amount": "7"}]})");
        ExchangeSnapshot snapshot = test::make_snapshot({{"USD", 1.08}, {"JPY", 162.3}});
        // The sign test is needed because -0.0 != 0.0 is false; without it the zero rate row would
        // repeat the case of the unlisted currency.
        if (rate != 0.0 || std::signbit(rate))
            snapshot.eur_rates.set(code, rate);
        h.w()._on_rates_updated(snapshot);
        h.type(0, u"3"_s);
        // The yen row keeps its 7 because the active currency has nothing to divide by. The
        // missing-rate mark goes to the XYZ row, not to the yen row, which has a rate.
        QCOMPARE(h.amount(1), u"7"_s);
        QVERIFY(h.row(0)->is_rate_missing());
        QCOMPARE(h.row(0)->toolTip(), h.w().t(u"rate_missing_tooltip"_s));
        QVERIFY(!h.row(1)->is_rate_missing());
        // A target without a positive rate keeps its text and is marked.
        h.type(1, u"1"_s);
        QCOMPARE(h.amount(0), u"3"_s);
    }

    // Marks follow the latest snapshot and are lifted again when a rate turns up. EUR is not
    // passed in either snapshot and still converts, 1 / 1.08 = 0.9, so its row is not marked.
    void rows_without_rates_are_marked_until_they_have_one()
    {
        Harness h(THREE_ROWS);
        QVERIFY(!h.row(1)->is_rate_missing());  // no snapshot yet: nothing marked
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}}));
        QVERIFY(h.row(1)->is_rate_missing());
        QVERIFY(!h.row(2)->is_rate_missing());
        QCOMPARE(h.amount(2), u"0.9"_s);
        // Without a rate the old text stays; it is not blanked or set to a converted zero.
        QCOMPARE(h.amount(1), u"0"_s);
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"JPY", 162.3}}));
        QVERIFY(!h.row(1)->is_rate_missing());
        QCOMPARE(h.amount(1), u"150.3"_s);
    }

    void the_only_row_cannot_be_removed()
    {
        Harness h(R"({"rows": [{"code": "USD", "amount": "1"}]})");
        // Removal is called directly, so the window itself has to refuse it. The row list and the
        // container are both checked because they have to stay in step.
        h.w()._remove_row(h.row(0));
        QCOMPARE(h.w().rows.size(), 1);
        QCOMPARE(h.w().rows_container->rows().size(), 1);
    }

    // Typing 2 into EUR makes it active and sets USD to 2.16, shown as 2.2. When that row goes,
    // USD takes over and the yen row is computed again from it: 2.2 / 1.08 * 162.3 = 330.6, where
    // 2.16 would have given 324.6.
    void removing_the_active_row_makes_the_first_active()
    {
        Harness h(THREE_ROWS);
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"JPY", 162.3}}));
        h.type(2, u"2"_s);
        // Kept for the comparison and the call only; the pointer should not be used once
        // _remove_row has taken the row away.
        CurrencyRow* removed = h.row(2);
        QCOMPARE(h.w().active_row, removed);
        h.w()._remove_row(removed);
        QCOMPARE(h.w().rows.size(), 2);
        QCOMPARE(h.w().active_row, h.row(0));
        QVERIFY(h.row(0)->is_active());
        QCOMPARE(h.amount(0), u"2.2"_s);
        QCOMPARE(h.amount(1), u"330.6"_s);  // recomputed from the shown, rounded USD amount
        const Json saved = h.fixture.read_state();
        QCOMPARE(saved["rows"].size(), std::size_t(2));
    }

    // Currencies may repeat between rows. A new row and a changed currency both take their amount
    // from the active USD row: 1 / 1.08 * 0.86 = 0.796, shown as 0.8.
    void adding_rows_and_changing_currency()
    {
        Harness h(THREE_ROWS);
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"JPY", 162.3}, {"GBP", 0.86}}));
        CurrencyRow* added = h.w().add_row(u"USD"_s, u"0"_s, false);
        QCOMPARE(h.w().rows.size(), 4);
        QCOMPARE(added->code(), u"USD"_s);
        QCOMPARE(h.amount(3), u"1.0"_s);  // a second USD row of its own, converted at once
        // Changing a passive row's currency converts into it.
        const int gbp = h.row(2)->currency_picker->findData(u"GBP"_s);
        // findData returns -1 when the code is absent, and setting that index would clear the
        // selection instead of choosing GBP.
        QVERIFY(gbp >= 0);
        h.row(2)->currency_picker->setCurrentIndex(gbp);
        QCOMPARE(h.row(2)->code(), u"GBP"_s);
        QCOMPARE(h.amount(2), u"0.8"_s);
        JSON_EQ(h.fixture.read_state()["rows"][2]["code"], Json("GBP"));
    }

    // USD, JPY, EUR becomes EUR, USD, JPY. The saved active index therefore moves from 0 to 1,
    // since it has to follow the USD row and not the position.
    void reordering_rows_is_saved()
    {
        Harness h(THREE_ROWS);
        h.w().resize(800, 900);
        h.w().show();
        // The drag needs rows that are laid out on a visible window, so the test waits for
        // exposure first.
        QVERIFY(QTest::qWaitForWindowExposed(&h.w()));
        CurrencyRow* last = h.row(2);
        test::play_reorder_drag(
            h.w().rows_container, [last] { emit last->drag_requested(last); }, 1);
        QCOMPARE(h.w().rows.first(), last);
        const Json saved = h.fixture.read_state();
        JSON_EQ(saved["rows"][0]["code"], Json("EUR"));
        JSON_EQ(saved["active_index"], Json(1));  // the active row stays the same row
    }

    // The line is built from a status head, the update time and the source link. Without a
    // snapshot the head stands alone. Chinese, Japanese and Korean give the day without a month,
    // while the other languages put the month name before it.
    void status_line_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("with_snapshot");
        QTest::addColumn<QString>("expected");  // {link} stands for the data-source anchor
        QTest::newRow("zh cache") << u"zh"_s << u"cache"_s << true << u"缓存 | 最后更新于：5日 14:07 | {link}"_s;
        QTest::newRow("en cache") << u"en"_s << u"cache"_s << true << u"Cache | Last updated: Mar 5, 14:07 | {link}"_s;
        QTest::newRow("en updated") << u"en"_s << u"updated"_s << true << u"Last updated: Mar 5, 14:07 | {link}"_s;
        QTest::newRow("ja offline") << u"ja"_s << u"offline"_s << true
                                    << translate(u"ja"_s, u"status_offline"_s) + u" | 最終更新：5日 14:07 | {link}"_s;
        QTest::newRow("ko updating") << u"ko"_s << u"updating"_s << true
                                     << translate(u"ko"_s, u"status_updating"_s) + u" | "_s
                + translate(u"ko"_s, u"last_updated_prefix"_s) + u"5일 14:07 | {link}"_s;
        // The month in the interface language; the amounts keep their own forms.
        QTest::newRow("de cache") << u"de"_s << u"cache"_s << true
                                  << translate(u"de"_s, u"status_cache"_s)
                + u" | Zuletzt aktualisiert: März 5, 14:07 | {link}"_s;
        QTest::newRow("fr updated") << u"fr"_s << u"updated"_s << true
                                    << u"Dernière mise à jour : mars 5, 14:07 | {link}"_s;
        QTest::newRow("en waiting without rates") << u"en"_s << u"waiting"_s << false << u"Waiting"_s;
        QTest::newRow("en updating without rates") << u"en"_s << u"updating"_s << false << u"Updating"_s;
        QTest::newRow("en error without rates") << u"en"_s << u"error"_s << false << u"Error"_s;
        // An unknown status has no head of its own and leaves time and link standing, just as
        // "updated" does.
        QTest::newRow("en unknown status")
            << u"en"_s << u"strange"_s << true << u"Last updated: Mar 5, 14:07 | {link}"_s;
        // This message replaces the whole line, so time and link are left out even though a
        // snapshot is present.
        QTest::newRow("zh wise token alone")
            << u"zh"_s << u"wise_no_token"_s << true << translate(u"zh"_s, u"wise_token_missing"_s);
    }
    void status_line()
    {
        QFETCH(QString, lang);
        QFETCH(QString, status);
        QFETCH(bool, with_snapshot);
        QFETCH(QString, expected);
        // The language goes in through the state file, so the window is built in it from the start
        // and needs no retranslation.
        Harness h(QByteArray(R"({"settings": {"language": ")") + lang.toUtf8() + "\"}}");
        if (with_snapshot)
            h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}}));
        h.w()._on_status_changed(status, u"info"_s);
        const QString link = u"<a href=\"https://rates.example/info\" style=\"color: #8fb8ff; text-decoration: "
                             "none;\">"_s
            + translate(lang, u"data_attribution"_s) + u"</a>"_s;
        expected.replace(u"{link}"_s, link);
        // The label holds rich text: all words around the link have to be escaped, while the
        // anchor itself stays markup. The expected text is therefore escaped as a whole and the
        // escaped anchor swapped back.
        QCOMPARE(h.w()._rate_meta_label->full_text(), expected.toHtmlEscaped().replace(link.toHtmlEscaped(), link));
        // A failed fetch counts as offline too; the other statuses in the table, unknown ones
        // included, do not.
        QCOMPARE(h.w().is_offline(), status == u"offline"_s || status == u"error"_s);
    }

    // When the time cannot be read, time and link are both dropped. "Cache" still has a head to
    // show, but "updated" has none, which would leave the line empty, so two dashes take its
    // place.
    void unreadable_update_time_shows_the_head_only()
    {
        Harness h(R"({"settings": {"language": "en"}})");
        h.w()._on_rates_updated(test::make_snapshot({{"USD", 1.08}}, u"yesterday"_s));
        h.w()._on_status_changed(u"cache"_s, u"cache"_s);
        QCOMPARE(h.w()._rate_meta_label->full_text(), u"Cache"_s);
        h.w()._on_status_changed(u"updated"_s, u"success"_s);
        QCOMPARE(h.w()._rate_meta_label->full_text(), u"--"_s);
    }

    // The saved tab is hidden, so the window opens on the first visible one in the saved order,
    // here clock. The page index belongs to the tab and not to its position in the bar: clock is
    // page 0 although it is listed second.
    void hidden_active_tab_falls_back()
    {
        Harness h(R"({"world_clock": {"active_tab": "dashboard", "title_tabs": {"order": ["dashboard", "clock",
            "rate", "prompts"], "visibility": {"dashboard": false}}}})");
        QCOMPARE(h.w().active_tab(), u"clock"_s);
        QCOMPARE(h.w()._content_stack->currentIndex(), 0);
        QCOMPARE(h.w().title_bar->tab_switch->tabs(), (QStringList {u"clock"_s, u"rate"_s, u"prompts"_s}));

        // Hiding the shown tab moves to the first visible one; switching to a hidden one too.
        TitleTabConfig config = h.w().title_tab_config();
        config.visibility[u"clock"_s] = false;
        // With dashboard and clock both hidden, rate is the first tab left, so the window moves
        // there.
        h.w()._apply_title_tab_config(config);
        QCOMPARE(h.w().active_tab(), u"rate"_s);
        h.w()._switch_tab(u"dashboard"_s);
        QCOMPARE(h.w().active_tab(), u"rate"_s);
        h.w()._switch_tab(u"prompts"_s);
        QCOMPARE(h.w().active_tab(), u"prompts"_s);
        QCOMPARE(h.w()._content_stack->currentIndex(), 3);
        // An unknown name does not leave the window on prompts; it leads to rate, and that choice
        // is saved.
        h.w()._switch_tab(u"nonsense"_s);
        QCOMPARE(h.w().active_tab(), u"rate"_s);
        JSON_EQ(h.fixture.read_state()["world_clock"]["active_tab"], Json("rate"));
    }

    // At least one tab has to remain, so rate is shown against its own setting when all four are
    // switched off.
    void all_tabs_hidden_shows_rate()
    {
        Harness h(R"({"world_clock": {"active_tab": "clock", "title_tabs": {"visibility": {"clock": false,
            "rate": false, "dashboard": false, "prompts": false}}}})");
        QCOMPARE(h.w().active_tab(), u"rate"_s);
        QCOMPARE(h.w().title_bar->tab_switch->tabs(), QStringList {u"rate"_s});
    }

    // With a tray, closing only hides the window, and the quit action is what ends the program.
    // Both save a position that is still waiting for the delayed geometry write.
    void close_to_tray_and_quit()
    {
        Harness h(R"({"window": {"x": 40, "y": 30, "width": 700, "height": 600}})", std::nullopt, true);
        MainWindow& w = h.w();
        QVERIFY(w.has_tray());
        w.start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(MainWindow::GEOMETRY_SAVE_DELAY_MS + 200);  // let the start settle
        // Moved just before closing: the close writes the place the debounce has not written yet.
        w.move(60, 50);
        // Taken after the start has settled and with no event loop run since the move, so the next
        // write can come only from the close.
        const int writes = w.state_write_count();
        QVERIFY(!w.close());  // refused: hidden into the tray
        QVERIFY(!w.isVisible());
        QVERIFY(!w.is_quitting());
        QCOMPARE(h.quits, 0);
        QCOMPARE(w.state_write_count(), writes + 1);
        // Compared with the position read back rather than with 60, because a window manager may
        // adjust where a window is placed.
        JSON_EQ(h.fixture.read_state()["window"]["x"], Json(w.x()));

        // A Trigger brings the hidden window back, Context leaves it as it is, and the DoubleClick
        // below hides it while it is visible.
        w._on_tray_activated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isVisible());
        QVERIFY(!w.isMinimized());
        w._on_tray_activated(QSystemTrayIcon::Context);
        QVERIFY(w.isVisible());
        w.move(80, 70);
        w._on_tray_activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w.isVisible());

        w.quit_action->trigger();
        QCOMPARE(h.quits, 1);
        QVERIFY(w.is_quitting());
        QVERIFY(!w.tray_icon->isVisible());
        // Hiding by double click and quitting add one write between them, for the move to the
        // second position. Together with the first close that makes two.
        QCOMPARE(w.state_write_count(), writes + 2);
        JSON_EQ(h.fixture.read_state()["window"]["x"], Json(w.x()));

        // Once quitting, a close is no longer caught; with nothing changed it writes nothing more.
        w.show();
        QVERIFY(w.close());
        // The accepted close calls the quit callback again: once from the action, once from here.
        QCOMPARE(h.quits, 2);
        QCOMPARE(w.state_write_count(), writes + 2);
    }

    // A tray exists here, but the setting forbids hiding into it, so the close is accepted and
    // quits at once.
    void close_without_tray_setting_quits()
    {
        Harness h(R"({"settings": {"minimize_to_tray_on_close": false}})", std::nullopt, true);
        h.w().show();
        QVERIFY(h.w().close());
        QCOMPARE(h.quits, 1);
        QVERIFY(h.w().is_quitting());
    }

    void close_without_a_system_tray_quits_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::newRow("close to tray on") << QByteArray(R"({"settings": {"minimize_to_tray_on_close": true}})");
        QTest::newRow("close to tray off") << QByteArray(R"({"settings": {"minimize_to_tray_on_close": false}})");
    }
    // Nothing could bring a hidden window back: closing saves the state and quits.
    void close_without_a_system_tray_quits()
    {
        QFETCH(QByteArray, state);
        Harness h(state, std::nullopt, false);
        MainWindow& w = h.w();
        QVERIFY(!w.has_tray());
        w.start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Moved just before closing: only the close itself can write the new place.
        w.move(70, 60);
        // No events are processed between the move and the close, so the delayed save cannot fire
        // in between and be mistaken for the write made by closing.
        const int writes = w.state_write_count();
        QVERIFY(w.close());
        QCOMPARE(h.quits, 1);
        QVERIFY(w.is_quitting());
        QVERIFY(!w.isVisible());
        QCOMPARE(w.state_write_count(), writes + 1);
        JSON_EQ(h.fixture.read_state()["window"]["x"], Json(w.x()));
        // The missing tray changes only the behaviour. The stored choice stays as the user left
        // it, so it applies again on a desktop that has a tray.
        JSON_EQ(h.fixture.read_state()["settings"]["minimize_to_tray_on_close"],
            parse_json(state).value()["settings"]["minimize_to_tray_on_close"]);
    }

    // A save is skipped when the state equals what the file already holds. This also covers the
    // first comparison after loading, so merely starting the program leaves the file alone.
    void unchanged_state_is_not_written_again()
    {
        Harness h;  // a first start writes the defaults once
        QCOMPARE(h.w().state_write_count(), 1);
        // Pending writes have to be finished before the file is read, or the bytes kept for
        // comparison could be incomplete.
        QVERIFY(h.w().flush_state_writes());
        const QByteArray first = test::read_file(h.fixture.state_path());
        // The next start finds the same state in the file and writes nothing.
        MainWindowOptions options;
        options.tray_available = false;
        MainWindow again(std::nullopt, nullptr, options);
        QCOMPARE(again.state_write_count(), 0);
        QCOMPARE(test::read_file(h.fixture.state_path()), first);
        // A real change is written.
        again.rows.at(1)->amount_edit->setText(u"5"_s);
        // setText alone is not a user edit; making the row active is what leads to the save, and
        // the counter shows one write for both changes.
        again.set_active_row(again.rows.at(1));
        QCOMPARE(again.state_write_count(), 1);
        JSON_EQ(h.fixture.read_state()["active_index"], Json(1));
    }

    void geometry_save_is_debounced()
    {
        Harness h(R"({"window": {"x": 40, "y": 30, "width": 700, "height": 600}})");
        MainWindow& w = h.w();
        w.start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Showing the window can itself move or resize it and start a delayed save. Waiting longer
        // than the delay lets that save finish before the count is taken.
        QTest::qWait(MainWindow::GEOMETRY_SAVE_DELAY_MS + 200);  // let the start settle
        const int before = w.state_write_count();
        // The moves come 100 ms apart, faster than the save delay, so they have to be gathered
        // into one write after the last of them.
        for (int i = 1; i <= 3; ++i) {
            w.move(40 + 10 * i, 30 + 5 * i);
            QTest::qWait(100);
        }
        QCOMPARE(w.state_write_count(), before);
        QTRY_COMPARE_WITH_TIMEOUT(w.state_write_count(), before + 1, 2000);
        // Waits through one more full delay to show that no second write follows.
        QTest::qWait(MainWindow::GEOMETRY_SAVE_DELAY_MS + 100);
        QCOMPARE(w.state_write_count(), before + 1);
        const Json window = h.fixture.read_state()["window"];
        // The saved place is that of the last move, read back from the window in case the window
        // manager adjusted it.
        JSON_EQ(window["x"], Json(w.x()));
        JSON_EQ(window["y"], Json(w.y()));
        JSON_EQ(window["width"], Json(700));
        JSON_EQ(window["maximized"], Json(false));
    }

    // Without saved geometry the window is 800 wide and 1104 high, cut to the free height of the
    // screen, so on a screen with 1040 free it is 1040 high. Both rectangles count their right and
    // bottom edges inclusively, so the edges can be compared directly.
    void first_start_snaps_to_the_bottom_right()
    {
        Harness h;
        h.w().start();
        QVERIFY(QTest::qWaitForWindowExposed(&h.w()));
        const QRect available = h.w().screen()->availableGeometry();
        QCOMPARE(h.w().width(), 800);
        QCOMPARE(h.w().height(), std::min(1104, available.height()));
        QCOMPARE(h.w().geometry().right(), available.right());
        QCOMPARE(h.w().geometry().bottom(), available.bottom());
        // A window in normal size is shaped by a mask. The maximised window in the next test has
        // none, so that it fills the screen to its corners.
        QVERIFY(!h.w().mask().isEmpty());
    }

    void saved_maximised_window_opens_maximised()
    {
        Harness h(R"({"window": {"maximized": true, "x": 5, "y": 6, "width": 640, "height": 600}})");
        h.w().start();
        QVERIFY(QTest::qWaitForWindowExposed(&h.w()));
        // The window system may report the maximised state after the window is exposed, so the
        // state is polled rather than read once.
        QTRY_VERIFY(h.w().isMaximized());
        QVERIFY(h.w().mask().isEmpty());
        QCOMPARE(h.w().title_bar->max_button->toolTip(), translate(u"zh"_s, u"maximize"_s));
        h.w().toggle_maximize_restore();
        QTRY_VERIFY(!h.w().isMaximized());
        QCOMPARE(h.w().title_bar->max_button->toolTip(), translate(u"zh"_s, u"maximize"_s));
        h.w().toggle_maximize_restore();
        QTRY_VERIFY(h.w().isMaximized());
        QCOMPARE(h.w().title_bar->max_button->toolTip(), translate(u"zh"_s, u"restore"_s));
    }

    void stay_on_top_toggle()
    {
        Harness h;
        h.w().show();
        const int writes = h.w().state_write_count();
        // Setting window flags again would hide and reshow the window, and here it would also cost
        // a needless write.
        h.w()._apply_stay_on_top(true);  // already in effect: nothing saved
        QCOMPARE(h.w().state_write_count(), writes);
        h.w()._apply_stay_on_top(false);
        QVERIFY(!h.w().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Qt hides a window when its flags change, so it has to be shown again after the switch.
        QVERIFY(h.w().isVisible());
        QVERIFY(!h.w().title_bar->pin_button->isChecked());
        QCOMPARE(h.w().state_write_count(), writes + 1);
        JSON_EQ(h.fixture.read_state()["settings"]["stay_on_top"], Json(false));
    }

    // The settings side adds and removes clocks by city. The return value tells whether the list
    // changed, and the flag passed by pointer tells whether the change was saved. Duplicates
    // already in the file are kept, which is why three rows appear.
    void clock_page_requests()
    {
        Harness h(R"({"world_clock": {"city_ids": ["tokyo", "london", "tokyo"]}})");
        MainWindow& w = h.w();
        WorldClockPage* page = w._clock_page;
        QCOMPARE(page->rows().size(), 3);
        int writes = w.state_write_count();
        // Starts as true, so finding false afterwards proves that the refused call cleared it.
        bool saved = true;
        QVERIFY(!w._add_clock_city_from_settings(u"tokyo"_s, &saved));  // already shown: nothing
        QVERIFY(!saved);
        QVERIFY(!w._remove_clock_city_from_settings(u"paris"_s, &saved));
        QCOMPARE(w.state_write_count(), writes);

        QVERIFY(w._add_clock_city_from_settings(u"utc_minus_03"_s, &saved));
        QVERIFY(saved);
        QCOMPARE(w.state_write_count(), writes + 1);
        QCOMPARE(page->rows().last()->city_id, u"utc_minus_03"_s);

        ClockRow* first_tokyo = page->rows().first();
        // Removes the first match only: of the two tokyo entries the later one stays, behind
        // london.
        QVERIFY(w._remove_clock_city_from_settings(u"tokyo"_s, &saved));
        QCOMPARE(page->city_ids(), (QStringList {u"london"_s, u"tokyo"_s, u"utc_minus_03"_s}));
        // The pointer is only compared, not followed, since the removed row may already be on its
        // way to deletion.
        QVERIFY(!page->rows().contains(first_tokyo));

        w._apply_world_clock_use12h(true);
        for (ClockRow* row : page->rows())
            QVERIFY(row->use_12h());
        const Json clocks = h.fixture.read_state()["world_clock"];
        JSON_EQ(clocks["use_12h"], Json(true));
        // Three clocks to begin with, one added and one removed, leaves three; the change to 12
        // hours does not touch the list.
        QCOMPARE(clocks["city_ids"].size(), std::size_t(3));
    }

    // An empty list is saved as it is, and it is the next start that reads it as having no choice
    // and fills in the 57 presets.
    void removing_every_clock_brings_the_presets_back()
    {
        test::ShellFixture fixture;
        fixture.write_state(R"({"world_clock": {"city_ids": ["tokyo", "utc_plus_05"]}})");
        {
            // The inner block ends the first window before the second one starts, as in a real
            // restart on the same file.
            MainWindowOptions options;
            options.tray_available = false;
            MainWindow w(std::nullopt, nullptr, options);
            // The list is fetched anew for each removal because the previous one changed it. The
            // loop relies on each call taking one row away.
            while (!w._clock_page->rows().isEmpty())
                w._clock_page->_remove_clock_row(w._clock_page->rows().first());
            JSON_EQ(fixture.read_state()["world_clock"]["city_ids"], Json::array());
        }
        MainWindowOptions options;
        options.tray_available = false;
        MainWindow again(std::nullopt, nullptr, options);
        QCOMPARE(again._clock_page->rows().size(), 57);
    }

    void dragged_clock_order_survives_a_restart()
    {
        test::ShellFixture fixture;
        fixture.write_state(R"({"world_clock": {"city_ids": ["tokyo", "london", "paris"], "active_tab": "clock"}})");
        {
            MainWindowOptions options;
            options.tray_available = false;
            MainWindow w(std::nullopt, nullptr, options);
            // The window gets a size and is shown so that its rows have real positions for the
            // drag.
            w.resize(800, 900);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            ClockRow* paris = w._clock_page->rows().last();
            test::play_reorder_drag(
                w._clock_page->container(), [paris] { emit paris->drag_requested(paris); }, 1);
            // The last row ends up first and the other two keep their order. The second window has
            // to read exactly this order from the file.
            QCOMPARE(w._clock_page->city_ids(), (QStringList {u"paris"_s, u"tokyo"_s, u"london"_s}));
        }
        MainWindowOptions options;
        options.tray_available = false;
        MainWindow again(std::nullopt, nullptr, options);
        QCOMPARE(again._clock_page->city_ids(), (QStringList {u"paris"_s, u"tokyo"_s, u"london"_s}));
    }

    // Texts change in place, without rebuilding the window. The checks reach across the window,
    // both pages, the title bar and the menu actions, as each of them holds texts of its own.
    void retranslation_switches_every_text()
    {
        Harness h(THREE_ROWS, std::nullopt, true);
        MainWindow& w = h.w();
        w._on_rates_updated(test::make_snapshot({{"USD", 1.08}}));
        const QString jpy_before = h.amount(1);
        w.language_code = u"de"_s;
        // Assigning the language code does not update the widgets; this call carries it to them,
        // so the two steps belong together in this order.
        w._retranslate_ui();
        QCOMPARE(w.section_title->text(), translate(u"de"_s, u"currency_list"_s));
        QCOMPARE(w._clock_page->section_title->text(), translate(u"de"_s, u"world_clock"_s));
        QCOMPARE(w.show_action->text(), translate(u"de"_s, u"show_window"_s));
        QCOMPARE(w.quit_action->text(), translate(u"de"_s, u"quit"_s));
        QCOMPARE(w.title_bar->tab_switch->tooltip_for(u"rate"_s), translate(u"de"_s, u"exchange_rate_tab"_s));
        QCOMPARE(h.row(0)->name_label->text(), QString(find_currency_names(u"USD"_s)->name(u"de"_s)));
        // The snapshot has no yen rate, so this row carries the missing-rate tooltip, which has to
        // be translated as well.
        QCOMPARE(h.row(1)->toolTip(), translate(u"de"_s, u"rate_missing_tooltip"_s));
        QCOMPARE(w._clock_page->rows().first()->language(), u"de"_s);
        // Retranslating does not convert or reformat amounts.
        QCOMPARE(h.amount(1), jpy_before);
        // The language is stored by the next save.
        w._switch_tab(u"clock"_s);
        JSON_EQ(h.fixture.read_state()["settings"]["language"], Json("de"));
    }

    void qt_own_texts_follow_the_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("de") << u"de"_s << u"Abbrechen"_s;
        QTest::newRow("fr") << u"fr"_s << u"Annuler"_s;
        QTest::newRow("ja") << u"ja"_s << u"キャンセル"_s;
        QTest::newRow("back to English") << u"en"_s << u"Cancel"_s;
    }
    // The standard buttons, file dialogs and field menus come from Qt itself.
    void qt_own_texts_follow_the_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, cancel);
        // Builds a new button box on every call, because a standard button takes its text when it
        // is created. The ampersand marking the shortcut key is removed so that plain words can be
        // compared.
        const auto cancel_text = [] {
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            return box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
        };
        {
            // The inner block limits the life of the window; the check after it needs the window
            // to be destroyed.
            Harness h;  // Chinese
            QCOMPARE(cancel_text(), u"取消"_s);
            h.w().language_code = lang;
            h.w()._retranslate_ui();
            QCOMPARE(cancel_text(), cancel);
        }
        // A window that is gone leaves no translation behind.
        QCOMPARE(cancel_text(), u"Cancel"_s);
    }

    // The calendar's month and weekday names and every date Qt writes take
    // the interface language's locale, in the windows already open too, and
    // switch with it; amounts keep their own forms.
    void dates_follow_the_language_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::newRow("de, then zh") << u"de"_s << u"zh"_s;
        QTest::newRow("zh, then de") << u"zh"_s << u"de"_s;
        QTest::newRow("en, then fr") << u"en"_s << u"fr"_s;
    }
    void dates_follow_the_language()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        Harness h(QByteArray("{\"settings\": {\"language\": \"") + first.toUtf8() + "\"}}");
        // Declared after the Harness on purpose: it is destroyed first and so leaves its parent
        // window before that window deletes its children. In the other order the parent would try
        // to delete an object on the stack.
        IsoDateLinePicker picker(h.window.get(), false, first);
        picker.set_iso(u"2026-12-27"_s);
        const auto calendar_names = [&picker] {
            QStringList names;
            // The runner holds a reference to the local list, so it is valid only until this
            // lambda returns. Each call installs a new one before opening the calendar.
            picker.set_calendar_runner([&names](QDialog& dialog) {
                auto* calendar = dialog.findChild<QCalendarWidget*>();
                // Month button and day table are found by the object names that Qt gives them
                // inside the calendar, as there is no public access to them.
                auto* month = calendar->findChild<QToolButton*>(u"qt_calendar_monthbutton"_s);
                auto* days = calendar->findChild<QTableView*>(u"qt_calendar_calendarview"_s);
                // Row 0 of the day table holds the weekday names and column 0 the week numbers, so
                // column 1 is the first day of the week.
                names << calendar->locale().name() << month->text()
                      << days->model()->data(days->model()->index(0, 1)).toString();
                return false;
            });
            picker.open_calendar();
            return names;
        };
        const auto expected = [](const QString& lang) {
            const QLocale locale = language_locale(lang);
            // The week starts on a different day in some languages, so the expected name has to
            // come from the locale and cannot be fixed to Monday.
            const Qt::DayOfWeek first_day = locale.firstDayOfWeek();
            return QStringList {
                locale.name(), locale.standaloneMonthName(12), locale.dayName(first_day, QLocale::ShortFormat)};
        };
        QCOMPARE(calendar_names(), expected(first));
        // The default locale of the application is changed too, which covers dates written by code
        // that knows nothing of the window.
        QCOMPARE(QLocale().name(), language_locale(first).name());

        h.w().language_code = then;
        h.w()._retranslate_ui();
        QCOMPARE(h.w().locale().name(), language_locale(then).name());
        // The picker was created in the first language and is still alive, so this shows that open
        // widgets follow the switch.
        QCOMPARE(calendar_names(), expected(then));
        // Amounts are still read and written in their own forms.
        h.paste(0, u"1234.5"_s);
        QCOMPARE(h.amount(0), u"1234.5"_s);
    }

    // The text after the byte order mark would parse on its own, yet the file counts as broken. It
    // is kept under a new name, the 18 default rows are loaded, and a readable state file takes
    // its place.
    void broken_state_file_is_set_aside_and_replaced()
    {
        Harness h("\xEF\xBB\xBF{\"rows\": []}");
        QCOMPARE(h.w().rows.size(), 18);
        QDir folder(h.fixture.data().data_dir());
        QCOMPARE(folder.entryList({u"ui_state.json.corrupt-*"_s}, QDir::Files).size(), 1);
        QVERIFY(h.fixture.read_state().is_object());
    }
};

// Widgets need a full GUI application, so this main creates one before the tests run.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
