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

class PromptListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int PromptIdRole = Qt::UserRole;

    using QAbstractListModel::QAbstractListModel;

    void set_prompts(QList<PromptItem> prompts);
    void set_row_height(int height);
    int row_height() const { return row_height_; }
    const QList<PromptItem>& prompts() const { return prompts_; }
    const PromptItem& prompt_at(int row) const { return prompts_[row]; }
    // -1 when the prompt is not listed.
    int row_of(const QString& prompt_id) const;
    // Replaces the listed copy of a prompt (a changed favourite) in place.
    void replace_prompt(const PromptItem& prompt);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<PromptItem> prompts_;
    mutable QHash<QString, int> rows_;  // built on first look-up after a change
    int row_height_ = 73;
};

class PromptListView final : public QListView
{
    Q_OBJECT

public:
    using RowFactory = std::function<QWidget*(const PromptItem& prompt, QWidget* parent)>;

    explicit PromptListView(QWidget* parent = nullptr);

    PromptListModel* prompt_model() const { return model_; }
    void set_row_factory(RowFactory factory);
    // The widget of a row, when the row is in view (or near it).
    QWidget* row_widget(int row) const;
    QList<int> rows_with_widgets() const;
    // Drops every row widget and makes those in view again.
    void rebuild_rows();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sync_rows();
    void drop_rows();

    PromptListModel* model_ = nullptr;
    RowFactory factory_;
    QHash<int, QPointer<QWidget>> rows_;
    bool syncing_ = false;
};

}  // namespace zorv
