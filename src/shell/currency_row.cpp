/*
 * Builds one currency row, with a picker, an editable amount and a border that shows its state,
 * and reports the user's actions through signals carrying the row. current_code_ is the centre:
 * the picker changes it, and the code, name and flag labels are written from it. The active and
 * rate-missing flags together decide whether the border blinks green, stands red or is not drawn.
 * Colours inside the row come from the window's style sheet, which needs the text of
 * style_rules(), while the card and border are painted here.
 */
#include "shell/currency_row.h"

#include "core/flags.h"
#include "widgets/card_shadow.h"
#include "widgets/drag_handle_button.h"
#include "widgets/focus_line_edit.h"
#include "widgets/numeric_font.h"
#include "widgets/searchable_pickers.h"
#include "widgets/shell_helpers.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace zorv {

// apply_palette() tells these two apart by address, so callers have to pass these objects
// themselves, not copies of them.
const RowPalette CurrencyRow::ACTIVE_PALETTE {QColor(0x2b, 0x2b, 0x2b), QColor(0xb4, 0xb4, 0xb4)};
const RowPalette CurrencyRow::PASSIVE_PALETTE {QColor(0x25, 0x25, 0x25), QColor(0x8d, 0x8d, 0x8d)};

namespace {

// The flag label's image, drawn at twice its size for sharp scaling.
constexpr QSize CURRENCY_FLAG_SOURCE_SIZE(68, 52);
// The picker's option icons: the size and pixel ratio the picker itself
// uses, so every picker shares one rendered set.
constexpr QSize PICKER_FLAG_SIZE(24, 18);
constexpr qreal PICKER_FLAG_RATIO = 2.0;

}  // namespace

// Asks for the same size as apply_flag(), so what is fetched ahead is what the rows request later.
// The smaller picker flags are not covered.
void CurrencyRow::prefetch_flags(const QStringList& codes)
{
    prefetch_currency_flag_pixmaps(codes, CURRENCY_FLAG_SOURCE_SIZE);
}

