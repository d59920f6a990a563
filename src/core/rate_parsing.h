#pragma once

// EUR-based rate tables and the reader of the three rate sources' replies.

#include "compat/json_text.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zorv {

// Units of each currency per 1 EUR, keyed by upper-case currency code, in
// insertion order. Setting a code again replaces its value and keeps its place.
class RateMap
{
public:
    using Entry = QPair<QString, double>;

    void set(const QString& code, double rate);
    std::optional<double> rate(const QString& code) const;
    bool contains(const QString& code) const { return index_of(code) >= 0; }
    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    QList<QString> codes() const;
    const QList<Entry>& entries() const { return entries_; }
    QList<Entry>::const_iterator begin() const { return entries_.cbegin(); }
    QList<Entry>::const_iterator end() const { return entries_.cend(); }

    friend bool operator==(const RateMap& a, const RateMap& b) { return a.entries_ == b.entries_; }

private:
    qsizetype index_of(const QString& code) const;
    QList<Entry> entries_;
    QHash<QString, qsizetype> index_;  // code -> position in entries_
};

// A reply body that cannot be read as rates of its source.
class RateParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct ParsedRates
{
    RateMap rates;  // "EUR" first
    QString date;  // YYYY-MM-DD
};

// A rate value as the sources and the cache write it: a JSON number, or a
// string holding a decimal number. Nothing for any other value.
std::optional<double> rate_value(const Json& value);

// Only finite, positive rates are kept: a zero, negative or infinite rate
// would turn every conversion through it into nonsense.
bool is_usable_rate(double rate);
// The currency code a rate member's name gives (upper case), or nothing when
// the name shows nothing: empty, or only invisible characters such as U+FEFF.
std::optional<QString> rate_member_code(const std::string& name);

// Reads the decoded JSON body of a rate source's reply ("wise", "open_er" or
// "frankfurter") into its rates (EUR = 1.0 unless the source lists EUR
// itself) and the rates' date (`today` when the reply gives none). Throws
// RateParseError ("open_er: not success", "wise: expected JSON array",
// "unknown source_id: <id>", or another reason).
ParsedRates _parse_rates_json(const QString& source_id, const Json& payload, const QDate& today = QDate::currentDate());

}  // namespace zorv
