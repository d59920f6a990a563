#pragma once

// The ledger's records (one per table) and its fixed value lists. Records are
// plain mutable values; fields are declared in column order, which is also the
// order of every read, write and JSON form.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <string_view>

namespace zorv::finance {

struct Account
{
    QString id {};
    QString name {};
    QString account_type {};
    QString currency {};
    QString balance = QStringLiteral("0");
    QString notes {};
    bool is_active = true;
    QString created_at {};
    QString updated_at {};
};

struct Transaction
{
    QString id {};
    QString direction {};
    QString amount {};
    QString currency {};
    QString date {};
    QString account_id {};
    QString to_account_id {};
    QString counterparty {};
    QString description {};
    QString category {};
    QString tag {};
    QString status = QStringLiteral("posted");
    QString source = QStringLiteral("manual");
    QString import_batch_id {};
    QString external_id {};
    QString raw_hash {};
    QString notes {};
    QString created_at {};
    QString updated_at {};
};

struct Plan
{
    QString id {};
    QString name {};
    QString category {};
    QString billing_type {};
    QString amount {};
    QString currency {};
    QString start_date {};
    QString end_date {};
    int day_of_month = 1;
    QString notes {};
    QString tag {};
    QString tax_rate = QStringLiteral("0");
    int installment_months = 1;
    QString interest_rate = QStringLiteral("0");
    QString settled_at {};
    QString expected_settlement_date {};
    bool is_active = true;
    QString created_at {};
    QString updated_at {};
};

struct ImportBatch
{
    QString id {};
    QString source {};
    QString status = QStringLiteral("pending");
    int row_count = 0;
    int committed_count = 0;
    int skipped_count = 0;
    QString notes {};
    QString created_at {};
    QString updated_at {};
    QString commit_id {};
};

struct ImportRow
{
    QString id {};
    QString batch_id {};
    QString external_source {};
    QString external_id {};
    QString raw_hash {};
    QString amount {};
    QString currency {};
    QString direction {};
    QString date {};
    QString counterparty {};
    QString description {};
    QString category {};
    QString tag {};
    QString raw_text {};
    QString status = QStringLiteral("pending");
    QString duplicate_of_id {};
    QString suggested_account_id {};
    QString notes {};
    QString ai_confidence {};
    QString ai_reason {};
    QString ai_question {};
    int row_index = 0;
};

struct PlanMatch
{
    QString id {};
    QString plan_id {};
    QString transaction_id {};
    QString match_type = QStringLiteral("auto");
    QString notes {};
    QString created_at {};
};

struct LedgerCommit
{
    QString id {};
    QString operation {};
    QString description {};
    int affected_rows = 0;
    QString status = QStringLiteral("committed");
    QString idempotency_key {};
    QString created_at {};
    QString undone_at {};
    QString undone_by_commit_id {};
};

struct AuditEvent
{
    QString id {};
    QString commit_id {};
    QString entity_type {};
    QString entity_id {};
    QString action {};
    QString before_json {};
    QString after_json {};
    QString created_at {};
};

struct BackupManifest
{
    QString id {};
    QString backup_path {};
    QString manifest_path {};
    QString sha256 {};
    int schema_version = 1;
    QString created_at {};
    QString notes {};
};

// The clock and id source of one ledger. Every service reaches them through
// the repository, so tests can fix both.
struct LedgerSources
{
    std::function<QDateTime()> now;  // local wall-clock time
    std::function<QString()> new_id;  // a random UUID, 36 characters, lower case
};
LedgerSources default_ledger_sources();

// Local time to the second, YYYY-MM-DDTHH:MM:SS (no zone).
QString ledger_timestamp(const QDateTime& time);
// A fresh random (version 4) UUID text with hyphens, lower case.
QString new_uuid_text();

// ---- value lists, in their declared order ----

inline constexpr std::array<std::string_view, 8> ACCOUNT_TYPES
    = {"wechat_wallet", "alipay", "bank_card", "wise_balance", "stripe_balance", "cash", "credit_card", "other"};
inline constexpr std::array<std::string_view, 3> TRANSACTION_DIRECTIONS = {"income", "expense", "transfer"};
inline constexpr std::array<std::string_view, 3> TRANSACTION_STATUSES = {"posted", "pending", "void"};
inline constexpr std::array<std::string_view, 7> TRANSACTION_SOURCES
    = {"wechat_csv", "alipay_csv", "wise_csv", "stripe_csv", "manual", "ai", "api"};
inline constexpr std::array<std::string_view, 3> PLAN_CATEGORIES = {"cost", "income", "debt"};
inline constexpr std::array<std::string_view, 4> PLAN_BILLING_TYPES = {"monthly", "quarterly", "yearly", "once"};
inline constexpr std::array<std::string_view, 4> IMPORT_BATCH_STATUSES
    = {"pending", "reviewing", "committed", "cancelled"};
inline constexpr std::array<std::string_view, 6> IMPORT_ROW_STATUSES
    = {"pending", "approved", "rejected", "committed", "duplicate", "duplicate_warning"};
inline constexpr std::array<std::string_view, 13> COMMIT_OPERATIONS = {"create_account", "update_account",
    "create_transaction", "void_transaction", "bulk_void_posted", "create_transfer", "create_plan", "update_plan",
    "delete_plan", "import_batch", "undo_commit", "restore_backup", "migration"};
inline constexpr std::array<std::string_view, 2> COMMIT_STATUSES = {"committed", "undone"};

// Whether `value` is one of `list` (exact, case-sensitive).
template <std::size_t N> bool is_one_of(const std::array<std::string_view, N>& list, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (std::string_view item : list) {
        if (item == text)
            return true;
    }
    return false;
}

// Values of the list joined by ", " (for messages).
template <std::size_t N> QString join_values(const std::array<std::string_view, N>& list)
{
    QString out {};
    for (std::string_view item : list) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
    }
    return out;
}

}  // namespace zorv::finance
