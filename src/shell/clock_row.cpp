/*
 * Builds one row of the world clock page and fills it for a given instant, with free functions
 * that word its texts and paint its icon. The constructor lays out the labels but sets only the
 * flag; time, offset, day state and hint stay blank until the first refresh. refresh() reads the
 * clock once and hands that instant to refresh_at(), which works out every other label from it.
 * The row does not move or remove itself: it emits signals carrying its own pointer and leaves the
 * action to the receiver.
 */
#include "shell/clock_row.h"

#include "core/world_clock.h"
#include "widgets/clock_cities.h"
#include "widgets/drag_handle_button.h"
#include "widgets/elided_label.h"
#include "widgets/numeric_font.h"
#include "widgets/shell_helpers.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

struct OffsetWords
{
    const char* hours;  // with {h}
    const char* minutes;  // with {m}
    const char* ahead;
    const char* behind;
};

// The language code has to match exactly; one that is not listed, such as "en" or "de-DE", gets
// the English words. The members point at string literals, so the returned struct can be copied
// and kept freely.
OffsetWords offset_words(const QString& lang)
{
    if (lang == u"zh")
        return {"{h} 小时", " {m} 分", "早", "晚"};
    if (lang == u"es")
        return {"{h}h", " {m}m", "adelante", "atrás"};
    if (lang == u"de")
        return {"{h}h", " {m}min", "früher", "später"};
    if (lang == u"fr")
        return {"{h}h", " {m}m", "avance", "retard"};
    if (lang == u"ja")
        return {"{h}時間", "{m}分", "早い", "遅い"};
    if (lang == u"ko")
        return {"{h}시간", " {m}분", "빠름", "늦음"};
    return {"{h}h", " {m}m", "ahead", "behind"};
}

QString local_time_word(const QString& lang)
{
    if (lang == u"zh")
        return QStringLiteral("本地时间");
    if (lang == u"es")
        return QStringLiteral("Hora local");
    if (lang == u"de")
        return QStringLiteral("Ortszeit");
    if (lang == u"fr")
        return QStringLiteral("Heure locale");
    if (lang == u"ja")
        return QStringLiteral("現地時間");
    if (lang == u"ko")
        return QStringLiteral("현지 시간");
    return QStringLiteral("Local time");
}

struct SolarWords
{
    const char* hours_and_minutes;
    const char* hours_only;
    const char* minutes_only;
    const char* sunrise;
    const char* sunset;
    const char* countdown;  // {ev}, {ts}
    const char* elapsed;
};

// The countdown and elapsed patterns carry the word order of each language: English puts {ts}
// before "ago", while Japanese starts with {ev} in both. The literals hold non-ASCII text and are
// read back as UTF-8 in solar_text() and fill().
SolarWords solar_words(const QString& lang)
{
    if (lang == u"zh")
        return {"{h} 小时 {m} 分", "{h} 小时", "{m} 分", "日出", "日落", "还有 {ts} {ev}", "已{ev} {ts}"};
    if (lang == u"ja")
        return {"{h}時間{m}分", "{h}時間", "{m}分", "日の出", "日没", "{ev}まであと{ts}", "{ev}から{ts}"};
    if (lang == u"ko")
        return {"{h}시간 {m}분", "{h}시간", "{m}분", "일출", "일몰", "{ev}까지 {ts} 남음", "{ev} 후 {ts}"};
    if (lang == u"es")
        return {"{h}h {m}m", "{h}h", "{m}m", "Amanecer", "Atardecer", "{ev} en {ts}", "{ev} hace {ts}"};
    if (lang == u"de")
        return {"{h}h {m}m", "{h}h", "{m}m", "Sonnenaufgang", "Sonnenuntergang", "{ev} in {ts}", "{ev} vor {ts}"};
    if (lang == u"fr")
        return {
            "{h}h {m}m", "{h}h", "{m}m", "Lever", "Coucher", "{ev} du soleil dans {ts}", "{ev} du soleil il y a {ts}"};
    return {"{h}h {m}m", "{h}h", "{m}m", "Sunrise", "Sunset", "{ev} in {ts}", "{ev} {ts} ago"};
}

