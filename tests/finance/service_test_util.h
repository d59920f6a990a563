/*
 * Drives the whole FinanceService, for tests that go through its own calls instead of the
 * repository below it. ServiceFixture opens the database, hands it to the service and then
 * replaces the service's time and id sources with its own. The input helpers only fill structs,
 * which a test passes on to the service, while account() really writes. Counting goes over the
 * service's own connection, and the macro turns a thrown error into text that can be compared.
 */
#pragma once

// A FinanceService on a fresh finance.db in a temporary folder, with a fixed
// clock (2025-03-01 14:05:09, moving one second per reading) and random ids.

#include "finance/service/finance_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <sqlite3.h>

namespace zorv::finance::test {

// The clock callback captures this, so a fixture must stay where it was built. The service is
// declared last and therefore destroyed first, before the folder holding its files is removed.
struct ServiceFixture
{
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9));
    std::unique_ptr<FinanceService> service;

    ServiceFixture()
    {
        // Ownership passes to the service on the next line and this pointer is then empty, which
        // is why conn() goes through the service.
        auto db = std::make_unique<FinanceDB>(QDir(dir.path()).filePath(QStringLiteral("finance.db")));
        service = std::make_unique<FinanceService>(std::move(db), backup_dir());
        // The sources can only be set once the service and its repository exist, so times read
        // during construction do not come from this clock. The first reading after this gives
        // 14:05:09, the next 14:05:10.
        service->repository().set_sources(LedgerSources {[this] {
                                                             const QDateTime t = now;
                                                             now = now.addSecs(1);
                                                             return t;
                                                         },
            [] { return new_uuid_text(); }});
    }

    QString backup_dir() const { return QDir(dir.path()).filePath(QStringLiteral("finance_backups")); }
    FinanceService& svc() { return *service; }
    sqlite3* conn() const { return service->db().conn(); }

    // Returns -1 when the query yields no row, to keep that apart from a count of zero.
    long long count(const char* sql) const
    {
        Statement statement(conn(), sql);
        return statement.step() ? statement.integer(0) : -1;
    }
    // The rows of the snapshots taken so far, once the ones asked for are filed.
    long long snapshots() const
    {
        service->wait_for_snapshots();
        return count("SELECT COUNT(*) FROM backup_manifests");
    }

    // Creates a new cash account in CNY on every call and returns just its id, taken from the
    // first half of the pair the service gives back.
    QString account(const QString& name = QStringLiteral("Wallet"))
    {
        return svc().create_account(name, QStringLiteral("cash"), QStringLiteral("CNY")).first.id;
    }

    // Writes nothing and checks nothing, so a test can also build input that the service is meant
    // to refuse.
    TransactionInput txn(const QString& account_id, const QString& direction, const QString& amount,
        const QString& date = QStringLiteral("2025-03-01"), const QString& currency = "CNY")
    {
        TransactionInput input;
        input.direction = direction;
        input.amount = amount;
        input.currency = currency;
        input.date = date;
        input.account_id = account_id;
        return input;
    }

    // Gives a monthly cost plan whose name and amount vary; a test changes other fields on the
    // returned struct.
    PlanInput plan(const QString& name, const QString& amount = QStringLiteral("12.50"))
    {
        PlanInput input;
        input.name = name;
        input.category = QStringLiteral("cost");
        input.billing_type = QStringLiteral("monthly");
        input.amount = amount;
        input.currency = QStringLiteral("CNY");
        input.start_date = QStringLiteral("2025-03-01");
        return input;
    }
};

// The message of the exception `expr` throws, or "<no exception>".
#define ZORV_ERROR_TEXT(expr)                                                                                          \
    [&]() -> QString {                                                                                                 \
        try {                                                                                                          \
            (void)(expr);                                                                                              \
        } catch (const std::exception& error_) {                                                                       \
            return QString::fromUtf8(error_.what());                                                                   \
        }                                                                                                              \
        return QStringLiteral("<no exception>");                                                                       \
    }()

}  // namespace zorv::finance::test
