/*
 * Runs a complete PromptLibraryPage over a small library and checks what user actions do to it.
 * Each test builds its own PageFixture from LIBRARY, so no test sees changes made by another. The
 * usual path is to queue the dialog answers, click, type or call a page method, then compare the
 * store, the visible widgets and the number of data_changed signals. That count matters as much as
 * the result: an action that alters nothing must stay silent, and one that does must signal once.
 */
#include "prompt_test_util.h"
#include "prompts/highlighted_line.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_row.h"
#include "prompts/prompt_title_line_edit.h"

#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The tests lean on the details here. The prompts are dated 3000, 2000 and 1000, only fav is a
// favourite, and empty has neither title nor text. Both note and fav contain the words meeting and
// notes, but only note has them side by side.
const char LIBRARY[] = R"({
  "version": 1,
  "categories": [{"id": "work", "name": "Work", "order": 0}, {"id": "home", "name": "Home", "order": 1}],
  "prompts": [
    {"id": "note", "category_id": "work", "title": "", "text": "Summarise the meeting notes into decisions",
     "versions": [{"id": "v1", "label": "V1", "text": "Summarise the meeting notes into decisions", "updated_at": 3000}]},
    {"id": "fav", "category_id": "home", "title": "Favourite", "text": "notes of the meeting", "is_favorite": true,
     "versions": [{"id": "v1", "label": "V1", "text": "notes of the meeting", "updated_at": 2000}]},
    {"id": "empty", "category_id": "home", "title": "", "text": "",
     "versions": [{"id": "v1", "label": "V1", "text": "", "updated_at": 1000}]}
  ]
})";

// Finds a tab by the id stored in its user role, since names can be changed or repeated. Returns
// -1 for an unknown id.
int tab_row(const PromptLibraryPage& page, const QString& id)
{
    for (int i = 0; i < page.category_tabs->count(); ++i)
        if (page.category_tabs->item(i)->data(Qt::UserRole).toString() == id)
            return i;
    return -1;
}

// The point is in viewport coordinates, the form in which the tests hand it to
// _show_category_menu. The row must exist, because item() gives null for any other.
QPoint tab_point(const PromptLibraryPage& page, int row)
{
    return page.category_tabs->visualItemRect(page.category_tabs->item(row)).center();
}

// The prompt must be in the current list. For one hidden by a tab or a search the row is -1, and
// the point would not lie on any row.
QPoint row_point(const PromptLibraryPage& page, const QString& prompt_id)
{
    const int row = page.listed_prompt_ids().indexOf(prompt_id);
    return page.prompt_list->visualRect(page.prompt_list->model()->index(row, 0)).center();
}

}  // namespace

