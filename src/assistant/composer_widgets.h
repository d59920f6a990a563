#pragma once

// The assistant window's composer and its round send button.

#include <QColor>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zorv {

// Return or Enter without Shift asks to send instead of breaking the line
// (also while read-only); Shift with either breaks the line.
class ComposerEdit final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ComposerEdit(QWidget* parent = nullptr);

    // The height in pixels of the laid-out text, every wrapped line and the
    // document's margins included.
    int content_height() const;

signals:
    void submit_requested();
    void focus_in();
    void focus_out();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A 30 px circle with an upward arrow: white while it can send, grey otherwise.
class SendButton final : public QPushButton
{
    Q_OBJECT

public:
    explicit SendButton(QWidget* parent = nullptr);

    QColor fill_colour() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync_fill();
    QColor fill_;
};

}  // namespace zorv
