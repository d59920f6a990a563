#pragma once

// The page's prompt list: a list view over the prompts a search found, with
// a row widget only for the rows in view (and a few around them), so a list
// of ten thousand prompts costs what its visible rows cost.

#include "core/prompt_library/prompt_records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <functional>

namespace zorv {

// The rows of the list: positions in the library's prompts (what a search
// found) and the ids the library held at its positions then (a list the
// store shares, so a new search copies no id). A row whose position no
// longer holds its prompt (another writer changed the library and the page
// has not refreshed yet) finds it by id.
class PromptListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int PromptIdRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    // `library_ids`: the id of each prompt of `library`, by position.
    void set_results(const QList<PromptItem>* library, QStringList library_ids, QList<qsizetype> positions);
    void set_row_height(int height);
    int row_height() const { return row_height_; }
    // The prompt of a row as the library holds it now (empty when gone).
    PromptItem prompt_at(int row) const;
    const QString& id_at(int row) const { return library_ids_[positions_[row]]; }
    QStringList ids() const;
    // -1 when the prompt is not listed.
    int row_of(const QString& prompt_id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const QList<PromptItem>* library_ = nullptr;
    QStringList library_ids_;
    QList<qsizetype> positions_;
    int row_height_ = 73;
};

class PromptListView final : public QListView
{
    Q_OBJECT

public:
    // Makes the widget of a row, or shows the prompt in `reuse` (a widget
    // the factory made before that is free now) and returns it.
    using RowFactory = std::function<QWidget*(const PromptItem& prompt, QWidget* parent, QWidget* reuse)>;

    explicit PromptListView(QWidget* parent = nullptr);

    PromptListModel* prompt_model() const { return model_; }
    void set_row_factory(RowFactory factory);
    // The widget of a row, when the row is in view (or near it).
    QWidget* row_widget(int row) const;
    QList<int> rows_with_widgets() const;
    // Shows the rows in view afresh (their widgets are reused).
    void rebuild_rows();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sync_rows();

    PromptListModel* model_ = nullptr;
    RowFactory factory_;
    QHash<int, QPointer<QWidget>> rows_;
    QHash<int, QPointer<QWidget>> stale_;  // shown, still showing the row's prompt before the last rebuild
    QList<QPointer<QWidget>> free_;  // hidden, for the next rows that come into view
    bool syncing_ = false;
};

}  // namespace zorv
