/*
 * Keeps a list of servers, pings them on a timer and shows each one's state in a row.
 * set_targets() or the user's edits change targets_; _sync_rows() then keeps, drops or queues
 * rows, and run_row_pass() builds them in batches across event-loop turns. _start_ping_sweep()
 * numbers each sweep, and _on_ping_result() accepts only results of the current number, updating
 * the caches, the counts and one row. A target may have no row yet when its result arrives: the
 * caches hold the state, and _build_row() and _refresh_detail() draw it from there.
 */
#include "server_monitor_card.h"

#include "card_drag_proxy.h"
#include "compat/text_util.h"
#include "core/dashboard_core/country_resolver.h"
#include "core/flags.h"
#include "dashboard_icons.h"
#include "dashboard_jobs.h"
#include "widgets/app_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/numeric_font.h"
#include "widgets/row_blocks.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

namespace {

constexpr char DETAIL_SHEET[] = "color: %1; font-size: 11px;";

// The pixel sizes and weights passed here repeat those in the labels' style sheets, such as 13 and
// 500 for a row's name; change the two together.
QFont pixel_font(int pixels, QFont::Weight weight)
{
    QFont font = numeric_font(pixels, weight);
    font.setPixelSize(pixels);
    return font;
}

// Tool tips read rich text; a target or a note is shown as it was typed.
QString plain_tooltip(const QString& text)
{
    // Escaping comes before the line breaks are put in, or the break tags would be escaped as well
    // and show as text.
    QString escaped = html_escape(text);
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(escaped);
}

}  // namespace

// Binds the card to the real job pool, country look-up, clock and dialogs; a caller can replace a
// single one. interval_ms and rows_per_pass are not set here and keep the defaults of the struct.
ServerMonitorServices default_server_monitor_services()
{
    ServerMonitorServices services;
    services.ping = [](const QList<PingRequest>& requests, QObject* context, PingResultCallback done) {
        return start_ping_jobs(dashboard_job_pool(), requests, context, std::move(done));
    };
    services.lookup = dashboard_country_lookup();
    services.now = [] { return QDateTime::currentDateTime(); };
    services.text_input = [](QWidget* parent, const QString& title, const QString& message, const QString& text,
                              const QString& accept_text, const QString& cancel_text) {
        return app_text_input(parent, title, message, text, accept_text, cancel_text);
    };
    services.message = [](QWidget* parent, const QString& title, const QString& message, const QString& accept_text) {
        app_message(parent, title, message, accept_text);
    };
    return services;
}

// ---- StatusDot

