// The settings' prompts, dashboard, AI and account tabs.

#include "shell/settings/settings_dialog.h"
#include "shell/settings/settings_page_parts.h"
#include "widgets/flow_layout.h"
#include "widgets/searchable_pickers.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

using settings_parts::add_captioned_picker;
using settings_parts::add_section_heading;
using settings_parts::make_button;
using settings_parts::make_item_row;
using settings_parts::make_label;

// ---- Prompts ------------------------------------------------------------------------

QWidget* SettingsDialog::_build_prompt_page()
{
    // The labels and pickers made here have no texts yet. _retranslate_texts() sets the captions
    // and search placeholders later through the member pointers that this method fills.
    const SectionPage section = _begin_section_page();
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    add_section_heading(card_layout, card, &prompt_title, &prompt_hint);

    // The helper writes through the addresses of the member pointers, so the connect has to come
    // after the assignment to *picker. Capturing by reference is fine because the lambda is called
    // only within this method.
    auto add_picker = [&](QLabel** label, SearchableOptionPicker** picker) {
        *picker = add_captioned_picker<SearchableOptionPicker>(card_layout, card, label, false);
        connect(*picker, &SearchableOptionPicker::currentIndexChanged, this, &SettingsDialog::_trigger_autosave);
    };
    add_picker(&prompt_preview_font_label, &prompt_preview_font_combo);
    add_picker(&prompt_title_font_label, &prompt_title_font_combo);
    add_picker(&prompt_editor_font_label, &prompt_editor_font_combo);
    add_picker(&prompt_editor_line_spacing_label, &prompt_editor_line_spacing_combo);
    // The lists can be filled only once the four pickers exist, since the _populate methods use
    // the member pointers directly. Each list starts on the value held in the dialog's matching
    // member.
    _populate_prompt_preview_font_combo(_prompt_preview_font_size);
    _populate_prompt_title_font_combo(_prompt_title_font_size);
    _populate_prompt_editor_font_combo(_prompt_editor_font_size);
    _populate_prompt_editor_line_spacing_combo(_prompt_editor_line_spacing);
    // The stretch inside the card keeps the rows at its top when the card is taller than they
    // need. The one on the page takes up room below the card.
    card_layout->addStretch(1);
    section.page->addStretch(1);
    return _make_page(section.content);
}

// ---- Dashboard ------------------------------------------------------------------------

QWidget* SettingsDialog::_build_dashboard_page()
{
    const SectionPage section = _begin_section_page();
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    add_section_heading(card_layout, card, &dashboard_title, &dashboard_hint);
    // Filled (with the names of the dialog's language) by the translation.
    settlement_currency_combo = add_captioned_picker<SearchableCurrencyPicker>(
        card_layout, card, &settlement_currency_label, QList<PickerOption>(), QString(), false);
    // The new currency is announced first and the autosave triggered after it, so listeners to
    // settlement_currency_changed hear of the choice before saving is set off.
    connect(settlement_currency_combo, &SearchableOptionPicker::currentIndexChanged, this, [this] {
        _on_settlement_currency_changed();
        _trigger_autosave();
    });

    // The boxes appear in the order of this key list. The same keys name the stored visibility
    // values and, behind the prefix "dashboard_", the texts: "cost" is labelled with the
    // translation of "dashboard_cost".
    for (const char* raw_key : SETTINGS_DASHBOARD_KEYS) {
        const QString key = QString::fromLatin1(raw_key);
        auto* box = new QCheckBox(card);
        // A key with no stored value counts as visible, so a newly added key starts checked. The
        // state is set before toggled is connected, which keeps building the page from sending
        // previews or triggering an autosave.
        box->setChecked(_dashboard_visibility.value(key, true));
        card_layout->addWidget(box);
        // The key is kept beside its box because _retranslate_texts() needs it to find the label
        // again after a language change.
        _dashboard_checkboxes.append({key, box});
        // The comparison is made once here and its result captured by value, as key is local to
        // this pass of the loop and gone by the time the box is toggled.
        const bool finance_group = key == u"finance_group";
        connect(box, &QCheckBox::toggled, this, [this, finance_group] {
            _emit_dashboard_visibility_preview();
            _trigger_autosave();
            // The other boxes' toggles skip this step, because finance_group is the one whose
            // state enables or disables further boxes.
            if (finance_group)
                _sync_dashboard_toggle_dependencies();
        });
    }
    card_layout->addStretch(1);
    section.page->addStretch(1);
    return _make_page(section.content);
}

