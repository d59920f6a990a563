/*
 * Drives a whole page over a library in its own folder with keys, clicks and direct store calls,
 * and compares three places: what the widgets show, what the store holds in memory and what
 * prompts.json contains. Each test builds a new PageFixture, so nothing carries over between them.
 * Tests that type show the page first, since keys and focus need an active window, and call settle
 * before looking at rows, which are laid out later. Typed text stays in the editor until something
 * writes it, such as the timer, another selection or hiding the page. The last tests make those
 * writes fail and check that memory keeps the change.
 */
#include "prompt_test_util.h"
#include "prompts/highlighted_line.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_row.h"
#include "prompts/prompt_title_line_edit.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <unistd.h>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Two categories; "a" (two versions) is the newest, then "b" (a favourite), then "c".
const char LIBRARY[] = R"({
  "version": 1,
  "categories": [{"id": "work", "name": "Work", "order": 0}, {"id": "home", "name": "Home", "order": 1}],
  "prompts": [
    {"id": "c", "category_id": "home", "title": "Gamma", "text": "gamma text",
     "versions": [{"id": "v1", "label": "V1", "text": "gamma text", "updated_at": 1000}]},
    {"id": "b", "category_id": "home", "title": "Beta", "text": "beta text", "is_favorite": true,
     "versions": [{"id": "v1", "label": "V1", "text": "beta text", "updated_at": 2000}]},
    {"id": "a", "category_id": "work", "title": "Alpha", "text": "alpha text",
     "versions": [{"id": "v1", "label": "V1", "text": "alpha text", "updated_at": 3000},
                  {"id": "v2", "label": "V2", "text": "alpha second", "updated_at": 2500}]}
  ]
})";

// The version is a position in the stored array, counted from 0, and not an id: 1 reads the text
// of "v2".
QString stored_text(const Json& prompt, int version)
{
    return QString::fromStdString(prompt["versions"][version]["text"].get<std::string>());
}

QString stored_title(const Json& prompt)
{
    return QString::fromStdString(prompt["title"].get<std::string>());
}

// The fixed tabs Favorites and All come first, so the first category sits at row 2. With LIBRARY,
// Work is row 2 and Home is row 3.
QStringList tab_texts(const PromptLibraryPage& page)
{
    QStringList texts;
    for (int i = 0; i < page.category_tabs->count(); ++i)
        texts.append(page.category_tabs->item(i)->text());
    return texts;
}

}  // namespace

