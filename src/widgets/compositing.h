#pragma once

// Windows with see-through parts (rounded corners, a shadow margin around a
// panel) on a desktop that may not compose them. Where no compositing
// manager runs, those parts would show black: such a window is drawn
// opaque in its own colour instead, with square corners and no margin, and
// it follows a compositor that starts or stops while it is open.

#include <QColor>
#include <QObject>
#include <functional>
#include <memory>

class QLayout;
class QTimer;
class QWidget;

namespace zorv {

namespace platform {
class CompositorProbe;
}

// What the desktop answers, asked when a watched window shows and then
// every POLL_MS while one is on screen. One per application.
class CompositingWatch final : public QObject
{
    Q_OBJECT
public:
    static constexpr int POLL_MS = 2000;

    static CompositingWatch& instance();

    bool composited() const { return composited_; }
    // Asks the desktop now; emits changed when the answer differs.
    void refresh();
    // Tests answer in place of the desktop (null: the desktop's own probe again).
    void set_probe(std::unique_ptr<platform::CompositorProbe> probe);
    bool polling() const;

    // A watched window was shown or hidden: polling runs while one is shown.
    void window_shown();
    void window_hidden();

signals:
    void changed(bool composited);

private:
    explicit CompositingWatch(QObject* parent);
    ~CompositingWatch() override;

    std::unique_ptr<platform::CompositorProbe> probe_;
    QTimer* timer_ = nullptr;
    bool composited_ = true;
    int shown_ = 0;
};

// Draws `window` opaque in `color` while the desktop does not compose
// windows, and calls `apply` with whether it does, now and on every change.
void follow_compositing(QWidget* window, const QColor& color, std::function<void(bool composited)> apply = {});

// The usual case: a window whose panel has rounded corners inside the
// transparent margins of `outer`. Without a compositor the margins go and
// the panel's corners (the window's own where `panel` is the window) are square.
void square_without_compositor(QWidget* window, const QColor& color, QWidget* panel, QLayout* outer = nullptr);

}  // namespace zorv
