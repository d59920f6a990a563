// The finance tool adapter: request value rules, queries, writes, import
// steps, the dispatchers and their error codes, and the finance_tool command
// end to end.

#include "finance/finance_tools.h"
#include "snapshot_view.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace zorv;
using namespace zorv::finance;

namespace {

// Literals are read as UTF-8, which the Chinese texts in the expected messages need.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Members are set one after the other, so a repeated key keeps the last value. A member given as
// nullptr stays in the object as JSON null, which lets a test send null as distinct from leaving
// the member out.
Json obj(std::initializer_list<std::pair<const char*, Json>> members)
{
    Json value = Json::object();
    for (const auto& [key, member] : members) {
        value[key] = member;
    }
    return value;
}

// For literals known to be valid JSON: the result of the parse is used without a check.
Json js(const char* text)
{
    return *parse_json(std::string_view(text));
}

// Unlike js, this takes output of the tool that may not parse. It then gives a null value, so the
// checks that follow fail on the content.
Json parse_json_line(const QByteArray& line)
{
    const std::optional<Json> value = parse_json(std::string_view(line.constData(), line.size()));
    return value ? *value : Json();
}

QString text_of(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The build supplies the folder as a string literal, which the preprocessor joins with the file
// name. A file that cannot be opened gives empty bytes, so the import cases would then fail with
// "csv_text required".
QByteArray wechat_sample()
{
    QFile file(QStringLiteral(ZORV_TEST_DATA_DIR "/wechat-statement.csv"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A fresh ledger in its own folder for one case, reached through the adapter as a caller would
// reach it.
struct AdapterFixture
{
    // Has to stay before adapter: members are set up in this order, and the adapter needs the
    // folder's path. They are destroyed in reverse, so the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<FinanceToolAdapter> adapter = build_adapter(dir.path());
    // Closes the ledger before the members are destroyed, so that the database files are no longer
    // in use when the folder is removed.
    ~AdapterFixture() { adapter->close(); }
    FinanceToolAdapter& a() { return *adapter; }
    // Asks the database directly, past the adapter, so a test can see what a refused request left
    // behind. Gives -1 when there is no row.
    long long count(const char* sql)
    {
        Statement statement(adapter->service().db().conn(), sql);
        return statement.step() ? statement.integer(0) : -1;
    }
};

// The message and status of the FinanceToolError `expr` throws; status -1 for
// another error, -2 for none.
#define TOOL_ERROR(expr)                                                                                               \
    [&]() -> std::pair<QString, int> {                                                                                 \
        try {                                                                                                          \
            (void)(expr);                                                                                              \
        } catch (const FinanceToolError& error_) {                                                                     \
            return {QString::fromUtf8(error_.what()), error_.status_code()};                                           \
        } catch (const std::exception& error_) {                                                                       \
            return {QString::fromUtf8(error_.what()), -1};                                                             \
        }                                                                                                              \
        return {QString(), -2};                                                                                        \
    }()

}  // namespace

// The first cases test the value rules on plain JSON without a ledger, the middle ones go through
// an adapter in this process, and the last two start the real command. The slots share no fields,
// so they can run in any order or alone.
class TestFinanceTools : public QObject
{
    Q_OBJECT

private slots:
    void text_rule_data();
    void text_rule();
    void whole_number_rule_data();
    void whole_number_rule();
    void truth_rule();
    void data_folder();

    void query_names_and_errors();
    void transaction_limits_and_status();
    void plans_active_only();
    void writes();
    void update_plan_rules();
    void create_transaction_default_account();
    void invalid_transaction_leaves_no_default_account();
    void import_steps();
    void import_replies_without_rows_data();
    void import_replies_without_rows();
    void import_text_blank_or_not_data();
    void import_text_blank_or_not();
    void unknown_csv_format();
    void private_temp_file();

    void tool_command_end_to_end();
    void tool_command_snapshots_every_write();
};

// Absent and null fall back to the default, but a blank text does not: it is trimmed to an empty
// one and kept. Callers can thus clear a value by sending "", which sending null would not do.
void TestFinanceTools::text_rule_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QByteArray("{}") << u("dflt");
    QTest::newRow("null") << QByteArray("{\"v\": null}") << u("dflt");
    QTest::newRow("blank") << QByteArray("{\"v\": \"   \"}") << QString();
    QTest::newRow("trimmed") << QByteArray("{\"v\": \" x \"}") << u("x");
    QTest::newRow("integer") << QByteArray("{\"v\": 12}") << u("12");
    QTest::newRow("real") << QByteArray("{\"v\": 12.5}") << u("12.5");
    // A whole real keeps its ".0", so amounts sent as numbers keep the form of the JSON value.
    QTest::newRow("whole real") << QByteArray("{\"v\": 12.0}") << u("12.0");
    QTest::newRow("boolean") << QByteArray("{\"v\": true}") << u("true");
}

void TestFinanceTools::text_rule()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // The view is built with an explicit size over the fetched bytes, which stay alive for the
    // whole statement.
    QCOMPARE(_normalize_str(*parse_json(std::string_view(json.constData(), json.size())), "v", u("dflt")), expected);
}

// Two steps are tested together: reading a number or falling back to 50, then forcing the result
// into 1 to 1000.
void TestFinanceTools::whole_number_rule_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("expected");  // default 50, clamped to 1..1000
    QTest::newRow("absent") << QByteArray("{}") << 50;
    QTest::newRow("integer") << QByteArray("{\"v\": 20}") << 20;
    // The fraction is cut and not rounded: 20.9 gives 20, where rounding would give 21.
    QTest::newRow("real cut") << QByteArray("{\"v\": 20.9}") << 20;
    QTest::newRow("text") << QByteArray("{\"v\": \" 30 \"}") << 30;
    QTest::newRow("word") << QByteArray("{\"v\": \"abc\"}") << 50;
    // Text is stricter than a number. The JSON number 20.9 is cut, but the text "2.5" is not a
    // whole number and gives the default.
    QTest::newRow("fraction text") << QByteArray("{\"v\": \"2.5\"}") << 50;
    QTest::newRow("zero raised") << QByteArray("{\"v\": 0}") << 1;
    QTest::newRow("large lowered") << QByteArray("{\"v\": 20000}") << 1000;
    // 1e300 fits no integer type, and C++ leaves such a conversion undefined, so the upper bound
    // has to be applied while the value is still a real.
    QTest::newRow("huge") << QByteArray("{\"v\": 1e300}") << 1000;
    QTest::newRow("negative") << QByteArray("{\"v\": -5}") << 1;
}

void TestFinanceTools::whole_number_rule()
{
    QFETCH(QByteArray, json);
    QFETCH(int, expected);
    QCOMPARE(_normalize_int(*parse_json(std::string_view(json.constData(), json.size())), "v", 50, 1, 1000), expected);
}

// Truth follows emptiness and not meaning: absent, false, 0 and "" are false, while the text
// "false" is true because it is not empty. A client that sends its flags as text has to know this.
void TestFinanceTools::truth_rule()
{
    QVERIFY(!_normalize_truth(js("{}"), "v"));
    QVERIFY(!_normalize_truth(js("{\"v\": false}"), "v"));
    QVERIFY(!_normalize_truth(js("{\"v\": 0}"), "v"));
    QVERIFY(!_normalize_truth(js("{\"v\": \"\"}"), "v"));
    QVERIFY(_normalize_truth(js("{\"v\": \"false\"}"), "v"));
    QVERIFY(_normalize_truth(js("{\"v\": 1}"), "v"));
}

// The folder comes from the argument if it is not blank, then from the environment variable, then
// from the program's data folder.
void TestFinanceTools::data_folder()
{
    zorv::test::TempDataDir data;
    {
        // The inner braces restore the variable before the next guard sets it, so the two guards
        // do not overlap.
        zorv::test::ScopedEnv unset("ZORV_FINANCE_DATA_DIR", std::nullopt);
        QCOMPARE(resolve_data_dir(), data.data_dir());
        QCOMPARE(resolve_data_dir(u("   ")), data.data_dir());
    }
    // The value is trimmed before the tilde is expanded. With the spaces still in front, "~" would
    // not be the first character and would stay as it is.
    zorv::test::ScopedEnv env("ZORV_FINANCE_DATA_DIR", QByteArray("  ~/ledger  "));
    QCOMPARE(resolve_data_dir(), QDir::homePath() + u("/ledger"));
    // The variable is still set here, so this shows that the argument goes before it.
    QCOMPARE(resolve_data_dir(u("/srv/books")), u("/srv/books"));
    QCOMPARE(resolve_data_dir(u("~")), QDir::homePath());

    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(u("nested/books"));
    // Neither "nested" nor "books" exists yet, so the service has to create the whole path, the
    // ledger file and the backup folder.
    auto service = build_finance_service(folder);
    QVERIFY(QFile::exists(folder + u("/finance.db")));
    QVERIFY(QFileInfo(folder + u("/finance_backups")).isDir());
    // Closed by hand so that the database is released before the temporary folder is removed at
    // the end of the case.
    service->close();
}

void TestFinanceTools::query_names_and_errors()
{
    AdapterFixture f;
    // Names are trimmed but their case counts: " summary " is found in the next request, "Summary"
    // is not.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_query(u("Summary"))), std::make_pair(u("unknown query 'Summary'"), 404));
    const Json summary = f.a().dispatch_query(u(" summary "), obj({{"month", "2025-03"}}));
    QCOMPARE(text_of(summary["summary"]["month"]), u("2025-03"));
    QVERIFY(summary["summary"].contains("by_currency"));
    // An id that is absent or blank is a bad request with 400; an id that is well formed but
    // unknown gives 404. The same split holds for commits below.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_query(u("import_batch"), obj({{"batch_id", " "}}))),
        std::make_pair(u("batch_id required"), 400));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_query(u("import_batch"), obj({{"batch_id", "b-1"}}))),
        std::make_pair(u("Import batch 'b-1' not found"), 404));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_query(u("commit_detail"))), std::make_pair(u("commit_id required"), 400));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_query(u("commit_detail"), obj({{"commit_id", "c-1"}}))),
        std::make_pair(u("Commit 'c-1' not found"), 404));
    // An unknown write or import action answers 400, while an unknown query answers 404. Clients
    // may tell these apart, so the difference is pinned here.
    QCOMPARE(
        TOOL_ERROR(f.a().dispatch_write(u("drop_tables"))), std::make_pair(u("unknown action 'drop_tables'"), 400));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_import(u("merge"))), std::make_pair(u("unknown import action 'merge'"), 400));
    QVERIFY(f.a().dispatch_query(u("accounts"), Json::array())["accounts"].is_array());  // odd params count as empty
    QVERIFY(f.a().dispatch_query(u("import_batches"))["batches"].empty());
    // The ledger is empty, so this shows only that a word as limit and a negative offset are
    // accepted without an error. Their effect on the result is counted in the next case.
    QVERIFY(f.a().dispatch_query(u("commits"), obj({{"limit", "x"}, {"offset", -3}}))["commits"].empty());
}

