/*
 * Keeps a sorted copy of the schedule events, hands it to the canvas for drawing, and builds one
 * row of widgets for each event dated near enough. New events, a new language, a new clock or a
 * change of day throw the rows away and build them afresh, because texts and countdowns are fixed
 * when a row is made. Buttons and canvas clicks lead to a dialog or a question, and only an
 * accepted answer goes on to add_or_update_event or remove_event. The current day is read through
 * the optional clock, and the day last listed is remembered so that a stale list can be noticed.
 */
#include "timeline_schedule_card.h"

#include "card_drag_proxy.h"
#include "core/dashboard_core/subscription_item.h"
#include "dashboard_icons.h"
#include "schedule_colors.h"
#include "schedule_event_dialog.h"
#include "timeline_canvas.h"
#include "timeline_texts.h"
#include "widgets/app_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/numeric_font.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {

namespace {

// Inclusive at both ends, so the list can cover 31 dates: today as day 0 up to day 30. The empty
// text is looked up under a key that names 30 as well, so the two change together.
constexpr int LISTED_DAYS = 30;
// _scroll_to_today needs the viewport's width and the scroll bar's range, which may not be settled
// while the show event is still being handled.
constexpr int SCROLL_TO_TODAY_DELAY_MS = 30;
// The list is rebuilt just after midnight, so "Today" never names yesterday.
constexpr int DAY_CHANGE_MARGIN_MS = 200;

// Dates are compared as text, which is also order in time for ISO dates: "2025-02-10" sorts before
// "2025-11-01". The id settles what is left, so events with different ids keep the same order
// however they arrive.
bool schedule_order(const ScheduleEvent& a, const ScheduleEvent& b)
{
    if (a.date != b.date)
        return a.date < b.date;
    if (a.created_at != b.created_at)
        return a.created_at < b.created_at;
    return a.id < b.id;
}

}  // namespace