// The calls at the end rely on everything before them: set_catalog() writes to the labels and the
// picker, and set_active() needs the animation, the amount field and the name label.
CurrencyRow::CurrencyRow(const QString& code, const QString& amount, const CurrencyCatalog& catalog, QWidget* parent)
    : QFrame(parent)
    , catalog_(catalog)
    , current_code_(code)
{
    setObjectName(QStringLiteral("CurrencyRow"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);

    handle_button = new DragHandleButton(this);
    connect(handle_button, &DragHandleButton::drag_requested, this, [this] { emit drag_requested(this); });
    layout->addWidget(handle_button);

    flag_label = new QLabel(this);
    flag_label->setFixedSize(34, 26);
    flag_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(flag_label);

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    code_label = new QLabel(this);
    code_label->setObjectName(QStringLiteral("CurrencyCode"));
    names->addWidget(code_label);
    // The codes line up at 46 px or more; a wide code such as "TWD" widens its column instead of being cut.
    names->addSpacerItem(new QSpacerItem(46, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    name_label = new QLabel(this);
    name_label->setObjectName(QStringLiteral("MetaText"));
    names->addWidget(name_label);
    layout->addLayout(names);

    // Takes up the spare width, which pushes the picker and the amount to the right.
    layout->addSpacerItem(new QSpacerItem(8, 8, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // The row fills the picker from its catalog below.
    currency_picker = new SearchableCurrencyPicker({}, current_code_, true, this, false);
    currency_picker->setMinimumWidth(100);
    currency_picker->setMaximumWidth(180);
    currency_picker->setToolTip(QStringLiteral("Change currency"));
    connect(currency_picker, &SearchableOptionPicker::currentIndexChanged, this, &CurrencyRow::on_picker_changed);
    layout->addWidget(currency_picker);

    amount_edit = new FocusLineEdit(this);
    amount_edit->setObjectName(QStringLiteral("CurrencyAmount"));
    amount_edit->setText(amount);
    amount_edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    amount_edit->setMinimumHeight(40);
    amount_edit->setMinimumWidth(128);
    apply_numeric_font(amount_edit, 15, QFont::DemiBold);
    // textEdited fires for typing but not for setText(), so amounts set by the program do not come
    // back as user edits.
    connect(amount_edit, &QLineEdit::textEdited, this, [this] { emit amount_edited(this); });
    connect(amount_edit, &FocusLineEdit::focused, this, [this] { emit focus_requested(this); });
    layout->addWidget(amount_edit);

    auto* shadow = new CardShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 70));
    // The widget takes ownership of the effect and can hold only one at a time.
    setGraphicsEffect(shadow);

    blink_ = new QVariantAnimation(this);
    // The value climbs to 1.0 at half time and falls back to where it began, so the endless loop
    // has no jump. The animation stays stopped until the row becomes active.
    blink_->setStartValue(BLINK_MIN_ALPHA);
    blink_->setKeyValueAt(0.5, 1.0);
    blink_->setEndValue(BLINK_MIN_ALPHA);
    blink_->setDuration(BLINK_CYCLE_MS);
    blink_->setLoopCount(-1);
    blink_->setEasingCurve(QEasingCurve::Linear);
    connect(blink_, &QVariantAnimation::valueChanged, this, &CurrencyRow::on_blink);

    set_catalog(catalog_);
    set_active(false);
}

// The picker's selection comes first; the stored code answers when the picker has no selection or
// an empty one.
QString CurrencyRow::code() const
{
    const QVariant data = currency_picker->currentData();
    if (data.isValid() && !data.toString().isEmpty())
        return data.toString();
    return current_code_;
}

bool CurrencyRow::is_blinking() const
{
    return blink_->state() == QAbstractAnimation::Running;
}

void CurrencyRow::set_language_tooltips(const Translator& translator)
{
    if (!translator)
        return;
    handle_button->setToolTip(translator(QStringLiteral("drag_sort")));
    clear_action_text_ = translator(QStringLiteral("clear_currency_card"));
    // While the rate is missing its explanation stays as the tooltip; the new text is kept and
    // appears once set_rate_missing() clears the state.
    setToolTip(rate_missing_ ? toolTip() : clear_action_text_);
    currency_picker->setToolTip(translator(QStringLiteral("change_currency")));
    currency_picker->set_search_placeholder(translator(QStringLiteral("search_currency")));
}

// Rebuilds the picker's options around the current code without reporting a currency change, then
// rewrites the labels, since the new catalog may name the currency differently.
void CurrencyRow::set_catalog(const CurrencyCatalog& catalog)
{
    // An equal catalog is not enough to skip the work: the options must have been built once and
    // must contain the current code.
    if (options_built_ && catalog == catalog_ && currency_picker->findData(current_code_) >= 0)
        return;  // nothing would change
    options_built_ = true;
    catalog_ = catalog;
    // Filling the picker would otherwise run on_picker_changed() and announce a change the user
    // did not make. The earlier block state is put back afterwards, so a caller's own block
    // survives.
    const bool was_muted = currency_picker->blockSignals(true);
    // The flags of the options are rendered when the popup first shows them.
    auto flag_of = [](const QString& code) {
        // The code is captured by value because the picker calls this long after the loop that
        // made it has ended.
        return [code] { return get_currency_flag_pixmap(code, PICKER_FLAG_SIZE, PICKER_FLAG_RATIO); };
    };
    // Rows share one catalog: its options are made once for all of them.
    static CurrencyCatalog shared_catalog;
    static QList<PickerOption> shared_options;
    // Rebuilt only when the catalog differs from the one last used, so rows that follow each other
    // with the same catalog reuse the list.
    if (shared_options.isEmpty() || shared_catalog != catalog_) {
        shared_options.clear();
        for (auto it = catalog_.cbegin(); it != catalog_.cend(); ++it)
            shared_options.append({it.key(), currency_combo_label(it.key(), it.value()), QPixmap(), flag_of(it.key())});
        shared_catalog = catalog_;
    }
    // The copy shares its data until it is changed, so the extra option added below stays with
    // this row.
    QList<PickerOption> options = shared_options;
    const bool has_current = catalog_.contains(current_code_);
    // A code outside the catalog still has to be selectable in its own row. With EUR and USD in
    // the catalog and GBP as the current code, the sorted list is EUR, GBP, USD.
    if (!has_current) {
        options.append({current_code_, currency_name(current_code_, catalog_), QPixmap(), flag_of(current_code_)});
        std::sort(options.begin(), options.end(),
            [](const PickerOption& a, const PickerOption& b) { return a.code < b.code; });
    }
    currency_picker->set_options(options, current_code_);
    currency_picker->blockSignals(was_muted);
    show_current_code();
}

// Callers set current_code_ and the catalog first, as all three parts are read from them.
void CurrencyRow::show_current_code()
{
    code_label->setText(current_code_);
    name_label->setText(currency_name(current_code_, catalog_));
    apply_flag();
}

void CurrencyRow::apply_flag()
{
    // Shown again at the same pixel ratio: the label already has it.
    const qreal ratio = flag_label->devicePixelRatioF();
    // Code and pixel ratio together identify the image, so a new currency or a screen with another
    // ratio leads to a new lookup.
    if (applied_flag_code_ == current_code_ && applied_flag_ratio_ == ratio)
        return;
    applied_flag_code_ = current_code_;
    applied_flag_ratio_ = ratio;
    const QPixmap flag = get_currency_flag_pixmap(current_code_, CURRENCY_FLAG_SOURCE_SIZE);
    // A null pixmap is handed on as no flag at all.
    _apply_flag_pixmap_to_label(flag_label, flag.isNull() ? std::nullopt : std::optional<QPixmap>(flag));
}

// The code is stored before the signal goes out, so receivers already read the new currency from
// the row. Without valid data the old code stays, but the signal is still sent.
void CurrencyRow::on_picker_changed()
{
    const QVariant data = currency_picker->currentData();
    if (data.isValid())
        current_code_ = data.toString();
    show_current_code();
    emit currency_changed(this);
}

void CurrencyRow::on_blink(const QVariant& value)
{
    // A value that arrives while the border should not blink is dropped, so it cannot overwrite
    // the resting alpha.
    if (!active_ || rate_missing_)
        return;
    blink_alpha_ = value.toDouble();
    update();
}

// active_ is set before the animation starts, because on_blink() ignores values while it is false.
// A row without a rate becomes active without blinking; set_rate_missing() starts the animation
// once the rate is back.
void CurrencyRow::set_active(bool active)
{
    active_ = active;
    if (active) {
        if (!rate_missing_ && blink_->state() != QAbstractAnimation::Running)
            blink_->start();
        apply_palette(ACTIVE_PALETTE);
    } else {
        blink_->stop();
        blink_alpha_ = BLINK_MIN_ALPHA;
        apply_palette(PASSIVE_PALETTE);
    }
}

void CurrencyRow::set_rate_missing(bool missing, const QString& tooltip)
{
    rate_missing_ = missing;
    setToolTip(missing ? tooltip : clear_action_text_);
    // A passive row has no running animation, so for it only the flag, tooltip and border change.
    if (active_) {
        if (missing) {
            blink_->stop();
            blink_alpha_ = 1.0;
        } else if (blink_->state() != QAbstractAnimation::Running) {
            blink_alpha_ = BLINK_MIN_ALPHA;
            blink_->start();
        }
    }
    // The palette is the one already applied, so this only requests the repaint that shows the new
    // border.
    apply_palette(active_ ? ACTIVE_PALETTE : PASSIVE_PALETTE);
}

// Each state has its own rule for the amount and the name; the one with the [active="true"]
// selector is more specific and wins while apply_palette() has set that property.
QString CurrencyRow::style_rules()
{
    const QString amount = QStringLiteral(
        "QLineEdit#CurrencyAmount%1 { background: %2; border: 2px solid transparent; border-radius: 12px; "
        "selection-background-color: rgb(74, 222, 128); selection-color: #101010; }\n");
    // The name label keeps the shared object name MetaText; inside a row its
    // rule outranks the window's general MetaText rule.
    const QString name = QStringLiteral("QFrame#CurrencyRow QLabel#MetaText%1 { font-size: 10px; color: %2; }\n");
    const QString passive;
    const QString active = QStringLiteral("[active=\"true\"]");
    return QStringLiteral("QLabel#CurrencyCode { font-size: 18px; font-weight: 700; color: %1; }\n")
               .arg(QString::fromLatin1(UI_TEXT_EMPHASIS))
        + amount.arg(passive, PASSIVE_PALETTE.amount_background.name())
        + amount.arg(active, ACTIVE_PALETTE.amount_background.name())
        + name.arg(passive, PASSIVE_PALETTE.name_text.name()) + name.arg(active, ACTIVE_PALETTE.name_text.name());
}

void CurrencyRow::apply_palette(const RowPalette& palette)
{
    // Polishing is costly and would change nothing here, but callers still count on the repaint.
    if (applied_palette_ == &palette) {
        update();
        return;
    }
    const bool first = applied_palette_ == nullptr;
    applied_palette_ = &palette;
    // The look comes from the window's style sheet (style_rules); a change of
    // the property needs the two widgets polished again, the first setting not.
    const bool active = &palette == &ACTIVE_PALETTE;
    // The property sits on the two widgets that the selectors name, not on the row.
    for (QWidget* widget : {static_cast<QWidget*>(amount_edit), static_cast<QWidget*>(name_label)}) {
        widget->setProperty("active", active);
        if (!first) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
        }
    }
    update();
}

// Replaces the amount without signals and keeps the caret where the user had it. It is read first
// because setText() moves it to the end, and it is limited to the new length: caret 5 with the new
// text "12" becomes 2.
void CurrencyRow::set_amount_text(const QString& text)
{
    const bool was_blocked = amount_edit->blockSignals(true);
    const int caret = amount_edit->cursorPosition();
    amount_edit->setText(text);
    amount_edit->setCursorPosition(std::min(caret, int(text.size())));
    amount_edit->blockSignals(was_blocked);
}

// A missing rate outranks the active state. The last colour is fully transparent, which makes
// paintEvent() skip the border.
QColor CurrencyRow::border_color() const
{
    if (rate_missing_)
        return QColor(229, 57, 53, 242);
    if (active_) {
        QColor green(74, 222, 128);
        green.setAlphaF(float(std::clamp(blink_alpha_, BLINK_MIN_ALPHA, 1.0)));
        return green;
    }
    return QColor(0, 0, 0, 0);
}

void CurrencyRow::paintEvent(QPaintEvent* event)
{
    {
        // The enclosing block ends this painter before the base class paints, since a widget can
        // have only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The border is 1.85 wide and centred on the path, so it reaches 0.925 outwards; the inset
        // of 1.2 keeps it inside the widget.
        const QRectF card = QRectF(rect()).adjusted(1.2, 1.2, -1.2, -1.2);
        QPainterPath path;
        path.addRoundedRect(card, 14, 14);
        painter.fillPath(path, QColor(0x22, 0x22, 0x22));
        const QColor border = border_color();
        if (border.alpha() > 0) {
            QPen pen(border, 1.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    }
    QFrame::paintEvent(event);
}

// The pixel ratio may have changed while the row was hidden; apply_flag() returns early if it has
// not.
void CurrencyRow::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    apply_flag();
}

void CurrencyRow::contextMenuEvent(QContextMenuEvent* event)
{
    // The window's style sheet gives the menu its dark look.
    QMenu menu(this);
    QAction* clear = menu.addAction(clear_action_text_);
    // A dismissed menu returns null and emits nothing. As the menu is a child of the row on the
    // stack, the row must not be deleted before this handler has returned.
    if (menu.exec(event->globalPos()) == clear)
        emit remove_requested(this);
    event->accept();
}

}  // namespace zorv
