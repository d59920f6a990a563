/*
 * Runs the token store's functions against real files in a temporary folder, an environment
 * variable and a protector, then checks both the value handed back and what is left on disk. Most
 * tests install a fake protector whose failures can be switched on and whose calls are counted,
 * while the last one goes through the sodium protector and its key file. The central table lists
 * combinations of variable, protected file and plain legacy file, and the shorter tests cover
 * sequences of calls, saving, clearing and an unusable data folder. Reading is not passive: it can
 * move a legacy token into the protected file, so the order of calls within a test matters.
 */
#include "core/wise_token_store.h"
#include "fake_protector.h"
#include "platform/data_protection.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace zorv;
using zorv::test::FakeProtector;
using zorv::test::read_file;
using zorv::test::ScopedEnv;
using zorv::test::ScopedProtector;
using zorv::test::TempDataDir;
using zorv::test::write_file;

namespace {

// What FakeProtector writes for `plain`.
QByteArray sealed(const QByteArray& plain)
{
    // A separate instance keeps these calls out of the counters of the installed protector.
    // Comparing files with this result works only while the fake gives the same output for the
    // same input in every instance.
    FakeProtector fake;
    return fake.protect(plain)->toUtf8();
}

std::optional<QByteArray> env_value(const QVariant& v)
{
    // toByteArray() gives an empty array for an invalid variant too, so validity has to be tested
    // first to keep an unset variable apart from one set to nothing.
    if (!v.isValid())
        return std::nullopt;
    return v.toByteArray();
}

// A default-constructed QVariant is invalid, which the tables use for an absent variable or file.
// QVariant(QByteArray()) is valid and means present but empty.
const QVariant NONE;

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Fixtures are locals of the test functions, so each
// row starts from its own folder and protector.
class WiseTokenStoreTest final : public QObject
{
    Q_OBJECT
private slots:
    // Every state the two files and the environment can be in, and what one
    // call of wise_bearer_token makes of it.
    void token_states_data()
    {
        // The first four columns are the inputs and the rest are expectations. QFETCH looks
        // columns up by name and type, so both must match in token_states.
        QTest::addColumn<QVariant>("env");  // invalid: unset
        QTest::addColumn<QVariant>("bin");  // invalid: no file
        QTest::addColumn<QVariant>("legacy");  // invalid: no file
        QTest::addColumn<bool>("fail_protect");
        QTest::addColumn<QString>("token");  // empty: none
        QTest::addColumn<bool>("has_env");
        QTest::addColumn<bool>("has_saved");
        QTest::addColumn<QVariant>("bin_after");
        QTest::addColumn<bool>("legacy_after");

        // Row values must have exactly the column's type, hence the explicit QVariant around byte
        // arrays here and below.
        const QVariant tok = QByteArray("tok");
        QTest::newRow("nothing") << NONE << NONE << NONE << false << "" << false << false << NONE << false;
        // has_saved is true although there is no bin file: a usable legacy file counts as a saved
        // token too. Because the variable supplies the token, no migration takes place.
        QTest::newRow("env token trimmed, legacy left alone")
            << QVariant(QByteArray("  tok-env \t")) << NONE << QVariant(QByteArray("tok-legacy")) << false << "tok-env"
            << true << true << NONE << true;
        QTest::newRow("blank env is none")
            << QVariant(QByteArray("   ")) << NONE << NONE << false << "" << false << false << NONE << false;
        QTest::newRow("blank env falls through to the saved token")
            << QVariant(QByteArray(" ")) << QVariant(sealed("tok")) << NONE << false << "tok" << false << true
            << QVariant(sealed("tok")) << false;
        QTest::newRow("env beats saved") << QVariant(QByteArray("e")) << QVariant(sealed("s")) << NONE << false << "e"
                                         << true << true << QVariant(sealed("s")) << false;
        // Trimming can't remove a break in the middle, so the whole value is refused rather than
        // cut down to "a".
        QTest::newRow("env with a line break is no token") << QVariant(QByteArray("a\r\nInjected: 1")) << NONE << NONE
                                                           << false << "" << false << false << NONE << false;
        // Blanks are removed from the value on reading only; bin_after shows that the file keeps
        // them.
        QTest::newRow("saved token trimmed") << NONE << QVariant(sealed(" tok \n")) << NONE << false << "tok" << false
                                             << true << QVariant(sealed(" tok \n")) << false;
        // The file exists but has_saved is false, so has_saved_wise_token must judge the content
        // and not mere presence.
        QTest::newRow("damaged bin untouched") << NONE << QVariant(QByteArray("garbage")) << NONE << false << ""
                                               << false << false << QVariant(QByteArray("garbage")) << false;
        QTest::newRow("empty bin") << NONE << QVariant(QByteArray()) << NONE << false << "" << false << false
                                   << QVariant(QByteArray()) << false;
        // The value has the prefix that real_protection_round_trip expects in a stored file, but
        // the prefix alone doesn't make it a token.
        QTest::newRow("bin of another user")
            << NONE << QVariant(QByteArray("zorv-protect:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")) << NONE
            << false << "" << false << false
            << QVariant(QByteArray("zorv-protect:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")) << false;
        QTest::newRow("bin unprotects to blanks") << NONE << QVariant(sealed(" \t\n")) << NONE << false << "" << false
                                                  << false << QVariant(sealed(" \t\n")) << false;
        // The bytes FF and FE never occur in valid UTF-8, so successful unprotection is not
        // enough; the result must also decode.
        QTest::newRow("bin unprotects to invalid utf-8") << NONE << QVariant(sealed("\xff\xfe")) << NONE << false << ""
                                                         << false << false << QVariant(sealed("\xff\xfe")) << false;
        // An unusable bin file doesn't block migration. It is overwritten with the legacy token,
        // and the plain file is then removed.
        QTest::newRow("damaged bin, legacy token moved over it")
            << NONE << QVariant(QByteArray("garbage")) << tok << false << "tok" << false << true
            << QVariant(sealed("tok")) << false;
        QTest::newRow("migration deletes the txt") << NONE << NONE << QVariant(QByteArray("tok\n")) << false << "tok"
                                                   << false << true << QVariant(sealed("tok")) << false;
        // The mark EF BB BF and the closing CR LF both go, so eight bytes in the file become the
        // three bytes of "tok".
        QTest::newRow("migration drops the byte-order mark")
            << NONE << NONE << QVariant(QByteArray("\xEF\xBB\xBFtok\r\n")) << false << "tok" << false << true
            << QVariant(sealed("tok")) << false;
        // The caller still gets the token, and the plain file stays because it is the only copy
        // left.
        QTest::newRow("failed protection keeps the txt")
            << NONE << NONE << tok << true << "tok" << false << true << NONE << true;
        QTest::newRow("legacy empty") << NONE << NONE << QVariant(QByteArray()) << false << "" << false << false << NONE
                                      << true;
        QTest::newRow("legacy blank") << NONE << NONE << QVariant(QByteArray(" \n\t ")) << false << "" << false << false
                                      << NONE << true;
        QTest::newRow("legacy byte-order mark only") << NONE << NONE << QVariant(QByteArray("\xEF\xBB\xBF\r\n"))
                                                     << false << "" << false << false << NONE << true;
        QTest::newRow("legacy invalid utf-8")
            << NONE << NONE << QVariant(QByteArray("\xff\xfetok")) << false << "" << false << false << NONE << true;
        // E2 82 starts a three-byte sequence whose last byte is missing. The decoder has to reject
        // this instead of dropping or replacing the tail.
        QTest::newRow("legacy truncated utf-8")
            << NONE << NONE << QVariant(QByteArray("tok\xe2\x82")) << false << "" << false << false << NONE << true;
        QTest::newRow("legacy with two lines")
            << NONE << NONE << QVariant(QByteArray("abc\ndef")) << false << "" << false << false << NONE << true;
        // Once the bin file yields a token, the legacy file is neither used nor deleted.
        QTest::newRow("saved token beats a leftover legacy file")
            << NONE << QVariant(sealed("new")) << QVariant(QByteArray("old")) << false << "new" << false << true
            << QVariant(sealed("new")) << true;
    }
    void token_states()
    {
        QFETCH(QVariant, env);
        QFETCH(QVariant, bin);
        QFETCH(QVariant, legacy);
        QFETCH(bool, fail_protect);
        QFETCH(QString, token);
        QFETCH(bool, has_env);
        QFETCH(bool, has_saved);
        QFETCH(QVariant, bin_after);
        QFETCH(bool, legacy_after);

        TempDataDir data;
        ScopedProtector<FakeProtector> fake;
        fake->fail_protect = fail_protect;
        ScopedEnv wise_env(WISE_TOKEN_ENV, env_value(env));
        const QString bin_path = data.file(WISE_TOKEN_FILENAME);
        const QString legacy_path = data.file(WISE_TOKEN_LEGACY_FILENAME);
        if (bin.isValid())
            QVERIFY(write_file(bin_path, bin.toByteArray()));
        if (legacy.isValid())
            QVERIFY(write_file(legacy_path, legacy.toByteArray()));

        // This call comes first because it performs any migration, and the file checks below look
        // at its result. value_or lets the table write "no token" as an empty string.
        QCOMPARE(wise_bearer_token().value_or(QString()), token);
        QCOMPARE(has_wise_token_env(), has_env);
        // Has to be checked before has_saved_wise_token below, which needs the content of the bin
        // file and so may raise the count.
        if (has_env)
            QCOMPARE(fake->unprotect_calls(), 0);  // an environment token reads no file
        QCOMPARE(QFile::exists(bin_path), bin_after.isValid());
        if (bin_after.isValid())
            QCOMPARE(read_file(bin_path), bin_after.toByteArray());
        QCOMPARE(QFile::exists(legacy_path), legacy_after);
        if (legacy_after)
            QCOMPARE(read_file(legacy_path), legacy.toByteArray());  // never rewritten
        // Asked after the migration: a moved token is found in the bin file, one whose protection
        // failed is still found in the legacy file.
        QCOMPARE(has_saved_wise_token(), has_saved);
        // The protector never saw a byte-order mark or surrounding blanks.
        for (const QByteArray& value : fake->protected_values())
            QCOMPARE(value, token.toUtf8());
    }

