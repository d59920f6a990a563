#pragma once

// The floating assistant window over the dashboard. The user picks a
// provider and model, chats in stored chats, and each message runs the
// agent engine on a worker thread; its steps show as they come, write tools
// wait for "confirm" where the engine asks for consent, are validated,
// applied and verified through the dashboard's callbacks on the GUI thread,
// and a short reply from the model closes the request.
//
// The class is split by concern: finance_ai_dialog.cpp (construction,
// placement, opening and closing), finance_ai_dialog_composer.cpp (composer,
// conversation area, transcript), finance_ai_dialog_sessions.cpp (chats and
// the history popup), finance_ai_dialog_provider.cpp (provider menu and model
// lists) and finance_ai_dialog_run.cpp (the run cycle). GUI thread only.

#include "ai/ai_tools.h"
#include "ai/chat_messages.h"
#include "ai/read_tool_common.h"
#include "ai/run_events.h"
#include "assistant/assistant_runs.h"
#include "assistant/chat_sessions.h"
#include "assistant/floating_ai_dialog.h"
#include "assistant/provider_config.h"
#include "assistant/provider_jobs.h"
#include "assistant/sessions_popup.h"
#include "compat/json_text.h"
#include "widgets/assistant_window_base.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTextBrowser;
class QTimer;
class QUrl;
class QVBoxLayout;

namespace zorv {

class ComposerEdit;
class SendButton;
class TranscriptView;

// What a test (or the program) may set beyond the page's callbacks.
struct FinanceAIDialogOptions
{
    // Where the agent's read-only queries find the app's data (the data folder when empty).
    ReadToolEnv read_env {};
    // The clock of chat times; the system clock when empty.
    std::function<QDateTime()> clock {};
    // How often the model lists are fetched again while the window is shown.
    int model_refresh_interval_ms = 5 * 60 * 1000;
};

class FinanceAIDialog final : public FloatingAIDialog
{
    Q_OBJECT

public:
    static constexpr int WIDTH = 520;
    static constexpr int EMPTY_H = 142;
    static constexpr int FULL_H = 620;
    static constexpr int ANIMATION_MS = 180;
    static constexpr int ACTIVITY_FRAME_MS = 80;
    // The transcript is drawn at most once per frame.
    static constexpr int RENDER_INTERVAL_MS = 16;

    explicit FinanceAIDialog(const AssistantWindowContext& context, FinanceAIDialogOptions options = {});
    ~FinanceAIDialog() override;

    void open_animated() override;
    void close_animated() override;
    void _refresh_provider() override;
    // A close request from the system and reject() close the window as
    // close_animated does: the chats are saved and the same window stays.
    void reject() override;

    // ---- Provider and model menu
    void _show_provider_menu();
    // The menu as _show_provider_menu shows it (owned by the caller).
    QMenu* _build_provider_menu();
    void _apply_provider_model_choice(const QString& provider_key, const QString& model);
    // Asks every provider whose list can be fetched, one request per provider at a time.
    void _refresh_saved_provider_models();
    void _on_saved_provider_models_loaded(const QString& provider_key, const QStringList& models);

    // ---- Chats
    const ChatSession* _current_session() const;
    void _persist_sessions();
    void _load_session(const QString& session_id);
    void _start_new_chat();
    void _show_history_menu();
    void _on_session_selected(const QString& session_id);
    void _delete_session(const QString& session_id);

    // ---- Run cycle
    void _run();
    void _on_agent_event(const zorv::AgentRunEvent& event);
    void _record_activity_event(const AgentRunEvent& event);

    // ---- Conversation area and composer
    void _refresh_conversation_view();
    // Draws a pending transcript change now instead of at the next frame.
    void flush_conversation_view();
    void _toggle_conversation();
    void _on_conversation_anchor_clicked(const QUrl& url);
    void _append_message(const QString& role, const QString& text, bool store);
    void _tick_activity_animation();
    QPoint _popup_target_pos() const;
    void _position_popup();

