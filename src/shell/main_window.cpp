#include "shell/main_window.h"

#include "core/data_folder.h"
#include "core/ordered_file_writer.h"
#include "core/prompt_library/prompt_library_store.h"
#include "platform/launch_at_login.h"
#include "prompts/prompt_library_page.h"
#include "shell/account/account_worker.h"
#include "shell/currency_row.h"
#include "shell/global_hotkey.h"
#include "shell/qt_translations.h"
#include "shell/window_chrome.h"
#include "shell/world_clock_page.h"
#include "widgets/app_icon.h"
#include "widgets/focus_line_edit.h"
#include "widgets/look.h"
#include "widgets/reorderable_container.h"
#include "widgets/tab_switcher.h"
#include "widgets/title_bar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

namespace {

// The page index of each title tab; the stack's order never changes.
int page_index(const QString& tab)
{
    if (tab == u"clock")
        return 0;
    if (tab == u"dashboard")
        return 2;
    if (tab == u"prompts")
        return 3;
    return 1;
}

}  // namespace

const QMap<QString, QString>& MainWindow::STATUS_TEXT_KEYS()
{
    static const QMap<QString, QString> keys = {
        {QStringLiteral("waiting"), QStringLiteral("status_waiting")},
        {QStringLiteral("updating"), QStringLiteral("status_updating")},
        {QStringLiteral("updated"), QStringLiteral("status_updated")},
        {QStringLiteral("cache"), QStringLiteral("status_cache")},
        {QStringLiteral("offline"), QStringLiteral("status_offline")},
        {QStringLiteral("error"), QStringLiteral("status_error")},
        {QStringLiteral("wise_no_token"), QStringLiteral("wise_token_missing")},
    };
    return keys;
}

MainWindow::MainWindow(const std::optional<QString>& launch_language, finance::FinanceService* service,
    const MainWindowOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , finance_service(service)
    , options_(options)
    , ledger_handed_over_(service != nullptr)
{
    // The base window.
    resize(DEFAULT_WINDOW_WIDTH, DEFAULT_WINDOW_HEIGHT);
    setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);

    // The rate manager.
    rate_manager = new ExchangeRateManager(this);
    connect(rate_manager, &ExchangeRateManager::rates_updated, this, &MainWindow::_on_rates_updated);
    connect(rate_manager, &ExchangeRateManager::status_changed, this, &MainWindow::_on_status_changed);
    connect(rate_manager, &ExchangeRateManager::catalog_updated, this, &MainWindow::_on_catalog_updated);
    hotkey_manager = new GlobalHotkeyManager(this, options_.hotkey_backend);
    connect(hotkey_manager, &GlobalHotkeyManager::activated, this, &MainWindow::_toggle_from_hotkey);
    _create_updater();

    // Catalog and timers.
    for (const CurrencyNames& names : CURRENCY_NAMES_ML)
        _raw_catalog.insert(QString::fromLatin1(names.code), names.name(QStringLiteral("en")));
    _geometry_save_timer = new QTimer(this);
    _geometry_save_timer->setSingleShot(true);
    _geometry_save_timer->setInterval(GEOMETRY_SAVE_DELAY_MS);
    connect(_geometry_save_timer, &QTimer::timeout, this, &MainWindow::_save_state);

    // The state file, read once.
    LoadedState loaded = load_state_file(state_path(), &state_guard_);
    state_ = std::move(loaded.state);
    written_state_bytes_ = std::move(loaded.bytes);
    state_was_broken_ = loaded.broken;

    // The account, as account.json holds it.
    _create_account();

    // The rows' flags render on worker threads while the window is built.
    CurrencyRow::prefetch_flags(_row_codes_to_make());

    // World clocks and tabs.
    const WorldClockState clocks = world_clock_from_state(state_);
    _title_tab_config = clocks.title_tabs;
    _active_tab = clocks.active_tab;

    // Language, catalog and settings.
    settings = settings_from_state(state_, launch_language);
    // Launch at login is what the system does, not what the file says.
    launch_at_login_ = options_.launch_at_login
        ? options_.launch_at_login
        : std::shared_ptr<platform::LaunchAtLogin>(platform::make_launch_at_login());
    settings.launch_on_startup = launch_at_login_->is_launch_on_startup_enabled();
    language_code = settings.language;
    // Qt's texts and the locale of dates follow the language from the first
    // widget on; a later switch carries them to every open window.
    qt_translations_ = std::make_unique<QtTranslations>();
    qt_translations_->set_language(language_code);
    currency_catalog = build_localized_catalog(_raw_catalog, language_code);

    // Frameless, on top when asked; the chosen rate source. The style
    // sheet comes after the flags: changing the flags polishes the window
    // again, which would read the whole sheet once more.
    setWindowFlags(_window_flags_for(settings.stay_on_top));
    // Polished first, the window takes the sheet in one reading; left for
    // show(), polishing would drop the rules read for the sheet and read it again.
    ensurePolished();
    setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET) + CurrencyRow::style_rules());
    rate_manager->set_rate_source(settings.rate_source);

    // The icon.
    tray_icon_image = load_app_icon();
    setWindowIcon(tray_icon_image);

    // Interface, tray, rows, texts, clocks, tabs.
    chrome_ = new WindowChrome(this);
    connect(chrome_, &WindowChrome::live_resize_move_started, _geometry_save_timer, &QTimer::stop);
    connect(chrome_, &WindowChrome::live_resize_move_finished, this, &MainWindow::_on_live_resize_move_finished);
    _clock_page = new WorldClockPage(clocks.city_ids, clocks.use_12h, language_code, translator());
    _build_ui();
    _create_tray();
    SaveBatch batch(this);  // construction writes the state file once
    _restore_or_populate_rows();
    _retranslate_ui();
    _clock_page->start_timer();
    _apply_title_tab_config(_title_tab_config);
    _switch_tab(_active_tab);
    if (state_was_broken_)
        _note_damaged_file(QString::fromLatin1(UI_STATE_FILENAME), state_guard_);
}

