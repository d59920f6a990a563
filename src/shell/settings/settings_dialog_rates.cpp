// The settings' rates tab: the currency to add, decimal places, the refresh
// interval, the rate source with the Wise token panel, and the offline note.
// The option lists of the other tabs' value pickers live here too.

#include "core/flags.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_page_parts.h"
#include "widgets/flow_layout.h"
#include "widgets/searchable_pickers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {
namespace {

// The pickers' flag icons, at the size and ratio every picker shares.
constexpr QSize PICKER_FLAG_SIZE(24, 18);
constexpr qreal PICKER_FLAG_RATIO = 2.0;

// The code is captured by value because the returned function may run after the caller's string is
// gone. No flag is fetched here: building a long currency list creates just these functions, and a
// pixmap is made when one of them is called.
std::function<QPixmap()> currency_flag_loader(const QString& code)
{
    return [code] { return get_currency_flag_pixmap(code, PICKER_FLAG_SIZE, PICKER_FLAG_RATIO); };
}

// Each number becomes an option whose code is its decimal text, so 30 gets the code "30" and
// whatever label the function gives. Callers must pass the selected value through QString::number
// as well, so that it matches a code; code_as_int() turns the code back into a number.
template <std::size_t N>
QList<PickerOption> number_options(const std::array<int, N>& values, const std::function<QString(int)>& label)
{
    QList<PickerOption> options;
    for (int value : values)
        options.append({QString::number(value), label(value), QPixmap(), {}});
    return options;
}

}  // namespace

using settings_parts::add_captioned_picker;
using settings_parts::add_picker_button_row;
using settings_parts::make_button;
using settings_parts::make_label;

QWidget* SettingsDialog::_build_rate_page()
{
    // The widgets are created and filled first and the signals connected at the end. In that way
    // the initial values set off neither an autosave nor the handlers of the source and the token.
    const SectionPage section = _begin_section_page();
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    rate_title = make_label("SettingsSectionTitle", card);
    card_layout->addWidget(rate_title);

    add_currency_label = make_label("DialogText", card);
    card_layout->addWidget(add_currency_label);
    // Filled from the converter's catalog by set_catalog.
    currency_combo = new SearchableCurrencyPicker({}, QString(), false, card);
    // The picker is still empty at this point, and _add_selected_currency() ignores a click while
    // it has no current code.
    add_button = add_picker_button_row(card_layout, currency_combo);

    decimal_places_combo
        = add_captioned_picker<SearchableOptionPicker>(card_layout, card, &decimal_places_label, false);
    // The places, the interval and the source start from the dialog's members. Later calls from
    // retranslate() pass the pickers' own current choices to the same methods, so a choice
    // survives relabelling.
    _populate_decimal_places_combo(_decimal_places);

    refresh_interval_combo
        = add_captioned_picker<SearchableOptionPicker>(card_layout, card, &refresh_interval_label, false);
    _populate_interval_combo(_refresh_interval_minutes);

    rate_source_combo = add_captioned_picker<SearchableOptionPicker>(card_layout, card, &rate_source_label, false);
    _populate_rate_source_combo(_rate_source_id);

    wise_token_label = make_label("DialogText", card);
    wise_token_edit = new QLineEdit(card);
    wise_token_edit->setObjectName(QStringLiteral("WiseTokenEdit"));
    wise_token_edit->setClearButtonEnabled(true);
    // The token is masked on screen while it is typed or shown; the field's text() still returns
    // the real characters.
    wise_token_edit->setEchoMode(QLineEdit::Password);
    // The buttons wrap onto a second line where the tab is too narrow for all four.
    auto* token_buttons = new FlowLayout(nullptr, 8, 8);
    wise_token_test_button = make_button("DialogButton", card);
    wise_token_save_button = make_button("DialogPrimaryButton", card);
    wise_token_edit_button = make_button("DialogButton", card);
    wise_token_clear_button = make_button("DialogButton", card);
    for (QPushButton* button :
        {wise_token_test_button, wise_token_save_button, wise_token_edit_button, wise_token_clear_button})
        token_buttons->addWidget(button);
    wise_token_hint = make_label("MetaText", card, true);
    // Plain text format makes characters such as < and & in the hint appear literally.
    wise_token_hint->setTextFormat(Qt::PlainText);
    card_layout->addWidget(wise_token_label);
    card_layout->addWidget(wise_token_edit);
    card_layout->addLayout(token_buttons);
    card_layout->addWidget(wise_token_hint);

    network_label = make_label("OfflineLabel", card);
    // The note starts hidden and without a text. set_offline() supplies the text when it shows the
    // note, which is why _retranslate_texts() does not touch this label.
    network_label->hide();
    card_layout->addWidget(network_label);
    section.page->addStretch(1);

    connect(
        decimal_places_combo, &SearchableOptionPicker::currentIndexChanged, this, &SettingsDialog::_trigger_autosave);
    connect(
        refresh_interval_combo, &SearchableOptionPicker::currentIndexChanged, this, &SettingsDialog::_trigger_autosave);
    // The token panel is brought in line with the new source before the autosave is triggered.
    connect(rate_source_combo, &SearchableOptionPicker::currentIndexChanged, this, [this] {
        _on_rate_source_changed();
        _trigger_autosave();
    });
    // textChanged also fires when the program sets the text, unlike textEdited.
    // _on_wise_token_edited() therefore has to expect changes that the user did not type.
    connect(wise_token_edit, &QLineEdit::textChanged, this, &SettingsDialog::_on_wise_token_edited);
    connect(wise_token_test_button, &QPushButton::clicked, this, &SettingsDialog::_test_wise_token_requested);
    connect(wise_token_save_button, &QPushButton::clicked, this, &SettingsDialog::_save_wise_token_requested);
    connect(wise_token_edit_button, &QPushButton::clicked, this, &SettingsDialog::_enable_wise_token_editing);
    connect(wise_token_clear_button, &QPushButton::clicked, this, &SettingsDialog::_clear_wise_token_requested);
    connect(add_button, &QPushButton::clicked, this, &SettingsDialog::_add_selected_currency);
    return _make_page(section.content);
}

