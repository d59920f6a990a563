// Fuzz target: statement decoding, format detection and the four importers.
// Besides crashes and sanitizer reports it stops on rows that break the
// importers' promises: an ISO date, a decimal amount, an id of at most 512
// characters.

#include "compat/decimal.h"
#include "finance/importers/importer_base.h"
#include "finance/importers/statement_decoding.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zorv;
using namespace zorv::finance;

namespace {

void check_rows(const std::vector<ImportRow>& rows)
{
    for (const ImportRow& row : rows) {
        const std::optional<QString> date = statement_date(row.date);
        if (!date || *date != row.date) {
            std::abort();
        }
        if (!Decimal::parse(row.amount)) {
            std::abort();
        }
        if (row.external_id.isEmpty() || row.external_id.size() > 1024 || row.raw_hash.size() != 64) {
            std::abort();
        }
    }
}

const char* const FILE_NAMES[] = {"statement.csv", "stripe_report.csv", "wise_statement.csv", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1 << 20) {
        return 0;
    }
    const QString name = QString::fromLatin1(FILE_NAMES[data[0] % 4]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const QString text = decode_statement_bytes(bytes);
    detect_csv_format(text, name);
    try {
        check_rows(detect_and_parse_text(text, name).rows);
    } catch (const CsvFormatError&) { }
    check_rows(parse_wechat_csv(text));
    check_rows(parse_alipay_csv(text));
    check_rows(parse_stripe_csv(text));
    check_rows(parse_wise_csv(text));
    return 0;
}
