#pragma once

// The dialog that adds or edits a schedule event: its date, title, optional
// detail and one of five colours. Opened to add on a day that already has
// events, it first lists them with their own edit and delete buttons, so
// the user can go to one of them instead of adding another.

#include "core/dashboard_core/server_records.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;

namespace zorv {

class IsoDateLinePicker;

class ScheduleEventDialog final : public QDialog
{
    Q_OBJECT
public:
    using EditCallback = std::function<void(const ScheduleEvent& event)>;
    using DeleteCallback = std::function<void(const QString& event_id)>;
    using Clock = std::function<QDateTime()>;
    // How a refused Save tells the user why (the themed message box unless a test listens).
    using MessagePresenter
        = std::function<void(QWidget* parent, const QString& title, const QString& message, const QString& button)>;

    struct Options
    {
        QString lang = QStringLiteral("zh");
        QString initial_date;  // ISO date shown when adding; empty: today
        std::optional<ScheduleEvent> event;  // the event to edit; none when adding
        QList<ScheduleEvent> existing_events;  // the day's other events
        EditCallback on_edit_existing;
        DeleteCallback on_delete_existing;
        Clock clock;  // empty: the local clock
        MessagePresenter present_message;  // empty: app_message
    };

    ScheduleEventDialog(QWidget* parent, Options options);

    // The event a successful Save built; none otherwise.
    std::optional<ScheduleEvent> result_event() const { return result_; }

    IsoDateLinePicker* date_picker() const { return date_edit_; }
    QLineEdit* title_edit() const { return title_edit_; }
    QPlainTextEdit* detail_edit() const { return detail_edit_; }
    QButtonGroup* color_group() const { return colors_; }

    // Save: checks the title and the date, builds the event and accepts.
    void _accept();

private:
    QWidget* build_existing_events_box();
    QDateTime now() const;
    void tell(const QString& key);

    Options options_;
    IsoDateLinePicker* date_edit_ = nullptr;
    QLineEdit* title_edit_ = nullptr;
    QPlainTextEdit* detail_edit_ = nullptr;
    QButtonGroup* colors_ = nullptr;
    std::optional<ScheduleEvent> result_;
};

// The meta line of a listed event: its date, its lunar date (Chinese only)
// and the first 36 characters of its detail, joined by " · ".
QString _existing_event_meta(const ScheduleEvent& event, const QString& lang);

}  // namespace zorv