void SettingsDialog::_on_settlement_currency_changed()
{
    const QVariant code = settlement_currency_combo->currentData();
    // With no current entry, or one with an empty code, nothing is emitted, so listeners receive a
    // non-empty code. The caller still goes on to trigger the autosave.
    if (code.isValid() && !code.toString().isEmpty())
        emit settlement_currency_changed(code.toString());
}

void SettingsDialog::_emit_dashboard_visibility_preview()
{
    emit dashboard_visibility_changed(_dashboard_visibility_payload());
}

// Switching the group off disables its boxes but leaves their check marks alone. With "cost"
// checked, turning finance_group off greys it out still checked, and turning the group on again
// brings the earlier choice back.
void SettingsDialog::_sync_dashboard_toggle_dependencies()
{
    const QCheckBox* group = dashboard_checkbox(QStringLiteral("finance_group"));
    // If there is no finance_group box, the dependent boxes stay enabled.
    const bool on = !group || group->isChecked();
    for (const char* key : {"cost", "income", "debt"}) {
        if (QCheckBox* box = dashboard_checkbox(QString::fromLatin1(key)))
            box->setEnabled(on);
    }
    // The visibility is sent out on each call, even when no box changed. retranslate() calls this
    // method too, so listeners must cope with receiving the same values again.
    _emit_dashboard_visibility_preview();
}

// ---- AI --------------------------------------------------------------------------------

QWidget* SettingsDialog::_build_ai_page()
{
    const SectionPage section = _begin_section_page(1);
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    add_section_heading(card_layout, card, &ai_title, &ai_hint);
    // The host is an empty container with a layout ready to take the AI settings widgets; this
    // method puts nothing in it. Its zero margins and spacing leave the placing of the content to
    // the card around it.
    ai_settings_host = new QWidget(card);
    ai_settings_host->setObjectName(QStringLiteral("AiSettingsHost"));
    auto* host_layout = new QVBoxLayout(ai_settings_host);
    host_layout->setContentsMargins(0, 0, 0, 0);
    host_layout->setSpacing(0);
    // The host and the stretch below it both have factor 1, so they share the card's spare height.
    card_layout->addWidget(ai_settings_host, 1);
    card_layout->addStretch(1);
    section.page->addStretch(1);
    return _make_page(section.content);
}

// ---- Account ----------------------------------------------------------------------------

