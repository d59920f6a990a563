#pragma once

// The prompt title field at the top of the editor: a line edit that shows
// the start of its text once it loses the focus, read-only until it is
// double-clicked, and while read-only painted as the title with the search
// terms marked.

#include <QLineEdit>
#include <QString>
#include <memory>

class QTextDocument;

namespace zorv {

// A line edit that scrolls back to the start of its text when it loses the
// focus, so a long text shows its beginning rather than its end.
class LeadingVisibleLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    // No selection, the cursor at 0: the beginning of the text in view.
    void reveal_leading_text();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

class PromptTitleLineEdit final : public LeadingVisibleLineEdit
{
    Q_OBJECT
public:
    explicit PromptTitleLineEdit(QWidget* parent = nullptr);
    ~PromptTitleLineEdit() override;

    // Writable, focused, all selected (nothing while disabled).
    void enter_edit_mode();
    // Read-only, the beginning of the text in view.
    void leave_edit_mode();
    // The markup painted while read-only; empty paints the plain field.
    void set_display_html(const QString& markup);
    void clear_display_html() { set_display_html(QString()); }
    const QString& display_html() const { return display_html_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString display_html_;
    std::unique_ptr<QTextDocument> document_;  // the markup laid out, kept between paints
};

}  // namespace zorv