    // ---- Read by tests
    const QList<ChatSession>& sessions() const { return _sessions; }
    const QString& current_session_id() const { return _current_session_id; }
    const ChatHistory& history() const { return _history; }
    const QList<AgentRunEvent>& activity_events() const { return _activity_events; }
    bool activity_expanded() const { return _activity_expanded; }
    int activity_frame() const { return _activity_frame; }
    bool is_busy() const { return _busy; }
    bool has_pending_confirmation() const { return _pending_confirmation.has_value(); }
    bool conversation_expanded() const { return _conversation_expanded; }
    const ProviderConfig& active_provider() const { return _active_provider; }
    const Json& settings() const { return _settings; }
    const QString& stream_text() const { return _stream_text; }
    bool has_workers() const { return _stream_thread || _reply_thread; }
    int model_refresh_workers() const;
    bool is_animating() const { return _visibility_anim != nullptr; }
    QTimer* activity_timer() const { return _activity_timer; }
    QTimer* model_refresh_timer() const { return _provider_model_refresh_timer; }
    AISessionsDialog* sessions_dialog() const { return _sessions_dialog; }
    const TranscriptView& transcript_view() const { return *_transcript; }
    QTextBrowser* conversation_browser() const { return _conversation_browser; }
    ComposerEdit* composer() const { return _input; }
    SendButton* send_button() const { return _send; }
    QPushButton* provider_button() const { return _provider_btn; }
    QPushButton* settings_button() const { return _settings_btn; }
    QPushButton* history_button() const { return _history_btn; }
    QPushButton* new_chat_button() const { return _new_chat_btn; }
    QPushButton* conversation_toggle() const { return _conversation_toggle; }
    QFrame* conversation_card() const { return _conversation_card; }
    QLabel* conversation_empty_label() const { return _conversation_empty; }
    QFrame* input_box() const { return _input_box; }

signals:
    // Written tools were applied and verified.
    void applied();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    QList<QWidget*> _safe_click_widgets() const override;
    void _dismiss() override;

private:
    struct PendingConfirmation
    {
        ToolCalls tools;
        QString response_text;
    };

    // construction (finance_ai_dialog.cpp)
    void build_layout();
    QPushButton* _toolbar_button(const QString& text);
    void _start_visibility_animation(
        const QPoint& start, const QPoint& end, qreal start_opacity, qreal end_opacity, bool closing);
    void _finish_open_animation();
    void _finish_close_animation();
    QString tr_text(const char* zh, const char* en) const;
    QDateTime now() const;
    // Runs a slot's body; what it throws is logged, never passed on.
    template <class F> void guarded(const char* where, F&& body);
    void log_window_error(const char* where, const QString& error);

    // composer and conversation (finance_ai_dialog_composer.cpp)
    void _update_input_box_style2(bool focused);
    void _sync_input_box_height();
    void _on_input_text_changed();
    void _update_composer_state();
    bool has_rows() const;
    void _update_conversation_empty_state();
    void _sync_conversation_area();
    void apply_height(int wanted);
    void _ensure_conversation_visible(bool auto_expand = false);
    void render_conversation();
    void _scroll_to_bottom();

    // chats (finance_ai_dialog_sessions.cpp)
    ChatSession _make_session(const QString& title = {}) const;
    ChatSession& current_session_record();
    void replace_history(const ChatHistory& messages);
    void clear_request_view();
    void _animate_new_chat_ready();
    void _refresh_sessions_dialog();
    // The settings with the window's own chats in them.
    Json with_own_sessions(Json settings) const;

    // provider (finance_ai_dialog_provider.cpp)
    Json read_settings() const;
    void save_settings(const Json& settings);

