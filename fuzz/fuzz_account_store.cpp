// Fuzz target: account.json through the account store, on a data folder of
// its own (the token sealed with a key of the run's own). Each input is the
// file as a user, an older build or another program may have left it.
// Besides crashes and sanitizer reports it stops when
// - a save fails on a writable folder;
// - a broken file is not set aside whole before it is replaced, or a
//   readable one is;
// - a token is left in the file in plain after it was read;
// - what the store saved reads back as another account (a fresh store), or
//   a second save writes another file (the token sealed anew aside).

#include "compat/json_text.h"
#include "compat/text_util.h"
#include "fuzz_support.h"
#include "platform/data_protection.h"
#include "shell/account/account_store.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

bool is_broken(const QByteArray& bytes)
{
    const std::optional<Json> parsed = parse_json(bytes);
    return !parsed || !parsed->is_object();
}

// The file's members with the token unsealed, to compare two saves whose
// sealed tokens differ (each seal has a nonce of its own).
Json unsealed_file(const QString& path)
{
    std::optional<Json> parsed = parse_json(fuzz::read_file(path));
    fuzz::expect(parsed && parsed->is_object(), "the store writes a JSON object");
    Json& file = *parsed;
    const auto token = file.find("token");
    fuzz::expect(token != file.end() && token->is_string(), "the file holds the token as text");
    const QString text = QString::fromStdString(token->get<std::string>());
    if (!text.isEmpty()) {
        fuzz::expect(platform::looks_protected(text), "the token is stored sealed");
        const std::optional<QByteArray> plain = platform::data_protector().unprotect(text);
        fuzz::expect(plain.has_value(), "a sealed token unseals");
        *token = std::string(plain->constData(), size_t(plain->size()));
    }
    return file;
}

void save_or_fail(AccountStore& store, const AccountState& state)
{
    try {
        store.save(state);
    } catch (const AccountError&) {
        fuzz::fail("the account file is written into a writable folder");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    folder.clear();
    const QString path = folder.file(QString::fromLatin1(ACCOUNT_STATE_FILENAME));
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    fuzz::write_file(path, input);
    const bool broken = is_broken(input);

    AccountStore first(path);
    const AccountState state = first.load();
    if (state.logged_in()) {
        fuzz::expect(trim_unicode(state.token) == state.token, "a token is trimmed");
        const std::optional<Json> now = parse_json(fuzz::read_file(path));
        const auto token = now && now->is_object() ? now->find("token") : Json::const_iterator();
        fuzz::expect(now && now->is_object() && token != now->end() && token->is_string()
                && platform::looks_protected(QString::fromStdString(token->get<std::string>())),
            "a token read in plain is sealed at once");
    }
    if (broken)
        fuzz::expect(state == AccountState {}, "a broken file reads as signed out");
    // Read again: a token found in plain was sealed, and reads the same.
    fuzz::expect(AccountStore(path).load() == state, "a second read gives the same account");

    save_or_fail(first, state);
    fuzz::expect_set_aside(path, input, broken);
    const Json saved = unsealed_file(path);

    AccountStore second(path);
    fuzz::expect(second.load() == state, "what was saved reads back unchanged");
    save_or_fail(second, state);
    fuzz::expect(unsealed_file(path) == saved, "a second save writes the same account");
    return 0;
}