// Fills a ledger just past the largest page, 10005 rows, so that both ends of the limit can be
// seen in the number of rows returned.
void TestFinanceTools::transaction_limits_and_status()
{
    AdapterFixture f;
    FinanceRepository& repo = f.a().service().repository();
    {
        // One transaction around the loop: otherwise SQLite would commit each of the 10005 inserts
        // by itself, which is very slow.
        TransactionScope transaction(f.a().service().db().conn());
        for (int i = 0; i < 10005; ++i) {
            Transaction txn;
            txn.id = QStringLiteral("t-%1").arg(i);
            txn.direction = QStringLiteral("expense");
            txn.amount = QStringLiteral("1");
            txn.currency = QStringLiteral("CNY");
            txn.date = QStringLiteral("2025-03-01");
            // No account "a" exists in this ledger; the rows go in through the repository, past
            // the checks that the service makes.
            txn.account_id = QStringLiteral("a");
            // Rows 0 and 1 become pending, 2 and 3 void, and the remaining 10001 posted.
            txn.status
                = i < 2 ? QStringLiteral("pending") : (i < 4 ? QStringLiteral("void") : QStringLiteral("posted"));
            repo.insert_transaction(txn);
        }
        // Has to run before the scope ends, or the rows would not be kept.
        transaction.commit();
    }
    auto rows
        = [&f](const Json& params) { return f.a().dispatch_query(u("transactions"), params)["transactions"].size(); };
    // A limit of 0 is raised to 1 and does not mean "no limit".
    QCOMPARE(rows(obj({{"limit", 0}})), std::size_t(1));
    // 20000 is lowered to 10000. There are more than that many rows, so the cap and not the data
    // decides the count.
    QCOMPARE(rows(obj({{"limit", 20000}, {"status", ""}})), std::size_t(10000));
    // A limit that is not a number gives the default of 500.
    QCOMPARE(rows(obj({{"limit", "abc"}})), std::size_t(500));
    // A negative offset counts as the start of the list and does not shorten the page.
    QCOMPARE(rows(obj({{"limit", 3}, {"offset", -5}})), std::size_t(3));
    // Tells an empty status from "posted": the empty one covers all 10005 rows and leaves 5 after
    // the offset, while the posted rows alone would leave 1.
    QCOMPARE(rows(obj({{"limit", 10000}, {"offset", 10000}, {"status", ""}})), std::size_t(5));
    QCOMPARE(rows(obj({{"status", "pending"}})), std::size_t(2));
    QCOMPARE(rows(obj({{"status", "void"}, {"month", "2025-03"}})), std::size_t(2));
}

