// The assistant window's frame: construction with its look, placement against
// the main window, the open and close slide, and what showing and hiding do.

#include "assistant/finance_ai_dialog.h"

#include "ai/ai_run_log.h"
#include "assistant/ai_chat_settings.h"
#include "assistant/ai_texts.h"
#include "assistant/assistant_runs.h"
#include "assistant/composer_widgets.h"
#include "assistant/provider_jobs.h"
#include "assistant/sessions_popup.h"
#include "assistant/transcript_view.h"
#include "compat/text_util.h"
#include "widgets/compositing.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace zorv {

namespace {

// Fully rounded ends: style sheets draw no radius above half the height, so
// the buttons are PILL_HEIGHT high and the radius is half of it.
constexpr int PILL_HEIGHT = 26;
constexpr char PILL_STYLE[]
    = "QPushButton { background: #3b3834; color: #f5f5f4; border: 1px solid #57534e; "
      "border-radius: 13px; padding: 5px 10px; font-size: 11px; font-weight: 600; }"
      "QPushButton:hover { background: #44403c; border: 1px solid #78716c; }"
      "QPushButton:disabled { color: #a8a29e; background: #2f2d29; border: 1px solid #44403c; }";

// The radius of 15 is half the fixed 30 px size that build_layout gives this button, which makes
// it a circle. Change the two together.
constexpr char SETTINGS_BUTTON_STYLE[]
    = "QPushButton { background: #3b3834; color: #f5f5f4; border: 1px solid #57534e; border-radius: 15px; "
      "padding: 0; font-size: 13px; font-weight: 600; }"
      "QPushButton:hover { background: #44403c; border: 1px solid #78716c; }"
      "QPushButton:disabled { color: #a8a29e; background: #2f2d29; border: 1px solid #44403c; }";

}  // namespace

// The order matters: the settings give the provider and the chats, build_layout makes the widgets,
// and only then can the transcript, the connections and the first render use them.
FinanceAIDialog::FinanceAIDialog(const AssistantWindowContext& context, FinanceAIDialogOptions options)
    : FloatingAIDialog(context.parent)
    , _items_getter(context.plans_getter)
    , _lang(context.language)
    , _apply_actions(context.apply_tools)
    , _verify_actions(context.verify_tools)
    , _validate_actions(context.validate_tools)
    , _settings_getter(context.settings_getter)
    , _settings_saver(context.settings_saver)
    , _open_app_settings(context.open_settings)
    , _ping_targets_getter(context.ping_targets_getter)
    , options_(std::move(options))
{
    setObjectName(QStringLiteral("FinanceAIDialog"));
    // The settings and the provider they name.
    _settings = read_settings();
    _active_provider = resolve_provider_config(_settings);

    // The chats: one fresh chat when none is stored, the first one when
    // the stored current id names none.
    _sessions = chat_sessions_from_json(_settings["sessions"]);
    _current_session_id = setting_text(_settings["current_session_id"]);
    // From here on the list has at least one chat, which constFirst() below needs.
    if (_sessions.isEmpty())
        _sessions.append(_make_session());
    const auto current = std::find_if(_sessions.cbegin(), _sessions.cend(),
        [this](const ChatSession& session) { return session.id == _current_session_id; });
    if (current == _sessions.cend())
        _current_session_id = _sessions.constFirst().id;
    // Read only now, when _current_session_id is sure to name a chat in the list.
    _history = current_session_record().messages;

    // Timers.
    _provider_model_refresh_timer = new QTimer(this);
    // At least 1 ms: an interval of 0 would fire on each pass of the event loop.
    _provider_model_refresh_timer->setInterval(std::max(1, options_.model_refresh_interval_ms));
    _activity_timer = new QTimer(this);
    _activity_timer->setInterval(ACTIVITY_FRAME_MS);
    render_timer_ = new QTimer(this);
    // Single shot, so one start leads to one render; the timer has to be started again for the
    // next.
    render_timer_->setSingleShot(true);

    // Size, layout, wiring and the unfocused border.
    setMaximumWidth(WIDTH);
    resize(WIDTH, EMPTY_H);
    build_layout();
    // Needs the browser that build_layout has just made, and has to exist before the first render
    // below.
    _transcript = std::make_unique<TranscriptView>(_conversation_browser);
    _update_input_box_style2(false);

    connect(_provider_model_refresh_timer, &QTimer::timeout, this,
        [this] { guarded("model refresh", [this] { _refresh_saved_provider_models(); }); });
    connect(_activity_timer, &QTimer::timeout, this,
        [this] { guarded("activity frame", [this] { _tick_activity_animation(); }); });
    connect(render_timer_, &QTimer::timeout, this, [this] { guarded("render", [this] { render_conversation(); }); });

    // What the restored chat shows; it starts collapsed.
    _sync_input_box_height();
    _refresh_provider();
    render_conversation();
    _sync_conversation_area();
}