// The order of the last calls matters: set_translations writes to the labels, the button and the
// canvas and builds the list, and schedule_day_change starts the timer, so all of these must exist
// first. The class is final, so the virtual call made here cannot miss an override.
TimelineScheduleCard::TimelineScheduleCard(QWidget* parent)
    : TimelineCardBase(parent)
{
    setObjectName(QStringLiteral("RowsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("SectionTitle"));
    header->addWidget(title_);
    hint_ = new ElidedLabel(this);
    hint_->setObjectName(QStringLiteral("TimelineHint"));
    hint_->setStyleSheet(QStringLiteral("color: #555; font-size: 10px;"));
    header->addWidget(hint_, 1);
    add_button_ = new QPushButton(this);
    add_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
    _make_icon_button(add_button_, QStringLiteral("plus"), QString(), 24, 14);
    connect(add_button_, &QPushButton::clicked, this, [this] { _open_event_dialog(std::nullopt); });
    header->addWidget(add_button_);
    layout->addLayout(header);

    timeline_scroll_ = new QScrollArea(this);
    timeline_scroll_->setObjectName(QStringLiteral("TimelineViewport"));
    timeline_scroll_->setFrameShape(QFrame::NoFrame);
    timeline_scroll_->setFixedHeight(192);
    timeline_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    timeline_scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas keeps its own width instead of being fitted to the viewport, which is what leaves
    // something to scroll sideways.
    timeline_scroll_->setWidgetResizable(false);
    timeline_scroll_->viewport()->setAutoFillBackground(false);
    canvas_ = new TimelineCanvas(timeline_scroll_);
    timeline_scroll_->setWidget(canvas_);
    connect(canvas_, &TimelineCanvas::zoom_changed, this, &TimelineCardBase::zoom_changed);
    connect(canvas_, &TimelineCanvas::date_right_clicked, this,
        [this](const QString& date) { _open_event_dialog(std::nullopt, date); });
    layout->addWidget(timeline_scroll_);

    list_scroll_ = new QScrollArea(this);
    list_scroll_->setObjectName(QStringLiteral("TimelineEventList"));
    list_scroll_->setFrameShape(QFrame::NoFrame);
    // Unlike the canvas, the list follows the viewport's width, so long details wrap and no
    // horizontal bar is needed.
    list_scroll_->setWidgetResizable(true);
    list_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_scroll_->setMinimumHeight(116);
    list_scroll_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    list_host_ = new QWidget(list_scroll_);
    list_host_->setObjectName(QStringLiteral("TimelineEventHost"));
    list_layout_ = new QVBoxLayout(list_host_);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(6);
    list_layout_->setAlignment(Qt::AlignTop);
    list_scroll_->setWidget(list_host_);
    // The card's own background shows through the list.
    list_scroll_->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which turns automatic background filling on for the widget it is
    // given.
    list_host_->setAutoFillBackground(false);
    layout->addWidget(list_scroll_, 1);

    // Made once and reused by every rebuild. It belongs to the list's host but enters the layout
    // only when there is no event to list.
    empty_label_ = new QLabel(list_host_);
    empty_label_->setObjectName(QStringLiteral("TimelineEmptyLabel"));
    empty_label_->setStyleSheet(QStringLiteral("color: #7a7a7a; font-size: 12px;"));
    empty_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty_label_->setWordWrap(true);
    empty_label_->setTextFormat(Qt::RichText);
    empty_label_->hide();

    day_timer_ = new QTimer(this);
    day_timer_->setSingleShot(true);
    // A coarse timer, the default, may be off by 5 percent, which is half an hour on a wait of ten
    // hours.
    day_timer_->setTimerType(Qt::PreciseTimer);
    connect(day_timer_, &QTimer::timeout, this, &TimelineScheduleCard::on_day_timer);

    new CardDragProxy(this, [this] { emit drag_requested(); });
    set_translations(QStringLiteral("zh"));
    schedule_day_change();
}

void TimelineScheduleCard::set_translations(const QString& lang)
{
    lang_ = lang;
    title_->setText(_timeline_text(lang_, QStringLiteral("year_timeline")));
    hint_->setText(_timeline_text(lang_, QStringLiteral("timeline_hint")));
    add_button_->setToolTip(_timeline_text(lang_, QStringLiteral("add_event_tip")));
    empty_label_->setText(_timeline_text(lang_, QStringLiteral("empty_next_30")));
    canvas_->set_translations(lang_);
    _rebuild_event_rows();
}

// The canvas receives the sorted list, so it and the rows work from the same events in the same
// order.
void TimelineScheduleCard::set_events(const QList<ScheduleEvent>& events)
{
    events_ = events;
    std::stable_sort(events_.begin(), events_.end(), schedule_order);
    canvas_->set_events(events_);
    _rebuild_event_rows();
}

int TimelineScheduleCard::get_zoom() const
{
    return canvas_->zoom();
}

void TimelineScheduleCard::set_zoom(int zoom)
{
    canvas_->set_zoom(std::clamp(zoom, TimelineCanvas::ZOOM_MIN, TimelineCanvas::ZOOM_MAX));
}

void TimelineScheduleCard::set_clock(Clock clock)
{
    // Copied here because the canvas takes the original on the next line. The timer is started
    // again below, since its wait was measured with the previous clock.
    clock_ = clock;
    canvas_->set_clock(std::move(clock));
    _rebuild_event_rows();
    schedule_day_change();
}

QDate TimelineScheduleCard::today() const
{
    return (clock_ ? clock_() : QDateTime::currentDateTime()).date();
}

QList<ScheduleEvent> TimelineScheduleCard::_events_for_date(const QString& date_text) const
{
    QList<ScheduleEvent> out;
    for (const ScheduleEvent& event : events_) {
        // An exact text match: a date written "2025-3-4" is not found when asking for
        // "2025-03-04".
        if (event.date == date_text)
            out.append(event);
    }
    return out;
}

// Empties the layout and fills it again from events_. The loop also takes out the stretch added at
// the end, so stretches do not pile up, and it spares the shared empty label, which is only
// hidden. Rows go through deleteLater, so a rebuild reached from a row button's click does not
// destroy that button while it is still handling the click.
void TimelineScheduleCard::_rebuild_event_rows()
{
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (widget == empty_label_)
                widget->hide();
            else
                widget->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so the item is deleted separately.
        delete item;
    }

    const QDate day = today();
    // showEvent and on_day_timer compare this with today() to decide whether the countdowns are
    // out of date.
    listed_day_ = day;
    struct Listed
    {
        qint64 days;
        // Points into events_, so it holds only while that list is unchanged. The rows copy what
        // they need for later.
        const ScheduleEvent* event;
    };
    QList<Listed> listed;
    for (const ScheduleEvent& event : std::as_const(events_)) {
        // An event whose date cannot be read gets no row, though it stays in events_ and was
        // passed to the canvas.
        const std::optional<QDate> date = parse_iso_date(event.date);
        if (!date)
            continue;
        // With today at 2025-01-30, an event on 2025-02-02 gives 3 and is listed, one on
        // 2025-01-29 gives -1 and is dropped, and one on 2025-03-02 gives 31 and is just too far.
        const qint64 days = day.daysTo(*date);
        if (days >= 0 && days <= LISTED_DAYS)
            listed.append({days, &event});
    }
    // The same order as schedule_order, but by counted days rather than by the text of the date.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.days != b.days)
            return a.days < b.days;
        if (a.event->created_at != b.event->created_at)
            return a.event->created_at < b.event->created_at;
        return a.event->id < b.event->id;
    });

    if (listed.isEmpty()) {
        list_layout_->addWidget(empty_label_);
        empty_label_->show();
    } else {
        for (const Listed& entry : std::as_const(listed))
            list_layout_->addWidget(build_event_row(*entry.event, entry.days));
    }
    list_layout_->addStretch(1);
}

