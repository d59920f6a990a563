#pragma once

// A small rich-text box shown beside a hovered dashboard row at once,
// without the platform's tool-tip delay. It fades in and out, never takes
// focus and lets every mouse event through to what lies beneath it. One
// instance serves the whole process, so at most one is ever visible.

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace zorv {

// Where the box goes: beside the anchor point, kept 8 px inside the screen's
// available area `available` (whose right and bottom are its last pixel
// column and row); when pulling it left of the right edge would bring it
// nearer than 8 px to the left edge, at `owner_point` (the owner's right end)
// instead. Without a screen, the anchor point itself. The bottom rule wins
// over the top one.
QPoint _info_popup_position(
    const QPoint& anchor_point, const QSize& box, const std::optional<QRect>& available, const QPoint& owner_point);

class InstantInfoPopup final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int FADE_MS = 90;

    InstantInfoPopup();

    // Shows `html_text` beside `anchor` (a label of `owner`, the hovered row);
    // a blank text hides the box at once.
    void show_html(QWidget* owner, QWidget* anchor, const QString& html_text);
    void hide_animated();
    void hide_now();

    QLabel* label() const { return label_; }
    QGraphicsOpacityEffect* opacity_effect() const { return effect_; }
    QPropertyAnimation* animation() const { return animation_; }
    bool is_hiding() const { return hiding_; }

private:
    QLabel* label_ = nullptr;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    bool hiding_ = false;
};

// The one shared box, made on first use and kept until the process ends.
InstantInfoPopup* _subrow_info_popup();

}  // namespace zorv