FinanceAIDialog::~FinanceAIDialog()
{
    // Set before anything else, because hideEvent reads it and then neither saves the chats nor
    // touches the sessions popup.
    destroying_ = true;
    // The children outlive this part of the window (focus leaves the
    // composer while they are deleted): they report to it no more.
    for (QObject* child : findChildren<QObject*>())
        child->disconnect(this);
    cancel_workers_and_wait();
}

// Gathers the running agent, reply and model-list workers, cancels them all and only then waits,
// so they wind down side by side and not one after another. Workers are held through QPointer
// because each deletes itself after it has finished.
void FinanceAIDialog::cancel_workers_and_wait()
{
    // The workers outlive the window; their reports have this window as
    // context and are dropped. Stop their transfers and give them a moment.
    QList<QPointer<AssistantWorker>> workers;
    if (_stream_thread)
        workers << QPointer<AssistantWorker>(_stream_thread.data());
    if (_reply_thread)
        workers << QPointer<AssistantWorker>(_reply_thread.data());
    for (const QPointer<ProviderModelsThread>& worker : std::as_const(_provider_model_refresh_threads)) {
        if (worker)
            workers << QPointer<AssistantWorker>(worker.data());
    }
    // cancel() only sets an atomic flag and does not block, so each worker has been told to stop
    // before the first wait begins.
    for (const QPointer<AssistantWorker>& worker : std::as_const(workers))
        worker->cancel();
    // One deadline is shared by all the waits: if the first worker takes 1.5 s, the others have
    // 0.5 s left between them. This bounds how long destroying the window can hold up the GUI
    // thread.
    const QDeadlineTimer deadline(2000);
    for (const QPointer<AssistantWorker>& worker : std::as_const(workers)) {
        // A failed wait means the shared time is used up, so there is none left for the remaining
        // workers.
        if (worker && !worker->wait(deadline))
            break;
    }
}

QString FinanceAIDialog::tr_text(const char* zh, const char* en) const
{
    // The literals are UTF-8 bytes, so they are decoded as such before _tr picks the text for the
    // window's language.
    return _tr(_lang, QString::fromUtf8(zh), QString::fromUtf8(en));
}

QDateTime FinanceAIDialog::now() const
{
    // A clock given in the options replaces the system time, which lets a caller fix the times
    // this window works with.
    return options_.clock ? options_.clock() : QDateTime::currentDateTime();
}

// Reports a failure twice: as a Qt warning and in the AI run log under the pending run's id, so
// that it can be matched with the request it happened in.
void FinanceAIDialog::log_window_error(const char* where, const QString& error)
{
    qWarning("assistant window: %s failed: %s", where, qUtf8Printable(error));
    append_ai_log(_pending_run_id, QStringLiteral("window_error"), Json {{"where", where}, {"error", to_std(error)}});
}

// Needs _shell to exist, as the button is first made as its child; build_layout moves it to the
// footer later. Without a focus policy a click leaves the keyboard focus in the composer, so the
// focused border does not flicker and typing can go on.
QPushButton* FinanceAIDialog::_toolbar_button(const QString& text)
{
    auto* button = new QPushButton(text, _shell);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QString::fromLatin1(PILL_STYLE));
    button->setFixedHeight(PILL_HEIGHT);
    return button;
}

