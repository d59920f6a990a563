#pragma once

// One complete set of settings as the main window applies it
// (MainWindow::_apply_settings): what the settings dialog's autosave sends,
// and what the assistant's app-settings tool sends. The window normalises
// every value, so a sender may pass anything.

#include "compat/json_text.h"
#include "core/constants.h"
#include "widgets/ui_texts.h"

#include <QString>

namespace zorv {

struct SettingsPayload;

struct ApplySettingsArgs
{
    bool launch_on_startup = false;
    bool minimize_to_tray = true;
    QString language_code;  // not one of the seven: the language stays
    int refresh_interval_minutes = REFRESH_INTERVAL_MINUTES_DEFAULT;
    QString rate_source_id;  // unknown: "open_er"
    int decimal_places = DECIMAL_PLACES_DEFAULT;  // clamped to 1..8
    QString settlement_currency;  // trimmed, upper case; empty: "USD"
    bool use_12h = false;
    QString wise_token_text;  // stored when not blank
    bool clear_wise_token = false;  // deletes the stored token
    bool hotkey_enabled = false;
    QString hotkey_text;
    Json dashboard_visibility;  // a map of key -> bool; anything else is left alone
    Json title_tab_config;  // {order, visibility}; null or malformed: the default
    int prompt_preview_font_size = 13;  // 11..24
    int prompt_title_font_size = 15;  // 12..28
    int prompt_editor_font_size = 14;  // 10..28
    int prompt_editor_line_spacing = 140;  // 110..220

    // The 18 values of one autosave of the settings dialog, in its order.
    static ApplySettingsArgs from_payload(const SettingsPayload& payload);
};

}  // namespace zorv
