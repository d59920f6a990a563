#include "core/ordered_file_writer.h"
#include "core/prompt_library/prompt_library_store.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "shell/currency_row.h"
#include "shell/main_window.h"
#include "shell_test_util.h"
#include "widgets/damaged_file_notice.h"
#include "widgets/focus_line_edit.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

const QByteArray GARBAGE = "{\"rows\": [ not json";

struct Harness
{
    Harness()
    {
        ledger = std::make_unique<finance::FinanceService>(
            std::make_unique<finance::FinanceDB>(fixture.data().file(u"finance.db"_s)),
            fixture.data().file(u"finance_backups"_s));
    }
    MainWindow& open()
    {
        MainWindowOptions options;
        options.tray_available = false;
        options.quit = [] {};
        options.show_message = [this](QWidget*, const QString& title, const QString& message, const QString&) {
            titles << title;
            messages << message;
        };
        window = std::make_unique<MainWindow>(u"en"_s, nullptr, options);
        // With rates, every keystroke converts and saves.
        window->_on_rates_updated(test::make_snapshot({{"USD", 1.08}, {"CNY", 7.6}, {"JPY", 160.0}}));
        return *window;
    }
    QString file(const QString& name) const { return fixture.data().file(name); }
    QStringList copies_of(const QString& name) const
    {
        return QDir(fixture.data().data_dir()).entryList({name + u".corrupt-*"_s}, QDir::Files);
    }
    // Types into the first converter row, as the user does.
    void type(const QString& text)
    {
        FocusLineEdit* edit = window->rows.at(0)->amount_edit;
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // The first row's amount as the state file holds it, read without waiting for the writer.
    QString amount_on_disk() const
    {
        const std::optional<Json> state = parse_json(test::read_file(fixture.state_path()));
        return state ? json_string((*state)["rows"][0]["amount"]) : QString();
    }
    // A folder where the state file belongs: every write of it fails.
    void block_state_file() const
    {
        QFile::remove(fixture.state_path());
        QVERIFY(QDir().mkpath(fixture.state_path()));
    }

    test::ShellFixture fixture;
    std::unique_ptr<finance::FinanceService> ledger;
    std::unique_ptr<MainWindow> window;
    QStringList titles;
    QStringList messages;
};

}  // namespace

