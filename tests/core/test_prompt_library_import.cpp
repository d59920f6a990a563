/*
 * Tests the import of another prompt manager's data.json into the prompt library: where the file
 * is looked for, how its categories and prompts merge with existing ones, and what happens when it
 * cannot be read. The import returns a pair with the number of added categories first and added
 * prompts second, and a successful one is saved to disk. Tests set up temporary folders and
 * environment variables before calling, because the default location depends on them.
 */
#include "core/prompt_library/prompt_library_store.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The other prompt manager's data file, in its camelCase layout.
QByteArray tolvane_data()
{
    // The macro has to expand to a string literal, since it is joined with the file name at
    // compile time.
    return test::read_file(QStringLiteral(ZORV_TEST_DATA_DIR "/tolvane_data.json"));
}

}  // namespace

class PromptImportTest final : public QObject
{
    Q_OBJECT
private slots:
    void default_path_data()
    {
        QTest::addColumn<bool>("appdata");
        QTest::addColumn<QString>("place");  // where data.json exists: "config", "data", "both" or ""
        QTest::addColumn<QString>("expected");
        // APPDATA takes precedence although both other places hold a file and its own folder holds
        // none, so existence is not checked for it.
        QTest::newRow("APPDATA set") << true << u"both"_s << u"appdata"_s;
        QTest::newRow("config home") << false << u"config"_s << u"config"_s;
        QTest::newRow("data home only") << false << u"data"_s << u"data"_s;
        // The data home is chosen only when the file is there and the config home has none; with
        // both present the config home wins.
        QTest::newRow("both homes") << false << u"both"_s << u"config"_s;
        // With no file anywhere the config path is still returned, so callers must expect a path
        // that does not exist.
        QTest::newRow("neither") << false << QString() << u"config"_s;
    }
    void default_path()
    {
        QFETCH(bool, appdata);
        QFETCH(QString, place);
        QFETCH(QString, expected);
        QTemporaryDir root;
        const QString config = root.filePath(u"config"_s);
        const QString data = root.filePath(u"data"_s);
        const QString roaming = root.filePath(u"appdata"_s);
        test::ScopedEnv config_env("XDG_CONFIG_HOME", config.toUtf8());
        test::ScopedEnv data_env("XDG_DATA_HOME", data.toUtf8());
        // Set on each row, so that an APPDATA from the machine running the test cannot decide the
        // result.
        test::ScopedEnv appdata_env("APPDATA", appdata ? std::optional(roaming.toUtf8()) : std::nullopt);
        const QString tail = u"/com.tolvane.app/data.json"_s;
        if (place == u"config" || place == u"both") {
            // Neither folder exists yet, as filePath only composes a name, so this relies on
            // write_file creating the parents.
            QVERIFY(test::write_file(config + tail, "{}"));
        }
        if (place == u"data" || place == u"both") {
            QVERIFY(test::write_file(data + tail, "{}"));
        }
        QCOMPARE(default_tolvane_data_path(), root.filePath(expected) + tail);
    }

