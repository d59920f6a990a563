#pragma once

// Keeping a long box layout in a given order of widgets without taking
// every widget out and putting it back: Qt finds a widget in a layout by
// walking it, so doing that for each of n widgets costs n * n.

#include <QList>

class QBoxLayout;
class QLayout;
class QWidget;

namespace zorv {

// Brings the layout's widgets into the order of `widgets`; its last
// `trailing_items` items (a stretch, say) stay behind them. Only the run
// between the longest unchanged start and the longest unchanged end is taken
// out and put back, so appending widgets, replacing one or moving one costs
// what changed. Widgets no longer listed leave the layout (not their
// parent); new ones join it as insertWidget makes them. The layout is
// invalidated, not activated. Returns the widgets it put in.
QList<QWidget*> arrange_layout_widgets(QBoxLayout* layout, const QList<QWidget*>& widgets, int trailing_items = 0);

// Shows at once the widgets of the layout that Qt would show in the next
// turn (those not hidden on purpose, when the layout's widget is visible),
// then activates the layout: one layout pass for all of them. Shown one by
// one, each would lay out its layout and every layout above it again.
// With `grow`, a widget as tall as what it holds that now needs more height
// takes it first, as the layout above it gives it next: laid out in the old
// height, every widget in it would be squeezed and moved, then moved back.
void show_and_activate(QLayout* layout, const QList<QWidget*>& widgets, bool grow = false);

}  // namespace zorv