StatusDot::StatusDot(QWidget* parent)
    : QWidget(parent)
    , color_(QString::fromLatin1(MONITOR_DOT_IDLE))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::set_color(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

QSize StatusDot::sizeHint() const
{
    return {14, 18};
}

void StatusDot::paintEvent(QPaintEvent*)
{
    // The "●" glyph at 14 px, as a circle of its size.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    const qreal diameter = 9.0;
    // Centred in the widget: at the 14 x 18 hint the circle starts at (14 - 9) / 2 = 2.5 across
    // and (18 - 9) / 2 = 4.5 down.
    painter.drawEllipse(QRectF((width() - diameter) / 2.0, (height() - diameter) / 2.0, diameter, diameter));
}

// ---- The card

ServerStatusCardV2::ServerStatusCardV2(ServerMonitorServices services, QWidget* parent)
    : ServerMonitorCardBase(parent)
    , services_(std::move(services))
{
    setObjectName(QStringLiteral("RowsCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 10);
    outer->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("SectionTitle"));
    summary_ = new ElidedLabel(this);
    summary_->setObjectName(QStringLiteral("MonitorSummary"));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setFont(pixel_font(11, QFont::Normal));
    summary_->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 11px;"));
    refresh_button_ = new QPushButton(QStringLiteral("↻"), this);
    refresh_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
    refresh_button_->setFixedSize(22, 22);
    refresh_button_->setFocusPolicy(Qt::NoFocus);
    add_button_ = new QPushButton(this);
    add_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
    _make_icon_button(add_button_, QStringLiteral("plus"), QString::fromUtf8("添加服务器"), 22, 13);
    header->addWidget(title_);
    header->addWidget(summary_, 1);
    header->addWidget(refresh_button_);
    header->addWidget(add_button_);
    outer->addLayout(header);

    // Rows in blocks: a result lays out and paints its row among a few dozen.
    rows_host_ = new RowBlocks(3, this);
    rows_host_->setObjectName(QStringLiteral("MonitorRows"));
    outer->addWidget(rows_host_);

    empty_label_ = new QLabel(this);
    empty_label_->setObjectName(QStringLiteral("MonitorEmptyText"));
    empty_label_->setWordWrap(true);
    empty_label_->setTextFormat(Qt::PlainText);
    empty_label_->setStyleSheet(QStringLiteral("color: #64748b; font-size: 12px; padding: 8px 4px 2px 4px;"));
    outer->addWidget(empty_label_);
    outer->addStretch();

    // The Chinese texts until the page hands in the language.
    title_->setText(QString::fromUtf8("服务器监控"));
    empty_label_->setText(QString::fromUtf8("还没有监控目标，点击右上角 + 添加 IP 或域名。"));

    connect(refresh_button_, &QPushButton::clicked, this, &ServerStatusCardV2::_start_ping_sweep);
    connect(add_button_, &QPushButton::clicked, this, &ServerStatusCardV2::_add_target);

    timer_ = new QTimer(this);
    // At least 1 ms, because a QTimer with interval 0 fires on each turn of the event loop.
    timer_->setInterval(std::max(1, services_.interval_ms));
    connect(timer_, &QTimer::timeout, this, &ServerStatusCardV2::_start_ping_sweep);
    timer_->start();

    _update_empty_state();
    _update_summary();
    new CardDragProxy(this, [this] { emit drag_requested(); });
}

ServerStatusCardV2::~ServerStatusCardV2()
{
    // Jobs still queued for this card run no command.
    live_generation_->store(-1);
}

QString ServerStatusCardV2::text(const char* zh, const char* en) const
{
    return lang_ == QLatin1String("zh") ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

// An answer counts as alive only with a latency of 0 or more, so (true, -1) reads as offline.
// _on_ping_result() and recount() apply the same test; if one of them changes alone, the texts and
// the counts disagree.
QString ServerStatusCardV2::ping_text(const ServerPingStatus& status) const
{
    if (!status.is_alive || status.latency_ms < 0)
        return text("离线", "Offline");
    return text("在线 · %1 ms", "Online · %1 ms").arg(status.latency_ms);
}

// set_targets() keeps automatic targets that are no valid address. They have a row but are not
// pinged and enter neither count, so three targets with one such can reach 2/3 online at most.
QStringList ServerStatusCardV2::_pingable_targets() const
{
    QStringList pingable;
    for (const QString& target : targets_) {
        if (is_safe_monitor_target(target))
            pingable << target;
    }
    return pingable;
}

// Null while the row of a target is still to be built. The pointer leads into rows_, so it holds
// only until that changes.
const ServerStatusCardV2::RowWidgets* ServerStatusCardV2::row(const QString& target) const
{
    const auto it = rows_.constFind(target);
    return it == rows_.cend() ? nullptr : &it.value();
}

// ---- What the page hands in

void ServerStatusCardV2::set_translations(const Translator&, const QString& lang)
{
    lang_ = lang;
    _apply_texts();
    for (const QString& target : std::as_const(targets_))
        _refresh_detail(target);
    _update_summary();
}

void ServerStatusCardV2::_apply_texts()
{
    title_->setText(text("服务器监控", "Server Monitor"));
    refresh_button_->setToolTip(text("立即刷新", "Refresh now"));
    add_button_->setToolTip(text("添加服务器", "Add server"));
    empty_label_->setText(text(
        "还没有监控目标，点击右上角 + 添加 IP 或域名。", "No targets yet. Click + to add an IP address or domain."));
}

// Replaces the whole cache, including codes found by look-ups since the last call. Entries whose
// key trims to nothing or whose code does not normalize are dropped.
void ServerStatusCardV2::set_country_cache(const QMap<QString, QString>& cache)
{
    QMap<QString, QString> kept;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const QString target = trim_unicode(it.key());
        const QString code = _normalize_country_code(it.value());
        if (!target.isEmpty() && !code.isEmpty())
            kept.insert(target, code);
    }
    country_cache_ = kept;
    for (const QString& target : std::as_const(targets_)) {
        _apply_flag(target);
        _refresh_detail(target);
    }
}

void ServerStatusCardV2::set_target_metadata(const QMap<QString, ServerTargetMetadata>& metadata)
{
    QMap<QString, ServerTargetMetadata> kept;
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        const QString target = trim_unicode(it.key());
        if (target.isEmpty())
            continue;
        ServerTargetMetadata entry;
        entry.label = trim_unicode(it->label);
        entry.tooltip = trim_unicode(it->tooltip);
        entry.note_hint = trim_unicode(it->note_hint);
        kept.insert(target, entry);
    }
    // A plan change that leaves every server's details as they were redraws nothing.
    if (kept == metadata_)
        return;
    metadata_ = kept;
    for (const QString& target : std::as_const(targets_)) {
        _refresh_label(target);
        _refresh_detail(target);
    }
}

void ServerStatusCardV2::set_targets(const QList<MonitorTarget>& targets)
{
    QStringList taken;
    QSet<QString> seen;
    QSet<QString> automatic;
    for (const MonitorTarget& entry : targets) {
        const QString target = trim_unicode(entry.target);
        // The first of two equal targets wins, and with it its kind. An invalid manual target is
        // dropped here, while an automatic one stays and _refresh_detail() explains it in its row.
        if (target.isEmpty() || seen.contains(target) || (!entry.is_auto && !is_safe_monitor_target(target)))
            continue;
        seen.insert(target);
        taken << target;
        if (entry.is_auto)
            automatic.insert(target);
    }
    // The same targets keep their rows and their sweep under way.
    if (targets_handed_ && taken == targets_ && automatic == auto_targets_)
        return;
    // Makes the first call take the full path even when its list is empty and so equals the empty
    // start state.
    targets_handed_ = true;
    targets_ = taken;
    auto_targets_ = automatic;

    // The state of targets that stay is carried over; the rest is forgotten, so a target that
    // comes back later starts idle.
    QHash<QString, QString> status;
    QHash<QString, QString> colors;
    for (const QString& target : std::as_const(targets_)) {
        status.insert(target, detail_status_.value(target));
        colors.insert(target, detail_colors_.value(target, QString::fromLatin1(MONITOR_DOT_IDLE)));
    }
    detail_status_ = status;
    detail_colors_ = colors;
    for (auto it = ping_cache_.begin(); it != ping_cache_.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = ping_cache_.erase(it);
    }

    _sync_rows();
    _update_empty_state();
    _update_summary();
    if (!targets_.isEmpty())
        _start_ping_sweep();
}

QStringList ServerStatusCardV2::get_manual_targets() const
{
    QStringList manual;
    for (const QString& target : targets_) {
        if (!auto_targets_.contains(target))
            manual << target;
    }
    return manual;
}

// ---- Rows

void ServerStatusCardV2::_rebuild_rows()
{
    for (const RowWidgets& widgets : std::as_const(rows_))
        discard(widgets.row);
    rows_.clear();
    _sync_rows();
}

void ServerStatusCardV2::_sync_rows()
{
    // _on_ping_result() uses this set to tell results of shown targets from those of removed ones.
    target_set_ = QSet<QString>(targets_.cbegin(), targets_.cend());
    recount();
    // A row serves on while its target stays and keeps its kind (only a
    // manual target has a remove button): it shows what a new one would.
    for (auto it = rows_.begin(); it != rows_.end();) {
        // A manual row has a remove button, an automatic one has none. When a manual target
        // becomes automatic the kind test reads false == true, so the row is replaced.
        if (target_set_.contains(it.key()) && (it->remove == nullptr) == auto_targets_.contains(it.key())) {
            ++it;
            continue;
        }
        discard(it->row);
        it = rows_.erase(it);
    }
    // The walk starts over from the first target; rows that exist are passed by without using up
    // the budget.
    rows_next_ = 0;
    run_row_pass();
}

void ServerStatusCardV2::run_row_pass()
{
    // Rows no longer shown are deleted a few dozen per turn.
    const int per_pass = services_.rows_per_pass > 0 ? services_.rows_per_pass : int(targets_.size());
    // Up to twice as many old rows go as new ones come. A rows_per_pass of 0 or less means all
    // targets at once; the floor of 1 lets a pass delete two rows even when no target is left.
    for (int i = 0; i < 2 * std::max(per_pass, 1) && !graveyard_.isEmpty(); ++i) {
        // deleteLater() acts only after this pass, and by then lay_out_rows() has taken the row
        // out of the layout.
        if (QFrame* row = graveyard_.takeFirst())
            row->deleteLater();
    }
    // New rows in the order of the targets, a few dozen per turn, so that
    // many targets never hold the window much longer than a frame.
    int budget = per_pass;
    // With rows_per_pass 24 and 60 targets without rows, the passes build 24, 24 and 12.
    // rows_next_ keeps the place between passes.
    while (rows_next_ < targets_.size() && budget > 0) {
        const QString& target = targets_[rows_next_++];
        if (!rows_.contains(target)) {
            _build_row(target);
            _refresh_detail(target);
            --budget;
            layout_stale_ = true;
        }
        if (!country_cache_.contains(target) && is_safe_monitor_target(target))
            _request_country(target);
    }
    if (layout_stale_)
        lay_out_rows();
    rows_host_->reserve_rows(rows_next_ < targets_.size() ? int(targets_.size()) : 0);
    if (rows_pending())
        schedule_row_pass();
}

void ServerStatusCardV2::schedule_row_pass()
{
    if (pass_scheduled_)
        return;
    pass_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass, which may have to schedule the next one.
        pass_scheduled_ = false;
        run_row_pass();
    });
}