void TestFinanceTools::plans_active_only()
{
    AdapterFixture f;
    f.a().dispatch_write(u("create_plan"), obj({{"name", "A"}, {"plan_id", "a"}}));
    f.a().dispatch_write(u("create_plan"), obj({{"name", "B"}, {"plan_id", "b"}}));
    // Plan b is switched off after it is created, which gives one active and one inactive plan for
    // the filter below.
    f.a().dispatch_write(u("update_plan"), obj({{"plan_id", "b"}, {"is_active", false}}));
    QCOMPARE(f.a().dispatch_query(u("plans"))["plans"].size(), std::size_t(2));
    // The text "false" turns the filter on, by the same truth rule as above, so one of the two
    // plans is returned.
    const Json active = f.a().dispatch_query(u("plans"), obj({{"active_only", "false"}}))["plans"];
    QCOMPARE(active.size(), std::size_t(1));
    QCOMPARE(text_of(active[0]["id"]), u("a"));
    QCOMPARE(active[0]["is_active"].get<bool>(), true);
}

void TestFinanceTools::writes()
{
    AdapterFixture f;
    // A null currency takes the default CNY and the absent type becomes cash, while the name is
    // trimmed.
    const Json account = f.a().dispatch_write(u("create_account"), obj({{"name", " Bank "}, {"currency", nullptr}}));
    QCOMPARE(text_of(account["account"]["currency"]), u("CNY"));
    QCOMPARE(text_of(account["account"]["account_type"]), u("cash"));
    QCOMPARE(text_of(account["account"]["name"]), u("Bank"));
    QVERIFY(!text_of(account["commit_id"]).isEmpty());
    // A blank type is trimmed to "" and handed on without falling back to cash, so it is refused.
    // The status -1 says that the error was not a FinanceToolError and carries no status code of
    // its own.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_account"), obj({{"account_type", " "}}))),
        std::make_pair(u("Invalid account_type ''"), -1));
    // Likewise an empty balance is not read as zero.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_account"), obj({{"initial_balance", ""}}))),
        std::make_pair(u("initial_balance must be a valid decimal, got ''"), -1));

    // Odd numbers are forced into range here and not refused: day 45 becomes 31 and 0 months
    // become 1. The amount is sent as a number and stored as the text "5".
    const Json plan = f.a().dispatch_write(u("create_plan"),
        obj({{"name", "VPS"}, {"amount", 5}, {"day_of_month", 45}, {"installment_months", 0},
            {"expected_settlement_date", "2025-09-01"}, {"plan_id", " p1 "}}));
    QCOMPARE(text_of(plan["plan"]["amount"]), u("5"));
    QCOMPARE(plan["plan"]["day_of_month"].get<int>(), 31);
    QCOMPARE(plan["plan"]["installment_months"].get<int>(), 1);
    QCOMPARE(text_of(plan["plan"]["expected_settlement_date"]), QString());  // not taken
    QCOMPARE(text_of(plan["plan"]["id"]), u("p1"));

    const Json deleted = f.a().dispatch_write(u("delete_plan"), obj({{"plan_id", " p1 "}}));
    QCOMPARE(text_of(deleted["plan_id"]), u("p1"));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("delete_plan"))), std::make_pair(u("plan_id required"), 400));

    // The id comes from the reply to the deletion, so replies have to carry the commit that a
    // client can undo.
    const Json undo = f.a().dispatch_write(u("undo_commit"), obj({{"commit_id", deleted["commit_id"]}}));
    QCOMPARE(text_of(undo["commit"]["operation"]), u("undo_commit"));
    // The undo is a commit of its own, and the reply names that one, not the commit that was
    // undone.
    QCOMPARE(text_of(undo["commit_id"]), text_of(undo["commit"]["id"]));
    // The deleted plan is back in the table.
    QCOMPARE(f.count("SELECT COUNT(*) FROM plans"), 1);
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("undo_commit"))), std::make_pair(u("commit_id required"), 400));
    // Undoing an undo is refused, so a client that wants the deletion after all has to delete the
    // plan again.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("undo_commit"), obj({{"commit_id", undo["commit_id"]}}))),
        std::make_pair(u("Cannot undo an undo commit"), -1));

    // The first commit stays in the history with its events; undoing changes its status and does
    // not remove it.
    const Json detail = f.a().dispatch_query(u("commit_detail"), obj({{"commit_id", deleted["commit_id"]}}));
    QCOMPARE(text_of(detail["commit"]["status"]), u("undone"));
    QCOMPARE(text_of(detail["events"][0]["action"]), u("delete"));
}

