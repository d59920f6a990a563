/*
 * Switches a plain text field between a read-only view and editing in place. A left press starts
 * the edit and losing the focus ends it, with editing_ telling the handlers which mode holds.
 * Ending the edit sends the whole text out through edit_finished and then marks the search terms
 * anew. The marks are extra selections laid over the view, so they change neither the document nor
 * its undo history. Font and line spacing do go into the document, so the styling code afterwards
 * puts back the selection and the modified flag.
 */
#include "prompts/prompt_text_edit.h"

#include "prompts/prompt_page_helpers.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace zorv {

using namespace Qt::StringLiterals;

PromptTextEdit::PromptTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , font_size_(PROMPT_EDITOR_FONT_SIZE_DEFAULT)
    , line_spacing_(PROMPT_EDITOR_LINE_SPACING_DEFAULT)
{
    setAcceptRichText(false);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Selectable by mouse while read-only, so a drag selects text for copying.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    viewport()->setCursor(Qt::IBeamCursor);
    set_text_style(font_size_, line_spacing_);
}

void PromptTextEdit::enter_edit_mode()
{
    editing_ = true;
    setReadOnly(false);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocus(Qt::MouseFocusReason);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void PromptTextEdit::leave_edit_mode()
{
    // Cleared before the signal goes out: if a receiver moves the focus, focusOutEvent finds
    // editing_ false and does not report the text a second time.
    editing_ = false;
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    viewport()->setCursor(Qt::IBeamCursor);
    emit edit_finished(toPlainText());
    apply_highlights();
}

void PromptTextEdit::set_text_style(int font_size, int line_spacing)
{
    font_size_ = std::max(PROMPT_EDITOR_FONT_SIZE_MIN, font_size);
    line_spacing_ = std::max(PROMPT_EDITOR_LINE_SPACING_MIN, line_spacing);
    QTextDocument* doc = document();
    const bool modified = doc->isModified();
    // Read before any formatting, because the merge below can itself add an undo step and mark the
    // document as modified.
    const bool fresh_history = doc->availableUndoSteps() == 0 && doc->availableRedoSteps() == 0;

    QFont f = font();
    f.setPointSize(font_size_);
    setFont(f);
    doc->setDefaultFont(f);

    const QTextCursor current = textCursor();
    const int anchor = current.anchor();
    const int position = current.position();
    QTextCursor all(doc);
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(line_spacing_, QTextBlockFormat::ProportionalHeight);
    // Merging sets the line height and leaves the other properties of each paragraph as they are.
    all.mergeBlockFormat(format);
    all.clearSelection();
    all.endEditBlock();
    QTextCursor restored(doc);
    // characterCount includes the final paragraph separator: five letters give 6, so 5 is the last
    // valid position. The anchor is set first and the position then moved with KeepAnchor, so a
    // selection made backwards keeps its direction.
    restored.setPosition(std::min(anchor, doc->characterCount() - 1));
    restored.setPosition(std::min(position, doc->characterCount() - 1), QTextCursor::KeepAnchor);
    setTextCursor(restored);

    // A change of look is no edit: the text counts as unchanged, and a text
    // nobody edited yet has nothing to undo.
    if (fresh_history) {
        doc->clearUndoRedoStacks();
    }
    doc->setModified(modified);
}

void PromptTextEdit::set_search_query(const QString& query)
{
    search_query_ = query;
    apply_highlights();
}

QList<std::pair<int, int>> PromptTextEdit::highlight_ranges() const
{
    QList<std::pair<int, int>> ranges;
    for (const QTextEdit::ExtraSelection& selection : extraSelections()) {
        ranges.append(
            {selection.cursor.selectionStart(), selection.cursor.selectionEnd() - selection.cursor.selectionStart()});
    }
    return ranges;
}

void PromptTextEdit::apply_highlights()
{
    QList<QTextEdit::ExtraSelection> selections;
    const QStringList terms = _search_terms(search_query_);
    // Without terms the list stays empty, and setting it below clears the earlier marks.
    if (!terms.isEmpty()) {
        const QString text = toPlainText();
        QTextCharFormat format;
        format.setBackground(QColor(QLatin1StringView(HIGHLIGHT_BACKGROUND)));
        format.setForeground(QColor(QLatin1StringView(HIGHLIGHT_TEXT)));
        for (const QString& term : terms) {
            qsizetype from = 0;
            while (true) {
                const qsizetype at = text.indexOf(term, from, Qt::CaseInsensitive);
                if (at < 0) {
                    break;
                }
                QTextEdit::ExtraSelection selection;
                selection.cursor = QTextCursor(document());
                selection.cursor.setPosition(int(at));
                selection.cursor.setPosition(int(at + term.size()), QTextCursor::KeepAnchor);
                selection.format = format;
                selections.append(selection);
                // Go on behind the match, so matches of one term do not overlap: "aa" in "aaaa" is
                // marked at 0 and 2. This needs non-empty terms, or from would stand still.
                from = at + term.size();
            }
        }
    }
    setExtraSelections(selections);
}

void PromptTextEdit::mousePressEvent(QMouseEvent* event)
{
    // The mode changes before the base class sees the press: enter_edit_mode puts the caret at the
    // end, and the base class then moves it to the pressed spot.
    if (event->button() == Qt::LeftButton && !editing_) {
        enter_edit_mode();
    }
    QTextEdit::mousePressEvent(event);
}

void PromptTextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();  // neither selects a word nor changes the mode
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void PromptTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        QString text = cursor.selectedText();
        // selectedText separates paragraphs with U+2029, so two lines "a" and "b" become "a\nb"
        // for the receiver.
        text.replace(QChar::ParagraphSeparator, u'\n');
        if (!text.isEmpty()) {
            emit copy_requested(text);
        }
        event->accept();
        return;
    }
    QMenu menu(this);
    QAction* undo = menu.addAction(u"Undo"_s, this, [this] { document()->undo(); });
    undo->setEnabled(document()->isUndoAvailable());
    QAction* redo = menu.addAction(u"Redo"_s, this, [this] { document()->redo(); });
    redo->setEnabled(document()->isRedoAvailable());
    menu.addSeparator();
    menu.addAction(u"全选"_s, this, &QTextEdit::selectAll);
    menu.exec(event->globalPos());
    event->accept();
}

void PromptTextEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // A read-only view also loses the focus, after a selection by keyboard for example; without
    // this test it would report an edit that did not take place.
    if (editing_) {
        leave_edit_mode();
    }
}

}  // namespace zorv