MainWindow::~MainWindow()
{
    // Taking Qt's texts out retranslates every widget: while they all still stand.
    qt_translations_.reset();
    // The page works on the window's prompt library, which goes before the children.
    delete _prompt_page;
    _prompt_page = nullptr;
    // Ends the account thread (a request under way is cancelled) before the
    // window it reports to goes.
    delete _account_worker;
    _account_worker = nullptr;
}

QString MainWindow::state_path() const
{
    return QDir(app_data_dir()).filePath(QString::fromLatin1(UI_STATE_FILENAME));
}

QString MainWindow::t(const QString& key) const
{
    return translate(language_code, key);
}

Translator MainWindow::translator() const
{
    return make_translator(language_code);
}

QString MainWindow::_dialog_ok_text() const
{
    return language_code == u"zh" ? QStringLiteral("确定") : QStringLiteral("OK");
}

void MainWindow::_build_ui()
{
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("Root"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title_bar = new TitleBar(root);
    title_bar->setProperty("mainChrome", QStringLiteral("title"));
    title_bar->set_icon(tray_icon_image);
    title_bar->set_stay_on_top(settings.stay_on_top);
    connect(title_bar, &TitleBar::stay_on_top_toggled, this, &MainWindow::_apply_stay_on_top);
    connect(title_bar, &TitleBar::minimize_requested, this, &QWidget::showMinimized);
    connect(title_bar, &TitleBar::maximize_requested, this, &MainWindow::toggle_maximize_restore);
    connect(title_bar, &TitleBar::close_requested, this, &QWidget::close);
    connect(title_bar, &TitleBar::tab_changed, this, &MainWindow::_switch_tab);
    connect(title_bar, &TitleBar::update_requested, this, &MainWindow::install_available_update);
    connect(title_bar, &TitleBar::settings_requested, this, [this] { show_settings(); });
    connect(_clock_page, &WorldClockPage::add_city_clicked, this, [this] { show_settings(QStringLiteral("clock")); });
    layout->addWidget(title_bar);

    _rate_page = _build_rate_page();
    connect(_clock_page, &WorldClockPage::changed, this, [this] {
        _sync_settings_clocks();
        request_save();
    });

    // The dashboard itself is built when first needed (main_window_dashboard.cpp),
    // and so is the prompts page (main_window_prompts.cpp).
    _dashboard_host = new QWidget(root);
    _dashboard_host->setObjectName(QStringLiteral("DashboardHost"));
    prompt_page_slot_ = new QWidget(root);
    prompt_page_slot_->setObjectName(QStringLiteral("PromptLibraryPageSlot"));

    _content_stack = new QStackedWidget(root);
    _content_stack->addWidget(_clock_page);
    _content_stack->addWidget(_rate_page);
    _content_stack->addWidget(_dashboard_host);
    _content_stack->addWidget(prompt_page_slot_);
    connect(_content_stack, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == page_index(QStringLiteral("prompts")))
            _ensure_prompt_page();
    });
    layout->addWidget(_content_stack, 1);
    setCentralWidget(root);
}

