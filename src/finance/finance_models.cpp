#include "finance_models.h"

#include <QUuid>

namespace zorv::finance {

QString ledger_timestamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString new_uuid_text()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

LedgerSources default_ledger_sources()
{
    return LedgerSources {[] { return QDateTime::currentDateTime(); }, [] { return new_uuid_text(); }};
}

}  // namespace zorv::finance
