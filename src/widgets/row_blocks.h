#pragma once

// A column of many rows placed as one vertical box layout with the given
// spacing would place them, but held in blocks of a few dozen rows: a row
// whose text or colour changes is laid out and painted among the rows of its
// block, not among all of them (Qt walks every sibling of a painted widget,
// and lays out every item of a box layout again when one item changes).

#include <QHash>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace zorv {

class RowBlocks final : public QWidget
{
public:
    static constexpr int ROWS_PER_BLOCK = 32;

    explicit RowBlocks(int spacing, QWidget* parent = nullptr);

    // Shows exactly `rows`, in this order, with one layout pass for each
    // block that changed. A row stays in its block while the order allows;
    // a new row joins the block of the row before it while that holds fewer
    // than ROWS_PER_BLOCK, else the next block, else a new one. Rows left
    // out leave the layout and are hidden (with their block when it empties,
    // which costs far less) but stay children of their block until the
    // caller deletes them, which it does after the call that leaves them out.
    void set_rows(const QList<QWidget*>& rows);
    // The parent to make a row with that set_rows() will place after the
    // rows it shows now: the block it would join, so that it is not moved
    // into a block afterwards (moving a widget to another parent costs about
    // as much as making it).
    QWidget* parent_for_next_row();
    // Keeps room for `rows` rows as tall as the first one while they are
    // still being made a few at a time, so that the column, and what holds
    // it, does not grow (and is laid out and painted again) with every few
    // rows; 0 ends that.
    void reserve_rows(int rows);

private:
    QWidget* append_block();

    int spacing_;
    QVBoxLayout* layout_;
    QList<QWidget*> blocks_;
    // The rows set_rows() placed last, by the index of their block.
    QHash<QWidget*, int> placed_;
    // Where parent_for_next_row() puts the next row, and how many the block
    // holds with those made for it since (-1: not asked since set_rows()).
    int next_block_ = -1;
    int next_count_ = 0;
};

}  // namespace zorv