void MainWindow::_create_tray()
{
    const bool available = options_.tray_available.value_or(QSystemTrayIcon::isSystemTrayAvailable());
    if (!available)
        return;
    tray_icon = new QSystemTrayIcon(tray_icon_image, this);
    tray_menu = new QMenu(this);
    show_action = tray_menu->addAction(QString(), this, &MainWindow::show_from_tray);
    refresh_action = tray_menu->addAction(QString(), rate_manager, &ExchangeRateManager::refresh_rates);
    check_updates_action = tray_menu->addAction(QString(), this, [this] { check_for_updates(true); });
    settings_action = tray_menu->addAction(QString(), this, [this] { show_settings(); });
    tray_menu->addSeparator();
    quit_action = tray_menu->addAction(QString(), this, &MainWindow::quit_app);
    tray_icon->setContextMenu(tray_menu);
    connect(tray_icon, &QSystemTrayIcon::activated, this, &MainWindow::_on_tray_activated);
    tray_icon->show();
}

void MainWindow::_on_tray_activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    if (isVisible() && !isMinimized())
        hide();
    else
        show_from_tray();
}

void MainWindow::show_from_tray()
{
    if (isMaximized() || isMinimized())
        showNormal();
    else
        show();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    clamp_window_to_available_geometry(this);
    raise();
    activateWindow();
}

void MainWindow::_switch_tab(const QString& tab)
{
    SaveBatch batch(this);
    _active_tab = visible_tab_or_fallback(tab, _title_tab_config);
    if (_active_tab == u"dashboard")
        _ensure_dashboard_page();
    title_bar->set_active_tab(_active_tab);
    _content_stack->setCurrentIndex(page_index(_active_tab));
    request_save();
}

void MainWindow::_apply_title_tab_config(const TitleTabConfig& config)
{
    _title_tab_config = _normalize_title_tab_config(config.to_json());
    if (!_title_tab_config.visibility.value(_active_tab, true)) {
        _active_tab = first_visible_tab(_title_tab_config);
        if (_active_tab == u"dashboard")
            _ensure_dashboard_page();
        _content_stack->setCurrentIndex(page_index(_active_tab));
    }
    title_bar->tab_switch->set_tabs(_title_tab_config.order, _title_tab_config.visibility, _active_tab);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only a tray can bring a hidden window back: without one, closing quits.
    if (!_quitting && tray_icon && settings.minimize_to_tray_on_close) {
        _save_state();
        event->ignore();
        hide();
        return;
    }
    _quitting = true;
    _shutdown();
    event->accept();
    QMainWindow::closeEvent(event);
    if (options_.quit)
        options_.quit();
    else
        QCoreApplication::quit();
}

void MainWindow::quit_app()
{
    _quitting = true;
    _shutdown();
    if (options_.quit)
        options_.quit();
    else
        QCoreApplication::quit();
}

void MainWindow::save_everything_now()
{
    if (_prompt_page)
        _prompt_page->flush_pending_edits();  // nothing typed is lost
    _save_state();
    // Every file handed to a writer is on disk before this returns.
    OrderedFileWriter::flush_all();
}

