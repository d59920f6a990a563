/*
 * Checks that byte strings can be sealed into plain ASCII text under a key kept in a file, and
 * read back. The slots share one temporary folder that is emptied after each run of a slot, so a
 * key made by one does not reach the next. Most of them build a protector over a key path in that
 * folder, seal with protect and look at what unprotect returns; a second protector over the same
 * path plays a later run of the program. The last two slots go through data_protector instead,
 * steering it with XDG_CONFIG_HOME and with fakes that live for a block.
 */
#include "fake_protector.h"
#include "platform/data_protection.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace zorv::platform;
using zorv::test::ScopedEnv;

namespace {

// Gives the permission bits without the file type: a regular file's 0100600 becomes 0600. A path
// that cannot be read gives -1, which matches no mode, so the comparison fails.
int mode_of(const QString& path)
{
    // The word struct is needed here, because the function stat hides the type of the same name.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

}  // namespace

class DataProtectionTest final : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir_;
    // Neither folder of the default path exists at first, so a protector has to make both before
    // it can store a key.
    QString key_path(const QString& sub = QStringLiteral("conf/ZORV/protect.key")) const { return dir_.filePath(sub); }

private slots:
    void init() { QVERIFY(dir_.isValid()); }
    void cleanup()
    {
        // This removes the folder itself along with its content, so it has to be made again for
        // the next row or slot.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    void round_trip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArray("a-wise-token-123");
        QTest::newRow("utf8") << QStringLiteral("密钥 clé").toUtf8();
        // The length is given because the text starts with a zero byte: without it the array would
        // end there and be empty.
        QTest::newRow("binary with zero bytes") << QByteArray("\0\1\2\xff\0", 5);
        QTest::newRow("large") << QByteArray(200000, 'x');
    }
    void round_trip()
    {
        QFETCH(QByteArray, plain);
        auto protector = make_sodium_protector(key_path());
        const auto sealed = protector->protect(plain);
        QVERIFY(sealed);
        QVERIFY(sealed->startsWith(QStringLiteral("zorv-protect:v1:")));
        QVERIFY(looks_protected(*sealed));
        for (const QChar c : *sealed)
            QVERIFY(c.unicode() < 0x80);
        // Very short values are left out. An empty string is contained in every string, so the row
        // "empty" could not pass; for "ascii" the piece looked for is "a-wis".
        if (plain.size() > 4)
            QVERIFY(!sealed->contains(QString::fromLatin1(plain.left(5))));
        // Comparing optionals keeps "refused" apart from "empty": the row "empty" must give back a
        // present, empty array.
        QCOMPARE(protector->unprotect(*sealed), std::optional<QByteArray>(plain));
        // A second protector over the same key file reads it too (the next run).
        QCOMPARE(make_sodium_protector(key_path())->unprotect(*sealed), std::optional<QByteArray>(plain));
    }

    void same_value_seals_differently_each_time()
    {
        auto protector = make_sodium_protector(key_path());
        const auto a = protector->protect("token");
        const auto b = protector->protect("token");
        QVERIFY(a && b);
        // One value under one key still gives two texts, so equality of sealed texts says nothing
        // about equality of the values.
        QVERIFY(*a != *b);
    }

    void key_file_is_private_and_made_on_first_protect()
    {
        const mode_t old_mask = ::umask(0);  // even a permissive umask must not widen the modes
        auto protector = make_sodium_protector(key_path());
        QVERIFY(!QFile::exists(key_path()));
        QVERIFY(!protector->unprotect(QStringLiteral("zorv-protect:v1:AAAA")));
        QVERIFY2(!QFile::exists(key_path()), "unprotect must not make a key");
        const bool sealed = protector->protect("x").has_value();
        ::umask(old_mask);
        QVERIFY(sealed);
        QCOMPARE(QFileInfo(key_path()).size(), 32);
        QCOMPARE(mode_of(key_path()), 0600);
        QCOMPARE(mode_of(dir_.filePath("conf/ZORV")), 0700);
        // The outer folder counts too: both folders that had to be made must be closed to others,
        // not just the one holding the key.
        QCOMPARE(mode_of(dir_.filePath("conf")), 0700);
        // Hidden is asked for so that a leftover whose name starts with a dot would show up as
        // well.
        const QStringList left = QDir(dir_.filePath("conf/ZORV")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList {QStringLiteral("protect.key")});  // no temporary file left behind
    }

