// The main window's prompt library: its one store and the prompts page,
// both made when first needed.

#include "core/prompt_library/prompt_library_store.h"
#include "prompts/prompt_library_page.h"
#include "shell/main_window.h"

#include <QFileInfo>
#include <QVBoxLayout>

namespace zorv {

// Hands out one prompt store and builds the page on top of it, each on first request.
// _ensure_prompt_page() gets the store through _prompt_store(), so asking for the page also
// creates the store if needed. The window keeps ownership; callers get a borrowed pointer.
PromptLibraryStore* MainWindow::_prompt_store()
{
    if (!prompt_store_) {
        prompt_store_ = std::make_unique<PromptLibraryStore>();
        // Typing in the library never waits for its file.
        prompt_store_->write_in_background();
        // Checked only in the call that creates the store, so a damaged file is noted once.
        if (prompt_store_->corrupt_guard().pending())
            _note_damaged_file(QFileInfo(prompt_store_->path()).fileName(), prompt_store_->corrupt_guard());
    }
    return prompt_store_.get();
}

void MainWindow::_ensure_prompt_page()
{
    // A second pass would put another layout on the same slot.
    if (_prompt_page)
        return;
    PromptPageOptions options;
    // The page gets the language and font settings as they stand when it is built.
    options.language_code = language_code;
    options.preview_font_size = settings.prompt_preview_font_size;
    options.title_font_size = settings.prompt_title_font_size;
    options.editor_font_size = settings.prompt_editor_font_size;
    options.editor_line_spacing = settings.prompt_editor_line_spacing;
    auto* layout = new QVBoxLayout(prompt_page_slot_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _prompt_page = new PromptLibraryPage(_prompt_store(), options, prompt_page_slot_);
    layout->addWidget(_prompt_page);
    connect(_prompt_page, &PromptLibraryPage::data_changed, this, &MainWindow::_on_prompt_library_changed);
}

void MainWindow::_refresh_prompt_page_from_store()
{
    if (_prompt_page)
        _prompt_page->refresh_from_store();
}

}  // namespace zorv