    void imports_categories_and_prompts()
    {
        test::TempDataDir data;
        QTemporaryDir source_dir;
        const QString source = source_dir.filePath(u"data.json"_s);
        QVERIFY(test::write_file(source, tolvane_data()));
        PromptLibraryStore store;
        const PromptCategory work = store.upsert_category(u"Work"_s);
        store.upsert_prompt({.prompt_id = u"existing"_s, .title = u"Old"_s, .text = u"old text"_s});
        // Gives the existing prompt a second version, so that the import can be seen to overwrite
        // v1 and leave this one alone.
        store.add_prompt_version(u"existing"_s, u"kept"_s);

        const auto [categories_added, prompts_added] = store.import_tolvane(source);
        // "work" matched "Work"; "Fun" is new, and so is the unknown "t-none".
        QCOMPARE(categories_added, 2);
        QCOMPARE(prompts_added, 3);
        // One category that a new store starts with, "Work", and the two added ones make four.
        QCOMPARE(store.categories.size(), 4);
        // The names match without regard to case: the category keeps its id, so prompts already
        // assigned to it stay valid, but takes the imported spelling.
        QCOMPARE(store.category_name(work.id), u"work"_s);
        // New categories are appended behind the starting one and "Work", and they keep the id
        // from the source.
        const QString fun = store.categories[2].id;
        QCOMPARE(fun, u"t-fun"_s);

        PromptItem* mail = store._find_prompt(u"tp1"_s);
        QVERIFY(mail);
        QCOMPARE(mail->category_id, work.id);
        QCOMPARE(mail->title, u"Mail"_s);
        QCOMPARE(mail->text_en, u"Mail EN"_s);
        QCOMPARE(mail->is_favorite, true);
        QCOMPARE(mail->image_path, u"https://example.com/a.png"_s);
        QCOMPARE(mail->versions.size(), 1);  // versions are not imported
        QCOMPARE(mail->versions[0].text, u"Write a mail"_s);
        QCOMPARE(store._find_prompt(u"tp2"_s)->category_id, fun);
        // An unknown category id becomes a category of that name.
        QCOMPARE(store.category_name(store._find_prompt(u"tp3"_s)->category_id), u"t-none"_s);

        // An id already in the library overwrites its title, texts and first version.
        PromptItem* existing = store._find_prompt(u"existing"_s);
        // This prompt was updated and not added, which is why prompts_added is 3 although the
        // source touches four prompts.
        QCOMPARE(existing->title, u"Replaced"_s);
        QCOMPARE(existing->text, u"new text"_s);
        QCOMPARE(existing->versions[0].text, u"new text"_s);
        QCOMPARE(existing->versions.size(), 2);

        // The result is on disk.
        PromptLibraryStore again;
        // A second store reads the same data directory, so equal counts show that the import saved
        // its result.
        QCOMPARE(again.prompts.size(), store.prompts.size());
        QCOMPARE(again.categories.size(), store.categories.size());
    }

    void unusable_sources_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{oops");
        QTest::newRow("not an object") << QByteArray("[]");
        // C3 starts a two-byte sequence, but a quote follows it, so the text is not valid UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("{\"prompts\": [{\"text\": \"\xc3\"}]}");
    }
    void unusable_sources_change_nothing()
    {
        QFETCH(QByteArray, content);
        test::TempDataDir data;
        QTemporaryDir source_dir;
        const QString source = source_dir.filePath(u"data.json"_s);
        if (!content.isEmpty()) {
            QVERIFY(test::write_file(source, content));
        }
        PromptLibraryStore store;
        QCOMPARE(store.import_tolvane(source), (std::pair<int, int>(0, 0)));
        // Neither creating the store nor a failed import writes the library file.
        QVERIFY(!QFile::exists(store.path()));
        QCOMPARE(store.categories.size(), 1);
    }

    void default_source_without_appdata_or_file()
    {
        test::TempDataDir data;
        test::ScopedEnv appdata("APPDATA", std::nullopt);
        PromptLibraryStore store;
        // Without an argument the source is default_tolvane_data_path(), and a file missing there
        // counts as nothing to import.
        QCOMPARE(store.import_tolvane(), (std::pair<int, int>(0, 0)));
        QVERIFY(!QFile::exists(store.path()));
    }

    void default_source_under_appdata()
    {
        test::TempDataDir data;
        QTemporaryDir roaming;
        test::ScopedEnv appdata("APPDATA", roaming.path().toUtf8());
        QVERIFY(test::write_file(roaming.filePath(u"com.tolvane.app/data.json"_s), tolvane_data()));
        PromptLibraryStore store;
        // The same source gave 2 and 3 above. In an empty library "work" and the prompt "existing"
        // are new as well, which makes 3 and 4.
        QCOMPARE(store.import_tolvane(), (std::pair<int, int>(3, 4)));
    }
};

QTEST_GUILESS_MAIN(PromptImportTest)
#include "test_prompt_library_import.moc"