void ServerStatusCardV2::lay_out_rows()
{
    layout_stale_ = false;
    QList<QWidget*> shown;
    shown.reserve(rows_.size());
    // The order comes from targets_, since rows_ is looked up by key; targets whose row is still
    // to be built are skipped until a later pass.
    for (const QString& target : std::as_const(targets_)) {
        const auto it = rows_.constFind(target);
        if (it != rows_.cend())
            shown << it->row;
    }
    rows_host_->set_rows(shown);
}

// The frame stays alive after this, so a remove button can still finish the click that discards
// its own row. The caller takes the entry out of rows_.
void ServerStatusCardV2::discard(QFrame* row)
{
    // Out of the layout and out of sight with the pass that follows,
    // deleted a few dozen per turn after that.
    graveyard_.append(row);
    layout_stale_ = true;
}

void ServerStatusCardV2::_build_row(const QString& target)
{
    RowWidgets widgets;
    auto* frame = new QFrame(rows_host_->parent_for_next_row());
    frame->setObjectName(QStringLiteral("MonitorRow"));
    frame->setProperty("target", target);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(6, 1, 6, 1);
    layout->setSpacing(8);

    widgets.row = frame;
    widgets.dot = new StatusDot(frame);
    // A row rebuilt while its target has a result keeps showing it; one
    // made while the sweep waits for its target shows the wait.
    widgets.dot->set_color(
        QColor(awaiting_.contains(target) ? QString::fromLatin1(MONITOR_DOT_PENDING)
                                          : detail_colors_.value(target, QString::fromLatin1(MONITOR_DOT_IDLE))));
    widgets.flag = new QLabel(frame);
    // The space is reserved even without a flag, so the names stay aligned; the size equals that
    // of the pixmap in _apply_flag().
    widgets.flag->setFixedSize(20, 14);
    widgets.flag->setAlignment(Qt::AlignCenter);
    widgets.label = new ElidedLabel(frame);
    widgets.label->setTextFormat(Qt::PlainText);
    widgets.label->setFont(pixel_font(13, QFont::Medium));
    widgets.label->setStyleSheet(QStringLiteral("color: #d4d4d0; font-size: 13px; font-weight: 500;"));
    widgets.detail = new ElidedLabel(frame);
    widgets.detail->setTextFormat(Qt::PlainText);
    widgets.detail->setFont(pixel_font(11, QFont::Normal));
    widgets.detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    widgets.detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    widgets.detail->setMinimumWidth(0);

    layout->addWidget(widgets.dot);
    layout->addWidget(widgets.flag);
    layout->addWidget(widgets.label);
    layout->addWidget(widgets.detail, 1);
    // The missing button also marks the row as automatic: _sync_rows() reads the kind from remove
    // being null.
    if (!auto_targets_.contains(target)) {
        widgets.remove = new QPushButton(QStringLiteral("×"), frame);
        widgets.remove->setObjectName(QStringLiteral("RemoveButton"));
        widgets.remove->setFixedSize(18, 18);
        widgets.remove->setStyleSheet(
            QStringLiteral("QPushButton#RemoveButton { min-width: 18px; max-width: 18px; min-height: 18px; "
                           "max-height: 18px; }"));
        widgets.remove->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(widgets.remove);
        // target is captured by value, as the parameter may refer to an element of targets_, which
        // the handler changes.
        connect(widgets.remove, &QPushButton::clicked, this, [this, target] { _remove_target(target); });
    }

    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, this, [this, frame, target](const QPoint& pos) {
        QMenu* menu = _row_menu(target);
        // Worked out before exec(), which runs an event loop of its own in which the row may be
        // replaced; frame is not used after it.
        const QPoint at = frame->mapToGlobal(pos);
        menu->exec(at);
        menu->deleteLater();
    });
    // The next lay_out_rows() puts it in its place.
    rows_.insert(target, widgets);
    // These two find the widgets through rows_, so they follow the insert. run_row_pass() adds the
    // detail text.
    _refresh_label(target);
    _apply_flag(target);
}

