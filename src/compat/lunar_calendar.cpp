#include "lunar_calendar.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QThread>
#include <QTime>
#include <memory>
#include <unicode/calendar.h>
#include <unicode/locid.h>

namespace zorv {

namespace {

// Conversions are slow (ICU works the months out astronomically, tens of
// microseconds a day) while the timeline asks for the same days on every
// paint, so every answer is kept. A day's lunar date never changes.
constexpr qsizetype MEMO_LIMIT = 200000;

struct LunarState
{
    bool disabled = false;
    bool open_tried = false;
    std::unique_ptr<icu::Calendar> calendar;
    QHash<qint64, std::optional<LunarDate>> memo;
};

LunarState& state()
{
    static LunarState lunar;
    return lunar;
}

bool on_gui_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

icu::Calendar* calendar()
{
    LunarState& lunar = state();
    if (!lunar.open_tried) {
        lunar.open_tried = true;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> opened(icu::Calendar::createInstance(icu::Locale("@calendar=chinese"), status));
        // ICU falls back to the Gregorian calendar for a locale it cannot
        // serve; such a calendar would give solar dates, not lunar ones.
        if (U_SUCCESS(status) && opened && std::string_view(opened->getType()) == "chinese")
            lunar.calendar = std::move(opened);
    }
    return lunar.calendar.get();
}

std::optional<LunarDate> convert(icu::Calendar& chinese, const QDate& date)
{
    const QDateTime noon(date, QTime(12, 0));
    if (!noon.isValid())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    chinese.setTime(static_cast<UDate>(noon.toMSecsSinceEpoch()), status);
    const int32_t month = chinese.get(UCAL_MONTH, status);  // counts from 0
    const int32_t day = chinese.get(UCAL_DATE, status);
    const int32_t leap = chinese.get(UCAL_IS_LEAP_MONTH, status);
    if (U_FAILURE(status) || month < 0 || month > 11 || day < 1 || day > 30)
        return std::nullopt;
    return LunarDate {month + 1, day, leap != 0};
}

// The length of the lunar month `chinese` stands in (after convert), or 0.
int month_length(icu::Calendar& chinese)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = chinese.getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) && length >= 29 && length <= 30 ? length : 0;
}

void remember(LunarState& lunar, qint64 key, const std::optional<LunarDate>& result)
{
    if (lunar.memo.size() >= MEMO_LIMIT)
        lunar.memo.clear();
    lunar.memo.insert(key, result);
}

}  // namespace

std::optional<LunarDate> lunar_date_uncached(const QDate& date)
{
    LunarState& lunar = state();
    if (lunar.disabled || !date.isValid() || !on_gui_thread())
        return std::nullopt;
    icu::Calendar* chinese = calendar();
    return chinese ? convert(*chinese, date) : std::nullopt;
}

void lunar_prefetch(const QDate& from, const QDate& to)
{
    LunarState& lunar = state();
    if (lunar.disabled || !from.isValid() || !to.isValid() || !on_gui_thread())
        return;
    icu::Calendar* chinese = calendar();
    if (!chinese)
        return;
    // One conversion per lunar month: the days after the converted one run
    // on within the month ICU measures, up to its last day.
    for (QDate day = from; day <= to;) {
        const qint64 key = day.toJulianDay();
        if (lunar.memo.contains(key)) {
            day = day.addDays(1);
            continue;
        }
        const std::optional<LunarDate> converted = convert(*chinese, day);
        remember(lunar, key, converted);
        const int length = converted ? month_length(*chinese) : 0;
        day = day.addDays(1);
        if (!converted || length == 0)
            continue;
        for (int next = converted->day + 1; next <= length && day <= to; ++next, day = day.addDays(1))
            remember(lunar, day.toJulianDay(), LunarDate {converted->month, next, converted->leap_month});
    }
}

std::optional<LunarDate> lunar_date_of(const QDate& date)
{
    LunarState& lunar = state();
    if (lunar.disabled || !date.isValid() || !on_gui_thread())
        return std::nullopt;
    const qint64 key = date.toJulianDay();
    if (const auto known = lunar.memo.constFind(key); known != lunar.memo.cend())
        return *known;
    icu::Calendar* chinese = calendar();
    if (!chinese)
        return std::nullopt;
    const std::optional<LunarDate> result = convert(*chinese, date);
    remember(lunar, key, result);
    return result;
}

bool lunar_calendar_available()
{
    const LunarState& lunar = state();
    return !lunar.disabled && on_gui_thread() && calendar() != nullptr;
}

bool lunar_calendar_opened()
{
    return state().calendar != nullptr;
}

void set_lunar_calendar_disabled(bool disabled)
{
    state().disabled = disabled;
}

void forget_lunar_dates()
{
    state().memo.clear();
}

}  // namespace zorv
