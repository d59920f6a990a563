/*
 * Tests one version block by itself: its name field, text editor, time label, image bar and
 * collapsed state. BlockWindow puts the block beside another input field, so a test can take the
 * focus away and so end an edit. The block reports edits through signals, which the tests count
 * and read with spies, and keeps dirty marks for its label and text. An open menu holds up the
 * code that opened it, so whatever acts on a menu is put on a timer before the menu opens.
 */
#include "prompt_test_util.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/version_block.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The id and the label differ on purpose, so a test can tell which of them a signal carries. By
// default the version has no update time and no images.
PromptVersion version_of(const QString& text, qint64 updated_at = 0, const QStringList& images = {})
{
    PromptVersion version;
    version.id = u"v2"_s;
    version.label = u"Draft"_s;
    version.text = text;
    version.updated_at = updated_at;
    version.image_paths = images;
    return version;
}

// A block in a window with a second field to take the focus away.
struct BlockWindow
{
    // The window has to be active and not just visible. Focus moves only inside an active window,
    // and the tests end their edits by moving it to `other`.
    explicit BlockWindow(const PromptVersion& version, VersionBlock::Options options = {})
    {
        other = new QLineEdit(&window);
        other->setGeometry(0, 0, 100, 24);
        block = new VersionBlock(version, options, &window);
        block->setGeometry(0, 30, 460, 260);
        window.resize(480, 320);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        test::PageFixture::settle();
    }
    // Owns `other` and `block` as their parent, so the two pointers are valid as long as this
    // object lives and are not deleted by hand.
    QWidget window;
    QLineEdit* other = nullptr;
    VersionBlock* block = nullptr;
};

// Drags `urls` onto the block's image bar; true when the bar accepted the drag.
bool drag_onto_bar(VersionBlock* block, const QList<QUrl>& urls, bool drop, QStringList* added = nullptr)
{
    QMimeData data;
    data.setUrls(urls);
    // Starts before the events are sent, so it records what this one drag adds.
    QSignalSpy spy(block, &VersionBlock::images_added);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(block->image_bar, &enter);
    const bool accepted = enter.isAccepted();
    // The drop is sent even when the enter was refused, which lets a test show that it adds
    // nothing then. `added` keeps its old value if no signal came.
    if (drop) {
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(block->image_bar, &event);
        if (added && !spy.isEmpty())
            *added = spy.first().at(1).toStringList();
    }
    return accepted;
}

// Runs `action` and closes the menu it opens, returning the menu's entries.
QStringList menu_entries_of(const std::function<void()>& action)
{
    QStringList entries;
    // Tells a menu without entries from no menu at all, since both would leave the list empty.
    bool opened = false;
    QTimer closer;  // gone with the call, so it never fires for a later one
    closer.setSingleShot(true);
    // A menu run with exec() keeps `action` waiting in an event loop of its own, and this timer
    // fires inside that loop. Closing the menu lets `action` return.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = true;
            for (QAction* item : menu->actions())
                entries.append(item->isSeparator() ? u"-"_s : item->text());
            menu->close();
        }
    });
    // Has to be started before `action`: once the menu is open, nothing after that call runs until
    // the menu is closed.
    closer.start(0);
    action();
    // When no menu opens, no event loop runs inside `action`, so the timer has not fired and the
    // list holds just this marker.
    if (!opened)
        entries.append(u"(no menu)"_s);
    return entries;
}

}  // namespace