void ServerStatusCardV2::_refresh_label(const QString& target)
{
    const RowWidgets* widgets = row(target);
    if (!widgets)
        return;
    const ServerTargetMetadata meta = metadata_.value(target);
    widgets->label->setText(meta.label.isEmpty() ? target : meta.label);
    widgets->label->setToolTip(plain_tooltip(meta.tooltip.isEmpty() ? target : meta.tooltip));
}

void ServerStatusCardV2::_apply_flag(const QString& target)
{
    const RowWidgets* widgets = row(target);
    if (!widgets)
        return;
    const QString code = country_cache_.value(target);
    const QPixmap pixmap = code.isEmpty() ? QPixmap() : flag_pixmap(code, QSize(20, 14), devicePixelRatioF());
    if (pixmap.isNull())
        widgets->flag->clear();
    else
        widgets->flag->setPixmap(pixmap);
}

void ServerStatusCardV2::_refresh_detail(const QString& target)
{
    // Not row(), because detail_color is written below and row() gives const access.
    auto it = rows_.find(target);
    if (it == rows_.end())
        return;
    const auto cached = ping_cache_.constFind(target);
    // A cached result is worded anew each time rather than taken from detail_status_, so a change
    // of language reaches results already shown.
    QString status = cached != ping_cache_.cend() ? ping_text(*cached) : detail_status_.value(target);
    if (!is_safe_monitor_target(target))
        status = text("不是有效的 IP 或域名", "Not a valid IP address or domain");
    const QString country
        = _country_label(country_cache_.value(target), lang_ == QLatin1String("zh") ? lang_ : QStringLiteral("en"));
    QStringList parts;
    for (const QString& part : {status, country}) {
        if (!part.isEmpty())
            parts << part;
    }
    const QString color = detail_colors_.value(target, QString::fromLatin1(MONITOR_DOT_IDLE));
    // Setting a style sheet makes Qt restyle the label, so the last colour applied is kept and
    // compared.
    if (it->detail_color != color) {
        it->detail_color = color;
        it->detail->setStyleSheet(QString::fromLatin1(DETAIL_SHEET).arg(color));
    }
    it->detail->setText(parts.isEmpty() ? target : parts.join(QStringLiteral(" · ")));
}

