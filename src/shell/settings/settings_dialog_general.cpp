// The settings' general tab: start-up and tray boxes, the language, the
// global hotkey, the list of title tabs and the about row.

#include "shell/global_hotkey.h"
#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_page_parts.h"
#include "shell/settings/settings_title_tab_row.h"
#include "widgets/panel_pair.h"
#include "widgets/reorderable_container.h"
#include "widgets/searchable_pickers.h"
#include "widgets/wrapping_check_box.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorv {
namespace {

// Qt's key-sequence editor records up to four chords and waits a second for
// more. A hotkey is one chord: the first one ends the recording at once.
class SingleChordKeySequenceEdit final : public QKeySequenceEdit
{
public:
    using QKeySequenceEdit::QKeySequenceEdit;

protected:
    // The base class records the key first, so keySequence already contains it below. Pressing
    // Ctrl and then K passes twice: Ctrl alone returns early, then Ctrl+K is recorded, cut to its
    // first chord and reported.
    void keyPressEvent(QKeyEvent* event) override
    {
        QKeySequenceEdit::keyPressEvent(event);
        const int key = event->key();
        // A modifier on its own is the start of a chord, not a hotkey; finishing here would end
        // the recording before the real key is pressed.
        const bool modifier_only = key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Meta
            || key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_unknown;
        const QKeySequence recorded = keySequence();
        if (modifier_only || recorded.isEmpty())
            return;
        // Setting the sequence also resets Qt's recording state, so its timed finish no longer
        // comes. The signal is therefore emitted by hand; without it _on_hotkey_changed would not
        // run.
        setKeySequence(QKeySequence(recorded[0]));
        emit editingFinished();
    }
};

}  // namespace

using settings_parts::add_captioned_picker;
using settings_parts::make_item_row;
using settings_parts::make_label;

// Every control takes its value from the loaded fields before the connects at the end, so building
// the page neither saves nor announces a language. The list of title tabs is created without rows.
QWidget* SettingsDialog::_build_general_page()
{
    const SectionPage section = _begin_section_page();
    QWidget* content = section.content;
    QVBoxLayout* page = section.page;
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    general_title = make_label("SettingsSectionTitle", card);
    card_layout->addWidget(general_title);

    // Start-up, tray and language.
    QVBoxLayout* left_layout = nullptr;
    QFrame* left = make_item_row(card, 12, 8, &left_layout);
    startup_checkbox = new WrappingCheckBox(left);
    startup_checkbox->setChecked(_launch_on_startup);
    close_to_tray_checkbox = new WrappingCheckBox(left);
    close_to_tray_checkbox->setChecked(_minimize_to_tray);
    left_layout->addWidget(startup_checkbox);
    left_layout->addWidget(close_to_tray_checkbox);
    language_combo = add_captioned_picker<SearchableOptionPicker>(left_layout, left, &language_label, false);
    // Filled while nothing listens: once connected, a change of index is treated as the user's
    // choice of a language.
    _populate_language_combo(_language_code);
    left_layout->addStretch(1);

    // The global hotkey.
    QVBoxLayout* right_layout = nullptr;
    QFrame* right = make_item_row(card, 12, 10, &right_layout);
    hotkey_title = make_label("SettingsSectionTitle", right);
    hotkey_description = make_label("MetaText", right, true);
    hotkey_enable_checkbox = new WrappingCheckBox(right);
    hotkey_enable_checkbox->setChecked(_hotkey_enabled);
    hotkey_label = make_label("DialogText", right);
    hotkey_edit = new SingleChordKeySequenceEdit(right);
    hotkey_edit->setObjectName(QStringLiteral("HotkeyEdit"));
    _set_hotkey_editor_text(_hotkey_text);
    hotkey_hint = make_label("MetaText", right, true);
    // The hint can contain the hotkey's text; plain format keeps QLabel from guessing that it is
    // markup.
    hotkey_hint->setTextFormat(Qt::PlainText);
    right_layout->addWidget(hotkey_title);
    right_layout->addWidget(hotkey_description);
    right_layout->addWidget(hotkey_enable_checkbox);
    right_layout->addWidget(hotkey_label);
    right_layout->addWidget(hotkey_edit);
    right_layout->addWidget(hotkey_hint);
    right_layout->addStretch(1);
    // Side by side where the dialog is wide enough, else the hotkey below.
    card_layout->addWidget(new PanelPair(left, right, 12, card));

    // The title tabs: order by dragging, show or hide by the box.
    QVBoxLayout* tabs_layout = nullptr;
    QFrame* tabs_frame = make_item_row(card, 10, 6, &tabs_layout);
    title_tabs_title = make_label("SettingsSectionTitle", tabs_frame);
    title_tabs_hint = make_label("MetaText", tabs_frame, true);
    // Hidden explicitly, so it stays out of sight when the dialog is shown, yet it can still be
    // given a text like the other labels.
    title_tabs_hint->hide();
    // The function identifies a row by its tab id in UTF-8; a widget of another type yields an
    // empty array. The container is made without a parent and gets one when it is added to the
    // layout below.
    title_tabs_list = new ReorderableVBoxContainer(QString::fromLatin1(SETTINGS_TITLE_TAB_MIME), [](QWidget* row) {
        auto* tab_row = qobject_cast<SettingsTitleTabRow*>(row);
        return tab_row ? tab_row->tab_id().toUtf8() : QByteArray();
    });
    tabs_layout->addWidget(title_tabs_title);
    tabs_layout->addWidget(title_tabs_hint);
    tabs_layout->addWidget(title_tabs_list);
    card_layout->addWidget(tabs_frame);

    auto* separator = new QFrame(content);
    separator->setObjectName(QStringLiteral("SettingsSeparator"));
    separator->setFixedHeight(1);
    // The line and the about row go into the page's column, not the card's, so they stand below
    // the section card.
    page->addWidget(separator);
    page->addWidget(_build_about_bar());
    page->addStretch(1);

    connect(startup_checkbox, &QCheckBox::toggled, this, &SettingsDialog::_trigger_autosave);
    connect(close_to_tray_checkbox, &QCheckBox::toggled, this, &SettingsDialog::_trigger_autosave);
    // Listens for the end of a recording rather than each change of the sequence, so a half-typed
    // chord is not stored or saved.
    connect(hotkey_edit, &QKeySequenceEdit::editingFinished, this, &SettingsDialog::_on_hotkey_changed);
    // The order matters: _on_language_changed puts the new code into _language_code, and only then
    // is the save triggered. Reversed, the save would start while the old language is still the
    // current one.
    connect(language_combo, &SearchableOptionPicker::currentIndexChanged, this, [this] {
        _on_language_changed();
        _trigger_autosave();
    });
    connect(hotkey_enable_checkbox, &QCheckBox::toggled, this, [this] {
        _update_hotkey_ui();
        _trigger_autosave();
    });
    connect(title_tabs_list, &ReorderableVBoxContainer::order_changed, this, &SettingsDialog::_trigger_autosave);
    return _make_page(content);
}

