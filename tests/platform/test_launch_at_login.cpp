// Launch at login as an XDG autostart entry, in a configuration folder of
// the test's own.

#include "platform/launch_at_login.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace zorv::platform;
using namespace Qt::StringLiterals;

namespace {

// XDG_CONFIG_HOME pointed at a fresh folder while the object lives.
struct ConfigHome
{
    ConfigHome()
        : env("XDG_CONFIG_HOME", dir.path().toUtf8())
    { }
    QString entry() const { return dir.filePath(u"autostart/ZORV.desktop"_s); }
    // Must stay declared before env: members are made in this order, and env's initial value reads
    // dir.path(). They go in reverse, so env ends before the folder is deleted.
    QTemporaryDir dir;
    test::ScopedEnv env;
};

// Gives the whole text the program is expected to write, byte for byte. Lines that tests append,
// such as Hidden=true, still belong to the [Desktop Entry] group, as no other group follows.
QByteArray entry_for(const QByteArray& exec_line)
{
    return "[Desktop Entry]\nType=Application\nName=ZORV\n" + exec_line + "\nTerminal=false\n";
}

}  // namespace

// Slots that write entries make their own ConfigHome, so they start without an autostart folder
// and leave the user's real one alone.
class TestLaunchAtLogin final : public QObject
{
    Q_OBJECT

private slots:
    void writes_the_exact_entry_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blank in the path") << u"/opt/my apps/zorv"_s << entry_for("Exec=\"/opt/my apps/zorv\"");
        // The file holds the argument's own escape (\$) written as a string (\\$).
        QTest::newRow("dollar in the path")
            << u"/home/ann/$HOME/zorv"_s << entry_for("Exec=\"/home/ann/\\\\$HOME/zorv\"");
        // A backslash in the path becomes two by the argument's escape and four by the string
        // level. The quote and the dollar get one backslash in front, which the string level turns
        // into two. The blank needs nothing beyond the surrounding quotes.
        QTest::newRow("backslash, blank, quote and dollar")
            << u"/opt/a b\\c\"d$e/zorv"_s << entry_for("Exec=\"/opt/a b\\\\\\\\c\\\\\"d\\\\$e/zorv\"");
    }
    void writes_the_exact_entry()
    {
        QFETCH(QString, exe);
        QFETCH(QByteArray, expected);
        ConfigHome home;
        XdgAutostart login(exe);
        // With no entry and not even a folder for it, the answer is off; turning on has to make
        // the folder.
        QVERIFY(!login.is_launch_on_startup_enabled());
        QVERIFY(login.set_launch_on_startup(true));
        QCOMPARE(test::read_file(home.entry()), expected);
        QVERIFY(login.is_launch_on_startup_enabled());
        // Written again over itself: the same text.
        QVERIFY(login.set_launch_on_startup(true));
        QCOMPARE(test::read_file(home.entry()), expected);
    }

    void quotes_every_special_character_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument");
        // As written in the file: the argument's escapes, each backslash of
        // them doubled once more by the string level.
        QTest::newRow("plain") << u"/usr/bin/zorv"_s << u"\"/usr/bin/zorv\""_s;
        QTest::newRow("double quote") << u"/a\"b/zorv"_s << u"\"/a\\\\\"b/zorv\""_s;
        QTest::newRow("backtick") << u"/a`b/zorv"_s << u"\"/a\\\\`b/zorv\""_s;
        QTest::newRow("dollar") << u"/a$b/zorv"_s << u"\"/a\\\\$b/zorv\""_s;
        QTest::newRow("backslash") << u"/a\\b/zorv"_s << u"\"/a\\\\\\\\b/zorv\""_s;
        // These two are escaped at the string level alone, so one backslash stands before the
        // letter where a quote would have two. A raw line feed would end the Exec line in the
        // middle of the path.
        QTest::newRow("line feed and tab") << u"/a\nb\tc/zorv"_s << u"\"/a\\nb\\tc/zorv\""_s;
        // A single percent sign starts a field code in an Exec line, so a literal one is written
        // twice.
        QTest::newRow("percent doubled") << u"/100%/zorv"_s << u"\"/100%%/zorv\""_s;
        QTest::newRow("non-ASCII kept") << u"/用户/zorv"_s << u"\"/用户/zorv\""_s;
    }
    void quotes_every_special_character()
    {
        QFETCH(QString, path);
        QFETCH(QString, argument);
        QCOMPARE(desktop_exec_argument(path), argument);
    }

    void reads_on_only_for_this_program_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("on");
        QTest::newRow("this program") << entry_for("Exec=\"/opt/zorv/zorv\"") << true;
        QTest::newRow("blanks around the equals sign")
            << QByteArray("[Desktop Entry]\nExec = \"/opt/zorv/zorv\"\n") << true;
        QTest::newRow("another folder") << entry_for("Exec=\"/old/place/zorv\"") << false;
        // The command must be in the form the program itself writes: the same path without quotes
        // counts as off.
        QTest::newRow("no quotes") << entry_for("Exec=/opt/zorv/zorv") << false;
        QTest::newRow("an argument added") << entry_for("Exec=\"/opt/zorv/zorv\" --lang en") << false;
        // Hidden=true switches an entry off although its Exec line matches; the next row shows
        // that the value matters, not the mere presence of the key.
        QTest::newRow("hidden") << entry_for("Exec=\"/opt/zorv/zorv\"") + "Hidden=true\n" << false;
        QTest::newRow("not hidden") << entry_for("Exec=\"/opt/zorv/zorv\"") + "Hidden=false\n" << true;
        // The matching Exec line stands under another group, so it says nothing about the entry
        // itself.
        QTest::newRow("Exec of another group")
            << QByteArray("[Desktop Entry]\nName=ZORV\n[Desktop Action x]\nExec=\"/opt/zorv/zorv\"\n") << false;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nName=ZORV\n") << false;
        // Ten bytes, counted by hand because the first is zero and would otherwise end the array
        // at once.
        QTest::newRow("not an entry") << QByteArray("\x00\xff garbage", 10) << false;
    }
    void reads_on_only_for_this_program()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, on);
        ConfigHome home;
        QVERIFY(QDir().mkpath(QFileInfo(home.entry()).path()));
        QVERIFY(test::write_file(home.entry(), entry));
        XdgAutostart login(u"/opt/zorv/zorv"_s);
        QCOMPARE(login.is_launch_on_startup_enabled(), on);
    }

    void turning_on_rewrites_a_foreign_entry()
    {
        ConfigHome home;
        QVERIFY(QDir().mkpath(QFileInfo(home.entry()).path()));
        // The entry is off for two reasons, a foreign path and Hidden=true. Changing the Exec line
        // alone would leave it off.
        QVERIFY(test::write_file(home.entry(), entry_for("Exec=\"/old/place/zorv\"") + "Hidden=true\n"));
        XdgAutostart login(u"/opt/zorv/zorv"_s);
        QVERIFY(!login.is_launch_on_startup_enabled());
        QVERIFY(login.set_launch_on_startup(true));
        // The file is replaced as a whole, so the Hidden line is gone too.
        QCOMPARE(test::read_file(home.entry()), entry_for("Exec=\"/opt/zorv/zorv\""));
        QVERIFY(login.is_launch_on_startup_enabled());
    }

    void turning_off_deletes_the_entry()
    {
        ConfigHome home;
        XdgAutostart login(u"/opt/zorv/zorv"_s);
        // Nothing there: already off, which is success.
        QVERIFY(login.set_launch_on_startup(false));
        QVERIFY(login.set_launch_on_startup(true));
        QVERIFY(QFileInfo::exists(home.entry()));
        QVERIFY(login.set_launch_on_startup(false));
        // Off means that no file is left, not an entry marked as hidden.
        QVERIFY(!QFileInfo::exists(home.entry()));
        QVERIFY(!login.is_launch_on_startup_enabled());
    }

    void refused_when_the_folder_cannot_be_made()
    {
        ConfigHome home;
        // A file where the autostart folder belongs.
        const QString blocker = home.dir.filePath(u"autostart"_s);
        QVERIFY(test::write_file(blocker, "not a folder"));
        XdgAutostart login(u"/opt/zorv/zorv"_s);
        QVERIFY(!login.set_launch_on_startup(true));
        // Asking for the state below something that is not a folder answers off.
        QVERIFY(!login.is_launch_on_startup_enabled());
        QCOMPARE(test::read_file(blocker), QByteArray("not a folder"));
        // Off asks nothing of the folder: there is no entry to delete.
        QVERIFY(login.set_launch_on_startup(false));
    }

    void refused_when_the_entry_cannot_be_deleted()
    {
        ConfigHome home;
        // A folder where the entry belongs cannot be removed as a file.
        QVERIFY(QDir().mkpath(home.entry()));
        XdgAutostart login(u"/opt/zorv/zorv"_s);
        QVERIFY(!login.set_launch_on_startup(false));
        // Turning on fails as well, since a file cannot take the place of a folder; the folder
        // must survive both attempts.
        QVERIFY(!login.set_launch_on_startup(true));
        QVERIFY(QFileInfo(home.entry()).isDir());
    }

    void entry_folder_follows_the_configuration_home_data()
    {
        QTest::addColumn<QByteArray>("config_home");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        QTest::newRow("set") << QByteArray("/tmp/cfg") << u"/tmp/cfg/autostart"_s;
        // An empty variable counts as not set, and the folder falls back to .config in the home
        // folder.
        QTest::newRow("empty") << QByteArray() << home + u"/.config/autostart"_s;
    }
    void entry_folder_follows_the_configuration_home()
    {
        QFETCH(QByteArray, config_home);
        QFETCH(QString, expected);
        test::ScopedEnv env("XDG_CONFIG_HOME", config_home);
        QCOMPARE(autostart_dir(), expected);
        // Launch is never turned on in this slot, so the real home folder gets no entry from the
        // second row.
        QCOMPARE(XdgAutostart(u"/x"_s).entry_path(), expected + u"/ZORV.desktop"_s);
    }

    void starts_the_running_executable()
    {
        // Links are resolved on the expected side, since the default constructor has to name the
        // real file even if the test was started through a link.
        const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        QCOMPARE(XdgAutostart().startup_command(), u"\""_s + exe + u"\""_s);
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "test_launch_at_login.moc"
