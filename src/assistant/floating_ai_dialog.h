#pragma once

// A floating tool window that goes away when the user presses a mouse button
// anywhere else in the application or presses Escape: frameless, without a
// drop shadow, translucent, not modal. While it is shown it watches every
// event of the application; a press outside the widgets that count as
// inside dismisses it and still reaches what was pressed, and Escape
// dismisses it and reaches nobody. An open menu or a modal dialog of the
// application leaves it alone.

#include "widgets/assistant_window_base.h"

#include <QList>
#include <QPointF>

class QHideEvent;
class QShowEvent;

namespace zorv {

class FloatingAIDialog : public AssistantWindowBase
{
    Q_OBJECT

public:
    explicit FloatingAIDialog(QWidget* parent = nullptr);
    ~FloatingAIDialog() override;

    // Whether the application-wide watch is installed (while shown).
    bool is_tracking_clicks() const { return _tracking_clicks; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The widgets in which a press counts as inside: this window alone here.
    virtual QList<QWidget*> _safe_click_widgets() const;
    // What a press outside or Escape does: hide at once here.
    virtual void _dismiss();

    // A widget's place on the screen: a window's frame, else its rectangle.
    static QRect screen_rect(const QWidget* widget);

private:
    void stop_tracking();

    bool _tracking_clicks = false;
    // One press reaches the filter once per object it passes (the window
    // system's window, then the widget and its parents): act on it once.
    quint64 last_press_timestamp_ = 0;
    QPointF last_press_position_;
    bool handled_a_press_ = false;
};

}  // namespace zorv
