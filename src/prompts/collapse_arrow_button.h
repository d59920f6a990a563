#pragma once

// The chevron that folds a version block: it points down while the block is
// open and right while it is folded, and turns between the two in 130 ms.

#include <QPushButton>

class QPropertyAnimation;
class QSvgRenderer;

namespace zorv {

class CollapseArrowButton final : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(qreal angle READ get_angle WRITE set_angle)

public:
    static constexpr int TURN_MS = 130;

    explicit CollapseArrowButton(bool expanded = true, QWidget* parent = nullptr);
    ~CollapseArrowButton() override;

    // Degrees: 90 open (pointing down), 0 folded (pointing right).
    qreal get_angle() const { return angle_; }
    void set_angle(qreal value);
    // Turns to the state's angle; animated from wherever the chevron is, so
    // a second click mid-turn turns it back smoothly.
    void set_expanded(bool expanded, bool animated = true);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal angle_ = 90.0;
    QSvgRenderer* renderer_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
};

}  // namespace zorv
