// The settings' clock tab: the cities the world-clock page shows, the
// picker of the ones it does not, and the 12-hour box. Adding or removing a
// city is a request to the main window, which changes its clocks and saves.

#include "core/flags.h"
#include "core/world_clock.h"
#include "shell/settings/settings_city_row.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_page_parts.h"
#include "widgets/clock_cities.h"
#include "widgets/searchable_pickers.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {
namespace {

// Handed to get_city_flag_pixmap with the ratio below for each preset city; the UTC entries have
// no flag and do not use them.
constexpr QSize PICKER_FLAG_SIZE(24, 18);
constexpr qreal PICKER_FLAG_RATIO = 2.0;

}  // namespace

using settings_parts::add_picker_button_row;
using settings_parts::make_label;

// Makes the tab's widgets and their wiring only. The picker and the city rows stay empty until
// set_world_clock_values fills them, and the add button is what adds a city: picking one in the
// combo changes nothing by itself.
QWidget* SettingsDialog::_build_clock_page()
{
    const SectionPage section = _begin_section_page();
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    clock_title = make_label("SettingsSectionTitle", card);
    card_layout->addWidget(clock_title);
    clock_cities_label = make_label("DialogText", card);
    card_layout->addWidget(clock_cities_label);

    clock_city_combo = new SearchableOptionPicker(false, card);
    clock_add_city_button = add_picker_button_row(card_layout, clock_city_combo);

    current_cities_label = make_label("DialogText", card);
    card_layout->addWidget(current_cities_label);
    city_list_host = new QWidget(card);
    city_list_layout = new QVBoxLayout(city_list_host);
    city_list_layout->setContentsMargins(0, 0, 0, 0);
    city_list_layout->setSpacing(8);
    card_layout->addWidget(city_list_host);

    time_format_label = make_label("DialogText", card);
    clock_12h_checkbox = new QCheckBox(card);
    // Set before the box is connected below, so showing the stored value does not count as a
    // change and start a save.
    clock_12h_checkbox->setChecked(_use_12h);
    card_layout->addWidget(time_format_label);
    card_layout->addWidget(clock_12h_checkbox);
    section.page->addStretch(1);

    connect(clock_add_city_button, &QPushButton::clicked, this, &SettingsDialog::_add_selected_city);
    connect(clock_12h_checkbox, &QCheckBox::toggled, this, &SettingsDialog::_trigger_autosave);
    return _make_page(section.content);
}

// Loads the clock settings without saving. The fields are stored first because both fill methods
// below read _clock_city_ids; the page must already be built, since its widgets are used
// unchecked.
void SettingsDialog::set_world_clock_values(const QStringList& city_ids, bool use_12h)
{
    _clock_city_ids = city_ids;
    _use_12h = use_12h;
    {
        // Without the blocker a changed box would emit toggled and run _trigger_autosave, turning
        // a load into a save.
        const QSignalBlocker blocker(clock_12h_checkbox);
        clock_12h_checkbox->setChecked(use_12h);
    }
    _populate_city_combo();
    _rebuild_city_list();
}

// Offers every preset city and UTC offset that _clock_city_ids does not hold, sorted by the name
// shown. It has to run again after each change of that list, or the picker would offer a listed
// city.
void SettingsDialog::_populate_city_combo()
{
    const QSet<QString> listed(_clock_city_ids.cbegin(), _clock_city_ids.cend());
    struct Candidate
    {
        QString sort_key;
        PickerOption option;
    };
    QList<Candidate> candidates;
    for (const CityPreset& city : CITY_PRESETS) {
        const QString id = city.id();
        if (listed.contains(id))
            continue;
        const QString name = _clock_city_name(id, _language_code);
        // The loader captures id by value: the option outlives this loop turn, so a reference
        // would dangle by the time a flag is asked for.
        candidates.append({name.toLower(),
            {id, name, QPixmap(), [id] { return get_city_flag_pixmap(id, PICKER_FLAG_SIZE, PICKER_FLAG_RATIO); }}});
    }
    for (int offset : UTC_CITY_OFFSETS) {
        const QString id = _utc_city_id(offset);
        if (listed.contains(id))
            continue;
        const QString name = _clock_city_name(id, _language_code);
        candidates.append({name.toLower(), {id, name, QPixmap(), {}}});
    }
    // Names are compared in lower case, so capitals do not split the order. Being stable, the sort
    // leaves equal names as they were appended: presets before UTC entries.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.sort_key < b.sort_key; });

    // The earlier blocking state is kept and put back at the end, so a caller that had already
    // muted the picker still finds it muted.
    const bool muted = clock_city_combo->blockSignals(true);
    if (candidates.isEmpty()) {
        // The notice is an option with an empty code. _add_selected_city turns an empty code away,
        // so it can't be added as a city even apart from the disabled button.
        clock_city_combo->set_options({{QString(), _tr(QStringLiteral("all_cities_added")), QPixmap(), {}}});
        clock_add_city_button->setEnabled(false);
    } else {
        QList<PickerOption> options;
        options.reserve(candidates.size());
        for (const Candidate& candidate : std::as_const(candidates))
            options.append(candidate.option);
        // The choice made before is not kept: the first candidate is current.
        clock_city_combo->set_options(options, options.first().code);
        clock_add_city_button->setEnabled(true);
    }
    clock_city_combo->blockSignals(muted);
}

