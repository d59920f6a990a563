/*
 * Checks the ledger's plain record types and helpers: field defaults, the JSON form in both
 * directions, the lists of permitted values, and id and timestamp text. Where a test has a partner
 * ending in `_data`, that slot fills a table of named rows, and Qt Test runs the test once per
 * row, which reads its values through QFETCH. The column check opens a Ledger to learn the real
 * table layout; the other tests work on values in memory and share no state, so they can run in
 * any order.
 */
#include "ledger_test_util.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <thread>

using namespace zorv;
using namespace zorv::finance;
using namespace zorv::finance::test;

namespace {

// Keeps the order in which the object iterates its keys, because the caller compares them with the
// table columns position by position.
QStringList json_keys(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

QStringList table_columns(sqlite3* db, const QString& table)
{
    QStringList out;
    Statement s(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid");
    s.bind(1, table);
    while (s.step())
        out << s.text(0);
    return out;
}

}  // namespace

class FinanceModelsTest final : public QObject
{
    Q_OBJECT
private slots:
    void plan_defaults()
    {
        // Sets just the leading fields; the checks below are about those left to the defaults in
        // the type itself.
        const Plan p {.id = "id",
            .name = "name",
            .category = "cost",
            .billing_type = "monthly",
            .amount = "5",
            .currency = "CNY",
            .start_date = "2025-01-01"};
        QCOMPARE(p.end_date, QString());
        QCOMPARE(p.day_of_month, 1);
        QCOMPARE(p.tax_rate, QStringLiteral("0"));
        QCOMPARE(p.installment_months, 1);
        QCOMPARE(p.interest_rate, QStringLiteral("0"));
        QVERIFY(p.is_active);
        QVERIFY(p.created_at.isEmpty() && p.updated_at.isEmpty());
    }

    void json_form_follows_the_table_columns_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("keys");
        // The keys come from a default-constructed record, so a writer that dropped empty fields
        // would be caught here too.
        QTest::newRow("accounts") << "accounts" << json_keys(record_to_json(Account {}));
        QTest::newRow("transactions") << "transactions" << json_keys(record_to_json(Transaction {}));
        QTest::newRow("plans") << "plans" << json_keys(record_to_json(Plan {}));
        QTest::newRow("import_batches") << "import_batches" << json_keys(record_to_json(ImportBatch {}));
        QTest::newRow("import_rows") << "import_rows" << json_keys(record_to_json(ImportRow {}));
        QTest::newRow("plan_matches") << "plan_matches" << json_keys(record_to_json(PlanMatch {}));
        QTest::newRow("ledger_commits") << "ledger_commits" << json_keys(record_to_json(LedgerCommit {}));
        QTest::newRow("audit_events") << "audit_events" << json_keys(record_to_json(AuditEvent {}));
        QTest::newRow("backup_manifests") << "backup_manifests" << json_keys(record_to_json(BackupManifest {}));
    }
    void json_form_follows_the_table_columns()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, keys);
        Ledger l;
        // The list comparison is sensitive to order: a new column has to take the same position in
        // the table and in the JSON writer, or this fails.
        QCOMPARE(keys, table_columns(l.conn(), table));
    }

    void account_json_form()
    {
        const Account a {.id = "a1", .name = "钱包", .account_type = "cash", .currency = "CNY", .balance = "0"};
        // Pins the exact text: a space after each colon and comma, Chinese left unescaped, the
        // balance as a string and is_active as a JSON boolean.
        QCOMPARE(QString::fromStdString(dump_json(record_to_json(a), JsonStyle::Line)),
            QStringLiteral("{\"id\": \"a1\", \"name\": \"钱包\", \"account_type\": \"cash\", \"currency\": "
                           "\"CNY\", \"balance\": \"0\", \"notes\": \"\", \"is_active\": true, \"created_at\": "
                           "\"\", \"updated_at\": \"\"}"));
    }

    void transaction_state_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("Coffee shop 12.50");
        QTest::newRow("quotes and backslash") << QStringLiteral("say \"hi\" \\ C:\\path\\");
        QTest::newRow("named escapes") << QStringLiteral("a\bb\fc\nd\re\tf");
        // Appending a QChar keeps the final NUL inside the string, so the writers must handle it
        // as a character and not as the end of the text.
        QTest::newRow("other controls") << (QStringLiteral("x") + QChar(0x01) + QChar(0x1f) + QChar(0x7f) + QChar(0));
        QTest::newRow("chinese") << QStringLiteral("商户 \"零钱\"\n");
        QTest::newRow("emoji") << QStringLiteral("☕ 🍩");
        // A high surrogate without its partner is not valid UTF-16. The test demands that both
        // writers treat it alike, without fixing what they write.
        QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b"));
    }
    void transaction_state_text()
    {
        // The direct writer an import uses must give the audit text the
        // general JSON writer gives.
        QFETCH(QString, text);
        Transaction t;
        t.id = QStringLiteral("3e2b5efc-67b7-4d9d-b724-d99b50399334");
        t.direction = QStringLiteral("expense");
        t.amount = QStringLiteral("12.50");
        t.date = QStringLiteral("2025-03-01");
        t.counterparty = text;
        t.description = text + QStringLiteral(" | 零钱");
        t.notes = text;
        // Cutting after two characters moves the special ones to the end of a value: "named
        // escapes" becomes "a" plus a backspace, and the lone surrogate becomes the last
        // character.
        t.raw_hash = text.left(2);
        QCOMPARE(QString::fromStdString(transaction_state_json(t)),
            QString::fromStdString(dump_json(record_to_json(t), JsonStyle::Line)));
        QCOMPARE(transaction_state_json(Transaction {}), dump_json(record_to_json(Transaction {}), JsonStyle::Line));
    }

    void stored_states_read_back_with_defaults()
    {
        // An object with no keys stands for a state that lacks every field; each reader must fill
        // in usable values instead of failing.
        const Json empty = Json::object();
        const Transaction t = transaction_from_json(empty);
        QCOMPARE(t.direction, QStringLiteral("expense"));
        QCOMPARE(t.amount, QStringLiteral("0"));
        QCOMPARE(t.currency, QStringLiteral("CNY"));
        QCOMPARE(t.status, QStringLiteral("posted"));
        QCOMPARE(t.source, QStringLiteral("manual"));
        QVERIFY(t.counterparty.isEmpty());
        const Plan p = plan_from_json(empty);
        QCOMPARE(p.category, QStringLiteral("cost"));
        QCOMPARE(p.billing_type, QStringLiteral("monthly"));
        QCOMPARE(p.amount, QStringLiteral("0"));
        QCOMPARE(p.day_of_month, 1);
        QCOMPARE(p.installment_months, 1);
        QVERIFY(p.is_active);
        const Account a = account_from_json(empty);
        QCOMPARE(a.account_type, QStringLiteral("other"));
        QCOMPARE(a.balance, QStringLiteral("0"));
        QVERIFY(a.is_active);

        // Round trip, and odd but readable values.
        Plan full = make_plan("p1", "房租");
        // Values other than the defaults, so a reader that ignored these keys would not pass the
        // round trip.
        full.day_of_month = 15;
        full.is_active = false;
        const Plan back = plan_from_json(record_to_json(full));
        QCOMPARE(back.name, full.name);
        QCOMPARE(back.day_of_month, 15);
        QVERIFY(!back.is_active);
        // Readers convert between JSON types: the number 12.5 becomes the text "12.5", the text
        // "7" the number 7, and 0 false. 3.9 is cut to 3, not rounded to 4, and null reads as
        // empty text.
        const Plan odd = plan_from_json(*parse_json(std::string_view(R"({"amount": 12.5, "day_of_month": "7",
            "installment_months": 3.9, "is_active": 0, "name": null})")));
        QCOMPARE(odd.amount, QStringLiteral("12.5"));
        QCOMPARE(odd.day_of_month, 7);
        QCOMPARE(odd.installment_months, 3);
        QVERIFY(!odd.is_active);
        QVERIFY(odd.name.isEmpty());
    }

    void stored_state_parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("broken") << "{\"id\": " << false;
        // Well-formed JSON is not enough; a stored state has to be an object.
        QTest::newRow("not an object") << "[1, 2]" << false;
        QTest::newRow("object") << "{\"id\": \"x\"}" << true;
    }
    void stored_state_parsing()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(parse_stored_state(text).has_value(), valid);
    }

    void value_lists()
    {
        QVERIFY(is_one_of(ACCOUNT_TYPES, "wise_balance"));
        // Matching is case-sensitive: the lower-case "cash" is the spelling used for accounts.
        QVERIFY(!is_one_of(ACCOUNT_TYPES, "Cash"));
        QVERIFY(is_one_of(IMPORT_ROW_STATUSES, "duplicate_warning"));
        QCOMPARE(join_values(PLAN_BILLING_TYPES), QStringLiteral("monthly, quarterly, yearly, once"));
        // Adding or removing an operation means changing this count as well.
        QCOMPARE(COMMIT_OPERATIONS.size(), std::size_t(13));
    }

    void ids_and_timestamps()
    {
        const QString id = new_uuid_text();
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toLower());
        // Position 14 follows 8 digits, a dash, 4 digits and a dash, so it is the version digit of
        // the UUID.
        QCOMPARE(id.at(14), QLatin1Char('4'));
        QVERIFY(id != new_uuid_text());
        // The 700 milliseconds are dropped, not rounded up to second 10, and no time zone is
        // appended.
        QCOMPARE(ledger_timestamp(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 700))),
            QStringLiteral("2025-03-01T14:05:09"));
    }

    void ids_are_distinct_version_4_uuids()
    {
        // Besides the fixed version digit, the fourth group must start with 8, 9, a or b, the
        // standard UUID variant.
        const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 2000; ++i) {
            const QString id = new_uuid_text();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // Each thread draws its own ids; they must not repeat another's.
        QStringList other;
        // The worker only collects ids. They are checked after the join, because a failed QVERIFY
        // merely returns from the function it stands in.
        std::thread worker([&other] {
            for (int i = 0; i < 2000; ++i)
                other.append(new_uuid_text());
        });
        // The list has no lock, so it may be read only once the worker has ended.
        worker.join();
        for (const QString& id : other) {
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // The set drops duplicates, so 2000 ids from each of the two threads leave exactly 4000
        // entries only if none repeats.
        QCOMPARE(seen.size(), qsizetype(4000));
    }
};

// Runs the slots under a core application without a GUI. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(FinanceModelsTest)
#include "test_models.moc"