    // Follows one legacy file over four reads: two with failing protection, one that migrates it,
    // and one after the migration.
    void migration_is_retried_until_protection_works()
    {
        TempDataDir data;
        ScopedProtector<FakeProtector> fake;
        QVERIFY(write_file(data.file(WISE_TOKEN_LEGACY_FILENAME), "tok"));
        fake->fail_protect = true;
        QCOMPARE(wise_bearer_token(), std::optional<QString>("tok"));
        QCOMPARE(wise_bearer_token(), std::optional<QString>("tok"));
        // Failed attempts count as well, so 2 shows that each read tried again instead of
        // remembering the failure.
        QCOMPARE(fake->protect_calls(), 2);
        QVERIFY(!QFile::exists(data.file(WISE_TOKEN_FILENAME)));
        fake->fail_protect = false;
        QCOMPARE(wise_bearer_token(), std::optional<QString>("tok"));
        QVERIFY(!QFile::exists(data.file(WISE_TOKEN_LEGACY_FILENAME)));
        QCOMPARE(wise_bearer_token(), std::optional<QString>("tok"));  // now from the protected file
        // Two failures and one success make 3; the fourth read added none, so nothing was left to
        // migrate.
        QCOMPARE(fake->protect_calls(), 3);
    }

    void save_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("saved");
        // The plain bytes expected inside the protected file. It is unused where saved is false,
        // since the old content must then survive.
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("token") << "tok" << true << QByteArray("tok");
        QTest::newRow("trimmed") << "  tok \r\n" << true << QByteArray("tok");
        // U+3000 and U+00A0 are blanks outside ASCII, so trimming has to work on Unicode
        // characters and not on single bytes.
        QTest::newRow("unicode blanks trimmed") << "\u3000tok\u00a0" << true << QByteArray("tok");
        QTest::newRow("non-ascii kept") << "tök" << true << QStringLiteral("tök").toUtf8();
        QTest::newRow("empty") << "" << false << QByteArray();
        QTest::newRow("blank") << "  " << false << QByteArray();
        // CR and LF are refused only inside the token. The "trimmed" row ends in the same two
        // characters and is accepted, so trimming comes before this check.
        QTest::newRow("CR LF inside") << "a\r\nb" << false << QByteArray();
        QTest::newRow("LF inside") << "a\nb" << false << QByteArray();
        QTest::newRow("CR inside") << "a\rb" << false << QByteArray();
        QTest::newRow("tab inside") << "a\tb" << false << QByteArray();
        // The explicit length 3 keeps the NUL and the "b"; a plain C string would end after "a"
        // and make a valid token.
        QTest::newRow("NUL inside") << QString::fromUtf8("a\0b", 3) << false << QByteArray();
    }
    void save()
    {
        QFETCH(QString, input);
        QFETCH(bool, saved);
        QFETCH(QByteArray, stored);
        TempDataDir data;
        ScopedProtector<FakeProtector> fake;
        // Both files exist beforehand, so a refused save can be seen to keep the old token, and a
        // successful one to replace the bin file without touching the legacy file.
        QVERIFY(write_file(data.file(WISE_TOKEN_FILENAME), sealed("old")));
        QVERIFY(write_file(data.file(WISE_TOKEN_LEGACY_FILENAME), "legacy"));

        QCOMPARE(save_wise_bearer_token(input), saved);
        QCOMPARE(read_file(data.file(WISE_TOKEN_FILENAME)), saved ? sealed(stored) : sealed("old"));
        QCOMPARE(read_file(data.file(WISE_TOKEN_LEGACY_FILENAME)), QByteArray("legacy"));
        // Zero calls for refused input means that validation happens before anything is passed to
        // the protector.
        QCOMPARE(fake->protect_calls(), saved ? 1 : 0);
        QCOMPARE(wise_bearer_token(), std::optional<QString>(saved ? QString::fromUtf8(stored) : "old"));
    }

