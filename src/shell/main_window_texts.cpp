// Putting every text of the main window into the current interface language.

#include "prompts/prompt_library_page.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell/qt_translations.h"
#include "shell/world_clock_page.h"
#include "widgets/tab_switcher.h"
#include "widgets/title_bar.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>

namespace zorv {

// Puts the current language_code into the parts of the window that already exist, without
// rebuilding the window. Qt's own translations and locale are switched first, then the currency
// catalog is rebuilt and handed to the rows, then the title bar, pages, status and tray follow.
// The prompts page and the tray icon may be absent and are then skipped.
void MainWindow::_retranslate_ui()
{
    const Translator tr = translator();
    if (!qt_translations_)
        qt_translations_ = std::make_unique<QtTranslations>();
    qt_translations_->set_language(language_code);

    // Built from the raw catalog, not from the localized one it replaces, so nothing of the
    // previous language carries over.
    currency_catalog = build_localized_catalog(_raw_catalog, language_code);
    for (CurrencyRow* row : std::as_const(rows)) {
        row->set_catalog(currency_catalog);
        row->set_language_tooltips(tr);
    }

    setWindowTitle(t(QStringLiteral("app_title")));
    title_bar->title_label->setText(t(QStringLiteral("app_title")));
    title_bar->set_stay_on_top(settings.stay_on_top);
    title_bar->pin_button->setToolTip(t(QStringLiteral("stay_on_top")));
    title_bar->settings_button->setToolTip(t(QStringLiteral("settings")));
    _rate_refresh_button->setToolTip(t(QStringLiteral("refresh")));
    title_bar->min_button->setToolTip(t(QStringLiteral("minimize")));
    // The maximize button's tooltip depends on the window's present state as well as on the
    // language.
    title_bar->max_button->setToolTip(t(isMaximized() ? QStringLiteral("restore") : QStringLiteral("maximize")));
    title_bar->close_button->setToolTip(t(QStringLiteral("close_button")));

    section_title->setText(t(QStringLiteral("currency_list")));
    title_bar->tab_switch->set_tooltips(t(QStringLiteral("world_clock")), t(QStringLiteral("exchange_rate_tab")),
        t(QStringLiteral("dashboard_tab")), tr_or(tr, QStringLiteral("prompt_tab"), QStringLiteral("提示词")));
    _apply_title_tab_config(_title_tab_config);

    _clock_page->retranslate(language_code, tr);
    _retranslate_dashboard();
    if (_prompt_page)
        _prompt_page->set_translations(tr, language_code);

    _refresh_rate_meta_label();
    _sync_row_rate_availability();
    _sync_settings_dialog();
    // Replays the stored status key and level, so the same status is worded anew.
    _on_status_changed(_status_key, _status_level);

    // The four actions below are used without checks of their own: they must exist whenever
    // tray_icon does.
    if (tray_icon) {
        tray_icon->setToolTip(t(QStringLiteral("app_title")));
        show_action->setText(t(QStringLiteral("show_window")));
        refresh_action->setText(t(QStringLiteral("refresh")));
        settings_action->setText(t(QStringLiteral("settings")));
        quit_action->setText(t(QStringLiteral("quit")));
    }
    _retranslate_update_ui();
}

}  // namespace zorv
