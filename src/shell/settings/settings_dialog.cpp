// The settings dialog's frame: construction, the tab selector, the footer
// with its status line, loading values, and the save payload.

#include "shell/settings/settings_dialog.h"

#include "core/world_clock.h"
#include "shell/global_hotkey.h"
#include "shell/settings/settings_title_tab_row.h"
#include "widgets/compositing.h"
#include "widgets/flow_layout.h"
#include "widgets/look.h"
#include "widgets/reorderable_container.h"
#include "widgets/searchable_pickers.h"
#include "widgets/stay_on_top.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {
namespace {

// Bounds are inclusive and low must not exceed high, as std::clamp requires. clamped(12, 1, 8)
// gives 8.
int clamped(int value, int low, int high)
{
    return std::clamp(value, low, high);
}

QString normalized_settlement(const QString& code)
{
    // Blank input counts as missing and becomes USD; otherwise " eur " turns into "EUR". The code
    // is not checked against any currency list here.
    const QString upper = code.trimmed().toUpper();
    return upper.isEmpty() ? QStringLiteral("USD") : upper;
}

// A picker's code as a whole number, or nothing when it has none or the code
// is no whole number.
std::optional<int> picker_int(const SearchableOptionPicker* picker)
{
    // A null picker is treated like one without a selection, so callers need a single fallback
    // through value_or().
    const QVariant data = picker ? picker->currentData() : QVariant();
    if (!data.isValid())
        return std::nullopt;
    // toInt() returns 0 on failure, so only `ok` tells a real "0" from text such as "abc".
    bool ok = false;
    const int value = data.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// Runs in a fixed order: state first, then the window, then the pages that show the state, then
// the fill. The page builders and the pickers can therefore rely on the stored fields, while the
// gate keeps the signals of the first fill from being taken for edits by _trigger_autosave().
SettingsDialog::SettingsDialog(const SettingsDialogArgs& args, QWidget* parent)
    : QDialog(parent)
{
    // The state, with the autosave gate closed until the end.
    _autosave_suspended = true;
    setObjectName(QStringLiteral("SettingsDialog"));
    _catalog = args.catalog;
    _added_codes = args.added_codes;
    _language_code = is_valid_language(args.language_code) ? args.language_code : QStringLiteral("zh");
    set_language(_language_code, args.translator);
    // An empty list means no choice was handed over, so the default cities stand in; the dialog
    // does not open with an empty list unless the defaults are empty.
    _clock_city_ids = args.clock_city_ids.isEmpty() ? default_city_id_list() : args.clock_city_ids;
    _use_12h = args.use_12h;
    _ai_settings = args.ai_settings.is_object() ? args.ai_settings : Json::object();
    _ai_settings_saver = args.ai_settings_saver;
    _ai_settings_editor_factory = args.ai_settings_editor_factory;
    // Seeds each known dashboard key as visible. This must precede _store_values(), which only
    // overwrites keys already in the map and would otherwise drop every incoming one.
    for (const char* key : SETTINGS_DASHBOARD_KEYS)
        _dashboard_visibility.insert(QString::fromLatin1(key), true);
    // Goes through the same struct as set_settings_values(), so values given at construction and
    // those loaded later get the same ranges and fallbacks from _store_values().
    SettingsValues values;
    values.launch_on_startup = args.launch_on_startup;
    values.minimize_to_tray = args.minimize_to_tray;
    values.language_code = _language_code;
    values.refresh_interval_minutes = args.refresh_interval_minutes;
    values.rate_source_id = args.rate_source_id;
    values.decimal_places = args.decimal_places;
    values.settlement_currency = args.settlement_currency;
    values.prompt_preview_font_size = args.prompt_preview_font_size;
    values.prompt_title_font_size = args.prompt_title_font_size;
    values.prompt_editor_font_size = args.prompt_editor_font_size;
    values.prompt_editor_line_spacing = args.prompt_editor_line_spacing;
    values.hotkey_enabled = args.hotkey_enabled;
    values.hotkey_text = args.hotkey_text;
    values.wise_token_saved = args.wise_token_saved;
    values.wise_token_from_env = args.wise_token_from_env;
    values.dashboard_visibility = args.dashboard_visibility;
    values.title_tab_config = args.title_tab_config;
    _store_values(values);
    // Token entry starts open only when there is no token yet, neither a saved one nor one from
    // the environment.
    _wise_token_edit_mode = !_wise_token_saved && !_wise_token_from_env;

    // The window. A parent that already carries the window style sheet
    // passes it on; only a dialog without one needs its own copy.
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    _inherit_stay_on_top_from_parent(this, parent);
    setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
    const QString sheet = QString::fromLatin1(WINDOW_STYLESHEET);
    if (!parent || parent->window()->styleSheet() != sheet)
        setStyleSheet(sheet);

    // Single shot: clears a success message some time after it appeared. The label it touches is
    // created later in _build_footer(), which is early enough because the timer cannot fire before
    // a status has started it.
    _autosave_clear_timer = new QTimer(this);
    _autosave_clear_timer->setSingleShot(true);
    connect(_autosave_clear_timer, &QTimer::timeout, this, [this] { autosave_status_label->clear(); });
    _wise_test_network = new QNetworkAccessManager(this);

    // The pages, the tab widget and its selector.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("DialogCard"));
    root->addWidget(card);
    square_without_compositor(this, QColor(0x1f, 0x1f, 0x1f), card, root);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(16, 16, 16, 16);
    card_layout->setSpacing(12);

    title_label = new QLabel(card);
    title_label->setObjectName(QStringLiteral("SettingsTitle"));
    card_layout->addWidget(title_label);

    settings_tab_selector = new QFrame(card);
    settings_tab_selector->setObjectName(QStringLiteral("SettingsTabSelector"));
    _tab_selector_layout = new FlowLayout(settings_tab_selector, 8, 8);
    _tab_selector_layout->setContentsMargins(0, 0, 0, 0);
    card_layout->addWidget(settings_tab_selector);

    settings_tabs = new QTabWidget(card);
    settings_tabs->setObjectName(QStringLiteral("SettingsTabs"));
    // The built-in tab bar stays hidden; the wrapping row of buttons in settings_tab_selector
    // takes its place and drives the tab widget by index.
    settings_tabs->tabBar()->hide();
    // The order of these calls fixes each page's index. The tab constants, _hidden_tabs and
    // settings_tab_buttons all use these indexes, so a new or moved page needs the matching change
    // in the constants. The tab titles stay empty since the buttons show the text.
    settings_tabs->addTab(_build_general_page(), QString());
    settings_tabs->addTab(_build_rate_page(), QString());
    settings_tabs->addTab(_build_clock_page(), QString());
    settings_tabs->addTab(_build_prompt_page(), QString());
    settings_tabs->addTab(_build_dashboard_page(), QString());
    settings_tabs->addTab(_build_ai_page(), QString());
    settings_tabs->addTab(_build_account_page(), QString());
    // Connected after the pages are in, because adding the first page already changes the current
    // index while there are no buttons to sync. The rebuild below does the first sync itself.
    connect(settings_tabs, &QTabWidget::currentChanged, this, &SettingsDialog::_sync_settings_tab_buttons);
    card_layout->addWidget(settings_tabs, 1);
    card_layout->addLayout(_build_footer());
    // Needs the finished pages, as it creates one button for each page it counts.
    _rebuild_settings_tab_buttons();

    // Fill and sync everything from the stored values; nothing here saves.
    _rebuild_ai_settings_panel(_ai_settings);
    _rebuild_title_tab_list();
    _sync_dashboard_toggle_dependencies();
    _update_hotkey_ui();
    _update_wise_token_ui();
    // The translation fills the currency, settlement and city pickers and
    // the city list, so they are built once.
    retranslate();
    // From here on a change in a connected widget counts as the user's edit and is sent out by
    // _trigger_autosave().
    _autosave_suspended = false;
}

// Ends the running test and cuts the children's links while the object is still a SettingsDialog.
// The base class destructors delete the children only after this body has finished.
SettingsDialog::~SettingsDialog()
{
    _cancel_wise_test();
    // Hiding and deleting the children still makes some of them report
    // (the key field finishes its edit on losing focus, the tab widget
    // loses its pages), by then to an object that is no settings dialog.
    _autosave_suspended = true;
    // The null signal and null slot act as wildcards, and findChildren() descends through all
    // levels, so rows and fields deep inside the pages are covered too.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

// ---- Building blocks --------------------------------------------------------------

QWidget* SettingsDialog::_make_page(QWidget* content)
{
    // A page scrolls up and down only: its content wraps to the dialog's width.
    auto* scroll = new QScrollArea;
    // Lets the page follow the viewport's width. Without it the content would keep its own size,
    // and with the horizontal bar off whatever sticks out could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pages lie on the dialog's card: neither the viewport nor the page
    // paints a background of its own (setWidget turns the page's on).
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// Returns a card without a parent, which the caller has to put into a layout. The card's inner
// layout is handed back through `layout` when that pointer is given; null is allowed for callers
// that don't need it.
QFrame* SettingsDialog::_create_section_card(QVBoxLayout** layout)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("SettingsSubCard"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(14, 14, 14, 14);
    card_layout->setSpacing(8);
    if (layout)
        *layout = card_layout;
    return card;
}

// Starts a page with its first card and returns the content widget, the page layout and the card's
// layout together, so that a builder can fill the card and append more cards below. A card_stretch
// above 0 lets this card take spare height. The content widget has no parent until the caller
// places it.
SettingsDialog::SectionPage SettingsDialog::_begin_section_page(int card_stretch)
{
    SectionPage section;
    section.content = new QWidget;
    section.page = new QVBoxLayout(section.content);
    section.page->setContentsMargins(0, 0, 0, 0);
    section.page->setSpacing(12);
    section.card = _create_section_card(&section.card_layout);
    section.page->addWidget(section.card, card_stretch);
    return section;
}

// Returns a layout without a parent. Its widgets start as children of the dialog and move to the
// card when the constructor adds this layout to the card's own.
QLayout* SettingsDialog::_build_footer()
{
    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    autosave_status_label = new QLabel(this);
    autosave_status_label->setObjectName(QStringLiteral("MetaText"));
    autosave_status_label->setWordWrap(true);
    // Messages come in through set_autosave_status() and may carry arbitrary detail, so characters
    // such as "<" must show as typed and not be read as markup.
    autosave_status_label->setTextFormat(Qt::PlainText);
    footer->addWidget(autosave_status_label, 1);
    close_button = new QPushButton(this);
    close_button->setObjectName(QStringLiteral("DialogButton"));
    // Close also ends in accept(), so the dialog's result code does not tell it from Save. It
    // sends no payload and does not apply the AI panel.
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close_button);
    save_button = new QPushButton(this);
    save_button->setObjectName(QStringLiteral("DialogPrimaryButton"));
    connect(save_button, &QPushButton::clicked, this, &SettingsDialog::_emit_save_and_accept);
    footer->addWidget(save_button);
    return footer;
}

// ---- Tab selector ------------------------------------------------------------------

void SettingsDialog::_rebuild_settings_tab_buttons()
{
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // so both are deleted here. The buttons go at once, not through deleteLater(), so this must
    // not run from within a click of one of them.
    while (QLayoutItem* item = _tab_selector_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
    settings_tab_buttons.clear();
    // Hidden tabs get a button too, just an invisible one. That keeps a button's position in the
    // list equal to its page index, which the click handler and all the index lookups count on.
    for (int index = 0; index < settings_tabs->count(); ++index) {
        auto* button = new QPushButton(settings_tab_selector);
        button->setObjectName(QStringLiteral("SettingsTabButton"));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, index] { settings_tabs->setCurrentIndex(index); });
        _tab_selector_layout->addWidget(button);
        settings_tab_buttons.append(button);
        button->setVisible(!_hidden_tabs.contains(index));
        _update_settings_tab_button_content(index);
    }
    // New buttons carry no checked or active state yet; this sets both for the current page.
    _sync_settings_tab_buttons(settings_tabs->currentIndex());
}

void SettingsDialog::_update_settings_tab_button_content(int index)
{
    // Tolerates an index without a button, as happens while the list is empty.
    if (index < 0 || index >= settings_tab_buttons.size())
        return;
    QPushButton* button = settings_tab_buttons[index];
    const QString title = _tab_title(index);
    button->setToolTip(title);
    // The account tab shows an icon in place of text, with its title only in the tooltip. The
    // icon's colour is part of the image, so it has to be loaded again whenever the tab becomes
    // current or stops being so; _sync_settings_tab_buttons() does this by calling here for each
    // button.
    if (index == AccountTab) {
        const bool current = settings_tabs->currentIndex() == index;
        button->setText(QString());
        button->setIcon(_load_lucide_icon(16, QColor(current ? "#f4fff8" : "#d4d4d0"), QStringLiteral("account")));
        button->setIconSize(QSize(16, 16));
        button->setFixedWidth(44);
        return;
    }
    button->setIcon(QIcon());
    button->setText(title);
    // The width follows the title in the button's own (styled) font.
    button->ensurePolished();
    const int width = button->fontMetrics().horizontalAdvance(title) + 34;
    // 34 pixels are added to the text width, and the minimum is kept between 72 and 172: a title
    // of 20 pixels gives 54 and so 72, one of 60 gives 94, one of 150 gives 184 and so 172.
    button->setMinimumWidth(std::clamp(width, 72, 172));
}

// Brings all buttons in line with the page at `index`. It runs on each page change, whether it
// came from a click, from set_active_tab() or from a tab being hidden. An index that matches no
// button, such as -1, leaves none marked.
void SettingsDialog::_sync_settings_tab_buttons(int index)
{
    for (int i = 0; i < settings_tab_buttons.size(); ++i) {
        QPushButton* button = settings_tab_buttons[i];
        _update_settings_tab_button_content(i);
        const bool current = i == index;
        {
            const QSignalBlocker blocker(button);
            button->setChecked(current);
        }
        // An unset property reads as false, so the validity check is what makes the first pass
        // write "active" on the buttons that are not current. Style sheet rules that depend on a
        // property are not evaluated again by themselves, hence the unpolish and polish, done only
        // on a real change to spare the work.
        if (button->property("active").toBool() != current || !button->property("active").isValid()) {
            button->setProperty("active", current);
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
    }
}

void SettingsDialog::set_active_tab(int index)
{
    // A bad index or a hidden tab is ignored and the current page stays.
    if (index < 0 || index >= TabCount || _hidden_tabs.contains(index))
        return;
    settings_tabs->setCurrentIndex(index);
}

void SettingsDialog::set_active_tab(const QString& name)
{
    // Accepts both "prompt" and "prompts" for the same page. Lookup ignores case and outer spaces,
    // so " Clock " finds the clock tab; an unknown name changes nothing.
    static const QHash<QString, int> tabs = {
        {QStringLiteral("general"), GeneralTab},
        {QStringLiteral("rate"), RateTab},
        {QStringLiteral("clock"), ClockTab},
        {QStringLiteral("prompt"), PromptsTab},
        {QStringLiteral("prompts"), PromptsTab},
        {QStringLiteral("dashboard"), DashboardTab},
        {QStringLiteral("ai"), AiTab},
        {QStringLiteral("account"), AccountTab},
    };
    const auto it = tabs.constFind(name.trimmed().toLower());
    if (it != tabs.constEnd())
        set_active_tab(*it);
}

int SettingsDialog::active_tab() const
{
    return settings_tabs->currentIndex();
}

void SettingsDialog::set_tab_available(int index, bool available)
{
    if (index < 0 || index >= TabCount)
        return;
    // The set is the lasting record: buttons rebuilt later take their visibility from it, and
    // set_active_tab() refuses the tabs in it.
    if (available)
        _hidden_tabs.remove(index);
    else
        _hidden_tabs.insert(index);
    if (index < settings_tab_buttons.size())
        settings_tab_buttons[index]->setVisible(available);
    // The page on show cannot stay current once its button is gone, so the view moves to the
    // general page.
    if (!available && settings_tabs->currentIndex() == index)
        settings_tabs->setCurrentIndex(GeneralTab);
}

bool SettingsDialog::is_tab_available(int index) const
{
    return index >= 0 && index < TabCount && !_hidden_tabs.contains(index);
}

// ---- Loading values ------------------------------------------------------------------

void SettingsDialog::_store_values(const SettingsValues& values)
{
    // Writes only the fields and touches no widget, since the constructor calls this before any
    // widget exists. An unknown language code leaves the current one in place.
    if (is_valid_language(values.language_code))
        _language_code = values.language_code;
    _launch_on_startup = values.launch_on_startup;
    _minimize_to_tray = values.minimize_to_tray;
    _refresh_interval_minutes = values.refresh_interval_minutes;
    _rate_source_id = values.rate_source_id;
    // These ranges are repeated in current_payload(), so change both together. A stored value of
    // 12 decimal places is loaded as 8, one of 0 as 1.
    _decimal_places = clamped(values.decimal_places, 1, 8);
    _settlement_currency = normalized_settlement(values.settlement_currency);
    _prompt_preview_font_size = clamped(values.prompt_preview_font_size, 11, 24);
    _prompt_title_font_size = clamped(values.prompt_title_font_size, 12, 28);
    _prompt_editor_font_size = clamped(values.prompt_editor_font_size, 10, 28);
    _prompt_editor_line_spacing = clamped(values.prompt_editor_line_spacing, 110, 220);
    _hotkey_enabled = values.hotkey_enabled;
    _hotkey_text = values.hotkey_text;
    _wise_token_saved = values.wise_token_saved;
    _wise_token_from_env = values.wise_token_from_env;
    const TitleTabConfig tabs = _normalize_title_tab_config(values.title_tab_config);
    _title_tab_order = tabs.order;
    _title_tab_visibility = tabs.visibility;
    // No map at all leaves the visibility as it was. With a map, keys it lacks keep their state,
    // and keys unknown to the dialog are dropped.
    if (values.dashboard_visibility) {
        for (auto it = values.dashboard_visibility->cbegin(); it != values.dashboard_visibility->cend(); ++it) {
            if (_dashboard_visibility.contains(it.key()))
                _dashboard_visibility[it.key()] = it.value();
        }
    }
}

// Loads values into an already built dialog without saving them back: the fields are stored first,
// then the widgets are refilled from the fields, which by then are clamped. The AI settings, the
// city list and the 12-hour choice are not part of this.
void SettingsDialog::set_settings_values(const SettingsValues& values)
{
    // The earlier state is put back at the end instead of simply opening the gate, so a call made
    // while saving is already suspended does not end that suspension too soon.
    const bool was_suspended = _autosave_suspended;
    _autosave_suspended = true;
    _store_values(values);
    _wise_token_error_text.clear();
    {
        const QSignalBlocker startup(startup_checkbox);
        const QSignalBlocker tray(close_to_tray_checkbox);
        const QSignalBlocker hotkey(hotkey_enable_checkbox);
        QList<SearchableOptionPicker*> pickers = {language_combo, refresh_interval_combo, decimal_places_combo,
            prompt_preview_font_combo, prompt_title_font_combo, prompt_editor_font_combo,
            prompt_editor_line_spacing_combo, settlement_currency_combo, rate_source_combo};
        // Keeps each picker's former blocking state by position, so that a picker muted by someone
        // else stays muted afterwards. QSignalBlocker objects cannot be copied, so the list holds
        // plain flags; the restore loop relies on the same order as `pickers`.
        QList<bool> muted;
        for (SearchableOptionPicker* picker : pickers)
            muted << picker->blockSignals(true);

        startup_checkbox->setChecked(_launch_on_startup);
        close_to_tray_checkbox->setChecked(_minimize_to_tray);
        _populate_language_combo(_language_code);
        hotkey_enable_checkbox->setChecked(_hotkey_enabled);
        _set_hotkey_editor_text(_hotkey_text);
        _populate_interval_combo(_refresh_interval_minutes);
        _populate_decimal_places_combo(_decimal_places);
        _populate_prompt_preview_font_combo(_prompt_preview_font_size);
        _populate_prompt_title_font_combo(_prompt_title_font_size);
        _populate_prompt_editor_font_combo(_prompt_editor_font_size);
        _populate_prompt_editor_line_spacing_combo(_prompt_editor_line_spacing);
        _populate_settlement_currency_combo(_settlement_currency);
        _populate_rate_source_combo(_rate_source_id);

        for (int i = 0; i < pickers.size(); ++i)
            pickers[i]->blockSignals(muted[i]);
    }
    _set_dashboard_checkboxes_from_state();
    _rebuild_title_tab_list();
    {
        // Loading values discards whatever was typed in the token field, and the blocker keeps the
        // clearing from looking like typing.
        const QSignalBlocker blocker(wise_token_edit);
        wise_token_edit->clear();
    }
    // An earlier test result belonged to the token state before this load.
    _wise_last_test_ok = false;
    _sync_dashboard_toggle_dependencies();
    _update_hotkey_ui();
    _update_wise_token_ui();
    _autosave_suspended = was_suspended;
}

void SettingsDialog::_set_dashboard_checkboxes_from_state()
{
    for (const auto& [key, box] : std::as_const(_dashboard_checkboxes)) {
        const QSignalBlocker blocker(box);
        // A box whose key has no stored state counts as visible, the same default the constructor
        // seeds.
        box->setChecked(_dashboard_visibility.value(key, true));
    }
}

void SettingsDialog::_set_hotkey_editor_text(const QString& text)
{
    const QSignalBlocker blocker(hotkey_edit);
    // The portable form does not depend on platform or interface language. _current_hotkey_text()
    // reads the field back in the same form, so the text survives a round trip.
    hotkey_edit->setKeySequence(QKeySequence::fromString(text, QKeySequence::PortableText));
}

// ---- Title tabs -------------------------------------------------------------------------

void SettingsDialog::_rebuild_title_tab_list()
{
    // A row's own box may be what led here: rows go once the event is handled.
    for (QWidget* row : title_tabs_list->rows()) {
        title_tabs_list->remove_row_widget(row);
        row->deleteLater();
    }
    QList<QWidget*> rows;
    for (const QString& tab_id : std::as_const(_title_tab_order)) {
        // Ids that are not title tabs get no row, and so do not reach the payload either.
        if (!is_title_tab_id(tab_id))
            continue;
        auto* row
            = new SettingsTitleTabRow(tab_id, _title_tab_label(tab_id), _title_tab_visibility.value(tab_id, true));
        // Connected after the row has been built with its checked state, so only later toggles
        // trigger a save.
        connect(row->visible_checkbox, &QCheckBox::toggled, this, &SettingsDialog::_trigger_autosave);
        rows << row;
    }
    title_tabs_list->add_row_widgets(rows);
}

// Reads order and visibility from the rows as they stand on screen, then repairs the result:
// missing tabs are appended and at least one tab stays visible. Not const, because the second
// repair may also tick a box in the list.
TitleTabConfig SettingsDialog::_title_tab_config_payload()
{
    TitleTabConfig config;
    QMap<QString, SettingsTitleTabRow*> by_id;
    for (QWidget* widget : title_tabs_list->rows()) {
        auto* row = qobject_cast<SettingsTitleTabRow*>(widget);
        // Skips widgets that are no title tab rows, and repeated ids, of which the first one wins.
        if (!row || !is_title_tab_id(row->tab_id()) || config.order.contains(row->tab_id()))
            continue;
        config.order << row->tab_id();
        config.visibility.insert(row->tab_id(), row->visible_checkbox->isChecked());
        by_id.insert(row->tab_id(), row);
    }
    // Default tabs without a row go to the end in their default order and are visible, so the
    // order names every default tab.
    for (const QString& tab_id : default_title_tabs()) {
        if (!config.order.contains(tab_id)) {
            config.order << tab_id;
            config.visibility.insert(tab_id, true);
        }
    }
    const bool any_visible
        = std::any_of(config.visibility.cbegin(), config.visibility.cend(), [](bool visible) { return visible; });
    // With every tab switched off, "rate" is turned back on. Its box follows with signals blocked:
    // its toggled signal would otherwise call _trigger_autosave() and start a second save in the
    // middle of this one.
    if (!any_visible) {
        const QString rate = QStringLiteral("rate");
        config.visibility[rate] = true;
        if (SettingsTitleTabRow* row = by_id.value(rate)) {
            const QSignalBlocker blocker(row->visible_checkbox);
            row->visible_checkbox->setChecked(true);
        }
    }
    return config;
}

// ---- AI settings ----------------------------------------------------------------------

void SettingsDialog::_rebuild_ai_settings_panel(const std::optional<Json>& settings)
{
    // Settings passed in win; without them the present panel's selection carries over, and the
    // stored settings serve when there is no panel. The selection has to be read before the old
    // panel is deleted below.
    Json next;
    if (settings)
        next = *settings;
    else if (_ai_settings_panel)
        next = _ai_settings_panel->selected_settings();
    else
        next = _ai_settings;
    if (!next.is_object())
        next = Json::object();
    _ai_settings = next;
    // The old panel is taken out and deleted before the factory runs, and the pointer is cleared
    // so that it does not dangle when there is no factory.
    if (_ai_settings_panel) {
        ai_settings_host->layout()->removeWidget(_ai_settings_panel);
        _ai_settings_panel->hide();
        _ai_settings_panel->setParent(nullptr);
        delete _ai_settings_panel;
        _ai_settings_panel = nullptr;
    }
    if (!_ai_settings_editor_factory)
        return;
    // The factory may return null. The tab then stays empty, and _emit_save_payload() skips its AI
    // step.
    _ai_settings_panel = _ai_settings_editor_factory(_ai_settings, _language_code, this);
    if (_ai_settings_panel)
        ai_settings_host->layout()->addWidget(_ai_settings_panel);
}

void SettingsDialog::set_ai_settings(const Json& settings)
{
    // Anything but an object becomes an empty object, not an absent value, which would bring back
    // the old panel's selection.
    _rebuild_ai_settings_panel(settings.is_object() ? settings : Json::object());
}

// ---- The save payload ---------------------------------------------------------------------

QString SettingsDialog::_current_hotkey_text() const
{
    return hotkey_edit->keySequence().toString(QKeySequence::PortableText).trimmed();
}

QString SettingsDialog::_selected_rate_source_id() const
{
    const QVariant data = rate_source_combo->currentData();
    // An empty id is treated like no selection, so the payload names the default source in both
    // cases.
    const QString id = data.isValid() ? data.toString() : QString();
    return id.isEmpty() ? QString::fromLatin1(DEFAULT_RATE_SOURCE_ID) : id;
}

QMap<QString, bool> SettingsDialog::_dashboard_visibility_payload() const
{
    QMap<QString, bool> visibility;
    for (const auto& [key, box] : _dashboard_checkboxes)
        visibility.insert(key, box->isChecked());
    // The group switch overrides its members: with finance_group off, "cost", "income" and "debt"
    // go out as false even if their boxes are ticked. The boxes themselves are not touched, so
    // their ticks are still there when the group is turned on again.
    if (!visibility.value(QStringLiteral("finance_group"), true)) {
        for (const char* key : {"cost", "income", "debt"})
            visibility[QString::fromLatin1(key)] = false;
    }
    return visibility;
}

// Null when no box has this key, so callers must check.
QCheckBox* SettingsDialog::dashboard_checkbox(const QString& key) const
{
    for (const auto& [k, box] : _dashboard_checkboxes) {
        if (k == key)
            return box;
    }
    return nullptr;
}

// Collects what the widgets show now, with the stored fields as fallback where a picker has no
// usable value. Nothing is validated beyond the ranges, and title_tab_config is left for
// _emit_save_payload(), because collecting it may change a row.
SettingsPayload SettingsDialog::current_payload() const
{
    SettingsPayload p;
    p.launch_on_startup = startup_checkbox->isChecked();
    p.minimize_to_tray = close_to_tray_checkbox->isChecked();
    const QVariant language = language_combo->currentData();
    p.language_code = language.isValid() ? language.toString() : _language_code;
    // Falls back to 1 minute, not to the stored interval as the other pickers do.
    p.refresh_interval_minutes = picker_int(refresh_interval_combo).value_or(1);
    p.rate_source_id = _selected_rate_source_id();
    p.decimal_places = clamped(picker_int(decimal_places_combo).value_or(_decimal_places), 1, 8);
    const QVariant settlement = settlement_currency_combo->currentData();
    p.settlement_currency = normalized_settlement(
        settlement.isValid() && !settlement.toString().isEmpty() ? settlement.toString() : _settlement_currency);
    p.use_12h = clock_12h_checkbox->isChecked();
    p.hotkey_enabled = hotkey_enable_checkbox->isChecked();
    p.hotkey_text = _current_hotkey_text();
    p.dashboard_visibility = _dashboard_visibility_payload();
    p.prompt_preview_font_size
        = clamped(picker_int(prompt_preview_font_combo).value_or(_prompt_preview_font_size), 11, 24);
    p.prompt_title_font_size = clamped(picker_int(prompt_title_font_combo).value_or(_prompt_title_font_size), 12, 28);
    p.prompt_editor_font_size
        = clamped(picker_int(prompt_editor_font_combo).value_or(_prompt_editor_font_size), 10, 28);
    p.prompt_editor_line_spacing
        = clamped(picker_int(prompt_editor_line_spacing_combo).value_or(_prompt_editor_line_spacing), 110, 220);
    return p;
}

void SettingsDialog::_trigger_autosave()
{
    // Stops the changes that the code makes itself while building, loading or closing the dialog.
    if (_autosave_suspended)
        return;
    _emit_save_payload(false);
}

void SettingsDialog::_emit_save_and_accept()
{
    _emit_save_payload(true);
}

// Shared by autosave and the Save button. The checks come before the emit, and the first one to
// fail shows its reason and returns false with nothing sent and the dialog still open. True means
// that the payload was emitted, not that the receiver succeeded.
bool SettingsDialog::_emit_save_payload(bool close_after)
{
    // Save alone also stores the AI tab.
    if (close_after && _ai_settings_panel) {
        // A refusal by the panel or by the saver switches to the AI tab, where the cause is to be
        // found, and ends the save.
        if (!_ai_settings_panel->apply_changes()) {
            settings_tabs->setCurrentIndex(AiTab);
            return false;
        }
        _ai_settings = _ai_settings_panel->selected_settings();
        if (!_ai_settings.is_object())
            _ai_settings = Json::object();
        // Having no saver is not an error: the settings are then kept in the dialog only.
        if (_ai_settings_saver && !_ai_settings_saver(Json(_ai_settings))) {
            settings_tabs->setCurrentIndex(AiTab);
            return false;
        }
    }

    // The values, with their fallbacks.
    SettingsPayload payload = current_payload();

    // An enabled hotkey must parse; a disabled one goes out as typed.
    if (payload.hotkey_enabled) {
        if (payload.hotkey_text.isEmpty()) {
            _set_hotkey_hint(_hotkey_text_value(QStringLiteral("empty")), true);
            set_autosave_status(false, _autosave_text(QStringLiteral("hotkey_failed")));
            return false;
        }
        try {
            // The payload carries the parser's normalized spelling, not the typed one. The key
            // field itself is left unchanged.
            payload.hotkey_text = parse_hotkey(payload.hotkey_text).normalized;
        } catch (const HotkeyError&) {
            _set_hotkey_hint(_hotkey_text_value(QStringLiteral("invalid")), true);
            set_autosave_status(false, _autosave_text(QStringLiteral("hotkey_failed")));
            return false;
        }
    }

    // The Wise source needs a token from somewhere.
    if (payload.rate_source_id == u"wise" && !_wise_token_from_env && !_wise_token_saved) {
        // A token from either the environment or the saved settings is enough. Text that is merely
        // typed in the field does not count.
        _wise_token_error_text = _tr(QStringLiteral("wise_token_required_hint"));
        _update_wise_token_ui();
        wise_token_edit->setFocus(Qt::OtherFocusReason);
        set_autosave_status(false, _autosave_text(QStringLiteral("wise_required")));
        return false;
    }

    // Send; the receiver reports its own outcome before the emit returns.
    _wise_token_error_text.clear();
    payload.title_tab_config = _title_tab_config_payload();
    // Emptied so that a value found after the emit can only come from a receiver that called
    // set_autosave_status() meanwhile. This needs a direct connection: a queued receiver would
    // report after "saved" had already been shown.
    _autosave_result.reset();
    emit save_requested(payload);
    if (!_autosave_result)
        set_autosave_status(true, _autosave_text(QStringLiteral("saved")));
    if (close_after)
        accept();
    return true;
}

// ---- Status line -----------------------------------------------------------------------------

void SettingsDialog::set_autosave_status(bool ok, const QString& text)
{
    // Recorded before anything is shown, since _emit_save_payload() checks this to see whether the
    // receiver has already reported and then leaves its message alone.
    _autosave_result = std::make_pair(ok, text);
    autosave_status_label->setStyleSheet(ok ? QStringLiteral("color: #7be495;") : QStringLiteral("color: #ff8d8d;"));
    if (ok) {
        // A `current_time` function, when set, replaces the system clock for the time shown behind
        // the text.
        const QDateTime now = current_time ? current_time() : QDateTime::currentDateTime();
        autosave_status_label->setText(text + QLatin1Char(' ') + now.toString(QStringLiteral("HH:mm:ss")));
        // Starting a running timer begins its interval anew, so an earlier message cannot cut this
        // one short.
        _autosave_clear_timer->start(AUTOSAVE_CLEAR_MS);
    } else {
        // A failure stays until the next status. Without the stop, the timer of an earlier success
        // would wipe it.
        _autosave_clear_timer->stop();
        autosave_status_label->setText(text);
    }
}

QString SettingsDialog::_autosave_text(const QString& key, const QString& detail) const
{
    if (key == u"saved")
        return _tr(QStringLiteral("settings_autosaved"));
    if (key == u"hotkey_failed") {
        if (detail.isEmpty())
            return _tr(QStringLiteral("settings_autosave_hotkey_failed"));
        return _tr(QStringLiteral("settings_autosave_hotkey_failed_detail")).arg(detail);
    }
    if (key == u"wise_required")
        return _tr(QStringLiteral("settings_autosave_wise_required"));
    if (key == u"startup_failed")
        return _tr(QStringLiteral("settings_autosave_startup_failed"));
    // For other keys the detail is itself the message: an unlisted key with "disk full" shows
    // "disk full", and without a detail the general failure text appears.
    if (!detail.isEmpty())
        return detail;
    return _tr(QStringLiteral("settings_autosave_failed"));
}

}  // namespace zorv