    // Tries a failing save twice, first into an empty folder and then over an existing token,
    // which must survive unchanged.
    void failed_protection_writes_nothing()
    {
        TempDataDir data;
        ScopedProtector<FakeProtector> fake;
        fake->fail_protect = true;
        QVERIFY(!save_wise_bearer_token("secret-token"));
        QVERIFY(QDir(data.data_dir()).isEmpty());
        QVERIFY(write_file(data.file(WISE_TOKEN_FILENAME), sealed("old")));
        QVERIFY(!save_wise_bearer_token("secret-token"));
        QCOMPARE(read_file(data.file(WISE_TOKEN_FILENAME)), sealed("old"));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // fail the comparison.
        QCOMPARE(QDir(data.data_dir()).entryList(QDir::Files | QDir::Hidden),
            QStringList {QString::fromLatin1(WISE_TOKEN_FILENAME)});
    }

    // Saving and clearing act on the files only. The variable keeps precedence throughout, and
    // clearing doesn't unset it.
    void saved_token_waits_behind_the_env_token()
    {
        TempDataDir data;
        ScopedProtector<FakeProtector> fake;
        ScopedEnv wise_env(WISE_TOKEN_ENV, QByteArray("env"));
        QVERIFY(save_wise_bearer_token("saved"));
        QVERIFY(has_saved_wise_token());
        QCOMPARE(wise_bearer_token(), std::optional<QString>("env"));
        clear_saved_wise_token();
        QVERIFY(!has_saved_wise_token());
        QVERIFY(has_wise_token_env());
        QCOMPARE(wise_bearer_token(), std::optional<QString>("env"));
    }

