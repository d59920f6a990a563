/*
 * Places items at their size hints from left to right and starts a new line when the next one does
 * not fit. One pass, do_layout, serves both measuring and placing, so the height reported for a
 * width matches the lines that setGeometry then makes.
 */
#include "flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace zorv {

FlowLayout::FlowLayout(QWidget* parent, int h_spacing, int v_spacing)
    : QLayout(parent)
    , h_spacing_(h_spacing)
    , v_spacing_(v_spacing)
{ }

// The layout owns its items, but not the widgets they hold.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
}
int FlowLayout::count() const
{
    return int(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}
bool FlowLayout::hasHeightForWidth() const
{
    return true;
}
int FlowLayout::heightForWidth(int width) const
{
    // A height of 0 is enough here, as the pass reads just the position and width.
    return do_layout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    do_layout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

// Wide enough for the widest single item; the height for more lines comes from heightForWidth.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : items_)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::do_layout(const QRect& rect, bool measure_only) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int line_height = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;  // a hidden widget takes no place and no spacing
        const QSize hint = item->sizeHint();
        int next_x = x + hint.width();
        // QRect::right() is left + width - 1, hence the + 1: in a width of 100, two items of 47
        // with spacing 6 end at exactly 100 and share a line. A line height of 0 means nothing is
        // on the line yet, so an item wider than the area stays there instead of wrapping again.
        if (line_height > 0 && next_x > area.right() + 1) {
            x = area.x();
            y += line_height + v_spacing_;
            next_x = x + hint.width();
            line_height = 0;
        }
        if (!measure_only)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = next_x + h_spacing_;
        line_height = std::max(line_height, hint.height());
    }
    // Line spacing is added just on a wrap, so two lines of 20 with spacing 6 and no margins give
    // 46.
    return y + line_height - rect.y() + m.bottom();
}

}  // namespace zorv