void ServerStatusCardV2::_request_country(const QString& target)
{
    if (!services_.lookup)
        return;
    // The answer may come after the card is gone, and the guarded pointer then reads null.
    QPointer<ServerStatusCardV2> self(this);
    services_.lookup(
        target, metadata_.value(target).note_hint, this, [self](const QString& found, const QString& code) {
            if (self)
                self->_on_country_result(found, code);
        });
}

// ---- Sweeps and results

void ServerStatusCardV2::_start_ping_sweep()
{
    const QStringList targets = _pingable_targets();
    if (targets.isEmpty()) {
        pending_results_ = 0;
        _update_empty_state();
        _update_summary();
        return;
    }
    // From here on, results of the sweep before are turned away by their number. The refresh
    // button is disabled while a sweep is pending, but the timer is not, so one sweep may overtake
    // another.
    ++generation_;
    live_generation_->store(generation_);
    pending_results_ = int(targets.size());
    // Rows not built yet miss the colour set below; _build_row() takes it from awaiting_.
    awaiting_ = QSet<QString>(targets.cbegin(), targets.cend());
    for (const QString& target : targets) {
        if (const RowWidgets* widgets = row(target))
            widgets->dot->set_color(QColor(QString::fromLatin1(MONITOR_DOT_PENDING)));
    }
    _update_empty_state();
    _update_summary();

    const int generation = generation_;
    QList<PingRequest> requests;
    requests.reserve(targets.size());
    for (const QString& target : targets)
        requests.append(PingRequest {generation, target, live_generation_});
    QPointer<ServerStatusCardV2> self(this);
    const bool started = services_.ping
        && services_.ping(
            requests, this, [self](int g, const QString& t, bool alive, int latency, const QString& detail) {
                if (self)
                    self->_on_ping_result(g, t, alive, latency, detail);
            });
    // Pings that cannot start are failed pings.
    if (!started) {
        // Fed through the usual handler, so counts, rows and the pending number end as after a
        // real sweep. generation is the local copy: if a slot of ping_status_changed starts
        // another sweep, the rest of this loop is ignored.
        for (const QString& target : targets)
            _on_ping_result(generation, target, false, -1, QString::fromLatin1(PING_FAILED_TEXT));
    }
}

