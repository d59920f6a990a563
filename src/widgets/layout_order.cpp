#include "layout_order.h"

#include <QBoxLayout>
#include <QWidget>
#include <algorithm>

namespace zorv {

QList<QWidget*> arrange_layout_widgets(QBoxLayout* layout, const QList<QWidget*>& widgets, int trailing_items)
{
    const int laid = std::max(0, layout->count() - trailing_items);
    const int count = int(widgets.size());
    const auto laid_widget = [layout](int i) { return layout->itemAt(i)->widget(); };
    int head = 0;
    while (head < laid && head < count && laid_widget(head) == widgets[head])
        ++head;
    int tail = 0;
    while (tail < laid - head && tail < count - head && laid_widget(laid - 1 - tail) == widgets[count - 1 - tail])
        ++tail;
    if (head == laid && head == count)
        return {};
    // Taken from the back of the run, so the layout shifts little while it shrinks.
    for (int i = laid - 1 - tail; i >= head; --i)
        delete layout->takeAt(i);
    for (int i = head; i < count - tail; ++i)
        layout->insertWidget(i, widgets[i]);
    layout->invalidate();
    return widgets.mid(head, count - tail - head);
}

void show_and_activate(QLayout* layout, const QList<QWidget*>& widgets, bool grow)
{
    QWidget* host = layout->parentWidget();
    if (host && host->isVisible()) {
        // While the layout is off, a widget that shows itself finds every
        // layout above it laid out already and passes them by.
        const bool enabled = layout->isEnabled();
        layout->setEnabled(false);
        for (QWidget* widget : widgets) {
            if (widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                widget->show();
        }
        layout->setEnabled(enabled);
    }
    if (grow && host && !host->isWindow()) {
        const int wanted = std::min(host->sizeHint().height(), host->maximumHeight());
        if (host->height() < wanted)
            host->resize(host->width(), wanted);
    }
    layout->activate();
}

}  // namespace zorv
