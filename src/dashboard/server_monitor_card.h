#pragma once

// The dashboard's server monitor: every target (host name or IP address) is
// pinged every 10 s; each row shows a status dot, the country's flag, the
// target's name and a line with the result and the country. Automatic
// targets come from the user's servers and server plans and belong to them;
// manual targets are added, edited and removed here and stored by the page
// as the dashboard's ping targets.
//
// The card only starts pings and look-ups; the jobs run on the dashboard's
// pool and answer as queued calls. Every sweep has a number, and an answer
// of an earlier sweep changes nothing.

#include "country_lookup.h"
#include "dashboard_cards.h"
#include "ping_worker.h"
#include "widgets/row_blocks.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace zorv {

inline constexpr int SERVER_MONITOR_INTERVAL_MS = 10000;
inline constexpr char MONITOR_DOT_IDLE[] = "#64748b";
inline constexpr char MONITOR_DOT_PENDING[] = "#f59e0b";
inline constexpr char MONITOR_DOT_ONLINE[] = "#22c55e";
inline constexpr char MONITOR_DOT_OFFLINE[] = "#ef4444";

// What the monitor needs from outside; tests replace any of it.
struct ServerMonitorServices
{
    // Starts one ping per request (a sweep); each answer comes later,
    // queued, while `context` lives. False when nothing was started (then
    // no answer comes).
    std::function<bool(const QList<PingRequest>& requests, QObject* context, PingResultCallback done)> ping;
    CountryLookupFunction lookup;
    // Local time of the "Updated" stamp.
    std::function<QDateTime()> now;
    // The add and edit question: (typed text, accepted).
    std::function<std::pair<QString, bool>(QWidget* parent, const QString& title, const QString& message,
        const QString& text, const QString& accept_text, const QString& cancel_text)>
        text_input;
    // A notice with one button.
    std::function<void(QWidget* parent, const QString& title, const QString& message, const QString& accept_text)>
        message;
    int interval_ms = SERVER_MONITOR_INTERVAL_MS;
    // New rows made in one pass; more come in the passes that follow, one
    // per turn of the event loop (0: all at once).
    int rows_per_pass = 8;
};

// The program's: the system ping and the country look-ups on the
// dashboard's pool, the local clock and the themed dialogs.
ServerMonitorServices default_server_monitor_services();

// A status dot painted in one colour (cheap to recolour for every row at
// the start of each sweep).
class StatusDot final : public QWidget
{
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);
    void set_color(const QColor& color);
    QColor color() const { return color_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

class ServerStatusCardV2 final : public ServerMonitorCardBase
{
    Q_OBJECT
public:
    explicit ServerStatusCardV2(
        ServerMonitorServices services = default_server_monitor_services(), QWidget* parent = nullptr);
    ~ServerStatusCardV2() override;

    void set_translations(const Translator& t, const QString& lang) override;
    void set_country_cache(const QMap<QString, QString>& cache) override;
    void set_target_metadata(const QMap<QString, ServerTargetMetadata>& metadata) override;
    // A manual target the ping command could not take (see
    // is_safe_monitor_target) is left out; an automatic one (a server plan
    // named "My VPS") is shown as no valid address and never pinged or looked up.
    void set_targets(const QList<MonitorTarget>& targets) override;
    QStringList get_manual_targets() const override;

    // ---- The user's actions and the jobs' answers
    void _start_ping_sweep();
    void _on_ping_result(
        int generation, const QString& target, bool is_alive, int latency_ms, const QString& detail_text);
    void _on_country_result(const QString& target, const QString& code);
    // The target typed into the add or edit dialog titled `title`, trimmed;
    // empty when the user cancelled or typed nothing, or typed no IP or
    // domain (then told so).
    QString _ask_for_target(const QString& title, const QString& current, const QString& confirm);
    // After a target was added or edited: the rows, a new sweep, the change told.
    void _show_edited_targets();
    void _add_target();
    void _edit_target(const QString& target);
    void _remove_target(const QString& target);
    // The row menu as a right click shows it (the caller owns it).
    QMenu* _row_menu(const QString& target);
    // Every row made anew (and a look-up started for each target without a
    // country); the first pass of rows at once, the others in later turns.
    void _rebuild_rows();

    // ---- State, for the page's tests and the benchmark
    QStringList targets() const { return targets_; }
    bool is_auto_target(const QString& target) const { return auto_targets_.contains(target); }
    int generation() const { return generation_; }
    int pending_results() const { return pending_results_; }
    // Whether rows are still to be made, or old ones deleted, in later turns.
    bool rows_pending() const { return rows_next_ < targets_.size() || !graveyard_.isEmpty(); }
    QString last_refresh_stamp() const { return last_refresh_stamp_; }
    QMap<QString, QString> country_cache() const { return country_cache_; }
    QString language() const { return lang_; }

    // ---- Widgets
    QLabel* title_label() const { return title_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* empty_label() const { return empty_label_; }
    QWidget* rows_area() const { return rows_host_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    QPushButton* add_button() const { return add_button_; }
    QTimer* sweep_timer() const { return timer_; }

    struct RowWidgets
    {
        QFrame* row = nullptr;
        StatusDot* dot = nullptr;
        QLabel* flag = nullptr;
        QLabel* label = nullptr;
        QLabel* detail = nullptr;
        QPushButton* remove = nullptr;  // manual targets only
        QString detail_color;  // the colour the detail line has now
    };
    const RowWidgets* row(const QString& target) const;

private:
    QString text(const char* zh, const char* en) const;
    QString ping_text(const ServerPingStatus& status) const;
    // The targets that can be pinged, in display order.
    QStringList _pingable_targets() const;

    // The rows of the targets as they are now: those still shown with the
    // same kind are kept, the others go, the missing ones are made in passes.
    void _sync_rows();
    void run_row_pass();
    void schedule_row_pass();
    // The layout in the order of the targets, with the rows made so far.
    void lay_out_rows();
    void discard(QFrame* row);
    // The online and offline counts of the summary, counted anew.
    void recount();
    void _build_row(const QString& target);
    void _refresh_detail(const QString& target);
    void _refresh_label(const QString& target);
    void _apply_flag(const QString& target);
    void _update_empty_state();
    void _update_summary();
    void _request_country(const QString& target);
    void _apply_texts();

    ServerMonitorServices services_;
    QStringList targets_;
    QSet<QString> target_set_;  // the same as a set
    QSet<QString> auto_targets_;
    bool targets_handed_ = false;  // set_targets has run once
    QHash<QString, RowWidgets> rows_;
    QString lang_ = QStringLiteral("zh");
    int generation_ = 0;
    std::shared_ptr<std::atomic_int> live_generation_ = std::make_shared<std::atomic_int>(0);
    int pending_results_ = 0;
    // The targets whose result in this sweep is still to come.
    QSet<QString> awaiting_;
    // Of the targets, those with a result: online and offline.
    int online_ = 0;
    int offline_ = 0;
    // The targets before this index have their rows.
    qsizetype rows_next_ = 0;
    // Rows no longer shown, waiting to be deleted a few per turn.
    QList<QPointer<QFrame>> graveyard_;
    bool pass_scheduled_ = false;
    bool layout_stale_ = false;
    QString last_refresh_stamp_;
    QMap<QString, QString> country_cache_;
    QHash<QString, ServerPingStatus> ping_cache_;
    QHash<QString, QString> detail_status_;
    QHash<QString, QString> detail_colors_;
    QMap<QString, ServerTargetMetadata> metadata_;

    QLabel* title_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    RowBlocks* rows_host_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace zorv
