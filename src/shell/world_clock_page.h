#pragma once

// The clock tab: one ClockRow per chosen city in the user's order, reordered
// by drag and drop, refreshed every 10 seconds, with the 12/24-hour switch
// and the add/remove requests that come from the settings. The page keeps
// the city list; the main window saves it when the page reports a change.
// The rows are made when the page is first shown (or first asked for), so a
// start on another tab does not pay for 57 clocks.

#include "widgets/ui_texts.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace zorv {

class ClockRow;
class ReorderableVBoxContainer;

inline constexpr int CLOCK_REFRESH_INTERVAL_MS = 10000;

class WorldClockPage final : public QWidget
{
    Q_OBJECT

public:
    WorldClockPage(const QStringList& city_ids, bool use_12h, const QString& lang, const Translator& translator,
        QWidget* parent = nullptr);

    // Rebuilds every row from the city list.
    void _populate_clocks();
    // Creates, refreshes and appends one row; the city list is not touched.
    ClockRow* _add_clock_row(const QString& city_id);
    // A row's own removal: its city leaves the list; reports `changed`.
    void _remove_clock_row(ClockRow* row);
    // The list follows the rows' new order; reports `changed`.
    void _on_clocks_reordered();
    void _update_all_clocks();
    // Every row in the given form, refreshed at once; reports `changed`.
    void apply_use_12h(bool use_12h);
    // From the settings: false (and nothing changes) when the id is already listed.
    bool add_city(const QString& city_id);
    // From the settings: removes the first occurrence and its first row; false when not listed.
    bool remove_city(const QString& city_id);
    // Another list of cities as a whole (a synced state file); nothing when it is the same.
    void set_city_ids(const QStringList& city_ids);
    // Titles, tooltips and every row in the new language.
    void retranslate(const QString& lang, const Translator& translator);
    // Starts the 10-second refresh (runs for the life of the page).
    void start_timer();

    QStringList city_ids() const { return city_ids_; }
    bool use_12h() const { return use_12h_; }
    // The rows, made now if they do not exist yet.
    QList<ClockRow*> rows();
    bool has_rows() const { return populated_; }
    QTimer* clock_timer() const { return timer_; }
    ReorderableVBoxContainer* container() const { return container_; }

    QLabel* section_title = nullptr;
    QPushButton* add_button = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

signals:
    // The city list or the format changed: the owner saves.
    void changed();
    // The "+" button: the owner opens the settings at the clock tab.
    void add_city_clicked();

private:
    void take_out(ClockRow* row);
    void ensure_rows();

    QStringList city_ids_;
    bool use_12h_ = false;
    QString lang_;
    Translator translator_;
    QList<ClockRow*> rows_;
    ReorderableVBoxContainer* container_ = nullptr;
    QTimer* timer_ = nullptr;
    bool populated_ = false;
};

}  // namespace zorv
