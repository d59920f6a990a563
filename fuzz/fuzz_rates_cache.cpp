// Fuzz target: rates_cache.json read by the exchange-rate manager while each
// of the three sources is selected, on a data folder of its own. Besides
// crashes and sanitizer reports it stops when
// - the manager publishes other rates than the file's reader gives, or
//   publishes rates that are not finite and positive;
// - a snapshot written as a cache file reads back as another snapshot, or
//   written again gives other bytes;
// - a broken file is not set aside whole before the next fetch replaces it,
//   or the fetched rates do not read back from the new file.

#include "compat/json_text.h"
#include "core/exchange_service.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

const QDateTime NOW(QDate(2024, 8, 6), QTime(9, 30, 0));
const char* const SOURCES[] = {"open_er", "wise", "frankfurter"};
const QByteArray FETCHED_BODY = R"({"result": "success", "time_last_update_utc": "Tue, 06 Aug 2024 00:02:31 +0000",
    "rates": {"EUR": 1, "USD": 1.09, "CNY": "7.8"}})";

void check_rates(const RateMap& rates)
{
    QSet<QString> codes;
    for (const auto& [code, rate] : rates) {
        fuzz::expect(is_usable_rate(rate), "every published rate is finite and positive");
        fuzz::expect(!codes.contains(code), "every code is published once");
        codes.insert(code);
    }
}

std::optional<ExchangeSnapshot> loaded_snapshot(const QString& source_id)
{
    ExchangeRateManager manager;
    manager.set_clock([] { return NOW; });
    manager.set_rate_source(QString::fromLatin1(source_id.toLatin1()));
    std::optional<ExchangeSnapshot> published;
    QObject::connect(&manager, &ExchangeRateManager::rates_updated,
        [&published](const ExchangeSnapshot& snapshot) { published = snapshot; });
    manager.load_rates_cache();
    fuzz::expect(published == manager.snapshot(), "the manager holds the snapshot it published");
    return published;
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
    folder.clear();
    const QString path = folder.file(QString::fromLatin1(RATES_CACHE_FILENAME));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<Json> parsed = parse_json(input);
    const bool broken = !parsed || !parsed->is_object();

    for (const char* source : SOURCES) {
        const QString source_id = QString::fromLatin1(source);
        fuzz::write_file(path, input);
        const std::optional<ExchangeSnapshot> snapshot = loaded_snapshot(source_id);
        const std::optional<ExchangeSnapshot> direct = parsed ? rates_cache_snapshot(*parsed, source_id) : std::nullopt;
        fuzz::expect(snapshot == direct, "the manager publishes what the file's reader gives");
        if (!snapshot)
            continue;
        check_rates(snapshot->eur_rates);
        fuzz::expect(snapshot->source_id == source_id, "a cached snapshot belongs to the selected source");

        const QByteArray written = dump_json_bytes(rates_cache_json(*snapshot, source_id));
        fuzz::write_file(path, written);
        const std::optional<ExchangeSnapshot> again = loaded_snapshot(source_id);
        fuzz::expect(again == snapshot, "a written snapshot reads back unchanged");
        fuzz::expect(dump_json_bytes(rates_cache_json(*again, source_id)) == written,
            "a snapshot read back writes the same bytes");
    }

    // The next fetch replaces the file; a broken one is set aside first.
    folder.clear();
    fuzz::write_file(path, input);
    ExchangeRateManager manager;
    manager.set_clock([] { return NOW; });
    manager.load_rates_cache();
    manager._handle_rates_body(QStringLiteral("open_er"), FETCHED_BODY);
    fuzz::expect(manager.snapshot().has_value(), "a good reply is taken");
    fuzz::expect_set_aside(path, input, broken);
    fuzz::expect(loaded_snapshot(QStringLiteral("open_er")) == manager.snapshot(), "the fetched rates read back");
    return 0;
}
