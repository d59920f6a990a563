/*
 * Checks the texts, colours and icons of a world clock row, and how the row reacts to its menu and
 * drag handle. The formatting and hint functions are called directly from data tables, with
 * expected strings in several languages. The widget tests build a ClockRow, pass refresh_at a
 * fixed UTC moment and the viewer's own UTC offset in seconds, then read the labels, so the
 * results do not depend on the machine's clock or time zone. The last tests send events or emit
 * signals and count what the row passes on.
 */
#include "core/solar_times.h"
#include "shell/clock_row.h"
#include "widgets/drag_handle_button.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Fixes the date so that only the time of day varies between tests.
QDateTime utc(int h, int m, int s = 0)
{
    return QDateTime(QDate(2026, 3, 20), QTime(h, m, s), QTimeZone::utc());
}

// Opens the row's context menu and, once it shows, answers it with `key`
// (Return picks the highlighted entry, Escape dismisses).
void answer_context_menu(ClockRow& row, Qt::Key key)
{
    QTimer::singleShot(0, [key] {
        QWidget* popup = QApplication::activePopupWidget();
        auto* menu = qobject_cast<QMenu*>(popup);
        // Without an open menu nothing is pressed, and the caller's signal counts show the
        // failure.
        if (!menu)
            return;
        // Return triggers the highlighted entry, and a fresh menu may have none, so the first one
        // is highlighted explicitly.
        if (key == Qt::Key_Return)
            menu->setActiveAction(menu->actions().first());
        QTest::keyClick(menu, key);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&row, &event);
}

}  // namespace

