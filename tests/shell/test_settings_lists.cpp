// The settings' list rows and lists: the city rows and the clock tab's city
// list with its picker, and the title-tab rows with their animations and
// their reorder.

#include "core/world_clock.h"
#include "shell/settings/settings_city_row.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_title_tab_row.h"
#include "shell_test_util.h"
#include "widgets/clock_cities.h"
#include "widgets/drag_handle_button.h"
#include "widgets/reorderable_container.h"
#include "widgets/searchable_pickers.h"

#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The preset ids come first, then one id for each entry of UTC_CITY_OFFSETS. Together they are the
// 84 ids that the counts in the tests below rest on.
QStringList every_clock_id()
{
    QStringList ids = default_city_id_list();
    for (int offset : UTC_CITY_OFFSETS)
        ids << _utc_city_id(offset);
    return ids;
}

// Fields not set here keep their defaults. A test that needs another language changes
// language_code on the result before it builds the dialog.
SettingsDialogArgs english_args(const QStringList& cities)
{
    SettingsDialogArgs args;
    args.language_code = u"en"_s;
    args.clock_city_ids = cities;
    return args;
}

// Reads the rows from the layout in display order. The cast drops items that are not city rows,
// such as the label shown for an empty list, so layout count and row count can differ.
QList<SettingsCityRow*> city_rows(const SettingsDialog& dialog)
{
    QList<SettingsCityRow*> rows;
    for (int i = 0; i < dialog.city_list_layout->count(); ++i) {
        if (auto* row = qobject_cast<SettingsCityRow*>(dialog.city_list_layout->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

// Keeps the order of the options, so first() on the result is the top candidate.
QStringList picker_codes(const SearchableOptionPicker* picker)
{
    QStringList codes;
    for (const PickerOption& option : picker->options())
        codes << option.code;
    return codes;
}

// Fakes the pointer entering or leaving, so no real cursor is involved. sendEvent delivers at
// once: the widget has handled the event by the time this returns, and its state can be read on
// the next line.
void hover(QWidget* widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

}  // namespace

// The slots share no state: each builds its own row or dialog. Qt Test runs a slot once per row of
// the slot with the same name plus _data, so columns and QFETCH names must match exactly.
class SettingsListsTest final : public QObject
{
    Q_OBJECT

private slots:
    // ---- City rows ---------------------------------------------------------------------

    void city_row_texts_data()
    {
        QTest::addColumn<QString>("city_id");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("flag");
        // A UTC clock has the same text as name and as meta, with no flag, while a preset city
        // shows its time zone id as meta. The sign is part of the id: utc_minus_05 reads UTC-05.
        QTest::newRow("UTC clock") << u"utc_plus_08"_s << u"en"_s << u"UTC+08"_s << u"UTC+08"_s << false;
        QTest::newRow("negative UTC clock") << u"utc_minus_05"_s << u"zh"_s << u"UTC-05"_s << u"UTC-05"_s << false;
        QTest::newRow("preset city") << u"tokyo"_s << u"en"_s << u"Tokyo"_s << u"Asia/Tokyo"_s << true;
        // The expected German name comes from the lookup function, so a change to the translation
        // does not break this row.
        QTest::newRow("preset city in German")
            << u"tokyo"_s << u"de"_s << _clock_city_name(u"tokyo"_s, u"de"_s) << u"Asia/Tokyo"_s << true;
    }

    void city_row_texts()
    {
        QFETCH(QString, city_id);
        QFETCH(QString, lang);
        QFETCH(QString, name);
        QFETCH(QString, meta);
        QFETCH(bool, flag);
        SettingsCityRow row(city_id, lang, make_translator(lang));
        QCOMPARE(row.city_id(), city_id);
        QCOMPARE(row.name_label->text(), name);
        QCOMPARE(row.meta_label->text(), meta);
        QCOMPARE(!row.flag_label->pixmap().isNull(), flag);
        // The label keeps its 24 by 18 size even when a UTC clock leaves it without a picture,
        // which keeps the names of all rows in line.
        QCOMPARE(row.flag_label->size(), QSize(24, 18));
        QCOMPARE(row.objectName(), u"SettingsItemRow"_s);
    }

    void city_row_remove_tooltip_data()
    {
        QTest::addColumn<bool>("knows_key");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("translator has it") << true << u"Remove city"_s;
        QTest::newRow("translator lacks it") << false << u"移除城市"_s;
    }

    void city_row_remove_tooltip()
    {
        QFETCH(bool, knows_key);
        QFETCH(QString, tooltip);
        // The second translator returns the key itself, which is how a missing text shows up here.
        // The row must then fall back to its built-in Chinese tooltip rather than show the raw
        // key.
        const Translator translator
            = knows_key ? make_translator(u"en"_s) : Translator([](const QString& key) { return key; });
        SettingsCityRow row(u"london"_s, u"en"_s, translator);
        QCOMPARE(row.remove_button->toolTip(), tooltip);
    }

    void city_row_asks_for_removal_once()
    {
        SettingsCityRow row(u"london"_s, u"en"_s, make_translator(u"en"_s));
        QSignalSpy removed(&row, &SettingsCityRow::remove_requested);
        row.remove_button->click();
        QCOMPARE(removed.size(), 1);
        // The signal carries the city id, so a receiver need not know which row sent it.
        QCOMPARE(removed.first().first().toString(), u"london"_s);
        // Retranslating needs both the language code and a translator: the name is looked up by
        // language, the tooltip by key.
        row.retranslate(u"zh"_s, make_translator(u"zh"_s));
        QCOMPARE(row.name_label->text(), _clock_city_name(u"london"_s, u"zh"_s));
        QCOMPARE(row.remove_button->toolTip(), translate(u"zh"_s, u"remove_city"_s));
    }

    // ---- The clock tab's list and picker ---------------------------------------------------

    void every_city_listed_leaves_nothing_to_add()
    {
        SettingsDialog dialog(english_args(every_clock_id()));
        QCOMPARE(dialog.clock_city_ids().size(), 84);
        // With no candidates left, the picker holds a single placeholder entry. Its code is empty
        // and its label tells the user why there is nothing to choose.
        QCOMPARE(dialog.clock_city_combo->count(), 1);
        QCOMPARE(dialog.clock_city_combo->current_code(), QString());
        QCOMPARE(dialog.clock_city_combo->label_of(QString()), u"All preset cities are already added"_s);
        QVERIFY(!dialog.clock_add_city_button->isEnabled());
        QSignalSpy added(&dialog, &SettingsDialog::add_city_requested);
        // Called directly, since a click on the disabled button would do nothing. This checks that
        // the method itself also refuses the placeholder's empty code.
        dialog._add_selected_city();
        QCOMPARE(added.size(), 0);
        QCOMPARE(city_rows(dialog).size(), 84);
    }

    void adding_a_utc_clock()
    {
        SettingsDialog dialog(english_args({u"tokyo"_s}));
        QSignalSpy added(&dialog, &SettingsDialog::add_city_requested);
        QSignalSpy saved(&dialog, &SettingsDialog::save_requested);
        // Selects by code, not by position, because the sorted order depends on the language.
        // findData gives -1 when the code is absent.
        const int index = dialog.clock_city_combo->findData(u"utc_plus_08"_s);
        QVERIFY(index >= 0);
        dialog.clock_city_combo->setCurrentIndex(index);
        dialog.clock_add_city_button->click();

        QCOMPARE(added.size(), 1);
        QCOMPARE(added.first().first().toString(), u"utc_plus_08"_s);
        // Adding a city is announced by its own signal and must not also send the general save
        // request.
        QCOMPARE(saved.size(), 0);
        // The new id goes to the end of the list and leaves the picker, so the same clock cannot
        // be picked twice.
        QCOMPARE(dialog.clock_city_ids(), (QStringList {u"tokyo"_s, u"utc_plus_08"_s}));
        QVERIFY(!picker_codes(dialog.clock_city_combo).contains(u"utc_plus_08"_s));
        const QList<SettingsCityRow*> rows = city_rows(dialog);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.last()->name_label->text(), u"UTC+08"_s);
        QCOMPARE(rows.last()->meta_label->text(), u"UTC+08"_s);
        QVERIFY(rows.last()->flag_label->pixmap().isNull());
        // The picker starts over at its first candidate.
        QCOMPARE(dialog.clock_city_combo->current_code(), picker_codes(dialog.clock_city_combo).first());
    }

    void picker_sorts_by_lower_case_name_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("zh") << u"zh"_s;
        QTest::newRow("de") << u"de"_s;
    }

    void picker_sorts_by_lower_case_name()
    {
        QFETCH(QString, lang);
        SettingsDialogArgs args = english_args({u"london"_s, u"utc_minus_03"_s});
        args.language_code = lang;
        SettingsDialog dialog(args);
        const QList<PickerOption> options = dialog.clock_city_combo->options();
        // 84 known ids less the two already listed leaves 82.
        QCOMPARE(options.size(), 82);
        // Compares each neighbouring pair in lower case. Equal labels are allowed, so the check
        // does not fix the order of ties.
        for (int i = 1; i < options.size(); ++i)
            QVERIFY2(options[i - 1].label.toLower() <= options[i].label.toLower(), qPrintable(options[i].label));
        QCOMPARE(dialog.clock_city_combo->current_code(), options.first().code);
        QVERIFY(!picker_codes(dialog.clock_city_combo).contains(u"london"_s));
        // Presets carry a flag icon in the picker and UTC clocks do not, as in the rows.
        for (const PickerOption& option : options)
            QCOMPARE(option.has_icon(), !_is_utc_city_id(option.code));

        // Whatever was chosen, the next reload shows the first candidate.
        dialog.clock_city_combo->setCurrentIndex(10);
        // Entry 10 was current just before, so landing on the first option shows that the reload
        // resets the choice and does not keep the old index.
        dialog.set_world_clock_values({u"london"_s}, false);
        QCOMPARE(dialog.clock_city_combo->current_code(), dialog.clock_city_combo->options().first().code);
    }

    void unlisted_or_empty_choices_add_nothing_data()
    {
        QTest::addColumn<QString>("code");
        // Each code must be refused for its own reason: empty, not a known city, a UTC id whose
        // offset is not among the accepted ones, or a city already in the list.
        QTest::newRow("empty entry") << QString();
        QTest::newRow("unknown id") << u"mars"_s;
        QTest::newRow("wide UTC offset") << u"utc_plus_15"_s;
        QTest::newRow("already listed") << u"tokyo"_s;
    }

    void unlisted_or_empty_choices_add_nothing()
    {
        QFETCH(QString, code);
        SettingsDialog dialog(english_args({u"tokyo"_s}));
        // Replaces the picker's contents with one made-up option, so the add step meets a code the
        // dialog would not have offered for this list.
        dialog.clock_city_combo->set_options({{code, u"x"_s, QPixmap(), {}}});
        QSignalSpy added(&dialog, &SettingsDialog::add_city_requested);
        dialog._add_selected_city();
        QCOMPARE(added.size(), 0);
        QCOMPARE(dialog.clock_city_ids(), QStringList {u"tokyo"_s});
    }

    void removing_by_the_rows_button()
    {
        SettingsDialog dialog(english_args({u"paris"_s, u"tokyo"_s, u"london"_s}));
        QSignalSpy removed(&dialog, &SettingsDialog::remove_city_requested);
        // The row asks for its own removal: it must survive its own click.
        city_rows(dialog)[1]->remove_button->click();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().toString(), u"tokyo"_s);
        QCOMPARE(dialog.clock_city_ids(), (QStringList {u"paris"_s, u"london"_s}));
        // Runs pending deleteLater calls now. The test does not go back to the event loop, so
        // without this, removed rows could still exist when the list is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList shown;
        for (SettingsCityRow* row : city_rows(dialog))
            shown << row->city_id();
        QCOMPARE(shown, (QStringList {u"paris"_s, u"london"_s}));
        // A removed city becomes a candidate again.
        QVERIFY(picker_codes(dialog.clock_city_combo).contains(u"tokyo"_s));

        city_rows(dialog).first()->remove_button->click();
        QCOMPARE(removed.size(), 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(city_rows(dialog).size(), 1);

        // The last one can go too; the list then says so.
        city_rows(dialog).first()->remove_button->click();
        QCOMPARE(removed.size(), 3);
        QVERIFY(dialog.clock_city_ids().isEmpty());
        QCOMPARE(city_rows(dialog).size(), 0);
        // The empty list still has one layout item, a plain label, which is why city_rows counts 0
        // while the layout counts 1.
        QCOMPARE(dialog.city_list_layout->count(), 1);
        auto* empty = qobject_cast<QLabel*>(dialog.city_list_layout->itemAt(0)->widget());
        QVERIFY(empty);
        QCOMPARE(empty->text(), u"Added"_s);

        // paris is already gone, so removing it again must send nothing: the count stays at 3.
        dialog._remove_city(u"paris"_s);
        QCOMPARE(removed.size(), 3);
    }

    void language_relabels_the_rows()
    {
        SettingsDialog dialog(english_args({u"tokyo"_s}));
        // Changing the language box is enough by itself: the rows and the add button take the new
        // language without a save or a reopened dialog.
        dialog.language_combo->setCurrentIndex(dialog.language_combo->findData(u"zh"_s));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(city_rows(dialog).first()->name_label->text(), _clock_city_name(u"tokyo"_s, u"zh"_s));
        QCOMPARE(dialog.clock_add_city_button->text(), translate(u"zh"_s, u"add_city"_s));
    }

    // ---- Title-tab rows --------------------------------------------------------------------

    void title_tab_row_parts()
    {
        SettingsTitleTabRow row(u"rate"_s, u"Rates"_s, false);
        QCOMPARE(row.tab_id(), u"rate"_s);
        QCOMPARE(row.label->text(), u"Rates"_s);
        QVERIFY(!row.visible_checkbox->isChecked());
        QVERIFY(row.minimumHeight() >= 42);
        QVERIFY(row.hasMouseTracking());
        row.set_label(u"汇率"_s);
        QCOMPARE(row.label->text(), u"汇率"_s);
        QSignalSpy drag(&row, &SettingsTitleTabRow::drag_requested);
        // Emits the handle's signal directly instead of playing a mouse press. The row passes it
        // on with itself as the argument, which tells the receiver what is being dragged.
        emit row.handle_button->drag_requested();
        QCOMPARE(drag.size(), 1);
        QCOMPARE(drag.first().first().value<QWidget*>(), &row);
    }

    void mix_color_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QColor>("expected");
        // t is held to 0..1, so 1.5 gives the end colour and -1 the start colour. Alpha is mixed
        // like the other channels, and fractions are cut off: half of 255 is 127.5, which becomes
        // 127.
        QTest::newRow("beyond one") << 1.5 << QColor(200, 100, 50, 255);
        QTest::newRow("below zero") << -1.0 << QColor(0, 0, 0, 0);
        QTest::newRow("half, truncated") << 0.5 << QColor(100, 50, 25, 127);
    }

    void mix_color()
    {
        QFETCH(double, t);
        QFETCH(QColor, expected);
        QCOMPARE(SettingsTitleTabRow::_mix_color(QColor(0, 0, 0, 0), QColor(200, 100, 50, 255), t), expected);
    }

    void lifting_starts_once_and_colours_the_card()
    {
        SettingsTitleTabRow row(u"clock"_s, u"World Clock"_s, true);
        QCOMPARE(row.card_fill(), QColor(0x23, 0x23, 0x23));
        QCOMPARE(row.card_border(), QColor(0x2d, 0x2d, 0x2d));
        QSignalSpy states(row.lift_animation(), &QAbstractAnimation::stateChanged);
        row.set_drag_active(true);
        row.set_drag_active(true);
        // The second call asks for the state already under way, so it must not restart the
        // animation. One change, from stopped to running, is expected; no event loop has run yet,
        // so the animation cannot have finished.
        QCOMPARE(states.size(), 1);
        QTRY_COMPARE(row.lift_progress(), 1.0);
        QCOMPARE(row.card_fill(), QColor(0x29, 0x2c, 0x29));
        QCOMPARE(row.card_border(), QColor(60, 142, 90, 235));
        // The row is still fully lifted here. The border must nevertheless take the drop colour,
        // so the drop state wins over the lift state.
        row.set_drop_target(true);
        QTRY_COMPARE(row.drop_progress(), 1.0);
        QCOMPARE(row.card_border(), QColor(74, 222, 128, 220));
        row.set_drag_active(false);
        row.set_drop_target(false);
        // Both animations must run back to zero, each on its own progress value. QTRY_COMPARE
        // keeps the event loop going meanwhile, which the animations need to advance.
        QTRY_COMPARE(row.lift_progress(), 0.0);
        QTRY_COMPARE(row.drop_progress(), 0.0);
    }

    void hover_reverses_from_where_it_was()
    {
        SettingsTitleTabRow row(u"clock"_s, u"World Clock"_s, true);
        hover(&row, true);
        QVERIFY(row.is_hovered());
        // Waits until the fade is under way but, as checked below, not complete, so that the
        // pointer leaves in the middle of it.
        QTRY_VERIFY(row.hover_progress() > 0.2);
        hover(&row, false);
        const double reached = row.hover_progress();
        QVERIFY(reached < 1.0);
        // The way back starts at the value reached, not at 1.0. If it left at 0.3, say, it must
        // run from 0.3 to 0, or the colour would jump.
        QCOMPARE(row.hover_animation()->startValue().toDouble(), reached);
        QCOMPARE(row.hover_animation()->endValue().toDouble(), 0.0);
        QTRY_COMPARE(row.hover_progress(), 0.0);
    }

    void dragging_a_title_tab_saves_the_new_order()
    {
        SettingsDialog dialog(english_args({u"tokyo"_s}));
        dialog.resize(500, 760);
        // The dialog has to be visible and laid out first, because the drop position is taken from
        // the list's real height.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<SettingsPayload> payloads;
        connect(&dialog, &SettingsDialog::save_requested, this, [&](const SettingsPayload& p) { payloads << p; });
        auto* first = qobject_cast<SettingsTitleTabRow*>(dialog.title_tabs_list->rows().first());
        QCOMPARE(first->tab_id(), u"clock"_s);
        // Starts the drag from the first row's handle and ends it 2 pixels above the bottom of the
        // list, which puts the row last.
        test::play_reorder_drag(
            dialog.title_tabs_list, [first] { emit first->handle_button->drag_requested(); },
            dialog.title_tabs_list->height() - 2);
        // One finished drag gives one save request, already holding the new order: clock moves
        // from first to last and the others keep their sequence.
        QCOMPARE(payloads.size(), 1);
        QCOMPARE(payloads.first().title_tab_config.order,
            (QStringList {u"rate"_s, u"dashboard"_s, u"prompts"_s, u"clock"_s}));
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include below it is required
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(SettingsListsTest)
#include "test_settings_lists.moc"
