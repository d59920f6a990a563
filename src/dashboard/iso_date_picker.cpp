/*
 * Keeps a date as the text of a line edit and converts it only when it is asked for or replaced.
 * Reading and writing share one parser and one output format, so the text may be incomplete while
 * the user types, and callers still receive a normalised date. Typing and an accepted calendar
 * both end in the edit's textChanged signal, which is passed on as date_changed; set_iso blocks
 * that signal.
 */
#include "iso_date_picker.h"

#include "timeline_texts.h"
#include "widgets/numeric_font.h"
#include "widgets/stay_on_top.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zorv {

namespace {

// Used for output only; parsing goes through Qt::ISODate.
constexpr char ISO_FORMAT[] = "yyyy-MM-dd";

QString today_text()
{
    return QDate::currentDate().toString(QString::fromLatin1(ISO_FORMAT));
}

// The date a text names in ISO form (blanks around ignored), or an invalid date.
QDate field_date(const QString& text)
{
    return QDate::fromString(text.trimmed(), Qt::ISODate);
}

}  // namespace

IsoDateLinePicker::IsoDateLinePicker(QWidget* parent, bool lang_zh, const QString& lang)
    : QWidget(parent)
    , lang_(!lang.trimmed().isEmpty() ? lang.trimmed() : (lang_zh ? QStringLiteral("zh") : QStringLiteral("en")))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    edit_->setText(today_text());
    apply_numeric_font(edit_, 12);
    connect(edit_, &QLineEdit::textChanged, this, &IsoDateLinePicker::date_changed);
    layout->addWidget(edit_, 1);

    button_ = new QPushButton(QStringLiteral("📅"), this);
    button_->setObjectName(QStringLiteral("DateCalendarButton"));
    button_->setFixedSize(36, 36);
    // The button takes no focus, so clicking it leaves the keyboard focus where it was.
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setToolTip(_timeline_text(lang_, QStringLiteral("pick_date_tip")));
    connect(button_, &QPushButton::clicked, this, &IsoDateLinePicker::open_calendar);
    layout->addWidget(button_);
}

QString IsoDateLinePicker::iso() const
{
    const QDate date = field_date(edit_->text());
    // The text is rebuilt from the parsed date, which drops surrounding blanks. An impossible date
    // such as 2023-02-29 fails to parse and yields today.
    return date.isValid() ? date.toString(QString::fromLatin1(ISO_FORMAT)) : today_text();
}

bool IsoDateLinePicker::is_valid() const
{
    return field_date(edit_->text()).isValid();
}

void IsoDateLinePicker::set_iso(const QString& text)
{
    const QDate date = field_date(text);
    // Blocks the edit's signals until the method returns, so nothing connected to its textChanged
    // hears of this change, date_changed included.
    const QSignalBlocker blocker(edit_);
    edit_->setText(date.isValid() ? date.toString(QString::fromLatin1(ISO_FORMAT)) : today_text());
}

void IsoDateLinePicker::open_calendar()
{
    QWidget* top = window();
    // The dialog lives on the stack and owns the calendar and buttons, so they are all destroyed
    // when this method returns.
    QDialog dialog(top);
    dialog.setObjectName(QStringLiteral("DatePickerDialog"));
    _inherit_stay_on_top_from_parent(&dialog, top);
    dialog.setWindowTitle(_timeline_text(lang_, QStringLiteral("pick_date")));
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* calendar = new QCalendarWidget(&dialog);
    calendar->setObjectName(QStringLiteral("DatePickerCalendar"));
    calendar->setGridVisible(true);
    // An unreadable text opens the calendar on today, but the field itself stays untouched unless
    // the user accepts.
    if (const QDate current = field_date(edit_->text()); current.isValid())
        calendar->setSelectedDate(current);
    else
        calendar->setSelectedDate(QDate::currentDate());
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // A runner that has been set replaces the event loop of exec(), and its result counts as the
    // user's answer.
    const bool accepted = runner_ ? runner_(dialog) : dialog.exec() == QDialog::Accepted;
    // The calendar can still be read because the closed dialog has not been destroyed yet. The
    // signal is not blocked here, so date_changed follows if the text differs; picking the date
    // already shown emits nothing.
    if (accepted)
        edit_->setText(calendar->selectedDate().toString(QString::fromLatin1(ISO_FORMAT)));
}

}  // namespace zorv