// Builds three stacked parts inside _shell: the handle, the conversation card and the input box
// with its footer. The signals are connected at the end, when every widget they name exists, so
// setting up the widgets triggers none of the handlers.
void FinanceAIDialog::build_layout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    _shell = new QWidget(this);
    _shell->setObjectName(QStringLiteral("AIShell"));
    _shell->setAttribute(Qt::WA_TranslucentBackground);
    outer->addWidget(_shell);
    // Without a compositor: no margin, and the gaps between the cards in the
    // assistant's own dark colour instead of black.
    square_without_compositor(this, QColor(0x24, 0x22, 0x1f), nullptr, outer);
    auto* shell_layout = new QVBoxLayout(_shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(8);

    // The handle: a bar 310 px narrower than the shell.
    _conversation_toggle = new QPushButton(_shell);
    _conversation_toggle->setObjectName(QStringLiteral("AIConversationToggle"));
    _conversation_toggle->setFixedHeight(10);
    _conversation_toggle->setCursor(Qt::PointingHandCursor);
    _conversation_toggle->setFocusPolicy(Qt::NoFocus);
    _conversation_toggle->setStyleSheet(
        QStringLiteral("QPushButton#AIConversationToggle { background: #57534e; border: none; border-radius: 5px; "
                       "margin: 0 155px; padding: 0; }"
                       "QPushButton#AIConversationToggle:hover { background: #78716c; }"));
    shell_layout->addWidget(_conversation_toggle);

    _conversation_card = new QFrame(_shell);
    _conversation_card->setObjectName(QStringLiteral("AIConversationCard"));
    _conversation_card->setCursor(Qt::PointingHandCursor);
    // Written for every frame: frames inside that set no border of their own
    // (the empty-state label) take the same outline.
    _conversation_card->setStyleSheet(
        QStringLiteral("QFrame { background: #2f2d29; border: 1px solid #49443d; border-radius: 26px; }"));
    auto* card_layout = new QVBoxLayout(_conversation_card);
    card_layout->setContentsMargins(18, 18, 18, 18);
    card_layout->setSpacing(8);

    _conversation_browser = new QTextBrowser(_conversation_card);
    _conversation_browser->setObjectName(QStringLiteral("AIConversationBrowser"));
    _conversation_browser->setReadOnly(true);
    // With link opening off, a click only emits anchorClicked, which goes to
    // _on_conversation_anchor_clicked. Otherwise the browser would load the link's target in place
    // of the transcript.
    _conversation_browser->setOpenLinks(false);
    _conversation_browser->setOpenExternalLinks(false);
    _conversation_browser->setFrameShape(QFrame::NoFrame);
    _conversation_browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _conversation_browser->setStyleSheet(QStringLiteral(
        "QTextBrowser { background: transparent; border: none; color: #f5f5f4; font-size: 14px; }"
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 0; border: none; }"
        "QScrollBar::handle:vertical { background: #57534e; border-radius: 4px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; width: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    card_layout->addWidget(_conversation_browser, 1);

    _conversation_empty = new QLabel(tr_text("开始一条新对话", "Start a new chat"), _conversation_card);
    _conversation_empty->setObjectName(QStringLiteral("AIConversationEmpty"));
    _conversation_empty->setAlignment(Qt::AlignCenter);
    _conversation_empty->setStyleSheet(
        QStringLiteral("QLabel#AIConversationEmpty { color: #a8a29e; font-size: 14px; background: transparent; "
                       "padding: 36px 0; }"));
    card_layout->addWidget(_conversation_empty);
    // The stretch gives spare height to the card, while the input box below keeps its own height
    // through its fixed vertical policy.
    shell_layout->addWidget(_conversation_card, 1);

    _input_box = new QFrame(_shell);
    _input_box->setObjectName(QStringLiteral("SimpleInputBox2"));
    _input_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _input_layout = new QVBoxLayout(_input_box);
    _input_layout->setContentsMargins(12, 10, 12, 10);
    _input_layout->setSpacing(8);

    _input = new ComposerEdit(_input_box);
    _input->setObjectName(QStringLiteral("AIComposer"));
    // The composer stays between 50 and 96 px high; text taller than that scrolls inside it.
    _input->setMinimumHeight(50);
    _input->setMaximumHeight(96);
    _input->setPlaceholderText(tr_text("输入你的问题", "Type your message"));
    _input->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; color: #f5f5f4; "
                                         "font-size: 13px; selection-background-color: #44403c; }"));
    _input_layout->addWidget(_input);

    _input_footer = new QWidget(_input_box);
    _input_footer->setObjectName(QStringLiteral("AIInputFooter"));
    auto* footer = new QHBoxLayout(_input_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(6);
    _history_btn = _toolbar_button(QStringLiteral("≡"));
    _history_btn->setObjectName(QStringLiteral("AIHistoryButton"));
    _history_btn->setToolTip(tr_text("历史会话", "Chat History"));
    _new_chat_btn = _toolbar_button(QStringLiteral("+"));
    _new_chat_btn->setObjectName(QStringLiteral("AINewChatButton"));
    _new_chat_btn->setToolTip(tr_text("新聊天", "New Chat"));
    _provider_btn = _toolbar_button(QString());
    _provider_btn->setObjectName(QStringLiteral("AIProviderButton"));
    _settings_btn = new QPushButton(QStringLiteral("⚙"), _shell);
    _settings_btn->setObjectName(QStringLiteral("AISettingsButton"));
    _settings_btn->setCursor(Qt::PointingHandCursor);
    _settings_btn->setFocusPolicy(Qt::NoFocus);
    _settings_btn->setFixedSize(30, 30);
    _settings_btn->setToolTip(tr_text("设置", "Settings"));
    _settings_btn->setStyleSheet(QString::fromLatin1(SETTINGS_BUTTON_STYLE));
    _send = new SendButton(_shell);
    _send->setObjectName(QStringLiteral("AISendButton"));
    // The footer buttons were made as children of _shell; they, and the three below, become
    // children of the footer that lays them out.
    for (QWidget* button : {static_cast<QWidget*>(_history_btn), static_cast<QWidget*>(_new_chat_btn)})
        button->setParent(_input_footer);
    footer->addWidget(_history_btn);
    footer->addWidget(_new_chat_btn);
    footer->addStretch(1);
    _provider_btn->setParent(_input_footer);
    _settings_btn->setParent(_input_footer);
    _send->setParent(_input_footer);
    footer->addWidget(_provider_btn);
    footer->addWidget(_settings_btn);
    footer->addWidget(_send);
    _input_layout->addWidget(_input_footer);
    shell_layout->addWidget(_input_box);

    // Return in the composer and a click on the send button both end in _run. The key path does
    // not pass through the button, so disabling the button does not by itself keep _run from being
    // called.
    connect(_input, &ComposerEdit::submit_requested, this, [this] { guarded("send", [this] { _run(); }); });
    connect(_send, &QPushButton::clicked, this, [this] { guarded("send", [this] { _run(); }); });
    connect(
        _history_btn, &QPushButton::clicked, this, [this] { guarded("history", [this] { _show_history_menu(); }); });
    connect(_new_chat_btn, &QPushButton::clicked, this, [this] { guarded("new chat", [this] { _start_new_chat(); }); });
    connect(_provider_btn, &QPushButton::clicked, this,
        [this] { guarded("provider menu", [this] { _show_provider_menu(); }); });
    connect(_settings_btn, &QPushButton::clicked, this, [this] {
        guarded("settings", [this] {
            // The callback is optional; without one the click does nothing.
            if (_open_app_settings)
                _open_app_settings();
        });
    });
    connect(_input, &QPlainTextEdit::textChanged, this,
        [this] { guarded("composer", [this] { _on_input_text_changed(); }); });
    connect(_input, &ComposerEdit::focus_in, this, [this] { _update_input_box_style2(true); });
    connect(_input, &ComposerEdit::focus_out, this, [this] { _update_input_box_style2(false); });
    // The url is captured by reference, which is valid only while this slot runs, so guarded must
    // call its function before it returns and not queue it.
    connect(_conversation_browser, &QTextBrowser::anchorClicked, this,
        [this](const QUrl& url) { guarded("link", [this, &url] { _on_conversation_anchor_clicked(url); }); });
    connect(_conversation_toggle, &QPushButton::clicked, this,
        [this] { guarded("handle", [this] { _toggle_conversation(); }); });
}

