#pragma once

// A private copy of a snapshot file, opened for counting its rows, so looking
// never touches the original.

#include "finance/finance_db.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace zorv::finance::test {

struct SnapshotView
{
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    explicit SnapshotView(const QString& snapshot)
    {
        const QString copy = QDir(dir.path()).filePath(QStringLiteral("view.sqlite"));
        QFile::copy(snapshot, copy);
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~SnapshotView() { sqlite3_close(db); }
    long long count(const char* sql) const
    {
        Statement s(db, sql);
        return s.step() ? s.integer(0) : -1;
    }
};

}  // namespace zorv::finance::test