void TestFinanceTools::update_plan_rules()
{
    AdapterFixture f;
    f.a().dispatch_write(u("create_plan"), obj({{"name", "VPS"}, {"plan_id", "p1"}, {"amount", "12.50"}}));
    // The number of commits before the refused requests, compared again after them.
    const long long commits = f.count("SELECT COUNT(*) FROM ledger_commits");
    // Null entries are dropped from the updates, so a map that holds nothing but nulls counts as
    // empty and is refused, just as in the request without updates below.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(
                 u("update_plan"), obj({{"plan_id", "p1"}, {"updates", obj({{"amount", nullptr}})}}))),
        std::make_pair(u("updates required"), 400));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("update_plan"), obj({{"plan_id", "p1"}}))),
        std::make_pair(u("updates required"), 400));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("update_plan"), obj({{"amount", 9}}))),
        std::make_pair(u("plan_id required"), 400));
    // Refused requests must not leave an empty commit in the history.
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), commits);

    // Without an "updates" map the other payload entries are the updates.
    const Json flat
        = f.a().dispatch_write(u("update_plan"), obj({{"plan_id", "p1"}, {"amount", 9}, {"notes", nullptr}}));
    // The plan id is not taken for an update, and the null notes are dropped, which leaves the
    // amount as the one change.
    QCOMPARE(text_of(flat["plan"]["amount"]), u("9"));
    const Json nested = f.a().dispatch_write(
        u("update_plan"), obj({{"plan_id", "p1"}, {"updates", obj({{"name", "VPS 2"}, {"tag", nullptr}})}}));
    QCOMPARE(text_of(nested["plan"]["name"]), u("VPS 2"));
    // The nested update names no amount, so the 9 from the request before has to remain.
    QCOMPARE(text_of(nested["plan"]["amount"]), u("9"));
}