    void existing_key_is_kept()
    {
        auto first = make_sodium_protector(key_path());
        QVERIFY(first->protect("x"));
        const QByteArray key = zorv::test::read_file(key_path());
        // A protector that finds a key must use it; a new key here would make everything sealed
        // earlier unreadable.
        QVERIFY(make_sodium_protector(key_path())->protect("y"));
        QCOMPARE(zorv::test::read_file(key_path()), key);
    }

    void unprotect_refuses_data()
    {
        QTest::addColumn<QString>("text");
        // The data function runs once, before the first row. This key file is gone after that
        // row's cleanup, but the table keeps the sealed text, which is all the last row needs.
        auto other = make_sodium_protector(dir_.filePath("other/protect.key"));
        const QString foreign = other->protect("secret").value_or(QString());
        // Without this check a failed protect would leave the row "other key" with an empty text,
        // refused for the wrong reason.
        QVERIFY(!foreign.isEmpty());
        QTest::newRow("plain token") << "my-plain-token";
        QTest::newRow("empty") << "";
        QTest::newRow("prefix only") << "zorv-protect:v1:";
        // Works on a copy, since replace changes the string in place and the last row needs the
        // original.
        QTest::newRow("other version") << QString(foreign).replace("v1:", "v2:");
        QTest::newRow("bad base64") << "zorv-protect:v1:@@@@";
        // Valid base64 that decodes to 20 bytes, so the refusal has to come after the decoding
        // step.
        QTest::newRow("too short") << "zorv-protect:v1:" + QString::fromLatin1(QByteArray(20, 'a').toBase64());
        QTest::newRow("non-ascii") << "zorv-protect:v1:ÄÄÄÄ";
        QTest::newRow("other key") << foreign;
    }
    void unprotect_refuses()
    {
        QFETCH(QString, text);
        auto protector = make_sodium_protector(key_path());
        // A key must exist first, or every row would be refused merely because there is none.
        QVERIFY(protector->protect("make the key"));
        QVERIFY(!protector->unprotect(text));
    }

    void tampered_box_is_refused()
    {
        auto protector = make_sodium_protector(key_path());
        const auto sealed = protector->protect("secret");
        QVERIFY(sealed);
        // The change is made in the decoded bytes, so the altered text is still well-formed base64
        // and the refusal comes from the content.
        QByteArray raw = QByteArray::fromBase64(sealed->mid(protected_prefix().size()).toLatin1());
        raw[raw.size() - 1] = static_cast<char>(raw[raw.size() - 1] ^ 0x01);
        QVERIFY(!protector->unprotect(protected_prefix() + QString::fromLatin1(raw.toBase64())));
        // Surrounding white space (an editor's final newline) is harmless.
        QCOMPARE(protector->unprotect(*sealed + QStringLiteral("\n")), std::optional<QByteArray>("secret"));
    }

    void no_key_possible_means_no_protection()
    {
        // The config folder's place is taken by a file: no key can be made.
        QVERIFY(zorv::test::write_file(dir_.filePath("conf"), "not a folder"));
        auto protector = make_sodium_protector(key_path());
        QVERIFY(!protector->protect("secret"));
        QCOMPARE(zorv::test::read_file(dir_.filePath("conf")), QByteArray("not a folder"));
    }

