/*
 * Tests a prompt library store against real files in a temporary data folder. Most cases change a
 * store through its methods, then check the records in memory, the JSON on disk, or a second store
 * built afterwards, which loads what the first one wrote. The temporary folder has to exist before
 * a store is built without a path, because that store takes its file and image folder from it. The
 * search cases compare answers with a plain case-folded substring test and repeat queries in
 * typing order, so that answers reused from an earlier query are exercised too. Clocks are passed
 * in where time stamps decide a result.
 */
#include "compat/text_util.h"
#include "core/prompt_library/prompt_library_store.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// A clock that moves one second on every reading.
struct FakeClock
{
    // The counter is raised before it is returned, so the first reading is 1767225601000 and now
    // holds the last value handed out. Tests use that to learn which stamp a save took.
    qint64 now = 1767225600000;
    PromptLibraryStore::Clock clock()
    {
        // The lambda keeps a pointer to this object, so the FakeClock has to outlive the store
        // that reads it. Tests declare the clock before the store, which makes it go last.
        return [this] { return now += 1000; };
    }
};

// Gives the keys in iteration order. The tests compare the whole list, so a key that is missing,
// added or moved fails, and an object type that sorted its keys would fail as well: "version"
// comes before "categories" in the file.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

// Text that does not parse gives a null Json, so a check such as is_object() on the result fails
// instead of reading an empty optional.
Json read_json(const QString& path)
{
    auto value = parse_json(test::read_file(path));
    return value ? *value : Json();
}

// Returns bare file names without the folder, so a caller has to join one to the folder before
// reading it.
QStringList corrupt_copies(const QString& folder)
{
    return QDir(folder).entryList({u"prompts.json.corrupt-*"_s}, QDir::Files);
}

}  // namespace

// Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once for
// each row, so the two have to be renamed together. The tests that need files build their own
// folder and stores, and none relies on what another left behind.
class PromptStoreTest final : public QObject
{
    Q_OBJECT
private slots:
    void fresh_folder_has_the_default_category()
    {
        // Has to come before the store: the default path and image folder checked below are
        // resolved inside this temporary folder.
        test::TempDataDir data;
        PromptLibraryStore store;
        QCOMPARE(store.path(), data.file(u"prompts.json"_s));
        QCOMPARE(store.image_dir(), data.file(u"prompt_images"_s));
        QCOMPARE(store.categories.size(), 1);
        QCOMPARE(store.categories[0].id, u"default"_s);
        QCOMPARE(store.categories[0].name, u"默认"_s);
        QCOMPARE(store.categories[0].order, 0);
        QVERIFY(store.prompts.isEmpty());
        // Loading writes nothing.
        QVERIFY(!QFile::exists(store.path()));
        // The first save creates the image folder as well as the file, and it does so even though
        // the library holds nothing but the default category.
        store.save();
        QVERIFY(QFile::exists(store.path()));
        QVERIFY(QFileInfo(store.image_dir()).isDir());
    }

    void written_key_order_and_form()
    {
        test::TempDataDir data;
        FakeClock clock;
        PromptLibraryStore store({}, clock.clock());
        store.upsert_category(u"Zeta"_s, u"z"_s);
        store.upsert_prompt({.category_id = u"z"_s, .title = u"标题"_s, .text = u"文本"_s});
        // Held out of order in memory: the file lists categories by order.
        store.categories[0].order = 5;
        store.save();
        // Read after the save and compared with updated_at below. They agree only if the save's
        // own reading is the last one taken, since one more reading would move the clock on by
        // 1000.
        const qint64 written_at = clock.now;
        const QByteArray bytes = test::read_file(store.path());
        // The two spaces before the key and the line feed after the comma pin the pretty form, and
        // the last of these checks pins that no line feed closes the file.
        QVERIFY(bytes.contains("\n  \"version\": 1,\n"));
        QVERIFY(bytes.contains("文本"));  // non-ASCII as it is
        QVERIFY(!bytes.endsWith('\n'));
        const Json file = read_json(store.path());
        QCOMPARE(
            keys_of(file), (std::vector<std::string> {"version", "categories", "prompts", "settings", "updated_at"}));
        QCOMPARE(file["updated_at"].get<qint64>(), written_at);
        QVERIFY(file["updated_at"].is_number_integer());
        // The default category now has order 5 and Zeta got order 1 when it was added, so Zeta is
        // written first although it stands second in memory.
        QCOMPARE(json_string(file["categories"][0]["id"]), u"z"_s);
        QCOMPARE(json_string(file["categories"][1]["id"]), u"default"_s);
        QCOMPARE(keys_of(file["categories"][0]),
            (std::vector<std::string> {"id", "name", "order", "created_at", "updated_at"}));
        QCOMPARE(keys_of(file["prompts"][0]),
            (std::vector<std::string> {"id", "category_id", "title", "text", "text_en", "image_path", "versions",
                "is_favorite", "created_at", "updated_at"}));
        // The prompt was made without naming a version, so this entry is the one upsert_prompt
        // creates by itself.
        QCOMPARE(keys_of(file["prompts"][0]["versions"][0]),
            (std::vector<std::string> {"id", "label", "text", "image_paths", "created_at", "updated_at"}));
        QCOMPARE(
            keys_of(file["settings"]), (std::vector<std::string> {"visible", "sort_mode", "show_favorites_first"}));
        QCOMPARE(json_string(file["settings"]["sort_mode"]), u"updated_desc"_s);
        QVERIFY(file["prompts"][0]["is_favorite"].is_boolean());
    }