void ServerStatusCardV2::_on_ping_result(
    int generation, const QString& target, bool is_alive, int latency_ms, const QString& detail_text)
{
    if (generation != generation_)
        return;
    const bool alive = is_alive && latency_ms >= 0;
    awaiting_.remove(target);
    // Only this target's row and the counts change; its row may be still to come.
    if (target_set_.contains(target)) {
        const QString color = QString::fromLatin1(alive ? MONITOR_DOT_ONLINE : MONITOR_DOT_OFFLINE);
        const auto before = ping_cache_.constFind(target);
        // The target's earlier result is taken out of its count before the new one goes in. With 3
        // online and 1 offline, a server that goes down gives 2 and 2. This has to precede the
        // insert below, which overwrites the earlier result.
        if (before != ping_cache_.cend())
            --(before->is_alive && before->latency_ms >= 0 ? online_ : offline_);
        ++(alive ? online_ : offline_);
        const ServerPingStatus status {is_alive, latency_ms, detail_text};
        ping_cache_.insert(target, status);
        detail_status_.insert(target, ping_text(status));
        detail_colors_.insert(target, color);
        if (const RowWidgets* widgets = row(target))
            widgets->dot->set_color(QColor(color));
        _refresh_detail(target);
        emit ping_status_changed(target, alive, latency_ms, detail_text);
    }
    // Also counts the result of a target removed during the sweep, or the refresh button would
    // stay disabled. The test keeps the number from going below zero when a sweep without targets
    // has cleared it meanwhile.
    if (pending_results_ > 0) {
        --pending_results_;
        if (pending_results_ == 0) {
            const QDateTime now = services_.now ? services_.now() : QDateTime::currentDateTime();
            last_refresh_stamp_ = now.toString(QStringLiteral("HH:mm:ss"));
        }
    }
    _update_empty_state();
    _update_summary();
}

