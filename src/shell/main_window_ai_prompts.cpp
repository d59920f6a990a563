// The assistant's prompt-library tools: categories and prompts added,
// changed and deleted in the window's one library, reported as English note
// lines, then checked against the library.
//
// Each record remembers the prompt or category it resolved to, and verify
// checks that very one: deleting "Report" while "Report draft" exists is
// done once "Report" is gone, and an update is judged on the prompt it
// changed, not on whichever title happens to match now.
//
// The prompts tab keeps its editor apart from the library: what the user
// typed there is written in before a tool runs, and afterwards the tab only
// reads the library again, so it never writes its older view over a change.

#include "ai/ai_tools.h"
#include "compat/text_util.h"
#include "core/prompt_library/prompt_library_store.h"
#include "prompts/prompt_library_page.h"
#include "shell/main_window.h"

#include <stdexcept>
#include <variant>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// How many records keep their resolution for a later verify.
constexpr qsizetype MAX_REMEMBERED_TARGETS = 64;

// Picks out the six record kinds this file handles. Apply and verify both filter on it, so a mixed
// tool list can be passed whole, and a new prompt tool has to be added here as well as to their
// two dispatch chains.
bool is_prompt_record(const ToolCall& tool)
{
    return std::holds_alternative<AddPromptCategoryTool>(tool) || std::holds_alternative<DeletePromptCategoryTool>(tool)
        || std::holds_alternative<AddPromptTool>(tool) || std::holds_alternative<UpdatePromptTool>(tool)
        || std::holds_alternative<DeletePromptTool>(tool) || std::holds_alternative<TogglePromptFavoriteTool>(tool);
}

// A category record without a name or id asks for nothing (and must not
// make a nameless category).
bool names_nothing(const ToolCall& tool)
{
    // The text is trimmed first, so a name made only of spaces counts as no name.
    if (const auto* add = std::get_if<AddPromptCategoryTool>(&tool))
        return trim_unicode(add->name).isEmpty();
    // Either an id or a name is enough for a delete; only a record with neither is dropped.
    if (const auto* remove = std::get_if<DeletePromptCategoryTool>(&tool))
        return trim_unicode(remove->category_id).isEmpty() && trim_unicode(remove->name).isEmpty();
    // Prompt records are not filtered here. One that finds no prompt still gets a "Prompt not
    // found" note in apply.
    return false;
}

QString note_bool(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

// The match title when the record has one, else its prompt id.
QString target_text(const QString& prompt_id, const QString& match_title)
{
    // Decides on the trimmed title, so a blank title falls back to the id instead of leaving the
    // note with nothing after its colon.
    const QString title = trim_unicode(match_title);
    return title.isEmpty() ? trim_unicode(prompt_id) : title;
}

// Exact, case-sensitive match on the id. The pointer leads into the store's own list, so use it
// before the next change to the library.
const PromptCategory* category_by_id(const PromptLibraryStore& store, const QString& id)
{
    for (const PromptCategory& category : store.categories) {
        if (category.id == id)
            return &category;
    }
    return nullptr;
}

// Compares trimmed, folded names, but trims only the stored side: callers pass a name that is
// already trimmed and not empty. With two equal names the first in the list wins.
const PromptCategory* category_by_name(const PromptLibraryStore& store, const QString& name)
{
    for (const PromptCategory& category : store.categories) {
        if (fold_equals(trim_unicode(category.name), name))
            return &category;
    }
    return nullptr;
}

// Same contract as category_by_id: an exact id, null when absent, and a pointer that should not be
// kept across a library change.
const PromptItem* prompt_by_id(const PromptLibraryStore& store, const QString& id)
{
    for (const PromptItem& prompt : store.prompts) {
        if (prompt.id == id)
            return &prompt;
    }
    return nullptr;
}

// " | category=<name>" and the rest of a prompt's note.
QString prompt_note_tail(const PromptLibraryStore& store, const PromptItem& prompt)
{
    // An empty result from category_name makes the note show the raw category id, so the note
    // still says where the prompt sits.
    const QString name = store.category_name(prompt.category_id);
    QString tail = u" | category="_s + (name.isEmpty() ? prompt.category_id : name) + u" | id="_s + prompt.id;
    if (const QString image = prompt.first_image_path(); !image.isEmpty())
        tail += u" | image="_s + image;
    return tail;
}

}  // namespace