void TestFinanceTools::create_transaction_default_account()
{
    AdapterFixture f;
    // No account is named and none exists, so the write has to make one first. Direction, source
    // and currency are left to the defaults checked below.
    const Json result = f.a().dispatch_write(
        u("create_transaction"), obj({{"amount", "12.50"}, {"date", "2025-03-01"}, {"counterparty", "Coffee"}}));
    // A reference into result, which therefore has to stay alive while txn is in use.
    const Json& txn = result["transaction"];
    QCOMPARE(text_of(txn["direction"]), u("expense"));
    QCOMPARE(text_of(txn["source"]), u("api"));
    QCOMPARE(text_of(txn["currency"]), u("CNY"));
    const std::vector<Account> accounts = f.a().service().list_accounts();
    QCOMPARE(accounts.size(), std::size_t(1));
    // The name holds the currency, taken here from the default CNY.
    QCOMPARE(accounts[0].name, u("默认 CNY"));
    QCOMPARE(text_of(txn["account_id"]), accounts[0].id);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), 2);  // the account, then the transaction
    // The second transaction in the same currency has to find that account and use it again.
    f.a().dispatch_write(u("create_transaction"), obj({{"amount", 1}}));
    QCOMPARE(f.a().service().list_accounts().size(), std::size_t(1));
}

// Making the default account is a write of its own, so the input has to be checked before it.
// Otherwise a refused transaction would leave an account and a commit behind, which the counts at
// the end rule out.
void TestFinanceTools::invalid_transaction_leaves_no_default_account()
{
    AdapterFixture f;
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_transaction"), obj({{"direction", "refund"}}))),
        std::make_pair(u("Invalid direction 'refund'"), -1));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_transaction"), obj({{"amount", 5}, {"date", "1/3/2025"}}))),
        std::make_pair(u("date must be an ISO date (YYYY-MM-DD), got '1/3/2025'"), -1));
    // The direction carries the sign: the default amount "0", a negative
    // amount and minus zero are all refused.
    for (const Json& amount : {Json(nullptr), Json(-99999), Json("-0"), Json("0.00")}) {
        // The null entry stands for a request without an amount: it sends a direction alone, so
        // the default "0" is what gets refused.
        const Json args = amount.is_null() ? obj({{"direction", "income"}}) : obj({{"amount", amount}});
        QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_transaction"), args)),
            std::make_pair(u("amount must be greater than zero"), -1));
    }
    // The text has the right form, but February has no 30th day, so the check has to know the
    // calendar and not just the pattern.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_plan"), obj({{"name", "VPS"}, {"start_date", "2025-02-30"}}))),
        std::make_pair(u("start_date must be an ISO date (YYYY-MM-DD), got '2025-02-30'"), -1));
    // "NaN" is a word that many number parsers accept, but it is refused here as no valid decimal.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_write(u("create_transaction"), obj({{"amount", "NaN"}}))),
        std::make_pair(u("amount must be a valid decimal, got 'NaN'"), -1));
    QCOMPARE(f.count("SELECT COUNT(*) FROM accounts"), 0);
    QCOMPARE(f.count("SELECT COUNT(*) FROM ledger_commits"), 0);
}

// Follows one statement through its life: create the batch, review a row, commit, repeat the
// commit. The refusals in between must not disturb the state that the next step needs.
void TestFinanceTools::import_steps()
{
    AdapterFixture f;
    QCOMPARE(TOOL_ERROR(f.a().dispatch_import(u("create_batch"), obj({{"csv_text", "  \n "}}))),
        std::make_pair(u("csv_text required"), 400));
    // The source is not part of the request; it is recognised from the content of the statement.
    const Json created = f.a().dispatch_import(
        u("create_batch"), obj({{"csv_text", wechat_sample().toStdString()}, {"notes", "March"}}));
    QCOMPARE(text_of(created["source"]), u("wechat_csv"));
    QCOMPARE(text_of(created["batch"]["status"]), u("reviewing"));
    QCOMPARE(text_of(created["batch"]["notes"]), u("March"));
    QCOMPARE(created["rows"].size(), std::size_t(27));
    // The ids are made during the import, so the later steps have to take them from this reply.
    const QString batch_id = text_of(created["batch"]["id"]);
    const QString first_row = text_of(created["rows"][0]["id"]);

    // The status "committed" belongs to the commit step. If a review could set it, a row would
    // count as booked without a transaction.
    QCOMPARE(TOOL_ERROR(
                 f.a().dispatch_import(u("review_row"), obj({{"row_id", to_std(first_row)}, {"status", "committed"}}))),
        std::make_pair(u("status must be one of: approved, pending, rejected"), 400));
    QCOMPARE(TOOL_ERROR(f.a().dispatch_import(u("review_row"), obj({{"status", "approved"}}))),
        std::make_pair(u("row_id required"), 400));
    // A well-formed request for an unknown row gives -1 and no 404: here the error does not come
    // from the adapter's own checks.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_import(u("review_row"), obj({{"row_id", "nope"}, {"status", "approved"}}))),
        std::make_pair(u("Import row 'nope' not found"), -1));
    // The longer name review_import_row leads to the same action as review_row, and status and
    // notes are trimmed.
    const Json reviewed = f.a().dispatch_import(u("review_import_row"),
        obj({{"row_id", to_std(first_row)}, {"status", " rejected "}, {"notes", " not mine "}}));
    QCOMPARE(text_of(reviewed["row"]["status"]), u("rejected"));
    QCOMPARE(text_of(reviewed["row"]["notes"]), u("not mine"));

    QCOMPARE(TOOL_ERROR(f.a().dispatch_import(u("commit_batch"), obj({{"batch_id", "nope"}}))),
        std::make_pair(u("Import batch 'nope' not found"), -1));
    // Checked before the commit, so that the single account counted at the end must come from the
    // commit and not from creating or reviewing the batch.
    QCOMPARE(f.count("SELECT COUNT(*) FROM accounts"), 0);
    // Again the longer of two names for one action; the repeat below uses the shorter one with the
    // same key.
    const Json committed = f.a().dispatch_import(
        u("commit_import_batch"), obj({{"batch_id", to_std(batch_id)}, {"idempotency_key", "imp"}}));
    QCOMPARE(text_of(committed["batch"]["status"]), u("committed"));
    // 17 committed and 10 skipped make the 27 rows. Without the rejection this sample commits 18,
    // so the first row accounts for the difference.
    QCOMPARE(committed["batch"]["committed_count"].get<int>(), 17);
    QCOMPARE(committed["batch"]["skipped_count"].get<int>(), 10);
    QVERIFY(!text_of(committed["commit_id"]).isEmpty());
    // The same key returns the first commit and books nothing new, which lets a client repeat a
    // request whose answer was lost.
    const Json replay
        = f.a().dispatch_import(u("commit_batch"), obj({{"batch_id", to_std(batch_id)}, {"idempotency_key", "imp"}}));
    QCOMPARE(replay["commit_id"], committed["commit_id"]);
    // Without the key the request is a new one, and a committed batch refuses it.
    QCOMPARE(TOOL_ERROR(f.a().dispatch_import(u("commit_batch"), obj({{"batch_id", to_std(batch_id)}}))),
        std::make_pair(QStringLiteral("Batch '%1' is already committed").arg(batch_id), -1));
    QCOMPARE(f.count("SELECT COUNT(*) FROM accounts"), 1);
}

