#pragma once

// The dashboard's small live converter: up to four rows, each a currency's
// flag, code and amount. The row last focused or typed in is the base; every
// other row shows its amount converted through the latest rates. The gear
// button picks the currencies shown.

#include "dashboard_cards.h"

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zorv {

class FocusLineEdit;
class SearchableCurrencyPicker;

inline constexpr int MINI_RATE_MAX_ROWS = 4;

// One currency of the card.
class MiniRow final : public QFrame
{
    Q_OBJECT
public:
    MiniRow(const QString& code, const QString& amount, QWidget* parent = nullptr);

    QString code() const { return code_; }
    QString amount_text() const;
    // Sets the text as the program does: no amount_edited.
    void set_amount_text(const QString& text);
    void set_active(bool active);
    bool is_active() const { return active_; }

    FocusLineEdit* amount_edit() const { return amount_edit_; }
    QLabel* flag_label() const { return flag_; }
    QLabel* code_label() const { return code_label_; }

signals:
    // The user typed or pasted.
    void amount_edited(MiniRow* row);
    void focused(MiniRow* row);

private:
    // Widens the amount field to its whole text, so no leading digit scrolls out of view.
    void fit_amount_field();

    QString code_;
    bool active_ = false;
    QLabel* flag_ = nullptr;
    QLabel* code_label_ = nullptr;
    FocusLineEdit* amount_edit_ = nullptr;
};

// The gear button's dialog: one picker per currency shown when it opens, so
// it can change currencies and, by repeated choices, show fewer, but never
// add a row.
class CurrencyConfigDialog final : public QDialog
{
    Q_OBJECT
public:
    CurrencyConfigDialog(const QStringList& currencies, const QString& lang, QWidget* parent = nullptr);

    QList<SearchableCurrencyPicker*> pickers() const { return pickers_; }
    QPushButton* ok_button() const { return ok_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    // The currencies chosen, each once, in picker order; unset when the
    // dialog was not confirmed or nothing was chosen.
    std::optional<QStringList> chosen() const { return chosen_; }

    // OK: collect the choices and accept.
    void _confirm();

private:
    QList<SearchableCurrencyPicker*> pickers_;
    QPushButton* ok_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    std::optional<QStringList> chosen_;
};

class MiniRateCard final : public MiniRateCardBase
{
    Q_OBJECT
public:
    // Runs the dialog and returns whether it was accepted (QDialog::exec by
    // default); tests play the user's part instead.
    using DialogRunner = std::function<bool(CurrencyConfigDialog& dialog)>;

    explicit MiniRateCard(QWidget* parent = nullptr);

    void set_currencies(const QStringList& currencies, const QMap<QString, QString>& amounts) override;
    void set_snapshot(const std::optional<ExchangeSnapshot>& snapshot) override;
    void set_decimal_places(int places) override;
    void set_translations(const Translator& t, const QString& lang) override;
    QMap<QString, QString> get_amounts() const override;
    int get_active_index() const override;

    void set_dialog_runner(DialogRunner runner) { runner_ = std::move(runner); }
    // The gear button.
    void _open_config();
    void _recalculate();

    QStringList currencies() const { return currencies_; }
    QList<MiniRow*> rows() const { return rows_; }
    MiniRow* active_row() const { return active_row_; }
    int decimal_places() const { return dp_; }
    QString language() const { return lang_; }
    QLabel* title_label() const { return title_; }
    QPushButton* gear_button() const { return gear_button_; }

private:
    void _build_rows(const QMap<QString, QString>* amounts);
    void _make_active(MiniRow* row);

    QStringList currencies_;
    QList<MiniRow*> rows_;
    QPointer<MiniRow> active_row_;
    std::optional<ExchangeSnapshot> snapshot_;
    int dp_ = 2;
    QString lang_ = QStringLiteral("zh");
    DialogRunner runner_;

    QLabel* title_ = nullptr;
    QPushButton* gear_button_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
};

}  // namespace zorv
