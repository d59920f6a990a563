/*
 * Drives a real main window through the prompts tab and checks that page, store and settings stay
 * in step. Each test sets up a ShellFixture, writes state or seeds prompts where it needs them,
 * and only then makes the window, so that the window starts on that data. Switching to the tab
 * builds the page and opens the store it shares with the window. From there the tests change
 * settings, type text or write to the store, and compare the page with what was saved. The fixture
 * is declared ahead of the window and so outlives it.
 */
#include "core/prompt_library/prompt_library_store.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/prompt_title_line_edit.h"
#include "prompts/version_block.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"
#include "shell_test_util.h"
#include "widgets/searchable_pickers.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The quit callback only counts, so quit_app() can run without ending the test process. The
// counter is held by pointer and must outlive the window; null means nobody counts. The language
// is passed in as English, so the label checks don't depend on a saved one.
std::unique_ptr<MainWindow> make_window(int* quits = nullptr)
{
    MainWindowOptions options;
    options.tray_available = false;
    options.quit = [quits] {
        if (quits)
            ++*quits;
    };
    return std::make_unique<MainWindow>(u"en"_s, nullptr, options);
}

}  // namespace

class MainWindowPromptsTest final : public QObject
{
    Q_OBJECT
private slots:
    // Neither the start nor a switch to another tab may build the page or open the store; the
    // first switch to prompts does both. Leaving and coming back must yield the same page object,
    // not a second one.
    void page_is_built_when_its_tab_first_shows()
    {
        test::ShellFixture fixture;
        auto window = make_window();
        QVERIFY(!window->_prompt_page);
        QVERIFY(!window->has_prompt_store());
        window->_switch_tab(u"clock"_s);
        QVERIFY(!window->_prompt_page);

        window->_switch_tab(u"prompts"_s);
        PromptLibraryPage* page = window->_prompt_page;
        QVERIFY(page);
        QVERIFY(window->has_prompt_store());
        QCOMPARE(page->store(), window->_prompt_store());
        QCOMPARE(window->_content_stack->currentWidget()->findChild<PromptLibraryPage*>(), page);
        window->_switch_tab(u"rate"_s);
        window->_switch_tab(u"prompts"_s);
        QCOMPARE(window->_prompt_page, page);
    }

    void saved_prompts_tab_opens_with_the_page_and_its_settings()
    {
        test::ShellFixture fixture;
        fixture.write_state(R"({"world_clock": {"active_tab": "prompts"},
            "settings": {"prompt_preview_font_size": 20, "prompt_title_font_size": 18,
                         "prompt_editor_font_size": 16, "prompt_editor_line_spacing": 180}})");
        // The state has to be on disk by now: the saved tab is shown during construction, with no
        // call to _switch_tab.
        auto window = make_window();
        QVERIFY(window->_prompt_page);
        QCOMPARE(window->_prompt_page->preview_font_size(), 20);
        QCOMPARE(window->_prompt_page->title_font_size(), 18);
        QCOMPARE(window->_prompt_page->editor_font_size(), 16);
        QCOMPARE(window->_prompt_page->editor_line_spacing(), 180);
        QCOMPARE(window->_prompt_page->language(), u"en"_s);
    }

    void language_change_relabels_the_page()
    {
        test::ShellFixture fixture;
        auto window = make_window();
        window->_switch_tab(u"prompts"_s);
        QCOMPARE(window->_prompt_page->title_label->text(), u"Prompts"_s);
        window->language_code = u"zh"_s;
        window->_retranslate_ui();
        QCOMPARE(window->_prompt_page->title_label->text(), u"提示词"_s);
    }

    // Picked in the settings, the sizes show on the open page at once and are stored.
    void display_settings_reach_the_open_page()
    {
        test::ShellFixture fixture;
        {
            // The seeding store lives in its own scope, so it is gone before the window opens its
            // store on the same data.
            PromptLibraryStore seed;
            seed.upsert_prompt({.title = u"Draft"_s, .text = u"Start"_s});
        }
        auto window = make_window();
        window->_switch_tab(u"prompts"_s);
        PromptLibraryPage* page = window->_prompt_page;
        VersionBlock* block = page->version_block(u"v1"_s);
        QVERIFY(block);
        // No size was saved in this test, so 14 is the default, and the later 20 can only come
        // from the pick.
        QCOMPARE(block->text_edit->font().pointSize(), 14);
        window->show_settings(u"prompts"_s);
        SettingsDialog* dialog = window->settings_dialog;
        const auto pick = [](SearchableOptionPicker* picker, int value) {
            const int index = picker->findData(QString::number(value));
            // A failed QVERIFY leaves only this lambda, not the test; the failure is still
            // recorded.
            QVERIFY(index >= 0);
            picker->setCurrentIndex(index);
        };
        pick(dialog->prompt_editor_font_combo, 20);
        QCOMPARE(block->text_edit->font().pointSize(), 20);
        QCOMPARE(page->editor_font_size(), 20);
        pick(dialog->prompt_title_font_combo, 22);
        QCOMPARE(page->title_edit->font().pointSize(), 22);
        pick(dialog->prompt_editor_line_spacing_combo, 180);
        QCOMPARE(page->editor_line_spacing(), 180);
        pick(dialog->prompt_preview_font_combo, 18);
        QCOMPARE(page->preview_font_size(), 18);
        const Json saved = fixture.read_state()["settings"];
        QCOMPARE(saved.value("prompt_editor_font_size", 0), 20);
        QCOMPARE(saved.value("prompt_title_font_size", 0), 22);
        QCOMPARE(saved.value("prompt_editor_line_spacing", 0), 180);
        QCOMPARE(saved.value("prompt_preview_font_size", 0), 18);
    }

    // Typed text must reach the disk through quit_app() alone, as nothing here saves it or leaves
    // the tab first.
    void quit_writes_what_was_typed()
    {
        test::ShellFixture fixture;
        {
            PromptLibraryStore seed;
            seed.upsert_prompt({.title = u"Draft"_s, .text = u"Start"_s});
        }
        int quits = 0;
        auto window = make_window(&quits);
        window->_switch_tab(u"prompts"_s);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        VersionBlock* block = window->_prompt_page->version_block(u"v1"_s);
        QVERIFY(block);
        // The click gives the editor the focus, and Ctrl+End puts the cursor behind the seeded
        // text, so "Start" becomes "Start and more" wherever the click landed.
        QTest::mouseClick(block->text_edit->viewport(), Qt::LeftButton, {}, QPoint(8, 8));
        QTest::keyClick(block->text_edit, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(block->text_edit, u" and more"_s);
        window->quit_app();
        QCOMPARE(quits, 1);
        // A new store object reads the saved data again, so the check doesn't rest on what the
        // window holds in memory.
        PromptLibraryStore reread;
        QCOMPARE(reread.prompts.value(0).versions.value(0).text, u"Start and more"_s);
    }

    void refresh_after_another_writer()
    {
        test::ShellFixture fixture;
        auto window = make_window();
        window->_refresh_prompt_page_from_store();  // no page yet: nothing to do
        window->_switch_tab(u"prompts"_s);
        QVERIFY(window->_prompt_page->listed_prompt_ids().isEmpty());
        // Written straight to the store, past the page; the refresh below is what brings the list
        // from no prompts to one.
        window->_prompt_store()->upsert_prompt({.title = u"From the assistant"_s, .text = u"x"_s});
        window->_refresh_prompt_page_from_store();
        QCOMPARE(window->_prompt_page->listed_prompt_ids().size(), 1);
    }
};

QTEST_MAIN(MainWindowPromptsTest)
#include "test_main_window_prompts.moc"
