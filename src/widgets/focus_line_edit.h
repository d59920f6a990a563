#pragma once

// The amount field: the click or Tab that brings focus selects the whole
// text, the next click places the caret.

#include <QLineEdit>

namespace zorv {

class FocusLineEdit final : public QLineEdit
{
    Q_OBJECT
public:
    explicit FocusLineEdit(QWidget* parent = nullptr);

signals:
    void focused();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool select_all_on_next_press_ = false;
};

}  // namespace zorv
