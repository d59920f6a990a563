/*
 * Paints a title as marked-up HTML while the field is read-only and leaves the drawing to
 * QLineEdit while it is edited. A double-click makes the field writable; losing the focus makes it
 * read-only and scrolls back to the start. The laid-out markup is kept in document_ between paints
 * and built again after the markup or the font changes.
 */
#include "prompts/prompt_title_line_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextOption>

namespace zorv {

void LeadingVisibleLineEdit::reveal_leading_text()
{
    deselect();
    setCursorPosition(0);
}

void LeadingVisibleLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    reveal_leading_text();
}

PromptTitleLineEdit::PromptTitleLineEdit(QWidget* parent)
    : LeadingVisibleLineEdit(parent)
{
    setReadOnly(true);
}

// Defined here, where QTextDocument is a complete type, as the unique_ptr needs to delete it; the
// header only declares the class.
PromptTitleLineEdit::~PromptTitleLineEdit() = default;

void PromptTitleLineEdit::enter_edit_mode()
{
    if (!isEnabled()) {
        return;
    }
    setReadOnly(false);
    setFocus(Qt::MouseFocusReason);
    selectAll();
    update();
}

void PromptTitleLineEdit::leave_edit_mode()
{
    setReadOnly(true);
    reveal_leading_text();
    update();
}

void PromptTitleLineEdit::set_display_html(const QString& markup)
{
    if (markup == display_html_) {
        return;
    }
    display_html_ = markup;
    // Drop the old layout; the next read-only paint builds one from the new markup.
    document_.reset();
    update();
}

void PromptTitleLineEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        enter_edit_mode();
        event->accept();
        return;
    }
    LeadingVisibleLineEdit::mouseDoubleClickEvent(event);
}

void PromptTitleLineEdit::focusOutEvent(QFocusEvent* event)
{
    LeadingVisibleLineEdit::focusOutEvent(event);
    leave_edit_mode();
}

void PromptTitleLineEdit::paintEvent(QPaintEvent* event)
{
    if (!isReadOnly() || display_html_.isEmpty()) {
        LeadingVisibleLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The font is compared at each paint, so a change of font or style sheet rebuilds the layout
    // without a separate notification.
    if (!document_ || document_->defaultFont() != font()) {
        document_ = std::make_unique<QTextDocument>();
        document_->setDefaultFont(font());
        document_->setDocumentMargin(0);
        // One line, as the field shows its text: a title wider than the
        // field shows its beginning, never a second line cut in half.
        QTextOption one_line = document_->defaultTextOption();
        one_line.setWrapMode(QTextOption::NoWrap);
        document_->setDefaultTextOption(one_line);
        document_->setHtml(display_html_);
    }
    const qreal height = document_->size().height();
    // Clip before translating, while contents is still in the widget's own coordinates.
    painter.setClipRect(contents);
    // Centre the line vertically: a 20 px document in 30 px of contents starts 5 px down. A taller
    // one starts at the top, since the offset does not go below 0.
    painter.translate(contents.left(), contents.top() + std::max<qreal>(0, (contents.height() - height) / 2));
    QAbstractTextDocumentLayout::PaintContext context;
    // Unmarked text in the field's own colour (the page's style sheet sets it).
    context.palette.setColor(QPalette::Text, palette().color(QPalette::Text));
    document_->documentLayout()->draw(&painter, context);
}

}  // namespace zorv