// The argument is kept as JSON text so that false, 0, "" and null stay different values. Null
// counts as not given and lists the rows; the others follow the truth rule.
void TestFinanceTools::import_replies_without_rows_data()
{
    QTest::addColumn<QByteArray>("include_rows");  // JSON text of the argument
    QTest::addColumn<bool>("rows_listed");
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("empty text") << QByteArray("\"\"") << false;
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("null: the default") << QByteArray("null") << true;
}

void TestFinanceTools::import_replies_without_rows()
{
    QFETCH(QByteArray, include_rows);
    QFETCH(bool, rows_listed);
    AdapterFixture f;
    const Json flag = *parse_json(include_rows);
    const Json created = f.a().dispatch_import(
        u("create_batch"), obj({{"csv_text", wechat_sample().toStdString()}, {"include_rows", flag}}));
    // Checks that the member is absent, not that it is an empty list, which a client could mistake
    // for a batch without rows.
    QCOMPARE(created.contains("rows"), rows_listed);
    QCOMPARE(text_of(created["source"]), u("wechat_csv"));
    // The count in the batch stays complete even when the rows themselves are left out.
    QCOMPARE(created["batch"]["row_count"].get<int>(), 27);
    const Json batch_id = created["batch"]["id"];

    const Json committed
        = f.a().dispatch_import(u("commit_batch"), obj({{"batch_id", batch_id}, {"include_rows", flag}}));
    QCOMPARE(committed.contains("rows"), rows_listed);
    // All 18 bookable rows are committed here, as no row was rejected, so the flag changes the
    // reply and not the work.
    QCOMPARE(committed["batch"]["committed_count"].get<int>(), 18);
    QVERIFY(!text_of(committed["commit_id"]).isEmpty());
    // The rows are still there for whoever asks for them.
    QCOMPARE(f.a().dispatch_query(u("import_batch"), obj({{"batch_id", batch_id}}))["rows"].size(), std::size_t(27));
}