class MainWindowFilesTest final : public QObject
{
    Q_OBJECT
private slots:
    void damaged_file_is_named_once_with_its_copy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("state file") << u"ui_state.json"_s;
        QTest::newRow("prompt library") << u"prompts.json"_s;
        QTest::newRow("dashboard") << u"dashboard.json"_s;
        QTest::newRow("account") << u"account.json"_s;
    }
    void damaged_file_is_named_once_with_its_copy()
    {
        QFETCH(QString, name);
        Harness h;
        QVERIFY(test::write_file(h.file(name), GARBAGE));
        MainWindow& w = h.open();
        w.start();
        // The library and the dashboard are read when first needed, the
        // dashboard once the ledger is there.
        if (name == u"prompts.json")
            w._prompt_store();
        if (name == u"dashboard.json") {
            w._switch_tab(u"dashboard"_s);
            QTest::qWait(20);
            QVERIFY(h.messages.isEmpty());  // nothing read before the ledger arrives
            w.set_finance_service(h.ledger.get());
        }
        QTRY_COMPARE(h.messages.size(), 1);
        QCOMPARE(h.titles.at(0), damaged_files_title(u"en"_s));
        const QStringList copies = h.copies_of(name);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(test::read_file(QDir(h.fixture.data().data_dir()).filePath(copies.at(0))), GARBAGE);
        const QString message = h.messages.at(0);
        QVERIFY2(message.contains(name + u" was damaged. It was kept as "_s + copies.at(0)), qPrintable(message));
        QVERIFY(message.contains(u"Defaults are in use instead."_s));
        QVERIFY(message.contains(QDir::toNativeSeparators(h.fixture.data().data_dir())));
        // Told once: further saves neither copy nor tell again.
        w._switch_tab(u"clock"_s);
        w._switch_tab(u"rate"_s);
        QTest::qWait(20);
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.copies_of(name).size(), 1);
    }

    void damaged_file_notice_speaks_the_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en") << u"en"_s << u"prompts.json was damaged."_s;
        QTest::newRow("zh") << u"zh"_s << u"prompts.json 已损坏"_s;
        QTest::newRow("es") << u"es"_s << u"prompts.json estaba dañado."_s;
        QTest::newRow("de") << u"de"_s << u"prompts.json war beschädigt."_s;
        QTest::newRow("fr") << u"fr"_s << u"prompts.json était endommagé."_s;
        QTest::newRow("ja") << u"ja"_s << u"prompts.json は破損していました。"_s;
        QTest::newRow("ko") << u"ko"_s << u"prompts.json 파일이 손상되었습니다."_s;
    }
    void damaged_file_notice_speaks_the_language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, expected);
        const QString message
            = damaged_files_message(lang, {{u"prompts.json"_s, u"/d/prompts.json.corrupt-1"_s}}, u"/d"_s);
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY(message.contains(u"prompts.json.corrupt-1"_s));
        QVERIFY(!damaged_files_title(lang).isEmpty());
        QVERIFY(state_write_failed_message(lang, u"/d/ui_state.json"_s, u"why"_s).contains(u"why"_s));
    }

    void unreadable_state_file_is_told_and_left_in_place()
    {
        Harness h;
        QVERIFY(QDir().mkpath(h.fixture.state_path()));  // a folder in its place
        MainWindow& w = h.open();
        w.start();
        // At start: it could not be read and stays as it is; every write of it fails, told once.
        QTRY_COMPARE(h.messages.size(), 2);
        const QStringList told = h.messages;
        QVERIFY(told.join(u'\n').contains(u"ui_state.json could not be read. It was left as it is"_s));
        QVERIFY(h.titles.contains(state_write_failed_title(u"en"_s)));
        QVERIFY(QFileInfo(h.fixture.state_path()).isDir());
    }

    void unwritable_state_file_is_told_once_per_run_of_failures()
    {
        Harness h;
        MainWindow& w = h.open();
        QVERIFY(w.flush_state_writes());
        h.block_state_file();
        h.type(u"5"_s);
        h.type(u"6"_s);
        QVERIFY(!w.flush_state_writes());
        QTRY_COMPARE(h.messages.size(), 1);
        QCOMPARE(h.titles.at(0), state_write_failed_title(u"en"_s));
        QVERIFY(h.messages.at(0).contains(QDir::toNativeSeparators(h.fixture.state_path())));
        h.type(u"7"_s);
        QTest::qWait(20);
        QCOMPARE(h.messages.size(), 1);  // the same run of failures

        // Writable again: the state held in memory is written with the next change.
        QVERIFY(QDir(h.fixture.state_path()).removeRecursively());
        h.type(u"8"_s);
        QVERIFY(w.flush_state_writes());
        QCOMPARE(h.amount_on_disk(), u"8"_s);
        QTest::qWait(20);
        // A new run of failures is told again.
        h.block_state_file();
        h.type(u"9"_s);
        QTRY_COMPARE(h.messages.size(), 2);
    }

    // A disk that fills up takes no file with it: the last state written
    // stays whole, the user hears of it once, and the next change once there
    // is room again lands.
    void full_disk_keeps_the_state_file_and_tells_once()
    {
        Harness h;
        MainWindow& w = h.open();
        h.type(u"5"_s);
        QVERIFY(w.flush_state_writes());
        const QByteArray before = test::read_file(h.fixture.state_path());
        QVERIFY(before.size() > 64);
        {
            const test::FileSizeLimit full(64);
            QVERIFY(full.active());
            h.type(u"6"_s);
            QVERIFY(!w.flush_state_writes());
            h.type(u"7"_s);
            QVERIFY(!w.flush_state_writes());
        }
        QCOMPARE(test::read_file(h.fixture.state_path()), before);
        QTRY_COMPARE(h.messages.size(), 1);
        QCOMPARE(h.titles.at(0), state_write_failed_title(u"en"_s));
        QVERIFY(h.messages.at(0).contains(QDir::toNativeSeparators(h.fixture.state_path())));
        QVERIFY2(h.messages.at(0).contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(h.messages.at(0)));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(h.fixture.data().data_dir()).entryList({u"ui_state.json*"_s}, QDir::Files | QDir::Hidden),
            QStringList {u"ui_state.json"_s});
        h.type(u"8"_s);
        QVERIFY(w.flush_state_writes());
        QCOMPARE(h.amount_on_disk(), u"8"_s);
    }

    void keystrokes_hand_the_state_over_and_the_file_ends_on_the_latest()
    {
        Harness h;
        MainWindow& w = h.open();
        const int before = w.state_write_count();
        for (const QString& text : {u"1"_s, u"12"_s, u"123"_s, u"1234"_s})
            h.type(text);
        QVERIFY(w.state_write_count() > before);
        QVERIFY(w.flush_state_writes());
        QCOMPARE(h.amount_on_disk(), u"1234"_s);
    }

    void quitting_writes_the_last_state_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("quit") << u"quit"_s;
        QTest::newRow("close while quitting") << u"close"_s;
        // The session manager's request to save before the session ends.
        QTest::newRow("session ends") << u"session"_s;
    }
    void quitting_writes_the_last_state()
    {
        QFETCH(QString, how);
        Harness h;
        MainWindow& w = h.open();
        w.start();
        h.type(u"4321"_s);
        w._prompt_store()->upsert_prompt({.text = u"typed just before quitting"_s});
        if (how == u"close") {
            w.settings.minimize_to_tray_on_close = false;
            w.close();
        } else if (how == u"quit") {
            w.quit_app();
        } else {
            w.save_everything_now();
            QVERIFY(!w.is_quitting());  // the program goes on
        }
        // No wait here: the quit (or the save) itself saw both files written.
        QCOMPARE(h.amount_on_disk(), u"4321"_s);
        const std::optional<Json> library = parse_json(test::read_file(h.file(u"prompts.json"_s)));
        QVERIFY(library);
        QVERIFY((*library)["prompts"][0]["text"] == Json("typed just before quitting"));
    }
};

QTEST_MAIN(MainWindowFilesTest)
#include "test_main_window_files.moc"
