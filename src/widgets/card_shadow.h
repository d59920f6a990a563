#pragma once

// A drop shadow for cards whose outline depends only on their size, such
// as the converter's rows. The blurred shadow is made once per size and
// kept for every card that shares it, so a list of equal cards blurs once
// instead of on every paint of every card. It is made by the same steps as
// QGraphicsDropShadowEffect's, on the alpha alone, and looks the same to the
// pixel; only the part the card does not cover is drawn.

#include <QGraphicsDropShadowEffect>

namespace zorv {

class CardShadowEffect final : public QGraphicsDropShadowEffect
{
    Q_OBJECT
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;

    // How many shadows were blurred since start; for tests.
    static int blur_count();

protected:
    void draw(QPainter* painter) override;
};

}  // namespace zorv
