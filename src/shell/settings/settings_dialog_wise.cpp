// The Wise API token panel of the rates tab: enter a token, test it against
// the Wise rates endpoint, store it sealed for the current user, replace or
// delete it. A token from WISE_API_TOKEN wins and is never shown.

#include "core/wise_token_store.h"
#include "shell/settings/settings_dialog.h"

#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>

namespace zorv {
namespace {

const char LOCKED_FIELD_STYLE[] = "QLineEdit { color: #aeb4bf; background: #31343a; border: 1px solid #3f444c; "
                                  "border-radius: 12px; padding: 0px 12px; }";
const char EDITABLE_FIELD_STYLE[] = "QLineEdit { color: #d0d0cc; background: #252525; border: 1px solid #2f2f2f; "
                                    "border-radius: 12px; padding: 0px 12px; }";

// The token goes only to an https address, or to this machine.
bool may_carry_token(const QUrl& url)
{
    // A missing or unparsable address has no usable host and is refused here, so an empty rates
    // URL never gets a request with a token.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    if (host == u"localhost")
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A rates answer: a list with at least one object holding a non-empty
// `target` and a numeric `rate`.
bool is_rates_answer(const QByteArray& body)
{
    const std::optional<Json> json = parse_json(body);
    if (!json || !json->is_array())
        return false;
    // One good entry is enough, so odd entries are skipped rather than failing the whole answer.
    // An empty list falls through to false.
    for (const Json& entry : *json) {
        if (!entry.is_object())
            continue;
        const auto target = entry.find("target");
        const auto rate = entry.find("rate");
        // The checks against end() must stay ahead of the dereferences. An entry with target "EUR"
        // and rate 1.1 passes; with the rate as the string "1.1" it does not.
        if (target != entry.end() && target->is_string() && !target->get<std::string>().empty() && rate != entry.end()
            && rate->is_number())
            return true;
    }
    return false;
}

}  // namespace

bool SettingsDialog::wise_test_running() const
{
    // The reply pointer doubles as the running flag: it is set when a request is sent and nulled
    // when that request finishes or is cancelled.
    return _wise_test_reply != nullptr;
}

QString SettingsDialog::_wise_typed_token() const
{
    // A read-only field holds a notice, not a token, so it counts as empty. Otherwise the notice
    // itself could be tested or saved as a token.
    return wise_token_edit->isReadOnly() ? QString() : wise_token_edit->text().trimmed();
}

void SettingsDialog::_set_wise_token_hint(const QString& text, HintLevel level)
{
    wise_token_hint->setText(text);
    QString style;
    switch (level) {
    case HintLevel::Error:
        style = QStringLiteral("color: #ff8d8d;");
        break;
    case HintLevel::Success:
        style = QStringLiteral("color: #7be495;");
        break;
    case HintLevel::Info:
        style = QStringLiteral("color: #8ab4ff;");
        break;
    // The style stays empty here, which removes the colour left by an earlier hint.
    case HintLevel::Normal:
        break;
    }
    if (wise_token_hint->styleSheet() != style)
        wise_token_hint->setStyleSheet(style);
}

void SettingsDialog::_set_wise_token_edit_display(const QString& text, bool locked, const QString& placeholder)
{
    // A display change is never typing.
    const QSignalBlocker blocker(wise_token_edit);
    // setText moves the cursor to the end and drops the undo history. The refresh after each edit
    // passes the field's own text back, so without this check typing in the middle of a token
    // would throw the cursor to the end.
    if (wise_token_edit->text() != text)
        wise_token_edit->setText(text);
    wise_token_edit->setReadOnly(locked);
    // The locked field shows a plain notice, so it can be read; an editable field holds a token
    // and is masked.
    wise_token_edit->setEchoMode(locked ? QLineEdit::Normal : QLineEdit::Password);
    wise_token_edit->setPlaceholderText(placeholder);
    const QString style = QString::fromLatin1(locked ? LOCKED_FIELD_STYLE : EDITABLE_FIELD_STYLE);
    if (wise_token_edit->styleSheet() != style)
        wise_token_edit->setStyleSheet(style);
}

// Derives the whole panel from the flags, the typed text and the running test, so the handlers
// change their state first and call this afterwards. A hint they set survives only where no branch
// below writes its own.
void SettingsDialog::_update_wise_token_ui()
{
    const bool shown = _selected_rate_source_id() == u"wise";
    for (QWidget* widget : std::initializer_list<QWidget*> {wise_token_label, wise_token_edit, wise_token_hint,
             wise_token_test_button, wise_token_save_button, wise_token_clear_button})
        widget->setVisible(shown);
    if (!shown) {
        // Handled apart from the loop because, with the panel shown, this button appears only
        // while the field is locked.
        wise_token_edit_button->setVisible(false);
        return;
    }

    const QString typed = _wise_typed_token();
    if (!_wise_token_error_text.isEmpty()) {
        _set_wise_token_hint(_wise_token_error_text, HintLevel::Error);
        return;
    }
    const bool testing = wise_test_running();
    // Typed text or edit mode keeps the field open even when a token exists. The notice of a
    // locked field reads as empty, so a lock stays in place over repeated refreshes.
    const bool locked_env = _wise_token_from_env && !_wise_token_edit_mode && typed.isEmpty();
    const bool locked_saved = _wise_token_saved && !_wise_token_edit_mode && typed.isEmpty();
    if (locked_env || locked_saved) {
        // With both kinds of token present, the environment notice wins over the saved one.
        _set_wise_token_edit_display(_wise_text(locked_env ? QStringLiteral("env") : QStringLiteral("saved")), true);
        if (!testing)
            _set_wise_token_hint(
                _wise_text(locked_env ? QStringLiteral("env_hint") : QStringLiteral("saved_hint")), HintLevel::Info);
    } else {
        // Coming out of the lock, the field still holds the notice, which must not turn into token
        // text; an already editable field keeps what was typed.
        _set_wise_token_edit_display(wise_token_edit->isReadOnly() ? QString() : wise_token_edit->text(), false,
            _tr(QStringLiteral("wise_token_placeholder")));
        // With text in the field the hint is left alone, so the result of the last test stays
        // readable.
        if (!testing && typed.isEmpty())
            _set_wise_token_hint(_wise_text(QStringLiteral("edit_hint")), HintLevel::Normal);
    }
    if (testing)
        _set_wise_token_hint(_wise_text(QStringLiteral("testing")), HintLevel::Info);

    const bool locked = locked_env || locked_saved;
    const bool can_test = !testing && !locked && !typed.isEmpty();
    wise_token_test_button->setEnabled(can_test);
    // The pass must belong to exactly this text. If "abc" is sent and the field becomes "abcd"
    // before the answer, the pass is recorded for "abc" and Save stays disabled.
    wise_token_save_button->setEnabled(can_test && _wise_last_test_ok && _wise_last_tested_token == typed);
    wise_token_edit_button->setVisible(locked);
    wise_token_clear_button->setEnabled(!testing && _wise_token_saved);
}

void SettingsDialog::_on_wise_token_edited(const QString& text)
{
    // Emptying the field does not leave edit mode, so the locked notice does not jump back in
    // while a token is being replaced.
    if (!text.trimmed().isEmpty())
        _wise_token_edit_mode = true;
    _wise_token_error_text.clear();
    _wise_last_test_ok = false;
    _update_wise_token_ui();
}

void SettingsDialog::_cancel_wise_test()
{
    if (!_wise_test_reply)
        return;
    QNetworkReply* reply = _wise_test_reply;
    // abort() emits finished at once. Clearing the member and disconnecting first keep that signal
    // from being reported as a failed test.
    _wise_test_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void SettingsDialog::_test_wise_token_requested()
{
    const QString token = _wise_typed_token();
    if (token.isEmpty()) {
        _set_wise_token_hint(_wise_text(QStringLiteral("need_input")), HintLevel::Error);
        return;
    }
    // At most one test is current, so the earlier request is dropped before its token and result
    // are replaced.
    _cancel_wise_test();
    _wise_last_test_ok = false;
    _wise_last_tested_token = token;

    const std::optional<RateSourceSpec> wise = rate_source_by_id(QStringLiteral("wise"));
    // Without a "wise" source the URL is empty and the address check below turns it down.
    const QUrl url(wise ? wise->rates_url : QString());
    const std::optional<QString> bearer = clean_wise_token(token);
    QString refusal;
    if (!bearer)
        refusal = QStringLiteral("The token holds a control character.");
    else if (!may_carry_token(url))
        refusal = QStringLiteral("The Wise address is not https: %1").arg(url.toString());
    // Past this point the bearer is known to hold a value, which the header line relies on when it
    // dereferences it.
    if (!refusal.isEmpty()) {
        _set_wise_token_hint(_wise_text(QStringLiteral("test_fail")) + QLatin1Char(' ') + refusal, HintLevel::Error);
        _update_wise_token_ui();
        return;
    }

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(APP_NAME));
    request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A redirect would carry the token on to an address nobody checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A request that runs out of time also ends in the finished signal, with an error set, so the
    // panel cannot stay in its testing state.
    request.setTransferTimeout(wise_test_timeout_ms);

    QNetworkReply* reply = _wise_test_network->get(request);
    _wise_test_reply = reply;
    connect(reply, &QNetworkReply::finished, this, &SettingsDialog::_on_wise_test_finished);
    _set_wise_token_hint(_wise_text(QStringLiteral("testing")), HintLevel::Info);
    _update_wise_token_ui();
}

void SettingsDialog::_on_wise_test_finished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    // A reply that is no longer the current one is only disposed of; its result must not touch the
    // panel.
    if (!reply || reply != _wise_test_reply) {
        if (reply)
            reply->deleteLater();
        return;
    }
    // Must be nulled before the refresh at the end, which would otherwise see a running test,
    // replace the result with the testing hint and keep the buttons disabled.
    _wise_test_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString failed = _wise_text(QStringLiteral("test_fail"));
    // Tested ahead of the general error branch, which would also catch it and show only the
    // library's text.
    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        // The library's own words only after the reason the user can read.
        const QString reason = _wise_text(QStringLiteral("test_secure_failed")).arg(reply->url().host());
        _set_wise_token_hint(
            failed + QLatin1Char(' ') + reason + QLatin1Char(' ') + reply->errorString(), HintLevel::Error);
    } else if (reply->error() != QNetworkReply::NoError) {
        _set_wise_token_hint(failed + QLatin1Char(' ') + reply->errorString(), HintLevel::Error);
    } else if (status >= 300 && status < 400) {
        _set_wise_token_hint(failed + QStringLiteral(" HTTP %1: redirect not followed.").arg(status), HintLevel::Error);
    } else if ((status == 0 || (status >= 200 && status < 300)) && is_rates_answer(reply->readAll())) {
        _wise_last_test_ok = true;
        _set_wise_token_hint(_wise_text(QStringLiteral("test_ok")), HintLevel::Success);
    } else {
        _set_wise_token_hint(failed, HintLevel::Error);
    }
    // The reply is still emitting its signal, so it is deleted later from the event loop, not
    // here.
    reply->deleteLater();
    _update_wise_token_ui();
}

