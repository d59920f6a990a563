#include "assistant/transcript_view.h"

#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace zorv {

TranscriptView::TranscriptView(QTextBrowser* browser)
    : browser_(browser)
    , document_(browser->document())
{ }

int TranscriptView::end_position() const
{
    return document_->characterCount() - 1;
}

void TranscriptView::remove_from(int position)
{
    if (position >= end_position() && position > 0)
        return;
    QTextCursor cursor(document_);
    cursor.setPosition(position);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (position == 0) {
        // The one block left keeps no look of what was removed.
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
        cursor.setCharFormat(QTextCharFormat());
    }
}

int TranscriptView::append_blocks(const QString& blocks)
{
    if (blocks.isEmpty())
        return end_position();
    if (document_->isEmpty()) {
        // Nothing to keep: read them straight into the document.
        document_->setHtml(transcript_document(blocks));
        return end_position();
    }
    // The blocks are read as a document of their own, so they look exactly
    // as in the whole document, and then moved in after the last block.
    QTextDocument parsed;
    parsed.setDefaultFont(document_->defaultFont());
    parsed.setHtml(transcript_document(blocks));
    QTextCursor all(&parsed);
    all.select(QTextCursor::Document);
    const QTextDocumentFragment fragment = all.selection();

    QTextCursor cursor(document_);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    const int first = cursor.position();
    cursor.insertFragment(fragment);
    // Inserting merges the first block into the one at the cursor, which
    // keeps that block's look: give it the first block's own.
    QTextCursor fix(document_);
    fix.setPosition(first);
    fix.setBlockFormat(parsed.begin().blockFormat());
    fix.setBlockCharFormat(parsed.begin().charFormat());
    // The new look of that block must reach its layout.
    const int end = end_position();
    document_->markContentsDirty(first, end - first);
    return end;
}

void TranscriptView::append_pending(const QString& text)
{
    if (text.isEmpty()) {
        pending_end_ = activity_end_;
        return;
    }
    pending_end_ = append_blocks(transcript_message_html(QStringLiteral("assistant"), text, lang_));
}

void TranscriptView::append_to_pending(const QString& added)
{
    // Each new line of a growing reply becomes a block of its own, with the
    // look of the line before it: laying out a block costs what the block
    // holds, so a long reply does not grow the cost of each token.
    QString text = added;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QTextCursor cursor(document_);
    cursor.setPosition(pending_end_);
    const QTextCharFormat format = cursor.charFormat();
    const QTextBlockFormat block_format = cursor.blockFormat();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(block_format, format);
        if (!lines.at(i).isEmpty())
            cursor.insertText(lines.at(i), format);
    }
    pending_end_ = cursor.position();
}

void TranscriptView::clear()
{
    shown_ = false;
}

void TranscriptView::render(const TranscriptInput& input, quint64 chat_generation)
{
    static const ChatHistory no_messages;
    const ChatHistory& messages = input.messages ? *input.messages : no_messages;
    ++renders_;

    // The stored messages: all again for another chat, else only the new ones.
    const bool full
        = !shown_ || chat_generation != generation_ || messages.size() < messages_shown_ || input.lang != lang_;
    bool rebuild_tail = false;
    if (full) {
        ++full_renders_;
        lang_ = input.lang;
        // Read straight into the document: one parse, no copy.
        const QString html = transcript_messages_html(messages, lang_);
        if (html.isEmpty())
            document_->clear();
        else
            document_->setHtml(transcript_document(html));
        messages_end_ = end_position();
        messages_shown_ = messages.size();
        generation_ = chat_generation;
        shown_ = true;
        rebuild_tail = true;
    } else if (messages.size() > messages_shown_) {
        remove_from(messages_end_);
        messages_end_ = append_blocks(transcript_messages_html(messages.mid(messages_shown_), lang_));
        messages_shown_ = messages.size();
        rebuild_tail = true;
    }

    const TranscriptTail tail = transcript_tail(input);

    // The summary link and steps, and everything after them.
    if (rebuild_tail || tail.activity_html != activity_html_) {
        remove_from(messages_end_);
        activity_html_ = tail.activity_html;
        activity_end_ = append_blocks(activity_html_);
        pending_text_ = tail.pending_text;
        append_pending(pending_text_);
        thinking_html_ = tail.thinking_html;
        append_blocks(thinking_html_);
        return;
    }

    // The pending reply: a reply that only grew gets the new text at its end.
    if (tail.pending_text != pending_text_) {
        if (!pending_text_.isEmpty() && tail.pending_text.startsWith(pending_text_)) {
            append_to_pending(tail.pending_text.mid(pending_text_.size()));
            pending_text_ = tail.pending_text;
            if (tail.thinking_html != thinking_html_) {
                remove_from(pending_end_);
                thinking_html_ = tail.thinking_html;
                append_blocks(thinking_html_);
            }
            return;
        }
        remove_from(activity_end_);
        pending_text_ = tail.pending_text;
        append_pending(pending_text_);
        thinking_html_ = tail.thinking_html;
        append_blocks(thinking_html_);
        return;
    }

    // The thinking row.
    if (tail.thinking_html != thinking_html_) {
        remove_from(pending_end_);
        thinking_html_ = tail.thinking_html;
        append_blocks(thinking_html_);
    }
}

}  // namespace zorv
