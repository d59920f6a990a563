#pragma once

// The timeline's words in the seven interface languages: the card, its
// canvas, the event dialog and the dashboard's date field speak all seven,
// while the rest of the dashboard speaks only Chinese and English. A code
// without a table of its own reads English.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

// zh, en, es, de, fr, ja, ko.
const QStringList& TIMELINE_LANGUAGES();

// What goes into a text's {days} and {name} places.
struct TimelineTextValues
{
    std::optional<qint64> days;
    std::optional<QString> name;
};

// The text of `key` in `lang`: that language's table (English for a code
// without one), else the English text, else the key itself. Without values
// the text comes back with its places unfilled.
QString _timeline_text(const QString& lang, const QString& key, const TimelineTextValues& values = {});

// A stored note as the reader sees it: trimmed, and the Chinese deadline
// note "截止日期" in the reader's language. The stored note stays as it is.
QString _localized_schedule_note(const QString& note, const QString& lang);

// "Today", "In 1 day", "In 5 days", "3 days ago"... from today to `date`.
QString _countdown_text(
    const QDate& date, const QString& lang = QStringLiteral("zh"), const QDate& today = QDate::currentDate());

// The short weekday name of `date`.
QString _weekday_text(const QDate& date, const QString& lang = QStringLiteral("zh"));

// The month name the canvas labels month `month` (1..12) with.
QString _timeline_month_name(int month, const QString& lang);

}  // namespace zorv
