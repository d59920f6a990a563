// Moving the legacy "subscriptions" list of dashboard.json into the ledger.

#include "finance/finance_db.h"
#include "finance/finance_repository.h"
#include "finance/service/legacy_migration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zorv;
using namespace zorv::finance;

namespace {

// Decodes the literal as UTF-8, which the Chinese names in the tests depend on; reading them as
// Latin-1 would turn each byte into a character of its own.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// A data folder for one test run. QTemporaryDir deletes it with the object, so each data row
// starts with neither a ledger nor a dashboard.json.
struct DataFolder
{
    QTemporaryDir dir;
    QString path(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }
    QString dashboard() const { return path("dashboard.json"); }
    // Replaces the whole file, so a second call in one test starts over instead of appending. The
    // file closes on return, which puts the bytes on disk before the migration reads them.
    void write(const QByteArray& bytes) const
    {
        QFile file(dashboard());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Gives the raw bytes, so comparisons also catch changes in spacing or key order. A file that
    // can't be opened reads as empty.
    QByteArray read() const
    {
        QFile file(dashboard());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opens the ledger anew on each call and closes it on return, so a test sees what the
    // migration left on disk, not the state of its connection.
    std::vector<Plan> plans() const
    {
        FinanceDB db(path("finance.db"));
        return FinanceRepository(db).list_plans(false);
    }
};

}  // namespace

class TestLegacyMigration : public QObject
{
    Q_OBJECT

private slots:
    void no_file_creates_only_the_ledger();
    // Qt Test pairs slots by name: the one ending in _data fills a table, and its partner runs
    // once for each row.
    void unreadable_files_change_nothing_data();
    void unreadable_files_change_nothing();
    void moves_entries_and_rewrites_file();
    void number_forms_data();
    void number_forms();
    void entries_already_plans_are_skipped();
    void empty_list_leaves_file();
    void unwritable_entry_rolls_back_data();
    void unwritable_entry_rolls_back();
};

void TestLegacyMigration::no_file_creates_only_the_ledger()
{
    DataFolder folder;
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 0);
    QVERIFY(QFile::exists(folder.path("finance.db")));
    QVERIFY(!QFile::exists(folder.dashboard()));
    FinanceDB db(folder.path("finance.db"));
    // A change of the ledger's schema version has to be followed here.
    QCOMPARE(db.schema_version(), 3);
}

void TestLegacyMigration::unreadable_files_change_nothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not json") << QByteArray("{\"subscriptions\": [");
    QTest::newRow("not an object") << QByteArray("[{\"id\": \"a\"}]");
    // The byte 0xFF never occurs in UTF-8, so the file is refused as a whole although its JSON
    // structure is sound.
    QTest::newRow("not utf-8") << QByteArray("{\"subscriptions\": [{\"id\": \"a\", \"name\": \"\xff\"}]}");
    QTest::newRow("no key") << QByteArray("{\"servers\": []}");
    // A null list counts as no list, not as an error.
    QTest::newRow("null list") << QByteArray("{\"subscriptions\": null}");
}

void TestLegacyMigration::unreadable_files_change_nothing()
{
    QFETCH(QByteArray, content);
    DataFolder folder;
    folder.write(content);
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 0);
    // Byte for byte the same: a file with nothing to migrate isn't even reformatted.
    QCOMPARE(folder.read(), content);
    QCOMPARE(folder.plans().size(), std::size_t(0));
}

