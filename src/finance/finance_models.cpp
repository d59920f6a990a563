#include "finance_models.h"

#include <QRandomGenerator>
#include <array>

namespace zorv::finance {

QString ledger_timestamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString new_uuid_text()
{
    // A version 4 UUID. The bits come from a generator of this thread seeded
    // once from the system's entropy: asking the system (a hardware random
    // instruction here) for every id made large imports spend a noticeable
    // share of their time on ids alone.
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 16> seed {};
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator64(seed.data(), static_cast<qsizetype>(seed.size()));
    }();
    std::array<unsigned char, 16> bytes {};
    const quint64 high = generator.generate64();
    const quint64 low = generator.generate64();
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(high >> (56 - 8 * i));
        bytes[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant

    static constexpr char HEX[] = "0123456789abcdef";
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    int pos = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[pos++] = QLatin1Char('-');
        out[pos++] = QLatin1Char(HEX[bytes[i] >> 4]);
        out[pos++] = QLatin1Char(HEX[bytes[i] & 0x0f]);
    }
    return text;
}

LedgerSources default_ledger_sources()
{
    return LedgerSources {[] { return QDateTime::currentDateTime(); }, [] { return new_uuid_text(); }};
}

}  // namespace zorv::finance