    void clear_data()
    {
        QTest::addColumn<bool>("bin");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("bin_is_folder");  // a deletion that fails
        QTest::newRow("both files") << true << true << false;
        QTest::newRow("only bin") << true << false << false;
        QTest::newRow("only legacy") << false << true << false;
        QTest::newRow("neither") << false << false << false;
        QTest::newRow("bin cannot be deleted, legacy still is") << true << true << true;
    }
    void clear()
    {
        QFETCH(bool, bin);
        QFETCH(bool, legacy);
        QFETCH(bool, bin_is_folder);
        TempDataDir data;
        ScopedProtector<FakeProtector> fake;
        const QString bin_path = data.file(WISE_TOKEN_FILENAME);
        // A folder with a file in it can't be removed by a plain file deletion, so clearing the
        // bin path fails on purpose.
        if (bin_is_folder)
            QVERIFY(write_file(bin_path + "/inside", "x"));
        else if (bin)
            QVERIFY(write_file(bin_path, sealed("tok")));
        if (legacy)
            QVERIFY(write_file(data.file(WISE_TOKEN_LEGACY_FILENAME), "tok"));
        clear_saved_wise_token();
        QCOMPARE(QFileInfo::exists(bin_path), bin_is_folder);
        QVERIFY(!QFileInfo::exists(data.file(WISE_TOKEN_LEGACY_FILENAME)));
        // Holds in the folder row too: what remains at the bin path doesn't count as a saved
        // token.
        QVERIFY(!has_saved_wise_token());
        QCOMPARE(wise_bearer_token(), std::nullopt);
    }

