#pragma once

// One group of plan rows in the plans card: a header and below it a
// reorderable list of rows that opens and closes with a height animation.
// A rich header (the cost and debt tag groups) is a whole clickable row with
// the tag's dot, the title, the group's monthly sum and the period; it can
// be dragged to move the group and right-clicked for the group's menu. A
// simple header (income by settlement, cancelled plans) is a flat toggle.
// The section only shows and reports; the card stores what it reports.

#include <QAbstractAnimation>
#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace zorv {

class ReorderableList;

class CollapsibleHeaderRow final : public QFrame
{
    Q_OBJECT
public:
    explicit CollapsibleHeaderRow(QWidget* parent = nullptr);

signals:
    void header_clicked();
    void drag_requested();
    void menu_requested(const QPoint& global_pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint press_pos_;
    bool dragged_ = false;
};

class CollapsibleSection final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
public:
    static constexpr int ANIMATION_MS = 260;
    static constexpr int MAX_HEIGHT = 16777215;

    // A rich header exactly when `tag_key` is given (even empty).
    CollapsibleSection(const QString& title, QWidget* parent = nullptr,
        const std::optional<QString>& tag_key = std::nullopt, const QString& summary = {},
        const QString& lang = QStringLiteral("zh"), const QString& state_key = {});

    QString state_key() const { return state_key_; }
    QString tag_key() const { return tag_key_; }
    // The row list's key, so rows move only within their own section: the
    // state key, else the tag key, else the title.
    QString group_key() const;
    // What the column's group list reports: the tag key, else the state key, else the title.
    QString sort_key() const;
    bool has_rich_header() const { return header_ != nullptr; }

    bool is_expanded() const { return expanded_; }
    void set_expanded(bool expanded, bool animate = false, bool emit_signal = true);
    // Simple header only; a rich header keeps its title.
    void set_title(const QString& title);
    // Rich header only: a new title and summary for a section shown again.
    void set_header_texts(const QString& title, const QString& summary);

    void add_widget(QWidget* widget);
    // Many rows at once, laid out once.
    void add_widgets(const QList<QWidget*>& widgets);
    // The rows, out of the section and not deleted (see ReorderableList::take_widgets).
    QList<QWidget*> take_widgets();
    // The rows, out of the section, to be deleted next (see
    // ReorderableList::release_widgets).
    QList<QWidget*> release_rows();
    // Shows exactly these rows; those it showed and no longer does are
    // returned, not deleted (see ReorderableList::replace_widgets).
    QList<QWidget*> replace_widgets(const QList<QWidget*>& widgets);
    // Keeps the section at least `height` tall, its header and rows at the
    // top: room for rows still to come, so that the section, and what
    // holds it, does not grow with every few rows (0: as tall as it is).
    void keep_room(int height);
    void clear();
    // The rows made so far.
    int count() const;
    // Rows made only when they are first shown: `filler` runs once, just
    // before the row list first opens (at once when it is open already).
    // clear() drops a filler that has not run.
    void set_row_filler(std::function<void()> filler);
    bool has_row_filler() const { return bool(filler_); }

    ReorderableList* row_list() const { return list_; }
    CollapsibleHeaderRow* header_row() const { return header_; }
    QPushButton* toggle_button() const { return toggle_; }
    QLabel* title_label() const { return title_label_; }
    QLabel* summary_label() const { return summary_label_; }
    QLabel* period_label() const { return period_label_; }
    // The height animation while one runs, else null.
    QAbstractAnimation* animation() const { return animation_; }

signals:
    void drag_requested();
    void category_menu_requested(const QString& tag_key, const QPoint& global_pos);
    void expanded_changed(bool expanded);
    void items_reordered(const QStringList& sort_keys);

private:
    void restyle_header();
    void show_rich_title();
    void update_toggle_text();
    void show_rows(bool expand, bool animate);
    void stop_animation();
    void lift_height_limits();
    int target_height();
    void run_height_animation(int from, int to, bool hide_at_end);

    QString title_;
    QString tag_key_;
    QString state_key_;
    bool expanded_ = false;
    CollapsibleHeaderRow* header_ = nullptr;
    QLabel* title_label_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QLabel* period_label_ = nullptr;
    QPushButton* toggle_ = nullptr;
    ReorderableList* list_ = nullptr;
    QPointer<QAbstractAnimation> animation_;
    std::function<void()> filler_;
    std::optional<bool> styled_expanded_;
};

}  // namespace zorv
