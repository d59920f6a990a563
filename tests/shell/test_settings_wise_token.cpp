// The settings' Wise token panel against a loopback Wise: the test request,
// how its answers are judged, and storing, replacing and clearing the token.

#include "core/wise_token_store.h"
#include "fake_http_server.h"
#include "fake_protector.h"
#include "shell/settings/settings_dialog.h"
#include "test_env.h"
#include "widgets/searchable_pickers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zorv;
using namespace zorv::test;
using namespace Qt::StringLiterals;

namespace {

// The query is not part of this path: FakeRequest::path is compared with it, while the
// "?source=EUR" shows up in FakeRequest::target.
const QString RATES_PATH = u"/v1/rates"_s;
// One entry with a target and a numeric rate, which is enough for a test to pass.
const QByteArray GOOD_RATES = R"([{"source": "EUR", "target": "USD", "rate": 1.08}])";

// Takes the expected wording from the same table as the dialog, so these checks follow a change of
// wording. Where a test spells the sentence out instead, it pins the English text itself.
QString en(const char* key)
{
    return wise_text(u"en"_s, QString::fromLatin1(key));
}

// A dialog on the Wise source with the loopback server as Wise, a private
// data folder and a protector that needs no key file.
class WiseFixture final
{
public:
    // Builds the dialog last, when the server, data folder, protector and base address are already
    // in place. `saved` and `from_env` only tell the dialog what to show; they put nothing in the
    // store, so tests that need a real stored token also call save_wise_bearer_token(). An empty
    // `base` means the loopback server.
    explicit WiseFixture(bool saved = false, bool from_env = false, const QString& base = {})
        : base_env_("ZORV_WISE_BASE_URL", (base.isEmpty() ? server.base_url() : base).toUtf8())
    {
        SettingsDialogArgs args;
        args.language_code = u"en"_s;
        args.rate_source_id = u"wise"_s;
        args.wise_token_saved = saved;
        args.wise_token_from_env = from_env;
        dialog = std::make_unique<SettingsDialog>(args);
        // Short enough that the silent-server row ends quickly, and well below the 5000 ms that
        // test() waits. Delayed answers elsewhere in these tests have to be read against this
        // limit.
        dialog->wise_test_timeout_ms = 400;
    }

    // Replaces the whole text at once. QLineEdit::setText() emits textChanged but not textEdited,
    // so the dialog has to react to the former for these tests to work.
    void type(const QString& token) { dialog->wise_token_edit->setText(token); }

    // Types a token, presses Test and waits for the answer.
    void test(const QString& token)
    {
        type(token);
        // click() on a disabled button does nothing, so a button that is wrongly off is reported
        // here rather than as a test that did not start.
        QVERIFY(dialog->wise_token_test_button->isEnabled());
        dialog->wise_token_test_button->click();
        // The test must count as running as soon as click() returns, before the event loop has
        // turned; otherwise the wait below would end at once and the old hint would be judged.
        QVERIFY(dialog->wise_test_running());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->wise_test_running(), 5000);
    }

    // Plays the main window's answer to wise_token_changed.
    void answer_like_the_main_window(bool from_env)
    {
        // The lambda runs inside the signal and reads the store at that moment, so the dialog has
        // to store or remove the token before it emits. The dialog is also the context object,
        // which ends the connection together with it.
        QObject::connect(dialog.get(), &SettingsDialog::wise_token_changed, dialog.get(),
            [this, from_env] { dialog->set_wise_token_state(has_saved_wise_token(), from_env); });
    }

    QString hint() const { return dialog->wise_token_hint->text(); }
    QString hint_style() const { return dialog->wise_token_hint->styleSheet(); }

    // Order matters here. base_env_ is declared last, so the server exists when its address is
    // read, and the dialog is destroyed before the protector, folder and server declared above it.
    FakeHttpServer server;
    TempDataDir data;
    ScopedProtector<FakeProtector> protector;
    std::unique_ptr<SettingsDialog> dialog;

private:
    ScopedEnv base_env_;
};

}  // namespace