    void damaged_key_is_set_aside_on_protect()
    {
        QVERIFY(zorv::test::write_file(key_path(), "short"));
        auto protector = make_sodium_protector(key_path());
        QVERIFY(!protector->unprotect(QStringLiteral("zorv-protect:v1:AAAA")));
        QCOMPARE(zorv::test::read_file(key_path()), QByteArray("short"));  // reading changes nothing
        const auto sealed = protector->protect("secret");
        QVERIFY(sealed);
        QCOMPARE(QFileInfo(key_path()).size(), 32);
        // The name ends in a part the test cannot foretell, hence the pattern; exactly one copy
        // may be there.
        const QStringList aside = QDir(QFileInfo(key_path()).path()).entryList({"protect.key.corrupt-*"});
        QCOMPARE(aside.size(), 1);
        // The damaged bytes are kept under the new name, not thrown away.
        QCOMPARE(zorv::test::read_file(QFileInfo(key_path()).path() + "/" + aside.first()), QByteArray("short"));
        QCOMPARE(make_sodium_protector(key_path())->unprotect(*sealed), std::optional<QByteArray>("secret"));
    }

    void first_use_from_many_threads_agrees_on_one_key()
    {
        // Separate protectors stand for separate processes racing to make the
        // key; a shared one for threads of this process.
        auto shared = make_sodium_protector(key_path());
        // Sized before any thread starts: each thread writes its own element, so no lock is needed
        // and nothing moves in memory.
        std::vector<std::optional<QString>> results(16);
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i) {
            // The index is captured by value because the loop changes it while threads run; the
            // rest is by reference and outlives the joins.
            threads.emplace_back([&, i] {
                if (i % 2) {
                    results[i] = shared->protect(QByteArray::number(i));
                } else {
                    auto own = make_sodium_protector(key_path());
                    results[i] = own->protect(QByteArray::number(i));
                }
            });
        }
        for (auto& t : threads)
            t.join();
        // If two threads had settled on different keys, the values sealed under the lost one would
        // fail to open here.
        auto reader = make_sodium_protector(key_path());
        for (int i = 0; i < 16; ++i) {
            QVERIFY(results[i]);
            QCOMPARE(reader->unprotect(*results[i]), std::optional<QByteArray>(QByteArray::number(i)));
        }
    }

    void default_protector_uses_the_config_folder()
    {
        ScopedEnv config("XDG_CONFIG_HOME", dir_.filePath("xdg").toUtf8());
        QCOMPARE(default_protect_key_path(), dir_.filePath("xdg/ZORV/protect.key"));
        const auto sealed = data_protector().protect("v");
        QVERIFY(sealed);
        QVERIFY(QFile::exists(dir_.filePath("xdg/ZORV/protect.key")));
        QCOMPARE(data_protector().unprotect(*sealed), std::optional<QByteArray>("v"));
    }

    void installed_fake_replaces_the_real_protector()
    {
        ScopedEnv config("XDG_CONFIG_HOME", dir_.filePath("xdg").toUtf8());
        {
            // The fake stands in for data_protector's result until the block ends; the arrow
            // reaches the fake itself, to read its record or make it fail.
            zorv::test::ScopedProtector<zorv::test::FakeProtector> fake;
            const auto sealed = data_protector().protect("abc");
            QVERIFY(sealed && looks_protected(*sealed));
            QCOMPARE(fake->protected_values(), QList<QByteArray> {"abc"});
            QCOMPARE(data_protector().unprotect(*sealed), std::optional<QByteArray>("abc"));
            fake->fail_protect = true;
            QVERIFY(!data_protector().protect("abc"));
        }
        {
            zorv::test::ScopedProtector<zorv::test::FailingProtector> failing;
            QVERIFY(!data_protector().protect("abc"));
        }
        // No key file means that none of the calls above reached the real protector. It has to be
        // checked before the next line, which uses the real one.
        QVERIFY(!QFile::exists(dir_.filePath("xdg/ZORV/protect.key")));
        QVERIFY(data_protector().protect("abc"));  // the real one is back
    }
};

QTEST_GUILESS_MAIN(DataProtectionTest)
#include "test_data_protection.moc"