void ServerStatusCardV2::_update_empty_state()
{
    const bool has_targets = !targets_.isEmpty();
    rows_host_->setVisible(has_targets);
    empty_label_->setVisible(!has_targets);
    refresh_button_->setEnabled(has_targets && pending_results_ == 0);
}

void ServerStatusCardV2::_update_summary()
{
    if (targets_.isEmpty()) {
        summary_->setText(text("未添加目标", "No targets"));
        return;
    }
    const int online = online_;
    const int offline = offline_;
    const qsizetype n = targets_.size();
    if (!last_refresh_stamp_.isEmpty()) {
        // Filled in on its own, because its %1 would clash with the placeholders of the outer
        // text. After a finished sweep the line reads like "Online 2/3 · Updated 14:05:09".
        const QString refreshed = text("更新于 %1", "Updated %1").arg(last_refresh_stamp_);
        summary_->setText(text("在线 %1/%2 · %3", "Online %1/%2 · %3").arg(online).arg(n).arg(refreshed));
    } else {
        summary_->setText(text("在线 %1/%2，离线 %3", "Online %1/%2, offline %3").arg(online).arg(n).arg(offline));
    }
}

// Counts from scratch after the list has changed; between changes _on_ping_result() adjusts the
// numbers one by one. A target without a result is in neither, so the two can add up to less than
// the number of targets.
void ServerStatusCardV2::recount()
{
    online_ = 0;
    offline_ = 0;
    for (const QString& target : std::as_const(targets_)) {
        const auto it = ping_cache_.constFind(target);
        if (it == ping_cache_.cend())
            continue;
        if (it->is_alive && it->latency_ms >= 0)
            ++online_;
        else
            ++offline_;
    }
}

void ServerStatusCardV2::_on_country_result(const QString& target, const QString& code)
{
    const QString country = _normalize_country_code(code);
    // Kept even when the row is still to come: run_row_pass() then skips its look-up and
    // _build_row() shows the flag.
    if (!country.isEmpty())
        country_cache_.insert(target, country);
    if (rows_.contains(target)) {
        // The flag follows what is known: a look-up that found nothing
        // leaves a country the page handed in meanwhile.
        _apply_flag(target);
        _refresh_detail(target);
    }
    if (!country.isEmpty())
        emit country_code_resolved(target, country);
}

// ---- The user's edits

QString ServerStatusCardV2::_ask_for_target(const QString& title, const QString& current, const QString& confirm)
{
    const auto [typed, ok] = services_.text_input(
        this, title, text("输入 IP 或域名:", "Enter IP or domain:"), current, confirm, text("取消", "Cancel"));
    const QString target = trim_unicode(typed);
    // Empty stands for each way of getting no target: cancelled, left blank or, further down, not
    // valid. The callers then change nothing.
    if (!ok || target.isEmpty())
        return QString();
    if (!is_safe_monitor_target(target)) {
        if (services_.message)
            services_.message(this, title,
                text("「%1」不是有效的 IP 或域名。", "\"%1\" is not a valid IP address or domain.").arg(target),
                text("确定", "OK"));
        return QString();
    }
    return target;
}

