/*
 * Lets windows adapt when desktop compositing comes or goes. One shared watch polls a platform
 * probe, but only while a followed window is shown and the probe says its answer can change. A
 * filter object owned by each window reports shows and hides to the watch, listens for its change
 * signal, passes the state to a callback and fills the background while nothing composes the
 * window. Squaring off a panel is built on top of that callback.
 */
#include "compositing.h"

#include "platform/compositor_probe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace zorv {

namespace {

constexpr char SQUARE_PROPERTY[] = "zorvSquare";

// Paints a watched window's colour under its content while nothing composes
// it, and counts it as shown for the watch.
class OpaqueFill final : public QObject
{
public:
    OpaqueFill(QWidget* window, const QColor& color, std::function<void(bool)> apply)
        : QObject(window)
        , window_(window)
        , color_(color)
        , apply_(std::move(apply))
        , watch_(&CompositingWatch::instance())
    {
        window_->installEventFilter(this);
        connect(watch_, &CompositingWatch::changed, this, [this](bool composited) { follow(composited); });
        // Forced, because the member starts out true: a watch that also says true would otherwise
        // look like no change and the callback would miss its first call.
        follow(watch_->composited(), true);
        // A window that is already visible sends no further Show event, so it is counted here.
        if (window_->isVisible())
            shown(true);
    }
    // A window destroyed while visible must still give back its count, or the polling would go on
    // for it.
    ~OpaqueFill() override { shown(false); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != window_)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            shown(true);
            break;
        case QEvent::Hide:
            shown(false);
            break;
        case QEvent::Paint:
            // Beneath what the window paints itself.
            if (!composited_) {
                // The painter lives only in this block, so it has ended before the window starts
                // painting on itself.
                QPainter painter(window_);
                painter.fillRect(window_->rect(), color_);
            }
            break;
        default:
            break;
        }
        // Events are observed, not consumed; the window still handles its own show, hide and
        // paint.
        return false;
    }

private:
    void follow(bool composited, bool first = false)
    {
        if (composited == composited_ && !first)
            return;
        composited_ = composited;
        if (apply_)
            apply_(composited);
        window_->update();
    }
    void shown(bool on)
    {
        // Repeated shows or hides count once, which keeps the watch's total balanced.
        if (on == shown_)
            return;
        shown_ = on;
        if (!watch_)
            return;  // the application is gone
        if (on)
            watch_->window_shown();
        else
            watch_->window_hidden();
    }

    QWidget* window_;
    QColor color_;
    std::function<void(bool)> apply_;
    // The watch belongs to the application object and can be gone before the window is.
    QPointer<CompositingWatch> watch_;
    bool composited_ = true;
    bool shown_ = false;
};

}  // namespace

// ---- CompositingWatch ----------------------------------------------------------------

CompositingWatch::CompositingWatch(QObject* parent)
    : QObject(parent)
    , probe_(platform::make_compositor_probe())
    , timer_(new QTimer(this))
{
    timer_->setInterval(POLL_MS);
    connect(timer_, &QTimer::timeout, this, &CompositingWatch::refresh);
    // Read directly, without a signal; polling waits for the first shown window.
    composited_ = probe_->composited();
}

CompositingWatch::~CompositingWatch() = default;

CompositingWatch& CompositingWatch::instance()
{
    // Made with the first watched window and gone with the application.
    static QPointer<CompositingWatch> watch;
    if (!watch)
        watch = new CompositingWatch(QCoreApplication::instance());
    return *watch;
}

void CompositingWatch::refresh()
{
    const bool now = probe_->composited();
    if (now == composited_)
        return;
    composited_ = now;
    emit changed(now);
}

void CompositingWatch::set_probe(std::unique_ptr<platform::CompositorProbe> probe)
{
    // A null probe brings back the platform's own.
    probe_ = probe ? std::move(probe) : platform::make_compositor_probe();
    // The new probe's answer is announced at once, then the timer is matched to whether that probe
    // can change.
    refresh();
    if (shown_ > 0 && probe_->can_change())
        timer_->start();
    else
        timer_->stop();
}

bool CompositingWatch::polling() const
{
    return timer_->isActive();
}

void CompositingWatch::window_shown()
{
    ++shown_;
    // Nothing polls while no window is shown, so the state may be stale and is read again before
    // the timer starts.
    refresh();
    if (probe_->can_change() && !timer_->isActive())
        timer_->start();
}

void CompositingWatch::window_hidden()
{
    shown_ = std::max(0, shown_ - 1);
    if (shown_ == 0)
        timer_->stop();
}

// ---- Windows ---------------------------------------------------------------------------

void follow_compositing(QWidget* window, const QColor& color, std::function<void(bool composited)> apply)
{
    new OpaqueFill(window, color, std::move(apply));
}

void square_without_compositor(QWidget* window, const QColor& color, QWidget* panel, QLayout* outer)
{
    // Taken once, at the call, as the margins to restore under a compositor; later changes to the
    // layout's margins are overwritten at the next switch.
    const QMargins margins = outer ? outer->contentsMargins() : QMargins();
    if (panel) {
        // A rule of the panel's own that outweighs the rounded one wherever it is written.
        panel->setStyleSheet(panel->styleSheet()
            + QStringLiteral("\n*#%1[%2=\"true\"] { border-radius: 0px; }")
                  .arg(panel->objectName(), QLatin1String(SQUARE_PROPERTY)));
    }
    // Guarded pointers, since the callback lives as long as the window and the panel or layout may
    // go earlier.
    QPointer<QWidget> square = panel;
    QPointer<QLayout> layout = outer;
    follow_compositing(window, color, [square, layout, margins](bool composited) {
        if (layout)
            layout->setContentsMargins(composited ? margins : QMargins());
        if (square) {
            square->setProperty(SQUARE_PROPERTY, !composited);
            // Style sheet rules that select on a property are not re-evaluated when it changes, so
            // the panel is unpolished and polished again to pick up the new corners.
            square->style()->unpolish(square);
            square->style()->polish(square);
            square->update();
        }
    });
}

}  // namespace zorv
