// account.json: the token only ever sealed, the key order, the file's mode,
// damaged files set aside, plain tokens sealed at once, and signing out on
// disk when the file cannot be deleted.

#include "compat/json_text.h"
#include "fake_protector.h"
#include "shell/account/account_store.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zorv;
using namespace zorv::test;
using namespace Qt::StringLiterals;

namespace {

// Every field is filled, so a state read back and compared with this one tests more than the
// token. The values are given in the order token, email, name, picture, last sync time.
AccountState ada()
{
    return {
        u"tok-secret-123"_s, u"ada@example.com"_s, u"Ada"_s, u"https://example.com/a.png"_s, u"2025-03-01 18:04:59"_s};
}

// Masks off the file type bits, so a regular file with mode 0100600 gives 0600. A path that cannot
// be examined gives -1, which matches no real mode and so fails the comparison in the test.
int mode_of(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// A folder whose entries cannot be removed: read-only for an ordinary user,
// append-only for root (which permissions do not stop). False when neither
// can be had here.
bool make_undeletable(const QString& dir)
{
    // Removing a name changes the folder, not the file, so taking write permission from the folder
    // blocks deletion while the file itself stays writable. Read and execute stay, so paths inside
    // can still be looked up.
    if (::geteuid() != 0)
        return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    // The current flags are read first and written back with one bit added, so the folder's other
    // flags survive. A file system without these calls leaves ok false, and the caller skips its
    // test.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags |= FS_APPEND_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

void make_deletable(const QString& dir)
{
    // Undoes both ways of locking the folder without knowing which was used. It also runs after
    // tests that never made the folder; then the open fails and nothing more is done.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL)) {
        flags &= ~FS_APPEND_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

}  // namespace

class AccountStoreTest final : public QObject
{
    Q_OBJECT

private:
    // Made anew for each test. The data subfolder in path() does not exist at first: tests that
    // write the file by hand create it, while those that begin with save() rely on the store to do
    // so.
    std::unique_ptr<QTemporaryDir> dir_;
    QString path() const { return dir_->filePath(u"data/account.json"_s); }

private slots:
    void init() { dir_ = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // Must come before the reset: the temporary folder is deleted with its contents, and a
        // locked data folder would keep its entries.
        make_deletable(dir_->filePath(u"data"_s));
        dir_.reset();
    }

    void save_seals_the_token_in_a_private_file_in_key_order()
    {
        ScopedProtector<FakeProtector> protector;
        AccountStore store(path());
        store.save(ada());
        const QByteArray bytes = read_file(path());
        QVERIFY(!bytes.contains("tok-secret-123"));
        const Json file = *parse_json(bytes);
        // Keys are gathered in the order the parsed object yields them. The expected order is not
        // alphabetical, since token comes before email, so an object that sorted its keys would
        // fail here.
        QStringList keys;
        for (auto it = file.begin(); it != file.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, QStringList({u"token"_s, u"email"_s, u"name"_s, u"picture"_s, u"last_sync_at"_s}));
        QVERIFY(platform::looks_protected(QString::fromStdString(file["token"].get<std::string>())));
        QCOMPARE(QString::fromStdString(file["name"].get<std::string>()), u"Ada"_s);
        // Checks the raw text as well, because parsing hides the layout: two blanks of
        // indentation, with the token on the first line after the brace. A failure prints the
        // whole file.
        QVERIFY2(bytes.startsWith("{\n  \"token\": "), bytes.constData());
        QCOMPARE(mode_of(path()), 0600);
        QCOMPARE(store.load(), ada());
    }

    void a_refused_seal_stores_nothing()
    {
        AccountStore store(path());
        {
            // This protector lives only in the inner block, so a validly sealed file is on disk
            // before the failing one takes its place.
            ScopedProtector<FakeProtector> protector;
            store.save(ada());
        }
        const QByteArray before = read_file(path());
        ScopedProtector<FailingProtector> failing;
        AccountState other = ada();
        // A different token makes the second save a real change. Comparing the bytes afterwards
        // shows that the earlier sign-in was neither truncated nor replaced.
        other.token = u"tok-new"_s;
        QVERIFY_THROWS_EXCEPTION(AccountError, store.save(other));
        QCOMPARE(read_file(path()), before);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty token") << QByteArray(R"({"token": "", "name": "Ada"})") << false << u"Ada"_s;
        // Also covers trimming: the name has a blank on each side in the file and is expected
        // without them.
        QTest::newRow("missing token") << QByteArray(R"({"name": " Ada "})") << false << u"Ada"_s;
        QTest::newRow("null values") << QByteArray(R"({"token": "t", "name": null})") << true << QString();
        // Unlike an empty or missing token, which leaves the name readable, a token that fails to
        // unseal empties the name too.
        QTest::newRow("token that does not unseal")
            << QByteArray(R"({"token": "zorv-protect:v1:fake:!!!", "name": "Ada"})") << false << QString();
        QTest::newRow("not JSON") << QByteArray("{token") << false << QString();
        // Valid JSON whose top level is not an object counts as signed out, even though an element
        // inside it holds a token.
        QTest::newRow("a list") << QByteArray(R"([{"token": "t"}])") << false << QString();
        QTest::newRow("empty file") << QByteArray() << false << QString();
    }
    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, signed_in);
        QFETCH(QString, name);
        ScopedProtector<FakeProtector> protector;
        QVERIFY(QDir().mkpath(dir_->filePath(u"data"_s)));
        QVERIFY(write_file(path(), file));
        const AccountState state = AccountStore(path()).load();
        QCOMPARE(state.logged_in(), signed_in);
        QCOMPARE(state.name, name);
    }

    void a_plain_token_is_used_and_sealed_at_once()
    {
        ScopedProtector<FakeProtector> protector;
        QVERIFY(QDir().mkpath(dir_->filePath(u"data"_s)));
        QVERIFY(write_file(path(), R"({"token": " plain-tok ", "email": "a@b.c"})"));
        AccountStore store(path());
        const AccountState state = store.load();
        QCOMPARE(state.token, u"plain-tok"_s);
        QCOMPARE(state.email, u"a@b.c"_s);
        // Loading alone has rewritten the file: no save() was called, yet the plain text is gone.
        // The second load below therefore goes through unsealing and must give the same state.
        QVERIFY(!read_file(path()).contains("plain-tok"));
        QCOMPARE(store.load(), state);
    }

    // A U+FEFF at the start of the sealed bytes is part of the token.
    void a_token_reads_back_byte_for_byte_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain, byte-order mark after a blank")
            << QByteArray(R"({"token": " \uFEFFtok"})") << QString(u"\uFEFFtok"_s);
        QTest::newRow("plain, byte-order mark first")
            << QByteArray("{\"token\": \"\xEF\xBB\xBFtok\"}") << QString(u"\uFEFFtok"_s);
    }
    void a_token_reads_back_byte_for_byte()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, token);
        ScopedProtector<FakeProtector> protector;
        QVERIFY(QDir().mkpath(dir_->filePath(u"data"_s)));
        QVERIFY(write_file(path(), file));
        const AccountState state = AccountStore(path()).load();
        QCOMPARE(state.token, token);
        QCOMPARE(AccountStore(path()).load(), state);  // the sealed copy reads the same
        AccountStore(path()).save(state);
        QCOMPARE(AccountStore(path()).load().token, token);
        // Looks at what was handed over for sealing, not only at what came back, so a mark dropped
        // on one side and restored on the other would still be noticed.
        QCOMPARE(protector->protected_values().last(), token.toUtf8());
    }

    void a_plain_token_that_cannot_be_sealed_leaves_the_file()
    {
        ScopedProtector<FailingProtector> failing;
        QVERIFY(QDir().mkpath(dir_->filePath(u"data"_s)));
        const QByteArray file = R"({"token": "plain-tok"})";
        QVERIFY(write_file(path(), file));
        // A failed seal does not fail the load: the token is still usable for this session, and
        // the untouched file lets a later load find it again.
        QCOMPARE(AccountStore(path()).load().token, u"plain-tok"_s);
        QCOMPARE(read_file(path()), file);
    }

    void a_damaged_file_is_set_aside_before_the_next_save()
    {
        ScopedProtector<FakeProtector> protector;
        QVERIFY(QDir().mkpath(dir_->filePath(u"data"_s)));
        QVERIFY(write_file(path(), "not json"));
        AccountStore store(path());
        QVERIFY(!store.load().logged_in());
        store.save(ada());
        const QStringList aside = QDir(dir_->filePath(u"data"_s)).entryList({u"account.json.corrupt-*"_s}, QDir::Files);
        // Exactly one copy must exist before first() is called, as that needs a list that is not
        // empty. A failed comparison leaves the test here.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(read_file(QDir(dir_->filePath(u"data"_s)).filePath(aside.first())), QByteArray("not json"));
        QCOMPARE(store.load(), ada());
    }

    void clear_deletes_the_file()
    {
        ScopedProtector<FakeProtector> protector;
        AccountStore store(path());
        store.clear();  // nothing there: fine
        store.save(ada());
        store.clear();
        QVERIFY(!QFile::exists(path()));
        QVERIFY(!store.load().logged_in());
    }

    void an_undeletable_file_is_emptied_in_place()
    {
        ScopedProtector<FakeProtector> protector;
        AccountStore store(path());
        store.save(ada());
        // Locked only after the save, since a read-only folder would not accept the new file.
        if (!make_undeletable(dir_->filePath(u"data"_s)))
            QSKIP("no way to make an undeletable folder here");
        store.clear();
        QVERIFY(QFile::exists(path()));
        // The marker belongs to values sealed by the fake protector, so its absence means that the
        // sealed token is gone from the file that stayed behind.
        QVERIFY(!read_file(path()).contains("fake:"));
        QCOMPARE(store.load(), AccountState {});
    }

    void clear_fails_when_the_file_can_be_neither_deleted_nor_emptied()
    {
        // A folder in the file's place, with something in it.
        QVERIFY(QDir().mkpath(path() + u"/inside"_s));
        AccountStore store(path());
        QVERIFY_THROWS_EXCEPTION(AccountError, store.clear());
        QVERIFY(QFileInfo(path() + u"/inside"_s).isDir());
    }
};

// Needs no window system, so only a core application is created. The moc output is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(AccountStoreTest)
#include "test_account_store.moc"