void TestFinanceTools::unknown_csv_format()
{
    QTemporaryDir temp;
    // Qt takes its temporary folder from TMPDIR on Unix, so this has to be set before the import
    // writes its file. The fixture comes later and puts its own folder in there too.
    zorv::test::ScopedEnv tmpdir("TMPDIR", temp.path().toUtf8());
    AdapterFixture f;
    const auto [message, status]
        = TOOL_ERROR(f.a().dispatch_import(u("create_import_batch"), obj({{"csv_text", "a,b\n1,2\n"}})));
    // The status is compared before the message because it separates a refused request from a
    // failure inside the import.
    QCOMPARE(status, -1);  // the importers' own error, not a tool error
    // The message names the temporary file, whose middle part is random, so just its beginning and
    // end can be checked.
    QVERIFY2(
        message.startsWith(u("无法识别 CSV 格式: zorv-import-")) && message.endsWith(u(".csv")), qPrintable(message));
    // Counts files and not folders, as the fixture's own folder lies in the same place. Hidden
    // files are included so that nothing can be overlooked.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);  // removed on failure too
    f.a().dispatch_import(u("create_batch"), obj({{"csv_text", wechat_sample().toStdString()}}));
    // After a successful import the copy of the statement must be gone as well.
    QCOMPARE(QDir(temp.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// The blank test reads the statement's UTF-8 as it came: only white space in
// the full Unicode set is blank; a text that is not (or a broken encoding)
// goes on to the importers, which do not know it.
void TestFinanceTools::import_text_blank_or_not_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("ascii blanks") << QByteArray(" \t\r\n\v\f") << true;
    // Ideographic space, no-break space, line separator, next line and unit separator: a test for
    // ASCII blanks alone would miss nearly all of these.
    QTest::newRow("wide blanks") << QByteArray("\u3000\u00a0\u2028\u0085\u001f\n") << true;
    QTest::newRow("blank then a letter") << QByteArray("\u3000 \u00a0x") << false;
    QTest::newRow("blank then a wide letter") << QByteArray("\n\u4ea4") << false;
    // The byte 0xff cannot occur in UTF-8, so the text is broken but not blank.
    QTest::newRow("broken byte") << QByteArray(" \xff") << false;
    // The first two bytes of the three that encode the ideographic space. Cut short, they must not
    // pass for it.
    QTest::newRow("cut sequence") << QByteArray(" \xe3\x80") << false;
    // Decoded carelessly, c0 a0 gives 0x20, an ordinary space. UTF-8 forbids this longer form, so
    // it counts as broken and not as blank.
    QTest::newRow("overlong blank") << QByteArray("\xc0\xa0") << false;
}

void TestFinanceTools::import_text_blank_or_not()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, blank);
    AdapterFixture f;
    // The bytes go into the JSON value unchecked, so the broken texts reach the adapter exactly as
    // written in the rows.
    const auto [message, status]
        = TOOL_ERROR(f.a().dispatch_import(u("create_batch"), obj({{"csv_text", text.toStdString()}})));
    if (blank) {
        QCOMPARE(std::make_pair(message, status), std::make_pair(u("csv_text required"), 400));
    } else {
        QVERIFY2(message.startsWith(u("无法识别 CSV 格式: ")), qPrintable(message));
        QCOMPARE(status, -1);
    }
    // Neither refusal may leave a batch behind.
    QCOMPARE(f.count("SELECT COUNT(*) FROM import_batches"), 0);
}

// A bank statement is private, so its temporary copy must be readable by its owner alone and
// disappear with the object that holds it.
void TestFinanceTools::private_temp_file()
{
    QString path;
    {
        // The returned object owns the file. The inner braces end its life, and the last check
        // relies on that.
        const std::unique_ptr<QTemporaryFile> file = write_private_temp_csv(u("交易时间,金额\n"));
        path = file->fileName();
        QVERIFY(path.endsWith(u(".csv")));
        QVERIFY(path.startsWith(QDir::tempPath()));
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask leaves the permission bits: the owner may read and write, group and others have
        // no access.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        // Read through a second handle, so the text has to be written out to the file and not wait
        // in the first object's buffer.
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(check.readAll()), u("交易时间,金额\n"));
    }
    QVERIFY(!QFile::exists(path));
}

