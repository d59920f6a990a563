/*
 * Shows one amount per currency and keeps the amounts equivalent under the current exchange
 * snapshot. One row is active: its text is the input, and the other rows are computed from it
 * whenever it is edited, another row gains focus, or the snapshot, precision or currency list
 * changes. Only user edits trigger a recalculation, so the texts written by the card do not feed
 * back into it. Changing the currencies replaces all the row widgets, with amounts carried over by
 * currency code. The configuration dialog only collects a choice; the card applies it and then
 * announces it.
 */
#include "mini_rate_card.h"

#include "card_drag_proxy.h"
#include "compat/text_util.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/subscription_item.h"
#include "core/flags.h"
#include "widgets/focus_line_edit.h"
#include "widgets/look.h"
#include "widgets/numeric_font.h"
#include "widgets/searchable_pickers.h"
#include "widgets/stay_on_top.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace zorv {

namespace {

// Both sheets use a border of the same width, so switching between them does not move the row's
// contents.
constexpr char ROW_ACTIVE_SHEET[]
    = "QFrame#MiniRow { border: 1px solid rgba(74,222,128,0.7); border-radius: 8px; background: #222; }";
constexpr char ROW_PLAIN_SHEET[]
    = "QFrame#MiniRow { border: 1px solid #2a2a2a; border-radius: 8px; background: #1c1c1c; }";

// Only the exact code "zh" selects the Chinese text. Both literals are read as UTF-8.
QString zh_or_en(const QString& lang, const char* zh, const char* en)
{
    return lang == QLatin1String("zh") ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QStringList default_currencies()
{
    QStringList codes;
    // The length is passed explicitly, so the conversion does not depend on a terminating zero.
    for (const auto code : DEFAULT_MINI_RATE_CURRENCIES)
        codes << QString::fromLatin1(code.data(), qsizetype(code.size()));
    return codes;
}

}  // namespace

// ---- MiniRow

MiniRow::MiniRow(const QString& code, const QString& amount, QWidget* parent)
    : QFrame(parent)
    , code_(code)
{
    setObjectName(QStringLiteral("MiniRow"));
    setStyleSheet(QString::fromLatin1(ROW_PLAIN_SHEET));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(5);

    flag_ = new QLabel(this);
    flag_->setFixedSize(26, 20);
    flag_->setAlignment(Qt::AlignCenter);
    // Without a flag image the label stays empty but keeps its fixed size, so the currency codes
    // still line up.
    const QPixmap flag = get_currency_flag_pixmap(code, QSize(26, 20), devicePixelRatioF());
    if (!flag.isNull())
        flag_->setPixmap(flag);

    code_label_ = new QLabel(code, this);
    code_label_->setTextFormat(Qt::PlainText);
    code_label_->setFixedWidth(38);
    code_label_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 700; color: #d8d6d2;"));

    amount_edit_ = new FocusLineEdit(this);
    amount_edit_->setObjectName(QStringLiteral("MiniRateAmount"));
    amount_edit_->setText(amount);
    amount_edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amount_edit_->setMinimumHeight(28);
    amount_edit_->setStyleSheet(QStringLiteral("QLineEdit { min-height: 28px; border-radius: 8px; padding: 0px 8px; "
                                               "selection-color: #101010; "
                                               "selection-background-color: rgb(74, 222, 128); }"));
    // The font has to be set before fit_amount_field() runs, because that method measures the text
    // with it.
    apply_numeric_font(amount_edit_, 12, QFont::DemiBold);
    connect(amount_edit_, &QLineEdit::textChanged, this, &MiniRow::fit_amount_field);
    // The initial text was set before the connection above existed, so the first fit is done by
    // hand.
    fit_amount_field();
    // Uses textEdited rather than textChanged: a row filled in by the card must not report itself
    // as edited, or it would become the active row.
    connect(amount_edit_, &QLineEdit::textEdited, this, [this] { emit amount_edited(this); });
    connect(amount_edit_, &FocusLineEdit::focused, this, [this] { emit focused(this); });

    layout->addWidget(flag_);
    layout->addWidget(code_label_);
    layout->addStretch();
    layout->addWidget(amount_edit_);
}

// Sets the field's minimum width from its text, within limits. The chrome adds 26 px, so a 30 px
// text gives 74, a 100 px text 126 and a 300 px text 266, the upper limit.
void MiniRow::fit_amount_field()
{
    // The style sheet's padding (8 px a side), the field's own margins and the caret.
    constexpr int FIELD_CHROME = 2 * 8 + 2 * 2 + 2 * 2 + 2;
    constexpr int SHORTEST_TEXT = 48;
    constexpr int WIDEST_TEXT = 240;
    const QString text = amount_edit_->text();
    const int wanted = amount_edit_->fontMetrics().horizontalAdvance(text);
    amount_edit_->setMinimumWidth(std::clamp(wanted, SHORTEST_TEXT, WIDEST_TEXT) + FIELD_CHROME);
    // An amount longer than even the widest field shows whole in its tooltip.
    amount_edit_->setToolTip(wanted > WIDEST_TEXT ? text : QString());
    // An unfocused field goes back to its start so that a long amount shows its leading digits.
    // While the user is typing, the cursor must stay where it is.
    if (!amount_edit_->hasFocus())
        amount_edit_->setCursorPosition(0);
}

QString MiniRow::amount_text() const
{
    return amount_edit_->text();
}

void MiniRow::set_amount_text(const QString& text)
{
    // Setting an equal text again would move the cursor for nothing.
    if (amount_edit_->text() == text)
        return;
    amount_edit_->setText(text);  // textEdited only follows the user's edits
}

void MiniRow::set_active(bool active)
{
    // Skips the style sheet change, which would make Qt restyle the row, when nothing changes.
    if (active == active_)
        return;
    active_ = active;
    setStyleSheet(QString::fromLatin1(active ? ROW_ACTIVE_SHEET : ROW_PLAIN_SHEET));
}

// ---- CurrencyConfigDialog

CurrencyConfigDialog::CurrencyConfigDialog(const QStringList& currencies, const QString& lang, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CurrencyConfigDialog"));
    _inherit_stay_on_top_from_parent(this, parent);
    setWindowTitle(zh_or_en(lang, "配置汇率货币", "Configure Currencies"));
    setMinimumWidth(300);
    setStyleSheet(QString::fromLatin1(WINDOW_STYLESHEET)
        + QStringLiteral("QDialog#CurrencyConfigDialog { background: #1f1f1f; border: 1px solid #2a2a2a; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* hint = new QLabel(
        zh_or_en(lang, "选择最多 4 种货币显示在仪表盘", "Choose up to 4 currencies for the dashboard"), this);
    hint->setStyleSheet(QStringLiteral("color: #9e9e9e; font-size: 11px;"));
    layout->addWidget(hint);

    // Currencies beyond the row limit get no picker.
    const QStringList shown = currencies.mid(0, MINI_RATE_MAX_ROWS);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        auto* line = new QHBoxLayout;
        auto* number = new QLabel(QStringLiteral("#%1").arg(i + 1), this);
        number->setFixedWidth(24);
        number->setStyleSheet(QStringLiteral("color: #777; font-size: 11px;"));
        auto* picker = new SearchableCurrencyPicker(false, this);
        // A currency the picker does not list leaves it on its default.
        const int index = picker->findData(shown[i]);
        if (index >= 0)
            picker->setCurrentIndex(index);
        line->addWidget(number);
        line->addWidget(picker, 1);
        layout->addLayout(line);
        pickers_ << picker;
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_button_ = new QPushButton(zh_or_en(lang, "取消", "Cancel"), this);
    cancel_button_->setObjectName(QStringLiteral("DialogButton"));
    ok_button_ = new QPushButton(zh_or_en(lang, "确定", "OK"), this);
    ok_button_->setObjectName(QStringLiteral("DialogPrimaryButton"));
    // Makes the Enter key confirm the dialog.
    ok_button_->setDefault(true);
    buttons->addWidget(cancel_button_);
    buttons->addWidget(ok_button_);
    layout->addLayout(buttons);
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_button_, &QPushButton::clicked, this, &CurrencyConfigDialog::_confirm);
}

// Collects the codes in picker order, leaving out empty ones and repeats: USD, EUR, USD, JPY
// becomes USD, EUR, JPY.
void CurrencyConfigDialog::_confirm()
{
    QStringList codes;
    for (const SearchableCurrencyPicker* picker : std::as_const(pickers_)) {
        const QString code = picker->current_code();
        if (!code.isEmpty() && !codes.contains(code))
            codes << code;
    }
    // With no code at all the choice stays unset although the dialog is accepted; _open_config()
    // then changes nothing, just as after a cancel.
    chosen_.reset();
    if (!codes.isEmpty())
        chosen_ = codes;
    accept();
}

// ---- MiniRateCard

MiniRateCard::MiniRateCard(QWidget* parent)
    : MiniRateCardBase(parent)
    , currencies_(default_currencies())
{
    setObjectName(QStringLiteral("RowsCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 10);
    outer->setSpacing(5);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("SectionTitle"));
    gear_button_ = new QPushButton(QStringLiteral("⚙"), this);
    gear_button_->setObjectName(QStringLiteral("InlineRefreshButton"));
    gear_button_->setFixedSize(22, 22);
    gear_button_->setFocusPolicy(Qt::NoFocus);
    // Holds until set_translations() supplies a translated text.
    gear_button_->setToolTip(QString::fromUtf8("配置货币"));
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(gear_button_);
    outer->addLayout(header);

    rows_layout_ = new QVBoxLayout;
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(3);
    outer->addLayout(rows_layout_);

    connect(gear_button_, &QPushButton::clicked, this, &MiniRateCard::_open_config);
    // Without earlier amounts each row starts at "1". Nothing is converted yet, since no snapshot
    // has been set.
    _build_rows(nullptr);
    new CardDragProxy(this, [this] { emit drag_requested(); });
}

// Replaces the rows with one for each entry of currencies_, in that order. The amounts may be
// null, and a code they lack starts at "1". Callers recalculate afterwards, because this method
// converts nothing.
void MiniRateCard::_build_rows(const QMap<QString, QString>* amounts)
{
    for (MiniRow* old : std::as_const(rows_)) {
        // Deletion waits for the event loop, so the old row is hidden first; otherwise it would
        // stay visible beside the new ones until then.
        old->hide();
        old->deleteLater();
    }
    rows_.clear();
    // The old row still exists at this point, so the pointer must be cleared by hand, or
    // _make_active() would restyle a row that is on its way out.
    active_row_ = nullptr;
    for (const QString& code : std::as_const(currencies_)) {
        const QString amount = amounts && amounts->contains(code) ? amounts->value(code) : QStringLiteral("1");
        auto* row = new MiniRow(code, amount, this);
        connect(row, &MiniRow::amount_edited, this, [this](MiniRow* edited) {
            _make_active(edited);
            _recalculate();
        });
        // Focus alone makes a row the input. Its displayed text becomes the new base, not the more
        // precise value that text was formatted from.
        connect(row, &MiniRow::focused, this, [this](MiniRow* focused) {
            _make_active(focused);
            _recalculate();
        });
        rows_layout_->addWidget(row);
        rows_ << row;
    }
    // An empty currency list leaves no active row, and _recalculate() then returns at once.
    if (!rows_.isEmpty())
        _make_active(rows_.first());
}

// Keeps at most one row highlighted by switching the old one off before the new one on. A null row
// just clears the highlight.
void MiniRateCard::_make_active(MiniRow* row)
{
    if (active_row_ == row)
        return;
    if (active_row_)
        active_row_->set_active(false);
    active_row_ = row;
    if (row)
        row->set_active(true);
}

// Applies a currency list and makes its first row active. The list is cut to the row limit before
// blanks are dropped, so a blank entry uses up a place: with a limit of 4, USD, blank, EUR, JPY,
// GBP gives USD, EUR, JPY. The method does not emit currencies_changed; that signal follows only a
// choice made in the dialog.
void MiniRateCard::set_currencies(const QStringList& currencies, const QMap<QString, QString>& amounts)
{
    QStringList kept;
    for (const QString& code : currencies.mid(0, MINI_RATE_MAX_ROWS)) {
        const QString trimmed = trim_unicode(code);
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    currencies_ = kept;
    _build_rows(&amounts);
    _recalculate();
}

// Without a snapshot the rows keep their present texts.
void MiniRateCard::set_snapshot(const std::optional<ExchangeSnapshot>& snapshot)
{
    snapshot_ = snapshot;
    _recalculate();
}

void MiniRateCard::set_decimal_places(int places)
{
    // Stored as given; _recalculate() limits it to 1 to 8, so 0 still shows one decimal place.
    dp_ = places;
    _recalculate();
}

void MiniRateCard::set_translations(const Translator& t, const QString& lang)
{
    // The language is stored even when the translator is empty, because the configuration dialog
    // reads it on opening.
    lang_ = lang;
    if (t) {
        title_->setText(t(QStringLiteral("dashboard_mini_rate")));
        gear_button_->setToolTip(t(QStringLiteral("dashboard_cfg_currencies")));
    }
}

// Returns the texts as displayed, keyed by code, in the form set_currencies() takes them back.
QMap<QString, QString> MiniRateCard::get_amounts() const
{
    QMap<QString, QString> amounts;
    for (const MiniRow* row : rows_)
        amounts.insert(row->code(), row->amount_text());
    return amounts;
}

int MiniRateCard::get_active_index() const
{
    // With no active row the result is 0, the same as for the first row.
    const qsizetype index = active_row_ ? rows_.indexOf(active_row_.data()) : -1;
    return index < 0 ? 0 : int(index);
}

// Rewrites each inactive row from the active one, going through the euro rates. If the active
// row's rate is 1.10 and another's is 7.70, an amount of 10 becomes 10 * 7.70 / 1.10 = 70. Without
// an active row, a snapshot, a readable amount or a usable base rate, no row changes.
void MiniRateCard::_recalculate()
{
    if (!active_row_ || !snapshot_)
        return;
    try {
        const std::optional<double> base = _parse_amt(active_row_->amount_text());
        if (!base || !std::isfinite(*base))
            return;
        const std::optional<double> base_rate = snapshot_->eur_rates.rate(active_row_->code());
        // This rate is the divisor below, so zero has to be ruled out here.
        if (!base_rate || *base_rate == 0.0 || !std::isfinite(*base_rate))
            return;
        const int places = std::clamp(dp_, 1, 8);
        for (MiniRow* row : std::as_const(rows_)) {
            // The active row keeps exactly what the user typed, without reformatting.
            if (row == active_row_)
                continue;
            const std::optional<double> rate = snapshot_->eur_rates.rate(row->code());
            // A currency without a rate keeps its old text while the rest are still updated.
            if (!rate || *rate == 0.0)
                continue;
            const double value = *base * *rate / *base_rate;
            // Too large to write (1e308 typed): the row keeps its text.
            if (!std::isfinite(value))
                continue;
            row->set_amount_text(_fmt(value, places));
        }
    } catch (...) {
        // Rows keep what they show at this moment.
    }
}

// Runs the dialog and applies its result; a cancel or an empty choice leaves the card as it was.
void MiniRateCard::_open_config()
{
    CurrencyConfigDialog dialog(currencies_, lang_, this);
    const bool accepted = runner_ ? runner_(dialog) : dialog.exec() == QDialog::Accepted;
    const std::optional<QStringList> chosen = dialog.chosen();
    if (!accepted || !chosen)
        return;
    // Must be read before set_currencies() replaces the rows. If CNY showed 36 and the user
    // chooses CNY and JPY, CNY keeps 36 and becomes the active row, while JPY starts at "1" and is
    // then converted if rates are available.
    const QMap<QString, QString> amounts = get_amounts();
    set_currencies(*chosen, amounts);
    // Emitted last, so a handler that asks the card for its amounts or active index already sees
    // the new rows. It is emitted even when the choice equals the previous one.
    emit currencies_changed(*chosen);
}

}  // namespace zorv