// ---- Finding ------------------------------------------------------------------------------

const PromptItem* MainWindow::_find_prompt_for_ai(const QString& prompt_id, const QString& match_title)
{
    // The id is tried first and the title only when the id is blank or unknown, so a stale id with
    // a good title still finds its prompt. The result points into the library; callers copy what
    // they need before changing anything.
    const PromptLibraryStore& store = *_prompt_store();
    if (const QString id = trim_unicode(prompt_id); !id.isEmpty()) {
        if (const PromptItem* prompt = prompt_by_id(store, id))
            return prompt;
    }
    // Both sides are trimmed and case-folded, so " REPORT " finds "Report". A blank title must
    // stop here, because every title contains the empty string and the first prompt would match.
    const QString wanted = case_fold(trim_unicode(match_title));
    if (wanted.isEmpty())
        return nullptr;
    // One pass: an exact title anywhere wins over an earlier title that only holds it.
    const PromptItem* holding = nullptr;
    // With "Report draft" listed before "Report", the wanted title "report" first sets the draft
    // as the holding one, then returns "Report" at once on the exact match.
    for (const PromptItem& prompt : store.prompts) {
        const QString title = case_fold(trim_unicode(prompt.title));
        if (title == wanted)
            return &prompt;
        // Only the first partial match is kept, so library order decides between several titles
        // that contain the wanted text.
        if (!holding && title.contains(wanted))
            holding = &prompt;
    }
    return holding;
}

QString MainWindow::_prompt_category_id(const QString& category_id, const QString& category_name)
{
    // Resolves in three steps: a known id, then a name, then the first category. The name step
    // goes through upsert_category, so this lookup can change the library and is called only when
    // a prompt is about to be written.
    PromptLibraryStore& store = *_prompt_store();
    const QString id = trim_unicode(category_id);
    // A known id wins even when the record also gives a different name.
    if (!id.isEmpty() && category_by_id(store, id))
        return id;
    // An id that matched nothing is handed on together with the name instead of being dropped.
    if (const QString name = trim_unicode(category_name); !name.isEmpty())
        return store.upsert_category(name, id).id;
    // Reached when the record names no category, or gives only an unknown id. An update must avoid
    // this path, since it would move the prompt to the first category.
    return store.categories.isEmpty() ? u"default"_s : store.categories.first().id;
}

// ---- Apply ----------------------------------------------------------------------------------