// Returned without a parent; the layout of the page that adds it takes it over. Neither button
// does any work here: their clicks are passed on as signals of the dialog.
QWidget* SettingsDialog::_build_about_bar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("AboutUpdateBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);

    about_link = make_label("AboutLink", bar, true);
    about_link->setTextFormat(Qt::RichText);
    about_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // QLabel opens a clicked link itself through the desktop and then does not emit linkActivated,
    // so a slot on that signal would not be called.
    about_link->setOpenExternalLinks(true);
    layout->addWidget(about_link, 1);

    about_app_version = make_label("AboutAppMeta", bar);
    about_app_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Built from constants and not from a translated text, so a change of language leaves it
    // correct.
    about_app_version->setText(QString::fromLatin1(APP_NAME) + QLatin1Char(' ') + QString::fromLatin1(APP_VERSION));
    layout->addWidget(about_app_version);

    check_update_button = new QPushButton(bar);
    check_update_button->setObjectName(QStringLiteral("DialogIconButton"));
    check_update_button->setIcon(_load_lucide_icon(16, QColor(0xd4, 0xd4, 0xd0), QStringLiteral("search")));
    check_update_button->setIconSize(QSize(16, 16));
    check_update_button->setCursor(Qt::PointingHandCursor);
    connect(check_update_button, &QPushButton::clicked, this, &SettingsDialog::update_check_requested);
    layout->addWidget(check_update_button);

    install_update_button = new QPushButton(bar);
    install_update_button->setObjectName(QStringLiteral("DialogIconButton"));
    install_update_button->setIcon(_load_lucide_icon(16, QColor(0x86, 0xef, 0xac), QStringLiteral("download")));
    install_update_button->setIconSize(QSize(16, 16));
    install_update_button->setCursor(Qt::PointingHandCursor);
    // Nothing to install is known at first; set_update_available(true) enables the button.
    install_update_button->setEnabled(false);
    connect(install_update_button, &QPushButton::clicked, this, &SettingsDialog::install_update_requested);
    layout->addWidget(install_update_button);
    return bar;
}

