/*
 * Runs the prompt page against a small JSON library and checks how it treats the versions of a
 * prompt: the navigator, the active version, adding, deleting, renaming, collapsing and images.
 * Apart from the height table, a test builds a PageFixture from LIBRARY and drives the page
 * through its widgets or its underscore methods. Results are read from two sides, the widgets and
 * the store, while a spy on data_changed counts how often the page reports a change. Positions and
 * thumbnails may come late, so settle() or a QTRY macro runs before they are read.
 */
#include "prompt_test_util.h"
#include "prompts/collapse_arrow_button.h"
#include "prompts/prompt_image_cache.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_row.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// "three" has versions v1..v3 (labels V1..V3), "six" six short ones, "one" a single one.
const char LIBRARY[] = R"({
  "version": 1,
  "categories": [{"id": "work", "name": "Work", "order": 0}],
  "prompts": [
    {"id": "one", "category_id": "work", "title": "One", "text": "only",
     "versions": [{"id": "v1", "label": "V1", "text": "only", "updated_at": 1000}]},
    {"id": "six", "category_id": "work", "title": "Six", "text": "a",
     "versions": [{"id": "v1", "label": "V1", "text": "a", "updated_at": 2000},
                  {"id": "v2", "label": "V2", "text": "b", "updated_at": 2000},
                  {"id": "v3", "label": "V3", "text": "c", "updated_at": 2000},
                  {"id": "v4", "label": "V4", "text": "d", "updated_at": 2000},
                  {"id": "v5", "label": "V5", "text": "e", "updated_at": 2000},
                  {"id": "v6", "label": "V6", "text": "f", "updated_at": 2000}]},
    {"id": "three", "category_id": "work", "title": "Three", "text": "first",
     "versions": [{"id": "v1", "label": "V1", "text": "first", "updated_at": 3000},
                  {"id": "v2", "label": "V2", "text": "second", "updated_at": 3000},
                  {"id": "v3", "label": "V3", "text": "third", "updated_at": 3000}]}
  ]
})";

// Both events borrow the QMimeData on the stack, which works because sendEvent() returns after the
// handlers have run. QApplication hands a drop to the widget that accepted the drag enter before
// it, so a drop without the enter would not reach the bar.
void drop_files(VersionBlock* block, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    // As a drag does: it enters the bar, then drops.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(block->image_bar, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(block->image_bar, &drop);
}

}  // namespace