// ---- placement ------------------------------------------------------------------------------

QPoint FinanceAIDialog::_popup_target_pos() const
{
    // Works out where the window rests: in the lower right corner of the main window, kept on that
    // window's screen. Without a parent there is nothing to align with, and the present position
    // is returned.
    QWidget* parent = parentWidget();
    if (!parent)
        return pos();
    const QWidget* anchor = parent->window();
    // The frame geometry includes the title bar and borders, so the gaps below are measured from
    // the outer edge of the main window.
    const QRect a = anchor->frameGeometry();
    // The main window's own frame serves as the limit when no screen is known.
    QRect v = a;
    if (const QScreen* screen = anchor->screen())
        v = screen->availableGeometry();
    const int w = width();
    const int h = height();
    // For a main window of 1200 by 800 at (0, 0), right() is 1199 and bottom() is 799, so a popup
    // of 400 by 200 goes to x = 1199 - 400 - 24 = 775 and y = 799 - 200 - 26 = 573.
    int x = a.right() - w - 24;
    int y = a.bottom() - h - 26;
    // Keeps 12 px to the edges of the available area. With its right edge at 1919 and a computed x
    // of 1576, a 400 px popup moves to 1919 - 400 - 12 = 1507. The max is applied last, so a popup
    // too big for the screen keeps its top left corner in view.
    x = std::max(v.left() + 12, std::min(x, v.right() - w - 12));
    y = std::max(v.top() + 12, std::min(y, v.bottom() - h - 12));
    return {x, y};
}