    // run cycle (finance_ai_dialog_run.cpp)
    void _begin_stream_reply();
    void _on_stream_delta(const QString& chunk);
    void _on_stream_completed(const QString& raw_text, const Json& usage, const QString& intent, bool requires_tools);
    void _on_stream_failed(const QString& message);
    void _on_stream_thread_finished();
    void _execute_tools_and_finish(const QString& response_text, const ToolCalls& tools);
    void _execute_confirmed_tools(const PendingConfirmation& pending);
    void _start_tool_result_reply(
        const QString& response_text, const ToolCalls& tools, const QStringList& notes, bool verified);
    void _on_tool_result_reply_completed(const QString& text);
    void _on_tool_result_reply_failed(const QString& message, const QString& fallback);
    void _on_tool_result_reply_finished();
    void _finish_assistant_response(const QString& final_text,
        const QString& run_kind = QStringLiteral("run_completed"), const QString& activity_message = {},
        bool keep_activity = true);
    void set_busy(bool busy);
    void cancel_workers_and_wait();

    // ---- the page's callbacks and the language
    std::function<QList<SubscriptionItem>()> _items_getter;
    QString _lang;
    ApplyToolsCallback _apply_actions;
    VerifyToolsCallback _verify_actions;
    ValidateToolsCallback _validate_actions;
    std::function<Json()> _settings_getter;
    std::function<bool(const Json&)> _settings_saver;
    std::function<void()> _open_app_settings;
    std::function<QStringList()> _ping_targets_getter;
    FinanceAIDialogOptions options_;

    // ---- settings and provider
    Json _settings;
    ProviderConfig _active_provider;

    // ---- chats
    QList<ChatSession> _sessions;
    QString _current_session_id;
    ChatHistory _history;
    quint64 history_generation_ = 0;  // changes whenever _history is replaced

    // ---- run state
    bool _busy = false;
    QPointer<AgentRunThread> _stream_thread;
    QPointer<ToolResultReplyThread> _reply_thread;
    QHash<QString, QPointer<ProviderModelsThread>> _provider_model_refresh_threads;
    QTimer* _provider_model_refresh_timer = nullptr;
    QString _stream_text;
    QList<AgentRunEvent> _activity_events;
    bool _activity_expanded = false;
    int _activity_frame = 0;
    QTimer* _activity_timer = nullptr;
    QString _pending_intent = QStringLiteral("general");
    bool _pending_requires_tools = false;
    QString _pending_prompt;
    QString _pending_run_id;
    std::optional<PendingConfirmation> _pending_confirmation;
    // The notes of this request's execution: what its reply's receipt tells.
    QStringList _turn_notes;

    // ---- popups, conversation and animation
    QPointer<AISessionsDialog> _sessions_dialog;
    bool _conversation_expanded = false;
    QPointer<QParallelAnimationGroup> _visibility_anim;
    bool _closing_with_animation = false;
    bool destroying_ = false;

    // ---- transcript drawing
    std::unique_ptr<TranscriptView> _transcript;
    QTimer* render_timer_ = nullptr;
    QElapsedTimer last_render_;
    bool render_pending_ = false;
    bool scroll_pending_ = false;
    bool height_recheck_pending_ = false;

    // ---- widgets
    QWidget* _shell = nullptr;
    QPushButton* _conversation_toggle = nullptr;
    QFrame* _conversation_card = nullptr;
    QTextBrowser* _conversation_browser = nullptr;
    QLabel* _conversation_empty = nullptr;
    QFrame* _input_box = nullptr;
    QVBoxLayout* _input_layout = nullptr;
    ComposerEdit* _input = nullptr;
    QWidget* _input_footer = nullptr;
    QPushButton* _history_btn = nullptr;
    QPushButton* _new_chat_btn = nullptr;
    QPushButton* _provider_btn = nullptr;
    QPushButton* _settings_btn = nullptr;
    SendButton* _send = nullptr;
};

template <class F> void FinanceAIDialog::guarded(const char* where, F&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        log_window_error(where, QString::fromUtf8(error.what()));
    } catch (...) {
        log_window_error(where, QStringLiteral("Unknown error"));
    }
}

}  // namespace zorv
