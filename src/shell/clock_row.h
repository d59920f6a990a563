#pragma once

// One world clock of the clock page: the city's flag and name, a painted
// day-state icon, the local time in 12- or 24-hour form, the difference from
// this computer's time and, within four hours of a sunrise or sunset, a short
// hint with the time until or since it. The row is reordered by its handle
// and removed through its context menu; the page calls refresh().

#include "core/solar_times.h"
#include "widgets/ui_texts.h"

#include <QDateTime>
#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;
class QShowEvent;
class QContextMenuEvent;

namespace zorv {

class DragHandleButton;

// Hints are shown for events at most this many seconds away (four hours).
inline constexpr double CLOCK_HINT_WINDOW_SECONDS = 14400.0;
inline constexpr char CLOCK_HINT_ELAPSED_COLOR[] = "#5fa8ff";
inline constexpr char CLOCK_HINT_COUNTDOWN_COLOR[] = "#c8943a";

// "Local time" for 0; otherwise how far the city is ahead or behind, in
// `lang` ("0h 30m ahead", "比你晚 5 小时 30 分").
QString _format_clock_offset(int minutes, const QString& lang);
// Time left until a sunrise (true) or sunset: "Sunrise in 4h".
QString _format_solar_countdown(double seconds, bool sunrise, const QString& lang);
// Time since a sunrise or sunset: "Sunrise 0m ago".
QString _format_solar_elapsed(double seconds, bool sunrise, const QString& lang);
// A transparent square of `size` pixels with the picture of DAY, DAWN, DUSK or NIGHT.
QPixmap _draw_time_state_icon(const QString& state, int size);

struct ClockHint
{
    QString text;  // empty: no hint
    QString color = QString::fromLatin1(CLOCK_HINT_COUNTDOWN_COLOR);
};

// The hint for a preset city at `now_utc` in day state `state`, from the last
// (`recent`) and the coming (`next`) sunrise and sunset.
ClockHint clock_solar_hint(const QString& state, const SolarEvents& recent, const SolarEvents& next,
    const QDateTime& now_utc, const QString& lang);

class ClockRow final : public QFrame
{
    Q_OBJECT

public:
    ClockRow(const QString& city_id, const QString& lang, bool use_12h, const Translator& translator,
        QWidget* parent = nullptr);

    const QString city_id;

    // Everything for the current instant.
    void refresh();
    // Everything for `now_utc`, with this computer `local_offset_seconds` ahead of UTC.
    void refresh_at(const QDateTime& now_utc, int local_offset_seconds);
    // Stores the format and language; the caller refreshes afterwards.
    void set_format(bool use_12h, const QString& lang, const Translator& translator);
    void set_language_tooltips(const Translator& translator);

    bool use_12h() const { return use_12h_; }
    QString language() const { return lang_; }
    QString remove_text() const { return remove_text_; }
    // The state the icon shows (empty before the first refresh).
    QString shown_state() const { return shown_state_; }

    DragHandleButton* handle_button = nullptr;
    QLabel* icon_label = nullptr;
    QLabel* flag_label = nullptr;
    QLabel* name_label = nullptr;
    QLabel* hint_label = nullptr;
    QLabel* offset_label = nullptr;
    QLabel* time_label = nullptr;
    QLabel* ampm_label = nullptr;

signals:
    void remove_requested(zorv::ClockRow* row);
    void drag_requested(zorv::ClockRow* row);

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void apply_flag();

    QString lang_;
    bool use_12h_ = false;
    Translator translator_;
    QString remove_text_;
    QString shown_state_;
};

}  // namespace zorv
