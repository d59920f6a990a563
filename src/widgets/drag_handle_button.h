#pragma once

// The round "≡" drag handle of every reorderable row: a press and a move of
// at least the platform's start-drag distance asks for a drag.

#include <QPoint>
#include <QPushButton>

namespace zorv {

class DragHandleButton final : public QPushButton
{
    Q_OBJECT
public:
    explicit DragHandleButton(QWidget* parent = nullptr);

signals:
    void drag_requested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint press_pos_;
};

}  // namespace zorv