QStringList MainWindow::_apply_ai_prompt_actions(const ToolCalls& actions)
{
    // Runs the records in order, adds one note for each handled record, then flushes the writes
    // and refreshes the tab once at the end. The pointer stays null until the first prompt record,
    // and the lambdas below rely on the loop having set it before they run.
    PromptLibraryStore* store = nullptr;
    QStringList notes;
    // Stores which id a record resolved to, for verify to look up. The old entry for an equal
    // record is removed first, so each record has one entry and a repeated record keeps its latest
    // id. New entries go to the end, so the front one is the oldest and is dropped when a 65th
    // arrives.
    const auto remember = [this](const ToolCall& record, const QString& id) {
        ai_prompt_targets_.removeIf([&](const AiPromptTarget& target) { return target.record == record; });
        ai_prompt_targets_.append({record, id});
        if (ai_prompt_targets_.size() > MAX_REMEMBERED_TARGETS)
            ai_prompt_targets_.removeFirst();
    };

    const auto add_category = [&](const AddPromptCategoryTool& tool) {
        // The category is taken as a copy, so the note below does not depend on the store's list
        // staying put.
        const PromptCategory category = store->upsert_category(trim_unicode(tool.name));
        remember(tool, category.id);
        return u"Added prompt category: %1 (%2)"_s.arg(category.name, category.id);
    };
    const auto delete_category = [&](const DeletePromptCategoryTool& tool) {
        const QString name = trim_unicode(tool.name);
        QString id = trim_unicode(tool.category_id);
        // The name is looked up only when no id was given; an id that turns out to be unknown does
        // not fall back to the name.
        if (id.isEmpty() && !name.isEmpty()) {
            if (const PromptCategory* category = category_by_name(*store, name))
                id = category->id;
        }
        // The display name has to be read before the delete, because afterwards the store can no
        // longer give it. Without one, the note shows the name from the record, or else the id.
        QString shown = store->category_name(id);
        if (shown.isEmpty())
            shown = name.isEmpty() ? id : name;
        // Remembered before the outcome is known, so verify looks at this same category even if
        // the store refuses to delete it.
        remember(tool, id);
        // The empty id is tested first, so a name that matched nothing never reaches the store and
        // ends in the "not found" note.
        if (!id.isEmpty() && store->delete_category(id))
            return u"Deleted prompt category: "_s + shown;
        return u"Prompt category not found or cannot delete: "_s + shown;
    };
    // A tool whose prompt is not there: remembered without one, and said so.
    const auto prompt_not_found = [&](const auto& tool) {
        // The empty id means "applied, but nothing was there". Verify keeps this apart from a
        // record it has no entry for, which it looks up afresh.
        remember(tool, QString());
        return u"Prompt not found: "_s + target_text(tool.prompt_id, tool.match_title);
    };
    // Writes `upsert` with the tool's image and favourite mark and reports
    // it after `done`.
    const auto write_prompt = [&](const auto& tool, PromptUpsert& upsert, const QString& done) {
        // The library stores only what it can use (a small enough image file
        // copied in, a data address, a web address); anything else is left out.
        upsert.image_source = tool.image_path;
        // The optional is passed on as it is, so a record that says nothing about the favourite
        // stays distinct from one that says false.
        upsert.favorite = tool.is_favorite;
        // The note and the remembered id come from the stored prompt, not from the request: a new
        // prompt has no id before this call, and the title shown is the one the library kept.
        const PromptItem prompt = store->upsert_prompt(upsert);
        remember(tool, prompt.id);
        return done + prompt.title + prompt_note_tail(*store, prompt);
    };
    const auto add_prompt = [&](const AddPromptTool& tool) {
        PromptUpsert upsert;
        // This may create the named category, so it comes before the prompt that will refer to its
        // id.
        upsert.category_id = _prompt_category_id(tool.category_id, tool.category);
        upsert.title = tool.title;
        upsert.text = tool.text;
        upsert.text_en = tool.text_en;
        return write_prompt(tool, upsert, u"Added prompt: "_s);
    };
    const auto update_prompt = [&](const UpdatePromptTool& tool) {
        const PromptItem* found = _find_prompt_for_ai(tool.prompt_id, tool.match_title);
        if (!found)
            return prompt_not_found(tool);
        // A full copy is needed, because resolving the category below may add one and the upsert
        // changes the library, while `found` points into it. The fields a record leaves blank are
        // filled from this copy.
        const PromptItem target = *found;
        PromptUpsert upsert;
        upsert.prompt_id = target.id;
        upsert.category_id = target.category_id;
        // The category is resolved only when the record gives one. Otherwise the prompt keeps its
        // own, where _prompt_category_id would have fallen back to the first in the library.
        if (!trim_unicode(tool.category_id).isEmpty() || !trim_unicode(tool.category).isEmpty())
            upsert.category_id = _prompt_category_id(tool.category_id, tool.category);
        // A blank title means "leave it", so an update cannot clear a title. The new title is
        // passed on untrimmed.
        upsert.title = trim_unicode(tool.title).isEmpty() ? target.title : tool.title;
        // An empty text keeps the current one; a prompt whose text lives only
        // in its first version keeps that.
        QString current_text = target.text;
        // The first version is used only when both the main and the English text are empty. A
        // prompt that has just an English text therefore keeps its main text empty.
        if (current_text.isEmpty() && target.text_en.isEmpty() && !target.versions.isEmpty())
            current_text = target.versions.first().text;
        upsert.text = trim_unicode(tool.text).isEmpty() ? current_text : tool.text;
        // The English text follows the same rule: blank in the record keeps what the prompt has.
        upsert.text_en = trim_unicode(tool.text_en).isEmpty() ? target.text_en : tool.text_en;
        return write_prompt(tool, upsert, u"Updated prompt: "_s);
    };
    const auto delete_prompt = [&](const DeletePromptTool& tool) {
        const PromptItem* found = _find_prompt_for_ai(tool.prompt_id, tool.match_title);
        if (!found)
            return prompt_not_found(tool);
        // Id and title are copied out because `found` points into the library and the note is
        // built after the prompt is gone.
        const QString id = found->id;
        const QString title = found->title;
        // Remembered before the delete, so a failed one is still checked by id and verify reports
        // that the prompt exists.
        remember(tool, id);
        if (store->delete_prompt(id))
            return u"Deleted prompt: %1 | id=%2"_s.arg(title, id);
        return u"Prompt delete failed: %1 | id=%2"_s.arg(title, id);
    };
    const auto toggle_favorite = [&](const TogglePromptFavoriteTool& tool) {
        const PromptItem* found = _find_prompt_for_ai(tool.prompt_id, tool.match_title);
        if (!found)
            return prompt_not_found(tool);
        // Copied first, as in delete_prompt, since both calls below change the library that
        // `found` points into.
        const QString id = found->id;
        const QString title = found->title;
        remember(tool, id);
        bool favorite = false;
        // A given value sets the mark, so applying the record again leaves it alone. Without a
        // value the mark is flipped, and a second run of the same record flips it back.
        if (tool.favorite) {
            const std::optional<PromptItem> changed
                = store->update_prompt_meta(id, std::nullopt, std::nullopt, tool.favorite);
            favorite = changed ? changed->is_favorite : *tool.favorite;
        } else {
            favorite = store->toggle_favorite(id);
        }
        return u"Updated prompt favorite: %1 | favorite=%2 | id=%3"_s.arg(title, note_bool(favorite), id);
    };

    // prompts.json stays as it was last written; memory and the tab follow it again.
    const auto roll_back = [&](const PromptLibraryError& error) {
        // The order matters: the store is read again first, then the tab is refreshed from it, and
        // only then does the error leave. The throw ends the whole apply, so notes gathered for
        // earlier records are not returned.
        store->load();
        _refresh_prompt_page_from_store();
        throw std::runtime_error(error.what());
    };

    for (const ToolCall& action : actions) {
        // Records of other tools are passed over without a note, and so are category records that
        // name nothing.
        if (!is_prompt_record(action) || names_nothing(action))
            continue;
        // Done once, at the first record that counts. A list without prompt work leaves the
        // editor's pending text alone, and later records already see what the user typed. The page
        // may not exist yet, hence the check.
        if (!store) {
            store = _prompt_store();
            if (_prompt_page)
                _prompt_page->flush_pending_edits();
        }
        // A library error in any record ends the batch: roll_back throws, so the records after it
        // do not run.
        try {
            if (const auto* tool = std::get_if<AddPromptCategoryTool>(&action))
                notes << add_category(*tool);
            else if (const auto* tool = std::get_if<DeletePromptCategoryTool>(&action))
                notes << delete_category(*tool);
            else if (const auto* tool = std::get_if<AddPromptTool>(&action))
                notes << add_prompt(*tool);
            else if (const auto* tool = std::get_if<UpdatePromptTool>(&action))
                notes << update_prompt(*tool);
            else if (const auto* tool = std::get_if<DeletePromptTool>(&action))
                notes << delete_prompt(*tool);
            else if (const auto* tool = std::get_if<TogglePromptFavoriteTool>(&action))
                notes << toggle_favorite(*tool);
        } catch (const PromptLibraryError& error) {
            roll_back(error);
        }
    }
    // A null store here means no record was handled, so there is nothing to flush.
    if (store) {
        // The batch's writes went to the background: its last one decides.
        try {
            // Waiting here turns a failed background write into an error for the caller, before
            // the tab is refreshed or a sync is scheduled.
            store->flush_writes();
        } catch (const PromptLibraryError& error) {
            roll_back(error);
        }
    }
    // Every handled record leaves a note, even one whose prompt was not found, so an empty list
    // means that no record was handled. The tab refresh and the cloud sync are then skipped.
    if (notes.isEmpty())
        return {u"No prompt change was applied."_s};
    _refresh_prompt_page_from_store();
    _schedule_cloud_sync();  // the changed library goes up like one changed in the tab
    return notes;
}

