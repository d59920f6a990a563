// The assistant's prompt-library tools in a real main window and library:
// which prompt a record targets, the notes of every kind of record, verify
// judging the very prompt or category a record changed, images taken only
// through the library's own checks, a library that cannot be written, and
// the prompts tab never writing its older view over a tool's change.

#include "ai_tool_harness.h"
#include "core/prompt_library/prompt_library_store.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_list_view.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/prompt_title_line_edit.h"
#include "prompts/version_block.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

// A data table keeps its cells in QVariant, so ToolCall must be a declared metatype before
// addColumn and QFETCH can carry it. The macro specialises a template and therefore stands outside
// any namespace.
Q_DECLARE_METATYPE(zorv::ToolCall)

namespace {

// Two categories and five prompts in stored order; "Weekly report draft"
// comes before "Weekly report", which its title holds.
const QByteArray LIBRARY = R"({"version": 1,
  "categories": [{"id": "default", "name": "默认", "order": 0}, {"id": "cat_work", "name": "work", "order": 1}],
  "prompts": [
    {"id": "p1", "category_id": "cat_work", "title": "Weekly report draft", "text": "Draft of the week"},
    {"id": "p2", "category_id": "default", "title": "Straße", "text": "Wegbeschreibung"},
    {"id": "p3", "category_id": "default", "title": "Weekly report", "text": "Monday numbers", "text_en": "Numbers"},
    {"id": "p4", "category_id": "cat_work", "title": "Error budget", "text": "Spend wisely", "is_favorite": true},
    {"id": "p5", "category_id": "default", "title": "  Trimmed  ", "text": "t"}
  ]})";

// The one category left in a library cannot be deleted. The two rows that try it need this
// library, since LIBRARY has two categories and would allow the deletion.
const QByteArray ONLY_DEFAULT = R"({"version": 1, "categories": [{"id": "default", "name": "默认", "order": 0}],
  "prompts": []})";

// New ids are random: notes are compared with "<new>" in their place.
QStringList with_new_ids(QStringList notes)
{
    // Matches only the prefix and exactly twelve lowercase hex digits. The fixture's own ids, such
    // as cat_work and p3, stay in the notes, so a row still proves which existing item was hit.
    static const QRegularExpression fresh(u"\\b(prompt|cat)_[0-9a-f]{12}\\b"_s);
    for (QString& note : notes)
        note.replace(fresh, u"<new>"_s);
    return notes;
}

