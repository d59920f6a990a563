/*
 * Tests the widgets of the prompt list on their own, without a page: the row with its marked
 * lines, the model behind the list and the title field. A row takes a PromptItem and an Options
 * value, reports renames and star clicks through callbacks in the options, and gets new contents
 * through reset(). ShownRow gives a test a visible row whose children are in place. Painting is
 * checked by grabbing a widget into an image and reading its pixels, and input by sending events
 * straight to the widget.
 */
#include "prompt_test_util.h"
#include "prompts/highlighted_line.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_list_view.h"
#include "prompts/prompt_page_helpers.h"
#include "prompts/prompt_row.h"
#include "prompts/prompt_title_line_edit.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The id is the same for every title, so a callback can be checked against "prompt_1" whatever the
// row shows.
PromptItem prompt_titled(const QString& title)
{
    PromptItem prompt;
    prompt.id = u"prompt_1"_s;
    prompt.title = title;
    return prompt;
}

// A row of the list's size, shown, with its deferred placing done.
struct ShownRow
{
    explicit ShownRow(const PromptRow::Options& options, const PromptItem& prompt = prompt_titled(u"Title"_s))
        : row(prompt, options)
    {
        row.resize(260, 73);
        // The row has to be shown before events are settled, because the star's and the
        // thumbnail's positions are read right after this constructor.
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        test::PageFixture::settle();
    }
    // Held by value and without a parent, the row is a window of its own and goes away with the
    // test.
    PromptRow row;
};

}  // namespace

// Tests about losing the focus put their widget in a window beside a QLineEdit that can take it;
// the others use the widget alone.
class PromptWidgetsTest final : public QObject
{
    Q_OBJECT
private slots:
    void star_sits_in_the_bottom_right_corner()
    {
        ShownRow plain(PromptRow::Options {});
        const QRect star = plain.row.favorite_button->geometry();
        QCOMPARE(star.size(), QSize(20, 20));
        // The clamp wins over the offsets: flush with both edges.
        QCOMPARE(star.right(), plain.row.width() - 1);
        QCOMPARE(star.bottom(), plain.row.height() - 1);

        PromptRow::Options with_thumb;
        // A pixmap handed over ready gives the row its thumbnail without a wait, unlike a path,
        // which has to be loaded.
        with_thumb.pixmap = QPixmap(54, 54);
        ShownRow thumbed(with_thumb);
        QVERIFY(thumbed.row.thumbnail);
        const QRect thumb = thumbed.row.thumbnail->geometry();
        const QRect covered = thumbed.row.favorite_button->geometry();
        // The star lies over the lower right corner of the thumbnail, but must not stick out of
        // the row.
        QVERIFY(covered.contains(thumb.bottomRight()));
        QVERIFY(thumbed.row.rect().contains(covered));
    }

