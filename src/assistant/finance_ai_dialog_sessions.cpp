// The assistant window's chats: the current chat and its working history,
// saving all chats, switching, new chat, deleting and the history popup.

#include "ai/ai_run_log.h"
#include "assistant/composer_widgets.h"
#include "assistant/finance_ai_dialog.h"
#include "assistant/sessions_popup.h"
#include "compat/text_util.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPushButton>

namespace zorv {

// Only creates the chat; putting it into _sessions and making it current is up to the caller.
ChatSession FinanceAIDialog::_make_session(const QString& title) const
{
    return make_chat_session(_lang, now(), title);
}

// The pointer leads into _sessions and holds only until that list is changed or sorted. Null means
// the current id matches no chat.
const ChatSession* FinanceAIDialog::_current_session() const
{
    for (const ChatSession& session : _sessions) {
        if (session.id == _current_session_id)
            return &session;
    }
    return nullptr;
}

// Never comes back empty-handed: if the current id matches nothing, a new chat is put in front and
// becomes current. The reference ends with the next change to _sessions.
ChatSession& FinanceAIDialog::current_session_record()
{
    for (ChatSession& session : _sessions) {
        if (session.id == _current_session_id)
            return session;
    }
    _sessions.prepend(_make_session());
    _current_session_id = _sessions.constFirst().id;
    return _sessions.first();
}

void FinanceAIDialog::replace_history(const ChatHistory& messages)
{
    _history = messages;
    // Counts replacements of the whole history; replies appended by _finish_assistant_response do
    // not raise it.
    ++history_generation_;
}

void FinanceAIDialog::clear_request_view()
{
    _stream_text.clear();
    _activity_events.clear();
    _activity_expanded = false;
    // Without this, "confirm" typed in another chat would run tools proposed in the one just left.
    _pending_confirmation.reset();
}

// Works on its own copy and overwrites just these two keys; the other settings pass through
// unchanged.
Json FinanceAIDialog::with_own_sessions(Json settings) const
{
    settings["sessions"] = chat_sessions_to_json(_sessions);
    settings["current_session_id"] = to_std(_current_session_id);
    return settings;
}

void FinanceAIDialog::_persist_sessions()
{
    ChatSession& current = current_session_record();
    current.messages = _history;
    current.updated_at = chat_time_text(now());
    current.title = chat_title_from_messages(_history, _lang);
    // Reorders the list, so the reference taken above must not be used after this line.
    sort_and_limit_chat_sessions(_sessions);
    // The saver gets a separate copy of this, so its argument stays intact even if _settings is
    // replaced during the call.
    _settings = with_own_sessions(_settings);
    // The saver makes the window read the settings again.
    const Json copy = _settings;
    bool saved = false;
    QString error;
    // Unlike save_settings, this lets no exception out: _finish_assistant_response calls it before
    // it clears _busy, and an escaping error would leave the composer locked.
    try {
        saved = _settings_saver && _settings_saver(copy);
        if (!saved)
            error = _settings_saver ? QStringLiteral("the settings were not stored") : QStringLiteral("no saver");
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    if (!saved) {
        // The chats stay in the window; the next save writes them all again.
        append_ai_log(_pending_run_id, QStringLiteral("chat_save_failed"),
            Json {{"session_id", to_std(_current_session_id)}, {"error", to_std(error)}});
    }
    _refresh_sessions_dialog();
}

void FinanceAIDialog::_refresh_sessions_dialog()
{
    if (_sessions_dialog)
        _sessions_dialog->set_sessions(_sessions, _current_session_id);
}

void FinanceAIDialog::_load_session(const QString& session_id)
{
    const QString id = trim_unicode(session_id);
    // Refused while busy, because the running reply would otherwise be appended to the chat
    // switched to.
    if (id.isEmpty() || _busy)
        return;
    const auto found = std::find_if(
        _sessions.cbegin(), _sessions.cend(), [&id](const ChatSession& session) { return session.id == id; });
    if (found == _sessions.cend())
        return;
    // Id and history change together before anything is saved; a save in between would write the
    // old messages into the new chat.
    _current_session_id = id;
    replace_history(found->messages);
    clear_request_view();
    _conversation_expanded = !_history.isEmpty();
    _refresh_conversation_view();
    _sync_conversation_area();
    _persist_sessions();
}

void FinanceAIDialog::_on_session_selected(const QString& session_id)
{
    _load_session(session_id);
    // The popup closes even when the choice was refused.
    if (_sessions_dialog)
        _sessions_dialog->hide();
}

void FinanceAIDialog::_start_new_chat()
{
    if (_busy)
        return;
    // Stores the chat being left before its history is replaced; an empty one has nothing to keep.
    if (!_history.isEmpty())
        _persist_sessions();
    const ChatSession fresh = _make_session();
    _sessions.prepend(fresh);
    _current_session_id = fresh.id;
    replace_history({});
    clear_request_view();
    _conversation_expanded = false;
    _refresh_conversation_view();
    _sync_input_box_height();
    _sync_conversation_area();
    _persist_sessions();
    _animate_new_chat_ready();
    _input->setFocus();
}

void FinanceAIDialog::_animate_new_chat_ready()
{
    auto* effect = new QGraphicsOpacityEffect(_input_box);
    effect->setOpacity(1.0);
    // The box takes ownership of the effect and deletes the one it had, so a quick second new chat
    // ends the earlier fade.
    _input_box->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", _input_box);
    animation->setDuration(180);
    animation->setKeyValueAt(0.0, 1.0);
    animation->setKeyValueAt(0.35, 0.62);
    animation->setKeyValueAt(1.0, 1.0);
    // The curve bends the progress before the key values are looked up: 0.35 is reached when 1 -
    // (1 - t)^3 = 0.35, at t of about 0.13. The dip to 0.62 thus comes after some 24 of the 180
    // ms, and the rest is a slow return.
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QPropertyAnimation::finished, _input_box, [box = _input_box, effect] {
        // Only the pointers are compared, so an older animation neither touches a deleted effect
        // nor removes a newer one.
        if (box->graphicsEffect() == effect)
            box->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FinanceAIDialog::_delete_session(const QString& session_id)
{
    const QString id = trim_unicode(session_id);
    if (id.isEmpty() || _busy)
        return;
    // Asked before the removal; deleting any other chat leaves the conversation view as it is.
    const bool was_current = id == _current_session_id;
    _sessions.removeIf([&id](const ChatSession& session) { return session.id == id; });
    if (_sessions.isEmpty())
        _sessions.append(_make_session());
    if (was_current) {
        // Must happen before the save below, which would otherwise miss the deleted id, create a
        // new chat and put the deleted messages into it.
        _current_session_id = _sessions.constFirst().id;
        replace_history(_sessions.constFirst().messages);
        clear_request_view();
        _conversation_expanded = !_history.isEmpty();
        _refresh_conversation_view();
        _sync_conversation_area();
    }
    _persist_sessions();
}

void FinanceAIDialog::_show_history_menu()
{
    _persist_sessions();
    // Built at the first use and kept as a child of the window, so the signals are connected once.
    if (!_sessions_dialog) {
        _sessions_dialog = new AISessionsDialog(_lang, this);
        connect(_sessions_dialog, &AISessionsDialog::session_selected, this,
            [this](const QString& id) { guarded("choose chat", [this, &id] { _on_session_selected(id); }); });
        connect(_sessions_dialog, &AISessionsDialog::session_deleted, this,
            [this](const QString& id) { guarded("delete chat", [this, &id] { _delete_session(id); }); });
    }
    if (_sessions_dialog->isVisible()) {
        _sessions_dialog->hide();
        return;
    }
    _refresh_sessions_dialog();
    _sessions_dialog->present_from(_history_btn);
}

}  // namespace zorv