void FinanceAIDialog::_position_popup()
{
    move(_popup_target_pos());
}

// ---- opening and closing --------------------------------------------------------------------

void FinanceAIDialog::open_animated()
{
    guarded("open", [this] {
        const QPoint target = _popup_target_pos();
        // An open window is only put back in place and brought to the front. One that is still
        // sliding out goes on below and is opened again.
        if (isVisible() && !_closing_with_animation) {
            move(target);
            raise();
            activateWindow();
            return;
        }
        // Cleared before the animation starts, because show() in there calls showEvent, which
        // skips its placement while this flag is set.
        _closing_with_animation = false;
        // Rises 18 px into place while fading in. An interrupted close also begins again from this
        // lower point at zero opacity.
        _start_visibility_animation(target + QPoint(0, 18), target, 0.0, 1.0, false);
    });
}

void FinanceAIDialog::close_animated()
{
    guarded("close", [this] {
        if (!isVisible())
            return;
        _closing_with_animation = true;
        // Starts from the current position and opacity, so closing halfway through the opening
        // fade goes on from, say, 0.4 and does not jump to full opacity first.
        _start_visibility_animation(pos(), pos() + QPoint(0, 18), windowOpacity(), 0.0, true);
    });
}

// The base version is not called, so the window is not hidden at once; _finish_close_animation
// hides it when the slide is over.
void FinanceAIDialog::reject()
{
    close_animated();
}

void FinanceAIDialog::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open for the slide; accepting it would hide the window
    // before the animation could be seen.
    event->ignore();
    close_animated();
}

