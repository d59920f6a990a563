/*
 * Builds the form for one schedule event and turns its input into a ScheduleEvent on Save. The
 * constructor fills the fields from options_, either from the event to edit or with defaults for a
 * new one, and lists the day's other events above them when adding. Save runs _accept(), which
 * leaves the dialog open after a message when the title or date is refused, else stores result_
 * and closes. The edit and delete buttons of a listed event reject the dialog first and run their
 * callback from a zero timer, so result_ stays empty on that path.
 */
#include "schedule_event_dialog.h"

#include "compat/text_util.h"
#include "core/dashboard_core/subscription_item.h"
#include "dashboard_icons.h"
#include "iso_date_picker.h"
#include "schedule_colors.h"
#include "timeline_calendar.h"
#include "timeline_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/numeric_font.h"
#include "widgets/stay_on_top.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

namespace {

constexpr qsizetype EXISTING_DETAIL_LIMIT = 36;
constexpr char UI_TEXT_PRIMARY[] = "#d4d4d0";

// The window style sheet (inherited from the main window) styles the
// fields and buttons; the dialog adds its own background and the look of
// the detail field, which that sheet has no rule for.
constexpr char DIALOG_RULES[] = R"QSS(
QDialog#ScheduleEventDialog { background: #1f1f1f; }
QPlainTextEdit#ScheduleDetailField {
    color: #d0d0cc; background: #252525; border: none; border-radius: 12px; padding: 4px 6px;
    selection-background-color: rgb(74, 222, 128); selection-color: #101010;
}
)QSS";

QLabel* field_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QLatin1String(UI_TEXT_PRIMARY)));
    return label;
}

QVBoxLayout* field_column(QVBoxLayout* parent_layout)
{
    auto* column = new QVBoxLayout();
    column->setSpacing(4);
    parent_layout->addLayout(column);
    return column;
}

}  // namespace

// Empty parts are left out, so the separator stands between two texts only. A date that does not
// parse is still shown as written; only its lunar text is missing.
QString _existing_event_meta(const ScheduleEvent& event, const QString& lang)
{
    QStringList parts;
    if (!event.date.isEmpty())
        parts.append(event.date);
    if (const std::optional<QDate> date = parse_iso_date(event.date)) {
        if (const QString lunar = _lunar_date_text(*date, lang); !lunar.isEmpty())
            parts.append(lunar);
    }
    const QString detail = trim_unicode(event.detail);
    if (!detail.isEmpty()) {
        // Counted in code points, so a surrogate pair is not split: a detail of 36 stays whole,
        // one of 37 becomes its first 36 plus "...".
        if (code_point_length(detail) > EXISTING_DETAIL_LIMIT)
            parts.append(cut_code_points(detail, EXISTING_DETAIL_LIMIT) + QStringLiteral("..."));
        else
            parts.append(detail);
    }
    return parts.join(QStringLiteral("  ·  "));
}