// Gives the bytes of a real, decodable PNG without touching the disk, for use as a file or inside
// a data address. The format is named in the save because a buffer has no file suffix to take it
// from.
QByteArray png_bytes(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The window's harness with a library written before the window starts.
std::unique_ptr<test::AiToolHarness> harness(const QByteArray& library = LIBRARY)
{
    // The folder exists once a harness does; the window then opens the library on first need.
    auto h = std::make_unique<test::AiToolHarness>();
    // An empty library argument leaves the folder without a prompts.json.
    if (!library.isEmpty())
        test::write_file(h->fixture.data().file(u"prompts.json"_s), library);
    return h;
}

QString library_path(test::AiToolHarness& h)
{
    return h.fixture.data().file(u"prompts.json"_s);
}

// Looks in the window's live store by exact id and gives null once the prompt is gone. The pointer
// leads into the store's own list, so ask again after each run instead of keeping it across a
// change.
const PromptItem* prompt(MainWindow& w, const QString& id)
{
    for (const PromptItem& item : w._prompt_store()->prompts) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

}  // namespace

// Qt Test runs each private slot and feeds it the rows of the slot of the same name ending in
// _data. Each test starts from its own harness, so no change leaks from one row or test into the
// next. Most hand records to the harness's run, then compare the notes, the verified flag and the
// error, and look at the store in memory or at a second store read from the file.
class MainWindowAiPromptsTest final : public QObject
{
    Q_OBJECT

private slots:
    // The rows follow the order of precedence: id, exact title, then contained title. An empty
    // "found" means that no prompt may be returned.
    void finder_data()
    {
        QTest::addColumn<QString>("prompt_id");
        QTest::addColumn<QString>("match_title");
        QTest::addColumn<QString>("found");
        // The title alone would give p3; a known id settles the matter before titles are looked
        // at.
        QTest::newRow("id first") << u"p4"_s << u"Weekly report"_s << u"p4"_s;
        // An id that matches nothing does not end the search: the title is still tried, and
        // matches p3 whatever its letter case.
        QTest::newRow("unknown id falls to the title") << u"p9"_s << u"weekly report"_s << u"p3"_s;
        // p1, "Weekly report draft", is stored first and also holds the words. A single pass that
        // accepted contained titles would stop there and change the wrong prompt.
        QTest::newRow("exact title beats an earlier one holding it") << QString() << u"WEEKLY REPORT"_s << u"p3"_s;
        // Case folding turns "ß" into "ss", so both sides become "strasse". Lowercasing alone
        // would leave "straße" and miss.
        QTest::newRow("full case folding") << QString() << u"STRASSE"_s << u"p2"_s;
        // The stored title has two spaces on each side and the request one; neither counts.
        QTest::newRow("trimmed on both sides") << QString() << u" trimmed "_s << u"p5"_s;
        QTest::newRow("contained") << QString() << u"budget"_s << u"p4"_s;
        // Both p1 and p3 hold the word and neither equals it, so stored order decides.
        QTest::newRow("contained, first in stored order") << QString() << u"weekly"_s << u"p1"_s;
        QTest::newRow("no match") << QString() << u"Quarterly"_s << QString();
        // Blank text is contained in every title once trimmed. It has to count as no request, or
        // the first prompt would be hit.
        QTest::newRow("nothing to match") << u"  "_s << u"  "_s << QString();
    }
    void finder()
    {
        QFETCH(QString, prompt_id);
        QFETCH(QString, match_title);
        QFETCH(QString, found);
        auto h = harness();
        const PromptItem* item = h->w()._find_prompt_for_ai(prompt_id, match_title);
        // A null result becomes an empty string, so that rows with and without a match share one
        // comparison.
        QCOMPARE(item ? item->id : QString(), found);
    }

    // Each row holds one record, the exact notes it must produce, and what the run must report.
    // The error is sometimes the note itself and sometimes verify's own wording, so the two are
    // spelled out separately.
    void records_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<ToolCall>("record");
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("error");
        // Each concrete record converts to ToolCall here, giving the column a single type. The
        // defaults describe a run that succeeds on LIBRARY, so only failing rows and other
        // libraries spell out the rest.
        const auto row = [](const char* name, const ToolCall& record, const QStringList& notes, bool verified = true,
                             const QString& error = {}, const QByteArray& library = LIBRARY) {
            QTest::newRow(name) << library << record << notes << verified << error;
        };

        // The id cat_work in the note shows that the stored "work" was found and no second
        // category made, while the name keeps the spelling of the request.
        row("category in another letter case", AddPromptCategoryTool {.name = u"Work"_s},
            {u"Added prompt category: Work (cat_work)"_s});
        row("new category", AddPromptCategoryTool {.name = u"Travel"_s}, {u"Added prompt category: Travel (<new>)"_s});
        // A blank name leaves nothing to do. That is reported as no change, yet the run still
        // counts as verified.
        row("category without a name", AddPromptCategoryTool {.name = u"  "_s}, {u"No prompt change was applied."_s});
        row("delete category naming none", DeletePromptCategoryTool {}, {u"No prompt change was applied."_s});
        row("delete category by name", DeletePromptCategoryTool {.name = u"WORK"_s},
            {u"Deleted prompt category: work"_s});
        row("delete category by id", DeletePromptCategoryTool {.category_id = u"cat_work"_s},
            {u"Deleted prompt category: work"_s});
        // The category exists but is the last one, so the deletion is refused and verify finds it
        // still there. The error therefore differs from the note.
        row("delete the only category", DeletePromptCategoryTool {.name = u"默认"_s},
            {u"Prompt category not found or cannot delete: 默认"_s}, false, u"prompt category still exists: 默认"_s,
            ONLY_DEFAULT);
        // Asked by id, the note still shows the category's name, while verify's error repeats the
        // id that was given.
        row("delete the only category by id", DeletePromptCategoryTool {.category_id = u"default"_s},
            {u"Prompt category not found or cannot delete: 默认"_s}, false, u"prompt category still exists: default"_s,
            ONLY_DEFAULT);
        // Here nothing is left over for verify to find, so the error is the note itself and not
        // the "still exists" wording.
        row("delete an unknown category", DeletePromptCategoryTool {.category_id = u"cat_nope"_s},
            {u"Prompt category not found or cannot delete: cat_nope"_s}, false,
            u"Prompt category not found or cannot delete: cat_nope"_s);
        row("delete an unknown category name", DeletePromptCategoryTool {.name = u"Travel"_s},
            {u"Prompt category not found or cannot delete: Travel"_s}, false,
            u"Prompt category not found or cannot delete: Travel"_s);

        row("add to a named category",
            AddPromptTool {.title = u"Weekly plan"_s, .text = u"Plan the week"_s, .category = u"Work"_s},
            {u"Added prompt: Weekly plan | category=Work | id=<new>"_s});
        row("add to a new category",
            AddPromptTool {.title = u"Packing list"_s, .text = u"x"_s, .category = u"Travel"_s},
            {u"Added prompt: Packing list | category=Travel | id=<new>"_s});
        // An unknown category id does not refuse the prompt; it lands in the default category. The
        // record also has no text, which is accepted.
        row("add with an unknown category id", AddPromptTool {.title = u"Loose"_s, .category_id = u"cat_nope"_s},
            {u"Added prompt: Loose | category=默认 | id=<new>"_s});
        // Words of a title never fail a run.
        row("add a title that says error", AddPromptTool {.title = u"Error log failed"_s, .text = u"t"_s},
            {u"Added prompt: Error log failed | category=默认 | id=<new>"_s});
        // Titles need not be unique. The fresh id shows that p3, whose title is the same apart
        // from case, was not overwritten.
        row("add with a title already taken", AddPromptTool {.title = u"weekly report"_s, .text = u"Another"_s},
            {u"Added prompt: weekly report | category=默认 | id=<new>"_s});

        // No title equals "draft", so the contained match leads to p1.
        row("update by a contained title", UpdatePromptTool {.match_title = u"draft"_s, .text = u"New draft"_s},
            {u"Updated prompt: Weekly report draft | category=work | id=p1"_s});
        row("update a title that says error", UpdatePromptTool {.match_title = u"error budget"_s, .text = u"Less"_s},
            {u"Updated prompt: Error budget | category=work | id=p4"_s});
        // p1 starts in cat_work. An unknown category id moves it to the default category; it does
        // not leave it where it was.
        row("update into an unknown category id", UpdatePromptTool {.prompt_id = u"p1"_s, .category_id = u"x"_s},
            {u"Updated prompt: Weekly report draft | category=默认 | id=p1"_s});
        // When the record names a category, the note repeats that spelling, here "WORK". Without
        // one, as in the rows above, it shows the stored name "work".
        row("update into a named category", UpdatePromptTool {.prompt_id = u"p2"_s, .category = u"WORK"_s},
            {u"Updated prompt: Straße | category=WORK | id=p2"_s});
        row("update with a new title only", UpdatePromptTool {.prompt_id = u"p3"_s, .title = u"Weekly summary"_s},
            {u"Updated prompt: Weekly summary | category=默认 | id=p3"_s});
        // Another prompt already has the new title: verify checks the one changed.
        row("update to a title another prompt has",
            UpdatePromptTool {.prompt_id = u"p3"_s, .title = u"STRASSE"_s, .text = u"Neue Zahlen"_s},
            {u"Updated prompt: STRASSE | category=默认 | id=p3"_s});
        row("update the favourite", UpdatePromptTool {.match_title = u"Weekly report"_s, .is_favorite = true},
            {u"Updated prompt: Weekly report | category=默认 | id=p3"_s});
        // The note comes from applying the record and the error from verify, which words a missing
        // target in its own way. For a missing prompt to delete, further down, both texts are the
        // same.
        row("update a missing prompt", UpdatePromptTool {.match_title = u"Quarterly"_s, .text = u"x"_s},
            {u"Prompt not found: Quarterly"_s}, false, u"prompt missing after update: Quarterly"_s);

        // The exact title is deleted; a longer title holding it stays, and that is done.
        row("delete while a longer title holds it", DeletePromptTool {.match_title = u"Weekly report"_s},
            {u"Deleted prompt: Weekly report | id=p3"_s});
        row("delete by id", DeletePromptTool {.prompt_id = u"p2"_s}, {u"Deleted prompt: Straße | id=p2"_s});
        row("delete a missing prompt", DeletePromptTool {.match_title = u"Quarterly"_s},
            {u"Prompt not found: Quarterly"_s}, false, u"Prompt not found: Quarterly"_s);

        // Without a favourite value the flag is inverted: p4 is stored as a favourite and ends as
        // False.
        row("favourite flips", TogglePromptFavoriteTool {.match_title = u"error BUDGET"_s},
            {u"Updated prompt favorite: Error budget | favorite=False | id=p4"_s});
        row("favourite set", TogglePromptFavoriteTool {.prompt_id = u"p3"_s, .favorite = true},
            {u"Updated prompt favorite: Weekly report | favorite=True | id=p3"_s});
        // An explicit value is set, not flipped. p4 is already a favourite, and a flip would have
        // ended as False.
        row("favourite set as it is", TogglePromptFavoriteTool {.prompt_id = u"p4"_s, .favorite = true},
            {u"Updated prompt favorite: Error budget | favorite=True | id=p4"_s});
        row("favourite by a contained title", TogglePromptFavoriteTool {.match_title = u"weekly"_s, .favorite = false},
            {u"Updated prompt favorite: Weekly report draft | favorite=False | id=p1"_s});
        row("favourite of a missing prompt", TogglePromptFavoriteTool {.match_title = u"Quarterly"_s},
            {u"Prompt not found: Quarterly"_s}, false, u"prompt missing after favorite update: Quarterly"_s);
    }
    void records()
    {
        QFETCH(QByteArray, library);
        QFETCH(ToolCall, record);
        QFETCH(QStringList, notes);
        QFETCH(bool, verified);
        QFETCH(QString, error);
        auto h = harness(library);
        // Read before the run, since a record without effect must leave these very bytes.
        const QByteArray before = test::read_file(library_path(*h));
        const ToolExecutionResult result = h->run(record);
        QCOMPARE(with_new_ids(result.notes), notes);
        // The whole file is compared, so even a needless save that wrote the same content in
        // another layout would show.
        if (notes == QStringList {u"No prompt change was applied."_s})
            QCOMPARE(test::read_file(library_path(*h)), before);
        // The error is compared before the flag: a QCOMPARE that fails ends the test, and the text
        // says more than a bare false.
        QCOMPARE(result.error, error);
        QCOMPARE(result.verified, verified);
        // Memory and the file agree after every record.
        PromptLibraryStore reread(library_path(*h));
        // Only the counts are compared here, which catches an addition or deletion that stayed in
        // memory. The values of single fields are checked in the tests below.
        QCOMPARE(reread.prompts.size(), h->w()._prompt_store()->prompts.size());
        QCOMPARE(reread.categories.size(), h->w()._prompt_store()->categories.size());
    }

    void changes_land_on_the_prompt_resolved()
    {
        auto h = harness();
        MainWindow& w = h->w();
        // Four records in one run, each aimed at a different prompt, so that every effect can be
        // read off its own target afterwards.
        ToolExecutionResult result = h->run(ToolCalls {
            UpdatePromptTool {.prompt_id = u"p3"_s, .title = u"Weekly summary"_s},
            UpdatePromptTool {.prompt_id = u"p1"_s, .text = u"New draft"_s, .is_favorite = true},
            DeletePromptTool {.match_title = u"Straße"_s},
            TogglePromptFavoriteTool {.match_title = u"error budget"_s},
        });
        QVERIFY2(result.verified, qPrintable(result.error));
        // A new title alone keeps the texts; a new text leaves the title.
        QCOMPARE(prompt(w, u"p3"_s)->title, u"Weekly summary"_s);
        QCOMPARE(prompt(w, u"p3"_s)->text, u"Monday numbers"_s);
        QCOMPARE(prompt(w, u"p3"_s)->text_en, u"Numbers"_s);
        QCOMPARE(prompt(w, u"p1"_s)->title, u"Weekly report draft"_s);
        // LIBRARY stores p1 with a plain text and no versions. The new text must also be what the
        // first version holds.
        QCOMPARE(prompt(w, u"p1"_s)->versions.first().text, u"New draft"_s);
        QVERIFY(prompt(w, u"p1"_s)->is_favorite);
        QVERIFY(!prompt(w, u"p2"_s));
        // p4 was stored as a favourite, so a toggle without a value turns it off.
        QVERIFY(!prompt(w, u"p4"_s)->is_favorite);

        // Deleting a category moves its prompts to the first one left.
        result = h->run(DeletePromptCategoryTool {.name = u"work"_s});
        QVERIFY(result.verified);
        QCOMPARE(prompt(w, u"p1"_s)->category_id, u"default"_s);
        PromptLibraryStore reread(library_path(*h));
        // One of two categories is left. Four of five prompts remain because only p2 was deleted:
        // losing its category does not delete a prompt.
        QCOMPARE(reread.categories.size(), 1);
        QCOMPARE(reread.prompts.size(), 4);
    }

    // The prompt has no text of its own, only one in its first version. An update that carries
    // just a title must not take the absent text for an empty one and write it over "Only here".
    void a_text_kept_only_in_the_first_version_stays()
    {
        auto h = harness(R"({"version": 1, "categories": [{"id": "default", "name": "默认"}],
            "prompts": [{"id": "p1", "title": "Old", "versions": [{"id": "v1", "text": "Only here"}]}]})");
        const ToolExecutionResult result = h->run(UpdatePromptTool {.prompt_id = u"p1"_s, .title = u"New"_s});
        QVERIFY(result.verified);
        QCOMPARE(prompt(h->w(), u"p1"_s)->versions.first().text, u"Only here"_s);
    }

    // A source starting with "file:" names a file made in a folder outside the library, and "data"
    // stands for an address built in the test. The others are handed over as they are.
    void images_only_through_the_library_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("stored");
        QTest::newRow("image file") << u"file:image.png"_s << true;
        QTest::newRow("data address") << u"data"_s << true;
        QTest::newRow("web address") << u"https://img.example/cat.png"_s << true;
        // The suffix says PNG but the content is plain text, so a check of the name alone would
        // let it through.
        QTest::newRow("file that is no image") << u"file:notes.png"_s << false;
        QTest::newRow("image file over 5 MiB") << u"file:huge.bmp"_s << false;
        QTest::newRow("missing file") << u"file:missing.png"_s << false;
        // Differs from the accepted web address only in its scheme.
        QTest::newRow("other scheme") << u"ftp://img.example/cat.png"_s << false;
    }
    void images_only_through_the_library()
    {
        QFETCH(QString, source);
        QFETCH(bool, stored);
        auto h = harness();
        QTemporaryDir outside;
        QString path = source;
        if (source.startsWith(u"file:"_s)) {
            // Cuts off the five characters of "file:", so "file:image.png" becomes image.png in
            // the temporary folder. No branch below writes missing.png, which is how that row gets
            // its missing file.
            path = outside.filePath(source.mid(5));
            if (source.endsWith(u"image.png"_s))
                QVERIFY(test::write_file(path, png_bytes(8)));
            else if (source.endsWith(u"notes.png"_s))
                QVERIFY(test::write_file(path, "not a picture"));
            else if (source.endsWith(u"huge.bmp"_s)) {
                // BMP stores the pixels uncompressed: even at three bytes each, 1400 x 1400 gives
                // 5,880,000 bytes, above the 5,242,880 of 5 MiB. A PNG in one colour would shrink
                // far below the limit.
                QImage big(1400, 1400, QImage::Format_RGB32);
                big.fill(Qt::blue);
                QVERIFY(big.save(path, "BMP"));
                QVERIFY(QFileInfo(path).size() > MAX_PROMPT_IMAGE_BYTES);
            }
        } else if (source == u"data") {
            path = u"data:image/png;base64,"_s + QString::fromLatin1(png_bytes(4).toBase64());
        }
        const ToolExecutionResult result
            = h->run(AddPromptTool {.title = u"Picture"_s, .text = u"t"_s, .image_path = path});
        // A refused image does not fail the run. The prompt is still added, and only the image
        // part of its note is left out.
        QVERIFY(result.verified);
        QCOMPARE(result.notes.size(), 1);
        const QString note = result.notes.first();
        const PromptItem& added = h->w()._prompt_store()->prompts.last();
        QCOMPARE(added.title, u"Picture"_s);
        QCOMPARE(note.contains(u" | image="_s), stored);
        if (!stored) {
            QVERIFY(added.image_path.isEmpty());
            // The path can be held by the prompt and by its first version; a refused one may be in
            // neither.
            QVERIFY(added.versions.first().image_paths.isEmpty());
            return;
        }
        QVERIFY(note.endsWith(u" | image="_s + added.image_path));
        if (source.startsWith(u"https"_s)) {
            // A web address is kept exactly as given, while files and data addresses end up as
            // copies.
            QCOMPARE(added.image_path, source);
        } else {
            // A copy in the library's own folder, never the outside path.
            QCOMPARE(QFileInfo(added.image_path).absolutePath(),
                QFileInfo(h->fixture.data().file(u"prompt_images"_s)).absoluteFilePath());
            QVERIFY(QFileInfo::exists(added.image_path));
        }
    }

    // The library file is on disk, yet the window must not open it for records of other tools.
    // has_prompt_store is asked instead of _prompt_store, because the latter opens the library on
    // first need and would spoil the check.
    void nothing_for_the_library_makes_no_library()
    {
        auto h = harness();
        MainWindow& w = h->w();
        QVERIFY(!w.has_prompt_store());
        const QStringList notes = w._apply_ai_prompt_actions(ToolCalls {UpdateAppSettingsTool {.decimal_places = 2}});
        QCOMPARE(notes, QStringList {u"No prompt change was applied."_s});
        QVERIFY(!w.has_prompt_store());
        // With no prompt record there is nothing to judge, so verify answers true with an empty
        // error.
        QCOMPARE(w._verify_ai_prompt_actions(ToolCalls {UndoCommitTool {}}), std::pair(true, QString()));
        QVERIFY(!w.has_prompt_store());
        // The first prompt record opens it.
        h->run(AddPromptCategoryTool {.name = u"Travel"_s});
        QVERIFY(w.has_prompt_store());
    }

    void a_library_that_cannot_be_written_is_the_runs_error()
    {
        auto h = harness();
        MainWindow& w = h->w();
        // The tab is opened before anything is put in the way, so the same page that listed the
        // five prompts has to follow after the refused save.
        w._switch_tab(u"prompts"_s);
        const QByteArray before = test::read_file(library_path(*h));
        // Something in the way of the image folder: every save is refused.
        QVERIFY(test::write_file(h->fixture.data().file(u"prompt_images"_s), "in the way"));

        const ToolExecutionResult result = h->run(AddPromptTool {.title = u"Weekly plan"_s, .text = u"x"_s});
        QVERIFY(!result.verified);
        QVERIFY2(result.error.startsWith(u"Could not create the prompt image folder"_s), qPrintable(result.error));
        QCOMPARE(test::read_file(library_path(*h)), before);
        // Memory and the tab follow the file again.
        QCOMPARE(w._prompt_store()->prompts.size(), 5);
        // The count alone could hide a swapped entry, so the refused title is looked up as well.
        QVERIFY(!w._find_prompt_for_ai({}, u"Weekly plan"_s));
        QCOMPARE(w._prompt_page->listed_prompt_ids().size(), 5);

        // The first refusal concerned an added prompt, this one a field of an existing prompt. p3
        // was no favourite, and the flip must not survive in memory when the save fails.
        const ToolExecutionResult toggle = h->run(TogglePromptFavoriteTool {.prompt_id = u"p3"_s});
        QVERIFY(!toggle.verified);
        QVERIFY(!prompt(w, u"p3"_s)->is_favorite);
    }

    void the_prompts_tab_shows_the_change_and_keeps_what_was_typed()
    {
        auto h = harness();
        MainWindow& w = h->w();
        w._switch_tab(u"prompts"_s);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        PromptLibraryPage* page = w._prompt_page;
        QVERIFY(page);
        // The row number is p3's place among the ids the page lists, since the list is filtered
        // and sorted by the page and not by the test.
        page->prompt_list->setCurrentIndex(
            page->prompt_list->model()->index(int(page->listed_prompt_ids().indexOf(u"p3"_s)), 0));
        QCOMPARE(page->editor_prompt_id(), u"p3"_s);

        // Types as a user would, through mouse and key events, so the page's own handling of
        // pending edits is at work. The block is looked up on each call because a change by the
        // assistant may have replaced it.
        const auto type_into_first_version = [page](const QString& text) {
            VersionBlock* block = page->version_block(u"v1"_s);
            QVERIFY(block);
            QTest::mouseClick(block->text_edit->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
            // The click can land anywhere in the text; Ctrl+End makes sure that the typing is
            // appended.
            QTest::keyClick(block->text_edit, Qt::Key_End, Qt::ControlModifier);
            QTest::keyClicks(block->text_edit, text);
        };

        // The user types into the open prompt and the assistant rewrites its
        // text before the typing was written: the assistant's text stays.
        type_into_first_version(u" and Tuesday"_s);
        ToolExecutionResult result = h->run(UpdatePromptTool {.prompt_id = u"p3"_s, .text = u"From the assistant"_s});
        QVERIFY2(result.verified, qPrintable(result.error));
        // Forces out anything the page still holds back. Had it kept its older view, "Monday
        // numbers and Tuesday" would now replace the assistant's text.
        page->flush_pending_edits();
        QCOMPARE(prompt(w, u"p3"_s)->text, u"From the assistant"_s);
        QCOMPARE(page->version_block(u"v1"_s)->text_edit->toPlainText(), u"From the assistant"_s);
        // p3 is third in stored order, hence index 2. That holds as long as no prompt before it is
        // deleted.
        QCOMPARE(PromptLibraryStore(library_path(*h)).prompts.at(2).text, u"From the assistant"_s);

        // A change of another field keeps what was typed.
        type_into_first_version(u" today"_s);
        result = h->run(UpdatePromptTool {.prompt_id = u"p3"_s, .title = u"Weekly numbers"_s});
        QVERIFY2(result.verified, qPrintable(result.error));
        QCOMPARE(prompt(w, u"p3"_s)->title, u"Weekly numbers"_s);
        // No flush is called this time: the typed " today" has to reach the store as part of the
        // run itself, next to the new title.
        QCOMPARE(prompt(w, u"p3"_s)->text, u"From the assistant today"_s);
        QCOMPARE(page->title_edit->text(), u"Weekly numbers"_s);
        QCOMPARE(PromptLibraryStore(library_path(*h)).prompts.at(2).text, u"From the assistant today"_s);

        // An added prompt is listed at once.
        h->run(AddPromptTool {.title = u"Weekly report"_s, .text = u"Another"_s, .category = u"Work"_s});
        QCOMPARE(page->listed_prompt_ids().size(), 6);
    }

    // "add a prompt 'Weekly report' to Work", then "use 12-hour clocks, add
    // Tokyo and hide the prompts tab", in a window on screen. Under Xvfb with
    // ZORV_SHOT_DIR set the two views are kept as pictures.
    void requests_as_a_user_sees_them()
    {
        // The language is set to English and two clocks are given, so the views have known
        // content.
        test::AiToolHarness h(
            R"({"settings": {"language": "en"}, "world_clock": {"city_ids": ["london", "new_york"]}})");
        QVERIFY(test::write_file(library_path(h), LIBRARY));
        MainWindow& w = h.w();
        w.resize(800, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The short wait lets pending events and repaints finish before the window is grabbed. The
        // picture is checked even when no folder is set; only saving depends on ZORV_SHOT_DIR.
        const auto shoot = [&w](const QString& name) {
            QTest::qWait(100);
            const QPixmap picture = w.grab();
            QVERIFY(!picture.isNull());
            if (const QString dir = qEnvironmentVariable("ZORV_SHOT_DIR"); !dir.isEmpty()) {
                QDir().mkpath(dir);
                QVERIFY(picture.save(QDir(dir).filePath(name + u".png"_s)));
            }
        };

        w._switch_tab(u"prompts"_s);
        ToolExecutionResult result = h.run(AddPromptTool {.title = u"Weekly report"_s,
            .text = u"Summarise this week's numbers in five bullet points."_s,
            .category = u"Work"_s});
        QVERIFY2(result.verified, qPrintable(result.error));
        PromptLibraryPage* page = w._prompt_page;
        // Two prompts are now called "Weekly report", so the new one is followed by its id, taken
        // from the end of the store.
        const QString added = w._prompt_store()->prompts.last().id;
        QVERIFY(page->listed_prompt_ids().contains(added));
        page->prompt_list->setCurrentIndex(
            page->prompt_list->model()->index(int(page->listed_prompt_ids().indexOf(added)), 0));
        QCOMPARE(page->title_edit->text(), u"Weekly report"_s);
        shoot(u"prompt_request"_s);

        result = h.run(UpdateAppSettingsTool {.world_clock_use_12h = true,
            .add_clock_city = u"tokyo"_s,
            .title_tab_visibility = {{u"prompts"_s, false}}});
        QVERIFY2(result.verified, qPrintable(result.error));
        // The prompts tab was the active one when the request hid it, so the window has to move to
        // a tab that is still visible.
        QCOMPARE(w.active_tab(), u"clock"_s);
        shoot(u"settings_request"_s);
    }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainWindowAiPromptsTest)
#include "test_main_window_ai_prompts.moc"