// Slides and fades the window from one state to the other, replacing any animation still running.
// Both open_animated and close_animated come through here; `closing` chooses the curve and which
// finish function runs at the end.
void FinanceAIDialog::_start_visibility_animation(
    const QPoint& start, const QPoint& end, qreal start_opacity, qreal end_opacity, bool closing)
{
    // The pointer is cleared and the signals are cut before stop(), so the old animation cannot
    // run its finish step. Otherwise a close interrupted by an open could still hide the window.
    if (_visibility_anim) {
        QParallelAnimationGroup* running = _visibility_anim;
        _visibility_anim = nullptr;
        running->disconnect(this);
        running->stop();
        running->deleteLater();
    }
    // Position and opacity are set before show(), so the first frame drawn is already the start of
    // the animation and the window does not flash at its old place.
    move(start);
    setWindowOpacity(start_opacity);
    if (isHidden())
        show();
    raise();
    activateWindow();

    auto* group = new QParallelAnimationGroup(this);
    // Opening slows down towards its resting place, closing starts slowly and speeds up.
    const QEasingCurve curve = closing ? QEasingCurve::InCubic : QEasingCurve::OutCubic;
    auto* slide = new QPropertyAnimation(this, "pos", group);
    slide->setDuration(ANIMATION_MS);
    slide->setStartValue(start);
    slide->setEndValue(end);
    slide->setEasingCurve(curve);
    auto* fade = new QPropertyAnimation(this, "windowOpacity", group);
    fade->setDuration(ANIMATION_MS);
    fade->setStartValue(start_opacity);
    fade->setEndValue(end_opacity);
    fade->setEasingCurve(curve);
    group->addAnimation(slide);
    group->addAnimation(fade);
    _visibility_anim = group;
    // Compares the group with the current one, so a finish from an animation that has since been
    // replaced is dropped.
    connect(group, &QParallelAnimationGroup::finished, this, [this, group, closing] {
        guarded("animation", [this, group, closing] {
            if (_visibility_anim != group)
                return;
            if (closing)
                _finish_close_animation();
            else
                _finish_open_animation();
        });
    });
    // The group deletes itself once stopped, which is why both finish functions set
    // _visibility_anim to null first.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Works out the target again, because the main window may have moved or this window changed its
// size during the slide.
void FinanceAIDialog::_finish_open_animation()
{
    _visibility_anim = nullptr;
    setWindowOpacity(1.0);
    move(_popup_target_pos());
}

// The flag is cleared even before the window hides, so the next showEvent places it normally.
// Opacity returns to 1 only after hide(): earlier the window would flash up, and without it a
// plain show() later would bring up an invisible window.
void FinanceAIDialog::_finish_close_animation()
{
    _visibility_anim = nullptr;
    _closing_with_animation = false;
    hide();
    setWindowOpacity(1.0);
}

// ---- showing and hiding ---------------------------------------------------------------------

void FinanceAIDialog::showEvent(QShowEvent* event)
{
    FloatingAIDialog::showEvent(event);
    if (!_closing_with_animation) {
        // The zero timer puts the placement off until control is back in the event loop, after
        // show() has done its work, so it uses the size the window has by then.
        QTimer::singleShot(0, this, [this] { guarded("place", [this] { _position_popup(); }); });
    }
    // Model lists are fetched when the window opens and then now and again
    // while it is shown, never while it is hidden.
    _provider_model_refresh_timer->start();
    // The repeating timer first fires after a whole interval, so this extra call fetches the lists
    // right after opening. It is deferred to let the window appear first.
    QTimer::singleShot(0, this, [this] { guarded("model refresh", [this] { _refresh_saved_provider_models(); }); });
}

void FinanceAIDialog::hideEvent(QHideEvent* event)
{
    if (!destroying_) {
        // Each hide saves the chats, including the one at the end of the closing slide. The popup
        // is hidden along with the window it belongs to.
        guarded("save chats", [this] { _persist_sessions(); });
        if (_sessions_dialog)
            _sessions_dialog->hide();
    }
    // Outside the condition above, so the timer stops during destruction too.
    _provider_model_refresh_timer->stop();
    FloatingAIDialog::hideEvent(event);
}

QList<QWidget*> FinanceAIDialog::_safe_click_widgets() const
{
    // The list holds non-const pointers while this method is const, hence the cast; nothing is
    // changed through it here.
    QList<QWidget*> widgets = {const_cast<FinanceAIDialog*>(this)};
    if (QWidget* parent = parentWidget()) {
        // Only direct children of the parent are searched, so a widget of the same name deeper
        // down is not picked up. The button and the popup are listed only while visible.
        if (auto* button = parent->findChild<QWidget*>(QStringLiteral("FloatingAiButton"), Qt::FindDirectChildrenOnly);
            button && button->isVisible())
            widgets << button;
    }
    if (_sessions_dialog && _sessions_dialog->isVisible())
        widgets << _sessions_dialog.data();
    return widgets;
}

void FinanceAIDialog::_dismiss()
{
    // Hidden at once, because hideEvent would do it only when the closing slide has ended, leaving
    // the popup standing beside a fading window.
    if (_sessions_dialog)
        _sessions_dialog->hide();
    close_animated();
}

}  // namespace zorv