// Empties the layout and fills it again in the order of _clock_city_ids. With rows A, B, C and the
// list A, C, D, rows A and C are reused, D is made, and B is left in kept and deleted at the end.
void SettingsDialog::_rebuild_city_list()
{
    city_list_host->setUpdatesEnabled(false);
    // The rows of cities still listed are kept (relabelled), so adding or
    // removing one city does not make every other row again.
    QHash<QString, SettingsCityRow*> kept;
    // takeAt hands over the layout item but not its widget, which remains a child of
    // city_list_host. So the item is deleted each turn while a kept row lives on; the stretch has
    // no widget and just goes.
    while (QLayoutItem* item = city_list_layout->takeAt(0)) {
        if (auto* row = qobject_cast<SettingsCityRow*>(item->widget()); row && !kept.contains(row->city_id())) {
            kept.insert(row->city_id(), row);
        } else if (QWidget* widget = item->widget()) {
            // deleteLater leaves the widget alive until the event loop runs, so it is hidden now
            // to keep it from showing over the new rows. This also clears the label of the empty
            // list.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (_clock_city_ids.isEmpty()) {
        auto* empty = new QLabel(_tr_or(QStringLiteral("added"), QStringLiteral("已添加")), city_list_host);
        empty->setObjectName(QStringLiteral("DialogText"));
        city_list_layout->addWidget(empty);
    } else {
        for (const QString& city_id : std::as_const(_clock_city_ids)) {
            // take removes the row from kept, so whatever is left there after the loop belongs to
            // no listed city. An id listed twice gets the old row first and a new one the second
            // time.
            SettingsCityRow* row = kept.take(city_id);
            if (row) {
                row->retranslate(_language_code, _translator);
            } else {
                row = new SettingsCityRow(city_id, _language_code, _translator, city_list_host);
                // Connected for new rows only: a reused row still has its connection, and a second
                // one would call _remove_city twice per click.
                connect(row, &SettingsCityRow::remove_requested, this, &SettingsDialog::_remove_city);
            }
            city_list_layout->addWidget(row);
        }
        city_list_layout->addStretch(1);
    }
    // A row may be asking for its own removal right now: it goes once its
    // click has been handled.
    for (SettingsCityRow* row : std::as_const(kept)) {
        row->hide();
        row->deleteLater();
    }
    city_list_host->setUpdatesEnabled(true);
}

void SettingsDialog::_add_selected_city()
{
    const QVariant data = clock_city_combo->currentData();
    const QString city_id = data.isValid() ? data.toString() : QString();
    // Covers an empty picker, the notice shown when all cities are added, an id the clock does not
    // know and a city already listed.
    if (city_id.isEmpty() || !_is_valid_clock_city_id(city_id) || _clock_city_ids.contains(city_id))
        return;
    // The dialog's own list and widgets change before the signal goes out, so a receiver that
    // reads clock_city_ids finds the new city in it.
    _clock_city_ids.append(city_id);
    _populate_city_combo();
    _rebuild_city_list();
    emit add_city_requested(city_id);
}

void SettingsDialog::_remove_city(const QString& city_id)
{
    // A removed row exists until its deferred deletion, so a repeated request for the same city
    // can arrive; it ends here without a second signal.
    if (!_clock_city_ids.contains(city_id))
        return;
    _clock_city_ids.removeAll(city_id);
    _populate_city_combo();
    _rebuild_city_list();
    emit remove_city_requested(city_id);
}

}  // namespace zorv