class PromptLibraryPageTest final : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the tests, so that nothing formatted by the default locale follows the
    // machine's settings.
    void initTestCase() { test::pin_locale(); }

    void texts_by_language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("chinese");
        // An empty code counts as Chinese, and language() then reports "zh". A language without
        // texts of its own, such as "ja", shows the English ones but keeps its code.
        QTest::newRow("empty code") << QString() << true;
        QTest::newRow("zh_TW") << u"zh_TW"_s << true;
        QTest::newRow("ja") << u"ja"_s << false;
        QTest::newRow("en") << u"en"_s << false;
    }
    void texts_by_language()
    {
        QFETCH(QString, lang);
        QFETCH(bool, chinese);
        test::PageFixture f(LIBRARY);
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        // The translator hands each key back unchanged, so the expected texts differ by the
        // language code alone.
        f.page->set_translations([](const QString& key) { return key; }, lang);
        PromptLibraryPage& page = *f.page;
        QCOMPARE(page.title_label->text(), chinese ? u"提示词"_s : u"Prompts"_s);
        QCOMPARE(page.search_toggle->toolTip(), chinese ? u"搜索提示词"_s : u"Search prompts"_s);
        QCOMPARE(page.search_input->placeholderText(),
            chinese ? u"搜索标题、正文或分类"_s : u"Search title, text, or category"_s);
        QCOMPARE(page.new_prompt_button->text(), chinese ? u"新增提示词"_s : u"New prompt"_s);
        QCOMPARE(page.add_version_button->text(), chinese ? u"添加版本"_s : u"Add version"_s);
        QCOMPARE(page.title_edit->placeholderText(), chinese ? u"标题"_s : u"Title"_s);
        QCOMPARE(page.delete_prompt_button->toolTip(), chinese ? u"删除提示词"_s : u"Delete prompt"_s);
        QCOMPARE(page.add_category_button->toolTip(), chinese ? u"添加分类"_s : u"Add category"_s);
        // Only the first two tabs are translated by the page; the rest carry the names stored in
        // the library.
        QCOMPARE(tab_texts(page).mid(0, 2),
            chinese ? (QStringList {u"★ 收藏"_s, u"全部"_s}) : (QStringList {u"★ Favorites"_s, u"All"_s}));
        QCOMPARE(page.language(), lang.isEmpty() ? u"zh"_s : lang);
        // A change of language touches only the display, so it must not be announced as a change
        // of data.
        QCOMPARE(changed.size(), 0);
    }

    void display_settings()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        // Row heights follow the preview font: 73 px at the starting size of 13, 72 at 11 and 128
        // at 24.
        QCOMPARE(page.prompt_list->visualRect(page.prompt_list->model()->index(0, 0)).height(), 73);
        PromptRow* row = page.prompt_row(0);
        QVERIFY(row);
        const int title_points = page.title_edit->font().pointSize();
        // The four current values: nothing happens.
        page.set_display_settings(13, 14, 140, 15);
        // The same pointer shows that the row widgets were kept and not built again.
        QCOMPARE(page.prompt_row(0), row);
        QCOMPARE(page.title_edit->font().pointSize(), title_points);

        // All three values lie below their lower limits and are raised to them: 8 becomes 11, 9
        // becomes 10 and 90 becomes 100.
        page.set_display_settings(8, 9, 90);
        QCOMPARE(page.preview_font_size(), 11);
        QCOMPARE(page.editor_font_size(), 10);
        QCOMPARE(page.editor_line_spacing(), 100);
        QCOMPARE(page.title_font_size(), 15);  // left out: kept
        f.settle();
        QCOMPARE(page.prompt_list->visualRect(page.prompt_list->model()->index(0, 0)).height(), 72);
        QCOMPARE(page.version_block(u"v1"_s)->text_edit->font_size(), 10);
        QCOMPARE(page.version_block(u"v1"_s)->text_edit->line_spacing(), 100);
        // The preview size is in pixels, while the title field's size is in points, so the two are
        // read through different font calls.
        QCOMPARE(page.prompt_row(0)->title_label->font().pixelSize(), 11);

        page.set_display_settings(24, 14, 140, 20);
        f.settle();
        QCOMPARE(page.prompt_list->visualRect(page.prompt_list->model()->index(0, 0)).height(), 128);
        QCOMPARE(page.title_edit->font().pointSize(), 20);
        QVERIFY(page.title_edit->font().bold());
    }

    void split_rule_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("list");
        // The list's share grows as the page narrows: 310 of 1000 is 31 percent, 270 of 600 is 45
        // and 200 of 400 is half.
        QTest::newRow("1000") << 1000 << 310;
        QTest::newRow("600") << 600 << 270;
        QTest::newRow("400") << 400 << 200;
    }
    void split_rule()
    {
        QFETCH(int, width);
        QFETCH(int, list);
        QCOMPARE(PromptLibraryPage::_left_width_for(width), list);
        // A splitter that takes a new width applies the rule.
        test::PageFixture f(LIBRARY);
        f.show();
        // The row's width is raised by 500, so the splitter gets 1500, 1100 or 900 px. The
        // expected value comes from the rule itself, so this part checks that a resize applies the
        // rule, not the numbers.
        f.page->splitter->resize(width + 500, 400);
        QCOMPARE(f.page->splitter->sizes().value(0), PromptLibraryPage::_left_width_for(width + 500));
    }

    void category_tabs()
    {
        test::PageFixture f(LIBRARY);
        // The 45 characters are five more than a tab shows; the text ends after 40 without dots.
        const QString long_name(45, u'n');
        f.store->upsert_category(long_name);
        // The category was added directly in the store, so the page is told to read it again
        // before the tabs are compared.
        f.page->refresh_from_store();
        const QStringList tabs = tab_texts(*f.page);
        QCOMPARE(tabs.mid(0, 4), (QStringList {u"★ Favorites"_s, u"All"_s, u"Work"_s, u"Home"_s}));
        QCOMPARE(tabs.last(), QString(40, u'n'));
        // Only real categories are editable.
        QVERIFY(!(f.page->category_tabs->item(0)->flags() & Qt::ItemIsEditable));
        QVERIFY(!(f.page->category_tabs->item(1)->flags() & Qt::ItemIsEditable));
        QVERIFY(f.page->category_tabs->item(2)->flags() & Qt::ItemIsEditable);
    }

    void removed_category_falls_back_to_all()
    {
        test::PageFixture f(LIBRARY);
        f.page->category_tabs->setCurrentRow(3);  // Home
        QCOMPARE(f.page->selected_category_id(), u"home"_s);
        // "b" comes before "c" although the file lists them the other way round: the newer prompt
        // leads, 2000 against 1000.
        QCOMPARE(f.page->listed_prompt_ids(), (QStringList {u"b"_s, u"c"_s}));
        // Another writer removes the category.
        PromptLibraryStore other;
        // This second store shares only the file with the page's store, which therefore learns of
        // the removal when the page refreshes.
        QVERIFY(other.delete_category(u"home"_s));
        f.page->refresh_from_store();
        QCOMPARE(f.page->selected_category_id(), u"all"_s);
        QCOMPARE(f.page->category_tabs->currentRow(), 1);
        // All three prompts are still listed: removing a category does not remove the prompts in
        // it.
        QCOMPARE(f.page->listed_prompt_ids().size(), 3);
    }

    void row_texts_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("summary");
        // Without a title the row shows the text instead, trimmed and with each run of spaces
        // reduced to one.
        QTest::newRow("blank title, spaced words") << QString() << u"  two    words  "_s << u"two words"_s;
        // The cut keeps 33 characters and adds three dots, 36 in all.
        QTest::newRow("50-character title") << QString(50, u't') << u"x"_s << QString(33, u't') + u"..."_s;
    }
    void row_texts()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, summary);
        test::PageFixture f;
        const PromptItem prompt = f.store->upsert_prompt({.title = title, .text = text, .allow_empty_title = true});
        f.store->update_prompt_meta(prompt.id, std::nullopt, title);  // kept whole
        f.page->refresh_from_store();
        f.show();
        QCOMPARE(f.page->prompt_row(0)->title_label->text(), summary);
        // Both sides cut with the same helper and limit, so this checks which text the line is
        // made from, not how it is cut.
        QCOMPARE(PromptLibraryPage::_prompt_meta(*f.store->_find_prompt(prompt.id)), _single_line(text, 42));
    }

    void empty_library()
    {
        test::PageFixture f;
        // The default category shows although no library file was written beforehand.
        QCOMPARE(tab_texts(*f.page), (QStringList {u"★ Favorites"_s, u"All"_s, u"默认"_s}));
        QVERIFY(f.page->listed_prompt_ids().isEmpty());
        QVERIFY(!f.page->title_edit->isEnabled());
        QVERIFY(!f.page->add_version_button->isEnabled());
        QVERIFY(!f.page->delete_prompt_button->isEnabled());
        QVERIFY(f.page->version_blocks().isEmpty());
        QVERIFY(!f.page->selected_prompt());
        // The editor of an empty library shows no add-version button
        // (it stood cut short over the empty version list).
        f.show();
        QVERIFY(!f.page->add_version_button->isVisible());
        // A widget without a parent becomes a window of its own once it is shown, so the button
        // has to be hidden as well as taken out of the editor.
        QVERIFY(!f.page->add_version_button->parent());
    }

    // An unreadable library opens as the default one and is kept aside
    // before the first save replaces it.
    void broken_library_file()
    {
        test::PageFixture f("{ this is not json");
        QCOMPARE(tab_texts(*f.page), (QStringList {u"★ Favorites"_s, u"All"_s, u"默认"_s}));
        // Queued before the call, because _add_category asks for the name while it runs; true
        // stands for an accepted dialog.
        f.dialogs.text_answers = {{u"Ideas"_s, true}};
        f.page->_add_category();
        QVERIFY(f.read_library().is_object());
        // The end of the copy's name varies, so it is found by pattern. Exactly one match means
        // that the single save set the file aside once.
        const QStringList aside = QDir(f.data.data_dir()).entryList({u"prompts.json.corrupt-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::read_file(QDir(f.data.data_dir()).filePath(aside.first())), QByteArray("{ this is not json"));
    }

    // A typed title and texts reach the library before another prompt
    // shows, with one data_changed for all of them.
    void flush_before_selection_changes()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        // The page opens on the newest prompt, "a", without any click.
        QCOMPARE(page.selected_prompt_id(), u"a"_s);
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);

        // Nothing typed: selecting writes nothing.
        const QByteArray before = test::read_file(f.data.file(u"prompts.json"_s));
        // Leaving a prompt runs the write of pending edits, and going to "b" and back runs it for
        // both. Neither may count as a change when the texts equal the stored ones.
        f.select(u"b"_s);
        f.select(u"a"_s);
        QCOMPARE(changed.size(), 0);

        // The title is being typed, and both texts hold changes that their own
        // undo made, which nothing reported.
        f.change_version_quietly(u"v1"_s, u" one"_s);
        f.change_version_quietly(u"v2"_s, u" two"_s);
        QTest::mouseDClick(page.title_edit, Qt::LeftButton);
        QVERIFY(!page.title_edit->isReadOnly());
        // Selecting everything first makes the typing replace the old title instead of adding to
        // it.
        QTest::keyClick(page.title_edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(page.title_edit, u"Renamed"_s);
        QCOMPARE(changed.size(), 0);
        // The selection sets off the write. The title and both texts must be taken from the editor
        // before it loads "b"; afterwards they would be lost or end up in the wrong prompt.
        f.select(u"b"_s);
        QCOMPARE(changed.size(), 1);
        const Json a = f.stored_prompt("a");
        QCOMPARE(stored_title(a), u"Renamed"_s);
        QCOMPARE(stored_text(a, 0), u"alpha text one"_s);
        QCOMPARE(stored_text(a, 1), u"alpha second two"_s);
        QCOMPARE(page.editor_prompt_id(), u"b"_s);
        QVERIFY(before != test::read_file(f.data.file(u"prompts.json"_s)));
    }

    void trailing_blanks_are_not_written()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        // Saving first puts the file into the store's own format. Otherwise the comparison of
        // bytes below could differ by layout alone, since LIBRARY is written by hand.
        f.store->save();
        const QByteArray before = test::read_file(f.data.file(u"prompts.json"_s));
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        f.type_into_version(u"v1"_s, u"   "_s);
        // The editor now holds "alpha text", three spaces and a line break. Without the blanks at
        // its end this equals the stored text, so there is nothing to write.
        QTest::keyClick(f.page->version_block(u"v1"_s)->text_edit, Qt::Key_Return);
        f.focus_elsewhere();
        f.page->flush_pending_edits();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(test::read_file(f.data.file(u"prompts.json"_s)), before);
    }

    void title_save_shows_the_stored_title()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        QTest::mouseDClick(page.title_edit, Qt::LeftButton);
        QTest::keyClick(page.title_edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(page.title_edit, u"  New title  "_s);
        QTest::keyClick(page.title_edit, Qt::Key_Return);
        QCOMPARE(changed.size(), 1);
        QVERIFY(page.title_edit->isReadOnly());
        // The field takes over the stored form, without the blanks typed around it. If it kept
        // them, the field and the library would differ, and the next Enter could look like another
        // edit.
        QCOMPARE(page.title_edit->text(), u"New title"_s);
        QCOMPARE(page.title_edit->display_html(), u"New title"_s);
        QCOMPARE(stored_title(f.stored_prompt("a")), u"New title"_s);
        // Enter on an untouched title writes nothing.
        QTest::mouseDClick(page.title_edit, Qt::LeftButton);
        QTest::keyClick(page.title_edit, Qt::Key_Return);
        QCOMPARE(changed.size(), 1);
    }

    // Another writer changed the open prompt's first version: the page's
    // older view does not overwrite it when the page refreshes.
    void outside_change_survives_refresh()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        QCOMPARE(f.page->version_block(u"v1"_s)->text_edit->toPlainText(), u"alpha text"_s);
        // The assistant's tools change the shared library in memory ...
        f.store->update_prompt_version(u"a"_s, u"v1"_s, u"changed by the assistant"_s, std::nullopt);
        f.page->refresh_from_store();
        QCOMPARE(stored_text(f.stored_prompt("a"), 0), u"changed by the assistant"_s);
        QCOMPARE(f.page->version_block(u"v1"_s)->text_edit->toPlainText(), u"changed by the assistant"_s);
        // ... and cloud sync replaces the file.
        PromptLibraryStore other;
        // This change goes to the file through another store, so the page's store still has the
        // earlier text in memory until the refresh reads the file.
        other.update_prompt_version(u"a"_s, u"v1"_s, u"from the cloud"_s, std::nullopt);
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        f.page->refresh_from_store();
        // Taking in someone else's change is not an edit made on the page, so it is not announced
        // as one.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(stored_text(f.stored_prompt("a"), 0), u"from the cloud"_s);
        QCOMPARE(f.page->version_block(u"v1"_s)->text_edit->toPlainText(), u"from the cloud"_s);
    }

    // The title field holds 36 characters; a longer stored title stays whole
    // unless the user edits it.
    void long_title_survives_flush_and_refresh()
    {
        test::PageFixture f(LIBRARY);
        const QString long_title(50, u'L');
        f.store->update_prompt_meta(u"a"_s, std::nullopt, long_title);
        f.page->refresh_from_store();
        f.show();
        // The field drops 14 of the 50 characters, so its text differs from the stored title
        // although nobody typed.
        QCOMPARE(f.page->title_edit->text().size(), 36);
        f.select(u"b"_s);
        f.select(u"a"_s);
        f.page->refresh_from_store();
        // Switching prompts, refreshing and flushing each could write the field back. The
        // shortened text must not count as an edit in any of them, which is why file and memory
        // are both compared below.
        f.page->flush_pending_edits();
        QCOMPARE(stored_title(f.stored_prompt("a")), long_title);
        QCOMPARE(f.store->_find_prompt(u"a"_s)->title, long_title);
    }

    // A search that stops matching the prompt being typed into: the editor
    // keeps it, and the typing goes to it alone.
    void typing_after_the_search_stops_matching()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        page.search_input->setText(u"second"_s);
        f.settle();
        // Only the second version of "a" contains "second", so the search looks into all versions
        // and not just the first.
        QCOMPARE(page.listed_prompt_ids(), QStringList {u"a"_s});
        // Replacing the whole text removes the only match, so "a" leaves the list when the edit is
        // written.
        f.type_into_version(u"v2"_s, u"omega too"_s, true);
        page.flush_pending_edits();
        QVERIFY(!page.listed_prompt_ids().contains(u"a"_s));
        QVERIFY(page.listed_prompt_ids().isEmpty());
        QCOMPARE(page.editor_prompt_id(), u"a"_s);
        // The list is empty now, so the page has to find the block by the prompt in the editor and
        // not by a selected row.
        f.type_into_version(u"v1"_s, u" more"_s);
        f.focus_elsewhere();
        page.flush_pending_edits();
        const Json a = f.stored_prompt("a");
        QCOMPARE(stored_text(a, 0), u"alpha text more"_s);
        QCOMPARE(stored_text(a, 1), u"omega too"_s);
        QCOMPARE(stored_text(f.stored_prompt("b"), 0), u"beta text"_s);
        QCOMPARE(stored_text(f.stored_prompt("c"), 0), u"gamma text"_s);
        QCOMPARE(stored_title(f.stored_prompt("b")), u"Beta"_s);
    }

    // The rows in view show each search's prompts in place: a widget that
    // stays in view is the same widget, and no widget left over from an
    // earlier search stays visible.
    void rows_follow_the_search_in_place_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QList<QStringList>>("titles");  // the rows' marked titles after each search
        // "ta" occurs only in "Beta" and "beta text". "t" brings all three back, since a search
        // also looks at the texts: "Alpha" has no t, but "alpha text" does.
        QTest::newRow("fewer, then more again") << QStringList {u"a"_s, u"ta"_s, u"t"_s}
                                                << QList<QStringList> {{u"Alpha"_s, u"Beta"_s, u"Gamma"_s}, {u"Beta"_s},
                                                       {u"Alpha"_s, u"Beta"_s, u"Gamma"_s}};
        QTest::newRow("other prompts in the same rows") << QStringList {u"alpha"_s, u"gamma"_s, u"beta"_s}
                                                        << QList<QStringList> {{u"Alpha"_s}, {u"Gamma"_s}, {u"Beta"_s}};
        QTest::newRow("nothing, then all")
            << QStringList {u"zz"_s, QString()} << QList<QStringList> {{}, {u"Alpha"_s, u"Beta"_s, u"Gamma"_s}};
    }
    void rows_follow_the_search_in_place()
    {
        QFETCH(QStringList, typed);
        QFETCH(QList<QStringList>, titles);
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QWidget* first_row = page.prompt_row(0);
        QVERIFY(first_row);
        for (qsizetype i = 0; i < typed.size(); ++i) {
            page.search_input->setText(typed[i]);
            f.settle();
            const QString query = typed[i];
            QStringList shown;
            for (const int row : page.prompt_list->rows_with_widgets()) {
                PromptRow* widget = page.prompt_row(row);
                QVERIFY(widget->isVisible());
                QCOMPARE(widget->prompt().id, page.listed_prompt_ids().value(row));
                // The marks must belong to the present query and title. A reused widget that kept
                // its old ones would mark letters of the prompt it showed before.
                QCOMPARE(widget->title_label->marked(), _highlight_ranges(widget->prompt().title, query));
                shown.append(widget->title_label->plain_text());
            }
            QCOMPARE(shown, titles[i]);
            int visible_rows = 0;
            // Looks at the child widgets directly and not through the list's row map, so a widget
            // that no longer belongs to a row but is still visible gets counted.
            for (const PromptRow* widget : page.prompt_list->viewport()->findChildren<PromptRow*>()) {
                visible_rows += widget->isVisible() ? 1 : 0;
            }
            QCOMPARE(visible_rows, int(titles[i].size()));
            // Row 0 stayed in view: the same widget shows its new prompt.
            if (!titles[i].isEmpty() && first_row) {
                QCOMPARE(page.prompt_row(0), first_row);
            }
            // Taken anew after each search. It is null after one that finds nothing, and the next
            // round then skips the comparison, as no widget stayed in view.
            first_row = page.prompt_row(0);
        }
    }

    // Texts typed key by key are written at most every 500 ms, and what is
    // pending is written when the page hides.
    void typing_is_written_in_batches()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        VersionBlock* block = f.page->version_block(u"v1"_s);
        f.type_into_version(u"v1"_s, u"abc"_s);
        QCOMPARE(changed.size(), 0);
        QVERIFY(f.page->text_save_timer->isActive());
        QCOMPARE(f.page->text_save_timer->interval(), PromptLibraryPage::TEXT_SAVE_INTERVAL_MS);
        // The first write comes from the timer, with the editor still open and the focus unmoved.
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(stored_text(f.stored_prompt("a"), 0), u"alpha textabc"_s);
        // The block takes over the time that the store gave the version when it was written.
        QCOMPARE(block->updated_at(), f.store->_find_prompt(u"a"_s)->versions[0].updated_at);
        // The prompt moved to the top of the list (it already was) and stays in the editor.
        QCOMPARE(f.page->listed_prompt_ids().first(), u"a"_s);
        // Typing goes on in the same block, so the write must leave the editor's widgets and its
        // editing state in place.
        QTest::keyClicks(block->text_edit, u"de"_s);
        f.page->hide();
        // Compared right after hide() without running the event loop, so the pending text has to
        // be written within that call.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(stored_text(f.stored_prompt("a"), 0), u"alpha textabcde"_s);
    }

    // A refused save keeps the change in memory and tells the user once per
    // run of failures, after the edit ends; also when the write fails later,
    // on the writer's thread.
    void refused_save_is_reported_once_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("written at once") << false;
        QTest::newRow("written in the background") << true;
    }
    void refused_save_is_reported_once()
    {
        QFETCH(bool, background);
        test::PageFixture f(LIBRARY, u"en"_s, background);
        f.show();
        // The library file cannot be replaced: a folder stands in its place.
        const QString path = f.data.file(u"prompts.json"_s);
        QVERIFY(QFile::remove(path));
        // A folder at that path makes replacing the file fail for every user, the superuser
        // included, which taking away permissions would not.
        QVERIFY(QDir().mkdir(path));
        f.type_into_version(u"v1"_s, u" x"_s);
        // The text reaches memory although the file cannot be written. Waiting for it proves that
        // a save was tried before the test looks for messages.
        QTRY_COMPARE(f.store->_find_prompt(u"a"_s)->versions[0].text, u"alpha text x"_s);
        f.settle();
        QVERIFY(f.dialogs.messages.isEmpty());  // not while typing
        QTest::keyClicks(f.page->version_block(u"v1"_s)->text_edit, u"y"_s);
        f.focus_elsewhere();
        QTRY_COMPARE(f.dialogs.messages.size(), 1);
        // Only the beginning is compared, because the reason after it depends on the system.
        QVERIFY(f.dialogs.messages.first().startsWith(u"Could not save: "_s));
        QCOMPARE(f.store->_find_prompt(u"a"_s)->versions[0].text, u"alpha text xy"_s);
        // Further failures in the same run add no message.
        f.dialogs.text_answers = {{u"More"_s, true}};
        f.page->_add_category();
        f.settle();
        QCOMPARE(f.dialogs.messages.size(), 1);
        // The new tab shows that the refused category is still in memory.
        QVERIFY(tab_texts(*f.page).contains(u"More"_s));
        // Once saving works again, a later failure is a new run.
        QVERIFY(QDir().rmdir(path));
        // Any save writes the whole library, so this one also stores the text and the category
        // refused before.
        f.page->_toggle_prompt_favorite(*f.store->_find_prompt(u"a"_s));
        f.store->flush_writes();
        f.settle();  // the writer's report of success ends the run
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::remove(path));
        // With the folder back in place the next save fails again. The count of 2 shows that the
        // success in between ended the first run.
        QVERIFY(QDir().mkdir(path));
        f.page->_toggle_prompt_favorite(*f.store->_find_prompt(u"a"_s));
        QTRY_COMPARE(f.dialogs.messages.size(), 2);
    }

    // A full disk refuses the save without touching the library file: the
    // user hears of it once, the change stays in memory and lands once there
    // is room again.
    void full_disk_keeps_the_library_file_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("written at once") << false;
        QTest::newRow("written in the background") << true;
    }
    void full_disk_keeps_the_library_file()
    {
        QFETCH(bool, background);
        test::PageFixture f(LIBRARY, u"en"_s, background);
        f.show();
        const QString path = f.data.file(u"prompts.json"_s);
        const QByteArray before = test::read_file(path);
        // The library must be larger than the limit of 64 bytes, or the save would succeed and the
        // test would prove nothing.
        QVERIFY(before.size() > 64);
        {
            // The limit holds until the end of the block, so the failure has to happen and be
            // delivered inside it, while the later saves run without it.
            const test::FileSizeLimit full(64);
            QVERIFY(full.active());
            f.page->_toggle_prompt_favorite(*f.store->_find_prompt(u"a"_s));
            // Waiting for the writer hears of its failure.
            bool refused = false;
            try {
                f.store->flush_writes();
            } catch (const std::exception&) {
                refused = true;
            }
            // Only the background writer leaves its failure for flush_writes to throw. A save made
            // at once has already failed inside the toggle, so nothing is left to report.
            QCOMPARE(refused, background);
            f.settle();
        }
        QCOMPARE(test::read_file(path), before);
        QTRY_COMPARE(f.dialogs.messages.size(), 1);
        QVERIFY(f.dialogs.messages.first().startsWith(u"Could not save: "_s));
        QVERIFY(f.store->_find_prompt(u"a"_s)->is_favorite);
        // Hidden files are listed too, so a half-written temporary file left by the refused save
        // would show up here.
        QCOMPARE(QDir(f.data.data_dir()).entryList({u"prompts.json*"_s}, QDir::Files | QDir::Hidden),
            QStringList {u"prompts.json"_s});
        // The next change writes both.
        f.page->_toggle_prompt_favorite(*f.store->_find_prompt(u"c"_s));
        // The file is read next, so the background writer must have finished.
        f.store->flush_writes();
        QVERIFY(f.stored_prompt("a")["is_favorite"] == Json(true));
        QVERIFY(f.stored_prompt("c")["is_favorite"] == Json(true));
    }

    void read_only_folder_is_reported()
    {
        if (::geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        test::PageFixture f(LIBRARY);
        f.show();
        // Files in the folder can still be opened, but none can be created or replaced, which is
        // what a save needs.
        QFile::setPermissions(f.data.data_dir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        f.dialogs.text_answers = {{u"Ideas"_s, true}};
        f.page->_add_category();
        QTRY_COMPARE(f.dialogs.messages.size(), 1);
        // Deleting files needs write permission on their folder, so it is given back before the
        // fixture ends.
        QFile::setPermissions(
            f.data.data_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(tab_texts(*f.page).contains(u"Ideas"_s));
    }
};

QTEST_MAIN(PromptLibraryPageTest)
#include "test_prompt_library_page.moc"
