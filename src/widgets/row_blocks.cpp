#include "row_blocks.h"

#include "layout_order.h"

#include <QHash>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace zorv {

RowBlocks::RowBlocks(int spacing, QWidget* parent)
    : QWidget(parent)
    , spacing_(spacing)
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
    // Room kept for rows still to come stays below the rows.
    layout_->addStretch(1);
}

void RowBlocks::reserve_rows(int rows)
{
    int height = 0;
    if (rows > 0) {
        for (const QWidget* block : std::as_const(blocks_)) {
            if (block->layout()->count() > 0) {
                const int row_height = block->layout()->itemAt(0)->sizeHint().height();
                height = rows * (row_height + spacing_) - spacing_;
                break;
            }
        }
    }
    if (minimumHeight() != height)
        setMinimumHeight(height);
}

QWidget* RowBlocks::append_block()
{
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("RowBlock"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing_);
    // Shown once it holds rows.
    block->hide();
    blocks_.append(block);
    return block;
}

QWidget* RowBlocks::parent_for_next_row()
{
    if (next_block_ < 0) {
        // The last block that holds rows, else none yet.
        next_block_ = int(blocks_.size()) - 1;
        while (next_block_ >= 0 && blocks_[next_block_]->layout()->count() == 0)
            --next_block_;
        next_count_ = next_block_ >= 0 ? blocks_[next_block_]->layout()->count() : ROWS_PER_BLOCK;
    }
    if (next_count_ >= ROWS_PER_BLOCK) {
        ++next_block_;
        if (next_block_ == blocks_.size())
            append_block();
        next_count_ = 0;
    }
    ++next_count_;
    return blocks_[next_block_];
}

void RowBlocks::set_rows(const QList<QWidget*>& rows)
{
    next_block_ = -1;
    // Which block each row goes to: its own while the order allows, else the
    // block the rows before it went to while that has room. A row made for a
    // block but not yet placed has no block of its own.
    QList<QList<QWidget*>> wanted(blocks_.size());
    int current = 0;
    for (QWidget* row : rows) {
        const int home = placed_.value(row, -1);
        if (home >= current) {
            current = home;
        } else if (blocks_.isEmpty() || wanted[current].size() >= ROWS_PER_BLOCK) {
            // A full block: the next one takes the row (before the rows it holds), else a new one.
            if (blocks_.isEmpty() || current == blocks_.size() - 1) {
                append_block();
                wanted.append(QList<QWidget*>());
            }
            current = std::min(current + 1, int(blocks_.size()) - 1);
        }
        wanted[current] << row;
    }
    const QHash<QWidget*, int> before = std::exchange(placed_, {});
    for (int b = 0; b < wanted.size(); ++b) {
        for (QWidget* row : std::as_const(wanted[b]))
            placed_.insert(row, b);
    }
    // The blocks that changed, each laid out once; a block without rows is
    // hidden (it takes no room and no spacing) and serves again later.
    arrange_layout_widgets(layout_, blocks_, 1);
    QList<QWidget*> to_show;
    for (int b = 0; b < blocks_.size(); ++b) {
        QWidget* block = blocks_[b];
        auto* layout = static_cast<QVBoxLayout*>(block->layout());
        const QList<QWidget*> joined = arrange_layout_widgets(layout, wanted[b]);
        if (wanted[b].isEmpty()) {
            if (!block->isHidden())
                block->hide();
        } else if (block->isHidden()) {
            to_show << block;  // its rows show with it
        } else {
            show_and_activate(layout, joined);  // nothing to do for a block that did not change
        }
    }
    // Rows left out go out of sight; those of a hidden block already are.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QWidget* row = it.key();
        if (!placed_.contains(row) && !(row->parentWidget() && row->parentWidget()->isHidden()))
            row->hide();
    }
    // A block shown again shows none of the rows it held before.
    for (QWidget* block : std::as_const(to_show)) {
        for (QObject* child : block->children()) {
            auto* row = qobject_cast<QWidget*>(child);
            if (row && !placed_.contains(row) && !row->isHidden())
                row->hide();
        }
    }
    // The blocks shown again, with one pass of the column's layout. A column
    // that grew takes its new height first, as the layout above it gives it
    // next: laid out in the old height, every block and row in it would be
    // squeezed and moved, and then moved back.
    layout_->setEnabled(false);
    for (QWidget* block : std::as_const(to_show))
        block->show();
    layout_->setEnabled(true);
    const int wanted_height = std::min(sizeHint().height(), maximumHeight());
    if (!isWindow() && height() < wanted_height)
        resize(width(), wanted_height);
    layout_->activate();
}

}  // namespace zorv
