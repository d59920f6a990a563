#pragma once

// Puts the transcript document into the window's text browser without
// rebuilding it on every change. The document is the one
// _chat_transcript_html describes; it is kept in four runs of blocks: the
// stored messages, the summary link with its steps, the pending reply and
// the thinking row. A render compares what it is given with what it showed
// last and replaces only the runs from the first changed one to the end; a
// pending reply that only grew gets its new text appended (each new line a
// block of its own, which looks the same as a line break and is laid out on
// its own), and messages added to the same chat are inserted after the ones
// already shown. So the cost of an event or an animation frame does not grow
// with the chat; only a change of chat lays out the whole list again.

#include "assistant/activity_transcript.h"

#include <QString>
#include <QtGlobal>

class QTextBrowser;
class QTextDocument;

namespace zorv {

class TranscriptView final
{
public:
    explicit TranscriptView(QTextBrowser* browser);

    // Shows `input`. `chat_generation` must change whenever the message list
    // is replaced (another chat) rather than extended at its end.
    void render(const TranscriptInput& input, quint64 chat_generation);
    // Forgets what is shown; the next render starts from an empty document.
    void clear();

    // How often the whole document was rebuilt, and how often any part of it.
    int full_renders() const { return full_renders_; }
    int renders() const { return renders_; }

private:
    // Appends blocks at the end of the document; returns the new end.
    int append_blocks(const QString& blocks);
    void remove_from(int position);
    int end_position() const;
    void append_pending(const QString& text);
    void append_to_pending(const QString& added);

    QTextBrowser* browser_;
    QTextDocument* document_;
    bool shown_ = false;
    quint64 generation_ = 0;
    qsizetype messages_shown_ = 0;
    // The end of each run: every later run starts after it.
    int messages_end_ = 0;
    int activity_end_ = 0;
    int pending_end_ = 0;
    QString activity_html_;
    QString pending_text_;
    QString thinking_html_;
    QString lang_;
    int full_renders_ = 0;
    int renders_ = 0;
};

}  // namespace zorv
