#pragma once

// A check box whose text wraps onto further lines when the box is narrower
// than the text, instead of being cut at the right edge.

#include <QCheckBox>

namespace zorv {

class WrappingCheckBox final : public QCheckBox
{
    Q_OBJECT
public:
    explicit WrappingCheckBox(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    // The indicator's rectangle and the room left of the box for the text.
    QRect indicator_rect() const;
    int text_left() const;
    QRect text_rect(int width) const;
};

}  // namespace zorv