class PromptPageOperationsTest final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { test::pin_locale(); }

    void adding_categories_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("categories");
        QTest::addColumn<QString>("selected_name");
        QTest::addColumn<int>("changes");
        // WORK is the same category as Work, so the count stays at 2. The typed spelling replaces
        // the old one and that category is selected, which is the one change signalled.
        QTest::newRow("an existing name in other letters") << u"WORK"_s << true << 2 << u"WORK"_s << 1;
        // 40 letters plus the 9 characters of " and more" make 49, and the name is cut to the
        // first 40.
        QTest::newRow("50 characters") << QString(40, u'c') + u" and more"_s << true << 3 << QString(40, u'c') << 1;
        // Confirming a blank name ends like cancelling: still two categories, All selected and no
        // signal.
        QTest::newRow("blank") << u"   "_s << true << 2 << u"All"_s << 0;
        QTest::newRow("cancelled") << u"Ideas"_s << false << 2 << u"All"_s << 0;
    }
    void adding_categories()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(int, categories);
        QFETCH(QString, selected_name);
        QFETCH(int, changes);
        test::PageFixture f(LIBRARY);
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        // The answer must be queued before the click, because the click itself asks for the name.
        f.dialogs.text_answers = {{typed, accepted}};
        f.page->add_category_button->click();
        QCOMPARE(f.store->categories.size(), categories);
        QCOMPARE(f.page->category_tabs->currentItem()->text(), selected_name);
        QCOMPARE(changed.size(), changes);
    }

    void renaming_a_tab_in_place()
    {
        test::PageFixture f(LIBRARY);
        QListWidgetItem* work = f.page->category_tabs->item(tab_row(*f.page, u"work"_s));
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        work->setText(u"  "_s);  // what the in-place editor hands back
        // A blank name is undone and the old one shown again. The tab is looked up anew by id, so
        // the check does not rely on the earlier item pointer.
        QCOMPARE(f.page->category_tabs->item(tab_row(*f.page, u"work"_s))->text(), u"Work"_s);
        QCOMPARE(changed.size(), 0);
        // Renaming differs from adding: a name already in use is accepted. Two categories are now
        // called Home, and only the id tells them apart.
        f.page->category_tabs->item(tab_row(*f.page, u"work"_s))->setText(u"Home"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.store->category_name(u"work"_s), u"Home"_s);
        QCOMPARE(f.page->selected_category_id(), u"work"_s);
        // The pseudo tabs are not categories.
        f.page->category_tabs->item(1)->setText(u"Everything"_s);
        // Still 1: changing the text of a pseudo tab must not be reported as a change of data.
        QCOMPARE(changed.size(), 1);
    }

    void category_menu()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        // Returns the entries of the menu that opened, or an empty optional if none did. That is
        // why a plain negation below means "no menu".
        const auto menu_at = [&](int row, const std::function<void(QMenu*)>& choose = {}) {
            return test::with_menu([&] { page._show_category_menu(tab_point(page, row)); }, choose);
        };
        QVERIFY(!menu_at(0));  // Favorites
        QVERIFY(!menu_at(1));  // All
        f.dialogs.confirm_answers = {true};
        const auto entries = menu_at(tab_row(page, u"work"_s), test::choose_entry(u"Delete category Work"_s));
        // If no menu opened, value_or supplies an empty list and the comparison fails cleanly.
        QCOMPARE(entries.value_or(QStringList()), QStringList {u"Delete category Work"_s});
        QCOMPARE(f.dialogs.confirm_messages,
            QStringList {u"Delete category \"Work\"? Prompts inside it will move to another category."_s});
        QCOMPARE(f.store->categories.size(), 1);
        // Deleting a category keeps its prompts: note moves from work to home, the one category
        // left.
        QCOMPARE(f.store->_find_prompt(u"note"_s)->category_id, u"home"_s);
        QCOMPARE(page.selected_category_id(), u"all"_s);
        // The last category offers no menu.
        QVERIFY(!menu_at(tab_row(page, u"home"_s)));
    }

    void new_prompts_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("listed");
        QTest::newRow("on a category tab") << u"home"_s << QString() << u"home"_s << true;
        // All is not a real category, so the new prompt goes to work, the category with order 0.
        QTest::newRow("on All") << u"all"_s << QString() << u"work"_s << true;
        // The new prompt also lands in work, but it is not a favourite, so this tab does not list
        // it.
        QTest::newRow("on Favorites") << QString::fromLatin1(FAVORITES_CATEGORY_ID) << QString() << u"work"_s << false;
        // The new prompt has no text that could match meeting, so the search hides it.
        QTest::newRow("under a search") << u"all"_s << u"meeting"_s << u"work"_s << false;
    }
    void new_prompts()
    {
        QFETCH(QString, tab);
        QFETCH(QString, search);
        QFETCH(QString, category);
        QFETCH(bool, listed);
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        page.category_tabs->setCurrentRow(tab_row(page, tab));
        page.search_input->setText(search);
        f.settle();
        // The spy is created after the tab and the search are set, so it counts only what the
        // button causes.
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        page.new_prompt_button->click();
        f.settle();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.store->prompts.size(), 4);
        // The store appends the new prompt at its end, while the page lists it first.
        const PromptItem& created = f.store->prompts.last();
        QCOMPARE(created.category_id, category);
        QCOMPARE(created.title, QString());
        QCOMPARE(created.versions.size(), 1);
        QCOMPARE(created.versions[0].label, u"V1"_s);
        QCOMPARE(page.listed_prompt_ids().contains(created.id), listed);
        if (listed) {
            QCOMPARE(page.selected_prompt_id(), created.id);
            QCOMPARE(page.listed_prompt_ids().first(), created.id);
            // The title gets the focus but stays read-only: creating a prompt does not start
            // editing its title.
            QVERIFY(page.title_edit->hasFocus());
            QVERIFY(page.title_edit->isReadOnly());
        } else {
            // The list takes its first item (or nothing) instead.
            QCOMPARE(page.selected_prompt_id(), page.listed_prompt_ids().value(0));
        }
    }

    void deleting_prompts_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("message");
        // Without a title the text names the prompt. Its first 25 characters end inside notes,
        // giving "Summarise the meeting not" and three dots.
        QTest::newRow("named by its first 25 characters")
            << u"note"_s << u"Delete \"Summarise the meeting not...\"? This also removes all versions and images."_s;
        QTest::newRow("by its title") << u"fav"_s
                                      << u"Delete \"Favourite\"? This also removes all versions and images."_s;
        // With neither title nor text the message falls back to fixed words.
        QTest::newRow("nothing to name it by")
            << u"empty"_s << u"Delete \"this prompt\"? This also removes all versions and images."_s;
    }
    void deleting_prompts()
    {
        QFETCH(QString, id);
        QFETCH(QString, message);
        test::PageFixture f(LIBRARY);
        f.show();
        f.select(id);
        QSignalSpy changed(f.page.get(), &PromptLibraryPage::data_changed);
        // The answers are used in order: the first click is refused and must leave everything as
        // it was, the second goes through.
        f.dialogs.confirm_answers = {false, true};
        f.page->delete_prompt_button->click();  // cancelled
        QVERIFY(f.store->_find_prompt(id));
        QCOMPARE(changed.size(), 0);
        f.page->delete_prompt_button->click();
        QCOMPARE(f.dialogs.confirm_messages, (QStringList {message, message}));
        QVERIFY(!f.store->_find_prompt(id));
        QCOMPARE(changed.size(), 1);
        // The page never stays on a deleted prompt. After note goes, the first listed prompt takes
        // over, and its version v1 becomes the active one.
        QCOMPARE(f.page->selected_prompt_id(), f.page->listed_prompt_ids().first());
        QCOMPARE(f.page->active_version_id(), u"v1"_s);
    }

    void chinese_delete_message()
    {
        test::PageFixture f(LIBRARY, u"zh"_s);
        // Refusing is enough here, since only the wording of the question is checked. The prompt
        // empty is used to reach the Chinese fallback words.
        f.dialogs.confirm_answers = {false};
        f.page->_delete_prompt(u"empty"_s);
        QCOMPARE(f.dialogs.confirm_messages,
            QStringList {u"确认删除「这个提示词」？删除后会同时移除所有版本内容和配图。"_s});
    }

    void favourite_stars()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        // On All the row stays where it is, with an empty star.
        const int row = page.listed_prompt_ids().indexOf(u"fav"_s);
        // The row widget is fetched again by its index for every step, so the test does not depend
        // on the widget surviving a refresh.
        page.prompt_row(row)->favorite_button->click();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!f.store->_find_prompt(u"fav"_s)->is_favorite);
        QCOMPARE(page.listed_prompt_ids().indexOf(u"fav"_s), row);
        QCOMPARE(page.prompt_row(row)->favorite_button->toolTip(), u"Favorite"_s);
        // A second click on the same row turns it back on.
        page.prompt_row(row)->favorite_button->click();
        QVERIFY(f.store->_find_prompt(u"fav"_s)->is_favorite);
        QCOMPARE(page.prompt_row(row)->favorite_button->toolTip(), u"Unfavorite"_s);

        // On Favorites it leaves the list.
        page.category_tabs->setCurrentRow(0);
        f.settle();
        QCOMPARE(page.listed_prompt_ids(), QStringList {u"fav"_s});
        page.prompt_row(0)->favorite_button->click();
        f.settle();
        QVERIFY(page.listed_prompt_ids().isEmpty());
        // Three clicks on a star, three signals; changing the tab in between adds none.
        QCOMPARE(changed.size(), 3);
    }

    void row_menu()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        // Opens the menu at the centre of the prompt's row, picks one entry and returns the texts
        // of all entries.
        const auto menu_on = [&](const QString& id, const QString& entry) {
            return test::with_menu([&] { page._show_prompt_menu(row_point(page, id)); }, test::choose_entry(entry));
        };
        // A favourite stays one: nothing is written.
        const auto entries = menu_on(u"fav"_s, u"Add to favorites"_s);
        QCOMPARE(entries.value_or(QStringList()),
            (QStringList {u"Copy prompt"_s, u"Add to favorites"_s, u"Delete prompt"_s}));
        QCOMPARE(changed.size(), 0);
        menu_on(u"note"_s, u"Add to favorites"_s);
        QCOMPARE(changed.size(), 1);
        QVERIFY(f.store->_find_prompt(u"note"_s)->is_favorite);
        const int row = page.listed_prompt_ids().indexOf(u"note"_s);
        // The star in the row must follow a change made through the menu, not only a click on
        // itself.
        QCOMPARE(page.prompt_row(row)->favorite_button->toolTip(), u"Unfavorite"_s);

        menu_on(u"note"_s, u"Copy prompt"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"Summarise the meeting notes into decisions"_s);
        QVERIFY(page.copy_toast->isVisible());
        QCOMPARE(page.copy_toast->text(), u"已复制"_s);
        // An empty text is not copied and shows no toast.
        page.copy_toast->hide();
        // A known clipboard text makes an unwanted copy visible: an empty string written over it
        // would be noticed. Hiding the toast first serves the same end.
        QApplication::clipboard()->setText(u"before"_s);
        menu_on(u"empty"_s, u"Copy prompt"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"before"_s);
        QVERIFY(!page.copy_toast->isVisible());
        // Outside a row there is no menu.
        QVERIFY(
            !test::with_menu([&] { page._show_prompt_menu(QPoint(5, page.prompt_list->viewport()->height() - 3)); }));
    }

    void copy_toast_restarts()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        f.page->_copy_to_clipboard(u"one"_s);
        // Lets part of the first toast's time run out, so the second copy meets a timer that is
        // already going.
        QTest::qWait(300);
        f.page->_copy_to_clipboard(u"two"_s);
        // More than a second must remain after the second copy, although 300 ms have passed since
        // the first.
        QVERIFY(f.page->copy_toast_timer->remainingTime() > 1000);
        QVERIFY(f.page->copy_toast->isVisible());
        // Centred in the page.
        const QRect toast = f.page->copy_toast->geometry();
        // One pixel of slack, because the centre of a rectangle with an even width or height is
        // rounded to a whole pixel.
        QVERIFY(std::abs(toast.center().x() - f.page->rect().center().x()) <= 1);
        QVERIFY(std::abs(toast.center().y() - f.page->rect().center().y()) <= 1);
        // QTRY_VERIFY keeps checking for five seconds by default, so the toast must have gone by
        // then.
        QTRY_VERIFY(!f.page->copy_toast->isVisible());
    }

    void renaming_from_a_row()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        const QString long_title(40, u'r');
        PromptRow* row = page.prompt_row(page.listed_prompt_ids().indexOf(u"note"_s));
        row->_start_title_edit();
        row->title_editor->setText(long_title);
        // Return commits the edit. Setting the editor's text before it is not enough to store the
        // title.
        QTest::keyClick(row->title_editor, Qt::Key_Return);
        f.settle();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.store->_find_prompt(u"note"_s)->title, long_title);  // no cut here
        // The open prompt's title field shows it as stored.
        QCOMPARE(page.selected_prompt_id(), u"note"_s);
        // The title contains nothing to escape and no search is active, so the HTML equals the
        // plain text.
        QCOMPARE(page.title_edit->display_html(), long_title);
        QVERIFY(page.title_edit->isReadOnly());
    }

    void search_bar()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        page.search_toggle->click();
        QVERIFY(page.search_expanded());
        QVERIFY(page.search_input->hasFocus());
        QTest::keyClicks(page.search_input, u"meeting notes"_s);
        f.settle();
        // One piece: only where the two words stand together.
        QCOMPARE(page.listed_prompt_ids(), QStringList {u"note"_s});
        const QString meta = page.prompt_row(0)->meta_label->text();
        // The list is filtered by the whole phrase, but highlighting goes word by word. Each word
        // therefore has a span of its own, and the text editor below reports two ranges.
        QVERIFY(meta.contains(u">meeting</span>"_s));
        QVERIFY(meta.contains(u">notes</span>"_s));
        QCOMPARE(page.version_block(u"v1"_s)->text_edit->highlight_ranges().size(), 2);
        // Cleared by hand: the bar stays open, the list shows everything.
        page.search_input->clear();
        f.settle();
        QVERIFY(page.search_expanded());
        QCOMPARE(page.listed_prompt_ids().size(), 3);
        // Turned off with text in it: cleared and closed.
        QTest::keyClicks(page.search_input, u"favourite"_s);
        // Read directly after the typing, without settling: the list has to be filtered by the
        // time the key events return. The capital in the title Favourite does not matter.
        QCOMPARE(page.listed_prompt_ids(), QStringList {u"fav"_s});
        page.search_toggle->click();
        QVERIFY(!page.search_expanded());
        QVERIFY(page.search_input->text().isEmpty());
        QCOMPARE(page.listed_prompt_ids().size(), 3);
        // The state and the list change at once, but the bar's height may take a moment to reach
        // 0, so it is polled.
        QTRY_COMPARE(page.search_wrap->maximumHeight(), 0);
        // Searching only changes what is shown. None of the steps above may report a change of
        // data.
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_MAIN(PromptPageOperationsTest)
#include "test_prompt_page_operations.moc"