// A placeholder that the pattern lacks is simply not replaced, so callers can pass both numbers
// even for a pattern with {h} alone.
QString fill(const char* pattern, long long h, long long m)
{
    return QString::fromUtf8(pattern)
        .replace(QStringLiteral("{h}"), QString::number(h))
        .replace(QStringLiteral("{m}"), QString::number(m));
}

// Counts whole minutes, drops the remainder and leaves out a part that is zero. In English 5400 s
// is 90 minutes and gives "1h 30m", 14400 s gives "4h" and 59 s gives "0m".
QString solar_text(double seconds, bool sunrise, const QString& lang, bool countdown)
{
    const SolarWords words = solar_words(lang);
    // NaN and infinity become 0 here, because converting them to an integer is undefined
    // behaviour.
    const long long total_minutes = std::isfinite(seconds) ? static_cast<long long>(std::trunc(seconds / 60.0)) : 0;
    const long long h = total_minutes / 60;
    const long long m = total_minutes % 60;
    QString duration;
    // The last branch also takes a total of zero, so the duration is never left empty.
    if (h != 0 && m != 0)
        duration = fill(words.hours_and_minutes, h, m);
    else if (h != 0)
        duration = fill(words.hours_only, h, m);
    else
        duration = fill(words.minutes_only, h, m);
    return QString::fromUtf8(countdown ? words.countdown : words.elapsed)
        .replace(QStringLiteral("{ev}"), QString::fromUtf8(sunrise ? words.sunrise : words.sunset))
        .replace(QStringLiteral("{ts}"), duration);
}

// Positive when `to` is the later time. Milliseconds survive as a fraction, so an event half a
// second ago still counts as past.
double seconds_between(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

// Angle 0 points up and angles grow clockwise, since y grows downwards in painter coordinates: 90
// gives the direction (1, 0), to the right. `from` and `to` are distances from the origin, so a
// ray can start outside the disc it belongs to.
void draw_ray(QPainter& painter, const QPointF& origin, double angle_from_up_degrees, double from, double to)
{
    const double radians = angle_from_up_degrees * M_PI / 180.0;
    const QPointF direction(std::sin(radians), -std::cos(radians));
    painter.drawLine(origin + direction * from, origin + direction * to);
}

}  // namespace

// Splits the size of the difference into hours and minutes and lets the sign pick the word. For
// example, -330 in "zh" becomes 5 and 30 with the word for behind, while 120 in English gives "2h
// ahead".
QString _format_clock_offset(int minutes, const QString& lang)
{
    if (minutes == 0)
        return local_time_word(lang);
    const OffsetWords words = offset_words(lang);
    // Widened before the sign is dropped, as the lowest int has no positive counterpart in int.
    const long long magnitude = std::llabs(static_cast<long long>(minutes));
    const long long h = magnitude / 60;
    const long long m = magnitude % 60;
    // The hours part is written even when it is 0, so 30 minutes reads "0h 30m"; the minutes part
    // is added only when it is not 0.
    QString duration = fill(words.hours, h, m);
    if (m != 0)
        duration += fill(words.minutes, h, m);
    const QString word = QString::fromUtf8(minutes > 0 ? words.ahead : words.behind);
    // Chinese, Japanese and Korean name the person compared with first, and Chinese also puts the
    // word before the duration. French needs "en" in between; the remaining languages share the
    // plain order at the end.
    if (lang == u"zh")
        return QStringLiteral("比你") + word + QLatin1Char(' ') + duration;
    if (lang == u"ja")
        return QStringLiteral("あなたより") + duration + word;
    if (lang == u"ko")
        return QStringLiteral("나보다 ") + duration + QLatin1Char(' ') + word;
    if (lang == u"fr")
        return duration + QStringLiteral(" en ") + word;
    return duration + QLatin1Char(' ') + word;
}

