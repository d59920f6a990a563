// Version images on the prompt library page: adding and deleting them
// through the library, and the full-size preview on hover.

#include "prompts/prompt_image_widgets.h"
#include "prompts/prompt_library_page.h"

#include <QTimer>

namespace zorv {

namespace {

// An unknown id falls back to the first version, so null means that the prompt has no versions.
// The result points into `prompt` and lasts only as long as its list stays unchanged.
const PromptVersion* find_version(const PromptItem& prompt, const QString& version_id)
{
    for (const PromptVersion& version : prompt.versions) {
        if (version.id == version_id) {
            return &version;
        }
    }
    return prompt.versions.isEmpty() ? nullptr : &prompt.versions.first();
}

}  // namespace

void PromptLibraryPage::_write_version_images(
    const QString& prompt_id, const QString& version_id, const QStringList& images)
{
    write([&] { store_->update_prompt_version(prompt_id, version_id, std::nullopt, images); });
    // Looked up afresh after the write, so the block shows the paths and time the store now holds,
    // not the list passed in.
    const PromptItem* updated = store_->_find_prompt(prompt_id);
    const PromptVersion* stored = updated ? find_version(*updated, version_id) : nullptr;
    if (!stored) {
        return;
    }
    if (VersionBlock* block = _version_blocks.value(version_id)) {
        block->set_updated_at(stored->updated_at);
        block->set_image_paths(stored->image_paths);
    }
    emit data_changed();
    _refresh_prompt_list_keeping_editor();
}

void PromptLibraryPage::_add_version_images(const QString& version_id, const QStringList& paths)
{
    const PromptItem* prompt = editor_prompt();
    if (!prompt) {
        return;
    }
    const PromptVersion* version = find_version(*prompt, version_id);
    if (!version) {
        return;
    }
    QStringList images = version->image_paths;
    // With 2 places free and 5 paths given, the first 2 are added and the rest are dropped.
    const qsizetype free = MAX_PROMPT_VERSION_IMAGES - images.size();
    if (free <= 0) {
        return;
    }
    images += paths.mid(0, free);
    // Copied because `prompt` points into the store, which the write is about to change.
    const QString id = prompt->id;
    _write_version_images(id, version_id, images);
}

void PromptLibraryPage::_delete_version_image(const QString& version_id, int image_index)
{
    const PromptItem* prompt = editor_prompt();
    if (!prompt) {
        return;
    }
    const PromptVersion* version = find_version(*prompt, version_id);
    if (!version || image_index < 0 || image_index >= version->image_paths.size()) {
        return;
    }
    QStringList images = version->image_paths;
    images.removeAt(image_index);
    const QString id = prompt->id;
    // The preview may be showing the very image that goes, so it closes before the write.
    _hide_full_image_preview_if_needed();
    _write_version_images(id, version_id, images);
}

void PromptLibraryPage::_show_full_image_preview(const QString& path, QWidget* anchor)
{
    // Cancels a pending hide, so moving from one image to the next does not close the new preview.
    preview_hide_timer->stop();
    if (anchor) {
        full_image_preview->show_image(path, anchor);
    }
}

void PromptLibraryPage::_hide_full_image_preview()
{
    // Only starts the delay; the preview stays up for now, and showing another image can still
    // call the hide off.
    preview_hide_timer->start();
}

void PromptLibraryPage::_hide_full_image_preview_if_needed()
{
    preview_hide_timer->stop();
    full_image_preview->hide_preview();
}

}  // namespace zorv
