#pragma once

// The frameless main window's own title bar: icon, title, tab switcher and
// the update, pin, settings, minimise, maximise and close buttons. Every
// button becomes a signal; the main window decides what it does. Dragging
// the bar moves the window, a double click asks for maximise or restore.

#include <QFrame>
#include <QIcon>
#include <QPoint>
#include <optional>

class QLabel;
class QPushButton;

namespace zorv {

class AnimatedTabSwitcher;

class TitleBar final : public QFrame
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent = nullptr);

    void set_active_tab(const QString& tab);
    void set_icon(const QIcon& icon);
    // Checks or unchecks the pin without emitting stay_on_top_toggled.
    void set_stay_on_top(bool enabled);
    // Shows the update button while an update is available or downloading,
    // with `label` (its width follows the text, 30..148 px; a longer label is
    // elided at its end, or while busy at its start, keeping the progress).
    // Inside a window too narrow for all that, the label is shortened further,
    // down to the icon alone, and then the title gives way; the whole label is
    // then the button's tooltip.
    void set_update_state(bool available, const QString& label = {}, bool busy = false);
    void set_update_available(bool available);
    // The label last given to set_update_state while the button is shown
    // (the button may show it shortened); empty while it is hidden.
    QString update_label() const { return update_label_; }

    QLabel* icon_label = nullptr;
    QLabel* title_label = nullptr;
    AnimatedTabSwitcher* tab_switch = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* pin_button = nullptr;
    QPushButton* settings_button = nullptr;
    QPushButton* min_button = nullptr;
    QPushButton* max_button = nullptr;
    QPushButton* close_button = nullptr;

    // Whether a drag of the window by the bar is running (manual move).
    bool is_dragging() const { return drag_offset_.has_value(); }

signals:
    void settings_requested();
    void update_requested();
    void stay_on_top_toggled(bool enabled);
    void minimize_requested();
    void maximize_requested();
    void close_requested();
    void tab_changed(const QString& tab);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit_update_button();
    int room_for_update_button(bool with_title) const;

    std::optional<QPoint> drag_offset_;
    QString update_label_;
    bool update_busy_ = false;
};

}  // namespace zorv