QString _format_solar_countdown(double seconds, bool sunrise, const QString& lang)
{
    return solar_text(seconds, sunrise, lang, true);
}

QString _format_solar_elapsed(double seconds, bool sunrise, const QString& lang)
{
    return solar_text(seconds, sunrise, lang, false);
}

// All shapes are set as fractions of the side, so the picture scales with `size`; only the pen
// widths have a lower limit, which keeps lines visible in small icons.
QPixmap _draw_time_state_icon(const QString& state, int size)
{
    // A size of 0 or less would give a null pixmap, on which a painter cannot start.
    const int side = std::max(size, 1);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    const QPointF c(s / 2.0, s / 2.0);

    if (state == NIGHT) {
        const QColor color(0x70, 0x90, 0xd0);
        const double r = 0.37 * s;
        const double inner = 0.8 * r;
        QPainterPath moon;
        moon.addEllipse(c, r, r);
        QPainterPath bite;
        // This smaller circle is cut out of the moon to leave a crescent. At side 32 the moon has
        // radius 11.84 and the cut radius 9.47, with its centre about 8.5 px right of and 1.1 px
        // above the moon's, so the crescent opens to the right.
        bite.addEllipse(QRectF(c.x() - 0.08 * r, c.y() - 1.12 * inner, 2 * inner, 2 * inner));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(moon.subtracted(bite));
        // Centre and radius as fractions of the side; the stars keep the moon's pen and brush and
        // lie on its open side.
        const struct
        {
            double x, y, r;
        } stars[] = {{0.76, 0.20, 0.038}, {0.83, 0.54, 0.028}, {0.71, 0.74, 0.028}};
        for (const auto& star : stars)
            painter.drawEllipse(QPointF(star.x * s, star.y * s), star.r * s, star.r * s);
        return pixmap;
    }

    if (state == DAWN || state == DUSK) {
        const QColor color = state == DAWN ? QColor(0xff, 0xaa, 0x44) : QColor(0xff, 0x55, 0x22);
        // The horizon lies at 0.6 of the height. Dawn and dusk share this drawing and differ in
        // colour alone.
        const double horizon = c.y() + 0.1 * s;
        QPen line_pen(color, std::max(1.5, s / 18.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(line_pen);
        painter.drawLine(QPointF(c.x() - 0.4 * s, horizon), QPointF(c.x() + 0.4 * s, horizon));
        const double r = 0.22 * s;
        painter.save();
        // The disc is centred on the horizon and clipped there, which leaves its upper half. The
        // save and restore pair confines the clip and the missing pen to this one ellipse.
        painter.setClipRect(QRectF(0, 0, s, horizon));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(c.x(), horizon), r, r);
        painter.restore();
        painter.setPen(QPen(color, std::max(1.2, s / 20.0), Qt::SolidLine, Qt::RoundCap));
        const QPointF origin(c.x(), horizon - 0.01 * s);
        for (const double angle : {-50.0, -25.0, 0.0, 25.0, 50.0})
            draw_ray(painter, origin, angle, r + 0.05 * s, r + 0.15 * s);
        return pixmap;
    }

    // Any state other than the three above ends here, DAY as well as an unknown or empty one, so
    // the icon is never blank.
    const QColor color(0xff, 0xd2, 0x00);
    const double r = 0.24 * s;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(c, r, r);
    painter.setPen(QPen(color, std::max(1.2, s / 18.0), Qt::SolidLine, Qt::RoundCap));
    // Eight rays, 45 degrees apart, make the full circle; each starts a little outside the disc.
    for (int i = 0; i < 8; ++i)
        draw_ray(painter, c, 90.0 + 45.0 * i, r + 0.04 * s, r + 0.13 * s);
    return pixmap;
}

// The first match wins: a past event that fits the day state, then the coming sunrise, then the
// coming sunset. By day, with sunrise 3 hours ago and sunset in 3 hours, the text is therefore
// about the sunrise. An event that is absent is skipped.
ClockHint clock_solar_hint(const QString& state, const SolarEvents& recent, const SolarEvents& next,
    const QDateTime& now_utc, const QString& lang)
{
    // The event's own instant gives no hint, while exactly 14400 s still does; 14401 s is too far
    // away.
    const auto within = [](double seconds) { return seconds > 0 && seconds <= CLOCK_HINT_WINDOW_SECONDS; };
    const QString elapsed_color = QString::fromLatin1(CLOCK_HINT_ELAPSED_COLOR);
    if ((state == DAWN || state == DAY) && recent.sunrise) {
        const double since = seconds_between(*recent.sunrise, now_utc);
        if (within(since))
            return {_format_solar_elapsed(since, true, lang), elapsed_color};
    }
    if ((state == DUSK || state == NIGHT) && recent.sunset) {
        const double since = seconds_between(*recent.sunset, now_utc);
        if (within(since))
            return {_format_solar_elapsed(since, false, lang), elapsed_color};
    }
    if (next.sunrise) {
        const double until = seconds_between(now_utc, *next.sunrise);
        // No colour is given, so the struct's default, the countdown colour, applies.
        if (within(until))
            return {_format_solar_countdown(until, true, lang)};
    }
    if (next.sunset) {
        const double until = seconds_between(now_utc, *next.sunset);
        if (within(until))
            return {_format_solar_countdown(until, false, lang)};
    }
    return {};
}

ClockRow::ClockRow(
    const QString& city_id_, const QString& lang, bool use_12h, const Translator& translator, QWidget* parent)
    : QFrame(parent)
    , city_id(city_id_)
    , lang_(lang)
    , use_12h_(use_12h)
    , translator_(translator)
{
    setObjectName(QStringLiteral("ClockRow"));
    // An empty translator is allowed and leaves the English text, so the context menu has a label
    // from the start.
    remove_text_ = translator_ ? translator_(QStringLiteral("clear_world_clock_card"))
                               : QStringLiteral("Remove this world clock card");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    handle_button = new DragHandleButton(this);
    // The handle does not know its row, so its signal is passed on with the row's pointer.
    connect(handle_button, &DragHandleButton::drag_requested, this, [this] { emit drag_requested(this); });
    layout->addWidget(handle_button);

    icon_label = new QLabel(this);
    icon_label->setFixedSize(32, 32);
    icon_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_label);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(1);
    auto* city_line = new QHBoxLayout;
    city_line->setContentsMargins(0, 0, 0, 0);
    city_line->setSpacing(4);
    flag_label = new QLabel(this);
    flag_label->setFixedSize(30, 22);
    flag_label->setAlignment(Qt::AlignCenter);
    city_line->addWidget(flag_label);
    // A long city name or hint ends in "…" rather than push the time out of the row.
    name_label = new ElidedLabel(this);
    name_label->setObjectName(QStringLiteral("ClockCityName"));
    city_line->addWidget(name_label);
    city_line->addSpacing(8);
    hint_label = new ElidedLabel(this);
    hint_label->setObjectName(QStringLiteral("ClockHint"));
    hint_label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    apply_numeric_font(hint_label, 11);
    // There is no hint before the first refresh; refresh_at() shows the label once it has a text.
    hint_label->hide();
    city_line->addWidget(hint_label, 1);
    left->addLayout(city_line);
    offset_label = new QLabel(this);
    offset_label->setObjectName(QStringLiteral("ClockOffset"));
    apply_numeric_font(offset_label, 11);
    left->addWidget(offset_label);
    // The stretch gives this column the spare width, which keeps the time at the right edge.
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time_label = new QLabel(this);
    time_label->setObjectName(QStringLiteral("ClockTime"));
    time_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    apply_numeric_font(time_label, 22, QFont::Medium);
    right->addWidget(time_label);
    ampm_label = new QLabel(this);
    ampm_label->setObjectName(QStringLiteral("ClockAmPm"));
    ampm_label->setAlignment(Qt::AlignRight);
    ampm_label->hide();
    right->addWidget(ampm_label);
    layout->addLayout(right);

    apply_flag();
}