class SettingsWiseTokenTest final : public QObject
{
    Q_OBJECT

private slots:
    void passing_test_sends_the_token_and_allows_saving()
    {
        WiseFixture f;
        // Three entries that cannot be used (no rate, empty target, rate as text) surround the
        // point: the last one, JPY at 161.5, is enough for a pass. Bad neighbours do not spoil an
        // answer.
        const QByteArray answer = R"([{"source": "EUR", "target": "GBP"}, {"target": "", "rate": 2},
            {"target": "USD", "rate": "1.1"}, {"source": "EUR", "target": "JPY", "rate": 161.5}])";
        f.server.route("GET", RATES_PATH, FakeResponse::json(answer));
        QVERIFY(!f.dialog->wise_token_test_button->isEnabled());
        QCOMPARE(f.hint(), en("edit_hint"));

        // The blanks around the token must be gone by the time it reaches the header, which is
        // compared with "Bearer tok-123" below.
        f.test(u"  tok-123  "_s);
        const FakeRequest request = f.server.last_request();
        QCOMPARE(request.target, QByteArray("/v1/rates?source=EUR"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(request.header("User-Agent"), QByteArray("ZORV"));
        QCOMPARE(f.hint(), u"Wise token test passed. You can save it now."_s);
        QCOMPARE(f.hint_style(), u"color: #7be495;"_s);
        QVERIFY(f.dialog->wise_token_save_button->isEnabled());
        QVERIFY(f.dialog->wise_token_test_button->isEnabled());

        // Any typing after a pass needs a new test, even back to the same text.
        f.type(u"tok-1234"_s);
        QVERIFY(!f.dialog->wise_token_save_button->isEnabled());
        f.type(u"tok-123"_s);
        QVERIFY(!f.dialog->wise_token_save_button->isEnabled());
    }

    void failing_answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("action");  // 0 reply, 1 silence, 2 drop, 3 redirect
        // True where the hint must give a reason after the failure text. The rows with false got a
        // 200 answer without a usable rate, and there the plain text stands alone.
        QTest::addColumn<bool>("with_detail");
        QTest::newRow("empty list") << 200 << QByteArray("[]") << 0 << false;
        QTest::newRow("no JSON") << 200 << QByteArray("<html>busy</html>") << 0 << false;
        QTest::newRow("object") << 200 << QByteArray(R"({"target": "USD", "rate": 1})") << 0 << false;
        QTest::newRow("rate as text") << 200 << QByteArray(R"([{"target": "USD", "rate": "1.08"}])") << 0 << false;
        QTest::newRow("rate as bool") << 200 << QByteArray(R"([{"target": "USD", "rate": true}])") << 0 << false;
        QTest::newRow("401") << 401 << QByteArray(R"({"error": "invalid_token"})") << 0 << true;
        // The body would pass on its own, so this row shows that the HTTP status outweighs it.
        QTest::newRow("500 with rates") << 500 << GOOD_RATES << 0 << true;
        // The status 0 here and in the next row is a filler: neither action passes it on.
        QTest::newRow("silence past the time-out") << 0 << QByteArray() << 1 << true;
        QTest::newRow("dropped connection") << 0 << QByteArray() << 2 << true;
        QTest::newRow("redirect") << 302 << QByteArray() << 3 << true;
    }

    void failing_answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, action);
        QFETCH(bool, with_detail);
        WiseFixture f;
        if (action == 1)
            f.server.route("GET", RATES_PATH, FakeResponse::never_answer());
        else if (action == 2)
            f.server.route("GET", RATES_PATH, FakeResponse::close_connection());
        else if (action == 3)
            f.server.route("GET", RATES_PATH, FakeResponse::redirect(u"/elsewhere"_s, status));
        else
            f.server.route("GET", RATES_PATH, FakeResponse::json(body, status));
        // The redirect target would give a passing answer. If the dialog followed the redirect,
        // the test would succeed and the checks below would notice.
        f.server.route("GET", u"/elsewhere"_s, FakeResponse::json(GOOD_RATES));

        f.test(u"tok"_s);
        QCOMPARE(f.hint_style(), u"color: #ff8d8d;"_s);
        if (with_detail) {
            // The reason follows the failure text after one blank. The size check then makes sure
            // that something really comes after that blank.
            QVERIFY2(f.hint().startsWith(en("test_fail") + u" "_s), qPrintable(f.hint()));
            QVERIFY(f.hint().size() > en("test_fail").size() + 1);
        } else {
            QCOMPARE(f.hint(), en("test_fail"));
        }
        // Qt may retry a dropped connection once; nothing ever follows the redirect.
        for (const FakeRequest& request : f.server.requests())
            QCOMPARE(request.path, RATES_PATH);
        // The drop row is left out because a retry makes the number of requests there uncertain.
        if (action != 2)
            QCOMPARE(f.server.request_count(), 1);
        QVERIFY(!f.dialog->wise_last_test_ok());
        QVERIFY(!f.dialog->wise_token_save_button->isEnabled());
        // Nothing stays locked after a failure.
        QVERIFY(f.dialog->wise_token_test_button->isEnabled());
    }

    void http_error_shows_qts_text()
    {
        WiseFixture f;
        f.server.route("GET", RATES_PATH, FakeResponse::json("{}", 401));
        f.test(u"tok"_s);
        QVERIFY(f.hint().startsWith(u"Wise token test failed. "_s));
        // Any of the three wordings will do, since the sentence comes from Qt and not from the
        // application.
        QVERIFY2(f.hint().contains(u"401"_s) || f.hint().contains(u"Unauthorized"_s, Qt::CaseInsensitive)
                || f.hint().contains(u"authentication"_s, Qt::CaseInsensitive),
            qPrintable(f.hint()));
    }

    void token_goes_nowhere_unsafe_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("token");
        QTest::newRow("plain http elsewhere") << u"http://rates.example"_s << u"tok"_s;
        // The character sits inside the token, where trimming the ends cannot remove it. The null
        // base makes the fixture use the loopback server, so the token alone is the reason for the
        // refusal.
        QTest::newRow("control character") << QString() << u"to\u0007k"_s;
    }

    void token_goes_nowhere_unsafe()
    {
        QFETCH(QString, base);
        QFETCH(QString, token);
        WiseFixture f(false, false, base);
        f.server.route("GET", RATES_PATH, FakeResponse::json(GOOD_RATES));
        f.type(token);
        // The button is clicked directly instead of through test(), because test() insists on a
        // running request and here the refusal must come within the click.
        f.dialog->wise_token_test_button->click();
        QVERIFY(!f.dialog->wise_test_running());
        QVERIFY(f.hint().startsWith(en("test_fail") + u" "_s));
        // Gives the event loop time to deliver a request that was started after all, before the
        // count is taken.
        QTest::qWait(50);
        QCOMPARE(f.server.request_count(), 0);
    }

    void second_test_replaces_the_first()
    {
        WiseFixture f;
        // The answer depends on the token: "slow" gets good rates after 600 ms, anything else an
        // empty list at once. The two outcomes differ, so the hint tells which test was judged.
        f.server.route("GET", RATES_PATH, [](const FakeRequest& request) {
            if (request.header("Authorization") == "Bearer slow")
                return FakeResponse::json(GOOD_RATES).delayed(600);
            return FakeResponse::json("[]");
        });
        f.type(u"slow"_s);
        f.dialog->wise_token_test_button->click();
        // The first request has to reach the server before it is replaced; otherwise there would
        // be no late answer to ignore.
        QVERIFY(f.server.wait_for_requests(1));
        QCOMPARE(f.hint(), en("testing"));
        QCOMPARE(f.hint_style(), u"color: #8ab4ff;"_s);
        QVERIFY(!f.dialog->wise_token_test_button->isEnabled());

        // While a test runs, Test stays off, also after typing.
        f.type(u"fast"_s);
        QVERIFY(!f.dialog->wise_token_test_button->isEnabled());
        // Called directly because the button is off. This starts the second test while the first
        // is still open.
        f.dialog->_test_wise_token_requested();
        QTRY_VERIFY_WITH_TIMEOUT(!f.dialog->wise_test_running(), 5000);
        QCOMPARE(f.hint(), en("test_fail"));
        // Waits beyond both the 400 ms time-out and the 600 ms delay of the first request. Had its
        // good rates still counted, the hint would have changed to a pass.
        QTest::qWait(900);
        QCOMPARE(f.hint(), en("test_fail"));
        QVERIFY(!f.dialog->wise_last_test_ok());
    }

    void saving_needs_input_and_a_passed_test()
    {
        WiseFixture f;
        f.server.route("GET", RATES_PATH, FakeResponse::json(GOOD_RATES));
        // With an empty field both actions ask for input first. The demand for a passed test comes
        // up only once there is text to be tested.
        f.dialog->_save_wise_token_requested();
        QCOMPARE(f.hint(), en("need_input"));
        f.dialog->_test_wise_token_requested();
        QCOMPARE(f.hint(), en("need_input"));
        f.type(u"tok"_s);
        f.dialog->_save_wise_token_requested();
        QCOMPARE(f.hint(), en("need_test"));
        QCOMPARE(f.hint_style(), u"color: #ff8d8d;"_s);
        QVERIFY(!has_saved_wise_token());
        // The refusal comes before the protector is asked, so the untested token was not even
        // prepared for storing.
        QCOMPARE(f.protector->protect_calls(), 0);
    }

    void save_stores_the_tested_token()
    {
        WiseFixture f;
        f.answer_like_the_main_window(false);
        f.server.route("GET", RATES_PATH, FakeResponse::json(GOOD_RATES));
        QSignalSpy changed(f.dialog.get(), &SettingsDialog::wise_token_changed);
        // A fixed clock makes the status text exact: 9:00:01 must appear as "09:00:01", with
        // leading zeros.
        f.dialog->current_time = [] { return QDateTime(QDate(2026, 3, 5), QTime(9, 0, 1)); };
        f.test(u"tok-9"_s);
        f.dialog->wise_token_save_button->click();

        QCOMPARE(changed.size(), 1);
        // One call with the bare token: saving protects it once, without the "Bearer " prefix of
        // the request.
        QCOMPARE(f.protector->protected_values(), QList<QByteArray> {"tok-9"});
        QCOMPARE(wise_bearer_token(), std::optional<QString>(u"tok-9"_s));
        QCOMPARE(f.dialog->autosave_status_label->text(), u"Autosaved 09:00:01"_s);
        // The main window's answer locks the field on the stored state.
        QVERIFY(f.dialog->wise_token_edit->isReadOnly());
        QCOMPARE(f.dialog->wise_token_edit->text(), en("saved"));
        QCOMPARE(f.hint(), en("saved_hint"));
        QVERIFY(!f.dialog->wise_token_edit_button->isHidden());
        QVERIFY(f.dialog->wise_token_clear_button->isEnabled());
        QVERIFY(!f.dialog->wise_token_test_button->isEnabled());
    }

    void refused_store_keeps_the_state()
    {
        WiseFixture f;
        f.server.route("GET", RATES_PATH, FakeResponse::json(GOOD_RATES));
        // Stored while the protector still works. fail_protect is set only after the new token has
        // passed its test, so the refusal hits the second store alone.
        QVERIFY(save_wise_bearer_token(u"old"_s));
        f.dialog->set_wise_token_state(true, false);
        // With a stored token the field is locked, and it has to be opened for editing before a
        // new one can be typed.
        f.dialog->_enable_wise_token_editing();
        f.test(u"new"_s);
        f.protector->fail_protect = true;
        QSignalSpy changed(f.dialog.get(), &SettingsDialog::wise_token_changed);
        f.dialog->wise_token_save_button->click();

        // No signal, because nothing changed: the main window must not be told about a token that
        // was not stored, and "old" must still be readable below.
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.hint(), u"Failed to save Wise token."_s);
        QCOMPARE(f.hint_style(), u"color: #ff8d8d;"_s);
        QCOMPARE(f.dialog->autosave_status_label->text(), u"Failed to save Wise token."_s);
        QCOMPARE(f.dialog->autosave_status_label->styleSheet(), u"color: #ff8d8d;"_s);
        QCOMPARE(wise_bearer_token(), std::optional<QString>(u"old"_s));
        QVERIFY(f.dialog->wise_token_saved());
    }

    void environment_and_stored_token()
    {
        WiseFixture f(true, true);
        // The constructor flags shaped only the display; this puts a real token in the store for
        // Clear to remove.
        QVERIFY(save_wise_bearer_token(u"stored"_s));
        f.answer_like_the_main_window(true);
        QVERIFY(f.dialog->wise_token_edit->isReadOnly());
        // With both sources present the field shows the environment one, while Clear and Edit stay
        // available for the stored token behind it.
        QCOMPARE(f.dialog->wise_token_edit->text(), u"From Env"_s);
        QCOMPARE(f.hint(), en("env_hint"));
        QVERIFY(f.dialog->wise_token_clear_button->isEnabled());
        QVERIFY(!f.dialog->wise_token_edit_button->isHidden());

        // Clear removes the stored token only. The environment still supplies one, so field and
        // hint stay as they were, and the button goes off because nothing stored is left.
        f.dialog->wise_token_clear_button->click();
        QVERIFY(!has_saved_wise_token());
        QCOMPARE(f.dialog->wise_token_edit->text(), u"From Env"_s);
        QCOMPARE(f.hint(), en("env_hint"));
        QVERIFY(!f.dialog->wise_token_clear_button->isEnabled());
    }

    void edit_and_clear_a_stored_token()
    {
        WiseFixture f(true, false);
        QVERIFY(save_wise_bearer_token(u"stored"_s));
        f.answer_like_the_main_window(false);
        QCOMPARE(f.dialog->wise_token_edit->text(), u"Saved"_s);
        QCOMPARE(f.hint(), en("saved_hint"));

        // Edit empties the field and hides what is typed, but does not touch the store. The old
        // token stays until it is replaced or cleared.
        f.dialog->wise_token_edit_button->click();
        QVERIFY(!f.dialog->wise_token_edit->isReadOnly());
        QVERIFY(f.dialog->wise_token_edit->text().isEmpty());
        QCOMPARE(f.dialog->wise_token_edit->echoMode(), QLineEdit::Password);
        QVERIFY(f.dialog->wise_token_edit_button->isHidden());
        QVERIFY(has_saved_wise_token());

        QSignalSpy changed(f.dialog.get(), &SettingsDialog::wise_token_changed);
        f.dialog->wise_token_clear_button->click();
        QCOMPARE(changed.size(), 1);
        QVERIFY(!has_saved_wise_token());
        // With neither a stored nor an environment token left, the panel stays open for input
        // instead of locking again.
        QVERIFY(!f.dialog->wise_token_edit->isReadOnly());
        QCOMPARE(f.hint(), en("edit_hint"));
        QVERIFY(!f.dialog->wise_token_clear_button->isEnabled());
    }

    void clear_cancels_a_running_test()
    {
        WiseFixture f(true, false);
        // A good answer is on its way when Clear comes. If it still counted, wise_last_test_ok()
        // would turn true.
        f.server.route("GET", RATES_PATH, FakeResponse::json(GOOD_RATES).delayed(400));
        f.dialog->_enable_wise_token_editing();
        f.type(u"tok"_s);
        f.dialog->wise_token_test_button->click();
        QVERIFY(f.dialog->wise_test_running());
        QVERIFY(!f.dialog->wise_token_clear_button->isEnabled());
        // Called directly, because the button is off while a test runs.
        f.dialog->_clear_wise_token_requested();
        QVERIFY(!f.dialog->wise_test_running());
        // Longer than the 400 ms delay, so a late answer has had its chance to arrive.
        QTest::qWait(700);
        QVERIFY(!f.dialog->wise_last_test_ok());
    }

    void panel_shows_only_for_wise()
    {
        WiseFixture f;
        // isHidden() tells whether the widget itself was hidden, so it works although this dialog
        // is not shown. isVisible() would be false for each widget here and prove nothing.
        QVERIFY(!f.dialog->wise_token_edit->isHidden());
        const int index = f.dialog->rate_source_combo->findData(u"open_er"_s);
        f.dialog->rate_source_combo->setCurrentIndex(index);
        for (QWidget* widget : std::initializer_list<QWidget*> {f.dialog->wise_token_label, f.dialog->wise_token_edit,
                 f.dialog->wise_token_hint, f.dialog->wise_token_test_button, f.dialog->wise_token_save_button,
                 f.dialog->wise_token_edit_button, f.dialog->wise_token_clear_button})
            QVERIFY(widget->isHidden());
    }

    void loading_values_drops_a_typed_token()
    {
        WiseFixture f;
        f.server.route("GET", RATES_PATH, FakeResponse::json(GOOD_RATES));
        f.test(u"tok"_s);
        QVERIFY(f.dialog->wise_token_save_button->isEnabled());
        SettingsValues values;
        values.language_code = u"en"_s;
        // The source stays on Wise, so the field is emptied by loading the values and not by a
        // change of source.
        values.rate_source_id = u"wise"_s;
        f.dialog->set_settings_values(values);
        QVERIFY(f.dialog->wise_token_edit->text().isEmpty());
        QVERIFY(!f.dialog->wise_token_save_button->isEnabled());
        // No token is stored, so the panel must remain open for typing after the load.
        QVERIFY(f.dialog->wise_edit_mode());
    }
};

// The dialog consists of widgets, which need the QApplication this macro creates.
QTEST_MAIN(SettingsWiseTokenTest)
#include "test_settings_wise_token.moc"
