#pragma once

// The program's own picker in place of a combo box: a field that shows the
// current option and, when clicked, opens a popup with a search field above
// a filtered list.

#include <QFrame>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zorv {

// One choice: its code (what the caller stores), its label (what the user
// sees and searches) and an optional icon (a null pixmap for none).
struct PickerOption
{
    QString code;
    QString label;
    QPixmap icon;
    // Renders the icon when it is first shown, in place of `icon`; keeps
    // the pixmaps of options nobody opens from being made.
    std::function<QPixmap()> icon_loader = {};

    bool has_icon() const { return !icon.isNull() || bool(icon_loader); }
    QPixmap shown_icon() const { return icon.isNull() && icon_loader ? icon_loader() : icon; }
};

// The popup: a search field over the list of entries; emits the code of the
// entry the user picks and closes. It deletes itself when it closes.
class FilterListPopup final : public QFrame
{
    Q_OBJECT
public:
    explicit FilterListPopup(QWidget* parent = nullptr);
    ~FilterListPopup() override;

    void set_search_placeholder(const QString& text);
    void set_entries(const QList<PickerOption>& entries);
    // Places the popup below `anchor_global_top_left`, at least 200 px wide,
    // kept inside the available area of the anchor's screen, and shows it
    // with the focus in the search field.
    void popup_at(const QPoint& anchor_global_top_left, int width, int max_height = 360);

    QLineEdit* search_field() const { return search_; }
    QListWidget* list() const { return list_; }
    // The codes of the entries the current search text leaves visible.
    QStringList visible_codes() const;

signals:
    void picked(const QString& code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_filter(const QString& text);
    void pick(const QString& code);
    // Moves the highlight to the next (step 1) or previous (step -1) entry the search leaves visible.
    void move_highlight(int step);
    // Enter in the search field: picks the highlighted entry, else the first match of a search.
    void pick_highlighted();

    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
    bool filtering_app_ = false;
};

class SearchableOptionPicker : public QWidget
{
    Q_OBJECT
public:
    explicit SearchableOptionPicker(bool compact, QWidget* parent = nullptr, bool compact_open_button = true);
    ~SearchableOptionPicker() override;

    // Replaces the options and selects `current_code` when it is among them,
    // else the first option, else nothing. Never emits.
    void set_options(const QList<PickerOption>& options, const QString& current_code = {});
    // Placeholder of the search field of the popups opened from now on.
    void set_search_placeholder(const QString& text);
    QString search_placeholder() const { return search_placeholder_; }

    // The current code, or an invalid value when there are no options.
    QVariant currentData(int role = Qt::UserRole) const;
    QString current_code() const { return current_code_; }
    int findData(const QVariant& data) const;
    void setCurrentIndex(int index);
    int currentIndex() const;
    int count() const { return int(options_.size()); }
    void clear();
    QList<PickerOption> options() const { return options_; }
    // The label of a code: its first option's label, else the code.
    QString label_of(const QString& code) const;

    // Mutes currentIndexChanged only (every other signal keeps working) and
    // returns the previous state, as QObject::blockSignals does for all.
    bool blockSignals(bool block);
    bool is_muted() const { return muted_; }

    bool is_compact() const { return compact_; }
    // Opens the popup (nothing without options); a popup still open is closed first.
    void open_popup();
    FilterListPopup* popup() const { return popup_; }

    QLabel* compact_display() const { return compact_display_; }
    QLineEdit* wide_display() const { return wide_display_; }
    QLabel* icon_label() const { return icon_label_; }
    QPushButton* open_button() const { return open_button_; }

signals:
    void currentIndexChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void select_code(const QString& code);
    void refresh_display();

    bool compact_;
    bool compact_open_button_;
    QList<PickerOption> options_;
    QString current_code_;
    bool has_current_ = false;
    bool muted_ = false;
    bool has_icons_ = false;
    QString search_placeholder_;
    QPointer<FilterListPopup> popup_;

    QLabel* compact_display_ = nullptr;
    QLineEdit* wide_display_ = nullptr;
    QLabel* icon_label_ = nullptr;
    QPushButton* open_button_ = nullptr;
};

// A picker filled with every currency in picker order, each labelled
// "CODE  中文名" (else the English name, else the code) with its flag; USD
// is current. Users that need localised labels call set_options.
class SearchableCurrencyPicker final : public SearchableOptionPicker
{
    Q_OBJECT
public:
    explicit SearchableCurrencyPicker(bool compact, QWidget* parent = nullptr, bool compact_open_button = true);
    // A picker that starts with the caller's options instead of the preloaded ones.
    SearchableCurrencyPicker(const QList<PickerOption>& options, const QString& current_code, bool compact,
        QWidget* parent = nullptr, bool compact_open_button = true);

    // The picker's preloaded options: one per code of currency_codes_for_picker.
    static QList<PickerOption> default_currency_options();
};

}  // namespace zorv