void TestLegacyMigration::moves_entries_and_rewrites_file()
{
    DataFolder folder;
    folder.write(u("{\n  \"settlement_currency\": \"CNY\",\n  \"subscriptions\": [\n"
                   "    {\"id\": \"a\", \"name\": \"域名\", \"category\": \"cost\", \"billing_type\": \"yearly\","
                   " \"amount\": 12.5, \"currency\": \"usd\", \"start_date\": \"2024-01-01\", \"day_of_month\": 40,"
                   " \"tag\": \"域名\", \"end_date\": \"2024-06-30\"},\n"
                   "    {\"name\": \"no id\"},\n"
                   "    {\"id\": \"b\", \"name\": \"Salary\", \"category\": \"income\", \"amount\": \"3000.00\","
                   " \"tax_rate\": 10.0, \"installment_months\": 2.9}\n  ],\n"
                   "  \"servers\": [{\"name\": \"东京\", \"billing_amount\": 10.0, \"port\": 22}],\n"
                   "  \"zoom\": 1.5\n}")
                     .toUtf8());
    // Three entries but two moved: the one without an id is passed over without an error. It
    // doesn't stay in the file either, as the whole list is removed.
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 2);

    const QByteArray rewritten = folder.read();
    // The rest of the file keeps its key order, its unescaped Chinese text and the decimal in
    // 10.0. Only the layout changes, to an indent of two spaces, so the one-line server entry is
    // spread out.
    QCOMPARE(rewritten,
        u("{\n  \"settlement_currency\": \"CNY\",\n  \"servers\": [\n    {\n      \"name\": \"东京\",\n"
          "      \"billing_amount\": 10.0,\n      \"port\": 22\n    }\n  ],\n  \"zoom\": 1.5\n}")
            .toUtf8());

    const std::vector<Plan> plans = folder.plans();
    QCOMPARE(plans.size(), std::size_t(2));
    const Plan& salary = plans[0];  // by name: "Salary" before "域名"
    const Plan& domain = plans[1];
    QCOMPARE(domain.id, u("a"));
    QCOMPARE(domain.amount, u("12.5"));
    QCOMPARE(domain.currency, u("usd"));  // case unchanged
    QCOMPARE(domain.day_of_month, 40);  // not clamped
    QCOMPARE(domain.end_date, u("2024-06-30"));
    // An end date in the past doesn't make the moved plan inactive.
    QVERIFY(domain.is_active);
    QCOMPARE(domain.tax_rate, u("0"));
    QCOMPARE(domain.created_at, domain.updated_at);
    QCOMPARE(salary.amount, u("3000.00"));
    QCOMPARE(salary.tax_rate, u("10.0"));
    // From here on, fields the entry lacks show their defaults: monthly, CNY and, for the start
    // date, the day of the migration.
    QCOMPARE(salary.billing_type, u("monthly"));
    QCOMPARE(salary.currency, u("CNY"));
    // The number 2.9 is cut to 2, not rounded to 3.
    QCOMPARE(salary.installment_months, 2);
    QCOMPARE(salary.start_date, QDate::currentDate().toString(u("yyyy-MM-dd")));
    // No history: the moved plans have no commit.
    FinanceDB db(folder.path("finance.db"));
    Statement commits(db.conn(), "SELECT COUNT(*) FROM ledger_commits");
    QVERIFY(commits.step());
    QCOMPARE(commits.integer(0), 0LL);

    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 0);  // the key is gone
}

void TestLegacyMigration::number_forms_data()
{
    QTest::addColumn<QByteArray>("amount");
    QTest::addColumn<QString>("stored");
    QTest::newRow("12.5") << QByteArray("12.5") << u("12.5");
    QTest::newRow("10.0") << QByteArray("10.0") << u("10.0");
    QTest::newRow("12") << QByteArray("12") << u("12");
    // As a JSON number the amount passes through a floating-point value, which can't hold the
    // trailing zero. The same digits as text, in the next row, keep it.
    QTest::newRow("12.50 as a number") << QByteArray("12.50") << u("12.5");
    QTest::newRow("12.50 as text") << QByteArray("\"12.50\"") << u("12.50");
    QTest::newRow("exponent number") << QByteArray("1e3") << u("1000.0");
    // Text is read as a decimal and written in its normal form, so the exponent stays; the number
    // 1e3 above becomes 1000.0 instead.
    QTest::newRow("text exponent") << QByteArray("\"1e3\"") << u("1E+3");
    QTest::newRow("unparsable text kept") << QByteArray("\"about 5\"") << u("about 5");
}

void TestLegacyMigration::number_forms()
{
    QFETCH(QByteArray, amount);
    QFETCH(QString, stored);
    DataFolder folder;
    // The amount is pasted in as raw JSON, so rows that mean text must bring their own quotes.
    folder.write("{\"subscriptions\": [{\"id\": \"a\", \"name\": \"x\", \"amount\": " + amount + "}]}");
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 1);
    QCOMPARE(folder.plans().at(0).amount, stored);
    QCOMPARE(folder.read(), QByteArray("{}"));
}