void ClockRow::apply_flag()
{
    _apply_flag_pixmap_to_label(flag_label, _clock_city_flag(city_id));
}

// The computer's offset is taken at the same instant as the city's time, so a daylight saving
// change cannot fall between the two.
void ClockRow::refresh()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    refresh_at(now, now.toLocalTime().offsetFromUtc());
}

void ClockRow::refresh_at(const QDateTime& now_utc, int local_offset_seconds)
{
    const std::optional<QDateTime> local = _clock_city_datetime(city_id, now_utc);
    // Without a time for the city nothing is touched, and the labels keep what they showed before.
    if (!local)
        return;
    name_label->setText(_clock_city_name(city_id, lang_));

    const QTime time = local->time();
    if (use_12h_) {
        // Hours 0 and 12 both read 12: 00:05 is "12:05" with AM, 13:05 is "1:05" with PM. Only the
        // minutes are padded here, while the 24-hour form pads both.
        const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
        time_label->setText(QStringLiteral("%1:%2").arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0')));
        ampm_label->setText(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
        ampm_label->show();
    } else {
        time_label->setText(QStringLiteral("%1:%2")
                                .arg(time.hour(), 2, 10, QLatin1Char('0'))
                                .arg(time.minute(), 2, 10, QLatin1Char('0')));
        ampm_label->hide();
    }

    shown_state_ = _clock_city_state(city_id, now_utc);
    icon_label->setPixmap(_draw_time_state_icon(shown_state_, 32));

    // Both offsets count from UTC, so their difference is the city's lead. A city at +9:00 seen
    // from +5:30 gives 32400 - 19800 = 12600 s, or 210 minutes, shown in English as "3h 30m
    // ahead".
    const int difference_seconds = local->offsetFromUtc() - local_offset_seconds;
    offset_label->setText(_format_clock_offset(difference_seconds / 60, lang_));

    ClockHint hint;
    // Sunrise and sunset are worked out only for an id found among the presets; otherwise the
    // empty hint hides the label.
    if (const CityPreset* city = CITY_BY_ID.find(city_id)) {
        hint = clock_solar_hint(shown_state_, get_recent_solar_events(*city, now_utc),
            get_next_solar_events(*city, now_utc), now_utc, lang_);
    }
    hint_label->setText(hint.text);
    hint_label->setVisible(!hint.text.isEmpty());
    hint_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(hint.color));
}

// With an empty translator the former remove text stays. The handle's tooltip is not changed here
// but in set_language_tooltips().
void ClockRow::set_format(bool use_12h, const QString& lang, const Translator& translator)
{
    use_12h_ = use_12h;
    lang_ = lang;
    translator_ = translator;
    if (translator_)
        remove_text_ = translator_(QStringLiteral("clear_world_clock_card"));
    setToolTip(remove_text_);
}

void ClockRow::set_language_tooltips(const Translator& translator)
{
    if (!translator)
        return;
    handle_button->setToolTip(translator(QStringLiteral("drag_sort")));
    remove_text_ = translator(QStringLiteral("clear_world_clock_card"));
    setToolTip(remove_text_);
}

// Sets the flag again at every show, without a check for an unchanged one.
void ClockRow::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    apply_flag();
}

void ClockRow::contextMenuEvent(QContextMenuEvent* event)
{
    // The window's style sheet gives the menu its dark look.
    QMenu menu(this);
    QAction* remove = menu.addAction(remove_text_);
    // exec() waits until the menu closes and returns null when nothing was chosen. The menu is a
    // stack object with the row as its parent, so the row has to stay alive until this handler
    // returns; a receiver that drops the row must delete it later.
    if (menu.exec(event->globalPos()) == remove)
        emit remove_requested(this);
    event->accept();
}

}  // namespace zorv
