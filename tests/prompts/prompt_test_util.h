#pragma once

// Helpers of the prompt page tests: a private data folder with a library on
// a clock that moves one second per reading, scripted answers for the page's
// dialogs, small image files, and keys and clicks as a user sends them.

#include "compat/json_text.h"
#include "core/prompt_library/prompt_library_store.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_list_view.h"
#include "prompts/prompt_text_edit.h"
#include "prompts/version_block.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWidgetAction>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zorv::test {

// Answers the page's questions from queues and records what it asked.
struct ScriptedDialogs
{
    std::deque<bool> confirm_answers;
    std::deque<std::pair<QString, bool>> text_answers;
    std::deque<QStringList> file_answers;
    QStringList confirm_messages;
    QStringList messages;  // "title: message" of each notice
    QStringList file_dialog_titles;

    PromptPageDialogs make()
    {
        PromptPageDialogs dialogs;
        dialogs.confirm
            = [this](QWidget*, const QString&, const QString& message, const QString&, const QString&, bool) {
                  confirm_messages.append(message);
                  if (confirm_answers.empty())
                      return false;
                  const bool answer = confirm_answers.front();
                  confirm_answers.pop_front();
                  return answer;
              };
        dialogs.text_input = [this](QWidget*, const QString&, const QString&, const QString&, const QString&,
                                 const QString&) -> std::pair<QString, bool> {
            if (text_answers.empty())
                return {QString(), false};
            const auto answer = text_answers.front();
            text_answers.pop_front();
            return answer;
        };
        dialogs.message = [this](QWidget*, const QString& title, const QString& message, const QString&) {
            messages.append(title + QStringLiteral(": ") + message);
        };
        dialogs.open_files = [this](QWidget*, const QString& title, const QString&, const QString&) {
            file_dialog_titles.append(title);
            if (file_answers.empty())
                return QStringList();
            const QStringList answer = file_answers.front();
            file_answers.pop_front();
            return answer;
        };
        return dialogs;
    }
};

// A clock that moves one second on every reading.
struct StepClock
{
    qint64 now = 1767225600000;  // 2026-01-01 00:00:00 UTC
    PromptLibraryStore::Clock clock()
    {
        return [this] { return now += 1000; };
    }
};

inline QByteArray png_bytes(int width, int height, QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString write_png(const QString& path, int width = 8, int height = 8, QColor color = Qt::red)
{
    write_file(path, png_bytes(width, height, color));
    return path;
}

// Runs `action`, and when it opens a menu, hands the menu to `choose`
// (which picks an entry or leaves it) and closes it. Returns the texts of
// the menu's entries ("-" for a separator), or nothing when no menu opened.
inline std::optional<QStringList> with_menu(
    const std::function<void()>& action, const std::function<void(QMenu*)>& choose = {})
{
    std::optional<QStringList> entries;
    QTimer closer;  // gone with the call, so it never fires for a later one
    closer.setSingleShot(true);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        entries.emplace();
        for (QAction* item : menu->actions()) {
            if (item->isSeparator())
                entries->append(QStringLiteral("-"));
            else if (auto* widget_action = qobject_cast<QWidgetAction*>(item))
                entries->append(widget_action->defaultWidget()->property("text").toString());
            else
                entries->append(item->text());
        }
        if (choose)
            choose(menu);
        if (menu->isVisible())
            menu->close();
    });
    closer.start(0);
    action();
    return entries;
}

// Chooses the entry with that text.
inline std::function<void(QMenu*)> choose_entry(const QString& text)
{
    return [text](QMenu* menu) {
        for (QAction* item : menu->actions()) {
            if (auto* widget_action = qobject_cast<QWidgetAction*>(item)) {
                if (auto* button = qobject_cast<QAbstractButton*>(widget_action->defaultWidget());
                    button && button->text() == text) {
                    button->click();
                    return;
                }
            } else if (item->text() == text) {
                menu->setActiveAction(item);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
    };
}

// A data folder with prompts.json written from `json` (when given), the
// library on a step clock, and a page over it sized like the window's tab.
class PageFixture
{
public:
    // `background`: the store writes on its writer's thread, as the program's does.
    explicit PageFixture(
        const char* json = nullptr, const QString& lang = QStringLiteral("en"), bool background = false)
    {
        if (json)
            write_file(data.file(QStringLiteral("prompts.json")), QByteArray(json));
        store = std::make_unique<PromptLibraryStore>(QString(), clock.clock());
        if (background)
            store->write_in_background();
        PromptPageOptions options;
        options.language_code = lang;
        options.dialogs = dialogs.make();
        page = std::make_unique<PromptLibraryPage>(store.get(), options);
        page->resize(780, 900);
    }

    void show()
    {
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        settle();
    }

    // Makes the listed prompt of that id current, as a click on its row does.
    void select(const QString& prompt_id)
    {
        const int row = page->listed_prompt_ids().indexOf(prompt_id);
        QVERIFY2(row >= 0, qPrintable(prompt_id));
        page->prompt_list->setCurrentIndex(page->prompt_list->model()->index(row, 0));
        settle();
    }

    // Presses into a version's text and types, as a user does.
    void type_into_version(const QString& version_id, const QString& text, bool replace = false)
    {
        VersionBlock* block = page->version_block(version_id);
        QVERIFY(block);
        QWidget* viewport = block->text_edit->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(block->text_edit->is_editing());
        QTest::keyClick(block->text_edit, Qt::Key_End, Qt::ControlModifier);
        if (replace)
            QTest::keyClick(block->text_edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(block->text_edit, text);
    }

    // Changes a version's text the way its own undo does: not reported, left
    // for the next write of pending edits.
    void change_version_quietly(const QString& version_id, const QString& appended)
    {
        VersionBlock* block = page->version_block(version_id);
        QVERIFY(block && !block->text_edit->is_editing());
        QTextCursor cursor(block->text_edit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(appended);
    }

    // Moves the focus out of whatever is being edited.
    void focus_elsewhere()
    {
        page->search_input->setFocus();
        settle();
    }

    // Runs the deferred layout and row work.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    Json read_library() const
    {
        const std::optional<Json> json = parse_json(read_file(data.file(QStringLiteral("prompts.json"))));
        return json ? *json : Json();
    }

    // The stored prompt of that id, read back from prompts.json.
    Json stored_prompt(const char* id) const
    {
        const Json library = read_library();
        if (library.contains("prompts")) {
            for (const Json& prompt : library["prompts"])
                if (prompt.value("id", std::string()) == id)
                    return prompt;
        }
        return Json();
    }

    TempDataDir data;
    StepClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<PromptLibraryStore> store;
    std::unique_ptr<PromptLibraryPage> page;
};

inline void pin_locale()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

}  // namespace zorv::test