void TestLegacyMigration::entries_already_plans_are_skipped()
{
    DataFolder folder;
    folder.write("{\"subscriptions\": [{\"id\": \"a\", \"name\": \"x\"}], \"k\": 1}");
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 1);
    folder.write("{\"subscriptions\": [{\"id\": \"a\", \"name\": \"renamed\"}], \"k\": 1}");
    // The id decides, not the name: "a" is already a plan, so nothing is moved and the ledger's
    // name wins over "renamed". The list is still removed from the file, so a run that saved the
    // plans but not the file can be repeated.
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 0);
    QCOMPARE(folder.read(), QByteArray("{\n  \"k\": 1\n}"));
    QCOMPARE(folder.plans().at(0).name, u("x"));
}

// Unlike a list whose entries are all skipped, an empty one doesn't cause a rewrite, and its key
// stays.
void TestLegacyMigration::empty_list_leaves_file()
{
    DataFolder folder;
    const QByteArray content("{\"subscriptions\": [], \"k\": 1}");
    folder.write(content);
    QCOMPARE(migrate_from_dashboard_json(folder.dir.path()), 0);
    QCOMPARE(folder.read(), content);
}

void TestLegacyMigration::unwritable_entry_rolls_back_data()
{
    QTest::addColumn<QByteArray>("entries");
    QTest::addColumn<QString>("message");
    QTest::newRow("null name") << QByteArray("{\"id\": \"b\", \"name\": null}")
                               << u("Cannot migrate legacy plan 'b': name must be text, got null");
    QTest::newRow("list as currency") << QByteArray("{\"id\": \"b\", \"currency\": [\"CNY\"]}")
                                      << u("Cannot migrate legacy plan 'b': currency must be text, got [\"CNY\"]");
    QTest::newRow("fractional text day") << QByteArray("{\"id\": \"b\", \"day_of_month\": \"1.5\"}")
                                         << u("Cannot migrate legacy plan 'b': day_of_month must be a whole number, "
                                              "got \"1.5\"");
    QTest::newRow("infinite amount") << QByteArray("{\"id\": \"b\", \"amount\": \"-Infinity\"}")
                                     << u("Cannot migrate legacy plan 'b': amount is not a finite number: "
                                          "'-Infinity'");
    // NaN isn't standard JSON, yet the file isn't dismissed as unreadable: the entry is reached
    // and refused. The message says null because JSON output has no form for NaN.
    QTest::newRow("NaN amount") << QByteArray("{\"id\": \"b\", \"amount\": NaN}")
                                << u("Cannot migrate legacy plan 'b': amount must be a number, got null");
    // An entry that isn't an object has no id to report, so the message gives its position,
    // counted from 1.
    QTest::newRow("not an object") << QByteArray("\"b\"") << u("Cannot migrate legacy plans: entry 2 is not an object");
}

void TestLegacyMigration::unwritable_entry_rolls_back()
{
    QFETCH(QByteArray, entries);
    QFETCH(QString, message);
    DataFolder folder;
    // The good entry comes first, so a migration that kept plans written before the failure would
    // leave "a" in the ledger and fail the size check below.
    const QByteArray content = "{\"subscriptions\": [{\"id\": \"a\", \"name\": \"ok\"}, " + entries + "]}";
    folder.write(content);
    try {
        migrate_from_dashboard_json(folder.dir.path());
        // QFAIL records the failure and returns; it doesn't throw, so the handler below sees only
        // what the migration throws.
        QFAIL("the entry was accepted");
    } catch (const MigrationError& error) {
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }
    QCOMPARE(folder.read(), content);
    QCOMPARE(folder.plans().size(), std::size_t(0));
    // The ledger was closed: it opens again at once.
    FinanceDB again(folder.path("finance.db"));
    QVERIFY(again.is_open());
}

QTEST_GUILESS_MAIN(TestLegacyMigration)
#include "test_legacy_migration.moc"
