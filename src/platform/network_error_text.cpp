/*
 * Builds the one-sentence text for a failed TLS connection, ending in a full stop when the detail
 * is blank.
 */
#include "platform/network_error_text.h"

namespace zorv::platform {

QString secure_connection_failed_text(const QString& host, const QString& detail)
{
    const QString head = QStringLiteral("A secure connection could not be made to %1").arg(host);
    const QString tail = detail.trimmed();
    return tail.isEmpty() ? head + u'.' : head + QStringLiteral(": ") + tail;
}

}  // namespace zorv::platform