// ---- Verify ---------------------------------------------------------------------------------

std::pair<bool, QString> MainWindow::_verify_ai_prompt_actions(const ToolCalls& actions)
{
    // Goes through the records in order and stops at the first that does not hold, returning false
    // with its reason. It reads the library as it stands after the whole batch, not after each
    // record.
    const auto fail = [](const QString& text) { return std::pair<bool, QString>(false, text); };
    // What apply resolved the record to: unset when it was never applied here.
    const auto resolved = [this](const ToolCall& record) -> std::optional<QString> {
        // Searches from the newest entry back, by comparing whole records, so the caller has to
        // pass the same field values that apply received.
        for (qsizetype i = ai_prompt_targets_.size() - 1; i >= 0; --i) {
            if (ai_prompt_targets_.at(i).record == record)
                return ai_prompt_targets_.at(i).id;
        }
        return std::nullopt;
    };

    for (const ToolCall& action : actions) {
        if (!is_prompt_record(action) || names_nothing(action))
            continue;
        const PromptLibraryStore& store = *_prompt_store();
        // Three cases follow from this: no entry (the record is looked up by its own fields), an
        // empty id (apply found nothing), and an id (only that item is checked).
        const std::optional<QString> id = resolved(action);

        if (const auto* tool = std::get_if<AddPromptCategoryTool>(&action)) {
            const QString name = trim_unicode(tool->name);
            const PromptCategory* category = id ? category_by_id(store, *id) : category_by_name(store, name);
            // The name is compared as well, so a remembered id whose category now carries another
            // name counts as missing.
            if (!category || !fold_equals(trim_unicode(category->name), name))
                return fail(u"prompt category missing after add: "_s + name);
        } else if (const auto* tool = std::get_if<DeletePromptCategoryTool>(&action)) {
            const QString category_id = trim_unicode(tool->category_id);
            const QString name = trim_unicode(tool->name);
            const QString shown = category_id.isEmpty() ? name : category_id;
            // With a resolved id only that category has to be gone; another one with the same name
            // does not make the delete fail.
            if (id && !id->isEmpty()) {
                if (category_by_id(store, *id))
                    return fail(u"prompt category still exists: "_s + shown);
            } else {
                // Without a resolved id, the id and the name from the record are checked
                // separately, and neither may still match a category.
                if (!category_id.isEmpty() && category_by_id(store, category_id))
                    return fail(u"prompt category still exists: "_s + category_id);
                if (!name.isEmpty() && category_by_name(store, name))
                    return fail(u"prompt category still exists: "_s + name);
            }
        } else if (const auto* tool = std::get_if<AddPromptTool>(&action)) {
            const QString title = trim_unicode(tool->title);
            const QString text = trim_unicode(tool->text);
            // A blank field in the record accepts any value. Titles are compared folded, while the
            // text must be the same apart from surrounding white space.
            const auto matches = [&](const PromptItem& prompt) {
                return (title.isEmpty() || fold_equals(trim_unicode(prompt.title), title))
                    && (text.isEmpty() || trim_unicode(prompt.text) == text);
            };
            bool found = false;
            if (id) {
                const PromptItem* prompt = prompt_by_id(store, *id);
                found = prompt && matches(*prompt);
            } else {
                // A title is required here: with title and text both blank, `matches` would accept
                // any prompt and the check would prove nothing.
                found = !title.isEmpty() && std::any_of(store.prompts.cbegin(), store.prompts.cend(), matches);
            }
            if (!found)
                return fail(u"prompt missing after add: "_s + title);
        } else if (const auto* tool = std::get_if<UpdatePromptTool>(&action)) {
            const QString title = trim_unicode(tool->title);
            // The label for messages: the new title, else the title searched for, else the prompt
            // id.
            QString shown = title.isEmpty() ? trim_unicode(tool->match_title) : title;
            if (shown.isEmpty())
                shown = trim_unicode(tool->prompt_id);
            const PromptItem* prompt = nullptr;
            // Without a remembered id the new title is searched for first, because after a rename
            // the old match title may no longer exist. An empty remembered id means apply found no
            // prompt, which fails below.
            if (id)
                prompt = id->isEmpty() ? nullptr : prompt_by_id(store, *id);
            else
                prompt = _find_prompt_for_ai(tool->prompt_id, title.isEmpty() ? tool->match_title : title);
            if (!prompt || (!title.isEmpty() && !fold_equals(trim_unicode(prompt->title), title)))
                return fail(u"prompt missing after update: "_s + shown);
            // Only a text the record really gave is compared, since a blank one told apply to keep
            // the current text.
            if (const QString text = trim_unicode(tool->text); !text.isEmpty() && trim_unicode(prompt->text) != text)
                return fail(u"prompt text mismatch after update: "_s + prompt->title);
            if (const QString text = trim_unicode(tool->text_en);
                !text.isEmpty() && trim_unicode(prompt->text_en) != text)
                return fail(u"prompt English text mismatch after update: "_s + prompt->title);
            // An unset favourite asks for nothing and is not compared.
            if (tool->is_favorite && prompt->is_favorite != *tool->is_favorite)
                return fail(u"prompt favorite mismatch after update: "_s + prompt->title);
        } else if (const auto* tool = std::get_if<DeletePromptTool>(&action)) {
            // An empty remembered id passes, since there was no prompt to delete. A record without
            // an entry uses the same search as apply, where a title that merely contains the
            // wanted text also counts as still there.
            const bool still_there = id ? (!id->isEmpty() && prompt_by_id(store, *id))
                                        : _find_prompt_for_ai(tool->prompt_id, tool->match_title) != nullptr;
            if (still_there)
                return fail(u"prompt still exists after delete: "_s + target_text(tool->prompt_id, tool->match_title));
        } else if (const auto* tool = std::get_if<TogglePromptFavoriteTool>(&action)) {
            const PromptItem* prompt = nullptr;
            if (id)
                prompt = id->isEmpty() ? nullptr : prompt_by_id(store, *id);
            else
                prompt = _find_prompt_for_ai(tool->prompt_id, tool->match_title);
            if (!prompt)
                return fail(
                    u"prompt missing after favorite update: "_s + target_text(tool->prompt_id, tool->match_title));
            // Only an explicit value can be checked. For a flip the earlier state is not recorded,
            // so the prompt still existing is all that is asked.
            if (tool->favorite && prompt->is_favorite != *tool->favorite)
                return fail(u"prompt favorite mismatch: "_s + prompt->title);
        }
    }
    // Also the result for a list without any prompt record, as there was nothing to disprove.
    return {true, QString()};
}

}  // namespace zorv
