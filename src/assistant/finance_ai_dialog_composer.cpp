// The assistant window's composer and conversation area: the composer's
// height and state, the empty, collapsed and expanded conversation, the
// transcript with its activity animation, and appending messages.

#include "assistant/composer_widgets.h"
#include "assistant/finance_ai_dialog.h"
#include "assistant/transcript_view.h"
#include "compat/text_util.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace zorv {

void FinanceAIDialog::_update_input_box_style2(bool focused)
{
    _input_box->setStyleSheet(
        QStringLiteral("QFrame#SimpleInputBox2 { background: #2f2d29; border: 1px solid %1; border-radius: 18px; }")
            .arg(focused ? QStringLiteral("#78716c") : QStringLiteral("#49443d")));
}

void FinanceAIDialog::_sync_input_box_height()
{
    const int content = _input->content_height();
    const int composer = std::max(50, std::min(content + 12, 96));
    _input->setFixedHeight(composer);
    int row = 0;
    for (QWidget* button : {static_cast<QWidget*>(_history_btn), static_cast<QWidget*>(_new_chat_btn),
             static_cast<QWidget*>(_provider_btn), static_cast<QWidget*>(_settings_btn), static_cast<QWidget*>(_send)})
        row = std::max(row, button->sizeHint().height());
    _input_box->setFixedHeight(10 + composer + 8 + row + 10);
}

void FinanceAIDialog::_on_input_text_changed()
{
    _sync_input_box_height();
    _update_composer_state();
}

void FinanceAIDialog::_update_composer_state()
{
    const bool ready = _active_provider.ready();
    const bool text = !trim_unicode(_input->toPlainText()).isEmpty();
    _input->setEnabled(ready);
    _input->setReadOnly(_busy || !ready);
    _send->setEnabled(ready && !_busy && text);
    const QString label = ready ? _active_provider.label() : tr_text("模型未就绪", "Provider Not Ready");
    _provider_btn->setText(label);
    _provider_btn->setToolTip(label);
    for (QPushButton* button : {_provider_btn, _settings_btn, _history_btn, _new_chat_btn})
        button->setEnabled(!_busy);
    _input->setPlaceholderText(
        ready ? tr_text("输入你的问题", "Type your message") : tr_text("先完成模型设置", "Configure a model first"));
}

bool FinanceAIDialog::has_rows() const
{
    return !_history.isEmpty() || !trim_unicode(_stream_text).isEmpty() || !_activity_events.isEmpty();
}

void FinanceAIDialog::_update_conversation_empty_state()
{
    const bool rows = has_rows();
    _conversation_empty->setVisible(!rows);
    _conversation_browser->setVisible(rows);
    _conversation_toggle->setVisible(rows);
}

void FinanceAIDialog::_sync_conversation_area()
{
    const bool rows = has_rows();
    _update_conversation_empty_state();
    _conversation_card->setVisible(!rows || _conversation_expanded);
    _conversation_toggle->setVisible(rows);
    _conversation_toggle->setToolTip(_conversation_expanded ? tr_text("收起消息记录", "Collapse messages")
                                                            : tr_text("展开消息记录", "Expand messages"));
    const int wanted = rows && _conversation_expanded ? FULL_H : EMPTY_H;
    apply_height(wanted);
    // The window is never smaller than its layout needs, and the layout
    // takes in what was just shown or hidden only when the event loop is
    // back: ask for the height again then, so a shrinking window does not
    // keep the room of what it hid.
    if (!height_recheck_pending_) {
        height_recheck_pending_ = true;
        QTimer::singleShot(0, this, [this] {
            height_recheck_pending_ = false;
            apply_height(has_rows() && _conversation_expanded ? FULL_H : EMPTY_H);
        });
    }
}

void FinanceAIDialog::apply_height(int wanted)
{
    // Let the layouts take in what was shown or hidden, so the window's
    // minimum height is the one of what it shows now.
    for (QWidget* widget : {static_cast<QWidget*>(_conversation_card), _shell, static_cast<QWidget*>(this)})
        QCoreApplication::sendPostedEvents(widget, QEvent::LayoutRequest);
    layout()->activate();
    if (height() == wanted)
        return;
    resize(WIDTH, wanted);
    if (isVisible() && !_visibility_anim)
        _position_popup();
}

void FinanceAIDialog::_toggle_conversation()
{
    if (!has_rows())
        return;
    _conversation_expanded = !_conversation_expanded;
    _sync_conversation_area();
}

void FinanceAIDialog::_ensure_conversation_visible(bool auto_expand)
{
    if (auto_expand && has_rows())
        _conversation_expanded = true;
    _sync_conversation_area();
}

// ---- the transcript -------------------------------------------------------------------------

void FinanceAIDialog::_refresh_conversation_view()
{
    // At most one drawing per frame: the first change after a quiet spell
    // is drawn at the next turn of the event loop, later ones wait for the
    // rest of the frame.
    render_pending_ = true;
    if (render_timer_->isActive())
        return;
    const qint64 since = last_render_.isValid() ? last_render_.elapsed() : RENDER_INTERVAL_MS;
    render_timer_->start(static_cast<int>(std::max<qint64>(0, RENDER_INTERVAL_MS - since)));
}

void FinanceAIDialog::flush_conversation_view()
{
    if (render_pending_)
        render_conversation();
}

void FinanceAIDialog::render_conversation()
{
    render_timer_->stop();
    render_pending_ = false;
    last_render_.start();
    TranscriptInput input;
    input.messages = &_history;
    input.lang = _lang;
    input.pending_text = trim_unicode(_stream_text);
    input.activity = &_activity_events;
    input.expanded = _activity_expanded;
    input.frame = _activity_frame;
    input.awaiting_confirmation = _pending_confirmation.has_value();
    _transcript->render(input, history_generation_);
    _scroll_to_bottom();
}

void FinanceAIDialog::_scroll_to_bottom()
{
    if (scroll_pending_)
        return;
    scroll_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        scroll_pending_ = false;
        QScrollBar* bar = _conversation_browser->verticalScrollBar();
        bar->setValue(bar->maximum());
    });
}

void FinanceAIDialog::_tick_activity_animation()
{
    if (!_busy || _activity_events.isEmpty()) {
        _activity_timer->stop();
        return;
    }
    _activity_frame = (_activity_frame + 1) % 10000;
    _refresh_conversation_view();
}

void FinanceAIDialog::_on_conversation_anchor_clicked(const QUrl& url)
{
    if (url.toString() != QLatin1String(ACTIVITY_TOGGLE_LINK))
        return;
    _activity_expanded = !_activity_expanded;
    _refresh_conversation_view();
}

void FinanceAIDialog::_append_message(const QString& role, const QString& text, bool store)
{
    const QString content = trim_unicode(text);
    if (content.isEmpty())
        return;
    _ensure_conversation_visible(true);
    if (store) {
        _history.append({role, content});
        _persist_sessions();
    }
    _refresh_conversation_view();
    _sync_conversation_area();
}

}  // namespace zorv
