#pragma once

// The text area of a prompt version: plain text, shown read-only until the
// user presses into it, then edited in place; grown to its text instead of
// scrolling (its block sets the height), with its own font size and line
// spacing, the search terms marked while it is not being edited, and a
// right-click that copies the selection at once.

#include <QString>
#include <QTextEdit>

namespace zorv {

class PromptTextEdit final : public QTextEdit
{
    Q_OBJECT
    Q_PROPERTY(bool is_editing READ is_editing)

public:
    explicit PromptTextEdit(QWidget* parent = nullptr);

    bool is_editing() const { return editing_; }
    // Writable, focused, the caret at the end of the text.
    void enter_edit_mode();
    // Read-only again; reports the whole text through edit_finished (also
    // when nothing changed) and marks the search terms again.
    void leave_edit_mode();
    // Font size in points (at least 10) and line height in percent (at
    // least 100) for every paragraph; the selection stays.
    void set_text_style(int font_size, int line_spacing);
    void set_search_query(const QString& query);

    int font_size() const { return font_size_; }
    int line_spacing() const { return line_spacing_; }
    const QString& search_query() const { return search_query_; }
    // The marked ranges (start, length), in text order per term.
    QList<std::pair<int, int>> highlight_ranges() const;

signals:
    void copy_requested(const QString& text);
    void edit_finished(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void apply_highlights();

    bool editing_ = false;
    int font_size_;
    int line_spacing_;
    QString search_query_;
};

}  // namespace zorv