ScheduleEventDialog::ScheduleEventDialog(QWidget* parent, Options options)
    : QDialog(parent)
    , options_(std::move(options))
{
    setObjectName(QStringLiteral("ScheduleEventDialog"));
    setStyleSheet(QString::fromLatin1(DIALOG_RULES));
    _inherit_stay_on_top_from_parent(this, parent);
    const QString& lang = options_.lang;
    const bool editing = options_.event.has_value();
    setWindowTitle(_timeline_text(lang, editing ? QStringLiteral("edit_schedule") : QStringLiteral("add_schedule")));
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    if (!editing && !options_.existing_events.isEmpty())
        layout->addWidget(build_existing_events_box());

    // The date shown: the edited event's, else the day asked for, else today.
    QString date_text = now().date().toString(Qt::ISODate);
    if (editing)
        date_text = options_.event->date;
    else if (!options_.initial_date.isEmpty())
        date_text = options_.initial_date;

    QVBoxLayout* date_column = field_column(layout);
    date_column->addWidget(field_label(_timeline_text(lang, QStringLiteral("date")), this));
    date_edit_ = new IsoDateLinePicker(this, lang == QLatin1String("zh"), lang);
    date_edit_->setObjectName(QStringLiteral("ScheduleDateField"));
    date_edit_->set_iso(date_text);
    date_column->addWidget(date_edit_);

    QVBoxLayout* title_column = field_column(layout);
    title_column->addWidget(field_label(_timeline_text(lang, QStringLiteral("event")), this));
    title_edit_ = new QLineEdit(this);
    title_edit_->setObjectName(QStringLiteral("ScheduleTitleField"));
    title_edit_->setPlaceholderText(_timeline_text(lang, QStringLiteral("event_placeholder")));
    // The field gets the note as stored, not the localized form the list shows, so that saving
    // does not replace the note by its translation.
    if (editing)
        title_edit_->setText(options_.event->note);
    title_column->addWidget(title_edit_);

    QVBoxLayout* detail_column = field_column(layout);
    detail_column->addWidget(field_label(_timeline_text(lang, QStringLiteral("detail")), this));
    detail_edit_ = new QPlainTextEdit(this);
    detail_edit_->setObjectName(QStringLiteral("ScheduleDetailField"));
    detail_edit_->setFixedHeight(72);
    detail_edit_->setPlaceholderText(_timeline_text(lang, QStringLiteral("detail_placeholder")));
    if (editing)
        detail_edit_->setPlainText(options_.event->detail);
    detail_column->addWidget(detail_edit_);

    auto* color_column = new QVBoxLayout();
    color_column->setSpacing(6);
    layout->addLayout(color_column);
    color_column->addWidget(field_label(_timeline_text(lang, QStringLiteral("color")), this));
    auto* swatches = new QHBoxLayout();
    swatches->setSpacing(8);
    color_column->addLayout(swatches);
    colors_ = new QButtonGroup(this);
    colors_->setExclusive(true);
    // The edited event's colour selects its swatch only when it is written
    // exactly as the palette writes it; another colour leaves none selected.
    const QString current = editing ? options_.event->color : QString();
    for (int id = 0; id < SCHEDULE_COLOR_COUNT; ++id) {
        const QString hex = schedule_palette_color(id);
        auto* swatch = new QPushButton(this);
        swatch->setObjectName(QStringLiteral("ScheduleColorSwatch"));
        swatch->setCheckable(true);
        // The radius of 13 in the sheet below is half of 26, which makes the button a disc. The
        // transparent 2 px border is there from the start, so checking only recolours it and the
        // disc keeps its size.
        swatch->setFixedSize(26, 26);
        swatch->setToolTip(schedule_color_label(id, lang));
        swatch->setStyleSheet(QStringLiteral("QPushButton { background:%1; border-radius:13px; border: 2px solid "
                                             "transparent; }QPushButton:checked { border: 2px solid #ffffff; }")
                                  .arg(hex));
        // The palette id doubles as the button id; _accept() reads it back through checkedId().
        colors_->addButton(swatch, id);
        swatches->addWidget(swatch);
        // With no colour to match, when adding or when the edited event has none, palette colour 0
        // is preselected.
        if (current.isEmpty() ? id == 0 : current == hex)
            swatch->setChecked(true);
    }
    swatches->addStretch(1);

    auto* buttons = new QDialogButtonBox(this);
    auto* save = new QPushButton(_timeline_text(lang, QStringLiteral("save")), this);
    save->setObjectName(QStringLiteral("DialogPrimaryButton"));
    auto* cancel = new QPushButton(_timeline_text(lang, QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("DialogButton"));
    // The roles decide which signal a click raises: save leads to _accept(), which may refuse, and
    // not straight to accept().
    buttons->addButton(save, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &ScheduleEventDialog::_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Builds one row per event of options_.existing_events. The box is a child of the dialog, which
// deletes it; the caller only has to put it in a layout.
QWidget* ScheduleEventDialog::build_existing_events_box()
{
    const QString& lang = options_.lang;
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("ExistingEventsBox"));
    // Each frame's look is scoped to it, so the rows and labels inside keep their own.
    box->setStyleSheet(
        QStringLiteral("QFrame#ExistingEventsBox { background: rgba(255,255,255,0.03); border: 1px solid "
                       "rgba(255,255,255,0.06); border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* title = new QLabel(_timeline_text(lang, QStringLiteral("existing_events")), box);
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: #f5f5f4; font-size: 12px; font-weight: 700; border: none;"));
    layout->addWidget(title);

    QList<ScheduleEvent> events = options_.existing_events;
    // Oldest first. created_at is text in the form _accept() writes, where text order is time
    // order: on the same day "T09:30:00" comes before "T10:00:00". Equal times are ordered by id,
    // so the rows do not depend on the order handed in.
    std::stable_sort(events.begin(), events.end(), [](const ScheduleEvent& a, const ScheduleEvent& b) {
        if (a.created_at != b.created_at)
            return a.created_at < b.created_at;
        return a.id < b.id;
    });
    for (const ScheduleEvent& event : events) {
        auto* row = new QFrame(box);
        row->setObjectName(QStringLiteral("ExistingEventRow"));
        row->setStyleSheet(
            QStringLiteral("QFrame#ExistingEventRow { background: rgba(255,255,255,0.025); border: 1px solid "
                           "rgba(255,255,255,0.05); border-radius: 8px; }"));
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(8, 6, 8, 6);
        row_layout->setSpacing(8);

        auto* disc = new QLabel(row);
        disc->setObjectName(QStringLiteral("ExistingEventDisc"));
        disc->setFixedSize(10, 10);
        // A stored colour goes through schedule_color_or_default() before it is put into a style
        // sheet, so a text such as "red; border: 9px" becomes the default blue instead of a rule.
        disc->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px; border: none;")
                                .arg(schedule_color_or_default(event.color)));
        row_layout->addWidget(disc);

        auto* texts = new QVBoxLayout();
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(2);
        QString name = _localized_schedule_note(event.note, lang);
        if (name.isEmpty())
            name = _timeline_text(lang, QStringLiteral("untitled_event"));
        auto* name_label = new QLabel(name, row);
        name_label->setObjectName(QStringLiteral("ExistingEventName"));
        name_label->setTextFormat(Qt::PlainText);
        name_label->setStyleSheet(QStringLiteral("color: #f5f5f4; font-size: 12px; font-weight: 600; border:none;"));
        texts->addWidget(name_label);
        auto* meta = new QLabel(_existing_event_meta(event, lang), row);
        meta->setObjectName(QStringLiteral("ExistingEventMeta"));
        meta->setTextFormat(Qt::PlainText);
        meta->setWordWrap(true);
        meta->setStyleSheet(QStringLiteral("color: #9ca3af; font-size: 11px; border:none;"));
        apply_numeric_font(meta, 11);
        texts->addWidget(meta);
        row_layout->addLayout(texts, 1);

        auto* edit = new QPushButton(row);
        edit->setObjectName(QStringLiteral("InlineRefreshButton"));
        _make_icon_button(edit, QStringLiteral("edit"), _timeline_text(lang, QStringLiteral("edit")), 22, 12);
        edit->setProperty("scheduleAction", QStringLiteral("edit"));
        row_layout->addWidget(edit);
        auto* remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("InlineRefreshButton"));
        _make_icon_button(remove, QStringLiteral("trash"), _timeline_text(lang, QStringLiteral("delete")), 22, 12);
        remove->setProperty("scheduleAction", QStringLiteral("delete"));
        row_layout->addWidget(remove);

        // Each closes this dialog first; the card's next dialog or
        // confirmation opens once this one is gone.
        QWidget* context = parentWidget();
        // The lambda holds its own copy of the event: the loop variable refers into the local
        // list, which is gone when a button is clicked.
        connect(edit, &QPushButton::clicked, this, [this, event, context] {
            // Without a callback the click does nothing and the dialog stays open.
            if (!options_.on_edit_existing)
                return;
            // Rejecting leaves result_ empty, so result_event() reports nothing to save.
            reject();
            // The callback is copied into the timer's lambda because the dialog, and options_ with
            // it, may be deleted before the next turn of the event loop. The timer hangs on the
            // parent rather than on the dialog, so it outlives the dialog but is dropped if the
            // parent goes; without a parent the application object takes its place.
            QTimer::singleShot(0, context ? static_cast<QObject*>(context) : qApp,
                [callback = options_.on_edit_existing, event] { callback(event); });
        });
        connect(remove, &QPushButton::clicked, this, [this, id = event.id, context] {
            if (!options_.on_delete_existing)
                return;
            reject();
            QTimer::singleShot(0, context ? static_cast<QObject*>(context) : qApp,
                [callback = options_.on_delete_existing, id] { callback(id); });
        });
        layout->addWidget(row);
    }
    return box;
}

// The one source of time here: it gives both the default date and created_at, so a clock in
// options_ fixes the two together.
QDateTime ScheduleEventDialog::now() const
{
    return options_.clock ? options_.clock() : QDateTime::currentDateTime();
}

// key names the timeline text of the message; the title is the same for each refusal.
// present_message, when set, replaces the message box entirely.
void ScheduleEventDialog::tell(const QString& key)
{
    const QString& lang = options_.lang;
    const QString title = _timeline_text(lang, QStringLiteral("info"));
    const QString message = _timeline_text(lang, key);
    const QString button = lang == QLatin1String("zh") ? QStringLiteral("确定") : QStringLiteral("OK");
    if (options_.present_message)
        options_.present_message(this, title, message, button);
    else
        app_message(this, title, message, button);
}

void ScheduleEventDialog::_accept()
{
    const QString note = trim_unicode(title_edit_->text());
    if (note.isEmpty()) {
        tell(QStringLiteral("enter_event_title"));
        return;
    }
    // A date the field cannot read is refused rather than saved as another day.
    if (!date_edit_->is_valid()) {
        tell(QStringLiteral("enter_valid_date"));
        return;
    }

    // Built from nothing, not copied from the edited event, so a field added to ScheduleEvent has
    // to be carried over here or an edit loses it.
    ScheduleEvent event;
    const bool editing = options_.event.has_value();
    // An edit keeps the id, so the result still stands for the same event; a new event, or an
    // edited one stored without an id, gets a fresh UUID.
    event.id = editing && !options_.event->id.isEmpty() ? options_.event->id
                                                        : QUuid::createUuid().toString(QUuid::WithoutBraces);
    event.date = date_edit_->iso();
    event.note = note;
    // Editing does not move an event in the list, which is sorted by this time; now() fills it
    // only when there is no earlier value.
    event.created_at = editing && !options_.event->created_at.isEmpty()
        ? options_.event->created_at
        : now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    event.detail = trim_unicode(detail_edit_->toPlainText());
    const int color_id = colors_->checkedId();
    // checkedId() is -1 when no swatch is checked, and the default colour is stored then.
    event.color = color_id >= 0 ? schedule_palette_color(color_id) : QString::fromLatin1(SCHEDULE_DEFAULT_COLOR);
    // Set before accept(), whose signals may lead a slot to read result_event() at once.
    result_ = event;
    accept();
}

}  // namespace zorv
