// Fuzz target: the account service's answer body, with a success and with
// an error status, through the client's reading of an answer, then through
// what each call does with it (the sign-in start, a poll, the profile
// refresh), over an account.json of a signed-in user in a data folder of its
// own. Besides crashes and sanitizer reports it stops when
// - a failure gives no readable message, or a success answer is refused
//   with another text than the two the client has for it;
// - a sign-in start sends the browser anywhere but to the service's own
//   site, or without a device code;
// - a poll that does not sign in changes account.json;
// - an account a call saves reads back as another one (a fresh store), or
//   a signed-in account has no token.

#include "compat/json_text.h"
#include "compat/text_util.h"
#include "fuzz_support.h"
#include "shell/account/account_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

const QString BASE_URL = QStringLiteral("https://zorv.example.com");
const QString STORED_TOKEN = QStringLiteral("tok-stored-7f3a");

AccountState stored_account()
{
    return {STORED_TOKEN, QStringLiteral("ada@example.com"), QStringLiteral("Ada"),
        QStringLiteral("https://zorv.example.com/ada.png"), QStringLiteral("2025-03-01 18:04:59")};
}

AccountClient make_client(const QString& path)
{
    return AccountClient(BASE_URL, path, [] { return QDateTime(QDate(2025, 3, 2), QTime(9, 0, 0)); });
}

// The account file of a signed-in user, written anew; its bytes.
QByteArray sign_in(const QString& path)
{
    AccountStore store(path);
    try {
        store.save(stored_account());
    } catch (const AccountError&) {
        fuzz::fail("the account file is written into a writable folder");
    }
    return fuzz::read_file(path);
}

void check_reads_back(const QString& path, const AccountState& state)
{
    fuzz::expect(state.logged_in(), "a saved sign-in has a token");
    fuzz::expect(trim_unicode(state.token) == state.token, "a token is trimmed");
    AccountStore fresh(path);
    fuzz::expect(fresh.load() == state, "a saved account reads back unchanged");
}

void check_start(const Json& answer)
{
    const std::optional<DeviceLoginStart> start = device_login_start(answer, BASE_URL);
    if (!start)
        return;
    fuzz::expect(!start->device_code.isEmpty(), "a sign-in start has a device code");
    const QUrl page(start->address, QUrl::StrictMode);
    fuzz::expect(page.isValid() && page.scheme().toLower() == u"https"
            && page.host().compare(QUrl(BASE_URL).host(), Qt::CaseInsensitive) == 0,
        "the browser goes only to the service's own https site");
}

void check_poll(const QString& path, const Json& answer)
{
    const QByteArray before = sign_in(path);
    AccountClient client = make_client(path);
    std::optional<AccountState> state;
    try {
        state = client.take_device_answer(answer);
    } catch (const AccountError& error) {
        fuzz::expect(!error.message().isEmpty(), "a refused poll answer says why");
    }
    if (!state) {
        fuzz::expect(fuzz::read_file(path) == before, "a poll that signs nobody in leaves account.json as it was");
        return;
    }
    fuzz::expect(state->last_sync_at == stored_account().last_sync_at, "a sign-in keeps the time of the last sync");
    check_reads_back(path, *state);
}

void check_profile(const QString& path, const Json& answer)
{
    sign_in(path);
    AccountClient client = make_client(path);
    AccountState state;
    try {
        state = client.take_profile_answer(answer, STORED_TOKEN);
    } catch (const AccountError&) {
        fuzz::fail("a profile answer is saved into a writable folder");
    }
    check_reads_back(path, state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;
    const fuzz::RunFolder& folder = fuzz::RunFolder::instance();
    folder.clear();
    const QString path = folder.file(QString::fromLatin1(ACCOUNT_STATE_FILENAME));
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    for (const long status : {401L, 502L}) {
        try {
            account_answer_object(status, body);
            fuzz::fail("an error status fails");
        } catch (const AccountError& error) {
            fuzz::expect(!error.message().isEmpty(), "a failed call has a message");
        }
    }

    Json answer;
    try {
        answer = account_answer_object(200, body);
    } catch (const AccountError& error) {
        const QString text = error.message();
        fuzz::expect(
            text == u"Invalid JSON response from account service." || text == u"Invalid account service response.",
            "a success answer that cannot be read fails with its own text");
        return 0;
    }
    fuzz::expect(answer.is_object(), "an answer read is an object");
    check_start(answer);
    check_poll(path, answer);
    check_profile(path, answer);
    return 0;
}