void SettingsDialog::_save_wise_token_requested()
{
    const QString token = _wise_typed_token();
    if (token.isEmpty()) {
        _set_wise_token_hint(_wise_text(QStringLiteral("need_input")), HintLevel::Error);
        return;
    }
    // Repeats the condition of the Save button, so no other way into this method can store an
    // untested token.
    if (!_wise_last_test_ok || _wise_last_tested_token != token) {
        _set_wise_token_hint(_wise_text(QStringLiteral("need_test")), HintLevel::Error);
        return;
    }
    if (save_wise_bearer_token(token)) {
        _wise_token_saved = true;
        _wise_token_edit_mode = false;
        // The pass is used up by the save; storing again needs a new test.
        _wise_last_test_ok = false;
        _wise_last_tested_token.clear();
        _set_wise_token_hint(_wise_text(QStringLiteral("save_ok")), HintLevel::Success);
        emit wise_token_changed();
        set_autosave_status(true, _autosave_text(QStringLiteral("saved")));
    } else {
        // The test result is kept on failure, so the same token can be saved again without another
        // test.
        const QString text = _wise_text(QStringLiteral("save_fail"));
        _set_wise_token_hint(text, HintLevel::Error);
        set_autosave_status(false, _autosave_text(QStringLiteral("save_fail"), text));
    }
    _update_wise_token_ui();
}

