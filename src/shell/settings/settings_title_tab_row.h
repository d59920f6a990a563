#pragma once

// One of the four title tabs in the settings' general tab: a drag handle to
// reorder the tabs, a box that shows or hides the tab, and its name. The row
// paints its own rounded card, which lightens under the pointer, lifts
// while it is dragged and glows green as a drop target.

#include <QColor>
#include <QFrame>
#include <QString>

class QCheckBox;
class QLabel;
class QVariantAnimation;

namespace zorv {

class DragHandleButton;

class SettingsTitleTabRow final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int HOVER_MS = 140;
    static constexpr int LIFT_MS = 170;
    static constexpr int DROP_MS = 150;

    SettingsTitleTabRow(const QString& tab_id, const QString& label, bool visible, QWidget* parent = nullptr);

    QString tab_id() const { return tab_id_; }
    void set_label(const QString& label);

    // Called by the row container when a drag of this row starts and ends,
    // and when the row becomes or stops being the drop target.
    Q_INVOKABLE void set_drag_active(bool active);
    Q_INVOKABLE void set_drop_target(bool active);

    bool is_hovered() const { return hovered_; }
    bool is_drag_active() const { return drag_active_; }
    bool is_drop_target() const { return drop_target_; }
    qreal hover_progress() const { return hover_progress_; }
    qreal lift_progress() const { return lift_progress_; }
    qreal drop_progress() const { return drop_progress_; }
    QVariantAnimation* hover_animation() const { return hover_anim_; }
    QVariantAnimation* lift_animation() const { return lift_anim_; }
    QVariantAnimation* drop_animation() const { return drop_anim_; }

    // The card's colours at the current progress values.
    QColor card_fill() const;
    QColor card_border() const;

    // a + (b - a) * t per channel, t clamped to [0, 1], truncated.
    static QColor _mix_color(const QColor& a, const QColor& b, qreal t);

    DragHandleButton* handle_button = nullptr;
    QCheckBox* visible_checkbox = nullptr;
    QLabel* label = nullptr;

signals:
    void drag_requested(QWidget* row);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* make_animation(int duration_ms, qreal* progress);
    void animate(QVariantAnimation* animation, qreal from, qreal to);

    QString tab_id_;
    bool hovered_ = false;
    bool drag_active_ = false;
    bool drop_target_ = false;
    qreal hover_progress_ = 0.0;
    qreal lift_progress_ = 0.0;
    qreal drop_progress_ = 0.0;
    QVariantAnimation* hover_anim_ = nullptr;
    QVariantAnimation* lift_anim_ = nullptr;
    QVariantAnimation* drop_anim_ = nullptr;
};

}  // namespace zorv
