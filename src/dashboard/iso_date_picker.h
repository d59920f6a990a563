#pragma once

// The dashboard's date field: a one-line edit for a typed YYYY-MM-DD date and
// a button that opens a plain calendar. It stands in for Qt's date editor so
// that picking a date works under an always-on-top main window and with the
// application's style sheet.

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

namespace zorv {

class IsoDateLinePicker final : public QWidget
{
    Q_OBJECT
public:
    // lang: a language code for the calendar's texts; when empty, Chinese
    // with lang_zh, else English.
    explicit IsoDateLinePicker(QWidget* parent = nullptr, bool lang_zh = true, const QString& lang = {});

    // The field's date as YYYY-MM-DD when it holds a valid date (surrounding
    // blanks ignored, any year); otherwise today's date. Check is_valid()
    // first where today would be the wrong answer.
    QString iso() const;
    // Whether the field holds a valid YYYY-MM-DD date.
    bool is_valid() const;
    // Shows the date (today for an empty or invalid text) without emitting date_changed.
    void set_iso(const QString& text);

    QString language() const { return lang_; }
    QLineEdit* line_edit() const { return edit_; }
    QPushButton* calendar_button() const { return button_; }

    // Opens the calendar; the date the user accepts goes into the field.
    void open_calendar();

    // Tests answer the calendar instead of a user: they get the dialog just
    // before it runs and return whether it is accepted.
    using CalendarRunner = std::function<bool(QDialog& dialog)>;
    void set_calendar_runner(CalendarRunner runner) { runner_ = std::move(runner); }

signals:
    // The text changed, by typing or through the calendar (never by set_iso).
    void date_changed();

private:
    QLineEdit* edit_ = nullptr;
    QPushButton* button_ = nullptr;
    QString lang_;
    CalendarRunner runner_;
};

}  // namespace zorv
