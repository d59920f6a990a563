#pragma once

// One card of the currency converter: drag handle, flag, code and name, a
// searchable currency picker and the amount field. The row converts
// nothing; it shows its currency, takes text and tells its owner what
// happened. While it is the active row its border pulses green; while the
// rate source has no rate for its currency the border is a steady red.

#include "core/constants.h"
#include "widgets/ui_texts.h"

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QVariantAnimation;

namespace zorv {

class DragHandleButton;
class FocusLineEdit;
class SearchableCurrencyPicker;

struct RowPalette
{
    QColor amount_background;
    QColor name_text;
};

class CurrencyRow final : public QFrame
{
    Q_OBJECT

public:
    static const RowPalette ACTIVE_PALETTE;
    static const RowPalette PASSIVE_PALETTE;
    static constexpr double BLINK_MIN_ALPHA = 0.2;
    static constexpr int BLINK_CYCLE_MS = 1280;

    CurrencyRow(const QString& code, const QString& amount, const CurrencyCatalog& catalog, QWidget* parent = nullptr);

    // Starts rendering the flags rows of these codes show, on worker threads,
    // so that making the rows does not wait for them.
    static void prefetch_flags(const QStringList& codes);
    // The style-sheet rules of the rows' code, name and amount (passive and
    // active), for the style sheet of the window that holds them.
    static QString style_rules();

    // The picker's current code, else the stored one.
    QString code() const;
    void set_language_tooltips(const Translator& translator);
    // Replaces the catalog and the picker's options; the row keeps its code.
    void set_catalog(const CurrencyCatalog& catalog);
    void set_active(bool active);
    void set_rate_missing(bool missing, const QString& tooltip = {});
    // Writes a converted amount without any signal, keeping the caret where it can.
    void set_amount_text(const QString& text);

    bool is_active() const { return active_; }
    bool is_rate_missing() const { return rate_missing_; }
    double blink_alpha() const { return blink_alpha_; }
    bool is_blinking() const;
    QString clear_action_text() const { return clear_action_text_; }
    // The border colour painted now (alpha 0: none).
    QColor border_color() const;

    DragHandleButton* handle_button = nullptr;
    QLabel* flag_label = nullptr;
    QLabel* code_label = nullptr;
    QLabel* name_label = nullptr;
    SearchableCurrencyPicker* currency_picker = nullptr;
    FocusLineEdit* amount_edit = nullptr;

signals:
    void amount_edited(zorv::CurrencyRow* row);
    void focus_requested(zorv::CurrencyRow* row);
    void currency_changed(zorv::CurrencyRow* row);
    void remove_requested(zorv::CurrencyRow* row);
    void drag_requested(zorv::CurrencyRow* row);

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void on_picker_changed();
    void on_blink(const QVariant& value);
    void apply_palette(const RowPalette& palette);
    void show_current_code();
    void apply_flag();

    CurrencyCatalog catalog_;
    QString current_code_;
    bool active_ = false;
    bool rate_missing_ = false;
    double blink_alpha_ = BLINK_MIN_ALPHA;
    QString clear_action_text_ = QStringLiteral("清除这个货币卡片");
    QVariantAnimation* blink_ = nullptr;
    QString applied_flag_code_;  // the flag on the label, and at which pixel ratio
    qreal applied_flag_ratio_ = 0;
    const RowPalette* applied_palette_ = nullptr;  // style sheets are set only when the palette changes
    bool options_built_ = false;
};

}  // namespace zorv