// ---- Option lists -------------------------------------------------------------------------

void SettingsDialog::_populate_interval_combo(int selected_minutes)
{
    // The label function needs the dialog for its language and translator, so the list must be
    // built again after a language change. The lambda is used only while the options are being
    // made.
    refresh_interval_combo->set_options(
        number_options(REFRESH_INTERVAL_OPTIONS, [this](int m) { return _interval_option_label(m); }),
        QString::number(selected_minutes));
}

void SettingsDialog::_populate_decimal_places_combo(int selected_places)
{
    // Zero is an ordinary code here: it becomes "0", which code_as_int() reads back as a number
    // and not as a missing choice.
    decimal_places_combo->set_options(
        number_options(DECIMAL_PLACES_OPTIONS, [this](int n) { return _decimal_option_label(n); }),
        QString::number(selected_places));
}

void SettingsDialog::_populate_prompt_preview_font_combo(int selected_size)
{
    // The size labels come from a plain function of the number. This list and the two other font
    // lists differ in their allowed sizes, so a size offered in one need not be offered in
    // another.
    prompt_preview_font_combo->set_options(
        number_options(PROMPT_PREVIEW_FONT_SIZE_OPTIONS, font_size_option_label), QString::number(selected_size));
}

void SettingsDialog::_populate_prompt_title_font_combo(int selected_size)
{
    prompt_title_font_combo->set_options(
        number_options(PROMPT_TITLE_FONT_SIZE_OPTIONS, font_size_option_label), QString::number(selected_size));
}

void SettingsDialog::_populate_prompt_editor_font_combo(int selected_size)
{
    prompt_editor_font_combo->set_options(
        number_options(PROMPT_EDITOR_FONT_SIZE_OPTIONS, font_size_option_label), QString::number(selected_size));
}

void SettingsDialog::_populate_prompt_editor_line_spacing_combo(int selected_value)
{
    // The spacing is stored and matched as a whole number; line_spacing_option_label() decides how
    // it reads in the list.
    prompt_editor_line_spacing_combo->set_options(
        number_options(PROMPT_EDITOR_LINE_SPACING_OPTIONS, line_spacing_option_label), QString::number(selected_value));
}