    // At 16 the second line is two pixels smaller than the title. At 9 both stop at their own
    // lower limits, 11 and 10, and the gap shrinks to one.
    void preview_font_sizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("meta");
        QTest::newRow("below the minimum") << 9 << 11 << 10;
        QTest::newRow("16") << 16 << 16 << 14;
    }
    void preview_font_sizes()
    {
        QFETCH(int, size);
        QFETCH(int, title);
        QFETCH(int, meta);
        PromptRow row(prompt_titled(u"T"_s), PromptRow::Options {});
        row.set_preview_font_size(size);
        QCOMPARE(row.title_label->font().pixelSize(), title);
        QCOMPARE(row.meta_label->font().pixelSize(), meta);
    }

    // The title is empty from the start, which shows that Return accepts an empty title and hands
    // it on as it is.
    void rename_in_place()
    {
        QList<QString> titles;
        PromptRow::Options options;
        // The row keeps this callback, which refers to `titles`. The list is declared before the
        // row, so it outlives it.
        options.title_edit_callback = [&](const PromptItem& prompt, const QString& title) {
            QCOMPARE(prompt.id, u"prompt_1"_s);
            titles.append(title);
        };
        ShownRow shown(options, prompt_titled(QString()));
        PromptRow& row = shown.row;
        QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(30, 30));
        QVERIFY(row.is_editing_title());
        QVERIFY(row.title_editor && row.title_editor->isVisible());
        QCOMPARE(row.title_editor->text(), QString());
        // Escape neither cancels nor ends the edit.
        QTest::keyClick(row.title_editor, Qt::Key_Escape);
        QVERIFY(row.is_editing_title());
        QTest::keyClick(row.title_editor, Qt::Key_Return);
        QVERIFY(!row.is_editing_title());
        QVERIFY(row.title_label->isVisible());
        // One entry means that closing the editor after Return added no second report.
        QCOMPARE(titles, QList<QString> {QString()});
        // A right double-click does not start an edit.
        QTest::mouseDClick(&row, Qt::RightButton, {}, QPoint(30, 30));
        QVERIFY(!row.is_editing_title());
    }

    // An edit in which nothing was typed survives the loss of focus, and a later Return still
    // reports the title, although it is unchanged. A callback must therefore accept a title equal
    // to the old one.
    void rename_left_open_reports_later()
    {
        QList<QString> titles;
        PromptRow::Options options;
        options.title_edit_callback = [&](const PromptItem&, const QString& title) { titles.append(title); };
        QWidget window;
        auto* other = new QLineEdit(&window);
        // The window owns the row and the other field as their parent and deletes them, so they
        // are created with plain new.
        auto* row = new PromptRow(prompt_titled(u"Kept"_s), options, &window);
        row->setGeometry(0, 40, 260, 73);
        window.resize(300, 130);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        row->_start_title_edit();
        other->setFocus();
        test::PageFixture::settle();
        // Leaving without typing leaves the editor open and reports nothing.
        QVERIFY(row->is_editing_title());
        QVERIFY(titles.isEmpty());
        row->title_editor->setFocus();
        QTest::keyClick(row->title_editor, Qt::Key_Return);
        QCOMPARE(titles, QList<QString> {u"Kept"_s});
    }

    void star_reports_the_prompt()
    {
        QStringList clicked;
        PromptRow::Options options;
        options.favorite_callback = [&](const PromptItem& prompt) { clicked.append(prompt.id); };
        options.lang = u"en"_s;
        ShownRow shown(options);
        QCOMPARE(shown.row.favorite_button->toolTip(), u"Favorite"_s);
        shown.row.favorite_button->click();
        QCOMPARE(clicked, QStringList {u"prompt_1"_s});
        // The row does not change its star by itself; the page does.
        QCOMPARE(shown.row.favorite_button->toolTip(), u"Favorite"_s);
        // The language is passed along with the state because the tooltip is written anew, here
        // from the English text to the Chinese one.
        shown.row.set_favorite(true, u"zh"_s);
        QCOMPARE(shown.row.favorite_button->toolTip(), u"取消收藏"_s);
    }

    // A row's line paints its marks; as markup it reads like _highlight_html.
    void row_lines_mark_the_search_terms()
    {
        PromptRow::Options options;
        // The row shows options.title in place of the prompt's own "Title". The angle brackets
        // would be read as a tag if the title went into markup unescaped.
        options.title = u"Meeting <notes>"_s;
        options.meta = u"the notes of the meeting"_s;
        options.query = u"meeting"_s;
        ShownRow shown(options);
        QCOMPARE(shown.row.title_label->text(), _highlight_html(u"Meeting <notes>"_s, u"meeting"_s));
        // Marks are pairs of start and length. In "the notes of the meeting" the last word starts
        // at 17 and has 7 letters; after the reset below, "notes" starts at 4 and has 5.
        QCOMPARE(shown.row.meta_label->marked(), (QList<std::pair<int, int>> {{17, 7}}));
        const QImage painted = shown.row.title_label->grab().toImage();
        // Looks for a single pixel of the exact background colour. The edges of letters are
        // blended, and where they fall depends on the font, so no fixed position is tested.
        bool marked = false;
        for (int y = 0; y < painted.height() && !marked; ++y)
            for (int x = 0; x < painted.width() && !marked; ++x)
                marked = painted.pixelColor(x, y) == QColor(QLatin1StringView(HIGHLIGHT_BACKGROUND));
        QVERIFY(marked);
        // Shown again for another search, the marks follow it.
        options.query = u"notes"_s;
        shown.row.reset(prompt_titled(u"Title"_s), options);
        QCOMPARE(shown.row.meta_label->marked(), (QList<std::pair<int, int>> {{4, 5}}));
    }

    // A row keeps the prompt it listed when another writer changes the
    // library before the list is refreshed: it finds the prompt by id as the
    // library holds it now, or nothing once it is gone.
    void list_rows_find_their_prompt_after_a_change_data()
    {
        QTest::addColumn<QStringList>("after");  // the library's ids after the change
        QTest::addColumn<QStringList>("rows");  // the prompts rows 0..2 show then ("" when gone)
        QTest::newRow("unchanged") << QStringList {u"a"_s, u"b"_s, u"c"_s, u"d"_s}
                                   << QStringList {u"c"_s, u"a"_s, u"d"_s};
        // The new prompt shifts the others by one: index 2, listed as "c", now holds "b". A lookup
        // by position would show the wrong prompt.
        QTest::newRow("one added in front")
            << QStringList {u"n"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s} << QStringList {u"c"_s, u"a"_s, u"d"_s};
        // Without "a", index 0 holds "b". Row 1 has to come out empty and must not slip to that
        // neighbour.
        QTest::newRow("a listed one removed")
            << QStringList {u"b"_s, u"c"_s, u"d"_s} << QStringList {u"c"_s, QString(), u"d"_s};
        QTest::newRow("order reversed") << QStringList {u"d"_s, u"c"_s, u"b"_s, u"a"_s}
                                        << QStringList {u"c"_s, u"a"_s, u"d"_s};
        // With an empty library the old indexes point past its end, so each row must notice that
        // its prompt is gone.
        QTest::newRow("all gone") << QStringList {} << QStringList {QString(), QString(), QString()};
    }
    void list_rows_find_their_prompt_after_a_change()
    {
        QFETCH(QStringList, after);
        QFETCH(QStringList, rows);
        // The prefix tells the two states of the library apart. A row that had kept a copy would
        // give the right id but a title starting with "old".
        const auto library_of = [](const QStringList& ids, const QString& title_prefix) {
            QList<PromptItem> library;
            for (const QString& id : ids) {
                PromptItem prompt;
                prompt.id = id;
                prompt.title = title_prefix + id;
                library.append(prompt);
            }
            return library;
        };
        const QStringList before = {u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QList<PromptItem> library = library_of(before, u"old "_s);
        PromptListModel model;
        // The last argument holds indexes into the library: {2, 0, 3} lists c, a and d and leaves
        // b out. The model gets the library by address, so that object has to stay alive and in
        // place.
        model.set_results(&library, before, {2, 0, 3});
        QCOMPARE(model.ids(), (QStringList {u"c"_s, u"a"_s, u"d"_s}));
        // Assigning swaps the contents behind the model's pointer without telling the model, which
        // is the state of a list not yet refreshed.
        library = library_of(after, u"new "_s);
        for (int row = 0; row < 3; ++row) {
            const PromptItem prompt = model.prompt_at(row);
            QCOMPARE(prompt.id, rows[row]);
            // A prompt that is gone comes back as an item with empty id and title, so the caller
            // can tell by the id.
            QCOMPARE(prompt.title, rows[row].isEmpty() ? QString() : u"new "_s + rows[row]);
        }
        // The rows still name what they listed.
        QCOMPARE(model.ids(), (QStringList {u"c"_s, u"a"_s, u"d"_s}));
        QCOMPARE(model.row_of(u"d"_s), 2);
        // "b" was in the library but never listed, so it has no row. ids(), row_of() and
        // PromptIdRole answer from the listing, even in the case where the library is empty now.
        QCOMPARE(model.row_of(u"b"_s), -1);
        QCOMPARE(model.data(model.index(1), PromptListModel::PromptIdRole).toString(), u"a"_s);
    }

    // A row shown again for the same image keeps its thumbnail; another
    // image, or none, replaces it.
    void row_thumbnail_follows_the_image()
    {
        QTemporaryDir folder;
        const QString red = test::write_png(folder.filePath(u"red.png"_s), 8, 8, Qt::red);
        const QString blue = test::write_png(folder.filePath(u"blue.png"_s), 8, 8, Qt::blue);
        PromptRow::Options options;
        options.thumbnail_path = red;
        ShownRow shown(options);
        QTRY_VERIFY(shown.row.thumbnail);
        // The address of the label tells a kept thumbnail from a new label with the same picture.
        QLabel* first = shown.row.thumbnail;
        shown.row.reset(prompt_titled(u"Other"_s), options);
        QCOMPARE(shown.row.thumbnail, first);
        options.thumbnail_path = blue;
        shown.row.reset(prompt_titled(u"Other"_s), options);
        QTRY_VERIFY(shown.row.thumbnail);
        // A label could still be the one with the red picture, so the colour is what proves the
        // change.
        QCOMPARE(shown.row.thumbnail->pixmap().toImage().pixelColor(4, 4), QColor(Qt::blue));
        options.thumbnail_path.clear();
        shown.row.reset(prompt_titled(u"Other"_s), options);
        QVERIFY(!shown.row.thumbnail);
    }

    void hover_property_follows_the_pointer()
    {
        ShownRow shown(PromptRow::Options {});
        // Under the page's style the hovered row has a background of its own.
        shown.row.setStyleSheet(QString::fromLatin1(PROMPT_PAGE_STYLESHEET));
        // The row takes this colour from the page's style sheet, so changing it there means
        // changing it here.
        const QColor hover_background(u"#2a2c31"_s);
        // Grabs the row anew on each call, so it sees the present state. In a row of 260 by 73 the
        // sample is at (130, 70), low in the middle and clear of the star, which starts at x 240.
        const auto painted_at_centre
            = [&] { return shown.row.grab().toImage().pixelColor(shown.row.width() / 2, shown.row.height() - 3); };
        // The real pointer may rest over the window, so a Leave first brings the row into a known
        // state.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&shown.row, &leave);
        QVERIFY(painted_at_centre() != hover_background);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&shown.row, &enter);
        QCOMPARE(shown.row.property("hovered").toBool(), true);
        // Setting a property does not restyle a widget by itself: Qt matches style sheet selectors
        // again only when the style is refreshed. The pixel catches a row that sets "hovered" but
        // still paints the old background.
        QCOMPARE(painted_at_centre(), hover_background);
        QApplication::sendEvent(&shown.row, &leave);
        QCOMPARE(shown.row.property("hovered").toBool(), false);
        QVERIFY(painted_at_centre() != hover_background);
    }

    void title_field_modes()
    {
        QWidget window;
        auto* other = new QLineEdit(&window);
        auto* title = new PromptTitleLineEdit(&window);
        title->setGeometry(0, 40, 120, 30);
        // The title used below has 41 characters and loses the last 5 to this limit. That is why
        // the compares use title->text() and not long_title.
        title->setMaxLength(36);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(title->isReadOnly());

        // Disabled, it ignores double-clicks.
        title->setEnabled(false);
        QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(title->isReadOnly());
        title->setEnabled(true);

        const QString long_title = u"A title that is much wider than its field"_s;
        title->setText(long_title);
        QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!title->isReadOnly());
        QVERIFY(title->hasFocus());
        // The double-click that opens the edit selects the whole title, so typing replaces it. A
        // plain QLineEdit would select one word.
        QCOMPARE(title->selectedText(), title->text());
        // Double-clicking again while writable selects a word and stays writable.
        QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(5, 10));
        QVERIFY(!title->isReadOnly());
        QVERIFY(title->selectedText() != title->text());

        // Losing the focus ends the edit with the start of the text in view.
        title->setCursorPosition(title->text().size());
        other->setFocus();
        QTRY_VERIFY(title->isReadOnly());
        // The caret was put at the end, where a long title is scrolled out of view, so 0 shows
        // that the field itself moved it back.
        QCOMPARE(title->cursorPosition(), 0);
        QVERIFY(!title->hasSelectedText());
    }

    // Read-only with markup it paints the markup; with none, or writable,
    // the plain field (so an empty title shows its placeholder).
    void title_field_paints_its_markup()
    {
        PromptTitleLineEdit title;
        title.resize(220, 32);
        title.setPlaceholderText(u"Title"_s);
        // Taken while the text is empty, so this is the picture of the placeholder. grab() also
        // renders a widget that was never shown.
        const QImage placeholder = title.grab().toImage();
        title.setText(u"Plain"_s);
        // Text and markup use different words, so the pictures with and without markup differ in
        // more than the colour.
        title.set_display_html(u"<span style=\"background:#fde047\">Marked</span>"_s);
        const QImage marked = title.grab().toImage();
        QVERIFY(marked != placeholder);
        // The highlight colour is on screen.
        bool yellow = false;
        for (int y = 0; y < marked.height() && !yellow; ++y)
            for (int x = 0; x < marked.width() && !yellow; ++x)
                yellow = marked.pixelColor(x, y) == QColor(u"#fde047"_s);
        QVERIFY(yellow);
        title.clear_display_html();
        QVERIFY(title.grab().toImage() != marked);
    }

    // A marked title wider than its field is painted on one line, as the
    // field shows its text, not wrapped into a second line cut by the frame.
    void long_marked_title_stays_on_one_line()
    {
        PromptTitleLineEdit title;
        // Far too narrow for the 37 characters below, so markup free to wrap would break into
        // several lines.
        title.resize(120, 32);
        const QString words = u"Prompt 4999 plan action meeting notes"_s;
        title.setText(words);
        title.set_display_html(u"<span style=\"background:#fde047\">%1</span>"_s.arg(words));
        const QImage painted = title.grab().toImage();
        // The top and bottom pixel rows that hold the highlight colour, or -1 when none was found.
        // One hit settles a pixel row, hence the break in the inner loop.
        int first = -1;
        int last = -1;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                if (painted.pixelColor(x, y) == QColor(u"#fde047"_s)) {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
            }
        }
        QVERIFY(first >= 0);
        // The highlight covers the whole title, so its height tells how many lines were painted.
        // With a font 17 high the limit is 19: rows 7 to 23 make 17 and pass, while a second line
        // would go over it even if the frame cut it.
        QVERIFY2(last - first + 1 <= title.fontMetrics().height() + 2, qPrintable(u"%1..%2"_s.arg(first).arg(last)));
    }
};

QTEST_MAIN(PromptWidgetsTest)
#include "test_prompt_widgets.moc"
