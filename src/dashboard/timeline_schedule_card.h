#pragma once

// The dashboard card of the user's dated schedule notes: above, the
// zoomable timeline of the 49 months around today; below, the events of
// today and the next 30 days with their countdowns and edit and delete
// buttons. Events are added from the header's + button or by right-clicking
// a day, and edited or deleted from the list, all through the event dialog.

#include "dashboard_cards.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace zorv {

class ScheduleEventDialog;
class TimelineCanvas;

class TimelineScheduleCard final : public TimelineCardBase
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Runs an event dialog; true when it was accepted (exec() unless a test plays the user).
    using DialogRunner = std::function<bool(ScheduleEventDialog& dialog)>;
    // Asks a yes-or-no question (app_confirm unless a test answers).
    using ConfirmRunner = std::function<bool(QWidget* parent, const QString& title, const QString& message,
        const QString& accept_text, const QString& cancel_text, bool danger)>;

    explicit TimelineScheduleCard(QWidget* parent = nullptr);

    void set_translations(const QString& lang) override;
    QList<ScheduleEvent> get_events() const override { return events_; }
    void set_events(const QList<ScheduleEvent>& events) override;
    int get_zoom() const override;
    void set_zoom(int zoom) override;

    QString language() const { return lang_; }
    // Where "now" comes from; the list and the canvas follow it.
    void set_clock(Clock clock);
    QDate today() const;
    void set_dialog_runner(DialogRunner runner) { dialog_runner_ = std::move(runner); }
    void set_confirm_runner(ConfirmRunner runner) { confirm_runner_ = std::move(runner); }

    TimelineCanvas* canvas() const { return canvas_; }
    QScrollArea* timeline_viewport() const { return timeline_scroll_; }
    QPushButton* add_button() const { return add_button_; }
    QLabel* empty_label() const { return empty_label_; }
    QWidget* list_host() const { return list_host_; }

    // The events dated `date_text`, in list order.
    QList<ScheduleEvent> _events_for_date(const QString& date_text) const;
    // Opens the dialog to edit `event`, or to add on `initial_date` (today when empty).
    void _open_event_dialog(const std::optional<ScheduleEvent>& event, const QString& initial_date = {});
    void _delete_event_with_confirm(const QString& event_id);
    // Puts today's marker in the middle of the visible strip.
    void _scroll_to_today();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _rebuild_event_rows();
    QWidget* build_event_row(const ScheduleEvent& event, qint64 days);
    void schedule_day_change();
    void on_day_timer();

    QList<ScheduleEvent> events_;
    QString lang_ = QStringLiteral("zh");
    Clock clock_;
    DialogRunner dialog_runner_;
    ConfirmRunner confirm_runner_;
    QDate listed_day_;  // the day the list's countdowns count from

    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QScrollArea* timeline_scroll_ = nullptr;
    TimelineCanvas* canvas_ = nullptr;
    QScrollArea* list_scroll_ = nullptr;
    QWidget* list_host_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QTimer* day_timer_ = nullptr;
};

}  // namespace zorv