void TestFinanceTools::tool_command_end_to_end()
{
    QTemporaryDir data;
    QProcess tool;
    // Starts from the current environment, so the command keeps what it needs to run, and replaces
    // just the data folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u("ZORV_FINANCE_DATA_DIR"), data.path());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ZORV_FINANCE_TOOL), {});
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));

    // Built as a value and not as text because the statement has line breaks and quotes that must
    // be escaped to keep the request on one line.
    Json import = obj(
        {{"kind", "import"}, {"name", "create_batch"}, {"args", obj({{"csv_text", wechat_sample().toStdString()}})}});
    QByteArray input;
    input += "{\"kind\": \"write\", \"name\": \"create_plan\", \"args\": {\"name\": \"域名\", \"amount\": 12.5}}\n";
    // An empty line is passed over without an answer, so eight input lines give seven answers.
    input += "\n";
    input += "{\"kind\": \"query\", \"name\": \"plans\"}\n";
    // A line that does not parse must be answered and must not end the run; the requests after it
    // prove that.
    input += "not json\n";
    input += "{\"kind\": \"query\", \"name\": \"Summary\"}\n";
    input += "{\"kind\": \"write\", \"name\": \"create_plan\", \"args\": {\"category\": \"savings\"}}\n";
    input += "{\"kind\": \"delete\", \"name\": \"plans\"}\n";
    input += QByteArray::fromStdString(dump_json(import, JsonStyle::Line)) + "\n";
    tool.write(input);
    // The end of the input is what makes the command finish; without it the wait below would run
    // into its limit.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    // Refused requests do not change the exit code. A caller has to look at the answers to learn
    // of errors.
    QCOMPARE(tool.exitCode(), 0);
    const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
    // Splitting at each newline leaves an empty last piece, so seven complete answers give 8
    // parts.
    QCOMPARE(lines.size(), 8);  // seven answers and the final newline
    QVERIFY(lines.last().isEmpty());

    const Json created = parse_json_line(lines[0]);
    QCOMPARE(text_of(created["plan"]["name"]), u("域名"));
    QCOMPARE(text_of(created["plan"]["amount"]), u("12.5"));
    QVERIFY(lines[0].contains("\"name\": \"域名\""));  // one line, ", " and ": ", Chinese as is
    // The order of the members is part of the format: commit_id comes first.
    QVERIFY(lines[0].startsWith("{\"commit_id\": \""));
    QCOMPARE((parse_json_line(lines[1]))["plans"].size(), std::size_t(1));
    const Json bad = parse_json_line(lines[2]);
    QVERIFY(text_of(bad["error"]).startsWith(u("invalid request: ")));
    QCOMPARE(bad["status_code"].get<int>(), 400);
    QCOMPARE(lines[3], QByteArray("{\"error\": \"unknown query 'Summary'\", \"status_code\": 404}"));
    // An error that is not a FinanceToolError has no status, which is sent as null. In the tests
    // above this kind shows as -1.
    QCOMPARE(lines[4], QByteArray("{\"error\": \"Invalid category 'savings'\", \"status_code\": null}"));
    QCOMPARE(lines[5], QByteArray("{\"error\": \"invalid request: unknown kind 'delete'\", \"status_code\": 400}"));
    const Json batch = parse_json_line(lines[6]);
    QCOMPARE(text_of(batch["source"]), u("wechat_csv"));
    QCOMPARE(batch["rows"].size(), std::size_t(27));

    // A second run works on the same ledger.
    QProcess again;
    // A new process with the same folder, so the batch must come from the disk and not from
    // memory.
    again.setProcessEnvironment(env);
    again.start(QStringLiteral(ZORV_FINANCE_TOOL), {});
    QVERIFY(again.waitForStarted());
    const QString batch_id = text_of(batch["batch"]["id"]);
    again.write(QStringLiteral("{\"kind\": \"import\", \"name\": \"commit_batch\", \"args\": {\"batch_id\": \"%1\"}}\n"
                               "{\"kind\": \"query\", \"name\": \"summary\", \"args\": {\"month\": \"2019-09\"}}\n")
                    .arg(batch_id)
                    .toUtf8());
    again.closeWriteChannel();
    QVERIFY(again.waitForFinished(60000));
    const QList<QByteArray> more = again.readAllStandardOutput().split('\n');
    // Two answers and the empty piece after the final newline.
    QCOMPARE(more.size(), 3);
    // 18 and not 17, as no row was rejected in this run.
    QCOMPARE((parse_json_line(more[0]))["batch"]["committed_count"].get<int>(), 18);
    const Json summary = (parse_json_line(more[1]))["summary"];
    // The 0.35 income of that month repeats the order id of the first line: skipped.
    QCOMPARE(text_of(summary["income"]), u("0"));
    QCOMPARE(text_of(summary["expense"]), u("28.16"));
    QCOMPARE(summary["transaction_count"].get<int>(), 1);
}

// Stands before the last case is defined; the declaration in the class is enough for the test
// runner to call it.
QTEST_GUILESS_MAIN(TestFinanceTools)
// One run keeps its ledger open across the requests; the snapshots its writes
// ask for still end up on disk with their rows when the input ends, and the
// newest holds every write of the run.
void TestFinanceTools::tool_command_snapshots_every_write()
{
    QTemporaryDir data;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u("ZORV_FINANCE_DATA_DIR"), data.path());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ZORV_FINANCE_TOOL), {});
    QVERIFY2(tool.waitForStarted(), qPrintable(tool.errorString()));
    QByteArray input;
    // A query after each write shows the plans growing within the run, so six requests are sent.
    for (const char* name : {"域名", "VPS", "备份盘"}) {
        input += QStringLiteral(
            "{\"kind\": \"write\", \"name\": \"create_plan\", \"args\": {\"name\": \"%1\", \"amount\": 9}}\n")
                     .arg(QString::fromUtf8(name))
                     .toUtf8();
        input += "{\"kind\": \"query\", \"name\": \"plans\"}\n";
    }
    tool.write(input);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
    QCOMPARE(lines.size(), 7);
    // Answers alternate: even places hold the writes, odd ones the queries. For i = 2 these are
    // answers 4 and 5, and the query lists 3 plans.
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(lines[2 * i].startsWith("{\"commit_id\": \""), lines[2 * i].constData());
        QCOMPARE((parse_json_line(lines[2 * i + 1]))["plans"].size(), std::size_t(i + 1));
    }

    // Opened after the command has ended, so the list of backups comes from what it left on disk.
    const std::unique_ptr<FinanceService> service = build_finance_service(data.path());
    const std::vector<BackupManifest> rows = service->list_backups();
    QVERIFY(!rows.empty());
    // Three writes may share snapshots, so one to three are accepted. Which writes they hold is
    // settled by the check on the newest.
    QVERIFY(rows.size() <= 3);
    for (const BackupManifest& row : rows) {
        // The file is hashed again and compared with its record, which would fail for a snapshot
        // cut short when the command ended.
        QCOMPARE(BackupService::sha256_file(row.backup_path), row.sha256);
    }
    // Relies on list_backups putting the newest first. The snapshot is opened as a database of its
    // own, apart from the ledger.
    const zorv::finance::test::SnapshotView newest(rows.front().backup_path);
    QCOMPARE(newest.count("SELECT count(*) FROM plans"), 3LL);
    // Releases the ledger before the temporary folder is removed.
    service->close();
}

#include "test_finance_tools.moc"
