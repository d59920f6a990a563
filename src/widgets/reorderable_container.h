#pragma once

// The vertical list in which the user reorders rows by their drag handle:
// the converter's currency rows, the world-clock rows and the settings'
// title-tab rows. The dragged row moves live as the pointer crosses another
// row's middle; the owner hears of a new order once per drag.
//
// A row is any widget with a signal `drag_requested` (any arguments). Rows
// may offer the invokable methods `set_drag_active(bool)` and
// `set_drop_target(bool)`; they are called when present.

#include "reorder_base.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>

namespace zorv {

inline constexpr char CURRENCY_ROW_MIME[] = "application/x-currency-row";
inline constexpr char CLOCK_ROW_MIME[] = "application/x-clock-row";
inline constexpr char SETTINGS_TITLE_TAB_MIME[] = "application/x-settings-title-tab";

class ReorderableVBoxContainer final : public LiveReorderWidget
{
    Q_OBJECT
public:
    using PayloadFunction = std::function<QByteArray(QWidget* row)>;

    ReorderableVBoxContainer(const QString& mime_type, PayloadFunction payload, QWidget* parent = nullptr);

    QList<QWidget*> rows() const { return items_; }
    // Throws TypeError "row must expose drag_requested signal".
    void add_row_widget(QWidget* row);
    // Appends several rows with one layout pass; throws as add_row_widget,
    // before taking any of them, when one lacks the signal.
    void add_row_widgets(const QList<QWidget*>& rows);
    // Takes the row out and detaches it (no parent); the caller deletes it.
    void remove_row_widget(QWidget* row);
    // Runs a drag of one of the rows (called through its drag_requested).
    void start_drag(QWidget* row) override;

    void _update_drop_target(int y);
    void _clear_drop_target();
    QWidget* drop_target() const { return drop_target_; }
    QString mime_type() const { return mime_type_; }

signals:
    void order_changed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void announce_order() override;
    void drag_began(QWidget* row) override;
    void drag_ended(QWidget* row) override;
    void before_live_move() override;

private:
    QString mime_type_;
    PayloadFunction payload_;
    QPointer<QWidget> drop_target_;
};

}  // namespace zorv
