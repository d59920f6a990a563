#pragma once

// The readable texts of network failures that every client shares, whatever
// library made the connection.

#include <QString>

namespace zorv::platform {

// "A secure connection could not be made to <host>: <detail>": no TLS session
// came about with the peer (it speaks no TLS, or its certificate was refused).
// The library's own text follows as the detail.
QString secure_connection_failed_text(const QString& host, const QString& detail);

}  // namespace zorv::platform