QWidget* SettingsDialog::_build_account_page()
{
    const SectionPage section = _begin_section_page();
    QFrame* card = section.card;
    QVBoxLayout* card_layout = section.card_layout;

    add_section_heading(card_layout, card, &account_title, &account_hint);

    // make_item_row() returns the frame and hands its layout back through this pointer. The two
    // labels must be added to that layout, not to the card's own.
    QVBoxLayout* info_layout = nullptr;
    QFrame* info = make_item_row(card, 12, 8, &info_layout);
    // The account's name and e-mail and the service's texts are shown as
    // they are, never read as markup.
    account_status_label = make_label("DialogText", info);
    account_status_label->setTextFormat(Qt::PlainText);
    account_sync_label = make_label("MetaText", info, true);
    account_sync_label->setTextFormat(Qt::PlainText);
    // A sign-in page that could not be opened in a browser is copied from here.
    account_sync_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info_layout->addWidget(account_status_label);
    info_layout->addWidget(account_sync_label);
    card_layout->addWidget(info);

    // The buttons wrap into further lines where their texts need the room
    // ("Switch Google account", the longer languages).
    auto* buttons = new FlowLayout(nullptr, 8, 8);
    account_login_button = make_button("DialogPrimaryButton", card);
    account_logout_button = make_button("DialogButton", card);
    account_refresh_button = make_button("DialogButton", card);
    account_sync_button = make_button("DialogButton", card);
    account_logs_button = make_button("DialogButton", card);
    for (QPushButton* button :
        {account_login_button, account_logout_button, account_refresh_button, account_sync_button, account_logs_button})
        buttons->addWidget(button);
    // The flow layout was made without a parent because the card already has a layout. Adding it
    // here nests it in the card's layout, which then owns it.
    card_layout->addLayout(buttons);
    card_layout->addStretch(1);
    section.page->addStretch(1);

    // Clicks are passed straight on as signals of the dialog, which does no account work here
    // itself. Results come back through set_account_state() or set_account_sync_status(). The
    // first button emits the same signal for signing in and for switching accounts, so the
    // receiver has to handle both.
    connect(account_login_button, &QPushButton::clicked, this, &SettingsDialog::account_login_requested);
    connect(account_logout_button, &QPushButton::clicked, this, &SettingsDialog::account_logout_requested);
    connect(account_refresh_button, &QPushButton::clicked, this, &SettingsDialog::account_refresh_requested);
    connect(account_sync_button, &QPushButton::clicked, this, &SettingsDialog::account_sync_requested);
    connect(account_logs_button, &QPushButton::clicked, this, &SettingsDialog::ai_logs_open_requested);
    return _make_page(section.content);
}

// State and status are replaced together and shown at once. The account page must have been built
// before, since the labels and buttons are used without a null check.
void SettingsDialog::set_account_state(const AccountState& state, const QString& status)
{
    _account_state = state;
    _account_status = status;
    _apply_account_texts();
}

// Changes the sync line and leaves the account as it is. An empty text drops the status, and the
// line falls back to the last sync time.
void SettingsDialog::set_account_sync_status(const QString& text)
{
    set_account_state(_account_state, text);
}

// Derives the whole panel from _account_state and _account_status, so it can be repeated after a
// change of state or of language without keeping anything else.
void SettingsDialog::_apply_account_texts()
{
    const bool signed_in = _account_state.logged_in();
    if (signed_in) {
        // The name is preferred, then the e-mail, then a dash. Trimming comes first, so a name
        // made of spaces counts as missing and the e-mail is shown in its place.
        QString who = _account_state.name.trimmed();
        if (who.isEmpty())
            who = _account_state.email.trimmed();
        if (who.isEmpty())
            who = QStringLiteral("-");
        account_status_label->setText(_tr(QStringLiteral("account_signed_in_as")) + who);
    } else {
        account_status_label->setText(_tr(QStringLiteral("account_not_signed_in")));
    }
    // The sync line takes the first text that is not empty: the current status, then the time of
    // the last sync, then the "not synced" text. A status therefore hides the last sync time until
    // it is cleared.
    QString sync = _account_status;
    if (sync.isEmpty())
        sync = _account_state.last_sync_at;
    if (sync.isEmpty())
        sync = _tr(QStringLiteral("account_not_synced"));
    account_sync_label->setText(_tr(QStringLiteral("account_sync_prefix")) + sync);

    account_login_button->setText(
        signed_in ? _tr(QStringLiteral("account_switch_google")) : _tr(QStringLiteral("account_google_sign_in")));
    // Signing in and the logs stay available in both states. Signing out, refreshing and syncing
    // need an account, so they follow signed_in.
    account_login_button->setEnabled(true);
    account_logout_button->setText(_tr(QStringLiteral("account_sign_out")));
    account_refresh_button->setText(_tr(QStringLiteral("account_refresh")));
    account_sync_button->setText(_tr(QStringLiteral("account_sync_now")));
    account_logs_button->setText(_tr(QStringLiteral("account_open_ai_logs")));
    account_logout_button->setEnabled(signed_in);
    account_refresh_button->setEnabled(signed_in);
    account_sync_button->setEnabled(signed_in);
    account_logs_button->setEnabled(true);
}

}  // namespace zorv