// Only opens the field. A stored token stays in place until a new one is saved or it is deleted.
void SettingsDialog::_enable_wise_token_editing()
{
    _wise_token_edit_mode = true;
    _wise_token_error_text.clear();
    _wise_last_test_ok = false;
    _set_wise_token_edit_display(QString(), false, _tr(QStringLiteral("wise_token_placeholder")));
    wise_token_edit->setFocus(Qt::OtherFocusReason);
    _update_wise_token_ui();
}

void SettingsDialog::_clear_wise_token_requested()
{
    // Stopped first, so a late answer cannot report on a token whose text is wiped below.
    _cancel_wise_test();
    clear_saved_wise_token();
    _wise_token_saved = false;
    // Edit mode also keeps an environment token from locking the field again in the refresh below.
    _wise_token_edit_mode = true;
    _wise_token_error_text.clear();
    _wise_last_test_ok = false;
    _set_wise_token_edit_display(QString(), false, _tr(QStringLiteral("wise_token_placeholder")));
    _set_wise_token_hint(_wise_text(QStringLiteral("clear_saved")), HintLevel::Info);
    emit wise_token_changed();
    _update_wise_token_ui();
    set_autosave_status(true, _autosave_text(QStringLiteral("saved")));
}

void SettingsDialog::set_wise_token_state(bool saved, bool from_env)
{
    _wise_token_saved = saved;
    _wise_token_from_env = from_env;
    _wise_token_error_text.clear();
    // The field opens for typing only when there is no token from either source.
    _wise_token_edit_mode = !saved && !from_env;
    _wise_last_test_ok = false;
    {
        const QSignalBlocker blocker(wise_token_edit);
        // Has to come before the refresh: leftover typed text would keep the field from locking.
        wise_token_edit->clear();
    }
    _update_wise_token_ui();
}

}  // namespace zorv