void ServerStatusCardV2::_show_edited_targets()
{
    // targets_ has to hold the edit already. The rows come first, so the sweep finds dots to mark
    // and fresh counts.
    _sync_rows();
    _update_empty_state();
    _start_ping_sweep();
    // Emitted after the sweep has begun: once a list has been handed in, a slot that gives the
    // same one back to set_targets() meets the comparison there and leaves the new sweep running.
    emit targets_changed(get_manual_targets());
    _update_summary();
}

void ServerStatusCardV2::_add_target()
{
    if (!services_.text_input)
        return;
    const QString target = _ask_for_target(text("添加服务器", "Add Server"), QString(), text("添加", "Add"));
    // Tested after the dialog closes, since the list may have changed while it was open. A
    // duplicate is dropped without a message.
    if (target.isEmpty() || targets_.contains(target))
        return;
    targets_ << target;
    detail_colors_.insert(target, QString::fromLatin1(MONITOR_DOT_IDLE));
    _show_edited_targets();
}

void ServerStatusCardV2::_edit_target(const QString& old_target)
{
    if (!services_.text_input || !targets_.contains(old_target) || auto_targets_.contains(old_target))
        return;
    const QString target = _ask_for_target(text("修改服务器", "Edit Server"), old_target, text("保存", "Save"));
    if (target.isEmpty())
        return;
    // Looked up only now, as old_target may have left the list while the dialog was open. Saving
    // the name unchanged is let through and just pings again.
    const qsizetype index = targets_.indexOf(old_target);
    if (index < 0 || (target != old_target && targets_.contains(target)))
        return;
    targets_[index] = target;
    if (!detail_colors_.contains(target))
        detail_colors_.insert(target, QString::fromLatin1(MONITOR_DOT_IDLE));
    _show_edited_targets();
}

void ServerStatusCardV2::_remove_target(const QString& target)
{
    if (!targets_.contains(target) || auto_targets_.contains(target))
        return;
    targets_.removeAll(target);
    // Its result may still lie in ping_cache_, but _sync_rows() counts over targets_ only, so the
    // totals drop at once. No sweep is needed.
    _sync_rows();
    _update_empty_state();
    _update_summary();
    emit targets_changed(get_manual_targets());
}

// Built anew for each request, so texts and enabled entries match the moment. The menu is a child
// of the card; the handler in _build_row() deletes it after use.
QMenu* ServerStatusCardV2::_row_menu(const QString& target)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MonitorRowMenu"));
    // The window's style sheet gives the menu the dark look of every menu.
    const bool automatic = auto_targets_.contains(target);

    QAction* copy = menu->addAction(text("复制 IP", "Copy IP"));
    copy->setObjectName(QStringLiteral("copy"));
    connect(copy, &QAction::triggered, this, [target] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(target);
    });

    QAction* edit = menu->addAction(text("修改", "Edit"));
    edit->setObjectName(QStringLiteral("edit"));
    edit->setEnabled(!automatic);
    connect(edit, &QAction::triggered, this, [this, target] { _edit_target(target); });

    QAction* remove = menu->addAction(automatic ? text("删除服务器", "Delete server") : text("删除", "Remove"));
    remove->setObjectName(QStringLiteral("remove"));
    if (automatic) {
        // Only offered once someone deletes servers on request.
        static const QMetaMethod request = QMetaMethod::fromSignal(&ServerMonitorCardBase::server_remove_requested);
        remove->setVisible(isSignalConnected(request));
        // The card does not remove an automatic server itself; the row stays until set_targets()
        // arrives without it.
        connect(remove, &QAction::triggered, this, [this, target] { emit server_remove_requested(target); });
    } else {
        connect(remove, &QAction::triggered, this, [this, target] { _remove_target(target); });
    }
    return menu;
}

}  // namespace zorv