// Expects days from 0 to LISTED_DAYS, as filtered by the caller, which also puts the returned row
// into the layout.
QWidget* TimelineScheduleCard::build_event_row(const ScheduleEvent& event, qint64 days)
{
    auto* row = new QFrame(list_host_);
    row->setObjectName(QStringLiteral("TimelineEventRow"));
    row->setProperty("eventId", event.id);
    // Scoped to the row, so the labels inside (frames too) keep a clear background.
    row->setStyleSheet(QStringLiteral("QFrame#TimelineEventRow { background: rgba(255,255,255,0.02); border: 1px solid "
                                      "rgba(255,255,255,0.05); border-radius: 10px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);

    // Only a plain hex colour reaches a style sheet.
    const QString color = schedule_color_or_default(event.color);
    auto* marker = new QLabel(row);
    marker->setObjectName(QStringLiteral("TimelineEventMarker"));
    // The heart is a character, so its colour is the text colour. Other events get a 10 pixel box
    // whose 5 pixel corner radius makes it a circle.
    if (is_schedule_pink(event.color)) {
        marker->setText(QStringLiteral("♥"));
        marker->setFixedSize(14, 14);
        marker->setAlignment(Qt::AlignCenter);
        marker->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; background: transparent; border: none;").arg(color));
    } else {
        marker->setFixedSize(10, 10);
        marker->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px; border: none;").arg(color));
    }
    layout->addWidget(marker);

    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    auto* title = new ElidedLabel(event.date + QStringLiteral("  ") + _localized_schedule_note(event.note, lang_), row);
    title->setObjectName(QStringLiteral("TimelineEventTitle"));
    title->setStyleSheet(QStringLiteral("color: #f5f5f4; font-size: 12px; border: none;"));
    texts->addWidget(title);
    if (!event.detail.isEmpty()) {
        auto* detail = new QLabel(event.detail, row);
        detail->setObjectName(QStringLiteral("TimelineEventDetail"));
        // Without this QLabel guesses the format, and a detail containing tags would be shown as
        // rich text instead of as typed.
        detail->setTextFormat(Qt::PlainText);
        detail->setWordWrap(true);
        detail->setStyleSheet(QStringLiteral("color: #9ca3af; font-size: 11px; border: none;"));
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);

    QString countdown;
    QString countdown_color = QStringLiteral("#f5f5f4");
    // Today and tomorrow have texts and colours of their own; from day 2 on, the number itself is
    // passed into the text.
    if (days == 0) {
        countdown = _timeline_text(lang_, QStringLiteral("today"));
        countdown_color = QStringLiteral("#fbbf24");
    } else if (days == 1) {
        countdown = _timeline_text(lang_, QStringLiteral("in_one_day"));
        countdown_color = QStringLiteral("#fb923c");
    } else {
        countdown = _timeline_text(lang_, QStringLiteral("in_days"), {.days = days, .name = {}});
    }
    auto* countdown_label = new QLabel(countdown, row);
    countdown_label->setObjectName(QStringLiteral("TimelineEventCountdown"));
    countdown_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countdown_label->setMinimumWidth(78);
    countdown_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 700; border: none;").arg(countdown_color));
    apply_numeric_font(countdown_label, 12, QFont::Bold);
    layout->addWidget(countdown_label);

    auto* edit = new QPushButton(row);
    edit->setObjectName(QStringLiteral("InlineRefreshButton"));
    edit->setProperty("scheduleAction", QStringLiteral("edit"));
    _make_icon_button(edit, QStringLiteral("edit"), _timeline_text(lang_, QStringLiteral("edit")), 22, 12);
    // The event is captured by value, so the button does not depend on events_ staying in place
    // after the row is built.
    connect(edit, &QPushButton::clicked, this, [this, event] { _open_event_dialog(event); });
    layout->addWidget(edit);

    auto* remove = new QPushButton(row);
    remove->setObjectName(QStringLiteral("InlineRefreshButton"));
    remove->setProperty("scheduleAction", QStringLiteral("delete"));
    _make_icon_button(remove, QStringLiteral("trash"), _timeline_text(lang_, QStringLiteral("delete_short")), 22, 12);
    // Only the id is kept, and the event is looked up again at the click.
    connect(remove, &QPushButton::clicked, this, [this, id = event.id] { _delete_event_with_confirm(id); });
    layout->addWidget(remove);
    return row;
}

// A given event means editing and its own date wins over initial_date; without one the dialog
// adds, on initial_date or else today.
void TimelineScheduleCard::_open_event_dialog(const std::optional<ScheduleEvent>& event, const QString& initial_date)
{
    QString date = today().toString(Qt::ISODate);
    if (event)
        date = event->date;
    else if (!initial_date.isEmpty())
        date = initial_date;

    ScheduleEventDialog::Options options;
    options.lang = lang_;
    options.initial_date = date;
    options.event = event;
    // The dialog is told of the other events on that date. The one being edited is left out, or it
    // would be listed as its own neighbour.
    for (const ScheduleEvent& other : _events_for_date(date)) {
        if (!event || other.id != event->id)
            options.existing_events.append(other);
    }
    const QPointer<TimelineScheduleCard> self(this);
    options.on_edit_existing = [self](const ScheduleEvent& chosen) {
        if (self)
            self->_open_event_dialog(chosen);
    };
    options.on_delete_existing = [self](const QString& id) {
        if (self)
            self->_delete_event_with_confirm(id);
    };
    options.clock = clock_;

    ScheduleEventDialog dialog(this, std::move(options));
    const bool accepted = dialog_runner_ ? dialog_runner_(dialog) : dialog.exec() == QDialog::Accepted;
    if (accepted && self) {
        // An accepted dialog may still hold no event, and then nothing is changed.
        if (const std::optional<ScheduleEvent> result = dialog.result_event())
            add_or_update_event(*result);
    }
}

// An id that is no longer in events_ ends the call without a question. The note is read from the
// found event before the question is shown, and afterwards only the id is used.
void TimelineScheduleCard::_delete_event_with_confirm(const QString& event_id)
{
    const auto found = std::find_if(
        events_.cbegin(), events_.cend(), [&event_id](const ScheduleEvent& event) { return event.id == event_id; });
    if (found == events_.cend())
        return;
    // Every language other than "zh" gets the English button texts.
    const bool zh = lang_ == QLatin1String("zh");
    const QString title = _timeline_text(lang_, QStringLiteral("confirm_delete"));
    const QString message = _timeline_text(lang_, QStringLiteral("delete_event_message"),
        {.days = std::nullopt, .name = _localized_schedule_note(found->note, lang_)});
    const QString accept_text = zh ? QStringLiteral("删除") : QStringLiteral("Delete");
    const QString cancel_text = zh ? QStringLiteral("取消") : QStringLiteral("Cancel");
    const bool accepted = confirm_runner_ ? confirm_runner_(this, title, message, accept_text, cancel_text, true)
                                          : app_confirm(this, title, message, accept_text, cancel_text, true);
    if (accepted)
        remove_event(event_id);
}

void TimelineScheduleCard::_scroll_to_today()
{
    const double x = canvas_->_x_for_date(today());
    const int w = timeline_scroll_->viewport()->width();
    // Half a viewport is taken off to centre the day: x 5000 in a view 800 wide scrolls to 4600.
    // Near the left end, x 300 would give -100 and is held at 0; past the right end the scroll bar
    // limits the value itself.
    timeline_scroll_->horizontalScrollBar()->setValue(std::max(0, static_cast<int>(x) - w / 2));
}

void TimelineScheduleCard::showEvent(QShowEvent* event)
{
    TimelineCardBase::showEvent(event);
    // Back on screen after the day changed (a sleeping machine misses timers).
    if (listed_day_ != today())
        _rebuild_event_rows();
    // Runs after each show event, so a position the user had scrolled to gives way to today. With
    // the card as context, the call is dropped if the card is destroyed first.
    QTimer::singleShot(SCROLL_TO_TODAY_DELAY_MS, this, &TimelineScheduleCard::_scroll_to_today);
}

void TimelineScheduleCard::schedule_day_change()
{
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
    const QDateTime midnight = now.date().addDays(1).startOfDay();  // the first moment of tomorrow
    // At 23:00 the wait is 3600000 ms plus the margin, 3600200 in all. The cap keeps it within an
    // int. On a 25-hour day the timer can therefore fire before midnight, which on_day_timer
    // tolerates.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(midnight), 0, 24LL * 3600 * 1000) + DAY_CHANGE_MARGIN_MS;
    day_timer_->start(static_cast<int>(wait));
}

// If the day has not changed yet, the rows are left alone. The timer fires only once per start, so
// it is started again in either case, or later midnights would go unnoticed.
void TimelineScheduleCard::on_day_timer()
{
    if (listed_day_ != today())
        _rebuild_event_rows();
    schedule_day_change();
}

}  // namespace zorv