// Blocks built without options show Chinese texts, which is why some tests expect those and others
// set the language themselves.
class VersionBlockTest final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { test::pin_locale(); }

    // A time of 0, the default of version_of(), keeps the label hidden. The first real time shows
    // it at once, with no need to rebuild the block.
    void update_time_label()
    {
        BlockWindow shown(version_of(u"Some text"_s));
        QVERIFY(shown.block->updated_label->isHidden());
        shown.block->set_updated_at(1767225600000);
        QVERIFY(shown.block->updated_label->isVisible());
        // The expected text comes from the page's formatter and is not spelled out, so the test
        // follows a change of the format. It still requires that the label uses that formatter.
        QCOMPARE(shown.block->updated_label->text(), _format_updated_at(qint64(1767225600000), u"zh"_s));
        // At the bottom right of the text, inside it.
        const QRect editor = shown.block->text_edit->geometry();
        const QRect label = shown.block->updated_label->geometry();
        QVERIFY(editor.contains(label));
        QVERIFY(label.left() > editor.center().x());
        QVERIFY(label.top() > editor.center().y());
    }

    void name_field()
    {
        PromptVersion version = version_of(u"x"_s);
        // The placeholder is visible only in an empty field. An empty label is reported as an
        // empty string, never as the placeholder.
        version.label = QString();
        BlockWindow shown(version, {.lang = u"en"_s});
        QLineEdit* name = shown.block->name_edit;
        QCOMPARE(name->placeholderText(), u"Version name"_s);
        QSignalSpy labels(shown.block, &VersionBlock::label_changed);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Return);  // Enter without a change still reports
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.last().at(1).toString(), QString());
        QTest::keyClicks(name, u"Intro"_s);
        QVERIFY(shown.block->label_dirty());
        shown.other->setFocus();  // a focus loss after typing reports
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.last().at(0).toString(), u"v2"_s);
        QCOMPARE(labels.last().at(1).toString(), u"Intro"_s);
        // Plays the part of whoever stored the label. With the dirty mark gone, the next loss of
        // focus has nothing to report, while Return would report all the same.
        shown.block->mark_label_saved();
        name->setFocus();
        shown.other->setFocus();  // nothing typed: nothing reported
        QCOMPARE(labels.size(), 2);
    }

    void text_height_follows_the_text()
    {
        BlockWindow empty(version_of(QString()));
        PromptTextEdit* text = empty.block->text_edit;
        // At least three lines and a band for the images and the time; a
        // first line of text takes no more room than none.
        QVERIFY(text->height() >= 3 * text->fontMetrics().lineSpacing() + 28);
        BlockWindow one_line(version_of(u"One line"_s));
        // Empty and one-line texts both get the minimum height, so the block does not jump when
        // the first letter is typed.
        QCOMPARE(one_line.block->text_edit->height(), text->height());
        QCOMPARE(text->verticalScrollBar()->maximum(), 0);

        QString long_text;
        for (int i = 0; i < 40; ++i)
            long_text += u"Line %1 of a long prompt text.\n"_s.arg(i);
        BlockWindow tall(version_of(long_text));
        PromptTextEdit* tall_text = tall.block->text_edit;
        // Half the number of lines is a loose bound on purpose, so it holds for different fonts
        // and spacings.
        QVERIFY(tall_text->height() > 20 * tall_text->fontMetrics().lineSpacing());
        // The editor grows with its text and never scrolls inside: there is nothing to scroll and
        // the bar is switched off. Scrolling is left to whatever holds the block.
        QCOMPARE(tall_text->verticalScrollBar()->maximum(), 0);
        QCOMPARE(tall_text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void text_style_is_clamped_and_silent()
    {
        BlockWindow shown(version_of(u"abc"_s));
        QSignalSpy texts(shown.block, &VersionBlock::text_changed);
        shown.block->text_edit->enter_edit_mode();
        // Both values lie below their limits and are raised, the size from 8 to 10 and the spacing
        // from 90 to 100. Edit mode is on, because that is when a change of format could be
        // mistaken for typing and reported.
        shown.block->set_text_style(8, 90);
        QCOMPARE(shown.block->text_edit->font_size(), 10);
        QCOMPARE(shown.block->text_edit->line_spacing(), 100);
        QCOMPARE(shown.block->text_edit->font().pointSize(), 10);
        QCOMPARE(texts.size(), 0);
        QVERIFY(!shown.block->text_dirty());
        // A change of look leaves nothing to undo in a text nobody edited.
        QVERIFY(!shown.block->text_edit->document()->isUndoAvailable());
    }

    // Three keys and a focus loss report four times, the last two alike.
    void typing_reports_every_key_and_the_end()
    {
        BlockWindow shown(version_of(QString()));
        QSignalSpy texts(shown.block, &VersionBlock::text_changed);
        PromptTextEdit* text = shown.block->text_edit;
        // The mouse goes to the viewport, the child in which a text edit receives it, while keys
        // go to the editor itself.
        QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(text->is_editing());
        QTest::keyClicks(text, u"abc"_s);
        shown.other->setFocus();
        QTRY_VERIFY(!text->is_editing());
        // The reports are "a", "ab", "abc" and, when the edit ends, "abc" once more. Whoever
        // listens has to cope with the same text twice.
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts.at(0).at(1).toString(), u"a"_s);
        QCOMPARE(texts.at(2).at(1).toString(), u"abc"_s);
        QCOMPARE(texts.at(3).at(1).toString(), u"abc"_s);
        // Reporting a text does not clear its dirty mark, not even at the end of the edit.
        QVERIFY(shown.block->text_dirty());
    }

    void collapsing()
    {
        BlockWindow shown(version_of(u"text"_s));
        VersionBlock* block = shown.block;
        // Both signals write into one list, which keeps their order; two separate spies would only
        // give counts.
        QStringList order;
        connect(block, &VersionBlock::text_changed, [&] { order.append(u"text"_s); });
        connect(block, &VersionBlock::collapsed_changed,
            [&](const QString&, bool collapsed) { order.append(collapsed ? u"collapsed"_s : u"expanded"_s); });
        const int open_height = block->text_edit->height();
        block->text_edit->enter_edit_mode();
        block->toggle_collapsed();
        // Collapsing ends the open edit first, so the text is reported while the block is still
        // open and before anyone hears of the new state. The report comes although nothing was
        // typed.
        QCOMPARE(order, (QStringList {u"text"_s, u"collapsed"_s}));
        QVERIFY(block->text_edit->isHidden());
        QVERIFY(block->image_bar->isHidden());
        // With a height of 0 a collapsed block sets aside no room for its images.
        QCOMPARE(block->_image_bar_height(), 0);
        // Collapsing a collapsed block does nothing.
        block->set_collapsed(true, false, true);
        QCOMPARE(order.size(), 2);
        block->toggle_collapsed();
        // Opening lays the block out again, so the events have to run before the height can be
        // compared with the one from the start.
        test::PageFixture::settle();
        QVERIFY(block->text_edit->isVisible());
        QVERIFY(block->image_bar->isVisible());
        QCOMPARE(block->text_edit->height(), open_height);
    }

    // A plain QTextEdit selects the word under a double-click. Here the double-click starts the
    // edit and leaves just a caret, so the next key does not replace a word.
    void double_click_enters_edit_mode_without_selecting()
    {
        BlockWindow shown(version_of(u"hello world"_s));
        PromptTextEdit* text = shown.block->text_edit;
        // What the pointer sends: press, release, double-click, release.
        QTest::mousePress(text->viewport(), Qt::LeftButton, {}, QPoint(12, 14));
        QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, QPoint(12, 14));
        QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, QPoint(12, 14));
        QTest::mouseRelease(text->viewport(), Qt::LeftButton, {}, QPoint(12, 14));
        QVERIFY(text->is_editing());
        QVERIFY(!text->textCursor().hasSelection());
        // Less than 5 means inside "hello", which ends at position 5.
        QVERIFY(text->textCursor().position() < 5);  // the caret where the press landed
    }

    // A right click does one of two things: with a selection it copies at once and opens no menu,
    // without one it opens the menu and copies nothing.
    void right_click_copies_a_selection()
    {
        BlockWindow shown(version_of(u"first line\nsecond line"_s));
        PromptTextEdit* text = shown.block->text_edit;
        QSignalSpy copies(shown.block, &VersionBlock::copy_requested);
        text->selectAll();
        QStringList entries = menu_entries_of([&] {
            // The position is given twice, in the viewport's own coordinates and on the screen.
            QContextMenuEvent event(
                QContextMenuEvent::Mouse, QPoint(10, 10), text->viewport()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(text->viewport(), &event);
        });
        QCOMPARE(entries, QStringList {u"(no menu)"_s});
        // This signal carries the text as its first argument, where label_changed has the
        // version's id. QTextCursor separates selected paragraphs with U+2029, so the ordinary
        // line break expected here means that the text was converted.
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.first().at(0).toString(), u"first line\nsecond line"_s);

        // textCursor() returns a copy, so clearing the selection has no effect on the editor until
        // the cursor is set again.
        QTextCursor cursor = text->textCursor();
        cursor.clearSelection();
        text->setTextCursor(cursor);
        entries = menu_entries_of([&] {
            QContextMenuEvent event(
                QContextMenuEvent::Mouse, QPoint(10, 10), text->viewport()->mapToGlobal(QPoint(10, 10)));
            QApplication::sendEvent(text->viewport(), &event);
        });
        QCOMPARE(entries, (QStringList {u"Undo"_s, u"Redo"_s, u"-"_s, u"全选"_s}));
        QCOMPARE(copies.size(), 1);
    }

    void search_highlights_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("starts");
        // Each term on its own: every 'ab', then every 'a' (the one inside 'ab' too).
        QTest::newRow("overlapping terms") << u"ab a ab"_s << u"ab a"_s << QList<int> {0, 5, 0, 3, 5};
        QTest::newRow("either case") << u"a A"_s << u"A"_s << QList<int> {0, 2};
        // A query of spaces splits into no terms, so nothing is marked, not even the space in the
        // text.
        QTest::newRow("spaces only") << u"a A"_s << u"   "_s << QList<int> {};
    }
    // The ranges come term by term and not by position. In "ab a ab" the term "ab" gives 0 and 5,
    // then "a" gives 0, 3 and 5, so the ranges overlap and the list is not sorted.
    void search_highlights()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QList<int>, starts);
        BlockWindow shown(version_of(text));
        shown.block->set_search_query(query);
        QList<int> found;
        for (const auto& [start, length] : shown.block->text_edit->highlight_ranges())
            found.append(start);
        QCOMPARE(found, starts);
        // Marks change neither the text nor its history.
        QVERIFY(!shown.block->text_dirty());
        QVERIFY(!shown.block->text_edit->document()->isUndoAvailable());
    }

    // With five images the add button goes and drags are refused, so neither way leads past the
    // limit. Going back to four opens both again.
    void image_bar_holds_five()
    {
        QTemporaryDir dir;
        QStringList images;
        for (int i = 0; i < 5; ++i)
            images.append(test::write_png(dir.filePath(u"i%1.png"_s.arg(i))));
        const QString spare = test::write_png(dir.filePath(u"spare.png"_s));
        BlockWindow shown(version_of(u"x"_s, 0, images));
        VersionBlock* block = shown.block;
        QCOMPARE(block->image_bar->findChildren<QLabel*>(u"PromptVersionInlineThumb"_s).size(), 5);
        QVERIFY(block->image_add_button->isHidden());
        // Only the enter is sent here, since the question is whether the bar would take the file;
        // nothing is added.
        QVERIFY(!drag_onto_bar(block, {QUrl::fromLocalFile(spare)}, false));
        block->set_image_paths(images.mid(0, 4));
        test::PageFixture::settle();
        QVERIFY(!block->image_add_button->isHidden());
        QVERIFY(drag_onto_bar(block, {QUrl::fromLocalFile(spare)}, false));
    }

    void dropping_images_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<QStringList>("dragged");  // file names in the temporary folder, or addresses
        QTest::addColumn<QStringList>("added");
        // Four of the five places are taken, so one file gets in, and it is the first in the order
        // of the drag.
        QTest::newRow("three on four") << 4 << QStringList {u"a.png"_s, u"b.png"_s, u"c.png"_s}
                                       << QStringList {u"a.png"_s};
        // The folder has a picture's name but is still left out. One unusable item does not spoil
        // the drag: the pictures are taken, in their order.
        QTest::newRow("text, folder and two pictures")
            << 0 << QStringList {u"notes.txt"_s, u"folder.png"_s, u"a.png"_s, u"b.png"_s}
            << QStringList {u"a.png"_s, u"b.png"_s};
        QTest::newRow("a link from a web page") << 0 << QStringList {u"https://example.com/a.png"_s} << QStringList {};
        // The ending of the name is not enough; the contents have to be readable as an image.
        QTest::newRow("a .png that is no picture") << 0 << QStringList {u"broken.png"_s} << QStringList {};
        QTest::newRow("bmp") << 0 << QStringList {u"photo.bmp"_s} << QStringList {u"photo.bmp"_s};
    }
    void dropping_images()
    {
        QFETCH(int, held);
        QFETCH(QStringList, dragged);
        QFETCH(QStringList, added);
        QTemporaryDir dir;
        test::write_png(dir.filePath(u"a.png"_s));
        test::write_png(dir.filePath(u"b.png"_s));
        test::write_png(dir.filePath(u"c.png"_s));
        QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(u"photo.bmp"_s), "BMP");
        test::write_file(dir.filePath(u"notes.txt"_s), "text");
        test::write_file(dir.filePath(u"broken.png"_s), "not a picture");
        QDir(dir.path()).mkdir(u"folder.png"_s);
        QStringList holding;
        for (int i = 0; i < held; ++i)
            holding.append(test::write_png(dir.filePath(u"held%1.png"_s.arg(i))));
        BlockWindow shown(version_of(u"x"_s, 0, holding));
        QList<QUrl> urls;
        // Web addresses are kept as they are, and the other names become files in the temporary
        // folder.
        for (const QString& name : dragged)
            urls.append(name.startsWith(u"https:"_s) ? QUrl(name) : QUrl::fromLocalFile(dir.filePath(name)));
        QStringList got;
        const bool accepted = drag_onto_bar(shown.block, urls, true, &got);
        // The drag is accepted exactly when the drop adds something, so a user sees the refusal
        // before letting go.
        QCOMPARE(accepted, !added.isEmpty());
        QStringList expected;
        for (const QString& name : added)
            expected.append(dir.filePath(name));
        QCOMPARE(got, expected);
    }

    void picking_images()
    {
        QTemporaryDir dir;
        const QString a = test::write_png(dir.filePath(u"a.png"_s));
        QImage(4, 4, QImage::Format_RGB32).save(dir.filePath(u"b.bmp"_s), "BMP");
        test::write_file(dir.filePath(u"c.txt"_s), "x");
        test::ScriptedDialogs dialogs;
        // One list for each dialog. The first holds a text file between two pictures, the second
        // is empty, as after a cancelled dialog.
        dialogs.file_answers = {{a, dir.filePath(u"c.txt"_s), dir.filePath(u"b.bmp"_s)}, {}};
        // The picker comes in through the options, so no system dialog opens. `dialogs` is
        // declared before the block and outlives it.
        BlockWindow shown(version_of(u"x"_s), {.lang = u"zh"_s, .file_picker = dialogs.make().open_files});
        QSignalSpy added(shown.block, &VersionBlock::images_added);
        QCOMPARE(shown.block->image_add_button->toolTip(), u"添加图片"_s);
        shown.block->image_add_button->click();
        QCOMPARE(dialogs.file_dialog_titles, QStringList {u"添加图片"_s});
        QCOMPARE(added.size(), 1);
        // The text file is dropped and the order of the others stays. Picked files pass a check of
        // their own and do not rely on the dialog to offer images alone.
        QCOMPARE(added.first().at(1).toStringList(), (QStringList {a, dir.filePath(u"b.bmp"_s)}));
        shown.block->image_add_button->click();  // cancelled: nothing
        QCOMPARE(added.size(), 1);
    }

    void collapsed_block_hides_its_images()
    {
        QTemporaryDir dir;
        const QString a = test::write_png(dir.filePath(u"a.png"_s));
        BlockWindow shown(version_of(u"x"_s, 0, {a}), {.collapsed = true});
        QVERIFY(shown.block->image_bar->isHidden());
        shown.block->toggle_collapsed();
        test::PageFixture::settle();
        QVERIFY(shown.block->image_bar->isVisible());
        // The bar sits in the band at the bottom of the text.
        const QRect editor = shown.block->text_edit->geometry();
        const QRect bar = shown.block->image_bar->geometry();
        // The bar is placed from the editor's edges, 14 pixels in from the left and with its top
        // 35 above the bottom. For an editor at y 40 with a height of 100 that is 40 + 100 - 27 -
        // 8 = 105.
        QCOMPARE(bar.left(), editor.left() + 14);
        QCOMPARE(bar.top(), editor.top() + editor.height() - 27 - 8);
    }

    void deleting_an_image_from_its_menu()
    {
        QTemporaryDir dir;
        BlockWindow shown(version_of(u"x"_s, 0, {u"https://example.com/a.png"_s}));
        auto* thumb = shown.block->image_bar->findChild<QLabel*>(u"PromptVersionInlineThumb"_s);
        QVERIFY(thumb);
        QVERIFY(thumb->pixmap().isNull());  // an address shows an empty frame
        QSignalSpy deleted(shown.block, &VersionBlock::image_deleted);
        QString entry;
        // Queued before the event is sent, because sendEvent() below returns only once the menu
        // has closed. menu_entries_of() does not serve here, as it closes the menu without
        // choosing an entry.
        QTimer::singleShot(0, [&entry] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                entry = menu->actions().first()->text();
                menu->setActiveAction(menu->actions().first());
                QTest::keyClick(menu, Qt::Key_Return);
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), thumb->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(thumb, &event);
        QCOMPARE(entry, u"删除配图"_s);
        QCOMPARE(deleted.size(), 1);
        // The signal names the image by its index in the list and not by its path, so a picture
        // that is held twice can still be told apart.
        QCOMPARE(deleted.first().at(1).toInt(), 0);
    }
};

QTEST_MAIN(VersionBlockTest)
#include "test_version_block.moc"
