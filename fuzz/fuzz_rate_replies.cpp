// Fuzz target: a rate source's reply body through the exchange-rate
// manager's reply path, for each of the three sources. Besides crashes and
// sanitizer reports it stops when
// - a parse that succeeds gives rates without "EUR" first, with a code twice,
//   not upper-case or of invisible characters only, with a rate that is not
//   finite and positive, or a date that is not ten characters;
// - the manager publishes other rates than the parser gives, or takes a
//   reply the parser refuses;
// - the rates it caches read back differently from the cache file.

#include "compat/json_text.h"
#include "compat/unicode_text.h"
#include "core/exchange_service.h"
#include "core/rate_parsing.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

const QDateTime NOW(QDate(2024, 8, 6), QTime(9, 30, 0));
const char* const SOURCES[] = {"open_er", "wise", "frankfurter"};

void check_parsed(const ParsedRates& parsed)
{
    fuzz::expect(
        !parsed.rates.isEmpty() && parsed.rates.entries().first().first == QLatin1String("EUR"), "EUR comes first");
    QSet<QString> codes;
    for (const auto& [code, rate] : parsed.rates) {
        fuzz::expect(is_usable_rate(rate), "every rate is finite and positive");
        fuzz::expect(!is_invisible_text(code) && code == code.toUpper(), "every code is visible upper-case text");
        fuzz::expect(!codes.contains(code), "every code is listed once");
        codes.insert(code);
    }
    fuzz::expect(parsed.date.toUcs4().size() == 10, "the date is ten characters");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::RunFolder::instance();
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<Json> payload = parse_json(body);

    for (const char* source : SOURCES) {
        const QString source_id = QString::fromLatin1(source);
        std::optional<ParsedRates> parsed;
        if (payload) {
            try {
                parsed = _parse_rates_json(source_id, *payload, NOW.date());
            } catch (const RateParseError&) { }
        }
        if (parsed)
            check_parsed(*parsed);

        folder.clear();
        ExchangeRateManager manager;
        manager.set_clock([] { return NOW; });
        manager.set_rate_source(source_id);
        manager._handle_rates_body(source_id, body);
        fuzz::expect(manager.snapshot().has_value() == parsed.has_value(), "the manager takes what the parser takes");
        if (!parsed)
            continue;
        fuzz::expect(manager.snapshot()->eur_rates == parsed->rates && manager.snapshot()->date == parsed->date,
            "the manager publishes what the parser gives");

        ExchangeRateManager reader;
        reader.set_rate_source(source_id);
        reader.load_rates_cache();
        fuzz::expect(reader.snapshot() == manager.snapshot(), "the cached rates read back unchanged");
    }
    return 0;
}