class ClockRowTest final : public QObject
{
    Q_OBJECT
private slots:
    // Positive minutes mean the clock is ahead of the viewer. Zero gives the "local time" text,
    // and a language code without its own texts, here "pt", falls back to English.
    void offset_texts_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en local") << 0 << u"en"_s << u"Local time"_s;
        QTest::newRow("zh local") << 0 << u"zh"_s << u"本地时间"_s;
        QTest::newRow("ko local") << 0 << u"ko"_s << u"현지 시간"_s;
        QTest::newRow("other code local") << 0 << u"pt"_s << u"Local time"_s;
        // The hours stay even when they are zero, while zero minutes are dropped: 30 gives "0h
        // 30m" and -480 gives "8h". The sign goes into the wording, so the numbers themselves are
        // never negative.
        QTest::newRow("en half hour ahead") << 30 << u"en"_s << u"0h 30m ahead"_s;
        QTest::newRow("en whole hours behind") << -480 << u"en"_s << u"8h behind"_s;
        QTest::newRow("zh behind") << -330 << u"zh"_s << u"比你晚 5 小时 30 分"_s;
        QTest::newRow("zh ahead whole") << 60 << u"zh"_s << u"比你早 1 小时"_s;
        QTest::newRow("es ahead") << 90 << u"es"_s << u"1h 30m adelante"_s;
        QTest::newRow("de ahead") << 345 << u"de"_s << u"5h 45min früher"_s;
        QTest::newRow("de behind") << -120 << u"de"_s << u"2h später"_s;
        QTest::newRow("fr behind") << -90 << u"fr"_s << u"1h 30m en retard"_s;
        QTest::newRow("ja ahead") << 570 << u"ja"_s << u"あなたより9時間30分早い"_s;
        QTest::newRow("ko behind") << -45 << u"ko"_s << u"나보다 0시간 45분 늦음"_s;
        QTest::newRow("other code ahead") << 120 << u"pt"_s << u"2h ahead"_s;
    }
    void offset_texts()
    {
        QFETCH(int, minutes);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        QCOMPARE(_format_clock_offset(minutes, lang), expected);
    }

    // Seconds are cut down to whole minutes, not rounded: 59 gives 0m, 5430 gives 1h 30m, and
    // 4000, which is 66 minutes and 40 seconds, gives 1h 6m. Unlike the offset texts, zero hours
    // are left out, so 600 is just 10 minutes.
    void solar_texts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("sunrise");
        QTest::addColumn<bool>("countdown");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en countdown hours only") << 14400.0 << true << true << u"en"_s << u"Sunrise in 4h"_s;
        QTest::newRow("en elapsed under a minute") << 59.0 << true << false << u"en"_s << u"Sunrise 0m ago"_s;
        QTest::newRow("en countdown h m") << 5430.0 << false << true << u"en"_s << u"Sunset in 1h 30m"_s;
        QTest::newRow("zh countdown") << 5430.0 << true << true << u"zh"_s << u"还有 1 小时 30 分 日出"_s;
        QTest::newRow("zh elapsed") << 600.0 << false << false << u"zh"_s << u"已日落 10 分"_s;
        QTest::newRow("ja countdown") << 7200.0 << false << true << u"ja"_s << u"日没まであと2時間"_s;
        QTest::newRow("ko elapsed") << 3900.0 << true << false << u"ko"_s << u"일출 후 1시간 5분"_s;
        QTest::newRow("es elapsed") << 120.0 << false << false << u"es"_s << u"Atardecer hace 2m"_s;
        QTest::newRow("de countdown") << 3600.0 << true << true << u"de"_s << u"Sonnenaufgang in 1h"_s;
        QTest::newRow("fr elapsed") << 4000.0 << false << false << u"fr"_s << u"Coucher du soleil il y a 1h 6m"_s;
        QTest::newRow("fr countdown") << 60.0 << true << true << u"fr"_s << u"Lever du soleil dans 1m"_s;
    }
    void solar_texts()
    {
        QFETCH(double, seconds);
        QFETCH(bool, sunrise);
        QFETCH(bool, countdown);
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        // Two separate functions share one table; the flag picks between them.
        const QString text = countdown ? _format_solar_countdown(seconds, sunrise, lang)
                                       : _format_solar_elapsed(seconds, sunrise, lang);
        QCOMPARE(text, expected);
    }

    void hint_rules_data()
    {
        // Times are seconds relative to now; 0 means no such event.
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("last_sunrise");
        QTest::addColumn<int>("last_sunset");
        QTest::addColumn<int>("next_sunrise");
        QTest::addColumn<int>("next_sunset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        // Blue goes with time elapsed since an event. Amber goes with a countdown and is also the
        // colour when there is no text.
        const QString blue = u"#5fa8ff"_s;
        const QString amber = u"#c8943a"_s;
        QTest::newRow("dawn just after sunrise")
            << u"dawn"_s << -59 << -50000 << 80000 << 40000 << u"Sunrise 0m ago"_s << blue;
        // Both events are within four hours, the sunrise two hours ago and the sunset one hour
        // ahead. The past one is preferred although the other is nearer.
        QTest::newRow("day, elapsed wins over a near sunset")
            << u"day"_s << -7200 << -50000 << 80000 << 3600 << u"Sunrise 2h ago"_s << blue;
        // The sunset was 20,000 seconds ago, over five and a half hours, so it no longer counts
        // and the hint turns to the coming sunrise.
        QTest::newRow("night, old sunset, sunrise soon")
            << u"night"_s << -40000 << -20000 << 3600 << 50000 << u"Sunrise in 1h"_s << amber;
        QTest::newRow("dusk after sunset")
            << u"dusk"_s << -40000 << -1800 << 40000 << 80000 << u"Sunset 30m ago"_s << blue;
        // The four-hour window includes its end: 14,400 seconds still gives a text, while 14,401
        // in the next row gives none. The elapsed side has the same edge.
        QTest::newRow("sunrise exactly four hours away")
            << u"night"_s << -60000 << -30000 << 14400 << 50000 << u"Sunrise in 4h"_s << amber;
        QTest::newRow("sunrise four hours and a second away")
            << u"night"_s << -60000 << -30000 << 14401 << 50000 << QString() << amber;
        QTest::newRow("elapsed exactly four hours")
            << u"day"_s << -14400 << -60000 << 70000 << 30000 << u"Sunrise 4h ago"_s << blue;
        QTest::newRow("day, sunset within four hours")
            << u"day"_s << -20000 << -70000 << 60000 << 3000 << u"Sunset in 50m"_s << amber;
        QTest::newRow("nothing near") << u"day"_s << -20000 << -70000 << 60000 << 20000 << QString() << amber;
        // Near the poles a day may have no sunrise or sunset, so all four events can be absent and
        // the hint must cope without any.
        QTest::newRow("polar, no events") << u"night"_s << 0 << 0 << 0 << 0 << QString() << amber;
    }
    void hint_rules()
    {
        QFETCH(QString, state);
        QFETCH(int, last_sunrise);
        QFETCH(int, last_sunset);
        QFETCH(int, next_sunrise);
        QFETCH(int, next_sunset);
        QFETCH(QString, text);
        QFETCH(QString, color);
        const QDateTime now = utc(12, 0);
        // Turns 0 into an empty optional, so the table cannot express an event at exactly this
        // moment.
        const auto at = [&now](int offset) {
            return offset == 0 ? std::optional<QDateTime>() : std::optional(now.addSecs(offset));
        };
        const ClockHint hint = clock_solar_hint(state, SolarEvents {at(last_sunrise), at(last_sunset)},
            SolarEvents {at(next_sunrise), at(next_sunset)}, now, u"en"_s);
        QCOMPARE(hint.text, text);
        QCOMPARE(hint.color, color);
    }

    void twelve_hour_times_data()
    {
        QTest::addColumn<QTime>("utc_time");
        QTest::addColumn<bool>("use_12h");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("ampm");  // empty: hidden
        // Hour 0 is shown as 12 AM and hour 12 as 12 PM. The 12-hour form has no leading zero,
        // "9:05", while the 24-hour form pads to "09:05".
        QTest::newRow("just after midnight") << QTime(0, 7) << true << u"12:07"_s << u"AM"_s;
        QTest::newRow("noon") << QTime(12, 0) << true << u"12:00"_s << u"PM"_s;
        QTest::newRow("afternoon") << QTime(13, 45) << true << u"1:45"_s << u"PM"_s;
        QTest::newRow("morning") << QTime(9, 5) << true << u"9:05"_s << u"AM"_s;
        QTest::newRow("24-hour morning") << QTime(9, 5) << false << u"09:05"_s << QString();
        QTest::newRow("24-hour evening") << QTime(23, 59) << false << u"23:59"_s << QString();
    }
    void twelve_hour_times()
    {
        QFETCH(QTime, utc_time);
        QFETCH(bool, use_12h);
        QFETCH(QString, time);
        QFETCH(QString, ampm);
        ClockRow row(u"utc_plus_00"_s, u"en"_s, use_12h, make_translator(u"en"_s));
        // A child of a hidden widget never counts as visible, so the row must be shown before
        // isVisible() says anything about the AM/PM label.
        row.show();
        // The row is a UTC+00 clock, so it shows the time from the table unchanged.
        row.refresh_at(QDateTime(QDate(2026, 6, 1), utc_time, QTimeZone::utc()), 0);
        QCOMPARE(row.time_label->text(), time);
        QCOMPARE(row.ampm_label->isVisible(), !ampm.isEmpty());
        if (!ampm.isEmpty())
            QCOMPARE(row.ampm_label->text(), ampm);
    }

    void utc_clock_has_no_flag_and_no_hint()
    {
        ClockRow row(u"utc_plus_05"_s, u"en"_s, false, make_translator(u"en"_s));
        row.show();
        row.refresh_at(utc(1, 0), 0);  // 06:00 there: day by the hour
        QCOMPARE(row.name_label->text(), u"UTC+05"_s);
        QVERIFY(row.flag_label->pixmap().isNull());
        QVERIFY(row.hint_label->isHidden());
        QCOMPARE(row.shown_state(), u"day"_s);
        QCOMPARE(row.offset_label->text(), u"5h ahead"_s);
        // Only the viewer's offset changes in these calls. At 5 hours it equals the clock's and
        // the text becomes local time; at 5 hours 30 minutes the clock is half an hour behind.
        row.refresh_at(utc(1, 0), 5 * 3600);
        QCOMPARE(row.offset_label->text(), u"Local time"_s);
        row.refresh_at(utc(1, 0), 5 * 3600 + 30 * 60);
        QCOMPARE(row.offset_label->text(), u"0h 30m behind"_s);
    }

    void preset_city_shows_name_flag_state_and_hint()
    {
        ClockRow row(u"tokyo"_s, u"ja"_s, false, make_translator(u"ja"_s));
        row.resize(400, 60);
        row.show();
        const CityPreset* tokyo = CITY_BY_ID.find(u"tokyo");
        QVERIFY(tokyo);
        const QDateTime now = utc(12, 0);
        // The sunrise is computed with the same function the solar code offers, so the test holds
        // no hard-coded time that a change in the calculation would break.
        const SolarEvents next = get_next_solar_events(*tokyo, now);
        QVERIFY(next.sunrise);
        // One hour before the next sunrise the hint counts down to it.
        const QDateTime before = next.sunrise->addSecs(-3600);
        // Nine hours is Tokyo's own offset, hence the local time text below. The last sunset is
        // far more than four hours back at this moment, so the countdown is chosen, in amber.
        row.refresh_at(before, 9 * 3600);
        QCOMPARE(row.name_label->text(), CITY_NAMES_ML.name(u"tokyo", u"ja"));
        QVERIFY(!row.flag_label->pixmap().isNull());
        QCOMPARE(row.offset_label->text(), u"現地時間"_s);
        QVERIFY(row.hint_label->isVisible());
        QCOMPARE(row.hint_label->text(), u"日の出まであと1時間"_s);
        QVERIFY(row.hint_label->styleSheet().contains(u"#c8943a"_s));
        QVERIFY(!row.icon_label->pixmap().isNull());
        QCOMPARE(row.icon_label->pixmap().size(), QSize(32, 32));
    }

    void unknown_city_changes_nothing()
    {
        ClockRow row(u"atlantis"_s, u"en"_s, false, make_translator(u"en"_s));
        // A marker text that refresh_at would overwrite if it went on with an id it cannot find.
        row.time_label->setText(u"--"_s);
        row.refresh_at(utc(3, 0), 0);
        QCOMPARE(row.time_label->text(), u"--"_s);
        QVERIFY(row.name_label->text().isEmpty());
    }

    void format_and_tooltips_follow_the_language()
    {
        ClockRow row(u"london"_s, u"en"_s, false, make_translator(u"en"_s));
        row.set_language_tooltips(make_translator(u"en"_s));
        QCOMPARE(row.toolTip(), u"Remove this world clock card"_s);
        QCOMPARE(row.handle_button->toolTip(), u"Drag to reorder"_s);
        // One call changes the hour format, the language and the tooltips together.
        row.set_format(true, u"zh"_s, make_translator(u"zh"_s));
        QVERIFY(row.use_12h());
        QCOMPARE(row.language(), u"zh"_s);
        QCOMPARE(row.toolTip(), translate(u"zh"_s, u"clear_world_clock_card"_s));
        // The city name is read after a refresh, so callers should refresh the row after a
        // language change before relying on its labels.
        row.refresh_at(utc(13, 0), 0);
        QCOMPARE(row.name_label->text(), CITY_NAMES_ML.name(u"london", u"zh"));
    }

    void state_icons_are_drawn_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QPoint>("lit");  // a pixel inside the picture, at size 32
        QTest::addColumn<QColor>("color");
        // The sample points depend on each drawing at size 32; changing a shape or its scale means
        // choosing new points.
        QTest::newRow("day") << u"day"_s << QPoint(16, 16) << QColor(0xff, 0xd2, 0x00);
        QTest::newRow("dawn") << u"dawn"_s << QPoint(16, 17) << QColor(0xff, 0xaa, 0x44);
        QTest::newRow("dusk") << u"dusk"_s << QPoint(16, 17) << QColor(0xff, 0x55, 0x22);
        QTest::newRow("night") << u"night"_s << QPoint(8, 20) << QColor(0x70, 0x90, 0xd0);
    }
    void state_icons_are_drawn()
    {
        QFETCH(QString, state);
        QFETCH(QPoint, lit);
        QFETCH(QColor, color);
        const QImage image = _draw_time_state_icon(state, 32).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        // rgb() leaves out transparency, so this compares colour alone; alpha is checked
        // separately at the corner, which must stay clear.
        QCOMPARE(image.pixelColor(lit).rgb(), color.rgb());
        // Dawn and dusk show only the half above the horizon.
        if (state == u"dawn"_s || state == u"dusk"_s)
            QCOMPARE(image.pixelColor(16, 24).alpha(), 0);
    }

    void context_menu_removes_once_and_escape_does_nothing()
    {
        ClockRow row(u"paris"_s, u"en"_s, false, make_translator(u"en"_s));
        row.set_language_tooltips(make_translator(u"en"_s));
        row.show();
        // The popup needs a window that is really on screen, so the test waits for that before
        // opening the menu.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QSignalSpy removed(&row, &ClockRow::remove_requested);
        // Escape comes first, so a row that asked for removal just because its menu opened or
        // closed would be caught before the real choice is made.
        answer_context_menu(row, Qt::Key_Escape);
        QCOMPARE(removed.count(), 0);
        answer_context_menu(row, Qt::Key_Return);
        QCOMPARE(removed.count(), 1);
        // The signal carries the row itself, which lets one receiver serve many rows.
        QCOMPARE(removed.first().first().value<ClockRow*>(), &row);
    }

    void handle_drag_is_forwarded_with_the_row()
    {
        ClockRow row(u"paris"_s, u"en"_s, false, make_translator(u"en"_s));
        QSignalSpy dragged(&row, &ClockRow::drag_requested);
        // Emits the button's signal directly, so the forwarding is tested without imitating a
        // mouse drag.
        emit row.handle_button->drag_requested();
        QCOMPARE(dragged.count(), 1);
    }
};

// Widgets need a full QApplication, so this test uses the GUI form of the main function.
QTEST_MAIN(ClockRowTest)
#include "test_clock_row.moc"