void SettingsDialog::set_update_buttons_available(bool available)
{
    // Changes visibility only. The enabled states set by the two methods below are kept while the
    // buttons are hidden and apply again when they are shown.
    check_update_button->setVisible(available);
    install_update_button->setVisible(available);
}

void SettingsDialog::set_update_checking(bool checking)
{
    // Disabled for as long as a check runs, so clicking again can't request a second one. The
    // tooltip is this icon button's only wording, and it switches along with the state.
    check_update_button->setEnabled(!checking);
    check_update_button->setToolTip(
        _tr(checking ? QStringLiteral("checking_updates") : QStringLiteral("check_updates")));
}

void SettingsDialog::set_update_available(bool available)
{
    install_update_button->setEnabled(available);
    // The tooltip is the same in both states; setting it on every call also brings it into the
    // current language.
    install_update_button->setToolTip(_tr(QStringLiteral("install_update")));
}

// ---- Language --------------------------------------------------------------------------

void SettingsDialog::_populate_language_combo(const QString& selected_code)
{
    QList<PickerOption> options;
    // The names come straight from the table and not through _tr, so each language is listed the
    // same way whichever one is active.
    for (const auto& [code, name] : LANGUAGES())
        options.append({code, name, QPixmap(), {}});
    language_combo->set_options(options, selected_code);
}

// Switches the whole dialog to the picked language. It does not save; the slot connected to the
// picker does that afterwards.
void SettingsDialog::_on_language_changed()
{
    const QVariant code = language_combo->currentData();
    // With nothing selected, or an entry without a code, the current language stays and no signal
    // is sent.
    if (!code.isValid() || code.toString().isEmpty())
        return;
    _language_code = code.toString();
    // Emitted before the relabelling: this method changes the code but not _translator, so a
    // directly connected receiver can supply the new one through set_language before retranslate
    // reads it.
    emit language_changed(_language_code);
    retranslate();
    // The AI panel is built again rather than relabelled, and after the new language is in place.
    // No settings are passed in.
    _rebuild_ai_settings_panel();
}

// ---- Hotkey ------------------------------------------------------------------------------

void SettingsDialog::_set_hotkey_hint(const QString& text, bool error)
{
    hotkey_hint->setText(text);
    // An empty style sheet drops the error colour, so the label falls back to the style it
    // inherits; without it a corrected hotkey would keep a red hint.
    hotkey_hint->setStyleSheet(error ? QStringLiteral("color: #ff8d8d;") : QString());
}

// Brings the editor and its hint into line with the box and the typed text, read from the widgets
// and not from the loaded fields. It changes no setting and saves nothing, so it can be called
// after loading values too.
void SettingsDialog::_update_hotkey_ui()
{
    const bool enabled = hotkey_enable_checkbox->isChecked();
    // A disabled editor keeps its sequence, so switching the hotkey off and on again brings back
    // the same one.
    hotkey_edit->setEnabled(enabled);
    if (!enabled) {
        _set_hotkey_hint(_hotkey_text_value(QStringLiteral("disabled")), false);
        return;
    }
    const QString text = _current_hotkey_text();
    if (text.isEmpty()) {
        _set_hotkey_hint(_hotkey_text_value(QStringLiteral("hint")), false);
        return;
    }
    // Parsing serves the hint alone: the normalised spelling is shown there and the editor's text
    // is left as it is. A text that can't be parsed arrives as HotkeyError and gets the red hint;
    // other exceptions are not caught here.
    try {
        const ParsedHotkey hotkey = parse_hotkey(text);
        _set_hotkey_hint(fill_placeholders(_hotkey_text_value(QStringLiteral("saved")),
                             {{QStringLiteral("hotkey"), hotkey.normalized}}),
            false);
    } catch (const HotkeyError&) {
        _set_hotkey_hint(_hotkey_text_value(QStringLiteral("invalid")), true);
    }
}

void SettingsDialog::_on_hotkey_changed()
{
    // The text is stored before the save is triggered, so the field and the editor agree by then;
    // the hint is refreshed in between and already describes the new hotkey.
    _hotkey_text = _current_hotkey_text();
    _update_hotkey_ui();
    _trigger_autosave();
}

}  // namespace zorv