void MainWindow::_shutdown()
{
    _geometry_save_timer->stop();
    save_everything_now();
    hotkey_manager->unregister();
    if (tray_icon)
        tray_icon->hide();
}

void MainWindow::start()
{
    if (_started)
        return;
    _started = true;
    // What the start changes (converted amounts from the cached rates, the
    // window's place) goes into the state file in one write.
    SaveBatch batch(this);
    rate_manager->set_refresh_interval(settings.refresh_interval_minutes);
    rate_manager->start();
    const bool restored = _restore_window_geometry_from_state();
    // A first start places the window before it is shown: it appears where
    // it belongs, and is laid out once, at its final size.
    if (!restored)
        _snap_to_bottom_right();
    show();
    // The hotkey is taken once the window is up; a refusal is not reported here.
    _apply_hotkey_registration(settings.toggle_hotkey_enabled, settings.toggle_hotkey);
    if (restored && _maximize_after_show) {
        _maximize_after_show = false;
        showMaximized();
    }
    _start_update_checks();
    // What was damaged at start is told once the first frame is up.
    if (!damaged_files_.isEmpty())
        _announce_damaged_files();
}

// ---- State file -------------------------------------------------------------------------

void MainWindow::request_save()
{
    if (save_batch_depth_ > 0) {
        save_pending_ = true;
        return;
    }
    _save_state();
}

WorldClockState MainWindow::world_clock_state() const
{
    WorldClockState clocks;
    clocks.city_ids = _clock_page->city_ids();
    clocks.use_12h = _clock_page->use_12h();
    clocks.active_tab = _active_tab;
    clocks.title_tabs = _title_tab_config;
    return clocks;
}

bool MainWindow::_save_state()
{
    if (_is_restoring_state)
        return true;
    if (save_batch_depth_ > 0) {
        save_pending_ = true;
        return true;
    }
    return _write_state_now();
}

bool MainWindow::_write_state_now(bool wait)
{
    if (_is_restoring_state)
        return true;
    save_pending_ = false;
    // Both files are written together, the dashboard's first.
    _save_dashboard_state();
    QList<SavedRow> saved_rows;
    for (CurrencyRow* row : std::as_const(rows))
        saved_rows.append({row->code(), row->amount_edit->text()});
    const int active_index = active_row ? std::max(0, int(rows.indexOf(active_row))) : 0;
    AppSettings written = settings;
    written.language = language_code;
    const Json state
        = build_state_json(active_index, written, saved_rows, world_clock_state(), _window_geometry_payload());
    QString path;
    try {
        path = state_path();
    } catch (const std::exception&) {
        return false;
    }
    // Unchanged since the file was read or last handed over: nothing to write.
    const QByteArray bytes = state_file_bytes(state);
    if (bytes == written_state_bytes_ && (state_writer_ || QFileInfo(path).isFile()))
        return wait ? flush_state_writes() : true;
    // A broken file is copied aside (once) before anything replaces it.
    if (!state_guard_.before_save()) {
        // Told from the event loop, never in the middle of the step that saved.
        const QString error
            = QStringLiteral("The unreadable %1 could not be set aside").arg(QDir::toNativeSeparators(path));
        QMetaObject::invokeMethod(
            this, [this, error] { _on_state_written(false, error); }, Qt::QueuedConnection);
        return false;
    }
    if (state_writer_ && state_writer_->path() != path) {
        delete state_writer_;  // writes what it still holds first
        state_writer_ = nullptr;
    }
    if (!state_writer_) {
        state_writer_ = new OrderedFileWriter(path, this);
        connect(state_writer_, &OrderedFileWriter::written, this, &MainWindow::_on_state_written);
    }
    // The keystroke only hands the text over; the worker writes it.
    state_writer_->write_bytes(bytes);
    written_state_bytes_ = bytes;
    ++state_write_count_;
    return wait ? flush_state_writes() : true;
}

bool MainWindow::flush_state_writes()
{
    return !state_writer_ || state_writer_->flush();
}

}  // namespace zorv
