/*
 * Shows search results as a list whose rows are real widgets, kept only for the rows near the
 * viewport. A change of results or row height makes the model signal, and rebuild_rows then sets
 * the current widgets aside as stale. sync_rows works out the range in view and gives each row its
 * old widget, a spare or a new one from the factory. Scrolling, resizing, showing and geometry
 * updates go straight to sync_rows, which does nothing until a factory is set.
 */
#include "prompts/prompt_list_view.h"

#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace zorv {

namespace {

// Rows kept beyond each edge of the view, so a short scroll shows rows
// that are ready.
constexpr int ROWS_AROUND = 1;

}  // namespace

// The library is kept by pointer, so it must outlive its use here. Each position must be an index
// into `library_ids`, because id_at, ids and row_of look up without a check. Positions {4, 0} put
// the fifth prompt in row 0.
void PromptListModel::set_results(const QList<PromptItem>* library, QStringList library_ids, QList<qsizetype> positions)
{
    beginResetModel();
    library_ = library;
    library_ids_ = std::move(library_ids);
    positions_ = std::move(positions);
    endResetModel();
}

// Layout signals in place of a reset keep the selection, and layoutChanged still makes the view
// rebuild its rows.
void PromptListModel::set_row_height(int height)
{
    if (height == row_height_) {
        return;
    }
    emit layoutAboutToBeChanged();
    row_height_ = height;
    emit layoutChanged();
}

PromptItem PromptListModel::prompt_at(int row) const
{
    if (!library_ || row < 0 || row >= positions_.size()) {
        return {};
    }
    const qsizetype position = positions_[row];
    const QString& id = library_ids_[position];
    // The quick case: the position still holds the same id. If a prompt before position 5 was
    // removed, the one sought is now at 4, this test fails and the scan below finds it.
    if (position < library_->size() && (*library_)[position].id == id) {
        return (*library_)[position];
    }
    for (const PromptItem& prompt : *library_) {
        if (prompt.id == id) {
            return prompt;
        }
    }
    return {};
}

QStringList PromptListModel::ids() const
{
    QStringList ids;
    ids.reserve(positions_.size());
    for (const qsizetype position : positions_) {
        ids.append(library_ids_[position]);
    }
    return ids;
}

int PromptListModel::row_of(const QString& prompt_id) const
{
    // A few look-ups follow each change of the results: a scan costs less
    // than a table of every id.
    for (qsizetype row = 0; row < positions_.size(); ++row) {
        if (library_ids_[positions_[row]] == prompt_id) {
            return int(row);
        }
    }
    return -1;
}

int PromptListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(positions_.size());
}

QVariant PromptListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= positions_.size()) {
        return {};
    }
    switch (role) {
    case PromptIdRole:
        return id_at(index.row());
    case Qt::SizeHintRole:
        return QSize(260, row_height_);
    default:
        return {};  // the row widget shows the prompt
    }
}

PromptListView::PromptListView(QWidget* parent)
    : QListView(parent)
    , model_(new PromptListModel(this))
{
    setModel(model_);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(model_, &QAbstractItemModel::modelReset, this, &PromptListView::rebuild_rows);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &PromptListView::rebuild_rows);
}

void PromptListView::set_row_factory(RowFactory factory)
{
    factory_ = std::move(factory);
    rebuild_rows();
}

QWidget* PromptListView::row_widget(int row) const
{
    const auto it = rows_.constFind(row);
    return it == rows_.cend() ? nullptr : it->data();
}

QList<int> PromptListView::rows_with_widgets() const
{
    QList<int> rows;
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        if (*it) {
            rows.append(it.key());
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PromptListView::rebuild_rows()
{
    // The widgets stay where they are and show their row's prompt in place
    // at the next sync, so rows that stay in view are neither hidden nor
    // shown again.
    for (auto it = rows_.cbegin(); it != rows_.cend(); ++it) {
        if (!*it) {
            continue;
        }
        // sync_rows empties stale_, so an entry is left here only when the sync after an earlier
        // rebuild returned early. The newer widget takes the place and the older becomes a spare.
        QPointer<QWidget>& stale = stale_[it.key()];
        if (stale && stale != *it) {
            stale->hide();
            free_.append(stale);
        }
        stale = *it;
    }
    rows_.clear();
    // The items' geometry is laid out on the next turn; the rows follow it.
    QTimer::singleShot(0, this, &PromptListView::sync_rows);
    sync_rows();
}

void PromptListView::sync_rows()
{
    // If the factory or a show() leads back here, the nested call returns at once; a second pass
    // would change rows_ under the running loops and the reference they hold into it.
    if (syncing_ || !factory_) {
        return;
    }
    syncing_ = true;
    const int count = model_->rowCount();
    const int view_height = viewport()->height();
    // The first row whose rectangle reaches into the view.
    int low = 0;
    int high = count;
    // Rows lie top to bottom, so their bottom edges rise and can be searched by halves. With rows
    // 73 high and a scroll offset of 200, row 1 ends at -55 and row 2 at 18, so the first row is
    // 2.
    while (low < high) {
        const int mid = (low + high) / 2;
        if (visualRect(model_->index(mid)).bottom() < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    int first = low;
    int last = first - 1;
    // Starting one before `first` leaves an empty range when no row fits. In the same example a
    // view 400 high ends at row 8, whose top is 384; the margin then widens 2..8 to 1..9.
    while (last + 1 < count && visualRect(model_->index(last + 1)).top() < view_height) {
        ++last;
    }
    first = std::max(0, first - ROWS_AROUND);
    last = std::min(count - 1, last + ROWS_AROUND);

    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!*it || it.key() < first || it.key() > last) {
            if (*it) {
                (*it)->hide();
                free_.append(*it);
            }
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int row = first; row <= last && count > 0; ++row) {
        const QRect rect = visualRect(model_->index(row));
        if (!rect.isValid()) {
            continue;
        }
        QPointer<QWidget>& widget = rows_[row];
        if (!widget) {
            // The row's own former widget comes first, so it is updated in place. Otherwise the
            // newest spare is taken, skipping those destroyed in the meantime.
            QWidget* reuse = stale_.take(row).data();
            while (!reuse && !free_.isEmpty()) {
                reuse = free_.takeLast().data();
            }
            widget = factory_(model_->prompt_at(row), viewport(), reuse);
            if (reuse && widget != reuse) {
                reuse->deleteLater();
            }
            if (!widget) {
                rows_.remove(row);
                continue;
            }
        }
        if (widget->geometry() != rect) {
            widget->setGeometry(rect);
        }
        widget->show();
    }
    // What is left in stale_ belongs to rows that got no use of it, so it is hidden only now.
    for (const QPointer<QWidget>& stale : std::as_const(stale_)) {
        if (stale) {
            stale->hide();
            free_.append(stale);
        }
    }
    stale_.clear();
    // Spare rows beyond a screenful are not worth keeping.
    while (free_.size() > 2 * ROWS_AROUND + 4) {
        if (QWidget* spare = free_.takeFirst()) {
            spare->deleteLater();
        }
    }
    syncing_ = false;
}

void PromptListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    sync_rows();
}

void PromptListView::updateGeometries()
{
    QListView::updateGeometries();
    sync_rows();
}

void PromptListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    sync_rows();
}

void PromptListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    sync_rows();
}

}  // namespace zorv
