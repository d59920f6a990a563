#pragma once

// The assistant's chat history popup: a small frameless tool window listing
// the stored chats, newest first, the current one marked. A row's title
// switches to that chat, its "×" deletes it. Rows that are new since the
// last fill fade in.

#include "assistant/chat_sessions.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zorv {

class AISessionsDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int WIDTH = 360;
    static constexpr int HEIGHT = 420;

    explicit AISessionsDialog(const QString& lang, QWidget* parent = nullptr);

    void set_sessions(const QList<ChatSession>& sessions, const QString& current_session_id);
    // Shows the popup and places it against `anchor` at the next turn of the event loop.
    void present_from(QWidget* anchor);
    // Above the anchor, or below it where there is no room, inside the
    // anchor's screen less 12 px.
    void _position_near(QWidget* anchor);

    // For tests: the rows of the last fill and the ids that faded in.
    QList<QFrame*> rows() const { return rows_; }
    QStringList faded_in_ids() const { return faded_in_; }
    QLabel* empty_label() const { return empty_label_; }

signals:
    void session_selected(const QString& session_id);
    void session_deleted(const QString& session_id);

private:
    QFrame* make_row(const ChatSession& session, bool active);
    void _animate_row_in(QFrame* row);
    void _animate_select_and_emit(QFrame* row, const QString& session_id);

    QString lang_;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QLabel* empty_label_ = nullptr;
    QList<QFrame*> rows_;
    QSet<QString> shown_ids_;
    bool filled_ = false;
    QStringList faded_in_;
};

}  // namespace zorv