    void no_data_folder_means_failure_results()
    {
        QTemporaryDir tmp;
        QVERIFY(write_file(tmp.filePath("file"), "x"));
        // The variable names a regular file, so no data folder can be created beneath it.
        ScopedEnv local("LOCALAPPDATA", tmp.filePath("file").toUtf8());
        ScopedProtector<FakeProtector> fake;
        QCOMPARE(wise_bearer_token(), std::nullopt);
        QVERIFY(!has_saved_wise_token());
        QVERIFY(!save_wise_bearer_token("tok"));
        // Clearing returns nothing to check, so the test is that it comes back and leaves the
        // blocking file intact.
        clear_saved_wise_token();
        QCOMPARE(read_file(tmp.filePath("file")), QByteArray("x"));
        // Set only now, since the earlier checks expect no token. It shows that an environment
        // token needs no data folder.
        ScopedEnv wise_env(WISE_TOKEN_ENV, QByteArray("env"));
        QCOMPARE(wise_bearer_token(), std::optional<QString>("env"));
    }

    void real_protection_round_trip()
    {
        TempDataDir data;
        // Puts the key file inside the temporary folder, away from the user's own configuration
        // and where the test can delete it below.
        ScopedEnv config("XDG_CONFIG_HOME", QDir(data.path()).filePath("config").toUtf8());
        QVERIFY(save_wise_bearer_token("  real-secret-token  "));
        const QByteArray stored = read_file(data.file(WISE_TOKEN_FILENAME));
        QVERIFY(stored.startsWith("zorv-protect:v1:"));
        QVERIFY(!stored.contains("real-secret-token"));
        QVERIFY(has_saved_wise_token());
        QCOMPARE(wise_bearer_token(), std::optional<QString>("real-secret-token"));
        // Without the key (another user, another machine) the file is no token.
        QVERIFY(QFile::remove(QDir(data.path()).filePath("config/ZORV/protect.key")));
        // The former protector could still unprotect from memory, which would hide the loss of the
        // key file.
        platform::set_data_protector_for_tests(platform::make_sodium_protector());  // drop the cached key
        QCOMPARE(wise_bearer_token(), std::nullopt);
        // A file that can't be unprotected is left as it is, so it would be readable again if the
        // key came back.
        QCOMPARE(read_file(data.file(WISE_TOKEN_FILENAME)), stored);
        // No scope guard is used in this test, so the protector set above has to be replaced by
        // hand before returning.
        platform::set_data_protector_for_tests(nullptr);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include must
// follow the class because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(WiseTokenStoreTest)
#include "test_wise_token_store.moc"