// A test that needs a page makes its own fixture, so it may change the library without upsetting
// the next one. Qt Test runs a function once per row of the function with the same name and the
// ending _data.
class PromptPageVersionsTest final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { test::pin_locale(); }

    // The height is 26 for each version plus 10, cut off at 150: 2 * 26 + 10 = 62 and 5 * 26 + 10
    // = 140, while six versions would need 166 and get 150.
    void navigator_height_data()
    {
        QTest::addColumn<int>("versions");
        QTest::addColumn<int>("height");
        QTest::newRow("2") << 2 << 62;
        QTest::newRow("3") << 3 << 88;
        QTest::newRow("5") << 5 << 140;
        QTest::newRow("6") << 6 << 150;
        QTest::newRow("9") << 9 << 150;
    }
    void navigator_height()
    {
        QFETCH(int, versions);
        QFETCH(int, height);
        QCOMPARE(PromptLibraryPage::version_nav_height(versions), height);
    }

    // The navigator stays hidden until the versions are scrolled, and selecting a prompt hides it
    // again. The steps below share one page and depend on the state the step before left.
    void navigator_shows_after_scrolling_away()
    {
        test::PageFixture f(LIBRARY);
        f.page->resize(780, 420);  // six versions do not fit
        f.show();
        PromptLibraryPage& page = *f.page;
        f.select(u"six"_s);
        // The six versions reach the height limit, and the height is already right while the
        // navigator is still hidden.
        QCOMPARE(page.version_nav->height(), 150);
        QScrollBar* bar = page.versions_scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(page.version_nav->isHidden());  // not before the first scroll
        // Setting the value emits the same valueChanged signal as a user's scroll.
        bar->setValue(40);
        QVERIFY(page.version_nav->isVisible());
        QCOMPARE(page.version_nav->width(), 58);
        bar->setValue(0);
        QVERIFY(page.version_nav->isVisible());  // back at the top it stays
        // Selected anew, the prompt starts without it.
        f.select(u"three"_s);
        // Going through another prompt makes this a real change of selection.
        f.select(u"six"_s);
        QVERIFY(page.version_nav->isHidden());
        // A navigator button scrolls to its version and makes it active.
        page.version_nav_button(u"v5"_s)->click();
        // click() works on a hidden button too. The active version has to agree in three places:
        // the page's id, the property of the navigator button and the block itself.
        QCOMPARE(page.active_version_id(), u"v5"_s);
        QVERIFY(page.version_nav_button(u"v5"_s)->property("active").toBool());
        QVERIFY(page.version_block(u"v5"_s)->is_active());

        // One version never shows it, nor versions that fit.
        f.select(u"one"_s);
        bar->setValue(bar->maximum());
        // With a single version even a scroll to the end must not bring the navigator up.
        QVERIFY(page.version_nav->isHidden());
        // At this height the three versions fit, so the range of the bar shrinks to 0 once
        // settle() has let the layout run. Scrolling to v3 then moves nothing and must leave the
        // navigator hidden.
        f.page->resize(780, 1600);
        f.select(u"three"_s);
        f.settle();
        QCOMPARE(bar->maximum(), 0);
        page._scroll_to_version(u"v3"_s);
        QVERIFY(page.version_nav->isHidden());
    }

    // A block becomes active when its top is at most 24 pixels below the scroll position. The rows
    // lie on both sides of that edge for the block at 300: 280 + 24 = 304 reaches it, 275 + 24 =
    // 299 does not.
    void active_version_follows_the_scroll_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("active");
        QTest::newRow("280: the second (300 <= 304)") << 280 << u"v2"_s;
        QTest::newRow("275: still the first (300 > 299)") << 275 << u"v1"_s;
    }
    void active_version_follows_the_scroll()
    {
        QFETCH(int, value);
        QFETCH(QString, active);
        test::PageFixture f(LIBRARY);
        f.page->resize(780, 520);
        f.show();
        PromptLibraryPage& page = *f.page;
        // Blocks whose tops are at 0, 300 and 700.
        page.version_block(u"v1"_s)->setFixedHeight(300);
        page.version_block(u"v2"_s)->setFixedHeight(400);
        page.version_block(u"v3"_s)->setFixedHeight(400);
        // The new heights move the blocks only once the layout has run. The check of v2's position
        // guards the premise of the rows, that blocks follow each other without a gap.
        f.settle();
        QCOMPARE(page.version_block(u"v2"_s)->y(), 300);
        QScrollBar* bar = page.versions_scroll->verticalScrollBar();
        // A scroll bar clamps setValue() to its maximum, so with too short a range the test would
        // quietly look at another position.
        QVERIFY(bar->maximum() >= value);
        bar->setValue(value);
        QCOMPARE(page.active_version_id(), active);
        QVERIFY(page.version_block(active)->is_active());
        QVERIFY(page.version_nav_button(active)->property("active").toBool());
    }

    // After the second of three versions is deleted, a new version takes the
    // next number for its id and its label alike.
    void deleting_then_adding()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        // The page opens on "three", which has the newest updated_at (3000 against 2000 and 1000)
        // although it stands last in the JSON. Tests that select nothing themselves rely on this.
        QCOMPARE(page.selected_prompt_id(), u"three"_s);
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        // The answers are used up in order: the delete from the menu is declined, the direct call
        // further down is confirmed.
        f.dialogs.confirm_answers = {false, true};
        // If no value comes back, value_or() gives an empty list, and the compare fails instead of
        // reading an empty optional.
        const auto entries = test::with_menu(
            [&] { page.version_block(u"v2"_s)->more_button->click(); }, test::choose_entry(u"Delete V2"_s));
        QCOMPARE(entries.value_or(QStringList()), (QStringList {u"Copy V2"_s, u"-"_s, u"Delete V2"_s}));
        QCOMPARE(
            f.dialogs.confirm_messages, QStringList {u"Delete prompt version V2, including its text and images?"_s});
        QCOMPARE(changed.size(), 0);  // cancelled
        QVERIFY(page.version_block(u"v2"_s));
        // v3 is made active to show that a delete moves to the first version even when the active
        // one was not deleted.
        page._set_active_version(u"v3"_s);
        // Goes past the menu straight to the confirmation. Index 1 is v2, since the cancelled
        // delete left the list whole.
        page._confirm_delete_version(*page.selected_prompt(), page.selected_prompt()->versions[1]);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(page.active_version_id(), u"v1"_s);
        QVERIFY(!page.version_block(u"v2"_s));

        // A widget gets the keyboard focus only in the active window, so the focus check at the
        // end needs this.
        page.activateWindow();  // the menu had it
        QVERIFY(QTest::qWaitForWindowActive(&page));
        page.add_version_button->click();
        f.settle();
        const PromptItem* three = f.store->_find_prompt(u"three"_s);
        QCOMPARE(three->versions.size(), 3);
        // v1 and v3 are left. Counting them would give v3 again and clash with the one that
        // exists, so the number goes one past the highest, to v4.
        QCOMPARE(three->versions.last().id, u"v4"_s);
        QCOMPARE(three->versions.last().label, u"V4"_s);
        QCOMPARE(page.active_version_id(), u"v4"_s);
        QCOMPARE(changed.size(), 2);
        QTRY_VERIFY(page.version_block(u"v4"_s)->text_edit->hasFocus());
    }

    // Unlike v2's menu in the test above, the menu of the first version has no entry for deleting,
    // so that version cannot be removed from there.
    void first_version_menu_only_copies()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        const auto entries = test::with_menu(
            [&] { f.page->version_block(u"v1"_s)->more_button->click(); }, test::choose_entry(u"Copy V1"_s));
        QCOMPARE(entries.value_or(QStringList()), QStringList {u"Copy V1"_s});
        QCOMPARE(QApplication::clipboard()->text(), u"first"_s);
        QVERIFY(f.page->copy_toast->isVisible());
    }

    // The page remembers the collapsed state under keys made of prompt id and version id, such as
    // "three:v2". The version id alone would not do, because "six" has a v2 as well.
    void collapsed_versions_are_remembered()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        page.version_block(u"v2"_s)->collapse_button->click();
        QVERIFY(page.collapsed_version_keys().contains(u"three:v2"_s));
        f.select(u"six"_s);
        QVERIFY(!page.version_block(u"v2"_s)->is_collapsed());  // another prompt's v2
        f.select(u"three"_s);
        QVERIFY(page.version_block(u"v2"_s)->is_collapsed());
        // A search that still matches "Three" must leave the collapsed state alone.
        page.search_input->setText(u"Thr"_s);
        f.settle();
        QVERIFY(page.version_block(u"v2"_s)->is_collapsed());
        // A new page (a restart) opens every version.
        test::PageFixture fresh(LIBRARY);
        QVERIFY(!fresh.page->version_block(u"v2"_s)->is_collapsed());
    }

    void renaming_versions()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        // This pointer serves both renames, so the block has to survive the first save. If the
        // page rebuilt its blocks after a rename, the pointer would dangle.
        QLineEdit* name = page.version_block(u"v2"_s)->name_edit;
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, u"Short"_s);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(page.version_nav_button(u"v2"_s)->text(), u"Short"_s);
        QCOMPARE(f.store->_find_prompt(u"three"_s)->versions[1].label, u"Short"_s);
        // Blank: stored empty, shown by its id.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(f.store->_find_prompt(u"three"_s)->versions[1].label, QString());
        // The id v2 is shown in capitals. That equals the label from the JSON, but the store now
        // holds an empty string.
        QCOMPARE(page.version_nav_button(u"v2"_s)->text(), u"V2"_s);
        QCOMPARE(changed.size(), 2);
    }

    // A version holds at most five images. A change is reported once per call and not once per
    // image: one for the four added together, one for the drop and five for the deletes make 7.
    void version_images()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        PromptLibraryPage& page = *f.page;
        QTemporaryDir outside;
        QStringList held;
        for (int i = 0; i < 4; ++i)
            held.append(test::write_png(outside.filePath(u"held%1.png"_s.arg(i))));
        f.select(u"one"_s);
        QSignalSpy changed(&page, &PromptLibraryPage::data_changed);
        page._add_version_images(u"v1"_s, held);
        QCOMPARE(changed.size(), 1);
        // The page shows the library's copies, not the files picked.
        const QStringList stored = f.store->_find_prompt(u"one"_s)->versions[0].image_paths;
        QCOMPARE(stored.size(), 4);
        // The copy's name has twelve hex digits and nothing of the source's name, so files of the
        // same name from different folders do not collide.
        const QRegularExpression copy_name(u"^img_[0-9a-f]{12}\\.png$"_s);
        for (const QString& path : stored) {
            QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(f.store->image_dir()).absoluteFilePath());
            QVERIFY2(copy_name.match(QFileInfo(path).fileName()).hasMatch(), qPrintable(path));
        }
        QCOMPARE(page.version_block(u"v1"_s)->image_paths(), stored);
        // The prompt moved to the top of the list, with its first image as thumbnail.
        QCOMPARE(page.listed_prompt_ids().first(), u"one"_s);
        // The thumbnail may appear after the row does. Each retry asks the page for the row again
        // and holds no pointer to an older one.
        QTRY_VERIFY(page.prompt_row(0) && page.prompt_row(0)->thumbnail);

        // Three dropped on four: the first of them is added.
        const QString a = test::write_png(outside.filePath(u"a.png"_s), 8, 8, Qt::green);
        const QString b = test::write_png(outside.filePath(u"b.png"_s));
        drop_files(page.version_block(u"v1"_s), {a, b, b});
        QCOMPARE(f.store->_find_prompt(u"one"_s)->versions[0].image_paths.size(), 5);
        QCOMPARE(changed.size(), 2);
        // Renaming the source afterwards changes nothing shown.
        QVERIFY(QFile::rename(a, outside.filePath(u"moved.png"_s)));
        QVERIFY(QFileInfo::exists(f.store->_find_prompt(u"one"_s)->versions[0].image_paths[4]));

        // Deleting every image of v1 takes the row's thumbnail away.
        for (int i = 0; i < 5; ++i)
            page._delete_version_image(u"v1"_s, 0);
        // The loop deletes index 0 each time, because the remaining images move down by one after
        // each delete.
        QCOMPARE(changed.size(), 7);
        QVERIFY(f.store->_find_prompt(u"one"_s)->versions[0].image_paths.isEmpty());
        f.settle();
        QVERIFY(!page.prompt_row(0)->thumbnail);
        // The files stay in the library's folder.
        QCOMPARE(QDir(f.store->image_dir()).entryList(QDir::Files).size(), 5);
        // An index outside the list changes nothing.
        page._delete_version_image(u"v1"_s, 3);
        QCOMPARE(changed.size(), 7);
    }

    // Each call makes a copy under a new name, even for a file that is already held.
    void adding_the_same_file_twice()
    {
        test::PageFixture f(LIBRARY);
        f.show();
        QTemporaryDir outside;
        const QString picture = test::write_png(outside.filePath(u"p.png"_s));
        f.page->_add_version_images(u"v2"_s, {picture});
        f.page->_add_version_images(u"v2"_s, {picture});
        const QStringList stored = f.store->_find_prompt(u"three"_s)->versions[1].image_paths;
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored[0] != stored[1]);
        // Images of other versions never show in the list.
        f.settle();
        // Settling first gives a wrong thumbnail time to appear; without it this check could pass
        // too early.
        QVERIFY(!f.page->prompt_row(0)->thumbnail);
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The .moc is included below because a
// class with Q_OBJECT is defined in this .cpp and not in a header.
QTEST_MAIN(PromptPageVersionsTest)
#include "test_prompt_page_versions.moc"
