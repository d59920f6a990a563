// Fuzz target: prompts.json through the prompt library store, on a data
// folder of its own and with a fixed clock. Besides crashes and sanitizer
// reports it stops when
// - a save fails on a writable folder;
// - a broken file is not set aside whole before it is replaced;
// - what the store saved reads back as another library, or a second save
//   writes other bytes than the first;
// - the cloud-sync form of the library, put back into a store, saves other
//   bytes than the store itself;
// - a search finds a prompt twice or one the library does not hold.

#include "compat/json_text.h"
#include "core/prompt_library/prompt_library_store.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUtf8StringView>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

constexpr qint64 NOW_MS = 1700000000000;

qint64 fixed_clock()
{
    return NOW_MS;
}

bool is_broken(const QByteArray& bytes)
{
    if (!QUtf8StringView(bytes).isValidUtf8())
        return true;
    const std::optional<Json> parsed = parse_json(bytes, JsonReadOptions {.allow_bom = true});
    return !parsed || !parsed->is_object();
}

void save_or_fail(PromptLibraryStore& store)
{
    try {
        store.save();
    } catch (const PromptLibraryError&) {
        fuzz::fail("the prompt library saves into a writable folder");
    }
}

void check_search(const PromptLibraryStore& store, const QString& query)
{
    QSet<QString> ids;
    for (const PromptItem& prompt : store.prompts)
        ids.insert(prompt.id);
    QSet<QString> found;
    for (const PromptItem& prompt : store.search(query)) {
        fuzz::expect(ids.contains(prompt.id), "a search finds only prompts of the library");
        fuzz::expect(!found.contains(prompt.id), "a search finds each prompt once");
        found.insert(prompt.id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    folder.clear();
    const QString path = folder.file(QStringLiteral("prompts.json"));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::write_file(path, input);
    const bool broken = is_broken(input);

    PromptLibraryStore first(path, fixed_clock);
    fuzz::expect(!first.categories.isEmpty(), "the library always holds a category");
    const Json held = first.to_payload();
    check_search(first, {});
    if (!first.prompts.isEmpty())
        check_search(first, first.prompts.first().title.left(3));
    save_or_fail(first);
    fuzz::expect_set_aside(path, input, broken);
    const QByteArray saved = fuzz::read_file(path);
    fuzz::expect(!is_broken(saved), "the store writes a JSON object");

    PromptLibraryStore second(path, fixed_clock);
    fuzz::expect(second.to_payload() == held, "the saved library reads back as it was held");
    save_or_fail(second);
    fuzz::expect(fuzz::read_file(path) == saved, "a second save writes the same bytes");

    const QString synced_path = folder.file(QStringLiteral("prompts_synced.json"));
    PromptLibraryStore synced(synced_path, fixed_clock);
    try {
        synced.replace_from_payload(held);
    } catch (const PromptLibraryError&) {
        fuzz::fail("a synced library saves into a writable folder");
    }
    fuzz::expect(fuzz::read_file(synced_path) == saved, "the sync form of the library saves the same bytes");
    return 0;
}