    void reload_gives_the_same_library()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"t"_s, .text = u"one"_s, .favorite = true});
        store.add_prompt_version(store.prompts[0].id, u"Second"_s);
        store.settings.sort_mode = u"title_asc"_s;
        store.settings.visible = false;
        store.save();
        // Building a second store loads the file just saved, so the comparisons below cover both
        // writing and reading.
        PromptLibraryStore again;
        // Compared part by part, because the whole payload also carries updated_at, which need not
        // agree between two stores on the real clock.
        QVERIFY(again.to_payload()["prompts"] == store.to_payload()["prompts"]);
        QVERIFY(again.to_payload()["categories"] == store.to_payload()["categories"]);
        QCOMPARE(again.settings.sort_mode, u"title_asc"_s);
        QCOMPARE(again.settings.visible, false);
        // This setting was left at its default and has to come back as true, next to visible,
        // which was changed to false.
        QCOMPARE(again.settings.show_favorites_first, true);
    }

    // Hand-edited files: what the store saves reads back as the same library,
    // and saving that again writes the same bytes.
    void saved_file_reads_back_the_same_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("category_names");  // in written order
        // The category without an order sorts where 0 would: -5, then z, then 1 gives n, z, m.
        QTest::newRow("negative order before a category without one")
            << QByteArray(R"({"categories": [{"name": "z"}, {"name": "n", "order": -5}, {"name": "m", "order": 1}]})")
            << QStringList {u"n"_s, u"z"_s, u"m"_s};
        // Two negative orders come out by value and not by position: c at -2, b at -1, then a
        // without an order, then d at 1 and e at 2.
        QTest::newRow("several negative orders")
            << QByteArray(R"({"categories": [{"name": "a"}, {"name": "b", "order": -1}, {"name": "c", "order": -2},
                 {"name": "d", "order": 1}, {"name": "e", "order": 2}]})")
            << QStringList {u"c"_s, u"b"_s, u"a"_s, u"d"_s, u"e"_s};
    }
    void saved_file_reads_back_the_same()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, category_names);
        test::TempDataDir data;
        QVERIFY(test::write_file(data.file(u"prompts.json"_s), content));
        // The clock stands still, so both stores stamp the same time. With a moving clock the byte
        // comparison at the end would fail on updated_at alone.
        const auto clock = [] { return qint64(1767225600000); };
        PromptLibraryStore first({}, clock);
        // Writes the hand-edited library in the store's own form. The later comparisons start from
        // these bytes and not from the row's content.
        first.save();
        const QByteArray saved = test::read_file(first.path());
        QStringList written;
        const Json file = read_json(first.path());
        for (const Json& category : file["categories"]) {
            written << QString::fromStdString(category["name"].get<std::string>());
        }
        QCOMPARE(written, category_names);
        PromptLibraryStore second({}, clock);
        // The second store has read the saved file, so equal payloads mean that an order filled in
        // or changed on the way out is read back unchanged.
        QVERIFY(second.to_payload() == first.to_payload());
        second.save();
        QCOMPARE(test::read_file(second.path()), saved);
    }

    void broken_file_is_set_aside_before_the_first_save_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The rows fail at different stages: the first is cut off, the second parses but has an
        // array at the top, and the third has the right shape but holds the bytes FF FE, which
        // cannot occur in UTF-8.
        QTest::newRow("not JSON") << QByteArray("{\"prompts\": [");
        QTest::newRow("not an object") << QByteArray("[1, 2]");
        QTest::newRow("not UTF-8") << QByteArray("{\"prompts\": [{\"text\": \"\xff\xfe\"}]}");
    }
    void broken_file_is_set_aside_before_the_first_save()
    {
        QFETCH(QByteArray, content);
        test::TempDataDir data;
        QVERIFY(test::write_file(data.file(u"prompts.json"_s), content));
        PromptLibraryStore store;
        QCOMPARE(store.categories.size(), 1);
        QVERIFY(store.prompts.isEmpty());
        // Loading starts with an empty library but leaves the unreadable file as it is and makes
        // no copy yet, so merely opening the store changes nothing on disk.
        QCOMPARE(test::read_file(store.path()), content);
        QVERIFY(corrupt_copies(data.data_dir()).isEmpty());
        // upsert_prompt saves by itself. This is the first write, so the old bytes have to be
        // copied aside before the new library takes their place.
        store.upsert_prompt({.text = u"new"_s});
        const QStringList copies = corrupt_copies(data.data_dir());
        QCOMPARE(copies.size(), 1);
        // The copy has to match byte for byte, including the row that is not valid UTF-8, so it
        // cannot have passed through text decoding.
        QCOMPARE(test::read_file(QDir(data.data_dir()).filePath(copies[0])), content);
        QVERIFY(read_json(store.path()).is_object());
        // Only once.
        store.upsert_prompt({.text = u"more"_s});
        QCOMPARE(corrupt_copies(data.data_dir()).size(), 1);
    }

    // Every repair shows in the store's records while the file keeps its original bytes, and no
    // corrupt copy appears, because the content is a valid JSON object with odd values and not an
    // unreadable file.
    void load_repairs_in_memory_only()
    {
        test::TempDataDir data;
        const QByteArray content
            = R"({"categories": [{"id": "a", "name": "A"}, {"id": "a", "name": "Again"}, {"id": "b", "name": "B"}],
 "prompts": [{"id": "p1", "category_id": "gone", "text": "first"},
             {"id": "p1", "category_id": "b", "text": "second"},
             {"id": "p2", "category_id": "b", "text": "other", "versions": [{"label": "only", "text": "x"}]}],
 "settings": {"visible": 0, "sort_mode": "  ", "show_favorites_first": "no", "extra": 1}})";
        QVERIFY(test::write_file(data.file(u"prompts.json"_s), content));
        PromptLibraryStore store;
        // Three categories are given and the second repeats the id "a". The first holder of an id
        // wins, which leaves A and B. The same rule drops the second "p1" below.
        QCOMPARE(store.categories.size(), 2);
        QCOMPARE(store.categories[0].name, u"A"_s);
        QCOMPARE(store.prompts.size(), 2);
        QCOMPARE(store.prompts[0].text, u"first"_s);
        QCOMPARE(store.prompts[0].category_id, u"a"_s);  // moved to the first category
        // The version came without an id and is numbered by the loader, so that it can be
        // addressed like any other.
        QCOMPARE(store.prompts[1].versions[0].id, u"v1"_s);
        // The number 0 counts as false here, whereas a blank sort mode and the word "no" are not
        // usable values and fall back to the defaults "updated_desc" and true.
        QCOMPARE(store.settings.visible, false);
        QCOMPARE(store.settings.sort_mode, u"updated_desc"_s);
        QCOMPARE(store.settings.show_favorites_first, true);
        QCOMPARE(test::read_file(store.path()), content);
        QVERIFY(corrupt_copies(data.data_dir()).isEmpty());
    }

    void replace_from_payload_saves()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        store.upsert_prompt({.text = u"old"_s});
        // The literal is valid JSON, so the optional can be dereferenced directly. Its prompt
        // names no category and therefore lands in the first one, "k".
        store.replace_from_payload(*parse_json(
            std::string_view(R"({"categories":[{"id":"k","name":"K"}],"prompts":[{"id":"n","text":"new"}]})")));
        QCOMPARE(store.prompts.size(), 1);
        QCOMPARE(store.prompts[0].category_id, u"k"_s);
        // No save is called after the replacement, so finding "n" in a freshly loaded store shows
        // that replace_from_payload wrote the file itself.
        PromptLibraryStore again;
        QCOMPARE(again.prompts.size(), 1);
        QCOMPARE(again.prompts[0].id, u"n"_s);
        // Anything but an object replaces the library with an empty one.
        store.replace_from_payload(Json::array());
        QCOMPARE(store.categories.size(), 1);
        QCOMPARE(store.categories[0].id, u"default"_s);
        QVERIFY(store.prompts.isEmpty());
    }

    void refused_write_leaves_the_file()
    {
        test::TempDataDir data;
        {
            // The inner block ends this store's life before the file is read, so the bytes kept
            // for comparison are its final ones.
            PromptLibraryStore store;
            store.upsert_prompt({.text = u"kept"_s});
        }
        const QByteArray before = test::read_file(data.file(u"prompts.json"_s));
        // A folder where the temporary file would go makes the write fail.
        QVERIFY(QDir().mkpath(data.file(u"blocked/prompts.json"_s)));
        // The store's path is itself a folder here. Building the store on it does not throw; the
        // error comes from the first change that has to be saved.
        PromptLibraryStore blocked(data.file(u"blocked/prompts.json"_s));
        QVERIFY_THROWS_EXCEPTION(PromptLibraryError, blocked.upsert_prompt({.text = u"x"_s}));
        QCOMPARE(test::read_file(data.file(u"prompts.json"_s)), before);
    }

    void background_writes_end_with_the_newest_library()
    {
        test::TempDataDir data;
        FakeClock clock;
        PromptLibraryStore store({}, clock.clock());
        // From here on a change hands its bytes to the writer instead of writing them before it
        // returns, so the file may lag behind the store until flush_writes.
        store.write_in_background();
        QVERIFY(store.background_writer());
        QString id;
        // Each round makes two changes, a new prompt and then new text for its v1, so 60 states
        // pass through the writer. The last one has "typed 29" as the text of the thirtieth
        // prompt.
        for (int i = 0; i < 30; ++i) {
            id = store.upsert_prompt({.text = u"prompt %1"_s.arg(i)}).id;
            store.update_prompt_version(id, u"v1"_s, u"typed %1"_s.arg(i), std::nullopt);
        }
        // Waits for the outstanding writes. Without it the file read below could still hold an
        // earlier state.
        store.flush_writes();
        // Many saves were handed over while earlier ones ran; the file ends on the last.
        const Json payload = read_json(store.path());
        QCOMPARE(int(payload["prompts"].size()), 30);
        QVERIFY(payload["prompts"][29]["versions"][0]["text"] == Json("typed 29"));
        PromptLibraryStore again({}, clock.clock());
        QCOMPARE(again.prompts.size(), 30);
        // The prompt's own text is checked here and the version's text above: an edit of v1 also
        // sets the text of the prompt.
        QCOMPARE(again.prompts.last().text, u"typed 29"_s);
    }

    void background_write_refused_is_told_by_flush()
    {
        test::TempDataDir data;
        QVERIFY(QDir().mkpath(data.file(u"blocked/prompts.json"_s)));
        PromptLibraryStore blocked(data.file(u"blocked/prompts.json"_s));
        blocked.write_in_background();
        blocked.upsert_prompt({.text = u"x"_s});  // handed over, no throw here
        // In the background mode a failed write is kept until someone asks, so a caller that needs
        // to know whether the data reached the disk has to flush and be ready for the exception.
        QVERIFY_THROWS_EXCEPTION(PromptLibraryError, blocked.flush_writes());
        // The folder standing at the path is still there: the failed write did not remove or
        // replace it.
        QVERIFY(QFileInfo(blocked.path()).isDir());
    }

    void dropping_the_store_writes_its_last_library()
    {
        test::TempDataDir data;
        {
            PromptLibraryStore store;
            // With a background writer the last change may still be waiting when the store goes
            // away, so the destructor has to finish it. Losing it would leave fewer than five
            // prompts in the file.
            store.write_in_background();
            for (int i = 0; i < 5; ++i) {
                store.upsert_prompt({.text = u"kept %1"_s.arg(i)});
            }
        }  // as at quit: no flush asked for
        PromptLibraryStore again;
        QCOMPARE(again.prompts.size(), 5);
        QCOMPARE(again.prompts.last().text, u"kept 4"_s);
    }

    void categories()
    {
        test::TempDataDir data;
        FakeClock clock;
        PromptLibraryStore store({}, clock.clock());
        // A library keeps at least one category, since prompts without a usable category are put
        // into the first one.
        QVERIFY(!store.delete_category(u"default"_s));  // the last category stays

        // The name is trimmed and the id is generated. The order is 1, one after the default
        // category's 0.
        const PromptCategory work = store.upsert_category(u" Work "_s);
        QVERIFY(work.id.startsWith(u"cat_"));
        QCOMPARE(work.name, u"Work"_s);
        QCOMPARE(work.order, 1);
        // Same name in another case renames, no second category.
        const PromptCategory renamed = store.upsert_category(u"work"_s);
        QCOMPARE(renamed.id, work.id);
        QCOMPARE(renamed.name, u"work"_s);
        QCOMPARE(store.categories.size(), 2);
        // Full case folding: STRASSE and straße are one name.
        const PromptCategory street = store.upsert_category(u"straße"_s);
        // Both spellings fold to "strasse", so the second call finds the existing category and the
        // count stays at three.
        QCOMPARE(store.upsert_category(u"STRASSE"_s).id, street.id);
        QCOMPARE(store.categories.size(), 3);
        // By id.
        QCOMPARE(store.upsert_category(u"Renamed"_s, street.id).name, u"Renamed"_s);
        // A blank name does not fail: it is replaced by a fixed placeholder name and makes a
        // category of its own, the fourth.
        QCOMPARE(store.upsert_category(u"  "_s).name, u"未命名分类"_s);
        QCOMPARE(store.categories.size(), 4);
        QCOMPARE(store.category_name(work.id), u"work"_s);
        QCOMPARE(store.category_name(u"nope"_s), QString());

        // Unlike upsert_category, renaming refuses a blank name, and it creates nothing for a
        // blank or unknown id.
        QVERIFY(!store.rename_category(work.id, u"  "_s));
        QVERIFY(!store.rename_category(u"  "_s, u"x"_s));
        QVERIFY(!store.rename_category(u"nope"_s, u"x"_s));
        // The id is trimmed before the lookup and the name before it is stored.
        QVERIFY(store.rename_category(u" "_s + work.id, u" Job "_s));
        QCOMPARE(store.category_name(work.id), u"Job"_s);

        // Deleting the first category moves its prompts to the next one.
        const PromptItem prompt = store.upsert_prompt({.category_id = u"default"_s, .text = u"t"_s});
        // Taken before the deletion so that the new stamp can be compared with it. The moving
        // clock makes a later stamp strictly larger, which two readings of a real clock within one
        // millisecond would not be.
        const qint64 before = store.prompts[0].updated_at;
        QVERIFY(!store.delete_category(u"nope"_s));
        QVERIFY(store.delete_category(u"default"_s));
        QCOMPARE(store.prompts[0].category_id, work.id);
        QVERIFY(store.prompts[0].updated_at > before);
        // A temporary store reads the file again: four categories less the deleted one. The
        // deletion was therefore saved and not only made in memory.
        QCOMPARE(PromptLibraryStore().categories.size(), 3);
        Q_UNUSED(prompt);
    }

    void upsert_prompt_rules()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        // An id that names no category becomes a category of that name.
        const PromptItem idea = store.upsert_prompt({.category_id = u"Ideas"_s, .text = u"t"_s});
        QVERIFY(idea.category_id.startsWith(u"cat_"));
        QCOMPARE(store.category_name(idea.category_id), u"Ideas"_s);
        // "ideas" is not an id, but its case-folded form equals the name of the category just
        // made, so that one is reused and no second is created.
        QCOMPARE(store.upsert_prompt({.category_id = u"ideas"_s, .text = u"u"_s}).category_id, idea.category_id);
        // Blank category: the first one.
        QCOMPARE(store.upsert_prompt({.text = u"v"_s}).category_id, u"default"_s);

        // The title is derived in steps: the first 40 characters of the text, otherwise the
        // English text, otherwise a fixed placeholder. Only allow_empty_title stops this and
        // leaves the title empty.
        const QString fifty = QString(50, u'x');
        QCOMPARE(store.upsert_prompt({.text = fifty}).title, QString(40, u'x'));
        QCOMPARE(store.upsert_prompt({.text = fifty, .allow_empty_title = true}).title, QString());
        QCOMPARE(store.upsert_prompt({.text_en = u"English"_s}).title, u"English"_s);
        const PromptItem untitled = store.upsert_prompt({});
        QCOMPARE(untitled.title, u"未命名提示词"_s);
        // Even a prompt made from nothing gets one version, so code that reads versions[0] after
        // upsert_prompt finds an entry.
        QCOMPARE(untitled.versions.size(), 1);
        QCOMPARE(untitled.versions[0].id, u"v1"_s);
        QCOMPARE(untitled.versions[0].label, u"V1"_s);
        QCOMPARE(untitled.is_favorite, false);

        // Updating keeps the title when none is given, replaces both texts.
        const PromptItem made = store.upsert_prompt(
            {.prompt_id = u"p1"_s, .title = u"Title"_s, .text = u"text"_s, .text_en = u"en"_s, .favorite = true});
        QCOMPARE(made.id, u"p1"_s);
        QCOMPARE(made.is_favorite, true);
        const qsizetype count = store.prompts.size();
        // The text is one space and is trimmed to nothing, so the first version takes the English
        // text instead. A title that is not given does not clear the old one, whereas a text that
        // is not given or blank does.
        const PromptItem updated = store.upsert_prompt({.prompt_id = u"p1"_s, .text = u" "_s, .text_en = u"only en"_s});
        QCOMPARE(store.prompts.size(), count);
        QCOMPARE(updated.title, u"Title"_s);
        QCOMPARE(updated.text, QString());
        QCOMPARE(updated.text_en, u"only en"_s);
        QCOMPARE(updated.versions[0].text, u"only en"_s);
        QCOMPARE(updated.is_favorite, true);  // not given: unchanged
        // An explicit false differs from leaving the field out: the line above kept the favourite
        // mark, and this call removes it.
        QCOMPARE(store.upsert_prompt({.prompt_id = u"p1"_s, .text = u"x"_s, .favorite = false}).is_favorite, false);
    }

    void prompt_operations()
    {
        test::TempDataDir data;
        FakeClock clock;
        PromptLibraryStore store({}, clock.clock());
        const PromptItem prompt = store.upsert_prompt({.prompt_id = u"p"_s, .text = u"base"_s});
        const PromptCategory other = store.upsert_category(u"Other"_s);

        QVERIFY(store.toggle_favorite(u"p"_s));
        // The result is the new state, so false can mean switched off as well as not found.
        QVERIFY(!store.toggle_favorite(u"p"_s));
        // The mark is off at this point, so a match would have returned true. The false therefore
        // shows that the space was not trimmed, unlike in the other calls of this test.
        QVERIFY(!store.toggle_favorite(u" p"_s));  // exact id

        QVERIFY(!store.update_prompt_meta(u"nope"_s));
        // Each argument is handled separately: the id and title are trimmed, the unknown category
        // is skipped, and the title and favourite mark are still applied.
        auto meta = store.update_prompt_meta(u" p "_s, u"missing"_s, u"  New  "_s, true);
        QVERIFY(meta);
        QCOMPARE(meta->category_id, u"default"_s);  // unknown category ignored
        QCOMPARE(meta->title, u"New"_s);
        QCOMPARE(meta->is_favorite, true);
        // An empty title that is given clears the title, whereas one left out keeps it. The
        // favourite argument is missing here and so is not changed.
        meta = store.update_prompt_meta(u"p"_s, other.id, u""_s);
        QCOMPARE(meta->category_id, other.id);
        QCOMPARE(meta->title, QString());

        QVERIFY(!store.delete_prompt(u"nope"_s));
        store.upsert_prompt({.prompt_id = u"gone"_s, .text = u"g"_s});
        QVERIFY(store.delete_prompt(u" gone "_s));
        QCOMPARE(PromptLibraryStore().prompts.size(), 1);
        Q_UNUSED(prompt);
    }

    void versions()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        store.upsert_prompt({.prompt_id = u"p"_s, .text = u"base"_s});
        QVERIFY(!store.add_prompt_version(u"nope"_s));
        // The first version holds number 1, so this one becomes v2. Its label is free text, and
        // its text starts empty instead of copying "base".
        const auto second = store.add_prompt_version(u"p"_s, u"Release 7"_s);
        QVERIFY(second);
        QCOMPARE(second->id, u"v2"_s);
        QCOMPARE(second->label, u"Release 7"_s);
        QCOMPARE(second->text, QString());
        // Numbering follows the largest number of any id or label.
        const auto next = store.add_prompt_version(u"p"_s);
        // The ids give 1 and 2 and the labels give 1 and 7. The largest is 7, so the next number
        // is 8 and v3 to v7 are passed over.
        QCOMPARE(next->id, u"v8"_s);
        QCOMPARE(next->label, u"V8"_s);

        QVERIFY(store.rename_prompt_version(u"p"_s, u"v8"_s, u" Final "_s));
        QCOMPARE(store.prompts[0].version(u"v8"_s).label, u"Final"_s);
        // A blank label is accepted for a version, unlike a blank name for a category.
        QVERIFY(store.rename_prompt_version(u"p"_s, u"missing"_s, u""_s));  // falls back to the first
        QCOMPARE(store.prompts[0].versions[0].label, QString());
        QVERIFY(!store.rename_prompt_version(u"nope"_s, u"v1"_s, u"x"_s));

        // v1 cannot be deleted while this prompt has it. The unknown v9 is refused as well:
        // deleting does not fall back to the first version as renaming does, so a wrong id removes
        // nothing.
        QVERIFY(!store.delete_prompt_version(u"p"_s, u"v1"_s));
        QVERIFY(!store.delete_prompt_version(u"p"_s, u"v9"_s));
        QVERIFY(store.delete_prompt_version(u"p"_s, u"v2"_s));
        QCOMPARE(store.prompts[0].versions.size(), 2);

        // A prompt whose only version is not v1 can lose it; v1 comes back from its text.
        store.replace_from_payload(*parse_json(
            std::string_view(R"({"prompts":[{"id":"q","text":"from text","versions":[{"id":"v2","text":"two"}]}]})")));
        QVERIFY(store.delete_prompt_version(u"q"_s, u"v2"_s));
        // A new store is loaded so that the check covers what is read from the file: the prompt
        // had lost its only version, and v1 is made from "from text", not from the deleted
        // version's "two".
        PromptLibraryStore again;
        QCOMPARE(again.prompts[0].versions.size(), 1);
        QCOMPARE(again.prompts[0].versions[0].id, u"v1"_s);
        QCOMPARE(again.prompts[0].versions[0].text, u"from text"_s);
    }

    void update_prompt_version_rules()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        store.upsert_prompt({.prompt_id = u"p"_s, .text = u"base"_s});
        store.add_prompt_version(u"p"_s);
        QVERIFY(!store.update_prompt_version(u"nope"_s, u"v1"_s, u"x"_s, std::nullopt));

        // The first five entries count before blanks are dropped; missing files stay as text.
        const QStringList sources = {u"  "_s, u"a"_s, u" b "_s, u"c"_s, u"d"_s, u"e"_s};
        auto updated = store.update_prompt_version(u"p"_s, u"v1"_s, u"  new text "_s, sources);
        QVERIFY(updated);
        // The sixth entry, "e", is cut off before the blank first one is dropped, so four images
        // remain and not five. The others are trimmed.
        QCOMPARE(updated->versions[0].image_paths, (QStringList {u"a"_s, u"b"_s, u"c"_s, u"d"_s}));
        // The prompt's own text and image follow its first version, so editing v1 sets both places
        // in one call.
        QCOMPARE(updated->image_path, u"a"_s);
        QCOMPARE(updated->versions[0].text, u"new text"_s);
        QCOMPARE(updated->text, u"new text"_s);

        // Another version leaves the prompt's own text and image alone.
        updated = store.update_prompt_version(
            u"p"_s, u"v2"_s, u"second"_s, QStringList {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s});
        QCOMPARE(updated->versions[1].image_paths.size(), MAX_PROMPT_VERSION_IMAGES);
        QCOMPARE(updated->versions[1].text, u"second"_s);
        QCOMPARE(updated->text, u"new text"_s);
        QCOMPARE(updated->image_path, u"a"_s);

        // Nothing given keeps text and images; an empty list clears the images.
        updated = store.update_prompt_version(u"p"_s, u"v1"_s, std::nullopt, QStringList {});
        QCOMPARE(updated->versions[0].text, u"new text"_s);
        QVERIFY(updated->versions[0].image_paths.isEmpty());
        // Clearing the images of the first version clears the prompt's own image too, so no path
        // to a removed image is left there.
        QCOMPARE(updated->image_path, QString());
        // An unknown version id edits the first version.
        updated = store.update_prompt_version(u"p"_s, u"v9"_s, u"first again"_s, std::nullopt);
        QCOMPARE(updated->versions[0].text, u"first again"_s);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("favorites");
        QTest::addColumn<QStringList>("ids");
        // The rank is each prompt's newest version: ver has max(50, 400) = 400, cat 300, fold 200
        // and title 100. The updated_at of fold is 0, so its created_at counts. The payload lists
        // them in the opposite order, so an unsorted answer would fail.
        QTest::newRow("everything, newest first")
            << QString() << u"all"_s << false << QStringList {u"ver"_s, u"cat"_s, u"fold"_s, u"title"_s};
        // The needle is trimmed and folded. It is found in a version's text for ver, in the
        // category's name for cat and in the title for title.
        QTest::newRow("ALPHA in any field")
            << u"  ALPHA "_s << u"all"_s << false << QStringList {u"ver"_s, u"cat"_s, u"title"_s};
        // An empty category means no filter, the same as "all" in the other rows.
        QTest::newRow("full case folding") << u"STRASSE"_s << QString() << false << QStringList {u"fold"_s};
        QTest::newRow("one substring, not words") << u"alpha beta"_s << u"all"_s << false << QStringList {u"title"_s};
        QTest::newRow("category filter") << u"alpha"_s << u"k"_s << false << QStringList {u"cat"_s};
        QTest::newRow("favourites only") << QString() << u"all"_s << true << QStringList {u"fold"_s};
        QTest::newRow("nothing") << u"zzz"_s << u"all"_s << false << QStringList {};
        // Needles of one or two bytes, which no byte triple describes.
        QTest::newRow("one byte") << u"W"_s << u"all"_s << false << QStringList {u"ver"_s};
        QTest::newRow("one byte, nowhere") << u"q"_s << u"all"_s << false << QStringList {};
        // "Beta" is the only place where t and a stand next to each other in this order; "Straße"
        // holds both letters but not the pair.
        QTest::newRow("two bytes") << u"ta"_s << u"all"_s << false << QStringList {u"title"_s};
        QTest::newRow("two bytes apart only") << u"hu"_s << u"all"_s << false << QStringList {};
        // The letter ß is two bytes before folding and becomes "ss", so the needle has to be
        // compared with folded text.
        QTest::newRow("one letter of two bytes") << u"SS"_s << u"all"_s << false << QStringList {u"fold"_s};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QString, category);
        QFETCH(bool, favorites);
        QFETCH(QStringList, ids);
        test::TempDataDir data;
        PromptLibraryStore store;
        store.replace_from_payload(*parse_json(std::string_view(R"({
  "categories": [{"id": "d", "name": "General"}, {"id": "k", "name": "Alpha things"}],
  "prompts": [
    {"id": "title", "category_id": "d", "title": "Alpha Beta", "text": "x", "versions": [{"text": "x", "updated_at": 100}]},
    {"id": "fold", "category_id": "d", "title": "Die Straße", "text": "y", "is_favorite": true,
     "versions": [{"text": "y", "updated_at": 0, "created_at": 200}]},
    {"id": "cat", "category_id": "k", "title": "t", "text": "z", "versions": [{"text": "z", "updated_at": 300}]},
    {"id": "ver", "category_id": "d", "title": "t", "text": "w",
     "versions": [{"text": "w", "updated_at": 50}, {"text": "uses ALPHA here", "updated_at": 400}]}
  ]})")));
        QStringList found;
        for (const PromptItem& prompt : store.search(query, category, favorites)) {
            found.append(prompt.id);
        }
        QCOMPARE(found, ids);
    }

    // Texts long enough to be scanned many places at a time: a match at
    // either end or across the edge of such a stretch is found, and a place
    // where only the needle's first and last letters fit is not a match.
    void search_in_long_texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        const QString x40 = QString(40, u'x');
        // The title and the text are searched as "t\n" + text: the first
        // byte of the text is the third of what is scanned.
        QTest::newRow("at the start") << u"meeting"_s + x40 + x40 << u"meeting"_s << true;
        // With "t\n" in front, 27 letters put the needle at bytes 29 to 35, so it lies on both
        // sides of offset 32.
        QTest::newRow("across the first stretch's edge")
            << QString(27, u'x') + u"meeting"_s + x40 << u"meeting"_s << true;
        // Two bytes in front and 29 letters put m at byte 31 and e at byte 32, the tightest split
        // across the same edge.
        QTest::newRow("two letters across the edge") << QString(29, u'x') + u"me"_s + x40 << u"me"_s << true;
        QTest::newRow("at the very end") << x40 + x40 + u"meeting"_s << u"meeting"_s << true;
        QTest::newRow("two letters at the very end") << x40 + x40 + u"me"_s << u"me"_s << true;
        // The text ends one letter too early. A scan that counted a match from the first letters
        // alone, or read on past the end, could give a wrong answer here.
        QTest::newRow("cut short at the end") << x40 + x40 + u"meetin"_s << u"meeting"_s << false;
        // Every byte triple of the needle is in the text, so only reading it tells.
        QTest::newRow("first and last letters fit, the middle does not")
            << u"meet "_s + x40 + u" eeting "_s + x40 + u"meating mee ting"_s + x40 << u"meeting"_s << false;
        // Each of the 30 repeats starts with the needle's first letter and fails at once, so the
        // scan has to carry on after many rejected places to reach the real match.
        QTest::newRow("after many false starts")
            << QString(u"mg "_s).repeated(30) + u"meeting"_s + x40 << u"meeting"_s << true;
        QTest::newRow("after many false starts, two letters")
            << QString(u"mx em "_s).repeated(20) + u"me"_s << u"me"_s << true;
        QTest::newRow("folded text, long") << x40 + u"会议纪要"_s + x40 << u"议纪"_s << true;
    }
    void search_in_long_texts()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(bool, found);
        test::TempDataDir data;
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"t"_s, .text = text});
        QCOMPARE(store.search(query).size(), found ? 1 : 0);
        // Typed on from its first letter, the answer is the same.
        QCOMPARE(store.search(query.left(1)).size(), 1);
        // The first letter occurs in the text of every row, even where the needle does not, so the
        // shorter search has one hit and the longer one runs again right after it.
        QCOMPARE(store.search(query).size(), found ? 1 : 0);
    }

    // A needle typed on from a shorter one is looked for only from where the
    // shorter one first occurred; every answer must still be a fresh search's.
    void typing_on_finds_what_a_fresh_search_finds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("typed");
        const QString x40 = QString(40, u'x');
        // Counted within the text, "me" first occurs at 0, "meet" at 43 and "meeting" at 88. The
        // start has to move forward as the needle grows, and "meetingz" must end with no hit.
        QTest::newRow("the longer needle occurs only later")
            << u"me "_s + x40 + u"meet "_s + x40 + u"meeting"_s
            << QStringList {u"m"_s, u"me"_s, u"mee"_s, u"meet"_s, u"meeti"_s, u"meeting"_s, u"meetingz"_s};
        QTest::newRow("at the same place")
            << x40 + u"meeting notes"_s + x40 << QStringList {u"me"_s, u"meet"_s, u"meeting"_s, u"meeting notes"_s};
        // "me" is at 41 but "xme" at 40. The longer needle grows at the front, so starting from
        // the place of "me" would miss it; only a needle that grows at its end may start there.
        QTest::newRow("the longer needle starts before the shorter one")
            << x40 + u"xmeet"_s + x40 << QStringList {u"me"_s, u"xme"_s, u"eet"_s, u"meet"_s};
        // "meetz" has no hit in either prompt. The next "meet" must find both again and not narrow
        // down the empty answer.
        QTest::newRow("gone, then back with another word")
            << u"meet "_s + x40 + u"meeting"_s << QStringList {u"meet"_s, u"meetz"_s, u"meet"_s, u"meeti"_s};
    }
    void typing_on_finds_what_a_fresh_search_finds()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, typed);
        test::TempDataDir data;
        PromptLibraryStore store;
        store.upsert_prompt({.title = u"t"_s, .text = text});
        // A second prompt stops matching at "meeti" while the first goes on, so the count shows
        // whether the prompts are followed separately.
        store.upsert_prompt({.title = u"t"_s, .text = u"meet"_s});
        for (const QString& needle : typed) {
            // Plain contains is enough, as the texts and needles are all lower case, and none of
            // the needles occurs in the shared title "t".
            const int expected = (text.contains(needle) ? 1 : 0) + (u"meet"_s.contains(needle) ? 1 : 0);
            QVERIFY2(store.search(needle).size() == expected, qPrintable(needle));
        }
    }

    // A needle is looked for only among the texts that hold both kinds of
    // its bytes (ASCII and beyond): each row's texts mix the kinds, and
    // every needle typed on must still get a fresh search's answer.
    void search_by_kinds_of_text_data()
    {
        QTest::addColumn<QStringList>("texts");  // the versions; the title is "t"
        QTest::addColumn<QStringList>("typed");
        // The last needle, "要 t", has its pieces in two different versions and no version holds it
        // as a whole, so this prompt must not match.
        QTest::newRow("English after a Chinese version") << QStringList {u"会议纪要"_s,
            u"the meeting notes"_s} << QStringList {u"m"_s, u"me"_s, u"meeting n"_s, u"会"_s, u"会议"_s, u"要 t"_s};
        QTest::newRow("both kinds in one version only") << QStringList {u"会议"_s, u"notes"_s,
            u"会议 notes"_s} << QStringList {u"会议 n"_s, u"议 no"_s, u"s 会"_s, u"notes"_s, u"议"_s};
        // Both kinds of bytes are present in the prompt, but no single version holds them side by
        // side, so knowing that both kinds occur is not enough for a match.
        QTest::newRow("both kinds, never together")
            << QStringList {u"会议"_s, u"notes"_s} << QStringList {u"会议 n"_s, u"s会"_s, u"议n"_s};
        QTest::newRow("typed on from ASCII into Chinese")
            << QStringList {u"xx me"_s, u"会 me 会议"_s} << QStringList {u"m"_s, u"me"_s, u"me 会"_s, u"e 会议"_s};
        QTest::newRow("typed on from Chinese into ASCII")
            << QStringList {u"会议 notes"_s, u"会议"_s} << QStringList {u"会"_s, u"会议"_s, u"会议 n"_s, u"会议 x"_s};
        // The full-width Ｍ folds to the full-width ｍ and not to the ASCII letter. "me" therefore
        // misses this prompt, while "ｍe" finds it.
        QTest::newRow("Chinese that folds to ASCII: none")
            << QStringList {u"会议"_s, u"Ｍeet"_s} << QStringList {u"m"_s, u"me"_s, u"ｍ"_s, u"ｍe"_s};
        // Letters beyond ASCII whose folded form is ASCII: the Kelvin sign
        // and the sharp s.
        QTest::newRow("folded into ASCII") << QStringList {u"\u212A\u212A"_s, u"ßß"_s,
            u"会议"_s} << QStringList {u"k"_s, u"kk"_s, u"ss"_s, u"sss"_s, u"ssss"_s, u"sssss"_s, u"会"_s};
        QTest::newRow("Latin letters beyond ASCII") << QStringList {u"Café crème"_s, u"naïve"_s}
                                                    << QStringList {u"caf"_s, u"café"_s, u"é c"_s, u"ï"_s, u"crè"_s};
    }
    void search_by_kinds_of_text()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, typed);
        test::TempDataDir data;
        PromptLibraryStore store;
        const PromptItem prompt = store.upsert_prompt({.title = u"t"_s, .text = texts.value(0)});
        for (qsizetype i = 1; i < texts.size(); ++i) {
            const std::optional<PromptVersion> version = store.add_prompt_version(prompt.id);
            // The first text went into v1 through upsert_prompt. Each further one needs a new
            // version first, whose generated id is then used to fill in the text.
            QVERIFY(version);
            QVERIFY(store.update_prompt_version(prompt.id, version->id, texts[i], std::nullopt));
        }
        // Another prompt of the other kinds, searched alongside.
        store.upsert_prompt({.title = u"其他"_s, .text = u"meeting 会议"_s});
        QStringList all_texts = texts;
        all_texts.append(u"t"_s);
        for (const QString& needle : typed) {
            bool expected = false;
            for (const QString& text : std::as_const(all_texts)) {
                // Each text is tested on its own and both sides are folded. "ßß" becomes "ssss",
                // so the needle "ssss" is expected to match and "sssss" is not.
                expected = expected || case_fold(text).contains(case_fold(needle));
            }
            const bool in_other = case_fold(u"其他\nmeeting 会议"_s).contains(case_fold(needle));
            // A prompt counts once however many of its texts match, so the expected size is the
            // sum of two yes-or-no answers.
            QVERIFY2(store.search(needle).size() == int(expected) + int(in_other), qPrintable(needle));
        }
    }

    // A library large enough to be read on several threads at once must
    // answer every key exactly as a plain case-folded "contains" does, in
    // the order of the newest version, also after prompts changed between
    // keys and when only some prompts are searched (a category).
    void large_library_answers_like_a_plain_search()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        const QStringList words = {u"meeting"_s, u"notes"_s, u"Meet"_s, u"me"_s, u"会议"_s, u"纪要"_s, u"STRASSE"_s,
            u"straße"_s, u"x"_s, u"minutes"_s, u"memo"_s, u"agenda"_s};
        // A fixed seed repeats the same sequence on each run, so a failing needle can be
        // reproduced. The 32-bit product wraps by design, and the shift drops the low bits, which
        // repeat quickly in a generator of this kind.
        quint32 seed = 7;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        const auto soup = [&] {
            QString text;
            const int count = 1 + int(next() % 40);
            for (int w = 0; w < count; ++w) {
                // About one word in three is followed by no space, so words run together, as in
                // "menotes", and needles also occur inside and across words.
                text += words[qsizetype(next() % quint32(words.size()))] + (next() % 3 ? u" "_s : QString());
            }
            return text;
        };
        const QString other_category = u"cat_other"_s;
        for (int i = 0; i < 6000; ++i) {
            PromptItem prompt;
            prompt.id = u"p%1"_s.arg(i);
            // Every fifth prompt, 1200 of the 6000, gets the other category and the rest get none.
            // No category record with that id is added, so no category name can take part in a
            // match.
            prompt.category_id = i % 5 == 0 ? other_category : QString();
            prompt.title = u"t%1"_s.arg(i);
            prompt.text = soup();
            // Newest versions spread out of position order, with ties.
            const auto version = [&](const QString& id, const QString& text) {
                PromptVersion made;
                made.id = id;
                made.text = text;
                // 12000 versions share 500 stamps, so many prompts have the same newest stamp and
                // the order among equals is tested too.
                made.updated_at = qint64(next() % 500);
                return made;
            };
            prompt.versions = {version(u"v1"_s, prompt.text), version(u"v2"_s, soup())};
            store.prompts.append(prompt);
        }
        // The prompts were put straight into the list, past upsert_prompt and its save, so the
        // store has to be told before it is searched.
        store.records_changed();

        const auto expected = [&](const QString& needle, const QString& category) {
            std::vector<std::pair<qint64, QString>> hits;
            for (const PromptItem& prompt : std::as_const(store.prompts)) {
                if (!category.isEmpty() && prompt.category_id != category) {
                    continue;
                }
                QStringList texts = {prompt.title, prompt.text, prompt.text_en};
                qint64 latest = 0;
                for (const PromptVersion& version : prompt.versions) {
                    texts.append(version.text);
                    // The same rule as in the store: a version whose updated_at is 0 counts with
                    // its created_at.
                    latest = std::max(latest, version.updated_at != 0 ? version.updated_at : version.created_at);
                }
                bool hit = false;
                for (const QString& text : std::as_const(texts)) {
                    hit = hit || case_fold(text).contains(case_fold(needle));
                }
                if (hit) {
                    hits.emplace_back(latest, prompt.id);
                }
            }
            // Only the stamps are compared and the sort is stable, so prompts with equal stamps
            // keep their position in the library. The search has to break ties in the same way.
            std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            QStringList ids;
            for (const auto& hit : hits) {
                ids.append(hit.second);
            }
            return ids;
        };
        const auto found = [&](const QString& needle, const QString& category) {
            QStringList ids;
            for (const PromptItem& prompt : store.search(needle, category.isEmpty() ? QString() : category)) {
                ids.append(prompt.id);
            }
            return ids;
        };
        // The list grows a needle, shortens it again, jumps to other words and ends with one that
        // starts inside a word. That covers going on from the last answer as well as having to
        // drop it.
        const QStringList typed
            = {u"m"_s, u"me"_s, u"mee"_s, u"meeting"_s, u"meeting n"_s, u"meeting notes"_s, u"meeting note"_s,
                u"meeting"_s, u"memo a"_s, u"会"_s, u"会议"_s, u"会议纪要"_s, u"ss"_s, u"strasse"_s, u"eeting no"_s};
        // The second round asks the same needles within 1200 prompts only, so answers found for
        // the whole library must not be handed out for the category.
        for (const QString& category : {QString(), other_category}) {
            for (const QString& needle : typed) {
                QVERIFY2(found(needle, category) == expected(needle, category), qPrintable(needle));
            }
        }
        // Prompts changed between two keys, one of them so that it matches
        // the longer needle only now.
        QVERIFY(found(u"meeting"_s, {}) == expected(u"meeting"_s, {}));
        // This prompt gains the words, while prompt 4000 below loses its texts and versions. Both
        // changes come after "meeting" was answered, so the longer needles cannot rely on that
        // list of hits.
        store.prompts[10].versions[1].text = u"the meeting notes agenda"_s;
        store.prompts[4000].title = u"no more"_s;
        store.prompts[4000].text.clear();
        store.prompts[4000].versions.clear();
        store.records_changed();
        for (const QString& needle : {u"meeting n"_s, u"meeting notes a"_s, u"meeting notes agenda"_s}) {
            QVERIFY2(found(needle, {}) == expected(needle, {}), qPrintable(needle));
        }
    }

    // The ids by position follow every change of the records; a list taken
    // before a change keeps the ids it had.
    void prompt_ids_follow_the_records()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        const PromptItem a = store.upsert_prompt({.title = u"a"_s});
        const PromptItem b = store.upsert_prompt({.title = u"b"_s});
        const QStringList before = store.prompt_ids();
        QCOMPARE(before, (QStringList {a.id, b.id}));
        QVERIFY(store.delete_prompt(a.id));
        // The new list lacks the deleted id, while the list taken earlier still has both: what
        // prompt_ids hands out does not change along with the store.
        QCOMPARE(store.prompt_ids(), QStringList {b.id});
        QCOMPARE(before, (QStringList {a.id, b.id}));
        // Changed in place and told.
        store.prompts[0].id = u"renamed"_s;
        store.records_changed();
        QCOMPARE(store.prompt_ids(), QStringList {u"renamed"_s});
        // records_changed wrote nothing, so loading brings back the id from the file and the name
        // "renamed" is gone. The ids have to follow the load as well.
        store.load();
        QCOMPARE(store.prompt_ids(), QStringList {b.id});
    }

    // Searches typed key by key reuse folded texts; these cases change the
    // library between searches and check that no stale answer survives.
    void search_sees_changes_between_searches()
    {
        test::TempDataDir data;
        // The moving clock gives each change a later stamp than the one before, which settles the
        // order where two prompts match.
        FakeClock clock;
        PromptLibraryStore store({}, clock.clock());
        const PromptItem a = store.upsert_prompt({.title = u"alpha"_s, .text = u"ab"_s});
        const PromptItem b = store.upsert_prompt({.title = u"beta"_s, .text = u"xyz"_s});
        const auto ids = [&](const QString& query) {
            QStringList found;
            for (const PromptItem& prompt : store.search(query)) {
                found.append(prompt.id);
            }
            return found;
        };
        QCOMPARE(ids(u"ab"_s), QStringList {a.id});
        // b did not hold "ab"; now its version does, before a longer query.
        store.update_prompt_version(b.id, u"v1"_s, u"has abc now"_s, std::nullopt);
        // "abc" extends the "ab" just asked, which only the first prompt answered. Looking only
        // through that answer would miss b, and a, with "ab" alone, has to drop out.
        QCOMPARE(ids(u"abc"_s), QStringList {b.id});
        // A direct edit of a record (the caller saves) is seen as well.
        store.prompts[0].versions[0].text = u"ABCD"_s;
        store.save();
        QCOMPARE(ids(u"abcd"_s), QStringList {a.id});
        // A category whose new name matches brings its prompts in.
        QCOMPARE(ids(u"abcde"_s), QStringList {});
        store.rename_category(store.categories[0].id, u"ABCDE stuff"_s);
        // Both prompts are in the renamed category. b comes first because its version was stamped
        // by the later edit, whereas the direct edit of a changed only the text and no stamp.
        QCOMPARE(ids(u"abcde"_s), (QStringList {b.id, a.id}));
        // A reload (new buffers, the same content) keeps answering alike.
        store.save();
        store.load();
        QCOMPARE(ids(u"has abc"_s), QStringList {b.id});
        // A line feed in the query spans the joined texts.
        QCOMPARE(ids(u"alpha\n"_s), QStringList {a.id});
        // A query typed again (after a Backspace) sees a change made since it was last answered.
        QCOMPARE(ids(u"xyz"_s), QStringList {});
        // "xyz" and "xy" are both answered with nothing here. After the next edit both have to
        // find a, so neither empty answer may be reused.
        QCOMPARE(ids(u"xy"_s), QStringList {});
        store.update_prompt_version(a.id, u"v1"_s, u"now xyz"_s, std::nullopt);
        QCOMPARE(ids(u"xyz"_s), QStringList {a.id});
        QCOMPARE(ids(u"xy"_s), QStringList {a.id});
    }

    // The file is written from each prompt's text as last written; after
    // any kind of change it must still be the whole payload written pretty.
    void written_text_is_the_payload()
    {
        test::TempDataDir data;
        // A fixed clock is needed because the bytes and the payload both carry a stamp and are
        // made one after the other; with a moving clock they would differ.
        PromptLibraryStore store({}, [] { return qint64(1767225600000); });
        // A failed comparison inside the lambda leaves only the lambda, so the test is marked as
        // failed but the later steps still run.
        const auto check
            = [&] { QCOMPARE(store.library_bytes(), dump_json_bytes(store.to_payload(), JsonStyle::Pretty)); };
        check();  // no prompts
        // The quotes here, and the line feed and backslash in the next prompt, have to be escaped
        // in the same way in the stored texts as in the full dump.
        store.upsert_category(u"Zweite \"Kategorie\""_s);
        const PromptItem a = store.upsert_prompt({.title = u"Erste\nZeile"_s, .text = u"Text mit \\ und 会议"_s});
        const PromptItem b = store.upsert_prompt({.title = u"B"_s, .text = u"b"_s, .favorite = true});
        check();
        store.update_prompt_version(a.id, u"v1"_s, u"neu"_s, std::nullopt);
        check();
        store.add_prompt_version(b.id, u"Zwei"_s);
        store.rename_prompt_version(b.id, u"v2"_s, u"  "_s);
        check();
        store.update_prompt_meta(a.id, std::nullopt, std::nullopt, true);
        check();
        // A change made in place by a caller.
        store.prompts[1].versions[0].image_paths = {u"https://example.com/x.png"_s};
        // records_changed is not called for the change above, so library_bytes has to notice by
        // itself that the text kept for this prompt is out of date.
        check();
        store.delete_prompt(a.id);
        check();
        store.save();
        store.load();
        check();
        // After the save and reload the file on disk is compared as well, so the bytes written are
        // the same as those library_bytes promises.
        QCOMPARE(test::read_file(store.path()), dump_json_bytes(store.to_payload(), JsonStyle::Pretty));
    }

    void warming_folds_ahead()
    {
        test::TempDataDir data;
        PromptLibraryStore store;
        for (int i = 0; i < 5; ++i) {
            store.upsert_prompt({.title = u"Prompt %1"_s.arg(i), .text = u"Ärger %1"_s.arg(i)});
        }
        // The argument limits how many prompts are folded in one call, and the result tells
        // whether all are done. Three of five leaves two, hence false; two more finish the work.
        QVERIFY(!store.warm_search_index(3));
        QVERIFY(store.warm_search_index(2));
        QVERIFY(store.warm_search_index(0));  // nothing left to fold
        // The query starts with a small ä and the stored text with a capital Ä, so the texts
        // folded in advance have to answer just like those folded during a search.
        QCOMPARE(store.search(u"ärger 4"_s).size(), 1);
    }

    // The quick folding of ASCII and caseless scripts must agree with full
    // case folding everywhere it is used instead of it.
    void quick_folding_agrees_with_full_folding()
    {
        const QList<std::pair<char16_t, char16_t>> ranges = {{0x0001, 0x007F}, {0x2000, 0x206F}, {0x2E80, 0xA4CF},
            {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF01, 0xFFEF}};
        for (const auto& [first, last] : ranges) {
            // A whole range goes into one string, so a single character folded differently fails
            // the comparison for that range.
            QString text;
            for (char32_t c = first; c <= last; ++c) {
                text.append(QChar(char16_t(c)));
            }
            QCOMPARE(QByteArray::fromStdString(fold_for_search(text)), case_fold(text).toUtf8());
        }
        // ß and µ lie outside the ranges above and change under full folding, ß to "ss" and µ to
        // the Greek letter. Mixed with full-width and Chinese text, they check that such a string
        // still gets the full result.
        QCOMPARE(fold_for_search(u"Straße ＡＢ µ 会议"_s), case_fold(u"Straße ＡＢ µ 会议"_s).toStdString());
    }
};

// Runs the tests without a GUI application. The moc output is included after it because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PromptStoreTest)
#include "test_prompt_library_store.moc"