// The list comes from the built-in table of currency names, not from the catalog, so it can be
// filled before set_catalog() is called. The names follow _language_code, which must be up to date
// first.
void SettingsDialog::_populate_settlement_currency_combo(const QString& selected_code)
{
    QStringList codes;
    for (const CurrencyNames& names : CURRENCY_NAMES_ML)
        codes << QString::fromLatin1(names.code);
    // USD goes first and the rest follow by code: AED, USD, CNY becomes USD, AED, CNY. The first
    // test decides when exactly one side is USD; otherwise the codes are compared, which keeps the
    // ordering consistent, as std::sort requires.
    std::sort(codes.begin(), codes.end(), [](const QString& a, const QString& b) {
        const bool a_usd = a == u"USD";
        const bool b_usd = b == u"USD";
        return a_usd != b_usd ? a_usd : a < b;
    });
    QList<PickerOption> options;
    for (const QString& code : std::as_const(codes))
        options.append({code, currency_combo_label(code, get_localized_name(code, _language_code)), QPixmap(),
            currency_flag_loader(code)});
    // The code is normalized to match the table's spelling, so " eur " selects "EUR". An empty or
    // blank code selects USD.
    QString selected = selected_code.trimmed().toUpper();
    if (selected.isEmpty())
        selected = QStringLiteral("USD");
    settlement_currency_combo->set_options(options, selected);
}

// The label key is built from the id, so a new source needs a translation under "rate_source_"
// plus its id. The picker's code is the bare id.
void SettingsDialog::_populate_rate_source_combo(const QString& selected_id)
{
    QList<PickerOption> options;
    bool known = false;
    for (const RateSourceSpec& source : RATE_SOURCES()) {
        options.append({source.id, _tr(QStringLiteral("rate_source_") + source.id), QPixmap(), {}});
        // known stays true once a source has matched. If none does, for example because a stored
        // id is no longer offered, the default source is selected instead.
        known = known || source.id == selected_id;
    }
    rate_source_combo->set_options(options, known ? selected_id : QString::fromLatin1(DEFAULT_RATE_SOURCE_ID));
}

// ---- The currency to add ----------------------------------------------------------------------

void SettingsDialog::set_catalog(const CurrencyCatalog& catalog, const QStringList& added_codes)
{
    // Both members are stored before the list is filled, because _populate_currency_combo() reads
    // them. retranslate() later passes the same members back in to relabel the list.
    _catalog = catalog;
    _added_codes = added_codes;
    _populate_currency_combo();
}

void SettingsDialog::_populate_currency_combo()
{
    // The codes are copied into a set once, so that checking each catalog entry does not search
    // the whole list again.
    const QSet<QString> added(_added_codes.cbegin(), _added_codes.cend());
    const QString added_suffix = QStringLiteral("（") + _tr(QStringLiteral("added")) + QStringLiteral("）");
    QList<PickerOption> options;
    options.reserve(_catalog.size());
    for (auto it = _catalog.cbegin(); it != _catalog.cend(); ++it) {
        QString label = currency_combo_label(it.key(), it.value());
        // Currencies already added stay in the list and are marked by a suffix in full-width
        // brackets. The mark is part of the label alone; the option's code is unchanged.
        if (added.contains(it.key()))
            label += added_suffix;
        options.append({it.key(), label, QPixmap(), currency_flag_loader(it.key())});
    }
    // set_options keeps the current code when it is still offered, else
    // takes the first, and never reports a change.
    currency_combo->set_options(options, currency_combo->current_code());
}

void SettingsDialog::_add_selected_currency()
{
    const QVariant code = currency_combo->currentData();
    if (!code.isValid() || code.toString().isEmpty())
        return;
    // This only asks for the currency to be added. _added_codes is left as it is, so the mark in
    // the list appears once set_catalog() is called with the new codes.
    emit add_currency_requested(code.toString());
}

void SettingsDialog::_on_rate_source_changed()
{
    // An error belongs to the source it arose with, so it is dropped before the panel is updated;
    // in the other order the update could still show the old text.
    _wise_token_error_text.clear();
    _update_wise_token_ui();
}

void SettingsDialog::set_offline(bool offline)
{
    // The flag is kept so that retranslate() can write the note again in the new language. Going
    // online just hides the label and leaves its old text, which is replaced the next time the
    // note is shown.
    _offline = offline;
    if (offline)
        network_label->setText(QStringLiteral("● ") + _tr(QStringLiteral("network_offline")));
    network_label->setVisible(offline);
}

}  // namespace zorv
